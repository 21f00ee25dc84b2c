/*
 * Checks an encoder that takes mono samples at a given rate, brings them to 48 kHz and writes them
 * as 20 ms Opus packets in Ogg pages. Calls to append return the 48 kHz samples they took in, and
 * length counts them; finish hands out the resampler's tail, ends the stream, then syncs and
 * releases the sink. The output is read back with the project's own parser and with FFmpeg and
 * libopus. A simulated disk that can run full at a chosen byte shows what happens to pages, counts
 * and the sink on failure.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>

#include "Audio/AudioEncodeError.h"
#include "Audio/OggOpus.h"
#include "Audio/OggOpusEncoder.h"
#include "IndependentOpusReader.h"
#include "OggTestPages.h"
#include "Support/FailingSink.h"
#include "Support/TempDir.h"

namespace ruvel {
namespace {

using test::pagesOf;
using test::readFile;

// The amplitude of 0.5 gives a root mean square of about 0.35, which the loudness checks build on.
std::vector<float> sine(std::size_t count, double rate, double frequency = 440.0) {
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = float(0.5 * std::sin(2 * std::numbers::pi * frequency * double(i) / rate));
    return out;
}

AudioData fileBytes(const std::filesystem::path& path) {
    const std::string text = readFile(path);
    return AudioData(text.begin(), text.end());
}

// Runs the call and returns the error's text, or "no error". Exceptions of other types pass
// through and fail the test.
template <class F>
std::string failure(F&& call) {
    try {
        call();
    } catch (const AudioEncodeError& e) {
        return e.description();
    }
    return "no error";
}

// The encoder owns the sink, but the bytes and counters live in the disk, so a test can read them
// after the sink is gone. The disk must therefore be declared before the encoder.
std::unique_ptr<ByteSink> sinkOn(test::FailingDisk& disk) { return std::make_unique<test::FailingSink>(disk); }

TEST(OggOpusEncoder, EncodesASecondAt48kHzThatAPlayerDecodesInFull) {
    test::TempDir dir;
    const auto path = dir / "audio.ogg";
    const std::vector<float> input = sine(48000, 48000);
    int preSkip = 0;
    {
        OggOpusEncoder encoder(path);
        preSkip = encoder.preSkip();
        EXPECT_GT(preSkip, 0);
        // Calls of odd sizes: samples short of a packet wait for the next call.
        for (std::size_t at = 0; at < input.size(); at += 441) {
            // 441 does not divide 48000, so the last call is shorter: 108 full ones leave 372
            // samples.
            const std::span<const float> chunk(input.data() + at, std::min<std::size_t>(441, input.size() - at));
            EXPECT_EQ(encoder.length(), std::int64_t(at));
            const std::vector<float> out = encoder.append(chunk, 48000);
            // Input at 48 kHz needs no resampling and comes back unchanged, which is also why
            // finish has no tail to return.
            ASSERT_TRUE(std::equal(out.begin(), out.end(), chunk.begin(), chunk.end()));
        }
        EXPECT_EQ(encoder.length(), 48000);
        EXPECT_TRUE(encoder.finish().empty());
        EXPECT_EQ(encoder.length(), 48000);
    }

    const AudioData bytes = fileBytes(path);
    const OggOpus::Stream stream = OggOpus::parse(bytes);
    EXPECT_NE(stream.serial, 0u);
    EXPECT_EQ(stream.head, OggOpus::head(preSkip));
    int total = 0;
    for (const auto& packet : stream.packets) {
        EXPECT_EQ(packet.samples, 960);
        total += packet.samples;
    }
    // The player drops preSkip samples at the start, so the packets must reach that much further.
    // With a pre-skip of 312, 48312 samples need 51 packets.
    EXPECT_GE(total, 48000 + preSkip) << "the end of the recording must survive the pre-skip";
    const auto pages = pagesOf(bytes);
    // The last position is the true end and not the end of the padded packet, which tells a player
    // how much to cut off.
    EXPECT_EQ(pages.back().granule, 48000 + preSkip);
    EXPECT_EQ(pages.back().flags, OggOpus::endOfStream);
    EXPECT_EQ(
        test::modeOf(path) & 0777, 0644u & ~[] {
            // The umask can be read only by setting it, so the second call puts the old value
            // back. With a mask of 027 the expected mode is 0640.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            return unsigned(mask);
        }());

    const test::DecodedOpus decoded = test::decodeWithFFmpeg(path);
    ASSERT_EQ(decoded.error, "");
    EXPECT_EQ(decoded.preSkip, preSkip);
    EXPECT_EQ(decoded.channels, 1);
    ASSERT_GE(decoded.samples.size(), std::size_t(48000 + preSkip));
    const float* played = decoded.samples.data() + preSkip;
    // The codec is lossy, so loudness is compared and not samples, and 100 ms at each end are left
    // out.
    EXPECT_NEAR(test::rms(played + 4800, 38400), test::rms(input.data() + 4800, 38400), 0.05);
    // Silence here would mean that the end of the recording was lost or padded over.
    EXPECT_GT(test::rms(played + 47040, 960), 0.2) << "the last 20 ms are still there";
}

TEST(OggOpusEncoder, DrainsTheResamplerWhenTheRateChanges) {
    test::TempDir dir;
    OggOpusEncoder encoder(dir / "audio.ogg");
    // 4410 samples are 0.1 s and become 4800 at 48 kHz, but the resampling filter keeps the last
    // of them back until it is drained.
    const std::vector<float> first = encoder.append(sine(4410, 44100), 44100);
    EXPECT_EQ(encoder.length(), std::int64_t(first.size()));
    const std::vector<float> later = sine(480, 48000);
    const std::vector<float> second = encoder.append(later, 48000);

    ASSERT_GT(second.size(), later.size()) << "the 44.1 kHz tail comes first";
    // The new samples need no resampling and must follow the old tail unchanged.
    EXPECT_TRUE(std::equal(later.begin(), later.end(), second.end() - std::ptrdiff_t(later.size())));
    // The first call and the tail together make up the whole 0.1 s, with one sample allowed for
    // rounding.
    EXPECT_NEAR(double(first.size() + second.size() - later.size()), 4800.0, 1.0);
    EXPECT_EQ(encoder.length(), std::int64_t(first.size() + second.size()));

    // Back to 44.1 kHz and to the end: the last tail comes from finish.
    const std::vector<float> third = encoder.append(sine(4410, 44100), 44100);
    const std::vector<float> tail = encoder.finish();
    EXPECT_FALSE(tail.empty());
    EXPECT_NEAR(double(third.size() + tail.size()), 4800.0, 1.0);
    EXPECT_EQ(encoder.length(), std::int64_t(first.size() + second.size() + third.size() + tail.size()));

    const test::DecodedOpus decoded = test::decodeWithFFmpeg(dir / "audio.ogg");
    ASSERT_EQ(decoded.error, "");
    EXPECT_GE(decoded.samples.size(), std::size_t(encoder.length() + decoded.preSkip));
}

TEST(OggOpusEncoder, RefusesAPathItCannotCreateAndLeavesItAlone) {
    test::TempDir dir;
    test::writeFile(dir / "taken.ogg", "earlier recording");
    // An existing file and a directory are both refused as existing, so a new recording cannot
    // overwrite an earlier one.
    const std::pair<std::filesystem::path, int> cases[] = {
        {dir / "taken.ogg", EEXIST},
        {dir.path(), EEXIST},
        {dir / "missing" / "audio.ogg", ENOENT},
    };
    for (const auto& [path, code] : cases) {
        EXPECT_EQ(failure([&path = path] { OggOpusEncoder encoder(path); }),
                  "audio file: open: errno " + std::to_string(code))
            << path;
    }
    EXPECT_EQ(readFile(dir / "taken.ogg"), "earlier recording");
}

TEST(OggOpusEncoder, WritesOnlyTheHeaderPagesWhenNothingWasEncoded) {
    test::TempDir dir;
    OggOpusEncoder encoder(dir / "audio.ogg");
    EXPECT_TRUE(encoder.append({}, 48000).empty());
    EXPECT_EQ(encoder.length(), 0);
    EXPECT_TRUE(encoder.finish().empty());
    // A second finish does nothing, while samples offered after the end are refused.
    EXPECT_TRUE(encoder.finish().empty());
    EXPECT_EQ(failure([&] { encoder.append(sine(960, 48000), 48000); }), "audio encoder: finished");

    const auto pages = pagesOf(fileBytes(dir / "audio.ogg"));
    // The two header pages are written even without audio, so the file is still a readable Ogg
    // stream.
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_NE(pages[0].serial, 0u);
}

TEST(OggOpusEncoder, RefusesARateItCannotResampleAndStaysOpen) {
    test::TempDir dir;
    OggOpusEncoder encoder(dir / "audio.ogg");
    const double infinity = std::numeric_limits<double>::infinity();
    // Rates near zero would size the output past any memory, huge ones
    // would stall the filter's design: all are refused before libsoxr.
    for (double rate : {0.0, -8000.0, std::nan(""), infinity, 0.999, 1e-3, 1e6 + 1, 1e20}) {
        EXPECT_EQ(failure([&] { encoder.append(sine(100, 8000), rate); }), "audio encoder: no resampler") << rate;
    }
    // A refused call takes in none of its samples.
    EXPECT_EQ(encoder.length(), 0);
    EXPECT_EQ(encoder.append(sine(960, 48000), 48000).size(), 960u);

    // A refused rate leaves the running filter alone: its tail still comes
    // out when the rate next changes.
    const std::vector<float> first = encoder.append(sine(4410, 44100), 44100);
    EXPECT_EQ(failure([&] { encoder.append(sine(100, 8000), 1e20); }), "audio encoder: no resampler");
    const std::vector<float> later = encoder.append(sine(480, 48000), 48000);
    // Without the 480 new samples, the two calls hold the full 4800 of the 44.1 kHz part.
    EXPECT_NEAR(double(first.size() + later.size() - 480), 4800.0, 1.0);
    encoder.finish();
    EXPECT_EQ(test::decodeWithFFmpeg(dir / "audio.ogg").error, "");
}

TEST(OggOpusEncoder, ResamplesAtTheEdgesOfTheAcceptedRates) {
    struct Case {
        double rate;
        std::size_t samples;
    };
    // 20000 samples at 1 MHz shrink to 960, and two samples at 1 Hz grow to 96000.
    for (const Case& c : {Case{1e6, 20000}, Case{1.0, 2}}) {
        test::FailingDisk disk;
        OggOpusEncoder encoder(sinkOn(disk));
        const std::size_t first = encoder.append(std::vector<float>(c.samples, 0.1f), c.rate).size();
        const std::size_t tail = encoder.finish().size();
        EXPECT_NEAR(double(first + tail), double(c.samples) * 48000.0 / c.rate, 2.0) << c.rate;
    }
}

TEST(OggOpusEncoder, EndsTheStreamIntoItsSinkThenSyncsAndReleasesIt) {
    test::FailingDisk disk;
    {
        OggOpusEncoder encoder(sinkOn(disk));
        encoder.append(sine(4800, 48000), 48000);
        // Nothing is synced while the recording runs; that is left to finish.
        EXPECT_EQ(disk.syncs, 0);
        encoder.finish();
        EXPECT_EQ(disk.syncs, 1);
        EXPECT_EQ(disk.closes, 1) << "released at finish, before the encoder goes";
        encoder.finish();
    }
    // Neither the second finish nor the destructor closes the sink again.
    EXPECT_EQ(disk.closes, 1);
    const auto pages = pagesOf(disk.written);
    ASSERT_GE(pages.size(), 3u);
    EXPECT_EQ(pages.back().flags, OggOpus::endOfStream);
}

TEST(OggOpusEncoder, ReportsWriteFailuresAndKeepsThePagesBefore) {
    const std::string full = std::strerror(ENOSPC);
    // 40 bytes do not hold the header pages, so the constructor fails.
    test::FailingDisk headers(40);
    EXPECT_EQ(failure([&] { OggOpusEncoder encoder(sinkOn(headers)); }), "audio file: write: " + full);
    // The destructor of an object whose constructor threw does not run, yet the sink must be
    // released.
    EXPECT_EQ(headers.closes, 1);

    test::FailingDisk disk(6000);
    OggOpusEncoder encoder(sinkOn(disk));
    const std::vector<float> second = sine(48000, 48000);
    std::string first = "no error";
    // Packets gather until a page is full, so the disk's limit may show up some calls later. The
    // loop stops at the first failure.
    for (int i = 0; i < 10 && first == "no error"; ++i) first = failure([&] { encoder.append(second, 48000); });
    EXPECT_EQ(first, "audio file: write: " + full);
    EXPECT_GT(encoder.length(), 0);
    disk.failAt = disk.written.size();  // and the disk stays full
    EXPECT_EQ(failure([&] { encoder.finish(); }), "audio file: finish: " + full);
    // A stream whose end could not be written is not synced.
    EXPECT_EQ(disk.syncs, 0);
    EXPECT_EQ(disk.closes, 1) << "released on failure too";

    const auto pages = pagesOf(disk.written);
    EXPECT_GE(pages.size(), 3u) << "the pages before the failure stay";
    for (const auto& page : pages) EXPECT_TRUE(page.crcValid);
}

TEST(OggOpusEncoder, LosesAFrameWhoseWriteFailedInsteadOfEncodingItTwice) {
    test::FailingDisk disk;
    OggOpusEncoder encoder(sinkOn(disk));
    const std::vector<float> input = sine(4 * 48000, 48000);
    std::span<const float> rest(input);
    // The samples are taken off the rest before the call, so a call that throws does not get the
    // same ones again next time.
    const auto feed = [&](std::size_t count) {
        const std::span<const float> chunk = rest.first(count);
        rest = rest.subspan(count);
        encoder.append(chunk, 48000);
    };
    // 50 packets wait for their page, 600 samples for the 51st packet,
    // which completes inside the next call and closes the page.
    feed(50 * 960 + 600);
    // The disk is full from the current byte on, so the next page fails whole.
    disk.failAt = disk.written.size();
    // 360 of the 400 samples complete the 51st packet; the other 40 are dropped with the failed
    // call.
    EXPECT_EQ(failure([&] { feed(400); }), "audio file: write: " + std::string(std::strerror(ENOSPC)));
    // The disk has room again, and the encoder must go on after the failure.
    disk.failAt = SIZE_MAX;
    const std::int64_t after = 100 * 960;
    feed(std::size_t(after));
    encoder.finish();

    // The lost page held the first 50 packets. The frame that closed it
    // stays in the stream once; everything after it follows, padded to
    // cover the pre-skip.
    const std::int64_t fed = 51 * 960 + after;
    // The stream reaches to whichever is further: the samples that went into frames, or the
    // counted length plus the pre-skip.
    const std::int64_t covered = std::max(fed, encoder.length() + encoder.preSkip());
    // Adding 959 rounds up to whole packets. With a pre-skip of 312 the stream covers 144960
    // samples, which is 151 packets, and 101 remain without the lost page.
    EXPECT_EQ(std::int64_t(OggOpus::parse(disk.written).packets.size()), (covered + 959) / 960 - 50);
    // The 400 samples of the failed call are not counted, though part of them is in the stream.
    EXPECT_EQ(encoder.length(), 50 * 960 + 600 + after);
}

}  // namespace
}  // namespace ruvel
