#pragma once
// A linked GLSL program. Sources are written once for OpenGL 3.3 core and
// OpenGL ES 3.0: the version line and precision are prepended here.
#include "platform/render/Gl.h"

#include <glm/glm.hpp>

#include <array>
#include <string>
#include <unordered_map>

class GlProgram {
  public:
    GlProgram() = default;
    // Throws std::runtime_error with the compiler's log on failure.
    // `vertexPreamble` goes right after the vertex shader's version line,
    // where extensions are named.
    GlProgram(const std::string& name, const char* vertexSource, const char* fragmentSource,
              const std::string& vertexPreamble = {});
    ~GlProgram();
    GlProgram(GlProgram&& other) noexcept;
    GlProgram& operator=(GlProgram&& other) noexcept;
    GlProgram(const GlProgram&) = delete;
    GlProgram& operator=(const GlProgram&) = delete;

    // Makes the program current; nothing is sent when it already is.
    void use() const;
    GLint uniform(const char* name);
    // Reads the uniform block `name`, if the program has it, from buffer binding `binding`.
    void bindBlock(const char* name, GLuint binding);
    GLuint id() const { return id_; }
    // Uniform writes that send nothing when the program already holds the
    // value, or when the program has no such uniform.
    void set(const char* name, int value);
    void set(const char* name, float value);
    void set(const char* name, const glm::vec2& value);
    void set(const char* name, const glm::vec3& value);
    void set(const char* name, const glm::vec4& value);
    void set(const char* name, const glm::mat3& value);
    void set(const char* name, const glm::mat4& value);

  private:
    // A uniform's location and the value last sent to it. Kept by name: a
    // driver may number locations from a thousand up.
    struct Uniform {
        GLint location;
        std::array<float, 16> held;
        bool known;
    };
    Uniform& uniformOf(const char* name);
    // The location of `name` when `value` (of `count` floats) is not what it holds, else -1.
    GLint changed(const char* name, const float* value, std::size_t count);

    GLuint id_ = 0;
    std::unordered_map<std::string, Uniform> uniforms_;
};
