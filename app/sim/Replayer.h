#pragma once
// `ringout replay FILE [--trace OUT] [--verify]`: a recorded match played
// again headless, to its trace and, with --verify, checked against the file.
#include "app/sim/Replay.h"

#include <ostream>
#include <string>
#include <vector>

class Engine;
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
