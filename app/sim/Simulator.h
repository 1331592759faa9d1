#pragma once
// `ringout sim`: the game headless, driven by a script or autoplay, with a trace.
#include <functional>
#include <string>
#include <vector>

class Autoplay;
class Engine;
class ScriptRunner;
class TraceWriter;

int runSimulator(const std::vector<std::string>& args);

// The simulator's options.
struct SimOptions {
    int arena = 0;
    unsigned long long seed = 1;
    double seconds = -1; // < 0: until the results have shown for 1 s (at most 300 s)
    int fps = 60;
    std::string script;
    bool autoplay = false;
    std::string trace;
    int traceEvery = 1;
    std::string settings;
    bool coach = false; // the coach's hints and tip go into the trace
    std::string difficulty = "normal";
};

// Reads `--difficulty`'s value: easy, normal or hard; throws std::invalid_argument.
std::string difficultyName(const std::string& value);

// Parses the simulator's flags; throws std::invalid_argument with the problem.
SimOptions parseSimOptions(const std::vector<std::string>& args);
extern const char* const kSimUsage;

// One fighter's line in a match's standings.
struct Standing {
    int roster = 0;
    std::string name;
    int score = 0;
    bool human = false;
};

// A match as a run left it.
struct MatchOutcome {
    int arena = -1;
    bool started = false;            // the clock ran
    bool ended = false;              // the clock ran out
    std::vector<Standing> standings; // best first: at game over once ended
    int place = 0;                   // the human's place, once ended
};

// The headless frame loop: fixed frames from the scene loaded, across
// restarts, for `seconds` of game time or, when that is negative, until the
// results have shown for `afterResults` (at most 300 s).
struct FrameLoop {
    int fps = 60;
    double seconds = -1;
    double afterResults = 1;
    ScriptRunner* script = nullptr;
    Autoplay* autoplay = nullptr;
    TraceWriter* trace = nullptr;
    std::function<void(float dt)> afterStep; // inside the frame, before the trace's snapshot
    std::function<void()> afterFrame;
};

// Every match that ended during the run, then the one still on, if any.
// Throws SceneError when a scene fails to load.
std::vector<MatchOutcome> runFrames(Engine& engine, const FrameLoop& loop);
