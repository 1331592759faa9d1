/*
 * Saves linked GL programs to disk and loads them back, one file per combination of driver and
 * source. store() writes the fields in the order load() reads them, and both reach the same file
 * through keyOf() and fileFor(). load() checks everything before handing a binary to the driver
 * and answers false on any mismatch, which tells the caller to compile. The browser build has
 * stubs that do the same as a cache that is always empty.
 */
#include "platform/render/ProgramCache.h"

#ifdef __EMSCRIPTEN__

bool ProgramCache::load(GLuint, const std::string&) {
    return false;
}
void ProgramCache::prepare(GLuint) {}
void ProgramCache::store(GLuint, const std::string&) {}

#else

#include "platform/OutputFile.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Eight characters with no terminating zero, so its size is passed wherever it is used.
constexpr char kMagic[8] = {'r', 'i', 'n', 'g', 'o', 'u', 't', '2'};
// Far above any program's binary; a larger file is not read.
constexpr std::size_t kMaxFileBytes = 16u << 20;

bool supported() {
    // Worked out on the first call and kept, so a GL context must be current by then.
    static const bool yes = [] {
        if (glIsDesktop() && epoxy_gl_version() < 41 && !epoxy_has_gl_extension("GL_ARB_get_program_binary"))
            return false;
        // The functions can exist while the driver offers no format at all; then nothing could be
        // saved.
        GLint formats = 0;
        glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
        return formats > 0;
    }();
    return yes;
}

std::string text(GLenum name) {
    const auto* value = reinterpret_cast<const char*>(glGetString(name));
    // glGetString gives null on an error, and a std::string must not be built from null.
    return value ? value : "";
}

// The driver and the source: a binary is only good for the same of both.
std::string keyOf(const std::string& source) {
    // A driver update that changes its version string changes the key and so the file name;
    // entries under the old name are not removed here.
    return text(GL_VENDOR) + "\n" + text(GL_RENDERER) + "\n" + text(GL_VERSION) + "\n" + source;
}

// Passing an earlier result as h continues that hash, as if the two texts were one; digestOf()
// chains its three pieces this way.
std::uint64_t fnv1a(std::string_view s, std::uint64_t h = 1469598103934665603ull) {
    for (const unsigned char c : s)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

fs::path folder() {
    // A relative XDG_CACHE_HOME is ignored, as the XDG rules ask, and HOME is tried next. With
    // neither, the empty path turns caching off.
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg && fs::path(xdg).is_absolute())
        return fs::path(xdg) / "ringout" / "programs";
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".cache" / "ringout" / "programs";
    return {};
}

// The name is only a hash of the key. Should two keys share one, the full key inside the file
// tells them apart: load() refuses the other's entry and the next store() replaces it.
fs::path fileFor(const std::string& key) {
    const fs::path dir = folder();
    if (dir.empty()) return {};
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.bin", static_cast<unsigned long long>(fnv1a(key)));
    return dir / name;
}

// File: magic, key length, key, binary format, binary length, the digest of
// key, format and binary, binary. The digest ties the binary to this key, so
// a binary spliced in from another entry is never handed to the driver.
template <typename T> void put(std::string& out, const T& value) {
    // Raw bytes in the machine's own order, so T must be a plain value such as an integer.
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}
template <typename T> bool take(std::string_view& in, T& value) {
    // Too few bytes left: both the view and the value stay untouched.
    if (in.size() < sizeof value) return false;
    std::memcpy(&value, in.data(), sizeof value);
    in.remove_prefix(sizeof value);
    return true;
}

std::uint64_t digestOf(const std::string& key, std::uint32_t format, std::string_view binary) {
    std::string formatBytes;
    put(formatBytes, format);
    return fnv1a(binary, fnv1a(formatBytes, fnv1a(key)));
}

// A regular file of at most kMaxFileBytes; anything else (a link, a FIFO, a
// device, a folder) is passed over without blocking on it.
std::optional<std::string> readEntry(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> data;
    // The opened descriptor is examined, not the path, so what is checked is the very file that is
    // read.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        static_cast<std::uint64_t>(st.st_size) <= kMaxFileBytes) {
        std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
        std::size_t done = 0;
        // A read may return less than asked or be interrupted by a signal, so it repeats until the
        // buffer is full. If the file has shrunk meanwhile, the count falls short and nothing is
        // returned.
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        if (done == bytes.size()) data = std::move(bytes);
    }
    ::close(fd);
    return data;
}

} // namespace

bool ProgramCache::load(GLuint program, const std::string& source) {
    if (!supported()) return false;
    const std::string key = keyOf(source);
    const fs::path file = fileFor(key);
    if (file.empty()) return false;
    const std::optional<std::string> entry = readEntry(file);
    if (!entry) return false;
    std::string_view in = *entry;
    std::uint64_t keyLength = 0, length = 0, digest = 0;
    std::uint32_t format = 0;
    if (!in.starts_with(std::string_view(kMagic, sizeof kMagic))) return false;
    in.remove_prefix(sizeof kMagic);
    // The stored length must equal the expected one before the key is skipped. On a file cut
    // short, substr yields fewer characters and the comparison fails.
    if (!take(in, keyLength) || keyLength != key.size() || in.substr(0, key.size()) != key) return false;
    in.remove_prefix(key.size());
    // Once these fields are taken, the view holds the binary alone. Its length must match exactly,
    // so a file cut short or with bytes added is refused.
    if (!take(in, format) || !take(in, length) || !take(in, digest) || length == 0 || length != in.size() ||
        digest != digestOf(key, format, in))
        return false;
    glProgramBinary(program, format, in.data(), static_cast<GLsizei>(length));
    GLint ok = 0;
    // The driver can still reject a binary that passed every check, so its link status decides.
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
    std::string binary(static_cast<std::size_t>(length), '\0');
    GLenum format = 0;
    GLsizei written = 0;
    glGetProgramBinary(program, length, &written, &format, binary.data());
    if (written <= 0) return;
    // The driver may write fewer bytes than it announced; the unused tail must not enter the
    // length or the digest.
    binary.resize(static_cast<std::size_t>(written));
    const std::string key = keyOf(source);
    const fs::path file = fileFor(key);
    if (file.empty()) return;
    std::string entry(kMagic, sizeof kMagic);
    // Fixed-width types here must match those load() takes, field by field. A change of layout
    // needs a new magic, so that older files are refused.
    put(entry, static_cast<std::uint64_t>(key.size()));
    entry += key;
    put(entry, static_cast<std::uint32_t>(format));
    put(entry, static_cast<std::uint64_t>(binary.size()));
    put(entry, digestOf(key, static_cast<std::uint32_t>(format), binary));
    entry += binary;
    // The limit readEntry() applies: a larger entry would be written but not read back.
    if (entry.size() > kMaxFileBytes) return;

    std::error_code error;
    // With an error code passed, a folder that cannot be made does not throw; caching is optional,
    // so the code is not examined.
    fs::create_directories(file.parent_path(), error);
    replaceFile(file, file.string() + ".partial", entry, 0600);
}

#endif
