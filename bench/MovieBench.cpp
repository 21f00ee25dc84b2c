// A minute of 1920x1080 screen video (a page of text read while scrolling) with its
// sound through MovieWriter and the FFmpeg sink, against the `ffmpeg` command
// encoding the same raw pictures and samples with the same encoder settings,
// alternating in one run. The process, and so the command and x265's frame
// threads, is pinned to two CPUs. Reports each side's real-time factor (encode
// time over media time; target <= 0.5), their ratio (target <= 1.1), the
// bit rates and how far this process's peak resident memory rose during the
// writer's run (beside the command's peak, most of which is x265's too). On a machine busy with other work the two CPUs
// are shared, so the same figures also come from CPU time (this process's and its children's, over twice the media
// time): what two idle CPUs would take. BM_FfmpegPreset gives the command's real-time factor for each candidate x265
// preset, which is how the sink's preset was chosen.
//
// The files go to a fresh folder in the system's temporary folder, removed at
// the end; RUVEL_BENCH_DIR names a folder to keep them in instead.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BenchFolder.h"
#include "Files/FileDescriptor.h"
#include "Record/MovieWriter.h"
#include "ResidentMemory.h"
#include "Smoke.h"
#include "movie/FfmpegMovie.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace ruvel;
using Clock = std::chrono::steady_clock;

constexpr int width = 1920;
constexpr int height = 1080;
// A smoke run writes two seconds, once.
const int seconds = bench::sized(60, 2);
const int frames = seconds * VideoFormat::framesPerSecond;
constexpr int sampleRate = MovieSink::sampleRate;
constexpr int chunkSamples = sampleRate / 100;  // 10 ms, as capture delivers it
// Reading: the page scrolls 8 rows a frame for a second, then rests for two.
constexpr int scrollRows = 8;
constexpr int scrollFrames = VideoFormat::framesPerSecond;
constexpr int restFrames = 2 * VideoFormat::framesPerSecond;

fs::path benchFolder() {
    static const fs::path folder = bench::folderFor("ruvel-movie-bench");
    return folder;
}

double secondsOf(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Wall time and the CPU time of this process and its finished children.
struct Cost {
    double wall = 0;
    double cpu = 0;
    Cost& operator+=(const Cost& other) {
        wall += other.wall;
        cpu += other.cpu;
        return *this;
    }
};

double cpuSeconds() {
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        ::getrusage(who, &usage);
        for (const timeval& t : {usage.ru_utime, usage.ru_stime}) total += double(t.tv_sec) + double(t.tv_usec) / 1e6;
    }
    return total;
}

class Meter {
public:
    Cost stop() const { return {secondsOf(Clock::now() - wall_), cpuSeconds() - cpu_}; }

private:
    Clock::time_point wall_ = Clock::now();
    double cpu_ = cpuSeconds();
};

// A page four screens tall of dark glyphs on white, in lines of words, every
// seventh line tinted as a link; the screen shows a window of it that moves
// down as someone reading would scroll, and wraps around.
class ScrollingText {
public:
    ScrollingText() : luma_(std::size_t{width} * pageRows), chroma_(std::size_t{width / 2} * (pageRows / 2) * 2, 128) {
        std::fill(luma_.begin(), luma_.end(), std::uint8_t{235});
        std::mt19937 random(20251213);
        for (int line = 0; line + lineRows <= pageRows; line += lineRows) {
            int x = 40 + static_cast<int>(random() % 3) * advance * 4;  // indented paragraphs
            const int end = width - 40 - static_cast<int>(random() % 600);
            while (x + advance * 2 < end) {
                const int letters = 2 + static_cast<int>(random() % 8);
                for (int i = 0; i < letters && x + advance < end; ++i, x += advance)
                    glyph(x, line + 4, static_cast<std::uint32_t>(random()));
                x += advance;
            }
            if (line / lineRows % 7 == 3) tint(line);
        }
    }

    void paint(int index, std::uint8_t* y, int yStride, std::uint8_t* u, std::uint8_t* v, int chromaStride) const {
        const int cycle = scrollFrames + restFrames;
        const int scrolled = index / cycle * scrollFrames + std::min(index % cycle, scrollFrames);
        const int top = scrolled * scrollRows % pageRows;
        for (int row = 0; row < height; ++row) {
            const int from = (top + row) % pageRows;
            std::memcpy(y + std::size_t(row) * yStride, &luma_[std::size_t(from) * width], width);
        }
        for (int row = 0; row < height / 2; ++row) {
            const int from = (top / 2 + row) % (pageRows / 2);
            std::memcpy(u + std::size_t(row) * chromaStride, &chroma_[std::size_t(from) * (width / 2)], width / 2);
            std::memcpy(v + std::size_t(row) * chromaStride, &chroma_[chromaPlane() + std::size_t(from) * (width / 2)],
                        width / 2);
        }
    }

private:
    static constexpr int pageRows = height * 4;
    static constexpr int lineRows = 24;
    static constexpr int advance = 12;

    // A 5x7 pattern drawn 2x: enough edges and strokes to look like a letter to the encoder.
    void glyph(int x, int top, std::uint32_t bits) {
        for (int row = 0; row < 7; ++row) {
            for (int column = 0; column < 5; ++column) {
                if (((bits >> ((row * 5 + column) % 32)) & 1) == 0) continue;
                for (int dy = 0; dy < 2; ++dy) {
                    std::memset(&luma_[std::size_t(top + row * 2 + dy) * width + std::size_t(x + column * 2)], 40, 2);
                }
            }
        }
    }

    void tint(int line) {
        for (int row = line / 2; row < (line + lineRows) / 2; ++row) {
            std::memset(&chroma_[std::size_t(row) * (width / 2)], 170, width / 2);
            std::memset(&chroma_[chromaPlane() + std::size_t(row) * (width / 2)], 100, width / 2);
        }
    }

    static std::size_t chromaPlane() { return std::size_t{width / 2} * (pageRows / 2); }

    std::vector<std::uint8_t> luma_;
    std::vector<std::uint8_t> chroma_;  // U, then V
};

const ScrollingText& page() {
    static const ScrollingText text;
    return text;
}

// A voice-like tone with some noise, and its raw file for the command.
const std::vector<float>& sound() {
    static const std::vector<float> samples = [] {
        std::vector<float> made(std::size_t(seconds) * sampleRate);
        std::mt19937 random(7);
        std::normal_distribution<float> noise(0, 0.02f);
        for (std::size_t i = 0; i < made.size(); ++i) {
            const double t = double(i) / sampleRate;
            made[i] = 0.3f * float(std::sin(2 * std::numbers::pi * (180 + 40 * std::sin(std::numbers::pi * t)) * t)) +
                      noise(random);
        }
        return made;
    }();
    return samples;
}

fs::path soundFile() {
    static const fs::path file = [] {
        fs::create_directories(benchFolder());
        fs::path path = benchFolder() / "sound.f32";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(sound().data()), std::streamsize(sound().size() * sizeof(float)));
        return path;
    }();
    return file;
}

double kilobitsPerSecond(const fs::path& file) { return double(fs::file_size(file)) * 8 / 1000 / seconds; }

// The writer as the recording feeds it: 10 ms of sound, then every frame
// whose time has come; a frame waits for a picture rather than being skipped.
Cost writeWithMovieWriter(const fs::path& file, benchmark::State& state) {
    fs::remove(file);
    bool failed = false;
    const Meter meter;
    {
        FramePool pool({width, height}, FramePool::screenPictures);
        MovieWriter writer(FfmpegMovie::makeSink, file, {width, height}, [&](CaptureEvent) { failed = true; });
        constexpr std::uint64_t host = 1'000'000'000;
        int frame = 0;
        for (std::int64_t position = 0; position < std::int64_t(sound().size()); position += chunkSamples) {
            writer.appendAudio({sound().begin() + position, sound().begin() + position + chunkSamples}, position,
                               position == 0 ? std::optional(host) : std::nullopt);
            for (; frame < frames && frame * sampleRate < (position + chunkSamples) * VideoFormat::framesPerSecond;
                 ++frame) {
                const std::uint64_t time = host + std::uint64_t(frame) * 1'000'000'000 / VideoFormat::framesPerSecond;
                std::optional<Frame> picture;
                while (!(picture = pool.take(time))) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                page().paint(frame, picture->plane(Frame::Plane::y).data(), picture->stride(Frame::Plane::y),
                             picture->plane(Frame::Plane::u).data(), picture->plane(Frame::Plane::v).data(),
                             picture->stride(Frame::Plane::u));
                writer.appendVideo(std::move(*picture));
            }
        }
        const auto written = writer.finish();
        if (!written || written->frames != frames || failed) state.SkipWithError("the movie writer failed");
    }
    return meter.stop();
}

// The command's own peak resident size, for the writer's growth to compare with.
double commandPeakMiB = 0;

// The command with the sink's settings, its pictures through a pipe.
Cost writeWithCommand(const fs::path& file, std::string_view preset, benchmark::State& state) {
    fs::remove(file);
    std::vector<std::string> args{"ffmpeg",
                                  "-hide_banner",
                                  "-loglevel",
                                  "error",
                                  "-f",
                                  "rawvideo",
                                  "-pix_fmt",
                                  "yuv420p",
                                  "-video_size",
                                  std::to_string(width) + "x" + std::to_string(height),
                                  "-framerate",
                                  std::to_string(VideoFormat::framesPerSecond),
                                  "-i",
                                  "pipe:0",
                                  "-f",
                                  "f32le",
                                  "-ar",
                                  std::to_string(sampleRate),
                                  "-ac",
                                  "1",
                                  "-i",
                                  soundFile().string(),
                                  "-c:v",
                                  "libx265",
                                  "-preset",
                                  std::string(preset),
                                  "-b:v",
                                  std::to_string(VideoFormat::bitRate),
                                  "-x265-params",
                                  FfmpegMovie::x265Params(),
                                  "-tag:v",
                                  "hvc1",
                                  "-color_range",
                                  "tv",
                                  "-colorspace",
                                  "bt709",
                                  "-color_primaries",
                                  "bt709",
                                  "-color_trc",
                                  "bt709",
                                  "-c:a",
                                  "aac",
                                  "-b:a",
                                  std::to_string(VideoFormat::audioBitRate),
                                  "-movflags",
                                  "empty_moov+default_base_moof",
                                  "-frag_duration",
                                  "2000000",
                                  "-f",
                                  "mov",
                                  "-y",
                                  file.string()};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        state.SkipWithError("no pipe");
        return {};
    }
    FileDescriptor readEnd(ends[0]), writeEnd(ends[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, readEnd.get(), 0);
    const Meter meter;
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    readEnd.reset();
    if (spawned != 0) {
        state.SkipWithError("ffmpeg cannot be started");
        return {};
    }
    std::vector<std::uint8_t> raw(std::size_t{width} * height * 3 / 2);
    for (int frame = 0; frame < frames; ++frame) {
        std::uint8_t* u = raw.data() + std::size_t{width} * height;
        page().paint(frame, raw.data(), width, u, u + raw.size() / 6, width / 2);
        writeAll(writeEnd.get(), raw.data(), raw.size());
    }
    writeEnd.reset();
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    commandPeakMiB = std::max(commandPeakMiB, double(usage.ru_maxrss) / 1024);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("ffmpeg failed");
    return meter.stop();
}

void BM_MovieWriterAgainstFfmpeg(benchmark::State& state) {
    page();
    soundFile();
    Cost ours, command;
    double growth = 0;
    for (auto _ : state) {
        bench::resetPeakResident();
        const double before = bench::statusMiB("VmRSS");
        ours += writeWithMovieWriter(benchFolder() / "writer.mov", state);
        growth = std::max(growth, bench::statusMiB("VmHWM") - before);
        command += writeWithCommand(benchFolder() / "command.mov", FfmpegMovie::preset, state);
    }
    const double n = double(state.iterations());
    state.counters["writer_rtf"] = ours.wall / n / seconds;
    state.counters["ffmpeg_rtf"] = command.wall / n / seconds;
    state.counters["ratio"] = ours.wall / command.wall;
    state.counters["writer_cpu_rtf"] = ours.cpu / n / seconds / 2;
    state.counters["ffmpeg_cpu_rtf"] = command.cpu / n / seconds / 2;
    state.counters["cpu_ratio"] = ours.cpu / command.cpu;
    state.counters["writer_kbps"] = kilobitsPerSecond(benchFolder() / "writer.mov");
    state.counters["ffmpeg_kbps"] = kilobitsPerSecond(benchFolder() / "command.mov");
    state.counters["peak_rss_growth_MiB"] = growth;
    state.counters["ffmpeg_peak_rss_MiB"] = commandPeakMiB;
}

void BM_FfmpegPreset(benchmark::State& state) {
    static const char* presets[] = {"ultrafast", "superfast", "veryfast"};
    const char* preset = presets[state.range(0)];
    state.SetLabel(preset);
    page();
    soundFile();
    Cost command;
    for (auto _ : state) command += writeWithCommand(benchFolder() / "preset.mov", preset, state);
    state.counters["ffmpeg_rtf"] = command.wall / double(state.iterations()) / seconds;
    state.counters["ffmpeg_cpu_rtf"] = command.cpu / double(state.iterations()) / seconds / 2;
    state.counters["ffmpeg_kbps"] = kilobitsPerSecond(benchFolder() / "preset.mov");
}

BENCHMARK(BM_MovieWriterAgainstFfmpeg)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(bench::sized(3, 1));
BENCHMARK(BM_FfmpegPreset)->DenseRange(0, bench::sized(2, 0))->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// Two of the CPUs this process may use; x265's pools and the command follow.
bool pinToTwoCpus() {
    cpu_set_t allowed, chosen;
    CPU_ZERO(&chosen);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &chosen);
            ++taken;
        }
    }
    return taken == 2 && ::sched_setaffinity(0, sizeof chosen, &chosen) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (!pinToTwoCpus()) return 1;
    return ruvel::bench::runKeepingOnlyChosenFolder(argc, argv, benchFolder());
}
