#pragma once
// A linked GLSL program. Sources are written once for OpenGL 3.3 core and
// OpenGL ES 3.0: the version line and precision are prepended here.
#include "platform/render/Gl.h"

#include <string>
#include <unordered_map>

class GlProgram {
  public:
    GlProgram() = default;
    // Throws std::runtime_error with the compiler's log on failure.
    GlProgram(const std::string& name, const char* vertexSource, const char* fragmentSource);
    ~GlProgram();
    GlProgram(GlProgram&& other) noexcept;
    GlProgram& operator=(GlProgram&& other) noexcept;
    GlProgram(const GlProgram&) = delete;
    GlProgram& operator=(const GlProgram&) = delete;

    void use() const { glUseProgram(id_); }
    GLint uniform(const char* name);
    GLuint id() const { return id_; }

  private:
    GLuint id_ = 0;
    std::unordered_map<std::string, GLint> uniforms_;
};
