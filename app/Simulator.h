#pragma once
// `ringout sim`: the game headless, driven by a script or autoplay, with a trace.
#include <string>
#include <vector>

int runSimulator(const std::vector<std::string>& args);

// Options shared by the simulator and the window.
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
};

// Parses the simulator's flags; throws std::invalid_argument with the problem.
SimOptions parseSimOptions(const std::vector<std::string>& args);
extern const char* const kSimUsage;
