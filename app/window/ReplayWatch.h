#pragma once
// A recorded match watched again in the window: its frames played at the pace
// they were recorded (or twice it), paused, or sought on a scrubber, with a
// bar of controls over the match. The window steps the engine frame by frame;
// this says how far and draws the controls. Seeking back plays the match
// again from its start, quickly and unseen, up to the frame sought.
#include "app/sim/Replay.h"
#include "app/window/WindowOverlay.h"
#include "platform/render/UiLayout.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class Scene;
class UiRenderer;

class ReplayWatch {
  public:
    using Box = WindowOverlay::Box;

    ReplayWatch(Replay replay, std::filesystem::path file);

    const Replay& replay() const { return replay_; }
    const std::filesystem::path& file() const { return file_; }
    std::size_t next() const { return next_; } // the frame played next
    bool ended() const { return next_ >= replay_.frames.size(); }
    bool paused() const { return paused_; }
    void setPaused(bool paused) { paused_ = paused; }
    void toggleSpeed() { speed_ = speed_ == 1 ? 2 : 1; }
    // Plays on from the start, quickly, to this frame (the end at most).
    void seek(std::size_t frame);
    void seekBy(double seconds);
    // The frame a seek is heading for, while one is under way.
    std::optional<std::size_t> seeking() const { return target_; }

    // Frames this displayed frame plays, `seconds` of real time at the
    // watching speed; none while paused.
    std::size_t due(double seconds);
    // The engine played frame next(); `agrees`: it came out as recorded.
    void played(bool agrees);
    // The match was loaded again from its start.
    void restarted() { next_ = 0; }
    // The first frame that departed from the recording, once, as it does.
    std::optional<std::size_t> takeDeparture() {
        return departureTold_ ? std::nullopt : (departureTold_ = departed_.has_value(), departed_);
    }

    // The controls along the bottom and the replay's tag, inside the insets, reference units.
    struct Controls {
        Box pause, speed, scrubber, back, tag;
        std::optional<Box> share; // where the page can hand the file on
    };
    // `cards`: the box around the score or result cards shown, which the controls keep clear of.
    static Controls controls(float canvasWidth, float canvasHeight, UiInsets insets, std::optional<Box> cards,
                             bool share);
    // Touches on the controls; pointerUp says what the window does of them.
    enum class Press { None, Back, Share };
    void pointerDown(float x, float y, const Controls& c);
    void pointerMove(float x, float y, const Controls& c);
    Press pointerUp(float x, float y, const Controls& c);

    void draw(UiRenderer& ui, const Controls& c) const;
    // What draw() shows, as texts-dump entries in window pixels from the top-left.
    nlohmann::json dump(const Controls& c, float scale, float canvasHeight) const;

  private:
    enum class Control { None, Pause, Speed, Scrubber, Back, Share };
    static Control at(float x, float y, const Controls& c);
    std::size_t frameAt(float x, const Box& scrubber) const;
    float fractionShown() const;
    double secondsAt(std::size_t frame) const { return starts_[std::min(frame, starts_.size() - 1)]; }

    Replay replay_;
    std::filesystem::path file_;
    std::vector<double> starts_; // game seconds before each frame, and after the last
    std::size_t next_ = 0;
    std::optional<std::size_t> target_;
    std::optional<std::size_t> departed_;
    bool departureTold_ = false;
    bool paused_ = false;
    int speed_ = 1;
    double budget_ = 0; // seconds owed to the recording
    Control pressed_ = Control::None;
    std::optional<float> dragX_; // where a finger holds the scrubber's knob
};

// The results' own buttons, beside Play again: "Watch replay", and "Share"
// where the page can hand the file on. Reference units; none until the
// results show.
struct ResultsButtons {
    std::optional<WindowOverlay::Box> watch, share;
};
ResultsButtons resultsButtons(const Scene& scene, const UiLayout& layout, UiInsets insets, bool share);
void drawResultsButtons(UiRenderer& ui, const ResultsButtons& buttons);
nlohmann::json dumpResultsButtons(const ResultsButtons& buttons, float scale, float canvasHeight);

// One line for a replay the window cannot play, shown until the next tap.
WindowOverlay::Box replayProblemBox(float canvasWidth, float canvasHeight);
void drawReplayProblem(UiRenderer& ui, const std::string& problem, float canvasWidth, float canvasHeight);
