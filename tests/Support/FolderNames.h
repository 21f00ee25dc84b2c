#pragma once
// Names a recording's folder can have, as the archive makes them from titles
// in any language: letters beyond ASCII of every kind, and the characters an
// address treats specially. Every place that hands a recording's path to a
// library or another program is tried with each.

#include <string>
#include <vector>

namespace ruvel::test {

struct FolderName {
    const char* kind;
    std::string name;
};

inline const std::vector<FolderName> folderNames = {
    {"plain ASCII", "2025-03-14_0930 Budget plain"},
    {"an accent", "2025-03-14_0930 Café"},
    {"Czech", "2025-03-14_0930 Porada – příští kroky, úkoly"},
    {"German", "2025-03-14_0930 Kickoff Müller"},
    {"CJK", "2025-03-14_0930 会议记录 회의 議事録"},
    {"an emoji", "2025-03-14_0930 Budget 😀"},
    {"right to left", "2025-03-14_0930 اجتماع الفريق שלום"},
    {"a percent sign", "2025-03-14_0930 100% done"},
    {"an escape that is none", "2025-03-14_0930 a%20b%C3%A9 %zz"},
    {"a hash", "2025-03-14_0930 Take #2"},
    {"a question mark", "2025-03-14_0930 Why? Because"},
    {"a plus", "2025-03-14_0930 C++ and a+b"},
    {"spaces", "2025-03-14_0930 spaces & more, semi;colon"},
};

}  // namespace ruvel::test
