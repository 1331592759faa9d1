#pragma once
// Runs the game for a window test: `command`, with --script DIR/NAME.script
// when there is a script, its output into DIR/NAME.log. Returns the exit
// code, -1 when it did not exit.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/wait.h>

inline int runGame(std::string command, const std::filesystem::path& dir, const std::string& name,
                   const std::string& script) {
    if (!script.empty()) {
        std::ofstream(dir / (name + ".script")) << script;
        command += " --script " + (dir / (name + ".script")).string();
    }
    const int status = std::system((command + " > " + (dir / (name + ".log")).string() + " 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
