#pragma once
// Routes the player's hands: presses on buttons and the name field go to
// them, every other press drives the joystick; text goes to the field being
// edited; keyboard and gamepad directions count as a held joystick.
#include "platform/render/Joystick.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct Binding;

class Input;
class InputField;
class SceneNode;
class UiLayout;

enum class UiKey { Backspace, Enter, Escape };

class UiInput {
  public:
    // A control drawn over the scene (pause menu, house advert), in reference units.
    struct OverlayButton {
        float x = 0, y = 0, width = 0, height = 0;
        std::function<void()> onClick;
        std::string name; // for the texts dump
    };

    // While modal, only the overlay buttons take presses; otherwise they take
    // the presses on them and the scene's controls the rest.
    void setOverlay(std::vector<OverlayButton> buttons, bool modal = true) {
        overlay_ = std::move(buttons);
        pressedOverlay_ = nullptr;
        modal_ = modal;
    }
    bool modal() const { return modal_ && !overlay_.empty(); }
    const std::vector<OverlayButton>& overlay() const { return overlay_; }

    void pointerDown(const UiLayout& layout, float x, float y);
    // A press that goes straight to the joystick, whatever is under it.
    void pressJoystick(float x, float y);
    void pointerMove(float x, float y);
    void pointerUp(const UiLayout& layout, float x, float y);
    void textInput(std::string_view utf8);
    // True when the key went to the field being edited.
    bool key(UiKey key);
    // Ends editing (calling the field's end-of-edit binding) and lets go of the stick.
    void cancel();
    // Forgets everything that belonged to the scene that went away.
    void sceneChanged();

    // Observer: any button or overlay button pressed.
    std::function<void()> onClick;
    // Observer: a scene binding about to run (a button's click, the field's end of edit).
    std::function<void(const Binding&)> onBinding;

    InputField* editing() const { return editing_; }
    // The whole text of the field being edited is selected: the next key replaces it.
    bool selectedAll() const { return editing_ && selected_; }
    const Joystick& joystick() const { return joystick_; }
    // The joystick, a key or the gamepad is giving a direction.
    bool steering() const { return joystick_.held() || keyH_ != 0 || keyV_ != 0 || padH_ != 0 || padV_ != 0; }
    // Keyboard or gamepad direction; held when not zero.
    void setKeyDirection(float h, float v) { keyH_ = h, keyV_ = v; }
    void setPadDirection(float h, float v) { padH_ = h, padV_ = v; }
    // Writes the held state and the axes the fighters read.
    void apply(Input& input) const;

  private:
    void endEdit();

    std::vector<OverlayButton> overlay_;
    bool modal_ = true;
    const OverlayButton* pressedOverlay_ = nullptr;
    SceneNode* pressedButton_ = nullptr;
    InputField* editing_ = nullptr;
    bool selected_ = false;
    Joystick joystick_;
    float keyH_ = 0, keyV_ = 0, padH_ = 0, padV_ = 0;
};
