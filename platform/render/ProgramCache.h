#pragma once
// Linked GL programs kept on disk as the driver's own binaries, so a start
// skips compiling shaders it compiled before. Each file is keyed by the
// driver and the full source, which it holds with a digest of its binary; a
// binary the driver refuses, a file that is damaged, made for other sources,
// too large or not a regular file, or a folder that cannot be written just
// means compiling again.
// The browser has no program binaries: there both calls do nothing.
#include "platform/render/Gl.h"

#include <string>

namespace ProgramCache {

// Loads the binary for `source` into `program`; true if it linked.
bool load(GLuint program, const std::string& source);
// Before linking: asks the driver to keep the binary retrievable.
void prepare(GLuint program);
// After a successful link: writes the binary for `source`.
void store(GLuint program, const std::string& source);

} // namespace ProgramCache
