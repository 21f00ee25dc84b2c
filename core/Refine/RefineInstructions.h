#pragma once
// The two fixed system instructions sent with every cleanup chunk and every
// summary request, with their one placeholder "{language}" filled by the
// English name of the transcript's language. Pure functions; none fails.

#include <optional>
#include <string>
#include <string_view>

namespace ruvel::RefineInstructions {

// Both hold "{language}" twice; the cleanup text also asks for the "@@<number>"
// items that the cleanup chunks send and check.
extern const std::string_view cleanupTemplate;
extern const std::string_view summaryTemplate;

inline constexpr std::string_view placeholder = "{language}";
// Stands in for the name when no usable language code is known.
inline constexpr std::string_view unknownLanguage = "the language of the transcript";

// The English display name of a language code ("cs" gives "Czech"), white
// space around the code ignored; the fallback phrase for a missing or blank
// code; the trimmed code itself when it names no known language.
std::string languageName(std::optional<std::string_view> code);

std::string cleanup(std::optional<std::string_view> language);
std::string summary(std::optional<std::string_view> language);

}  // namespace ruvel::RefineInstructions
