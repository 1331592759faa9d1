// The human's steering under the joystick and its forward run.
#include "support/TestArena.h"

#include <gtest/gtest.h>

#include <cmath>

using arena_test::TestArena;

namespace {

// Heading in degrees from +z toward +x, between -180 and 180: a forward of (1, 0, 0) gives
// atan2(1, 0), which is 90.
float yaw(const SceneNode& n) {
    const Vec3 f = n.forward();
    return std::atan2(f.x, f.z) * kRadToDeg;
}

// The human alone on the platform, facing +x, held in place unless a test lets it run.
struct Steering : ::testing::Test {
    TestArena a;
    player& human = a.human();
    void SetUp() override {
        a.startMatch();
        for (int k = 1; k <= 6; ++k)
            a.bot(k).node().setActive(false);
        a.frames(1);
        human.speed = 0;
        human.node().setRotation(Quat::angleAxis(90, Vec3::up()));
    }
    // The axes count while the pointer is held, so both are set. They stay set for the following
    // frames until a test changes them.
    void touch(float h, float v) {
        a.runtime().input().setPointerHeld(true);
        a.runtime().input().setAxes(h, v);
    }
};

struct TurnCase {
    float h, v;
    float heading; // degrees from +z toward +x
};

class SteeringTable : public Steering, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(SteeringTable, TurnsTowardTheJoystickDirection) {
    const TurnCase c = GetParam();
    touch(c.h, c.v);
    // A second is ample: with about 8 x dt of the turn closed per frame, roughly e^-8 of it is
    // left, some 0.06 degrees of a half turn.
    a.run(1);
    // remainder brings the difference into -180 to 180. A yaw of -179.8 against a heading of 180
    // then differs by 0.2, not by -359.8.
    const float d = std::remainder(yaw(human.node()) - c.heading, 360.0f);
    EXPECT_NEAR(d, 0, 0.5f) << "joystick " << c.h << ", " << c.v;
}

INSTANTIATE_TEST_SUITE_P(Joystick, SteeringTable,
                         ::testing::Values(TurnCase{0, 0, 0},            // centred: atan2(0, 0) faces +z
                                           TurnCase{0, 1, 0},            // up: +z
                                           TurnCase{0, -1, 180},         // down: -z
                                           TurnCase{-1, 0, -90},         // left: -x
                                           TurnCase{1, 1, 45},           // full diagonal
                                           TurnCase{0.01f, 0.01f, 45})); // slight diagonal

TEST_F(Steering, WithoutATouchTheHeadingHoldsAndTheFighterRunsOn) {
    human.speed = 5;
    const Quat q = human.node().rotation();
    const Vec3 start = human.node().position();
    // Axes without a held pointer: the stick points to +z, yet the fighter must keep running along
    // +x.
    a.runtime().input().setAxes(0, 1);
    a.run(0.5);
    EXPECT_EQ(human.node().rotation(), q);
    const Vec3 moved = human.node().position() - start;
    EXPECT_NEAR(moved.x, 5 * 0.5f, 0.15f);
    EXPECT_NEAR(moved.z, 0, 0.05f);
}

TEST_F(Steering, SlightAndFullDeflectionTurnAtTheSameRate) {
    const Quat start = human.node().rotation();
    touch(0, 1);
    a.frames(1);
    const Quat full = human.node().rotation();
    // Puts the first heading back so that both single-frame turns start alike and can be compared.
    human.node().setRotation(start);
    touch(0, 0.05f);
    a.frames(1);
    EXPECT_LT(angleBetween(human.node().rotation(), full), 1e-3f);
}

TEST_F(Steering, EachFrameClosesTurnSpeedTimesTheCappedFrameTime) {
    // The same turn from the same heading: t = 8 x min(dt, 0.04).
    const Quat start = human.node().rotation();
    const Quat target = Quat::angleAxis(0, Vec3::up());
    struct Step {
        float dt;
        float t;
    };
    // 8 x 0.02 is 0.16 and 8 x 0.04 is 0.32. A frame of 0.1 is cut to 0.04 and also gives 0.32,
    // where the uncut time would give 0.8.
    for (const Step s : {Step{0.02f, 0.16f}, Step{0.04f, 0.32f}, Step{0.1f, 0.32f}}) {
        human.node().setRotation(start);
        touch(0, 1);
        a.scene().frame(s.dt);
        EXPECT_LT(angleBetween(human.node().rotation(), nlerp(start, target, s.t)), 0.05f) << "dt " << s.dt;
    }
}

TEST_F(Steering, WhileStunnedItTurnsButStandsStill) {
    human.startRoutine(human.stun());
    const Vec3 at = human.node().position();
    touch(0, 1);
    // Still inside the stun at 0.2 s; the further 0.1 s below takes it past the end.
    a.run(0.2);
    EXPECT_LT(std::fabs(yaw(human.node())), 80) << "turned toward +z";
    EXPECT_LT(horizontalDistance(human.node().position(), at), 0.05f);
    a.run(0.1);
    // The set-up had put the speed to 0, so the 5 comes from the recovery.
    EXPECT_EQ(human.speed, 5) << "runs on after the stun";
}

} // namespace
