/*
 * Loads a TrueType font through stb_truetype and packs each character, on its first request, as a
 * distance field into a one-byte-per-pixel atlas filled shelf by shelf. The constructor scales the
 * vertical metrics to kBaseSize, and glyph() and kerning() then answer repeat requests from their
 * caches. measure() decodes UTF-8 text and sums both, so measuring can itself add glyphs to the
 * atlas and raise its version. The free functions at the end convert, trim and count UTF-8 without
 * needing a font.
 */
#include "platform/render/Font.h"

#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

// The file mapped, so only the parts the glyphs drawn need are ever read in
// (stb_truetype keeps pointing into it); read whole where it cannot be mapped.
struct Font::Impl {
    std::vector<unsigned char> data;
    void* mapped = MAP_FAILED;
    // Stays 0 until a file size is known and returns to 0 when the fallback read fails, which the
    // constructor takes as an unusable font.
    std::size_t size = 0;
    stbtt_fontinfo info{};
    float scale = 1;

    const unsigned char* bytes() const {
        // mmap reports failure with MAP_FAILED, not null, so that value also marks "nothing
        // mapped" here and in the destructor.
        return mapped != MAP_FAILED ? static_cast<const unsigned char*>(mapped) : data.data();
    }
    ~Impl() {
        if (mapped != MAP_FAILED) munmap(mapped, size);
    }
};

Font::Font(const std::filesystem::path& file) : impl_(std::make_unique<Impl>()) {
    std::error_code error;
    const bool regular = std::filesystem::is_regular_file(file, error);
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read font " + file.string());
    // A path that is not a regular file counts as size 0. That, or a failed size query, skips
    // loading and ends in the "not a usable" exception below.
    if (const auto size = regular ? std::filesystem::file_size(file, error) : 0; !error && size > 0) {
        impl_->size = size;
        if (const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
            // The mapping stays valid after its descriptor is closed, so only the destructor's
            // munmap has to end it.
            impl_->mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            ::close(fd);
        }
        if (impl_->mapped == MAP_FAILED) {
            impl_->data.resize(size);
            if (!in.read(reinterpret_cast<char*>(impl_->data.data()), static_cast<std::streamsize>(size)))
                impl_->size = 0;
        }
    }
    if (impl_->size == 0 || !stbtt_InitFont(&impl_->info, impl_->bytes(), 0))
        throw std::runtime_error("not a usable TrueType font: " + file.string());
    // Factor from font units to atlas pixels, chosen so ascent minus descent spans kBaseSize. A
    // font spanning 2400 units would get 48 / 2400 = 0.02, and an advance of 1200 units would
    // become 24 pixels.
    impl_->scale = stbtt_ScaleForPixelHeight(&impl_->info, kBaseSize);
    int ascent = 0, descent = 0, lineGap = 0;
    stbtt_GetFontVMetrics(&impl_->info, &ascent, &descent, &lineGap);
    ascent_ = ascent * impl_->scale;
    descent_ = descent * impl_->scale;
    lineGap_ = lineGap * impl_->scale;
    // One byte per pixel, starting at 1024 * 256 = 262144 zeros; zero reads as far outside any
    // glyph.
    atlas_.assign(static_cast<std::size_t>(kAtlasSize) * atlasHeight_, 0);
}

// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
Font::~Font() = default;

std::filesystem::path Font::find() {
    std::error_code ec;
#ifdef __EMSCRIPTEN__
    // The page preloads the font at a fixed path.
    const std::filesystem::path preloaded = "/fonts/DejaVuSans.ttf";
    if (std::filesystem::is_regular_file(preloaded, ec)) return preloaded;
    throw std::runtime_error("the font DejaVu Sans is missing from the page's data");
#else
    const std::filesystem::path standard = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (std::filesystem::is_regular_file(standard, ec)) return standard;
    // The format prints the bare path with no newline, so the bytes read can be used as they are.
    // No output gives an empty path, which fails the checks below.
    if (FILE* pipe = popen("fc-match -f '%{file}' 'DejaVu Sans:style=Book' 2>/dev/null", "r")) {
        char buffer[1024] = {};
        const std::size_t n = fread(buffer, 1, sizeof buffer - 1, pipe);
        pclose(pipe);
        const std::filesystem::path found(std::string(buffer, n));
        // fc-match names its closest match even when the wanted font is not installed, so the file
        // name has to be checked before the result is accepted.
        if (found.filename().string().find("DejaVuSans") == 0 && std::filesystem::is_regular_file(found, ec))
            return found;
    }
    throw std::runtime_error("the font DejaVu Sans was not found (install the package fonts-dejavu-core)");
#endif
}

bool Font::hasGlyph(char32_t codepoint) const {
    // Index 0 is TrueType's "missing glyph".
    return stbtt_FindGlyphIndex(&impl_->info, static_cast<int>(codepoint)) != 0;
}

// The returned reference and the pointers in ascii_ stay valid as more glyphs arrive:
// unordered_map does not move its elements when it grows, and none are erased.
const Glyph& Font::glyph(char32_t codepoint) {
    if (codepoint < ascii_.size() && ascii_[codepoint]) return *ascii_[codepoint];
    auto it = glyphs_.find(codepoint);
    if (it != glyphs_.end()) return it->second;

    Glyph g;
    int advance = 0, bearing = 0;
    stbtt_GetCodepointHMetrics(&impl_->info, static_cast<int>(codepoint), &advance, &bearing);
    g.advance = advance * impl_->scale;
    int w = 0, h = 0, xoff = 0, yoff = 0;
    // The outline lies at value 128 and the field changes by 128 / 6, about 21.3, per pixel, so it
    // fades to 0 six pixels outside, just where the padding ends. The result is null for a
    // character with no outline, such as a space, which then keeps its advance and a zero-size
    // cell.
    unsigned char* sdf = stbtt_GetCodepointSDF(&impl_->info, impl_->scale, static_cast<int>(codepoint),
                                               kPadding, 128, 128.0f / kPadding, &w, &h, &xoff, &yoff);
    if (sdf) {
        // When the row has no room left, a new shelf opens below the tallest glyph of the current
        // one. With shelfY_ 0 and a tallest glyph of 40, the next shelf starts at 41, leaving one
        // empty row between.
        if (shelfX_ + w > kAtlasSize) {
            shelfX_ = 0;
            shelfY_ += shelfHeight_ + 1;
            shelfHeight_ = 0;
        }
        // Only the height grows, 256 to 512 to 1024. The row stride stays the same, so glyphs
        // already placed keep their coordinates.
        while (shelfY_ + h > atlasHeight_ && atlasHeight_ < kAtlasSize) {
            atlasHeight_ *= 2;
            atlas_.resize(static_cast<std::size_t>(kAtlasSize) * atlasHeight_, 0);
        }
        // A full atlas keeps the glyph blank rather than failing the frame.
        if (shelfY_ + h <= atlasHeight_ && w <= kAtlasSize) {
            for (int row = 0; row < h; ++row)
                std::copy_n(sdf + row * w, w,
                            atlas_.begin() + static_cast<std::ptrdiff_t>(shelfY_ + row) * kAtlasSize +
                                shelfX_);
            g.x = shelfX_;
            g.y = shelfY_;
            g.width = w;
            g.height = h;
            g.offsetX = static_cast<float>(xoff);
            g.offsetY = static_cast<float>(yoff);
            // The extra column keeps neighbouring glyphs from touching in the atlas.
            shelfX_ += w + 1;
            shelfHeight_ = std::max(shelfHeight_, h);
            ++version_;
        }
        stbtt_FreeSDF(sdf, nullptr);
    }
    // Blank glyphs are cached as well, so a character that had no outline or no room is not
    // rasterised again on each request.
    const Glyph& made = glyphs_.emplace(codepoint, g).first->second;
    if (codepoint < ascii_.size()) ascii_[codepoint] = &made;
    return made;
}

float Font::kerning(char32_t left, char32_t right) const {
    // Both code points fit one 64-bit key with the left one in the high half, so "AV" and "VA"
    // stay distinct: 'A' then 'V' gives 0x0000004100000056. A single try_emplace both looks up and
    // reserves the entry.
    const auto [it, fresh] = kerning_.try_emplace(static_cast<std::uint64_t>(left) << 32 | right, 0.0f);
    if (fresh)
        it->second =
            stbtt_GetCodepointKernAdvance(&impl_->info, static_cast<int>(left), static_cast<int>(right)) *
            impl_->scale;
    return it->second;
}

float Font::measure(std::string_view text, float pixelSize) {
    const std::u32string codepoints = decodeUtf8(text);
    float width = 0;
    for (std::size_t i = 0; i < codepoints.size(); ++i) {
        width += glyph(codepoints[i]).advance;
        if (i + 1 < codepoints.size()) width += kerning(codepoints[i], codepoints[i + 1]);
    }
    // Advances and kerning are summed in atlas pixels and scaled once at the end: a sum of 96 at
    // pixelSize 24 gives 96 * 24 / 48 = 48.
    return width * pixelSize / kBaseSize;
}

std::u32string decodeUtf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits tell how many continuation bytes follow, and its low bits
        // start the code point. For C3 A9, the lead gives 3 and one extra byte, then 3 << 6 | 0x29
        // = 0xE9, "é".
        int extra = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            // The bounds test comes first so that a sequence cut off by the end of the text is not
            // read past it.
            if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        if (!ok) {
            out.push_back(U'\uFFFD');
            // Skips just the lead byte, so decoding resumes at the next one: E2 41 becomes U+FFFD
            // followed by "A", and the "A" is not lost.
            ++i;
            continue;
        }
        out.push_back(cp);
        i += extra + 1;
    }
    return out;
}

// Picks the shortest form for the code point's size and spreads its bits six at a time over the
// continuation bytes. U+00E9 becomes 0xC0 | 3 and 0x80 | 0x29, that is C3 A9.
std::string encodeUtf8(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// Drops continuation bytes from the end until a byte that starts a character has gone too: "aé"
// loses A9, then C3, and leaves "a". Empty text is left alone.
void popUtf8(std::string& text) {
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text.back());
        text.pop_back();
        if ((c & 0xC0) != 0x80) return;
    }
}

// Counts the bytes that are not continuation bytes, so "aé" gives 2 from three bytes. On malformed
// text this can differ from the length decodeUtf8 returns, since a stray continuation byte counts
// for nothing here.
std::size_t utf8Length(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}
