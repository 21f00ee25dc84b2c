/*
 * Builds the chooser's texts from the kind of content alone, plus the count for windows and the
 * size for displays.
 */
#include "Record/ChooserText.h"

namespace ruvel {

ChooserText ChooserText::of(ContentFilter::Kind kind, std::size_t count) {
    if (kind == ContentFilter::Kind::display) return {"Choose a screen to record", std::nullopt};
    ChooserText text{"Choose a window to record", std::nullopt};
    // Only windows get this line; a display count of 0 leaves `empty` unset.
    if (count == 0) text.empty = "No window to record";
    return text;
}

std::string ChooserText::item(ContentFilter::Kind kind, const std::string& title, int width, int height) {
    if (kind == ContentFilter::Kind::window) return title.empty() ? std::string(untitledWindow) : title;
    return title + ", " + std::to_string(width) + " \u00d7 " + std::to_string(height);
}

}  // namespace ruvel
