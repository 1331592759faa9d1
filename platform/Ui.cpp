/*
 * Ties names to the members of the UI components and cuts input text to its character limit. Each
 * declare hands a Fields object the names of one component's members with pointers to them, some
 * with a pair of numeric bounds, and keeps no state of its own. The one piece of logic is limited,
 * which counts UTF-8 sequences instead of bytes, so a cut never splits a valid character.
 */
#include "platform/Ui.h"

void UiRect::declare(Fields<UiRect>& f) {
    f.field("anchor", &UiRect::anchor)
        .field("pivot", &UiRect::pivot)
        .field("offset", &UiRect::offset)
        .field("size", &UiRect::size)
        .field("covers", &UiRect::covers);
}

void LandscapeRect::declare(Fields<LandscapeRect>& f) {
    f.field("anchor", &LandscapeRect::anchor)
        .field("pivot", &LandscapeRect::pivot)
        .field("offset", &LandscapeRect::offset)
        .field("size", &LandscapeRect::size);
}

void TextLabel::declare(Fields<TextLabel>& f) {
    f.field("text", &TextLabel::text)
        .field("color", &TextLabel::color)
        .field("fontSize", &TextLabel::fontSize, {1, 512})
        .enumField("align", &TextLabel::align,
                   {{"left", TextAlign::Left}, {"center", TextAlign::Center}, {"right", TextAlign::Right}})
        .field("outline", &TextLabel::outline);
}

void WorldTextLabel::declare(Fields<WorldTextLabel>& f) {
    // These bounds are in world units: the default of 0.5 would fall below the minimum of 1 that
    // TextLabel uses for pixels.
    f.field("text", &WorldTextLabel::text)
        .field("color", &WorldTextLabel::color)
        .field("fontSize", &WorldTextLabel::fontSize, {0.01, 100})
        .field("outline", &WorldTextLabel::outline);
}

void PanelFade::declare(Fields<PanelFade>& f) {
    f.field("alpha", &PanelFade::alpha);
}

void Image::declare(Fields<Image>& f) {
    f.field("color", &Image::color)
        .field("shape", &Image::shape)
        .field("cornerRadius", &Image::cornerRadius, {0, 10000});
}

void InputField::declare(Fields<InputField>& f) {
    f.field("text", &InputField::text)
        .field("placeholder", &InputField::placeholder)
        .field("characterLimit", &InputField::characterLimit, {0, 1000})
        .field("onEndEdit", &InputField::onEndEdit);
}

std::string InputField::limited(std::string_view value) const {
    if (characterLimit <= 0) return std::string(value);
    std::size_t at = 0;
    for (int n = 0; n < characterLimit && at < value.size(); ++n) {
        // Where plain char is signed, bytes from 0x80 up would be negative and pass the one-byte
        // test below without this cast.
        const auto lead = static_cast<unsigned char>(value[at]);
        const std::size_t length = lead < 0x80       ? 1
                                   : lead >> 5 == 6  ? 2
                                   : lead >> 4 == 14 ? 3
                                   : lead >> 3 == 30 ? 4
                                                     : 1;
        std::size_t k = 1;
        // Stops at the first byte that is not a continuation (10xxxxxx) or at the end of the
        // value, so k reaches length only for a complete sequence.
        while (k < length && at + k < value.size() &&
               (static_cast<unsigned char>(value[at + k]) & 0xC0) == 0x80)
            ++k;
        // With a limit of 2, C3 A9 21 61 advances by 2, then 1, and keeps C3 A9 21. In E2 82 41
        // the third byte breaks the sequence, so E2 and 82 count as one character each.
        at += k == length ? length : 1;
    }
    return std::string(value.substr(0, at));
}

void Button::declare(Fields<Button>& f) {
    f.field("onClick", &Button::onClick);
}

void VerticalLayout::declare(Fields<VerticalLayout>& f) {
    f.field("spacing", &VerticalLayout::spacing, {-1000, 1000})
        .field("limit", &VerticalLayout::limit, {0, 100000})
        .field("keep", &VerticalLayout::keep);
}
