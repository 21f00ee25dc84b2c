/*
 * Writes and reads the Exec value of a desktop entry and finds keys in its text. Two layers of
 * escapes lie on top of each other: the quoting of the argument inside, the string escapes of the
 * file outside. Writing applies them in that order and reading undoes them in reverse. For
 * example, the path /a$b is quoted as "/a\$b" and stands in the file as "/a\\$b".
 */
#include "Platform/DesktopEntry.h"

namespace ruvel {

namespace {

constexpr std::string_view quotedSpecials = "\"`$\\";

// The string escapes of the file undone: \s, \n, \t, \r and \\; any other
// backslash stays as written.
std::string unescapeString(std::string_view value) {
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end has no partner and is kept.
        if (value[i] != '\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        switch (value[i + 1]) {
        case 's': text += ' '; break;
        case 'n': text += '\n'; break;
        case 't': text += '\t'; break;
        case 'r': text += '\r'; break;
        case '\\': text += '\\'; break;
        default: text += value.substr(i, 2); break;
        }
        // Steps over the escaped character too, so that \\n reads as a backslash and an n, not as
        // a newline.
        ++i;
    }
    return text;
}

// "%%" becomes "%"; the other field codes expand to nothing, as they do for
// an entry started without files or addresses.
std::string expandFieldCodes(std::string_view command) {
    std::string text;
    for (std::size_t i = 0; i < command.size(); ++i) {
        if (command[i] != '%') {
            text += command[i];
        } else if (i + 1 < command.size()) {
            // The character after the percent sign is consumed whatever it is: "50%%" gives "50%",
            // "app %U" gives "app ", and a lone percent sign at the end vanishes.
            if (command[++i] == '%') text += '%';
        }
    }
    return text;
}

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    // Without this return, substr would be given npos as its start and throw on blank text.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::string desktopExecValue(std::string_view program) {
    std::string quoted = "\"";
    for (const char c : program) {
        if (quotedSpecials.find(c) != std::string_view::npos) quoted += '\\';
        quoted += c;
        if (c == '%') quoted += '%';
    }
    quoted += '"';
    std::string value;
    // The second pass runs over the finished quoting, so the backslashes added above are doubled
    // as well.
    for (const char c : quoted) {
        switch (c) {
        case '\\': value += "\\\\"; break;
        case '\n': value += "\\n"; break;
        case '\t': value += "\\t"; break;
        case '\r': value += "\\r"; break;
        default: value += c; break;
        }
    }
    return value;
}

std::optional<std::string> desktopExecProgram(std::string_view value) {
    // The file's escapes come off first, since the quoting underneath can be read only once its
    // own backslashes are single again.
    const std::string command = expandFieldCodes(unescapeString(value));
    std::size_t i = command.find_first_not_of(' ');
    if (i == std::string::npos) return std::nullopt;
    std::string program;
    if (command[i] != '"') {
        const std::size_t end = command.find(' ', i);
        // An unquoted program ends at the first space: "/usr/bin/app --x" gives "/usr/bin/app".
        return command.substr(i, end == std::string::npos ? std::string::npos : end - i);
    }
    for (++i; i < command.size(); ++i) {
        // Whatever follows the closing quote is arguments and is ignored. An empty pair of quotes
        // gives an empty program, not none.
        if (command[i] == '"') return program;
        if (command[i] == '\\' && i + 1 < command.size() && quotedSpecials.find(command[i + 1]) != std::string::npos) {
            ++i;
        }
        program += command[i];
    }
    return std::nullopt;
}

std::optional<std::string> desktopEntryValue(std::string_view entry, std::string_view key) {
    bool inGroup = false;
    while (!entry.empty()) {
        const std::size_t end = entry.find('\n');
        std::string_view line = entry.substr(0, end);
        // The last line may lack a newline. Adding 1 to npos would wrap to 0, remove nothing and
        // loop forever.
        entry.remove_prefix(end == std::string_view::npos ? entry.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.starts_with('[')) {
            // The header must match exactly, which is why a carriage return is taken off before
            // this test.
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inGroup || line.starts_with('#') || equals == std::string_view::npos) continue;
        // The split is at the first equals sign, so a value may contain more of them. The first
        // matching line wins, and a localized key such as Name[de] does not match Name.
        if (trimmed(line.substr(0, equals)) == key) return std::string(trimmed(line.substr(equals + 1)));
    }
    return std::nullopt;
}

}  // namespace ruvel
