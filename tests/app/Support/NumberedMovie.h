#pragma once
// A movie as the recorder writes it (the program's movie writer and module)
// whose pictures tell which they are: picture n, at n/15 s after the AAC
// encoder's priming (21.3 ms), shows n in ten bands across its upper half,
// white for a one, and a mark below (white on the left, black on the right)
// that no stand-in picture has. Its sound, a tone, may run on past the last
// picture, as it does where a microphone delivers in bursts.

#include <QImage>
#include <filesystem>
#include <optional>

#include "Record/MovieSink.h"
#include "Record/VideoFormat.h"

namespace ruvel::test {

struct MovieLength {
    double pictures;
    // At least as long as the pictures.
    double sound;
};

// Fails the test (a fatal failure) when the movie cannot be written.
void writeNumberedMovie(const MovieSinkFactory& makeSink, const std::filesystem::path& file, VideoFrameSize size,
                        MovieLength length);

// `copies` of the media file `piece` end to end in `file`, copied by
// FFmpeg's muxer without encoding again, so that hours of it take seconds; a
// movie (.mov) in fragments of 2 s as the recorder writes it, a fragment
// starting at each keyframe of a piece the movie writer wrote. Fails the test
// (a fatal failure) when FFmpeg cannot.
void writeCopies(const std::filesystem::path& piece, const std::filesystem::path& file, int copies);

// The number picture `image` shows; none when it shows none (black, grey, or
// a picture of another movie).
std::optional<int> pictureNumber(const QImage& image);

// The picture the decoder draws once moved to `seconds`, the last one past
// the pictures' end: its nominal time, n/15 s, is at or before `seconds`.
int pictureAt(double seconds, MovieLength length);

// The picture whose time holds `seconds`, the last one past the pictures' end.
int pictureHolding(double seconds, MovieLength length);

}  // namespace ruvel::test
