/*
 * Spawns, moves and draws short-lived sprites for particle emitters. Each frame visit() runs for
 * the active emitters, marks their sources as seen and spawns what is due; update() then moves the
 * particles, drops the expired ones and erases sources left unmarked. draw() only reads the
 * result, fading and shrinking each particle with its age.
 */
#include "platform/render/Particles.h"

#include "platform/Appearance.h"

#include <algorithm>

namespace {
constexpr std::size_t kMaxParticles = 1500;
}

void Particles::spawn(const ParticleEmitter& emitter, glm::vec3 position) {
    // At the cap a new particle is dropped, while visit() still lowers its carry, so no backlog
    // builds up.
    if (particles_.size() >= kMaxParticles) return;
    std::uniform_real_distribution<float> u(-1, 1);
    const glm::vec4 color(emitter.color.r, emitter.color.g, emitter.color.b, emitter.color.a);
    Particle p{position, {}, color, 0.3f, 0, 0.6f, 0};
    if (emitter.effect == "sparks") {
        p.velocity = glm::vec3(u(random_), u(random_) * 0.5f + 0.8f, u(random_)) * 4.0f;
        p.size = 0.12f;
        p.life = 0.35f;
        p.gravity = 9;
    } else if (emitter.effect == "explosion") {
        glm::vec3 d(u(random_), u(random_) * 0.7f + 0.4f, u(random_));
        // Speeds run from 4 to 9. The direction's height before normalising runs from -0.3 to 1.1,
        // so most of the burst flies upward.
        p.velocity = glm::normalize(d) * (4.0f + 5.0f * (u(random_) * 0.5f + 0.5f));
        p.size = 0.5f + 0.4f * u(random_);
        p.life = 0.9f;
        p.gravity = 3;
        const float heat = u(random_) * 0.5f + 0.5f;
        // Heat shifts the colour from red-orange to yellow; of the emitter's own colour only the
        // alpha is kept.
        p.color = glm::vec4(1, 0.35f + 0.5f * heat, 0.1f * heat, 1) * glm::vec4(1, 1, 1, color.a);
    } else {
        p.position += glm::vec3(u(random_) * 0.15f, u(random_) * 0.05f + 0.1f, u(random_) * 0.15f);
        p.velocity = glm::vec3(u(random_) * 0.3f, 0.6f, u(random_) * 0.3f);
        p.size = 0.22f + 0.08f * u(random_);
    }
    particles_.push_back(p);
}

void Particles::visit(const ParticleEmitter& emitter, glm::vec3 position, float dt) {
    Source& source = sources_[&emitter];
    source.seen = true;
    if (emitter.effect == "explosion") {
        // One burst for as long as the emitter is visited every frame; after a missed frame its
        // source is gone, and it bursts again on return.
        if (!source.burst)
            for (int i = 0; i < 60; ++i)
                spawn(emitter, position);
        source.burst = true;
        return;
    }
    if (!emitter.enabled() || !emitter.emitting) {
        // Drops the saved fraction, so a paused emitter starts afresh.
        source.carry = 0;
        return;
    }
    // Fractions carry over: rate 30 at dt 0.016 adds 0.48 a frame, so the third frame reaches
    // 1.44, spawns one and keeps 0.44.
    source.carry += emitter.rate * dt;
    while (source.carry >= 1) {
        spawn(emitter, position);
        source.carry -= 1;
    }
}

void Particles::update(float dt) {
    for (Particle& p : particles_) {
        p.age += dt;
        p.velocity.y -= p.gravity * dt;
        // Drag; the cap stops a step longer than two thirds of a second from reversing the
        // velocity.
        p.velocity *= 1.0f - std::min(1.0f, 1.5f * dt);
        p.position += p.velocity * dt;
    }
    // Removed before drawing, so the age fraction in draw() stays below 1 and alpha stays
    // positive.
    std::erase_if(particles_, [](const Particle& p) { return p.age >= p.life; });
    for (auto it = sources_.begin(); it != sources_.end();) {
        if (it->second.seen) {
            it->second.seen = false;
            ++it;
        } else {
            it = sources_.erase(it);
        }
    }
}

void Particles::draw(SpriteBatch& batch, glm::vec3 cameraRight, glm::vec3 cameraUp) const {
    for (const Particle& p : particles_) {
        const float t = p.age / p.life;
        glm::vec4 color = p.color;
        color.a *= 1.0f - t;
        const float size = p.size * (1.0f - 0.5f * t);
        batch.shape(p.position, cameraRight, cameraUp, {size, size}, color, SpriteKind::Soft);
    }
}

void Particles::clear() {
    particles_.clear();
    sources_.clear();
}
