/*
 * Reads a levels file, checks its whole shape before a value is used, and hands out one level's
 * values or a count of them. The functions that take the file share one reader, so their loops can
 * index levels and walk parts without checking again. The full check also builds each arena under
 * each level, and errors leave as SceneError with the file and the JSON path.
 */
#include "platform/Difficulty.h"

#include "platform/InputFile.h"
#include "platform/Runtime.h"
#include "platform/Scene.h"
#include "platform/SceneFile.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace {
constexpr std::size_t kMaxLevelsBytes = 64 * 1024;

// The file's shape: each level an object of templates, each template an
// object of parts, each part an object of plain values. References and
// bindings stay the arena's: a level changes numbers and switches only.
nlohmann::json readLevels(const fs::path& file) {
    const std::string name = file.string();
    std::string problem;
    const auto text = readInputFile(file, kMaxLevelsBytes, problem);
    if (!text) throw SceneError(name, "", problem);
    auto doc = parseInputJson(*text, problem);
    if (!doc) throw SceneError(name, "", problem);
    if (!doc->is_object()) throw SceneError(name, "", "a levels file is an object of easy, normal and hard");
    for (const auto& [level, templates] : doc->items()) {
        const std::string at = "/" + level;
        if (difficultyIndex(level) < 0) throw SceneError(name, at, "unknown level (easy, normal or hard)");
        if (!templates.is_object()) throw SceneError(name, at, "a level is an object of template names");
        for (const auto& [templateName, parts] : templates.items()) {
            const std::string t = at + "/" + templateName;
            if (!parts.is_object()) throw SceneError(name, t, "expected an object of parts, as in \"set\"");
            for (const auto& [part, fields] : parts.items()) {
                const std::string p = t + "/" + part;
                if (!fields.is_object()) throw SceneError(name, p, "expected an object of fields");
                // A string at easy, then Crab, Health and max is refused here with the path
                // "/easy/Crab/Health/max".
                for (const auto& [field, value] : fields.items())
                    if (!value.is_number() && !value.is_boolean())
                        throw SceneError(name, p + "/" + field, "a level sets numbers and booleans only");
            }
        }
    }
    // Unknown names were refused above, so after this the file holds exactly the known levels. A
    // level that changes nothing is still written, as an empty object.
    for (const char* level : kDifficultyNames)
        if (!doc->contains(level)) throw SceneError(name, "", std::string("has no level \"") + level + "\"");
    return std::move(*doc);
}
} // namespace

int difficultyIndex(const std::string& name) {
    const auto it = std::find(kDifficultyNames.begin(), kDifficultyNames.end(), name);
    return it == kDifficultyNames.end() ? -1 : static_cast<int>(it - kDifficultyNames.begin());
}

Difficulty loadDifficulty(const fs::path& file, const std::string& name) {
    nlohmann::json levels = readLevels(file);
    // Must come before the indexing below: on a non-const object, levels[name] would insert a null
    // for an unknown name.
    if (!levels.contains(name)) throw SceneError(file.string(), "/" + name, "no such level");
    return {name, file.string(), std::move(levels[name])};
}

void checkDifficultyFile(const fs::path& file, const std::vector<fs::path>& arenas) {
    const nlohmann::json levels = readLevels(file);
    for (const char* name : kDifficultyNames) {
        const Difficulty level{name, file.string(), levels[name]};
        for (const fs::path& arena : arenas) {
            // A new runtime and scene for each pair of level and arena, so nothing carries over
            // from the build before.
            Settings settings(fs::path{});
            Runtime runtime(settings, {});
            runtime.setDifficulty(level);
            Scene scene(runtime);
            loadSceneFile(scene, arena);
            // A template the arena lacks has no instance that could take the values, so the name
            // itself is looked up. A level may therefore name only templates known to every arena
            // checked.
            for (const auto& [templateName, parts] : level.values.items())
                if (!scene.prefab(templateName))
                    throw SceneError(file.string(), "/" + std::string(name) + "/" + templateName,
                                     "unknown template \"" + templateName + "\" (in " +
                                         arena.filename().string() + ")");
        }
    }
}

std::string difficultySummary(const fs::path& file) {
    const nlohmann::json levels = readLevels(file);
    std::string out;
    for (const char* name : kDifficultyNames) {
        std::size_t values = 0;
        // Counts fields, not parts: a template whose two parts set 2 and 1 fields adds 3.
        for (const auto& [templateName, parts] : levels[name].items())
            for (const auto& [part, fields] : parts.items())
                values += fields.size();
        out += (out.empty() ? "" : ", ") + std::string(name) + " " +
               (values == 0 ? "none" : std::to_string(values) + (values == 1 ? " value" : " values"));
    }
    return out;
}
