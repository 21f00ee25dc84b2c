#include "Status/LocalTimeText.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "Base/DecimalText.h"

namespace ruvel {

namespace {

// As the POSIX English locale abbreviates them.
constexpr std::array<std::string_view, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

std::string localTimeText(Timestamp time, Timestamp now, const TimeZone& timeZone) {
    const LocalTime at = localTime(time, timeZone);
    std::string text = twoDigits(at.hour) + ":" + twoDigits(at.minute);
    if (at.sameDay(localTime(now, timeZone))) return text;
    // ICU gives 0 for a field it cannot deliver; the clamp keeps the index inside the table.
    const std::string_view month = months[std::size_t(std::clamp(at.month, 1, 12) - 1)];
    return std::to_string(at.day) + " " + std::string(month) + " " + text;
}

}  // namespace ruvel
