/*
 * Turns a file from outside into text and text into JSON; on failure each step returns nothing and
 * says why in `problem`. The size limit applies to bytes actually read, not to a reported size.
 * JSON is walked twice: a first pass keeps no values and records why it stopped, and the parse
 * that builds the result runs only on text that passed.
 */
#include "platform/InputFile.h"

#include <algorithm>
#include <fstream>

namespace fs = std::filesystem;

namespace {
// A unit is used only when it divides evenly: 8388608 gives "8 MB", 1536 stays "1536 bytes".
std::string sizeText(std::size_t bytes) {
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return std::to_string(bytes / (1024 * 1024)) + " MB";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KB";
    return std::to_string(bytes) + " bytes";
}
} // namespace

std::optional<std::string> readInputFile(const fs::path& file, std::size_t limit, std::string& problem) {
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (ec || !fs::exists(status)) {
        problem = "cannot be read (no such file)";
        return std::nullopt;
    }
    if (fs::is_directory(status)) {
        problem = "is a folder, not a file";
        return std::nullopt;
    }
    if (!fs::is_regular_file(status)) {
        problem = "is not a regular file";
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        problem = "cannot be read";
        return std::nullopt;
    }
    // Read in chunks and stopped past the limit, whatever size the file claims.
    std::string text;
    char chunk[65536];
    // A short last chunk fails the read but still leaves its bytes in gcount(), so the second test
    // keeps them: 70000 bytes arrive as 65536, then 4464.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        text.append(chunk, static_cast<std::size_t>(in.gcount()));
        // Exactly `limit` bytes still pass.
        if (text.size() > limit) {
            problem = "is larger than " + sizeText(limit);
            return std::nullopt;
        }
    }
    // Reaching the end sets eof and fail, not bad, so this catches only real read errors.
    if (in.bad()) {
        problem = "cannot be read";
        return std::nullopt;
    }
    return text;
}

namespace {
// One pass that only checks the nesting and the syntax, so the parse after it
// is plain (a parse callback makes the library rescan each closed array).
class DepthCheck : public nlohmann::json_sax<nlohmann::json> {
  public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return enter(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override { return leave(); }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& e) override {
        errorAt = position;
        overflow = e.id == 406;
        return false;
    }

    bool tooDeep = false;
    bool overflow = false;
    std::optional<std::size_t> errorAt;

  private:
    bool enter() {
        // The 101st open level returns false, which ends the pass at once, so `tooDeep` stays true
        // and `errorAt` stays empty.
        tooDeep = ++depth_ > kMaxJsonDepth;
        return !tooDeep;
    }
    bool leave() {
        --depth_;
        return true;
    }
    std::size_t depth_ = 0;
};

// "line 3, column 7" of the byte at `offset` (counted from 1, as the library does).
std::string positionText(const std::string& text, std::size_t offset) {
    const std::size_t end = std::min(offset > 0 ? offset - 1 : 0, text.size());
    std::size_t line = 1, lineStart = 0;
    for (std::size_t i = 0; i < end; ++i)
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    return "line " + std::to_string(line) + ", column " + std::to_string(end - lineStart + 1);
}
} // namespace

std::optional<nlohmann::json> parseInputJson(const std::string& text, std::string& problem) {
    DepthCheck check;
    if (!nlohmann::json::sax_parse(text, &check)) {
        // Depth is tested first because that stop leaves no error position to report.
        if (check.tooDeep)
            problem = "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
        else if (check.errorAt && *check.errorAt > text.size())
            problem = "bad JSON: it ends early, at " + positionText(text, *check.errorAt);
        else
            problem = "bad JSON at " + positionText(text, check.errorAt.value_or(0)) +
                      (check.overflow ? ": number overflow" : "");
        return std::nullopt;
    }
    // The same text just passed the first pass, so this throwing overload meets no syntax error.
    return nlohmann::json::parse(text);
}
