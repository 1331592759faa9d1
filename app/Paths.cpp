/*
 * Locates the scene folder and turns its build.json into an ordered list of arena paths, where the
 * position is the build index. An unusable list ends in a SceneError.
 */
#include "app/Paths.h"

#include "platform/SceneFile.h"

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

fs::path sceneDirectory() {
#ifdef __EMSCRIPTEN__
    // Preloaded with the page.
    return "/scenes";
#else
    // A variable set to an empty string counts as unset.
    if (const char* env = std::getenv("RINGOUT_SCENES"); env && *env) return env;
    return RINGOUT_SCENE_DIR;
#endif
}

std::vector<fs::path> loadBuildList(const fs::path& dir) {
    const fs::path file = dir / "build.json";
    std::ifstream in(file);
    if (!in) throw SceneError(file.string(), "", "cannot be read");
    // With exceptions turned off, malformed JSON comes back as a discarded value, which the next
    // test catches.
    const Json doc = Json::parse(in, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("scenes") || !doc["scenes"].is_array())
        throw SceneError(file.string(), "", "expected {\"scenes\": [\"arena0.json\", ...]}");
    std::vector<fs::path> out;
    for (std::size_t i = 0; i < doc["scenes"].size(); ++i) {
        const Json& entry = doc["scenes"][i];
        if (!entry.is_string())
            throw SceneError(file.string(), "/scenes/" + std::to_string(i), "expected a file name");
        // An absolute entry replaces dir altogether, by the rules of path's / operator.
        out.push_back(dir / entry.get<std::string>());
    }
    if (out.empty()) throw SceneError(file.string(), "/scenes", "lists no arena");
    return out;
}
