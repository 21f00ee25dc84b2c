#pragma once
// What a person typed on a recording's page and has not saved yet: the
// correction of the open turn and the rename of the title, each with where
// the cursor stood, and which of the two had the keyboard. The model keeps
// it for each recording while its page is away (another pane, back to the
// list, the window closed), so that the page shown again opens both as they
// were left, the keyboard in the same one; one saved after its page went is
// dropped. Plain values.

#include <cstdint>
#include <map>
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

// The boxes of a page that a person types in.
enum class PageField { turn, title };

struct PageDraft {
    std::optional<TurnDraft> turn;
    std::optional<TypedText> title;
    // The box that had the keyboard focus as the page went; none when neither had it.
    std::optional<PageField> focused;

    bool empty() const { return !turn && !title; }
    bool operator==(const PageDraft&) const = default;
};

// A save that ends after its page went: the draft the page left of that very
// edit (the turn's, or the title's when `turn` is none, with the text saved)
// is saved now and does not open again; a draft typed on since stays.
inline void dropSaved(std::map<std::string, PageDraft>& drafts, const std::string& id,
                      std::optional<std::int64_t> turn, const std::string& saved) {
    const auto found = drafts.find(id);
    if (found == drafts.end()) return;
    PageDraft& draft = found->second;
    if (turn && draft.turn && draft.turn->turn == *turn && draft.turn->typed.text == saved) draft.turn.reset();
    if (!turn && draft.title && draft.title->text == saved) draft.title.reset();
    if (draft.empty()) drafts.erase(found);
}

}  // namespace ruvel
