// The camera rig and objects that face away from the camera.
#include "platform/Appearance.h"
#include "platform/Runtime.h"
#include "platform/Scene.h"
#include "presentation/cameraFollow.h"
#include "presentation/lookAtCam.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kFrame = 1.0f / 64; // exact in binary, so times add up exactly

void expectNear(Vec3 a, Vec3 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

struct CameraFixture : ::testing::Test {
    Settings settings{std::filesystem::path{}};
    Runtime runtime{settings, {}};
    Scene scene{runtime};
    SceneNode& camNode = scene.createNode("Main Camera");
    SceneNode& human = scene.createNode("Human");
    SceneNode& winner = scene.createNode("Winner");
    cameraFollow* follow = nullptr;

    void SetUp() override {
        camNode.setTag("MainCamera");
        camNode.add<Camera>();
        follow = &camNode.add<cameraFollow>();
        follow->target = &human;
        follow->setEnabled(false);
        camNode.setPosition({0, 10, -10});
        human.setPosition({0, 0, -5});
        winner.setPosition({3, 0, 4});
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            scene.frame(kFrame);
    }
};

TEST_F(CameraFixture, OffsetIsCapturedWhenFollowingFirstStarts) {
    frames(3);
    camNode.setPosition({0, 12, -14}); // where the matchmaking glide leaves it
    expectNear(camNode.position(), {0, 12, -14});
    follow->setEnabled(true);
    frames(1);
    human.setPosition({2, 0, -3});
    frames(1);
    expectNear(camNode.position(), Vec3{2, 0, -3} - Vec3{0, -12, 9});
    EXPECT_EQ(camNode.rotation(), Quat::identity());
}

TEST_F(CameraFixture, RespawnJumpsBackInOneFrame) {
    follow->setEnabled(true);
    frames(1);                 // offset (0, -10, 5)
    follow->setEnabled(false); // the human died
    human.setPosition({0, -100, 0});
    frames(5);
    expectNear(camNode.position(), {0, 10, -10});
    human.setPosition({5, 0, 0});
    follow->setEnabled(true);
    frames(1);
    expectNear(camNode.position(), {5, 10, -5});
}

TEST_F(CameraFixture, WinnerFlightEndsFollowingForGood) {
    follow->setEnabled(true);
    frames(1); // offset (0, -10, 5)
    follow->focusOnWinner(&winner);
    frames(70); // more than the 1 s flight
    expectNear(camNode.position(), {3, 10, -1});
    follow->setEnabled(false);
    follow->setEnabled(true);
    winner.setPosition({-4, 0, 0});
    human.setPosition({1, 0, 1});
    frames(3);
    expectNear(camNode.position(), {3, 10, -1});
}

TEST_F(CameraFixture, FacingObjectTiltsAwayFromACameraAbove) {
    camNode.setPosition({0, 10, -10});
    SceneNode& label = scene.createNode("Label");
    label.setPosition({0, 0, 0});
    label.add<lookAtCam>();
    frames(1);
    const float s = 1 / std::sqrt(2.0f);
    expectNear(label.forward(), {0, -s, s});
    // Moving the camera in the frame update is seen in that frame's late phase.
    camNode.setPosition({10, 0, 0});
    frames(1);
    expectNear(label.forward(), {-1, 0, 0});
}

TEST_F(CameraFixture, FacingObjectStaysAsItWasWhileNobodySeesTheScene) {
    camNode.setPosition({0, 10, -10});
    SceneNode& label = scene.createNode("Label");
    label.add<lookAtCam>();
    runtime.setSeen(false);
    frames(2);
    expectNear(label.forward(), {0, 0, 1});
    runtime.setSeen(true);
    frames(1);
    const float s = 1 / std::sqrt(2.0f);
    expectNear(label.forward(), {0, -s, s});
}

// The field of view spans the image's longer side: upright it is the vertical
// angle, on its side the horizontal one, so a turned screen shows the same.
TEST(CameraLens, FieldOfViewSpansTheLongerSide) {
    Camera lens;
    lens.fieldOfView = 58.5f;
    const auto horizontal = [&](float aspect) {
        return 2 * std::atan(std::tan(lens.verticalFieldOfView(aspect) * kDegToRad / 2) * aspect) * kRadToDeg;
    };
    for (float aspect : {9 / 21.0f, 9 / 16.0f, 1.0f})
        EXPECT_FLOAT_EQ(lens.verticalFieldOfView(aspect), 58.5f) << aspect;
    for (float aspect : {16 / 9.0f, 21 / 9.0f}) {
        EXPECT_NEAR(horizontal(aspect), 58.5f, 1e-3f) << aspect;
        EXPECT_NEAR(lens.verticalFieldOfView(aspect), horizontal(1 / aspect), 1e-3f) << aspect;
    }
}

} // namespace
