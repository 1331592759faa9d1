/*
 * Builds a GLSL program, from a cached binary when one loads and otherwise by compiling and
 * linking, then filters out redundant state calls. The name of the current program is shared by
 * all GlProgram objects, while each object remembers its own uniform locations and values. The
 * set() overloads go through changed(), which records a value as sent before the GL call happens.
 * Call use() before set(), because glUniform writes to whichever program is current.
 */
#include "platform/render/GlProgram.h"

#include "platform/render/ProgramCache.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace {

// The program last made current through use(); a deleted one is forgotten,
// since its name may be given to the next program made.
GLuint current = 0;

void release(GLuint id) {
    if (!id) return;
    if (current == id) current = 0;
    glDeleteProgram(id);
}

// The version directive has to be the first line, and extension directives must precede ordinary
// declarations, so the preamble goes between the version and the precision statements.
std::string header(const std::string& preamble = {}) {
    if (glIsDesktop()) return "#version 330 core\n" + preamble;
    return "#version 300 es\n" + preamble + "precision highp float;\nprecision highp sampler2DShadow;\n";
}

// The caller owns the returned shader. On failure the log is read before the shader is deleted,
// since it goes with it.
GLuint compile(const std::string& name, GLenum kind, const std::string& source) {
    const char* text = source.c_str();
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        glDeleteShader(shader);
        throw std::runtime_error("shader " + name + (kind == GL_VERTEX_SHADER ? " (vertex)" : " (fragment)") +
                                 ": " + log);
    }
    return shader;
}

} // namespace

GlProgram::GlProgram(const std::string& name, const char* vertexSource, const char* fragmentSource,
                     const std::string& vertexPreamble) {
    const std::string vertex = header(vertexPreamble) + vertexSource, fragment = header() + fragmentSource;
    // The cache is given the full text, headers included, so a changed preamble or GL flavour
    // counts as a different program. The zero byte marks where one source ends and the other
    // begins.
    const std::string both = vertex + '\0' + fragment;
    id_ = glCreateProgram();
    if (ProgramCache::load(id_, both)) return;
    // A refused binary leaves the program unlinked; start again from source.
    glDeleteProgram(id_);
    const GLuint vs = compile(name, GL_VERTEX_SHADER, vertex);
    GLuint fs = 0;
    // If the fragment shader fails, the vertex shader already made has to be freed before the
    // exception leaves.
    try {
        fs = compile(name, GL_FRAGMENT_SHADER, fragment);
    } catch (...) {
        glDeleteShader(vs);
        throw;
    }
    id_ = glCreateProgram();
    ProgramCache::prepare(id_);
    glAttachShader(id_, vs);
    glAttachShader(id_, fs);
    glLinkProgram(id_);
    // A shader still attached is only marked for deletion and goes away with the program, so both
    // can be released before the link result is known.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(id_, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetProgramInfoLog(id_, sizeof log, nullptr, log);
        // A constructor that throws does not get its destructor run, so the program must be
        // deleted here.
        glDeleteProgram(id_);
        id_ = 0;
        throw std::runtime_error("shader " + name + " (link): " + log);
    }
    ProgramCache::store(id_, both);
}

GlProgram::~GlProgram() {
    release(id_);
}

// The source is left with id 0, which release() ignores, so the program is deleted once. The
// shared current name stays right because the GL name itself has not changed.
GlProgram::GlProgram(GlProgram&& other) noexcept
    : id_(std::exchange(other.id_, 0)), uniforms_(std::move(other.uniforms_)) {}

GlProgram& GlProgram::operator=(GlProgram&& other) noexcept {
    // Without this test, self-assignment would delete the program it is meant to keep.
    if (this != &other) {
        release(id_);
        id_ = std::exchange(other.id_, 0);
        uniforms_ = std::move(other.uniforms_);
    }
    return *this;
}

void GlProgram::use() const {
    if (current == id_) return;
    current = id_;
    glUseProgram(id_);
}

GlProgram::Uniform& GlProgram::uniformOf(const char* name) {
    auto it = uniforms_.find(name);
    // A name the program lacks is stored too, with location -1, so GL is asked once per name. A
    // new entry starts as not known, which makes its first value go out whatever it is.
    if (it == uniforms_.end())
        it = uniforms_.emplace(name, Uniform{glGetUniformLocation(id_, name), {}, false}).first;
    return it->second;
}

GLint GlProgram::uniform(const char* name) {
    return uniformOf(name).location;
}

void GlProgram::bindBlock(const char* name, GLuint binding) {
    const GLuint index = glGetUniformBlockIndex(id_, name);
    // A block the program does not have is skipped quietly, so one caller can bind the same blocks
    // on differing programs.
    if (index != GL_INVALID_INDEX) glUniformBlockBinding(id_, index, binding);
}

GLint GlProgram::changed(const char* name, const float* value, std::size_t count) {
    Uniform& u = uniformOf(name);
    // Compares just the first `count` of the 16 held floats, 3 for a vec3. The cached values stay
    // true while other programs are in use, because GL keeps uniform values in the program object.
    if (u.location < 0 || (u.known && std::equal(value, value + count, u.held.begin()))) return -1;
    std::copy(value, value + count, u.held.begin());
    u.known = true;
    return u.location;
}

void GlProgram::set(const char* name, int value) {
    const auto held = static_cast<float>(value); // sampler units and flags: exact as floats
    if (const GLint at = changed(name, &held, 1); at >= 0) glUniform1i(at, value);
}

void GlProgram::set(const char* name, float value) {
    if (const GLint at = changed(name, &value, 1); at >= 0) glUniform1f(at, value);
}

void GlProgram::set(const char* name, const glm::vec2& value) {
    if (const GLint at = changed(name, &value[0], 2); at >= 0) glUniform2fv(at, 1, &value[0]);
}

void GlProgram::set(const char* name, const glm::vec3& value) {
    if (const GLint at = changed(name, &value[0], 3); at >= 0) glUniform3fv(at, 1, &value[0]);
}

void GlProgram::set(const char* name, const glm::vec4& value) {
    if (const GLint at = changed(name, &value[0], 4); at >= 0) glUniform4fv(at, 1, &value[0]);
}

// glm stores matrices as contiguous columns, so the address of the first element reaches all nine
// floats and no transpose is needed.
void GlProgram::set(const char* name, const glm::mat3& value) {
    if (const GLint at = changed(name, &value[0][0], 9); at >= 0)
        glUniformMatrix3fv(at, 1, GL_FALSE, &value[0][0]);
}

// Sixteen floats is the most `held` has room for.
void GlProgram::set(const char* name, const glm::mat4& value) {
    if (const GLint at = changed(name, &value[0][0], 16); at >= 0)
        glUniformMatrix4fv(at, 1, GL_FALSE, &value[0][0]);
}
