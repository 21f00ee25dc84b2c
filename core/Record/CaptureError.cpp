/*
 * Words each kind of capture failure; the constructor calls describe before its own members exist,
 * so the values come in as arguments.
 */
#include "Record/CaptureError.h"

namespace ruvel {

std::string CaptureError::describe(Kind kind, const std::string& operation, std::int32_t code) {
    switch (kind) {
    case Kind::status: return operation + " failed with status " + std::to_string(code);
    case Kind::noMicrophone: return "no default input device";
    case Kind::noTap: return "the process tap was not made";
    case Kind::noAggregateDevice: return "the aggregate device was not made";
    }
    return {};
}

}  // namespace ruvel
