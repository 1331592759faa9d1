// End to end: the simulator binary, its script, its trace and its summary.
#include "app/sim/TraceWriter.h"
#include "support/BinaryRun.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <sys/wait.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using SimRun = BinaryOutcome;

// Runs the real simulator in a scratch folder and judges it by its exit status, its two output
// streams and the files it leaves. A typical test writes a script, passes it to sim() with trace
// and settings paths in that folder, checks the status, then reads the trace through lines().
// Frame records hold only what changed, so lines() completes each one from the frame before it,
// and assertions can then read keys that were not written again. The compact form itself is tested
// separately, on real traces and on handwritten records.
struct Simulator : BinaryTest {
    Simulator() : BinaryTest("ringout-sim-") {}

    // Replaces any earlier file of that name and closes it before returning, so the simulator sees
    // the whole text.
    fs::path write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name) << text;
        return dir / name;
    }
    SimRun sim(const std::string& args) { return run("sim", args); }
    // Records must be parsed in file order, since each frame is completed from the one before. A
    // malformed line throws and fails the test.
    static std::vector<json> lines(const std::string& text) {
        std::vector<json> out;
        std::istringstream in(text);
        // Carries the latest completed frame from record to record; fillIn reads it and brings it
        // up to date.
        json last;
        for (std::string l; std::getline(in, l);) {
            out.push_back(json::parse(l));
            fillIn(out.back(), last);
        }
        return out;
    }
};

TEST_F(Simulator, ScriptedMatchFromMenuThroughAKnockoutToTheResults) {
    // Each script line is a time in seconds, an action and its arguments; lines starting with #
    // are remarks. The name holds multi-byte characters to follow them through settings, trace and
    // labels.
    const auto script = write("play.txt", "# a whole match\n"
                                          "0 saveUserName Tester ú’\n"
                                          "0.5 searchMatch\n"
                                          "7 startGame\n"
                                          "8 touch 1 0\n"
                                          "8.5 release\n");
    const auto trace = dir / "trace.jsonl";
    // The settings path lies in the scratch folder, so the run neither reads nor changes the
    // player's own file.
    const SimRun r = sim("--arena 0 --seed 11 --script " + script.string() + " --trace " + trace.string() +
                         " --settings " + (dir / "settings.json").string());
    ASSERT_EQ(r.status, 0) << r.err;
    const auto records = lines(slurp(trace));
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0]["type"], "header");
    EXPECT_EQ(records[0]["arena"], 0);
    EXPECT_EQ(records[0]["seed"], 11);

    std::vector<json> frames, events;
    for (const auto& rec : records)
        (rec["type"] == "frame" ? frames : events).push_back(rec);
    auto count = [&](const std::string& name) {
        return std::count_if(events.begin(), events.end(), [&](const json& e) { return e["name"] == name; });
    };
    // Dereferences the search result, so ask only for a name that occurs in the events.
    auto first = [&](const std::string& name) {
        return *std::find_if(events.begin(), events.end(), [&](const json& e) { return e["name"] == name; });
    };

    // Menu: the saved name is shown, the title and the menu panel are up.
    EXPECT_TRUE(frames[0]["panels"]["menu"]);
    EXPECT_TRUE(frames[0]["panels"]["title"]);
    // The save scripted at time 0 must take effect before the first frame is recorded.
    EXPECT_EQ(frames[0]["fighters"][0]["name"], "Tester ú’");
    EXPECT_EQ(count("settingsWrite"), 1);

    // Matchmaking counts up, then the game panel shows and the clock waits for startGame.
    bool sawOneOfFive = false, sawStarting = false;
    // The two texts show only for some of the frames, so the flags gather over the whole run.
    for (const auto& f : frames) {
        sawOneOfFive |= f["labels"]["playerCount"]["text"] == "1/5";
        sawStarting |= f["labels"]["playerCount"]["text"] == "Starting game..";
        // startGame is scripted at 7 seconds, so no earlier frame may show a started match.
        if (f["t"].get<double>() < 7) {
            EXPECT_FALSE(f["gameStarted"]);
        }
    }
    EXPECT_TRUE(sawOneOfFive && sawStarting);

    // A running match with at least one knockout, then game over and the results once.
    EXPECT_GE(count("knockout"), 1);
    EXPECT_EQ(count("gameOver"), 1);
    ASSERT_EQ(count("resultsShown"), 1);
    // Events fall on frame times, so the two-second gap gets a small tolerance.
    EXPECT_NEAR(first("resultsShown")["t"].get<double>() - first("gameOver")["t"].get<double>(), 2.0, 0.02);

    const json& last = frames.back();
    EXPECT_TRUE(last["panels"]["gameOver"]);
    EXPECT_FALSE(last["panels"]["game"]);
    const std::string place = last["labels"]["gameOverPosition"]["text"];
    // rfind with position 0 can match only at the start, which makes this a "starts with" check;
    // the place reached is left open.
    EXPECT_EQ(place.rfind("Congratulations !!! You Finished ", 0), 0u) << place;
    // Result rows are ranked by score.
    int previous = 1 << 30;
    // previous starts at 2^30 so the first row passes, and equal scores are allowed.
    for (const auto& row : last["results"]) {
        // The score text has two characters in front of its number, which substr(2) drops before
        // stoi.
        const int score = std::stoi(row["score"].get<std::string>().substr(2));
        EXPECT_LE(score, previous);
        previous = score;
    }
    EXPECT_NE(r.out.find("arena: 0"), std::string::npos);
    EXPECT_NE(r.out.find("result: Congratulations !!! You Finished "), std::string::npos) << r.out;
}

TEST_F(Simulator, AutoplaySessionRestartsIntoAFreshMatchWithTheSavedName) {
    const auto script = write("name.txt", "0 saveUserName Zoë\n");
    const auto trace = dir / "session.jsonl";
    // 115 seconds leave room for a match, its results and the next arena. Frames are thinned to
    // every 30th, yet the single events looked for below must still be there.
    const SimRun r = sim("--seed 21 --autoplay --seconds 115 --trace-every 30 --script " + script.string() +
                         " --trace " + trace.string() + " --settings " + (dir / "settings.json").string());
    ASSERT_EQ(r.status, 0) << r.err;
    const auto records = lines(slurp(trace));
    auto restart = std::find_if(records.begin(), records.end(), [](const json& e) {
        return e["type"] == "event" && e["name"] == "sceneLoad";
    });
    ASSERT_NE(restart, records.end()) << "no restart";
    const auto results = std::find_if(records.begin(), records.end(), [](const json& e) {
        return e["type"] == "event" && e["name"] == "resultsShown";
    });
    // Compares positions in the trace, so it also fails when no results were shown: the search
    // then gives end(), which is not before restart.
    ASSERT_LT(results, restart);
    EXPECT_NEAR((*restart)["t"].get<double>() - (*results)["t"].get<double>(), 2.0, 0.05);
    // The interstitial is asked for once, then the new arena starts from its menu.
    EXPECT_EQ(
        std::count_if(records.begin(), restart,
                      [](const json& e) { return e["type"] == "event" && e["name"] == "adInterstitial"; }),
        1);
    // Searching from the restart on finds the first frame of the new arena.
    const auto fresh =
        std::find_if(restart, records.end(), [](const json& e) { return e["type"] == "frame"; });
    ASSERT_NE(fresh, records.end());
    // The clock begins again with the scene; a session clock would be far past one second by now.
    EXPECT_LT((*fresh)["t"].get<double>(), 1.0);
    EXPECT_FALSE((*fresh)["gameStarted"]);
    // The script saved the name once, before the first match, so the new arena has to take it from
    // what was kept.
    EXPECT_EQ((*fresh)["fighters"][0]["name"], "Zoë");
    EXPECT_EQ((*fresh)["fighters"][0]["score"], 0);
    for (const auto& f : (*fresh)["fighters"])
        EXPECT_EQ(f["score"], 0);
    EXPECT_EQ((*fresh)["labels"]["nameField"]["text"], "Zoë");
    // The summary has to name the same arena that the scene load event gives by index.
    EXPECT_NE(r.out.find("arena: " + std::to_string((*restart)["index"].get<int>())), std::string::npos)
        << r.out;
    // The name outlives the run too.
    EXPECT_NE(slurp(dir / "settings.json").find("Zo"), std::string::npos);
}

TEST_F(Simulator, SameArgumentsGiveTheSameOutputByteForByte) {
    // Both runs share one settings path and differ only in the trace file appended at the end.
    const std::string args = " --arena 1 --seed 5 --autoplay --seconds 40 --trace-every 7 --settings " +
                             (dir / "s.json").string() + " --trace ";
    const SimRun a = sim(args + (dir / "a.jsonl").string());
    const SimRun b = sim(args + (dir / "b.jsonl").string());
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(slurp(dir / "a.jsonl"), slurp(dir / "b.jsonl"));
}

// The keys of a frame record that repeat the frame before it, each by its path; objects key by
// key, fighters by their `i`.
void repeatedKeys(const json& record, const json& before, const std::string& path,
                  std::vector<std::string>& out) {
    for (const auto& [key, value] : record.items()) {
        // type, frame and t identify a frame record and are written each time, so they may repeat.
        // The empty path limits this to the top level.
        if (path.empty() && (key == "type" || key == "frame" || key == "t")) continue;
        // A key the earlier frame lacked is new, so it cannot be a repeat.
        if (!before.contains(key)) continue;
        const json& old = before[key];
        if (key == "fighters") {
            // A partial list may skip fighters, so position says nothing: an entry with i 1 is
            // compared with old[1] even when it comes first. The earlier frame must be complete,
            // or at() throws.
            for (const json& f : value)
                repeatedKeys(f, old.at(f["i"].get<std::size_t>()), path + "/fighters/" + f["i"].dump(), out);
        } else if (value.is_object() && old.is_object()) {
            // An object is written when something inside it changed, so the search goes on to its
            // inner keys.
            repeatedKeys(value, old, path + "/" + key, out);
        } else if (value == old && !(path.starts_with("/fighters/") && key == "i")) {
            // Arrays count as one value and are reported only when equal as a whole. A fighter's i
            // is exempt because it tells which fighter the entry belongs to. An unchanged score of
            // fighter 1 is reported as /fighters/1/score.
            out.push_back(path + "/" + key);
        }
    }
}

// Every key a filled-in frame holds, by its path: the fighters' keys once for all of them.
void keyPaths(const json& frame, const std::string& path, std::set<std::string>& out) {
    for (const auto& [key, value] : frame.items()) {
        out.insert(path + "/" + key);
        if (key == "fighters")
            for (const json& f : value)
                keyPaths(f, path + "/fighters/*", out);
        else if (value.is_object())
            keyPaths(value, path + "/" + key, out);
    }
}

TEST_F(Simulator, FrameRecordsLeaveOutWhatDidNotChangeAndFillInWholeAtEveryStep) {
    // At 10 fps through Play again: a match, its results and the next arena's menu.
    const std::string args = "--arena 3 --seed 42 --fps 10 --autoplay --seconds 110 --settings " +
                             (dir / "s.json").string() + " --trace ";
    // Without --trace-every this run is the reference that the thinned trace is compared with.
    ASSERT_EQ(sim(args + (dir / "every.jsonl").string()).status, 0);
    ASSERT_EQ(sim(args + (dir / "seventh.jsonl").string() + " --trace-every 7").status, 0);

    // Keyed by frame number; a number used twice would overwrite the earlier frame.
    std::map<int, json> everyFrame;
    // The order matters: "every" fills the map that "seventh" looks its frames up in.
    for (const std::string name : {"every", "seventh"}) {
        SCOPED_TRACE(name);
        std::istringstream in(slurp(dir / (name + ".jsonl")));
        json last;
        std::set<std::string> wholeKeys;
        // afresh means the next frame has no usable predecessor and must be whole. loaded records
        // that a scene load occurred at all.
        bool afresh = true, loaded = false;
        for (std::string l; std::getline(in, l);) {
            json record = json::parse(l);
            if (record["type"] == "event" && record["name"] == "sceneLoad") afresh = loaded = true;
            if (record["type"] != "frame") {
                // Events go through fillIn too, because a scene load has to clear the frame kept
                // in last.
                fillIn(record, last);
                continue;
            }
            ASSERT_TRUE(record.contains("frame") && record.contains("t")) << l;
            std::vector<std::string> repeated;
            // Must run before fillIn, which completes the record and replaces last, after which
            // every key would look repeated.
            if (!afresh) repeatedKeys(record, last, "", repeated);
            EXPECT_EQ(repeated, std::vector<std::string>()) << "frame " << record["frame"];
            // fillIn changes the record in place, so the written form is copied for the comparison
            // below.
            const json written = record;
            fillIn(record, last);
            std::set<std::string> keys;
            keyPaths(record, "", keys);
            if (afresh) {
                // The first record and the first after a scene load are whole.
                EXPECT_EQ(written, record) << "frame " << record["frame"];
                EXPECT_EQ(record["fighters"].size(), 7u);
                wholeKeys = keys;
            }
            // A completed frame must have exactly the keys of the last whole one, so a dropped or
            // extra key shows up at the frame where it happens.
            EXPECT_EQ(keys, wholeKeys) << "frame " << record["frame"];
            afresh = false;
            const int frame = record["frame"].get<int>();
            if (name == "every")
                everyFrame[frame] = record;
            else
                EXPECT_EQ(record, everyFrame.at(frame)) << "frame " << frame;
        }
        // Without a scene load in the run, the fresh start after one would go untested.
        EXPECT_TRUE(loaded) << "Play again loaded no arena";
        // Confirms that the key walk reaches objects nested inside the fighters, so the
        // comparisons above cover them.
        EXPECT_EQ(wholeKeys.count("/fighters/*/card/color"), 1u);
    }
}

TEST(TraceReading, FillsAFrameInFromTheOneBeforeItKeyByKeyAndFightersByIndex) {
    struct Case {
        const char* what;
        std::vector<const char*> records;
        const char* expected; // the last frame, filled in
    };
    // Each case feeds its records in order and compares only the last. In the fighters case the
    // final record holds just score 4 for fighter 1: its pos and all of fighter 0 must come from
    // the first frame, and the punch in between must not disturb that. After the scene load, the
    // old timer and fighter 1 must be gone.
    const std::vector<Case> cases = {
        {"a whole first record",
         {R"({"type":"frame","frame":0,"t":0.0,"zone":{"active":true,"playersInZone":[]}})"},
         R"({"type":"frame","frame":0,"t":0.0,"zone":{"active":true,"playersInZone":[]}})"},
        {"objects key by key, arrays whole",
         {R"({"type":"frame","frame":0,"t":0.0,"timer":90.0,"labels":{"hint":{"text":"a","color":[1,1,1,1]}},"zone":{"active":false,"playersInZone":[1,2]}})",
          R"({"type":"frame","frame":1,"t":0.1,"labels":{"hint":{"color":[1,0,0,1]}},"zone":{"playersInZone":[2]}})"},
         R"({"type":"frame","frame":1,"t":0.1,"timer":90.0,"labels":{"hint":{"text":"a","color":[1,0,0,1]}},"zone":{"active":false,"playersInZone":[2]}})"},
        {"fighters by their i",
         {R"({"type":"frame","frame":0,"t":0.0,"fighters":[{"i":0,"pos":[0,0,0],"score":0},{"i":1,"pos":[1,0,0],"score":3}]})",
          R"({"type":"event","frame":1,"t":0.1,"name":"punch","by":0,"victim":1})",
          R"({"type":"frame","frame":1,"t":0.1,"fighters":[{"i":1,"score":4}]})"},
         R"({"type":"frame","frame":1,"t":0.1,"fighters":[{"i":0,"pos":[0,0,0],"score":0},{"i":1,"pos":[1,0,0],"score":4}]})"},
        {"a null replaced by an object and back",
         {R"({"type":"frame","frame":0,"t":0.0,"labels":{"hint":null}})",
          R"({"type":"frame","frame":1,"t":0.1,"labels":{"hint":{"text":"b","color":[1,1,1,1]}}})",
          R"({"type":"frame","frame":2,"t":0.2,"labels":{"hint":null}})"},
         R"({"type":"frame","frame":2,"t":0.2,"labels":{"hint":null}})"},
        {"a scene load starts afresh",
         {R"({"type":"frame","frame":0,"t":0.0,"timer":1.0,"fighters":[{"i":0},{"i":1}]})",
          R"({"type":"event","frame":1,"t":0.1,"name":"sceneLoad","index":2})",
          R"({"type":"frame","frame":1,"t":0.1,"fighters":[{"i":0}]})"},
         R"({"type":"frame","frame":1,"t":0.1,"fighters":[{"i":0}]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // last starts as null, the state before a first frame.
        json last, record;
        for (const char* text : c.records) {
            record = json::parse(text);
            const json written = record;
            fillIn(record, last);
            if (written["type"] != "frame") {
                EXPECT_EQ(record, written) << "other records pass as they are";
            }
        }
        EXPECT_EQ(record, json::parse(c.expected));
        // last must end up as the same completed frame, since the next record would be filled in
        // from it.
        EXPECT_EQ(last, record);
    }
}

TEST_F(Simulator, EveryNumberInTheTraceHasAtMostFourDecimalsSpawnPositionsToo) {
    const SimRun r = sim("--arena 2 --seed 3 --autoplay --seconds 30 --settings " +
                         (dir / "s.json").string() + " --trace " + (dir / "t.jsonl").string());
    ASSERT_EQ(r.status, 0) << r.err;
    // Checks the raw text, because parsing would turn the written digits into doubles and lose
    // their count.
    const std::string text = slurp(dir / "t.jsonl");
    // Makes sure the trace holds spawn events, so their positions are really among the numbers
    // checked.
    ASSERT_NE(text.find("\"name\":\"spawn\""), std::string::npos);
    // Names hold no digits, so a point with five digits after it is a long number.
    for (std::size_t at = text.find('.'); at != std::string::npos; at = text.find('.', at + 1)) {
        std::size_t digits = 0;
        // The bound stops at the end of the text, and the cast keeps isdigit defined for bytes of
        // multi-byte characters, which can be negative as char.
        while (at + 1 + digits < text.size() &&
               std::isdigit(static_cast<unsigned char>(text[at + 1 + digits])))
            ++digits;
        // "1.25" counts two digits and passes, ".12345" counts five and fails, and a point in
        // ordinary text counts none. The message shows the surrounding text.
        ASSERT_LE(digits, 4u) << text.substr(at > 20 ? at - 20 : 0, 40);
    }
}

TEST_F(Simulator, NamesThatAreNotUtf8AreTracedWithReplacementCharacters) {
    // \xff never occurs in UTF-8, and \xc3 opens a two-byte character that the following space
    // does not complete, so these are two separate errors.
    const auto script = write("name.txt", "0 saveUserName Bad\xff\xc3 name\n");
    const auto trace = dir / "t.jsonl";
    const SimRun r = sim("--seconds 1 --trace-every 30 --script " + script.string() + " --trace " +
                         trace.string() + " --settings " + (dir / "settings.json").string());
    ASSERT_EQ(r.status, 0) << r.err;
    const auto records = lines(slurp(trace));
    ASSERT_GE(records.size(), 2u);
    // EF BF BD is the UTF-8 form of U+FFFD, the replacement character, once for each bad byte.
    const std::string replaced = "Bad\xEF\xBF\xBD\xEF\xBF\xBD name";
    const auto& frame = records.back();
    ASSERT_EQ(frame["type"], "frame");
    EXPECT_EQ(frame["fighters"][0]["name"], replaced);
    EXPECT_EQ(frame["labels"]["nameField"]["text"], replaced);
    const auto write = std::find_if(records.begin(), records.end(), [](const json& e) {
        return e["type"] == "event" && e["name"] == "settingsWrite";
    });
    ASSERT_NE(write, records.end());
    EXPECT_EQ((*write)["value"], replaced);
}

// Names no one could type: the store caps them at the name field's 16
// characters, so every later start reads the file back.
TEST_F(Simulator, HugeScriptedNamesLeaveASettingsFileThatReadsBack) {
    const std::array<std::pair<std::string, std::string>, 2> cases{{
        {"control characters", std::string(200000, '\x01')},
        {"invalid UTF-8", std::string(400 * 1024, '\xff')},
    }};
    for (const auto& [what, name] : cases) {
        const auto script = write("name.txt", "0 saveUserName " + name + "\n");
        const auto settings = dir / "settings.json";
        // Each case starts without a settings file, so the name found later comes from this run.
        fs::remove(settings);
        SimRun r = sim("--seconds 0.1 --script " + script.string() + " --settings " + settings.string());
        ASSERT_EQ(r.status, 0) << what << ": " << r.err;
        EXPECT_EQ(r.err, "") << what;
        // Sixteen control characters take 96 bytes once escaped and sixteen replacement characters
        // take 48. With the 16 bytes of wrapping, either name stays well below 200.
        EXPECT_LE(fs::file_size(settings), 200u) << what;
        const json saved = json::parse(slurp(settings));
        // The size counts bytes after parsing: a control character is one byte, a replacement
        // character three.
        EXPECT_EQ(saved["username"].get<std::string>().size(), name[0] == '\x01' ? 16u : 16u * 3) << what;
        // A second run reads the name back and saves beside it.
        const auto again = write("again.txt", "0 saveUserName Bo\n");
        // An empty error stream here shows that the file written by the first run loads without
        // complaint.
        r = sim("--seconds 0.1 --script " + again.string() + " --settings " + settings.string());
        EXPECT_EQ(r.status, 0) << what;
        EXPECT_EQ(r.err, "") << what;
        EXPECT_EQ(json::parse(slurp(settings))["username"], "Bo") << what;
    }
}

// Every command fails, naming what it could not write, when its output cannot
// be written.
TEST_F(Simulator, WritesToAFullDeviceExitNonZero) {
    // The baked mesh is copied along, so bake only finds it up to date.
    for (const char* name : {"arena0.json", "arena0.navmesh", "templates.json"})
        fs::copy_file(fs::path(RINGOUT_SCENE_DIR) / name, dir / name);
    const std::string scenes = dir.string();
    const std::string settings = " --settings " + (dir / "s.json").string();
    // The redirects are part of the arguments because a shell runs the command. Writing to
    // /dev/full fails as on a full disk. With --trace-every 1000 the trace stays short, so the
    // failure may not show until buffered text is flushed.
    const std::array<std::pair<std::string, std::string>, 7> cases{{
        {"sim --seconds 1" + settings + " > /dev/full", "cannot write standard output"},
        {"sim --seconds 1 --trace /dev/full" + settings + " > /dev/null", "cannot write trace /dev/full"},
        {"sim --seconds 1 --trace-every 1000 --trace /dev/full" + settings + " > /dev/null",
         "cannot write trace /dev/full"},
        {"stats --arenas 0 --seeds 1 --jobs 1 > /dev/full", "cannot write standard output"},
        {"check " + scenes + "/arena0.json > /dev/full", "cannot write standard output"},
        {"bake " + scenes + "/arena0.json > /dev/full", "cannot write standard output"},
        {"sim --help > /dev/full", "cannot write standard output"},
    }};
    for (const auto& [args, message] : cases) {
        const fs::path err = dir / "stderr";
        const std::string cmd = std::string(RINGOUT_BINARY) + " " + args + " 2> " + err.string();
        const int raw = std::system(cmd.c_str());
        // A process ended by a signal has no exit status, so this must hold before WEXITSTATUS
        // means anything.
        ASSERT_TRUE(WIFEXITED(raw)) << args;
        EXPECT_NE(WEXITSTATUS(raw), 0) << args;
        const std::string text = slurp(err);
        EXPECT_NE(text.find(message), std::string::npos) << args << ": " << text;
        EXPECT_NE(text.find("No space left on device"), std::string::npos) << args << ": " << text;
    }
}

TEST_F(Simulator, BadArgumentsAndScriptsStopWithStatusTwo) {
    const auto badScript = write("bad.txt", "0 searchMatch\n1 jump\n");
    const std::array<std::pair<std::string, std::string>, 8> cases{{
        {"--fps 0", "usage"},
        {"--arena 9", "usage"},
        {"--bogus", "unknown argument"},
        {"--seconds soon", "expects a number"},
        {"--seconds nan", "expects a number"},
        {"--seconds inf", "expects a number"},
        {"--trace", "needs a value"},
        {"--script " + badScript.string(), "line 2: unknown action \"jump\""},
    }};
    for (const auto& [args, message] : cases) {
        const SimRun r = sim(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err.find(message), std::string::npos) << args << ": " << r.err;
    }
}

} // namespace

namespace {

TEST_F(Simulator, SummaryListsTheMatchThatEndedThenTheNextArenaAsNotStarted) {
    const SimRun r = sim("--autoplay --seed 3 --seconds 100 --settings " + (dir / "s.json").string());
    ASSERT_EQ(r.status, 0) << r.err;
    // The match played in arena 0 with its result, then the arena that Play again loaded.
    const auto first = r.out.find("arena: 0\nseed: 3\nstandings:\n");
    // The summary must open with this block; "standings:" without "(unfinished)" marks a match
    // that ended.
    ASSERT_EQ(first, 0u) << r.out;
    const auto result = r.out.find("result: Congratulations !!! You Finished ");
    ASSERT_NE(result, std::string::npos) << r.out;
    // Searching from the result on skips the first arena's heading, and the leading newline ties
    // the match to the start of a line.
    const auto next = r.out.find("\narena: ", result);
    ASSERT_NE(next, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("no match started", next), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("- 0  (you)"), std::string::npos) << "no table of zeros: " << r.out;
    // Seven standings, ranked by score.
    int rows = 0, previous = 1 << 30;
    std::istringstream lines(r.out.substr(first, result - first));
    for (std::string l; std::getline(lines, l);) {
        // Takes the last " - ", so a name containing the same characters does not shift the score.
        const auto dash = l.rfind(" - ");
        // Standings are indented by two spaces; headings and lines without a score are passed
        // over.
        if (l.rfind("  ", 0) != 0 || dash == std::string::npos) continue;
        // stoi stops at the first character that is not part of the number, so a row ending in "-
        // 12  (you)" gives 12.
        const int score = std::stoi(l.substr(dash + 3));
        EXPECT_LE(score, previous) << l;
        previous = score;
        ++rows;
    }
    // Guards the loop above, which would pass without checking anything if no line looked like a
    // standing.
    EXPECT_EQ(rows, 7);
}

// The run stops at 40 seconds, before the match is over, so the heading must say so and no result
// line may follow.
TEST_F(Simulator, AMatchStillRunningIsMarkedUnfinished) {
    const SimRun r =
        sim("--autoplay --arena 2 --seed 8 --seconds 40 --settings " + (dir / "s.json").string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("arena: 2\nseed: 8\nstandings (unfinished):\n", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("result:"), std::string::npos) << r.out;
}

} // namespace
