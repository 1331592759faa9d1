/*
 * Draws the coach's hints over the match picture and keeps a list of what it drew. draw() starts
 * that list afresh, then handles four parts in turn: the steering finger, the arrow to the zone,
 * the warning at the rim and the tip on the results. The first three fade with the strength the
 * coach gives them, and the fourth depends on the room the results' layout leaves. Points in the
 * world are projected onto the canvas, whose y grows upwards, and dump() later turns the list into
 * entries, so it shows the last draw.
 */
#include "app/window/CoachOverlay.h"

#include "app/sim/MatchCoach.h"
#include "app/sim/MatchView.h"
#include "fighters/player.h"
#include "match/gameManager.h"
#include "platform/Scene.h"
#include "platform/SceneNode.h"
#include "platform/Ui.h"
#include "platform/render/Joystick.h"
#include "platform/render/SceneRenderer.h"
#include "platform/render/UiRenderer.h"

#include <glm/glm.hpp>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

constexpr float kPi = 3.14159265f;
const Rgba kGold{1, 0.8f, 0.12f, 1}, kInk{0.12f, 0.12f, 0.2f, 1}, kRed{1, 0.18f, 0.12f, 1};

Rgba faded(Rgba c, float alpha) {
    return {c.r, c.g, c.b, c.a * alpha};
}

// Screen point of a world point, or none when it is behind the camera.
std::optional<glm::vec2> onScreen(const glm::mat4& vp, Vec3 p, float canvasWidth, float canvasHeight) {
    // Dividing by w gives -1 to 1 across the picture, which is moved to 0 to 1 and scaled: 0.5 on
    // a canvas 720 wide lands at 0.75 * 720 = 540. A w near or below 0 would blow up or mirror the
    // point.
    const glm::vec4 c = vp * glm::vec4(p.x, p.y, p.z, 1);
    if (c.w <= 1e-4f) return std::nullopt;
    return glm::vec2((c.x / c.w * 0.5f + 0.5f) * canvasWidth, (c.y / c.w * 0.5f + 0.5f) * canvasHeight);
}

// A straight stroke `width` across from a to b.
void stroke(UiRenderer& ui, glm::vec2 a, glm::vec2 b, float width, Rgba color) {
    const glm::vec2 d = b - a;
    const float len = glm::length(d);
    // Too short to have a direction: dividing by the length below would give no usable side
    // vector.
    if (len < 1e-3f) return;
    const glm::vec2 side = glm::vec2(-d.y, d.x) / len * (width * 0.5f);
    ui.triangle(a + side, a - side, b - side, color);
    ui.triangle(a + side, b - side, b + side, color);
}

// A ring of `segments` strokes.
void ring(UiRenderer& ui, glm::vec2 centre, float radius, float width, Rgba color) {
    const int segments = 40;
    for (int k = 0; k < segments; ++k) {
        const float a0 = 2 * kPi * static_cast<float>(k) / segments,
                    a1 = 2 * kPi * static_cast<float>(k + 1) / segments;
        stroke(ui, centre + radius * glm::vec2(std::cos(a0), std::sin(a0)),
               centre + radius * glm::vec2(std::cos(a1), std::sin(a1)), width, color);
    }
}

// How far along the heading the rim's circle is, from inside it.
float rimAhead(Vec3 p, Vec3 f, float rim) {
    // The tiny offset keeps normalize() from dividing by zero when the heading points straight up
    // or down.
    const glm::vec2 pos(p.x, p.z), dir = glm::normalize(glm::vec2(f.x, f.z) + glm::vec2(1e-6f, 0));
    // Solves |pos + s * dir| = rim for the larger s. At (3, 0) heading along x with a rim of 10, b
    // = 3 and c = 9 - 100 = -91, so the answer is -3 + sqrt(9 + 91) = 7. The clamp to 0 covers a
    // line that misses the circle from outside.
    const float b = glm::dot(pos, dir), c = glm::dot(pos, pos) - rim * rim;
    return -b + std::sqrt(std::max(0.0f, b * b - c));
}

} // namespace

void CoachOverlay::draw(UiRenderer& ui, const Scene& scene, const UiLayout& layout,
                        const MatchCoach& matchCoach, float canvasWidth, float canvasHeight, UiInsets insets,
                        float aspect, const std::optional<WindowOverlay::Box>& resultsRow) {
    // Cleared before the early returns, so a frame without hints leaves nothing of the last one in
    // the dump.
    drawn_.clear();
    const gameManager* gm = findManager(scene);
    const Camera* camera = scene.mainCamera();
    if (!gm || !camera || gm->players.empty()) return;
    const Coach& coach = matchCoach.coach();
    const float t = static_cast<float>(scene.time());
    const glm::mat4 vp = SceneRenderer::viewProjection(*camera, aspect);
    const player& you = *gm->players[0];
    const Vec3 at = you.node().position();
    const auto youAt = onScreen(vp, at, canvasWidth, canvasHeight);
    const bool wide = canvasWidth > canvasHeight;
    // Texts stay under the clock.
    const float top = canvasHeight - insets.top - (wide ? 200 : 330);

    if (const float a = coach.strength(CoachHint::Finger); a > 0) {
        // Press, drag a short way to one side, hold, lift; the next swipe goes the other way.
        // In the bottom right corner, where a thumb would be, clear of the scoreboard on the left.
        const float r = Joystick::kRadius, cycle = 2.4f;
        const glm::vec2 base(canvasWidth - insets.right - r - (wide ? 150 : 50), insets.bottom + r + 60);
        const float phase = std::fmod(t, cycle) / cycle;
        // The side flips every 2.4 seconds, over a double cycle of 4.8.
        const float side = std::fmod(t, 2 * cycle) < cycle ? 1.0f : -1.0f;
        // The drag runs from 0.15 to 0.6 of the cycle and is then held. The next line eases both
        // ends: a drag of 0.25 gives 0.0625 * 2.5, about 0.16.
        const float drag = std::clamp((phase - 0.15f) / 0.45f, 0.0f, 1.0f);
        const float eased = drag * drag * (3 - 2 * drag);
        // Fades the finger in over the first tenth of the cycle and out over the last 12
        // hundredths, so the knob's jump back to the base is not seen.
        const float press = std::clamp(std::min(phase / 0.1f, (1 - phase) / 0.12f), 0.0f, 1.0f);
        const glm::vec2 knob = base + glm::vec2(side * 0.75f, 0.4f) * (r * eased);
        ui.panel(base.x - r, base.y - r, 2 * r, 2 * r, {0, 0, 0, 0.18f * a}, r);
        ring(ui, base, r, 6, {1, 1, 1, 0.55f * a});
        const float k = r * 0.45f;
        ui.panel(knob.x - k, knob.y - k, 2 * k, 2 * k, {1, 1, 1, 0.6f * a * press}, k);
        // The finger: a tip on the knob and the finger's length under it.
        const float w = 58;
        const Rgba skin = {1, 0.9f, 0.8f, 0.9f * a * press}, edge = {0.2f, 0.15f, 0.15f, 0.6f * a * press};
        ui.panel(knob.x - w * 0.5f - 3, knob.y - 170 - 3, w + 6, 170 + w * 0.5f + 6, edge, w * 0.5f + 3);
        ui.panel(knob.x - w * 0.5f, knob.y - 170, w, 170 + w * 0.5f, skin, w * 0.5f);
        const float textW = 520, textY = base.y + r + 16;
        const float textX = std::min(base.x - textW * 0.5f, canvasWidth - insets.right - textW - 16);
        ui.label("Hold and drag to steer", textX, textY, textW, 70, 42, faded(Rgba::white(), a),
                 TextAlign::Center, true);
        const float fingerBottom = std::min(base.y - r, knob.y - 170);
        drawn_.push_back(
            {"CoachFinger", "", {base.x - r, fingerBottom, 2 * r, base.y + r - fingerBottom}, a});
        drawn_.push_back({"CoachFingerText", "Hold and drag to steer", {textX, textY, textW, 70}, a});
    }

    if (const float a = coach.strength(CoachHint::Zone); a > 0 && youAt && gm->zone) {
        if (const auto zoneAt = onScreen(vp, gm->zone->position(), canvasWidth, canvasHeight)) {
            const glm::vec2 d = *zoneAt - *youAt;
            const float len = glm::length(d);
            if (len > 80) {
                // Beside your fighter, or halfway when the zone is near.
                const glm::vec2 dir = d / len, side(-dir.y, dir.x);
                // The arrow's middle sits 125 units towards the zone, or half the way if that is
                // less: 100 for a zone 200 away. The sine makes it swing 10 units back and forth.
                const glm::vec2 mid = *youAt + dir * (std::min(125.0f, len * 0.5f) + 10 * std::sin(t * 6));
                const auto arrow = [&](float grow, Rgba c) {
                    stroke(ui, mid - dir * (60 + grow), mid + dir * 4.0f, 26 + 2 * grow, c);
                    ui.triangle(mid + dir * (48 + 1.5f * grow), mid + side * (38 + grow) - dir * grow,
                                mid - side * (38 + grow) - dir * grow, c);
                };
                // The ink arrow, 5 units larger, goes first and remains as an outline around the
                // gold one.
                arrow(5, faded(kInk, 0.8f * a));
                arrow(0, faded(kGold, a));
                const glm::vec2 label = mid + dir * 95.0f;
                ui.label("Zone", label.x - 70, label.y - 28, 140, 56, 36, faded(kGold, a), TextAlign::Center,
                         true);
                drawn_.push_back({"CoachArrow", "Zone", {mid.x - 70, mid.y - 70, 140, 140}, a});
            }
        }
    }

    if (const float a = coach.strength(CoachHint::Rim); a > 0 && youAt) {
        const float rim = kKnockOutLine;
        const Vec3 f = you.node().forward();
        const float ahead = rimAhead(at, f, rim);
        const Vec3 hit = at + Vec3{f.x, 0, f.z}.normalized() * ahead;
        const float centre = std::atan2(hit.z, hit.x), pulse = 0.75f + 0.25f * std::sin(t * 12);
        std::optional<glm::vec2> last;
        glm::vec2 sum(0);
        int points = 0;
        for (int k = 0; k <= 16; ++k) {
            // 17 points spread 0.9 radians around the spot ahead, from -0.45 to +0.45, and each is
            // joined to the one before.
            const float angle = centre + (static_cast<float>(k) / 16 - 0.5f) * 0.9f;
            const auto p =
                onScreen(vp, {rim * std::cos(angle), at.y, rim * std::sin(angle)}, canvasWidth, canvasHeight);
            if (p && last) {
                stroke(ui, *last, *p, 34, faded(kRed, 0.3f * a * pulse));
                stroke(ui, *last, *p, 12, faded(kRed, a * pulse));
            }
            if (p) {
                sum += *p;
                ++points;
            }
            // A point behind the camera clears this too, so no stroke bridges the gap.
            last = p;
        }
        if (points > 0) {
            // Over your fighter, inside the screen and under the clock.
            const float w = 420, h = 70;
            const float x =
                std::clamp(youAt->x - w * 0.5f, insets.left + 10, canvasWidth - insets.right - w - 10);
            const float y = std::min(youAt->y + 180, top - h);
            ui.panel(x, y, w, h, faded({0.35f, 0, 0, 0.75f}, a), h * 0.5f);
            ui.label("Edge! Turn back", x, y, w, h, 40, faded(Rgba::white(), a), TextAlign::Center, true);
            const glm::vec2 mid = sum / static_cast<float>(points);
            drawn_.push_back({"CoachRimWarning", "Edge! Turn back", {x, y, w, h}, a});
            drawn_.push_back({"CoachRimArc", "", {mid.x - 20, mid.y - 20, 40, 40}, a});
        }
    }

    if (const auto& tip = matchCoach.tip(); tip && gm->gameOverPanel->activeInScene()) {
        // What stands above Play again in its column: the last result
        // upright, your place on a wide screen.
        const UiBox* again = nullptr;
        for (const UiBox& b : layout.boxes())
            if (boundTo(*b.node, "restartGame")) again = &b;
        if (!again) return;
        float above = canvasHeight - insets.top;
        const auto column = [&](const UiBox* b) {
            // Counts a box only if it is above Play again and overlaps it sideways, so scores in
            // another column of a wide screen take no room here. A missing box gives false.
            return b && b->y > again->y && b->x < again->x + again->width && again->x < b->x + b->width;
        };
        if (const UiBox* place = layout.find(&gm->gameOverPositionLabel->node()); column(place))
            above = place->y;
        for (const SceneNode* card : gm->gameOverScoreCard)
            if (const UiBox* b = layout.find(card); column(b)) above = std::min(above, b->y);
        // Over Play again, or under it when there is more room there; the
        // results' buttons take their side's room first.
        float bottom = again->y + again->height, gap = above - bottom, underTop = again->y;
        // A row level with the button or higher raises the floor of the upper gap; a lower one
        // pushes down the ceiling of the space underneath.
        if (resultsRow && resultsRow->y >= again->y) {
            bottom = resultsRow->y + resultsRow->height;
            gap = above - bottom;
        } else if (resultsRow) {
            underTop = resultsRow->y;
        }
        if (const float under = underTop - insets.bottom; under > gap) {
            bottom = insets.bottom;
            gap = under;
        }
        const float w = std::min(wide ? canvasWidth * 0.46f : 680.0f, canvasWidth - 20);
        const float h = std::min(120.0f, gap - 16);
        // The height is the gap less 16, at most 120. A gap under 76 would leave less than 60, too
        // low for the text, so no tip is drawn.
        if (h < 60) return;
        const float x = again->x + again->width * 0.5f - w * 0.5f, y = bottom + (gap - h) * 0.5f;
        ui.panel(x, y, w, h, {0.1f, 0.12f, 0.22f, 0.9f}, 28);
        ui.label(tip->text, x + 20, y + 6, w - 40, h - 12, 32, Rgba::white(), TextAlign::Center, false);
        drawn_.push_back({"CoachTip", tip->text, {x, y, w, h}, 1});
    }
}

nlohmann::json CoachOverlay::dump(float scale, float canvasHeight) const {
    nlohmann::json list = nlohmann::json::array();
    for (const Drawn& d : drawn_) {
        nlohmann::json entry = d.box.dumped(d.node, scale, canvasHeight);
        entry["alpha"] = d.alpha;
        if (!d.text.empty()) entry["text"] = d.text;
        list.push_back(entry);
    }
    return list;
}
