#pragma once
// A loaded arena: its nodes, the frame loop and the worlds the nodes live in.
#include "platform/SceneNode.h"
#include "platform/Tween.h"

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

class Runtime;
class PhysicsWorld;
class NavWorld;
class Camera;
struct Prefab;

class Scene {
public:
    explicit Scene(Runtime& runtime);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    Runtime& runtime() const { return runtime_; }
    PhysicsWorld& physics() const { return *physics_; }
    NavWorld& navigation() const { return *navigation_; }
    TweenList& tweens() { return tweens_; }

    // Nodes. A new node is active, at the origin, under `parent` (root when null).
    SceneNode& createNode(std::string name, SceneNode* parent = nullptr);
    const std::vector<SceneNode*>& roots() const { return roots_; }
    // First node active in hierarchy with the tag, in hierarchy order.
    SceneNode* findWithTag(std::string_view tag) const;
    std::vector<SceneNode*> findAllWithTag(std::string_view tag) const;
    // The enabled camera tagged "MainCamera".
    Camera* mainCamera() const;
    // A copy of a template's node tree at `position` with identity rotation.
    SceneNode& instantiate(const Prefab& prefab, Vec3 position);
    // Removed at the end of the frame in which `delay` has elapsed.
    void destroy(SceneNode& node, float delay = 0);
    // Calls fn for every node, parents before children, in sibling order.
    void forEachNode(const std::function<void(SceneNode&)>& fn) const;

    // Time. `time` is the game time at the start of the frame; during the
    // physics phase deltaTime reads the fixed step.
    double time() const { return time_; }
    float deltaTime() const { return deltaTime_; }
    float fixedDeltaTime() const { return fixedStep_; }
    void setFixedDeltaTime(float step) { fixedStep_ = step; }
    unsigned long long frameCount() const { return frame_; }

    // One frame of `dt` seconds: set-ups, physics steps, frame updates,
    // navigation, routines and repeating calls, tweens, late updates, destroys.
    void frame(float dt);

    // Engine internals used by Component and SceneNode.
    void startRoutine(Component& owner, Routine routine);
    void stopRoutines(const Component& owner);
    void addRepeating(Component& owner, std::function<void()> fn, float firstDelay, float interval);
    void setupDue(Component& c);

private:
    struct RunningRoutine {
        Component* owner;
        Routine routine;
        double resumeAt;
    };
    struct Repeating {
        Component* owner;
        std::function<void()> fn;
        double nextAt;
        float interval;
    };
    struct PendingDestroy {
        SceneNode* node;
        double at;
    };

    void forEachRunning(const std::function<void(Component&)>& fn);
    void runSetups();
    void runRoutines();
    void runRepeating();
    void runDestroys();
    void destroyNow(SceneNode& node);

    Runtime& runtime_;
    std::unique_ptr<PhysicsWorld> physics_;
    std::unique_ptr<NavWorld> navigation_;
    double time_ = 0;
    unsigned long long frame_ = 0;
    TweenList tweens_{time_, frame_};
    float deltaTime_ = 0;
    float fixedStep_ = 0.02f;
    double accumulator_ = 0;
    std::vector<std::unique_ptr<SceneNode>> nodes_;
    std::vector<SceneNode*> roots_;
    std::vector<Component*> setupQueue_;
    std::vector<RunningRoutine> routines_;
    std::vector<Repeating> repeating_;
    std::vector<PendingDestroy> destroys_;
};
