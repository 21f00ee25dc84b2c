#pragma once
// The movie sink on FFmpeg: a QuickTime movie written in fragments of 2 s, so
// a crash leaves a file that plays up to its last whole fragment. Video is
// HEVC from libx265, tagged hvc1 as QuickTime players expect, with a key
// frame every 2 s; audio is AAC. The file must not exist yet. Making a sink
// fails with CaptureError::status naming the FFmpeg function and its error
// code, or with the FileSystemError of creating the file; an append or the
// finish that fails throws CaptureError::status the same way. FFmpeg's lines
// take the process's route (Base/FfmpegLog.h).

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "Record/MovieSink.h"

namespace ruvel::FfmpegMovie {

// The slowest x265 preset that encodes 1080p screen video in half of real
// time on two CPUs (bench/MovieBench.md).
inline constexpr std::string_view preset = "ultrafast";

// The x265 settings beyond the preset and the bit rate: a key frame every
// fragment, no B-frames, and pictures encoded in parallel by frame threads,
// one for each CPU this process may use (at most 4), without x265's thread
// pool. The pool moves its threads onto every CPU of the machine, whatever
// the process was given, and its many small hand-offs between threads stall
// when the CPUs are busy: beside a load it fell 8 times behind and the
// recording dropped most of its pictures (bench/WindowRecordingBench.md).
std::string x265Params();

std::unique_ptr<MovieSink> makeSink(const std::filesystem::path& file, VideoFrameSize size);

// The program loads makeSink from this module at the first video recording,
// so that its start-up maps none of FFmpeg's codec libraries: the module's
// symbol `moduleEntry` holds a pointer to it.
inline constexpr const char* moduleFile = "libruvel_movie.so";
inline constexpr const char* moduleEntry = "ruvel_movie_make_sink";
using MakeSink = decltype(makeSink);

}  // namespace ruvel::FfmpegMovie
