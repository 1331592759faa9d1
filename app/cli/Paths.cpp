/*
 * Finds the scene folder, reads its build list and difficulty levels, and checks an arena index
 * against the list. The readers report trouble by throwing SceneError; loadArenas is the layer
 * that turns this into a message and an exit status.
 */
#include "app/cli/Paths.h"

#include "platform/InputFile.h"
#include "platform/SceneFile.h"

#include <cstdlib>
#include <iostream>

namespace fs = std::filesystem;

fs::path sceneDirectory() {
#ifdef __EMSCRIPTEN__
    // Preloaded with the page.
    return "/scenes";
#else
    // An empty variable is treated like an unset one.
    if (const char* env = std::getenv("RINGOUT_SCENES"); env && *env) return env;
    return RINGOUT_SCENE_DIR;
#endif
}

std::vector<fs::path> loadBuildList(const fs::path& dir) {
    const fs::path file = dir / "build.json";
    std::string problem;
    // Reading and parsing both explain a failure through problem, which becomes the text of the
    // SceneError.
    const auto text = readInputFile(file, 64 * 1024, problem);
    if (!text) throw SceneError(file.string(), "", problem);
    const auto parsed = parseInputJson(*text, problem);
    if (!parsed) throw SceneError(file.string(), "", problem);
    const Json& doc = *parsed;
    if (!doc.is_object() || !doc.contains("scenes") || !doc["scenes"].is_array())
        throw SceneError(file.string(), "", "expected {\"scenes\": [\"arena0.json\", ...]}");
    std::vector<fs::path> out;
    for (std::size_t i = 0; i < doc["scenes"].size(); ++i) {
        const Json& entry = doc["scenes"][i];
        // An empty name would resolve to the folder itself, so it is refused with its index in the
        // error.
        if (!entry.is_string() || entry.get<std::string>().empty())
            throw SceneError(file.string(), "/scenes/" + std::to_string(i), "expected a file name");
        out.push_back(dir / entry.get<std::string>());
    }
    if (out.empty()) throw SceneError(file.string(), "/scenes", "lists no arena");
    return out;
}

Difficulty readDifficulty(const fs::path& sceneDir, const std::string& name) {
    const fs::path file = sceneDir / "difficulty.json";
    std::error_code ec;
    // Only "normal" can do without the file; other names go on to loadDifficulty. The error_code
    // form keeps exists from throwing.
    if (name == "normal" && !fs::exists(file, ec)) return {};
    return loadDifficulty(file, name);
}

int loadArenas(const std::string& who, int arena, const std::string& usage, std::vector<fs::path>& out) {
    try {
        out = loadBuildList(sceneDirectory());
    } catch (const SceneError& e) {
        std::cerr << who << ": " << e.what() << "\n";
        return 1;
    }
    // The list is never empty here, so the upper bound in the message cannot wrap. After status 2,
    // out stays filled.
    if (arena < 0 || arena >= static_cast<int>(out.size())) {
        std::cerr << who << ": --arena runs from 0 to " << out.size() - 1 << "\n" << usage;
        return 2;
    }
    return 0;
}
