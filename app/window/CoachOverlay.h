#pragma once
// What the coach draws over a match: a ghost finger dragging a joystick
// until you first steer, an arrow from your fighter to the zone while you
// are out of it, a red arc on the platform's edge ahead of you when you run
// at it, and the tip on the results. It remembers what it drew, for the
// texts dump.
#include "app/window/WindowOverlay.h"
#include "platform/render/UiLayout.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

class MatchCoach;
class Scene;
class UiRenderer;

class CoachOverlay {
  public:
    // `aspect` is the world image's; the tip keeps clear of `resultsRow`, the
    // results' own buttons beside Play again.
    void draw(UiRenderer& ui, const Scene& scene, const UiLayout& layout, const MatchCoach& coach,
              float canvasWidth, float canvasHeight, UiInsets insets, float aspect,
              const std::optional<WindowOverlay::Box>& resultsRow);
    // What was drawn, as texts-dump entries in window pixels from the top-left.
    nlohmann::json dump(float scale, float canvasHeight) const;

  private:
    struct Drawn {
        std::string node, text;
        WindowOverlay::Box box;
        float alpha = 1;
    };
    std::vector<Drawn> drawn_;
};
