// Replay files: what they keep survives the trip through the file; a played
// replay gives the same match every time, and `ringout replay --verify` names
// the first frame that departs; a file that cannot be played says why.
#include "app/cli/Paths.h"
#include "app/sim/Replay.h"
#include "app/sim/Replayer.h"
#include "match/GameComponents.h"
#include "platform/Engine.h"
#include "platform/Settings.h"
#include "support/BinaryRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> arenas() {
    return loadBuildList(RINGOUT_SCENE_DIR);
}

// A first-arena match as a script would play it: Play at once, the clock
// started at 7 s, the stick swept round from 8 s on, at a fixed 60 steps a second.
Replay scriptedReplay(int seconds) {
    Replay r;
    r.build = simulationDigest(arenas());
    r.arena = 0;
    r.seed = 5;
    Random random(5);
    r.random = random.state();
    r.name = "Zoë";
    for (int i = 0; i < seconds * 60; ++i) {
        ReplayFrame f;
        f.step = 1.0f / 60;
        if (i == 0) f.presses.push_back({"searchMatch", "", true});
        if (i == 7 * 60) f.presses.push_back({"startGame", "", false});
        if (i >= 8 * 60) {
            f.held = true;
            f.horizontal = snapToGrain(static_cast<float>((i % 200) - 100) / 100, kReplayAxisGrain);
            f.vertical = i % 300 < 150 ? 1 : -0.3f;
        }
        r.frames.push_back(f);
    }
    return r;
}

// Plays the replay and writes what it came to into its checks, as the window's recorder does.
void record(Replay& r) {
    registerGameComponents();
    Settings settings({});
    settings.setString("username", r.name);
    Runtime runtime(settings, arenas());
    runtime.random().setState(r.random);
    Engine engine(runtime);
    engine.loadScene(r.arena);
    for (std::size_t i = 0; i < r.frames.size(); ++i) {
        Replay one = r;
        one.frames.assign(r.frames.begin() + static_cast<long>(i),
                          r.frames.begin() + static_cast<long>(i) + 1);
        one.checkpoints.clear();
        playReplay(engine, one, nullptr);
        const std::uint64_t digest = matchDigest(engine);
        r.frames[i].check = static_cast<std::uint8_t>(digest);
        if (i % Replay::kCheckpointEvery == 0 || i + 1 == r.frames.size())
            r.checkpoints.push_back({static_cast<std::uint32_t>(i), digest});
    }
    r.standings = standingsDigest(engine);
}

struct ReplayFiles : BinaryTest {
    ReplayFiles() : BinaryTest("ringout-replay-") {}
    fs::path write(const std::string& name, const std::string& bytes) {
        const fs::path p = dir / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
};

TEST(Replay, EveryFieldSurvivesTheFile) {
    Replay r = scriptedReplay(2);
    r.difficulty = 2;
    r.random = {1, 2, 3, 0xffffffffffffffffull};
    // Steps and axes off the grains, and steps that change every frame.
    r.frames[3].step = 0.016713f;
    r.frames[4].step = snapToGrain(0.0171f, kReplayStepGrain);
    r.frames[5].horizontal = -0.333333f;
    r.frames[6].vertical = snapToGrain(-0.7f, kReplayAxisGrain);
    r.frames[7].presses.push_back({"saveUserName", std::string(300, 'x'), false});
    r.frames[8].check = 0xab;
    r.frames[9].horizontal = -0.0f; // a stick at rest left of centre: atan2 tells it from +0
    r.checkpoints = {{0, 42}, {100, 0xfedcba9876543210ull}};
    r.standings = 77;
    const Replay back = decodeReplay(encodeReplay(r), r.build);
    EXPECT_EQ(back.arena, r.arena);
    EXPECT_EQ(back.seed, r.seed);
    EXPECT_EQ(back.random, r.random);
    EXPECT_EQ(back.difficulty, 2);
    EXPECT_EQ(back.name, r.name);
    ASSERT_EQ(back.frames.size(), r.frames.size());
    for (std::size_t i = 0; i < r.frames.size(); ++i) {
        EXPECT_EQ(back.frames[i].step, r.frames[i].step) << i;
        EXPECT_EQ(back.frames[i].held, r.frames[i].held) << i;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(back.frames[i].horizontal),
                  std::bit_cast<std::uint32_t>(r.frames[i].horizontal))
            << i;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(back.frames[i].vertical),
                  std::bit_cast<std::uint32_t>(r.frames[i].vertical))
            << i;
        EXPECT_EQ(back.frames[i].check, r.frames[i].check) << i;
        ASSERT_EQ(back.frames[i].presses.size(), r.frames[i].presses.size()) << i;
    }
    // Texts are kept to 256 bytes.
    EXPECT_EQ(back.frames[7].presses[0].text, std::string(256, 'x'));
    EXPECT_EQ(back.frames[0].presses[0].action, "searchMatch");
    EXPECT_TRUE(back.frames[0].presses[0].afterSetups);
    EXPECT_EQ(back.checkpoints.size(), 2u);
    EXPECT_EQ(back.checkpoints[1].digest, 0xfedcba9876543210ull);
    EXPECT_EQ(back.standings, 77u);
}

TEST(Replay, ARealTimeMatchIsAFewTensOfKilobytes) {
    // 100 s at a display's jittery 60 Hz, the stick moving every frame.
    Replay r = scriptedReplay(100);
    for (std::size_t i = 0; i < r.frames.size(); ++i) {
        r.frames[i].step =
            snapToGrain(1.0f / 60 + static_cast<float>(i * 7919 % 41 - 20) * 1e-5f, kReplayStepGrain);
        r.frames[i].horizontal = snapToGrain(std::sin(static_cast<float>(i) * 0.05f), kReplayAxisGrain);
        r.frames[i].vertical = snapToGrain(std::cos(static_cast<float>(i) * 0.05f), kReplayAxisGrain);
        r.frames[i].check = static_cast<std::uint8_t>(i * 31);
    }
    const std::size_t bytes = encodeReplay(r).size();
    std::printf("a 100 s match with a moving stick: %zu bytes\n", bytes);
    EXPECT_LT(bytes, 64u * 1024);
}

TEST_F(ReplayFiles, TheReplayPlaysAsRecordedAndVerifyNamesTheFirstFrameThatDeparts) {
    Replay r = scriptedReplay(20);
    record(r);
    const fs::path file = write("match.ringout-replay", encodeReplay(r));
    BinaryOutcome o = run("replay", file.string() + " --verify --trace " + (dir / "a.jsonl").string());
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("verify: the match plays as recorded"), std::string::npos) << o.out;
    // The same file, the same trace.
    o = run("replay", file.string() + " --trace " + (dir / "b.jsonl").string());
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(slurp(dir / "a.jsonl"), slurp(dir / "b.jsonl"));
    EXPECT_NE(slurp(dir / "a.jsonl").find("\"name\":\"punch\""), std::string::npos) << "the match was played";

    // The stick recorded otherwise from a frame with your fighter in play (a while after its
    // first spawn past frame 800): the checks from then on no longer hold.
    const std::string trace = slurp(dir / "a.jsonl");
    const std::size_t spawn = trace.find("\"name\":\"spawn\",\"i\":0,", trace.find("\"frame\":800,"));
    ASSERT_NE(spawn, std::string::npos);
    const std::size_t frameAt = trace.rfind("\"frame\":", spawn) + 8;
    const long from = std::stol(trace.substr(frameAt)) + 10;
    Replay changed = r;
    for (auto i = static_cast<std::size_t>(from); i < changed.frames.size(); ++i)
        changed.frames[i].horizontal = -changed.frames[i].horizontal;
    o = run("replay", write("changed.ringout-replay", encodeReplay(changed)).string() + " --verify");
    EXPECT_EQ(o.status, 1);
    // The fighter turns in the step that reads the stick; the checks see it from there on.
    const std::size_t at = o.out.find("verify: frame ");
    ASSERT_NE(at, std::string::npos) << o.out;
    const long frame = std::stol(o.out.substr(at + 14));
    EXPECT_GE(frame, from);
    EXPECT_LE(frame, from + 2);
    EXPECT_NE(o.out.find("differs from the recording"), std::string::npos) << o.out;
}

TEST_F(ReplayFiles, AFileThatCannotBePlayedGetsOneClearError) {
    const Replay r = scriptedReplay(1);
    const std::string good = encodeReplay(r);
    std::string damaged = good;
    damaged[damaged.size() / 2] ^= 0x40;
    std::string otherVersion = good;
    otherVersion[8] = 2;
    Replay other = r;
    other.build ^= 1;
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    const Case cases[] = {
        {"damaged", damaged, "is damaged"},
        {"truncated", good.substr(0, good.size() - 100), "damaged or truncated"},
        {"cut short", good.substr(0, 10), "truncated"},
        {"another build", encodeReplay(other), "recorded by another build"},
        {"another version", otherVersion, "version 2 replay; this build plays version 1"},
        {"not a replay", "{\"arena\": 0}", "not a ringout replay"},
        {"too large", std::string(Replay::kMaxFileBytes + 1, 'R'), "larger than"},
        {"empty", "", "not a ringout replay"},
    };
    for (const Case& c : cases) {
        std::string name = c.name;
        std::replace(name.begin(), name.end(), ' ', '-');
        const fs::path file = write(name + ".ringout-replay", c.bytes);
        const BinaryOutcome o = run("replay", file.string());
        EXPECT_EQ(o.status, 1) << c.name;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << c.name << ": " << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << c.name << ": one line: " << o.err;
    }
    EXPECT_EQ(run("replay", (dir / "missing.ringout-replay").string()).status, 1);
    EXPECT_EQ(run("replay", "").status, 2);
    EXPECT_EQ(run("replay", "a b").status, 2);
}

TEST_F(ReplayFiles, TheNewestTwentyAreKept) {
    const Replay r = scriptedReplay(1);
    fs::path first;
    for (int i = 0; i < 23; ++i) {
        const fs::path saved = saveReplay(r, dir / "replays");
        ASSERT_FALSE(saved.empty());
        if (i == 0) first = saved;
    }
    int count = 0;
    for (const auto& e : fs::directory_iterator(dir / "replays")) {
        EXPECT_EQ(e.path().extension(), ".ringout-replay") << "no temporaries left: " << e.path();
        ++count;
    }
    EXPECT_EQ(count, 20);
    EXPECT_FALSE(fs::exists(first));
}

} // namespace
