#include "platform/render/SpriteBatch.h"

#include "platform/render/GlState.h"

#include <cmath>
#include <cstddef>

namespace {

const char* kVertex = R"(
layout(location = 0) in vec3 aCorner0;
layout(location = 1) in vec3 aCorner1;
layout(location = 2) in vec3 aCorner2;
layout(location = 3) in vec3 aCorner3;
layout(location = 4) in vec2 aHalf;
layout(location = 5) in vec4 aColor;
layout(location = 6) in vec4 aUv;
layout(location = 7) in vec4 aParams;
uniform mat4 uViewProjection;
out vec2 vLocal;
out vec2 vHalf;
out vec4 vColor;
out vec2 vUv;
out vec4 vParams;
void main() {
    // Six vertices an instance: the triangles 0 1 2 and 0 2 3 of its corners.
    int corner = gl_VertexID < 3 ? gl_VertexID : (gl_VertexID == 3 ? 0 : gl_VertexID - 2);
    vec2 side = vec2(corner == 1 || corner == 2 ? 1.0 : -1.0, corner >= 2 ? 1.0 : -1.0);
    vec3 position = corner == 0 ? aCorner0 : (corner == 1 ? aCorner1 : (corner == 2 ? aCorner2 : aCorner3));
    vLocal = side * aHalf;
    vHalf = aHalf;
    vColor = aColor;
    vUv = vec2(side.x < 0.0 ? aUv.x : aUv.z, side.y < 0.0 ? aUv.y : aUv.w);
    vParams = aParams;
    gl_Position = uViewProjection * vec4(position, 1.0);
}
)";

const char* kFragment = R"(
in vec2 vLocal;
in vec2 vHalf;
in vec4 vColor;
in vec2 vUv;
in vec4 vParams;
uniform sampler2D uAtlas;
layout(location = 0) out vec4 outColor;

// A software rasteriser runs every branch for every fragment, so the shapes
// share one distance and one coverage.
void main() {
    int kind = int(vParams.x + 0.5);
    vec4 color = vColor;
    float radius = length(vLocal);
    if (kind >= 1 && kind <= 4) {
        float t = vParams.y;
        float d = abs(radius - (vHalf.x - t * 0.5)) - t * 0.5; // a ring's or a spinner's
        if (kind == 1) {
            float r = min(t, min(vHalf.x, vHalf.y));
            vec2 q = abs(vLocal) - vHalf + vec2(r);
            d = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
        } else if (kind == 2) {
            d = radius - vHalf.x;
        }
        float aa = max(length(fwidth(vLocal)), 1e-4);
        color.a *= clamp(0.5 - d / aa, 0.0, 1.0);
        if (kind == 4) {
            float a = atan(vLocal.y, vLocal.x) / 6.2831853 + 0.5;
            color.a *= smoothstep(0.0, 0.85, a);
        }
    } else if (kind == 5) {
        float d = texture(uAtlas, vUv / vec2(textureSize(uAtlas, 0))).r;
        float w = max(fwidth(d) * 0.75, 1e-3);
        float fill = smoothstep(0.5 - w, 0.5 + w, d);
        float outline = vParams.z;
        if (outline > 0.0) {
            float edge = smoothstep(0.5 - outline - w, 0.5 - outline + w, d);
            color.rgb = mix(vec3(0.05, 0.05, 0.1), color.rgb, fill);
            color.a *= edge;
        } else {
            color.a *= fill;
        }
    } else if (kind == 6) {
        float r = radius / max(vHalf.x, 1e-4);
        color.a *= 1.0 - smoothstep(0.35, 1.0, r);
    }
    if (color.a <= 0.002) discard;
    outColor = color;
}
)";

} // namespace

SpriteBatch::SpriteBatch() : program_("sprites", kVertex, kFragment) {
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    gl::bindVertexArray(vao_);
    gl::bindBuffer(GL_ARRAY_BUFFER, vbo_);
    const auto attrib = [](GLuint index, GLint size, std::size_t offset) {
        glEnableVertexAttribArray(index);
        glVertexAttribPointer(index, size, GL_FLOAT, GL_FALSE, sizeof(Quad), reinterpret_cast<void*>(offset));
        glVertexAttribDivisor(index, 1);
    };
    for (GLuint corner = 0; corner < 4; ++corner)
        attrib(corner, 3, offsetof(Quad, corners) + corner * sizeof(glm::vec3));
    attrib(4, 2, offsetof(Quad, half));
    attrib(5, 4, offsetof(Quad, color));
    attrib(6, 4, offsetof(Quad, uv));
    attrib(7, 4, offsetof(Quad, params));
    gl::bindVertexArray(0);
}

SpriteBatch::~SpriteBatch() {
    gl::deleteBuffer(vbo_);
    gl::deleteVertexArray(vao_);
}

void SpriteBatch::shape(glm::vec3 centre, glm::vec3 right, glm::vec3 up, glm::vec2 half, glm::vec4 color,
                        SpriteKind kind, float param) {
    Quad& q = quads_.emplace_back();
    const glm::vec2 side[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 4; ++i) {
        const glm::vec2 local = side[i] * half;
        q.corners[i] = centre + right * local.x + up * local.y;
    }
    q.half = half;
    q.color = color;
    q.uv = glm::vec4(0);
    q.params = {static_cast<float>(kind), param, 0, 0};
}

void SpriteBatch::rect(float x, float y, float w, float h, glm::vec4 color, SpriteKind kind, float param,
                       float angle) {
    const glm::vec3 right(std::cos(angle), std::sin(angle), 0);
    const glm::vec3 up(-right.y, right.x, 0);
    shape({x + w * 0.5f, y + h * 0.5f, 0}, right, up, {w * 0.5f, h * 0.5f}, color, kind, param);
}

void SpriteBatch::glyph(const glm::vec3 corners[4], glm::vec2 uv0, glm::vec2 uv1, glm::vec4 color,
                        float outline) {
    quads_.push_back({{corners[0], corners[1], corners[2], corners[3]},
                      {1, 1},
                      color,
                      {uv0.x, uv1.y, uv1.x, uv0.y},
                      {static_cast<float>(SpriteKind::Text), 0, outline, 0}});
}

void SpriteBatch::triangle(glm::vec2 a, glm::vec2 b, glm::vec2 c, glm::vec4 color) {
    quads_.push_back({{{a, 0}, {b, 0}, {c, 0}, {c, 0}},
                      {1, 1},
                      color,
                      glm::vec4(0),
                      {static_cast<float>(SpriteKind::Solid), 0, 0, 0}});
}

void SpriteBatch::flush(const glm::mat4& viewProjection, GLuint atlas) {
    if (quads_.empty()) return;
    program_.use();
    program_.set("uViewProjection", viewProjection);
    gl::bindTexture(0, atlas);
    program_.set("uAtlas", 0);
    gl::bindVertexArray(vao_);
    gl::bindBuffer(GL_ARRAY_BUFFER, vbo_);
    if (quads_.size() > capacity_) {
        capacity_ = quads_.size() * 2;
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(capacity_ * sizeof(Quad)), nullptr,
                     GL_DYNAMIC_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(quads_.size() * sizeof(Quad)), quads_.data());
    // The array stays bound: every other draw binds its own first.
    glDrawArraysInstanced(GL_TRIANGLES, 0, 6, static_cast<GLsizei>(quads_.size()));
    quads_.clear();
}
