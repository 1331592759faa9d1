/*
 * Builds a whole playable scene without a scene file and steps it frame by frame, so that a test
 * can stage a situation and read the trace events it caused. The constructor makes settings,
 * runtime and scene, connects the trace and lays out the nodes. Nodes are created inactive and
 * queued; finish() first calls onCreate on the queued nodes' parts and only then activates those
 * meant to be active, so pointers between parts are set before any of them starts. A test next
 * calls startMatch() or isolate(), advances with run() or frames(), and can hold fighters in place
 * with pin(). The destructor ends the parts itself before it drops the scene.
 */
#pragma once
// A small arena built in code for unit tests: a round platform, the zone with
// two waypoints, the spawn ring, the camera rig, the panels, score and result
// cards, and the fighters (players[0] the human, then the bots). Nodes start
// as a scene file leaves them: menu and title shown, bots and zone inactive,
// camera follow disabled.
#include "arena/nameManager.h"
#include "arena/zone.h"
#include "fighters/PunchTrigger.h"
#include "fighters/player.h"
#include "match/GameComponents.h"
#include "match/gameManager.h"
#include "platform/Appearance.h"
#include "platform/Navigation.h"
#include "platform/Physics.h"
#include "platform/Runtime.h"
#include "platform/Scene.h"
#include "platform/SceneFile.h"
#include "platform/Settings.h"
#include "platform/Ui.h"

#include "presentation/cameraFollow.h"
#include <algorithm>
#include <initializer_list>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace arena_test {

struct Options {
    // Bots come on top of the human, so 6 makes seven fighters. With 0 no navigation mesh is
    // baked.
    int bots = 6;
    float timer = 90;
    // Fighters start 5 from the centre and the spawn point lies at 5.5, so a smaller radius puts
    // them beyond the edge.
    float platformRadius = 8;
    int resultCards = -1;     // one per fighter when negative
    // 0 is the human and bots count from 1; an index beyond the roster matches nobody.
    std::vector<int> bombers; // roster indices
    std::string storedName;   // written to the settings before set-up
    // storedName is written only when this is set, which keeps a stored empty name distinct from
    // no stored name.
    bool storeName = false;
    std::filesystem::path settingsFile; // a fresh file in the arena's own directory when empty
    int arenas = 4;                     // entries in the build list
};

// Holds a node where a test wants it: first in the frame update phase, after
// physics and before every other update and the routines.
class Pin : public Component {
  public:
    // Not owned. pin() sets it before the next frame runs, and update() relies on that.
    SceneNode* target = nullptr;
    Vec3 at;
    void update() override { target->setPosition(at); }
};

// The process id keeps test processes running in parallel apart, and the counter keeps arenas
// within one process apart: process 4321 gets ringout-test-4321-1, then ringout-test-4321-2.
inline std::filesystem::path freshDir() {
    static int counter = 0;
    auto dir = std::filesystem::temp_directory_path() /
               ("ringout-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    // Process ids are reused, so a directory of this name may be left from an earlier run that did
    // not clean up.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

struct Event {
    TraceEvent name;
    Json fields;
    // Scene time at the moment the event was raised.
    double t;
};

class TestArena {
  public:
    // The initialisers depend on each other in turn: the settings path on the directory, the
    // runtime on the settings, the scene on the runtime. The stored name is written before
    // build(), so it is already there when finish() calls onCreate.
    explicit TestArena(const Options& options = {})
        : dir_(freshDir()),
          settings_(std::make_unique<Settings>(options.settingsFile.empty() ? dir_ / "settings.json"
                                                                            : options.settingsFile)),
          runtime_(std::make_unique<Runtime>(*settings_, buildList(options.arenas))),
          scene_(std::make_unique<Scene>(*runtime_)) {
        registerGameComponents();
        if (options.storeName) settings_->setString("username", options.storedName);
        // Capturing this is sound because the class can be neither copied nor moved. The list of
        // events is declared ahead of the runtime and so outlives it.
        runtime_->trace().setSink([this](TraceEvent event, Json fields) {
            events.push_back({event, std::move(fields), scene_->time()});
        });
        // Turns a node into its roster index for the trace, or JSON null when the node is not a
        // fighter's root. The roster is filled before finish(), so the lookup is complete when the
        // first onCreate runs.
        runtime_->trace().setFighterIndex([this](const SceneNode* n) -> Json {
            for (std::size_t i = 0; i < roster.size(); ++i)
                if (&roster[i]->node() == n) return static_cast<int>(i);
            return nullptr;
        });
        build(options);
    }

    ~TestArena() {
        // The loader marks its parts so the scene ends them; these were made here.
        for (Component* c : created_)
            c->onDestroy();
        // Dropped here rather than with the other members, so that the scene is gone before its
        // directory is deleted.
        scene_.reset();
        std::filesystem::remove_all(dir_);
    }

    Scene& scene() { return *scene_; }
    Runtime& runtime() { return *runtime_; }
    // Bare file names, arena0.json to arena3.json for 4. Nothing in this class creates these
    // files.
    static std::vector<std::filesystem::path> buildList(int arenas) {
        std::vector<std::filesystem::path> list;
        for (int i = 0; i < arenas; ++i)
            list.push_back("arena" + std::to_string(i) + ".json");
        return list;
    }
    Settings& settings() { return *settings_; }
    const std::filesystem::path& dir() const { return dir_; }

    // As many frames of dt as make `seconds` (rounded to whole frames).
    void run(double seconds, float dt = 0.02f) { frames(static_cast<int>(std::lround(seconds / dt)), dt); }
    // Each frame advances by the same dt, so a second at the default step is 50 frames.
    void frames(int n, float dt = 0.02f) {
        for (int i = 0; i < n; ++i)
            scene_->frame(dt);
    }

    // What matchmaking leaves: bots and zone active, game panel shown, the camera following.
    void bringIn() {
        // Only switches are set and no matchmaking runs. The matchmaking panel was built inactive
        // and needs no change.
        zoneNode->setActive(true);
        for (SceneNode* b : gm->bots)
            b->setActive(true);
        gm->menuPanel->setActive(false);
        gm->gamePanel->setActive(true);
        follow->setEnabled(true);
    }
    // bringIn, one frame for the set-ups, then startGame.
    void startMatch() {
        bringIn();
        frames(1);
        gm->startGame();
    }

    player& human() { return *roster[0]; }
    // k is a roster index, not a bot number: the first bot is 1, and 0 would return the human.
    player& bot(int k) { return *roster[k]; }

    // Counts from construction on, set-up included. A test interested only in later events clears
    // the public list first.
    int count(TraceEvent name) const {
        int n = 0;
        for (const auto& e : events)
            n += e.name == name;
        return n;
    }
    // Returns copies in the order they were raised, so they stay valid while further frames add
    // events.
    std::vector<Event> named(TraceEvent name) const {
        std::vector<Event> out;
        for (const auto& e : events)
            if (e.name == name) out.push_back(e);
        return out;
    }

    // Out of play, as a dead fighter is: inactive and parked below the arena.
    static void park(player& p) {
        p.node().setActive(false);
        p.node().setPosition({0, -100, 0});
    }

    // A running match with only `keep` in play: the zone is switched off (tests
    // write its list themselves) and every other fighter is parked.
    void isolate(std::initializer_list<player*> keep) {
        // With six bots, keeping the human and one bot parks the other five. Parked fighters stay
        // in the manager's player list; they are only inactive and far below.
        startMatch();
        frames(1);
        zoneNode->setActive(false);
        // Cleared after the zone is off, since the frames run above with the zone active may have
        // put fighters in it.
        gm->playersInZone.clear();
        for (player* p : roster)
            if (std::find(keep.begin(), keep.end(), p) == keep.end()) park(*p);
    }

    // One pin per node: pinning again moves it, release lets go.
    Pin& pin(SceneNode& target, Vec3 at) {
        // Moved at once, so the position is already right before the next frame.
        target.setPosition(at);
        for (Pin* p : pins_)
            if (p->target == &target) {
                p->at = at;
                // A pin that release() switched off is reused, hence the enabling here.
                p->setEnabled(true);
                return *p;
            }
        // Made directly instead of through node(): that would queue it as inactive, and nothing
        // calls finish() after a pin.
        SceneNode& n = scene_->createNode("pin");
        // Index 0 puts the pin ahead of its siblings, so its update comes before theirs.
        n.setSiblingIndex(0);
        Pin& p = n.add<Pin>();
        p.target = &target;
        p.at = at;
        pins_.push_back(&p);
        return p;
    }
    // Disables the pin but keeps it for a later pin() call. A node that was never pinned is left
    // alone.
    void release(SceneNode& target) {
        for (Pin* p : pins_)
            if (p->target == &target) p->setEnabled(false);
    }

    // child follows the order in card(): 0 rank, 1 name, 2 score. The child must exist and carry a
    // label.
    static std::string text(const SceneNode& card, int child) {
        return card.child(child)->get<TextLabel>()->text;
    }

    // This and the node pointers below are set by build(), belong to the scene and end with it.
    gameManager* gm = nullptr;
    cameraFollow* follow = nullptr;
    SceneNode* camera = nullptr;
    SceneNode* zoneNode = nullptr;
    SceneNode* board = nullptr;
    SceneNode* platform = nullptr;
    std::vector<player*> roster;
    std::vector<Event> events;

    // Building blocks, also for tests that add their own nodes.
    SceneNode& node(const std::string& name, SceneNode* parent = nullptr, bool active = true) {
        // Created inactive whatever `active` says; the wish is only recorded, and finish() carries
        // it out.
        SceneNode& n = scene_->createNode(name, parent, false);
        built_.push_back({&n, active});
        return n;
    }
    // onCreate on every new part, then the activation, as the scene loader does.
    void finish() {
        // Every queued part gets onCreate, also on nodes that stay inactive. Doing this in a pass
        // of its own lets a part rely on the others having been created before any activation.
        for (const auto& b : built_)
            for (const auto& c : b.node->components())
                create(*c);
        for (const auto& b : built_)
            if (b.active) b.node->setActive(true);
        // Emptied so that a test can add more nodes and call finish() again without creating the
        // first ones twice.
        built_.clear();
    }

    // onCreate now, onDestroy with the arena; also for a part added after finish().
    void create(Component& c) {
        c.onCreate();
        // The part must live as long as the arena, because the destructor calls onDestroy through
        // this pointer.
        created_.push_back(&c);
    }

    // The three labels start with their own part name as text. Their order matters, as text()
    // reads them by index.
    SceneNode& card(const std::string& name, SceneNode* parent) {
        SceneNode& c = node(name, parent);
        c.add<Image>();
        for (const char* part : {"rank", "name", "score"})
            node(name + "/" + part, &c).add<TextLabel>().text = part;
        return c;
    }

  private:
    struct Built {
        SceneNode* node;
        bool active;
    };

    // The order counts: prefabs, manager, zone and board come before the fighters, which point to
    // them, and finish() runs once all links are set.
    void build(const Options& o) {
        scene_->addPrefab(Prefab{"scorePopup",
                                 Json{{"components", Json::array({{{"type", "WorldTextLabel"},
                                                                   {"text", "+1"},
                                                                   {"color", {0.2, 1.0, 0.2, 1.0}}}})}},
                                 "templates.json"});
        scene_->addPrefab(Prefab{"explosion",
                                 Json{{"components", Json::array({{{"type", "ParticleEmitter"}}})}},
                                 "templates.json"});

        platform = &node("platform");
        // With a height of 1 this puts the top at y = 0, where the fighters' feet are.
        platform->setPosition({0, -0.5f, 0});
        {
            Collider& c = platform->add<Collider>();
            c.shape = ColliderShape::Cylinder;
            c.radius = o.platformRadius;
            c.height = 1;
            c.walkable = true;
        }

        SceneNode& manager = node("manager");
        manager.setTag("manager");
        gm = &manager.add<gameManager>();
        gm->timer = o.timer;

        SceneNode& names = node("names");
        gm->nameManagerScript = &names.add<nameManager>();

        zoneNode = &node("zone", nullptr, false);
        {
            Collider& c = zoneNode->add<Collider>();
            c.shape = ColliderShape::Cylinder;
            // Fighters start 5 from the centre with hands reaching 1.3 forward, so nobody begins
            // inside the zone.
            c.radius = 2.5f;
            c.height = 2;
            c.center = {0, 1, 0};
            c.isTrigger = true;
            zone& z = zoneNode->add<zone>();
            SceneNode& w0 = node("wp0", zoneNode);
            w0.setLocalPosition({1.5f, 0, 0});
            SceneNode& w1 = node("wp1", zoneNode);
            w1.setLocalPosition({-1.5f, 0, 0});
            z.wayPoints = {&w0, &w1};
        }
        gm->zone = zoneNode;

        gm->respawnT = &node("spawnRing");
        // Inside the default platform radius of 8 and outside the zone's 2.5.
        node("spawnPoint", gm->respawnT).setLocalPosition({0, 0, 5.5f});

        camera = &node("camera");
        camera->setTag("MainCamera");
        camera->setPosition({0, 12, -12});
        camera->setEulerAngles({45, 0, 0});
        camera->add<Camera>();
        follow = &camera->add<cameraFollow>();
        follow->setEnabled(false);
        gm->inGameCamPos = {0, 9, -11};
        gm->matchMakingcamPos = {0, 16, -16};

        SceneNode& canvas = node("canvas");
        gm->menuPanel = &node("menu", &canvas);
        gm->gameTitle = &node("title", &canvas);
        gm->matchMakingPanel = &node("matchMaking", &canvas, false);
        gm->gamePanel = &node("game", &canvas, false);
        gm->gameOverPanel = &node("gameOver", &canvas, false);
        gm->respawnPanel = &node("respawn", &canvas, false);
        gm->hintLabel = &node("hint", gm->menuPanel).add<TextLabel>();
        gm->nameField = &node("nameField", gm->menuPanel).add<InputField>();
        gm->loadingImg = &node("loading", gm->matchMakingPanel);
        gm->loadingImg->add<Image>();
        gm->playerCountLabel = &node("playerCount", gm->matchMakingPanel).add<TextLabel>();
        gm->timerLabel = &node("timer", gm->gamePanel).add<TextLabel>();
        gm->timerLabel->text = "1:30";
        gm->gameOverPositionLabel = &node("position", gm->gameOverPanel).add<TextLabel>();
        gm->respawnTimerLabel = &node("respawnTimer", gm->respawnPanel).add<TextLabel>();
        gm->respawnTimerLabel->text = "3";
        gm->hints = {"Punch them off the edge", "Stay in the ring to score"};
        board = &node("board", gm->gamePanel);
        board->add<VerticalLayout>();

        const int n = 1 + o.bots;
        // Zero is a valid request for no cards at all; only a negative number means one per
        // fighter.
        const int cards = o.resultCards < 0 ? n : o.resultCards;
        for (int k = 0; k < cards; ++k)
            gm->gameOverScoreCard.push_back(&card("result" + std::to_string(k), gm->gameOverPanel));

        for (int i = 0; i < n; ++i) {
            const bool bomber = std::find(o.bombers.begin(), o.bombers.end(), i) != o.bombers.end();
            // Spreads the fighters evenly on a circle, starting with the human at (0, 0, -5). With
            // three bots the step is a quarter turn, so fighter 1 stands at (5, 0, 0).
            const float angle = 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
            player& p = fighter("fighter" + std::to_string(i), i > 0, bomber,
                                {5 * std::sin(angle), 0, -5 * std::cos(angle)});
            // The roster, the manager's players and the colours share one index. The manager's
            // bots are shifted by one: bots[0] is roster[1].
            roster.push_back(&p);
            gm->players.push_back(&p);
            if (i > 0) gm->bots.push_back(&p.node());
            gm->playerColors.push_back(
                {0.1f * static_cast<float>(i), 0.5f, 1 - 0.1f * static_cast<float>(i), 1});
        }

        finish();
        // Comes after finish(), when the platform is active. Only bots carry a NavAgent, so
        // without them the bake is skipped.
        if (o.bots > 0) scene_->navigation().bake(NavSettings{});
    }

    // Needs the zone, the board and both prefabs in place. The root of a bot starts inactive,
    // while its children are marked active or not on their own.
    player& fighter(const std::string& name, bool ai, bool bomber, Vec3 at) {
        SceneNode& root = node(name, nullptr, !ai);
        // Only the root carries the tag; the hand's trigger below has none, so code that goes by
        // the tag can tell them apart.
        root.setTag("Player");
        root.setPosition(at);
        root.add<RigidBody>();
        {
            Collider& body = root.add<Collider>();
            body.shape = ColliderShape::Capsule;
            body.radius = 0.4f;
            body.height = 2;
            body.center = {0, 1, 0};
        }
        root.add<AnimationController>();
        if (ai) {
            NavAgent& agent = root.add<NavAgent>();
            agent.speed = 4;
        }
        player& p = root.add<player>();
        p.isAi = ai;
        p.isBomber = bomber;
        p.keepBonesStraight = true; // as the fighter template sets it
        p.speed = 5;
        p.turnSpeed = 8;
        p.punchForce = 12;
        p.outsideOfZoneRange = 5;
        p.zone = zoneNode;
        p.scoreFx = scene_->prefab("scorePopup");
        p.explosionFx = scene_->prefab("explosion");

        SceneNode& model = node(name + "/model", &root);
        model.add<MeshRenderer>().skinned = true;
        node(name + "/flash", &model).add<MeshRenderer>();

        SceneNode& hand = node(name + "/hand", &root);
        // With a radius of 0.5 the trigger covers 0.3 to 1.3 ahead of the fighter, past the body's
        // 0.4.
        hand.setLocalPosition({0, 1, 0.8f});
        {
            Collider& c = hand.add<Collider>();
            c.shape = ColliderShape::Sphere;
            c.radius = 0.5f;
            c.isTrigger = true;
            hand.add<PunchTrigger>().playerScript = &p;
        }

        p.trailFx = &node(name + "/trail", &root).add<ParticleEmitter>();
        p.punchFx = &node(name + "/punchFx", &root, false);
        p.crown = &node(name + "/crown", &root, false);
        SceneNode& label = node(name + "/label", &root);
        label.setLocalPosition({0, 2.5f, 0});
        p.playerName = &label.add<WorldTextLabel>();
        // Hangs on the board rather than on the fighter, so it stays visible when the fighter is
        // inactive.
        p.scoreCard = &card(name + "/card", board);
        return p;
    }

    // These four are declared in order of dependence, since members are built in this order and
    // destroyed in reverse.
    std::filesystem::path dir_;
    std::unique_ptr<Settings> settings_;
    std::unique_ptr<Runtime> runtime_;
    std::unique_ptr<Scene> scene_;
    std::vector<Built> built_;
    std::vector<Pin*> pins_;
    std::vector<Component*> created_;
};

} // namespace arena_test
