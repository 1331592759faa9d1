// The zone's list of fighters inside it, on arena 0's real zone and physics.
#include "arena/zone.h"
#include "fighters/player.h"
#include "match/GameComponents.h"
#include "match/gameManager.h"
#include "platform/Physics.h"
#include "platform/Runtime.h"
#include "platform/Scene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Loads the real scene afresh for each test, so changes to the zone list do not carry over. The
// runtime refers to the settings and the scene to the runtime, hence the order of the members.
struct ZoneFixture : ::testing::Test {
    Settings settings{std::filesystem::path{}};
    Runtime runtime{settings, {}};
    Scene scene{runtime};
    gameManager* manager = nullptr;
    zone* zoneScript = nullptr;
    SceneNode* human = nullptr;
    SceneNode* bot = nullptr;

    void SetUp() override {
        registerGameComponents();
        loadSceneFile(scene, RINGOUT_SCENE_DIR "/arena0.json");
        manager = scene.findWithTag("manager")->get<gameManager>();
        zoneScript = manager->zone->get<zone>();
        human = &manager->players[0]->node();
        bot = &manager->players[1]->node();
        // The zone has to be active before the frame below, which lets the newly active parts
        // start up before a test uses them.
        manager->zone->setActive(true);
        scene.frame(1.0f / 60);
    }
    Collider& body(SceneNode* fighter) { return *fighter->get<Collider>(); }
};

// Calls the zone's handlers directly, without stepping physics, so only the listed steps change
// the list. The list may hold a fighter more than once, and an exit takes out a single entry.
TEST_F(ZoneFixture, ListFollowsEntriesAndExitsOccurrenceByOccurrence) {
    enum Op { Enter, Exit };
    struct Step {
        Op op;
        int who; // 0 human, 1 bot
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<int> expected;
    };
    const std::vector<Case> cases = {
        {"enter then exit", {{Enter, 0}, {Exit, 0}}, {}},
        {"enter, exit, enter again", {{Enter, 0}, {Exit, 0}, {Enter, 0}}, {0}},
        {"two entries, one exit: still in", {{Enter, 0}, {Enter, 0}, {Exit, 0}}, {0}},
        {"two entries, two exits", {{Enter, 0}, {Enter, 0}, {Exit, 0}, {Exit, 0}}, {}},
        {"exit of a fighter not in the list", {{Enter, 0}, {Exit, 1}}, {0}},
        {"exit removes the first occurrence only", {{Enter, 0}, {Enter, 1}, {Enter, 0}, {Exit, 0}}, {1, 0}},
    };
    for (const Case& c : cases) {
        // The cases share one scene, so each has to start from an empty list.
        manager->playersInZone.clear();
        for (const Step& s : c.steps) {
            Collider& col = body(s.who == 0 ? human : bot);
            s.op == Enter ? zoneScript->triggerEntered(col) : zoneScript->triggerLeft(col);
        }
        // Order is compared too: human, bot, human less the first human leaves bot, human, whereas
        // dropping the last would leave human, bot.
        std::vector<SceneNode*> expected;
        for (int who : c.expected)
            expected.push_back(who == 0 ? human : bot);
        EXPECT_EQ(manager->playersInZone, expected) << c.name;
    }
}

TEST_F(ZoneFixture, CollidersNotTaggedPlayerChangeNothing) {
    manager->playersInZone = {human};
    Collider* punchTrigger = nullptr;
    for (std::size_t i = 0; i < human->childCount(); ++i)
        if (auto* c = human->child(i)->get<Collider>(); c && c->isTrigger) punchTrigger = c;
    // Stops the test here, because the pointer is dereferenced below.
    ASSERT_NE(punchTrigger, nullptr);
    Collider* floor = nullptr;
    scene.forEachNode([&](SceneNode& n) {
        // Keeps the first walkable collider found; the visit goes on, but later ones are ignored.
        if (auto* c = n.get<Collider>(); c && c->walkable && !floor) floor = c;
    });
    ASSERT_NE(floor, nullptr);
    for (Collider* c : {punchTrigger, floor}) {
        zoneScript->triggerEntered(*c);
        zoneScript->triggerLeft(*c);
    }
    EXPECT_EQ(manager->playersInZone, std::vector<SceneNode*>{human});
}

TEST_F(ZoneFixture, PhysicsReportsAFighterWalkingInAndOut) {
    // Kept for the way out; it has to lie outside the zone.
    const Vec3 start = human->position();
    // Placed straight in the middle; the ten frames that follow give physics time to report the
    // overlap. The list must then hold the human once, not once per frame.
    human->setPosition(manager->zone->position());
    for (int i = 0; i < 10; ++i)
        scene.frame(1.0f / 60);
    // The human's punch trigger enters too, but only the tagged body counts.
    EXPECT_EQ(manager->playersInZone, std::vector<SceneNode*>{human});
    EXPECT_TRUE(manager->players[0]->isInZone);

    human->setPosition(start);
    for (int i = 0; i < 10; ++i)
        scene.frame(1.0f / 60);
    // The list and the fighter's own flag must both be reset on leaving.
    EXPECT_TRUE(manager->playersInZone.empty());
    EXPECT_FALSE(manager->players[0]->isInZone);
}

} // namespace
