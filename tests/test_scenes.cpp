// Every arena file loads, passes its checks and has the layout the game relies on.
#include "arena/nameManager.h"
#include "arena/zone.h"
#include "fighters/PunchTrigger.h"
#include "fighters/player.h"
#include "match/GameComponents.h"
#include "match/gameManager.h"
#include "platform/Appearance.h"
#include "platform/Mesh.h"
#include "platform/Navigation.h"
#include "platform/Physics.h"
#include "platform/Runtime.h"
#include "platform/Scene.h"
#include "platform/Ui.h"
#include "presentation/cameraFollow.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace {

const std::filesystem::path kScenes = RINGOUT_SCENE_DIR;

// Loads one arena, chosen by the test's parameter, and finds its manager, from which the tests
// reach nearly everything else. gtest builds a new fixture for each test, so a test that plays a
// match leaves nothing behind for the next.
struct ArenaFile : ::testing::TestWithParam<int> {
    Settings settings{std::filesystem::path{}};
    Runtime runtime{settings, {}};
    // Declared after runtime, which it is built from, and so also destroyed before it.
    Scene scene{runtime};
    // Borrowed from the scene, which holds the component's node; valid only as long as scene
    // lives.
    gameManager* manager = nullptr;

    // A fatal failure in here makes gtest skip the test body, so the tests use manager without
    // checking it again.
    void SetUp() override {
        // Comes before the file is read, since component types are looked up by their registered
        // names. It runs again for each test in the process.
        registerGameComponents();
        const auto file = kScenes / ("arena" + std::to_string(GetParam()) + ".json");
        ASSERT_NO_THROW(checkSceneFile(file));
        loadSceneFile(scene, file);
        SceneNode* m = scene.findWithTag("manager");
        ASSERT_NE(m, nullptr);
        manager = m->get<gameManager>();
        ASSERT_NE(manager, nullptr);
    }

    // Collects nodes whether active or not: the bots are inactive when a scene has just loaded,
    // yet the roster test finds them through this.
    std::vector<SceneNode*> tagged(const std::string& tag) const {
        std::vector<SceneNode*> out;
        scene.forEachNode([&](SceneNode& n) {
            if (n.hasTag(tag)) out.push_back(&n);
        });
        return out;
    }
    static void expectLabelledRow(const SceneNode& card) {
        EXPECT_NE(card.get<Image>(), nullptr) << card.name();
        // A fatal assert leaves only this helper, before child(i) could go out of range; the
        // calling test goes on to its next card.
        ASSERT_GE(card.childCount(), 3u) << card.name();
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_NE(card.child(i)->get<TextLabel>(), nullptr) << card.name();
    }
};

// A floor's collider has the outline of the floor as drawn, so fighters stand
// and fall where the floor is seen; mesh and hull colliders take the mesh itself.
void expectDrawnShape(const Collider& c, const Shape& m) {
    SCOPED_TRACE(c.node().name());
    switch (c.shape) {
    // A box is compared by its size and leaves here, as the radius and height compared after the
    // switch belong to the round shapes.
    case ColliderShape::Box:
        EXPECT_EQ(m.shape, "box");
        EXPECT_EQ(m.size, c.size);
        return;
    case ColliderShape::Cylinder:
    case ColliderShape::Prism:
        EXPECT_EQ(m.shape, "cylinder");
        // Both kinds are drawn as a cylinder, but only a prism has a number of sides. It must
        // equal the drawn segments, or the corners of floor and collider would not meet.
        if (c.shape == ColliderShape::Prism) {
            EXPECT_EQ(m.segments, c.sides);
        }
        break;
    case ColliderShape::Ring:
        EXPECT_EQ(m.shape, "ring");
        EXPECT_EQ(m.segments, c.sides);
        EXPECT_EQ(m.innerRadius, c.innerRadius);
        break;
    default:
        return;
    }
    EXPECT_EQ(m.radius, c.radius);
    EXPECT_EQ(m.height, c.height);
    // The collider may not be shifted within its node, since equal radius and height would then
    // still leave it beside the drawn floor.
    EXPECT_EQ(c.center, Vec3::zero());
}

TEST_P(ArenaFile, StartsInTheMenuState) {
    EXPECT_TRUE(manager->menuPanel->active());
    EXPECT_TRUE(manager->gameTitle->activeInScene());
    for (SceneNode* hidden : {manager->matchMakingPanel, manager->gamePanel, manager->gameOverPanel,
                              manager->respawnPanel, manager->zone})
        EXPECT_FALSE(hidden->active()) << hidden->name();
    for (SceneNode* bot : manager->bots)
        EXPECT_FALSE(bot->active()) << bot->name();
    EXPECT_FALSE(manager->gameStarted);
    EXPECT_TRUE(manager->playersInZone.empty());
    EXPECT_EQ(manager->loadingImg->rotation(), Quat::identity());

    Camera* cam = scene.mainCamera();
    ASSERT_NE(cam, nullptr);
    auto* follow = cam->node().get<cameraFollow>();
    ASSERT_NE(follow, nullptr);
    // The follow script waits switched off while the menu shows, but its target is already set to
    // the fighter in slot 0, the human.
    EXPECT_FALSE(follow->enabled());
    EXPECT_EQ(follow->target, &manager->players[0]->node());
}

// Pins down the order that code indexing these lists depends on: slot 0 is the human and slots 1
// to 6 are bots. The sizes are asserted first because the loops index up to those limits.
TEST_P(ArenaFile, RosterAndFightersHaveTheirLayout) {
    ASSERT_EQ(manager->players.size(), 7u);
    ASSERT_GE(manager->bots.size(), 6u);
    EXPECT_FALSE(manager->players[0]->isAi);
    // The two lists are offset by one: bots[0] is players[1], and bots[5] is players[6]. Further
    // bots are allowed, but not tied to a slot here.
    for (std::size_t i = 1; i < 7; ++i)
        EXPECT_EQ(manager->bots[i - 1], &manager->players[i]->node());

    // Only fighter roots carry "Player", and every fighter is on the roster.
    std::set<SceneNode*> roster;
    for (player* p : manager->players)
        roster.insert(&p->node());
    const auto fighters = tagged("Player");
    // Comparing sets checks both directions at once: a tagged node missing from the roster fails,
    // and so does a roster fighter without the tag.
    EXPECT_EQ(std::set<SceneNode*>(fighters.begin(), fighters.end()), roster);

    const SceneNode* cardParent = manager->players[0]->scoreCard->parent();
    ASSERT_NE(cardParent, nullptr);
    EXPECT_NE(cardParent->get<VerticalLayout>(), nullptr);
    for (player* p : manager->players) {
        SceneNode& n = p->node();
        SCOPED_TRACE(n.name());
        EXPECT_FALSE(p->active);
        EXPECT_EQ(p->score, 0);
        // Holds both ways: a bot must have a NavAgent, and the human must not have one.
        EXPECT_EQ(p->isAi, n.get<NavAgent>() != nullptr);
        EXPECT_LT(horizontalDistance(n.position(), Vec3::zero()), 8.0f);
        const MeshRenderer* body = n.child(0)->get<MeshRenderer>();
        ASSERT_NE(body, nullptr);
        EXPECT_TRUE(body->skinned);
        // A bomber carries its bomb as the first child of the body. The bomb is a rigid mesh,
        // while the body is skinned.
        if (p->isBomber) {
            ASSERT_GE(n.child(0)->childCount(), 1u);
            const MeshRenderer* bomb = n.child(0)->child(0)->get<MeshRenderer>();
            ASSERT_NE(bomb, nullptr);
            EXPECT_FALSE(bomb->skinned);
            EXPECT_NE(p->explosionFx, nullptr);
        }
        // The punch trigger: a trigger child pointing back at this fighter, in front of it.
        const PunchTrigger* trigger = nullptr;
        for (SceneNode* c : n.children())
            if (auto* t = c->get<PunchTrigger>()) {
                trigger = t;
                EXPECT_TRUE(c->get<Collider>()->isTrigger);
                // Fighters are found by this tag, so a tagged trigger would be taken for a fighter
                // and would upset the set comparison above.
                EXPECT_FALSE(c->hasTag("Player"));
                EXPECT_GT(c->localPosition().z, 0);
            }
        ASSERT_NE(trigger, nullptr);
        EXPECT_EQ(trigger->playerScript, p);
        EXPECT_EQ(p->zone, manager->zone);
        EXPECT_FALSE(p->crown->active());
        EXPECT_FALSE(p->punchFx->active());
        // The cards of all fighters share one parent, the one with the vertical layout, so that
        // they line up as a single list.
        EXPECT_EQ(p->scoreCard->parent(), cardParent);
        expectLabelledRow(*p->scoreCard);
    }
    ASSERT_GE(manager->gameOverScoreCard.size(), manager->players.size());
    for (SceneNode* card : manager->gameOverScoreCard)
        expectLabelledRow(*card);
    EXPECT_GE(manager->playerColors.size(), manager->players.size());
    EXPECT_FALSE(manager->hints.empty());
    EXPECT_FALSE(manager->nameManagerScript->names.empty());
}

TEST_P(ArenaFile, ZoneSpawnRingAndFloorFitThePlatform) {
    const zone* z = manager->zone->get<zone>();
    ASSERT_NE(z, nullptr);
    EXPECT_FALSE(z->wayPoints.empty());
    EXPECT_TRUE(manager->zone->get<Collider>()->isTrigger);
    for (const SceneNode* w : z->wayPoints)
        EXPECT_LT(horizontalDistance(w->position(), Vec3::zero()), 8.0f);

    ASSERT_GE(manager->respawnT->childCount(), 1u);
    // The radius of the spawn ring, taken from the respawn node to its first child. The 7.5 limit
    // below is measured from the arena's centre instead.
    const float ring =
        horizontalDistance(manager->respawnT->child(0)->position(), manager->respawnT->position());
    EXPECT_GT(ring, 4.0f);
    // Near the rim, where the 5-unit spawn check finds room, yet on the floor's mesh and clear of the line.
    const Vec3 spawn = manager->respawnT->child(0)->position();
    EXPECT_LT(horizontalDistance(spawn, Vec3::zero()), 7.5f);
    // Turns the spawn point about the arena's centre in 15-degree steps, 24 directions from 0 to
    // 345, since a floor with corners reaches less far in some directions than in others.
    for (float yaw = 0; yaw < 360; yaw += 15) {
        const Vec3 p = Quat::angleAxis(yaw, Vec3::up()) * spawn;
        const auto onMesh = scene.navigation().closestPoint(p, 0.5f);
        ASSERT_TRUE(onMesh) << yaw;
        // The search accepts a mesh point up to 0.5 away, so finding one is not enough; it must
        // lie within 0.05 for the spawn point itself to count as on the mesh.
        EXPECT_LT(horizontalDistance(*onMesh, p), 0.05f) << yaw;
    }

    // Without this flag, an arena with no walkable collider would pass, as the loop would have
    // nothing to check.
    bool walkable = false;
    scene.forEachNode([&](SceneNode& n) {
        if (auto* c = n.get<Collider>(); c && c->walkable) {
            walkable = true;
            // Fatal within the lambda only: it protects the dereference below, and the walk
            // continues with the next node.
            ASSERT_NE(n.get<Shape>(), nullptr) << n.name();
            EXPECT_NE(n.get<MeshRenderer>(), nullptr) << n.name();
            expectDrawnShape(*c, *n.get<Shape>());
        }
    });
    EXPECT_TRUE(walkable);
    EXPECT_TRUE(scene.navigation().hasMesh());
}

TEST_P(ArenaFile, ControlsCallTheManager) {
    EXPECT_EQ(manager->nameField->onEndEdit.description, "gameManager.saveUserName");
    // A multiset keeps duplicates, so two buttons bound to the same operation give a count of 2
    // and fail. Buttons bound to other operations are ignored.
    std::multiset<std::string> buttons;
    scene.forEachNode([&](SceneNode& n) {
        if (auto* b = n.get<Button>()) buttons.insert(b->onClick.description);
    });
    for (const char* op : {"gameManager.searchMatch", "gameManager.startGame", "gameManager.restartGame"})
        EXPECT_EQ(buttons.count(op), 1u) << op;
}

TEST_P(ArenaFile, RunsTheMenuWithoutAMatch) {
    // Kept by value before the 60 frames, one second of play. The tolerance of 0.1 at the end
    // leaves room to settle on the floor, but not to fall or wander.
    const Vec3 start = manager->players[0]->node().position();
    for (int i = 0; i < 60; ++i)
        scene.frame(1.0f / 60);
    EXPECT_FALSE(manager->gameStarted);
    EXPECT_EQ(manager->nameField->text, "Player");
    for (SceneNode* bot : manager->bots)
        EXPECT_FALSE(bot->active());
    // The human stands on the floor.
    EXPECT_LT(distance(manager->players[0]->node().position(), start), 0.1f);
}

TEST_P(ArenaFile, BotsWalkTheFloorOnceTheMatchRuns) {
    scene.frame(1.0f / 60);
    // Calls the same operations the buttons are bound to, in the order a player would press them.
    manager->searchMatch();
    // Waits for the game panel, which opens when the search is over. The limit of 10 s of scene
    // time keeps a search that never ends from hanging the test.
    while (!manager->gamePanel->active() && scene.time() < 10)
        scene.frame(1.0f / 60);
    manager->startGame();

    // Bots that meet trade punches and may end near where they started, so each
    // bot's own walk counts: the ground it covered on the mesh, and no fall
    // unless a punch or a blast sent it there within the last second.
    const std::size_t n = manager->bots.size();
    std::vector<Vec3> last;
    for (SceneNode* bot : manager->bots)
        last.push_back(bot->position());
    // path adds up the distance covered, however it came about; walked adds up the seconds spent
    // on the mesh at a speed above 1. A bot that is only knocked about gains path but little
    // walked time.
    std::vector<float> path(n, 0), walked(n, 0);
    std::vector<int> walkedOff(n, 0);
    // Starts well in the past, so that a bot never hit has no excuse for falling: at scene time 3
    // the last hit lies 13 s back.
    std::vector<float> lastHit(n, -10);
    const float dt = 1.0f / 60;
    for (int frame = 0; frame < 120; ++frame) {
        scene.frame(dt);
        for (std::size_t i = 0; i < n; ++i) {
            const SceneNode& bot = *manager->bots[i];
            path[i] += horizontalDistance(bot.position(), last[i]);
            last[i] = bot.position();
            // Refreshed on each stunned frame, so the second of grace runs from the end of the
            // stun and not from the blow. A bot last stunned at 4.0 may be below the floor at 4.5,
            // but is counted at 5.1.
            if (bot.get<player>()->stunned) lastHit[i] = scene.time();
            // Adds 1 for each frame in which the bot is below the floor without a recent hit. The
            // margin of 0.2 keeps small dips in height from counting.
            walkedOff[i] += bot.position().y < -0.2f && scene.time() - lastHit[i] > 1;
            const NavAgent& agent = *bot.get<NavAgent>();
            // Each frame that qualifies adds 1/60 s, so the 0.5 asked for below takes about 30 of
            // the 120 frames.
            if (agent.isOnNavMesh() && agent.velocity().length() > 1) walked[i] += dt;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(manager->bots[i]->name());
        EXPECT_GT(path[i], 2.0f);
        EXPECT_GT(walked[i], 0.5f);
        EXPECT_EQ(walkedOff[i], 0);
    }
}

// Range leaves out its end, so this runs arenas 0 to 3. A new arena needs a higher limit here as
// well as in the build list test.
INSTANTIATE_TEST_SUITE_P(Arenas, ArenaFile, ::testing::Range(0, 4), ::testing::PrintToStringParamName());

// A plain test and not an ArenaFile one, because it looks at all the arenas together: their order
// in the list, and the bombers summed over them.
TEST(BuildList, ListsTheFourArenasAndSomeHaveBombers) {
    std::ifstream in(kScenes / "build.json");
    const Json build = Json::parse(in);
    ASSERT_EQ(build["scenes"].size(), 4u);
    int bombers = 0;
    for (int i = 0; i < 4; ++i) {
        // The position in the list must equal the number in the file name, so that an arena's
        // index means the same file everywhere.
        EXPECT_EQ(build["scenes"][i], "arena" + std::to_string(i) + ".json");
        Settings settings{std::filesystem::path{}};
        Runtime runtime{settings, {}};
        Scene scene{runtime};
        registerGameComponents();
        loadSceneFile(scene, kScenes / build["scenes"][i].get<std::string>());
        for (player* p : scene.findWithTag("manager")->get<gameManager>()->players)
            bombers += p->isBomber;
    }
    // No single arena has to have a bomber, but one of them must; otherwise the bomber checks in
    // the roster test would never run.
    EXPECT_GE(bombers, 1);
}

} // namespace
