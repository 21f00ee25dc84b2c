#pragma once
// A time of day as the status texts show it, in a given zone on the
// Gregorian calendar: "09:05" on the day of `now`, "7 Mar 09:05" on any
// other day, with English month abbreviations whatever the locale. Never fails.

#include <string>

#include "Time/TimeZone.h"
#include "Time/Timestamp.h"

namespace ruvel {

std::string localTimeText(Timestamp time, Timestamp now, const TimeZone& timeZone);

}  // namespace ruvel
