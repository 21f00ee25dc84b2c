/*
 * Rethrows the held exception so that a catch clause can tell its type; a null pointer must never
 * be rethrown.
 */
#include "Record/ScreenCaptureError.h"

namespace ruvel {

std::optional<std::int64_t> streamErrorCode(const std::exception_ptr& error) {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const ScreenCaptureError& captureError) {
        return captureError.code();
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace ruvel
