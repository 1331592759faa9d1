#pragma once
// The user-interface model. Screen elements are placed by a UiRect in a
// 720 x 1280 reference canvas scaled to the window; the renderer draws them.
#include "platform/Component.h"
#include "platform/Math.h"
#include "platform/SceneFile.h"

#include <string>
#include <string_view>

// Placement on the screen: `anchor` is a point of the parent rect in 0..1
// (0,0 bottom-left), `offset` and `size` in reference pixels, `pivot` the
// point of this rect that sits on the anchor. A rect that `covers` hides
// its earlier siblings while it is shown: they are neither drawn nor tapped.
class UiRect final : public Component {
  public:
    Vec3 anchor{0.5f, 0.5f, 0};
    Vec3 pivot{0.5f, 0.5f, 0};
    Vec3 offset;
    Vec3 size{100, 100, 0};
    bool covers = false;

    static void declare(Fields<UiRect>& f);
};

// Where the node sits instead while the canvas is wider than tall; the same
// fields as its UiRect.
class LandscapeRect final : public Component {
  public:
    Vec3 anchor{0.5f, 0.5f, 0};
    Vec3 pivot{0.5f, 0.5f, 0};
    Vec3 offset;
    Vec3 size{100, 100, 0};

    static void declare(Fields<LandscapeRect>& f);
};

enum class TextAlign { Left, Center, Right };

class TextLabel final : public Component {
  public:
    std::string text;
    Rgba color = Rgba::white();
    float fontSize = 36; // reference pixels
    TextAlign align = TextAlign::Center;
    bool outline = false;

    static void declare(Fields<TextLabel>& f);
};

// A label floating in the world, drawn on a quad facing its forward away
// from the viewer. Sized in world units.
class WorldTextLabel final : public Component {
  public:
    std::string text;
    Rgba color = Rgba::white();
    float fontSize = 0.5f;
    bool outline = true;

    static void declare(Fields<WorldTextLabel>& f);
};

// Fades everything under its node together.
class PanelFade final : public Component {
  public:
    float alpha = 1;

    static void declare(Fields<PanelFade>& f);
};

class Image final : public Component {
  public:
    Rgba color = Rgba::white();
    std::string shape = "rect"; // "rect", "rounded", "circle", "spinner", "crown", "joystick"
    float cornerRadius = 12;

    static void declare(Fields<Image>& f);
};

class InputField final : public Component {
  public:
    std::string text;
    std::string placeholder;
    int characterLimit = 0; // 0: no limit
    Binding onEndEdit;

    // `value` cut to characterLimit characters; a byte that starts no valid
    // UTF-8 sequence counts as one.
    std::string limited(std::string_view value) const;

    static void declare(Fields<InputField>& f);
};

class Button final : public Component {
  public:
    Binding onClick;

    static void declare(Fields<Button>& f);
};

// Lays its children out top to bottom in sibling order. With a `limit`, only
// the first `limit` children are shown, and `keep` as one more row when it
// comes later.
class VerticalLayout final : public Component {
  public:
    float spacing = 8;
    int limit = 0; // 0: every child
    SceneNode* keep = nullptr;

    static void declare(Fields<VerticalLayout>& f);
};
