#pragma once
// The game in a window, whatever the target: the on-screen user interface,
// the player's hands (touch, mouse, keyboard, gamepad), scripts, autoplay and
// screenshots. A host (WindowDesktop.cpp, WindowWeb.cpp) makes the window and
// its GL context and calls frame() once a displayed frame.
#include "app/sim/Autoplay.h"
#include "app/sim/FrameDriver.h"
#include "app/sim/MatchCoach.h"
#include "app/sim/PlayerProfile.h"
#include "app/sim/ReplayRecorder.h"
#include "app/sim/SimScript.h"
#include "app/sim/TraceWriter.h"
#include "app/window/CoachOverlay.h"
#include "app/window/MatchFeedback.h"
#include "app/window/ReplayWatch.h"
#include "app/window/Window.h"
#include "app/window/WindowMenu.h"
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
#include <functional>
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
    // A match is on screen that the pause button can pause (paused or not).
    bool canPause() const;
    // The menu, where the player names themselves and picks Play.
    bool atMenu() const;
    // What the screen's notches and home bar cover, window points.
    void setInsets(UiInsets points) { insetPoints_ = points; }
    // A phone's vibration for the moments that rumble a gamepad; the settings offer a switch for it.
    void setVibrator(std::function<void(int milliseconds)> vibrate) { vibrate_ = std::move(vibrate); }
    // Every screen text and control drawn this frame (JSON); an error message, or empty.
    std::string writeTexts(const std::filesystem::path& file) const;
    // The name field's box on the menu, window points from the top-left.
    std::optional<WindowOverlay::Box> nameFieldPoints() const;
    // Plays a replay file in the window; a file that cannot be played gets a
    // message on screen instead (and false).
    bool watch(const std::filesystem::path& file);
    // Where the page can hand a replay file on (share sheet or download) under
    // a name of its own: the results then offer "Share".
    using Sharer = std::function<void(const std::filesystem::path&, const std::string& name)>;
    void setSharer(Sharer share) { share_ = std::move(share); }
    // Where the page lets the player pick a replay file: the settings then offer "Open replay".
    void setOpener(std::function<void()> open) { open_ = std::move(open); }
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
    // Rebuilds the window's own menu (pause, settings or advert) and hands
    // its buttons to the touch input.
    void updateOverlay();
    // The button at the top right: pause in a match, the settings' gear on the menu.
    std::optional<WindowOverlay::Box> cornerButton() const;
    // The game panel is up and the match waits for its first tap.
    bool matchReady() const;
    void changeSound(const SoundSettings& settings);
    void listen();
    void loadScene(int index);
    void startSound();
    void warmGlyphs();
    void draw(float dt);
    void readDirections();
    void quickRematch();
    void runOwnActions(const std::vector<ScriptAction>& due);
    void applyHands(float step);
    bool menuShown() const;
    // The menu's row of choices, drawn and touched alike: the level, the colour, the record.
    struct MenuRow {
        float x, y; // the row's lower left corner
        float level = 320, colour = 150, record = 170, height = 90, gap = 10;
        float colourX() const { return x + level + gap; }
        float recordX() const { return colourX() + colour + gap; }
    };
    MenuRow menuRow() const;
    std::string playedLevel() const; // the level this run plays: the option, else the player's choice
    // The next scene loads at the profile's level; `reload` loads this arena again at once.
    void useProfileLevel(bool reload);
    void drawProfile();
    bool finish(int code);
    // Watching a replay: its frames drive the engine, the window's hands only the controls.
    void watchFrame(float dt);
    void watchKey(SDL_Keycode key);
    void loadWatched();
    void stopWatching();
    void shareReplay(const std::filesystem::path& file);
    ReplayWatch::Controls watchControls() const;
    ResultsButtons resultsButtons() const;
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
    std::unique_ptr<PlayerProfile> profile_;
    std::unique_ptr<MatchCoach> coach_;
    bool menuButtons_ = false; // the menu's level, colour and record buttons are in the overlay
    bool recordOpen_ = false;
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
    std::unique_ptr<ReplayRecorder> recorder_;
    std::uint64_t replayBuild_ = 0;
    std::unique_ptr<ReplayWatch> watch_;
    bool leavingWatch_ = false;               // Back: the rest plays unseen, then the results show
    std::optional<Settings> watchedSettings_; // the player's, kept aside while a replay plays on none
    std::filesystem::path resultsReplay_;     // the replay of the match whose results show
    std::string replayProblem_;               // why a replay cannot be played, until the next tap
    std::optional<std::string> resultsPressed_;
    Sharer share_;
    std::function<void()> open_;
    bool afterSetups_ = false; // between the frame's setups and its step: what is pressed now comes late
    Autoplay autoplay_;
    std::optional<FrameDriver> driver_;      // once the engine is made
    std::optional<FrameDriver> watchDriver_; // while a replay is watched
    UiLayout layout_;
    UiInput ui_;
    MatchFeedback feedback_;
    WindowOverlay overlay_;
    CoachOverlay coachOverlay_;
    WindowMenu menu_;                      // shown while it has buttons
    float menuWidth_ = 0, menuHeight_ = 0; // the canvas it was built for
    bool settingsOpen_ = false;
    UiInsets insetPoints_;
    UiInsets insets_; // reference units
    std::function<void(int)> vibrate_;
    bool pausePressed_ = false;
    SDL_FPoint scriptPointer_{0, 0}; // where a script's press or drag left the pointer
    SDL_GameController* pad_ = nullptr;
    std::optional<SDL_FingerID> finger_;
    bool mouseDown_ = false;
    bool paused_ = false;
    bool houseAd_ = false;
    bool rematch_ = false; // Play again loaded this arena: press Play once its menu shows
    double houseAdShownAt_ = 0;
    bool hadFocus_ = false;
    bool quit_ = false;
    bool uiSteering_ = false;
    // Scripted runs and screenshots step the game by whole 1/60 s frames, so
    // they play the same however fast the machine draws.
    bool fixedSteps_ = false;
    int exitCode_ = 0;
    int pixelWidth_ = 1, pixelHeight_ = 1;
    float scale_ = 1, canvasWidth_ = UiLayout::kShortSide, canvasHeight_ = UiLayout::kLongSide;
    double played_ = 0;
    double realTime_ = 0;
    Clock::time_point last_;
    std::vector<double> benchMs_;
    bool benchStarted_ = false;
    double firstFrame_ = -1;
    char32_t nextWarmGlyph_ = U' ';
};
