/*
 * Reads the bound framebuffer back as RGBA, turns it into RGB rows in PNG order and streams the
 * encoded image into an `OutputFile`. The read needs a current GL context and must come before the
 * pixels are replaced or the framebuffer is unbound.
 */
#include "platform/render/Screenshot.h"

#include "platform/OutputFile.h"
#include "platform/render/Gl.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <vector>

std::string saveScreenshot(const std::filesystem::path& file, int width, int height) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // Rows come bottom first; PNG wants the top first. Alpha is dropped.
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c] =
                    pixels[(static_cast<std::size_t>(height - 1 - y) * width + x) * 4 + c];
    // Written through our own file, which checks every write and the close.
    OutputFile out(file, "screenshot");
    const auto write = [](void* to, void* data, int size) {
        static_cast<OutputFile*>(to)->write({static_cast<const char*>(data), static_cast<std::size_t>(size)});
    };
    // The write callback returns nothing, so a failed write shows in `out` and not in this result.
    // The memory message is therefore kept for an encoder failure while the file is still good;
    // otherwise `problem()` reports after the close.
    if (!stbi_write_png_to_func(write, &out, width, height, 3, rgb.data(), width * 3) && out.ok())
        return "cannot write screenshot " + file.string() + ": out of memory";
    out.close();
    return out.problem();
}
