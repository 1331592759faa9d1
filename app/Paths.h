#pragma once
// Where the game finds its arenas.
#include <filesystem>
#include <string>
#include <vector>

// $RINGOUT_SCENES, else the source tree's scenes/ folder; in the browser, the
// preloaded /scenes.
std::filesystem::path sceneDirectory();
// The arenas by build index, from build.json; throws SceneError when unusable.
std::vector<std::filesystem::path> loadBuildList(const std::filesystem::path& dir);
