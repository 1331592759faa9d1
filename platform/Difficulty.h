#pragma once
// Difficulty levels: scene values laid over every arena's own. A level names
// templates, and for each the parts and fields to change, as an instance's
// "set" does; every instance of that template in an arena takes them after
// its own values.
#include <nlohmann/json.hpp>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

struct Difficulty {
    std::string name = "normal";
    std::string file; // where `values` came from, for errors
    nlohmann::json values = nlohmann::json::object();
};

// From easiest to hardest.
inline constexpr std::array<const char*, 3> kDifficultyNames{"easy", "normal", "hard"};
// The index of a level's name in kDifficultyNames, or -1.
int difficultyIndex(const std::string& name);

// Reads one level of the levels file; throws SceneError naming the JSON path.
Difficulty loadDifficulty(const std::filesystem::path& file, const std::string& name);
// How many values each level sets: "easy 6 values, normal none, hard 4 values".
std::string difficultySummary(const std::filesystem::path& file);
// Checks the levels file, then builds every arena with each level laid over it.
void checkDifficultyFile(const std::filesystem::path& file, const std::vector<std::filesystem::path>& arenas);
