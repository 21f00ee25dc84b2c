#pragma once
// The freedesktop.org Desktop Entry format, as far as an autostart entry
// needs it: the Exec value that runs one program, quoted so that no
// character of its path means anything but itself, the program such a value
// runs, and a key's value in the [Desktop Entry] group. Pure functions;
// nothing here fails.

#include <optional>
#include <string>
#include <string_view>

namespace ruvel {

// The Exec value for `program` with no arguments, as written in the file: one
// argument in double quotes with `"`, `` ` ``, `$` and `\` escaped by a
// backslash and `%` doubled, then the string escapes of the file (a
// backslash doubled, newline, tab and carriage return as \n, \t, \r).
std::string desktopExecValue(std::string_view program);

// The program an Exec value runs (its first argument), both layers of
// escapes undone; none when the value holds no argument or an unclosed quote.
std::optional<std::string> desktopExecProgram(std::string_view value);

// The value of `key` in the [Desktop Entry] group of `entry`, as written
// (spaces around "=" dropped); none without one.
std::optional<std::string> desktopEntryValue(std::string_view entry, std::string_view key);

}  // namespace ruvel
