#pragma once
// Where the game finds its arenas.
#include "platform/Difficulty.h"

#include <filesystem>
#include <string>
#include <vector>

// $RINGOUT_SCENES, else the source tree's scenes/ folder; in the browser, the
// preloaded /scenes.
std::filesystem::path sceneDirectory();
// The arenas by build index, from build.json; throws SceneError when unusable.
std::vector<std::filesystem::path> loadBuildList(const std::filesystem::path& dir);
// A difficulty level from the levels file beside the arenas (difficulty.json).
// Without that file, Normal is the arenas' own values. Throws SceneError.
Difficulty readDifficulty(const std::filesystem::path& sceneDir, const std::string& name);
// The build list from sceneDirectory(), with `arena` one of its indexes. On a
// problem, prints it after "WHO: " (and `usage` after a bad arena) and gives
// the exit status; 0 when all is well.
int loadArenas(const std::string& who, int arena, const std::string& usage,
               std::vector<std::filesystem::path>& out);
