/*
 * Binds the drawn parts to their scene fields, settles which material each mesh renderer uses, and
 * registers the platform's component types by name. A renderer's material fields are only raw
 * settings until onCreate turns them into a Material, either shared through the scene's table or
 * its own. From then on material() is the way to change one renderer, since it splits off a copy
 * before handing out a writable reference.
 */
#include "platform/Appearance.h"

#include "platform/FloatMath.h"
#include "platform/Mesh.h"
#include "platform/Navigation.h"
#include "platform/Physics.h"
#include "platform/Scene.h"
#include "platform/SceneNode.h"
#include "platform/Ui.h"

// A flag never set reads as false, and asking for it adds no entry.
bool AnimationController::getBool(std::string_view name) const {
    auto it = bools_.find(name);
    return it != bools_.end() && it->second;
}

void ParticleEmitter::declare(Fields<ParticleEmitter>& f) {
    f.field("emitting", &ParticleEmitter::emitting)
        .field("effect", &ParticleEmitter::effect)
        .field("color", &ParticleEmitter::color)
        .field("rate", &ParticleEmitter::rate, {0, 10000});
}

// Starts with a default material so that material_ is not null before onCreate runs, as material()
// and sharedMaterial() both dereference it.
MeshRenderer::MeshRenderer() : material_(std::make_shared<Material>()) {}

// Later calls return the same copy, until setSharedMaterial clears the ownership and the next call
// copies again.
Material& MeshRenderer::material() {
    if (!ownsMaterial_) {
        material_ = std::make_shared<Material>(*material_);
        ownsMaterial_ = true;
    }
    return *material_;
}

void MeshRenderer::declare(Fields<MeshRenderer>& f) {
    f.field("model", &MeshRenderer::model)
        .field("castShadows", &MeshRenderer::castShadows)
        .field("skinned", &MeshRenderer::skinned)
        .field("material", &MeshRenderer::materialName_)
        .field("color", &MeshRenderer::materialColor_)
        .field("shader", &MeshRenderer::materialShader_)
        .field("emission", &MeshRenderer::materialEmission_);
}

void MeshRenderer::onCreate() {
    // Renderers naming the same material share one instance until tinted.
    auto& shared = scene().sharedMaterials();
    if (!materialName_.empty()) {
        auto& slot = shared[materialName_];
        // The first renderer to use a name fixes the colour, shader and emission; the values later
        // renderers declare under that name are ignored.
        if (!slot)
            slot = std::make_shared<Material>(
                Material{materialColor_, materialShader_, "Opaque", materialEmission_});
        setSharedMaterial(slot);
    } else {
        material_ = std::make_shared<Material>(
            Material{materialColor_, materialShader_, "Opaque", materialEmission_});
        // Nobody else holds this material, so material() can hand it out without copying.
        ownsMaterial_ = true;
    }
}

void Camera::copyFrom(const Camera& other) {
    fieldOfView = other.fieldOfView;
    nearClip = other.nearClip;
    farClip = other.farClip;
    background = other.background;
    depth = other.depth;
    depthTextureMode = other.depthTextureMode;
    pixelWidth = other.pixelWidth;
    pixelHeight = other.pixelHeight;
    // Copies the pointer, so both cameras then draw into the same texture until one is given
    // another.
    targetTexture = other.targetTexture;
    replacementShader = other.replacementShader;
    replacementTag = other.replacementTag;
    node().setPosition(other.node().position());
    node().setRotation(other.node().rotation());
}

float Camera::verticalFieldOfView(float aspect) const {
    if (aspect <= 1) return fieldOfView;
    // Narrows the half angle's tangent by the aspect, not the angle itself: 60 degrees at an
    // aspect of 2 gives tan 30 / 2 = 0.289, so about 32.2 degrees. At an aspect of 1 it would give
    // fieldOfView back, so the two cases meet without a jump.
    return 2 * arcTangent(tangent(fieldOfView * kDegToRad / 2) / aspect) * kRadToDeg;
}

void Camera::declare(Fields<Camera>& f) {
    f.field("fieldOfView", &Camera::fieldOfView, {1, 179})
        .field("nearClip", &Camera::nearClip, {0.001, 1000})
        .field("farClip", &Camera::farClip, {0.01, 100000})
        .field("background", &Camera::background)
        .field("depth", &Camera::depth)
        .field("depthTextureMode", &Camera::depthTextureMode)
        .field("pixelWidth", &Camera::pixelWidth, {1, 16384})
        .field("pixelHeight", &Camera::pixelHeight, {1, 16384});
}

void DirectionalLight::declare(Fields<DirectionalLight>& f) {
    f.field("color", &DirectionalLight::color)
        .field("intensity", &DirectionalLight::intensity, {0, 10})
        .field("shadowStrength", &DirectionalLight::shadowStrength, {0, 1});
}

std::shared_ptr<RenderTexture> GlobalTextures::get(const std::string& name) const {
    // Uses find rather than indexing, so an unpublished name gives null and leaves the map
    // unchanged.
    auto it = textures_.find(name);
    return it == textures_.end() ? nullptr : it->second;
}

void registerPlatformParts() {
    registerPhysicsParts();
    registerNavigationParts();
    registerMeshParts();
    ComponentRegistry::add<AnimationController>("AnimationController");
    ComponentRegistry::add<ParticleEmitter>("ParticleEmitter");
    ComponentRegistry::add<MeshRenderer>("MeshRenderer");
    ComponentRegistry::add<Camera>("Camera");
    ComponentRegistry::add<DirectionalLight>("DirectionalLight");
    ComponentRegistry::add<UiRect>("UiRect");
    ComponentRegistry::add<LandscapeRect>("LandscapeRect");
    ComponentRegistry::add<TextLabel>("TextLabel");
    ComponentRegistry::add<WorldTextLabel>("WorldTextLabel");
    ComponentRegistry::add<Image>("Image");
    ComponentRegistry::add<PanelFade>("PanelFade");
    ComponentRegistry::add<InputField>("InputField");
    ComponentRegistry::add<Button>("Button");
    ComponentRegistry::add<VerticalLayout>("VerticalLayout");
}
