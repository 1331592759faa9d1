#include "platform/render/SpriteBatch.h"

#include "platform/render/GlState.h"

#include <cmath>
#include <cstddef>

namespace {

const char* kVertex = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec2 aLocal;
layout(location = 2) in vec2 aHalf;
layout(location = 3) in vec4 aColor;
layout(location = 4) in vec2 aUv;
layout(location = 5) in vec4 aParams;
uniform mat4 uViewProjection;
uniform sampler2D uAtlas;
out vec2 vLocal;
out vec2 vHalf;
out vec4 vColor;
out vec2 vUv;
out vec4 vParams;
void main() {
    vLocal = aLocal;
    vHalf = aHalf;
    vColor = aColor;
    vUv = aUv / vec2(textureSize(uAtlas, 0)); // atlas pixels to texture coordinates
    vParams = aParams;
    gl_Position = uViewProjection * vec4(aPosition, 1.0);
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
        float d = texture(uAtlas, vUv).r;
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
        glVertexAttribPointer(index, size, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                              reinterpret_cast<void*>(offset));
    };
    attrib(0, 3, offsetof(Vertex, position));
    attrib(1, 2, offsetof(Vertex, local));
    attrib(2, 2, offsetof(Vertex, half));
    attrib(3, 4, offsetof(Vertex, color));
    attrib(4, 2, offsetof(Vertex, uv));
    attrib(5, 4, offsetof(Vertex, params));
    gl::bindVertexArray(0);
}

SpriteBatch::~SpriteBatch() {
    gl::deleteBuffer(vbo_);
    gl::deleteVertexArray(vao_);
}

void SpriteBatch::shape(glm::vec3 centre, glm::vec3 right, glm::vec3 up, glm::vec2 half, glm::vec4 color,
                        SpriteKind kind, float param) {
    const glm::vec4 params(static_cast<float>(kind), param, 0, 0);
    const glm::vec2 corner[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    Vertex v[4];
    for (int i = 0; i < 4; ++i) {
        const glm::vec2 local = corner[i] * half;
        v[i] = {centre + right * local.x + up * local.y, local, half, color, {0, 0}, params};
    }
    const int order[6] = {0, 1, 2, 0, 2, 3};
    for (const int i : order)
        vertices_.push_back(v[i]);
}

void SpriteBatch::rect(float x, float y, float w, float h, glm::vec4 color, SpriteKind kind, float param,
                       float angle) {
    const glm::vec3 right(std::cos(angle), std::sin(angle), 0);
    const glm::vec3 up(-right.y, right.x, 0);
    shape({x + w * 0.5f, y + h * 0.5f, 0}, right, up, {w * 0.5f, h * 0.5f}, color, kind, param);
}

void SpriteBatch::glyph(const glm::vec3 corners[4], glm::vec2 uv0, glm::vec2 uv1, glm::vec4 color,
                        float outline) {
    const glm::vec4 params(static_cast<float>(SpriteKind::Text), 0, outline, 0);
    const glm::vec2 uv[4] = {{uv0.x, uv1.y}, {uv1.x, uv1.y}, {uv1.x, uv0.y}, {uv0.x, uv0.y}};
    const int order[6] = {0, 1, 2, 0, 2, 3};
    for (const int i : order)
        vertices_.push_back({corners[i], {0, 0}, {1, 1}, color, uv[i], params});
}

void SpriteBatch::triangle(glm::vec2 a, glm::vec2 b, glm::vec2 c, glm::vec4 color) {
    const glm::vec4 params(static_cast<float>(SpriteKind::Solid), 0, 0, 0);
    for (const glm::vec2 p : {a, b, c})
        vertices_.push_back({{p, 0}, {0, 0}, {1, 1}, color, {0, 0}, params});
}

void SpriteBatch::bindVertices() const {
    gl::bindVertexArray(vao_);
}

void SpriteBatch::flush(const glm::mat4& viewProjection, GLuint atlas) {
    if (vertices_.empty()) return;
    program_.use();
    program_.set("uViewProjection", viewProjection);
    gl::bindTexture(0, atlas);
    program_.set("uAtlas", 0);
    gl::bindVertexArray(vao_);
    gl::bindBuffer(GL_ARRAY_BUFFER, vbo_);
    const std::size_t bytes = vertices_.size() * sizeof(Vertex);
    if (vertices_.size() > capacity_) {
        capacity_ = vertices_.size() * 2;
        glBufferData(GL_ARRAY_BUFFER, capacity_ * sizeof(Vertex), nullptr, GL_DYNAMIC_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, vertices_.data());
    // The array stays bound: every other draw binds its own first.
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices_.size()));
    vertices_.clear();
}
