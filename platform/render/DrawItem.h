#pragma once
// One mesh to draw this frame with its placement and material.
#include "platform/render/GlMesh.h"

#include <glm/glm.hpp>

enum class Surface { Lit, Unlit, Water, Sky, Shine };

struct DrawItem {
    const GlMesh* mesh = nullptr;
    const MeshData* data = nullptr;  // set for built-in parts, which are posed in one draw per model
    const void* owner = nullptr;     // the renderer that made it
    const GlMesh* dome = nullptr;    // a sky sphere's triangles above its plain horizon band
    const GlMesh* coarse = nullptr;  // the same shape with fewer triangles, for when it shows small
    const MeshData* shape = nullptr; // a shape's triangles, for merging it with others that stand still
    glm::mat4 model{1};
    glm::vec4 color{1};
    Surface surface = Surface::Lit;
    float emission = 0;
    bool castShadows = true;
    bool opaqueType = true; // RenderType "Opaque": drawn by the normals camera
};
