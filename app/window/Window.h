#pragma once
// The game in a window: SDL2 + OpenGL, the on-screen user interface and the
// player's hands (touch, mouse, keyboard, gamepad).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

struct WindowOptions {
    int arenaIndex = 0;
    std::optional<std::uint64_t> seed;    // random seed; none: from the clock
    std::filesystem::path settingsPath;   // empty: Settings::defaultPath()
    std::filesystem::path screenshotPath; // empty: no screenshot
    float screenshotAfter = 0;            // seconds of game time played
    std::filesystem::path textsPath;  // with the screenshot: the screen texts drawn and their boxes (JSON)
    std::filesystem::path scriptPath; // simulator script (tap, type, key ...)
    std::filesystem::path tracePath;  // JSON-lines trace of game events
    std::filesystem::path watchPath;  // a replay file watched from the start; empty: none
    bool autoplay = false;
    std::string difficulty; // "easy", "normal" or "hard" for this run; empty: the player's own choice
    int width = 540;        // window size in screen coordinates
    int height = 960;
    int benchFrames = 0;     // > 0: run this many frames, print frame times and memory, exit
    bool quitToMenu = false; // Quit in the pause menu goes back to the menu (a page has nowhere to go)
};

// Runs until the player quits. Returns the process exit code; prints one
// line and returns 2 when there is no display.
int runWindow(const WindowOptions& options);
