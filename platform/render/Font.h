#pragma once
// DejaVu Sans as signed-distance glyphs in one atlas, rasterised on first
// use so any character of a name or hint is available. The atlas starts a
// quarter high and doubles its height when a glyph does not fit. No GL here:
// the drawing side uploads the atlas when it changes.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct Glyph {
    // Atlas cell in pixels; zero size for blanks.
    int x = 0, y = 0, width = 0, height = 0;
    // Placement relative to the pen at the baseline, in atlas pixels (y down).
    float offsetX = 0, offsetY = 0;
    float advance = 0;
};

class Font {
  public:
    static constexpr int kAtlasSize = 1024; // width, and the most height
    static constexpr float kBaseSize = 48;  // pixel height the atlas is rasterised at
    static constexpr int kPadding = 6;      // distance field reach in atlas pixels

    // Throws std::runtime_error naming the file when it cannot be read.
    explicit Font(const std::filesystem::path& file);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // DejaVu Sans from fonts-dejavu-core, or the file fc-match names for it.
    // Throws std::runtime_error with a hint to install the package.
    static std::filesystem::path find();

    const Glyph& glyph(char32_t codepoint);
    bool hasGlyph(char32_t codepoint) const;
    float kerning(char32_t left, char32_t right) const;
    // Of the base size, in atlas pixels.
    float ascent() const { return ascent_; }
    float descent() const { return descent_; }
    float lineHeight() const { return ascent_ - descent_ + lineGap_; }
    // Width of one line at `pixelSize`.
    float measure(std::string_view text, float pixelSize);

    // kAtlasSize wide, atlasHeight() rows.
    const std::vector<std::uint8_t>& atlas() const { return atlas_; }
    int atlasHeight() const { return atlasHeight_; }
    // Counts changes of the atlas, so the drawing side knows when to upload.
    unsigned version() const { return version_; }

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::vector<std::uint8_t> atlas_;
    std::unordered_map<char32_t, Glyph> glyphs_;
    std::array<const Glyph*, 128> ascii_{}; // printable ASCII's, found without a lookup
    // Every text is measured and laid out each frame it shows: the pairs'
    // kerning is looked up in the font once.
    mutable std::unordered_map<std::uint64_t, float> kerning_;
    int atlasHeight_ = kAtlasSize / 4;
    int shelfX_ = 0, shelfY_ = 0, shelfHeight_ = 0;
    float ascent_ = 0, descent_ = 0, lineGap_ = 0;
    unsigned version_ = 1;
};

// Decodes UTF-8; malformed bytes read as U+FFFD.
std::u32string decodeUtf8(std::string_view text);
std::string encodeUtf8(char32_t codepoint);
// Removes the last whole character.
void popUtf8(std::string& text);
std::size_t utf8Length(std::string_view text);
