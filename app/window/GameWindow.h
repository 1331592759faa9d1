#pragma once
// The game in a window, whatever the target: the on-screen user interface,
// the player's hands (touch, mouse, keyboard, gamepad), scripts, autoplay and
// screenshots. A host (WindowDesktop.cpp, WindowWeb.cpp) makes the window and
// its GL context and calls frame() once a displayed frame.
#include "app/sim/Autoplay.h"
#include "app/sim/SimScript.h"
#include "app/sim/TraceWriter.h"
#include "app/window/MatchFeedback.h"
#include "app/window/Window.h"
#include "app/window/WindowOverlay.h"
#include "platform/Engine.h"
#include "platform/Settings.h"
#include "platform/Sound.h"
#include "platform/audio/MixerSound.h"
#include "platform/render/Font.h"
#include "platform/render/SceneRenderer.h"
#include "platform/render/TextPainter.h"
#include "platform/render/UiInput.h"
#include "platform/render/UiLayout.h"
#include "platform/render/UiRenderer.h"

#include <SDL.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class GameWindow {
  public:
    using Clock = std::chrono::steady_clock;

    GameWindow(const WindowOptions& options, SDL_Window* window, Clock::time_point started)
        : options_(options), window_(window), started_(started) {}

    // Reads the script, makes the renderers and loads the first arena. 0, or
    // the exit code of what failed (the message is printed).
    int start();
    // One pass of the game: events, script, autoplay, engine frame, drawing,
    // screenshot. False once the game is over; exitCode() then says how.
    bool frame();
    int exitCode() const { return exitCode_; }
    void setPaused(bool paused);
    bool paused() const { return paused_; }
    // The browser host calls this on the first touch: pages start audio only after a gesture.
    void resumeAudio() {
        if (sound_) sound_->resume();
    }

    // --bench-frames: the running match's frame times and the time from start
    // to the first frame shown.
    const std::vector<double>& benchFrameMs() const { return benchMs_; }
    double firstFrameSeconds() const { return firstFrame_; }

  private:
    void handle(const SDL_Event& event);
    void key(SDL_Keycode key);
    void runScriptAction(const ScriptAction& action);
    void pointerDown(float x, float y);
    void pointerMove(float x, float y);
    void pointerUp(float x, float y);
    // Window points (top-left origin) to reference units.
    void toCanvas(float& x, float& y) const;
    void updateOverlay();
    // The game panel is up and the match waits for its first tap.
    bool matchReady() const;
    void changeSound(const SoundSettings& settings);
    void listen();
    void loadScene(int index);
    void startSound();
    void warmGlyphs();
    void draw(float dt);
    void readDirections();
    bool finish(int code);
    std::string writeTexts(const std::filesystem::path& file) const;
    bool automated() const {
        return options_.autoplay || !options_.scriptPath.empty() || !options_.screenshotPath.empty() ||
               options_.benchFrames > 0;
    }

    const WindowOptions& options_;
    SDL_Window* window_;
    Clock::time_point started_;
    std::unique_ptr<Settings> settings_;
    std::unique_ptr<Runtime> runtime_;
    std::unique_ptr<Engine> engine_;
    SoundSettings soundSettings_;
    std::unique_ptr<MixerSound> sound_;
    double unheard_ = 0; // game seconds played before the sound started
    std::unique_ptr<Font> font_;
    std::unique_ptr<TextPainter> text_;
    std::unique_ptr<SceneRenderer> sceneRenderer_;
    std::unique_ptr<UiRenderer> uiRenderer_;
    std::optional<OutputFile> traceFile_;
    std::unique_ptr<TraceWriter> trace_;
    std::optional<ScriptRunner> script_;
    Autoplay autoplay_;
    UiLayout layout_;
    UiInput ui_;
    MatchFeedback feedback_;
    WindowOverlay overlay_;
    bool pausePressed_ = false;
    SDL_FPoint scriptPointer_{0, 0}; // where a script's press or drag left the pointer
    SDL_GameController* pad_ = nullptr;
    std::optional<SDL_FingerID> finger_;
    bool mouseDown_ = false;
    bool paused_ = false;
    bool houseAd_ = false;
    double houseAdShownAt_ = 0;
    bool hadFocus_ = false;
    bool quit_ = false;
    bool uiSteering_ = false;
    // Scripted runs and screenshots step the game by whole 1/60 s frames, so
    // they play the same however fast the machine draws.
    bool fixedSteps_ = false;
    int exitCode_ = 0;
    int pixelWidth_ = 1, pixelHeight_ = 1;
    float scale_ = 1, canvasWidth_ = UiLayout::kReferenceWidth, canvasHeight_ = UiLayout::kReferenceHeight;
    double played_ = 0;
    double realTime_ = 0;
    Clock::time_point last_;
    unsigned long long frame_ = 0;
    std::vector<double> benchMs_;
    bool benchStarted_ = false;
    double firstFrame_ = -1;
    char32_t nextWarmGlyph_ = U' ';
};
