/*
 * Checks that a numeric stream code can be read back from a stored exception, and that foreign
 * exceptions and an empty pointer give no code instead of an error.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>

#include "Base/FileSystemError.h"
#include "Record/ScreenCaptureError.h"

namespace ruvel {
namespace {

TEST(ScreenCaptureError, OnlyAScreenCaptureErrorCarriesAStreamErrorCode) {
    EXPECT_EQ(
        streamErrorCode(std::make_exception_ptr(ScreenCaptureError(ScreenCaptureError::userDeclined, "declined"))),
        -3801);
    EXPECT_EQ(streamErrorCode(std::make_exception_ptr(ScreenCaptureError(ScreenCaptureError::sourceGone, "gone"))),
              -3815);
    EXPECT_EQ(streamErrorCode(std::make_exception_ptr(ScreenCaptureError(ScreenCaptureError::failed, "lost"))), -3821);
    // ENOMEM is a number too, but a system error code must not be mistaken for a stream code.
    EXPECT_EQ(streamErrorCode(std::make_exception_ptr(FileSystemError("shmget", ENOMEM))), std::nullopt);
    EXPECT_EQ(streamErrorCode(std::make_exception_ptr(std::runtime_error("foreign"))), std::nullopt);
    EXPECT_EQ(streamErrorCode(nullptr), std::nullopt);
}

}  // namespace
}  // namespace ruvel
