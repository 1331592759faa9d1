#pragma once
// How a scene looks: the parts the renderer draws (animation controllers,
// particle emitters, mesh renderers with their materials, cameras, the light)
// and the textures code draws into.
#include "platform/Component.h"
#include "platform/Math.h"
#include "platform/SceneFile.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>

class AnimationController final : public Component {
  public:
    bool getBool(std::string_view name) const;
    void setBool(const std::string& name, bool value) { bools_[name] = value; }

    static void declare(Fields<AnimationController>&) {}

  private:
    std::map<std::string, bool, std::less<>> bools_; // looked up by any string, no copy
};

class ParticleEmitter final : public Component {
  public:
    bool emitting = true;
    std::string effect = "trail"; // what the renderer draws: "trail", "sparks", ...
    Rgba color = Rgba::white();
    float rate = 20; // particles a second

    static void declare(Fields<ParticleEmitter>& f);
};

class Material {
  public:
    Rgba color = Rgba::white(); // main colour
    std::string shader = "lit"; // "lit", "unlit", "water", "sky", "shine", "normals"
    std::string renderType = "Opaque";
    float emission = 0;
};

// Draws the node's Shape (or a built-in model) with a material.
// material() gives this renderer its own copy the first time, so tinting
// it leaves the other renderers that shared the material untouched.
class MeshRenderer final : public Component {
  public:
    std::string model; // built-in model drawn instead of the Shape: "fighter", "crown", ...
    bool castShadows = true;
    bool skinned = false;

    MeshRenderer();
    Material& material();
    const Material& sharedMaterial() const { return *material_; }
    void setSharedMaterial(std::shared_ptr<Material> m) {
        material_ = std::move(m);
        ownsMaterial_ = false;
    }

    void onCreate() override;
    static void declare(Fields<MeshRenderer>& f);

  private:
    // From the scene file: renderers naming the same "material" share it.
    std::string materialName_;
    Rgba materialColor_ = Rgba::white();
    std::string materialShader_ = "lit";
    float materialEmission_ = 0;

    std::shared_ptr<Material> material_;
    bool ownsMaterial_ = false;
};

struct RenderTexture {
    int width = 0;
    int height = 0;
    int depthBits = 0;
};

enum DepthTextureMode : int { DepthNone = 0, DepthDepth = 1, DepthNormals = 2, DepthMotionVectors = 4 };

class Camera final : public Component {
  public:
    float fieldOfView = 60; // degrees, across the longer side of the image (vertical in portrait)
    float nearClip = 0.3f;
    float farClip = 200;
    Rgba background{0.45f, 0.7f, 0.95f, 1};
    float depth = 0; // lower draws first
    int depthTextureMode = DepthNone;
    int pixelWidth = 720;
    int pixelHeight = 1280;
    std::shared_ptr<RenderTexture> targetTexture;
    std::string replacementShader;
    std::string replacementTag;

    // Every setting of `other`, and its world placement.
    void copyFrom(const Camera& other);
    // The vertical angle, in degrees, for an image `aspect` wide per unit high:
    // a screen turned on its side shows what it showed upright.
    float verticalFieldOfView(float aspect) const;

    static void declare(Fields<Camera>& f);
};

class DirectionalLight final : public Component {
  public:
    Rgba color = Rgba::white();
    float intensity = 1;
    float shadowStrength = 0.6f;

    static void declare(Fields<DirectionalLight>& f);
};

// Textures published to every shader by name ("_CameraNormalsTexture").
class GlobalTextures {
  public:
    void set(const std::string& name, std::shared_ptr<RenderTexture> texture) {
        textures_[name] = std::move(texture);
    }
    std::shared_ptr<RenderTexture> get(const std::string& name) const;

  private:
    std::map<std::string, std::shared_ptr<RenderTexture>> textures_;
};
