/*
 * Runs one frame by calling the attached helpers and hooks around the engine's step, skipping
 * those left unset.
 */
#include "app/sim/FrameDriver.h"

#include "app/sim/Autoplay.h"
#include "app/sim/SimScript.h"
#include "app/sim/TraceWriter.h"
#include "platform/Engine.h"

void FrameDriver::frame(float dt) {
    Scene& scene = engine_.scene();
    if (trace) trace->beginFrame(frames_, scene.time());
    scene.runSetups();
    // Stays empty without a script, and afterScript is still called with it.
    std::vector<ScriptAction> own;
    if (script) own = script->runDue(engine_, scene.time());
    if (afterScript) afterScript(own);
    if (autoplay) autoplay->step(engine_);
    if (beforeStep) beforeStep(dt);
    engine_.frame(dt);
    if (afterStep) afterStep(dt);
    if (trace) trace->endFrame();
    ++frames_;
}
