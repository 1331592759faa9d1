// Shine sweeps, the turning sky, bobbing tubes and water, and the water's camera set-up.
#include "match/GameComponents.h"
#include "platform/Appearance.h"
#include "platform/Physics.h"
#include "platform/Runtime.h"
#include "platform/Scene.h"
#include "presentation/WaterBob.h"
#include "presentation/shineFx.h"
#include "presentation/skybox.h"
#include "presentation/tubes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

constexpr float kFrame = 1.0f / 64;

struct AmbientFixture : ::testing::Test {
    Settings settings{std::filesystem::path{}};
    Runtime runtime{settings, {}};
    Scene scene{runtime};

    // Runs frames up to and including the one whose start time is t.
    void runThrough(double t) {
        // The small margin lets the frame that starts at t itself run. Time only moves forward, so
        // calls within a test need rising times; an earlier t runs no frame at all.
        while (scene.time() <= t + 1e-9)
            scene.frame(kFrame);
    }
    void load(const char* json) {
        // The scene file names its components by type, so the types are registered before it is
        // loaded.
        registerGameComponents();
        // The process id keeps test processes that run side by side from overwriting each other's
        // file.
        const auto file = std::filesystem::temp_directory_path() /
                          ("ringout_ambient_test_" + std::to_string(::getpid()) + ".json");
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is read back.
        std::ofstream(file) << json;
        loadSceneFile(scene, file);
        std::filesystem::remove(file);
    }
    SceneNode* find(const std::string& name) {
        SceneNode* found = nullptr;
        // The visit carries on after a match, so the check on found keeps the first node of that
        // name. The result is null if there is none.
        scene.forEachNode([&](SceneNode& n) {
            if (!found && n.name() == name) found = &n;
        });
        return found;
    }
};

TEST_F(AmbientFixture, ShineWithEqualDelaysPausesExactlyThatLongBeforeEverySweep) {
    SceneNode& holder = scene.createNode("Banner");
    SceneNode& strip = scene.createNode("Shine", &holder);
    strip.setLocalPosition({0.5f, 1, 0});
    auto& fx = holder.add<shineFx>();
    fx.shineT = &strip;
    fx.offset = 2;
    fx.speed = 1;
    // Equal bounds leave the random delay only one possible value, which makes the sample times
    // predictable.
    fx.minDelay = fx.maxDelay = 0.5f;
    // (time, local x): first sweep from the scene's 0.5 at 0.5..1.5; then -2 -> 2 at 2..3, 3.5..4.5.
    const std::pair<double, float> samples[] = {{0.25, 0.5f}, {0.5, 0.5f}, {1.0, 1.25f}, {1.75, -2},
                                                {2.0, -2},    {2.5, 0},    {3.25, -2},   {4.0, 0}};
    // One cycle is a 0.5 s pause and a 1 s sweep. At 1.0 the first sweep is halfway from 0.5 to 2,
    // so x is 1.25; at 1.75 the strip already waits at -2 for the sweep that starts at 2.
    for (const auto& [t, x] : samples) {
        runThrough(t);
        EXPECT_NEAR(strip.localPosition().x, x, 1e-4f) << "at t=" << t;
        EXPECT_FLOAT_EQ(strip.localPosition().y, 1);
    }
}

TEST_F(AmbientFixture, SkyAndTubesLoopForEverEvenWhileInactive) {
    SceneNode& sky = scene.createNode("Sky");
    sky.add<skybox>().speed = 2;
    SceneNode& tube = scene.createNode("Tube");
    tube.setPosition({4, 2, 0});
    auto& t = tube.add<tubes>();
    t.speed = 1;
    t.amount = 0.5f;
    // (time, sky yaw in degrees, tube height): 1 degree every 2 s; 2 -> 2.5 -> 2 every 2 s.
    const struct {
        double t;
        float yaw, y;
    } samples[] = {
        {0.5, 0.25f, 2.25f}, {1, 0.5f, 2.5f}, {1.5, 0.75f, 2.25f}, {2, 1, 2}, {30.25, 15.125f, 2.125f}};
    for (const auto& s : samples) {
        // Only the last sample lies beyond 20 s, so both nodes go inactive right after the 2 s
        // check and must keep moving for the remaining 28.25 s. By 30.25 the tube has done 15 full
        // loops of 2 s plus 0.25 s, which gives 2 + 0.5 * 0.25 = 2.125.
        if (s.t > 20) {
            sky.setActive(false);
            tube.setActive(false);
        }
        runThrough(s.t);
        EXPECT_NEAR(sky.eulerAngles().y, s.yaw, 1e-2f) << "at t=" << s.t;
        EXPECT_NEAR(sky.eulerAngles().x, 0, 1e-3f);
        EXPECT_NEAR(tube.position().y, s.y, 1e-4f) << "at t=" << s.t;
        EXPECT_FLOAT_EQ(tube.position().x, 4);
    }
}

TEST_F(AmbientFixture, UnseenSceneryStaysPutUnlessItCarriesACollider) {
    // Frames still run and time still passes while unseen; it is the components that hold still.
    runtime.setSeen(false);
    SceneNode& sky = scene.createNode("Sky");
    sky.add<skybox>().speed = 2;
    SceneNode& cloud = scene.createNode("Cloud");
    cloud.setPosition({4, 2, 0});
    cloud.add<tubes>();
    SceneNode& lift = scene.createNode("Lift");
    lift.setPosition({-4, 2, 0});
    SceneNode& deck = scene.createNode("Deck", &lift);
    // The collider sits on a child while the bobbing is on the parent, so a collider below the
    // moving node has to count as well.
    deck.add<Collider>();
    lift.add<tubes>();
    runThrough(0.5);
    EXPECT_FLOAT_EQ(sky.eulerAngles().y, 0);
    EXPECT_FLOAT_EQ(cloud.position().y, 2);
    // No speed or amount is set on this one, so 2.25 after half a second also pins the defaults of
    // tubes.
    EXPECT_NEAR(lift.position().y, 2.25f, 1e-4f);
}

TEST_F(AmbientFixture, TwoWaterPlanesBobWithTheirOwnPhases) {
    // Seeded before loading, so that random numbers drawn while the nodes are made or run repeat
    // from one test run to the next.
    runtime.random().setSeed(7);
    load(R"({"nodes": [
        {"name": "WaterA", "position": [0, -2, 0], "components": [{"type": "WaterBob", "height": 0.2, "period": 1.5}]},
        {"name": "WaterB", "position": [0, -2, 0], "components": [{"type": "WaterBob", "height": 0.2, "period": 1.5}]}]})");
    SceneNode* a = find("WaterA");
    SceneNode* b = find("WaterB");
    bool differ = false;
    // 200 frames are 3.125 s, a little over two periods of 1.5 s, so the bounds are checked over
    // the whole swing.
    for (int i = 0; i < 200; ++i) {
        scene.frame(kFrame);
        for (SceneNode* w : {a, b}) {
            EXPECT_GE(w->position().y, -2.2f - 1e-5f);
            EXPECT_LE(w->position().y, -1.8f + 1e-5f);
            EXPECT_FLOAT_EQ(w->position().x, 0);
        }
        // One clearly different frame is enough, since two waves out of phase still cross now and
        // then.
        differ = differ || std::fabs(a->position().y - b->position().y) > 1e-3f;
    }
    EXPECT_TRUE(differ);
}

TEST_F(AmbientFixture, WaterCameraGetsItsNormalsCameraAndDepthMode) {
    load(
        R"({"nodes": [{"name": "Main Camera", "tag": "MainCamera", "position": [0, 8, -9], "rotation": [40, 0, 0],
        "components": [{"type": "Camera", "pixelWidth": 360, "pixelHeight": 640, "depth": 2, "fieldOfView": 55},
                       {"type": "CameraDepthTextureMode", "depthTextureMode": 3},
                       {"type": "NormalsReplacementShader", "normalsShader": "normals"}]}]})");
    SceneNode* camNode = find("Main Camera");
    Camera* cam = camNode->get<Camera>();
    EXPECT_EQ(cam->depthTextureMode, DepthDepth | DepthNormals); // at creation, before any frame
    EXPECT_EQ(find("Normals camera"), nullptr);

    // The second camera appears only once a frame has run, so it is looked up again here after the
    // null result above.
    scene.frame(kFrame);
    SceneNode* normals = find("Normals camera");
    ASSERT_NE(normals, nullptr);
    EXPECT_EQ(normals->parent(), camNode);
    Camera* nc = normals->get<Camera>();
    ASSERT_NE(nc, nullptr);
    ASSERT_NE(nc->targetTexture, nullptr);
    EXPECT_EQ(nc->targetTexture->width, 360);
    EXPECT_EQ(nc->targetTexture->height, 640);
    EXPECT_EQ(nc->targetTexture->depthBits, 24);
    EXPECT_EQ(scene.globalTextures().get("_CameraNormalsTexture"), nc->targetTexture);
    EXPECT_EQ(nc->replacementShader, "normals");
    EXPECT_EQ(nc->replacementTag, "RenderType");
    // One below the 2 of the camera it belongs to.
    EXPECT_FLOAT_EQ(nc->depth, 1);
    EXPECT_FLOAT_EQ(nc->fieldOfView, 55);
    // Adding a second camera must not change which one the scene takes as its main camera.
    EXPECT_EQ(scene.mainCamera(), cam);
    // Same world placement, and it moves with its camera.
    EXPECT_NEAR(distance(normals->position(), camNode->position()), 0, 1e-4f);
    // No frame runs between the move and the checks, so the normals camera has to follow through
    // its parent and not through an update.
    camNode->setPosition({1, 2, 3});
    EXPECT_NEAR(distance(normals->position(), {1, 2, 3}), 0, 1e-4f);
    EXPECT_NEAR(angleBetween(normals->rotation(), camNode->rotation()), 0, 1e-2f);
}

} // namespace
