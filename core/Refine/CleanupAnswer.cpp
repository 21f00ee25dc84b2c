// Reading a model's cleanup answer back: items, their numbering and lengths.
#include <algorithm>
#include <cmath>
#include <span>

#include "Base/Text.h"
#include "Refine/CleanupChunks.h"

namespace ruvel::CleanupChunks {

namespace {

bool isBlank(std::string_view line) { return trimmedWhitespace(line).empty(); }

// Only a carriage return directly before a line feed goes; others stay. "a\r\r\nb" becomes
// "a\r\nb".
std::string withoutCarriageReturnLineFeeds(std::string_view answer) {
    std::string out;
    out.reserve(answer.size());
    for (std::size_t i = 0; i < answer.size(); ++i) {
        if (answer[i] == '\r' && i + 1 < answer.size() && answer[i + 1] == '\n') continue;
        out += answer[i];
    }
    return out;
}

// The lines are views into `text`, which must outlive them. There is one line more than line
// feeds: "a\n" gives "a" and "", and an empty text gives one empty line.
std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Catches what the removal above leaves: the second carriage return of "\r\r\n", or one at
        // the very end of the text.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) return lines;
        start = end + 1;
    }
}

// The opening fence may carry a language tag, as in "```text"; the closing one must stand alone.
bool isFenceOpening(std::string_view line) { return trimmedWhitespace(line).starts_with("```"); }
bool isFenceClosing(std::string_view line) { return trimmedWhitespace(line) == "```"; }

std::size_t charactersOf(const std::vector<std::string>& texts) {
    std::size_t sum = 0;
    for (const std::string& text : texts) sum += graphemeCount(text);
    return sum;
}

}  // namespace

std::optional<std::uint32_t> itemNumber(std::string_view line) {
    const std::string_view trimmed = trimmedWhitespace(line);
    if (!trimmed.starts_with(marker)) return std::nullopt;
    const std::string_view digits = trimmed.substr(marker.size());
    // Nine digits give at most 999999999, which fits 32 bits, so the sum below cannot overflow.
    // Leading zeros count as digits: "@@007" is 7.
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    std::uint32_t number = 0;
    for (char digit : digits) {
        if (digit < '0' || digit > '9') return std::nullopt;
        number = number * 10 + static_cast<std::uint32_t>(digit - '0');
    }
    return number;
}

std::vector<std::string> parse(std::string_view answer, std::size_t count) {
    // `all` and `lines` view this string, so it must live until the bodies are copied out.
    const std::string text = withoutCarriageReturnLineFeeds(answer);
    std::vector<std::string_view> all = linesOf(text);
    std::span<const std::string_view> lines(all);
    while (!lines.empty() && isBlank(lines.front())) lines = lines.subspan(1);
    while (!lines.empty() && isBlank(lines.back())) lines = lines.first(lines.size() - 1);
    // At least two lines, or a lone "```" would count as both opening and closing. Blank lines are
    // cut first because only the outermost lines are tested.
    if (lines.size() >= 2 && isFenceOpening(lines.front()) && isFenceClosing(lines.back())) {
        lines = lines.subspan(1, lines.size() - 2);
    }

    std::vector<std::uint32_t> numbers;
    std::vector<std::string> bodies;
    for (std::string_view line : lines) {
        // A line such as "@@1 Hello" announces no item: it falls through as text, and its marker
        // is refused further down.
        if (const auto number = itemNumber(line)) {
            numbers.push_back(*number);
            bodies.emplace_back();
            continue;
        }
        if (bodies.empty()) {
            if (isBlank(line)) continue;
            throw Problem::textOutsideItems();
        }
        // Each line ends with a line feed; the item's trimming drops the last one.
        bodies.back().append(line);
        bodies.back() += '\n';
    }

    // The numbers must be exactly 1 to `count` in order, so gaps, duplicates and swaps all fail:
    // 1, 3, 2 stops at k = 1, where 3 is not 2. Past this check, `bodies[k]` is the text of item k
    // + 1.
    bool numbered = numbers.size() == count;
    for (std::size_t k = 0; numbered && k < numbers.size(); ++k) numbered = numbers[k] == k + 1;
    if (!numbered) throw Problem::numbers(count, std::move(numbers));

    std::vector<std::string> cleaned;
    cleaned.reserve(bodies.size());
    for (std::size_t k = 0; k < bodies.size(); ++k) {
        std::string item(trimmedWhitespace(bodies[k]));
        // The marker is refused anywhere in the text, not just at a line's start. An item without
        // text is kept as an empty string, so that positions still match the pieces.
        if (item.find(marker) != std::string::npos) throw Problem::markerInText(k + 1);
        cleaned.push_back(std::move(item));
    }
    return cleaned;
}

void checkLength(const Chunk& original, const std::vector<std::string>& cleaned) {
    const std::size_t n = original.characters();
    // Also keeps the division below away from zero. Both ratio bounds are inclusive; 1000
    // characters that come back as 1300 are reported as 1300 per mille.
    if (n < lengthGuardMinimum) return;
    const double ratio = static_cast<double>(charactersOf(cleaned)) / static_cast<double>(n);
    if (ratio >= lengthRatioLower && ratio <= lengthRatioUpper) return;
    throw Problem::length(std::llround(ratio * 1000.0));
}

// Works item by item, because the chunk's total can look right while one item has taken over text
// that another lost.
void checkGrowth(const Chunk& original, const std::vector<std::string>& cleaned) {
    const std::size_t items = std::min(original.pieces.size(), cleaned.size());
    for (std::size_t k = 0; k < items; ++k) {
        const std::size_t n = graphemeCount(original.pieces[k].text);
        // The product is truncated before the slack is added: 13 characters give 15.6, so 15 + 20
        // = 35 are allowed and 36 are refused.
        const auto allowance = static_cast<std::size_t>(static_cast<double>(n) * itemGrowthRatio) + itemGrowthSlack;
        if (graphemeCount(cleaned[k]) > allowance) throw Problem::grown(k + 1);
    }
}

std::vector<std::string> validate(std::string_view answer, const Chunk& chunk) {
    // Must come first: it ensures one text per piece, and the growth check pairs the two by
    // position.
    std::vector<std::string> cleaned = parse(answer, chunk.pieces.size());
    checkLength(chunk, cleaned);
    checkGrowth(chunk, cleaned);
    return cleaned;
}

std::vector<std::string> assemble(std::size_t turnCount, const std::vector<Piece>& pieces,
                                  const std::vector<std::string>& cleaned) {
    std::vector<std::string> turns(turnCount);
    const std::size_t count = std::min(pieces.size(), cleaned.size());
    for (std::size_t k = 0; k < count; ++k) {
        // Skipping empty texts avoids doubled spaces, and the range test keeps a piece's turn from
        // indexing past `turns`. Turns 0, 0, 2 with "A", "", "C" give "A", "", "C" for three
        // turns.
        if (cleaned[k].empty() || pieces[k].turn >= turnCount) continue;
        std::string& turn = turns[pieces[k].turn];
        if (!turn.empty()) turn += ' ';
        turn += cleaned[k];
    }
    return turns;
}

}  // namespace ruvel::CleanupChunks
