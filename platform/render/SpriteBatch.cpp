/*
 * Queues textured glyphs and analytic shapes as plain triangles in one vertex list, then uploads
 * and draws them together. The queuing calls touch only the list; `flush` sends it to the buffer,
 * draws it in the order queued and empties it. Each vertex carries its kind and settings in
 * `params`, which the fragment shader reads to choose how to work out coverage, so sprites of
 * different kinds can share a draw.
 */
#include "platform/render/SpriteBatch.h"

#include "platform/render/GlState.h"

#include <cmath>
#include <cstddef>
#include <string>

namespace {

// `aParams` holds the kind in x, a shape's own parameter in y and a glyph's outline in z. `aLocal`
// and `aHalf` share one unit, which lets the fragment stage measure its distance to the shape's
// edge.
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

// Built with SPRITE_GLYPHS or SPRITE_SHAPES, a program that covers only
// glyphs or only shapes: a software rasteriser runs every branch for every
// fragment, so there each pays only for its own.
const char* kFragment = R"(
in vec2 vLocal;
in vec2 vHalf;
in vec4 vColor;
in vec2 vUv;
in vec4 vParams;
uniform sampler2D uAtlas;
layout(location = 0) out vec4 outColor;

vec4 glyph(vec4 color) {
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
    return color;
}

// atan(p.y, p.x) / 2pi + 0.5, within a fiftieth of a degree: a polynomial
// on the eighth of a turn, folded out; a software rasteriser's atan costs
// every shape's fragments far more.
float turnOf(vec2 p) {
    vec2 a = abs(p);
    float t = min(a.x, a.y) / max(max(a.x, a.y), 1e-6);
    float s = t * t;
    float r = ((-0.0464964749 * s + 0.15931422) * s - 0.327622764) * s * t + t;
    r = a.y > a.x ? 1.57079633 - r : r;
    r = p.x < 0.0 ? 3.14159265 - r : r;
    r = p.y < 0.0 ? -r : r;
    return r / 6.2831853 + 0.5;
}

// The shapes share one distance and one coverage.
vec4 shape(int kind, vec4 color) {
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
            color.a *= smoothstep(0.0, 0.85, turnOf(vLocal));
        }
    } else if (kind == 6) {
        float r = radius / max(vHalf.x, 1e-4);
        color.a *= 1.0 - smoothstep(0.35, 1.0, r);
    }
    return color;
}

void main() {
#if defined(SPRITE_GLYPHS)
    vec4 color = glyph(vColor);
#elif defined(SPRITE_SHAPES)
    vec4 color = shape(int(vParams.x + 0.5), vColor);
#else
    int kind = int(vParams.x + 0.5);
    vec4 color = kind == 5 ? glyph(vColor) : shape(kind, vColor);
#endif
    if (color.a <= 0.002) discard;
    outColor = color;
}
)";

// Rounds the kind as the fragment shader does, so the split into runs agrees with what the shader
// would choose.
bool isGlyph(const SpriteBatch::Vertex& v) {
    return static_cast<int>(v.params.x + 0.5f) == static_cast<int>(SpriteKind::Text);
}

} // namespace

// With `glyphsApart`, `program_` handles shapes alone and `glyphs_` takes the text; without it
// `program_` handles both and `glyphs_` stays empty, which is what `flush` tests.
SpriteBatch::SpriteBatch(bool glyphsApart)
    : program_(glyphsApart ? GlProgram("shape sprites", kVertex,
                                       (std::string("#define SPRITE_SHAPES\n") + kFragment).c_str())
                           : GlProgram("sprites", kVertex, kFragment)) {
    if (glyphsApart)
        glyphs_.emplace("glyph sprites", kVertex,
                        (std::string("#define SPRITE_GLYPHS\n") + kFragment).c_str());
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    // The vertex array records which buffer is bound when each attribute is set, so the buffer
    // must be bound first. Growing that buffer later keeps its name, so this layout stays valid.
    gl::bindVertexArray(vao_);
    gl::bindBuffer(GL_ARRAY_BUFFER, vbo_);
    gl::floatAttribute(0, 3, sizeof(Vertex), offsetof(Vertex, position));
    gl::floatAttribute(1, 2, sizeof(Vertex), offsetof(Vertex, local));
    gl::floatAttribute(2, 2, sizeof(Vertex), offsetof(Vertex, half));
    gl::floatAttribute(3, 4, sizeof(Vertex), offsetof(Vertex, color));
    gl::floatAttribute(4, 2, sizeof(Vertex), offsetof(Vertex, uv));
    gl::floatAttribute(5, 4, sizeof(Vertex), offsetof(Vertex, params));
    gl::bindVertexArray(0);
}

SpriteBatch::~SpriteBatch() {
    gl::deleteBuffer(vbo_);
    gl::deleteVertexArray(vao_);
}

// `right` and `up` should be unit length, or the drawn size no longer matches the `local`
// distances the shader measures. With `half` {20, 10}, corner 2 gets `local` {20, 10} and sits 20
// along `right` and 10 along `up` from the centre.
void SpriteBatch::shape(glm::vec3 centre, glm::vec3 right, glm::vec3 up, glm::vec2 half, glm::vec4 color,
                        SpriteKind kind, float param) {
    const glm::vec4 params(static_cast<float>(kind), param, 0, 0);
    const glm::vec2 corner[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    Vertex v[4];
    for (int i = 0; i < 4; ++i) {
        const glm::vec2 local = corner[i] * half;
        v[i] = {centre + right * local.x + up * local.y, local, half, color, {0, 0}, params};
    }
    // There is no index buffer, so the quad becomes two triangles that repeat corners 0 and 2.
    const int order[6] = {0, 1, 2, 0, 2, 3};
    for (const int i : order)
        vertices_.push_back(v[i]);
}

// x and y are the corner before turning; `angle` is in radians and turns the rectangle about its
// centre. For x 10, y 20, w 100, h 40 the centre is (60, 40) and the half size {50, 20}.
void SpriteBatch::rect(float x, float y, float w, float h, glm::vec4 color, SpriteKind kind, float param,
                       float angle) {
    const glm::vec3 right(std::cos(angle), std::sin(angle), 0);
    const glm::vec3 up(-right.y, right.x, 0);
    shape({x + w * 0.5f, y + h * 0.5f, 0}, right, up, {w * 0.5f, h * 0.5f}, color, kind, param);
}

// The corners must come in the order of `uv`: the first takes (`uv0.x`, `uv1.y`) and the third
// (`uv1.x`, `uv0.y`). Both are in atlas pixels, which the vertex shader divides by the atlas size.
// The local and half values are fillers that the glyph code does not read.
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

// An empty queue returns before any GL state changes. `atlas` goes to texture unit 0, the unit
// `draw` gives the sampler.
void SpriteBatch::flush(const glm::mat4& viewProjection, GLuint atlas) {
    if (vertices_.empty()) return;
    gl::bindTexture(0, atlas);
    gl::bindVertexArray(vao_);
    gl::bindBuffer(GL_ARRAY_BUFFER, vbo_);
    const std::size_t bytes = vertices_.size() * sizeof(Vertex);
    // `capacity_` counts vertices, not bytes. When 600 vertices meet a capacity of 500 the buffer
    // is made anew for 1200, so slow growth does not reallocate each time. The old contents are
    // lost, which is harmless because the whole queue is uploaded next.
    if (vertices_.size() > capacity_) {
        capacity_ = vertices_.size() * 2;
        glBufferData(GL_ARRAY_BUFFER, capacity_ * sizeof(Vertex), nullptr, GL_DYNAMIC_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, vertices_.data());
    // The array stays bound: every other draw binds its own first.
    if (!glyphs_) {
        draw(program_, viewProjection, 0, vertices_.size());
    } else {
        // In queued order, one draw a run of glyphs or of shapes.
        for (std::size_t first = 0; first < vertices_.size();) {
            // Runs are not merged across one another, since overlapping sprites must keep their
            // order. Twelve glyph vertices, six shape vertices and six more glyph vertices give
            // three draws, starting at 0, 12 and 18.
            const bool glyph = isGlyph(vertices_[first]);
            std::size_t end = first + 1;
            while (end < vertices_.size() && isGlyph(vertices_[end]) == glyph)
                ++end;
            draw(glyph ? *glyphs_ : program_, viewProjection, first, end - first);
            first = end;
        }
    }
    vertices_.clear();
}

// Uniforms belong to a program, so both are set for each run, as consecutive runs use different
// programs. `first` and `count` are in vertices.
void SpriteBatch::draw(GlProgram& program, const glm::mat4& viewProjection, std::size_t first,
                       std::size_t count) {
    program.use();
    program.set("uViewProjection", viewProjection);
    program.set("uAtlas", 0);
    glDrawArrays(GL_TRIANGLES, static_cast<GLint>(first), static_cast<GLsizei>(count));
}
