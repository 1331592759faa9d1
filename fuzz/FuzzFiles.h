#pragma once
// What the fuzz targets share: one scratch folder per process, and the
// game's components registered once.
#include "match/GameComponents.h"
#include "platform/SceneFile.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fuzz {

// Removed when the fuzzer exits normally.
struct Scratch {
    std::filesystem::path dir;
    Scratch() : dir(std::filesystem::temp_directory_path() / ("ringout-fuzz-" + std::to_string(::getpid()))) {
        registerGameComponents();
        std::filesystem::create_directories(dir);
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

inline const std::filesystem::path& scratch() {
    static const Scratch s;
    return s.dir;
}

inline std::filesystem::path write(const std::string& name, const std::uint8_t* data, std::size_t size) {
    const auto file = scratch() / name;
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return file;
}

// A shipped scene file copied into the scratch folder, next to the fuzzed one.
inline void copyShipped(const std::string& name) {
    std::filesystem::copy_file(std::filesystem::path(RINGOUT_SCENE_DIR) / name, scratch() / name,
                               std::filesystem::copy_options::overwrite_existing);
}

// The fuzzed file written as `name` next to the shipped file `beside` (copied
// once), then checked as `ringout check` does.
inline void checkBeside(const std::string& beside, const std::string& name, const std::uint8_t* data,
                        std::size_t size) {
    static const bool ready = (copyShipped(beside), true);
    (void)ready;
    const auto file = write(name, data, size);
    try {
        checkSceneFile(file);
    } catch (const SceneError&) {
    }
}

} // namespace fuzz
