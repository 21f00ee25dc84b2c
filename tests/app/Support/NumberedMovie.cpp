/*
 * Writes a movie in which each picture shows its own number as black and white bars, over a steady
 * tone, and reads the number back from a decoded image. Painting and reading share one layout: the
 * upper half holds the bits, lowest at the left, and the lower half is white on the left and black
 * on the right as a check. The two lookups at the end tell which number to expect at a given time.
 */
#include "Support/NumberedMovie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "Jobs/ProcessRunner.h"
#include "Record/Frame.h"
#include "Record/HostTime.h"
#include "Record/MovieWriter.h"
#include "Record/VideoFormat.h"

namespace ruvel::test {

namespace {

// Numbers from 0 to 1023 are distinct; 1024 would paint the same bars as 0.
constexpr int bits = 10;
constexpr std::uint8_t black = 16;
constexpr std::uint8_t white = 235;
constexpr std::uint64_t startHost = 7 * hostNanosPerSecond;
constexpr int chunkSamples = 480;
constexpr int sampleRate = 48'000;
// The writer puts the pictures after the AAC encoder's priming samples, 1024
// of them, so that each stays with the sound captured with it.
constexpr double picturesLate = 1024.0 / sampleRate;

// A started picture counts whole, so a product of 3.2 gives 4. The small subtraction keeps a
// rounding error such as 3.0000000001 at 3.
int pictures(MovieLength length) {
    return static_cast<int>(std::ceil(length.pictures * VideoFormat::framesPerSecond - 1e-9));
}

void paint(Frame& frame, int number) {
    const auto [width, height] = frame.size();
    auto luma = frame.plane(Frame::Plane::y);
    for (int row = 0; row < height; ++row) {
        std::uint8_t* line = luma.data() + row * frame.stride(Frame::Plane::y);
        for (int column = 0; column < width; ++column) {
            // At a width of 640 each bar is 64 columns wide, and number 5 lights bars 0 and 2.
            const bool lit = row < height / 2 ? (number >> (column * bits / width) & 1) != 0 : column < width / 2;
            line[column] = lit ? white : black;
        }
    }
    // Neutral chroma leaves pure greys. The halves round up, so odd sizes are covered too.
    for (const Frame::Plane plane : {Frame::Plane::u, Frame::Plane::v}) {
        auto chroma = frame.plane(plane);
        for (int row = 0; row < (height + 1) / 2; ++row)
            std::memset(chroma.data() + row * frame.stride(plane), 128, static_cast<std::size_t>((width + 1) / 2));
    }
}

}  // namespace

void writeNumberedMovie(const MovieSinkFactory& makeSink, const std::filesystem::path& file, VideoFrameSize size,
                        MovieLength length) {
    FramePool pool(size, FramePool::screenPictures);
    MovieWriter writer(makeSink, file, size, [](CaptureEvent) {});
    const int last = pictures(length);
    // Sound is rounded to whole chunks of 10 ms. The chunks drive the loop, so a picture is
    // written only if it starts before the sound ends.
    const auto chunks = static_cast<int>(std::lround(length.sound * sampleRate / chunkSamples));
    int next = 0;
    for (int chunk = 0; chunk < chunks; ++chunk) {
        const std::int64_t position = std::int64_t{chunk} * chunkSamples;
        std::vector<float> samples(chunkSamples);
        for (int i = 0; i < chunkSamples; ++i)
            samples[static_cast<std::size_t>(i)] =
                0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * 440 * double(position + i) / sampleRate));
        // Only the first chunk carries a host time, the same one from which the pictures' times
        // count.
        writer.appendAudio(std::move(samples), position, chunk == 0 ? std::optional(startHost) : std::nullopt);
        const std::uint64_t chunkEnd = startHost + static_cast<std::uint64_t>(position + chunkSamples) *
                                                       static_cast<std::uint64_t>(hostNanosPerSecond) / sampleRate;
        for (;; ++next) {
            const std::uint64_t at =
                startHost + static_cast<std::uint64_t>(next) * hostNanosPerSecond / VideoFormat::framesPerSecond;
            if (next >= last || at >= chunkEnd) break;
            // The pool may have no free frame until the writer gives one back, so this waits, but
            // not forever.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            std::optional<Frame> frame;
            while (!(frame = pool.take(at)) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_TRUE(frame) << "no picture came back to the pool";
            paint(*frame, next);
            writer.appendVideo(std::move(*frame));
        }
    }
    ASSERT_TRUE(writer.finish()) << file;
}

void writeCopies(const std::filesystem::path& piece, const std::filesystem::path& file, int copies) {
    // The option counts the extra passes: 3 copies need 2. `copies` must be at least 1, since
    // ffmpeg takes -1 as an endless loop.
    std::vector<std::string> arguments{
        "ffmpeg", "-v", "error", "-y", "-stream_loop", std::to_string(copies - 1), "-i", piece.string(), "-c", "copy"};
    // The movie writer's fragments (FfmpegMovie).
    if (file.extension() == ".mov") {
        arguments.insert(arguments.end(), {"-movflags", "empty_moov+default_base_moof", "-frag_duration",
                                           std::to_string(VideoFormat::fragmentSeconds * 1'000'000)});
    }
    // The output path comes last, because ffmpeg applies options to the file that follows them.
    arguments.push_back(file.string());
    const ProcessResult copied = ProcessRunner(std::chrono::minutes(2)).run({"/usr/bin/env", arguments});
    ASSERT_TRUE(copied.succeeded()) << copied.stderrText;
}

std::optional<int> pictureNumber(const QImage& image) {
    if (image.isNull()) return std::nullopt;
    const int width = image.width();
    const int height = image.height();
    const auto lit = [&](int x, int y) { return qGray(image.pixel(x, y)) > 128; };
    // An image without the check pattern, such as an all-black one, has no number.
    if (!lit(width / 4, height * 3 / 4) || lit(width * 3 / 4, height * 3 / 4)) return std::nullopt;
    int number = 0;
    for (int bit = 0; bit < bits; ++bit) {
        // Samples the middle of each bar, away from blurred edges: at a width of 640, columns 32,
        // 96 and so on up to 608.
        if (lit((2 * bit + 1) * width / (2 * bits), height / 4)) number |= 1 << bit;
    }
    return number;
}

// Counts from the first picture's start, and times outside the movie get the nearest picture.
// `length` must hold at least one picture, or the clamp's bounds would cross.
int pictureAt(double seconds, MovieLength length) {
    const auto at = static_cast<int>(std::floor(seconds * VideoFormat::framesPerSecond + 1e-9));
    return std::clamp(at, 0, pictures(length) - 1);
}

// Unlike pictureAt, allows for the pictures' delay of about 21.3 ms in the file, so 0.01 s falls
// before the first picture and gives 0.
int pictureHolding(double seconds, MovieLength length) {
    // Within a microsecond: the player tells a picture's start to the microsecond, rounded down.
    const auto at = static_cast<int>(std::floor((seconds + 1e-6 - picturesLate) * VideoFormat::framesPerSecond));
    return std::clamp(at, 0, pictures(length) - 1);
}

}  // namespace ruvel::test
