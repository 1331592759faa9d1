// The game in a real window (run under Xvfb): screenshots, the texts the
// window drew with their boxes, and the trace, checked against each other.
#include "app/sim/TraceWriter.h"
#include "support/RunGame.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const std::string kName = "Zoë Núñez’s";

struct Png {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    explicit Png(const fs::path& file) {
        int channels = 0;
        unsigned char* data = stbi_load(file.string().c_str(), &width, &height, &channels, 3);
        if (data) rgb.assign(data, data + static_cast<std::size_t>(width) * height * 3);
        stbi_image_free(data);
    }
    // Distinct colours inside a box (window pixels, top-left origin).
    std::size_t colours(double x, double y, double w, double h) const {
        std::set<unsigned> seen;
        const int x0 = std::max(0, static_cast<int>(x)), y0 = std::max(0, static_cast<int>(y));
        const int x1 = std::min(width, static_cast<int>(x + w)),
                  y1 = std::min(height, static_cast<int>(y + h));
        for (int j = y0; j < y1; ++j)
            for (int i = x0; i < x1; ++i) {
                const unsigned char* p = &rgb[(static_cast<std::size_t>(j) * width + i) * 3];
                seen.insert(p[0] << 16 | p[1] << 8 | p[2]);
            }
        return seen.size();
    }
};

class WindowRun : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "no display: run under xvfb-run";
        dir_ = fs::temp_directory_path() /
               ("ringout-window-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if (!HasFailure() && !dir_.empty()) fs::remove_all(dir_);
    }

    // Runs the game until the screenshot; returns its exit code.
    int run(const std::string& name, double after, const std::string& script = "",
            const std::string& extra = "", const std::string& env = "", const std::string& size = "540x960") {
        const std::string command = env + " RINGOUT_SETTINGS=" + (dir_ / "settings.json").string() + " " +
                                    RINGOUT_BINARY + " --size " + size + " --seed 5 --screenshot " +
                                    (dir_ / (name + ".png")).string() + " --after " + std::to_string(after) +
                                    " --texts " + (dir_ / (name + ".json")).string() + " " + extra;
        return runGame(command, dir_, name, script);
    }
    json texts(const std::string& name) const {
        std::ifstream in(dir_ / (name + ".json"));
        return json::parse(in);
    }
    static const json* find(const json& dump, const std::string& key, const std::string& value) {
        for (const json& t : dump["texts"])
            if (t.contains(key) && t[key] == value) return &t;
        return nullptr;
    }
    // "tap X Y" at the middle of a box, as fractions of the window.
    static std::string tap(double time, const json& dump, const json& box) {
        std::ostringstream s;
        s << time << " tap "
          << (box["x"].get<double>() + box["w"].get<double>() / 2) / dump["width"].get<double>() << " "
          << (box["y"].get<double>() + box["h"].get<double>() / 2) / dump["height"].get<double>() << "\n";
        return s.str();
    }
    std::string nameScript(const json& menu) const {
        const json* field = find(menu, "binding", "gameManager.saveUserName");
        const json* play = find(menu, "binding", "gameManager.searchMatch");
        EXPECT_TRUE(field && play);
        if (!field || !play) return "";
        std::string s = tap(0.3, menu, *field);
        for (int i = 0; i < 20; ++i)
            s += "0.4 key Backspace\n";
        s += "0.5 type " + kName + "\n0.6 key Return\n" + tap(0.8, menu, *play);
        return s;
    }

    // The four arenas with a three-second match in the first.
    fs::path shortMatchScenes() const {
        const fs::path scenes = dir_ / "scenes";
        fs::create_directories(scenes);
        for (const auto& entry : fs::directory_iterator(RINGOUT_SCENE_DIR))
            if (entry.path().extension() == ".json")
                fs::copy_file(entry.path(), scenes / entry.path().filename());
        std::ifstream in(scenes / "arena0.json");
        json arena = json::parse(in);
        in.close();
        bool patched = false;
        for (json& node : arena["nodes"])
            if (node.contains("components"))
                for (json& c : node["components"])
                    if (c.value("type", "") == "gameManager") {
                        c["timer"] = 3;
                        patched = true;
                    }
        EXPECT_TRUE(patched);
        std::ofstream(scenes / "arena0.json") << arena.dump();
        return scenes;
    }

    fs::path dir_;
};

TEST_F(WindowRun, MenuShowsTitleNameAndHintInsideTheWindow) {
    ASSERT_EQ(run("menu", 0.2), 0);
    const Png png(dir_ / "menu.png");
    ASSERT_EQ(png.width, 540);
    ASSERT_EQ(png.height, 960);
    EXPECT_GT(png.colours(0, 0, png.width, png.height), 500u) << "a blank or uniform image";

    const json menu = texts("menu");
    const json* field = find(menu, "binding", "gameManager.saveUserName");
    ASSERT_TRUE(field);
    EXPECT_EQ((*field)["text"], "Player");
    for (const char* node : {"Title", "Hint"}) {
        const json* t = find(menu, "node", node);
        ASSERT_TRUE(t) << node;
        EXPECT_FALSE((*t)["text"].get<std::string>().empty()) << node;
    }
    for (const json& t : menu["texts"]) {
        const double x = t["x"], y = t["y"], w = t["w"], h = t["h"];
        EXPECT_TRUE(x >= -0.5 && y >= -0.5 && x + w <= 540.5 && y + h <= 960.5) << t.dump();
        // Something is drawn in every box that has text.
        if (t.contains("text") && !t["text"].get<std::string>().empty()) {
            EXPECT_GT(png.colours(x, y, w, h), 20u) << t.dump();
        }
    }
}

TEST_F(WindowRun, ScriptedSessionDrawsWhatTheTraceRecords) {
    ASSERT_EQ(run("menu", 0.2), 0);
    const std::string script = nameScript(texts("menu"));
    ASSERT_FALSE(script.empty());

    // Matchmaking is over by 6.3 s: find the control that starts the game.
    ASSERT_EQ(run("ready", 7, script), 0);
    const json ready = texts("ready");
    const json* start = find(ready, "binding", "gameManager.startGame");
    ASSERT_TRUE(start) << ready.dump();

    // Turns near the middle so the human is on the platform at the screenshot, before the first
    // knock-outs of the opening rush.
    const std::string steer = "7.2 touch 1 0\n7.9 touch 0 -1\n";
    ASSERT_EQ(run("match", 8.5, script + tap(7, ready, *start) + steer,
                  "--trace " + (dir_ / "trace.jsonl").string()),
              0);
    std::ifstream settings(dir_ / "settings.json");
    EXPECT_EQ(json::parse(settings)["username"], kName);

    json last;
    std::ifstream trace(dir_ / "trace.jsonl");
    for (std::string line; std::getline(trace, line);) {
        json j = json::parse(line);
        fillIn(j, last);
    }
    ASSERT_FALSE(last.is_null());
    const json match = texts("match");

    // The clock is counting and the window shows the trace's clock text.
    const std::string clock = last["labels"]["timer"]["text"];
    EXPECT_NE(clock.find(':'), std::string::npos) << clock;
    const json* timer = find(match, "binding", "gameManager.startGame");
    ASSERT_TRUE(timer);
    EXPECT_EQ((*timer)["text"], clock);

    // The top three score cards and the human's are drawn top to bottom in the
    // trace's order, with the names it records; the others are not drawn.
    std::map<int, std::string> bySibling;
    for (const json& f : last["fighters"]) {
        const int sibling = f["card"]["sibling"];
        if (sibling < 3 || f["i"] == 0)
            bySibling[sibling] = f["card"]["name"];
        else
            EXPECT_EQ(find(match, "text", f["card"]["name"].get<std::string>()), nullptr)
                << f["card"]["name"];
    }
    std::vector<std::pair<double, std::string>> drawn;
    for (const auto& [sibling, name] : bySibling) {
        const json* label = find(match, "text", name);
        ASSERT_TRUE(label) << name;
        drawn.push_back({(*label)["y"].get<double>(), name});
    }
    for (std::size_t i = 1; i < drawn.size(); ++i)
        EXPECT_LT(drawn[i - 1].first, drawn[i].first) << drawn[i - 1].second << " above " << drawn[i].second;
    EXPECT_NE(find(match, "text", kName), nullptr);

    const Png png(dir_ / "match.png");
    const json* human = find(match, "text", kName);
    EXPECT_GT(png.colours((*human)["x"], (*human)["y"], (*human)["w"], (*human)["h"]), 20u);
}

TEST_F(WindowRun, ResultsAfterAShortMatch) {
    const fs::path scenes = shortMatchScenes();

    ASSERT_EQ(run("menu", 0.2, "", "", "RINGOUT_SCENES=" + scenes.string()), 0);
    const std::string script = nameScript(texts("menu"));
    ASSERT_EQ(run("ready", 7, script, "", "RINGOUT_SCENES=" + scenes.string()), 0);
    const json ready = texts("ready");
    const json* start = find(ready, "binding", "gameManager.startGame");
    ASSERT_TRUE(start);
    // The clock tapped in play and again after time-out, before the results show.
    const std::string taps = tap(7, ready, *start) + tap(8, ready, *start) + tap(10.6, ready, *start);
    const fs::path trace = dir_ / "trace.jsonl";
    ASSERT_EQ(
        run("results", 13.5, script + taps, "--trace " + trace.string(), "RINGOUT_SCENES=" + scenes.string()),
        0);
    std::ifstream traced(trace);
    int gameOvers = 0;
    for (std::string line; std::getline(traced, line);)
        gameOvers += json::parse(line).value("name", "") == "gameOver";
    EXPECT_EQ(gameOvers, 1) << "a tap on the clock after time-out played the match again";

    const json results = texts("results");
    const json* again = find(results, "binding", "gameManager.restartGame");
    ASSERT_TRUE(again) << "the results panel is not shown";
    const json* place = nullptr;
    for (const json& t : results["texts"])
        if (t.contains("text") &&
            t["text"].get<std::string>().starts_with("Congratulations !!! You Finished "))
            place = &t;
    ASSERT_TRUE(place);
    const Png png(dir_ / "results.png");
    EXPECT_GT(png.colours((*place)["x"], (*place)["y"], (*place)["w"], (*place)["h"]), 20u);
    EXPECT_NE(find(results, "text", kName), nullptr) << "the human's result card";
}

static bool overlaps(const json& a, const json& b) {
    return a["x"].get<double>() < b["x"].get<double>() + b["w"].get<double>() &&
           b["x"].get<double>() < a["x"].get<double>() + a["w"].get<double>() &&
           a["y"].get<double>() < b["y"].get<double>() + b["h"].get<double>() &&
           b["y"].get<double>() < a["y"].get<double>() + a["h"].get<double>();
}

static std::vector<json> traceFrames(const fs::path& file) {
    std::vector<json> frames;
    std::ifstream in(file);
    json last;
    for (std::string line; std::getline(in, line);) {
        json j = json::parse(line);
        fillIn(j, last);
        if (j.value("type", "") == "frame") frames.push_back(std::move(j));
    }
    return frames;
}

// Phones from 360x640 to 1440x3040 and a landscape window: during play every
// panel, label and button is inside the window, the scoreboard keeps off the
// zone and its text is at least 12 px.
TEST_F(WindowRun, AMatchPlayedInTheWindowReplaysHeadlessToTheSameTrace) {
    const fs::path scenes = shortMatchScenes();
    const std::string env =
        "RINGOUT_SCENES=" + scenes.string() + " XDG_DATA_HOME=" + (dir_ / "data").string();
    ASSERT_EQ(run("menu", 0.2, "", "", env), 0);
    const std::string script = nameScript(texts("menu"));
    ASSERT_EQ(run("ready", 7, script, "", env), 0);
    const json ready = texts("ready");
    const json* start = find(ready, "binding", "gameManager.startGame");
    ASSERT_TRUE(start);
    // Taps on the name field, keys, Play and the clock; the stick from the script.
    fs::remove_all(dir_ / "data");
    const std::string play =
        script + tap(7, ready, *start) + "7.5 touch 0.4 1\n8.5 touch -1 0.2\n9.5 release\n";
    const fs::path trace = dir_ / "window.jsonl";
    ASSERT_EQ(run("results", 12, play, "--trace " + trace.string(), env), 0);

    std::vector<fs::path> replays;
    for (const auto& e : fs::directory_iterator(dir_ / "data" / "ringout" / "replays"))
        replays.push_back(e.path());
    ASSERT_EQ(replays.size(), 1u) << "one match, one replay";
    const fs::path replayed = dir_ / "replayed.jsonl";
    const std::string cmd = "RINGOUT_SCENES=" + scenes.string() + " " + RINGOUT_BINARY + " replay " +
                            replays[0].string() + " --verify --trace " + replayed.string() + " > " +
                            (dir_ / "replay.log").string() + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << std::ifstream(dir_ / "replay.log").rdbuf();
    // The window traced on past the results; the replay ends as they show.
    std::ifstream a(trace), b(replayed);
    int lines = 0;
    for (std::string expected, got; std::getline(b, got); ++lines) {
        ASSERT_TRUE(std::getline(a, expected)) << "the window's trace ends before line " << lines + 1;
        ASSERT_EQ(got, expected) << "line " << lines + 1;
    }
    EXPECT_GT(lines, 600);
}

TEST_F(WindowRun, MatchLayoutFitsEveryWindowSize) {
    ASSERT_EQ(run("menu", 0.2), 0);
    const json menu = texts("menu"); // kept: `find` points into it
    const json* play = find(menu, "binding", "gameManager.searchMatch");
    ASSERT_TRUE(play);
    const std::string portrait = tap(0.3, menu, *play) + "7 tap 0.5 0.7\n";
    for (const char* size : {"360x640", "540x960", "720x1280", "1080x1920", "1440x3040", "1280x720"}) {
        SCOPED_TRACE(size);
        const std::string name = std::string("match-") + size;
        // A wide window lays the menu out across.
        std::string script = portrait;
        if (std::string(size) == "1280x720") {
            ASSERT_EQ(run("menu-wide", 0.2, "", "", "", size), 0);
            const json wide = texts("menu-wide");
            const json* widePlay = find(wide, "binding", "gameManager.searchMatch");
            ASSERT_TRUE(widePlay);
            script = tap(0.3, wide, *widePlay) + "7 tap 0.5 0.7\n";
        }
        ASSERT_EQ(run(name, 7.6, script, "", "", size), 0);
        const json dump = texts(name);
        const double width = dump["width"], height = dump["height"];
        EXPECT_EQ(std::to_string(static_cast<int>(width)) + "x" + std::to_string(static_cast<int>(height)),
                  size);
        ASSERT_TRUE(dump.contains("zone")) << "the zone is not in view";
        int cards = 0;
        for (const json& t : dump["texts"]) {
            const double x = t["x"], y = t["y"], w = t["w"], h = t["h"];
            EXPECT_TRUE(x >= -0.5 && y >= -0.5 && x + w <= width + 0.5 && y + h <= height + 0.5) << t.dump();
            const std::string node = t["node"];
            if (node.starts_with("ScoreCard")) {
                ++cards;
                EXPECT_FALSE(overlaps(t, dump["zone"]))
                    << t.dump() << " over the zone " << dump["zone"].dump();
            }
            if (t.contains("fontPx") && std::string(size) == "360x640") {
                EXPECT_GE(t["fontPx"].get<double>(), 12) << t.dump();
            }
        }
        EXPECT_GE(cards, 3) << "the top three";
        EXPECT_LE(cards, 4) << "the top three and you";
        EXPECT_NE(find(dump, "binding", "pause"), nullptr);
    }
}

// A phone held either way: on the menu, behind its gear, in a match and in
// the pause menu every control is at least 44 points across and inside the
// window; in the match the names over the fighters stand at least 12 px tall
// and the clock and the scoreboard keep off the zone.
TEST_F(WindowRun, ControlsAreAThumbWideEitherWayUp) {
    const auto check = [](const json& dump, const std::string& what) {
        const double width = dump["width"], height = dump["height"];
        int controls = 0;
        for (const json& t : dump["texts"]) {
            const double x = t["x"], y = t["y"], w = t["w"], h = t["h"];
            EXPECT_TRUE(x >= -0.5 && y >= -0.5 && x + w <= width + 0.5 && y + h <= height + 0.5)
                << what << ": " << t.dump();
            if (!t.contains("binding")) continue;
            ++controls;
            EXPECT_GE(std::min(w, h), 44) << what << ": " << t.dump();
        }
        EXPECT_GT(controls, 0) << what;
    };
    for (const char* size : {"844x390", "390x844"}) {
        SCOPED_TRACE(size);
        const std::string tag(size);
        ASSERT_EQ(run("menu-" + tag, 0.2, "", "", "", size), 0);
        const json menu = texts("menu-" + tag);
        check(menu, "menu");
        const json* gear = find(menu, "binding", "settings");
        const json* play = find(menu, "binding", "gameManager.searchMatch");
        ASSERT_TRUE(gear && play);
        ASSERT_EQ(run("settings-" + tag, 0.5, tap(0.3, menu, *gear), "", "", size), 0);
        const json settings = texts("settings-" + tag);
        check(settings, "settings");
        EXPECT_NE(find(settings, "binding", "window.SoundUp"), nullptr);

        const std::string toMatch = tap(0.3, menu, *play) + "7 tap 0.5 0.6\n";
        ASSERT_EQ(run("match-" + tag, 7.6, toMatch, "", "", size), 0);
        const json match = texts("match-" + tag);
        check(match, "match");
        ASSERT_TRUE(match.contains("zone"));
        for (const json& t : match["texts"]) {
            const std::string node = t["node"];
            if (node == "Timer" || node.starts_with("ScoreCard")) {
                EXPECT_FALSE(overlaps(t, match["zone"])) << t.dump() << " over the zone";
            }
        }
        ASSERT_FALSE(match["world"].empty());
        for (const json& label : match["world"])
            EXPECT_GE(label["fontPx"].get<double>(), 12) << label.dump();
        const json* pause = find(match, "binding", "pause");
        ASSERT_TRUE(pause);
        ASSERT_EQ(run("paused-" + tag, 8, toMatch + tap(7.7, match, *pause), "", "", size), 0);
        const json paused = texts("paused-" + tag);
        check(paused, "paused");
        for (const char* control : {"window.Resume", "window.Quit", "window.SoundDown", "window.MusicUp"})
            EXPECT_NE(find(paused, "binding", control), nullptr) << control;
    }
}

// A press anywhere on the waiting game panel starts the match and the same
// finger steers; the pause button opens the pause menu.
TEST_F(WindowRun, TapAnywhereStartsAndSteersAndThePauseButtonPauses) {
    ASSERT_EQ(run("menu", 0.2), 0);
    const json menu = texts("menu"); // kept: `find` points into it
    const json* play = find(menu, "binding", "gameManager.searchMatch");
    ASSERT_TRUE(play);
    const std::string toReady = tap(0.3, menu, *play);
    ASSERT_EQ(run("ready", 6.9, toReady), 0);
    const json ready = texts("ready");
    const json* pause = find(ready, "binding", "pause");
    ASSERT_TRUE(pause);

    const std::string script =
        toReady + "7 press 0.5 0.72\n7.1 drag 0.8 0.72\n8 lift\n" + tap(8.5, ready, *pause);
    ASSERT_EQ(run("paused", 9.5, script, "--trace " + (dir_ / "trace.jsonl").string()), 0);
    const std::vector<json> frames = traceFrames(dir_ / "trace.jsonl");
    ASSERT_FALSE(frames.empty());
    double startedAt = -1, yawAtLift = 0;
    for (const json& f : frames) {
        if (startedAt < 0 && f["gameStarted"].get<bool>()) startedAt = f["t"];
        if (f["t"].get<double>() < 8) yawAtLift = f["fighters"][0]["yaw"];
    }
    EXPECT_GE(startedAt, 6.99);
    EXPECT_LE(startedAt, 7.05) << "the press did not start the match";
    EXPECT_GT(yawAtLift, 45) << "the finger that started the match did not steer to the right";
    EXPECT_LT(frames.back()["t"].get<double>(), 8.6) << "the game went on after the pause button";
    const json paused = texts("paused");
    for (const char* button : {"Resume", "Restart", "Quit"})
        EXPECT_NE(find(paused, "node", button), nullptr) << button;
}

// Effects advance by game time in a screenshot run, so the same run gives the
// same picture: a bug report's screenshot can be made again.
TEST_F(WindowRun, TheSameRunDrawsTheSamePicture) {
    ASSERT_EQ(run("first", 9, "", "--autoplay --arena 1"), 0);
    ASSERT_EQ(run("again", 9, "", "--autoplay --arena 1"), 0);
    const Png first(dir_ / "first.png"), again(dir_ / "again.png");
    ASSERT_FALSE(first.rgb.empty());
    EXPECT_TRUE(first.rgb == again.rgb);
}

// Arena 3's sea lies far below the deck: with nothing near it, it shows no
// foam and stays the deep colour all round the platform.
TEST_F(WindowRun, TheSeaFarBelowShowsNoFoam) {
    ASSERT_EQ(run("sea", 9, "", "--autoplay --arena 3", "", "360x640"), 0);
    const Png png(dir_ / "sea.png");
    ASSERT_EQ(png.width, 360);
    for (const auto& [x, y] : {std::pair{350, 630}, std::pair{10, 450}, std::pair{350, 200}}) {
        const unsigned char* p = &png.rgb[(static_cast<std::size_t>(y) * png.width + x) * 3];
        EXPECT_LT(p[0] + p[1] + p[2], 3 * 128) << "at " << x << "," << y;
    }
}

// Every pass of the software path, at each image size and with the window
// resized mid-match (F11 to full screen and back), makes no GL error: a blit,
// upload or read whose sizes or formats disagree shows up here. Mesa names
// each error on the standard error when MESA_DEBUG is set.
TEST_F(WindowRun, EveryPassDrawsWithoutAGlError) {
    const std::string resize = "7 key F11\n7.5 key F11\n";
    for (const auto& [arena, size] :
         {std::pair{0, "360x640"}, std::pair{1, "360x640"}, std::pair{1, "720x1280"},
          std::pair{2, "720x1280"}, std::pair{3, "360x640"}}) {
        const std::string name = "arena" + std::to_string(arena) + "-" + size;
        SCOPED_TRACE(name);
        ASSERT_EQ(run(name, 8.5, resize, "--autoplay --arena " + std::to_string(arena),
                      "RINGOUT_QUALITY=low MESA_DEBUG=1", size),
                  0);
        std::ifstream log(dir_ / (name + ".log"));
        for (std::string line; std::getline(log, line);)
            EXPECT_EQ(line.find("Mesa"), std::string::npos) << line;
    }
}

// Linked programs are kept under the cache folder; whatever state that
// folder is in, the game draws the same menu.
TEST_F(WindowRun, ProgramCacheDrawsTheSameMenuWhateverItHolds) {
    const fs::path cache = dir_ / "cache", programs = cache / "ringout" / "programs";
    const std::string env = "XDG_CACHE_HOME=" + cache.string();
    const auto bytes = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The share of pixels that differ visibly from the first run's (the
    // spinner turns with real time).
    std::unique_ptr<Png> first;
    const auto changed = [&](const std::string& name) {
        const Png png(dir_ / (name + ".png"));
        if (png.rgb.size() != first->rgb.size()) return 1.0;
        std::size_t differing = 0;
        for (std::size_t i = 0; i < png.rgb.size(); i += 3)
            for (std::size_t c = 0; c < 3; ++c)
                if (std::abs(png.rgb[i + c] - first->rgb[i + c]) > 24) {
                    ++differing;
                    break;
                }
        return static_cast<double>(differing) / static_cast<double>(png.rgb.size() / 3);
    };
    const auto binaries = [&] {
        std::map<fs::path, std::uintmax_t> sizes;
        if (fs::is_directory(programs))
            for (const auto& entry : fs::directory_iterator(programs))
                sizes[entry.path()] = entry.file_size();
        return sizes;
    };

    ASSERT_EQ(run("cold", 0.2, "", "", env), 0);
    first = std::make_unique<Png>(dir_ / "cold.png");
    ASSERT_GT(first->colours(0, 0, first->width, first->height), 500u);
    const auto stored = binaries();
    if (stored.empty()) GTEST_SKIP() << "this driver keeps no program binaries";
    for (const auto& [file, size] : stored)
        EXPECT_EQ(file.extension(), ".bin") << file << ": no partial file is left behind";

    ASSERT_EQ(run("warm", 0.2, "", "", env), 0);
    EXPECT_LT(changed("warm"), 0.01) << "drawn from stored binaries";
    EXPECT_EQ(binaries(), stored);

    // Damaged files: garbage over the binary, a file cut short, an empty one.
    int n = 0;
    for (const auto& [file, size] : stored) {
        if (n % 3 == 0) {
            std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
            f.seekp(static_cast<std::streamoff>(size / 2));
            f << std::string(static_cast<std::size_t>(size - size / 2), '\x5a');
        } else if (n % 3 == 1) {
            fs::resize_file(file, size / 3);
        } else {
            std::ofstream(file, std::ios::binary | std::ios::trunc);
        }
        ++n;
    }
    ASSERT_EQ(run("damaged", 0.2, "", "", env), 0) << bytes(dir_ / "damaged.log");
    EXPECT_LT(changed("damaged"), 0.01);
    EXPECT_EQ(binaries(), stored) << "damaged files are written again";
    ASSERT_EQ(run("repaired", 0.2, "", "", env), 0);
    EXPECT_LT(changed("repaired"), 0.01);

    // A cache folder that cannot be made.
    fs::remove_all(cache);
    std::ofstream(cache) << "not a folder";
    ASSERT_EQ(run("unwritable", 0.2, "", "", env), 0) << bytes(dir_ / "unwritable.log");
    EXPECT_LT(changed("unwritable"), 0.01);
    EXPECT_EQ(bytes(cache), "not a folder");
}

// Entries nobody should find there: a FIFO at an entry's name or at its
// temporary's, and an entry whose binary is another program's. Each start
// draws the same menu without hanging, and the entries are written again.
TEST_F(WindowRun, ProgramCacheSkipsFifosAndForeignBinaries) {
    const fs::path cache = dir_ / "cache", programs = cache / "ringout" / "programs";
    const std::string env = "timeout 120 env XDG_CACHE_HOME=" + cache.string();
    const auto bytes = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    ASSERT_EQ(run("cold", 0.2, "", "", env), 0);
    std::vector<fs::path> entries;
    if (fs::is_directory(programs))
        for (const auto& entry : fs::directory_iterator(programs))
            entries.push_back(entry.path());
    std::sort(entries.begin(), entries.end());
    if (entries.size() < 2) GTEST_SKIP() << "this driver keeps no program binaries";
    std::map<fs::path, std::string> stored;
    for (const fs::path& e : entries)
        stored[e] = bytes(e);
    const Png first(dir_ / "cold.png");
    const auto same = [&](const std::string& name) {
        const Png png(dir_ / (name + ".png"));
        return png.width == first.width && png.height == first.height;
    };

    // A FIFO at the first entry's name and at the second's temporary.
    fs::remove(entries[0]);
    ASSERT_EQ(::mkfifo(entries[0].c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((entries[1].string() + ".partial").c_str(), 0600), 0);
    fs::remove(entries[1]);
    ASSERT_EQ(run("fifo", 0.2, "", "", env), 0) << bytes(dir_ / "fifo.log");
    EXPECT_TRUE(same("fifo"));
    for (const fs::path& e : entries)
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(e))) << e << " is written again";
    EXPECT_FALSE(fs::exists(fs::symlink_status(entries[1].string() + ".partial")));

    // Each entry keeps its own key but carries the next one's binary (the
    // format, length, digest and binary after the key).
    const auto keyEnd = [](const std::string& entry) {
        std::uint64_t keyLength = 0;
        std::memcpy(&keyLength, entry.data() + 8, sizeof keyLength);
        return 8 + sizeof keyLength + keyLength;
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string& own = stored[entries[i]];
        const std::string& other = stored[entries[(i + 1) % entries.size()]];
        std::ofstream(entries[i], std::ios::binary | std::ios::trunc)
            << own.substr(0, keyEnd(own)) + other.substr(keyEnd(other));
    }
    ASSERT_EQ(run("foreign", 0.2, "", "", env), 0) << bytes(dir_ / "foreign.log");
    EXPECT_TRUE(same("foreign"));
    for (const fs::path& e : entries)
        EXPECT_EQ(bytes(e).substr(0, keyEnd(stored[e])), stored[e].substr(0, keyEnd(stored[e])));
    for (const fs::path& e : entries)
        EXPECT_EQ(bytes(e).size(), stored[e].size()) << e << " is written again with its own binary";
}

// The window's outputs onto a full device: each run fails, naming the file.
TEST_F(WindowRun, WritesToAFullDeviceExitNonZero) {
    const std::string png = (dir_ / "shot.png").string(), texts = (dir_ / "texts.json").string();
    const std::array<std::pair<std::string, std::string>, 4> cases{{
        {"--screenshot /dev/full --after 0.1", "cannot write screenshot /dev/full"},
        {"--screenshot " + png + " --after 0.1 --texts /dev/full", "cannot write texts /dev/full"},
        {"--screenshot " + png + " --after 0.1 --trace /dev/full", "cannot write trace /dev/full"},
        {"--help > /dev/full", "cannot write standard output"},
    }};
    int n = 0;
    for (const auto& [args, message] : cases) {
        const std::string name = "full" + std::to_string(n++);
        const fs::path log = dir_ / (name + ".log");
        const std::string command = "RINGOUT_SETTINGS=" + (dir_ / "settings.json").string() + " " +
                                    RINGOUT_BINARY + " --size 360x640 " + args + " 2> " + log.string();
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << args;
        EXPECT_NE(WEXITSTATUS(status), 0) << args;
        std::ifstream in(log);
        const std::string text(std::istreambuf_iterator<char>(in), {});
        EXPECT_NE(text.find(message), std::string::npos) << args << ": " << text;
        EXPECT_NE(text.find("No space left on device"), std::string::npos) << args << ": " << text;
    }
}

// A screenshot "after nan seconds" would never come: the window would never close.
TEST(WindowArguments, NonFiniteNumbersAreRefused) {
    const fs::path log = fs::temp_directory_path() / "ringout-window-arguments.log";
    for (const char* after : {"nan", "inf", "-inf", "1e400"}) {
        const std::string command = std::string(RINGOUT_BINARY) + " --screenshot " +
                                    (fs::temp_directory_path() / "ringout-never.png").string() + " --after " +
                                    after + " > " + log.string() + " 2>&1";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << after;
        EXPECT_EQ(WEXITSTATUS(status), 2) << after;
        std::ifstream in(log);
        const std::string text(std::istreambuf_iterator<char>(in), {});
        EXPECT_NE(text.find("--after expects a number"), std::string::npos) << after << ": " << text;
    }
    fs::remove(log);
}

TEST(WindowWithoutDisplay, SaysSoInOneLineAndNamesTheSimulator) {
    const fs::path log = fs::temp_directory_path() / "ringout-window-nodisplay.log";
    const int status = std::system(("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " +
                                    std::string(RINGOUT_BINARY) + " > " + log.string() + " 2>&1")
                                       .c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("ringout sim"), std::string::npos) << lines[0];
    fs::remove(log);
}

} // namespace

namespace {

// The four arenas copied into the test's folder, each with a match of `seconds`.
fs::path shortMatches(const fs::path& dir, double seconds) {
    const fs::path scenes = dir / "scenes";
    fs::create_directories(scenes);
    for (const auto& entry : fs::directory_iterator(RINGOUT_SCENE_DIR))
        if (entry.path().extension() == ".json" || entry.path().extension() == ".navmesh")
            fs::copy_file(entry.path(), scenes / entry.path().filename());
    for (int a = 0; a < 4; ++a) {
        const fs::path file = scenes / ("arena" + std::to_string(a) + ".json");
        std::ifstream in(file);
        json arena = json::parse(in);
        in.close();
        for (json& node : arena["nodes"])
            if (node.contains("components"))
                for (json& c : node["components"])
                    if (c.value("type", "") == "gameManager") c["timer"] = seconds;
        std::ofstream(file) << arena.dump();
    }
    return scenes;
}

} // namespace

// At a small phone and a large one: "You" over your fighter, the floating
// labels at least 12 px at 360x640 (and as much larger as the window is).
TEST_F(WindowRun, YourFighterIsMarkedAndTheLabelsReadOnEveryPhone) {
    for (const char* size : {"360x640", "1080x2400"}) {
        SCOPED_TRACE(size);
        const std::string name = std::string("marked-") + size;
        const fs::path trace = dir_ / (name + ".jsonl");
        // Twelve seconds in, your fighter is back from its first fall.
        ASSERT_EQ(run(name, 12, "", "--autoplay --arena 3 --trace " + trace.string(), "", size), 0);
        const json dump = texts(name);
        const double width = dump["width"], height = dump["height"];
        const double scale = std::min(width / 360, height / 640);
        const std::vector<json> frames = traceFrames(trace);
        ASSERT_FALSE(frames.empty());
        ASSERT_TRUE(frames.back()["gameStarted"].get<bool>()) << "the match runs";
        std::set<std::string> names;
        for (const json& f : frames.back()["fighters"])
            names.insert(f["name"].get<std::string>());
        const json* you = find(dump, "node", "YouMarker");
        ASSERT_TRUE(you) << "your fighter is not marked";
        EXPECT_EQ((*you)["fighter"], frames.back()["fighters"][0]["name"]);
        EXPECT_GE((*you)["h"].get<double>(), 30 * scale);
        int labels = 0;
        for (const json& l : dump["drawnLabels"]) {
            EXPECT_GE(l["h"].get<double>(), 12 * scale - 0.01) << l.dump();
            labels += names.count(l["text"].get<std::string>()) > 0;
        }
        EXPECT_GE(labels, 5) << "the fighters' names are drawn";
    }
}

// Play again goes into matchmaking in the new arena without another tap, and
// the replay of that match holds the press.
TEST_F(WindowRun, PlayAgainGoesStraightIntoMatchmaking) {
    const fs::path scenes = shortMatches(dir_, 3);
    const std::string env =
        "RINGOUT_SCENES=" + scenes.string() + " XDG_DATA_HOME=" + (dir_ / "data").string();
    ASSERT_EQ(run("menu", 0.2, "", "", env), 0);
    const json menu = texts("menu"); // kept: `find` points into it
    const json* play = find(menu, "binding", "gameManager.searchMatch");
    ASSERT_TRUE(play);
    const std::string start = tap(0.3, menu, *play) + "7 tap 0.5 0.7\n";
    ASSERT_EQ(run("results", 13, start, "", env), 0);
    const json results = texts("results");
    const json* again = find(results, "binding", "gameManager.restartGame");
    ASSERT_TRUE(again) << "the results are not shown";
    const fs::path trace = dir_ / "again.jsonl";
    ASSERT_EQ(run("again", 15, start + tap(13, results, *again), "--trace " + trace.string(), env), 0);
    bool loaded = false, searching = false;
    std::ifstream in(trace);
    json last;
    for (std::string line; std::getline(in, line);) {
        json j = json::parse(line);
        fillIn(j, last);
        if (j.value("name", "") == "sceneLoad") loaded = true;
        if (loaded && j.value("type", "") == "frame" && j["panels"]["matchMaking"].get<bool>())
            searching = true;
    }
    EXPECT_TRUE(loaded) << "Play again loaded no arena";
    EXPECT_TRUE(searching) << "the new arena waited on its menu";
    EXPECT_EQ(find(texts("again"), "binding", "gameManager.searchMatch"), nullptr) << "the menu still shows";

    // The second match started (the script's clock restarts with the arena) and
    // played: its replay, the newest, plays back as recorded.
    const std::string second = start + tap(13, results, *again) + "14 tap 0.5 0.7\n15 tap 0.5 0.7\n";
    ASSERT_EQ(run("second", 34, second, "", env), 0);
    fs::path newest;
    for (const auto& e : fs::directory_iterator(dir_ / "data" / "ringout" / "replays"))
        if (newest.empty() || fs::last_write_time(e.path()) > fs::last_write_time(newest)) newest = e.path();
    ASSERT_FALSE(newest.empty());
    const std::string cmd = "RINGOUT_SCENES=" + scenes.string() + " " + RINGOUT_BINARY + " replay " +
                            newest.string() + " --verify > " + (dir_ / "replay.log").string() + " 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << std::ifstream(dir_ / "replay.log").rdbuf();
}

// The results panel covers the game panel that a respawn ending after
// time-out shows again: nothing of it is drawn or takes a tap. The human
// starts at the rim facing out and falls just before a 0.6 s clock runs out.
TEST_F(WindowRun, TheResultsCoverTheGamePanelARespawnShowsAgain) {
    const fs::path scenes = shortMatches(dir_, 0.6);
    {
        std::ifstream in(scenes / "arena0.json");
        json arena = json::parse(in);
        in.close();
        for (json& node : arena["nodes"])
            if (node.value("id", "") == "human") {
                node["position"] = {0, 0, 7.6};
                node["rotation"] = {0, 0, 0};
            }
        std::ofstream(scenes / "arena0.json") << arena.dump();
    }
    const std::string env = "RINGOUT_SCENES=" + scenes.string();
    for (const char* size : {"360x640", "1080x2400"}) {
        SCOPED_TRACE(size);
        const std::string name = std::string("covered-") + size;
        const fs::path trace = dir_ / (name + ".jsonl");
        ASSERT_EQ(run(name, 9.2, "0 searchMatch\n6 startGame\n", "--trace " + trace.string(), env, size), 0);
        const std::vector<json> frames = traceFrames(trace);
        ASSERT_FALSE(frames.empty());
        ASSERT_TRUE(frames.back()["panels"]["gameOver"].get<bool>());
        ASSERT_TRUE(frames.back()["panels"]["game"].get<bool>()) << "the respawn did not end after time-out";
        const json dump = texts(name);
        ASSERT_NE(find(dump, "binding", "gameManager.restartGame"), nullptr) << "the results are shown";
        EXPECT_EQ(find(dump, "binding", "gameManager.startGame"), nullptr) << "the clock shows through";
        for (const json& t : dump["texts"])
            EXPECT_FALSE(t["node"].get<std::string>().starts_with("ScoreCard")) << t.dump();
        EXPECT_NE(find(dump, "node", "YourResult"), nullptr) << "your row is marked";
        // Play again, Watch replay and the coach's tip each have their own room.
        const json* again = find(dump, "binding", "gameManager.restartGame");
        const json* watch = find(dump, "node", "WatchReplay");
        const json* tip = find(dump, "node", "CoachTip");
        ASSERT_TRUE(watch && tip) << dump.dump();
        EXPECT_FALSE(overlaps(*watch, *tip)) << watch->dump() << " " << tip->dump();
        EXPECT_FALSE(overlaps(*again, *tip)) << again->dump() << " " << tip->dump();
        EXPECT_FALSE(overlaps(*again, *watch)) << again->dump() << " " << watch->dump();
    }
}

// A newcomer's coach at 360x640: the ghost finger until the first steering,
// clear of the scoreboard, the clock and the pause button; the settings'
// switch turns it off, and off it draws nothing.
TEST_F(WindowRun, TheCoachShowsANewcomerHowToSteerAndCanBeSwitchedOff) {
    const std::string start = "0 searchMatch\n7 startGame\n";
    ASSERT_EQ(run("ghost", 7.6, start, "", "", "360x640"), 0);
    const json ghost = texts("ghost");
    const json* finger = find(ghost, "node", "CoachFinger");
    const json* text = find(ghost, "node", "CoachFingerText");
    ASSERT_TRUE(finger && text) << ghost.dump();
    EXPECT_EQ((*finger)["alpha"], 1.0) << "faded in by now";
    const Png png(dir_ / "ghost.png");
    for (const json* box : {finger, text}) {
        const double x = (*box)["x"], y = (*box)["y"], w = (*box)["w"], h = (*box)["h"];
        EXPECT_TRUE(x >= 0 && y >= 0 && x + w <= 360 && y + h <= 640) << box->dump();
        EXPECT_GT(png.colours(x, y, w, h), 40u) << "drawn: " << box->dump();
        for (const json& t : ghost["texts"]) {
            const std::string node = t["node"];
            if (!node.starts_with("ScoreCard") && node != "Timer" && node != "PauseButton") continue;
            const bool apart =
                x + w <= t["x"].get<double>() || t["x"].get<double>() + t["w"].get<double>() <= x ||
                y + h <= t["y"].get<double>() || t["y"].get<double>() + t["h"].get<double>() <= y;
            EXPECT_TRUE(apart) << box->dump() << " covers " << t.dump();
        }
    }

    // A finger down and dragged: you have steered, and the ghost fades away.
    ASSERT_EQ(run("steered", 8.2, start + "7.5 press 0.5 0.7\n7.6 drag 0.8 0.7\n", "", "", "360x640"), 0);
    EXPECT_EQ(find(texts("steered"), "node", "CoachFinger"), nullptr);

    // Off in the pause menu: saved, and nothing of the coach is drawn.
    fs::remove(dir_ / "settings.json");
    ASSERT_EQ(run("match", 7.3, start, "", "", "360x640"), 0);
    const json match = texts("match"); // kept: `find` points into it
    const json* pause = find(match, "binding", "pause");
    ASSERT_TRUE(pause);
    ASSERT_EQ(run("paused", 7.6, start + tap(7.3, match, *pause), "", "", "360x640"), 0);
    const json paused = texts("paused");
    const json* coachSwitch = find(paused, "binding", "window.CoachSwitch");
    ASSERT_TRUE(coachSwitch) << paused.dump();
    // A paused game's clock stands still: the switch is tapped in the frame that pauses.
    const std::string off = start + tap(7.3, match, *pause) + tap(7.3, paused, *coachSwitch);
    ASSERT_EQ(run("off", 7.8, off, "", "", "360x640"), 0);
    std::ifstream in(dir_ / "settings.json");
    EXPECT_EQ(json::parse(in)["coach"], "off");
    ASSERT_EQ(run("quiet", 7.6, start, "", "", "360x640"), 0);
    for (const json& t : texts("quiet")["texts"])
        EXPECT_FALSE(t["node"].get<std::string>().starts_with("Coach")) << t.dump();
}

// Watching a replay in the window: a scripted match recorded, then watched
// with --trace. Played through, the trace is the headless replay's, line for
// line; sought back on the scrubber and played on at 2x, every line traced
// is one of the replay's (the same frame comes out the same), and the
// results show as they did.
class WatchRun : public WindowRun {
  protected:
    void record() {
        scenes_ = shortMatchScenes();
        env_ = "RINGOUT_SCENES=" + scenes_.string() + " XDG_DATA_HOME=" + (dir_ / "data").string();
        ASSERT_EQ(run("menu", 0.2, "", "", env_), 0);
        const json menu = texts("menu");
        const json* play = find(menu, "binding", "gameManager.searchMatch");
        ASSERT_TRUE(play);
        fs::remove_all(dir_ / "data");
        const std::string script =
            tap(0.3, menu, *play) + "7 tap 0.5 0.6\n7.5 touch 0.4 1\n8.5 touch -1 0.2\n";
        // On past the results, which end the recording.
        ASSERT_EQ(run("played", 14, script, "", env_), 0);
        for (const auto& e : fs::directory_iterator(dir_ / "data" / "ringout" / "replays"))
            replay_ = e.path();
        ASSERT_FALSE(replay_.empty());
        const std::string cmd = env_ + " " + RINGOUT_BINARY + " replay " + replay_.string() + " --trace " +
                                (dir_ / "replayed.jsonl").string() + " > " + (dir_ / "replay.log").string() +
                                " 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << std::ifstream(dir_ / "replay.log").rdbuf();
    }
    static std::vector<std::string> lines(const fs::path& file) {
        std::vector<std::string> out;
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    fs::path scenes_, replay_;
    std::string env_;
};

TEST_F(WatchRun, WatchedThroughItTracesTheRecordedMatch) {
    record();
    const std::vector<std::string> replayed = lines(dir_ / "replayed.jsonl");
    ASSERT_GT(replayed.size(), 600u);
    const fs::path trace = dir_ / "watched.jsonl";
    ASSERT_EQ(run("watched", 15, "", "--watch " + replay_.string() + " --trace " + trace.string(), env_), 0)
        << std::ifstream(dir_ / "watched.log").rdbuf();
    const std::vector<std::string> watchedLines = lines(trace);
    ASSERT_EQ(watchedLines.size(), replayed.size());
    for (std::size_t i = 0; i < replayed.size(); ++i)
        ASSERT_TRUE(watchedLines[i] == replayed[i])
            << "line " << i + 1 << ": " << watchedLines[i].substr(0, 300);
    const json watched = texts("watched");
    const json* scrubber = find(watched, "node", "WatchScrubber");
    ASSERT_TRUE(scrubber);
    EXPECT_EQ((*scrubber)["frame"], (*scrubber)["frames"]) << "the replay did not play to its end";
    EXPECT_NE(find(watched, "binding", "gameManager.restartGame"), nullptr) << "the results do not show";
    EXPECT_EQ(find(watched, "node", "ReplayProblem"), nullptr);
    for (const char* control : {"WatchPause", "WatchSpeed", "WatchScrubber", "WatchBack"}) {
        const json* c = find(watched, "node", control);
        ASSERT_TRUE(c) << control;
        EXPECT_GE((*c)["h"].get<double>(), 44.0 * 540 / 720) << control;
    }
}

TEST_F(WatchRun, SoughtBackAndPlayedOnAt2xItComesOutTheSame) {
    record();
    const std::vector<std::string> replayed = lines(dir_ / "replayed.jsonl");
    ASSERT_EQ(run("controls", 0.5, "", "--watch " + replay_.string(), env_), 0);
    const json controls = texts("controls");
    const json* scrubber = find(controls, "node", "WatchScrubber");
    const json* speed = find(controls, "node", "WatchSpeed");
    ASSERT_TRUE(scrubber && speed);
    // Paused at 3 s, resumed, back to a tenth of the match at 4 s, 2x at 4.5 s.
    std::ostringstream back;
    back << "4 tap "
         << ((*scrubber)["x"].get<double>() + 0.1 * (*scrubber)["w"].get<double>()) /
                controls["width"].get<double>()
         << " "
         << ((*scrubber)["y"].get<double>() + 0.5 * (*scrubber)["h"].get<double>()) /
                controls["height"].get<double>()
         << "\n";
    const std::string script = "3 key Space\n3.5 key Space\n" + back.str() + tap(4.5, controls, *speed);
    const fs::path trace = dir_ / "sought.jsonl";
    ASSERT_EQ(run("sought", 16, script, "--watch " + replay_.string() + " --trace " + trace.string(), env_),
              0)
        << std::ifstream(dir_ / "sought.log").rdbuf();
    const std::set<std::string> known(replayed.begin(), replayed.end());
    std::map<long long, int> seen;
    for (const std::string& line : lines(trace)) {
        ASSERT_TRUE(known.contains(line)) << "not in the replay's trace: " << line.substr(0, 200);
        const json j = json::parse(line);
        if (j.value("type", "") == "frame") ++seen[j["frame"].get<long long>()];
    }
    EXPECT_GT(std::count_if(seen.begin(), seen.end(), [](const auto& s) { return s.second == 2; }), 60)
        << "nothing was played twice: the seek back did not restart the match";
    const auto frames = std::count_if(replayed.begin(), replayed.end(), [](const std::string& l) {
        return l.find("\"type\":\"frame\"") != std::string::npos;
    });
    EXPECT_EQ(static_cast<long long>(seen.size()), frames) << "every frame was played, to the end";
    const json sought = texts("sought");
    EXPECT_EQ(find(sought, "node", "ReplayProblem"), nullptr);
    const json* fast = find(sought, "node", "WatchSpeed");
    ASSERT_TRUE(fast);
    EXPECT_EQ((*fast)["text"], "2x");
}

TEST_F(WindowRun, AReplayThatCannotBePlayedSaysSoOnScreen) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::vector<Case> cases{{"empty", ""}, {"not a replay", "hello, this is not a replay at all"}};
    for (const Case& c : cases) {
        const fs::path file = dir_ / "bad.ringout-replay";
        std::ofstream(file, std::ios::binary) << c.bytes;
        ASSERT_EQ(run("bad", 0.5, "", "--watch " + file.string()), 0) << c.name;
        const json bad = texts("bad");
        const json* problem = find(bad, "node", "ReplayProblem");
        ASSERT_TRUE(problem) << c.name;
        EXPECT_TRUE((*problem)["text"].get<std::string>().starts_with("bad.ringout-replay: "))
            << c.name << ": " << (*problem)["text"];
        EXPECT_NE(find(bad, "binding", "gameManager.searchMatch"), nullptr) << c.name << ": no menu";
    }
}
