// A program sends a uniform only when its value changes and is made current
// only when another is; what it holds must still be what was last set.
#include "platform/render/GlProgram.h"

#include "support/GlContext.h"

namespace {

constexpr const char* kVertex = "uniform float uA;\nuniform vec4 uB;\n"
                                "void main() { gl_Position = vec4(uA) + uB; }\n";
constexpr const char* kFragment = "out vec4 colour;\nvoid main() { colour = vec4(1); }\n";

class GlPrograms : public GlContext {
  protected:
    static GLuint current() {
        GLint id = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &id);
        return static_cast<GLuint>(id);
    }
    static float held(GlProgram& program, const char* name) {
        float value[4] = {};
        glGetUniformfv(program.id(), program.uniform(name), value);
        return value[0];
    }
};

TEST_F(GlPrograms, EachProgramHoldsWhatWasLastSetAcrossTheOthers) {
    GlProgram a("a", kVertex, kFragment), b("b", kVertex, kFragment);
    a.use();
    a.set("uA", 1.0f);
    b.use();
    b.set("uA", 1.0f); // the same value, but another program: it must still reach b
    EXPECT_EQ(held(b, "uA"), 1.0f);
    a.use();
    EXPECT_EQ(current(), a.id());
    a.set("uA", 2.0f);
    a.set("uA", 1.0f); // back to a value it held before
    EXPECT_EQ(held(a, "uA"), 1.0f);
    a.set("uB", glm::vec4(0.5f));
    a.set("uNotThere", 3.0f); // no such uniform: nothing is sent, nothing fails
    EXPECT_EQ(held(a, "uB"), 0.5f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
