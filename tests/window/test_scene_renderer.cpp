// Copies of one shape, and fighters of one make, are drawn a run of copies a
// draw: each copy in its own place and colour, past the most one draw holds.
// Shapes that stand still are drawn together, each where it now is. A node
// made or destroyed, or a part given to one, after a frame shows in the next.
// Water shows its foam wherever something lies just under it, and none elsewhere.
#include "platform/render/SceneRenderer.h"

#include "platform/Appearance.h"
#include "platform/Mesh.h"
#include "platform/Runtime.h"
#include "platform/Scene.h"
#include "platform/Settings.h"

#include "support/GlContext.h"

#include <array>
#include <memory>
#include <optional>
#include <string>

namespace {

constexpr int kWidth = 320, kHeight = 240;

class SceneDrawing : public GlContext {
  protected:
    SceneDrawing() { readBack(kWidth, kHeight); }
    void TearDown() override {
        renderer_.reset();
        GlContext::TearDown();
    }
    // A camera 15 units above the origin looking straight down (+z up on screen).
    void lookDown() {
        SceneNode& eye = scene_.createNode("camera");
        eye.setTag("MainCamera");
        eye.setPosition({0, 15, 0});
        eye.setEulerAngles({90, 0, 0});
        camera_ = &eye.add<Camera>();
        camera_->background = {0, 0, 0, 1};
    }
    MeshRenderer& place(const std::string& name, Vec3 position, Rgba color) {
        SceneNode& node = scene_.createNode(name);
        node.setPosition(position);
        MeshRenderer& renderer = node.add<MeshRenderer>();
        renderer.material().color = color;
        return renderer;
    }
    // `frames` frames, by the same renderer every call, the pixels of the last kept.
    void draw(int frames = 1) {
        if (!renderer_) {
            font_.emplace(Font::find());
            text_.emplace(*font_);
            renderer_.emplace(*text_, RenderQuality{.samples = 0, .shadowSize = 512});
        }
        for (int frame = 0; frame < frames; ++frame)
            renderer_->draw(scene_, kWidth, kHeight, 1.0f / 60);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, pixels_.data());
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    // The pixel where `world` is seen.
    std::array<int, 3> seen(Vec3 world) const {
        const glm::vec4 clip = SceneRenderer::viewProjection(*camera_, static_cast<float>(kWidth) / kHeight) *
                               glm::vec4(world.x, world.y, world.z, 1);
        const int x = static_cast<int>((clip.x / clip.w * 0.5f + 0.5f) * kWidth);
        const int y = static_cast<int>((clip.y / clip.w * 0.5f + 0.5f) * kHeight);
        const auto at = static_cast<std::size_t>((y * kWidth + x) * 3);
        return {pixels_[at], pixels_[at + 1], pixels_[at + 2]};
    }

    Settings settings_{std::filesystem::path{}};
    Runtime runtime_{settings_, {}};
    Scene scene_{runtime_};
    Camera* camera_ = nullptr;
    std::optional<Font> font_;
    std::optional<TextPainter> text_;
    std::optional<SceneRenderer> renderer_;
    std::array<unsigned char, kWidth * kHeight * 3> pixels_{};
};

TEST_F(SceneDrawing, EveryCopyOfAShapeIsInItsOwnPlaceAndColour) {
    lookDown();
    // 150 boxes of one shape, more than one draw holds, each with a red of its own.
    constexpr int kColumns = 15, kRows = 10;
    const auto centre = [](int i) {
        return Vec3{static_cast<float>(i % kColumns) - 7, 0, static_cast<float>(i / kColumns) - 4.5f};
    };
    for (int i = 0; i < kColumns * kRows; ++i) {
        MeshRenderer& box = place("box" + std::to_string(i), centre(i), {(i + 1) / 255.0f, 0.5f, 0, 1});
        box.material().shader = "unlit";
        box.node().add<Shape>().size = {0.6f, 0.6f, 0.6f};
    }
    draw();
    for (int i = 0; i < kColumns * kRows; ++i)
        EXPECT_EQ(seen(centre(i) + Vec3{0, 0.3f, 0}), (std::array<int, 3>{i + 1, 128, 0})) << "box " << i;
}

TEST_F(SceneDrawing, EveryFighterOfOneMakeIsInItsOwnPlaceAndColour) {
    lookDown();
    // Fighters in turn red, green and blue: each shows its own colour where it stands.
    constexpr int kFighters = 9;
    const std::array<Rgba, 3> colors{Rgba{0.9f, 0.1f, 0.1f, 1}, Rgba{0.1f, 0.9f, 0.1f, 1},
                                     Rgba{0.1f, 0.1f, 0.9f, 1}};
    const auto where = [](int i) { return Vec3{static_cast<float>(i) * 1.6f - 6.4f, 0, 0}; };
    for (int i = 0; i < kFighters; ++i)
        place("fighter" + std::to_string(i), where(i), colors[i % 3]).model = "fighter";
    draw();
    for (int i = 0; i < kFighters; ++i) {
        const std::array<int, 3> pixel = seen(where(i) + Vec3{0, 1, 0});
        const int own = pixel[i % 3];
        EXPECT_GT(own, 60) << "fighter " << i;
        EXPECT_GT(own, pixel[(i + 1) % 3] + 30) << "fighter " << i;
        EXPECT_GT(own, pixel[(i + 2) % 3] + 30) << "fighter " << i;
    }
}

TEST_F(SceneDrawing, ShapesThatStandStillShowInTheirOwnPlaceAndColourAndFollowAMove) {
    lookDown();
    const std::array<Rgba, 3> colors{Rgba{0.9f, 0.1f, 0.1f, 1}, Rgba{0.1f, 0.9f, 0.1f, 1},
                                     Rgba{0.1f, 0.1f, 0.9f, 1}};
    std::array<SceneNode*, 3> boxes{};
    for (int i = 0; i < 3; ++i) {
        MeshRenderer& box =
            place("box" + std::to_string(i), {static_cast<float>(i) * 3 - 3, 0, 0}, colors[i]);
        box.node().add<Shape>().size = {2, 0.5f, 2};
        boxes[i] = &box.node();
    }
    const auto shows = [&](Vec3 at, int channel) {
        const std::array<int, 3> pixel = seen(at + Vec3{0, 0.25f, 0});
        return pixel[channel] > 60 && pixel[channel] > pixel[(channel + 1) % 3] + 30 &&
               pixel[channel] > pixel[(channel + 2) % 3] + 30;
    };
    // Long enough for the boxes to count as standing still.
    draw(60);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(shows(boxes[i]->position(), i)) << "box " << i;
    // Moved after settling: the red box is drawn where it went, and nowhere else.
    const Vec3 from = boxes[0]->position();
    boxes[0]->setPosition({0, 0, 3.5f});
    draw();
    EXPECT_TRUE(shows({0, 0, 3.5f}, 0));
    EXPECT_FALSE(shows(from, 0));
    for (int i = 1; i < 3; ++i)
        EXPECT_TRUE(shows(boxes[i]->position(), i)) << "box " << i;
}

TEST_F(SceneDrawing, WhatComesOrGoesAfterAFrameShowsInTheNext) {
    lookDown();
    const auto box = [&](const std::string& name, Vec3 at, Rgba color) -> MeshRenderer& {
        MeshRenderer& renderer = place(name, at, color);
        renderer.material().shader = "unlit";
        renderer.node().add<Shape>();
        return renderer;
    };
    using Pixel = std::array<int, 3>;
    const Pixel red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, none{0, 0, 0};
    SceneNode& first = box("first", {-3, 0, 0}, {1, 0, 0, 1}).node();
    draw();
    EXPECT_EQ(seen({-3, 0.5f, 0}), red);
    // A node made after a frame; a renderer without a shape draws nothing.
    box("second", {0, 0, 0}, {0, 1, 0, 1});
    MeshRenderer& bare = place("bare", {3, 0, 0}, {0, 0, 1, 1});
    bare.material().shader = "unlit";
    draw();
    EXPECT_EQ(seen({0, 0.5f, 0}), green);
    EXPECT_EQ(seen({3, 0.5f, 0}), none);
    // The renderer given its shape, and the first node destroyed.
    bare.node().add<Shape>();
    scene_.destroy(first);
    scene_.frame(0);
    draw();
    EXPECT_EQ(seen({3, 0.5f, 0}), blue);
    EXPECT_EQ(seen({-3, 0.5f, 0}), none);
    EXPECT_EQ(seen({0, 0.5f, 0}), green);
}

TEST_F(SceneDrawing, WaterFoamsOverAllOfAShallowFloorAndNowhereElse) {
    lookDown();
    camera_->depthTextureMode = DepthDepth;
    MeshRenderer& water = place("water", {0, 0, 0}, {0.1f, 0.5f, 0.75f, 0.85f});
    water.material().shader = "water";
    water.castShadows = false;
    Shape& surface = water.node().add<Shape>();
    surface.shape = "plane";
    surface.size = {40, 1, 40};
    // A black floor just under the water on the left, from x -8 to -2.
    MeshRenderer& floor = place("floor", {-5, -0.45f, 0}, {0, 0, 0, 1});
    floor.material().shader = "unlit";
    floor.node().add<Shape>().size = {6, 0.6f, 6};
    draw();
    // Foam over the floor's corners and middle, however far from the rest.
    for (const Vec3 at : {Vec3{-7.8f, 0, -2.8f}, Vec3{-2.2f, 0, 2.8f}, Vec3{-7.8f, 0, 2.8f}, Vec3{-5, 0, 0}})
        EXPECT_GT(seen(at)[0], 150) << "over the floor at " << at.x << ", " << at.z;
    // The open water around it, above, below and to either side, has none.
    for (const Vec3 at :
         {Vec3{-5, 0, 4.5f}, Vec3{-5, 0, -4.5f}, Vec3{-9.5f, 0, 0}, Vec3{3, 0, 0}, Vec3{8, 0, 4}})
        EXPECT_LT(seen(at)[0], 60) << "open water at " << at.x << ", " << at.z;
}

} // namespace
