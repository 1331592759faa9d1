#pragma once
// One mesh to draw this frame with its placement and material.
#include "platform/render/GlMesh.h"

#include <glm/glm.hpp>

enum class Surface { Lit, Unlit, Water, Sky, Shine };

struct DrawItem {
    const GlMesh* mesh = nullptr;
    const MeshData* data = nullptr; // set for built-in parts, which are merged into one draw
    glm::mat4 model{1};
    glm::vec4 color{1};
    Surface surface = Surface::Lit;
    float emission = 0;
    bool castShadows = true;
    bool opaqueType = true; // RenderType "Opaque": drawn by the normals camera
};
