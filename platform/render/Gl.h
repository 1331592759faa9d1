#pragma once
// OpenGL for the renderer: desktop GL 3.3 core through libepoxy, or OpenGL ES
// 3.0 (WebGL 2) in the browser. The renderer keeps to calls both offer.
#ifdef __EMSCRIPTEN__
#include <GLES3/gl3.h>
inline bool glIsDesktop() {
    return false;
}
#else
#include <epoxy/gl.h>
inline bool glIsDesktop() {
    return epoxy_is_desktop_gl();
}
#endif
