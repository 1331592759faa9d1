/*
 * Seeds the runtime, loads the arena into a new engine and runs the simulator's frame loop with
 * autoplay, counting frames as it goes.
 */
#include "bench/headless_match.h"

#include "app/sim/Autoplay.h"
#include "app/sim/Simulator.h"
#include "app/sim/TraceWriter.h"

#include <memory>
#include <optional>

double playHeadlessMatch(Runtime& runtime, int arena, const std::filesystem::path* tracePath) {
    runtime.random().setSeed(7);
    Engine engine(runtime);
    std::optional<OutputFile> traceFile;
    // Declared after traceFile so that it is destroyed first, while the file it was given still
    // exists.
    std::unique_ptr<TraceWriter> trace;
    if (tracePath) {
        traceFile.emplace(*tracePath, "trace");
        trace = std::make_unique<TraceWriter>(*traceFile, engine, 1);
    }
    engine.loadScene(arena);
    if (trace) trace->header(arena, 7, 60, engine.scene().fixedStep());
    // The simulator's own loop, up to the frame the results show.
    Autoplay autoplay;
    FrameLoop loop;
    loop.afterResults = 0;
    loop.autoplay = &autoplay;
    loop.trace = trace.get();
    unsigned long long frames = 0;
    loop.afterFrame = [&] { ++frames; };
    runFrames(engine, loop);
    // Game time, not wall time: 600 frames at 60 fps are 10 s.
    return static_cast<double>(frames) / loop.fps;
}
