#pragma once
// The pane the main window shows, stored by its case name, with the title the
// sidebar gives it.

#include <array>
#include <string_view>
#include <utility>

#include "Base/EnumTable.h"

namespace ruvel {

enum class MainPane { overview, recordings, settings, diagnostics };

// toRaw, fromRaw (exact match) and allCases in declaration order.
inline constexpr EnumTable mainPaneTable{std::array{
    std::pair{MainPane::overview, std::string_view("overview")},
    std::pair{MainPane::recordings, std::string_view("recordings")},
    std::pair{MainPane::settings, std::string_view("settings")},
    std::pair{MainPane::diagnostics, std::string_view("diagnostics")},
}};

inline constexpr EnumTable mainPaneTitleTable{std::array{
    std::pair{MainPane::overview, std::string_view("Overview")},
    std::pair{MainPane::recordings, std::string_view("Recordings")},
    std::pair{MainPane::settings, std::string_view("Settings")},
    std::pair{MainPane::diagnostics, std::string_view("Diagnostics")},
}};

constexpr std::string_view title(MainPane pane) { return mainPaneTitleTable.toRaw(pane); }

}  // namespace ruvel
