#pragma once
// Reading files that come from outside (scenes, settings, scripts): a size
// limit before anything is read, a nesting limit while JSON is parsed.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

constexpr std::size_t kMaxJsonDepth = 100;

// The whole of a regular file of at most `limit` bytes. Otherwise nothing,
// with `problem` saying why ("is a folder", "is larger than 8 MB", ...).
std::optional<std::string> readInputFile(const std::filesystem::path& file, std::size_t limit,
                                         std::string& problem);

// Parses JSON nested at most kMaxJsonDepth deep. Otherwise nothing, with
// `problem` saying why.
std::optional<nlohmann::json> parseInputJson(const std::string& text, std::string& problem);
