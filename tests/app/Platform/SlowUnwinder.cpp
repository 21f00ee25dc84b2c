// The slow unwinder, in the application's test programs that play or record
// media or open a bus connection. With the fast one, a stack ends at its first
// frame in a library built without frame pointers (libavutil's av_malloc, an
// unnamed function of libdbus, QtDBus or QtCore), short of the frame a rule of
// Suppressions.cpp names; the slow one follows it there. It makes every
// allocation slower, so the other programs go without.
#include <cstdlib>

#include "Base/Sanitizers.h"

extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

#ifdef RUVEL_ADDRESS_SANITIZER
// The unwinder of libgcc allocates under its own lock when it first reads
// frames registered at run time, and here each allocation unwinds: the thread
// waits on itself for good. Mesa's software OpenGL registers the frames of each
// shader it compiles, as Qt converts a video frame to an image with OpenGL.
// The test programs convert on the processor, as the program does
// (Support/AppTestMain.cpp); without OpenGL here, no other context of the
// process compiles a shader either.
[[gnu::constructor]] static void convertPicturesWithoutOpenGL() { setenv("QT_XCB_GL_INTEGRATION", "none", 0); }
#endif
