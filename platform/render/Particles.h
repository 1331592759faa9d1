#pragma once
// The particles of every ParticleEmitter: "trail" puffs while emitting,
// "sparks", and an "explosion" burst when the emitter appears.
#include "platform/render/SpriteBatch.h"

#include <random>
#include <unordered_map>
#include <vector>

class ParticleEmitter;

class Particles {
  public:
    // Called once per frame for each emitter active in hierarchy.
    void visit(const ParticleEmitter& emitter, glm::vec3 position, float dt);
    // Moves and ages every particle, forgets emitters not visited this frame.
    void update(float dt);
    void draw(SpriteBatch& batch, glm::vec3 cameraRight, glm::vec3 cameraUp) const;
    void clear();
    std::size_t count() const { return particles_.size(); }

  private:
    struct Particle {
        glm::vec3 position, velocity;
        glm::vec4 color;
        float size, age, life, gravity;
    };
    struct Source {
        float carry = 0;
        bool burst = false;
        bool seen = false;
    };
    void spawn(const ParticleEmitter& emitter, glm::vec3 position);

    std::vector<Particle> particles_;
    std::unordered_map<const ParticleEmitter*, Source> sources_;
    std::minstd_rand random_{7};
};
