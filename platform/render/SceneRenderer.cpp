#include "platform/render/SceneRenderer.h"

#include "platform/Appearance.h"
#include "platform/Mesh.h"
#include "platform/Scene.h"
#include "platform/Ui.h"
#include "platform/render/GlState.h"
#include "platform/render/SceneShaders.h"

#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

glm::vec3 vec(Vec3 v) {
    return {v.x, v.y, v.z};
}
glm::vec4 vec(Rgba c) {
    return {c.r, c.g, c.b, c.a};
}

glm::mat4 placement(const SceneNode& node) {
    const Quat q = node.rotation();
    const glm::mat4 rotation = glm::mat4_cast(glm::quat(q.w, q.x, q.y, q.z));
    return glm::scale(glm::translate(glm::mat4(1), vec(node.position())) * rotation, vec(node.worldScale()));
}

Surface surfaceOf(const std::string& shader) {
    if (shader == "unlit") return Surface::Unlit;
    if (shader == "water") return Surface::Water;
    if (shader == "sky") return Surface::Sky;
    if (shader == "shine") return Surface::Shine;
    return Surface::Lit;
}

std::string signature(const Shape& f) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "%s|%g,%g,%g|%g|%g|%g|%d", f.shape.c_str(), f.size.x, f.size.y,
                  f.size.z, f.radius, f.innerRadius, f.height, f.segments);
    return buffer;
}

// `size` scaled, rounded, at least 1.
int scaled(int size, float scale) {
    return std::max(1, static_cast<int>(static_cast<float>(size) * scale + 0.5f));
}

// A new texture of `width` x `height`, clamped at its edges, left bound.
GLuint makeTexture(GLint internalFormat, GLenum format, GLenum type, int width, int height, GLint filter) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    gl::editTexture(texture);
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, format, type, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return texture;
}

// Draws of one mesh brought together, so that each run is one draw: the
// meshes in the order they first appear, each draw keeping its place among its own.
template <class Draw> void groupByMesh(std::vector<const Draw*>& draws) {
    std::unordered_map<const void*, std::size_t> rank;
    for (const Draw* draw : draws)
        rank.try_emplace(draw->mesh, rank.size());
    std::stable_sort(draws.begin(), draws.end(),
                     [&](const Draw* a, const Draw* b) { return rank.at(a->mesh) < rank.at(b->mesh); });
}

// The mesh programs' name for the draw within its call.
std::string drawId(const MeshStore& store) {
    return store.drawsTogether() ? "#extension GL_ANGLE_multi_draw : require\n#define DRAW_ID gl_DrawID\n"
                                 : "#define DRAW_ID 0\n";
}

const AnimationController* animationFor(const SceneNode& node) {
    for (const SceneNode* n = &node; n; n = n->parent())
        if (const AnimationController* a = n->get<AnimationController>()) return a;
    return nullptr;
}

} // namespace

void SceneRenderer::Target::release() {
    if (framebuffer) gl::deleteFramebuffer(framebuffer);
    if (color) glDeleteRenderbuffers(1, &color);
    if (image) gl::deleteTexture(image);
    if (depth) glDeleteRenderbuffers(1, &depth);
    *this = {};
}

SceneRenderer::SceneRenderer(TextPainter& text, RenderQuality quality)
    : text_(text), quality_(quality), models_(meshStore_), sprites_(quality.glyphsApart),
      lit_("lit", shaders::kMeshVertex, shaders::kLitFragment, drawId(meshStore_)),
      unlit_("unlit", shaders::kMeshVertex, shaders::kUnlitFragment, drawId(meshStore_)),
      sky_("sky", shaders::kMeshVertex, shaders::kSkyFragment, drawId(meshStore_)),
      blocks_(kPlacementsBytes) {
    static_assert(sizeof(FrameBlock) == 192 && sizeof(Placement) == 144 && kPlacementsBytes == 16384,
                  "the shaders' std140 layout");
    for (ShadowMap* map : {&staticShadow_, &frameShadow_}) {
        map->texture = makeTexture(GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT,
                                   quality_.shadowSize, quality_.shadowSize, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        glGenFramebuffers(1, &map->framebuffer);
        gl::bindFramebuffer(GL_FRAMEBUFFER, map->framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, map->texture, 0);
        const GLenum none = GL_NONE;
        glDrawBuffers(1, &none);
        glReadBuffer(GL_NONE);
    }
    gl::bindFramebuffer(GL_FRAMEBUFFER, 0);
    // Blocks, sampler units and the shadow texel stay the same for the renderer's life.
    for (GlProgram* program : {&lit_, &unlit_, &sky_})
        bindBlocks(*program);
    lit_.use();
    lit_.set("uShadowMap", 1);
    lit_.set("uShadowTexel", 1.0f / static_cast<float>(quality_.shadowSize));
    sky_.use();
    sky_.set("uSky", 4);
    sky_.set("uFarPlane", 1.0f);
}

GlProgram& SceneRenderer::waterProgram(bool foam) {
    std::optional<GlProgram>& program = foam ? water_ : calmWater_;
    if (!program) {
        std::string defines = foam ? "#define WATER_FOAM\n" : "";
        if (foam && quality_.waterNormals) defines += "#define WATER_NORMALS\n";
        program.emplace(foam ? "water" : "calm water", shaders::kMeshVertex,
                        (defines + shaders::kWaterFragment).c_str(), drawId(meshStore_));
        bindBlocks(*program);
        program->use();
        program->set("uDepthTexture", 2);
        program->set("_CameraNormalsTexture", 3);
        program->set("uWave", 0.06f);
    }
    return *program;
}

GlProgram& SceneRenderer::stretchProgram() {
    if (!stretch_) {
        stretch_.emplace("stretch", shaders::kWholeViewVertex, shaders::kStretchFragment);
        stretch_->use();
        stretch_->set("uImage", 5);
    }
    return *stretch_;
}

GlProgram& SceneRenderer::normalsProgram() {
    if (!normals_) {
        normals_.emplace("normals", shaders::kMeshVertex, shaders::kNormalsFragment, drawId(meshStore_));
        bindBlocks(*normals_);
    }
    return *normals_;
}

float SceneRenderer::worldScale(int width, int height) const {
    const double pixels = static_cast<double>(width) * height;
    if (quality_.worldPixels <= 0 || pixels <= quality_.worldPixels) return 1;
    return static_cast<float>(std::sqrt(quality_.worldPixels / pixels));
}

int SceneRenderer::renderWidth(int width, int height) const {
    return scaled(width, worldScale(width, height));
}

int SceneRenderer::renderHeight(int width, int height) const {
    return scaled(height, worldScale(width, height));
}

SceneRenderer::~SceneRenderer() {
    main_.release();
    resolved_.release();
    if (depthResolve_.framebuffer) gl::deleteFramebuffer(depthResolve_.framebuffer);
    if (depthResolve_.color) gl::deleteTexture(depthResolve_.color);
    releaseNormalsTargets();
    for (ShadowMap* map : {&staticShadow_, &frameShadow_}) {
        gl::deleteFramebuffer(map->framebuffer);
        gl::deleteTexture(map->texture);
    }
}

void SceneRenderer::sceneChanged() {
    drawables_.clear();
    drawablesScene_ = nullptr;
    seen_.clear();
    shapeKeys_.clear();
    lastPlacement_.clear();
    baked_.clear();
    bakedLight_ = glm::mat4(0);
    particles_.clear();
    releaseNormalsTargets();
}

void SceneRenderer::releaseNormalsTargets() {
    for (auto& [texture, target] : normalsTargets_) {
        gl::deleteFramebuffer(target.framebuffer);
        gl::deleteTexture(target.color);
        glDeleteRenderbuffers(1, &target.depth);
    }
    normalsTargets_.clear();
}

SceneRenderer::ShapeKey& SceneRenderer::keyOf(const Shape& f) {
    ShapeKey& k = shapeKeys_[&f];
    if (k.key.empty() || k.shape != f.shape || k.size != f.size || k.radius != f.radius ||
        k.innerRadius != f.innerRadius || k.height != f.height || k.segments != f.segments)
        k = {f.shape, f.size, f.radius, f.innerRadius, f.height, f.segments, signature(f), {}, {}, {}};
    return k;
}

const GlMesh* SceneRenderer::meshFor(const Shape& filter) {
    ShapeKey& k = keyOf(filter);
    if (k.mesh) return *k.mesh;
    auto it = meshes_.find(k.key);
    if (it == meshes_.end())
        it = meshes_.emplace(k.key, std::make_unique<GlMesh>(filter.mesh(), meshStore_)).first;
    return *(k.mesh = it->second.get());
}

// A round shape with half its segments; null for shapes without segments
// or with few already.
const GlMesh* SceneRenderer::coarseFor(const Shape& f) {
    ShapeKey& k = keyOf(f);
    if (k.coarse) return *k.coarse;
    if (const auto it = coarse_.find(k.key); it != coarse_.end()) return *(k.coarse = it->second.get());
    const int segments = f.segments / 2;
    std::unique_ptr<GlMesh> mesh;
    if (f.round() && segments >= 8) mesh = std::make_unique<GlMesh>(f.build(segments), meshStore_);
    return *(k.coarse = coarse_.emplace(k.key, std::move(mesh)).first->second.get());
}

// The triangles of a sky sphere that reach above its plain horizon band. A
// triangle with every corner below the band lies below it throughout, as it
// is inside the sphere. Null for a mesh that is not a sphere about its origin.
const GlMesh* SceneRenderer::domeFor(const Shape& filter) {
    ShapeKey& k = keyOf(filter);
    if (k.dome) return *k.dome;
    if (const auto it = domes_.find(k.key); it != domes_.end()) return *(k.dome = it->second.get());
    const MeshData& data = filter.mesh();
    const auto height = [&](std::uint32_t i) {
        const Vec3 p = data.positions[i];
        return p.y / std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    };
    const float radius = data.positions.empty() ? 0 : data.positions[0].length();
    const bool sphere = radius > 0 && std::all_of(data.positions.begin(), data.positions.end(), [&](Vec3 p) {
                            return std::abs(p.length() - radius) <= radius * 1e-4f;
                        });
    std::unique_ptr<GlMesh> dome;
    if (sphere) {
        MeshData above{data.positions, data.normals, {}};
        for (std::size_t i = 0; i + 2 < data.indices.size(); i += 3)
            if (std::max({height(data.indices[i]), height(data.indices[i + 1]),
                          height(data.indices[i + 2])}) >= SkyTexture::kPlainBelow)
                above.indices.insert(above.indices.end(), data.indices.begin() + i,
                                     data.indices.begin() + i + 3);
        dome = std::make_unique<GlMesh>(above, meshStore_);
    }
    return *(k.dome = domes_.emplace(k.key, std::move(dome)).first->second.get());
}

SceneRenderer::Seen& SceneRenderer::seen(const void* key) {
    auto [it, fresh] = seen_.try_emplace(key);
    if (fresh) it->second.phase = static_cast<float>(seen_.size() * 37 % 97) * 0.1f;
    if (fresh || it->second.frame + 1 < frame_) it->second = {time_, 0, false, frame_, it->second.phase};
    it->second.frame = frame_;
    return it->second;
}

const std::vector<SceneRenderer::Drawable>& SceneRenderer::drawablesOf(const Scene& scene) {
    if (drawablesScene_ == &scene && drawablesVersion_ == scene.hierarchyVersion()) return drawables_;
    drawablesScene_ = &scene;
    drawablesVersion_ = scene.hierarchyVersion();
    drawables_.clear();
    scene.forEachNode([&](SceneNode& node) {
        Drawable d{&node,
                   node.get<DirectionalLight>(),
                   node.get<Camera>(),
                   node.get<MeshRenderer>(),
                   node.get<Shape>(),
                   animationFor(node),
                   node.get<ParticleEmitter>(),
                   node.get<WorldTextLabel>()};
        if (d.light || d.camera || d.renderer || d.emitter || d.label) drawables_.push_back(d);
    });
    return drawables_;
}

void SceneRenderer::collect(const Scene& scene, float dt) {
    items_.clear();
    modelRanges_.clear();
    labels_.clear();
    camera_ = scene.mainCamera();
    normalsCamera_ = nullptr;
    time_ = scene.time();
    ++frame_;
    bool lit = false;
    for (const Drawable& d : drawablesOf(scene)) {
        const SceneNode& node = *d.node;
        if (!node.activeInScene()) continue;
        if (const auto* light = d.light; light && light->enabled() && !lit) {
            lit = true;
            lightDir_ = -glm::normalize(vec(node.forward()));
            lightColor_ = glm::vec3(light->color.r, light->color.g, light->color.b) * light->intensity;
            shadowStrength_ = light->shadowStrength;
        }
        if (const auto* camera = d.camera;
            camera && camera->enabled() && camera->targetTexture && !camera->replacementShader.empty())
            normalsCamera_ = camera;
        if (const auto* renderer = d.renderer; renderer && renderer->enabled()) {
            const Material& material = renderer->sharedMaterial();
            if (material.shader != "normals") {
                const glm::mat4 model = placement(node);
                const Surface surface = surfaceOf(material.shader);
                const std::size_t first = items_.size();
                if (!renderer->model.empty()) {
                    if (BuiltinModels::known(renderer->model)) {
                        Seen& s = seen(renderer);
                        ModelState state;
                        state.color = vec(material.color);
                        state.emission = material.emission;
                        state.castShadows = renderer->castShadows;
                        state.time = time_;
                        state.phase = s.phase;
                        state.shownFor = static_cast<float>(time_ - s.firstSeen);
                        if (const AnimationController* controller = d.animation) {
                            state.run = controller->getBool("run");
                            state.won = controller->getBool("won");
                            state.lost = controller->getBool("lost");
                            state.attack = controller->getBool("attack");
                            if (state.attack && !s.attack) s.attackStart = time_;
                            s.attack = state.attack;
                            state.attackFor = static_cast<float>(time_ - s.attackStart);
                            flash(controller->node(), state);
                        }
                        models_.emit(renderer->model, model, state, items_);
                        modelRanges_.emplace_back(first, items_.size());
                    }
                } else if (const auto* filter = d.shape) {
                    DrawItem item;
                    item.mesh = meshFor(*filter);
                    item.shape = &filter->mesh();
                    if (surface == Surface::Sky) item.dome = domeFor(*filter);
                    if (quality_.coarseBelow > 0) item.coarse = coarseFor(*filter);
                    item.model = model;
                    item.color = vec(material.color);
                    item.emission = material.emission;
                    item.castShadows = renderer->castShadows;
                    items_.push_back(item);
                }
                for (std::size_t i = first; i < items_.size(); ++i) {
                    items_[i].owner = renderer;
                    if (items_[i].surface == Surface::Lit) items_[i].surface = surface;
                    items_[i].opaqueType = material.renderType == "Opaque";
                }
            }
        }
        if (const auto* emitter = d.emitter) particles_.visit(*emitter, vec(node.position()), dt);
        if (const auto* label = d.label;
            label && label->enabled() && !label->text.empty() && label->color.a > 0.01f) {
            const Quat q = node.rotation();
            const Vec3 scale = node.worldScale();
            const auto lead = std::find(leading_.begin(), leading_.end(), &node);
            labels_.push_back({vec(node.position()), vec(q * Vec3::right()), vec(q * Vec3::up()),
                               label->fontSize * std::abs(scale.x), vec(label->color), label->outline,
                               &label->text, 0,
                               lead == leading_.end() ? 0 : static_cast<int>(lead - leading_.begin()) + 1});
        }
    }
    if (!lit) {
        lightDir_ = glm::normalize(glm::vec3(0.35f, 0.8f, -0.45f));
        lightColor_ = {1, 1, 1};
        shadowStrength_ = 0.6f;
    }
    particles_.update(dt);
    std::erase_if(seen_, [this](const auto& entry) { return entry.second.frame != frame_; });
}

void SceneRenderer::flash(const SceneNode& fighter, ModelState& state) const {
    const auto it = flashes_.find(&fighter);
    if (it == flashes_.end()) return;
    const float f = std::clamp(it->second, 0.0f, 1.0f);
    state.color = glm::mix(state.color, glm::vec4(1, 1, 1, state.color.a), f);
    state.emission = std::max(state.emission, f);
}

glm::mat4 SceneRenderer::viewProjection(const Camera& camera, float aspect) {
    return viewOf(camera, aspect).viewProjection;
}

// Floating labels, furthest first and the leading ones last, each with a soft
// shadow under its outline so it reads on any floor, and never smaller than
// kMinLabelPixels in a phone's picture. A label that one drawn after it
// covers fades, so the nearest and the leading stay readable where fighters
// crowd.
void SceneRenderer::drawLabels(const View& view, int width, int height) {
    const float minPixels =
        kMinLabelPixels * std::min(static_cast<float>(width) / 360.0f, static_cast<float>(height) / 640.0f);
    Font& font = text_.font();
    struct Placed {
        const Label* label;
        glm::vec2 min, max; // normalised device coordinates
        float width, middle;
    };
    std::vector<Placed> placed;
    for (Label& label : labels_)
        label.depth = glm::dot(label.position - view.position, view.forward);
    std::sort(labels_.begin(), labels_.end(), [](const Label& a, const Label& b) {
        return a.lead != b.lead ? a.lead < b.lead : a.depth > b.depth;
    });
    drawnLabels_.clear();
    for (Label& label : labels_) {
        if (label.depth < view.nearClip) continue;
        glm::vec2 lo, hi;
        const auto project = [&] {
            const float w = text_.measure(*label.text, label.size);
            lo = glm::vec2(1e9f), hi = glm::vec2(-1e9f);
            for (const float sx : {-0.5f, 0.5f})
                for (const float sy : {-0.5f, 0.5f}) {
                    const glm::vec4 c =
                        view.viewProjection *
                        glm::vec4(label.position + label.right * (w * sx) + label.up * (label.size * sy), 1);
                    const glm::vec2 p = glm::vec2(c) / std::max(c.w, 1e-4f);
                    lo = glm::min(lo, p);
                    hi = glm::max(hi, p);
                }
        };
        project();
        // Too small in the picture: as much larger as it takes.
        const float pixels = (hi.y - lo.y) * 0.5f * static_cast<float>(height);
        if (pixels > 1e-3f && pixels < minPixels) {
            label.size *= minPixels / pixels * 1.001f;
            project();
        }
        const float middle = (font.ascent() + font.descent()) * 0.5f * label.size / Font::kBaseSize;
        placed.push_back({&label, lo, hi, text_.measure(*label.text, label.size), middle});
    }
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const Placed& p = placed[i];
        const float area = std::max((p.max.x - p.min.x) * (p.max.y - p.min.y), 1e-8f);
        float covered = 0;
        for (std::size_t j = i + 1; j < placed.size(); ++j) {
            const glm::vec2 lo = glm::max(p.min, placed[j].min), hi = glm::min(p.max, placed[j].max);
            if (hi.x > lo.x && hi.y > lo.y) covered = std::max(covered, (hi.x - lo.x) * (hi.y - lo.y) / area);
        }
        const Label& label = *p.label;
        glm::vec4 color = label.color;
        if (!label.lead) color.a *= 1 - 0.8f * std::min(1.0f, covered * 2);
        drawnLabels_.push_back({*label.text, p.min.x * 0.5f + 0.5f, 0.5f - p.max.y * 0.5f,
                                (p.max.x - p.min.x) * 0.5f, (p.max.y - p.min.y) * 0.5f, color.a});
        const glm::vec3 origin = label.position - label.right * (p.width * 0.5f) - label.up * p.middle;
        const glm::vec3 shadow = (label.right * 0.05f - label.up * 0.08f) * label.size;
        text_.line(sprites_, *label.text, label.size, origin + shadow, label.right, label.up,
                   {0, 0, 0, 0.55f * color.a}, true);
        text_.line(sprites_, *label.text, label.size, origin, label.right, label.up, color, label.outline);
    }
}

SceneRenderer::View SceneRenderer::viewOf(const Camera& camera, float aspect) {
    const SceneNode& node = camera.node();
    const Quat q = node.rotation();
    View v;
    v.position = vec(node.position());
    v.forward = vec(q * Vec3::forward());
    v.up = vec(q * Vec3::up());
    v.right = vec(q * Vec3::right());
    v.nearClip = camera.nearClip;
    v.farClip = camera.farClip;
    const float fieldOfView = glm::radians(camera.verticalFieldOfView(aspect));
    v.focal = 1 / std::tan(fieldOfView / 2);
    const glm::mat4 view = glm::lookAtLH(v.position, v.position + v.forward, v.up);
    const glm::mat4 projection = glm::perspectiveLH_NO(fieldOfView, aspect, camera.nearClip, camera.farClip);
    v.viewProjection = projection * view;
    return v;
}

void SceneRenderer::ensureTargets(int width, int height) {
    if (main_.framebuffer && main_.width == width && main_.height == height) return;
    main_.release();
    if (depthResolve_.framebuffer) gl::deleteFramebuffer(depthResolve_.framebuffer);
    if (depthResolve_.color) gl::deleteTexture(depthResolve_.color);
    depthResolve_ = {};

    for (;;) {
        main_.width = width;
        main_.height = height;
        glGenFramebuffers(1, &main_.framebuffer);
        gl::bindFramebuffer(GL_FRAMEBUFFER, main_.framebuffer);
        if (quality_.samples > 0) {
            glGenRenderbuffers(1, &main_.color);
            glBindRenderbuffer(GL_RENDERBUFFER, main_.color);
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, quality_.samples, GL_RGBA8, width, height);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, main_.color);
        } else {
            main_.image = makeTexture(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, width, height, GL_NEAREST);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, main_.image, 0);
        }
        glGenRenderbuffers(1, &main_.depth);
        glBindRenderbuffer(GL_RENDERBUFFER, main_.depth);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, quality_.samples, GL_DEPTH_COMPONENT24, width,
                                         height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, main_.depth);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE || quality_.samples == 0)
            break;
        // No multisampling here: draw without it.
        main_.release();
        quality_.samples = 0;
    }

    // A scaled multisampled image is resolved first, then stretched onto the
    // window; one without samples is stretched straight from where it was drawn.
    // OpenGL ES resolves multisampling only into a buffer of the same format,
    // which the window's may not be, so there it is always resolved first.
    resolved_.release();
    if (quality_.samples > 0 && (quality_.worldPixels > 0 || !glIsDesktop())) {
        resolved_.width = width;
        resolved_.height = height;
        glGenFramebuffers(1, &resolved_.framebuffer);
        gl::bindFramebuffer(GL_FRAMEBUFFER, resolved_.framebuffer);
        glGenRenderbuffers(1, &resolved_.color);
        glBindRenderbuffer(GL_RENDERBUFFER, resolved_.color);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolved_.color);
    }
    gl::bindFramebuffer(GL_FRAMEBUFFER, 0);
}

// The water's copy of the depth, the image's own size, made the first time
// foam is drawn: a depth copy of one size is a plain copy, where llvmpipe
// draws a scaled one through its blitter, the spot of a rare heap fault under load.
void SceneRenderer::ensureDepthCopy() {
    if (depthResolve_.framebuffer) return;
    depthResolve_.width = main_.width;
    depthResolve_.height = main_.height;
    depthResolve_.color = makeTexture(GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
                                      depthResolve_.width, depthResolve_.height, GL_NEAREST);
    glGenFramebuffers(1, &depthResolve_.framebuffer);
    gl::bindFramebuffer(GL_FRAMEBUFFER, depthResolve_.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depthResolve_.color, 0);
    const GLenum none = GL_NONE;
    glDrawBuffers(1, &none);
}

SceneRenderer::Target& SceneRenderer::normalsTarget(const RenderTexture& texture) {
    Target& t = normalsTargets_[&texture];
    if (t.framebuffer) return t;
    t.width = scaled(texture.width, quality_.normalsScale);
    t.height = scaled(texture.height, quality_.normalsScale);
    t.color = makeTexture(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, t.width, t.height, GL_NEAREST);
    glGenRenderbuffers(1, &t.depth);
    glBindRenderbuffer(GL_RENDERBUFFER, t.depth);
    glRenderbufferStorage(GL_RENDERBUFFER,
                          texture.depthBits > 16 ? GL_DEPTH_COMPONENT24 : GL_DEPTH_COMPONENT16, t.width,
                          t.height);
    glGenFramebuffers(1, &t.framebuffer);
    gl::bindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.color, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.depth);
    return t;
}

// Each view's Frame block, for the passes to bind: the light's for the
// shadows, the normals camera's when its pass is drawn, the main camera's.
void SceneRenderer::writeViews(Frame& f) {
    const Rgba bg = camera_->background;
    const auto block = [&](const View& view, const glm::mat4& viewProjection) {
        const FrameBlock b{
            .viewProjection = viewProjection,
            .lightViewProjection = f.lightViewProjection,
            .cameraPos = view.position,
            .time = static_cast<float>(time_),
            .lightDir = lightDir_,
            .shadowStrength = shadowStrength_,
            .lightColor = lightColor_,
            .nearClip = view.nearClip,
            .fogColor = glm::vec3(bg.r, bg.g, bg.b),
            .farClip = view.farClip,
        };
        return blocks_.add(&b, sizeof b);
    };
    if (normalsCamera_ && f.foam && quality_.waterNormals) {
        const Target& t = normalsTarget(*normalsCamera_->targetTexture);
        f.normals = viewOf(*normalsCamera_, static_cast<float>(t.width) / static_cast<float>(t.height));
    }
    blocks_.beginFrame();
    f.lightBlock = block(f.view, f.lightViewProjection);
    f.view.block = block(f.view, f.view.viewProjection);
    if (f.normals) f.normals->block = block(*f.normals, f.normals->viewProjection);
}

void SceneRenderer::bindBlocks(GlProgram& program) {
    program.bindBlock("Frame", kFrameBinding);
    program.bindBlock("Placements", kPlacementsBinding);
}

SceneRenderer::Placement SceneRenderer::placementOf(const DrawItem& item, float alpha) {
    Placement p{};
    p.model = item.model;
    const glm::mat3 normal = glm::inverseTranspose(glm::mat3(item.model));
    for (int column = 0; column < 3; ++column)
        p.normal[column] = glm::vec4(normal[column], 0);
    p.color = glm::vec4(glm::vec3(item.color), alpha);
    p.emission = item.emission;
    return p;
}

// Queues the items: a run of items of one mesh is one instanced draw.
void SceneRenderer::queue(Batch& batch, std::span<const DrawItem* const> items, bool coarse) {
    const auto meshOf = [&](const DrawItem* item) {
        return coarse && item->coarse ? item->coarse : item->mesh;
    };
    for (std::size_t i = 0; i < items.size();) {
        const GlMesh* mesh = meshOf(items[i]);
        Run run{&mesh->place(), 0, batch.placements.size(), 0};
        for (; i < items.size() && meshOf(items[i]) == mesh && run.count < kMaxPlacements; ++i, ++run.count)
            batch.placements.push_back(placementOf(*items[i], items[i]->color.a));
        run.instances = static_cast<int>(run.count);
        keep(batch, batch.meshRuns, run);
    }
}

// Queues posed models: the models of one make are one instanced draw.
void SceneRenderer::queue(Batch& batch, std::vector<const PosedDraw*> draws,
                          std::unique_ptr<PosedMesh> Posed::*detail) {
    groupByMesh(draws);
    for (std::size_t i = 0; i < draws.size();) {
        const Posed* mesh = draws[i]->mesh;
        Run run{&(mesh->*detail)->place(), 0, batch.placements.size(), 0};
        for (; i < draws.size() && draws[i]->mesh == mesh && run.count + draws[i]->count <= kMaxPlacements;
             ++i, ++run.instances) {
            const auto first = posedPlacements_.begin() + static_cast<std::ptrdiff_t>(draws[i]->first);
            batch.placements.insert(batch.placements.end(), first,
                                    first + static_cast<std::ptrdiff_t>(draws[i]->count));
            run.count += draws[i]->count;
        }
        keep(batch, batch.posedRuns, run);
    }
}

void SceneRenderer::keep(Batch& batch, std::vector<Run>& runs, const Run& run) {
    if (run.place->indices > 0)
        runs.push_back(run);
    else
        batch.placements.resize(run.first);
}

// Runs in order, as many together as one block of placements serves, all of
// one buffer: where the mesh store sends such a group as one call, each draw
// finds its placements from its start.
void SceneRenderer::seal(Batch& batch) {
    const std::size_t most = meshStore_.drawsTogether() ? kMaxDraws : 1;
    for (const auto& [runs, groups] :
         {std::pair{&batch.meshRuns, &batch.meshes}, {&batch.posedRuns, &batch.posed}}) {
        for (std::size_t i = 0; i < runs->size();) {
            const MeshStore::Place& head = *(*runs)[i].place;
            std::size_t end = i, placed = 0;
            for (; end < runs->size() && end - i < most && placed + (*runs)[end].count <= kMaxPlacements &&
                   (*runs)[end].place->buffer == head.buffer;
                 ++end)
                placed += (*runs)[end].count;
            const auto [handle, block] = blocks_.reserve(kStartsBytes + placed * sizeof(Placement));
            std::memset(block, 0, kStartsBytes);
            std::int32_t start = 0;
            for (std::size_t r = i; r < end; ++r) {
                const Run& run = (*runs)[r];
                std::memcpy(block + (r - i) * sizeof start, &start, sizeof start);
                std::memcpy(block + kStartsBytes + static_cast<std::size_t>(start) * sizeof(Placement),
                            batch.placements.data() + run.first, run.count * sizeof(Placement));
                start += static_cast<std::int32_t>(run.count);
                batch.draws.push_back({run.place, run.instances});
            }
            groups->push_back({handle, batch.draws.size() - (end - i), end - i});
            i = end;
        }
    }
}

void SceneRenderer::drawGroups(const Batch& batch, const std::vector<Group>& groups) const {
    for (const Group& group : groups) {
        blocks_.bind(kPlacementsBinding, group.block, kPlacementsBytes);
        meshStore_.draw(std::span(batch.draws).subspan(group.first, group.count));
    }
}

// The batch with the program in use.
void SceneRenderer::draw(const Batch& batch) const {
    drawGroups(batch, batch.meshes);
    drawGroups(batch, batch.posed);
}

SceneRenderer::Bounds SceneRenderer::measure(const DrawItem& item) {
    const glm::vec3 low = item.mesh->low(), high = item.mesh->high();
    Bounds b{glm::vec3(item.model[3]), glm::vec3(item.model[3])};
    for (int corner = 0; corner < 8; ++corner) {
        const glm::vec3 local(corner & 1 ? high.x : low.x, corner & 2 ? high.y : low.y,
                              corner & 4 ? high.z : low.z);
        const glm::vec3 world(item.model * glm::vec4(local, 1));
        b.low = glm::min(b.low, world);
        b.high = glm::max(b.high, world);
    }
    return b;
}

// About how many image pixels the diagonal of `b` spans, seen from `view`.
float SceneRenderer::pixelSpan(const Bounds& b, const View& view, int imageHeight) {
    const float w = (view.viewProjection * glm::vec4((b.low + b.high) * 0.5f, 1)).w;
    if (w <= view.nearClip) return std::numeric_limits<float>::max();
    return glm::distance(b.low, b.high) * view.focal * static_cast<float>(imageHeight) * 0.5f / w;
}

// The image pixels that `b` covers seen from `view`, a pixel more on each
// side; all of them when it reaches behind the eye.
SceneRenderer::PixelRect SceneRenderer::pixelsOf(const Bounds& b, const View& view, int width, int height) {
    glm::vec2 low(1), high(-1);
    for (int corner = 0; corner < 8; ++corner) {
        const glm::vec4 clip =
            view.viewProjection * glm::vec4(corner & 1 ? b.high.x : b.low.x, corner & 2 ? b.high.y : b.low.y,
                                            corner & 4 ? b.high.z : b.low.z, 1);
        if (clip.w <= view.nearClip) return {0, 0, width, height};
        low = glm::min(low, glm::vec2(clip) / clip.w);
        high = glm::max(high, glm::vec2(clip) / clip.w);
    }
    const glm::vec2 size(width, height);
    const glm::ivec2 from(glm::floor(glm::clamp(low * 0.5f + 0.5f, 0.0f, 1.0f) * size) - 1.0f);
    const glm::ivec2 to(glm::ceil(glm::clamp(high * 0.5f + 0.5f, 0.0f, 1.0f) * size) + 1.0f);
    return {std::max(from.x, 0), std::max(from.y, 0), std::min(to.x, width), std::min(to.y, height)};
}

// Whether `b` lies wholly beyond one of the clip planes of `viewProjection`,
// so that drawing it would leave no pixel.
bool SceneRenderer::outside(const Bounds& b, const glm::mat4& viewProjection) {
    glm::vec4 clip[8];
    for (int corner = 0; corner < 8; ++corner)
        clip[corner] =
            viewProjection * glm::vec4(corner & 1 ? b.high.x : b.low.x, corner & 2 ? b.high.y : b.low.y,
                                       corner & 4 ? b.high.z : b.low.z, 1);
    for (int axis = 0; axis < 3; ++axis)
        for (const float side : {-1.0f, 1.0f})
            if (std::all_of(clip, clip + 8, [&](const glm::vec4& c) { return side * c[axis] > c.w; }))
                return true;
    return false;
}

// Each built-in model's opaque parts become posed draws of a static mesh made
// the first time that list of parts is seen.
void SceneRenderer::gatherPosed(const std::vector<const DrawItem*>& parts) {
    posedParts_ = parts;
    posedDraws_.clear();
    posedPlacements_.clear();
    for (const DrawItem* part : posedParts_)
        posedPlacements_.push_back(placementOf(*part, 1));
    std::vector<const MeshData*> key;
    std::size_t range = 0;
    for (std::size_t i = 0; i < posedParts_.size();) {
        const std::size_t index = static_cast<std::size_t>(posedParts_[i] - items_.data());
        while (range < modelRanges_.size() && modelRanges_[range].second <= index)
            ++range;
        // A part outside any model's range is a draw of its own.
        const bool inModel = range < modelRanges_.size() && modelRanges_[range].first <= index;
        const std::size_t end = inModel ? modelRanges_[range].second : index + 1;
        key.clear();
        std::size_t j = i;
        while (j < posedParts_.size() && static_cast<std::size_t>(posedParts_[j] - items_.data()) < end &&
               key.size() < PosedMesh::kMaxParts)
            key.push_back(posedParts_[j++]->data);
        auto it = posed_.find(key);
        if (it == posed_.end()) {
            std::vector<const MeshData*> coarse, shadow;
            for (const MeshData* part : key) {
                coarse.push_back(&models_.coarse(*part));
                shadow.push_back(&models_.shadow(*part));
            }
            it = posed_
                     .emplace(key, Posed{std::make_unique<PosedMesh>(key, meshStore_),
                                         std::make_unique<PosedMesh>(coarse, meshStore_),
                                         std::make_unique<PosedMesh>(shadow, meshStore_)})
                     .first;
        }
        Bounds bounds = boundsOf(*posedParts_[i]);
        for (std::size_t part = i + 1; part < j; ++part) {
            bounds.low = glm::min(bounds.low, boundsOf(*posedParts_[part]).low);
            bounds.high = glm::max(bounds.high, boundsOf(*posedParts_[part]).high);
        }
        posedDraws_.push_back({&it->second, i, j - i, bounds});
        i = j;
    }
}

// What stands still is drawn into the static map only when it changes; each
// frame copies that map and adds what moves.
void SceneRenderer::queueShadows(Frame& f) {
    const glm::mat4& lightViewProjection = f.lightViewProjection;
    std::vector<const DrawItem*> still, moving;
    std::vector<std::pair<const GlMesh*, glm::mat4>> stillKey;
    for (const DrawItem* item : f.casters) {
        // A caster joins the baked map once it has stayed put for a while, so
        // one that stops for a moment does not cost a bake as it stops and
        // another as it moves on. Every caster is followed, in the light's
        // view or not, so that its count is this frame's.
        auto [it, fresh] = lastPlacement_.try_emplace(item->owner, Settling{item->model});
        Settling& placement = it->second;
        placement.stillFor =
            !fresh && placement.model == item->model ? std::min(placement.stillFor + 1, kSettleFrames) : 0;
        placement.model = item->model;
        if (outside(boundsOf(*item), lightViewProjection)) continue;
        if (placement.stillFor >= kSettleFrames) {
            still.push_back(item);
            stillKey.emplace_back(item->mesh, item->model);
        } else {
            moving.push_back(item);
        }
    }
    Draws& d = f.draws;
    d.bakeShadows = stillKey != baked_ || lightViewProjection != bakedLight_;
    if (d.bakeShadows) {
        groupByMesh(still);
        queue(d.stillShadows, still);
        baked_ = std::move(stillKey);
        bakedLight_ = lightViewProjection;
    }
    groupByMesh(moving);
    // There a small map gives what moves a few texels: rounds with half the segments cast the same shadow.
    queue(d.movingShadows, moving, quality_.coarseBelow > 0);
    std::vector<const PosedDraw*> posedInside;
    for (const PosedDraw* draw : f.posed)
        if (!outside(boundsOf(*draw), lightViewProjection)) posedInside.push_back(draw);
    // A small map gives a fighter a few texels: the coarsest shapes cast the same shadow.
    queue(d.movingShadows, posedInside, quality_.coarseBelow > 0 ? &Posed::shadow : &Posed::coarse);
}

// Lit shapes that have cast their shadow from one place for a while (an
// arena's platform and its pieces) are posed together as one draw, culled by
// their bounds together, and taken out of the opaque list.
void SceneRenderer::queueStill(Frame& f) {
    std::vector<const DrawItem*>& still = stillItems_;
    still.clear();
    for (const DrawItem* item : f.uncut) {
        const auto it = lastPlacement_.find(item->owner);
        if (item->shape && item->mesh != item->coarse && it != lastPlacement_.end() &&
            it->second.stillFor >= kSettleFrames)
            still.push_back(item);
    }
    if (still.size() < 2 || still.size() > PosedMesh::kMaxParts) return;
    // Both lists keep the items' order.
    auto next = still.begin();
    std::erase_if(f.opaque, [&](const DrawItem* item) {
        while (next != still.end() && *next < item)
            ++next;
        return next != still.end() && *next == item;
    });
    Bounds bounds = boundsOf(*still.front());
    for (const DrawItem* item : still) {
        bounds.low = glm::min(bounds.low, boundsOf(*item).low);
        bounds.high = glm::max(bounds.high, boundsOf(*item).high);
    }
    if (outside(bounds, f.view.viewProjection)) return;
    // The same pieces as last frame, as they mostly are, take the same mesh.
    const bool same = std::equal(still.begin(), still.end(), stillMeshes_.begin(), stillMeshes_.end(),
                                 [](const DrawItem* item, const GlMesh* mesh) { return item->mesh == mesh; });
    if (!same) {
        stillMeshes_.clear();
        for (const DrawItem* item : still)
            stillMeshes_.push_back(item->mesh);
        std::unique_ptr<PosedMesh>& mesh = still_[stillMeshes_];
        if (!mesh) {
            std::vector<const MeshData*> parts;
            for (const DrawItem* item : still)
                parts.push_back(item->shape);
            mesh = std::make_unique<PosedMesh>(parts, meshStore_);
        }
        stillMesh_ = mesh.get();
    }
    Batch& lit = f.draws.lit;
    const Run run{&stillMesh_->place(), 1, lit.placements.size(), still.size()};
    for (const DrawItem* item : still)
        lit.placements.push_back(placementOf(*item, 1));
    keep(lit, lit.posedRuns, run);
}

// Blending is left as it is: the maps have no colour to blend.
void SceneRenderer::drawShadows(const Frame& f) {
    const auto begin = [&](const ShadowMap& map) {
        gl::bindFramebuffer(GL_DRAW_FRAMEBUFFER, map.framebuffer);
        gl::viewport(0, 0, quality_.shadowSize, quality_.shadowSize);
    };
    gl::enable(GL_DEPTH_TEST);
    gl::depthMask(true);
    gl::disable(GL_CULL_FACE);
    gl::enable(GL_POLYGON_OFFSET_FILL);
    gl::polygonOffset(1.5f, 3.0f);
    // The shadow maps hold depth alone: the plainest program draws them.
    unlit_.use();
    blocks_.bind(kFrameBinding, f.lightBlock, sizeof(FrameBlock));
    const Draws& d = f.draws;
    if (d.bakeShadows) {
        begin(staticShadow_);
        glClear(GL_DEPTH_BUFFER_BIT);
        draw(d.stillShadows);
    }
    shadowTexture_ = staticShadow_.texture;
    if (!d.movingShadows.empty()) {
        gl::bindFramebuffer(GL_READ_FRAMEBUFFER, staticShadow_.framebuffer);
        gl::bindFramebuffer(GL_DRAW_FRAMEBUFFER, frameShadow_.framebuffer);
        const GLint size = quality_.shadowSize;
        glBlitFramebuffer(0, 0, size, size, 0, 0, size, size, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
        begin(frameShadow_);
        drawGroups(d.movingShadows, d.movingShadows.meshes);
        // Models are closed shapes: their far sides alone cast the same
        // shadow, and the rest is rejected before it is rasterised.
        gl::enable(GL_CULL_FACE);
        gl::cullFace(GL_FRONT);
        drawGroups(d.movingShadows, d.movingShadows.posed);
        gl::cullFace(GL_BACK);
        shadowTexture_ = frameShadow_.texture;
    }
    gl::disable(GL_POLYGON_OFFSET_FILL);
}

// The frame, pass by pass.
void SceneRenderer::draw(const Scene& scene, int windowWidth, int windowHeight, float dt) {
    collect(scene, dt);
    const int width = renderWidth(windowWidth, windowHeight),
              height = renderHeight(windowWidth, windowHeight);
    ensureTargets(width, height);
    gl::frontFace(GL_CW);
    if (!camera_) {
        gl::bindFramebuffer(GL_FRAMEBUFFER, 0);
        gl::viewport(0, 0, windowWidth, windowHeight);
        gl::clearColor(0.1f, 0.12f, 0.18f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    Frame frame = gatherAndCull(width, height);
    writeViews(frame);
    queueDraws(frame);
    drawShadows(frame);
    drawWaterNormals(scene, frame);
    drawOpaque(frame);
    drawSky(frame);
    copyWaterDepth(frame);
    drawWater(frame);
    drawTransparent(frame);
    drawEffects(frame);
    resolveAndStretch(frame, windowWidth, windowHeight);
}

// The gathered items sorted by how they are drawn, less what the camera
// cannot see (which may still cast a shadow); models' opaque parts posed.
SceneRenderer::Frame SceneRenderer::gatherAndCull(int width, int height) {
    Frame f;
    f.width = width;
    f.height = height;
    f.view = viewOf(*camera_, static_cast<float>(width) / static_cast<float>(std::max(1, height)));
    View& view = f.view;
    if (viewOffset_ != glm::vec3(0)) {
        view.position += viewOffset_;
        view.viewProjection = view.viewProjection * glm::translate(glm::mat4(1), -viewOffset_);
    }

    std::vector<const DrawItem*> parts;
    for (const DrawItem& item : items_) {
        switch (item.surface) {
        case Surface::Sky:
            f.sky.push_back(&item);
            break;
        case Surface::Water:
            f.water.push_back(&item);
            break;
        case Surface::Shine:
            f.shine.push_back(&item);
            break;
        case Surface::Lit:
        case Surface::Unlit:
            if (item.color.a < 0.999f) {
                f.transparent.push_back(&item);
            } else if (item.data && item.surface == Surface::Lit && item.castShadows && item.opaqueType) {
                parts.push_back(&item);
            } else {
                (item.surface == Surface::Lit ? f.opaque : f.unlit).push_back(&item);
                if (item.castShadows && item.surface == Surface::Lit) f.casters.push_back(&item);
                if (item.opaqueType) f.normalsItems.push_back(&item);
            }
            break;
        }
    }

    for (DrawItem& item : items_)
        if (item.coarse && pixelSpan(measure(item), view, height) < quality_.coarseBelow)
            item.mesh = item.coarse;
    itemBounds_.clear();
    for (const DrawItem& item : items_)
        itemBounds_.push_back(measure(item));
    f.uncut = f.opaque;
    for (std::vector<const DrawItem*>* list : {&f.opaque, &f.unlit, &f.transparent, &f.shine})
        std::erase_if(*list,
                      [&](const DrawItem* item) { return outside(boundsOf(*item), view.viewProjection); });

    // The directional light's view over the arena.
    const glm::vec3 up = std::abs(lightDir_.y) > 0.95f ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);
    f.lightViewProjection = glm::orthoLH_NO(-18.0f, 18.0f, -18.0f, 18.0f, 1.0f, 100.0f) *
                            glm::lookAtLH(lightDir_ * 50.0f, glm::vec3(0), up);
    gatherPosed(parts);
    for (const PosedDraw& draw : posedDraws_)
        f.posed.push_back(&draw);

    // Only the water's foam reads the normals and the depth copy, and only
    // where the scene behind the water is within the foam's reach of it.
    // With nothing drawn that close, the water has no foam anywhere: it needs
    // neither.
    for (const DrawItem* item : f.water) {
        const Bounds b = boundsOf(*item);
        f.nearWater.push_back({b.low - kFoamReach, b.high + kFoamReach});
    }
    // The foam shows only over what lies within that reach: on screen, inside
    // the pixels of the parts of its bounds that do.
    const auto reach = [&](const Bounds& b) {
        for (const Bounds& w : f.nearWater) {
            if (!w.overlaps(b)) continue;
            f.foam = true;
            const PixelRect r =
                pixelsOf({glm::max(b.low, w.low), glm::min(b.high, w.high)}, view, width, height);
            PixelRect& a = f.foamArea;
            a = a.empty() ? r
                          : PixelRect{std::min(a.x0, r.x0), std::min(a.y0, r.y0), std::max(a.x1, r.x1),
                                      std::max(a.y1, r.y1)};
        }
    };
    for (const std::vector<const DrawItem*>* list : {&f.opaque, &f.unlit})
        for (const DrawItem* item : *list)
            reach(boundsOf(*item));
    for (const PosedDraw* draw : f.posed)
        reach(boundsOf(*draw));
    return f;
}

float SceneRenderer::Frame::distance(const DrawItem* item) const {
    return glm::distance(glm::vec3(item->model[3]), view.position);
}

void SceneRenderer::Frame::backToFront(std::vector<const DrawItem*>& list) const {
    std::sort(list.begin(), list.end(),
              [&](const DrawItem* a, const DrawItem* b) { return distance(a) > distance(b); });
}

bool SceneRenderer::Frame::nearsWater(const Bounds& b) const {
    return std::any_of(nearWater.begin(), nearWater.end(), [&](const Bounds& w) { return w.overlaps(b); });
}

// Every pass's draws in the order the pass takes them, their placements in
// one upload. Opaque meshes go nearest first, so hidden surfaces are rejected
// before shading; models too small on screen for their triangles to show take
// the coarse meshes. From inside a sky sphere, whatever the scene leaves
// uncovered is sky: only its dome above the horizon band is drawn. Water and
// see-through meshes go back to front.
void SceneRenderer::queueDraws(Frame& f) {
    Draws& d = f.draws;
    const View& view = f.view;
    queueShadows(f);
    if (f.normals && normalsCamera_->replacementShader == "normals" &&
        normalsCamera_->replacementTag == "RenderType") {
        std::vector<const DrawItem*> nearItems;
        for (const DrawItem* item : f.normalsItems)
            if (f.nearsWater(boundsOf(*item))) nearItems.push_back(item);
        std::vector<const PosedDraw*> nearPosed;
        for (const PosedDraw* draw : f.posed)
            if (f.nearsWater(boundsOf(*draw))) nearPosed.push_back(draw);
        groupByMesh(nearItems);
        queue(d.normals, nearItems);
        queue(d.normals, nearPosed, &Posed::coarse);
    }

    queueStill(f);
    std::sort(f.opaque.begin(), f.opaque.end(),
              [&](const DrawItem* a, const DrawItem* b) { return f.distance(a) < f.distance(b); });
    groupByMesh(f.opaque);
    queue(d.lit, f.opaque);
    std::vector<const PosedDraw*> fine, coarse;
    for (const PosedDraw* draw : f.posed) {
        const Bounds b = boundsOf(*draw);
        if (!outside(b, view.viewProjection))
            (pixelSpan(b, view, f.height) < quality_.coarseBelow ? coarse : fine).push_back(draw);
    }
    queue(d.lit, fine, &Posed::fine);
    queue(d.lit, coarse, &Posed::coarse);
    groupByMesh(f.unlit);
    queue(d.unlit, f.unlit);

    if (f.sky.size() == 1 && f.sky.front()->dome) {
        const glm::vec3 eye(glm::inverse(f.sky.front()->model) * glm::vec4(view.position, 1));
        const glm::vec3 high = f.sky.front()->mesh->high();
        if (glm::length(eye) < 0.9f * std::min({high.x, high.y, high.z})) f.dome = f.sky.front();
    }
    for (const DrawItem* item : f.sky) {
        DrawItem above = *item;
        if (item == f.dome) above.mesh = item->dome;
        const DrawItem* drawn = &above;
        queue(d.sky.emplace_back(), {&drawn, 1});
    }

    f.backToFront(f.water);
    queue(d.water, f.water);
    f.backToFront(f.transparent);
    const auto programOf = [&](const DrawItem* item) {
        return item->surface == Surface::Unlit ? &unlit_ : &lit_;
    };
    const std::span<const DrawItem* const> transparent(f.transparent);
    for (std::size_t run = 0; run < transparent.size();) {
        GlProgram* program = programOf(transparent[run]);
        std::size_t end = run + 1;
        while (end < transparent.size() && programOf(transparent[end]) == program)
            ++end;
        queue(d.transparent.emplace_back(program, Batch{}).second, transparent.subspan(run, end - run));
        run = end;
    }
    queue(d.shine, f.shine);
    for (Batch* batch : {&d.stillShadows, &d.movingShadows, &d.normals, &d.lit, &d.unlit, &d.water, &d.shine})
        seal(*batch);
    for (Batch& batch : d.sky)
        seal(batch);
    for (auto& [program, batch] : d.transparent)
        seal(batch);
    blocks_.upload();
}

// The normals camera: its replacement shader has a part for "Opaque" only. It
// is drawn at reduced size with just what comes within the foam's reach of the
// water.
void SceneRenderer::drawWaterNormals(const Scene& scene, Frame& f) {
    if (!f.normals) return;
    Target& t = normalsTarget(*normalsCamera_->targetTexture);
    gl::bindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    gl::viewport(0, 0, t.width, t.height);
    gl::clearColor(0.5f, 0.5f, 0.5f, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl::disable(GL_BLEND);
    gl::enable(GL_CULL_FACE);
    normalsProgram().use();
    blocks_.bind(kFrameBinding, f.normals->block, sizeof(FrameBlock));
    draw(f.draws.normals);
    if (scene.globalTextures().get("_CameraNormalsTexture") == normalsCamera_->targetTexture)
        f.normalsTexture = t.color;
}

// The opaque meshes and models; the sky's texture first, when its colour is
// new. Under a sky dome the image starts as its horizon colour.
void SceneRenderer::drawOpaque(const Frame& f) {
    if (!f.sky.empty()) skyTexture_.texture(f.sky.front()->color);
    gl::bindFramebuffer(GL_FRAMEBUFFER, main_.framebuffer);
    gl::viewport(0, 0, f.width, f.height);
    const Rgba bg = camera_->background;
    if (f.dome) {
        const glm::vec3 horizon = SkyTexture::horizon(f.dome->color);
        gl::clearColor(horizon.r, horizon.g, horizon.b, 1);
    } else {
        gl::clearColor(bg.r, bg.g, bg.b, 1);
    }
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    gl::enable(GL_DEPTH_TEST);
    gl::depthMask(true);
    gl::disable(GL_BLEND);
    gl::enable(GL_CULL_FACE);
    blocks_.bind(kFrameBinding, f.view.block, sizeof(FrameBlock));
    lit_.use();
    gl::bindTexture(1, shadowTexture_);
    draw(f.draws.lit);
    if (!f.draws.unlit.empty()) {
        unlit_.use();
        draw(f.draws.unlit);
    }
}

// The sky at the far plane, only where nothing else was drawn. Depth stays
// read-only: no pass after it writes any. Faces stay uncut for the passes
// after it, which cut them only when they have something to draw.
void SceneRenderer::drawSky(const Frame& f) {
    gl::depthMask(false);
    gl::disable(GL_CULL_FACE);
    gl::depthFunc(GL_LEQUAL);
    for (std::size_t i = 0; i < f.sky.size(); ++i) {
        const DrawItem* item = f.sky[i];
        if (!skyTexture_.baked(item->color)) {
            skyTexture_.texture(item->color);
            gl::bindFramebuffer(GL_FRAMEBUFFER, main_.framebuffer);
            gl::viewport(0, 0, f.width, f.height);
            gl::enable(GL_DEPTH_TEST);
        }
        sky_.use();
        gl::bindTexture(4, skyTexture_.texture(item->color));
        draw(f.draws.sky[i]);
    }
    gl::depthFunc(GL_LESS);
}

// The camera's depth texture, when its depth-texture mode asks for one and the
// water can show foam: only where it can.
void SceneRenderer::copyWaterDepth(Frame& f) {
    f.depthTexture = !f.foamArea.empty() && (camera_->depthTextureMode & (DepthDepth | DepthNormals));
    if (!f.depthTexture) return;
    const auto [x0, y0, x1, y1] = f.foamArea;
    ensureDepthCopy();
    const Target& d = depthResolve_;
    gl::bindFramebuffer(GL_READ_FRAMEBUFFER, main_.framebuffer);
    gl::bindFramebuffer(GL_DRAW_FRAMEBUFFER, d.framebuffer);
    glBlitFramebuffer(x0, y0, x1, y1, x0, y0, x1, y1, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
    gl::bindFramebuffer(GL_FRAMEBUFFER, main_.framebuffer);
}

// The water blended over the opaque image, back to front, its foam from the
// depth copy and the normals where foam can show, and drawn without foam
// elsewhere; blending and a read-only depth stay on for the passes after it.
void SceneRenderer::drawWater(const Frame& f) {
    gl::enable(GL_BLEND);
    gl::blendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    gl::depthMask(false);
    if (f.water.empty()) return;
    gl::enable(GL_CULL_FACE);
    const auto drawIn = [&](const PixelRect& r) {
        if (r.empty()) return;
        glScissor(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
        draw(f.draws.water);
    };
    glEnable(GL_SCISSOR_TEST);
    PixelRect foam;
    if (f.depthTexture) {
        foam = f.foamArea;
        GlProgram& foamy = waterProgram(true);
        foamy.use();
        gl::bindTexture(2, depthResolve_.color);
        gl::bindTexture(3, f.normalsTexture);
        foamy.set("uHasNormals", f.normalsTexture ? 1.0f : 0.0f);
        drawIn(foam);
    }
    // The rest of the image, as the bands below, above, left and right of the foam's.
    waterProgram(false).use();
    if (foam.empty()) {
        drawIn({0, 0, f.width, f.height});
    } else {
        drawIn({0, 0, f.width, foam.y0});
        drawIn({0, foam.y1, f.width, f.height});
        drawIn({0, foam.y0, foam.x0, foam.y1});
        drawIn({foam.x1, foam.y0, f.width, foam.y1});
    }
    glDisable(GL_SCISSOR_TEST);
}

// See-through meshes back to front, then the additive shine sweeps.
void SceneRenderer::drawTransparent(const Frame& f) {
    for (const auto& [program, batch] : f.draws.transparent) {
        gl::enable(GL_CULL_FACE);
        program->use();
        draw(batch);
    }
    if (!f.draws.shine.empty()) {
        gl::enable(GL_CULL_FACE);
        gl::blendFunc(GL_SRC_ALPHA, GL_ONE);
        unlit_.use();
        unlit_.set("uShine", 1.0f);
        draw(f.draws.shine);
        unlit_.set("uShine", 0.0f);
    }
    gl::blendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

// Particles, then the floating labels over everything, furthest first, so a
// name is never cut by the fighter in front of it. The depth test stays off:
// the next frame's shadows turn it on, with depth writes.
void SceneRenderer::drawEffects(const Frame& f) {
    gl::disable(GL_CULL_FACE);
    const GLuint atlas = text_.atlas();
    particles_.draw(sprites_, f.view.right, f.view.up);
    sprites_.flush(f.view.viewProjection, atlas);
    drawLabels(f.view, f.width, f.height);
    gl::disable(GL_DEPTH_TEST);
    sprites_.flush(f.view.viewProjection, text_.atlas());
}

// The multisampled image resolved, then stretched onto the window: a whole
// multiple repeats each pixel, crisp and cheap; any other stretch is filtered.
// An image drawn without samples is read as a texture, drawn over the window
// as one triangle, which a software rasteriser does faster than a blit, and
// without blending, which would read every pixel of the window back.
void SceneRenderer::resolveAndStretch(const Frame& f, int windowWidth, int windowHeight) {
    const int times = windowWidth / f.width;
    const bool whole = windowWidth == f.width * times && windowHeight == f.height * times;
    if (main_.image && (windowWidth != f.width || windowHeight != f.height)) {
        gl::bindFramebuffer(GL_FRAMEBUFFER, 0);
        gl::viewport(0, 0, windowWidth, windowHeight);
        gl::disable(GL_DEPTH_TEST);
        gl::disable(GL_BLEND);
        gl::disable(GL_CULL_FACE);
        stretchProgram().use();
        if (const GLint filter = whole ? GL_NEAREST : GL_LINEAR; main_.filter != filter) {
            gl::editTexture(main_.image);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
            main_.filter = filter;
        }
        gl::bindTexture(5, main_.image);
        // The triangle makes its own corners: any vertex array will do, and
        // the sprites' is the one bound before and after.
        sprites_.bindVertices();
        glDrawArrays(GL_TRIANGLES, 0, 3);
        return;
    }
    gl::bindFramebuffer(GL_READ_FRAMEBUFFER, main_.framebuffer);
    if (resolved_.framebuffer) {
        gl::bindFramebuffer(GL_DRAW_FRAMEBUFFER, resolved_.framebuffer);
        glBlitFramebuffer(0, 0, f.width, f.height, 0, 0, f.width, f.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        gl::bindFramebuffer(GL_READ_FRAMEBUFFER, resolved_.framebuffer);
    }
    gl::bindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, f.width, f.height, 0, 0, windowWidth, windowHeight, GL_COLOR_BUFFER_BIT,
                      whole ? GL_NEAREST : GL_LINEAR);
    gl::bindFramebuffer(GL_FRAMEBUFFER, 0);
}
