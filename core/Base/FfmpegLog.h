#pragma once
// FFmpeg's log is one for the process, whichever module loads FFmpeg's
// libraries (the player, the movie writer, the screen scaler, the on-device
// speech engine). Its lines go to the program's log under the category
// "ffmpeg", at debug level, never to the terminal; lines more verbose than
// FFmpeg's info level are dropped. A line reads as FFmpeg wrote it, prefix,
// words and numbers, with every string it fills in written as a private
// argument unless it is one of FFmpeg's own names (a library's, a codec's,
// a format's: short lowercase ASCII without spaces or slashes): strings are
// where the names of a user's files, the titles and other tags of
// recordings arrive.
// The core links no FFmpeg: each module passes its libavutil's two functions
// before it first uses FFmpeg. The first call installs the route for the
// process, later calls (from any module, on any thread) do nothing, and
// FFmpeg's default, which writes to the terminal, is never put back. Never
// fails.

#include <cstdarg>

#include "Base/Log.h"

namespace ruvel {

namespace Log {
// FFmpeg's own lines: the library's, not one of the program's areas above.
inline constexpr Logger ffmpeg{"ffmpeg"};
}  // namespace Log

using FfmpegLogCallback = void (*)(void* object, int level, const char* format, va_list arguments);

// libavutil's av_log_set_callback and av_log_format_line2.
struct FfmpegLogFunctions {
    void (*setCallback)(FfmpegLogCallback callback);
    int (*formatLine)(void* object, int level, const char* format, va_list arguments, char* line, int size,
                      int* printPrefix);
};

void routeFfmpegLog(const FfmpegLogFunctions& functions);

// libx265's tables are one for the process as well: x265_cleanup frees them,
// and no open encoder may see it. So the count of open libx265 encoders lives
// here, in the core, of which a program holds one copy, and every copy of the
// movie code counts with it (the program's module, and a test's own copy
// beside the module it loads). A closing encoder's `freeTables` runs when it
// was the last one open; an encoder opening meanwhile waits for it. Never fails.
void x265EncoderOpens();
void x265EncoderCloses(void (*freeTables)());

}  // namespace ruvel
