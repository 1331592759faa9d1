/*
 * Animates scene nodes and colours over time. A tween is a set of tracks, each with a capture step
 * that reads the start value and an apply step that writes an eased one. TweenList builds
 * one-track tweens stamped with its own time, or empty sequences that append and join fill with
 * other tweens' tracks. Its advance moves the live tweens on, runs the callbacks of those that
 * finish and then drops the dead. The steps hold references to their targets, so a target must
 * outlive its tweens or have them killed first.
 */
#include "platform/Tween.h"

#include "platform/Appearance.h"
#include "platform/FloatMath.h"
#include "platform/SceneNode.h"
#include "platform/Ui.h"

#include <algorithm>
#include <cmath>

float applyEase(Ease ease, float t) {
    switch (ease) {
    case Ease::Linear:
        return t;
    case Ease::OutQuad:
        // Fast at first, slowing towards the end: 0.5 gives 0.75.
        return t * (2 - t);
    }
    return t;
}

Tween& Tween::setDelay(float seconds) {
    delay_ = seconds;
    return *this;
}

Tween& Tween::setEase(Ease ease) {
    // Reaches only the tracks present now; tracks appended later keep their own ease.
    for (auto& t : tracks_)
        t.ease = ease;
    return *this;
}

Tween& Tween::setLoops(int count, LoopType type) {
    // For a tween with any length, a negative count repeats without end, and 0 plays once like 1.
    loops_ = count;
    loopType_ = type;
    return *this;
}

Tween& Tween::onComplete(std::function<void()> fn) {
    onComplete_ = std::move(fn);
    return *this;
}

Tween& Tween::append(Tween& other) {
    // Measured before the loop, since each added track lengthens the result. After 0.5 s of
    // tracks, an appended tween starts at 0.5, and a join after it starts there too. Only tracks
    // move over; the other tween's delay, loops and callback stay behind.
    const float at = duration();
    for (auto& t : other.tracks_) {
        t.offset += at;
        tracks_.push_back(std::move(t));
    }
    lastJoinOffset_ = at;
    other.tracks_.clear();
    other.kill();
    return *this;
}

Tween& Tween::join(Tween& other) {
    for (auto& t : other.tracks_) {
        t.offset += lastJoinOffset_;
        tracks_.push_back(std::move(t));
    }
    other.tracks_.clear();
    other.kill();
    return *this;
}

float Tween::duration() const {
    float d = 0;
    // The latest end rather than a sum, because joined tracks overlap.
    for (const auto& t : tracks_)
        d = std::max(d, t.offset + t.duration);
    return d;
}

bool Tween::targets(const SceneNode* node) const {
    // One matching track is enough, so killTarget ends a whole sequence that touches the node.
    return std::any_of(tracks_.begin(), tracks_.end(), [node](const Track& t) { return t.target == node; });
}

bool Tween::advance(double elapsed) {
    // Game time is summed in double from float frames: a time within this of
    // a boundary has reached it, as for routines.
    constexpr double kReach = 1e-5;
    const double t = elapsed - delay_;
    if (t < -kReach) return false;
    const double total = duration();
    // Loop pass and the time inside it; every pass inside a long frame counts.
    bool finished = false;
    int pass = 0;
    double local = 0;
    if (total <= 0) {
        finished = true;
    } else {
        // With a total of 0.5, a t of 1.2 is pass 2 at 0.2.
        pass = static_cast<int>(std::floor((t + kReach) / total));
        // Just short of a boundary, kReach has already counted the next pass and the difference is
        // slightly negative.
        local = std::max(0.0, t - pass * total);
        if (loops_ >= 0 && pass >= std::max(loops_, 1)) {
            // Held at the end of the last pass, so a long frame still lands on the final values: 3
            // loops finish as pass 2 at full length.
            finished = true;
            pass = std::max(loops_, 1) - 1;
            local = total;
        }
    }
    // Odd passes run backwards, so two yoyo loops end back at the start.
    if (loopType_ == LoopType::Yoyo && pass % 2 == 1) local = total - local;
    const int increment = loopType_ == LoopType::Incremental ? pass : 0;
    for (auto& track : tracks_) {
        // A track not yet reached stays uncaptured, so it later starts from what earlier tracks
        // left. Later loops reuse that one capture.
        if (local < track.offset) continue;
        if (!track.captured) {
            track.capture();
            track.captured = true;
        }
        // A zero length jumps to the end without a division; a track already over is held at its
        // end.
        const double p =
            track.duration <= 0 ? 1.0 : std::clamp((local - track.offset) / track.duration, 0.0, 1.0);
        track.apply(applyEase(track.ease, static_cast<float>(p)), increment);
    }
    return finished;
}

void TweenList::advance() {
    // Tweens made by completion callbacks first advance in the next frame.
    const std::size_t count = tweens_.size();
    for (std::size_t i = 0; i < count; ++i) {
        Tween& tw = *tweens_[i];
        // A callback run earlier in this loop may have killed it.
        if (!tw.alive_) continue;
        if (tw.advance(time_ - tw.createdAt_) && tw.alive_) {
            tw.alive_ = false;
            if (tw.onComplete_) {
                // Moved out first, so the callable stays intact whatever its own call does to the
                // tween.
                auto fn = std::move(tw.onComplete_);
                fn();
            }
        }
    }
    std::erase_if(tweens_, [](const std::unique_ptr<Tween>& t) { return !t->alive_; });
}

void TweenList::killTarget(const SceneNode* node) {
    // Nothing is erased here, so a callback may call this while advance walks the list.
    for (auto& t : tweens_)
        if (t->targets(node)) t->kill();
}

Tween& TweenList::make(SceneNode& target, float duration, std::function<void()> capture,
                       std::function<void(float, int)> apply) {
    auto tw = std::make_unique<Tween>();
    tw->createdAt_ = time_;
    Tween::Track track;
    track.duration = std::max(duration, 0.0f);
    track.target = &target;
    track.capture = std::move(capture);
    track.apply = std::move(apply);
    tw->tracks_.push_back(std::move(track));
    tweens_.push_back(std::move(tw));
    return *tweens_.back();
}

namespace {
// Shortest signed difference between two angles, in -180..180.
float shortestDelta(float from, float to) {
    // From 350 to 10 gives 20, and from 10 to 350 gives -20.
    float d = modulo(to - from, 360.0f);
    if (d > 180) d -= 360;
    if (d < -180) d += 360;
    return d;
}

// State shared by a tween's capture and apply steps.
template <class V> struct Span {
    V start{};
    V change{};
};
} // namespace

namespace {
// Capture and apply steps of a tween from get() toward end(start); an
// incremental loop k adds the whole change k more times.
template <class V, class Get, class Set, class End>
std::pair<std::function<void()>, std::function<void(float, int)>> spanSteps(Get get, Set set, End end) {
    // Both steps need the same numbers, and std::function copies its callable, so they share them
    // by pointer. From 2 to 5 the change is 3; pass 1 of an incremental loop at 0.5 gives 2 + 3 *
    // 1.5 = 6.5.
    auto s = std::make_shared<Span<V>>();
    return {[s, get, end] {
                s->start = get();
                s->change = end(s->start) - s->start;
            },
            [s, set](float e, int k) { set(s->start + s->change * (static_cast<float>(k) + e)); }};
}
} // namespace

Tween& TweenList::move(SceneNode& node, Vec3 to, float duration) {
    auto [c, a] = spanSteps<Vec3>([&node] { return node.position(); },
                                  [&node](Vec3 p) { node.setPosition(p); }, [to](Vec3) { return to; });
    return make(node, duration, c, a);
}

Tween& TweenList::moveY(SceneNode& node, float to, float duration) {
    auto [c, a] = spanSteps<float>([&node] { return node.position().y; },
                                   [&node](float y) {
                                       // x and z are read again at each step, so other movement
                                       // along them is kept.
                                       node.setPosition({node.position().x, y, node.position().z});
                                   },
                                   [to](float) { return to; });
    return make(node, duration, c, a);
}

Tween& TweenList::moveLocalX(SceneNode& node, float to, float duration) {
    auto [c, a] =
        spanSteps<float>([&node] { return node.localPosition().x; },
                         [&node](float x) {
                             node.setLocalPosition({x, node.localPosition().y, node.localPosition().z});
                         },
                         [to](float) { return to; });
    return make(node, duration, c, a);
}

Tween& TweenList::rotate(SceneNode& node, Vec3 eulerTo, float duration) {
    auto [c, a] = spanSteps<Vec3>(
        [&node] { return node.eulerAngles(); }, [&node](Vec3 e) { node.setEulerAngles(e); },
        [eulerTo](Vec3 from) {
            // A start of 350 aiming for 10 ends at 370, a turn of 20 rather than 340 back.
            return from + Vec3{shortestDelta(from.x, eulerTo.x), shortestDelta(from.y, eulerTo.y),
                               shortestDelta(from.z, eulerTo.z)};
        });
    return make(node, duration, c, a);
}

Tween& TweenList::scale(SceneNode& node, Vec3 to, float duration) {
    auto [c, a] = spanSteps<Vec3>([&node] { return node.localScale(); },
                                  [&node](Vec3 v) { node.setLocalScale(v); }, [to](Vec3) { return to; });
    return make(node, duration, c, a);
}

Tween& TweenList::punchScale(SceneNode& node, Vec3 punch, float duration, int vibrato, float elasticity) {
    auto s = std::make_shared<Span<Vec3>>();
    Tween& tw = make(
        node, duration, [s, &node] { s->start = node.localScale(); },
        [s, &node, punch, vibrato, elasticity](float t, int) {
            // A decaying swing: out to `punch`, back past the start by up to
            // `elasticity` of the swing, `vibrato` swings in all.
            if (t >= 1) {
                node.setLocalScale(s->start);
                return;
            }
            // With a vibrato of 4, t = 0.125 gives wave 1 and swing 0.875; t = 0.375 gives wave
            // -1, which an elasticity of 0.5 turns into -0.5 * 0.625 = -0.3125.
            const float wave = sine(t * static_cast<float>(std::max(vibrato, 1)) * 3.14159265f);
            const float swing = (wave < 0 ? wave * elasticity : wave) * (1 - t);
            node.setLocalScale(s->start + punch * swing);
        });
    // The wave and its decay already shape the motion; another ease would bunch the swings.
    return tw.setEase(Ease::Linear);
}

namespace {
template <class Get, class Set>
std::pair<std::function<void()>, std::function<void(float, int)>> colorSteps(Get get, Set set, Rgba to,
                                                                             bool alphaOnly) {
    auto s = std::make_shared<Span<Rgba>>();
    return {[s, get, to, alphaOnly] {
                s->start = get();
                // In a fade the other channels change by 0 but are still written back as captured,
                // so a colour set meanwhile is overwritten.
                Rgba end = alphaOnly ? Rgba{s->start.r, s->start.g, s->start.b, to.a} : to;
                s->change = {end.r - s->start.r, end.g - s->start.g, end.b - s->start.b, end.a - s->start.a};
            },
            [s, set](float e, int k) {
                const float f = static_cast<float>(k) + e;
                set(Rgba{s->start.r + s->change.r * f, s->start.g + s->change.g * f,
                         s->start.b + s->change.b * f, s->start.a + s->change.a * f});
            }};
}
} // namespace

Tween& TweenList::color(TextLabel& label, Rgba to, float duration) {
    auto [c, a] =
        colorSteps([&label] { return label.color; }, [&label](Rgba v) { label.color = v; }, to, false);
    return make(label.node(), duration, c, a);
}

Tween& TweenList::color(Image& image, Rgba to, float duration) {
    auto [c, a] =
        colorSteps([&image] { return image.color; }, [&image](Rgba v) { image.color = v; }, to, false);
    return make(image.node(), duration, c, a);
}

Tween& TweenList::color(MeshRenderer& renderer, Rgba to, float duration) {
    auto [c, a] = colorSteps([&renderer] { return renderer.material().color; },
                             [&renderer](Rgba v) { renderer.material().color = v; }, to, false);
    return make(renderer.node(), duration, c, a);
}

Tween& TweenList::fade(TextLabel& label, float alpha, float duration) {
    // The zeros are ignored: only alpha is taken.
    auto [c, a] = colorSteps([&label] { return label.color; }, [&label](Rgba v) { label.color = v; },
                             Rgba{0, 0, 0, alpha}, true);
    return make(label.node(), duration, c, a);
}

Tween& TweenList::fade(WorldTextLabel& label, float alpha, float duration) {
    auto [c, a] = colorSteps([&label] { return label.color; }, [&label](Rgba v) { label.color = v; },
                             Rgba{0, 0, 0, alpha}, true);
    return make(label.node(), duration, c, a);
}

// Without a delay, an empty sequence finishes in the next advance, which also frees it, so it must
// be filled before then.
Tween& TweenList::sequence() {
    auto tw = std::make_unique<Tween>();
    tw->createdAt_ = time_;
    tweens_.push_back(std::move(tw));
    return *tweens_.back();
}
