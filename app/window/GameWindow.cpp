/*
 * Runs the game's window: it takes input, steps the match, draws it and records it for replays.
 * start() builds the parts in the order they depend on each other and connects them by callbacks;
 * each call of frame() then handles events, advances the watched replay or the live match, draws,
 * and tells the caller whether to go on. Presses pass through layers, from a problem message down
 * to the scene's own controls. The shown menu is rebuilt from a few flags by updateOverlay(), so
 * code that changes such a flag has to see that it is called.
 */
#include "app/window/GameWindow.h"

#include "app/cli/Paths.h"
#include "app/sim/MatchView.h"
#include "app/sim/Replayer.h"
#include "fighters/player.h"
#include "match/gameManager.h"
#include "platform/Appearance.h"
#include "platform/OutputFile.h"
#include "platform/SceneFile.h"
#include "platform/Ui.h"
#include "platform/render/Gl.h"
#include "platform/render/GlState.h"
#include "platform/render/Screenshot.h"

#include <glm/glm.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace {

double seconds(GameWindow::Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Full quality on a graphics card; on a software rasteriser, where
// multisampling alone costs more than a frame, the world is drawn without it
// in at most a 360x640 window's pixels (half the resolution at 720x1280) and
// stretched onto the window, with a smaller shadow map, coarse fighters when
// they are small, and the water's foam as strong against flat surfaces as
// against upright ones, without the normals pass. RINGOUT_QUALITY=high or low
// overrides the choice.
RenderQuality chooseQuality() {
    // The window's GL context must be current here. A missing renderer name becomes an empty
    // string, which matches none of the names and gives full quality.
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const std::string name = renderer ? renderer : "";
    bool low = name.find("llvmpipe") != std::string::npos || name.find("softpipe") != std::string::npos ||
               name.find("SwiftShader") != std::string::npos;
    // A set variable replaces the guess entirely: low gives low, and any other value gives high.
    if (const char* forced = std::getenv("RINGOUT_QUALITY")) low = std::string(forced) == "low";
    RenderQuality q;
    if (low) {
        q.samples = 0;
        q.shadowSize = 512;
        q.worldPixels = 360 * 640;
        q.normalsScale = 0.5f;
        q.waterNormals = false;
        q.coarseBelow = 64;
#ifndef __EMSCRIPTEN__
        // A software rasteriser's frame is its fragments: each sprite runs only
        // its own coverage. The page keeps one program, for fewer draws.
        q.glyphsApart = true;
#endif
    }
    return q;
}

} // namespace

// From window points, y down, to canvas units, y up. In a 360x640 window with a 720x1280 canvas,
// (90, 160) becomes x = 0.25 * 720 = 180 and y = 0.75 * 1280 = 960. A size of 0 counts as 1, so
// nothing is divided by zero.
void GameWindow::toCanvas(float& x, float& y) const {
    int w = 1, h = 1;
    SDL_GetWindowSize(window_, &w, &h);
    x = x / static_cast<float>(std::max(1, w)) * canvasWidth_;
    y = (1.0f - y / static_cast<float>(std::max(1, h))) * canvasHeight_;
}

// The timer test keeps out a match whose time has run out, which a press of startGame would
// otherwise begin again.
bool GameWindow::matchReady() const {
    const gameManager* gm = findManager(engine_->scene());
    return gm && gm->gamePanel->activeInScene() && !gm->gameStarted && gm->timer > 0;
}

// Asked from event handling and drawing alike, so it copes with an engine or scene not there yet.
// The game panel may still be active while the results show, hence the second test.
bool GameWindow::canPause() const {
    if (watch_) return false;
    const gameManager* gm = engine_ && engine_->hasScene() ? findManager(engine_->scene()) : nullptr;
    return gm && gm->gamePanel->activeInScene() && !gm->gameOverPanel->activeInScene();
}

bool GameWindow::atMenu() const {
    if (watch_) return false;
    const gameManager* gm = engine_ && engine_->hasScene() ? findManager(engine_->scene()) : nullptr;
    return gm && gm->menuPanel->activeInScene();
}

// Pause and settings share this one box; canPause() decides which of the two it is, for the icon
// in draw() and for the release in pointerUp().
std::optional<WindowOverlay::Box> GameWindow::cornerButton() const {
    if (ui_.modal() || !(canPause() || atMenu())) return std::nullopt;
    return WindowOverlay::pauseButton(canvasWidth_, canvasHeight_, insets_);
}

// The result is in window points from the top-left. One factor serves both axes: a 360 point
// window with a 720 unit canvas gives 0.5, so a box 400 wide becomes 200.
std::optional<WindowOverlay::Box> GameWindow::nameFieldPoints() const {
    if (!atMenu()) return std::nullopt;
    int w = 1, h = 1;
    SDL_GetWindowSize(window_, &w, &h);
    const float toPoints = static_cast<float>(w) / canvasWidth_;
    for (const UiBox& box : layout_.boxes())
        if (box.node->get<InputField>())
            return WindowOverlay::Box{box.x * toPoints, (canvasHeight_ - box.y - box.height) * toPoints,
                                      box.width * toPoints, box.height * toPoints};
    return std::nullopt;
}

// Layers are tried from the top down and the first that takes the press ends it: problem message,
// replay controls, results buttons, corner button, the waiting match, then the scene's controls.
// The results and corner buttons are only marked here and act on release, so a finger can slide
// off to cancel.
void GameWindow::pointerDown(float x, float y) {
    toCanvas(x, y);
    pausePressed_ = false;
    if (!replayProblem_.empty()) {
        replayProblem_.clear();
        return;
    }
    if (watch_) return watch_->pointerDown(x, y, watchControls());
    if (!ui_.modal()) {
        const ResultsButtons results = resultsButtons();
        if (results.watch && results.watch->contains(x, y)) return void(resultsPressed_ = "watch");
        if (results.share && results.share->contains(x, y)) return void(resultsPressed_ = "share");
    }
    if (const auto corner = cornerButton(); corner && corner->contains(x, y)) {
        pausePressed_ = true;
        return;
    }
    // A tap anywhere on the waiting game panel starts the match and steers at once.
    if (!ui_.modal() && matchReady() && pressBoundControl(engine_->scene(), "startGame")) {
        // The replay needs this press too. afterSetups_ says where in the frame it fell: false
        // while events are handled, true once the driver has run the script.
        recorder_->press("startGame", "", afterSetups_);
        ui_.pressJoystick(x, y);
        return;
    }
    // The clock starts the match only while it waits: tapped in play it steers,
    // and after time-out it would play the finished match over again.
    if (const UiBox* box = layout_.hit(x, y); !ui_.modal() && box && boundTo(*box->node, "startGame")) {
        ui_.pressJoystick(x, y);
        return;
    }
    ui_.pointerDown(layout_, x, y);
}

void GameWindow::pointerMove(float x, float y) {
    toCanvas(x, y);
    if (watch_) return watch_->pointerMove(x, y, watchControls());
    ui_.pointerMove(x, y);
}

void GameWindow::pointerUp(float x, float y) {
    toCanvas(x, y);
    if (watch_) {
        const ReplayWatch::Press press = watch_->pointerUp(x, y, watchControls());
        if (press == ReplayWatch::Press::Share) shareReplay(watch_->file());
        if (press == ReplayWatch::Press::Back) watchKey(SDLK_ESCAPE);
        return;
    }
    // The exchange forgets the mark whatever happens next, so a release elsewhere does nothing and
    // cannot fire on a later tap.
    if (const std::optional<std::string> pressed = std::exchange(resultsPressed_, std::nullopt)) {
        const ResultsButtons results = resultsButtons();
        // A copy, because loading a scene can clear resultsReplay_ while the path is still in use.
        const std::filesystem::path file = resultsReplay_;
        if (*pressed == "watch" && results.watch && results.watch->contains(x, y)) watch(file);
        if (*pressed == "share" && results.share && results.share->contains(x, y)) shareReplay(file);
        return;
    }
    if (std::exchange(pausePressed_, false)) {
        if (const auto corner = cornerButton(); corner && corner->contains(x, y)) {
            if (canPause()) {
                setPaused(true);
            } else {
                ui_.cancel();
                settingsOpen_ = true;
                updateOverlay();
            }
        }
        return;
    }
    ui_.pointerUp(layout_, x, y);
}

// The one way in and out of pause: besides the flag it has to keep the touch state, the sound and
// the menu in step. While a replay is watched the call goes to it and the window's own flag stays
// as it is.
void GameWindow::setPaused(bool paused) {
    if (watch_) return watch_->setPaused(paused);
    if (paused) {
        ui_.cancel();
        settingsOpen_ = false;
        // A hidden tab pauses too, and may never come back.
        if (coach_) coach_->coach().saveLearned();
    }
    pausePressed_ = false;
    paused_ = paused;
    // There is no mixer before the first frame is shown; startSound() catches up on a pause set
    // earlier.
    if (sound_) sound_->setPaused(paused);
    updateOverlay();
}

// Kept and saved even without a mixer, since startSound() builds it from soundSettings_.
void GameWindow::changeSound(const SoundSettings& settings) {
    soundSettings_ = settings;
    settings.save(*settings_);
    if (sound_) sound_->setSettings(settings);
}

// Sounds pan and fade by where they are in the main camera's picture.
void GameWindow::listen() {
    const Camera* camera = engine_->scene().mainCamera();
    if (!sound_ || !camera) return;
    const Quat r = camera->node().rotation();
    MixerSound::Listener l;
    l.position = camera->node().position();
    l.right = r * Vec3::right();
    l.up = r * Vec3::up();
    l.forward = r * Vec3::forward();
    l.aspect = static_cast<float>(pixelWidth_) / static_cast<float>(std::max(1, pixelHeight_));
    // Half the vertical angle as a tangent, from degrees: 60 degrees gives tan(30) = 0.577. Times
    // the aspect this is the picture's half width at distance 1.
    l.tanHalfFov = std::tan(camera->verticalFieldOfView(l.aspect) * 0.5f * kDegToRad);
    sound_->setListener(l);
}

// The pause menu, the settings and the house advert are drawn by the window
// itself and take every press while shown.
void GameWindow::updateOverlay() {
    // Rebuilds menu and buttons from the current state, so an action that changes a flag leads
    // back here afterwards. The actions hold this window's pointer and are handed to its own menu
    // and input, which must not outlive it.
    WindowMenuActions actions;
    actions.resume = [this] { setPaused(false); };
    actions.restart = [this] {
        // Leaving pause first lets the sound and the new match run; loading a scene does not touch
        // paused_.
        setPaused(false);
        loadScene(engine_->sceneIndex());
    };
    actions.quit = [this] {
        if (!options_.quitToMenu) {
            quit_ = true;
            return;
        }
        setPaused(false);
        loadScene(engine_->sceneIndex());
    };
    actions.closeSettings = [this] {
        settingsOpen_ = false;
        updateOverlay();
    };
    actions.closeAdvert = [this] {
        houseAd_ = false;
        updateOverlay();
    };
    if (open_)
        actions.openReplay = [this] {
            settingsOpen_ = false;
            updateOverlay();
            open_();
        };
    actions.changeSound = [this](const SoundSettings& s) {
        changeSound(s);
        updateOverlay();
    };
    actions.setCoach = [this](bool on) {
        coach_->coach().setOn(on);
        updateOverlay();
    };
    const MenuSwitches switches{soundSettings_, vibrate_ || pad_, coach_->coach().on()};
    // Only one menu shows at a time: the advert goes before the pause menu, which goes before the
    // settings.
    if (houseAd_)
        menu_ = houseAdvert(canvasWidth_, canvasHeight_, actions);
    else if (paused_)
        menu_ = pauseMenu(canvasWidth_, canvasHeight_, switches, actions);
    else if (settingsOpen_)
        menu_ = settingsMenu(canvasWidth_, canvasHeight_, switches, actions);
    else
        menu_ = {};
    menuWidth_ = canvasWidth_;
    menuHeight_ = canvasHeight_;
    std::vector<UiInput::OverlayButton> buttons;
    for (const WindowMenu::Button& b : menu_.buttons)
        buttons.push_back({b.box.x, b.box.y, b.box.width, b.box.height, b.press, b.name});
    if (menu_.buttons.empty() && recordOpen_) {
        // The same box as the Close button painted in drawProfile(); move both together.
        const float cx = canvasWidth_ * 0.5f, cy = canvasHeight_ * 0.5f;
        buttons.push_back({cx - 150, cy - 420, 300, 100,
                           [this] {
                               recordOpen_ = false;
                               updateOverlay();
                           },
                           "CloseRecord"});
    } else if (menu_.buttons.empty() && menuButtons_) {
        // Beside the scene's menu: the level, the colour and the record, in one row.
        const MenuRow row = menuRow();
        buttons.push_back({row.x, row.y, row.level, row.height,
                           [this] {
                               static const char* const order[] = {"auto", "easy", "normal", "hard"};
                               // Finds the current choice and moves on by one, wrapping round:
                               // normal is 2 and leads to hard, hard is 3 and leads to auto. A
                               // choice not in the list also stops at 3, so it leads to auto too.
                               int k = 0;
                               while (k < 3 && profile_->difficultyChoice() != order[k])
                                   ++k;
                               profile_->setDifficultyChoice(order[(k + 1) % 4]);
                               useProfileLevel(true);
                           },
                           "Difficulty"});
        buttons.push_back({row.colourX(), row.y, row.colour, row.height,
                           [this] {
                               // Steps through the colours() choices and wraps to 0 after the
                               // last. The scene is loaded anew so that profile_->sceneLoaded()
                               // runs with the new colour.
                               profile_->setColour((profile_->record().colour + 1) % profile_->colours());
                               loadScene(engine_->sceneIndex());
                           },
                           "Colour"});
        buttons.push_back({row.recordX(), row.y, row.record, row.height,
                           [this] {
                               recordOpen_ = true;
                               updateOverlay();
                           },
                           "Record"});
        ui_.setOverlay(std::move(buttons), false);
        return;
    }
    ui_.setOverlay(std::move(buttons));
}

// Upright, above the name and inside the window when it is short; on a wide
// screen, under the title in the left half, where the name and Play leave room.
GameWindow::MenuRow GameWindow::menuRow() const {
    // Shared by the press areas in updateOverlay() and the painting in drawProfile(), so they
    // cannot drift apart. The row is centred on the middle of an upright canvas and at 0.29 of a
    // wide one's width.
    MenuRow row{0, 0};
    const bool wide = canvasWidth_ > canvasHeight_;
    if (wide) {
        row.level = 280;
        row.record = 150;
    }
    const float width = row.level + row.colour + row.record + 2 * row.gap;
    if (wide) {
        row.x = canvasWidth_ * 0.29f - width * 0.5f;
        row.y = canvasHeight_ * 0.5f - 100;
    } else {
        row.x = canvasWidth_ * 0.5f - width * 0.5f;
        // On a canvas 1280 high the first value is 640 + 110 = 750; on a short one the second
        // keeps the row's top 24 units below the canvas's top.
        row.y = std::min(canvasHeight_ * 0.5f + 110, canvasHeight_ - row.height - 24);
    }
    return row;
}

bool GameWindow::menuShown() const {
    const gameManager* gm = findManager(engine_->scene());
    return gm && gm->menuPanel->activeInScene();
}

std::string GameWindow::playedLevel() const {
    return options_.difficulty.empty() ? profile_->level() : options_.difficulty;
}

// On a failed read the old difficulty stays and no scene is loaded. Without reload the new level
// waits for the next scene load.
void GameWindow::useProfileLevel(bool reload) {
    try {
        runtime_->setDifficulty(readDifficulty(sceneDirectory(), playedLevel()));
    } catch (const SceneError& e) {
        std::cerr << "ringout: " << e.what() << "\n";
        return;
    }
    if (reload) loadScene(engine_->sceneIndex());
}

void GameWindow::loadScene(int index) {
    try {
        engine_->loadScene(index);
    } catch (const SceneError& e) {
        std::cerr << "ringout: " << e.what() << "\n";
    }
}

void GameWindow::key(SDL_Keycode key) {
    if (key == SDLK_F11) {
        // The desktop mode's flag includes the plain full-screen bit, so either mode counts as
        // full here and F11 leaves it.
        const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
        SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        return;
    }
    if (watch_) return watchKey(key);
    if (key == SDLK_BACKSPACE && ui_.key(UiKey::Backspace)) return;
    if ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && ui_.key(UiKey::Enter)) return;
    // Escape closes one layer at a time: first whatever ui_ takes it for, then the advert or the
    // settings, and only then does it toggle the pause.
    if (key == SDLK_ESCAPE) {
        if (ui_.key(UiKey::Escape)) return;
        if (houseAd_ || settingsOpen_) {
            houseAd_ = settingsOpen_ = false;
            updateOverlay();
            return;
        }
        if (paused_ || canPause()) setPaused(!paused_);
    }
}

void GameWindow::handle(const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT:
        quit_ = true;
        break;
    case SDL_WINDOWEVENT:
        // A loss reported before the window ever had the focus is ignored. Automated runs are not
        // paused by either event, as nobody is there to resume them.
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) hadFocus_ = true;
        if ((e.window.event == SDL_WINDOWEVENT_FOCUS_LOST && hadFocus_) ||
            e.window.event == SDL_WINDOWEVENT_MINIMIZED)
            if (!automated() && canPause()) setPaused(true);
        break;
    case SDL_KEYDOWN:
        // Held keys repeat; only Backspace may, to erase a run of letters, while a repeating
        // Escape would flick the pause on and off.
        if (!e.key.repeat || e.key.keysym.sym == SDLK_BACKSPACE) key(e.key.keysym.sym);
        break;
    case SDL_TEXTINPUT:
        ui_.textInput(e.text.text);
        break;
    case SDL_MOUSEBUTTONDOWN:
        // SDL also sends touches as mouse events; these are dropped because the finger cases
        // handle them, and a real mouse is ignored while a finger is down.
        if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT && !finger_) {
            mouseDown_ = true;
            pointerDown(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
        }
        break;
    case SDL_MOUSEMOTION:
        if (e.motion.which != SDL_TOUCH_MOUSEID && mouseDown_)
            pointerMove(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
        break;
    case SDL_MOUSEBUTTONUP:
        if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT && mouseDown_) {
            mouseDown_ = false;
            pointerUp(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
        }
        break;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
        int w = 1, h = 1;
        SDL_GetWindowSize(window_, &w, &h);
        const float x = e.tfinger.x * static_cast<float>(w), y = e.tfinger.y * static_cast<float>(h);
        // One pointer at a time: the first finger owns it until it lifts, and others are ignored,
        // even after that, until they touch down anew.
        if (e.type == SDL_FINGERDOWN && !finger_ && !mouseDown_) {
            finger_ = e.tfinger.fingerId;
            pointerDown(x, y);
        } else if (finger_ && *finger_ == e.tfinger.fingerId) {
            if (e.type == SDL_FINGERMOTION) {
                pointerMove(x, y);
            } else if (e.type == SDL_FINGERUP) {
                finger_.reset();
                pointerUp(x, y);
            }
        }
        break;
    }
    case SDL_CONTROLLERBUTTONDOWN:
        // Watching: A pauses, the shoulders seek back and switch to 2x, B goes back.
        if (watch_) {
            const auto b = static_cast<SDL_GameControllerButton>(e.cbutton.button);
            watchKey(b == SDL_CONTROLLER_BUTTON_A               ? SDLK_SPACE
                     : b == SDL_CONTROLLER_BUTTON_RIGHTSHOULDER ? SDLK_RIGHT
                     : b == SDL_CONTROLLER_BUTTON_LEFTSHOULDER  ? SDLK_LEFT
                     : b == SDL_CONTROLLER_BUTTON_B             ? SDLK_ESCAPE
                                                                : SDLK_UNKNOWN);
        }
        break;
    case SDL_CONTROLLERDEVICEADDED:
        // Only one pad is used at a time. On adding, which is a device index; on removal it is an
        // instance id, so the two cannot be compared directly.
        if (!pad_) pad_ = SDL_GameControllerOpen(e.cdevice.which);
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        if (pad_ && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad_)) == e.cdevice.which) {
            SDL_GameControllerClose(pad_);
            pad_ = nullptr;
        }
        break;
    default:
        break;
    }
}

void GameWindow::readDirections() {
    float h = 0, v = 0;
    // While a name is typed the letters W, A, S and D are text, and under a modal menu nothing
    // steers; both leave 0, which is still passed on to release an earlier direction.
    if (!ui_.editing() && !ui_.modal()) {
        const Uint8* keys = SDL_GetKeyboardState(nullptr);
        h = static_cast<float>((keys[SDL_SCANCODE_D] || keys[SDL_SCANCODE_RIGHT]) -
                               (keys[SDL_SCANCODE_A] || keys[SDL_SCANCODE_LEFT]));
        v = static_cast<float>((keys[SDL_SCANCODE_W] || keys[SDL_SCANCODE_UP]) -
                               (keys[SDL_SCANCODE_S] || keys[SDL_SCANCODE_DOWN]));
    }
    ui_.setKeyDirection(h, v);
    float ph = 0, pv = 0;
    if (pad_ && !ui_.modal()) {
        ph = SDL_GameControllerGetAxis(pad_, SDL_CONTROLLER_AXIS_LEFTX) / 32767.0f;
        // SDL's stick axis grows downwards, hence the sign. An axis reaches -32768, a little
        // beyond -1 after the division, which the clamp below takes off.
        pv = -SDL_GameControllerGetAxis(pad_, SDL_CONTROLLER_AXIS_LEFTY) / 32767.0f;
        // Measured over both axes, so the dead zone is round: (0.2, 0.1) gives 0.05, below 0.0625,
        // and counts as rest; (0.2, 0.2) gives 0.08 and steers.
        if (ph * ph + pv * pv < 0.25f * 0.25f) ph = pv = 0;
    }
    ui_.setPadDirection(std::clamp(ph, -1.0f, 1.0f), std::clamp(pv, -1.0f, 1.0f));
}

// Script positions are fractions of the window: "0.5 0.25" in a 400x800 window is the point (200,
// 200). They go through the same pointer methods as a real finger, so a script meets the same
// layers and menus.
void GameWindow::runScriptAction(const ScriptAction& a) {
    if (a.name == "tap") {
        std::istringstream in(a.text);
        float fx = 0, fy = 0;
        in >> fx >> fy;
        int w = 1, h = 1;
        SDL_GetWindowSize(window_, &w, &h);
        pointerDown(fx * static_cast<float>(w), fy * static_cast<float>(h));
        pointerUp(fx * static_cast<float>(w), fy * static_cast<float>(h));
    } else if (a.name == "press" || a.name == "drag") {
        std::istringstream in(a.text);
        float fx = 0, fy = 0;
        in >> fx >> fy;
        int w = 1, h = 1;
        SDL_GetWindowSize(window_, &w, &h);
        scriptPointer_ = {fx * static_cast<float>(w), fy * static_cast<float>(h)};
        if (a.name == "press")
            pointerDown(scriptPointer_.x, scriptPointer_.y);
        else
            pointerMove(scriptPointer_.x, scriptPointer_.y);
    } else if (a.name == "lift") {
        pointerUp(scriptPointer_.x, scriptPointer_.y);
    } else if (a.name == "type") {
        ui_.textInput(a.text);
    } else if (a.name == "key") {
        key(SDL_GetKeyFromName(a.text.c_str()));
    }
}

void GameWindow::draw(float dt) {
    // On a dense display the drawable has more pixels than the window has points. Drawing uses
    // pixels, the canvas is pixels divided by scale_, and presses arrive in points, so the sizes
    // are refreshed each frame.
    SDL_GL_GetDrawableSize(window_, &pixelWidth_, &pixelHeight_);
    scale_ = UiLayout::scaleFor(static_cast<float>(pixelWidth_), static_cast<float>(pixelHeight_));
    canvasWidth_ = static_cast<float>(pixelWidth_) / scale_;
    canvasHeight_ = static_cast<float>(pixelHeight_) / scale_;
    int windowWidth = 1, windowHeight = 1;
    SDL_GetWindowSize(window_, &windowWidth, &windowHeight);
    // Insets come in points: with 360 points across a 720 unit canvas, 20 points become 40 units.
    const float unitsPerPoint = canvasWidth_ / static_cast<float>(std::max(1, windowWidth));
    insets_ = {insetPoints_.top * unitsPerPoint, insetPoints_.right * unitsPerPoint,
               insetPoints_.bottom * unitsPerPoint, insetPoints_.left * unitsPerPoint};
    // A turned phone or a resized window: the menu is laid out again.
    if ((!menu_.empty() || menuButtons_ || recordOpen_) &&
        (menuWidth_ != canvasWidth_ || menuHeight_ != canvasHeight_))
        updateOverlay();
    Scene& scene = engine_->scene();
    if (Camera* camera = scene.mainCamera()) {
        // The world may be drawn in fewer pixels than the window has, so the camera gets the
        // renderer's size, not the window's.
        camera->pixelWidth = sceneRenderer_->renderWidth(pixelWidth_, pixelHeight_);
        camera->pixelHeight = sceneRenderer_->renderHeight(pixelWidth_, pixelHeight_);
    }
    if (Camera* camera = scene.mainCamera()) {
        // The shake goes to the renderer as an offset of the view; the camera's own position,
        // which listen() reads, is not written here.
        const Vec3 shake = feedback_.shake(camera->node());
        sceneRenderer_->setViewOffset({shake.x, shake.y, shake.z});
    }
    sceneRenderer_->setFlashes(feedback_.flashes());
    // Where labels crowd, the leader's and then yours win.
    std::vector<const SceneNode*> leading;
    // The order in the list is the priority. players[0] is you and is left out of the crown
    // search, so your label goes in just once even when you lead.
    if (const gameManager* gm = findManager(scene)) {
        for (const player* p : gm->players)
            if (p->crown->activeInScene() && p != gm->players[0]) leading.push_back(&p->playerName->node());
        leading.push_back(&gm->players[0]->playerName->node());
    }
    sceneRenderer_->setLeadingLabels(std::move(leading));
    sceneRenderer_->draw(scene, pixelWidth_, pixelHeight_, paused_ ? 0.0f : dt);

    gl::viewport(0, 0, pixelWidth_, pixelHeight_);
    // Presses of the next frame are tested against this layout, and the overlay, coach and profile
    // parts below place themselves by it, so it is built before them.
    layout_.build(scene, canvasWidth_, canvasHeight_, insets_);
    uiRenderer_->begin(pixelWidth_, pixelHeight_, scale_);
    uiRenderer_->drawScene(layout_, ui_, realTime_);
    const auto corner = cornerButton();
    overlay_.draw(*uiRenderer_, scene, layout_, feedback_, canvasWidth_, canvasHeight_, insets_,
                  static_cast<float>(pixelWidth_) / static_cast<float>(std::max(1, pixelHeight_)),
                  corner ? (canPause() ? WindowOverlay::Corner::Pause : WindowOverlay::Corner::Settings)
                         : WindowOverlay::Corner::None);
    const ResultsButtons results = watch_ ? ResultsButtons{} : resultsButtons();
    // One box from the left edge of watch to the right edge of share: 200 wide at 100 and 200 wide
    // at 320 give 320 + 200 - 100 = 420.
    std::optional<WindowOverlay::Box> resultsRow = results.watch;
    if (resultsRow && results.share)
        resultsRow->width = results.share->x + results.share->width - resultsRow->x;
    coachOverlay_.draw(*uiRenderer_, scene, layout_, *coach_, canvasWidth_, canvasHeight_, insets_,
                       static_cast<float>(pixelWidth_) / static_cast<float>(std::max(1, pixelHeight_)),
                       resultsRow);
    uiRenderer_->drawJoystick(ui_.joystick());
    // What is drawn later lies on top, so the menu covers the scene's parts and the problem
    // message covers everything, just as pointerDown() lets that message take a press first.
    if (watch_) {
        watch_->draw(*uiRenderer_, watchControls());
    } else if (menu_.buttons.empty()) {
        drawProfile();
        drawResultsButtons(*uiRenderer_, results);
    }
    menu_.draw(*uiRenderer_);
    if (!replayProblem_.empty()) drawReplayProblem(*uiRenderer_, replayProblem_, canvasWidth_, canvasHeight_);
    uiRenderer_->flush();
}

// The profile's parts of the screen: the menu's level, colour and record
// buttons, the record screen, and what the match brought on the results.
void GameWindow::drawProfile() {
    if (houseAd_ || paused_) return;
    const float cx = canvasWidth_ * 0.5f, cy = canvasHeight_ * 0.5f;
    const Rgba white = Rgba::white(), ink{0.12f, 0.12f, 0.2f, 1}, light{0.85f, 0.88f, 0.95f, 1};
    const Rgba gold{1, 0.78f, 0.1f, 1};
    const PlayerRecord& r = profile_->record();
    if (recordOpen_) {
        uiRenderer_->panel(0, 0, canvasWidth_, canvasHeight_, {0, 0, 0, 0.55f}, 0);
        uiRenderer_->panel(cx - 300, cy - 460, 600, 900, {0.1f, 0.12f, 0.22f, 0.96f}, 36);
        uiRenderer_->label("Record", cx - 280, cy + 310, 560, 110, 72, white, TextAlign::Center, true);
        const int level = r.level();
        // Level L + 1 starts at 50 * L * (L + 1) points: at level 3 with 450 points the second
        // line says 600 - 450 = 150 to go.
        std::vector<std::string> lines{
            "Level " + std::to_string(level) + " - " + std::to_string(r.points) + " points",
            std::to_string(50 * (level + 1) * level - r.points) + " points to level " +
                std::to_string(level + 1),
            "Matches " + std::to_string(r.matches) + "   Wins " + std::to_string(r.wins),
            "Podiums " + std::to_string(r.podiums) + "   Best score " + std::to_string(r.bestScore),
            "Knock-outs " + std::to_string(r.knockOuts) + "   Falls " + std::to_string(r.falls),
            "Win streak " + std::to_string(r.streak) + "   Best " + std::to_string(r.bestStreak)};
        std::string bests;
        // Negative stands for an arena without a score and is left out; bests of 120, -1 and 80
        // show only arenas 1 and 3.
        for (std::size_t a = 0; a < r.arenaBest.size(); ++a)
            if (r.arenaBest[a] >= 0)
                bests += (bests.empty() ? "" : "   ") + std::to_string(a + 1) + ": " +
                         std::to_string(r.arenaBest[a]);
        lines.push_back("Best by arena  " + (bests.empty() ? std::string("-") : bests));
        lines.push_back("Colours " + std::to_string(profile_->colours()) + " of " +
                        std::to_string(kFighterColours.size()));
        for (std::size_t k = 0; k < lines.size(); ++k)
            uiRenderer_->label(lines[k], cx - 280, cy + 220 - 72 * static_cast<float>(k), 560, 64, 34, white);
        uiRenderer_->panel(cx - 150, cy - 420, 300, 100, gold, 28);
        uiRenderer_->label("Close", cx - 150, cy - 420, 300, 100, 46, ink);
        return;
    }
    if (menuButtons_) {
        const MenuRow row = menuRow();
        const std::string& choice = profile_->difficultyChoice();
        std::string level = playedLevel();
        // Relies on a level name that is not empty and starts with a small ASCII letter: normal
        // becomes Normal.
        level[0] = static_cast<char>(level[0] - 'a' + 'A');
        const std::string text = choice == "auto" && options_.difficulty.empty() ? "Auto: " + level : level;
        uiRenderer_->panel(row.x, row.y, row.level, row.height, light, 24);
        uiRenderer_->label(text, row.x, row.y, row.level, row.height, 36, ink);
        const FighterColour& colour = kFighterColours[static_cast<std::size_t>(r.colour)];
        const float x = row.colourX(), y = row.y;
        uiRenderer_->panel(x, y, row.colour, row.height, light, 24);
        uiRenderer_->panel(x + 14, y + 23, 44, 44, colour.color, 22);
        uiRenderer_->label(std::to_string(r.colour + 1) + "/" + std::to_string(profile_->colours()), x + 58,
                           y, 86, row.height, 30, ink);
        uiRenderer_->panel(row.recordX(), y, row.record, row.height, light, 24);
        uiRenderer_->label("Record", row.recordX(), y, row.record, row.height, 36, ink);
        return;
    }
    const gameManager* gm = findManager(engine_->scene());
    if (!gm || !gm->gameOverPanel->activeInScene() || !profile_->news()) return;
    const RecordNews& news = *profile_->news();
    std::string text;
    if (news.levelUp) {
        text = "Level up! Level " + std::to_string(news.level);
        if (unlockedColours(news.level) > unlockedColours(news.level - 1))
            text +=
                ": " +
                std::string(kFighterColours[static_cast<std::size_t>(unlockedColours(news.level) - 1)].name) +
                " unlocked";
    }
    if (news.newBest || news.arenaBest) text += std::string(text.empty() ? "" : "   ") + "New best!";
    if (text.empty()) return;
    // At the top of Play again's column, over the title, clear of the results either way up.
    float x = cx, w = 640;
    for (const UiBox& box : layout_.boxes())
        if (boundTo(*box.node, "restartGame")) {
            x = box.x + box.width * 0.5f;
            w = std::min(w, box.width + 60);
        }
    const float y = canvasHeight_ - insets_.top - 16 - 64;
    uiRenderer_->panel(x - w * 0.5f, y, w, 64, {0, 0, 0, 0.55f}, 32);
    uiRenderer_->label(text, x - w * 0.5f + 10, y, w - 20, 64, 36, gold, TextAlign::Center, true);
}

// Every screen text and control as drawn this frame, boxes in window pixels
// from the top-left; controls name the operation they are bound to.
std::string GameWindow::writeTexts(const std::filesystem::path& file) const {
    nlohmann::json list = nlohmann::json::array();
    for (const UiBox& box : layout_.boxes()) {
        const TextLabel* label = box.node->get<TextLabel>();
        const InputField* field = box.node->get<InputField>();
        const Button* button = box.node->get<Button>();
        const Image* image = box.node->get<Image>();
        // Nodes without text or control stay out unless they show an image; colour and box alpha
        // multiply, so either at 0 hides it.
        if (!label && !field && !button && !(image && image->color.a * box.alpha > 0)) continue;
        // y is turned over to count from the top: on a 1280 unit canvas a box at 100, 60 high, at
        // scale 0.5 gives (1280 - 100 - 60) * 0.5 = 560.
        nlohmann::json entry{{"node", box.node->name()},
                             {"x", box.x * scale_},
                             {"y", (canvasHeight_ - box.y - box.height) * scale_},
                             {"w", box.width * scale_},
                             {"h", box.height * scale_}};
        if (field || label) entry["text"] = field ? field->text : label->text;
        if (label) entry["fontPx"] = label->fontSize * scale_;
        if (field) entry["binding"] = field->onEndEdit.description;
        if (button) entry["binding"] = button->onClick.description;
        list.push_back(entry);
    }
    for (nlohmann::json& entry : overlay_.dump(scale_, canvasHeight_))
        list.push_back(std::move(entry));
    for (nlohmann::json& entry : coachOverlay_.dump(scale_, canvasHeight_))
        list.push_back(std::move(entry));
    nlohmann::json own = watch_ ? watch_->dump(watchControls(), scale_, canvasHeight_)
                                : dumpResultsButtons(resultsButtons(), scale_, canvasHeight_);
    if (!replayProblem_.empty()) {
        const WindowOverlay::Box b = replayProblemBox(canvasWidth_, canvasHeight_);
        own.push_back({{"node", "ReplayProblem"},
                       {"text", replayProblem_},
                       {"x", b.x * scale_},
                       {"y", (canvasHeight_ - b.y - b.height) * scale_},
                       {"w", b.width * scale_},
                       {"h", b.height * scale_}});
    }
    for (nlohmann::json& entry : own)
        list.push_back(std::move(entry));
    // Labels in the world: where they stand and how tall their letters are on
    // screen, window pixels.
    nlohmann::json world = nlohmann::json::array();
    if (const Camera* camera = engine_->scene().mainCamera()) {
        const glm::mat4 vp = SceneRenderer::viewProjection(
            *camera, static_cast<float>(pixelWidth_) / static_cast<float>(std::max(1, pixelHeight_)));
        engine_->scene().forEachNode([&](SceneNode& node) {
            const WorldTextLabel* label = node.get<WorldTextLabel>();
            if (!label || !label->enabled() || !node.activeInScene() || label->text.empty()) return;
            const Vec3 p = node.position(), up = node.rotation() * Vec3::up();
            const float size = label->fontSize * std::abs(node.worldScale().x);
            const glm::vec4 a = vp * glm::vec4(p.x, p.y, p.z, 1);
            // A second point, one letter height along the label's own up direction; the vertical
            // distance between both on screen is the letter height in pixels. A difference of 0.05
            // on 1280 pixels gives 0.05 * 0.5 * 1280 = 32.
            const glm::vec4 b = vp * glm::vec4(p.x + up.x * size, p.y + up.y * size, p.z + up.z * size, 1);
            if (a.w <= 0 || b.w <= 0) return;
            const float height = std::abs(b.y / b.w - a.y / a.w) * 0.5f * static_cast<float>(pixelHeight_);
            world.push_back({{"node", node.name()},
                             {"text", label->text},
                             {"x", (a.x / a.w * 0.5f + 0.5f) * static_cast<float>(pixelWidth_)},
                             {"y", (0.5f - a.y / a.w * 0.5f) * static_cast<float>(pixelHeight_)},
                             {"fontPx", height}});
        });
    }
    // The floating labels as drawn, in the world's picture stretched onto the window.
    nlohmann::json drawn = nlohmann::json::array();
    for (const SceneRenderer::DrawnLabel& l : sceneRenderer_->drawnLabels())
        drawn.push_back({{"text", l.text},
                         {"x", l.x * static_cast<float>(pixelWidth_)},
                         {"y", l.y * static_cast<float>(pixelHeight_)},
                         {"w", l.width * static_cast<float>(pixelWidth_)},
                         {"h", l.height * static_cast<float>(pixelHeight_)},
                         {"alpha", l.alpha}});
    for (const UiInput::OverlayButton& b : ui_.overlay())
        list.push_back({{"node", b.name},
                        {"x", b.x * scale_},
                        {"y", (canvasHeight_ - b.y - b.height) * scale_},
                        {"w", b.width * scale_},
                        {"h", b.height * scale_},
                        {"binding", "window." + b.name}});
    nlohmann::json dump{{"width", pixelWidth_},
                        {"height", pixelHeight_},
                        {"texts", list},
                        {"world", world},
                        {"drawnLabels", drawn}};
    if (const auto zone = overlay_.zone())
        dump["zone"] = {{"x", zone->x * scale_},
                        {"y", (canvasHeight_ - zone->y - zone->height) * scale_},
                        {"w", zone->width * scale_},
                        {"h", zone->height * scale_}};
    // Closed before asking, so that a write failing at the very end is reported too; the caller
    // takes an empty string as success.
    OutputFile out(file, "texts");
    out.write(dump.dump(1) + "\n");
    out.close();
    return out.problem();
}

// Returns 0 when frame() can be called, 2 for a script or trace file that cannot be used, and
// otherwise 1 or the status of loadArenas().
int GameWindow::start() {
    std::vector<ScriptAction> actions;
    if (!options_.scriptPath.empty()) {
        try {
            // These are the actions runScriptAction() carries out; a new one has to be added in
            // both places.
            actions = readScriptFile(options_.scriptPath, {"tap", "press", "drag", "lift", "type", "key"});
        } catch (const std::runtime_error& e) {
            std::cerr << "ringout: " << e.what() << "\n";
            return 2;
        }
    }
    script_.emplace(std::move(actions));
    try {
        font_ = std::make_unique<Font>(Font::find());
        gl::forget(); // the window's context is new
        // Each step needs the one before: the painter is given the font, both renderers are given
        // the painter, and the second takes the sprites of the first.
        text_ = std::make_unique<TextPainter>(*font_);
        sceneRenderer_ = std::make_unique<SceneRenderer>(*text_, chooseQuality());
        uiRenderer_ = std::make_unique<UiRenderer>(*text_, sceneRenderer_->sprites());
    } catch (const std::runtime_error& e) {
        std::cerr << "ringout: " << e.what() << "\n";
        return 1;
    }

    std::vector<std::filesystem::path> buildList;
    if (const int status = loadArenas("ringout", options_.arenaIndex, "", buildList)) return status;
    settings_ = std::make_unique<Settings>(
        Settings::defaultPath(options_.settingsPath.empty() ? nullptr : options_.settingsPath.c_str()));
    runtime_ = std::make_unique<Runtime>(*settings_, buildList);
    soundSettings_ = SoundSettings::load(*settings_);
    profile_ = std::make_unique<PlayerProfile>(*settings_);
    // The window's trace is what a replay plays again: the coach's hints stay out of it.
    coach_ = std::make_unique<MatchCoach>(settings_.get(), nullptr);
    ui_.onClick = [this] { runtime_->sound().play(Cue::Button); };
    // The one seed goes to the random source, the recorder and the trace header, so that a run can
    // be repeated from what was written.
    const std::uint64_t seed = options_.seed ? *options_.seed : std::random_device{}();
    runtime_->random().setSeed(seed);
    try {
        replayBuild_ = simulationDigest(buildList);
        recorder_ = std::make_unique<ReplayRecorder>(replayBuild_, replayFolder());
    } catch (const ReplayError& e) {
        std::cerr << "ringout: " << e.what() << "\n";
        return 1;
    }
    ui_.onBinding = [this](const Binding& b) {
        // Keeps what follows the first dot, so gameManager.startGame gives startGame. Without a
        // dot find() returns npos, npos + 1 wraps to 0 and the whole text stays.
        const std::string action = b.description.substr(b.description.find('.') + 1);
        const gameManager* gm = findManager(engine_->scene());
        // Only the name field's action carries text, as a replay could not otherwise know what was
        // typed.
        const std::string text = action == "saveUserName" && gm && gm->nameField ? gm->nameField->text : "";
        recorder_->press(action, text, afterSetups_);
    };
    script_->onGameAction = [this](const ScriptAction& a) { recorder_->press(a.name, a.text, true); };
    autoplay_.onPress = [this](const char* action) { recorder_->press(action, "", true); };
    // Play again asks for an advert; the cap decides whether one shows.
    runtime_->ads().clock = [this] { return realTime_; };
    runtime_->ads().onInterstitial = [this] {
        houseAd_ = true;
        houseAdShownAt_ = realTime_;
        updateOverlay();
    };
    engine_ = std::make_unique<Engine>(*runtime_);
    runtime_->trace().onEvent = [this](TraceEvent event, const nlohmann::json& fields) {
        // The request for an advert is the sign of Play again; Play itself is pressed later, by
        // quickRematch().
        if (event == TraceEvent::AdInterstitial) rematch_ = true; // Play again
        if (engine_->hasScene()) feedback_.event(engine_->scene(), event, fields);
    };
    runtime_->trace().setFighterIndex([this](const SceneNode* node) -> nlohmann::json {
        const gameManager* gm = engine_->hasScene() ? findManager(engine_->scene()) : nullptr;
        const int i = gm ? rosterIndex(*gm, node) : -1;
        return i < 0 ? nlohmann::json(nullptr) : nlohmann::json(i);
    });
    engine_->onSceneLoading = [this, seed](int index) {
        if (!watch_) recorder_->sceneLoading(*engine_, index, seed);
    };
    engine_->onSceneLoaded = [this](Scene& scene, int index) {
        // While a replay is watched, loads belong to it and leave the last match's file alone.
        if (!watch_) resultsReplay_.clear();
        profile_->sceneLoaded(scene, index);
        coach_->sceneLoaded();
        ui_.sceneChanged();
        if (sound_) sound_->setArena(index);
        feedback_.sceneChanged();
        sceneRenderer_->sceneChanged();
        // Before the first frame's set-ups, which size textures from the camera.
        SDL_GL_GetDrawableSize(window_, &pixelWidth_, &pixelHeight_);
        if (Camera* camera = scene.mainCamera()) {
            camera->pixelWidth = sceneRenderer_->renderWidth(pixelWidth_, pixelHeight_);
            camera->pixelHeight = sceneRenderer_->renderHeight(pixelWidth_, pixelHeight_);
        }
    };

    if (!options_.tracePath.empty()) {
        traceFile_.emplace(options_.tracePath, "trace");
        if (!traceFile_->ok()) {
            std::cerr << "ringout: " << traceFile_->problem() << "\n";
            return 2;
        }
        trace_ = std::make_unique<TraceWriter>(*traceFile_, *engine_, 1);
    }
    driver_.emplace(*engine_);
    // The driver keeps plain pointers to these members, so they have to stay in place while it
    // runs; finish() takes the trace out before deleting it.
    driver_->script = &*script_;
    driver_->autoplay = options_.autoplay ? &autoplay_ : nullptr;
    driver_->trace = trace_.get();
    driver_->afterScript = [this](const std::vector<ScriptAction>& due) { runOwnActions(due); };
    driver_->beforeStep = [this](float step) { applyHands(step); };
    try {
        // Set before the load, so that the scene starts at this level. A replay that cannot be
        // watched falls back to the chosen arena.
        runtime_->setDifficulty(readDifficulty(sceneDirectory(), playedLevel()));
        if (options_.watchPath.empty() || !watch(options_.watchPath)) engine_->loadScene(options_.arenaIndex);
    } catch (const SceneError& e) {
        std::cerr << "ringout: " << e.what() << "\n";
        return 1;
    }
    // A replay's trace is the one `ringout replay --trace` writes.
    if (trace_ && watch_)
        trace_->header(watch_->replay().arena, watch_->replay().seed, 0, engine_->scene().fixedStep());
    else if (trace_)
        trace_->header(options_.arenaIndex, seed, 0, engine_->scene().fixedStep());

    // Benchmarks, scripts and screenshots advance 1/60 second a frame whatever the machine's
    // speed, so each run covers the same steps.
    fixedSteps_ =
        options_.benchFrames > 0 || !options_.scriptPath.empty() || !options_.screenshotPath.empty();
    // Taken last, so the time spent loading does not count into the first frame.
    last_ = Clock::now();
    return 0;
}

// Making the sounds and looking for an audio device wait until the first
// frame is on screen. The mix's clock starts where the game's did, so what
// the game cues from now on is heard at its own time.
void GameWindow::startSound() {
    sound_ =
        std::make_unique<MixerSound>(runtime_->sound(), sceneDirectory() / "sounds.json", soundSettings_);
    sound_->setArena(engine_->sceneIndex());
    if (paused_) sound_->setPaused(true);
    // Catches up the game time that frames added to unheard_ while there was no mixer.
    sound_->advance(unheard_);
}

// Printable ASCII is rasterised a few characters a frame once the first frame
// is up, so a digit of the clock or a letter of the kill feed seen for the
// first time does not cost a frame in the match its distance field and an
// upload of the atlas.
void GameWindow::warmGlyphs() {
    for (int i = 0; i < 8 && nextWarmGlyph_ <= U'~'; ++i)
        font_->glyph(nextWarmGlyph_++);
}

// Play again goes straight into matchmaking: once the new arena's menu is
// shown, Play is pressed for the player, through its binding as a tap would.
void GameWindow::quickRematch() {
    if (!rematch_) return;
    const gameManager* gm = findManager(engine_->scene());
    // rematch_ stays set until the menu appears, so the check is made anew each frame; it is then
    // cleared, and Play is tried once.
    if (!gm || !gm->menuPanel->activeInScene()) return;
    rematch_ = false;
    if (pressBoundControl(engine_->scene(), "searchMatch")) recorder_->press("searchMatch", "", afterSetups_);
}

// Returns false so that frame() can end with return finish(...). Saves what is still open: the
// replay, what the coach learned and the trace.
bool GameWindow::finish(int code) {
    exitCode_ = code;
    if (recorder_ && engine_ && engine_->hasScene()) recorder_->close(*engine_);
    if (coach_) coach_->coach().saveLearned();
    quit_ = true;
    // The trace is whole now; a write that failed fails the run.
    if (trace_) {
        // The driver's pointer goes first, as it would be left dangling by the reset.
        driver_->trace = nullptr;
        trace_.reset();
        if (!traceFile_->close()) {
            std::cerr << "ringout: " << traceFile_->problem() << "\n";
            if (exitCode_ == 0) exitCode_ = 1;
        }
    }
    return false;
}

// The script's window actions due this frame, after its game actions.
void GameWindow::runOwnActions(const std::vector<ScriptAction>& due) {
    // Runs after the driver's set-ups, so presses from here on are recorded as such until frame()
    // resets the flag.
    afterSetups_ = true;
    for (const ScriptAction& a : due)
        runScriptAction(a);
    quickRematch();
}

// The window's hands write the input only while they are on it, so the
// script's and autoplay's joystick stay as they set it.
void GameWindow::applyHands(float step) {
    const bool steering = ui_.steering();
    // uiSteering_ holds the last step's state, which gives one more write after the hands let go;
    // without it the input would keep the last direction.
    if (steering || uiSteering_) {
        Input& input = runtime_->input();
        ui_.apply(input);
        // The match gets the rounded value the replay can store, so both steer alike.
        input.setAxes(snapToGrain(input.axis("Horizontal"), kReplayAxisGrain),
                      snapToGrain(input.axis("Vertical"), kReplayAxisGrain));
    }
    uiSteering_ = steering;
    listen();
    // Last, because the recorder has to see the input as the step will use it.
    recorder_->step(*engine_, step);
}

bool GameWindow::frame() {
    if (quit_) return finish(exitCode_);
    // A frame counts for at most 0.1 second: after a hang of 0.5 the match goes on from where it
    // was instead of jumping ahead.
    const auto frameStart = Clock::now();
    // Whole grains of time, so that a replay keeps each step in a byte or two.
    const float dt =
        snapToGrain(std::min(0.1f, static_cast<float>(seconds(frameStart - last_))), kReplayStepGrain);
    last_ = frameStart;
    realTime_ += dt;

    for (SDL_Event e; SDL_PollEvent(&e);)
        handle(e);
    // After the events, so that a menu opened by one of them stops the keys in this same frame.
    readDirections();
    // An autoplay run has nobody to close the advert, so it closes after 1.5 seconds.
    if (houseAd_ && options_.autoplay && realTime_ > houseAdShownAt_ + 1.5) {
        houseAd_ = false;
        updateOverlay();
    }
    if (watch_) {
        // A script works the controls by the window's own time: the match's restarts on a seek back.
        for (const ScriptAction& a : script_->runDue(*engine_, played_))
            runScriptAction(a);
        // Asked again, because a script action just run can have left the replay.
        if (watch_) watchFrame(dt);
    } else if (!paused_) {
        const float step = fixedSteps_ ? 1.0f / 60.0f : dt;
        try {
            driver_->frame(step);
        } catch (const SceneError& e) {
            std::cerr << "ringout: " << e.what() << "\n";
            return finish(1);
        }
        afterSetups_ = false;
        // A copy from before: a different path afterwards means this frame saved a replay, whose
        // file the results buttons then offer.
        const std::filesystem::path saved = recorder_->lastSaved();
        recorder_->stepped(*engine_);
        if (recorder_->lastSaved() != saved) resultsReplay_ = recorder_->lastSaved();
        if (sound_)
            sound_->advance(step);
        else
            unheard_ += step;
        // Readable while the game runs: the browser's page reads it live.
        if (trace_) trace_->flush();
        feedback_.update(step);
        // Only the frame in which news appears reads the level again, not each frame the results
        // stay up.
        const bool hadNews = profile_->news().has_value();
        profile_->afterFrame(engine_->scene());
        coach_->afterFrame(engine_->scene(), runtime_->input(), step);
        // Auto may have stepped: Play again loads the next arena at the new level.
        if (!hadNews && profile_->news()) useProfileLevel(false);
        if (const bool menu = menuShown(); menu != menuButtons_) {
            menuButtons_ = menu;
            if (!menu) recordOpen_ = false;
            updateOverlay();
        }
    }
    // Taken even when vibration is off, so that old hits do not wait and buzz once it is switched
    // on.
    if (const MatchFeedback::Rumble r = feedback_.takeRumble();
        r.milliseconds > 0 && soundSettings_.vibration) {
        const auto strength = static_cast<Uint16>(r.strength * 0xFFFF);
        if (pad_) SDL_GameControllerRumble(pad_, strength, strength, static_cast<Uint32>(r.milliseconds));
        // A phone's buzz is kept short: a tick for a hit, a little more for a knock-out.
        if (vibrate_) vibrate_(std::clamp(r.milliseconds / 6, 10, 40));
    }
    if (ui_.editing() && !SDL_IsTextInputActive()) SDL_StartTextInput();
    if (!ui_.editing() && SDL_IsTextInputActive()) SDL_StopTextInput();

    // Screenshots count paused frames too, so a paused game can be shown.
    played_ += fixedSteps_ ? 1.0 / 60.0 : dt;
    // Scripted and screenshot runs draw their effects at game time too, so
    // the same run draws the same pictures.
    const float shown = fixedSteps_ ? 1.0f / 60.0f : dt;
    // Waits for the first frame, so the extra glyphs do not delay the picture.
    if (firstFrame_ >= 0) warmGlyphs();
    // Programs a scene needs only sometimes (the water's) are built when first drawn.
    try {
        draw(shown);
    } catch (const std::runtime_error& e) {
        std::cerr << "ringout: " << e.what() << "\n";
        return finish(1);
    }
    // Read before the swap, after which the back buffer's content is undefined. The texts come
    // from the same draw, so both files show one frame.
    if (!options_.screenshotPath.empty() && played_ >= options_.screenshotAfter) {
        std::string problem = saveScreenshot(options_.screenshotPath, pixelWidth_, pixelHeight_);
        if (problem.empty() && !options_.textsPath.empty()) problem = writeTexts(options_.textsPath);
        if (!problem.empty()) {
            std::cerr << "ringout: " << problem << "\n";
            return finish(1);
        }
        return finish(exitCode_);
    }
    SDL_GL_SwapWindow(window_);
    if (firstFrame_ < 0) {
        firstFrame_ = seconds(Clock::now() - started_);
        startSound();
    }

    if (options_.benchFrames > 0) {
        const gameManager* gm = findManager(engine_->scene());
        // Once set it stays, so the time before the match is left out but frames after its end
        // still count.
        benchStarted_ = benchStarted_ || (gm && gm->gameStarted);
        if (benchStarted_) {
#ifndef __EMSCRIPTEN__
            // The desktop's figure holds the driver's drawing too; a page's
            // calls go to the browser's GPU process, whose time is not the game's.
            glFinish();
#endif
            benchMs_.push_back(seconds(Clock::now() - frameStart) * 1000.0);
            if (static_cast<int>(benchMs_.size()) >= options_.benchFrames) return finish(0);
        }
    }
    return quit_ ? finish(exitCode_) : true;
}
