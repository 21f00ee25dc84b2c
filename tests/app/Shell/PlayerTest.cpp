/*
 * Drives a Player over a fake media engine that plays nothing: it logs what it is told, and the
 * tests send its events by hand. Requests go from the player to the engine under rising numbers,
 * and each event names the request it answers, which is how the player tells current reports from
 * late ones. Each test loads a file, mixes user actions with engine events, and then compares the
 * engine's new calls and the values the views observe. A load must become ready before its
 * position and play reach the engine, and a seek must be applied before time reports count again.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Shell/Player.h"
#include "Support/FakeMediaEngine.h"

namespace ruvel {
namespace {

using EngineStatus = MediaEngine::Status;
using Calls = std::vector<std::string>;

const std::filesystem::path file = "/archive/a/audio.ogg";
const std::filesystem::path other = "/archive/b/audio.ogg";
const std::filesystem::path movie = "/archive/a/video.mov";
// A recovered recording: 29 s of sound, of which the movie kept 28 s.
const Playback::Media shortMovie = Playback::media(file, 29000, movie, 28000);

// What the views see of the player.
struct Shown {
    std::optional<std::filesystem::path> url;
    double time = 0;
    double duration = 0;
    bool isPlaying = false;
    bool failed = false;
    // The defaults are the state of a new player, so a plain Shown{} is what an empty one must
    // equal.
    double rate = 1;
    // Compares the doubles exactly, which works because the player shows the reported and sought
    // positions without any arithmetic on them.
    bool operator==(const Shown&) const = default;
};

// Lets a failed comparison print the fields. It has to stay in the namespace of Shown, where the
// test library's printer finds it by argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, const Shown& shown) {
    return out << "{url " << (shown.url ? shown.url->string() : "none") << ", time " << shown.time << ", duration "
               << shown.duration << ", playing " << shown.isPlaying << ", failed " << shown.failed << ", rate "
               << shown.rate << "}";
}

// Public, so that the scripts of the tables reach it.
class PlayerTest : public testing::Test {
public:
    PlayerTest() { reset(); }

    // A new player over a new engine and log.
    void reset() {
        // The old player goes first, and its engine with it, so the raw engine pointer must not be
        // used until it is set again below.
        player.reset();
        log = std::make_shared<test::CallLog>();
        auto made = std::make_unique<test::FakeMediaEngine>(log);
        // Taken before the move, as the player owns the engine from then on. The pointer is good
        // for as long as that player lives.
        engine = made.get();
        player = std::make_unique<Player>(std::move(made));
        // The log is new too, so an old index would point past its end.
        seen_ = 0;
    }

    Shown shown() const {
        return {player->url.get(),       player->time.get(),   player->duration.get(),
                player->isPlaying.get(), player->failed.get(), player->rate.get()};
    }
    // The engine's calls since the last look.
    Calls calls() {
        // Each look uses up what it returns: after a load it gives the pause and the load, and the
        // next look gives just what followed. Tests also call it for this effect alone, to drop
        // calls they do not compare.
        Calls all = log->calls();
        Calls fresh(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
        seen_ = all.size();
        return fresh;
    }

    // Request numbers start at 1, so 0 is free to mean the latest request. Loads, seeks and clears
    // draw on the same count, while play, pause and rate take no number.
    void status(EngineStatus value, std::int64_t load = 0) {
        engine->events.status(load ? load : engine->lastRequest, value);
    }
    // An empty value stands for a length the engine cannot tell, which the player treats as a
    // failed load.
    void length(std::optional<double> seconds, std::int64_t load = 0) {
        engine->events.duration(load ? load : engine->lastRequest, seconds);
    }
    void at(double seconds, std::int64_t load = 0) { engine->events.time(load ? load : engine->lastRequest, seconds); }
    void end(std::int64_t load = 0) { engine->events.ended(load ? load : engine->lastRequest); }
    // The engine has applied the seek.
    void applied(std::int64_t seek = 0) { engine->events.sought(seek ? seek : engine->lastRequest); }

    std::shared_ptr<test::CallLog> log;
    test::FakeMediaEngine* engine = nullptr;
    std::unique_ptr<Player> player;

private:
    std::size_t seen_ = 0;
};

// Also shows that constructing a player tells the engine nothing.
TEST_F(PlayerTest, StartsEmptyAtTheNormalSpeed) {
    EXPECT_EQ(shown(), Shown{});
    EXPECT_EQ(calls(), Calls{});
}

// Each case loads `file`, lets the script act, and compares what the engine
// was told after the load and what the views see.
TEST_F(PlayerTest, TheRequestsAgainstTheEnginesAnswers) {
    struct Case {
        const char* name;
        double at;
        bool play;
        std::function<void(PlayerTest&)> script;
        // Where a script looks at the calls itself, this holds just what came after that look.
        Calls engineCalls;
        Shown shown;
    };
    const std::vector<Case> cases{
        {"loading at 12.5 to play shows the position at once",
         12.5,
         true,
         [](PlayerTest&) {},
         {},
         {file, 12.5, 0, true, false, 1}},
        {"ready: the platform seeks to the position and plays; the length follows",
         12.5,
         true,
         [](PlayerTest& t) {
             // Ready is what releases both the position and the play, in that order, so playing
             // does not begin at 0 first.
             t.status(EngineStatus::ready);
             t.length(60);
         },
         {"seek(12.5)", "play"},
         {file, 12.5, 60, true, false, 1}},
        {"loaded at 0 paused: ready neither seeks nor plays",
         0,
         false,
         [](PlayerTest& t) { t.status(EngineStatus::ready); },
         {},
         {file, 0, 0, false, false, 1}},
        {"a seek while loading waits for ready",
         0,
         false,
         [](PlayerTest& t) {
             // The shown time moves to 30 at once, while the engine hears of it only after ready,
             // as a single seek.
             t.player->seek(30);
             EXPECT_EQ(t.player->time.get(), 30);
             EXPECT_EQ(t.calls(), Calls{});
             t.status(EngineStatus::ready);
         },
         {"seek(30)"},
         {file, 30, 0, false, false, 1}},
        {"a seek to 0 while loading makes no platform seek",
         12.5,
         false,
         [](PlayerTest& t) {
             // Replaces the 12.5 of the load. A file starts at 0 anyway, so no seek is left to
             // make.
             t.player->seek(0);
             t.status(EngineStatus::ready);
         },
         {},
         {file, 0, 0, false, false, 1}},
        {"a pause while loading cancels the play, the position still applies",
         12.5,
         true,
         [](PlayerTest& t) {
             // The pause goes to the engine even while the file loads, and it takes back the play
             // but not the position.
             t.player->pause();
             t.status(EngineStatus::ready);
         },
         {"pause", "seek(12.5)"},
         {file, 12.5, 0, false, false, 1}},
        {"a play while loading starts once ready",
         0,
         false,
         [](PlayerTest& t) {
             t.player->play();
             EXPECT_TRUE(t.player->isPlaying.get());
             EXPECT_EQ(t.calls(), Calls{});
             t.status(EngineStatus::ready);
         },
         {"play"},
         {file, 0, 0, true, false, 1}},
        {"a second ready changes nothing",
         5,
         true,
         [](PlayerTest& t) {
             // The first ready uses up the waiting position and play; were they kept, the second
             // would seek back to 5 and play again.
             t.status(EngineStatus::ready);
             t.status(EngineStatus::ready);
         },
         {"seek(5)", "play"},
         {file, 5, 0, true, false, 1}},
        {"a seek once ready goes to the platform at once",
         0,
         false,
         [](PlayerTest& t) {
             t.status(EngineStatus::ready);
             t.player->seek(42.25);
         },
         {"seek(42.25)"},
         {file, 42.25, 0, false, false, 1}},
        {"the end stops playing and keeps the end position",
         0,
         true,
         [](PlayerTest& t) {
             t.status(EngineStatus::ready);
             t.length(10);
             t.at(10);
             t.end();
         },
         {"play"},
         {file, 10, 10, false, false, 1}},
        {"a play at the end starts again from the start",
         0,
         true,
         [](PlayerTest& t) {
             t.status(EngineStatus::ready);
             t.length(10);
             t.at(10);
             t.end();
             // Drops the first play from the comparison, leaving the seek to 0 and the play that
             // the restart makes.
             t.calls();
             t.player->play();
         },
         {"seek(0)", "play"},
         {file, 0, 10, true, false, 1}},
        {"a play before the end goes on from the position",
         0,
         false,
         [](PlayerTest& t) {
             t.status(EngineStatus::ready);
             t.length(10);
             // 9.5 is short of the length of 10, so the play does not go back to the start as it
             // does at the end.
             t.player->seek(9.5);
             t.player->play();
         },
         {"seek(9.5)", "play"},
         {file, 9.5, 10, true, false, 1}},
        {"the speed reaches a paused platform and the next play",
         0,
         false,
         [](PlayerTest& t) {
             t.status(EngineStatus::ready);
             // Setting the speed must not start a paused file: the play comes as its own call
             // after it.
             t.player->setRate(1.5);
             t.player->play();
         },
         {"rate(1.5)", "play"},
         {file, 0, 0, true, false, 1.5}},
        {"the speed changes a playing platform at once",
         0,
         true,
         [](PlayerTest& t) {
             t.status(EngineStatus::ready);
             t.player->setRate(2);
         },
         {"play", "rate(2)"},
         {file, 0, 0, true, false, 2}},
        {"a pause keeps the file and the position",
         3,
         true,
         [](PlayerTest& t) {
             t.status(EngineStatus::ready);
             // Without this the report of 4.25 would be taken for one from before the seek to 3,
             // and the time would stay at 3.
             t.applied();
             t.at(4.25);
             t.player->pause();
         },
         {"seek(3)", "play", "pause"},
         {file, 4.25, 0, false, false, 1}},
        {"stop unloads and shows nothing at 0; the speed stays",
         3,
         true,
         [](PlayerTest& t) {
             t.player->setRate(1.25);
             t.status(EngineStatus::ready);
             t.length(10);
             // Position, length and file go back to empty, but the speed of 1.25 belongs to the
             // player and not to the recording.
             t.player->stop();
         },
         {"rate(1.25)", "seek(3)", "play", "pause", "clear"},
         {std::nullopt, 0, 0, false, false, 1.25}},
        {"the next recording plays at the speed kept",
         0,
         false,
         [](PlayerTest& t) {
             t.player->setRate(1.25);
             t.player->stop();
             // Numbered 3 because the clear took 2. The speed is not sent again: the engine was
             // told 1.25 once, before the stop.
             t.player->load({other}, 0, true);
             t.status(EngineStatus::ready);
         },
         {"rate(1.25)", "pause", "clear", "pause", "load(3, /archive/b/audio.ogg)", "play"},
         {other, 0, 0, true, false, 1.25}},
        {"an indefinite length fails the load",
         0,
         false,
         [](PlayerTest& t) { t.length(std::nullopt); },
         {"pause"},
         {file, 0, 0, false, true, 1}},
        {"a file the platform cannot play fails and stops",
         8,
         true,
         [](PlayerTest& t) { t.status(EngineStatus::failed); },
         {"pause"},
         {file, 8, 0, false, true, 1}},
        {"a failed file never plays again",
         0,
         false,
         [](PlayerTest& t) {
             // The failure itself sends the one pause; the play after it sends nothing and leaves
             // the failed state showing.
             t.status(EngineStatus::failed);
             t.player->play();
         },
         {"pause"},
         {file, 0, 0, false, true, 1}},
        {"seek, pause and speed still reach a failed file",
         0,
         false,
         [](PlayerTest& t) {
             t.status(EngineStatus::ready);
             // The length fails here after ready, so the engine has the file and the later seek,
             // pause and speed go straight to it.
             t.length(std::nullopt);
             t.player->seek(2);
             t.player->pause();
             t.player->setRate(2);
         },
         {"pause", "seek(2)", "pause", "rate(2)"},
         {file, 2, 0, false, true, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row needs a fresh engine, as the expected load is number 1 and the speed must be
        // back at 1.
        reset();
        player->load({file}, c.at, c.play);
        // A load pauses whatever went before it, even when there was nothing. Looking here also
        // keeps these two calls out of the row's comparison.
        EXPECT_EQ(calls(), (Calls{"pause", "load(1, /archive/a/audio.ogg)"}));
        c.script(*this);
        EXPECT_EQ(calls(), c.engineCalls);
        EXPECT_EQ(shown(), c.shown);
    }
}

TEST_F(PlayerTest, NothingPlaysWithoutAFile) {
    player->play();
    EXPECT_FALSE(player->isPlaying.get());
    EXPECT_EQ(calls(), Calls{});
}

// A failed length drops the pending play, where the platform's status
// would still have started the file once ready.
TEST_F(PlayerTest, ALoadThatFailedNeverPlays) {
    struct Case {
        const char* name;
        std::function<void(PlayerTest&)> failure;
    };
    const std::vector<Case> cases{
        {"no length", [](PlayerTest& t) { t.length(std::nullopt); }},
        {"the failed status", [](PlayerTest& t) { t.status(EngineStatus::failed); }},
        {"no sound output", [](PlayerTest& t) { t.status(EngineStatus::noSoundOutput); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One player takes the rows in turn, so the second and third loads follow a failed one.
        player->load({file}, 7, true);
        EXPECT_FALSE(player->soundOutputGone.get()) << "cleared by the load";
        calls();
        c.failure(*this);
        EXPECT_EQ(calls(), Calls{"pause"});
        EXPECT_TRUE(player->failed.get());
        // Only the sound output's failure is told as its own.
        EXPECT_EQ(player->soundOutputGone.get(), std::string(c.name) == "no sound output");
        EXPECT_FALSE(player->isPlaying.get());
        player->play();
        EXPECT_FALSE(player->isPlaying.get());
        // A ready that comes later applies the position and nothing more.
        status(EngineStatus::ready);
        // After the missing length the load still waits for its status, so ready sends the seek to
        // 7 but no play. After either failing status the ready is ignored.
        const Calls expected = std::string(c.name) == "no length" ? Calls{"seek(7)"} : Calls{};
        EXPECT_EQ(calls(), expected);
        EXPECT_FALSE(player->isPlaying.get());
        EXPECT_TRUE(player->failed.get());
    }
    player->stop();
    EXPECT_FALSE(player->soundOutputGone.get()) << "cleared by the stop";
}

// Every event of a load that is no longer the current one is dropped, whether
// another load or a stop replaced it, and whenever it comes.
TEST_F(PlayerTest, LateEventsOfAnEarlierLoadChangeNothing) {
    struct Event {
        const char* name;
        std::function<void(PlayerTest&, std::int64_t load)> send;
    };
    const std::vector<Event> events{
        {"ready", [](PlayerTest& t, std::int64_t load) { t.status(EngineStatus::ready, load); }},
        {"failed", [](PlayerTest& t, std::int64_t load) { t.status(EngineStatus::failed, load); }},
        {"a length", [](PlayerTest& t, std::int64_t load) { t.length(99, load); }},
        {"no length", [](PlayerTest& t, std::int64_t load) { t.length(std::nullopt, load); }},
        {"a time", [](PlayerTest& t, std::int64_t load) { t.at(55, load); }},
        {"the end", [](PlayerTest& t, std::int64_t load) { t.end(load); }},
        {"a seek applied", [](PlayerTest& t, std::int64_t load) { t.applied(load); }},
    };
    struct Replacement {
        const char* name;
        std::function<void(PlayerTest&)> replace;
    };
    const std::vector<Replacement> replacements{
        {"a second load, still loading", [](PlayerTest& t) { t.player->load({other}, 4, true); }},
        {"a second load, ready",
         [](PlayerTest& t) {
             t.player->load({other}, 4, true);
             t.status(EngineStatus::ready);
             t.length(30);
             t.applied();
         }},
        {"a stop", [](PlayerTest& t) { t.player->stop(); }},
    };
    for (const Replacement& replacement : replacements) {
        for (const Event& event : events) {
            SCOPED_TRACE(std::string(event.name) + " after " + replacement.name);
            // Starts the numbers over, so that the load being replaced is 1 in all 21
            // combinations.
            reset();
            player->load({file}, 12, true);
            replacement.replace(*this);
            // Taken after the replacement, so that only the late event could account for a
            // difference.
            const Shown before = shown();
            calls();
            event.send(*this, 1);
            EXPECT_EQ(shown(), before);
            EXPECT_EQ(calls(), Calls{});
            // The current load still takes its own events.
            if (replacement.name != std::string("a stop")) {
                // The load still waiting for ready keeps its requested 4. The ready one has had
                // its seek applied and takes the 5. After a stop there is no load that could take
                // the report.
                at(5);
                EXPECT_EQ(player->time.get(), std::string(replacement.name).ends_with("ready") ? 5 : 4);
            }
        }
    }
}

// Until the engine tells a seek applied, what it tells is from before it,
// whichever request it names (a busy machine delivers the engine's end after
// the seek that left it): the position of the position left, or its end,
// moves nothing, however near the position sought, and a play goes on. From
// the seek applied on, the reports apply.
TEST_F(PlayerTest, ReportsBeforeTheSeekIsAppliedMoveNothing) {
    struct Late {
        const char* name;
        std::function<void(PlayerTest&, std::int64_t request)> send;
    };
    const std::vector<Late> lates{
        {"a position", [](PlayerTest& t, std::int64_t request) { t.at(t.player->duration.get() - 0.25, request); }},
        {"the end",
         [](PlayerTest& t, std::int64_t request) {
             t.at(t.player->duration.get(), request);
             t.end(request);
         }},
    };
    struct Move {
        const char* name;
        double length;
        std::function<void(PlayerTest&)> move;
        // The position the move asks for, which the time must keep showing while late reports come
        // in.
        double to;
    };
    const std::vector<Move> moves{
        {"a 2-second recording played to its end and again", 2,
         [](PlayerTest& t) {
             // Played to 2 of 2, the play seeks to 0. The late reports of 1.75 or 2 would then
             // throw the time back to the end, or stop the new play.
             t.at(2);
             t.end();
             t.player->play();
         },
         0},
        {"a short seek back while playing", 2,
         [](PlayerTest& t) {
             // From 1.5 back to 1, with a late report of 1.75: so near that distance alone could
             // not tell it from a true one.
             t.at(1.5);
             t.player->seek(1);
         },
         1},
        {"a seek back while playing", 10,
         [](PlayerTest& t) {
             t.at(9.5);
             t.player->seek(3);
         },
         3},
    };
    for (const Move& move : moves) {
        for (const Late& late : lates) {
            // The late event names either the request before the move or the seek itself, so the
            // number alone cannot decide whether to drop it.
            for (const bool named : {false, true}) {
                SCOPED_TRACE(std::string(late.name) + " after " + move.name +
                             (named ? ", named with the seek" : ", named with the request before"));
                reset();
                // Loaded at 0, so ready makes no seek and the reports sent by the move count at
                // once.
                player->load({file}, 0, true);
                status(EngineStatus::ready);
                length(move.length);
                const std::int64_t before = engine->lastRequest;
                move.move(*this);
                late.send(*this, named ? engine->lastRequest : before);
                EXPECT_EQ(player->time.get(), move.to);
                EXPECT_TRUE(player->isPlaying.get());
                // The turning point: the same kinds of report as before, a position and the end,
                // must now take effect.
                applied();
                at(move.to + 0.25);
                EXPECT_EQ(player->time.get(), move.to + 0.25);
                end();
                EXPECT_FALSE(player->isPlaying.get());
            }
        }
    }
}

// Only the last seek's word opens the reports: an earlier one applied says
// nothing of the seek after it.
TEST_F(PlayerTest, AnEarlierSeekAppliedLeavesTheLastOneWaiting) {
    player->load({file}, 0, true);
    status(EngineStatus::ready);
    length(10);
    player->seek(3);
    const std::int64_t first = engine->lastRequest;
    player->seek(6);
    // Answers the seek to 3 while the one to 6 is still open. If it were enough, the next report
    // would pull the time back to 3.25.
    applied(first);
    at(3.25);
    EXPECT_EQ(player->time.get(), 6);
    applied();
    at(6.25);
    EXPECT_EQ(player->time.get(), 6.25);
}

// Once applied, the engine's position is taken wherever it lands, also far
// from the position sought (past it, or at the end before a position past
// the end), and its end ends the play: the time never freezes.
TEST_F(PlayerTest, ASeekAppliedIsTakenWhereverItLands) {
    struct Case {
        const char* name;
        double to;
        double landed;
    };
    // With a length of 10, the first lands 3.5 s beyond the position asked for and the second 2.5
    // s before it. A rule that waited for a report near the target would wait on in both.
    const Case cases[] = {
        {"past the position sought, near the end", 5, 8.5},
        {"at the end, short of a position past it", 12.5, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        player->load({file}, 0, true);
        status(EngineStatus::ready);
        length(10);
        player->seek(c.to);
        applied();
        at(c.landed);
        EXPECT_EQ(player->time.get(), c.landed);
        EXPECT_TRUE(player->isPlaying.get());
        // Goes on to the end from wherever the seek landed, to show that the reports keep being
        // taken.
        at(10);
        end();
        EXPECT_EQ(player->time.get(), 10);
        EXPECT_FALSE(player->isPlaying.get());
    }
}

TEST_F(PlayerTest, TimeReportsWaitUntilTheRequestedPositionApplies) {
    player->load({file}, 12.5, true);
    // Dropped because the file is still loading; the 0.25 further down is dropped for another
    // reason, the start seek that is still open.
    at(0);
    EXPECT_EQ(player->time.get(), 12.5);
    status(EngineStatus::ready);
    at(0.25);
    EXPECT_EQ(player->time.get(), 12.5) << "the start position is sought, not yet applied";
    applied();
    at(12.75);
    EXPECT_EQ(player->time.get(), 12.75);
}

TEST_F(PlayerTest, ObserversHearOnlyOfRealChanges) {
    int times = 0, rates = 0, playing = 0;
    Observation watchTime = player->time.subscribe([&](const double&) { ++times; });
    Observation watchRate = player->rate.subscribe([&](const double&) { ++rates; });
    Observation watchPlaying = player->isPlaying.subscribe([&](const bool&) { ++playing; });
    // Loading at 0 and paused leaves time and play state equal to what they were, so it adds
    // nothing to the counts.
    player->load({file}, 0, false);
    status(EngineStatus::ready);
    player->play();
    at(0.25);
    at(0.25);
    at(0.5);
    player->setRate(1.5);
    player->setRate(1.5);
    // 0.25 and 0.5 count; the repeated 0.25 does not.
    EXPECT_EQ(times, 2);
    EXPECT_EQ(rates, 1);
    EXPECT_EQ(playing, 1);
    // An equal speed still reaches the platform.
    EXPECT_EQ(log->count("rate"), 2u);
}

// The movie plays to its end, then the audio file from there to the sound's
// end, at the same speed; the length shown is the sound's throughout. A play
// at the sound's end starts the movie again.
TEST_F(PlayerTest, AMovieShorterThanItsSoundGoesOnWithTheAudioFile) {
    player->load(shortMovie, 0, true);
    EXPECT_EQ(calls(), (Calls{"pause", "load(1, /archive/a/video.mov)"}));
    status(EngineStatus::ready);
    // This is the length of the movie. The 29 s of sound given with the recording stay on show.
    length(28);
    player->setRate(1.5);
    EXPECT_EQ(calls(), (Calls{"play", "rate(1.5)"}));
    EXPECT_EQ(shown(), (Shown{movie, 0, 29, true, false, 1.5}));

    at(28);
    // The end of the movie is not the end of the play: the audio file is loaded without a pause,
    // and the views still see the movie's path and a playing state.
    end();
    EXPECT_EQ(calls(), (Calls{"load(2, /archive/a/audio.ogg)"}));
    EXPECT_EQ(shown(), (Shown{movie, 28, 29, true, false, 1.5}));
    status(EngineStatus::ready);
    // The length the audio file reports replaces the 29 s given at the load. Ready had already
    // sent the seek to 28, where the movie left off.
    length(29.02);
    EXPECT_EQ(calls(), (Calls{"seek(28)", "play"}));
    applied();
    at(28.75);
    EXPECT_EQ(shown(), (Shown{movie, 28.75, 29.02, true, false, 1.5}));
    at(29.02);
    // No call follows this end, as there is no further file to go on with; the play state turns
    // false.
    end();
    EXPECT_EQ(calls(), Calls{});
    EXPECT_EQ(shown(), (Shown{movie, 29.02, 29.02, false, false, 1.5}));

    player->play();
    // Number 4, because the audio file's load was 2 and its seek 3. The movie starts at 0, so
    // ready brings a play without a seek, and the measured 29.02 stays the length.
    EXPECT_EQ(calls(), (Calls{"pause", "load(4, /archive/a/video.mov)"}));
    status(EngineStatus::ready);
    EXPECT_EQ(calls(), Calls{"play"});
    EXPECT_EQ(shown(), (Shown{movie, 0, 29.02, true, false, 1.5}));
}

// A move past the movie's end plays the audio file there, one back before
// it the movie, in the play state the player had; a move within the file
// playing is a seek of it. Each case starts with the movie ready at 0.
TEST_F(PlayerTest, AMoveAcrossTheMoviesEndChangesTheFile) {
    struct Case {
        const char* name;
        bool playing;
        // Seeks made one after another, each applied before the next.
        std::vector<double> moves;
        Calls engineCalls;
        double time;
    };
    // The movie ends at 28, and that position itself already belongs to the audio file, so 27.5 is
    // a plain seek while 28 changes the file. Going from 28.5 to 28.25 stays within the audio file
    // and needs no load.
    const Case cases[] = {
        {"past the end, playing", true, {28.5}, {"pause", "load(2, /archive/a/audio.ogg)", "seek(28.5)", "play"}, 28.5},
        {"past the end, paused", false, {28.5}, {"pause", "load(2, /archive/a/audio.ogg)", "seek(28.5)"}, 28.5},
        {"onto the end", false, {28}, {"pause", "load(2, /archive/a/audio.ogg)", "seek(28)"}, 28},
        {"short of the end", true, {27.5}, {"seek(27.5)"}, 27.5},
        {"back before the end, playing",
         true,
         {28.5, 10},
         {"pause", "load(2, /archive/a/audio.ogg)", "seek(28.5)", "play", "pause", "load(4, /archive/a/video.mov)",
          "seek(10)", "play"},
         10},
        {"within the sound after it",
         false,
         {28.5, 28.25},
         {"pause", "load(2, /archive/a/audio.ogg)", "seek(28.5)", "seek(28.25)"},
         28.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        player->load(shortMovie, 0, c.playing);
        status(EngineStatus::ready);
        length(28);
        calls();
        for (const double to : c.moves) {
            // A move that changes the file ends with a load, and its seek goes out after ready.
            // The check below reads the log directly, since calls() would use up what the row
            // compares at the end.
            player->seek(to);
            EXPECT_EQ(player->time.get(), to);
            // The file changed: it applies the position once ready.
            if (log->calls().back().starts_with("load")) status(EngineStatus::ready);
            // Names the seek made last, whether the move sent it directly or ready did.
            applied();
        }
        EXPECT_EQ(calls(), c.engineCalls);
        // The path and the length stay those of the recording, whichever file the engine has
        // loaded.
        EXPECT_EQ(shown(), (Shown{movie, c.time, 29, c.playing, false, 1}));
    }
}

TEST_F(PlayerTest, TheReceiverOfThePicturesReachesTheEngine) {
    QSize shown;
    player->attachVideo([&](const QImage& frame) { shown = frame.size(); });
    // Calling an empty std::function throws, so the test stops here if the receiver did not
    // arrive.
    ASSERT_TRUE(engine->frames);
    engine->frames(QImage(320, 180, QImage::Format_RGB32));
    EXPECT_EQ(shown, QSize(320, 180));
    // An empty receiver takes the old one out of the engine. The old one refers to a local of this
    // test, so it must not be called after the test ends.
    player->attachVideo({});
    EXPECT_FALSE(engine->frames);
}

}  // namespace
}  // namespace ruvel
