#pragma once
// Draws a scene from its main camera: shadows from the directional light,
// the normals camera's texture, sky, opaque meshes and built-in models,
// water with its foam line, transparent meshes, particles, shine sweeps and
// floating labels, multisampled. Shadows of what stands still are drawn once
// and kept; each frame adds only what moves.
#include "platform/render/BuiltinModels.h"
#include "platform/render/DrawItem.h"
#include "platform/render/GlProgram.h"
#include "platform/render/Particles.h"
#include "platform/render/PosedMesh.h"
#include "platform/render/SkyTexture.h"
#include "platform/render/SpriteBatch.h"
#include "platform/render/TextPainter.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class Camera;
class Shape;
class Scene;
class SceneNode;
struct RenderTexture;

// How much work a frame may take: full on a graphics card, less on a
// software rasteriser.
struct RenderQuality {
    int samples = 4;       // multisampling
    int shadowSize = 2048; // shadow map texels a side
    int worldPixels =
        0; // the world's image at most this many pixels, or 0 for the window's (the interface stays sharp)
    float normalsScale = 1;   // of the normals texture's asked size; only the water's foam reads it
    bool waterNormals = true; // the foam softer against flat surfaces, which takes the normals pass
    float coarseBelow = 0;    // image pixels: models and round shapes spanning fewer are drawn coarse
};

class SceneRenderer {
  public:
    SceneRenderer(TextPainter& text, RenderQuality quality);
    ~SceneRenderer();
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    // The world's image size for a window of `width` x `height` pixels.
    int renderWidth(int width, int height) const;
    int renderHeight(int width, int height) const;
    // Draws into the default framebuffer of `width` x `height` pixels.
    void draw(const Scene& scene, int width, int height, float dt);
    // Forget per-object state of a scene that went away.
    void sceneChanged();
    // The batch the labels and particles go through, for the screen's user interface to share.
    SpriteBatch& sprites() { return sprites_; }
    // Drawing-only effects: the view moved by `offset` (a camera shake), and
    // fighters (by the node of their animation controller) drawn whiter by 0..1.
    void setViewOffset(glm::vec3 offset) { viewOffset_ = offset; }
    void setFlashes(std::unordered_map<const SceneNode*, float> flashes) { flashes_ = std::move(flashes); }
    // Floating labels that win where labels crowd (the leader's, yours), in
    // rising order: drawn after the others, they never fade.
    void setLeadingLabels(std::vector<const SceneNode*> nodes) { leading_ = std::move(nodes); }
    // Floating labels are drawn at least this many pixels high in a 360x640
    // picture, and as much more in a larger one.
    static constexpr float kMinLabelPixels = 12;
    // A floating label as drawn last frame: its box as fractions of the
    // picture (top-left origin; the height is the text's size), and how opaque it was.
    struct DrawnLabel {
        std::string text;
        float x, y, width, height, alpha;
    };
    const std::vector<DrawnLabel>& drawnLabels() const { return drawnLabels_; }
    // The main camera's view and projection as drawn, without the shake.
    static glm::mat4 viewProjection(const Camera& camera, float aspect);

  private:
    struct Target {
        GLuint framebuffer = 0, color = 0, depth = 0;
        int width = 0, height = 0;
        void release();
    };
    struct Seen {
        double firstSeen = 0;
        double attackStart = 0;
        bool attack = false;
        unsigned frame = 0;
        float phase = 0; // animation offset, by order of first sight, so fighters do not move in step
    };
    struct Label {
        glm::vec3 position, right, up;
        float size;
        glm::vec4 color;
        bool outline;
        const std::string* text;
        float depth;
        int lead; // 0, or 1 + its place in leading_
    };
    struct ShadowMap {
        GLuint framebuffer = 0, texture = 0;
    };
    // A model's static parts mesh, fine for the image and coarse for the
    // shadow and normals passes.
    struct Posed {
        std::unique_ptr<PosedMesh> fine, coarse;
    };
    // One posed draw: parts [first, first + count) of posedParts_.
    struct PosedDraw {
        const Posed* mesh;
        std::size_t first, count;
    };
    struct Bounds {
        glm::vec3 low, high;
        bool overlaps(const Bounds& o) const {
            return glm::all(glm::lessThanEqual(low, o.high)) && glm::all(glm::lessThanEqual(o.low, high));
        }
    };
    struct View {
        glm::mat4 viewProjection;
        glm::vec3 position, right, up, forward;
        float nearClip, farClip;
        float focal; // the projection's y scale: 1 / tan(half the field of view)
    };

    void collect(const Scene& scene, float dt);
    void flash(const SceneNode& fighter, ModelState& state) const;
    void drawLabels(const View& view, int width, int height);
    const GlMesh* meshFor(const Shape& filter);
    const GlMesh* domeFor(const Shape& filter);
    const GlMesh* coarseFor(const Shape& filter);
    Seen& seen(const void* key);
    static View viewOf(const Camera& camera, float aspect);
    void ensureTargets(int width, int height);
    float worldScale(int windowWidth, int windowHeight) const;
    Target& normalsTarget(const RenderTexture& texture);
    void releaseNormalsTargets();
    void drawItems(GlProgram& program, const glm::mat4& viewProjection,
                   const std::vector<const DrawItem*>& items);
    void setCommon(GlProgram& program, const View& view);
    void drawPosed(GlProgram& program, const std::vector<const PosedDraw*>& draws, bool coarse);
    void gatherPosed(const std::vector<const DrawItem*>& parts);
    Bounds boundsOf(const DrawItem& item) const;
    Bounds boundsOf(const PosedDraw& draw) const;
    GlProgram& waterProgram();
    GlProgram& normalsProgram();
    static float pixelSpan(const Bounds& b, const View& view, int imageHeight);
    static bool outside(const Bounds& b, const glm::mat4& viewProjection);
    void drawShadows(const glm::mat4& lightViewProjection, const std::vector<const DrawItem*>& casters,
                     const std::vector<const PosedDraw*>& posed);

    TextPainter& text_;
    RenderQuality quality_;
    BuiltinModels models_;
    Particles particles_;
    SpriteBatch sprites_;
    SkyTexture skyTexture_;
    GlProgram lit_, unlit_, shine_, sky_, depthOnly_;
    // Built the first time a scene has water to draw.
    std::optional<GlProgram> water_, normals_;
    std::unordered_map<std::string, std::unique_ptr<GlMesh>> meshes_, domes_, coarse_;
    std::unordered_map<const void*, Seen> seen_;
    std::map<const RenderTexture*, Target> normalsTargets_;
    Target main_, resolved_, depthResolve_;
    ShadowMap staticShadow_, frameShadow_;
    GLuint shadowTexture_ = 0; // the map this frame's image reads
    std::map<std::vector<const MeshData*>, Posed> posed_;
    // Shadow casters drawn into staticShadow_, and the light they were drawn for.
    std::vector<std::pair<const GlMesh*, glm::mat4>> baked_;
    glm::mat4 bakedLight_{0};
    struct Placement {
        glm::mat4 model;
        int stillFor = 0; // frames
    };
    std::unordered_map<const void*, Placement> lastPlacement_;

    // Gathered each frame.
    std::vector<DrawItem> items_;
    std::vector<std::pair<std::size_t, std::size_t>> modelRanges_; // items_ of each built-in model
    std::vector<const DrawItem*> posedParts_;
    std::vector<PosedDraw> posedDraws_;
    // Per part of posedParts_, as the posing uniforms take them.
    std::vector<glm::mat4> posedPlacements_;
    std::vector<glm::mat3> posedNormals_;
    std::vector<glm::vec4> posedColors_;
    std::vector<Label> labels_;
    std::vector<const SceneNode*> leading_;
    std::vector<DrawnLabel> drawnLabels_;
    const Camera* camera_ = nullptr;
    const Camera* normalsCamera_ = nullptr;
    glm::vec3 viewOffset_{0};
    std::unordered_map<const SceneNode*, float> flashes_;
    glm::vec3 lightDir_{0.4f, 0.8f, -0.4f};
    glm::vec3 lightColor_{1, 1, 1};
    float shadowStrength_ = 0.6f;
    double time_ = 0;
    unsigned frame_ = 0;
};
