// Audio containers: encoding an hour of speech-like sound against opusenc on
// the same samples, and indexing three hours of Ogg Opus and of MP3.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "Audio/MP3Frames.h"
#include "Audio/OggOpus.h"
#include "Audio/OggOpusEncoder.h"
#include "Smoke.h"
#include "ThreadCpu.h"
#include "ThreeHourOgg.h"

// Times the Opus encoder and the Ogg Opus and MP3 indexers on generated data held in memory, and
// reports ratios, sizes and memory as counters. The encoding benchmarks both start from one
// synthetic minute, built on first use and then shared; the hour-long one also feeds it to an
// opusenc child process through a pipe, so both sides compress the same sound. Encoded files go to
// a scratch folder that lives for one iteration, so their sizes must be read before it closes. The
// parsing benchmarks build their input once, time repeated parses of it, then parse once more to
// measure the heap the result holds.
extern char** environ;

namespace {

using namespace ruvel;
using Clock = std::chrono::steady_clock;

constexpr int rate = 48000;

class ScratchDir {
public:
    ScratchDir() {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // string of our own; path_ is set only after that.
        std::string pattern = (std::filesystem::temp_directory_path() / "ruvel-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
    }
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    std::filesystem::path operator/(const char* name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// A minute of sound shaped like speech: a voiced tone whose pitch wanders,
// harmonics weighted by two moving formants, syllables about four times a
// second, a pause every few seconds, and a little breath noise.
const std::vector<float>& speechLikeMinute() {
    // Built on the first call and kept. Callers that must not time the synthesis make that first
    // call before their clock starts.
    static const std::vector<float> minute = [] {
        std::vector<float> out(std::size_t(rate) * 60);
        double phase = 0;
        std::uint32_t noise = 12345;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const double t = double(i) / rate;
            // The pitch stays between 60 and 220 Hz (140 ± 60 ± 20), so even the twelfth harmonic
            // ends at 2,640 Hz, far below half the sample rate.
            const double f0 =
                140 + 60 * std::sin(2 * std::numbers::pi * 0.3 * t) + 20 * std::sin(2 * std::numbers::pi * 1.7 * t);
            // Phase is accumulated sample by sample because the pitch moves: computing it as pitch
            // times t would make the tone's frequency swing further and further as t grows.
            phase += 2 * std::numbers::pi * f0 / rate;
            const double f1 = 500 + 200 * std::sin(2 * std::numbers::pi * 2.1 * t);
            const double f2 = 1500 + 500 * std::sin(2 * std::numbers::pi * 3.3 * t);
            double voiced = 0;
            for (int k = 1; k <= 12; ++k) {
                const double h = k * f0;
                // Each harmonic is weighted by its distance from the two formant centres, on bell
                // curves 200 and 300 Hz wide; one that lies on the first centre gets about 1, one
                // on the second about 0.6.
                const double weight = std::exp(-(h - f1) * (h - f1) / (2 * 200.0 * 200.0)) +
                                      0.6 * std::exp(-(h - f2) * (h - f2) / (2 * 300.0 * 300.0));
                voiced += weight * std::sin(k * phase);
            }
            // Only the positive half of the 4 Hz sine passes, giving 125 ms of sound and 125 ms
            // without voice; the square root makes each syllable rise and fall more steeply.
            const double syllable = std::sqrt(std::max(0.0, std::sin(2 * std::numbers::pi * 4 * t)));
            // The last 1.2 seconds of every five are a pause, in which only the breath noise
            // remains.
            const bool pause = std::fmod(t, 5.0) > 3.8;
            // Unsigned arithmetic wraps by definition, and the fixed seed gives the same noise on
            // every run. The upper 24 bits are scaled to within ±0.01 below.
            noise = noise * 1664525u + 1013904223u;
            const double breath = (double(noise >> 8) / double(1 << 24) - 0.5) * 0.02;
            out[i] = float((pause ? 0.0 : 0.3 * voiced * syllable) + breath);
        }
        return out;
    }();
    return minute;
}

double residentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    // The first two fields of statm are total and resident size, counted in pages, hence the
    // multiplication by the page size.
    statm >> size >> resident;
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / 1e6;
}

struct ChildRun {
    double seconds;
    double cpuSeconds;
    double maxResidentMegabytes;
};

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

// opusenc on the same minutes as 16-bit samples through a pipe, as its own
// process; the time runs from its start to its exit.
ChildRun runOpusenc(const std::filesystem::path& output, int minutes) {
    const std::vector<float>& minute = speechLikeMinute();
    std::vector<std::int16_t> pcm(minute.size());
    for (std::size_t i = 0; i < minute.size(); ++i) {
        // Clamping comes before scaling because a value outside the 16-bit range would not survive
        // the narrowing; full scale becomes ±32767.
        pcm[i] = std::int16_t(std::lround(std::clamp(minute[i], -1.0f, 1.0f) * 32767));
    }
    int fds[2];
    // Close-on-exec keeps the write end out of the child. If opusenc inherited it, its input would
    // never reach end of file and the wait below would hang. The dup2 onto descriptor 0 yields a
    // copy without that flag, so standard input stays open.
    if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const std::string out = output.string();
    const char* argv[] = {"opusenc",    "--quiet", "--raw",     "--raw-bits", "16", "--raw-rate", "48000",
                          "--raw-chan", "1",       "--bitrate", "32",         "-",  out.c_str(),  nullptr};
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "opusenc", &actions, nullptr, const_cast<char**>(argv), environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    const auto* bytes = reinterpret_cast<const char*>(pcm.data());
    for (int m = 0; m < minutes; ++m) {
        std::size_t done = 0;
        while (done < pcm.size() * 2) {
            // A pipe may take fewer bytes than offered, so the loop continues from where the last
            // write stopped. Writes block while the pipe is full, so the child sets the pace.
            const ssize_t n = ::write(fds[1], bytes + done, pcm.size() * 2 - done);
            if (n <= 0) std::abort();
            done += std::size_t(n);
        }
    }
    ::close(fds[1]);
    // Waiting comes after the write end is closed, since that is what tells opusenc its input is
    // over. wait4 returns the usage of this one child, unmixed with other processes.
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
    // CPU time is user plus system time; Linux gives ru_maxrss in kilobytes, so dividing by 1e3
    // yields megabytes.
    return {elapsed, seconds(usage.ru_utime) + seconds(usage.ru_stime), double(usage.ru_maxrss) / 1e3};
}

void BM_EncodeOneHourAgainstOpusenc(benchmark::State& state) {
    const int minutes = bench::sized(60, 1);
    constexpr std::size_t chunk = 1024;  // a capture buffer
    const std::vector<float>& minute = speechLikeMinute();
    for (auto _ : state) {
        ScratchDir dir;
        const ChildRun reference = runOpusenc(dir / "opusenc.opus", minutes);

        double afterFirstMinute = 0;
        const auto start = Clock::now();
        const double cpuStart = bench::threadCpuSeconds();
        {
            // The encoder has its own scope so that its construction, finish() and destruction all
            // fall inside the measured time.
            OggOpusEncoder encoder(dir / "ruvel.ogg");
            for (int m = 0; m < minutes; ++m) {
                for (std::size_t at = 0; at < minute.size(); at += chunk) {
                    // 2,880,000 samples are not a multiple of 1,024, so the last chunk of each
                    // minute holds 512.
                    const std::size_t count = std::min(chunk, minute.size() - at);
                    benchmark::DoNotOptimize(encoder.append(std::span(minute.data() + at, count), rate));
                }
                if (m == 0) afterFirstMinute = residentMegabytes();
            }
            encoder.finish();
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu = bench::threadCpuSeconds() - cpuStart;
        // Manual time keeps the opusenc run, which happens in the same iteration, out of the
        // reported time.
        state.SetIterationTime(elapsed);
        state.counters["ruvel_s"] = elapsed;
        state.counters["opusenc_s"] = reference.seconds;
        // Above 1 means this encoder took less time than opusenc; the CPU ratio below reads the
        // same way.
        state.counters["speed_vs_opusenc"] = reference.seconds / elapsed;
        state.counters["ruvel_cpu_s"] = cpu;
        state.counters["opusenc_cpu_s"] = reference.cpuSeconds;
        state.counters["cpu_speed_vs_opusenc"] = reference.cpuSeconds / cpu;
        // Read after the encoder is destroyed, so this compares what the process still holds with
        // its size at the end of minute one, and it can be negative.
        state.counters["rss_growth_after_minute_1_MB"] = residentMegabytes() - afterFirstMinute;
        state.counters["opusenc_maxrss_MB"] = reference.maxResidentMegabytes;
        state.counters["ruvel_file_MB"] = double(std::filesystem::file_size(dir / "ruvel.ogg")) / 1e6;
        state.counters["opusenc_file_MB"] = double(std::filesystem::file_size(dir / "opusenc.opus")) / 1e6;
    }
}
BENCHMARK(BM_EncodeOneHourAgainstOpusenc)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_EncodeTenMinutesAt44100(benchmark::State& state) {
    const int minutes = bench::sized(10, 1);
    std::vector<float> input(std::size_t(44100) * 60);
    // Resamples by taking the sample at or before each position, without interpolation. The last
    // index, 2,645,999, maps to 2,879,998, still inside the minute.
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = speechLikeMinute()[i * 48000 / 44100];
    for (auto _ : state) {
        ScratchDir dir;
        // Declared after the folder, so it is destroyed first, before its file is removed.
        OggOpusEncoder encoder(dir / "ruvel.ogg");
        for (int m = 0; m < minutes; ++m) {
            for (std::size_t at = 0; at < input.size(); at += 1024) {
                benchmark::DoNotOptimize(encoder.append(
                    std::span(input.data() + at, std::min<std::size_t>(1024, input.size() - at)), 44100));
            }
        }
        encoder.finish();
    }
    // Seconds of audio encoded per second of run time: 600 seconds encoded in 3 would show as 200.
    state.counters["audio_s_per_s"] =
        benchmark::Counter(60.0 * minutes * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EncodeTenMinutesAt44100)->Iterations(1)->Unit(benchmark::kSecond);

const AudioData& threeHourOgg() {
    // The library may call a benchmark function several times while choosing an iteration count;
    // the static keeps the file from being generated each time.
    static const AudioData file = bench::threeHourOgg();
    return file;
}

// Three hours of 128 kbit/s MP3 at 44.1 kHz behind an ID3 tag and an Xing frame.
const AudioData& threeHourMP3() {
    static const AudioData file = [] {
        // The tag size holds seven bits per byte, so 0x08 0x00 means 8 × 128 = 1,024; with the
        // ten-byte header that makes the 1,034 bytes below.
        constexpr std::uint8_t tag[] = {'I', 'D', '3', 4, 0, 0, 0, 0, 0x08, 0x00};  // 1,024 bytes follow
        AudioData out(1034, 0);
        std::copy_n(tag, sizeof tag, out.begin());
        std::uint32_t seed = 11;
        int remainder = 0;
        const int frames = 3 * 3600 * 44100 / 1152;
        // The inclusive bound adds one frame to the 413,437 of audio: frame 0, which carries the
        // Xing mark.
        for (int i = 0; i <= frames; ++i) {
            // A frame averages 144 × 128000 / 44100 = 417.96 bytes. The remainder, 42,300, is
            // carried along and a padding byte added whenever it reaches 44,100: frame 0 has 417
            // bytes, frame 1 reaches 84,600 and gets 418.
            remainder += 144 * 128000 % 44100;
            const bool padded = remainder >= 44100;
            if (padded) remainder -= 44100;
            const std::size_t start = out.size();
            out.resize(start + 417 + (padded ? 1 : 0));
            out[start] = 0xFF;
            out[start + 1] = 0xFB;
            // The padding bit must agree with the length chosen above, because a scanner derives
            // the next frame's position from this header.
            out[start + 2] = std::uint8_t(0x90 | (padded ? 0x02 : 0));
            out[start + 3] = 0xC4;
            for (std::size_t b = start + 4; b < out.size(); ++b) {
                seed = seed * 1664525u + 1013904223u;
                out[b] = std::uint8_t(seed >> 24);
            }
            if (i == 0) std::copy_n("Xing", 4, out.begin() + std::ptrdiff_t(start) + 36);
        }
        return out;
    }();
    return file;
}

// Heap bytes the result of `index` keeps.
template <class F>
double indexMegabytes(F&& index) {
    const auto inUse = [] {
        const struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd;  // small blocks and mapped ones
    };
    const std::size_t before = inUse();
    // The result must stay alive until the second reading; memory that index() frees before
    // returning is not counted.
    auto result = index();
    const std::size_t after = inUse();
    benchmark::DoNotOptimize(result);
    return double(after - before) / 1e6;
}

void BM_ParseThreeHourOggOpus(benchmark::State& state) {
    const AudioData& file = threeHourOgg();
    std::size_t packets = 0;
    for (auto _ : state) {
        // The stream is destroyed at the end of each pass, so freeing the index is part of the
        // measured time.
        const OggOpus::Stream stream = OggOpus::parse(file);
        packets = stream.packets.size();
        benchmark::DoNotOptimize(stream.packets.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file.size()));
    state.counters["file_MB"] = double(file.size()) / 1e6;
    state.counters["packets"] = double(packets);
    // This extra parse runs after the timed loop and does not affect the reported time.
    state.counters["index_MB"] = indexMegabytes([&] { return OggOpus::parse(file); });
}
BENCHMARK(BM_ParseThreeHourOggOpus)->Unit(benchmark::kMillisecond);

void BM_ScanThreeHourMP3(benchmark::State& state) {
    const AudioData& file = threeHourMP3();
    std::size_t frames = 0;
    for (auto _ : state) {
        const auto found = MP3Frames::parse(file);
        frames = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file.size()));
    state.counters["file_MB"] = double(file.size()) / 1e6;
    state.counters["frames"] = double(frames);
    state.counters["index_MB"] = indexMegabytes([&] { return MP3Frames::parse(file); });
}
BENCHMARK(BM_ScanThreeHourMP3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
