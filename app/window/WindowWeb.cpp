// The browser host: an SDL window on the page's canvas with an OpenGL ES 3.0
// (WebGL 2) context. The browser calls the game's frames; the page (web/)
// shows loading and any message that ends the game.
#include "app/window/GameWindow.h"
#include "app/window/Window.h"

#include <SDL.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// SDL's framebuffer code names this, but only a threaded build calls it.
extern "C" int emscripten_sync_run_in_main_runtime_thread_(int, void*, ...) {
    std::abort();
}

namespace {

// The settings folder lives in the browser's storage (IndexedDB); it is read
// before the game starts and synced after every write (Settings.cpp).
EM_JS(void, mountStorage, (), {
    FS.mkdir("/settings");
    FS.mount(IDBFS, {}, "/settings");
    Module.storageReady = false;
    FS.syncfs(
        true, function(err) {
            if (err) console.error("ringout: saved settings cannot be read: " + err);
            Module.storageReady = true;
        });
});
EM_JS(bool, storageReady, (), { return !!Module.storageReady; });

// The page's hooks: the first frame hides the loading screen; an ended game
// shows why; a game that never ran (bad options) is told by its absence.
EM_JS(void, notifyFirstFrame, (), {
    if (Module.onFirstFrame) Module.onFirstFrame();
});
EM_JS(void, notifyRunning, (), { Module.gameRunning = true; });
EM_JS(void, notifyEnded, (int code), {
    if (Module.onGameEnded) Module.onGameEnded(code);
});

// Phones type through the page's hidden text box, which brings up their
// on-screen keyboard while the name is edited.
EM_JS(void, showKeyboard, (bool shown), {
    if (Module.onTextInput) Module.onTextInput(shown);
});

// What the page needs to know of the screen: the menu is up (a new version
// may be offered there), a match is paused, and where the name field is (a
// touch there focuses the text box inside the touch's own handler, which is
// when iOS brings up its keyboard). Window points from the top-left.
EM_JS(void, notifyScreen, (bool menu, bool paused, float x, float y, float w, float h), {
    if (Module.onScreen)
        Module.onScreen({menu : menu, paused : paused, nameField : w > 0 ? [ x, y, w, h ] : null});
});

// The safe area's insets in CSS pixels (top, right, bottom, left), which the
// page reads from the browser whenever the screen changes.
EM_JS(void, readInsets, (float* out), {
    const insets = Module.insets || [ 0, 0, 0, 0 ];
    for (let i = 0; i < 4; ++i)
        HEAPF32[(out >> 2) + i] = insets[i];
});

// A replay handed to the page's share sheet or downloaded, and the page's file
// picker, which hands a chosen replay back through ringoutWatchFile.
EM_JS(void, shareFile, (const char* path, const char* name), {
    if (Module.onShareReplay) Module.onShareReplay(UTF8ToString(path), UTF8ToString(name));
});
EM_JS(void, openFile, (), {
    if (Module.onOpenReplay) Module.onOpenReplay();
});

EM_JS(bool, canVibrate, (), { return typeof navigator.vibrate == "function"; });
EM_JS(void, vibrate, (int milliseconds), { navigator.vibrate(milliseconds); });

struct Host {
    WindowOptions options;
    GameWindow::Clock::time_point started;
    SDL_Window* window = nullptr;
    std::unique_ptr<GameWindow> game;
    bool shown = false;
    bool pausedByHiding = false;
    bool keyboard = false;
    // What the page was last told of the screen.
    bool menu = false, paused = false;
    std::optional<WindowOverlay::Box> nameField;
};

// Browsers start sound suspended until a gesture on the page: every tap, click
// and key resumes it, from inside the gesture's own event handler.
template <typename Event> EM_BOOL onGesture(int, const Event*, void* data) {
    Host& host = *static_cast<Host*>(data);
    if (host.game) host.game->resumeAudio();
    return EM_FALSE;
}

// A hidden tab pauses the game. Shown again, a match stays paused, so the
// player comes back to the pause menu and resumes with a tap; the menu and
// the screens between matches go on by themselves. The window's focus, which
// a page loses before every hide, is left out: the tab's visibility says it.
int dropFocusLoss(void*, SDL_Event* event) {
    return !(event->type == SDL_WINDOWEVENT && event->window.event == SDL_WINDOWEVENT_FOCUS_LOST);
}

EM_BOOL onVisibility(int, const EmscriptenVisibilityChangeEvent* event, void* data) {
    Host& host = *static_cast<Host*>(data);
    if (!host.game) return EM_FALSE;
    if (event->hidden && !host.game->paused()) {
        host.pausedByHiding = true;
        host.game->setPaused(true);
    } else if (!event->hidden && host.pausedByHiding) {
        host.pausedByHiding = false;
        if (!host.game->canPause()) host.game->setPaused(false);
    }
    return EM_FALSE;
}

// ?bench=N: the running match's frame times, as the desktop prints them.
void printBench(std::vector<double> frameMs, double firstFrameSeconds) {
    std::sort(frameMs.begin(), frameMs.end());
    const auto at = [&](double q) {
        return frameMs[static_cast<std::size_t>(q * (frameMs.size() - 1) + 0.5)];
    };
    std::printf("frames: %zu\nframe time p50: %.2f ms\nframe time p99: %.2f ms\nfirst menu frame: %.3f s\n",
                frameMs.size(), at(0.5), at(0.99), firstFrameSeconds);
    std::fflush(stdout);
}

void end(Host& host, int code) {
    emscripten_cancel_main_loop();
    if (host.game && host.options.benchFrames > 0 && code == 0 && !host.game->benchFrameMs().empty())
        printBench(host.game->benchFrameMs(), host.game->firstFrameSeconds());
    notifyEnded(code);
}

void frame(void* data) {
    Host& host = *static_cast<Host*>(data);
    if (!host.game) {
        if (!storageReady()) return;
        host.game = std::make_unique<GameWindow>(host.options, host.window, host.started);
        if (canVibrate()) host.game->setVibrator(vibrate);
        host.game->setSharer([](const std::filesystem::path& file, const std::string& name) {
            shareFile(file.c_str(), name.c_str());
        });
        host.game->setOpener(openFile);
        if (const int code = host.game->start()) return end(host, code);
    }
    float insets[4] = {};
    readInsets(insets);
    host.game->setInsets({insets[0], insets[1], insets[2], insets[3]});
    if (!host.game->frame()) return end(host, host.game->exitCode());
    if (SDL_IsTextInputActive() != host.keyboard) {
        host.keyboard = !host.keyboard;
        showKeyboard(host.keyboard);
    }
    const bool menu = host.game->atMenu(), paused = host.game->paused();
    const std::optional<WindowOverlay::Box> field = host.game->nameFieldPoints();
    const auto same = [](const std::optional<WindowOverlay::Box>& a,
                         const std::optional<WindowOverlay::Box>& b) {
        return a.has_value() == b.has_value() &&
               (!a || (a->x == b->x && a->y == b->y && a->width == b->width && a->height == b->height));
    };
    if (!host.shown || menu != host.menu || paused != host.paused || !same(field, host.nameField)) {
        host.menu = menu;
        host.paused = paused;
        host.nameField = field;
        const WindowOverlay::Box box = field.value_or(WindowOverlay::Box{});
        notifyScreen(menu, paused, box.x, box.y, box.width, box.height);
    }
    if (!host.shown) {
        host.shown = true;
        notifyFirstFrame();
    }
}

Host* running = nullptr;

} // namespace

// The texts dump of the frame last drawn, for the page's tests: every control's box and label's size.
extern "C" EMSCRIPTEN_KEEPALIVE void ringoutWriteTexts(const char* path) {
    if (!running || !running->game) return;
    if (const std::string problem = running->game->writeTexts(path); !problem.empty())
        std::cerr << "ringout: " << problem << "\n";
}

// What the page's text box received that no key event carried (phones'
// on-screen keyboards send none): text, or a deleted character.
extern "C" EMSCRIPTEN_KEEPALIVE void ringoutTypeText(const char* utf8) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    // SDL's text events hold a few bytes each; cut only between characters.
    for (std::string_view rest(utf8); !rest.empty();) {
        std::size_t n = std::min(rest.size(), sizeof event.text.text - 1);
        while (n < rest.size() && n > 0 && (static_cast<unsigned char>(rest[n]) & 0xC0) == 0x80)
            --n;
        std::fill(std::begin(event.text.text), std::end(event.text.text), '\0');
        std::copy_n(rest.data(), n, event.text.text);
        SDL_PushEvent(&event);
        rest.remove_prefix(n);
    }
}

// A replay file the player picked, written into the page's file system.
extern "C" EMSCRIPTEN_KEEPALIVE void ringoutWatchFile(const char* path) {
    if (running && running->game) running->game->watch(path);
}

// How much of the wasm memory the game has reached: its data, its stack and
// the heap up to its top, for the benchmark's figure of a session.
extern "C" EMSCRIPTEN_KEEPALIVE double ringoutMemoryReached() {
    return static_cast<double>(reinterpret_cast<std::uintptr_t>(sbrk(0)));
}

extern "C" EMSCRIPTEN_KEEPALIVE void ringoutDeleteBack() {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = SDLK_BACKSPACE;
    event.key.keysym.scancode = SDL_SCANCODE_BACKSPACE;
    SDL_PushEvent(&event);
}

int runWindow(const WindowOptions& options) {
    auto host = std::make_unique<Host>();
    host->options = options;
    host->options.quitToMenu = true;
    host->started = GameWindow::Clock::now();
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0) {
        std::cerr << "ringout: cannot start SDL (" << SDL_GetError() << ")\n";
        notifyEnded(1);
        return 1;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The world is drawn with its own depth buffer; the canvas holds colour only.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    // The page sizes the canvas; the window follows it at the device's pixel ratio.
    host->window = SDL_CreateWindow("Ring Out", 0, 0, options.width, options.height,
                                    SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!host->window || !SDL_GL_CreateContext(host->window)) {
        std::cerr << "ringout: WebGL 2 is not available (" << SDL_GetError() << ")\n";
        notifyEnded(3);
        return 2;
    }
    mountStorage();
    SDL_SetEventFilter(dropFocusLoss, nullptr);
    emscripten_set_visibilitychange_callback(host.get(), EM_FALSE, onVisibility);
    emscripten_set_touchend_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, host.get(), EM_FALSE,
                                     onGesture<EmscriptenTouchEvent>);
    emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, host.get(), EM_FALSE,
                                    onGesture<EmscriptenMouseEvent>);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, host.get(), EM_FALSE,
                                  onGesture<EmscriptenKeyboardEvent>);
    notifyRunning();
    // requestAnimationFrame drives the frames, and the host lives as long as
    // the page; this call does not return.
    running = host.get();
    emscripten_set_main_loop_arg(frame, host.release(), 0, true);
    return 0;
}
