// Copies of one shape, and fighters of one make, are drawn a run of copies a
// draw: each copy in its own place and colour, past the most one draw holds.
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
#include <string>

namespace {

constexpr int kWidth = 320, kHeight = 240;

class SceneDrawing : public GlContext {
  protected:
    SceneDrawing() {
        width_ = kWidth;
        height_ = kHeight;
        shown_ = true; // a hidden window's pixels cannot be read back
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
    void draw() {
        Font font(Font::find());
        TextPainter text(font);
        SceneRenderer renderer(text, RenderQuality{.samples = 0, .shadowSize = 512});
        renderer.draw(scene_, kWidth, kHeight, 1.0f / 60);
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
