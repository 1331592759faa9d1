#pragma once
// Navigation mesh (Recast) and agents (Detour crowd).
//
// An agent walks while it is enabled, its node is active and it stands on or
// just above the mesh when it is enabled, activated, set up (an agent added
// in code) or when the mesh is baked. Walking, the crowd plans and steers;
// the node's RigidBody follows through its walking velocity (height and
// collisions stay physical) and the node turns toward its motion. A body
// that physics carries off the mesh, or an agent enabled off it, is left to
// physics until the body is on or just above the mesh again.
#include "platform/Component.h"
#include "platform/Math.h"
#include "platform/SceneFile.h"

#include <filesystem>
#include <memory>
#include <optional>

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

class NavAgent final : public Component {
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

    // Heads for the point of the mesh nearest to target.
    void setDestination(Vec3 target);
    // Enabled and walking on the mesh (not handed over to physics).
    bool isOnNavMesh() const;
    // The crowd's velocity while walking, else zero.
    Vec3 velocity() const;

    void onActivate() override;
    void onDeactivate() override;
    void onEnabledChanged() override;
    void setup() override;
    void onDestroy() override;

    static void declare(Fields<NavAgent>& f);

    struct Impl;
    Impl& impl() const { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
};

// How the baked mesh file of the last bake stood.
enum class BakedMesh {
    None,    // no file asked for, or nothing to walk on
    Matches, // made from the same input: used as it is
    Missing,
    Stale, // made from other input, or damaged
};

// A scene file's baked mesh lies beside it: arena0.json has arena0.navmesh.
std::filesystem::path bakedMeshPath(const std::filesystem::path& sceneFile);

class NavWorld {
  public:
    explicit NavWorld(Scene& scene);
    ~NavWorld();

    // Bakes from the static colliders of the active nodes: walkable ones make
    // the floor, the others block it. Throws on settings it cannot use.
    // With a baked mesh file made from the same input, uses it instead.
    void bake(const NavSettings& settings, const std::filesystem::path& bakedFile = {});
    BakedMesh bakedMesh() const;
    // Writes the last bake's mesh, with the digest of its input, to its baked
    // mesh file (replaced whole). Throws std::runtime_error when it cannot.
    void saveBakedMesh() const;
    bool hasMesh() const;
    // The point of the mesh nearest to p within maxDistance (each axis).
    std::optional<Vec3> closestPoint(Vec3 p, float maxDistance) const;
    // Moves the agents; runs at the start of each fixed step, before the physics.
    void update(float dt);

    struct Impl;
    Impl& impl() const { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
};

// Adds NavAgent to the component registry.
void registerNavigationParts();
