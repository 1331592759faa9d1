/*
 * Turns pointer, text and key events into button clicks, field edits and a movement direction.
 * pointerDown() settles who owns a press, and pointerUp() completes the click if the pointer is
 * still over the same control. The field being edited outlives the press and receives textInput()
 * and key() until endEdit(). apply() copies the current direction to Input.
 */
#include "platform/render/UiInput.h"

#include "platform/Input.h"
#include "platform/SceneNode.h"
#include "platform/Ui.h"
#include "platform/render/Font.h"
#include "platform/render/UiLayout.h"

#include <cmath>

void UiInput::pointerDown(const UiLayout& layout, float x, float y) {
    pressedOverlay_ = nullptr;
    pressedButton_ = nullptr;
    for (const OverlayButton& b : overlay_)
        if (x >= b.x && x <= b.x + b.width && y >= b.y && y <= b.y + b.height) pressedOverlay_ = &b;
    // A modal overlay swallows presses that miss its buttons, and such a miss leaves the edit
    // running.
    if (modal() || pressedOverlay_) {
        if (pressedOverlay_) endEdit();
        return;
    }
    const UiBox* box = layout.hit(x, y);
    InputField* field = box ? box->node->get<InputField>() : nullptr;
    // Moving to another control or to empty space finishes the old edit first; a second tap on the
    // same field keeps its selection as it is.
    if (field != editing_) endEdit();
    if (field) {
        // A tap on the field selects its text, so typing replaces it.
        if (field != editing_) selected_ = !field->text.empty();
        editing_ = field;
        return;
    }
    if (box) {
        pressedButton_ = box->node;
        return;
    }
    joystick_.press(x, y);
}

void UiInput::pressJoystick(float x, float y) {
    endEdit();
    pressedOverlay_ = nullptr;
    pressedButton_ = nullptr;
    joystick_.press(x, y);
}

void UiInput::pointerMove(float x, float y) {
    joystick_.drag(x, y);
}

void UiInput::pointerUp(const UiLayout& layout, float x, float y) {
    joystick_.release();
    if (pressedOverlay_) {
        const OverlayButton& b = *pressedOverlay_;
        pressedOverlay_ = nullptr;
        if (x >= b.x && x <= b.x + b.width && y >= b.y && y <= b.y + b.height && b.onClick) {
            // The callback may replace the overlay itself.
            const auto callback = b.onClick;
            if (onClick) onClick();
            callback();
        }
        return;
    }
    SceneNode* pressed = pressedButton_;
    pressedButton_ = nullptr;
    // An overlay that turned modal between press and release cancels the click.
    if (!pressed || modal()) return;
    const UiBox* box = layout.hit(x, y);
    if (box && box->node == pressed)
        if (Button* button = pressed->get<Button>()) {
            if (onClick) onClick();
            if (onBinding) onBinding(button->onClick);
            button->onClick();
        }
}

void UiInput::textInput(std::string_view utf8) {
    if (!editing_) return;
    for (const char32_t cp : decodeUtf8(utf8)) {
        if (cp < 0x20 || cp == 0x7F) continue;
        if (selected_) editing_->text.clear();
        selected_ = false;
        // The limit counts characters, not bytes: with a limit of 3, "ab" plus "cde" becomes
        // "abc". The selection is cleared before this test, so a full field can be replaced.
        if (editing_->characterLimit > 0 &&
            utf8Length(editing_->text) >= static_cast<std::size_t>(editing_->characterLimit))
            break;
        editing_->text += encodeUtf8(cp);
    }
}

bool UiInput::key(UiKey key) {
    if (!editing_) return false;
    switch (key) {
    case UiKey::Backspace:
        if (selected_)
            editing_->text.clear();
        else
            popUtf8(editing_->text);
        selected_ = false;
        break;
    case UiKey::Enter:
    case UiKey::Escape:
        // Escape keeps the typed text too; nothing restores the earlier one.
        endEdit();
        break;
    }
    return true;
}

void UiInput::cancel() {
    endEdit();
    joystick_.release();
    pressedButton_ = nullptr;
}

void UiInput::sceneChanged() {
    // Dropped without endEdit(), whose binding would be called on a field of the departed scene.
    editing_ = nullptr;
    selected_ = false;
    pressedButton_ = nullptr;
    joystick_.release();
}

void UiInput::endEdit() {
    InputField* field = editing_;
    // Cleared before the binding runs, so a nested endEdit() finds nothing to end.
    editing_ = nullptr;
    selected_ = false;
    if (!field) return;
    if (onBinding) onBinding(field->onEndEdit);
    field->onEndEdit();
}

void UiInput::apply(Input& input) const {
    if (joystick_.held()) {
        input.setPointerHeld(true);
        input.setAxes(joystick_.horizontal(), joystick_.vertical());
    } else if (keyH_ != 0 || keyV_ != 0) {
        // Keys are brought to length 1: (1, 1) becomes about (0.71, 0.71), so diagonals are no
        // stronger. Pad values below keep their strength.
        const float length = std::sqrt(keyH_ * keyH_ + keyV_ * keyV_);
        input.setPointerHeld(true);
        input.setAxes(keyH_ / length, keyV_ / length);
    } else if (padH_ != 0 || padV_ != 0) {
        input.setPointerHeld(true);
        input.setAxes(padH_, padV_);
    } else {
        input.setPointerHeld(false);
        input.setAxes(0, 0);
    }
}
