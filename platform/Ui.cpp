#include "platform/Ui.h"

void UiRect::declare(Fields<UiRect>& f) {
    f.field("anchor", &UiRect::anchor)
        .field("pivot", &UiRect::pivot)
        .field("offset", &UiRect::offset)
        .field("size", &UiRect::size);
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
    f.field("text", &WorldTextLabel::text)
        .field("color", &WorldTextLabel::color)
        .field("fontSize", &WorldTextLabel::fontSize, {0.01, 100})
        .field("outline", &WorldTextLabel::outline);
}

void CanvasGroup::declare(Fields<CanvasGroup>& f) {
    f.field("alpha", &CanvasGroup::alpha);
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

void Button::declare(Fields<Button>& f) {
    f.field("onClick", &Button::onClick);
}

void VerticalLayout::declare(Fields<VerticalLayout>& f) {
    f.field("spacing", &VerticalLayout::spacing, {-1000, 1000})
        .field("limit", &VerticalLayout::limit, {0, 100000})
        .field("keep", &VerticalLayout::keep);
}
