// A scene file from the fuzzer, next to the shipped templates: checked as
// `ringout check` does (which builds it and bakes its navigation mesh).
#include "fuzz/FuzzFiles.h"
#include "platform/SceneFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (fuzz::copyShipped("templates.json"), true);
    (void)ready;
    const auto file = fuzz::write("scene.json", data, size);
    try {
        checkSceneFile(file);
    } catch (const SceneError&) {
    }
    return 0;
}
