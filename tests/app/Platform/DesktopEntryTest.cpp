/*
 * Checks the text side of desktop entries: a program path turned into an Exec value, the program
 * read back out of such a value, and the lookup of a key in an entry's text. The first two must
 * undo each other for every path in the first table.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Platform/DesktopEntry.h"

namespace ruvel {
namespace {

TEST(DesktopEntry, AProgramIsQuotedSoThatEveryCharacterStandsForItself) {
    struct Case {
        std::string program;
        std::string value;  // as written in the file
    };
    // Two layers of escaping add up. Quoting puts a backslash before a quote, a dollar sign or a
    // backtick, and the file format then doubles that backslash. A backslash in the path becomes
    // two and then four, and a percent sign is doubled.
    const Case cases[] = {
        {"/usr/bin/ruvel", R"("/usr/bin/ruvel")"},
        {"/opt/my app/ruvel", R"("/opt/my app/ruvel")"},
        {R"(/opt/a"b/ruvel)", R"("/opt/a\\"b/ruvel")"},
        {"/opt/$(rm -rf ~)/ruvel", R"("/opt/\\$(rm -rf ~)/ruvel")"},
        {"/opt/`id`/ruvel", R"("/opt/\\`id\\`/ruvel")"},
        {R"(/opt/back\slash/ruvel)", R"("/opt/back\\\\slash/ruvel")"},
        {"/opt/100%f/ruvel", R"("/opt/100%%f/ruvel")"},
        {"/opt/new\nline\tand\rreturn/ruvel", R"("/opt/new\nline\tand\rreturn/ruvel")"},
        {"/opt/;& |'/ruvel", R"("/opt/;& |'/ruvel")"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.program);
        EXPECT_EQ(desktopExecValue(row.program), row.value);
        EXPECT_EQ(desktopExecProgram(row.value), row.program);
    }
}

TEST(DesktopEntry, TheProgramOfAnExecValue) {
    struct Case {
        std::string value;
        std::optional<std::string> program;
    };
    // The file's escapes are undone before the quotes are read. So \s turns into a space that ends
    // an unquoted program at /opt/a, and \\" turns into an escaped quote, which leaves the value
    // unclosed.
    const Case cases[] = {
        {"/usr/bin/ruvel", "/usr/bin/ruvel"},
        {"ruvel --hidden %U", "ruvel"},
        {R"(  "/opt/my app/ruvel" %f)", "/opt/my app/ruvel"},
        {R"("/opt/a\b/ruvel")", R"(/opt/a\b/ruvel)"},
        {R"("/opt/\\\\n/ruvel")", R"(/opt/\n/ruvel)"},
        {R"(/opt/a\sb)", "/opt/a"},
        {R"("/opt/unclosed)", std::nullopt},
        {R"("/opt/escaped\\")", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(desktopExecProgram(row.value), row.program);
    }
}

TEST(DesktopEntry, KeysAreReadFromTheDesktopEntryGroupOnly) {
    // Hidden stands before the group, in a comment and in a later group, so it must not be found.
    // Name[de] does not answer for Name.
    const std::string entry =
        "# Exec=/comment\r\n"
        "Hidden=outside\n"
        "[Desktop Entry]\r\n"
        "Type=Application\n"
        "# Hidden=true\n"
        "Exec = \"/usr/bin/ruvel\"  \n"
        "Name[de]=Ruvel DE\n"
        "X-GNOME-Autostart-enabled=false\r\n"
        "[Desktop Action quit]\n"
        "Hidden=true\n";
    EXPECT_EQ(desktopEntryValue(entry, "Exec"), "\"/usr/bin/ruvel\"");
    EXPECT_EQ(desktopEntryValue(entry, "X-GNOME-Autostart-enabled"), "false");
    EXPECT_EQ(desktopEntryValue(entry, "Name"), std::nullopt);
    EXPECT_EQ(desktopEntryValue(entry, "Hidden"), std::nullopt);
    EXPECT_EQ(desktopEntryValue(entry, "Type"), "Application");
    EXPECT_EQ(desktopEntryValue("", "Type"), std::nullopt);
}

}  // namespace
}  // namespace ruvel
