#pragma once
// One headless match on one core: seed 7, autoplay, from the scene's load up
// to the frame the results show, traced into `tracePath` when one is given.
#include "platform/Engine.h"

#include <filesystem>

// Returns the game time the match took, in seconds.
double playHeadlessMatch(Runtime& runtime, int arena, const std::filesystem::path* tracePath = nullptr);
