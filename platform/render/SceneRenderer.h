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
#include "platform/render/UniformBuffer.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

class AnimationController;
class Camera;
class DirectionalLight;
class MeshRenderer;
class ParticleEmitter;
class WorldTextLabel;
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
    bool glyphsApart = false; // sprites: glyphs and shapes each by a program of their own, a draw a run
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
        GLuint image = 0; // the colour as a texture, in place of `color`, when not multisampled
        GLint filter = 0; // the image's, as last set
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
    // A model's static parts mesh: fine for the image, coarse for the
    // normals pass, the shadow map and where the model shows small, and
    // coarser still for a small shadow map.
    struct Posed {
        std::unique_ptr<PosedMesh> fine, coarse, shadow;
    };
    struct Bounds {
        glm::vec3 low, high;
        bool overlaps(const Bounds& o) const {
            return glm::all(glm::lessThanEqual(low, o.high)) && glm::all(glm::lessThanEqual(o.low, high));
        }
    };
    // Image pixels [x0, x1) x [y0, y1), bottom-left origin.
    struct PixelRect {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool empty() const { return x1 <= x0 || y1 <= y0; }
    };
    // One posed draw: parts [first, first + count) of posedParts_, and their bounds together.
    struct PosedDraw {
        const Posed* mesh;
        std::size_t first, count;
        Bounds bounds;
    };
    struct View {
        glm::mat4 viewProjection;
        glm::vec3 position, right, up, forward;
        float nearClip, farClip;
        float focal;           // the projection's y scale: 1 / tan(half the field of view)
        std::size_t block = 0; // its FrameBlock this frame
    };
    // The shaders' Frame block (std140).
    struct FrameBlock {
        glm::mat4 viewProjection, lightViewProjection;
        glm::vec3 cameraPos;
        float time;
        glm::vec3 lightDir;
        float shadowStrength;
        glm::vec3 lightColor;
        float nearClip;
        glm::vec3 fogColor;
        float farClip;
    };
    // One element of the shaders' Placements block (std140).
    struct Placement {
        glm::mat4 model;
        glm::vec4 normal[3]; // the normal matrix's columns, each padded as std140 lays out a mat3
        glm::vec4 color;
        float emission;
        float unused[3];
    };
    // The most placements and draws one block of placements serves; the
    // vertex shader holds as many.
    static constexpr std::size_t kMaxPlacements = 112, kMaxDraws = 64;
    // The block: each draw's first placement, then the placements.
    static constexpr std::size_t kStartsBytes = sizeof(std::int32_t) * kMaxDraws;
    static constexpr std::size_t kPlacementsBytes = kStartsBytes + sizeof(Placement) * kMaxPlacements;
    // The blocks' binding points, as bindBlocks gives them to the programs.
    static constexpr GLuint kFrameBinding = 0, kPlacementsBinding = 1;

    // Instances of one mesh in one draw, reading placements [first, first + count) of its batch's.
    struct Run {
        const MeshStore::Place* place;
        int instances;
        std::size_t first, count;
    };
    // Draws [first, first + count) of a batch, sent together, their placements in one block at `block`.
    struct Group {
        std::size_t block, first, count;
    };
    // Draws for one program: queued as runs, then grouped by seal.
    struct Batch {
        std::vector<Placement> placements;
        std::vector<Run> meshRuns, posedRuns;
        std::vector<MeshStore::Draw> draws;
        std::vector<Group> meshes, posed; // the meshes' groups are drawn before the posed models'
        bool empty() const { return meshRuns.empty() && posedRuns.empty(); }
    };
    // The passes' draws, queued before the first.
    struct Draws {
        Batch stillShadows, movingShadows, normals, lit, unlit, water, shine;
        std::vector<Batch> sky; // one a sky item
        std::vector<std::pair<GlProgram*, Batch>> transparent;
        bool bakeShadows = false;
    };

    // One frame's lists, as the passes take them.
    struct Frame {
        View view;
        int width = 0, height = 0; // the world's image
        glm::mat4 lightViewProjection{1};
        std::size_t lightBlock = 0;  // the shadow passes' FrameBlock
        std::optional<View> normals; // the normals camera's view, when its pass is drawn
        std::vector<const DrawItem*> sky, opaque, unlit, water, transparent, shine, casters, normalsItems;
        std::vector<const PosedDraw*> posed;
        std::vector<const DrawItem*> uncut; // the opaque list before culling
        std::vector<Bounds> nearWater;      // the water's bounds grown by the foam's reach
        bool foam = false;                  // something drawn comes within the foam's reach of the water
        PixelRect foamArea;                 // the only part of the image where the water can show foam
        bool depthTexture = false;
        GLuint normalsTexture = 0;
        const DrawItem* dome = nullptr; // the sky drawn as its dome alone
        Draws draws;
        float distance(const DrawItem* item) const;
        void backToFront(std::vector<const DrawItem*>& list) const;
        bool nearsWater(const Bounds& b) const;
    };
    static constexpr float kFoamReach = 2; // world units, beyond the foam's widest gap at any view angle

    // A node that lights, looks, draws or shows a label: its parts as the
    // tree last changed, found once then.
    struct Drawable {
        SceneNode* node;
        const DirectionalLight* light;
        const Camera* camera;
        const MeshRenderer* renderer;
        const Shape* shape;
        const AnimationController* animation; // the node's or the nearest above it
        const ParticleEmitter* emitter;
        const WorldTextLabel* label;
    };
    // The scene's drawables in the tree's order, found again when the tree changed.
    const std::vector<Drawable>& drawablesOf(const Scene& scene);
    void collect(const Scene& scene, float dt);
    Frame gatherAndCull(int width, int height);
    void writeViews(Frame& f);
    void queueDraws(Frame& f);
    void queueShadows(Frame& f);
    void queueStill(Frame& f);
    void drawShadows(const Frame& f);
    void drawWaterNormals(const Scene& scene, Frame& f);
    void drawOpaque(const Frame& f);
    void drawSky(const Frame& f);
    void copyWaterDepth(Frame& f);
    void drawWater(const Frame& f);
    void drawTransparent(const Frame& f);
    void drawEffects(const Frame& f);
    void resolveAndStretch(const Frame& f, int windowWidth, int windowHeight);
    void flash(const SceneNode& fighter, ModelState& state) const;
    void drawLabels(const View& view, int width, int height);
    struct ShapeKey;
    ShapeKey& keyOf(const Shape& filter);
    const GlMesh* meshFor(const Shape& filter);
    const GlMesh* domeFor(const Shape& filter);
    const GlMesh* coarseFor(const Shape& filter);
    Seen& seen(const void* key);
    static View viewOf(const Camera& camera, float aspect);
    void ensureTargets(int width, int height);
    void ensureDepthCopy();
    float worldScale(int windowWidth, int windowHeight) const;
    Target& normalsTarget(const RenderTexture& texture);
    void releaseNormalsTargets();
    static void bindBlocks(GlProgram& program);
    // `alpha` in place of the item's own: posed parts are opaque whatever their colour says.
    static Placement placementOf(const DrawItem& item, float alpha);
    // `coarse`: each item's coarse mesh where it has one.
    void queue(Batch& batch, std::span<const DrawItem* const> items, bool coarse = false);
    void queue(Batch& batch, std::vector<const PosedDraw*> draws, std::unique_ptr<PosedMesh> Posed::*detail);
    // A run kept unless its mesh is empty.
    static void keep(Batch& batch, std::vector<Run>& runs, const Run& run);
    // The batch's runs as groups, their blocks added for the frame's upload.
    void seal(Batch& batch);
    void drawGroups(const Batch& batch, const std::vector<Group>& groups) const;
    void draw(const Batch& batch) const;
    void gatherPosed(const std::vector<const DrawItem*>& parts);
    // An item's world bounds as its mesh is now; boundsOf gives them as
    // measured once a frame, after the coarse meshes are chosen.
    static Bounds measure(const DrawItem& item);
    const Bounds& boundsOf(const DrawItem& item) const {
        return itemBounds_[static_cast<std::size_t>(&item - items_.data())];
    }
    static const Bounds& boundsOf(const PosedDraw& draw) { return draw.bounds; }
    GlProgram& waterProgram(bool foam);
    GlProgram& normalsProgram();
    GlProgram& stretchProgram();
    static float pixelSpan(const Bounds& b, const View& view, int imageHeight);
    static PixelRect pixelsOf(const Bounds& b, const View& view, int width, int height);
    static bool outside(const Bounds& b, const glm::mat4& viewProjection);

    TextPainter& text_;
    RenderQuality quality_;
    MeshStore meshStore_; // before every mesh, which gives its place back as it goes
    BuiltinModels models_;
    Particles particles_;
    SpriteBatch sprites_;
    SkyTexture skyTexture_;
    GlProgram lit_, unlit_, sky_; // unlit_ draws the shine sweeps too
    UniformBuffer blocks_;        // the frame's FrameBlocks and placements, in one upload
    // Built the first time a scene has water to draw: with its foam and without.
    std::optional<GlProgram> water_, calmWater_, normals_;
    // Built the first time the image is stretched from a texture.
    std::optional<GlProgram> stretch_;
    std::unordered_map<std::string, std::unique_ptr<GlMesh>> meshes_, domes_, coarse_;
    // Each shape's fields as its meshes' key was last made from them, so the
    // key is formatted again only when one changes, and the meshes found by
    // it (a coarse mesh or a dome may be none).
    struct ShapeKey {
        std::string shape;
        Vec3 size;
        float radius, innerRadius, height;
        int segments;
        std::string key;
        std::optional<const GlMesh*> mesh, coarse, dome;
    };
    std::unordered_map<const Shape*, ShapeKey> shapeKeys_;
    std::unordered_map<const void*, Seen> seen_;
    std::map<const RenderTexture*, Target> normalsTargets_;
    Target main_, resolved_, depthResolve_;
    ShadowMap staticShadow_, frameShadow_;
    GLuint shadowTexture_ = 0; // the map this frame's image reads
    std::map<std::vector<const MeshData*>, Posed> posed_;
    // Shadow casters drawn into staticShadow_, and the light they were drawn for.
    std::vector<std::pair<const GlMesh*, glm::mat4>> baked_;
    glm::mat4 bakedLight_{0};
    struct Settling {
        glm::mat4 model;
        int stillFor = 0; // frames
    };
    std::unordered_map<const void*, Settling> lastPlacement_;
    static constexpr int kSettleFrames = 30;
    // Lit shapes that stand still, by their meshes, merged into one.
    std::map<std::vector<const GlMesh*>, std::unique_ptr<PosedMesh>> still_;
    // This frame's still shapes; the meshes of last frame's and the merged
    // mesh they made.
    std::vector<const DrawItem*> stillItems_;
    std::vector<const GlMesh*> stillMeshes_;
    const PosedMesh* stillMesh_ = nullptr;

    std::vector<Drawable> drawables_;
    const Scene* drawablesScene_ = nullptr;
    unsigned long long drawablesVersion_ = 0;

    // Gathered each frame.
    std::vector<DrawItem> items_;
    std::vector<Bounds> itemBounds_;                               // of each of items_
    std::vector<std::pair<std::size_t, std::size_t>> modelRanges_; // items_ of each built-in model
    std::vector<const DrawItem*> posedParts_;
    std::vector<PosedDraw> posedDraws_;
    std::vector<Placement> posedPlacements_; // per part of posedParts_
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
