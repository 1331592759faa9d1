// The frame loop, routines, repeating calls and tweens.
#include "platform/Appearance.h"
#include "platform/Runtime.h"
#include "platform/Scene.h"
#include "platform/Ui.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// The engine a test drives by hand. Members are built in the order they are declared, and settings
// goes into runtime and runtime into scene, so these three must keep their order. Probes write
// into log through a pointer, which lets a test compare the order of calls across several
// components.
struct CoreFixture : ::testing::Test {
    Settings settings{std::filesystem::path{}};
    Runtime runtime{settings, {}};
    Scene scene{runtime};
    std::vector<std::string> log;

    // With the default dt, 30 calls cover half a second of scene time.
    void frames(int n, float dt = 1.0f / 60) {
        for (int i = 0; i < n; ++i)
            scene.frame(dt);
    }
    // Runs frames up to and including the one whose start time is t.
    void runThrough(double t, float dt = 1.0f / 60) {
        // scene.time() is a running sum of float steps, so the frame meant for t may start a hair
        // after it. The slack of 1e-5 still lets that frame run. The loop leaves the time past t,
        // so calling again with the same or an earlier t runs nothing.
        while (scene.time() <= t + 1e-5)
            scene.frame(dt);
    }
};

// Writes a line such as "p:update" for each callback it receives, so a test can check both which
// callbacks ran and in what order.
struct Probe : Component {
    // Null until addProbe sets it, and note() dereferences it without a check, so a Probe must get
    // its log before its first callback.
    std::vector<std::string>* log = nullptr;
    std::string name = "p";
    void note(const std::string& what) { log->push_back(name + ":" + what); }
    void onActivate() override { note("activate"); }
    void setup() override { note("setup"); }
    void physicsStep() override { note("physics"); }
    void update() override { note("update"); }
    void lateUpdate() override { note("late"); }
};

// The log is set after add returns, so add itself must not reach a callback that notes. The tests'
// expected logs agree: adding to an active node leaves no "activate" line.
Probe& addProbe(SceneNode& n, std::vector<std::string>& log, std::string name) {
    auto& p = n.add<Probe>();
    p.log = &log;
    p.name = std::move(name);
    return p;
}

TEST_F(CoreFixture, FramePhasesRunInOrder) {
    auto& n = scene.createNode("n");
    Probe& p = addProbe(n, log, "p");
    // The tween lasts 0.01 s, yet the first frame of 0.02 s does not complete it. A frame works
    // with its start time, here 0, so the completion falls in the second frame, which starts at
    // 0.02.
    scene.tweens().moveY(n, 1, 0.01f).onComplete([&] { log.push_back("tween"); });
    scene.frame(0.02f);
    EXPECT_EQ(log, (std::vector<std::string>{"p:setup", "p:physics", "p:update", "p:late"}));
    log.clear();
    // The lambda captures nothing and takes the log as a parameter. A captured variable would live
    // in the temporary closure, which is gone by the time the routine resumes after its wait; the
    // reference leads to the fixture's log, which is still there.
    p.startRoutine([](std::vector<std::string>& l) -> Routine {
        co_await wait(0.0f);
        l.push_back("routine");
    }(log));
    scene.frame(1.0f);
    // One 1 s frame holds 50 physics steps of 0.02 s, then the later phases once.
    ASSERT_EQ(log.size(), 50u + 4u);
    EXPECT_EQ(log[49], "p:physics");
    EXPECT_EQ((std::vector<std::string>(log.begin() + 50, log.end())),
              (std::vector<std::string>{"p:update", "routine", "tween", "p:late"}));
}

// Overrides one step and leaves the others to Component, so the frame loop has something to skip.
struct LateOnly : Component {
    std::vector<std::string>* log = nullptr;
    void lateUpdate() override { log->push_back("late only"); }
};
struct UpdateOnly : Component {
    std::vector<std::string>* log = nullptr;
    void update() override { log->push_back("update only"); }
};

// Three nodes with different sets of steps show that work is ordered by phase first and by
// creation within a phase: "late only" on node a comes before "p:late" on node b, but after the
// updates of b and c.
TEST_F(CoreFixture, EachFrameStepReachesEveryComponentThatHasIt) {
    scene.createNode("a").add<LateOnly>().log = &log;
    auto& b = scene.createNode("b");
    addProbe(b, log, "p");
    scene.createNode("c").add<UpdateOnly>().log = &log;
    const std::vector<std::string> steps{"p:physics", "p:update", "update only", "late only", "p:late"};
    // The steps a component leaves as they are drop out after the first frame; the order stays.
    for (int frame = 0; frame < 3; ++frame) {
        log.clear();
        scene.frame(0.02f);
        std::vector<std::string> expected = steps;
        // Set-up belongs to the first frame alone and comes before its physics step.
        if (frame == 0) expected.insert(expected.begin(), "p:setup");
        EXPECT_EQ(log, expected) << "frame " << frame;
    }
    // Deactivating the node takes its probe out of each phase, while the other two components
    // carry on in their order.
    b.setActive(false);
    log.clear();
    scene.frame(0.02f);
    EXPECT_EQ(log, (std::vector<std::string>{"update only", "late only"}));
    log.clear();
    // Activation is noted inside this call, not in the next frame, so the log is cleared before
    // it. Afterwards the probe is back in its old place ahead of "update only", and it is not set
    // up again.
    b.setActive(true);
    scene.frame(0.02f);
    std::vector<std::string> expected = steps;
    expected.insert(expected.begin(), "p:activate");
    EXPECT_EQ(log, expected);
}

TEST_F(CoreFixture, SetupRunsOnceBeforeTheFirstFrameStepOfLateComers) {
    // Two ways of being late: a probe on an inactive node, and an active node whose probe is
    // disabled. Neither may be set up or stepped during the two frames that follow.
    auto& inactive = scene.createNode("inactive", nullptr, false);
    addProbe(inactive, log, "a");
    auto& n = scene.createNode("n");
    Probe& disabled = addProbe(n, log, "d");
    disabled.setEnabled(false);
    frames(2);
    EXPECT_TRUE(log.empty());

    inactive.setActive(true);
    EXPECT_EQ(log, std::vector<std::string>{"a:activate"}); // at once, before set-up
    // Clearing the log after this call keeps what activation noted out of the comparison below,
    // which is about the frame alone.
    disabled.setEnabled(true);
    log.clear();
    scene.frame(0.001f); // too short for a physics step
    EXPECT_EQ(log,
              (std::vector<std::string>{"a:setup", "d:setup", "a:update", "d:update", "a:late", "d:late"}));

    // Switching off and on again must not bring back set-up, which a component goes through once
    // in its life and not once per activation.
    inactive.setActive(false);
    inactive.setActive(true);
    log.clear();
    scene.frame(0.01f);
    EXPECT_EQ(std::count(log.begin(), log.end(), "a:setup"), 0);
}

// A coroutine with three steps split by two waits. It holds l by reference across those waits, so
// the vector must live as long as the routine may still resume; w is copied into the coroutine.
Routine recordSteps(std::vector<std::string>& l, float w) {
    l.push_back("first");
    co_await wait(w);
    l.push_back("second");
    co_await wait(w);
    l.push_back("third");
}

TEST_F(CoreFixture, RoutineFirstStepRunsInsideTheStartCall) {
    auto& n = scene.createNode("n");
    Probe& p = addProbe(n, log, "p");
    std::vector<std::string> steps;
    p.startRoutine(recordSteps(steps, 0.25f));
    EXPECT_EQ(steps, std::vector<std::string>{"first"});
    // Frames start at multiples of 1/60 s. The last one up to 0.24 starts at 14/60 = 0.2333,
    // before the wait ends; the next starts at 15/60 = 0.25 and resumes the routine.
    runThrough(0.24);
    EXPECT_EQ(steps.size(), 1u);
    runThrough(0.25); // the first frame whose time reaches the wait
    EXPECT_EQ(steps.size(), 2u);
}

// Stopping is tied to the component a routine was started on. Thirty frames are 0.5 s, more than
// the 0.2 s the two waits need, so b finishes while a stays at its first step. The second thirty,
// after reactivation, show that a was dropped and not paused.
TEST_F(CoreFixture, DeactivationStopsTheOwnersRoutinesForGood) {
    auto& owner = scene.createNode("owner");
    auto& other = scene.createNode("other");
    Probe& p = addProbe(owner, log, "p");
    Probe& q = addProbe(other, log, "q");
    std::vector<std::string> a, b;
    // Owned by p although q's code could start it: ownership is where it is started.
    p.startRoutine(recordSteps(a, 0.1f));
    q.startRoutine(recordSteps(b, 0.1f));
    owner.setActive(false);
    frames(30);
    owner.setActive(true);
    frames(30);
    EXPECT_EQ(a, std::vector<std::string>{"first"});
    EXPECT_EQ(b, (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(CoreFixture, StartingOnAnInactiveOwnerDoesNothing) {
    auto& owner = scene.createNode("owner", nullptr, false);
    Probe& p = addProbe(owner, log, "p");
    std::vector<std::string> steps;
    // Calling recordSteps only creates the routine; its first step is run by startRoutine. With an
    // inactive owner that step does not run, so even "first" is missing, and activating the owner
    // later does not make up for it.
    p.startRoutine(recordSteps(steps, 0.0f));
    owner.setActive(true);
    frames(3);
    EXPECT_TRUE(steps.empty());
}

// Deactivates the node that owns the routine from inside one of its own steps. The coroutine is
// still running at that moment, so its state, the reference l included, has to stay alive until it
// next suspends.
Routine deactivateMidStep(SceneNode& n, std::vector<std::string>& l) {
    co_await wait(0.1f);
    n.setActive(false);
    l.push_back("step ran to its end");
    // The routine suspends here and is not resumed, since its owner was switched off during this
    // step.
    co_await wait(0.1f);
    l.push_back("never");
}

TEST_F(CoreFixture, TheDeactivatingStepRunsToItsEnd) {
    auto& n = scene.createNode("n");
    Probe& p = addProbe(n, log, "p");
    std::vector<std::string> steps;
    p.startRoutine(deactivateMidStep(n, steps));
    std::vector<std::string> other;
    p.startRoutine(recordSteps(other, 0.3f)); // independent routine on the same owner
    // One second is well past the 0.3 s the second routine waits for. It stays at "first" because
    // the deactivation at 0.1 s stopped it too.
    frames(60);
    EXPECT_EQ(steps, std::vector<std::string>{"step ran to its end"});
    EXPECT_EQ(other, std::vector<std::string>{"first"});
}

struct Counter : Component {
    int calls = 0;
    void tick() { ++calls; }
};

TEST_F(CoreFixture, RepeatingCallsKeepRunningWhileInactive) {
    auto& n = scene.createNode("n");
    auto& c = n.add<Counter>();
    // The first call is due at 1 s and the next ones a second apart. The node goes inactive after
    // the first, so the calls at 2 s and 3 s are the ones that prove the rule, unlike routines,
    // which stop with their owner.
    c.repeatCall(&Counter::tick, 1, 1);
    runThrough(0.99);
    EXPECT_EQ(c.calls, 0);
    runThrough(1.0);
    EXPECT_EQ(c.calls, 1);
    n.setActive(false);
    runThrough(3.0);
    EXPECT_EQ(c.calls, 3);
}

TEST_F(CoreFixture, DestroyAfterDelayEndsTheNodeAndItsTweens) {
    auto& n = scene.createNode("n");
    auto& child = scene.createNode("child", &n);
    bool completed = false;
    // The tween would run for 10 s on the child, so it outlives the delayed destruction of the
    // parent at 0.5 s unless the destruction ends it as well.
    scene.tweens().moveY(child, 5, 10).onComplete([&] { completed = true; });
    scene.destroy(n, 0.5f);
    runThrough(0.49);
    EXPECT_EQ(scene.roots().size(), 1u);
    runThrough(0.5);
    EXPECT_TRUE(scene.roots().empty());
    // Past the time the tween would have completed. It has to be removed without its callback
    // being called. n and child refer to destroyed nodes by now and must not be used.
    runThrough(12);
    EXPECT_FALSE(completed);
    EXPECT_EQ(scene.tweens().size(), 0u);
}

// The inactive node is created first, so a search that ignored activity would return a instead of
// b. A tag that no node carries gives null.
TEST_F(CoreFixture, FindWithTagSkipsInactiveNodes) {
    auto& a = scene.createNode("a", nullptr, false);
    a.setTag("Player");
    auto& b = scene.createNode("b");
    b.setTag("Player");
    EXPECT_EQ(scene.findWithTag("Player"), &b);
    EXPECT_EQ(scene.findWithTag("manager"), nullptr);
}

TEST_F(CoreFixture, ReparentingKeepsTheWorldPlacement) {
    auto& parent = scene.createNode("parent");
    parent.setPosition({1, 2, 3});
    parent.setEulerAngles({0, 90, 0});
    auto& n = scene.createNode("n");
    n.setPosition({4, 0, 0});
    // Without a second argument setParent keeps the world placement and works out new local
    // values, although the parent is both moved and turned.
    n.setParent(&parent);
    EXPECT_NEAR(n.position().x, 4, 1e-5);
    EXPECT_NEAR(n.position().y, 0, 1e-5);
    EXPECT_NEAR(n.position().z, 0, 1e-5);
    // Moving the parent from x = 1 to x = 0 carries the child along by -1, from 4 to 3, which
    // shows that it really is attached.
    parent.setPosition({0, 0, 0});
    EXPECT_NEAR(n.position().x, 3, 1e-5);
}

// A node's world placement composed by hand from the local values, as the engine composes it.
struct Placement {
    Vec3 position;
    Quat rotation;
    Vec3 scale;
};
// Walks up to the root by recursion and composes on the way back. A local position is scaled per
// axis by the parent's world scale, then rotated, then moved: with a parent at x = 1, scale 2 and
// no rotation, a local x of 3 gives 1 + 2 * 3 = 7. It reads local values and keeps nothing between
// calls, so it can't be out of date.
Placement composed(const SceneNode& n) {
    if (!n.parent()) return {n.localPosition(), n.localRotation(), n.localScale()};
    const Placement p = composed(*n.parent());
    const Vec3 l = n.localPosition(), s = n.localScale();
    // The order of operations and the normalising matter, because the result is compared with
    // EXPECT_EQ and not within a tolerance.
    return {p.position + p.rotation * Vec3{l.x * p.scale.x, l.y * p.scale.y, l.z * p.scale.z},
            (p.rotation * n.localRotation()).normalized(),
            {p.scale.x * s.x, p.scale.y * s.y, p.scale.z * s.z}};
}

// Looks for world values left stale after a change higher up. The changes run one after another on
// the same nodes, so each starts from what the previous ones left, and their order is part of the
// test.
TEST_F(CoreFixture, WorldPlacementFollowsEveryChangeAboveIt) {
    auto& a = scene.createNode("a");
    auto& b = scene.createNode("b", &a);
    auto& c = scene.createNode("c", &b);
    auto& d = scene.createNode("d", &c);
    auto& other = scene.createNode("other");
    a.setPosition({1, 2, 3});
    a.setEulerAngles({0, 30, 0});
    b.setLocalPosition({0, 1, 2});
    b.setLocalEulerAngles({10, 0, 0});
    c.setLocalPosition({3, 0, 0});
    c.setLocalScale({2, 2, 2});
    d.setLocalPosition({1, 1, 1});
    other.setPosition({-2, 0, 5});
    const std::vector<SceneNode*> all{&a, &b, &c, &d, &other};
    const std::vector<std::pair<std::string, std::function<void()>>> changes{
        {"the root moves",
         [&] {
             a.setPosition({-4, 0, 1});
         }},
        {"the root turns",
         [&] {
             a.setEulerAngles({0, 200, 0});
         }},
        {"the root scales",
         [&] {
             // An uneven scale above turned children: scales multiply per axis, as in composed, so
             // no shear comes into it.
             a.setLocalScale({1, 3, 1});
         }},
        {"a middle node turns",
         [&] {
             b.setLocalEulerAngles({0, 0, 45});
         }},
        {"a middle node moves in world space",
         [&] {
             // A world position on a node with parents has to be turned back into a local one, and
             // d below it must follow.
             c.setPosition({5, 5, 5});
         }},
        {"a middle node goes under another parent", [&] { c.setParent(&other); }},
        {"its new parent turns",
         [&] {
             other.setEulerAngles({0, 90, 90});
         }},
        {"it goes back as it is", [&] { c.setParent(&b, false); }},
        {"it becomes a root", [&] { c.setParent(nullptr); }},
        {"the leaf turns in world space",
         [&] {
             d.setRotation(Quat::euler({20, 40, 60}));
         }},
        {"the old root moves",
         [&] {
             // By now c is a root with d below it, so this move must reach b and leave c and d
             // where they are.
             a.setPosition({0, 0, 0});
         }},
    };
    for (const auto& [what, change] : changes) {
        // Read first, so that every node keeps what it worked out.
        for (const SceneNode* n : all) {
            (void)n->position();
            (void)n->rotation();
            (void)n->worldScale();
        }
        change();
        // Checks the nodes a change should not touch as well as those it should.
        for (const SceneNode* n : all) {
            const Placement want = composed(*n);
            EXPECT_EQ(n->position(), want.position) << what << ": " << n->name();
            EXPECT_EQ(n->rotation(), want.rotation) << what << ": " << n->name();
            EXPECT_EQ(n->worldScale(), want.scale) << what << ": " << n->name();
        }
    }
}

TEST_F(CoreFixture, SiblingIndexOrdersChildren) {
    auto& parent = scene.createNode("parent");
    auto& a = scene.createNode("a", &parent);
    auto& b = scene.createNode("b", &parent);
    auto& c = scene.createNode("c", &parent);
    // Moving c to the front gives c, a, b: the others shift up by one and keep their order.
    c.setSiblingIndex(0);
    EXPECT_EQ(parent.child(0), &c);
    EXPECT_EQ(a.siblingIndex(), 1);
    EXPECT_EQ(b.siblingIndex(), 2);
    // An index past the end means the last place, so the order becomes c, b, a.
    a.setSiblingIndex(99);
    EXPECT_EQ(parent.child(2), &a);
}

// ------------------------------------------------------------------ tweens

TEST_F(CoreFixture, TweenTakesItsStartAfterTheDelayAndEndsExactly) {
    auto& n = scene.createNode("n");
    // The delay and the duration add up: the tween moves from 0.5 s to 1.5 s.
    scene.tweens().moveY(n, 10, 1).setDelay(0.5f).setEase(Ease::Linear);
    runThrough(0.45);
    n.setPosition({0, 4, 0}); // moved before the tween starts: that is its start
    runThrough(1.0);
    // Halfway through, from the start taken at 0.5 s: 4 + (10 - 4) * 0.5 = 7. Had the start been
    // taken when the tween was made, y would be 5.
    EXPECT_NEAR(n.position().y, 7, 1e-4);
    runThrough(1.5);
    EXPECT_FLOAT_EQ(n.position().y, 10);
}

TEST_F(CoreFixture, ZeroDurationSetsTheEndAtOnce) {
    auto& n = scene.createNode("n");
    // With no duration there is no fraction of time to work out, so one frame is enough to put the
    // end value in place.
    scene.tweens().moveLocalX(n, -3, 0);
    scene.frame(1.0f / 60);
    EXPECT_FLOAT_EQ(n.localPosition().x, -3);
}

// Restart runs each pass from 0 to 1 again, Yoyo turns back on each second pass, and Incremental
// starts a pass where the last one ended. A loop count of -1 has no end, and onComplete is called
// once for the whole tween, not once per pass.
TEST_F(CoreFixture, LoopKinds) {
    auto& restart = scene.createNode("restart");
    auto& yoyo = scene.createNode("yoyo");
    auto& incremental = scene.createNode("incremental");
    int completions = 0;
    scene.tweens().moveY(restart, 1, 1).setEase(Ease::Linear).setLoops(3, LoopType::Restart).onComplete([&] {
        ++completions;
    });
    scene.tweens().moveY(yoyo, 1, 1).setEase(Ease::Linear).setLoops(-1, LoopType::Yoyo);
    scene.tweens().moveY(incremental, 1, 1).setEase(Ease::Linear).setLoops(-1, LoopType::Incremental);
    runThrough(1.5);
    EXPECT_NEAR(restart.position().y, 0.5f, 1e-4);
    EXPECT_NEAR(yoyo.position().y, 0.5f, 1e-4);
    EXPECT_NEAR(incremental.position().y, 1.5f, 1e-4);
    runThrough(2.0);
    EXPECT_NEAR(yoyo.position().y, 0.0f, 1e-4);
    runThrough(3.25);
    EXPECT_FLOAT_EQ(restart.position().y, 1);
    EXPECT_EQ(completions, 1);
    EXPECT_NEAR(yoyo.position().y, 0.75f, 1e-4); // fourth pass, on the way down
    EXPECT_NEAR(incremental.position().y, 3.25f, 1e-4);
}

TEST_F(CoreFixture, DefaultEaseIsOutQuad) {
    auto& n = scene.createNode("n");
    scene.tweens().moveY(n, 1, 1);
    runThrough(0.5);
    // OutQuad is 1 - (1 - t)^2, so at half time 1 - 0.25 = 0.75, where a linear ease would give
    // 0.5.
    EXPECT_NEAR(n.position().y, 0.75f, 1e-4);
}

class Spinner : public CoreFixture, public ::testing::WithParamInterface<int> {};

TEST_P(Spinner, IncrementalRotationTurns200DegreesASecondAtAnyFrameRate) {
    const int fps = GetParam();
    auto& n = scene.createNode("spinner");
    // One degree per pass of 0.005 s makes 200 degrees a second. A frame is far longer than a
    // pass: at 7 frames a second it spans about 28.6 passes, and each whole pass in it must be
    // counted, as must the part left over.
    scene.tweens().rotate(n, {0, 0, 1}, 0.005f).setEase(Ease::Linear).setLoops(-1, LoopType::Incremental);
    // Angle turned in 1 s, measured from the start frame.
    frames(fps + 1, 1.0f / fps);
    // 200 degrees is short of a full turn, so the angle read back has not wrapped.
    const float turned = n.eulerAngles().z;
    EXPECT_NEAR(turned, 200, 0.05);
}

INSTANTIATE_TEST_SUITE_P(FrameRates, Spinner, ::testing::Values(60, 30, 7),
                         ::testing::PrintToStringParamName());

TEST_F(CoreFixture, RotationTakesTheShortestWay) {
    auto& n = scene.createNode("n");
    n.setEulerAngles({0, 350, 0});
    scene.tweens().rotate(n, {0, 10, 0}, 1).setEase(Ease::Linear);
    runThrough(0.5);
    // Rounding may leave the angle just below 360 or just above 0, both of which mean the same
    // heading, so the distance to the nearer end is what counts.
    const float y = n.eulerAngles().y;
    EXPECT_NEAR(std::min(y, 360 - y), 0, 0.01); // through 0, not back through 180
}

TEST_F(CoreFixture, SequenceAppendJoinAndRestartLoops) {
    auto& body = scene.createNode("body");
    auto& labelNode = scene.createNode("label");
    auto& label = labelNode.add<TextLabel>();
    auto& tw = scene.tweens();
    bool done = false;
    // append starts a step after the previous one and join runs beside it, so a pass is two halves
    // of 0.25 s and five passes end at 2.5 s.
    tw.sequence()
        .append(tw.color(label, Rgba::red(), 0.25f))
        .join(tw.scale(body, Vec3{1.5f, 1.5f, 1.5f}, 0.25f))
        .append(tw.color(label, Rgba::white(), 0.25f))
        .join(tw.scale(body, Vec3::one(), 0.25f))
        .setLoops(5, LoopType::Restart)
        .onComplete([&] { done = true; });
    // Compares red, green and blue and leaves alpha out.
    auto near = [](Rgba a, Rgba b) {
        return std::abs(a.r - b.r) < 1e-4f && std::abs(a.g - b.g) < 1e-4f && std::abs(a.b - b.b) < 1e-4f;
    };
    runThrough(0.25); // the end of the first half of pass one
    EXPECT_TRUE(near(label.color, Rgba::red()));
    EXPECT_NEAR(body.localScale().x, 1.5f, 1e-4);
    runThrough(0.5);
    EXPECT_TRUE(near(label.color, Rgba::white()));
    // The last frame up to 2.49 starts at 149/60 = 2.4833 s, one frame before the end.
    runThrough(2.49);
    EXPECT_FALSE(done);
    runThrough(2.5);
    EXPECT_TRUE(done);
    EXPECT_FLOAT_EQ(body.localScale().x, 1);
}

TEST_F(CoreFixture, PunchScaleSwingsBothWaysAndEndsWhereItStarted) {
    auto& n = scene.createNode("n");
    scene.tweens().punchScale(n, {0.5f, 0.5f, 0.5f}, 0.8f, 10, 1);
    float maxScale = 1, minScale = 1;
    // Each frame is sampled after it ran, so the extremes are those seen at frame times and may
    // fall short of the true peaks.
    while (scene.time() < 0.8) {
        scene.frame(1.0f / 60);
        maxScale = std::max(maxScale, n.localScale().x);
        minScale = std::min(minScale, n.localScale().x);
    }
    // The loop's frames start before 0.8 s. This one starts once that time is reached and puts the
    // scale back at exactly its start.
    scene.frame(1.0f / 60);
    EXPECT_GT(maxScale, 1.3f);
    EXPECT_LE(maxScale, 1.5f);
    EXPECT_LT(minScale, 0.9f); // overshoot to the other side
    EXPECT_FLOAT_EQ(n.localScale().x, 1);
}

TEST_F(CoreFixture, MaterialColourTweenTintsOnlyItsOwnCopy) {
    auto& a = scene.createNode("a");
    auto& b = scene.createNode("b");
    auto shared = std::make_shared<Material>();
    auto& ra = a.add<MeshRenderer>();
    auto& rb = b.add<MeshRenderer>();
    ra.setSharedMaterial(shared);
    rb.setSharedMaterial(shared);
    // Tweening a renderer's colour must give it a material of its own. If the shared one were
    // changed, b would turn red too.
    scene.tweens().color(ra, Rgba::red(), 0.1f);
    frames(10);
    EXPECT_EQ(ra.material().color, Rgba::red());
    EXPECT_EQ(rb.sharedMaterial().color, Rgba::white());
}

// ------------------------------------------------------------------ math

TEST(Math, Conventions) {
    // Fixes the handedness: a yaw of +90 turns forward (+z) into right (+x). Below, a positive
    // pitch looks down, with y = -sin 50 = -0.77.
    const Vec3 right = Quat::angleAxis(90, Vec3::up()) * Vec3::forward();
    EXPECT_NEAR(right.x, 1, 1e-6);
    EXPECT_NEAR(right.z, 0, 1e-6);
    const Vec3 down = Quat::euler({50, 0, 0}) * Vec3::forward();
    EXPECT_LT(down.y, -0.7f);
    // A vector this short has no usable direction, so it becomes zero and not a unit vector.
    EXPECT_EQ(Vec3(0.000005f, 0, 0).normalized(), Vec3::zero());
    // Height is ignored: 3 and 4 on the ground give 5, whatever the two y values are.
    EXPECT_FLOAT_EQ(horizontalDistance({3, 100, 4}, {0, -5, 0}), 5);
    const Vec3 e = Quat::euler({30, 200, 10}).eulerAngles();
    EXPECT_NEAR(e.x, 30, 1e-3);
    EXPECT_NEAR(e.y, 200, 1e-3);
    EXPECT_NEAR(e.z, 10, 1e-3);
    const Quat look = Quat::lookRotation({0, -1, 1});
    const Vec3 f = look * Vec3::forward();
    EXPECT_NEAR(f.y, -std::sqrt(0.5f), 1e-5);
    // A weight of 2 is held at 1, so nlerp stops at its second rotation and does not overshoot.
    EXPECT_NEAR(angleBetween(nlerp(Quat::identity(), Quat::angleAxis(90, Vec3::up()), 2),
                             Quat::angleAxis(90, Vec3::up())),
                0, 1e-3);
}

TEST(Math, YawAloneIsTheEulerYawToTheBit) {
    // Upright, tilted, upside down and both gimbal locks (pitch at 90 folds roll into yaw).
    const Vec3 cases[] = {{0, 0, 0},    {0, 359.9f, 0}, {30, 200, 10},  {-45, 75, 170},
                          {180, 33, 0}, {90, 40, 25},   {-90, 300, 60}, {89.999f, 10, 5}};
    for (const Vec3 e : cases) {
        const Quat q = Quat::euler(e);
        // An exact comparison, so yaw() can stand in for eulerAngles().y anywhere, the gimbal-lock
        // cases included.
        EXPECT_EQ(q.yaw(), q.eulerAngles().y) << e.x << " " << e.y << " " << e.z;
    }
}

// Integer ranges leave out their upper end and float ranges may include it. With 20000 draws over
// four values, not meeting 0 or 3 would mean that an end can't be reached. The fixed seed makes a
// failure repeatable.
TEST(RandomRanges, EndsAsDeclared) {
    Random r(7);
    bool sawMax = false, sawMin = false;
    for (int i = 0; i < 20000; ++i) {
        const int k = r.range(0, 4);
        ASSERT_GE(k, 0);
        ASSERT_LT(k, 4);
        const float f = r.range(0.4f, 0.8f);
        ASSERT_GE(f, 0.4f);
        ASSERT_LE(f, 0.8f);
        sawMin |= k == 0;
        sawMax |= k == 3;
    }
    EXPECT_TRUE(sawMin && sawMax);
    // Equal seeds must give equal sequences.
    Random a(42), b(42);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(a.range(0, 1000), b.range(0, 1000));
}

// The trace's readers (the page's tests, the balance report's checks, old
// traces) know the events by these names.
TEST(Trace, EveryEventKeepsItsWrittenName) {
    // Written out by hand and not derived from Trace, so renaming an event there fails here.
    const std::pair<TraceEvent, const char*> names[] = {
        {TraceEvent::AdInit, "adInit"},       {TraceEvent::AdInterstitial, "adInterstitial"},
        {TraceEvent::SceneLoad, "sceneLoad"}, {TraceEvent::SettingsWrite, "settingsWrite"},
        {TraceEvent::GameOver, "gameOver"},   {TraceEvent::ResultsShown, "resultsShown"},
        {TraceEvent::Respawn, "respawn"},     {TraceEvent::Spawn, "spawn"},
        {TraceEvent::Punch, "punch"},         {TraceEvent::Stun, "stun"},
        {TraceEvent::Recover, "recover"},     {TraceEvent::Knockout, "knockout"},
        {TraceEvent::Death, "death"},         {TraceEvent::Stop, "stop"},
        {TraceEvent::Fuse, "fuse"},           {TraceEvent::Explode, "explode"},
        {TraceEvent::ZoneScore, "zoneScore"}, {TraceEvent::KnockoutScore, "knockoutScore"},
        {TraceEvent::Popup, "popup"},         {TraceEvent::CoachHint, "coachHint"},
        {TraceEvent::CoachTip, "coachTip"},
    };
    // Stops the test when an event is added without an entry in this table.
    ASSERT_EQ(std::size(names), static_cast<std::size_t>(kTraceEventCount)) << "every event in the table";
    for (const auto& [event, name] : names)
        EXPECT_STREQ(Trace::name(event), name);
}

} // namespace
