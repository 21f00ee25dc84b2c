#pragma once
// What a person typed on a recording's page and has not saved yet: the
// correction of the open turn and the rename of the title, each with where
// the cursor stood. The model keeps it for each recording while its page is
// away (another pane, back to the list, the window closed), so that the page
// shown again opens both as they were left. Plain values.

#include <cstdint>
#include <optional>
#include <string>

#include "Transcript/Transcript.h"

namespace ruvel {

struct TypedText {
    std::string text;
    // Where the cursor stood, in the text box's own positions; none for the
    // box's default place.
    std::optional<int> cursor;

    bool operator==(const TypedText&) const = default;
};

struct TurnDraft {
    std::int64_t turn = 0;
    Transcript::BaseTurnRange baseTurns;
    TypedText typed;

    bool operator==(const TurnDraft&) const = default;
};

struct PageDraft {
    std::optional<TurnDraft> turn;
    std::optional<TypedText> title;

    bool empty() const { return !turn && !title; }
    bool operator==(const PageDraft&) const = default;
};

}  // namespace ruvel
