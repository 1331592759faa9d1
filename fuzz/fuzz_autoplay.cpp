// A scene file from the fuzzer, loaded as arena 0 and played by autoplay for
// a few hundred frames, at a frame rate the input picks.
#include "app/sim/Autoplay.h"
#include "app/sim/FrameDriver.h"
#include "fuzz/FuzzFiles.h"
#include "platform/Engine.h"
#include "platform/SceneFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (fuzz::copyShipped("templates.json"), true);
    (void)ready;
    const auto file = fuzz::write("scene.json", data, size);
    Settings settings{std::filesystem::path{}};
    Runtime runtime(settings, {file});
    runtime.random().setSeed(size);
    Engine engine(runtime);
    try {
        engine.loadScene(0);
    } catch (const SceneError&) {
        return 0;
    }
    const float fps = size % 2 ? 10.0f : 240.0f;
    Autoplay autoplay;
    FrameDriver driver(engine);
    driver.autoplay = &autoplay;
    try {
        for (int frame = 0; frame < 300; ++frame)
            driver.frame(1.0f / fps);
    } catch (const SceneError&) {
    }
    return 0;
}
