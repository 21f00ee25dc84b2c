#include <gtest/gtest.h>

#include <QTest>
#include <chrono>
#include <memory>
#include <vector>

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

// Shows `picture` at 320x240 and waits until it is on screen.
void showExposed(QWidget& picture) {
    picture.resize(320, 240);
    picture.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picture));
}

// A movie of a recorder's in a folder of its own and a player for it, on the
// program's sound server.
class MoviePicture : public testing::Test {
protected:
    void SetUp() override { RUVEL_NEED_SERVICE(daemon.running(), "no PulseAudio daemon: " + daemon.failure()); }

    const test::PulseDaemon& daemon = test::programPulseDaemon();
    test::TempDir temp;
    const std::filesystem::path movie = temp / "movie.mov";
    Player player{loadedMediaEngine(playerModule)};
};

// The movie of a recording with video plays into the picture: its frames
// are painted, fitted on black.
TEST_F(MoviePicture, ShowsTheFramesOfARecordersMovie) {
    ASSERT_NO_FATAL_FAILURE(writeRecordersMovie(movie, 3));
    {
        PlayerPicture picture(player);
        ASSERT_NO_FATAL_FAILURE(showExposed(picture));
        player.load({movie}, 0, true);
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
    player.load({movie}, 0, false);
    EXPECT_TRUE(test::runUntil([&] { return player.duration.get() > 0; }, 30s))
        << "the player goes on without the picture it showed in";
}

// A movie loaded and not played shows its picture at the position it is
// loaded at, as it opens: the first, or the one further on.
TEST_F(MoviePicture, ShowsThePictureAtTheLoadPositionWithoutPlaying) {
    ASSERT_NO_FATAL_FAILURE(writeRecordersMovie(movie, 4));
    QImage first;
    for (const double at : {0.0, 2.5}) {
        SCOPED_TRACE(at);
        PlayerPicture picture(player);
        ASSERT_NO_FATAL_FAILURE(showExposed(picture));
        player.load({movie}, at, false);
        ASSERT_TRUE(test::runUntil([&] { return !picture.frame().isNull() || player.failed.get(); }, 30s))
            << "black while not played";
        EXPECT_EQ(picture.frame().size(), QSize(320, 180));
        EXPECT_FALSE(player.isPlaying.get());
        EXPECT_EQ(player.time.get(), at);
        EXPECT_EQ(test::inkBounds(test::render(picture, Qt::white), Qt::black), QRect(0, 30, 320, 180));
        if (at == 0) {
            first = picture.frame();
        } else {
            EXPECT_NE(picture.frame(), first) << "the picture at the start";
        }
        player.stop();
    }
}

// A picture hidden while the movie plays, as in a minimised window, and
// shown again: the pictures go on coming as the movie plays on.
TEST_F(MoviePicture, GoesOnMovingWhenShownAgainWhilePlaying) {
    ASSERT_NO_FATAL_FAILURE(writeRecordersMovie(movie, 8));
    PlayerPicture picture(player);
    ASSERT_NO_FATAL_FAILURE(showExposed(picture));
    player.load({movie}, 0, true);
    ASSERT_TRUE(test::runUntil([&] { return player.time.get() > 1.2 || player.failed.get(); }, 30s));
    ASSERT_FALSE(player.failed.get());
    picture.hide();
    ASSERT_TRUE(test::runUntil([&] { return player.time.get() > 1.6; }, 30s));
    picture.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picture));
    std::vector<QImage> shown;
    QImage last = picture.frame();
    ASSERT_TRUE(test::runUntil(
        [&] {
            if (picture.frame().cacheKey() != last.cacheKey()) shown.push_back(last = picture.frame());
            return shown.size() >= 5 || !player.isPlaying.get();
        },
        30s))
        << shown.size() << " pictures after it was shown again";
    EXPECT_TRUE(player.isPlaying.get());
    player.stop();
}

// A movie of a recorder played past its start and paused there, in a shown picture.
class PausedPicture : public MoviePicture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MoviePicture::SetUp());
        if (IsSkipped()) return;
        ASSERT_NO_FATAL_FAILURE(writeRecordersMovie(movie, 4));
        ASSERT_NO_FATAL_FAILURE(showExposed(picture));
        player.load({movie}, 1, true);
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

    PlayerPicture picture{player};
};

// A picture made anew for the paused movie, as a page built again shows it,
// draws the paused picture.
TEST_F(PausedPicture, ShowsInAPictureMadeAnew) {
    picture.hide();
    PlayerPicture again(player);
    ASSERT_NO_FATAL_FAILURE(showExposed(again));
    ASSERT_TRUE(test::runUntil([&] { return !again.frame().isNull(); }, 30s)) << "black while paused";
    EXPECT_EQ(again.frame().size(), QSize(320, 180));
    EXPECT_FALSE(player.isPlaying.get());
    again.hide();
    picture.show();
}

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
