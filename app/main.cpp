// ringout: the game in a window, the headless simulator and the scene checker.
#include "app/Simulator.h"
#include "match/GameComponents.h"
#include "platform/SceneFile.h"

#if __has_include("app/Window.h")
#include "app/Window.h"
#define RINGOUT_WINDOW 1
#endif

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {
// Stops at the first bad scene: given a good file, a bad one and a third, it prints ok, then the
// error, and returns 1 with the third unread. No files at all is 2.
int check(const std::vector<std::string>& files) {
    if (files.empty()) {
        std::cerr << "usage: ringout check FILE...\n";
        return 2;
    }
    for (const auto& f : files) {
        try {
            checkSceneFile(f);
            std::cout << f << ": ok\n";
        } catch (const SceneError& e) {
            std::cerr << e.what() << "\n";
            return 1;
        }
    }
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    // Comes before the mode is chosen, so the checker, the simulator and the window all start with
    // the components registered.
    registerGameComponents();
    std::vector<std::string> args(argv + 1, argv + argc);
    // The mode word is dropped: "check a b" passes on a and b.
    if (!args.empty() && args[0] == "check") return check({args.begin() + 1, args.end()});
    if (!args.empty() && args[0] == "sim") return runSimulator({args.begin() + 1, args.end()});
#ifdef RINGOUT_WINDOW
    return runWindowFromArgs(args);
#else
    std::cerr << "ringout: this build has no window; run the simulator: ringout sim --autoplay\n";
    return 2;
#endif
}
