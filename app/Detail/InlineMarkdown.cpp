#include "Detail/InlineMarkdown.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <numeric>
#include <optional>
#include <span>

namespace ruvel {

namespace {

// Space, tab and the four line and page breaks, which lie together.
constexpr bool isSpace(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u == ' ') | (static_cast<unsigned char>(u - '\t') <= '\r' - '\t');
}

// Sixteen bytes looked at as one value, lane by lane: a comparison sets a
// lane to all ones where it holds. Lanes are read back as two words, the
// first lane lowest.
constexpr std::size_t lanes = 16;
using Bytes = unsigned char __attribute__((vector_size(lanes)));
static_assert(std::endian::native == std::endian::little);

Bytes bytesAt(const char* at) {
    Bytes bytes;
    std::memcpy(&bytes, at, sizeof bytes);
    return bytes;
}

std::array<std::uint64_t, 2> words(Bytes bytes) {
    std::array<std::uint64_t, 2> halves;
    std::memcpy(halves.data(), &bytes, sizeof bytes);
    return halves;
}

bool any(Bytes found) {
    const auto [low, high] = words(found);
    return (low | high) != 0;
}

// The first lane set; one is.
std::size_t first(Bytes found) {
    const auto [low, high] = words(found);
    return low ? std::size_t(std::countr_zero(low)) / 8 : 8 + std::size_t(std::countr_zero(high)) / 8;
}

// The last lane set; one is.
std::size_t last(Bytes found) {
    const auto [low, high] = words(found);
    return high ? 15 - std::size_t(std::countl_zero(high)) / 8 : 7 - std::size_t(std::countl_zero(low)) / 8;
}

// The first `c` at or after `at`, or npos. Hostile text has it a few bytes
// on: the next sixteen are looked at before the library's search.
std::size_t findByte(std::string_view text, char c, std::size_t at) {
    if (at + lanes <= text.size()) {
        const Bytes found = bytesAt(text.data() + at) == static_cast<unsigned char>(c);
        if (any(found)) return at + first(found);
        at += lanes;
    }
    return text.find(c, at);
}

constexpr bool isPunctuation(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 0x21 && u <= 0x2F) || (u >= 0x3A && u <= 0x40) || (u >= 0x5B && u <= 0x60) || (u >= 0x7B && u <= 0x7E);
}

// The characters that may start a mark, looked up as text is read; `]`
// too once a bracket was open (before, it is text).
constexpr std::array<bool, 256> specials = [] {
    std::array<bool, 256> table{};
    for (const unsigned char c : {'\\', '`', '*', '_', '~', '['}) table[c] = true;
    return table;
}();

// The lanes of the sixteen bytes at `at` where a run of `kind` may close
// from: after a character that is not white space, and not of `kind`
// unless an escape took that one. The two bytes before `at` are read.
Bytes closersAt(const char* at, char kind) {
    const Bytes here = bytesAt(at);
    const Bytes before = bytesAt(at - 1);
    const Bytes escape = bytesAt(at - 2);
    const auto k = static_cast<unsigned char>(kind);
    const Bytes afterKind = before == k;
    const Bytes afterSpace = (before == ' ') | (Bytes(before - '\t') <= '\r' - '\t');
    return (here == k) & ((~afterKind & ~afterSpace) | (afterKind & (escape == '\\')));
}

// A cheaper closersAt that rules out only what lies after a space, the
// usual case: most text has no lane set here.
Bytes closersMaybeAt(const char* at, char kind) {
    return (bytesAt(at) == static_cast<unsigned char>(kind)) & (bytesAt(at - 1) != ' ');
}

// What a run of delimiters may do, by the characters around it (a text's
// ends count as white space), after CommonMark's flanking rules: `_` opens
// only at the start of a word and closes only at its end.
struct Flanking {
    bool canOpen;
    bool canClose;
};

constexpr Flanking flankingOf(char kind, char before, char after) {
    const bool left = !isSpace(after) && (!isPunctuation(after) || isSpace(before) || isPunctuation(before));
    const bool right = !isSpace(before) && (!isPunctuation(before) || isSpace(after) || isPunctuation(after));
    if (kind != '_') return {left, right};
    return {left && (!right || isPunctuation(before)), right && (!left || isPunctuation(after))};
}

// Hostile text asks it of every other byte: it is looked up, by whether the
// run is of `_` and by the sorts of the characters around it (0 white space,
// 1 punctuation, 2 anything else).
constexpr std::array<std::uint8_t, 256> characterSorts = [] {
    std::array<std::uint8_t, 256> sorts{};
    for (unsigned c = 0; c < 256; ++c) sorts[c] = isSpace(char(c)) ? 0 : isPunctuation(char(c)) ? 1 : 2;
    return sorts;
}();

constexpr std::array<Flanking, 2 * 3 * 3> flankings = [] {
    // A character of each sort.
    constexpr std::array<char, 3> sample = {' ', '!', 'a'};
    std::array<Flanking, 2 * 3 * 3> table{};
    for (std::size_t underscore = 0; underscore < 2; ++underscore) {
        for (std::size_t before = 0; before < 3; ++before) {
            for (std::size_t after = 0; after < 3; ++after)
                table[underscore * 9 + before * 3 + after] =
                    flankingOf(underscore ? '_' : '*', sample[before], sample[after]);
        }
    }
    return table;
}();

Flanking flanking(char kind, char before, char after) {
    return flankings[std::size_t(kind == '_') * 9 + characterSorts[static_cast<unsigned char>(before)] * 3u +
                     characterSorts[static_cast<unsigned char>(after)]];
}

// The first character at or after `at` that `stops` at, or the end. Prose
// spends its time in this loop, which runs as fast as where it lies in
// memory lets it: alone in a function aligned to a cache line, it lies the
// same way in every build.
[[gnu::noinline, gnu::aligned(64)]] std::size_t nextMarker(std::string_view text, const std::array<bool, 256>& stops,
                                                           std::size_t at) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    while (at < text.size() && !stops[bytes[at]]) ++at;
    return at;
}

// nextMarker inside a caller's loop over hostile text, where the text
// between markers is a few bytes and a call costs more than reading them.
// The first sixteen are read with no check of the end where they lie inside.
std::size_t nextMarkerInline(const char* text, std::size_t size, const bool* stops, std::size_t at) {
    if (at + lanes <= size) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(text + at);
        for (std::size_t i = 0; i < lanes; ++i) {
            if (stops[bytes[i]]) return at + i;
        }
        at += lanes;
    }
    while (at < size && !stops[static_cast<unsigned char>(text[at])]) ++at;
    return at;
}

constexpr int none = -1;

// The first match at or after a position, asked with growing positions: the
// search only ever moves forward, so any number of asks stays linear.
class Ahead {
public:
    template <typename Find>
    std::size_t from(std::size_t at, Find find) {
        if (!known_ || (found_ != std::string_view::npos && found_ < at)) {
            found_ = find(at);
            known_ = true;
        }
        return found_;
    }

    // Whether nothing is left to find: once so, it stays so.
    bool exhausted() const { return known_ && found_ == std::string_view::npos; }

private:
    std::size_t found_ = 0;
    bool known_ = false;
};

// A piece of the text in document order that marks can start or end at: a
// run of one delimiter character whose unused characters become text at the
// end, a bracket, a code span's contents, an escaped character or a link's
// end; then the literal text up to the next node. Kept only while something
// before it is open: small, as hostile text can keep one per three bytes.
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
    bool stacked = true;
};

// A run of one delimiter character as written, and what the characters
// around it let it do.
struct DelimiterRun {
    std::size_t end;
    bool canOpen;
    bool canClose;
};

// Longer texts are shown as they are: positions fit in 32 bits, and as a
// link takes four bytes at least, a run's link fits its 27 bits.
constexpr std::size_t longest = (std::size_t(1) << 29) - 1;

// Pieces found while nothing is open are written this many at a time.
constexpr std::size_t batch = 64;

// A stretch of the source to be shown.
struct Piece {
    std::uint32_t from;
    std::uint32_t length;
};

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
    explicit Parser(std::string_view text) : text_(text), out_(text) {
        // Every node takes a character of the text at least: the vector never
        // moves, and the pages it does not use are never touched.
        nodes_.reserve(text.size() + 1);
        // The text before the first node is the tail of an empty one.
        nodes_.push_back({});
    }

    InlineText parse() {
        std::size_t at = 0;
        while (at < text_.size()) at = step(at);
        if (deferring()) closeDeferred();
        writeOut();
        return out_.done();
    }

private:
    std::size_t step(std::size_t at) {
        const char c = text_[at];
        if (c == '\\' && at + 1 < text_.size() && isPunctuation(text_[at + 1])) {
            addPiece(at + 1, 1, 0);
            return at + 2;
        }
        if (c == '`') return codeSpan(at);
        if (c == '*' || c == '_' || c == '~') return delimiterRun(at);
        // A bracket with no `](` after it can never open a link: it is text.
        if (c == '[' && nextLinkEnd(at) != std::string_view::npos) {
            if (!deferring()) deferredFrom_ = delimiters_.size();
            brackets_.push_back({addNode(at, 1), top_});
            specials_[']'] = true;
            return at + 1;
        }
        if (c == ']') return closeBracket(at);
        std::size_t end = at + 1;
        while (true) {
            end = nextSpecial(end);
            const std::size_t past = end < text_.size() ? pastLiteral(end) : end;
            if (past == end) break;
            end = past;
        }
        addText(at, end - at);
        return end;
    }

    // The end of the marker at `at` when it is text whatever comes before
    // or after it, else `at`.
    std::size_t pastLiteral(std::size_t at) {
        const char c = text_[at];
        if (c == '[' && noLinkAhead()) return stopLooking(c, at);
        // A closing bracket with none open is text.
        if (c == ']' && brackets_.empty()) return at + 1;
        if (c != '*' && c != '_' && c != '~') return at;
        // With no place left from here on that a run of it could close
        // from, none can: this one and all that follow are text.
        if (!closerAhead(c, at)) return stopLooking(c, at);
        const DelimiterRun run = delimiterRunAt(at);
        return literal(c, run) ? run.end : at;
    }

    // Text is no longer stopped at `c`, which is text from `at` on.
    std::size_t stopLooking(char c, std::size_t at) {
        specials_[static_cast<unsigned char>(c)] = false;
        return at + 1;
    }

    // A run that can neither close nor open, or can only open and has
    // nothing ahead that could close it, is text.
    bool literal(char c, const DelimiterRun& run) {
        return !run.canClose && (!run.canOpen || !closerAhead(c, run.end + 1));
    }

    // The end of the run of the character at `at`.
    std::size_t runEnd(std::size_t at) const {
        const char c = text_[at];
        ++at;
        // Most runs are a byte or two; a longer one is read sixteen bytes a step.
        if (at == text_.size() || text_[at] != c) return at;
        for (; at + lanes <= text_.size(); at += lanes) {
            if (const Bytes other = bytesAt(text_.data() + at) != static_cast<unsigned char>(c); any(other))
                return at + first(other);
        }
        while (at < text_.size() && text_[at] == c) ++at;
        return at;
    }

    // The first character at or after `at` that may start a mark, or the end.
    std::size_t nextSpecial(std::size_t at) const { return nextMarker(text_, specials_, at); }

    int addNode(std::size_t from, std::size_t length) {
        nodes_.push_back({std::uint32_t(from), std::uint32_t(length)});
        return int(nodes_.size()) - 1;
    }

    // Whether all that was read is written out and nothing is open: what
    // comes next cannot change the marks of anything before it.
    bool settled() const { return top_ == none && !deferring() && nodes_.size() == 1; }

    // Writes out the text read since the last node.
    void writeTail() {
        Node& last = nodes_.back();
        out_.add(last.tailFrom, last.tailLength, 0);
        last.tailLength = 0;
    }

    // A piece of the source apart from the text before it, with marks of its
    // own: written out at once when settled, else a node.
    void addPiece(std::size_t from, std::size_t length, std::uint8_t marks) {
        if (settled()) {
            writeTail();
            out_.add(std::uint32_t(from), std::uint32_t(length), marks);
            return;
        }
        nodes_[std::size_t(addNode(from, length))].code = marks == code;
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
        return linkEnd_.from(from + 1, [this](std::size_t at) { return text_.find("](", at); });
    }

    // Whether no `](` is left to read.
    bool noLinkAhead() const { return linkEnd_.exhausted(); }

    // The next ')' at or after `from`.
    std::size_t nextParen(std::size_t from) {
        return paren_.from(from, [this](std::size_t at) { return text_.find(')', at); });
    }

    // Whether a run of `kind` at or after `from` might close. A run that can
    // only open and has none such after it stays text. The last place one
    // may start is looked for once per kind, from the end.
    bool closerAhead(char kind, std::size_t from) {
        std::optional<std::size_t>& last = lastClosers_[kindSlot(kind)];
        if (!last) last = lastCloser(kind);
        return *last != std::string_view::npos && *last >= from;
    }

    // The last place a run of `kind` that can close may start, or npos:
    // after a character that is not white space, and not of `kind` unless
    // an escape took that one. Hostile text may hold none, so it is looked
    // at sixteen bytes a step, four steps before a branch, first only for a
    // run that follows something other than a space, and only the block
    // that may hold one is looked into. Out of line: inlined, it took the
    // registers of the parser's loops, and the mixed text was a tenth slower.
    [[gnu::noinline]] std::size_t lastCloser(char kind) const {
        const char* text = text_.data();
        constexpr std::size_t block = 4 * lanes;
        std::size_t end = text_.size();
        // From the third character on, where an escape may lie two before.
        for (; end >= 2 + block; end -= block) {
            const char* from = text + end - block;
            if (!any(closersMaybeAt(from, kind) | closersMaybeAt(from + lanes, kind) |
                     closersMaybeAt(from + 2 * lanes, kind) | closersMaybeAt(from + 3 * lanes, kind)))
                continue;
            for (std::size_t lane = 4; lane-- > 0;) {
                if (const Bytes found = closersAt(from + lane * lanes, kind); any(found))
                    return end - block + lane * lanes + last(found);
            }
        }
        // The first bytes one by one, by the same rule.
        for (std::size_t at = end; at-- > 1;) {
            const char before = text[at - 1];
            if (text[at] == kind &&
                ((before != kind && !isSpace(before)) || (before == kind && at >= 2 && text[at - 2] == '\\')))
                return at;
        }
        return std::string_view::npos;
    }

    // Every run of backticks, and per length the runs of that length, so
    // that finding a closer only ever moves forward. A run longer than all
    // others has no partner: it is held aside rather than filed, so one long
    // run costs no table as long as itself.
    void scanBackticks() {
        backticksScanned_ = true;
        std::optional<std::size_t> aside;
        std::size_t asideLength = 0;
        const auto file = [this](std::size_t from, std::size_t length) {
            if (length >= byLength_.size()) byLength_.resize(length + 1);
            byLength_[length].runs.push_back(std::uint32_t(from));
        };
        for (std::size_t at = text_.find('`'); at != std::string_view::npos;) {
            const std::size_t end = runEnd(at);
            const std::size_t length = end - at;
            if (length > asideLength) {
                if (aside) file(*aside, asideLength);
                aside = at;
                asideLength = length;
            } else {
                // A run as long as the one held aside may be its partner.
                if (length == asideLength && aside) {
                    file(*aside, asideLength);
                    aside.reset();
                }
                file(at, length);
            }
            at = text_.find('`', end);
        }
    }

    // The run of backticks of `length` that closes a code span whose opening
    // run ends at `end`, or npos. Mostly the next run is the one: the runs
    // are scanned and filed by length only once one is not.
    std::size_t closingBackticks(std::size_t end, std::size_t length) {
        if (!backticksScanned_) {
            const std::size_t next = findByte(text_, '`', end);
            if (next == std::string_view::npos || runEnd(next) - next == length) return next;
            scanBackticks();
        }
        if (length >= byLength_.size()) return std::string_view::npos;
        Ticks& ticks = byLength_[length];
        while (ticks.next < ticks.runs.size() && ticks.runs[ticks.next] < end) ++ticks.next;
        return ticks.next == ticks.runs.size() ? std::string_view::npos : ticks.runs[ticks.next];
    }

    // A code span: its contents as shown, and where it ends.
    struct Code {
        Piece contents;
        std::size_t end;
    };

    // The code span whose opening run of backticks is [at, end), if a run closes it.
    std::optional<Code> codeAt(std::size_t at, std::size_t end) {
        const std::size_t length = end - at;
        const std::size_t close = closingBackticks(end, length);
        if (close == std::string_view::npos) return std::nullopt;
        std::size_t from = end;
        std::size_t inside = close - end;
        const std::string_view contents = text_.substr(from, inside);
        // One space on each side is padding, unless the contents are all spaces.
        if (inside >= 2 && contents.front() == ' ' && contents.back() == ' ' &&
            contents.find_first_not_of(' ') != std::string_view::npos) {
            from += 1;
            inside -= 2;
        }
        return Code{{std::uint32_t(from), std::uint32_t(inside)}, close + length};
    }

    std::size_t codeSpan(std::size_t at) {
        const std::size_t end = runEnd(at);
        const std::optional<Code> span = codeAt(at, end);
        if (!span) {
            addText(at, end - at);
            return end;
        }
        if (!settled()) {
            addPiece(span->contents.from, span->contents.length, code);
            return span->end;
        }
        writeTail();
        out_.add(span->contents.from, span->contents.length, code);
        return codeRow(span->end);
    }

    // After a code span written out while settled, plain text and the next
    // code span are written at once too, as long as nothing but them comes:
    // hostile text is that, span after span. Neither piece is empty: a run
    // of backticks ends before each, and padding is taken only around
    // something else. Where reading stopped. Out of line, so that its loop
    // keeps its state in registers of its own.
    [[gnu::noinline]] std::size_t codeRow(std::size_t after) {
        Alternating found{out_, code};
        const char* const text = text_.data();
        const std::size_t size = text_.size();
        const bool* const special = specials_.data();
        while (true) {
            const std::size_t opening = nextMarkerInline(text, size, special, after);
            if (opening == size || text[opening] != '`') break;
            const std::optional<Code> next = codeAt(opening, runEnd(opening));
            if (!next) break;
            found.add({std::uint32_t(after), std::uint32_t(opening - after)}, next->contents);
            after = next->end;
        }
        found.write();
        return after;
    }

    DelimiterRun delimiterRunAt(std::size_t at) const {
        const char c = text_[at];
        const std::size_t end = runEnd(at);
        // Strike-through takes exactly two tildes.
        if (c == '~' && end - at != 2) return {end, false, false};
        const auto [canOpen, canClose] =
            flanking(c, at == 0 ? ' ' : text_[at - 1], end == text_.size() ? ' ' : text_[end]);
        return {end, canOpen, canClose};
    }

    std::size_t delimiterRun(std::size_t at) {
        const char c = text_[at];
        const DelimiterRun run = delimiterRunAt(at);
        const auto [end, canOpen, canClose] = run;
        if (literal(c, run)) {
            addText(at, end - at);
            return end;
        }
        if (canOpen) {
            if (const std::size_t paired = pairAtOnce(at, end); paired != std::string_view::npos) return paired;
        }
        const int delimiter = int(delimiters_.size());
        delimiters_.push_back({addNode(at, end - at), int(end - at), top_, none, c, canOpen, canClose});
        if (top_ != none) delimiters_[std::size_t(top_)].above = delimiter;
        top_ = delimiter;
        // Closers are paired as they come, as a pass over all of them at the
        // end would pair them, unless a bracket that may yet be a link is
        // open: its inside is paired on its own once it is one.
        if (canClose && !deferring()) {
            close(delimiter, openersBottom_, none);
            writeOutIfSettled();
        }
        return end;
    }

    // With nothing open, an opener of one or two characters, plain text and
    // a closer of the same length pair with each other alone: their text is
    // written out at once. Hostile text is mostly such pairs, a few bytes
    // apart. The end of the closer, or npos when the general path is needed.
    std::size_t pairAtOnce(std::size_t at, std::size_t end) {
        const std::size_t count = end - at;
        if (count > 2 || !settled()) return std::string_view::npos;
        const char kind = text_[at];
        // The end of the closer of the opener that ends at `from`, or npos.
        const auto closed = [this, kind, count](std::size_t from) {
            const std::size_t close = nextSpecial(from);
            if (close == text_.size() || text_[close] != kind) return std::string_view::npos;
            const DelimiterRun closer = delimiterRunAt(close);
            return closer.end - close == count && closer.canClose ? closer.end : std::string_view::npos;
        };
        std::size_t paired = closed(end);
        if (paired == std::string_view::npos) return paired;
        const std::uint8_t mark = kind == '~' ? strikethrough : count == 2 ? strong : emphasis;
        writeTail();
        out_.add(std::uint32_t(end), std::uint32_t(paired - count - end), mark);
        return count == 1 ? pairsAfter<1>(paired, kind, mark) : pairsAfter<2>(paired, kind, mark);
    }

    // Plain text and the next pair like the one that ends at `paired` are
    // written at once too: nothing is open between them. Hostile text is
    // that, pair after pair, so it is read here in straight-line code over
    // local state. Where the last such pair ends.
    template <std::size_t count>
    std::size_t pairsAfter(std::size_t paired, char kind, std::uint8_t mark) {
        const char* const text = text_.data();
        const std::size_t size = text_.size();
        const bool* const special = specials_.data();
        const auto skipText = [text, size, special](std::size_t from) {
            return nextMarkerInline(text, size, special, from);
        };
        // Whether a run of exactly `count` of `kind` starts at `marker`, past plain text.
        const auto like = [text, size, kind](std::size_t marker) {
            return marker + count <= size && text[marker] == kind && text[marker + count - 1] == kind &&
                   (marker + count == size || text[marker + count] != kind);
        };
        // What such a run may do, as bits by the sorts of the characters
        // around it, held in registers.
        std::uint32_t opens = 0;
        std::uint32_t closes = 0;
        for (std::size_t sorts = 0; sorts < 9; ++sorts) {
            const Flanking can = flankings[(kind == '_' ? 9 : 0) + sorts];
            opens |= std::uint32_t(can.canOpen) << sorts;
            closes |= std::uint32_t(can.canClose) << sorts;
        }
        const auto may = [text, size](std::uint32_t can, std::size_t marker) {
            const char after = marker + count == size ? ' ' : text[marker + count];
            return (can >> (characterSorts[static_cast<unsigned char>(text[marker - 1])] * 3u +
                            characterSorts[static_cast<unsigned char>(after)])) &
                   1u;
        };
        Alternating found{out_, mark};
        while (true) {
            const std::size_t opening = skipText(paired);
            if (!like(opening) || !may(opens, opening)) break;
            const std::size_t closing = skipText(opening + count);
            if (!like(closing) || !may(closes, closing)) break;
            found.add({std::uint32_t(paired), std::uint32_t(opening - paired)},
                      {std::uint32_t(opening + count), std::uint32_t(closing - opening - count)});
            paired = closing + count;
        }
        found.write();
        return paired;
    }

    // Whether a bracket that may become a link is open.
    bool deferring() const { return brackets_.size() > inactive_; }

    // Pairs the closers met while brackets were open that did not become links.
    void closeDeferred() {
        for (std::size_t d = deferredFrom_; d < delimiters_.size(); ++d) {
            if (delimiters_[d].stacked && delimiters_[d].canClose) close(int(d), openersBottom_, none);
        }
    }

    std::size_t closeBracket(std::size_t at) {
        const std::size_t paren = at + 1;
        std::optional<std::size_t> close;
        if (paren < text_.size() && text_[paren] == '(') {
            const std::size_t end = nextParen(paren);
            if (end != std::string_view::npos && noSpaceBetween(paren + 1, end)) close = end;
        }
        if (brackets_.size() <= inactive_ || !close) {
            const bool wasDeferring = deferring();
            if (!brackets_.empty()) brackets_.pop_back();
            inactive_ = std::min(inactive_, brackets_.size());
            addText(at, 1);
            if (wasDeferring && !deferring()) {
                closeDeferred();
                writeOutIfSettled();
            }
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
        closeDeferred();
        writeOutIfSettled();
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
        Delimiter& d = delimiters_[std::size_t(delimiter)];
        d.stacked = false;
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

    using OpenersBottom = std::array<int, 3 * 2 * 3>;

    // Pairs the delimiters above `bottom` as CommonMark does and leaves none
    // of them on the stack.
    void emphasise(int bottom) {
        // The lowest delimiter above the bottom; the walk is paid for by the
        // removal of every delimiter it passes.
        int current = none;
        for (int at = top_; at != bottom && at != none; at = delimiters_[std::size_t(at)].below) current = at;
        OpenersBottom openersBottom;
        openersBottom.fill(bottom);
        while (current != none) {
            // Pairing touches only what lies below the closer.
            const int next = delimiters_[std::size_t(current)].above;
            if (delimiters_[std::size_t(current)].canClose) close(current, openersBottom, bottom);
            current = next;
        }
        while (top_ != bottom) unstack(top_);
    }

    // Pairs a closer with the openers below it down to `bottom`, remembering
    // per kind of closer how far down an opener was already looked for.
    void close(int current, OpenersBottom& openersBottom, int bottom) {
        while (true) {
            Delimiter& closer = delimiters_[std::size_t(current)];
            const std::size_t slot =
                kindSlot(closer.kind) * 6 + (closer.canOpen ? 3 : 0) + std::size_t(closer.original % 3);
            int opener = closer.below;
            while (opener != bottom && opener != none && opener != openersBottom[slot] && !pairs(opener, current))
                opener = delimiters_[std::size_t(opener)].below;
            if (opener == bottom || opener == none || opener == openersBottom[slot]) {
                openersBottom[slot] = closer.below;
                if (!closer.canOpen) unstack(current);
                return;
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
                unstack(current);
                return;
            }
        }
    }

    // Once nothing is left open, what was read is final: its runs are
    // written out and its nodes, delimiters and marks dropped, so that text
    // whose marks close as they come keeps little in hand.
    void writeOutIfSettled() {
        if (top_ == none && !deferring()) writeOut();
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

    // The runs of the nodes read so far, by a sweep over them; then they
    // are dropped. A span's mark ends before the own text of its last node
    // and starts before the tail of its first; the changes are sorted into
    // those slots by counting, so that any number of spans stays linear.
    void writeOut() {
        // Where the changes of each slot start, and one past the last slot.
        firstChange_.clear();
        if (!spans_.empty()) {
            firstChange_.resize(2 * nodes_.size() + 1, 0);
            for (const Span& span : spans_) {
                ++firstChange_[2 * std::size_t(span.from) + 1];
                ++firstChange_[2 * std::size_t(span.to)];
            }
            std::partial_sum(firstChange_.begin(), firstChange_.end(), firstChange_.begin());
            changes_.resize(spans_.size() * 2);
            for (const Span& span : spans_) {
                changes_[--firstChange_[2 * std::size_t(span.from) + 1]] = {&span, true};
                changes_[--firstChange_[2 * std::size_t(span.to)]] = {&span, false};
            }
        }
        std::array<int, 5> depth{};
        std::uint8_t marks = 0;
        std::size_t next = 0;
        const auto change = [&](std::size_t slot) {
            const std::size_t end = slot + 1 < firstChange_.size() ? firstChange_[slot + 1] : spans_.size() * 2;
            for (; next < end; ++next) {
                const Span& span = *changes_[next].span;
                const auto bit = std::size_t(std::countr_zero(unsigned(span.mark)));
                depth[bit] += changes_[next].starts ? 1 : -1;
                marks = std::uint8_t(depth[bit] > 0 ? marks | span.mark : marks & ~span.mark);
                if (span.mark == link && changes_[next].starts) out_.link(span.urlFrom, span.urlLength);
            }
        };
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            const Node& node = nodes_[i];
            change(2 * i);
            out_.add(node.from, node.length, node.code ? std::uint8_t(marks | code) : marks);
            change(2 * i + 1);
            out_.add(node.tailFrom, node.tailLength, marks);
        }
        // Every mark read so far has ended: the text that follows starts bare.
        nodes_.clear();
        nodes_.push_back({});
        spans_.clear();
        delimiters_.clear();
        openersBottom_.fill(none);
    }

    // Builds the shown text and its runs, joining neighbouring runs of the
    // same marks and link, and copying the source in as few pieces as it
    // lies in.
    class Output {
    public:
        explicit Output(std::string_view source) : source_(source) {}

        void link(std::uint32_t from, std::uint32_t length) {
            const std::string_view url = source_.substr(from, length);
            // A link right after a run of a link to the same place continues it.
            if (!text_.runs.empty() && text_.urlOf(text_.runs.back()) == url &&
                (text_.runs.back().marks & ruvel::link)) {
                link_ = text_.runs.back().link;
                return;
            }
            link_ = std::uint32_t(text_.links.size());
            text_.links.push_back({std::uint32_t(text_.urls.size()), length});
            text_.urls.append(url);
        }

        void add(std::uint32_t from, std::uint32_t length, std::uint8_t marks) {
            if (length == 0) return;
            const std::uint32_t link = marks & ruvel::link ? link_ : 0;
            if (marks == marks_ && link == runLink_) {
                text_.runs.back().length += length;
                size_ += length;
            } else {
                newRun(length, marks, link);
            }
            if (pendingFrom_ + pendingLength_ != from) {
                flush();
                pendingFrom_ = from;
            }
            pendingLength_ += length;
        }

        // The pieces of a row of like pairs after a run marked `mark`: plain
        // text, the inside of a pair marked `mark`, and so on; none empty,
        // each away in the source from the one before.
        void addAlternating(std::span<const Piece> pieces, std::uint8_t mark) {
            if (pieces.empty()) return;
            flush();
            if (text_.text.empty()) text_.text.resize(source_.size());
            char* const shown = text_.text.data();
            const char* const source = source_.data();
            const std::size_t end = source_.size();
            // The runs first, then the text: a byte written to the text
            // could be any word of the vector's, and would have it read again.
            reserveRuns(pieces.size());
            std::vector<InlineRun>& runs = text_.runs;
            std::uint8_t marks = 0;
            for (const Piece piece : pieces) {
                runs.push_back(runOf(piece.length, marks, 0));
                marks ^= mark;
            }
            // All that was read is written: the shown text's size is where it goes on.
            std::uint32_t at = size_;
            const auto copyAll = [&](auto roomAt) {
                for (const Piece piece : pieces) {
                    copy(shown + at, source + piece.from, piece.length, roomAt(piece.from, at));
                    at += piece.length;
                }
            };
            // A piece never lies before its place in the shown text, which is
            // sized for the source: a word at the last piece is room for all.
            if (pieces.back().from + 8 <= end)
                copyAll([](std::size_t, std::size_t) { return std::size_t(8); });
            else
                copyAll([end](std::size_t from, std::size_t to) { return std::min(end - from, end - to); });
            size_ = at;
            written_ = at;
            marks_ = std::uint8_t(marks ^ mark);
            runLink_ = 0;
        }

        InlineText done() {
            // Text shown as it lies in the source, as prose is, is one copy.
            if (text_.text.empty()) {
                text_.text.assign(source_.substr(pendingFrom_, pendingLength_));
            } else {
                flush();
                text_.text.resize(written_);
            }
            return std::move(text_);
        }

    private:
        // A run as one word, laid out as the platform's ABI lays out
        // bit-fields, the first in the lowest bits: its fields set one by
        // one would be read back whole before the first is stored, a stall
        // per run.
        static InlineRun runOf(std::uint32_t length, std::uint8_t marks, std::uint32_t link) {
            return std::bit_cast<InlineRun>(length | std::uint64_t((marks & 0x1Fu) | link << 5) << 32);
        }

        // Room for `more` runs. A run takes a byte of the shown text at
        // least, and between two runs lies a byte of the source that is not
        // shown (a marker). Past a thousand runs, they are sized once for what
        // the text shown so far promises for the whole source, at most that
        // bound: hostile text is not copied at every doubling, and a long text
        // with a few marks reserves no more than it needs.
        void reserveRuns(std::size_t more) {
            std::vector<InlineRun>& runs = text_.runs;
            if (runs.size() + more <= runs.capacity()) return;
            std::size_t wanted = std::max(2 * runs.capacity() + 1, runs.size() + more);
            if (runs.size() >= 1024) {
                const std::size_t promised = runs.size() * source_.size() / std::max<std::size_t>(size_, 1) * 5 / 4;
                wanted = std::max(wanted, std::min((source_.size() + 1) / 2, promised));
            }
            runs.reserve(wanted);
        }

        void newRun(std::uint32_t length, std::uint8_t marks, std::uint32_t link) {
            reserveRuns(1);
            text_.runs.push_back(runOf(length, marks, link));
            marks_ = marks;
            runLink_ = link;
            size_ += length;
        }

        // Copies `length` bytes where `room` may be written and read: a piece
        // of a word or less, as hostile text makes them, is copied as a whole
        // word when there is room.
        static void copy(char* to, const char* from, std::size_t length, std::size_t room) {
            if (length <= 8 && room >= 8) {
                std::memcpy(to, from, 8);
            } else {
                std::memcpy(to, from, length);
            }
        }

        void flush() {
            if (pendingLength_ == 0) return;
            // The shown text is never longer than the source: it is sized
            // once, and written without a check per piece.
            if (text_.text.empty()) text_.text.resize(source_.size());
            copy(text_.text.data() + written_, source_.data() + pendingFrom_, pendingLength_,
                 std::min(source_.size() - pendingFrom_, source_.size() - written_));
            written_ += pendingLength_;
            pendingLength_ = 0;
        }

        std::string_view source_;
        InlineText text_;
        std::uint32_t size_ = 0;
        // The shown text copied so far.
        std::size_t written_ = 0;
        // The source not yet copied.
        std::uint32_t pendingFrom_ = 0;
        std::uint32_t pendingLength_ = 0;
        // The last link met.
        std::uint32_t link_ = 0;
        // Those of the last run; none before the first.
        std::uint32_t marks_ = ~0u;
        std::uint32_t runLink_ = 0;
    };

    // Plain text and marked pieces found in turn while nothing is open,
    // written a batch at a time.
    struct Alternating {
        Output& out;
        std::uint8_t mark;
        std::array<Piece, batch> pieces{};
        std::size_t count = 0;

        void add(Piece plain, Piece marked) {
            pieces[count++] = plain;
            pieces[count++] = marked;
            if (count == pieces.size()) write();
        }
        void write() {
            out.addAlternating(std::span(pieces).first(count), mark);
            count = 0;
        }
    };

    struct Ticks {
        std::vector<std::uint32_t> runs;
        std::size_t next = 0;
    };
    struct Bracket {
        int node;
        // The top of the delimiter stack when it was met.
        int delimiters;
    };

    std::string_view text_;
    // The characters reading text still stops at.
    std::array<bool, 256> specials_ = specials;
    std::vector<Node> nodes_;
    std::vector<Delimiter> delimiters_;
    std::vector<Span> spans_;
    std::vector<Bracket> brackets_;
    // The brackets below this are text, as a link was made after them.
    std::size_t inactive_ = 0;
    std::vector<Ticks> byLength_;
    bool backticksScanned_ = false;
    Ahead linkEnd_;
    Ahead paren_;
    // Per kind of delimiter, once looked for.
    std::array<std::optional<std::size_t>, 3> lastClosers_;
    int top_ = none;
    // What closers met so far have left to later ones, while nothing is open.
    OpenersBottom openersBottom_ = [] {
        OpenersBottom all;
        all.fill(none);
        return all;
    }();
    // The first delimiter met while a bracket that may be a link is open.
    std::size_t deferredFrom_ = 0;
    struct Change {
        const Span* span;
        bool starts;
    };
    std::vector<std::uint32_t> firstChange_;
    std::vector<Change> changes_;
    Output out_;
};

}  // namespace

InlineText parseInline(std::string_view text) {
    if (text.size() > longest) return {std::string(text), {}, {}, {{std::uint32_t(text.size())}}};
    return Parser(text).parse();
}

}  // namespace ruvel
