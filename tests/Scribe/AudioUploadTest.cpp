/*
 * Checks how an upload's extension is taken from its path and how a content type is then looked up
 * from it. Each row feeds the result of uploadExtension into mimeType, and an unusable extension
 * becomes "bin" with the generic type.
 */
#include <gtest/gtest.h>

#include "Scribe/AudioUpload.h"

namespace ruvel {
namespace {

TEST(AudioUpload, NamesTheFileByItsExtensionAndTypesIt) {
    struct Case {
        const char* file;
        const char* extension;
        const char* type;
    };
    // The rows mark the limits: five characters ("mpeg4") are kept and six are not, and a dash, a
    // space or a non-ASCII letter spoils the extension. A dot that opens the file name or sits in
    // a folder name starts none.
    const Case cases[] = {
        {"/a/rec.ogg", "ogg", "audio/ogg"},
        {"/a/rec.opus", "opus", "audio/ogg"},
        {"/a/rec.MP3", "mp3", "audio/mpeg"},
        {"/a/rec.M4a", "m4a", "audio/mp4"},
        {"/a/rec.wav", "wav", "audio/wav"},
        {"/a/rec.flac", "flac", "audio/flac"},
        {"/a/rec.aiff", "aiff", "application/octet-stream"},
        {"/a/rec.mpeg4", "mpeg4", "application/octet-stream"},
        {"/a/rec.tar.ogg", "ogg", "audio/ogg"},
        {"/a/rec", "bin", "application/octet-stream"},
        {"/a/rec.", "bin", "application/octet-stream"},
        {"/a/.ogg", "bin", "application/octet-stream"},
        {"/a/rec.abcdef", "bin", "application/octet-stream"},
        {"/a/rec.m-4", "bin", "application/octet-stream"},
        {"/a/rec.og g", "bin", "application/octet-stream"},
        {"/a/rec.\xc3\xb6gg", "bin", "application/octet-stream"},
        {"/a.ogg/rec", "bin", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(uploadExtension(c.file), c.extension) << c.file;
        EXPECT_EQ(mimeType(uploadExtension(c.file)), c.type) << c.file;
    }
    // The table compares exactly: callers hand over lower case.
    EXPECT_EQ(mimeType("OGG"), "application/octet-stream");
}

}  // namespace
}  // namespace ruvel
