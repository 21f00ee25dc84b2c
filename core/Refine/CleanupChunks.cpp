/*
 * Cuts turn texts into pieces within a limit, groups pieces into chunks and writes a chunk as a
 * numbered message. A text is broken once into characters, which are views into it, so lengths are
 * span sizes and the text must outlive the cutting. The sentence walk passes whole sentences, or
 * the words of overlong ones, to an accumulator that builds the parts. Each piece keeps the index
 * of its turn, while the message numbers pieces by their place in the chunk, starting from 1 each
 * time.
 */
#include "Refine/CleanupChunks.h"

#include <algorithm>
#include <charconv>
#include <span>
#include <stdexcept>

#include "Base/Text.h"

namespace ruvel::CleanupChunks {

namespace {

using Characters = std::span<const std::string_view>;

bool endsSentence(std::string_view character) {
    return character == "." || character == "!" || character == "?" || character == "\u2026";
}

// The bytes from the first to the last of consecutive characters of one text.
std::string_view joined(Characters characters) {
    // Needs at least one character, all from the same buffer: the length is the distance between
    // two pointers.
    const char* begin = characters.front().data();
    const char* end = characters.back().data() + characters.back().size();
    return {begin, static_cast<std::size_t>(end - begin)};
}

// Calls `body(sentence, characters)` for each sentence of a text given as its
// characters. A sentence is trimmed at scalar level; where that cut falls inside
// a character (white space carrying a combining mark), its characters are
// counted afresh, so every count is that of the sentence's own text.
template <class Body>
void forEachSentence(Characters characters, Body&& body) {
    auto emit = [&](std::size_t first, std::size_t last) {
        // An empty range occurs when the text ends in the white space skipped after a sentence:
        // "Hi. " ends with emit(4, 4). `joined` could not take it.
        if (first >= last) return;
        const std::string_view raw = joined(characters.subspan(first, last - first));
        const std::string_view sentence = trimmedWhitespace(raw);
        if (sentence.empty()) return;
        const char* end = sentence.data() + sentence.size();
        while (first < last && characters[first].data() < sentence.data()) ++first;
        while (last > first && characters[last - 1].data() >= end) --last;
        // The usual case: the trimmed sentence starts and ends on character borders, so the
        // characters at hand are reused without a new count.
        if (first < last && characters[first].data() == sentence.data() &&
            characters[last - 1].data() + characters[last - 1].size() == end) {
            body(sentence, characters.subspan(first, last - first));
        } else {
            // `own` lives only for this call, so `body` must copy what it wants to keep.
            const std::vector<std::string_view> own = graphemes(sentence);
            body(sentence, Characters(own));
        }
    };
    std::size_t start = 0;
    for (std::size_t i = 0; i + 1 < characters.size(); ++i) {
        // The end mark must be followed by white space, so "3.14" stays whole and "Wait... what"
        // is cut only after the third dot.
        if (endsSentence(characters[i]) && isWhiteSpaceCharacter(characters[i + 1])) {
            emit(start, i + 1);
            // Skips the white space too. In "A. B" the cut at i = 1 emits characters 0 to 1, and
            // the next sentence starts at 3.
            start = i + 2;
            ++i;
        }
    }
    emit(start, characters.size());
}

// The one open part of `split`: units join it with a space while the sum of
// their counts stays within the limit, so no joined text is counted again.
class Accumulator {
public:
    // `out` is held by reference and must outlive this object. The last part reaches it only
    // through a final `close`.
    Accumulator(std::size_t limit, std::vector<std::string>& out) : limit_(limit), out_(out) {}

    // The unit must itself be within the limit; nothing here checks that. The extra 1 is the
    // joining space: with a limit of 10, a unit of 5 joins a part of 4, while one of 6 opens a new
    // part.
    void add(std::string_view unit, std::size_t count) {
        if (text_.empty()) {
            start(unit, count);
        } else if (count_ + 1 + count <= limit_) {
            text_ += ' ';
            text_ += unit;
            count_ += 1 + count;
        } else {
            close();
            start(unit, count);
        }
    }

    // A slice of an overlong word never shares a part with what came before.
    void restart(std::string_view unit, std::size_t count) {
        close();
        start(unit, count);
    }

    void close() {
        if (!text_.empty()) out_.push_back(std::move(text_));
        // A moved-from string has no certain content, and `add` takes an empty text to mean that
        // no part is open.
        text_.clear();
        count_ = 0;
    }

private:
    void start(std::string_view unit, std::size_t count) {
        text_.assign(unit);
        count_ = count;
    }

    std::size_t limit_;
    std::vector<std::string>& out_;
    std::string text_;
    std::size_t count_ = 0;
};

// Words of an overlong sentence: runs of characters that are not white space.
void addWords(Characters characters, std::size_t limit, Accumulator& accumulator) {
    std::size_t i = 0;
    while (i < characters.size()) {
        while (i < characters.size() && isWhiteSpaceCharacter(characters[i])) ++i;
        const std::size_t first = i;
        while (i < characters.size() && !isWhiteSpaceCharacter(characters[i])) ++i;
        const std::size_t length = i - first;
        // Only trailing white space was left.
        if (length == 0) break;
        if (length <= limit) {
            accumulator.add(joined(characters.subspan(first, length)), length);
            continue;
        }
        // With a limit of 5, a word of 12 gives slices of 5, 5 and 2. The last stays open, so a
        // following word of 2 still joins it: 2 + 1 + 2 = 5.
        for (std::size_t at = first; at < i; at += limit) {
            const std::size_t slice = std::min(limit, i - at);
            accumulator.restart(joined(characters.subspan(at, slice)), slice);
        }
    }
}

std::vector<std::string> splitCharacters(std::string_view text, Characters characters, std::size_t limit) {
    // The text is returned as it is, inner line breaks included; an empty text gives one empty
    // part.
    if (characters.size() <= limit) return {std::string(text)};
    std::vector<std::string> out;
    Accumulator accumulator(limit, out);
    forEachSentence(characters, [&](std::string_view sentence, Characters own) {
        if (own.size() <= limit) {
            accumulator.add(sentence, own.size());
        } else {
            // The same accumulator serves sentences and words, so the first words of an overlong
            // sentence can fill up the part left open before it.
            addWords(own, limit, accumulator);
        }
    });
    accumulator.close();
    return out;
}

void checkLimit(std::size_t limit) {
    // With a limit of 0, the slicing loop in `addWords` would never advance.
    if (limit == 0) throw std::invalid_argument("the chunk limit must be at least 1");
}

void appendDecimal(std::string& out, std::size_t value) {
    // The largest 64-bit value has 20 digits, so the conversion always fits and its error code
    // needs no test.
    char digits[24];
    const auto result = std::to_chars(std::begin(digits), std::end(digits), value);
    out.append(digits, result.ptr);
}

}  // namespace

std::size_t Chunk::characters() const {
    std::size_t sum = 0;
    for (const Piece& piece : pieces) sum += graphemeCount(piece.text);
    return sum;
}

std::string Chunk::message() const {
    std::size_t size = 0;
    // Room for the marker, two line feeds and ten digits per piece. This only sizes the
    // reservation; the string can still grow.
    for (const Piece& piece : pieces) size += piece.text.size() + marker.size() + 12;
    std::string out;
    out.reserve(size);
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        if (k > 0) out += '\n';
        out += marker;
        appendDecimal(out, k + 1);
        out += '\n';
        out += pieces[k].text;
    }
    return out;
}

std::vector<Piece> pieces(const std::vector<std::string>& turns, std::size_t limit) {
    checkLimit(limit);
    std::vector<Piece> out;
    for (std::size_t turn = 0; turn < turns.size(); ++turn) {
        const std::string_view text = trimmedWhitespace(turns[turn]);
        // Blank turns give no piece but keep their index: "a", " ", "b" yields pieces of turns 0
        // and 2, and `assemble` later leaves turn 1 empty.
        if (text.empty()) continue;
        const std::vector<std::string_view> characters = graphemes(text);
        for (std::string& part : splitCharacters(text, characters, limit)) out.push_back({turn, std::move(part)});
    }
    return out;
}

std::vector<std::string> split(std::string_view text, std::size_t limit) {
    checkLimit(limit);
    const std::vector<std::string_view> characters = graphemes(text);
    return splitCharacters(text, characters, limit);
}

std::vector<std::string> sentences(std::string_view text) {
    const std::vector<std::string_view> characters = graphemes(text);
    std::vector<std::string> out;
    forEachSentence(Characters(characters), [&](std::string_view sentence, Characters) { out.emplace_back(sentence); });
    return out;
}

std::vector<Chunk> pack(const std::vector<Piece>& pieces, std::size_t limit) {
    std::vector<Chunk> out;
    Chunk open;
    std::size_t sum = 0;
    for (const Piece& piece : pieces) {
        const std::size_t count = graphemeCount(piece.text);
        // With a limit of 100, pieces of 60, 30 and 20 give chunks of 90 and 20. The test for an
        // open chunk keeps empty chunks out and gives a piece longer than the limit a chunk of its
        // own.
        if (!open.pieces.empty() && sum + count > limit) {
            out.push_back(std::move(open));
            open = {};
            sum = 0;
        }
        open.pieces.push_back(piece);
        sum += count;
    }
    if (!open.pieces.empty()) out.push_back(std::move(open));
    return out;
}

}  // namespace ruvel::CleanupChunks
