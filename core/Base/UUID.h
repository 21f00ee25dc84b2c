#pragma once
// Random (version 4) UUIDs in their canonical text form, drawn from the
// system random source (fails only as SystemRandom.h says).

#include <string>

namespace ruvel {

// 36 characters: groups of 8, 4, 4, 4 and 12 upper-case hex digits joined by "-".
std::string randomUUIDString();

}  // namespace ruvel
