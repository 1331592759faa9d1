/*
 * Lays out the pause, settings and advert menus as rectangles, captions and callbacks, then paints
 * them. Each builder starts from an empty menu, dims the canvas and places the rest from its
 * centre, with y growing upwards. The pause and settings menus share settingsRows, whose returned
 * bottom decides how far down their blue panel reaches. The callbacks keep copies of the settings
 * as they stood at building, and painting calls none of them.
 */
#include "app/window/WindowMenu.h"

#include "platform/Sound.h"
#include "platform/Ui.h"
#include "platform/render/UiRenderer.h"

#include <algorithm>

namespace {

const Rgba kGold{1, 0.78f, 0.1f, 1}, kLight{0.85f, 0.88f, 0.95f, 1}, kDim{0.45f, 0.48f, 0.58f, 1},
    kInk{0.12f, 0.12f, 0.2f, 1}, kMenuBlue{0.1f, 0.12f, 0.22f, 0.95f};

using Box = WindowOverlay::Box;

// Must be pushed before the other panels: they are painted in list order, and the pause and
// settings menus later fill panels[1], counting on this one being panels[0].
void backdrop(WindowMenu& menu, float canvasWidth, float canvasHeight, float alpha) {
    menu.panels.push_back({{0, 0, canvasWidth, canvasHeight}, {0, 0, 0, alpha}, 0});
}

// Sound and music: a switch, then the volume down and up in tens; then the
// coach's switch, beside the vibration's where there is one. Rows of 90 from
// `y` down, centred on `x`. Returns the lowest row's bottom.
float settingsRows(WindowMenu& menu, float x, float y, const MenuSwitches& switches,
                   const WindowMenuActions& actions) {
    const SoundSettings& sound = switches.sound;
    // An off switch is only dimmed; it keeps its callback, so a press can turn it on again.
    // "Sound" gives a button named "SoundSwitch" that reads "Sound on" or "Sound off".
    const auto toggle = [&](const std::string& name, const char* text, bool enabled, Box box,
                            std::function<void()> press) {
        menu.buttons.push_back({name + "Switch", std::string(text) + (enabled ? " on" : " off"), box,
                                enabled ? WindowMenu::Look::Plain : WindowMenu::Look::Off, 38,
                                std::move(press)});
    };
    // Captures by value because the buttons outlive this call. Each press starts from the sound
    // settings copied here, so the menu has to be built again after a change: from 50%, two
    // presses of Down in the same table both ask for 40.
    const auto change = [sound, actions](bool SoundSettings::*on, int SoundSettings::*volume, int step) {
        SoundSettings s = sound;
        // Step 0 marks a press on a switch; the volume buttons pass -10 or 10 and leave the on/off
        // state alone.
        if (step == 0) s.*on = !(s.*on);
        // Vibration has no volume and passes null. The clamp holds the ends: 95 plus 10 gives 100,
        // not 105.
        if (volume) s.*volume = std::clamp(s.*volume + step, 0, 100);
        actions.changeSound(s);
    };
    // The member pointers let one layout serve both sound and music. A row runs from x - 230 to x
    // + 250, 480 in all.
    const auto row = [&](const std::string& name, const char* text, bool SoundSettings::*on,
                         int SoundSettings::*volume) {
        toggle(name, text, sound.*on, {x - 230, y, 220, 90}, [change, on, volume] { change(on, volume, 0); });
        menu.buttons.push_back(
            {name + "Down", "−", {x, y, 90, 90}, WindowMenu::Look::Plain, 50, [change, on, volume] {
                 change(on, volume, -10);
             }});
        menu.texts.push_back({std::to_string(sound.*volume) + "%", {x + 90, y, 70, 90}, 30});
        menu.buttons.push_back(
            {name + "Up", "+", {x + 160, y, 90, 90}, WindowMenu::Look::Plain, 50, [change, on, volume] {
                 change(on, volume, 10);
             }});
        // A row's 90 plus a gap of 20; y is captured by reference, so the next row starts from
        // here.
        y -= 110;
    };
    row("Sound", "Sound", &SoundSettings::sound, &SoundSettings::soundVolume);
    row("Music", "Music", &SoundSettings::music, &SoundSettings::musicVolume);
    const bool coach = switches.coach;
    const auto setCoach = [actions, coach] { actions.setCoach(!coach); };
    if (switches.vibration) {
        // Two switches of 235 with 10 between them fill the same 480 as the rows above.
        toggle("Vibration", "Vibration", sound.vibration, {x - 230, y, 235, 90},
               [change] { change(&SoundSettings::vibration, nullptr, 0); });
        toggle("Coach", "Coach", coach, {x + 15, y, 235, 90}, setCoach);
    } else {
        toggle("Coach", "Coach", coach, {x - 230, y, 480, 90}, setCoach);
    }
    // Two steps down from where the rows began: a top row at cy + 60 returns cy - 160, the bottom
    // of the coach's row.
    return y;
}

} // namespace

WindowMenu pauseMenu(float canvasWidth, float canvasHeight, const MenuSwitches& switches,
                     const WindowMenuActions& actions) {
    WindowMenu menu;
    const float cx = canvasWidth * 0.5f, cy = canvasHeight * 0.5f;
    backdrop(menu, canvasWidth, canvasHeight, 0.55f);
    const bool wide = canvasWidth > canvasHeight;
    // Upright: one column, the settings under the buttons. Wide: the buttons
    // left, the settings right.
    const float buttonsX = wide ? cx - 255 : cx, rowsX = wide ? cx + 215 : cx - 10;
    // Upright, the first row's top edge is at cy - 260, which leaves 30 below Quit's bottom at cy
    // - 230.
    const float rowsTop = wide ? cy + 60 : cy - 350;
    // Holds index 1 for the blue panel, whose height is known only once the rows are laid out.
    menu.panels.push_back({});
    menu.texts.push_back({"Paused", {cx - 240, cy + 190, 480, 110}, 72, Rgba::white(), true});
    const float ys[3] = {cy + 50, cy - 90, cy - 230};
    menu.buttons.push_back(
        {"Resume", "Resume", {buttonsX - 200, ys[0], 400, 110}, WindowMenu::Look::Main, 50, actions.resume});
    menu.buttons.push_back({"Restart",
                            "Restart",
                            {buttonsX - 200, ys[1], 400, 110},
                            WindowMenu::Look::Plain,
                            50,
                            actions.restart});
    menu.buttons.push_back(
        {"Quit", "Quit", {buttonsX - 200, ys[2], 400, 110}, WindowMenu::Look::Plain, 50, actions.quit});
    // The lower of the two columns sets the panel's bottom. Wide, Quit at cy - 230 is below the
    // rows' cy - 160, giving cy - 260; upright, the rows end at cy - 570, giving cy - 600.
    const float bottom = std::min(ys[2], settingsRows(menu, rowsX, rowsTop, switches, actions)) - 30;
    const float width = wide ? 1000 : 520, top = cy + 320;
    menu.panels[1] = {{cx - width * 0.5f, bottom, width, top - bottom}, kMenuBlue, 36};
    return menu;
}

WindowMenu settingsMenu(float canvasWidth, float canvasHeight, const MenuSwitches& switches,
                        const WindowMenuActions& actions) {
    WindowMenu menu;
    const float cx = canvasWidth * 0.5f, cy = canvasHeight * 0.5f;
    backdrop(menu, canvasWidth, canvasHeight, 0.55f);
    menu.panels.push_back({});
    menu.texts.push_back({"Settings", {cx - 240, cy + 190, 480, 110}, 64, Rgba::white(), true});
    const float last = settingsRows(menu, cx - 10, cy + 60, switches, actions);
    // Done is 110 tall, so 140 leaves a gap of 30 under the last row.
    const float doneY = last - 140;
    // Open replay shares Done's row, so the menu is no taller for it.
    if (actions.openReplay) {
        menu.buttons.push_back({"OpenReplay",
                                "Open replay",
                                {cx - 240, doneY, 270, 110},
                                WindowMenu::Look::Plain,
                                40,
                                actions.openReplay});
        menu.buttons.push_back(
            {"Done", "Done", {cx + 50, doneY, 190, 110}, WindowMenu::Look::Main, 50, actions.closeSettings});
    } else {
        menu.buttons.push_back(
            {"Done", "Done", {cx - 200, doneY, 400, 110}, WindowMenu::Look::Main, 50, actions.closeSettings});
    }
    const float bottom = doneY - 30, top = cy + 320;
    menu.panels[1] = {{cx - 260, bottom, 520, top - bottom}, kMenuBlue, 36};
    return menu;
}

WindowMenu houseAdvert(float canvasWidth, float canvasHeight, const WindowMenuActions& actions) {
    WindowMenu menu;
    const float cx = canvasWidth * 0.5f, cy = canvasHeight * 0.5f;
    const bool wide = canvasWidth > canvasHeight;
    const float width = wide ? 1000 : 640, height = wide ? 620 : 880;
    backdrop(menu, canvasWidth, canvasHeight, 0.6f);
    menu.panels.push_back(
        {{cx - width * 0.5f, cy - height * 0.5f, width, height}, {0.16f, 0.45f, 0.9f, 1}, 36});
    // The wide card is only 620 tall, so the title moves down by 10 to keep clear of its top edge.
    const float lift = wide ? -10 : 0;
    menu.texts.push_back({"RING OUT", {cx - 300, cy + 110 + lift, 600, 150}, 100, kGold, true});
    menu.texts.push_back({"Thanks for playing!", {cx - 300, cy - 20 + (wide ? 20 : 0), 600, 90}, 46});
    menu.texts.push_back({"Punch your rivals off the platform and hold the zone to win.",
                          {cx - 280, wide ? cy - 180 : cy - 200, 560, 160},
                          36});
    menu.texts.push_back({"House advert", {cx - 300, cy - height * 0.5f + 20, 600, 60}, 28, {1, 1, 1, 0.7f}});
    // Flush with the card's right edge and 20 below its top, since the box is 90 tall and starts
    // 110 down.
    menu.buttons.push_back({"CloseAdvert",
                            "×",
                            {cx + width * 0.5f - 90, cy + height * 0.5f - 110, 90, 90},
                            WindowMenu::Look::Close,
                            64,
                            actions.closeAdvert});
    return menu;
}

// Paints all panels, then all texts, then all buttons, so the order of pushes matters only within
// one list, and a button covers a text it overlaps.
void WindowMenu::draw(UiRenderer& ui) const {
    for (const Panel& p : panels)
        ui.panel(p.box.x, p.box.y, p.box.width, p.box.height, p.color, p.radius);
    for (const Text& t : texts)
        ui.label(t.text, t.box.x, t.box.y, t.box.width, t.box.height, t.size, t.color, TextAlign::Center,
                 t.outline);
    for (const Button& b : buttons) {
        const Box& r = b.box;
        const Rgba color = b.look == Look::Main    ? kGold
                           : b.look == Look::Off   ? kDim
                           : b.look == Look::Close ? Rgba::white()
                                                   : kLight;
        // Half the width turns the square close button into a circle. Others round by 27% of their
        // height up to 28: a 90 tall row gets 24.3, a 110 tall button 28.
        ui.panel(r.x, r.y, r.width, r.height, color,
                 b.look == Look::Close ? r.width * 0.5f : std::min(28.0f, r.height * 0.27f));
        ui.label(b.text, r.x, r.y, r.width, r.height, b.textSize, kInk);
    }
}
