// The scene limits the match and the fighters rely on fail at load with a clear message.
#include "match/GameComponents.h"
#include "platform/Runtime.h"
#include "platform/Scene.h"
#include "platform/SceneFile.h"
#include "support/TestArena.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace {

// Proves that each broken limit is reported when a scene is checked. Every case starts from the
// real arena0.json and templates.json, damages one thing in memory, and writes both to a fresh
// folder, so the files in this directory stay as they are. checkSceneFile must then throw a
// SceneError whose text contains the fragment the case names. The JSON helpers return pointers or
// references into the loaded tree, which lets a case edit it in place.
const std::filesystem::path kScenes = RINGOUT_SCENE_DIR;

Json readJson(const std::filesystem::path& file) {
    std::ifstream in(file);
    return Json::parse(in);
}

// Searches depth first, a node's own components before its children, and returns the first match
// or null. The contains checks matter because [] on a mutable JSON object would add the missing
// key. The pointer is good only until the array that holds the component changes.
Json* findComponent(Json& node, const std::string& type) {
    if (node.contains("components"))
        for (Json& c : node["components"])
            if (c.value("type", "") == type) return &c;
    if (node.contains("children"))
        for (Json& child : node["children"])
            if (Json* c = findComponent(child, type)) return c;
    return nullptr;
}

// Looks only at the list it is given, not at children, and throws when the id is absent, so a
// renamed node stops the test instead of leaving the scene undamaged.
Json& nodeWithId(Json& nodes, const std::string& id) {
    for (Json& n : nodes)
        if (n.value("id", "") == id) return n;
    throw std::runtime_error("no node " + id);
}

// One way to damage the scene. apply gets both documents because some limits concern the arena and
// others the templates it uses; what names the case in a failure.
struct Breakage {
    const char* what;
    std::function<void(Json& scene, Json& templates)> apply;
    const char* message; // part of the error
};

class SceneLimits : public ::testing::TestWithParam<Breakage> {};

TEST_P(SceneLimits, FailWithAClearMessage) {
    registerGameComponents();
    Json scene = readJson(kScenes / "arena0.json");
    Json templates = readJson(kScenes / "templates.json");
    GetParam().apply(scene, templates);

    const std::filesystem::path dir = arena_test::freshDir();
    // Each stream is a temporary that closes at the end of its statement, so both files are
    // complete on disk before the check reads them.
    std::ofstream(dir / "arena0.json") << scene.dump();
    std::ofstream(dir / "templates.json") << templates.dump();

    // Returning normally counts as a failure. An exception of another type is not caught here and
    // fails the test through the framework, which also skips the removal of the folder.
    try {
        checkSceneFile(dir / "arena0.json");
        ADD_FAILURE() << GetParam().what << ": loaded";
    } catch (const SceneError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos)
            << GetParam().what << ": " << e.what();
    }
    std::filesystem::remove_all(dir);
}

// The manager node must hold a gameManager, since the result is used without a null check. Calls
// may be repeated within a case because each one finds the component again.
Json& manager(Json& scene) {
    return *findComponent(nodeWithId(scene["nodes"], "manager"), "gameManager");
}

// The arena has seven fighters, the human and six bots. Erasing bots/5 leaves 5 of 6, and one more
// entry lands at index 6, hence /bots/6 in the message. Putting @human in bots/5 leaves the last
// bot in players but not in bots, so that error points at /players/6. Writing @bot2 to players/3
// repeats players/2.
INSTANTIATE_TEST_SUITE_P(
    Match, SceneLimits,
    ::testing::Values(
        Breakage{"no hint", [](Json& s, Json&) { manager(s)["hints"] = Json::array(); },
                 "needs at least one hint"},
        Breakage{
            "a colour short",
            [](Json& s, Json&) { manager(s)["playerColors"].erase(manager(s)["playerColors"].size() - 1); },
            "needs a colour per fighter: 7, has 6"},
        Breakage{"five bots to bring in", [](Json& s, Json&) { manager(s)["bots"].erase(5); },
                 "needs at least 6 entries, has 5"},
        Breakage{"seven bots to bring in", [](Json& s, Json&) { manager(s)["bots"].push_back("@bot1"); },
                 "/bots/6: matchmaking brings in 6 bots (bots/0 to bots/5); this one would never join"},
        Breakage{"a bot matchmaking never brings in",
                 [](Json& s, Json&) { manager(s)["bots"][5] = "@human"; },
                 "/players/6: a bot the match counts must be one of the 6 in bots"},
        Breakage{"a result card short", [](Json& s, Json&) { manager(s)["gameOverScoreCard"].erase(6); },
                 "needs a result card per fighter: 7, has 6"},
        Breakage{"a bot first",
                 [](Json& s, Json&) { std::swap(manager(s)["players"][0], manager(s)["players"][1]); },
                 "players[0] must be the human fighter (isAi false)"},
        Breakage{"a fighter listed twice", [](Json& s, Json&) { manager(s)["players"][3] = "@bot2"; },
                 "lists the same fighter as players/2"},
        Breakage{"no players", [](Json& s, Json&) { manager(s)["players"] = Json::array(); },
                 "needs at least one fighter"},
        Breakage{"a missing panel", [](Json& s, Json&) { manager(s)["respawnPanel"] = nullptr; },
                 "/respawnPanel: is required"},
        Breakage{"a score card without its labels",
                 [](Json&, Json& t) { t["templates"]["scoreCard"]["children"].erase(2); },
                 "scoreCard needs an Image and three children each with a TextLabel"},
        Breakage{"a pop-up without a label",
                 [](Json&, Json& t) {
                     Json& cs = t["templates"]["scorePopup"]["components"];
                     // The size is read again on every turn, so the loop stays in range after an
                     // erase shortens the array.
                     for (std::size_t i = 0; i < cs.size(); ++i)
                         if (cs[i]["type"] == "WorldTextLabel") cs.erase(i);
                 },
                 "the pop-up template needs a WorldTextLabel"},
        Breakage{"a fighter active at load",
                 [](Json&, Json& t) { (*findComponent(t["templates"]["bot"], "player"))["active"] = true; },
                 "must be false at load"},
        Breakage{"a punch trigger for nobody",
                 [](Json& s, Json&) { nodeWithId(s["nodes"], "bot3")["set"].erase("punch/PunchTrigger"); },
                 "/playerScript: is required"}));

} // namespace
