/*
 * Draws the 2D layer over a match and records what it drew. Each call of draw first empties the
 * record and the zone's rectangle, then lets markers, overHeads and yourResult add the fighters'
 * marks according to which panels and objects are active, and paints the feed and the corner
 * button itself. The helpers dereference the manager, and the camera where they need it, without a
 * test, so they rely on draw having found both. Afterwards zone and dump answer from the latest
 * draw. Positions are in canvas units from the bottom left until dump converts them.
 */
#include "app/window/WindowOverlay.h"

#include "app/sim/MatchView.h"
#include "fighters/player.h"
#include "match/gameManager.h"
#include "platform/Appearance.h"
#include "platform/Mesh.h"
#include "platform/Scene.h"
#include "platform/SceneNode.h"
#include "platform/Ui.h"
#include "platform/render/SceneRenderer.h"
#include "platform/render/UiLayout.h"
#include "platform/render/UiRenderer.h"

#include <glm/glm.hpp>

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265f;

// Clip-space position of a world point.
glm::vec4 clip(const glm::mat4& viewProjection, Vec3 p) {
    // The result is left undivided, because callers need the sign of w to tell whether the point
    // lies behind the camera before they divide by it.
    return viewProjection * glm::vec4(p.x, p.y, p.z, 1);
}

} // namespace

// Measured back from the top right corner: on a 1080 by 1920 canvas without insets, x is 1080 - 88
// - 24 = 968 and y is 1920 - 88 - 24 = 1808. Being static, it gives the button's place without
// anything having been drawn.
WindowOverlay::Box WindowOverlay::pauseButton(float canvasWidth, float canvasHeight, UiInsets insets) {
    const float size = 88, margin = 24;
    return {canvasWidth - insets.right - size - margin, canvasHeight - insets.top - size - margin, size,
            size};
}

void WindowOverlay::draw(UiRenderer& ui, const Scene& scene, const UiLayout& layout,
                         const MatchFeedback& feedback, float canvasWidth, float canvasHeight,
                         UiInsets insets, float aspect, Corner corner) {
    drawn_.clear();
    zone_.reset();
    const gameManager* gm = findManager(scene);
    const Camera* camera = scene.mainCamera();
    if (gm && camera) {
        if (gm->gamePanel->activeInScene()) markers(ui, scene, canvasWidth, canvasHeight, insets, aspect);
        // The results win over the heads: while their panel is active no crown or "You" is drawn,
        // even if the zone is still active.
        if (gm->gameOverPanel->activeInScene())
            yourResult(ui, scene, layout);
        else if (gm->zone->activeInScene())
            overHeads(ui, scene, canvasWidth, canvasHeight, aspect);
        // The zone's outline projected, for the dump.
        if (gm->zone && gm->zone->activeInScene()) {
            const glm::mat4 vp = SceneRenderer::viewProjection(*camera, aspect);
            const Shape* mesh = gm->zone->get<Shape>();
            // Without a Shape the radius counts as 1. The absolute value keeps it positive under a
            // mirrored, negative scale.
            const float r = (mesh ? mesh->radius : 1) * std::abs(gm->zone->worldScale().x);
            // The bounds start inside out, so the first projected point replaces all four.
            float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
            bool behind = false;
            for (int k = 0; k < 48; ++k) {
                const float a = 2 * kPi * static_cast<float>(k) / 48;
                const glm::vec4 c =
                    clip(vp, gm->zone->position() + Vec3{r * std::cos(a), 0, r * std::sin(a)});
                // One point at or behind the camera's plane spoils the whole outline, since
                // dividing by such a w gives no usable screen position. zone_ then stays empty.
                if (c.w <= 0) {
                    behind = true;
                    break;
                }
                // Maps -1..1 to the canvas: x / w = 0.5 on a width of 1080 gives 0.75 * 1080 =
                // 810.
                const float x = (c.x / c.w * 0.5f + 0.5f) * canvasWidth,
                            y = (c.y / c.w * 0.5f + 0.5f) * canvasHeight;
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
            if (!behind) zone_ = Box{x0, y0, x1 - x0, y1 - y0};
        }
    }

    // The kill feed, newest at the bottom, under the clock (which sits in the
    // top left corner of a wide screen); each line fades out at its end.
    const float lineHeight = 50, size = 32;
    const bool wide = canvasWidth > canvasHeight;
    // The bottom edge of the first line. Each further line goes 58 units lower, its height plus a
    // gap of 8, so the order of the feed is the order down the screen.
    float y = canvasHeight - insets.top - 190;
    for (const MatchFeedback::FeedLine& line : feedback.feed()) {
        // Full strength until the last 0.3 seconds, then linear: 0.15 seconds before the end gives
        // 0.5. The clamp holds lines past their time at 0.
        const float fade = std::clamp((MatchFeedback::kFeedSeconds - line.age) / 0.3f, 0.0f, 1.0f);
        const float space = ui.measure(" ", size);
        // Starts one space short because the loop adds a space after every run, the last included;
        // three runs end up with two spaces between them.
        float width = -space;
        for (const MatchFeedback::Run& r : line.runs)
            width += ui.measure(r.text, size) + space;
        const float pad = 18;
        // On a wide canvas the text starts one pad further in, so that the pill itself, drawn from
        // x - pad, begins 24 units inside the inset.
        const float left = wide ? insets.left + 24 + pad : (canvasWidth - width) * 0.5f;
        float x = left;
        ui.panel(x - pad, y, width + 2 * pad, lineHeight, {0.04f, 0.04f, 0.08f, 0.78f * fade},
                 lineHeight * 0.5f);
        for (const MatchFeedback::Run& r : line.runs) {
            const float w = ui.measure(r.text, size);
            // Names lightened toward white, so the darker colours read on the pill.
            Rgba c{r.color.r + (1 - r.color.r) * 0.35f, r.color.g + (1 - r.color.g) * 0.35f,
                   r.color.b + (1 - r.color.b) * 0.35f, r.color.a * fade};
            // The 4 spare units widen only the label's box; the advance below uses the measured
            // width, so the pill's width still fits the runs.
            ui.label(r.text, x, y, w + 4, lineHeight, size, c, TextAlign::Left, true);
            x += w + space;
        }
        drawn_.push_back({"KillFeed", line.text(), "", "", {left - pad, y, width + 2 * pad, lineHeight}});
        y -= lineHeight + 8;
    }

    const Box b = pauseButton(canvasWidth, canvasHeight, insets);
    if (corner != Corner::None) ui.panel(b.x, b.y, b.width, b.height, {0, 0, 0, 0.5f}, b.width * 0.5f);
    if (corner == Corner::Pause) {
        // The bars mirror each other about the centre: the left one spans 1.6 to 0.6 bar widths
        // before it, the right one 0.6 to 1.6 after it.
        const float barW = b.width * 0.13f, barH = b.height * 0.4f;
        ui.panel(b.x + b.width * 0.5f - barW * 1.6f, b.y + (b.height - barH) * 0.5f, barW, barH,
                 Rgba::white(), 3);
        ui.panel(b.x + b.width * 0.5f + barW * 0.6f, b.y + (b.height - barH) * 0.5f, barW, barH,
                 Rgba::white(), 3);
        drawn_.push_back({"PauseButton", "", "pause", "", b});
    } else if (corner == Corner::Settings) {
        // A gear: eight teeth around a ring.
        const glm::vec2 centre(b.x + b.width * 0.5f, b.y + b.height * 0.5f);
        const float ring = b.width * 0.24f, tooth = b.width * 0.34f;
        for (int k = 0; k < 8; ++k) {
            // Teeth stand 45 degrees apart, and each reaches half, about 13 degrees, to either
            // side of its middle.
            const float a = 2 * kPi * static_cast<float>(k) / 8, half = kPi / 14;
            const auto at = [&](float angle, float r) {
                return centre + r * glm::vec2(std::cos(angle), std::sin(angle));
            };
            // Two triangles share a diagonal and form one tooth, which narrows to 0.6 of its angle
            // at the outer radius.
            ui.triangle(at(a - half, ring), at(a + half, ring), at(a + half * 0.6f, tooth), Rgba::white());
            ui.triangle(at(a - half, ring), at(a + half * 0.6f, tooth), at(a - half * 0.6f, tooth),
                        Rgba::white());
        }
        // A panel whose corner radius is half its side is a disc. This one covers the teeth's
        // inner ends, so it must follow them, and the dark hole must follow it.
        ui.panel(centre.x - ring, centre.y - ring, 2 * ring, 2 * ring, Rgba::white(), ring);
        const float hole = ring * 0.45f;
        ui.panel(centre.x - hole, centre.y - hole, 2 * hole, 2 * hole, {0.2f, 0.2f, 0.25f, 1}, hole);
        drawn_.push_back({"SettingsButton", "", "settings", "", b});
    }
}

// A dot in the fighter's colour at the window's edge, toward each fighter out of view.
void WindowOverlay::markers(UiRenderer& ui, const Scene& scene, float canvasWidth, float canvasHeight,
                            UiInsets insets, float aspect) {
    const gameManager& gm = *findManager(scene);
    const glm::mat4 vp = SceneRenderer::viewProjection(*scene.mainCamera(), aspect);
    const float radius = 22, margin = 16 + radius;
    // Starts at 1 because players[0] is your own fighter, which overHeads tags.
    for (std::size_t i = 1; i < gm.players.size(); ++i) {
        const player& p = *gm.players[i];
        if (!p.node().activeInScene()) continue;
        const glm::vec4 c = clip(vp, p.node().position() + Vec3{0, 1, 0});
        // The floor of 1e-4 avoids a division by zero for a point level with the camera.
        glm::vec2 ndc = glm::vec2(c) / std::max(std::abs(c.w), 1e-4f);
        if (c.w > 0 && std::abs(ndc.x) <= 1 && std::abs(ndc.y) <= 1) continue;
        if (c.w <= 0) ndc = -ndc;
        // Along the line from the centre, onto the inset edge (inside the
        // screen's own insets; the larger side's keeps the picture symmetric).
        const glm::vec2 half(canvasWidth * 0.5f - margin - std::max(insets.left, insets.right),
                             canvasHeight * 0.5f - margin - std::max(insets.top, insets.bottom));
        const glm::vec2 d = ndc * glm::vec2(canvasWidth * 0.5f, canvasHeight * 0.5f);
        // t is the largest factor that keeps d inside half on both axes. On 1080 by 1920 without
        // insets half is (502, 922); d = (1080, 480) gives min(0.465, 1.92), so the dot lands at
        // about (1042, 1183). Capping t at 1 below never pushes a point outward.
        const float t =
            std::min(half.x / std::max(std::abs(d.x), 1e-4f), half.y / std::max(std::abs(d.y), 1e-4f));
        const glm::vec2 at = glm::vec2(canvasWidth * 0.5f, canvasHeight * 0.5f) + d * std::min(t, 1.0f);
        const Rgba color = p.playerName->color;
        ui.panel(at.x - radius - 4, at.y - radius - 4, 2 * radius + 8, 2 * radius + 8, Rgba::white(),
                 radius + 4);
        ui.panel(at.x - radius, at.y - radius, 2 * radius, 2 * radius, {color.r, color.g, color.b, 1},
                 radius);
        const glm::vec2 dir = glm::normalize(d);
        // side is dir turned by 90 degrees. The arrow's base starts 2 units beyond the coloured
        // disc, inside the white rim of 4, so no gap shows between them.
        const glm::vec2 tip = at + dir * (radius + 16), side(-dir.y, dir.x);
        ui.triangle(at + dir * (radius + 2) + side * 10.0f, at + dir * (radius + 2) - side * 10.0f, tip,
                    Rgba::white());
        drawn_.push_back({"EdgeMarker",
                          "",
                          "",
                          p.playerName->text,
                          {at.x - radius - 16, at.y - radius - 16, 2 * radius + 32, 2 * radius + 32}});
    }
}

// Screen point of a world point, or none when it is behind the camera.
static std::optional<glm::vec2> onScreen(const glm::mat4& vp, Vec3 p, float canvasWidth, float canvasHeight) {
    // Only depth is tested, so a point in front of the camera can still come back with coordinates
    // outside the canvas.
    const glm::vec4 c = clip(vp, p);
    if (c.w <= 1e-4f) return std::nullopt;
    return glm::vec2((c.x / c.w * 0.5f + 0.5f) * canvasWidth, (c.y / c.w * 0.5f + 0.5f) * canvasHeight);
}

// Over the heads: "You" above your fighter, drawn over every floating label,
// and a crown that reads at a glance above the leader's, whoever it is.
void WindowOverlay::overHeads(UiRenderer& ui, const Scene& scene, float canvasWidth, float canvasHeight,
                              float aspect) {
    const gameManager& gm = *findManager(scene);
    const glm::mat4 vp = SceneRenderer::viewProjection(*scene.mainCamera(), aspect);
    const player& you = *gm.players[0];
    std::optional<glm::vec2> youAt;
    if (you.node().activeInScene())
        youAt = onScreen(vp, you.node().position() + Vec3{0, 3.3f, 0}, canvasWidth, canvasHeight);
    const float w = 104, h = 54; // the marker's pill
    // Crowns first, so that a leader's beside you never covers your marker.
    for (const player* p : gm.players) {
        if (!p->crown->activeInScene() || !p->node().activeInScene()) continue;
        const auto at = onScreen(vp, p->node().position() + Vec3{0, 3.3f, 0}, canvasWidth, canvasHeight);
        if (!at) continue;
        const float cw = 64, ch = 48;
        // Your own crown has to clear the pill, which reaches h + 8 = 62 units above the anchor.
        // It sits at 54 + 14 = 68, and its dark outline starts at 64.
        const float y = p == &you && youAt ? youAt->y + h + 14 : at->y + 4;
        ui.crown(at->x - cw * 0.5f - 4, y - 4, cw + 8, ch + 8, Rgba{0.25f, 0.16f, 0, 0.9f});
        ui.crown(at->x - cw * 0.5f, y, cw, ch, Rgba{1, 0.8f, 0.12f, 1});
        drawn_.push_back({"Crown", "", "", p->playerName->text, {at->x - cw * 0.5f, y, cw, ch}});
    }
    if (!youAt) return;
    const glm::vec2 at = *youAt;
    const Rgba c = you.playerName->color;
    ui.triangle({at.x - 16, at.y + 2}, {at.x + 16, at.y + 2}, {at.x, at.y - 20}, Rgba::white());
    ui.panel(at.x - w * 0.5f - 4, at.y, w + 8, h + 8, Rgba::white(), (h + 8) * 0.5f);
    // Darkened to 60 percent so the white text stands out. The white panel beneath shows as a rim
    // of 4 units.
    ui.panel(at.x - w * 0.5f, at.y + 4, w, h, {c.r * 0.6f, c.g * 0.6f, c.b * 0.6f, 1}, h * 0.5f);
    ui.label("You", at.x - w * 0.5f, at.y + 4, w, h, 36, Rgba::white(), TextAlign::Center, true);
    // The box takes in the pointer too: 20 units below the anchor plus the pill's 62 make h + 28 =
    // 82.
    drawn_.push_back(
        {"YouMarker", "You", "", you.playerName->text, {at.x - w * 0.5f - 4, at.y - 20, w + 8, h + 28}});
}

// Your row of the results, outlined and tagged.
void WindowOverlay::yourResult(UiRenderer& ui, const Scene& scene, const UiLayout& layout) {
    const gameManager& gm = *findManager(scene);
    const int place = gm.humanPlace();
    // Places count from 1 and rows from 0. Any place without a row, 0 included, draws nothing.
    if (place < 1 || place > static_cast<int>(gm.gameOverScoreCard.size())) return;
    const UiBox* row = layout.find(gm.gameOverScoreCard[static_cast<std::size_t>(place - 1)]);
    if (!row) return;
    const float t = 5;
    const Rgba gold{1, 0.8f, 0.12f, 1};
    // The two horizontal strips run t past the row on both sides and so fill the corners; the
    // vertical ones need only the row's height.
    ui.panel(row->x - t, row->y - t, row->width + 2 * t, t, gold, 0);
    ui.panel(row->x - t, row->y + row->height, row->width + 2 * t, t, gold, 0);
    ui.panel(row->x - t, row->y, t, row->height, gold, 0);
    ui.panel(row->x + row->width, row->y, t, row->height, gold, 0);
    // The tag is capped at 52 and centred: in a row 80 high it starts 14 above the row's bottom.
    const float w = 90, h = std::min(row->height, 52.0f);
    // Between the name and the score.
    const float x = row->x + row->width * 0.62f;
    ui.panel(x, row->y + (row->height - h) * 0.5f, w, h, gold, h * 0.5f);
    ui.label("You", x, row->y + (row->height - h) * 0.5f, w, h, 32, {0.12f, 0.12f, 0.2f, 1});
    drawn_.push_back({"YourResult",
                      "You",
                      "",
                      gm.players[0]->playerName->text,
                      {row->x, row->y, row->width, row->height}});
}

nlohmann::json WindowOverlay::dump(float scale, float canvasHeight) const {
    // An explicit array, so that an empty record dumps as [] and not as null.
    nlohmann::json list = nlohmann::json::array();
    for (const Drawn& d : drawn_) {
        // Flips y to count from the top: at scale 0.5 on a height of 1920, a box 88 high at y =
        // 1808 gets (1920 - 1808 - 88) * 0.5 = 12. Empty strings leave their key out.
        nlohmann::json entry = d.box.dumped(d.node, scale, canvasHeight);
        if (!d.text.empty()) entry["text"] = d.text;
        if (!d.binding.empty()) entry["binding"] = d.binding;
        if (!d.fighter.empty()) entry["fighter"] = d.fighter;
        list.push_back(entry);
    }
    return list;
}
