/*
 * Owns the node tree and drives each frame: set-ups, the fixed physics steps that are due,
 * updates, routines, repeating calls, tweens, late updates and last the destroys. Walking orders
 * are cached and worked out again only after hierarchyChanged or a change in what runs. Destroy
 * requests wait in a queue until the end of a frame, so node pointers stay valid through the
 * passes before it.
 */
#include "platform/Scene.h"

#include "platform/Appearance.h"
#include "platform/Navigation.h"
#include "platform/Physics.h"
#include "platform/Runtime.h"
#include "platform/SceneFile.h"

#include <algorithm>
#include <atomic>

namespace {
// Game time is summed in double; this absorbs the rounding of many small frames.
constexpr double kTimeEpsilon = 1e-5;
} // namespace

Scene::Scene(Runtime& runtime)
    : runtime_(runtime), physics_(std::make_unique<PhysicsWorld>(*this)),
      navigation_(std::make_unique<NavWorld>(*this)), globalTextures_(std::make_unique<GlobalTextures>()) {}

Scene::~Scene() {
    // Pending work goes first, since it holds pointers to nodes and components that are about to
    // go.
    tweens_.clear();
    routines_.clear();
    repeating_.clear();
    // Every part lets go of the worlds before any node goes away.
    for (auto& n : nodes_)
        for (const auto& c : n->components_)
            c->onDestroy();
    roots_.clear();
    nodes_.clear();
    navigation_.reset();
    physics_.reset();
}

SceneNode& Scene::createNode(std::string name, SceneNode* parent, bool active) {
    // nodes_ owns every node; the parent's child list and roots_ hold plain pointers.
    nodes_.push_back(std::make_unique<SceneNode>(*this, std::move(name)));
    SceneNode& n = *nodes_.back();
    n.active_ = active;
    n.parent_ = parent;
    n.activeInScene_ = active && (!parent || parent->activeInScene());
    (parent ? parent->children_ : roots_).push_back(&n);
    hierarchyChanged();
    return n;
}

void Scene::hierarchyChanged() {
    // Counted across scenes, so a scene made where another was never repeats its values.
    static std::atomic<unsigned long long> versions{0};
    // All three go together, since the running lists are filtered from steppers_, which is
    // filtered from the component order.
    orderValid_ = runningValid_ = steppersValid_ = false;
    hierarchyVersion_ = ++versions;
}

void Scene::refreshOrder() const {
    if (orderValid_) return;
    nodeOrder_.clear();
    componentOrder_.clear();
    // Parents come before their children. Both lists are pushed in reverse so that the first child
    // is popped first: roots A and D, with B and C under A, give A, B, C, D.
    std::vector<SceneNode*> stack(roots_.rbegin(), roots_.rend());
    while (!stack.empty()) {
        SceneNode* n = stack.back();
        stack.pop_back();
        nodeOrder_.push_back(n);
        for (const auto& c : n->components_)
            componentOrder_.push_back(c.get());
        stack.insert(stack.end(), n->children_.rbegin(), n->children_.rend());
    }
    orderValid_ = true;
}

void Scene::forEachNode(const std::function<void(SceneNode&)>& fn) const {
    refreshOrder();
    // A copy: fn may change the tree.
    const std::vector<SceneNode*> order = nodeOrder_;
    for (SceneNode* n : order)
        if (!n->destroyed()) fn(*n);
}

SceneNode* Scene::findWithTag(std::string_view tag) const {
    refreshOrder();
    for (SceneNode* n : nodeOrder_)
        if (n->activeInScene() && !n->destroyed() && n->hasTag(tag)) return n;
    return nullptr;
}

Camera* Scene::mainCamera() const {
    refreshOrder();
    for (SceneNode* n : nodeOrder_)
        if (n->activeInScene() && !n->destroyed() && n->hasTag("MainCamera"))
            if (auto* cam = n->get<Camera>(); cam && cam->enabled()) return cam;
    return nullptr;
}

SceneNode& Scene::instantiate(const Prefab& prefab, Vec3 position) {
    return instantiatePrefab(*this, prefab, position);
}

const Prefab* Scene::prefab(const std::string& name) const {
    for (const auto& p : prefabs_)
        if (p->name == name) return p.get();
    return nullptr;
}

// Each prefab has its own allocation, so the returned reference survives later additions.
const Prefab& Scene::addPrefab(Prefab prefab) {
    prefabs_.push_back(std::make_unique<Prefab>(std::move(prefab)));
    return *prefabs_.back();
}

// With no delay the node still lives until runDestroys at the end of the frame.
void Scene::destroy(SceneNode& node, float delay) {
    destroys_.push_back({&node, time_ + delay});
}

void Scene::setupDue(Component& c) {
    setupQueue_.push_back(&c);
}

// The first step runs at once, before the routine is listed, so one that finishes without waiting
// is never stored.
void Scene::startRoutine(Component& owner, Routine routine) {
    if (!owner.node().activeInScene() || owner.node().destroyed()) return;
    if (!routine.step()) return;
    routines_.push_back({&owner, std::move(routine), 0});
    // The first step may have deactivated the owner, which stops its routines.
    if (!owner.node().activeInScene()) {
        stopRoutines(owner);
        return;
    }
    routines_.back().resumeAt = time_ + routines_.back().routine.pendingWait();
}

void Scene::stopRoutines(const Component& owner) {
    // The routine running now (if it is the owner's) finishes its step: it is
    // only marked, and dropped when it yields.
    for (auto& r : routines_)
        if (r.owner == &owner) r.owner = nullptr;
}

void Scene::addRepeating(Component& owner, std::function<void()> fn, float firstDelay, float interval) {
    repeating_.push_back({&owner, std::move(fn), time_ + firstDelay, interval});
}

void Scene::forEachRunning(Component::FrameStep step, void (Component::*fn)()) {
    // Components added during the pass wait for the next one.
    if (!runningValid_) {
        refreshOrder();
        if (!steppersValid_) {
            // Most parts have no frame step at all.
            steppers_.clear();
            for (Component* c : componentOrder_)
                if (c->leftOut_ != Component::kEveryStep) steppers_.push_back(c);
            steppersValid_ = true;
        }
        runningPhysicsStep_.clear();
        runningUpdate_.clear();
        runningLateUpdate_.clear();
        for (Component* c : steppers_) {
            // Checked again because a component's leftOut_ may have changed since steppers_ was
            // built.
            if (c->leftOut_ == Component::kEveryStep || !c->isRunning()) continue;
            // A set bit means that the component has no such step.
            if (!(c->leftOut_ & Component::kPhysicsStep)) runningPhysicsStep_.push_back(c);
            if (!(c->leftOut_ & Component::kUpdate)) runningUpdate_.push_back(c);
            if (!(c->leftOut_ & Component::kLateUpdate)) runningLateUpdate_.push_back(c);
        }
        runningValid_ = true;
    }
    const std::vector<Component*>& running = step == Component::kPhysicsStep ? runningPhysicsStep_
                                             : step == Component::kUpdate    ? runningUpdate_
                                                                             : runningLateUpdate_;
    // Walks a copy, since a call may rebuild the lists, and asks isRunning again because an
    // earlier call may have switched a component off. pass_ is shared, so no pass may start inside
    // another.
    pass_.assign(running.begin(), running.end());
    for (Component* c : pass_)
        if (c->isRunning() && !c->node().destroyed()) (c->*fn)();
}

void Scene::runSetups() {
    // Set-ups may activate nodes and queue more set-ups; those run in this pass too.
    for (std::size_t i = 0; i < setupQueue_.size(); ++i) {
        Component* c = setupQueue_[i];
        // Entries that cannot be set up now are dropped with the queue and have to be queued again
        // later.
        if (c->setUp_ || !c->enabled_ || !c->node().activeInScene() || c->node().destroyed()) continue;
        // Marked before the call, so a component queued twice is set up once.
        c->setUp_ = true;
        runningChanged();
        c->setup();
    }
    setupQueue_.clear();
}

void Scene::runRoutines() {
    const std::size_t count = routines_.size();
    for (std::size_t i = 0; i < count; ++i) {
        // Entries are only marked while the loop runs and erased after it, so the indices hold
        // even when a step appends new routines.
        if (!routines_[i].owner || routines_[i].resumeAt > time_ + kTimeEpsilon) continue;
        Component* owner = routines_[i].owner;
        // Move out: the step may start routines and grow the list.
        Routine r = std::move(routines_[i].routine);
        const bool more = r.step();
        // The step may have stopped its owner's routines; then the owner is gone and the routine
        // is dropped, although it had more to do.
        if (more && routines_[i].owner == owner) {
            routines_[i].routine = std::move(r);
            routines_[i].resumeAt = time_ + routines_[i].routine.pendingWait();
        } else {
            routines_[i].owner = nullptr;
        }
    }
    std::erase_if(routines_, [](const RunningRoutine& r) { return !r.owner; });
}

void Scene::runRepeating() {
    const std::size_t count = repeating_.size();
    for (std::size_t i = 0; i < count; ++i) {
        // Catches up on calls missed in a long frame: with nextAt 1.0, interval 0.1 and time 1.25
        // it calls three times and leaves nextAt at 1.3.
        while (repeating_[i].owner && repeating_[i].nextAt <= time_ + kTimeEpsilon) {
            // Without a positive interval the call runs once, and the next is put out of reach.
            repeating_[i].nextAt += repeating_[i].interval > 0 ? repeating_[i].interval : 1e9;
            auto fn = repeating_[i].fn; // the call may add repeating calls
            fn();
        }
    }
    std::erase_if(repeating_, [](const Repeating& r) { return !r.owner; });
}

void Scene::runDestroys() {
    // Due nodes are collected first, because onDestroy may request more destroys and change the
    // queue.
    std::vector<SceneNode*> due;
    std::erase_if(destroys_, [&](const PendingDestroy& d) {
        if (d.at > time_ + kTimeEpsilon) return false;
        due.push_back(d.node);
        return true;
    });
    for (SceneNode* n : due)
        if (!n->destroyed()) destroyNow(*n);
    if (due.empty()) return;
    // Has to come before the nodes are freed, since it asks each queued node whether it is
    // destroyed.
    std::erase_if(destroys_, [](const PendingDestroy& d) { return d.node->destroyed(); });
    std::erase_if(nodes_, [](const std::unique_ptr<SceneNode>& n) { return n->destroyed(); });
}

void Scene::destroyNow(SceneNode& node) {
    // Children go first, from the back, because each one erases itself from this list.
    for (std::size_t i = node.children_.size(); i-- > 0;)
        destroyNow(*node.children_[i]);
    node.setActive(false);
    tweens_.killTarget(&node);
    for (const auto& c : node.components_) {
        stopRoutines(*c);
        for (auto& r : repeating_)
            if (r.owner == c.get()) r.owner = nullptr;
        std::erase(setupQueue_, c.get());
        c->onDestroy();
    }
    // Only marks the node; runDestroys frees it after all due nodes are handled.
    node.destroyed_ = true;
    auto& siblings = node.parent_ ? node.parent_->children_ : roots_;
    std::erase(siblings, &node);
    node.parent_ = nullptr;
    node.worldPlacementChanged();
    hierarchyChanged();
}

void Scene::frame(float dt) {
    ++frame_;
    deltaTime_ = dt;
    runSetups();

    accumulator_ += dt;
    // Left-over time carries to the next frame: with a fixed step of 0.02, a frame of 0.05 runs
    // two steps and keeps 0.01. The epsilon keeps rounding from delaying a step that is due.
    while (accumulator_ + kTimeEpsilon >= fixedStep_) {
        accumulator_ -= fixedStep_;
        // Physics steps see the fixed step as the delta time; the frame's own is put back after
        // the loop.
        deltaTime_ = fixedStep_;
        // Agents steer their bodies at the rate the bodies move.
        navigation_->update(fixedStep_);
        forEachRunning(Component::kPhysicsStep, &Component::physicsStep);
        physics_->step(fixedStep_);
    }
    deltaTime_ = dt;

    forEachRunning(Component::kUpdate, &Component::update);
    runRoutines();
    runRepeating();
    tweens_.advance();
    forEachRunning(Component::kLateUpdate, &Component::lateUpdate);
    runDestroys();
    // Advanced last, so everything in a frame, its physics steps included, sees the time at which
    // the frame began.
    time_ += dt;
}
