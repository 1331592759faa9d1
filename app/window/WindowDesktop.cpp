// The desktop host: an SDL window with an OpenGL 3.3 core context, vsync, and
// the game's frames in a loop until the player quits.
#include "app/window/GameWindow.h"
#include "app/window/Window.h"

#include <SDL.h>
#include <malloc.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Seconds since the process was started, loading its libraries included, to
// the kernel's clock tick (/proc/self/stat); 0 where that cannot be read.
double sinceExec() {
    std::ifstream in("/proc/self/stat");
    std::string stat;
    std::getline(in, stat);
    const std::size_t end = stat.rfind(')');
    if (end == std::string::npos) return 0;
    std::istringstream fields(stat.substr(end + 2));
    std::string field;
    // Field 22, counted from the state, which is field 3.
    for (int i = 3; i < 22 && fields >> field;)
        ++i;
    unsigned long long ticks = 0;
    if (!(fields >> ticks)) return 0;
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double started = static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
    return std::max(0.0, static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9 - started);
}

// Frame times and memory for --bench-frames: the heap is what malloc holds
// in use (the game's and the GL driver's), peak memory the resident peak.
void printBench(std::vector<double> frameMs, double firstFrameSeconds) {
    std::sort(frameMs.begin(), frameMs.end());
    const auto at = [&](double q) {
        return frameMs[static_cast<std::size_t>(q * (frameMs.size() - 1) + 0.5)];
    };
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const struct mallinfo2 heap = mallinfo2();
    std::printf("frames: %zu\nframe time p50: %.2f ms\nframe time p99: %.2f ms\npeak memory: %.1f MB\n"
                "heap in use: %.1f MB\nfirst menu frame: %.3f s\n",
                frameMs.size(), at(0.5), at(0.99), static_cast<double>(usage.ru_maxrss) / 1024.0,
                static_cast<double>(heap.uordblks + heap.hblkhd) / (1024.0 * 1024.0), firstFrameSeconds);
}

int play(const WindowOptions& options, SDL_Window* window, GameWindow::Clock::time_point started,
         double beforeStart) {
    GameWindow game(options, window, started);
    if (const int code = game.start()) return code;
    while (game.frame()) {
    }
    if (options.benchFrames > 0 && game.exitCode() == 0 && !game.benchFrameMs().empty())
        printBench(game.benchFrameMs(), beforeStart + game.firstFrameSeconds());
    return game.exitCode();
}

} // namespace

int runWindow(const WindowOptions& options) {
    const double beforeStart = options.benchFrames > 0 ? sinceExec() : 0;
    const auto started = GameWindow::Clock::now();
    const auto noDisplay = [](const std::string& why) {
        std::cerr << "ringout: no display to open a window on (" << why
                  << "); play headless with: ringout sim --autoplay\n";
        return 2;
    };
    // SDL would otherwise fall back to a window nobody sees.
    const bool driverChosen = std::getenv("SDL_VIDEODRIVER") != nullptr;
#if defined(__linux__) && !defined(__ANDROID__)
    const auto set = [](const char* name) { return std::getenv(name) && *std::getenv(name); };
    if (!driverChosen && !set("DISPLAY") && !set("WAYLAND_DISPLAY")) return noDisplay("DISPLAY is not set");
#endif
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0)
        return noDisplay(SDL_GetError());
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if (!driverChosen && (driver == "offscreen" || driver == "dummy")) {
        SDL_Quit();
        return noDisplay("only the " + driver + " video driver is available");
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The world is drawn with its own depth buffer; the window holds colour only.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_Window* window = SDL_CreateWindow(
        "Ring Out", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, std::max(200, options.width),
        std::max(200, options.height), SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) {
        std::cerr << "ringout: cannot open a window (" << SDL_GetError()
                  << "); play headless with: ringout sim --autoplay\n";
        SDL_Quit();
        return 2;
    }
    SDL_SetWindowMinimumSize(window, 200, 200);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        std::cerr << "ringout: OpenGL 3.3 is not available (" << SDL_GetError()
                  << "); play headless with: ringout sim --autoplay\n";
        SDL_DestroyWindow(window);
        SDL_Quit();
        return 2;
    }
    SDL_GL_SetSwapInterval(options.benchFrames > 0 ? 0 : 1);
    const int code = play(options, window, started, beforeStart);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return code;
}
