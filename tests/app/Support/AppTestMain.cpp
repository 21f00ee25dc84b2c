// The one main of the application's test programs: GoogleTest over a
// QApplication, so that widgets, queued calls, timers and socket notifiers
// work as they do in the program.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>

#include "Platform/LoadedModule.h"

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    ruvel::preferFfmpegMediaBackend();
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
