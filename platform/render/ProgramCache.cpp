#include "platform/render/ProgramCache.h"

#ifdef __EMSCRIPTEN__

bool ProgramCache::load(GLuint, const std::string&) {
    return false;
}
void ProgramCache::prepare(GLuint) {}
void ProgramCache::store(GLuint, const std::string&) {}

#else

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr char kMagic[8] = {'r', 'i', 'n', 'g', 'o', 'u', 't', '1'};

bool supported() {
    static const bool yes = [] {
        if (glIsDesktop() && epoxy_gl_version() < 41 && !epoxy_has_gl_extension("GL_ARB_get_program_binary"))
            return false;
        GLint formats = 0;
        glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
        return formats > 0;
    }();
    return yes;
}

std::string text(GLenum name) {
    const auto* value = reinterpret_cast<const char*>(glGetString(name));
    return value ? value : "";
}

// The driver and the source: a binary is only good for the same of both.
std::string keyOf(const std::string& source) {
    return text(GL_VENDOR) + "\n" + text(GL_RENDERER) + "\n" + text(GL_VERSION) + "\n" + source;
}

std::uint64_t fnv1a(const std::string& s) {
    std::uint64_t h = 1469598103934665603ull;
    for (const unsigned char c : s)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

fs::path folder() {
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg && fs::path(xdg).is_absolute())
        return fs::path(xdg) / "ringout" / "programs";
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".cache" / "ringout" / "programs";
    return {};
}

fs::path fileFor(const std::string& key) {
    const fs::path dir = folder();
    if (dir.empty()) return {};
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.bin", static_cast<unsigned long long>(fnv1a(key)));
    return dir / name;
}

// File: magic, key length, key, binary format, binary length, binary.
template <typename T> bool read(std::istream& in, T& value) {
    return static_cast<bool>(in.read(reinterpret_cast<char*>(&value), sizeof value));
}
template <typename T> void write(std::ostream& out, const T& value) {
    out.write(reinterpret_cast<const char*>(&value), sizeof value);
}

} // namespace

bool ProgramCache::load(GLuint program, const std::string& source) {
    if (!supported()) return false;
    const std::string key = keyOf(source);
    const fs::path file = fileFor(key);
    if (file.empty()) return false;
    std::ifstream in(file, std::ios::binary);
    char magic[sizeof kMagic];
    std::uint64_t keyLength = 0, length = 0;
    std::uint32_t format = 0;
    if (!in.read(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0 ||
        !read(in, keyLength) || keyLength != key.size())
        return false;
    std::string storedKey(key.size(), '\0');
    if (!in.read(storedKey.data(), static_cast<std::streamsize>(key.size())) || storedKey != key ||
        !read(in, format) || !read(in, length) || length == 0 || length > (64u << 20))
        return false;
    std::vector<char> binary(length);
    if (!in.read(binary.data(), static_cast<std::streamsize>(length))) return false;
    glProgramBinary(program, format, binary.data(), static_cast<GLsizei>(length));
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    return ok == GL_TRUE;
}

void ProgramCache::prepare(GLuint program) {
    if (supported()) glProgramParameteri(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
}

void ProgramCache::store(GLuint program, const std::string& source) {
    if (!supported()) return;
    GLint length = 0;
    glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
    if (length <= 0) return;
    std::vector<char> binary(static_cast<std::size_t>(length));
    GLenum format = 0;
    GLsizei written = 0;
    glGetProgramBinary(program, length, &written, &format, binary.data());
    if (written <= 0) return;
    const std::string key = keyOf(source);
    const fs::path file = fileFor(key);
    if (file.empty()) return;
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    // Written aside and renamed, so a reader never sees half a file.
    const fs::path partial = file.string() + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(kMagic, sizeof kMagic);
        write(out, static_cast<std::uint64_t>(key.size()));
        out.write(key.data(), static_cast<std::streamsize>(key.size()));
        write(out, static_cast<std::uint32_t>(format));
        write(out, static_cast<std::uint64_t>(written));
        out.write(binary.data(), written);
        if (!out) {
            out.close();
            fs::remove(partial, error);
            return;
        }
    }
    fs::rename(partial, file, error);
    if (error) fs::remove(partial, error);
}

#endif
