#include <gtest/gtest.h>

#include <QTest>
#include <chrono>
#include <memory>

#include "Detail/PlayerPicture.h"
#include "Platform/LoadedModule.h"
#include "Support/MovieRecording.h"
#include "Support/PulseDaemon.h"
#include "Support/Render.h"
#include "Support/RunUntil.h"
#include "Support/TempDir.h"
#include "Support/TestServices.h"
#include "movie/FfmpegMovie.h"

namespace ruvel {
namespace {

using namespace std::chrono_literals;

TEST(PlayerPicture, FitsThePictureByItsAspect) {
    EXPECT_EQ(fitted({320, 180}, QRectF(0, 0, 640, 480)), QRectF(0, 60, 640, 360));
    EXPECT_EQ(fitted({180, 320}, QRectF(0, 0, 640, 320)), QRectF(230, 0, 180, 320));
    EXPECT_EQ(fitted({0, 0}, QRectF(0, 0, 640, 320)), QRectF());
}

// A movie of 320x180 as the recorder writes it, `seconds` long.
void writeRecordersMovie(const std::filesystem::path& movie, double seconds) {
    test::MovieRecording recording(FfmpegMovie::makeSink, movie, {320, 180});
    recording.stretch(7'000'000'000, seconds);
    ASSERT_TRUE(recording.writer().finish());
}

// The movie of a recording with video plays into the picture: its frames
// are painted, fitted on black.
TEST(PlayerPicture, ShowsTheFramesOfARecordersMovie) {
    const test::PulseDaemon& daemon = test::programPulseDaemon();
    RUVEL_NEED_SERVICE(daemon.running(), "no PulseAudio daemon: " + daemon.failure());
    test::TempDir temp;
    const std::filesystem::path movie = temp / "movie.mov";
    ASSERT_NO_FATAL_FAILURE(writeRecordersMovie(movie, 3));
    Player player(loadedMediaEngine(playerModule));
    {
        PlayerPicture picture(player);
        picture.resize(320, 240);
        picture.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&picture));
        player.load(movie, 0, true);
        ASSERT_TRUE(test::runUntil([&] { return !picture.frame().isNull() || player.failed.get(); }, 30s));
        EXPECT_EQ(picture.frame().size(), QSize(320, 180));
        const QImage drawn = test::render(picture, Qt::white);
        EXPECT_EQ(drawn.pixelColor(5, 5), QColor(Qt::black)) << "the bar above the picture";
        EXPECT_EQ(drawn.pixelColor(5, 235), QColor(Qt::black)) << "the bar below it";
        const QRect ink = test::inkBounds(drawn, Qt::black);
        EXPECT_FALSE(ink.isNull());
        EXPECT_TRUE(QRect(0, 30, 320, 180).contains(ink)) << "the picture only between the bars";
        player.stop();
    }
    player.load(movie, 0, false);
    EXPECT_TRUE(test::runUntil([&] { return player.duration.get() > 0; }, 30s))
        << "the player goes on without the picture it showed in";
}

// A movie of a recorder played past its start and paused there, in a shown picture.
class PausedPicture : public testing::Test {
protected:
    void SetUp() override {
        RUVEL_NEED_SERVICE(daemon.running(), "no PulseAudio daemon: " + daemon.failure());
        ASSERT_NO_FATAL_FAILURE(writeRecordersMovie(movie, 4));
        picture.resize(320, 240);
        picture.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&picture));
        player.load(movie, 1, true);
        ASSERT_TRUE(test::runUntil([&] { return player.time.get() > 1.5 || player.failed.get(); }, 30s));
        ASSERT_FALSE(player.failed.get());
        player.pause();
        ASSERT_TRUE(test::runUntil([&] { return !picture.frame().isNull(); }, 30s));
    }
    void TearDown() override { player.stop(); }

    // Whether the picture is drawn, fitted, at each of `sizes` it is resized to.
    void drawnAt(std::initializer_list<QSize> sizes) {
        for (const QSize size : sizes) {
            picture.resize(size);
            const QImage drawn = test::render(picture, Qt::white);
            ASSERT_EQ(drawn.size(), size);
            EXPECT_EQ(test::inkBounds(drawn, Qt::black), fitted({320, 180}, QRectF(QPointF(), QSizeF(size))).toRect())
                << size.width() << "x" << size.height() << ": the paused picture, fitted to the new size";
        }
    }

    const test::PulseDaemon& daemon = test::programPulseDaemon();
    test::TempDir temp;
    const std::filesystem::path movie = temp / "movie.mov";
    Player player{loadedMediaEngine(playerModule)};
    PlayerPicture picture{player};
};

// No new picture comes while paused: a resize draws the one it has again.
TEST_F(PausedPicture, StaysThroughAResize) {
    EXPECT_EQ(test::inkBounds(test::render(picture, Qt::white), Qt::black), QRect(0, 30, 320, 180))
        << "the picture between the bars";
    drawnAt({QSize(640, 360), QSize(200, 300)});
}

// A minimised window hides the picture, as a plain hide does; shown again, it
// still has the paused picture to draw at its next size.
TEST_F(PausedPicture, StaysThroughAHideAndAResize) {
    struct Case {
        const char* way;
        void (*hide)(QWidget&);
        void (*show)(QWidget&);
    };
    const Case cases[] = {
        {"minimised and restored", [](QWidget& window) { window.showMinimized(); },
         [](QWidget& window) { window.showNormal(); }},
        {"hidden and shown", [](QWidget& window) { window.hide(); }, [](QWidget& window) { window.show(); }},
    };
    // Counts the hides the picture is told of.
    struct Hides : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Hide) ++count;
            return false;
        }
    } hides;
    picture.installEventFilter(&hides);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        hides.count = 0;
        c.hide(picture);
        ASSERT_TRUE(test::runUntil([&] { return hides.count > 0; }, 30s)) << "the picture hidden";
        c.show(picture);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&picture));
        drawnAt({QSize(640, 360), QSize(200, 300)});
    }
}

}  // namespace
}  // namespace ruvel
