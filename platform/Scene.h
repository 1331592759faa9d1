#pragma once
// A loaded arena: its nodes, the frame loop and the worlds the nodes live in.
#include "platform/SceneNode.h"
#include "platform/Tween.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class Runtime;
class PhysicsWorld;
class NavWorld;
class Camera;
class Material;
struct Prefab;
class GlobalTextures;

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
    // Materials shared by name among the scene's renderers.
    std::map<std::string, std::shared_ptr<Material>>& sharedMaterials() { return sharedMaterials_; }
    // Textures published to every shader by name.
    GlobalTextures& globalTextures() const { return *globalTextures_; }

    // Nodes. A new node is at the origin, under `parent` (root when null).
    // A node created inactive runs no activation step until activated.
    SceneNode& createNode(std::string name, SceneNode* parent = nullptr, bool active = true);
    const std::vector<SceneNode*>& roots() const { return roots_; }
    // First node active in the scene with the tag, in hierarchy order.
    SceneNode* findWithTag(std::string_view tag) const;
    // The enabled camera tagged "MainCamera".
    Camera* mainCamera() const;
    // A copy of a template's node tree at `position` with identity rotation.
    SceneNode& instantiate(const Prefab& prefab, Vec3 position);
    // Removed at the end of the frame in which `delay` has elapsed.
    void destroy(SceneNode& node, float delay = 0);
    // Templates loaded with the scene, by name.
    const Prefab* prefab(const std::string& name) const;
    const Prefab& addPrefab(Prefab prefab);
    const std::vector<std::unique_ptr<Prefab>>& prefabs() const { return prefabs_; }

    // Calls fn for every node, parents before children, in sibling order.
    void forEachNode(const std::function<void(SceneNode&)>& fn) const;
    // Changes whenever a node or a component comes or goes, or a node moves
    // in the tree; no two scenes share a value but that of having no nodes.
    unsigned long long hierarchyVersion() const { return hierarchyVersion_; }

    // Time. `time` is the game time at the start of the frame; during the
    // physics phase deltaTime reads the fixed step.
    double time() const { return time_; }
    float deltaTime() const { return deltaTime_; }
    float fixedStep() const { return fixedStep_; }
    void setFixedStep(float step) { fixedStep_ = step; }

    // One frame of `dt` seconds: set-ups; fixed steps, each navigation, the
    // components' physics steps, then physics; frame updates, routines and
    // repeating calls, tweens, late updates, destroys.
    void frame(float dt);
    // The frame's first phase on its own, so that input handled before the
    // frame (taps, scripted actions) finds the components set up.
    void runSetups();

    // Engine internals used by Component and SceneNode.
    void startRoutine(Component& owner, Routine routine);
    void stopRoutines(const Component& owner);
    void addRepeating(Component& owner, std::function<void()> fn, float firstDelay, float interval);
    void setupDue(Component& c);

  private:
    friend class SceneNode;
    friend class Component;
    std::vector<SceneNode*>& rootsForReparent() { return roots_; }
    // Nodes and components in hierarchy order, rebuilt after the tree changes.
    void hierarchyChanged();
    // Something became (not) running: activity, enabled flags, set-ups.
    void runningChanged() { runningValid_ = false; }
    void refreshOrder() const;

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

    // Calls a frame step of every running component that has it.
    void forEachRunning(Component::FrameStep step, void (Component::*fn)());
    void runRoutines();
    void runRepeating();
    void runDestroys();
    void destroyNow(SceneNode& node);

    Runtime& runtime_;
    std::unique_ptr<PhysicsWorld> physics_;
    std::unique_ptr<NavWorld> navigation_;
    double time_ = 0;
    unsigned long long frame_ = 0;
    TweenList tweens_{time_};
    float deltaTime_ = 0;
    float fixedStep_ = 0.02f;
    double accumulator_ = 0;
    std::vector<std::unique_ptr<SceneNode>> nodes_;
    std::vector<std::unique_ptr<Prefab>> prefabs_;
    std::map<std::string, std::shared_ptr<Material>> sharedMaterials_;
    std::unique_ptr<GlobalTextures> globalTextures_;
    std::vector<SceneNode*> roots_;
    std::vector<Component*> setupQueue_;
    std::vector<RunningRoutine> routines_;
    std::vector<Repeating> repeating_;
    std::vector<PendingDestroy> destroys_;
    mutable std::vector<SceneNode*> nodeOrder_;
    mutable std::vector<Component*> componentOrder_;
    mutable bool orderValid_ = false;
    unsigned long long hierarchyVersion_ = 0;
    // Running components in hierarchy order, one list per frame step.
    std::vector<Component*> runningPhysicsStep_, runningUpdate_, runningLateUpdate_;
    bool runningValid_ = false;
    // The components with a frame step left, in hierarchy order: the lists above
    // are picked from these, not from every component.
    std::vector<Component*> steppers_;
    bool steppersValid_ = false;
    std::vector<Component*> pass_; // the pass under way: the lists may change during it
};
