/*
 * Builds folder names from start times and takes them apart again. The first space in a leaf is
 * the border between identity and suffix, and leaf, identity and suffix all depend on it, so an
 * identity must not contain a space.
 */
#include "Archive/ArchiveLayout.h"

namespace ruvel::ArchiveLayout {

namespace {

// Pads with zeros on the left, so 7 in width 2 gives "07"; a value wider than the width is written
// whole.
void appendPadded(std::string& out, int value, std::size_t width) {
    std::string digits = std::to_string(value);
    if (digits.size() < width) out.append(width - digits.size(), '0');
    out += digits;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string folderRelativePath(Timestamp startAt, const TimeZone& zone, std::int64_t n) {
    LocalTime local = localTime(startAt, zone);
    // The scan reads four-digit years only. The last instants of year 9999
    // round up into 10000 as a double, and a zone east of UTC carries them
    // there too: they are filed under the last minute the scan reads.
    if (local.year > 9999) local = LocalTime{9999, 12, 31, 23, 59, 0};
    std::string year, month;
    appendPadded(year, local.year, 4);
    appendPadded(month, local.month, 2);
    // A local start of 2024-03-05 09:07 with n = 2 ends as "2024/03/2024-03-05_0907-2"; with n = 1
    // the "-2" is left off.
    std::string path = year + "/" + month + "/" + year + "-" + month + "-";
    appendPadded(path, local.day, 2);
    path += '_';
    appendPadded(path, local.hour, 2);
    appendPadded(path, local.minute, 2);
    if (n >= 2) path.append("-").append(std::to_string(n));
    return path;
}

// Without a space, find gives npos and substr takes the whole leaf. The view points into the
// caller's text.
std::string_view identity(std::string_view leaf) { return leaf.substr(0, leaf.find(' ')); }

std::optional<std::string_view> suffix(std::string_view leaf) {
    std::size_t space = leaf.find(' ');
    if (space == std::string_view::npos || space + 1 == leaf.size()) return std::nullopt;
    return leaf.substr(space + 1);
}

std::string leaf(std::string_view identity, std::optional<std::string_view> suffix) {
    std::string out(identity);
    if (suffix && !suffix->empty()) {
        out += ' ';
        out += *suffix;
    }
    return out;
}

bool isIdentity(std::string_view text) {
    if (text.size() < 15) return false;
    for (std::size_t i = 0; i < 15; ++i) {
        // The pattern for the first 15 characters, where '0' stands for any digit.
        char expected = i == 4 || i == 7 ? '-' : i == 10 ? '_' : '0';
        if (expected == '0' ? !isDigit(text[i]) : text[i] != expected) return false;
    }
    if (text.size() == 15) return true;
    // A dash needs at least one digit after it, so 16 characters are never an identity.
    if (text.size() < 17 || text[15] != '-') return false;
    for (std::size_t i = 16; i < text.size(); ++i) {
        if (!isDigit(text[i])) return false;
    }
    return true;
}

std::string stagingName(std::string_view id) { return std::string(".").append(id).append(".new"); }

}  // namespace ruvel::ArchiveLayout
