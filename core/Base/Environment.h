#pragma once
// The process environment as the configuration reads it, passed around as a
// map so tests never touch the real one. A variable counts only when it is
// present with a non-empty value.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ruvel {

using Environment = std::map<std::string, std::string, std::less<>>;

namespace EnvironmentKey {
inline constexpr std::string_view home = "RUVEL_HOME";            // the application folder
inline constexpr std::string_view settingsFile = "RUVEL_CONFIG";  // the settings file; must exist
inline constexpr std::string_view apiBase = "RUVEL_API_BASE";     // the Plaud API base
inline constexpr std::string_view authURL = "RUVEL_AUTH_URL";     // the sign-in page
inline constexpr std::string_view clientID = "RUVEL_CLIENT_ID";   // the OAuth client identifier
inline constexpr std::string_view elevenLabsKey = "ELEVEN_LABS_API_KEY";
inline constexpr std::string_view debug = "RUVEL_DEBUG";  // "1" turns the developer's mode on
inline constexpr std::string_view scheduler = "RUVEL_SCHEDULER";  // "1" or "0" turns the sync timer on or off
// Whole seconds that replace the sync interval, for tests.
inline constexpr std::string_view testIntervalSeconds = "RUVEL_TEST_INTERVAL_SECONDS";
// Where the XDG base directories put the application folder.
inline constexpr std::string_view dataHome = "XDG_DATA_HOME";
// Where the XDG base directories put the user's configuration (autostart entries).
inline constexpr std::string_view configHome = "XDG_CONFIG_HOME";
inline constexpr std::string_view userHome = "HOME";
}  // namespace EnvironmentKey

// The variable's value when present and not empty.
std::optional<std::string> environmentValue(const Environment& environment, std::string_view name);

// A copy of this process's environment.
Environment processEnvironment();

// $HOME when it is set and absolute, else the password database's entry for
// the current user; "/" when neither gives one.
std::filesystem::path currentUserHome(const Environment& environment);

}  // namespace ruvel
