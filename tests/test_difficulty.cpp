// Difficulty levels laid over the arenas, the levels file's checks, Auto's
// steps and the flags that choose a level.
#include "fighters/player.h"
#include "match/GameComponents.h"
#include "match/PlayerRecord.h"
#include "platform/Navigation.h"
#include "platform/Runtime.h"
#include "platform/Scene.h"
#include "platform/SceneFile.h"
#include "platform/SceneNode.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const fs::path kScenes = RINGOUT_SCENE_DIR;

// walkSpeed is -1 for a node without a NavAgent, which keeps "no agent" apart from a real speed of
// zero.
struct Fighter {
    std::string name;
    float runSpeed, walkSpeed, punchForce;
};

// Loads one arena at one level into a fresh Runtime and Scene and reads the values back from each
// node that has a player. The result follows the visiting order of forEachNode, so callers may
// compare index i across levels only while a level leaves the node order alone.
std::vector<Fighter> fightersOf(int arena, const std::string& level) {
    registerGameComponents();
    Settings settings{fs::path{}};
    Runtime runtime{settings, {}};
    // The level goes in before the scene file is loaded, because nothing later in this function
    // would apply it to fighters that already exist.
    runtime.setDifficulty(loadDifficulty(kScenes / "difficulty.json", level));
    Scene scene{runtime};
    loadSceneFile(scene, kScenes / ("arena" + std::to_string(arena) + ".json"));
    // Names and numbers are copied out, since the scene and its nodes are gone once the function
    // returns.
    std::vector<Fighter> out;
    scene.forEachNode([&](SceneNode& n) {
        if (const player* p = n.get<player>()) {
            const NavAgent* nav = n.get<NavAgent>();
            out.push_back({n.name(), p->speed, nav ? nav->speed : -1, p->punchForce});
        }
    });
    return out;
}

TEST(Difficulty, ALevelChangesTheValuesItNamesOnEveryInstanceOfItsTemplates) {
    // The last two arguments make a syntax error throw and let the file contain comments.
    const nlohmann::json levels =
        nlohmann::json::parse(std::ifstream(kScenes / "difficulty.json"), nullptr, true, true);
    for (int arena = 0; arena < 4; ++arena) {
        const auto normal = fightersOf(arena, "normal");
        for (const char* level : {"easy", "hard"}) {
            const auto changed = fightersOf(arena, level);
            // Fatal on a mismatch, because the loop below uses one index for both lists.
            ASSERT_EQ(changed.size(), normal.size());
            // One changed walk speed or punch force on a single fighter is enough. Run speed is
            // not compared, so a level that altered nothing else would fail here.
            bool differs = false;
            for (std::size_t i = 0; i < normal.size(); ++i)
                differs |= changed[i].walkSpeed != normal[i].walkSpeed ||
                           changed[i].punchForce != normal[i].punchForce;
            EXPECT_TRUE(differs) << level << " in arena " << arena;
        }
    }
    // Easy: the bots walk at the level's speed and the human keeps no bot values.
    const auto easy = fightersOf(3, "easy");
    // The expected speeds are read from the levels file, so retuning a level does not break the
    // test. Renaming the template, component or field keys does.
    const float botWalk = levels["easy"]["bot"]["NavAgent"]["speed"].get<float>();
    const float humanRun = levels["easy"]["fighter"]["player"]["speed"].get<float>();
    const float bomberForce = fightersOf(3, "normal")[2].punchForce; // bot 2 is a bomber
    // The indices rest on the node order of arena 3: 0 is the human, 1 a plain bot and 2 a bomber.
    // Moving nodes in that scene means changing them here.
    EXPECT_EQ(easy[0].runSpeed, humanRun);
    EXPECT_EQ(easy[0].walkSpeed, -1) << "the human has no navigation agent";
    EXPECT_EQ(easy[1].walkSpeed, botWalk);
    EXPECT_EQ(easy[2].punchForce, bomberForce) << "the bot values stay off the bombers";
}

TEST(Difficulty, NormalIsTheArenasOwnValues) {
    const nlohmann::json levels = nlohmann::json::parse(std::ifstream(kScenes / "difficulty.json"));
    // The object is const, so looking up a key cannot add it: "normal" has to be present in the
    // file, with nothing in it.
    EXPECT_TRUE(levels["normal"].empty()) << "Normal must leave every trace as it was";
}

class LevelsFile : public ::testing::Test {
  protected:
    // The process id keeps test processes that run at the same time out of each other's directory.
    fs::path dir = fs::temp_directory_path() / ("ringout-levels-" + std::to_string(::getpid()));
    void SetUp() override {
        // Component types must be known before a file can be checked against their fields. This
        // runs again for each test, and for each arena loaded above, so registering has to stand
        // being repeated.
        registerGameComponents();
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Writes the text as a levels file, checks it against two arenas and returns the error's
    // message, or an empty string when the check accepts it. Only SceneError is caught, so another
    // kind of exception fails the test by itself.
    std::string problem(const std::string& text) {
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before the check opens the file.
        std::ofstream(dir / "difficulty.json") << text;
        try {
            checkDifficultyFile(dir / "difficulty.json", {kScenes / "arena0.json", kScenes / "arena3.json"});
        } catch (const SceneError& e) {
            return e.what();
        }
        return "";
    }
};

// Each row holds one mistake, and its message must give the file name, the JSON path of the
// mistake and, in most rows, the reason.
TEST_F(LevelsFile, ABadLevelIsNamedWithItsJsonPath) {
    // Supplies the two other levels, so that a row fails for its own mistake and not for a missing
    // level. The row without "hard" and the row cut off in mid-text do not use it.
    const std::string rest = R"("normal": {}, "hard": {})";
    const struct {
        std::string text;
        std::string words;
    } cases[] = {
        {R"({"easy": {"bot": {"player": {"punchForce": 5000}}}, )" + rest + "}",
         "difficulty.json: /easy/bot/player/punchForce: must be from 0 to 1000"},
        {R"({"easy": {"bot": {"player": {"speedy": 3}}}, )" + rest + "}",
         "difficulty.json: /easy/bot/player/speedy: player has no field \"speedy\""},
        {R"({"easy": {"bot": {"player": {"zone": "@zone"}}}, )" + rest + "}",
         "difficulty.json: /easy/bot/player/zone: a level sets numbers and booleans only"},
        {R"({"easy": {"fighter": {"NavAgent": {"speed": 3}}}, )" + rest + "}",
         "difficulty.json: /easy/fighter/NavAgent: node \"Human\" has no NavAgent"},
        {R"({"easy": {"bot": {"punch/Collider": {"radius": -1}}}, )" + rest + "}",
         "difficulty.json: /easy/bot/punch/Collider/radius"},
        {R"({"easy": {"bot": {"fist/Collider": {"radius": 1}}}, )" + rest + "}",
         "difficulty.json: /easy/bot/fist/Collider: template \"bot\" has no node \"fist\""},
        {R"({"easy": {"robot": {"player": {"speed": 1}}}, )" + rest + "}",
         "difficulty.json: /easy/robot: unknown template \"robot\""},
        {R"({"easy": {}, "medium": {}, )" + rest + "}", "difficulty.json: /medium: unknown level"},
        {R"({"easy": {}, "normal": {}})", "difficulty.json: /: has no level \"hard\""},
        {R"({"easy": [], )" + rest + "}", "difficulty.json: /easy: a level is an object of template names"},
        {"{\"easy\": ", "difficulty.json: /:"},
    };
    // The words need only occur somewhere in the message. That lets the negative radius row stop
    // at the path, and the cut-off row stop before the parser's own wording.
    for (const auto& c : cases)
        EXPECT_NE(problem(c.text).find(c.words), std::string::npos) << c.text << "\n -> " << problem(c.text);
    // The same path as the negative radius row with a valid value: this shows that the number was
    // refused there, not the "child node/component" form of the key.
    EXPECT_EQ(problem(R"({"easy": {"bot": {"punch/Collider": {"radius": 0.4}}}, )" + rest + "}"), "");
}

// Levels count 0, 1, 2 from Easy to Hard. In the fourth row two wins lift the level to 1, seventh
// place leaves it there, and sixth place, the second low in a row, brings it back to 0.
TEST(AutoDifficulty, StepsDownAfterTwoLowMatchesAndUpAfterTwoWins) {
    // Places of seven fighters, one match after another, and the level after each.
    const struct {
        std::vector<int> places;
        std::vector<int> levels;
    } cases[] = {
        {{1, 1}, {0, 1}},                         // a newcomer starts at Easy; two wins step up
        {{1, 1, 1, 1, 1, 1}, {0, 1, 1, 2, 2, 2}}, // and never past Hard
        {{1, 2, 1}, {0, 0, 0}},                   // the wins must follow each other
        {{1, 1, 7, 6}, {0, 1, 1, 0}},             // last, then next to last: a step down
        {{7, 7, 7, 7}, {0, 0, 0, 0}},             // never below Easy
        {{1, 1, 6, 5, 7}, {0, 1, 1, 1, 1}},       // fifth of seven is not in the bottom two
    };
    for (const auto& c : cases) {
        // autoStep updates all three by reference, so they must outlive the inner loop and start
        // afresh for each case. The win count starts over after a step: with six wins the level
        // rises after the second and the fourth, not after the third.
        int level = 0, wins = 0, lows = 0;
        for (std::size_t k = 0; k < c.places.size(); ++k) {
            autoStep(level, wins, lows, c.places[k], 7);
            EXPECT_EQ(level, c.levels[k]) << "after match " << k + 1;
        }
    }
}

// Runs the game's binary through the shell and returns its exit code. Standard output and standard
// error land in one file, so a caller finds error messages and results in the same text.
int run(const std::string& args, std::string* output = nullptr) {
    const fs::path out = fs::temp_directory_path() / ("ringout-difficulty-" + std::to_string(::getpid()));
    const int raw =
        std::system((std::string(RINGOUT_BINARY) + " " + args + " > " + out.string() + " 2>&1").c_str());
    // The file has to be read before it is removed below.
    if (output) {
        std::ifstream in(out);
        output->assign(std::istreambuf_iterator<char>(in), {});
    }
    fs::remove(out);
    // On POSIX std::system returns a wait status, not an exit code, so the code must be unpacked.
    // Anything but a normal exit becomes -1, which matches none of the codes expected here.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST(DifficultyFlag, ChoosesTheLevelAndRefusesOthers) {
    std::string text;
    // An unknown level ends with code 2, and so does "Easy" below, because level names are
    // case-sensitive.
    EXPECT_EQ(run("sim --difficulty medium", &text), 2);
    EXPECT_NE(text.find("--difficulty is easy, normal or hard"), std::string::npos) << text;
    EXPECT_EQ(run("stats --difficulty Easy", &text), 2);
    EXPECT_EQ(run("check " + (kScenes / "difficulty.json").string(), &text), 0);
    EXPECT_NE(text.find("difficulty.json: ok (easy "), std::string::npos) << text;
    // The same match at another level plays otherwise.
    std::string normal, easy;
    // Seed and length are the same in all three runs, which leaves the level as the only
    // difference between them.
    ASSERT_EQ(run("sim --autoplay --seed 4 --seconds 30", &normal), 0);
    ASSERT_EQ(run("sim --autoplay --seed 4 --seconds 30 --difficulty easy", &easy), 0);
    EXPECT_NE(normal, easy);
    std::string again;
    ASSERT_EQ(run("sim --autoplay --seed 4 --seconds 30 --difficulty normal", &again), 0);
    // Leaving the flag out equals asking for normal. It also shows that a seeded run repeats
    // exactly, without which the inequality above would prove nothing.
    EXPECT_EQ(normal, again);
}

} // namespace
