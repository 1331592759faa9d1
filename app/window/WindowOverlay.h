#pragma once
// What the window draws over a match by itself: the pause button (the
// settings' gear on the menu), the kill feed under the clock and a marker at
// the edge for each fighter out of view, "You" over your fighter, the leader's
// crown and your row of the results.
// It remembers what it drew, for the texts dump.
#include "app/window/MatchFeedback.h"
#include "platform/render/UiLayout.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

class Scene;
class UiLayout;
class UiRenderer;

class WindowOverlay {
  public:
    // Reference units, bottom-left.
    struct Box {
        float x = 0, y = 0, width = 0, height = 0;
        bool contains(float px, float py) const {
            return px >= x && px <= x + width && py >= y && py <= y + height;
        }
        // A texts-dump entry for `node` drawn here: window pixels from the top-left.
        nlohmann::json dumped(const std::string& node, float scale, float canvasHeight) const {
            return {{"node", node},
                    {"x", x * scale},
                    {"y", (canvasHeight - y - height) * scale},
                    {"w", width * scale},
                    {"h", height * scale}};
        }
    };

    // Top right, away from the thumb and the clock, inside the insets.
    static Box pauseButton(float canvasWidth, float canvasHeight, UiInsets insets);

    enum class Corner { None, Pause, Settings };
    // `aspect` is the world image's; `corner` what the pause button's place shows.
    void draw(UiRenderer& ui, const Scene& scene, const UiLayout& layout, const MatchFeedback& feedback,
              float canvasWidth, float canvasHeight, UiInsets insets, float aspect, Corner corner);
    // The zone's rectangle on screen this frame, reference units, if it is in view.
    std::optional<Box> zone() const { return zone_; }
    // What was drawn, as texts-dump entries in window pixels from the top-left.
    nlohmann::json dump(float scale, float canvasHeight) const;

  private:
    struct Drawn {
        std::string node, text, binding, fighter;
        Box box;
    };
    void markers(UiRenderer& ui, const Scene& scene, float canvasWidth, float canvasHeight, UiInsets insets,
                 float aspect);
    void overHeads(UiRenderer& ui, const Scene& scene, float canvasWidth, float canvasHeight, float aspect);
    void yourResult(UiRenderer& ui, const Scene& scene, const UiLayout& layout);

    std::vector<Drawn> drawn_;
    std::optional<Box> zone_;
};
