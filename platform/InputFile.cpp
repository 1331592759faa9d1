#include "platform/InputFile.h"

#include <fstream>

namespace fs = std::filesystem;

namespace {
std::string sizeText(std::size_t bytes) {
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return std::to_string(bytes / (1024 * 1024)) + " MB";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KB";
    return std::to_string(bytes) + " bytes";
}

struct TooDeep {};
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
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        text.append(chunk, static_cast<std::size_t>(in.gcount()));
        if (text.size() > limit) {
            problem = "is larger than " + sizeText(limit);
            return std::nullopt;
        }
    }
    if (in.bad()) {
        problem = "cannot be read";
        return std::nullopt;
    }
    return text;
}

std::optional<nlohmann::json> parseInputJson(const std::string& text, std::string& problem) {
    const nlohmann::json::parser_callback_t depthLimit = [](int depth, nlohmann::json::parse_event_t,
                                                            nlohmann::json&) {
        if (depth > static_cast<int>(kMaxJsonDepth)) throw TooDeep{};
        return true;
    };
    try {
        return nlohmann::json::parse(text, depthLimit);
    } catch (const TooDeep&) {
        problem = "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
    } catch (const nlohmann::json::exception& e) {
        problem = std::string("bad JSON: ") + e.what();
    }
    return std::nullopt;
}
