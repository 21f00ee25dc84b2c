/*
 * Checks the exact texts that CaptureError gives for its own kinds, and the text its static code
 * function derives from an arbitrary exception.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "Base/FileSystemError.h"
#include "Record/CaptureError.h"

namespace ruvel {
namespace {

TEST(CaptureError, Texts) {
    EXPECT_EQ(CaptureError::status("pa_stream_connect_record", -50).description(),
              "pa_stream_connect_record failed with status -50");
    EXPECT_EQ(CaptureError::noMicrophone().description(), "no default input device");
    EXPECT_EQ(CaptureError::noTap().description(), "the process tap was not made");
    EXPECT_EQ(CaptureError::noAggregateDevice().description(), "the aggregate device was not made");
}

TEST(CaptureError, CodeOfAnyError) {
    EXPECT_EQ(CaptureError::code(CaptureError::status("pa_context_connect", 6)),
              "pa_context_connect failed with status 6");
    // The expected text comes from an equal error, so this ties code to description without fixing
    // the system's wording for ENOENT.
    EXPECT_EQ(CaptureError::code(FileSystemError("open", ENOENT)), FileSystemError("open", ENOENT).description());
    // An exception of neither kind falls back to its what() text.
    EXPECT_EQ(CaptureError::code(std::runtime_error("broken")), "broken");
}

}  // namespace
}  // namespace ruvel
