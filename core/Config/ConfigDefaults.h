#pragma once
// The built-in constants of the configuration.

#include <cstdint>
#include <string_view>

namespace ruvel::Defaults {

// The Plaud developer API.
inline constexpr std::string_view apiBase = "https://platform.plaud.ai/developer/api";
// The Plaud sign-in page.
inline constexpr std::string_view authURL = "https://web.plaud.ai/platform/oauth";
// The OAuth client identifier (public: sign-in uses PKCE, no client secret).
// A placeholder until the Plaud developer platform issues one: RUVEL_CLIENT_ID
// sets the issued identifier.
inline constexpr std::string_view clientID = "client_5f0c6d1e-8a3b-4c2d-9e7f-1a2b3c4d5e6f";
// The loopback port of the sign-in callback.
inline constexpr std::uint16_t callbackPort = 8199;
// The program's reverse-DNS identifier: the old background agent's unit name
// and the log's subsystem.
inline constexpr std::string_view serviceLabel = "net.tovan.ruvel";

}  // namespace ruvel::Defaults
