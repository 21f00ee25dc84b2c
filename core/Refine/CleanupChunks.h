#pragma once
// The text side of the cleanup exchange with a language model: turn texts cut
// into pieces of bounded length, pieces packed into chunks (one request each),
// the numbered message of a chunk, and the checks that read an answer back into
// one text per piece. Lengths count user-perceived characters. Only the answer
// checks fail, throwing a `Problem`; nothing here touches files or the network.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Base/Error.h"

namespace ruvel::CleanupChunks {

// The chunk limit of the hosted providers.
inline constexpr std::size_t maxCharacters = 6000;
// A chunk's cleaned length must stay within 2/5 and 6/5 of its original length.
inline constexpr double lengthRatioLower = 0.4;
inline constexpr double lengthRatioUpper = 1.2;
// Chunks shorter than this skip the length ratio check.
inline constexpr std::size_t lengthGuardMinimum = 200;
// An item may grow to its length times 1.2, plus 20 characters.
inline constexpr double itemGrowthRatio = 1.2;
inline constexpr std::size_t itemGrowthSlack = 20;
inline constexpr std::string_view marker = "@@";

struct Piece {
    // The index of the turn the text comes from, counted from 0.
    std::size_t turn = 0;
    // Not empty; at most the limit's characters.
    std::string text;

    bool operator==(const Piece&) const = default;
};

struct Chunk {
    std::vector<Piece> pieces;

    // The characters of the pieces' texts; the message's markers do not count.
    std::size_t characters() const;
    // "@@1\n<text>\n@@2\n<text>", with no line feed at the end.
    std::string message() const;

    bool operator==(const Chunk&) const = default;
};

// Why an answer was rejected.
class Problem : public ErrorOf<Problem> {
public:
    enum class Kind { numbers, markerInText, length, grown, textOutsideItems };

    static Problem numbers(std::size_t expected, std::vector<std::uint32_t> got);
    static Problem markerInText(std::size_t item);
    static Problem length(std::int64_t perMille);
    static Problem grown(std::size_t item);
    static Problem textOutsideItems();

    Kind kind() const { return kind_; }
    // numbers: the pieces' count and the item numbers found, in order.
    std::size_t expected() const { return expected_; }
    const std::vector<std::uint32_t>& got() const { return got_; }
    // markerInText, grown: the item, from 1.
    std::size_t item() const { return item_; }
    // length: the cleaned length in thousandths of the original.
    std::int64_t perMille() const { return perMille_; }

    bool operator==(const Problem& other) const;

private:
    std::string describe() const;
    explicit Problem(Kind kind) : kind_(kind) {}

    Kind kind_;
    std::size_t expected_ = 0;
    std::vector<std::uint32_t> got_;
    std::size_t item_ = 0;
    std::int64_t perMille_ = 0;
};

// Every non-blank turn, trimmed and split; pieces in turn order. Throws
// std::invalid_argument when `limit` is 0.
std::vector<Piece> pieces(const std::vector<std::string>& turns, std::size_t limit);

// A text within the limit unchanged; a longer one cut at sentence ends, then at
// white space, then hard, and rejoined with single spaces into parts of at most
// `limit` characters. Throws std::invalid_argument when `limit` is 0.
std::vector<std::string> split(std::string_view text, std::size_t limit);

// Sentences end after ".", "!", "?" or "…" followed by white space; each trimmed,
// empty ones dropped.
std::vector<std::string> sentences(std::string_view text);

// Pieces in order into chunks of at most `limit` characters; never splits a piece.
std::vector<Chunk> pack(const std::vector<Piece>& pieces, std::size_t limit);

// The number a line "@@<1 to 9 ASCII digits>" announces (white space around allowed).
std::optional<std::uint32_t> itemNumber(std::string_view line);

// One cleaned text per item of the answer; throws Problem when there is text
// outside the items, the items are not numbered 1 to `count`, or an item holds
// the marker.
std::vector<std::string> parse(std::string_view answer, std::size_t count);

// Throws Problem::length when a chunk of at least 200 characters came back
// shorter than 0.4 or longer than 1.2 times its length.
void checkLength(const Chunk& original, const std::vector<std::string>& cleaned);

// Throws Problem::grown at the first item longer than its allowance.
void checkGrowth(const Chunk& original, const std::vector<std::string>& cleaned);

// parse, then checkLength, then checkGrowth.
std::vector<std::string> validate(std::string_view answer, const Chunk& chunk);

// One text per turn: the non-empty cleaned texts of its pieces joined with one
// space; empty for a turn that received none.
std::vector<std::string> assemble(std::size_t turnCount, const std::vector<Piece>& pieces,
                                  const std::vector<std::string>& cleaned);

}  // namespace ruvel::CleanupChunks
