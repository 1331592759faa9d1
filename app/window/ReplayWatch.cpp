/*
 * Keeps the position in a replay being watched and lays out, draws and dumps its controls, along
 * with the results' replay buttons and the message for a replay that cannot be played. The window
 * asks due() how many frames to play, plays them itself and reports each with played(), which
 * moves the position on. A seek only sets a target frame; the window plays up to it, after
 * reloading the match if the target lies behind. Boxes are in canvas units with the origin at the
 * lower left, and the same Controls serve drawing, touch and dump.
 */
#include "app/window/ReplayWatch.h"

#include "app/sim/MatchView.h"
#include "match/gameManager.h"
#include "platform/Scene.h"
#include "platform/SceneNode.h"
#include "platform/render/UiRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

const Rgba kGold{1, 0.78f, 0.1f, 1}, kLight{0.85f, 0.88f, 0.95f, 1}, kInk{0.12f, 0.12f, 0.2f, 1},
    kBar{0.1f, 0.12f, 0.22f, 0.85f}, kTrack{1, 1, 1, 0.3f};

// Whole seconds, rounded down: 65.9 gives "1:05".
std::string clock(double seconds) {
    const int whole = static_cast<int>(seconds);
    char text[16];
    std::snprintf(text, sizeof text, "%d:%02d", whole / 60, whole % 60);
    return text;
}

nlohmann::json entry(const std::string& name, const std::string& text, const WindowOverlay::Box& b,
                     float scale, float canvasHeight) {
    // The dump counts y from the top, the canvas from the bottom. On a canvas 1000 high at scale
    // 0.5, a box at y 100 and 88 high gets y (1000 - 100 - 88) * 0.5 = 406.
    return {{"node", name},
            {"text", text},
            {"x", b.x * scale},
            {"y", (canvasHeight - b.y - b.height) * scale},
            {"w", b.width * scale},
            {"h", b.height * scale},
            {"binding", "window." + name}};
}

} // namespace

ReplayWatch::ReplayWatch(Replay replay, std::filesystem::path file)
    : replay_(std::move(replay)), file_(std::move(file)) {
    // starts_ holds the time at which each frame begins, plus one last entry for the whole length:
    // steps of 0.5 and 0.5 give 0, 0.5, 1. The times never fall as long as no step is negative,
    // which the binary searches below rely on. The loop reads replay_ because the parameter has
    // been moved from.
    starts_.reserve(replay_.frames.size() + 1);
    double t = 0;
    for (const ReplayFrame& f : replay_.frames) {
        starts_.push_back(t);
        t += f.step;
    }
    starts_.push_back(t);
}

void ReplayWatch::seek(std::size_t frame) {
    // A target equal to the frame count is valid and means the end; anything beyond is cut to it.
    target_ = std::min(frame, replay_.frames.size());
    // Already there, so nothing is left to seek. played() clears the target only after a frame has
    // been played, so it would not notice this case.
    if (*target_ == next_) target_.reset();
    // Time owed from before the jump must not play extra frames after it.
    budget_ = 0;
}

void ReplayWatch::seekBy(double seconds) {
    // Counts from a pending target, if there is one, so quick presses add up: two steps of -5 s
    // from 20 s lead to 10 s, however far the first seek has got.
    const double to = secondsAt(target_.value_or(next_)) + seconds;
    // The first frame that starts at or after the wanted time. A negative time finds frame 0; a
    // time past the end finds one past the last entry, which seek() cuts to the frame count.
    seek(static_cast<std::size_t>(std::lower_bound(starts_.begin(), starts_.end(), to) - starts_.begin()));
}

std::size_t ReplayWatch::due(double seconds) {
    if (paused_ || ended()) {
        // Dropped so that resuming doesn't play a burst of frames for the time spent paused.
        budget_ = 0;
        return 0;
    }
    // A frame plays once at least half of it is owed, so a display as fast as
    // the recording plays one frame each.
    budget_ += seconds * speed_;
    std::size_t n = 0;
    // With 1/60 s frames, a 1/60 s display step yields one frame at 1x and two at 2x. The budget
    // may fall below zero by up to half a step, and the next calls pay that back. next_ stays as
    // it is here; played() moves it.
    for (std::size_t i = next_; i < replay_.frames.size() && budget_ > replay_.frames[i].step * 0.5; ++i) {
        budget_ -= replay_.frames[i].step;
        ++n;
    }
    return n;
}

// To be called once for each frame played, in order, since next_ is taken as the frame just
// played. Only the first disagreement is kept; later ones usually follow from it.
void ReplayWatch::played(bool agrees) {
    if (!agrees && !departed_) departed_ = next_;
    ++next_;
    if (target_ && next_ == *target_) target_.reset();
}

// A row along the bottom, clear of the score cards: beside them on a wide
// screen, above them on an upright one. The replay's tag sits at the top
// right, where the pause button was, or under the clock of an upright match,
// or at the top left when cards are in the way.
ReplayWatch::Controls ReplayWatch::controls(float canvasWidth, float canvasHeight, UiInsets insets,
                                            std::optional<Box> cards, bool share) {
    const bool wide = canvasWidth > canvasHeight;
    const float size = 88;
    float left = insets.left + 16, right = canvasWidth - insets.right - 16, y = insets.bottom + 16;
    // The cards matter only if they reach down to the row. With no bottom inset the row spans y 16
    // to 104, so cards starting below 120 are in the way.
    if (cards && cards->y < y + size + 16) {
        if (!wide)
            y = cards->y + cards->height + 24;
        else if (cards->x + cards->width * 0.5f < canvasWidth * 0.5f)
            left = std::max(left, cards->x + cards->width + 24);
        else
            right = std::min(right, cards->x - 24);
    }
    // Pause and speed are placed from the left, Back and Share from the right, and the scrubber
    // takes what is between. On a canvas 1280 wide without insets or cards, the scrubber runs from
    // 226 to 950 with Share, and to 1100 without.
    Controls c;
    c.pause = {left, y, size, size};
    c.speed = {left + size + 10, y, size, size};
    c.back = {right - 140, y, 140, size};
    if (share) c.share = Box{c.back.x - 10 - 140, y, 140, size};
    const float scrubberX = c.speed.x + size + 24, scrubberEnd = (c.share ? c.share->x : c.back.x) - 24;
    // The minimum keeps the width above zero, because frameAt() divides by it.
    c.scrubber = {scrubberX, y, std::max(60.0f, scrubberEnd - scrubberX), size};
    const float top = canvasHeight - insets.top - 24;
    // An upright match with its cards in the lower half has the clock at the top, so the tag drops
    // 130 units to sit under it.
    const bool underClock = !wide && cards && cards->y < canvasHeight * 0.5f;
    c.tag = {canvasWidth - insets.right - 16 - 240, top - 90 - (underClock ? 130.0f : 0.0f), 240, 90};
    // A plain rectangle overlap test; edges that merely touch do not count.
    const bool covers = cards && c.tag.x < cards->x + cards->width && cards->x < c.tag.x + c.tag.width &&
                        c.tag.y < cards->y + cards->height && cards->y < c.tag.y + c.tag.height;
    if (covers) c.tag.x = insets.left + 16;
    return c;
}

// The first box that contains the point wins, so if the scrubber at its minimum width overlaps
// Share or Back, the scrubber gets the press.
ReplayWatch::Control ReplayWatch::at(float x, float y, const Controls& c) {
    if (c.pause.contains(x, y)) return Control::Pause;
    if (c.speed.contains(x, y)) return Control::Speed;
    if (c.scrubber.contains(x, y)) return Control::Scrubber;
    if (c.back.contains(x, y)) return Control::Back;
    if (c.share && c.share->contains(x, y)) return Control::Share;
    return Control::None;
}

std::size_t ReplayWatch::frameAt(float x, const Box& scrubber) const {
    // A finger beyond either end of the track counts as that end. The far right gives the full
    // length, and so the end of the replay.
    const double fraction = std::clamp((x - scrubber.x) / scrubber.width, 0.0f, 1.0f);
    const double to = fraction * starts_.back();
    return static_cast<std::size_t>(std::lower_bound(starts_.begin(), starts_.end(), to) - starts_.begin());
}

void ReplayWatch::pointerDown(float x, float y, const Controls& c) {
    // Pressing only remembers the control; the action waits for pointerUp(). dragX_ makes the knob
    // follow the finger meanwhile.
    pressed_ = at(x, y, c);
    if (pressed_ == Control::Scrubber) dragX_ = x;
}

void ReplayWatch::pointerMove(float x, float, const Controls&) {
    if (pressed_ == Control::Scrubber) dragX_ = x;
}

// The scrubber seeks where the finger lifts: each seek back plays the match
// again from its start, too much to do at every move of a drag.
ReplayWatch::Press ReplayWatch::pointerUp(float x, float y, const Controls& c) {
    // Both are cleared before anything returns, so no press or drag is left over for the next
    // touch.
    const Control pressed = std::exchange(pressed_, Control::None);
    dragX_.reset();
    if (pressed == Control::Scrubber) {
        // Only x counts here: a drag that started on the scrubber may end above or below it.
        seek(frameAt(x, c.scrubber));
        return Press::None;
    }
    // The other controls act only when the finger lifts on the one it pressed, so sliding off
    // cancels.
    if (pressed != at(x, y, c)) return Press::None;
    if (pressed == Control::Pause) paused_ = !paused_;
    if (pressed == Control::Speed) toggleSpeed();
    // Pause and speed are settled here; Back and Share go to the caller, as they reach beyond this
    // object.
    return pressed == Control::Back ? Press::Back : pressed == Control::Share ? Press::Share : Press::None;
}

float ReplayWatch::fractionShown() const {
    // A replay without frames has length 0, and the floor avoids dividing by it.
    const double total = std::max(starts_.back(), 1e-6);
    // During a seek the knob shows the target, not the frame reached, so it doesn't run along the
    // track while frames play unseen.
    return static_cast<float>(secondsAt(target_.value_or(next_)) / total);
}

void ReplayWatch::draw(UiRenderer& ui, const Controls& c) const {
    ui.panel(c.pause.x - 10, c.pause.y - 10, c.back.x + c.back.width - c.pause.x + 20, c.pause.height + 20,
             kBar, 30);
    // What this is, and how it plays.
    const std::string status = seeking()    ? "Seeking..."
                               : paused_    ? "Paused"
                               : ended()    ? "The end"
                               : speed_ > 1 ? "Playing 2x"
                                            : "Playing";
    const Box& t = c.tag;
    ui.panel(t.x, t.y, t.width, t.height, kBar, 22);
    ui.label("REPLAY", t.x, t.y + t.height * 0.45f, t.width, t.height * 0.55f, 36, kGold, TextAlign::Center,
             true);
    ui.label(status, t.x, t.y + 6, t.width, t.height * 0.4f, 26, Rgba::white());

    ui.panel(c.pause.x, c.pause.y, c.pause.width, c.pause.height, kLight, 24);
    const float cx = c.pause.x + c.pause.width * 0.5f, cy = c.pause.y + c.pause.height * 0.5f;
    if (paused_ || ended()) {
        ui.triangle({cx - 14, cy - 22}, {cx - 14, cy + 22}, {cx + 22, cy}, kInk);
    } else {
        ui.panel(cx - 18, cy - 22, 13, 44, kInk, 3);
        ui.panel(cx + 5, cy - 22, 13, 44, kInk, 3);
    }
    ui.panel(c.speed.x, c.speed.y, c.speed.width, c.speed.height, speed_ > 1 ? kGold : kLight, 24);
    ui.label(speed_ > 1 ? "2x" : "1x", c.speed.x, c.speed.y, c.speed.width, c.speed.height, 38, kInk);

    // The scrubber: where the replay is, and its length, over the track.
    const Box& s = c.scrubber;
    const std::string times = clock(secondsAt(target_.value_or(next_))) + " / " + clock(starts_.back());
    ui.label(times, s.x, s.y + s.height * 0.5f, s.width, s.height * 0.5f, 26, Rgba::white());
    const float trackY = s.y + s.height * 0.3f - 5;
    ui.panel(s.x, trackY, s.width, 10, kTrack, 5);
    // While dragging, the knob stays within the track even if the finger leaves it. The times
    // above don't follow the drag, since no target is set until the finger lifts.
    const float knob = dragX_ ? std::clamp(*dragX_, s.x, s.x + s.width) : s.x + s.width * fractionShown();
    ui.panel(s.x, trackY, knob - s.x, 10, kGold, 5);
    // 32 units across and set 11 below the track's lower edge, which centres the knob on the 10
    // unit track.
    ui.panel(knob - 16, trackY - 11, 32, 32, Rgba::white(), 16);

    if (c.share) {
        ui.panel(c.share->x, c.share->y, c.share->width, c.share->height, kLight, 24);
        ui.label("Share", c.share->x, c.share->y, c.share->width, c.share->height, 38, kInk);
    }
    ui.panel(c.back.x, c.back.y, c.back.width, c.back.height, kLight, 24);
    ui.label("Back", c.back.x, c.back.y, c.back.width, c.back.height, 38, kInk);
}

nlohmann::json ReplayWatch::dump(const Controls& c, float scale, float canvasHeight) const {
    nlohmann::json list = nlohmann::json::array();
    // The text names what a press would do, not the present state.
    list.push_back(entry("WatchPause", paused_ ? "Play" : "Pause", c.pause, scale, canvasHeight));
    list.push_back(entry("WatchSpeed", speed_ > 1 ? "2x" : "1x", c.speed, scale, canvasHeight));
    nlohmann::json scrubber = entry("WatchScrubber", "", c.scrubber, scale, canvasHeight);
    // As on screen, a pending target is reported instead of the frame reached.
    scrubber["frame"] = target_.value_or(next_);
    scrubber["frames"] = replay_.frames.size();
    list.push_back(std::move(scrubber));
    if (c.share) list.push_back(entry("WatchShare", "Share", *c.share, scale, canvasHeight));
    list.push_back(entry("WatchBack", "Back", c.back, scale, canvasHeight));
    nlohmann::json tag = entry("WatchTag", "REPLAY", c.tag, scale, canvasHeight);
    // The tag is no control, at() doesn't test it, so it carries no binding.
    tag.erase("binding");
    list.push_back(std::move(tag));
    return list;
}

// Beside Play again: below it where the screen leaves room (on its side),
// otherwise between it and the results' last row.
ResultsButtons resultsButtons(const Scene& scene, const UiLayout& layout, UiInsets insets, bool share) {
    const gameManager* gm = findManager(scene);
    // Empty boxes mean no buttons: they exist only while the game over panel is up and a box bound
    // to restartGame is laid out.
    if (!gm || !gm->gameOverPanel->activeInScene()) return {};
    const UiBox* again = nullptr;
    float resultsBottom = -1;
    for (const UiBox& box : layout.boxes()) {
        if (boundTo(*box.node, "restartGame")) again = &box;
        for (const SceneNode* card : gm->gameOverScoreCard)
            if (box.node == card && (resultsBottom < 0 || box.y < resultsBottom)) resultsBottom = box.y;
    }
    if (!again) return {};
    const float height = 96, gap = 16, watchWidth = 300, shareWidth = 180;
    const float width = share ? watchWidth + gap + shareWidth : watchWidth;
    float y = again->y - gap - height;
    if (y < insets.bottom + gap) {
        const float top = resultsBottom < 0 ? again->y + again->height + 2 * gap + height : resultsBottom;
        y = std::max(again->y + again->height + gap, (again->y + again->height + top - height) * 0.5f);
    }
    // Centred on Play again as a group: 496 wide with Share, 300 without.
    const float x = again->x + again->width * 0.5f - width * 0.5f;
    ResultsButtons b;
    b.watch = WindowOverlay::Box{x, y, watchWidth, height};
    if (share) b.share = WindowOverlay::Box{x + watchWidth + gap, y, shareWidth, height};
    return b;
}

void drawResultsButtons(UiRenderer& ui, const ResultsButtons& buttons) {
    for (const auto& [box, text] :
         {std::pair{buttons.watch, "Watch replay"}, std::pair{buttons.share, "Share"}})
        if (box) {
            ui.panel(box->x, box->y, box->width, box->height, kLight, 26);
            ui.label(text, box->x, box->y, box->width, box->height, 40, kInk);
        }
}

nlohmann::json dumpResultsButtons(const ResultsButtons& buttons, float scale, float canvasHeight) {
    nlohmann::json list = nlohmann::json::array();
    if (buttons.watch)
        list.push_back(entry("WatchReplay", "Watch replay", *buttons.watch, scale, canvasHeight));
    if (buttons.share) list.push_back(entry("ShareReplay", "Share", *buttons.share, scale, canvasHeight));
    return list;
}

WindowOverlay::Box replayProblemBox(float canvasWidth, float canvasHeight) {
    // Leaves at least 20 units on each side: a canvas 600 wide gets a box of 560, one of 720 or
    // more gets 680.
    const float width = std::min(canvasWidth - 40, 680.0f);
    return {(canvasWidth - width) * 0.5f, canvasHeight * 0.5f - 90, width, 180};
}

void drawReplayProblem(UiRenderer& ui, const std::string& problem, float canvasWidth, float canvasHeight) {
    const WindowOverlay::Box b = replayProblemBox(canvasWidth, canvasHeight);
    ui.panel(b.x, b.y, b.width, b.height, {0.35f, 0.08f, 0.1f, 0.95f}, 28);
    ui.label("This replay cannot be played", b.x + 20, b.y + 100, b.width - 40, 60, 36, kGold,
             TextAlign::Center, true);
    // y grows upwards, so this line at 20 sits below the title at 100.
    ui.label(problem, b.x + 20, b.y + 20, b.width - 40, 70, 26, Rgba::white());
}
