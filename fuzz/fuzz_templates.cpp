// A template file from the fuzzer: checked on its own, then used by a
// shipped arena, which is loaded with it.
#include "fuzz/FuzzFiles.h"
#include "platform/Runtime.h"
#include "platform/Scene.h"
#include "platform/SceneFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::checkBeside("arena0.json", "templates.json", data, size);
    Settings settings{std::filesystem::path{}};
    Runtime runtime(settings, {});
    Scene scene(runtime);
    try {
        loadSceneFile(scene, fuzz::scratch() / "arena0.json");
    } catch (const SceneError&) {
    }
    return 0;
}
