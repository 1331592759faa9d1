#pragma once
// A played match kept as what went into it: the build, the arena, the random
// generator as the scene loaded, the player's name and, frame by frame, the
// time step, the player's hands and the buttons pressed. The same build plays
// it again to the bit on any target; checkpoints say where a replay departs.
#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class Engine;

// The window's time steps and joystick axes come in whole grains, which a
// replay keeps in a byte or two a frame; other values are kept whole.
constexpr float kReplayStepGrain = 1.0f / (1 << 20);
constexpr float kReplayAxisGrain = 1.0f / (1 << 14);
inline float snapToGrain(float v, float grain) {
    return static_cast<float>(static_cast<long long>(v / grain + (v < 0 ? -0.5f : 0.5f))) * grain;
}

// A replay file that cannot be played, with the reason.
struct ReplayError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A control pressed through its binding (`action` "searchMatch", ...) or a
// script's game action, with the name typed for saveUserName. Taps come
// between frames, before the frame's setups; scripts and autoplay after them.
// The press that sets the name field's text, as keys typed it.
inline constexpr const char* kEditName = "editName";

struct ReplayPress {
    std::string action;
    std::string text;
    bool afterSetups = false;
};

struct ReplayFrame {
    float step = 0;
    bool held = false;
    float horizontal = 0, vertical = 0;
    std::vector<ReplayPress> presses;
    std::uint8_t check = 0; // the low byte of matchDigest() after the frame
};

struct ReplayCheckpoint {
    std::uint32_t frame = 0; // the digest after this frame
    std::uint64_t digest = 0;
};

struct Replay {
    static constexpr std::uint32_t kVersion = 1;
    static constexpr std::size_t kMaxFileBytes = 1024 * 1024;
    static constexpr std::uint32_t kCheckpointEvery = 600;

    std::uint64_t build = 0; // simulationDigest() of the build that recorded it
    int arena = 0;
    std::uint64_t seed = 0; // the run's seed, for the trace's header
    std::array<std::uint64_t, 4> random{};
    int difficulty = 0; // 1 + the level's index in kDifficultyNames; 0: none recorded (normal)
    std::string name;   // the player's saved name as the scene loaded
    std::vector<ReplayFrame> frames;
    std::vector<ReplayCheckpoint> checkpoints;
    std::uint64_t standings = 0; // standingsDigest() after the last frame
};

// Little-endian bytes with a checksum at the end: replayChecksum() of all before it.
std::string encodeReplay(const Replay& replay);
std::uint64_t replayChecksum(std::string_view bytes);
// Throws ReplayError: damaged, truncated, another version or another build.
Replay decodeReplay(std::string_view bytes, std::uint64_t build);
Replay readReplayFile(const std::filesystem::path& file, std::uint64_t build);

// The code (compiled in) and the scene files of this build: a replay plays
// only on the build that recorded it. Throws ReplayError when a scene file
// cannot be read.
std::uint64_t simulationDigest(const std::vector<std::filesystem::path>& buildList);
// Every fighter's place, pose and score, and the match clock.
std::uint64_t matchDigest(const Engine& engine);
// The scoreboard: names and scores in roster order.
std::uint64_t standingsDigest(const Engine& engine);

// $XDG_DATA_HOME/ringout/replays (~/.local/share/...); the browser's storage in the page.
std::filesystem::path replayFolder();
// Writes the file atomically into `folder`, then keeps the newest `keep`;
// returns the file, or an empty path when the write failed (reported on stderr).
std::filesystem::path saveReplay(const Replay& replay, const std::filesystem::path& folder, int keep = 20);
