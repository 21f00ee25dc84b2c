#pragma once
// The texts of the dialog that asks before recordings move to the Trash:
// one recording, or any other count (also 0). Pure; nothing fails.

#include <cstdint>
#include <string>
#include <string_view>

namespace ruvel::DeleteConfirmation {

// "Move 1 recording to the Trash?", "Move <n> recordings to the Trash?".
std::string title(std::int64_t count);
std::string_view message(std::int64_t count);

}  // namespace ruvel::DeleteConfirmation
