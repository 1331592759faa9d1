/*
 * Builds the game's stock models from a handful of primitives, as lists of draw items. The
 * constructor makes each primitive at three levels of detail; emit picks a model by name and
 * places scaled copies through nested matrices, and part turns each copy into an item with a
 * suitable level. coarse and shadow go the other way, from an item's mesh data to a lighter
 * version. No pose is stored: each call works it out afresh from the ModelState it is given.
 */
#include "platform/render/BuiltinModels.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>

namespace {

// Like the helpers below, it multiplies on the right, so it acts in the space m has already set
// up. Calls nest from parent to child, and scale goes on last so that it doesn't stretch the
// offsets of children.
glm::mat4 translate(const glm::mat4& m, float x, float y, float z) {
    return glm::translate(m, {x, y, z});
}
glm::mat4 scale(const glm::mat4& m, float x, float y, float z) {
    return glm::scale(m, {x, y, z});
}
// Positive pitch tips +z down (left-handed): rotation about +x.
glm::mat4 pitch(const glm::mat4& m, float degrees) {
    return glm::rotate(m, glm::radians(degrees), {1, 0, 0});
}
glm::mat4 roll(const glm::mat4& m, float degrees) {
    return glm::rotate(m, glm::radians(degrees), {0, 0, 1});
}
glm::mat4 yaw(const glm::mat4& m, float degrees) {
    return glm::rotate(m, glm::radians(degrees), {0, 1, 0});
}

glm::vec4 shade(glm::vec4 c, float k) {
    return {c.r * k, c.g * k, c.b * k, c.a};
}
// A t of 0 keeps the colour and 1 reaches the target. Alpha stays that of c, so a see-through
// model keeps its transparency in its tinted parts.
glm::vec4 tint(glm::vec4 c, glm::vec4 toward, float t) {
    return {c.r + (toward.r - c.r) * t, c.g + (toward.g - c.g) * t, c.b + (toward.b - c.b) * t, c.a};
}

} // namespace

// Each primitive is given three times with falling detail, the sphere with 12 by 18, 6 by 10 and 4
// by 6 segments. A box has no curve to simplify, so its three are alike.
BuiltinModels::BuiltinModels(MeshStore& store)
    : sphere_(makeSphere(0.5f, 12, 18), makeSphere(0.5f, 6, 10), makeSphere(0.5f, 4, 6), store),
      capsule_(makeCapsule(0.5f, 2.0f, 16), makeCapsule(0.5f, 2.0f, 8), makeCapsule(0.5f, 2.0f, 6), store),
      cylinder_(makeCylinder(0.5f, 1.0f, 20), makeCylinder(0.5f, 1.0f, 10), makeCylinder(0.5f, 1.0f, 6),
                store),
      cone_(makeCone(0.5f, 1.0f, 12), makeCone(0.5f, 1.0f, 8), makeCone(0.5f, 1.0f, 6), store),
      ring_(makeRing(0.38f, 0.5f, 1.0f, 28), makeRing(0.38f, 0.5f, 1.0f, 14), makeRing(0.38f, 0.5f, 1.0f, 8),
            store),
      box_(makeBox({1, 1, 1}), makeBox({1, 1, 1}), makeBox({1, 1, 1}), store) {}

BuiltinModels::~BuiltinModels() = default;

// These names must match the branches of emit, which adds nothing for a name it doesn't have.
bool BuiltinModels::known(const std::string& model) {
    return model == "fighter" || model == "bomber" || model == "crown" || model == "bomb" ||
           model == "punch" || model == "explosion";
}

// The primitive `part` is the fine or the coarse mesh of, or null.
const BuiltinModels::Primitive* BuiltinModels::primitiveOf(const MeshData& part) const {
    // Compares addresses, not contents, so a copy of a primitive's mesh data isn't recognised.
    for (const Primitive* p : {&sphere_, &capsule_, &cylinder_, &cone_, &ring_, &box_})
        if (&p->data == &part || &p->coarse == &part) return p;
    return nullptr;
}

// A mesh that isn't one of the primitives comes back unchanged, as it does from shadow, so both
// can be asked about any mesh.
const MeshData& BuiltinModels::coarse(const MeshData& part) const {
    const Primitive* p = primitiveOf(part);
    return p ? p->coarse : part;
}

const MeshData& BuiltinModels::shadow(const MeshData& part) const {
    const Primitive* p = primitiveOf(part);
    return p ? p->shadow : part;
}

DrawItem BuiltinModels::part(const Primitive& primitive, const glm::mat4& m, glm::vec4 color,
                             const ModelState& s) const {
    // Parts a few pixels across (eyes, the crown's points) need no more
    // triangles than the shadow pass uses.
    const float size =
        std::max({glm::length(glm::vec3(m[0])), glm::length(glm::vec3(m[1])), glm::length(glm::vec3(m[2]))});
    // The column lengths are the scales along the three axes, the root's included. An eye, 0.13 at
    // most, is small under an unscaled root, but at twice the size it reaches 0.26 and gets the
    // fine mesh.
    const bool small = size < 0.2f;
    DrawItem item;
    // The mesh and the data must be of the same level, so both follow the one test.
    item.mesh = small ? primitive.coarseMesh.get() : primitive.mesh.get();
    item.data = small ? &primitive.coarse : &primitive.data;
    // Drawn on its own (an effect, a see-through part), it takes the coarse
    // mesh too where it shows small.
    if (!small) item.coarse = primitive.coarseMesh.get();
    item.model = m;
    item.color = color;
    item.emission = s.emission;
    item.castShadows = s.castShadows;
    return item;
}

// Appends to out and leaves what is there, so several models can share one list.
void BuiltinModels::emit(const std::string& model, const glm::mat4& root, const ModelState& s,
                         std::vector<DrawItem>& out) const {
    if (model == "fighter" || model == "bomber") {
        fighter(root, s, model == "bomber", out);
    } else if (model == "crown") {
        // A gold band with five points, turning slowly; origin at its base.
        const glm::mat4 base = yaw(root, static_cast<float>(s.time) * 60.0f);
        out.push_back(part(ring_, scale(translate(base, 0, 0.08f, 0), 0.6f, 0.16f, 0.6f), s.color, s));
        // Turning by 72 degrees before moving out by 0.25 sets the points evenly round the band;
        // the other way about they would all stand in one place.
        for (int i = 0; i < 5; ++i) {
            const glm::mat4 spike = translate(yaw(base, i * 72.0f), 0, 0.14f, 0.25f);
            out.push_back(part(cone_, scale(spike, 0.12f, 0.22f, 0.12f), s.color, s));
            out.push_back(part(sphere_, scale(translate(spike, 0, 0.23f, 0), 0.07f, 0.07f, 0.07f),
                               tint(s.color, {1, 1, 1, 1}, 0.5f), s));
        }
    } else if (model == "bomb") {
        // A round bomb with a fuse; origin at its centre.
        out.push_back(part(sphere_, scale(root, 0.7f, 0.7f, 0.7f), s.color, s));
        out.push_back(part(cylinder_, scale(translate(root, 0, 0.38f, 0), 0.2f, 0.12f, 0.2f),
                           {0.25f, 0.25f, 0.28f, 1}, s));
        // The roll of -25 degrees tips the top towards +x, where the spark below sits; move or
        // tilt one and the other must follow.
        out.push_back(part(cylinder_, scale(roll(translate(root, 0.05f, 0.5f, 0), -25), 0.05f, 0.22f, 0.05f),
                           {0.85f, 0.75f, 0.5f, 1}, s));
        DrawItem spark = part(sphere_, scale(translate(root, 0.11f, 0.62f, 0), 0.12f, 0.12f, 0.12f),
                              {1, 0.8f, 0.2f, 1}, s);
        spark.surface = Surface::Unlit;
        spark.castShadows = false;
        out.push_back(spark);
    } else if (model == "punch") {
        // A burst that swells and fades while shown.
        const float t = std::min(1.0f, s.shownFor / 0.25f);
        // Full size comes after 0.25 s and is then held at 1.2, with alpha 0.4, for as long as the
        // model is emitted. Halfway, at 0.125 s, the size is 0.8 and alpha 0.7.
        const float size = 0.4f + 0.8f * t;
        for (int i = 0; i < 8; ++i) {
            const glm::mat4 ray = roll(root, i * 45.0f + static_cast<float>(s.time) * 90.0f);
            DrawItem item =
                part(sphere_, scale(translate(ray, 0, size * 0.35f, 0), 0.12f, size * 0.45f, 0.12f),
                     {1, 0.95f, 0.5f, 1.0f - 0.6f * t}, s);
            // Set after part, which copies the shadow setting from the state.
            item.surface = Surface::Unlit;
            item.castShadows = false;
            out.push_back(item);
        }
    } else if (model == "explosion") {
        // A fireball that swells and fades over 0.7 s.
        const float t = std::min(1.0f, s.shownFor / 0.7f);
        // At 0.35 s, halfway, the ball is 5 across its scale with alpha 0.45.
        const float size = 1.0f + 8.0f * t;
        DrawItem core = part(sphere_, scale(root, size, size, size),
                             {1.0f, 0.55f + 0.35f * (1 - t), 0.15f, 0.9f * (1 - t)}, s);
        core.surface = Surface::Unlit;
        core.castShadows = false;
        // At the end alpha has reached 0, so nothing is drawn however long the state lasts.
        if (t < 1) out.push_back(core);
    }
}

// Picks one base pose, lays the attack over it, then places the parts from the feet up. The phase
// in the state shifts the clock, so fighters with different phases don't move in step.
void BuiltinModels::fighter(const glm::mat4& root, const ModelState& s, bool bomber,
                            std::vector<DrawItem>& out) const {
    // Model space: feet at the origin, about 1.8 tall, facing +z.
    const float t = static_cast<float>(s.time) + s.phase;
    // Angles are in degrees and bob is in model units. An arm left at 0 here counts as not posed
    // and takes the swing instead.
    float bob = 0, lean = 0, legSwing = 0, armSwing = 0, leftArm = 0, rightArm = 0, headPitch = 0, sway = 0;
    float armSpread = 8;
    // The order is the priority: a win hides a loss, and either hides running.
    if (s.won) {
        bob = 0.25f * std::abs(std::sin(t * 7));
        leftArm = rightArm = 165 + 12 * std::sin(t * 14);
        armSpread = 20;
    } else if (s.lost) {
        lean = 22;
        headPitch = 25;
        leftArm = rightArm = -5;
        sway = 5 * std::sin(t * 2);
    } else if (s.run) {
        // Legs and bob share one rate, so the body is highest as the legs pass each other and
        // lowest at full stride.
        const float c = std::sin(t * 13);
        bob = 0.06f * std::abs(std::cos(t * 13));
        legSwing = 38 * c;
        armSwing = 40 * c;
        lean = 8;
    } else {
        bob = 0.02f * std::sin(t * 3);
        armSwing = 4 * std::sin(t * 3);
    }
    if (s.attack) {
        // Right jab out and back over the attack cycle, with a lunge.
        const float k = std::sin(std::min(1.0f, s.attackFor / 0.3f) * 3.14159265f);
        // The half sine rises and falls once in 0.3 s. The floor of 0.6 holds the arm at 54
        // degrees or more throughout the attack, peaking at 90, straight forward. It replaces
        // whatever the base pose gave this arm.
        rightArm = 90 * std::max(k, 0.6f);
        armSwing *= 0.3f;
        lean += 10 * k;
    }
    const glm::vec4 body = s.color;
    const glm::vec4 dark = shade(body, 0.7f);
    const glm::vec4 skin = tint(body, {1, 0.92f, 0.8f, 1}, 0.55f);
    const glm::vec4 eye{0.05f, 0.05f, 0.08f, 1};
    const glm::vec4 glove = tint(body, {1, 1, 1, 1}, 0.75f);

    const glm::mat4 base = translate(root, 0, bob, 0);
    // Legs from the hips.
    for (const float side : {-1.0f, 1.0f}) {
        // The matrix pivots at the hip and the capsule hangs 0.3 below it, so the leg swings from
        // its top. The side's sign sends the legs opposite ways.
        const glm::mat4 hip = pitch(translate(base, 0.15f * side, 0.62f, 0), legSwing * side);
        out.push_back(part(capsule_, scale(translate(hip, 0, -0.3f, 0), 0.24f, 0.3f, 0.24f), dark, s));
    }
    // Head, arms and belt are all placed from this matrix, so a lean or sway carries them along,
    // while the legs stay on the base.
    const glm::mat4 torso = roll(pitch(translate(base, 0, 0.62f, 0), lean), sway);
    out.push_back(part(capsule_, scale(translate(torso, 0, 0.4f, 0), 0.66f, 0.42f, 0.56f), body, s));
    if (bomber) {
        // A belt of dynamite sticks.
        for (int i = 0; i < 6; ++i) {
            // Six sticks from -75 to 75 degrees, 30 apart, span the front of the belt.
            const glm::mat4 stick = translate(yaw(torso, i * 30.0f - 75.0f), 0, 0.3f, 0.3f);
            out.push_back(part(cylinder_, scale(stick, 0.1f, 0.3f, 0.1f), {0.85f, 0.12f, 0.1f, 1}, s));
        }
        out.push_back(part(cylinder_, scale(translate(torso, 0, 0.3f, 0), 0.7f, 0.08f, 0.62f),
                           {0.2f, 0.18f, 0.16f, 1}, s));
    }
    // Head with eyes that show the facing.
    const glm::mat4 neck = pitch(translate(torso, 0, 0.9f, 0), headPitch);
    // The nod turns about the neck, 0.26 below the centre of the head, so the head moves forward
    // as it drops.
    const glm::mat4 head = translate(neck, 0, 0.26f, 0);
    out.push_back(part(sphere_, scale(head, 0.6f, 0.56f, 0.56f), skin, s));
    for (const float side : {-1.0f, 1.0f})
        out.push_back(
            part(sphere_, scale(translate(head, 0.11f * side, 0.04f, 0.24f), 0.1f, 0.13f, 0.08f), eye, s));
    if (bomber) {
        // A helmet.
        out.push_back(part(sphere_, scale(translate(head, 0, 0.1f, -0.02f), 0.64f, 0.46f, 0.62f),
                           {0.3f, 0.32f, 0.28f, 1}, s));
    }
    // Arms from the shoulders, fists at the ends.
    for (const float side : {-1.0f, 1.0f}) {
        float angle = side < 0 ? leftArm : rightArm;
        // The sign makes the two arms swing against each other. Because 0 stands for "not posed",
        // a pose can't hold an arm at exactly 0.
        if (angle == 0) angle = -armSwing * side;
        // Pitch is negated so that a positive angle raises the arm forward, and the spread takes
        // the side's sign so that both arms open outwards.
        const glm::mat4 shoulder =
            roll(pitch(translate(torso, 0.36f * side, 0.66f, 0), -angle), armSpread * side);
        out.push_back(part(capsule_, scale(translate(shoulder, 0, -0.24f, 0), 0.18f, 0.24f, 0.18f), body, s));
        out.push_back(part(sphere_, scale(translate(shoulder, 0, -0.52f, 0), 0.26f, 0.26f, 0.26f), glove, s));
    }
}
