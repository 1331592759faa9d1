#pragma once
// The menus the window draws over the game by itself: the pause menu, the
// settings behind the menu's gear and the house advert. Each is one table of
// panels, texts and buttons, built from the canvas's size and shape; the
// window hands its buttons to the touch input and draws the same table, so
// what is drawn is what is pressed.
#include "app/window/WindowOverlay.h"
#include "platform/Math.h"
#include "platform/Sound.h"

#include <functional>
#include <string>
#include <vector>

class UiRenderer;

struct WindowMenu {
    enum class Look { Main, Plain, Off, Close };
    struct Panel {
        WindowOverlay::Box box;
        Rgba color;
        float radius = 0;
    };
    struct Text {
        std::string text;
        WindowOverlay::Box box;
        float size = 36;
        Rgba color = Rgba::white();
        bool outline = false;
    };
    struct Button {
        std::string name; // for the texts dump and the scripts
        std::string text;
        WindowOverlay::Box box;
        Look look = Look::Plain;
        float textSize = 50;
        std::function<void()> press;
    };
    std::vector<Panel> panels;
    std::vector<Text> texts;
    std::vector<Button> buttons;

    bool empty() const { return buttons.empty(); }
    void draw(UiRenderer& ui) const;
};

// What the menus' buttons do.
struct WindowMenuActions {
    std::function<void()> resume, restart, quit, closeSettings, closeAdvert;
    std::function<void()> openReplay; // empty: the settings offer none
    std::function<void(const SoundSettings&)> changeSound;
    std::function<void(bool)> setCoach;
};

// What the settings rows switch: sound and music, the vibration where there
// is one (a gamepad or a phone's), and the coach.
struct MenuSwitches {
    SoundSettings sound;
    bool vibration = false;
    bool coach = true;
};

// Built for a canvas of this size, reference units.
WindowMenu pauseMenu(float canvasWidth, float canvasHeight, const MenuSwitches& switches,
                     const WindowMenuActions& actions);
WindowMenu settingsMenu(float canvasWidth, float canvasHeight, const MenuSwitches& switches,
                        const WindowMenuActions& actions);
WindowMenu houseAdvert(float canvasWidth, float canvasHeight, const WindowMenuActions& actions);
