// A tween ends in the same frame as a routine waiting as long: both count a
// time as reached when the summed frame times get there, rounding included.
#include "support/TestArena.h"

#include <gtest/gtest.h>

using namespace arena_test;

namespace {

struct TweenEnd {
    float duration;
    float delay;
    int loops;
    float dt;
};

class TweenEndsWithTheWait : public testing::TestWithParam<TweenEnd> {};

Routine waitThenMark(float seconds, const int& frame, int& at) {
    co_await wait(seconds);
    at = frame;
}

TEST_P(TweenEndsWithTheWait, InTheSameFrame) {
    const TweenEnd c = GetParam();
    Options o;
    o.bots = 0;
    TestArena a(o);
    a.frames(3, c.dt);
    SceneNode& n = a.scene().createNode("moved");
    int frame = 0, tweenAt = -1, routineAt = -1;
    a.scene().tweens().moveY(n, 1, c.duration).setDelay(c.delay).setLoops(c.loops).onComplete([&] {
        tweenAt = frame;
    });
    a.gm->startRoutine(waitThenMark(c.delay + c.duration * static_cast<float>(c.loops), frame, routineAt));
    for (frame = 1; frame <= 400 && tweenAt < 0; ++frame)
        a.scene().frame(c.dt);
    ASSERT_GT(routineAt, 0);
    EXPECT_EQ(tweenAt, routineAt);
}

INSTANTIATE_TEST_SUITE_P(Frames, TweenEndsWithTheWait,
                         testing::Values(TweenEnd{0.5f, 0, 1, 0.02f},    // camera moves
                                         TweenEnd{0.5f, 0.5f, 1, 0.02f}, // pop-up fade
                                         TweenEnd{1, 0, 1, 0.02f},       // winner flight
                                         TweenEnd{0.5f, 0, 5, 0.02f},    // the fuse
                                         TweenEnd{0.5f, 0, 1, 1 / 60.0f}, TweenEnd{1, 0, 1, 0.01f}));

} // namespace
