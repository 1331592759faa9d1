// The glyph atlas: it starts small, grows as names and hints bring new
// characters, and keeps every glyph where it was first drawn.
#include "platform/render/Font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include <unistd.h>

namespace {

// Every codepoint from `first` on that the font has, up to `count` of them.
std::vector<char32_t> drawable(Font& font, char32_t first, std::size_t count) {
    std::vector<char32_t> out;
    // Stops at U+FFFF, so the result can be shorter than `count`.
    for (char32_t c = first; out.size() < count && c < 0x10000; ++c)
        if (font.hasGlyph(c)) out.push_back(c);
    return out;
}

// Copies the glyph's rectangle out of the atlas row by row. Rows are kAtlasSize wide, so a glyph
// at x = 5, y = 2 starts at 2 * kAtlasSize + 5. The atlas grows only in height, which leaves these
// offsets valid.
std::vector<std::uint8_t> cell(const Font& font, const Glyph& g) {
    std::vector<std::uint8_t> pixels;
    for (int row = 0; row < g.height; ++row) {
        const auto start =
            font.atlas().begin() + static_cast<std::ptrdiff_t>(g.y + row) * Font::kAtlasSize + g.x;
        pixels.insert(pixels.end(), start, start + g.width);
    }
    return pixels;
}

TEST(FontAtlas, GrowsForNewCharactersAndKeepsTheOldGlyphsInPlace) {
    Font font(Font::find());
    EXPECT_EQ(font.atlasHeight(), Font::kAtlasSize / 4);
    // A copy and not a reference, so that it still holds the first position after the atlas has
    // grown.
    const Glyph first = font.glyph(U'A');
    const std::vector<std::uint8_t> firstPixels = cell(font, first);
    // With no width both cells would be empty, and comparing them at the end would prove nothing.
    ASSERT_GT(first.width, 0);

    // Latin, Greek and Cyrillic: far more than a quarter of the atlas holds.
    for (const char32_t c : drawable(font, 0x21, 600)) {
        const Glyph& g = font.glyph(c);
        // The height is asked for anew each time, as the glyph just drawn may have made the atlas
        // grow.
        EXPECT_LE(g.y + g.height, font.atlasHeight()) << static_cast<unsigned>(c);
        EXPECT_LE(g.x + g.width, Font::kAtlasSize) << static_cast<unsigned>(c);
    }
    EXPECT_GT(font.atlasHeight(), Font::kAtlasSize / 4);
    EXPECT_EQ(font.atlas().size(), static_cast<std::size_t>(Font::kAtlasSize) * font.atlasHeight());
    const Glyph again = font.glyph(U'A');
    EXPECT_EQ(again.x, first.x);
    EXPECT_EQ(again.y, first.y);
    EXPECT_EQ(cell(font, again), firstPixels);
}

TEST(FontAtlas, AFullAtlasLeavesNewGlyphsBlankAndStopsGrowing) {
    Font font(Font::find());
    const std::vector<char32_t> many = drawable(font, 0x21, 5000);
    bool blank = false;
    for (const char32_t c : many) {
        const Glyph& g = font.glyph(c);
        blank = blank || (g.width == 0 && g.advance > 0);
        EXPECT_LE(g.y + g.height, Font::kAtlasSize);
    }
    EXPECT_TRUE(blank) << "5000 glyphs should overflow the atlas";
    // Growth ends when the atlas is as high as it is wide.
    EXPECT_EQ(font.atlasHeight(), Font::kAtlasSize);
    EXPECT_EQ(font.atlas().size(), static_cast<std::size_t>(Font::kAtlasSize) * Font::kAtlasSize);
}

TEST(FontFile, AMissingEmptyOrFolderFontIsNamedInTheError) {
    // The process id keeps runs at the same time out of each other's folder.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("ringout-font-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Opening the stream is enough to create the file, with no bytes in it.
    std::ofstream(dir / "empty.ttf").flush();
    for (const std::filesystem::path& file : {dir / "missing.ttf", dir / "empty.ttf", dir}) {
        try {
            Font font(file);
            // ADD_FAILURE lets the loop go on to the other files and reach the clean-up, where
            // FAIL would return at once.
            ADD_FAILURE() << file << " was taken as a font";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
        }
    }
    std::filesystem::remove_all(dir);
}

} // namespace
