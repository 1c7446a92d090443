/*
 * Stores a label's text and style behind getters and setters that each assert the main queue
 * first. The setters only replace the stored value, and the getters return copies, so a later set
 * does not change what a caller already holds.
 */
#include "platform/ui/Label.h"

namespace orbelan::platform {

Label::Label(Rect frame) : View(frame) {}

std::string Label::text() const {
    assertOnMainQueue("Label::text");
    return text_;
}

void Label::setText(std::string text) {
    assertOnMainQueue("Label::setText");
    text_ = std::move(text);
}

TextAlignment Label::textAlignment() const {
    assertOnMainQueue("Label::textAlignment");
    return alignment_;
}

void Label::setTextAlignment(TextAlignment alignment) {
    assertOnMainQueue("Label::setTextAlignment");
    alignment_ = alignment;
}

Font Label::font() const {
    assertOnMainQueue("Label::font");
    return font_;
}

void Label::setFont(Font font) {
    assertOnMainQueue("Label::setFont");
    font_ = std::move(font);
}

int Label::numberOfLines() const {
    assertOnMainQueue("Label::numberOfLines");
    // Is 1 until set, so a new label is limited to a single line.
    return lines_;
}

void Label::setNumberOfLines(int lines) {
    assertOnMainQueue("Label::setNumberOfLines");
    lines_ = lines;
}

std::optional<Color> Label::textColor() const {
    assertOnMainQueue("Label::textColor");
    return textColor_;
}

void Label::setTextColor(std::optional<Color> color) {
    assertOnMainQueue("Label::setTextColor");
    // None removes an earlier colour and stays distinct from every Color, clearColor() included.
    textColor_ = color;
}

}  // namespace orbelan::platform
