#include "Detail/InlineMarkdown.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <optional>

namespace ruvel {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool isPunctuation(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 0x21 && u <= 0x2F) || (u >= 0x3A && u <= 0x40) || (u >= 0x5B && u <= 0x60) || (u >= 0x7B && u <= 0x7E);
}

constexpr int none = -1;

// A piece of the text in document order: literal text, or a run of one
// delimiter character whose unused characters become text at the end.
// Small, as hostile text makes about one per byte.
struct Node {
    // The node's text in the source; a delimiter's unused characters are its first `count`.
    std::uint32_t from = 0;
    std::uint32_t length = 0;
    int count = 0;
    int original = 0;
    // The delimiter stack, over node positions.
    int below = none;
    int above = none;
    char delimiter = 0;
    bool canOpen = false;
    bool canClose = false;
    // Text that takes no more text: a bracket, a code span, a link's end.
    bool sealed = false;
};

// Texts this long are shown as they are: positions fit in 32 bits.
constexpr std::size_t longest = std::numeric_limits<std::int32_t>::max();

Node textNode(std::size_t from, std::size_t length, bool sealed) {
    Node node;
    node.from = std::uint32_t(from);
    node.length = std::uint32_t(length);
    node.sealed = sealed;
    return node;
}

// A mark over the nodes strictly between two positions.
struct Span {
    int from;
    int to;
    std::uint8_t mark;
    // A link's destination in the source.
    std::size_t urlFrom = 0;
    std::size_t urlLength = 0;
};

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    std::vector<InlineRun> parse() {
        scanBackticks();
        std::size_t at = 0;
        while (at < text_.size()) at = step(at);
        emphasise(none);
        return runs();
    }

private:
    std::size_t step(std::size_t at) {
        const char c = text_[at];
        if (c == '\\' && at + 1 < text_.size() && isPunctuation(text_[at + 1])) {
            addText(at + 1, 1, true);
            return at + 2;
        }
        if (c == '`') return codeSpan(at);
        if (c == '*' || c == '_' || c == '~') return delimiterRun(at);
        if (c == '[') {
            nodes_.push_back(textNode(at, 1, true));
            brackets_.push_back({int(nodes_.size()) - 1, top_, true});
            return at + 1;
        }
        if (c == ']') return closeBracket(at);
        std::size_t end = at + 1;
        while (end < text_.size() && !special(text_[end])) ++end;
        addText(at, end - at);
        return end;
    }

    static bool special(char c) {
        return c == '\\' || c == '`' || c == '*' || c == '_' || c == '~' || c == '[' || c == ']';
    }

    // Text that follows on from the last text node joins it; an escaped
    // character stands alone, since its backslash lies between.
    void addText(std::size_t from, std::size_t length, bool alone = false) {
        Node* last = nodes_.empty() ? nullptr : &nodes_.back();
        if (last && !alone && !last->delimiter && !last->sealed && last->from + last->length == from) {
            last->length += std::uint32_t(length);
            return;
        }
        nodes_.push_back(textNode(from, length, alone));
    }

    // The next ')' at or after `from`; asked with growing positions, so the
    // search only ever moves forward.
    std::size_t nextParen(std::size_t from) {
        if (!parenKnown_ || (paren_ != std::string_view::npos && paren_ < from)) {
            paren_ = text_.find(')', from);
            parenKnown_ = true;
        }
        return paren_;
    }

    // Every run of backticks, and per length the runs of that length, so
    // that finding a closer only ever moves forward.
    void scanBackticks() {
        for (std::size_t i = 0; i < text_.size();) {
            if (text_[i] != '`') {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < text_.size() && text_[end] == '`') ++end;
            const std::size_t length = end - i;
            if (byLength_.size() <= length) byLength_.resize(length + 1);
            byLength_[length].runs.push_back(i);
            i = end;
        }
    }

    std::size_t codeSpan(std::size_t at) {
        std::size_t end = at;
        while (end < text_.size() && text_[end] == '`') ++end;
        const std::size_t length = end - at;
        Ticks& ticks = byLength_[length];
        while (ticks.next < ticks.runs.size() && ticks.runs[ticks.next] <= at) ++ticks.next;
        if (ticks.next == ticks.runs.size()) {
            addText(at, length);
            return end;
        }
        const std::size_t close = ticks.runs[ticks.next];
        std::size_t from = end;
        std::size_t inside = close - end;
        const std::string_view contents = text_.substr(from, inside);
        // One space on each side is padding, unless the contents are all spaces.
        if (inside >= 2 && contents.front() == ' ' && contents.back() == ' ' &&
            contents.find_first_not_of(' ') != std::string_view::npos) {
            from += 1;
            inside -= 2;
        }
        nodes_.push_back(textNode(from, inside, true));
        spans_.push_back({int(nodes_.size()) - 2, int(nodes_.size()), code});
        return close + length;
    }

    std::size_t delimiterRun(std::size_t at) {
        const char c = text_[at];
        std::size_t end = at;
        while (end < text_.size() && text_[end] == c) ++end;
        const int count = int(end - at);
        // Strike-through takes exactly two tildes.
        if (c == '~' && count != 2) {
            addText(at, end - at);
            return end;
        }
        const char before = at == 0 ? ' ' : text_[at - 1];
        const char after = end == text_.size() ? ' ' : text_[end];
        const bool left = !isSpace(after) && (!isPunctuation(after) || isSpace(before) || isPunctuation(before));
        const bool right = !isSpace(before) && (!isPunctuation(before) || isSpace(after) || isPunctuation(after));
        Node node = textNode(at, end - at, false);
        node.delimiter = c;
        node.count = count;
        node.original = count;
        if (c == '_') {
            node.canOpen = left && (!right || isPunctuation(before));
            node.canClose = right && (!left || isPunctuation(after));
        } else {
            node.canOpen = left;
            node.canClose = right;
        }
        // A run that can neither open nor close is text.
        if (!node.canOpen && !node.canClose) {
            addText(at, end - at);
            return end;
        }
        nodes_.push_back(node);
        push(int(nodes_.size()) - 1);
        return end;
    }

    std::size_t closeBracket(std::size_t at) {
        const std::size_t paren = at + 1;
        std::optional<std::size_t> close;
        if (paren < text_.size() && text_[paren] == '(') {
            const std::size_t end = nextParen(paren);
            if (end != std::string_view::npos && noSpaceBetween(paren + 1, end)) close = end;
        }
        if (brackets_.empty() || !close || !brackets_.back().active) {
            if (!brackets_.empty()) brackets_.pop_back();
            addText(at, 1);
            return at + 1;
        }
        const Bracket opener = brackets_.back();
        brackets_.pop_back();
        emphasise(opener.delimiters);
        spans_.push_back({opener.node, int(nodes_.size()), link, paren + 1, *close - paren - 1});
        nodes_[std::size_t(opener.node)].length = 0;
        // No link inside a link.
        for (Bracket& earlier : brackets_) earlier.active = false;
        nodes_.push_back(textNode(*close + 1, 0, true));
        return *close + 1;
    }

    // Whether [from, to) holds no white space; each position is looked at by
    // one link at most, since a link ends where the next can begin.
    bool noSpaceBetween(std::size_t from, std::size_t to) const {
        for (std::size_t i = from; i < to; ++i) {
            if (isSpace(text_[i])) return false;
        }
        return true;
    }

    void push(int node) {
        Node& n = nodes_[std::size_t(node)];
        n.below = top_;
        if (top_ != none) nodes_[std::size_t(top_)].above = node;
        top_ = node;
    }

    void unstack(int node) {
        Node& n = nodes_[std::size_t(node)];
        if (n.below != none) nodes_[std::size_t(n.below)].above = n.above;
        if (n.above != none) nodes_[std::size_t(n.above)].below = n.below;
        if (top_ == node) top_ = n.below;
    }

    // Pairs the delimiters above `bottom` as CommonMark does, remembering per
    // kind of closer how far down an opener was already looked for, and
    // leaves none of them on the stack.
    void emphasise(int bottom) {
        // The lowest delimiter above the bottom; the walk is paid for by the
        // removal of every delimiter it passes.
        int current = none;
        for (int at = top_; at != bottom && at != none; at = nodes_[std::size_t(at)].below) current = at;
        std::array<int, 3 * 2 * 3> openersBottom;
        openersBottom.fill(bottom);
        while (current != none) {
            Node& closer = nodes_[std::size_t(current)];
            if (!closer.canClose) {
                current = closer.above;
                continue;
            }
            const std::size_t slot =
                kindSlot(closer.delimiter) * 6 + (closer.canOpen ? 3 : 0) + std::size_t(closer.original % 3);
            int opener = closer.below;
            while (opener != bottom && opener != none && opener != openersBottom[slot] && !pairs(opener, current))
                opener = nodes_[std::size_t(opener)].below;
            if (opener == bottom || opener == none || opener == openersBottom[slot]) {
                openersBottom[slot] = closer.below;
                const int next = closer.above;
                if (!closer.canOpen) unstack(current);
                current = next;
                continue;
            }
            Node& open = nodes_[std::size_t(opener)];
            const int use = closer.delimiter == '~' ? 2 : (open.count >= 2 && closer.count >= 2 ? 2 : 1);
            const std::uint8_t mark = closer.delimiter == '~' ? strikethrough : use == 2 ? strong : emphasis;
            spans_.push_back({opener, current, mark});
            for (int between = open.above; between != current;) {
                const int next = nodes_[std::size_t(between)].above;
                unstack(between);
                between = next;
            }
            open.count -= use;
            closer.count -= use;
            if (open.count == 0) unstack(opener);
            if (closer.count == 0) {
                const int next = closer.above;
                unstack(current);
                current = next;
            }
        }
        while (top_ != bottom) unstack(top_);
    }

    static std::size_t kindSlot(char delimiter) { return delimiter == '*' ? 0 : delimiter == '_' ? 1 : 2; }

    bool pairs(int opener, int closer) const {
        const Node& o = nodes_[std::size_t(opener)];
        const Node& c = nodes_[std::size_t(closer)];
        if (o.delimiter != c.delimiter || !o.canOpen) return false;
        if (c.delimiter == '~') return o.count == 2 && c.count == 2;
        // The rule of three: a run that can both open and close pairs only
        // when the lengths do not add up to a multiple of three.
        if ((o.canClose || c.canOpen) && (o.original + c.original) % 3 == 0 &&
            !(o.original % 3 == 0 && c.original % 3 == 0))
            return false;
        return true;
    }

    // The text with the spans' marks, by a sweep over the node positions.
    std::vector<InlineRun> runs() const {
        // Where each span's mark starts and ends, in node order.
        struct Change {
            int at;
            int bit;
            int step;
            const Span* span;
        };
        std::vector<Change> changes;
        changes.reserve(spans_.size() * 2);
        for (const Span& span : spans_) {
            const int bit = std::countr_zero(unsigned(span.mark));
            changes.push_back({span.from + 1, bit, 1, &span});
            changes.push_back({span.to, bit, -1, &span});
        }
        std::sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.at < b.at; });
        std::array<int, 5> depth{};
        std::string_view url;
        std::vector<InlineRun> out;
        std::size_t next = 0;
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            for (; next < changes.size() && changes[next].at == int(i); ++next) {
                depth[std::size_t(changes[next].bit)] += changes[next].step;
                if (changes[next].span->mark == link && changes[next].step > 0)
                    url = text_.substr(changes[next].span->urlFrom, changes[next].span->urlLength);
            }
            std::uint8_t marks = 0;
            for (std::size_t bit = 0; bit < depth.size(); ++bit) {
                if (depth[bit] > 0) marks |= std::uint8_t(1u << bit);
            }
            const Node& node = nodes_[i];
            const std::string_view text =
                text_.substr(node.from, node.delimiter ? std::size_t(node.count) : node.length);
            if (text.empty()) continue;
            const std::string_view destination = (marks & link) ? url : std::string_view();
            if (!out.empty() && out.back().marks == marks && out.back().url == destination) {
                out.back().text += text;
            } else {
                out.push_back({std::string(text), marks, std::string(destination)});
            }
        }
        return out;
    }

    struct Ticks {
        std::vector<std::size_t> runs;
        std::size_t next = 0;
    };
    struct Bracket {
        int node;
        // The top of the delimiter stack when it was met.
        int delimiters;
        bool active;
    };

    std::string_view text_;
    std::vector<Node> nodes_;
    std::vector<Span> spans_;
    std::vector<Bracket> brackets_;
    std::vector<Ticks> byLength_;
    std::size_t paren_ = 0;
    bool parenKnown_ = false;
    int top_ = none;
};

}  // namespace

std::vector<InlineRun> parseInline(std::string_view text) {
    if (text.size() > longest) return {{std::string(text)}};
    return Parser(text).parse();
}

}  // namespace ruvel
