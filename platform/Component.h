#pragma once
// Base of everything attached to a scene node: engine parts (colliders,
// labels, cameras...) and the game's components.
#include "platform/Routine.h"

#include <string>

class Scene;
class SceneNode;
class Collider;
class Runtime;

class Component {
  public:
    virtual ~Component() = default;
    Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    SceneNode& node() const { return *node_; }
    Scene& scene() const;
    Runtime& runtime() const;

    bool enabled() const { return enabled_; }
    // Enabling a component that was never set up makes its set-up due.
    void setEnabled(bool enabled);
    bool isSetUp() const { return setUp_; }
    // Set up, enabled and on a node active in the scene: gets frame steps.
    inline bool isRunning() const; // defined in SceneNode.h, where the node is whole

    // Runs the routine's first step at once; does nothing on an inactive node.
    // The routine belongs to this component and stops for good when its node
    // is deactivated or destroyed.
    void startRoutine(Routine routine);
    // Calls fn after firstDelay seconds, then every interval seconds, for the
    // life of the component. It keeps running while the node is inactive.
    template <class T> void repeatCall(void (T::*fn)(), float firstDelay, float interval) {
        T* self = static_cast<T*>(this);
        repeat([self, fn] { (self->*fn)(); }, firstDelay, interval);
    }

    // Engine callbacks, in frame order. All default to nothing; a frame step
    // left as it is tells the scene, which stops calling it.
    virtual void onCreate() {}     // once, after the scene values are applied
    virtual void onActivate() {}   // each time the node becomes active in the scene
    virtual void onDeactivate() {} // each time the node stops being active in the scene
    virtual void onEnabledChanged() {}
    virtual void setup() {} // once, before the first frame step
    virtual void physicsStep() { leaveOut(kPhysicsStep); }
    virtual void update() { leaveOut(kUpdate); }
    virtual void lateUpdate() { leaveOut(kLateUpdate); }
    virtual void triggerEntered(Collider&) {}
    virtual void triggerStayed(Collider&) {}
    virtual void triggerLeft(Collider&) {}
    // When the node or the scene goes away; also for parts whose onCreate never ran.
    virtual void onDestroy() {}

  private:
    friend class SceneNode;
    friend class Scene;
    friend class SceneLoader;
    void repeat(std::function<void()> fn, float firstDelay, float interval);

    // The frame steps, as bits of `leftOut_`.
    enum FrameStep : unsigned char { kPhysicsStep = 1, kUpdate = 2, kLateUpdate = 4 };
    static constexpr unsigned char kEveryStep = kPhysicsStep | kUpdate | kLateUpdate;
    void leaveOut(FrameStep step);

    SceneNode* node_ = nullptr;
    bool enabled_ = true;
    bool setUp_ = false;
    unsigned char leftOut_ = 0; // frame steps this type does not override
};
