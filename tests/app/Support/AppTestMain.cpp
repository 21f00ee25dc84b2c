// The one main of the application's test programs: GoogleTest over a
// QApplication, so that widgets, queued calls, timers and socket notifiers
// work as they do in the program, which draws in raster alone: a video's
// picture too is converted on the processor, never in an OpenGL context of
// the engine's thread (whose first picture compiles the driver's shaders: on
// a busy machine the thread then stood still for seconds).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>

#include "Platform/LoadedModule.h"

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    ruvel::preferFfmpegMediaBackend();
    QApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
