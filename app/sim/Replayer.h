#pragma once
// `ringout replay FILE [--trace OUT] [--verify]`: a recorded match played
// again headless, to its trace and, with --verify, checked against the file.
#include "app/sim/Replay.h"

#include <ostream>
#include <string>
#include <vector>

class Engine;
class FrameDriver;
class TraceWriter;

int runReplay(const std::vector<std::string>& args);
extern const char* const kReplayUsage;

// What a replay came to.
struct ReplayResult {
    long long firstDifference = -1; // the first checkpoint frame that differs; -1: none
    bool standingsMatch = true;
};

// Plays the replay's frames on an engine whose scene has just loaded, as the
// window played them.
ReplayResult playReplay(Engine& engine, const Replay& replay, TraceWriter* trace);

// Loads the replay's arena as it loaded then: the generator, the level and
// the saved name (into the engine's settings, which should keep nothing).
// Throws SceneError.
void loadReplayScene(Engine& engine, const Replay& replay);
// Plays frame `index` as the window played it, through a driver that has run
// the frames before it since the scene loaded; returns matchDigest() after it.
std::uint64_t playReplayFrame(FrameDriver& driver, const Replay& replay, std::size_t index);
// The digest after frame `index` is the one the recording kept (its byte, and
// the whole digest at a checkpoint).
bool replayFrameAgrees(const Replay& replay, std::size_t index, std::uint64_t digest);
