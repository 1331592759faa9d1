// One frame of play as every driver runs it (the window, the simulator, the
// replayer): the set-ups, the script, the caller's own actions, autoplay, the
// caller's hands, then the step, all inside the trace's frame.
#include "app/cli/Paths.h"
#include "app/sim/Autoplay.h"
#include "app/sim/FrameDriver.h"
#include "app/sim/SimScript.h"
#include "app/sim/TraceWriter.h"
#include "match/GameComponents.h"
#include "platform/Engine.h"
#include "platform/OutputFile.h"
#include "platform/Settings.h"
#include "support/BinaryRun.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Drives a FrameDriver over a real engine with the built scenes and checks what its parts do and
// in what order. The callbacks append to one shared list of strings, so the order of entries shows
// the order of the calls. The first test also reads the written trace back and compares it line by
// line; the second keeps one driver and one Autoplay through a change of scene.
struct FrameDriverTest : BinaryTest {
    FrameDriverTest() : BinaryTest("ringout-frame-driver-") {}
};

TEST_F(FrameDriverTest, EachPartOfAFrameComesInItsPlaceInsideTheTracedFrame) {
    registerGameComponents();
    Settings settings({});
    Runtime runtime(settings, loadBuildList(RINGOUT_SCENE_DIR));
    Engine engine(runtime);
    OutputFile file(dir / "trace.jsonl", "trace");
    std::vector<std::string> order;
    {
        // The writer is made before the scene loads and destroyed at the end of this block, so it
        // is gone when the file is closed and read back.
        TraceWriter trace(file, engine, 1);
        engine.loadScene(0);
        // Both actions are due in frame 0. Because lift is passed to parseScript as the caller's
        // own action, it must reach afterScript and not onGameAction.
        std::istringstream text("0 saveUserName Ada\n0 lift\n");
        ScriptRunner script(parseScript(text, {"lift"}));
        script.onGameAction = [&](const ScriptAction& a) { order.push_back("script " + a.name); };
        Autoplay autoplay;
        autoplay.onPress = [&](const char* operation) {
            order.push_back(std::string("autoplay ") + operation);
        };

        FrameDriver driver(engine);
        driver.script = &script;
        driver.autoplay = &autoplay;
        driver.trace = &trace;
        driver.afterScript = [&](const std::vector<ScriptAction>& due) {
            for (const ScriptAction& a : due)
                order.push_back("own " + a.name);
        };
        // The frame count and the scene time move together: the first call sees 0 frames and time
        // 0, the second 1 frame and time 0.02.
        driver.beforeStep = [&](float dt) {
            order.push_back("hands");
            EXPECT_EQ(dt, 0.02f);
            EXPECT_NEAR(engine.scene().time(), 0.02 * static_cast<double>(driver.frames()), 1e-6)
                << "the hands come before the step";
        };
        driver.frame(0.02f);
        driver.frame(0.02f);
        EXPECT_EQ(driver.frames(), 2u);
    }
    ASSERT_TRUE(file.close()) << file.problem();
    // The script and autoplay act in the first frame only, so the second frame adds nothing but
    // its hands.
    EXPECT_EQ(order, (std::vector<std::string>{"script saveUserName", "own lift", "autoplay searchMatch",
                                               "hands", "hands"}));

    // The set-up's event, then the script's, both in frame 0, then that frame's snapshot.
    std::vector<std::string> lines;
    std::istringstream in(slurp(dir / "trace.jsonl"));
    for (std::string l; std::getline(in, l);) {
        const nlohmann::json j = nlohmann::json::parse(l);
        lines.push_back(j["type"].get<std::string>() + " " + std::to_string(j["frame"].get<int>()) +
                        (j.contains("name") ? " " + j["name"].get<std::string>() : ""));
    }
    EXPECT_EQ(lines,
              (std::vector<std::string>{"event 0 adInit", "event 0 settingsWrite", "frame 0", "frame 1"}));
}

// The window records autoplay's presses for its replays: a new arena must not lose them.
TEST_F(FrameDriverTest, AutoplayIsHeardPressingInEveryArenaItPlays) {
    registerGameComponents();
    Settings settings({});
    Runtime runtime(settings, loadBuildList(RINGOUT_SCENE_DIR));
    Engine engine(runtime);
    engine.loadScene(0);
    Autoplay autoplay;
    std::vector<std::string> heard;
    autoplay.onPress = [&](const char* operation) { heard.emplace_back(operation); };
    FrameDriver driver(engine);
    driver.autoplay = &autoplay;
    driver.frame(0.02f);
    // The same Autoplay goes on in arena 1 with the callback set before arena 0 was played, so the
    // second press must come through it too.
    engine.loadScene(1);
    driver.frame(0.02f);
    EXPECT_EQ(heard, (std::vector<std::string>{"searchMatch", "searchMatch"}));
}

} // namespace
