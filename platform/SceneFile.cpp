// The scene file's entry points: load, check, bake and copy a template.
#include "platform/SceneFile.h"

#include "platform/Navigation.h"
#include "platform/Runtime.h"
#include "platform/Scene.h"
#include "platform/SceneLoader.h"

#include <cstdio>

namespace fs = std::filesystem;

namespace {
// A baked mesh file that a bake would write anew.
bool outOfDate(BakedMesh baked) {
    return baked == BakedMesh::Missing || baked == BakedMesh::Stale;
}

std::string bakedMeshProblem(BakedMesh baked, const fs::path& file) {
    const std::string name = bakedMeshPath(file).filename().string();
    return "the baked navigation mesh " + name + (baked == BakedMesh::Missing ? " is missing" : " is stale") +
           ": run ringout bake " + file.string();
}
} // namespace

// Running out of memory while building is reported as a SceneError on the file's root path, so
// callers handle one kind of failure. A missing or stale baked mesh does not stop the load: it
// prints a warning.
void loadSceneFile(Scene& scene, const fs::path& file) {
    SceneLoader loader(scene);
    try {
        loader.loadFile(file);
    } catch (const std::bad_alloc&) {
        throw SceneError(file.string(), "", "too large to build");
    }
    const BakedMesh baked = scene.navigation().bakedMesh();
    // The insert comes after outOfDate, so a path enters the set when there is something to
    // report. Its second is true just the first time, which prints the warning once per path for
    // as long as the Runtime keeps its memory.
    if (outOfDate(baked) && scene.runtime().sceneFiles().reportedStale.insert(file.string()).second)
        std::fprintf(stderr, "%s: %s; baked at load instead\n", file.string().c_str(),
                     bakedMeshProblem(baked, file).c_str());
}

void checkSceneFile(const fs::path& file) {
    Settings settings(fs::path{});
    Runtime runtime(settings, {});
    Scene scene(runtime);
    SceneLoader loader(scene);
    try {
        const Json doc = SceneLoader::readJson(file);
        // A file with templates but no nodes would be refused by loadDocument, so it takes its own
        // route and ends before the mesh is looked at.
        if (SceneLoader::isTemplateFile(doc)) {
            loader.checkTemplateFile(file, doc);
            return;
        }
        loader.loadDocument(file, doc);
    } catch (const std::bad_alloc&) {
        throw SceneError(file.string(), "", "too large to build");
    }
    const BakedMesh baked = scene.navigation().bakedMesh();
    // What loadSceneFile merely warns about is a failure here.
    if (outOfDate(baked)) throw SceneError(file.string(), "/navigation", bakedMeshProblem(baked, file));
}

Json readSceneJson(const fs::path& file) {
    return SceneLoader::readJson(file);
}

BakedMesh bakeSceneFile(const fs::path& file) {
    Settings settings(fs::path{});
    Runtime runtime(settings, {});
    Scene scene(runtime);
    SceneLoader loader(scene);
    const Json doc = SceneLoader::readJson(file);
    if (SceneLoader::isTemplateFile(doc)) return BakedMesh::None;
    loader.loadDocument(file, doc);
    const BakedMesh baked = scene.navigation().bakedMesh();
    // The state was read before the write, so the caller gets Missing or Stale when a new mesh
    // file has just been saved.
    if (outOfDate(baked)) {
        try {
            scene.navigation().saveBakedMesh();
        } catch (const std::runtime_error& e) {
            throw SceneError(file.string(), "/navigation", e.what());
        }
    }
    return baked;
}

SceneNode& instantiatePrefab(Scene& scene, const Prefab& prefab, Vec3 position) {
    SceneLoader loader(scene);
    return loader.loadPrefab(prefab, position);
}
