#pragma once
// Models made of generated primitives, named by MeshRenderer::model:
// "fighter" and "bomber" (posed from the animation booleans), "crown",
// "bomb", "punch" and "explosion".
#include "platform/render/DrawItem.h"

#include <memory>
#include <string>
#include <vector>

struct ModelState {
    glm::vec4 color{1};
    float emission = 0;
    bool castShadows = true;
    double time = 0;    // game time, seconds
    float phase = 0;    // per-object offset so fighters do not move in step
    float shownFor = 0; // seconds since the object appeared
    bool run = false, attack = false, won = false, lost = false;
    float attackFor = 0; // seconds since "attack" turned on
};

class BuiltinModels {
  public:
    explicit BuiltinModels(MeshStore& store);
    ~BuiltinModels();

    static bool known(const std::string& model);
    // The same part with fewer triangles, for the normals pass and models
    // that show small.
    const MeshData& coarse(const MeshData& part) const;
    // Fewer still, for the shadow map, where a fighter spans a few texels.
    const MeshData& shadow(const MeshData& part) const;
    // Appends the parts of `model` placed by `root`.
    void emit(const std::string& model, const glm::mat4& root, const ModelState& state,
              std::vector<DrawItem>& out) const;

  private:
    void fighter(const glm::mat4& root, const ModelState& s, bool bomber, std::vector<DrawItem>& out) const;
    struct Primitive {
        MeshData data, coarse, shadow;
        std::unique_ptr<GlMesh> mesh, coarseMesh;
        Primitive(MeshData d, MeshData c, MeshData s, MeshStore& store)
            : data(std::move(d)), coarse(std::move(c)), shadow(std::move(s)),
              mesh(std::make_unique<GlMesh>(data, store)),
              coarseMesh(std::make_unique<GlMesh>(coarse, store)) {}
    };
    const Primitive* primitiveOf(const MeshData& part) const;
    DrawItem part(const Primitive& primitive, const glm::mat4& m, glm::vec4 color, const ModelState& s) const;

    Primitive sphere_, capsule_, cylinder_, cone_, ring_, box_;
};
