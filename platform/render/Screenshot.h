#pragma once
// Saves the default framebuffer as a PNG.
#include <filesystem>
#include <string>

// Reads `width` x `height` pixels of the bound framebuffer; returns an empty
// string on success, else the problem.
std::string saveScreenshot(const std::filesystem::path& file, int width, int height);
