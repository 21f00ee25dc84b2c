#include "Detail/InlineMarkdown.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <numeric>
#include <optional>

namespace ruvel {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool isPunctuation(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 0x21 && u <= 0x2F) || (u >= 0x3A && u <= 0x40) || (u >= 0x5B && u <= 0x60) || (u >= 0x7B && u <= 0x7E);
}

constexpr int none = -1;

// A piece of the text in document order that marks can start or end at: a
// run of one delimiter character whose unused characters become text at the
// end, a bracket, a code span's contents, an escaped character or a link's
// end; then the literal text up to the next node. Small, as hostile text
// makes about one per three bytes.
struct Node {
    // The node's own text in the source; a delimiter's unused characters are its first `length`.
    std::uint32_t from = 0;
    std::uint32_t length = 0;
    // The literal text after it.
    std::uint32_t tailFrom = 0;
    std::uint32_t tailLength = 0;
    bool code = false;
};

// A delimiter run that may open or close emphasis or strike-through, on the
// stack of those not yet paired.
struct Delimiter {
    int node;
    // The run's length as written, for the rule of three.
    int original;
    int below;
    int above;
    char kind;
    bool canOpen;
    bool canClose;
};

// Texts this long are shown as they are: positions fit in 32 bits.
constexpr std::size_t longest = std::numeric_limits<std::int32_t>::max();

// A mark over the text from the tail of one node to the own text of
// another, both left out.
struct Span {
    int from;
    int to;
    std::uint8_t mark;
    // A link's destination in the source.
    std::uint32_t urlFrom = 0;
    std::uint32_t urlLength = 0;
};

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {
        // Every node takes a character of the text at least: the vector never
        // moves, and the pages it does not use are never touched.
        nodes_.reserve(text.size() + 1);
        // The text before the first node is the tail of an empty one.
        nodes_.push_back({});
    }

    InlineText parse() {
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
            addNode(at + 1, 1);
            return at + 2;
        }
        if (c == '`') return codeSpan(at);
        if (c == '*' || c == '_' || c == '~') return delimiterRun(at);
        // A bracket with no `](` after it can never open a link: it is text.
        if (c == '[' && nextLinkEnd(at) != std::string_view::npos) {
            brackets_.push_back({addNode(at, 1), top_});
            return at + 1;
        }
        if (c == ']') return closeBracket(at);
        std::size_t end = at + 1;
        while (end < text_.size() && (!special(text_[end]) || (text_[end] == '[' && noLinkAhead()))) ++end;
        addText(at, end - at);
        return end;
    }

    static bool special(char c) {
        return c == '\\' || c == '`' || c == '*' || c == '_' || c == '~' || c == '[' || c == ']';
    }

    int addNode(std::size_t from, std::size_t length) {
        nodes_.push_back({std::uint32_t(from), std::uint32_t(length)});
        return int(nodes_.size()) - 1;
    }

    // Literal text: the text is read in order, so it follows on from the
    // last node's tail.
    void addText(std::size_t from, std::size_t length) {
        Node& last = nodes_.back();
        if (last.tailLength == 0) last.tailFrom = std::uint32_t(from);
        last.tailLength += std::uint32_t(length);
    }

    // The next `](` after `from`; asked with growing positions, so the
    // search only ever moves forward.
    std::size_t nextLinkEnd(std::size_t from) {
        if (!linkEndKnown_ || (linkEnd_ != std::string_view::npos && linkEnd_ <= from)) {
            linkEnd_ = text_.find("](", from + 1);
            linkEndKnown_ = true;
        }
        return linkEnd_;
    }

    // Whether no `](` is left to read: once so, it stays so.
    bool noLinkAhead() const { return linkEndKnown_ && linkEnd_ == std::string_view::npos; }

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
    // that finding a closer only ever moves forward. A run longer than all
    // others but one has no partner: lengths are kept only up to the second
    // longest, so one long run costs no table as long as itself.
    void scanBackticks() {
        const auto eachRun = [this](auto&& visit) {
            for (std::size_t i = 0; i < text_.size();) {
                if (text_[i] != '`') {
                    ++i;
                    continue;
                }
                std::size_t end = i;
                while (end < text_.size() && text_[end] == '`') ++end;
                visit(i, end - i);
                i = end;
            }
        };
        std::size_t longestRun = 0;
        std::size_t secondLongest = 0;
        eachRun([&](std::size_t, std::size_t length) {
            secondLongest = std::max(secondLongest, std::min(length, longestRun));
            longestRun = std::max(longestRun, length);
        });
        byLength_.resize(secondLongest + 1);
        if (secondLongest == 0) return;
        eachRun([&](std::size_t from, std::size_t length) {
            if (length <= secondLongest) byLength_[length].runs.push_back(from);
        });
    }

    std::size_t codeSpan(std::size_t at) {
        std::size_t end = at;
        while (end < text_.size() && text_[end] == '`') ++end;
        const std::size_t length = end - at;
        if (length >= byLength_.size()) {
            addText(at, length);
            return end;
        }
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
        nodes_[std::size_t(addNode(from, inside))].code = true;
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
        const bool canOpen = c == '_' ? left && (!right || isPunctuation(before)) : left;
        const bool canClose = c == '_' ? right && (!left || isPunctuation(after)) : right;
        // A run that can neither open nor close is text.
        if (!canOpen && !canClose) {
            addText(at, end - at);
            return end;
        }
        const int delimiter = int(delimiters_.size());
        delimiters_.push_back({addNode(at, end - at), count, top_, none, c, canOpen, canClose});
        if (top_ != none) delimiters_[std::size_t(top_)].above = delimiter;
        top_ = delimiter;
        return end;
    }

    std::size_t closeBracket(std::size_t at) {
        const std::size_t paren = at + 1;
        std::optional<std::size_t> close;
        if (paren < text_.size() && text_[paren] == '(') {
            const std::size_t end = nextParen(paren);
            if (end != std::string_view::npos && noSpaceBetween(paren + 1, end)) close = end;
        }
        if (brackets_.size() <= inactive_ || !close) {
            if (!brackets_.empty()) brackets_.pop_back();
            inactive_ = std::min(inactive_, brackets_.size());
            addText(at, 1);
            return at + 1;
        }
        const Bracket opener = brackets_.back();
        brackets_.pop_back();
        emphasise(opener.delimiters);
        nodes_[std::size_t(opener.node)].length = 0;
        // No link inside a link: every bracket still open is text.
        inactive_ = brackets_.size();
        spans_.push_back(
            {opener.node, addNode(*close + 1, 0), link, std::uint32_t(paren + 1), std::uint32_t(*close - paren - 1)});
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

    void unstack(int delimiter) {
        const Delimiter& d = delimiters_[std::size_t(delimiter)];
        if (d.below != none) delimiters_[std::size_t(d.below)].above = d.above;
        if (d.above != none) delimiters_[std::size_t(d.above)].below = d.below;
        if (top_ == delimiter) top_ = d.below;
    }

    // A delimiter's characters not yet used.
    std::uint32_t& unused(int delimiter) {
        return nodes_[std::size_t(delimiters_[std::size_t(delimiter)].node)].length;
    }
    std::uint32_t unused(int delimiter) const {
        return nodes_[std::size_t(delimiters_[std::size_t(delimiter)].node)].length;
    }

    // Pairs the delimiters above `bottom` as CommonMark does, remembering per
    // kind of closer how far down an opener was already looked for, and
    // leaves none of them on the stack.
    void emphasise(int bottom) {
        // The lowest delimiter above the bottom; the walk is paid for by the
        // removal of every delimiter it passes.
        int current = none;
        for (int at = top_; at != bottom && at != none; at = delimiters_[std::size_t(at)].below) current = at;
        std::array<int, 3 * 2 * 3> openersBottom;
        openersBottom.fill(bottom);
        while (current != none) {
            Delimiter& closer = delimiters_[std::size_t(current)];
            if (!closer.canClose) {
                current = closer.above;
                continue;
            }
            const std::size_t slot =
                kindSlot(closer.kind) * 6 + (closer.canOpen ? 3 : 0) + std::size_t(closer.original % 3);
            int opener = closer.below;
            while (opener != bottom && opener != none && opener != openersBottom[slot] && !pairs(opener, current))
                opener = delimiters_[std::size_t(opener)].below;
            if (opener == bottom || opener == none || opener == openersBottom[slot]) {
                openersBottom[slot] = closer.below;
                const int next = closer.above;
                if (!closer.canOpen) unstack(current);
                current = next;
                continue;
            }
            Delimiter& open = delimiters_[std::size_t(opener)];
            const std::uint32_t use = closer.kind == '~' ? 2 : (unused(opener) >= 2 && unused(current) >= 2 ? 2 : 1);
            const std::uint8_t mark = closer.kind == '~' ? strikethrough : use == 2 ? strong : emphasis;
            spans_.push_back({open.node, closer.node, mark});
            for (int between = open.above; between != current;) {
                const int next = delimiters_[std::size_t(between)].above;
                unstack(between);
                between = next;
            }
            unused(opener) -= use;
            unused(current) -= use;
            if (unused(opener) == 0) unstack(opener);
            if (unused(current) == 0) {
                const int next = closer.above;
                unstack(current);
                current = next;
            }
        }
        while (top_ != bottom) unstack(top_);
    }

    static std::size_t kindSlot(char kind) { return kind == '*' ? 0 : kind == '_' ? 1 : 2; }

    bool pairs(int opener, int closer) const {
        const Delimiter& o = delimiters_[std::size_t(opener)];
        const Delimiter& c = delimiters_[std::size_t(closer)];
        if (o.kind != c.kind || !o.canOpen) return false;
        if (c.kind == '~') return unused(opener) == 2 && unused(closer) == 2;
        // The rule of three: a run that can both open and close pairs only
        // when the lengths do not add up to a multiple of three.
        if ((o.canClose || c.canOpen) && (o.original + c.original) % 3 == 0 &&
            !(o.original % 3 == 0 && c.original % 3 == 0))
            return false;
        return true;
    }

    // The shown text and its runs, by a sweep over the nodes. A span's mark
    // ends before the own text of its last node and starts before the tail
    // of its first; the changes are sorted into those slots by counting, so
    // that any number of spans stays linear.
    InlineText runs() const {
        struct Change {
            const Span* span;
            bool starts;
        };
        // Where the changes of each slot start, and one past the last slot.
        std::vector<std::uint32_t> firstChange;
        std::vector<Change> changes;
        if (!spans_.empty()) {
            firstChange.assign(2 * nodes_.size() + 1, 0);
            for (const Span& span : spans_) {
                ++firstChange[2 * std::size_t(span.from) + 1];
                ++firstChange[2 * std::size_t(span.to)];
            }
            std::partial_sum(firstChange.begin(), firstChange.end(), firstChange.begin());
            changes.resize(spans_.size() * 2);
            for (const Span& span : spans_) {
                changes[--firstChange[2 * std::size_t(span.from) + 1]] = {&span, true};
                changes[--firstChange[2 * std::size_t(span.to)]] = {&span, false};
            }
        }
        Output out(text_);
        std::array<int, 5> depth{};
        std::uint8_t marks = 0;
        std::size_t next = 0;
        const auto change = [&](std::size_t slot) {
            const std::size_t end = slot + 1 < firstChange.size() ? firstChange[slot + 1] : changes.size();
            for (; next < end; ++next) {
                const Span& span = *changes[next].span;
                const auto bit = std::size_t(std::countr_zero(unsigned(span.mark)));
                depth[bit] += changes[next].starts ? 1 : -1;
                marks = std::uint8_t(depth[bit] > 0 ? marks | span.mark : marks & ~span.mark);
                if (span.mark == link && changes[next].starts) out.link(span.urlFrom, span.urlLength);
            }
        };
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            const Node& node = nodes_[i];
            change(2 * i);
            out.add(node.from, node.length, node.code ? std::uint8_t(marks | code) : marks);
            change(2 * i + 1);
            out.add(node.tailFrom, node.tailLength, marks);
        }
        return out.done();
    }

    // Builds the shown text and its runs, joining neighbouring runs of the
    // same marks and link, and copying the source in as few pieces as it
    // lies in.
    class Output {
    public:
        explicit Output(std::string_view source) : source_(source) { text_.text.reserve(source.size()); }

        void link(std::uint32_t from, std::uint32_t length) {
            urlFrom_ = std::uint32_t(text_.urls.size());
            urlLength_ = length;
            text_.urls.append(source_.substr(from, length));
        }

        void add(std::uint32_t from, std::uint32_t length, std::uint8_t marks) {
            if (length == 0) return;
            const bool linked = marks & ruvel::link;
            if (text_.runs.empty() || text_.runs.back().marks != marks ||
                (linked && text_.urlOf(text_.runs.back()) != text_.urls.substr(urlFrom_, urlLength_))) {
                InlineRun& run = text_.runs.emplace_back();
                run.from = size_;
                run.marks = marks;
                if (linked) {
                    run.urlFrom = urlFrom_;
                    run.urlLength = urlLength_;
                }
            }
            text_.runs.back().length += length;
            size_ += length;
            if (pendingFrom_ + pendingLength_ != from) {
                flush();
                pendingFrom_ = from;
            }
            pendingLength_ += length;
        }

        InlineText done() {
            flush();
            return std::move(text_);
        }

    private:
        void flush() {
            text_.text.append(source_.substr(pendingFrom_, pendingLength_));
            pendingLength_ = 0;
        }

        std::string_view source_;
        InlineText text_;
        std::uint32_t size_ = 0;
        // The source not yet copied.
        std::uint32_t pendingFrom_ = 0;
        std::uint32_t pendingLength_ = 0;
        std::uint32_t urlFrom_ = 0;
        std::uint32_t urlLength_ = 0;
    };

    struct Ticks {
        std::vector<std::size_t> runs;
        std::size_t next = 0;
    };
    struct Bracket {
        int node;
        // The top of the delimiter stack when it was met.
        int delimiters;
    };

    std::string_view text_;
    std::vector<Node> nodes_;
    std::vector<Delimiter> delimiters_;
    std::vector<Span> spans_;
    std::vector<Bracket> brackets_;
    // The brackets below this are text, as a link was made after them.
    std::size_t inactive_ = 0;
    std::vector<Ticks> byLength_;
    std::size_t linkEnd_ = 0;
    bool linkEndKnown_ = false;
    std::size_t paren_ = 0;
    bool parenKnown_ = false;
    int top_ = none;
};

}  // namespace

InlineText parseInline(std::string_view text) {
    if (text.size() > longest) return {std::string(text), {}, {{0, std::uint32_t(text.size())}}};
    return Parser(text).parse();
}

}  // namespace ruvel
