#pragma once
// Navigation mesh (Recast) and agents (Detour crowd).
#include "platform/Component.h"
#include "platform/Math.h"

#include <memory>

class Scene;

struct NavSettings {
    float cellSize = 0.1f;
    float cellHeight = 0.1f;
    float agentHeight = 2.0f;
    float agentRadius = 0.4f;
    float agentMaxClimb = 0.4f;
    float agentMaxSlope = 45;
    int maxAgents = 64;
};

class NavAgent : public Component {
  public:
    // Scene values.
    float speed = 3.5f;
    float acceleration = 8;
    float angularSpeed = 360; // degrees per second
    float radius = 0.4f;
    float height = 2;
    float stoppingDistance = 0;

    NavAgent();
    ~NavAgent() override;

    void setDestination(Vec3 target);
    // Enabled and walking on the mesh (not handed over to physics).
    bool isOnNavMesh() const;

    void onActivate() override;
    void onDeactivate() override;
    void onEnabledChanged() override;
    void onDestroy() override;

    struct Impl;
    Impl& impl() const { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
};

class NavWorld {
  public:
    explicit NavWorld(Scene& scene);
    ~NavWorld();

    // Bakes from every walkable collider of the scene.
    void bake(const NavSettings& settings);
    bool hasMesh() const;
    // Moves the agents; runs after the frame updates.
    void update(float dt);

    struct Impl;
    Impl& impl() const { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
};

// Adds NavAgent to the component registry.
void registerNavigationParts();
