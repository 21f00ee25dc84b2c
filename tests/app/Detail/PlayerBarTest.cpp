/*
 * Checks the player bar in two layers. The PlayerBarState tests turn a reading of the player into
 * texts, ranges and flags without a widget; the PlayerBarTest tests drive a shown bar with mouse
 * events. There a real Player stands between the bar and a fake engine: clicks travel down to the
 * engine's call log, and the tests send the engine's events back up by hand, marked with the
 * latest request. A load therefore has to come before the events that answer it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Base/ScopeExit.h"
#include "Detail/PlayerBar.h"
#include "Status/DetailText.h"
#include "Support/CallLog.h"
#include "Support/FaintTexts.h"
#include "Support/FakeMediaEngine.h"
#include "Support/Render.h"
#include "Support/SliderHandle.h"
#include "Theme/IconButton.h"

namespace ruvel {
namespace {

// The locales are passed in by name, so the expected decimal signs don't depend on the environment
// the tests run in.
const icu::Locale enUS("en_US");
const icu::Locale deDE("de_DE");
const std::string missing(DetailText::audioMissing);
const std::string unplayable(DetailText::audioUnplayable);

TEST(PlayerBarState, FollowsThePlayer) {
    struct Case {
        const char* name;
        PlayerReading player;
        std::optional<double> scrubbing;
        bool available;
        bool enabled;
        double back, forward;
        std::int64_t maximum, value;
        std::string position, length;
        std::optional<std::string> message;
    };
    // A skip is 15 s, held within the audio: from 10 s back gives 0 and forward 25, from 295 s
    // they give 280 and 300. The slider counts milliseconds, and its maximum is 1000 while the
    // length is still 0, so its range is not empty.
    const std::vector<Case> cases{
        {"nothing loaded yet", {0, 0, false, false, 1}, {}, true, true, 0, 0, 1000, 0, "00:00", "00:00", {}},
        {"a length of a second or less",
         {0.5, 1, false, false, 1},
         {},
         true,
         true,
         0,
         1,
         1000,
         500,
         "00:00",
         "00:01",
         {}},
        {"near the start", {10, 300, true, false, 1}, {}, true, true, 0, 25, 300000, 10000, "00:10", "05:00", {}},
        {"near the end", {295, 300, true, false, 1}, {}, true, true, 280, 300, 300000, 295000, "04:55", "05:00", {}},
        {"dragged", {10, 300, true, false, 1}, 120, true, true, 0, 25, 300000, 120000, "02:00", "05:00", {}},
        {"no audio while the player failed",
         {0, 0, false, true, 1},
         {},
         false,
         false,
         0,
         0,
         1000,
         0,
         "00:00",
         "00:00",
         missing},
        {"a file that cannot be played",
         {0, 0, false, true, 1},
         {},
         true,
         false,
         0,
         0,
         1000,
         0,
         "00:00",
         "00:00",
         unplayable},
        {"the sound output gone",
         {0, 0, false, true, 1, true},
         {},
         true,
         false,
         0,
         0,
         1000,
         0,
         "00:00",
         "00:00",
         std::string(DetailText::soundOutputGone)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // While dragged to 120 s, the slider and the position text follow the drag, but the skips
        // still count from the player's own 10 s. Where the audio is absent and the player has
        // failed too, the line passed in as missing wins over the one for an unplayable file.
        const PlayerBarState state = playerBarState(c.player, c.scrubbing, c.available, missing, enUS);
        EXPECT_EQ(state.enabled, c.enabled);
        EXPECT_EQ(state.back, c.back);
        EXPECT_EQ(state.forward, c.forward);
        EXPECT_EQ(state.sliderMaximum, c.maximum);
        EXPECT_EQ(state.sliderValue, c.value);
        EXPECT_EQ(state.position, c.position);
        EXPECT_EQ(state.length, c.length);
        EXPECT_EQ(state.message, c.message);
    }
}

TEST(PlayerBarState, PlayAndPauseHaveTheirHelp) {
    PlayerReading player;
    EXPECT_EQ(playerBarState(player, {}, true, missing, enUS).playHelp, "Play (Space)");
    EXPECT_EQ(playerBarState(player, {}, true, missing, enUS).playLabel, "Play");
    player.isPlaying = true;
    EXPECT_EQ(playerBarState(player, {}, true, missing, enUS).playHelp, "Pause (Space)");
    EXPECT_EQ(playerBarState(player, {}, true, missing, enUS).playLabel, "Pause");
}

TEST(PlayerBarState, TheSpeedInUseIsChecked) {
    auto checked = [](double rate) {
        PlayerReading player;
        player.rate = rate;
        const PlayerBarState state = playerBarState(player, {}, true, missing, enUS);
        std::vector<std::string> texts;
        std::vector<bool> marks;
        for (const SpeedItem& item : state.speeds) {
            texts.push_back(item.text);
            marks.push_back(item.checked);
        }
        EXPECT_EQ(texts, (std::vector<std::string>{"1×", "1.25×", "1.5×", "2×"}));
        return std::pair(state.rate, marks);
    };
    EXPECT_EQ(checked(1.0), std::pair(std::string("1×"), std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(checked(1.5), std::pair(std::string("1.5×"), std::vector<bool>{false, false, true, false}));
    // A rate that is not in the menu still labels the button, but no item is checked for it.
    EXPECT_EQ(checked(0.75), std::pair(std::string("0.75×"), std::vector<bool>{false, false, false, false}));
}

TEST(PlayerBarState, RateTextFollowsTheLocale) {
    struct Case {
        double rate;
        const char* enUS;
        const char* deDE;
    };
    // At most two decimals show and trailing zeros go, so 1.005 reads as 1×.
    for (const Case& c : {Case{1.0, "1×", "1×"}, Case{1.25, "1.25×", "1,25×"}, Case{1.5, "1.5×", "1,5×"},
                          Case{2.0, "2×", "2×"}, Case{1.005, "1×", "1×"}}) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(rateText(c.rate, enUS), c.enUS);
        EXPECT_EQ(rateText(c.rate, deDE), c.deDE);
    }
}

TEST(PlayerBarState, MissingAudioOfARecordingMadeHereIsNotPromisedBySync) {
    LocalRecordingDetail detail;
    // A new detail is not marked as recorded here, so the first line is the one for a recording
    // from elsewhere.
    EXPECT_EQ(missingAudioLine(detail), DetailText::audioMissing);
    detail.recordedHere = true;
    EXPECT_EQ(missingAudioLine(detail), DetailText::audioUnplayable);
}

// The bar over a player whose fake engine has loaded 300 s of audio at 10 s.
class PlayerBarTest : public testing::Test {
protected:
    PlayerBarTest() {
        auto made = std::make_unique<test::FakeMediaEngine>(log);
        // The raw pointer is taken before the engine moves into the player, which owns it from
        // then on. It is valid as long as the player is.
        engine = made.get();
        player = std::make_unique<Player>(std::move(made));
        player->load({"/a.ogg"}, 10, false);
        engine->events.status(engine->lastRequest, MediaEngine::Status::ready);
        engine->events.duration(engine->lastRequest, 300);
        engine->events.time(engine->lastRequest, 10);
    }

    PlayerBar& show(bool available = true) {
        bar = std::make_unique<PlayerBar>(*player, available, missing);
        bar->resize(1200, bar->sizeHint().height());
        bar->show();
        // This has to be EXPECT: gtest's ASSERT macros return without a value, which a function
        // with a result can't do.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(bar.get()));
        return *bar;
    }

    // The child is found by object name and by type, and a base class will do: "play" is asked for
    // as a QAbstractButton in one test and as a QWidget in others.
    template <class W>
    W& child(const char* name) {
        W* found = bar->findChild<W*>(name);
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }

    QPoint handle() { return test::sliderHandle(child<EditSlider>("position")); }

    std::vector<std::string> seeks() const { return log->only({"seek"}); }

    // Members are destroyed in reverse order, so the bar goes before the player it was built over.
    // The log is shared with the engine, so the tests can read the calls made on it.
    std::shared_ptr<test::CallLog> log = std::make_shared<test::CallLog>();
    test::FakeMediaEngine* engine = nullptr;
    std::unique_ptr<Player> player;
    std::unique_ptr<PlayerBar> bar;
};

TEST_F(PlayerBarTest, ADragMovesOnlyTheTextUntilItsReleaseSeeksOnce) {
    show();
    auto& slider = child<EditSlider>("position");
    auto& position = child<QLabel>("positionText");
    // Seeks are compared with those logged up to here, so the test doesn't depend on what loading
    // at 10 s has logged.
    const std::vector<std::string> before = seeks();
    const QPoint from = handle();
    QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, from);
    QPoint at = from;
    // The pointer moves one pixel at a time to stop just past two minutes. The slider is no wider
    // than the bar's 1200 pixels, so a pixel is worth 250 ms or more and the stop overshoots a
    // little. The width bounds the loop if the handle doesn't follow.
    for (int step = 0; step < slider.width() && slider.sliderPosition() < 120000; ++step) {
        at.rx() += 1;
        QTest::mouseMove(&slider, at);
    }
    ASSERT_GE(slider.sliderPosition(), 120000);
    EXPECT_EQ(position.text(), "02:00");
    EXPECT_EQ(player->time.get(), 10) << "the player keeps its time during the drag";
    EXPECT_EQ(seeks(), before);

    QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, at);
    // The slider holds milliseconds and the player seconds. Staying under 121 keeps the overshoot
    // within the second that reads 02:00.
    const double released = slider.value() / 1000.0;
    EXPECT_LT(released, 121);
    std::vector<std::string> expected = before;
    expected.push_back("seek(" + test::FakeMediaEngine::number(released) + ")");
    EXPECT_EQ(seeks(), expected);
    EXPECT_EQ(player->time.get(), released);
    EXPECT_EQ(position.text(), "02:00");
}

TEST_F(PlayerBarTest, AClickOnTheTrackSeeksOnce) {
    show();
    auto& slider = child<EditSlider>("position");
    const std::size_t before = seeks().size();
    // Five pixels from the right end is far from the handle, which stands near the start at 10 of
    // 300 s; the handle's height puts the click on the track.
    QTest::mouseClick(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider.width() - 5, handle().y()));
    EXPECT_EQ(seeks().size(), before + 1);
    EXPECT_GT(player->time.get(), 10);
}

TEST_F(PlayerBarTest, SkipsAndPlayGoToThePlayer) {
    show();
    const std::size_t before = seeks().size();
    QTest::mouseClick(&child<IconButton>("back"), Qt::LeftButton);
    EXPECT_EQ(player->time.get(), 0);
    QTest::mouseClick(&child<IconButton>("forward"), Qt::LeftButton);
    // The second skip counts from the new time, 0, though the engine has sent no event since the
    // first: the player moves its time at once.
    EXPECT_EQ(player->time.get(), 15);
    EXPECT_EQ(seeks().size(), before + 2);

    auto& play = child<QAbstractButton>("play");
    EXPECT_EQ(play.toolTip(), "Play (Space)");
    QTest::mouseClick(&play, Qt::LeftButton);
    EXPECT_TRUE(player->isPlaying.get());
    EXPECT_EQ(play.toolTip(), "Pause (Space)");
    EXPECT_EQ(play.accessibleName(), "Pause");
    // The fake engine reports nothing by itself, so the end of the seek and the end of the audio
    // are both sent here. The end turns the button back to Play.
    engine->events.sought(engine->lastRequest);
    engine->events.ended(engine->lastRequest);
    EXPECT_EQ(play.toolTip(), "Play (Space)");
    EXPECT_EQ(play.accessibleName(), "Play");
    // The corner lies inside the button's rectangle but outside the round shape that takes clicks.
    QTest::mouseClick(&play, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
    EXPECT_FALSE(player->isPlaying.get()) << "a click beside the circle";
}

TEST_F(PlayerBarTest, TheSpeedMenuSetsTheRateAndMovesItsMark) {
    show();
    auto& speed = child<QToolButton>("speed");
    EXPECT_EQ(speed.text(), "1×");
    QList<QAction*> items = speed.menu()->actions();
    ASSERT_EQ(items.size(), 4);
    EXPECT_TRUE(items[0]->isChecked());
    items[2]->trigger();
    EXPECT_EQ(player->rate.get(), 1.5);
    EXPECT_EQ(speed.text(), "1.5×");
    // The actions are fetched again after the change, so the check holds whether the menu keeps
    // its actions or makes new ones.
    items = speed.menu()->actions();
    EXPECT_FALSE(items[0]->isChecked());
    EXPECT_TRUE(items[2]->isChecked());
    EXPECT_EQ(log->only({"rate"}).back(), "rate(1.5)");
}

TEST_F(PlayerBarTest, TheSpeedIsRelabelledWhenTheLocaleChanges) {
    const char* was = std::getenv("LC_ALL");
    // The value is copied because setenv may overwrite or free the text getenv points to. An unset
    // variable is kept apart from an empty one, so the guard can unset it again.
    const std::optional<std::string> saved = was ? std::optional<std::string>(was) : std::nullopt;
    const ScopeExit restore([&] {
        if (saved) {
            setenv("LC_ALL", saved->c_str(), 1);
        } else {
            unsetenv("LC_ALL");
        }
    });
    setenv("LC_ALL", "en_US.UTF-8", 1);
    show();
    player->setRate(1.25);
    auto& speed = child<QToolButton>("speed");
    EXPECT_EQ(speed.text(), "1.25×");
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    // Changing the environment tells Qt nothing, so the event is sent by hand; on it the bar
    // relabels both the button and the menu's items.
    QEvent change(QEvent::LocaleChange);
    QApplication::sendEvent(bar.get(), &change);
    EXPECT_EQ(speed.text(), "1,25×");
    EXPECT_EQ(speed.menu()->actions()[1]->text(), "1,25×");
}

TEST_F(PlayerBarTest, WithoutAudioEveryControlIsDisabledUnderTheMissingLine) {
    // The engine fails as well, so this also shows that the missing line is preferred to the one
    // for an unplayable file.
    engine->events.status(engine->lastRequest, MediaEngine::Status::failed);
    show(false);
    for (const char* name : {"back", "play", "forward", "position", "speed"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(child<QWidget>(name).isEnabled());
    }
    auto& message = child<QLabel>("message");
    EXPECT_TRUE(message.isVisible());
    EXPECT_EQ(message.text().toStdString(), missing);
}

// A player whose sound server went away blames the sound output, not the
// file, and says what brings it back; the next recording's load, which fails
// the same way, says so again, and no earlier line stays.
TEST_F(PlayerBarTest, TheSoundOutputGoneIsToldInsteadOfTheFile) {
    show();
    auto& message = child<QLabel>("message");
    EXPECT_FALSE(message.isVisible());
    engine->events.status(engine->lastRequest, MediaEngine::Status::noSoundOutput);
    EXPECT_TRUE(message.isVisible());
    EXPECT_EQ(message.text().toStdString(), DetailText::soundOutputGone);
    EXPECT_FALSE(child<QWidget>("play").isEnabled());
    // As wide as the page's column is at its narrowest.
    bar->resize(640, bar->heightForWidth(640) > 0 ? bar->heightForWidth(640) : bar->sizeHint().height());
    test::settleLayouts(*bar);
    EXPECT_TRUE(test::saveRender(test::render(*bar, Qt::white), "player-bar-sound-output-gone.png"));
    player->load({"/b.ogg"}, 0, false);
    // The load itself clears the line, before the engine has answered for the new file.
    EXPECT_FALSE(message.isVisible());
    engine->events.status(engine->lastRequest, MediaEngine::Status::failed);
    EXPECT_EQ(message.text().toStdString(), unplayable) << "a file that fails is the file's fault";
    player->load({"/c.ogg"}, 0, false);
    engine->events.status(engine->lastRequest, MediaEngine::Status::noSoundOutput);
    EXPECT_EQ(message.text().toStdString(), DetailText::soundOutputGone);
}

TEST_F(PlayerBarTest, TheSliderIsTintedInTheTextColourOfEitherScheme) {
    show();
    for (ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        // The palette is set on the bar alone, and the slider inside must take its highlight from
        // it.
        bar->setPalette(Theme::palette(scheme));
        EXPECT_EQ(child<EditSlider>("position").palette().color(QPalette::Highlight), Theme::text.in(scheme));
    }
}

// The appearance changes while the bar shows, as the program changes it:
// the application palette becomes the other scheme's. The speed button's
// label reads, and under the pointer it lights no box of the old scheme.
TEST_F(PlayerBarTest, TheSpeedButtonFollowsAChangeOfAppearanceWhileShown) {
    // The application palette is shared by the tests in this process, so the guard puts it back
    // even when an ASSERT leaves early.
    const ScopeExit restore([saved = QApplication::palette()] { QApplication::setPalette(saved); });
    // Starting in light makes the first step of the loop, to dark, a real change.
    QApplication::setPalette(Theme::palette(ColorScheme::light));
    show();
    auto& speed = child<QToolButton>("speed");
    for (ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        QApplication::setPalette(Theme::palette(scheme));
        QApplication::processEvents();
        EXPECT_EQ(test::faintTexts(*bar), std::vector<std::string>{});
        // Without a point, mouseMove goes to the middle of the button.
        QTest::mouseMove(&speed);
        ASSERT_TRUE(speed.underMouse());
        const QColor hovered = test::groundOf(bar->grab().toImage(), *bar, speed);
        // Lightness runs from 0 to 255, so the ground under the hovered button must fall in the
        // dark half just when the scheme is dark.
        EXPECT_EQ(hovered.lightness() < 128, scheme == ColorScheme::dark) << hovered.name().toStdString();
        EXPECT_EQ(test::faintTexts(*bar), std::vector<std::string>{});
        // The pointer leaves the button, so the next scheme's first check sees it without the
        // hover.
        QTest::mouseMove(bar.get(), QPoint(1, 1));
    }
}

TEST_F(PlayerBarTest, Render) {
    show();
    player->play();
    // The picture is not compared with a stored one: past showing the bar, the test fails only if
    // the image can't be saved. Playing first puts the bar in its playing state.
    const QImage image = test::render(*bar, Theme::background.in(ColorScheme::light));
    ASSERT_TRUE(test::saveRender(image, "player-bar.png"));
}

}  // namespace
}  // namespace ruvel
