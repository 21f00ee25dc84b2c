// Downloads of 1 GiB from a loopback server through CurlTransport against the
// curl command writing the same body with -o, in one run; and a 1 GiB
// multipart upload. Each transport case also reports how much the process's
// peak resident memory grew (rss_growth_MiB), which must stay flat.
// Answers with a head of many distinct header names: read line by line
// against a plain split of the same lines (the cost per line must not grow
// with their number), and whole through the transport against the curl command.
//
// RUVEL_BENCH_DIR picks the folder for the files (default: the system's
// temporary folder); it is removed at the end.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HTTP/CurlHeaders.h"
#include "HTTP/CurlTransport.h"
#include "Smoke.h"

// Measures a transport and its header reader against simple counterparts over loopback. BlobServer
// answers from a detached thread in this same process, so its memory counts in the resident
// readings, while the curl command runs as a child process. The two servers are function statics
// started on first use; one serves the large body, the other a tiny body behind a very long head.
// Transport cases check what came back and mark the run as failed if it is not as expected. main
// runs the cases first and removes their common folder afterwards.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace ruvel;

// Every download and upload: 1 GiB.
const std::int64_t blobBytes = bench::sized(1LL << 30, 8LL << 20);

fs::path benchFolder() {
    const char* chosen = std::getenv("RUVEL_BENCH_DIR");
    // The process id in the name keeps concurrent runs apart. The static fixes the path at the
    // first call, so main removes the same folder the cases wrote to.
    static const fs::path folder = fs::path(chosen ? chosen : fs::temp_directory_path().string()) /
                                   ("ruvel-http-bench-" + std::to_string(::getpid()));
    return folder;
}

bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client that
        // hung up into an error return; without it SIGPIPE would end the whole benchmark process.
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Serves GET with `size` bytes after the lines of `head`, and answers any
// other method with 200 after reading and dropping its body; one connection
// at a time, each closed after its answer. Ends with the process.
class BlobServer {
public:
    explicit BlobServer(std::int64_t size, std::string head = {})
        : size_(size), head_(std::move(head)), chunk_(1 << 20, 'a') {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 16);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        // The port was left at 0, so the kernel picks a free one and getsockname reads it back.
        // The socket listens before the thread starts, so url() can be used as soon as the
        // constructor returns.
        port_ = ntohs(address.sin_port);
        std::thread([this] { run(); }).detach();
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/blob"; }

private:
    void run() {
        for (;;) {
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            serve(fd);
            ::close(fd);
        }
    }

    void serve(int fd) {
        std::string head;
        char buffer[1 << 16];
        std::size_t end;
        while ((end = head.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        std::int64_t pending = 0;
        // The match must lie before the blank line, so the same words inside a body don't count.
        // The 16 below is the length of the searched text.
        auto at = head.find("Content-Length: ");
        if (at != std::string::npos && at < end) pending = std::stoll(head.substr(at + 16));
        // Body bytes that came with the head are taken off: with a length of 100, end at 196 and
        // 230 bytes read, 230 - 196 - 4 = 30 are here and 70 remain.
        pending -= static_cast<std::int64_t>(head.size() - end - 4);
        while (pending > 0) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            pending -= n;
        }
        bool isGet = head.starts_with("GET ");
        // head_ goes in verbatim between other header lines, so each of its lines must end in
        // CRLF. Content-Length has to match what follows: size_ bytes for GET, the 2 of "ok"
        // otherwise.
        std::string answer = "HTTP/1.1 200 OK\r\nConnection: close\r\n" + (isGet ? head_ : "") +
                             "Content-Length: " + std::to_string(isGet ? size_ : 2) + "\r\n\r\n" + (isGet ? "" : "ok");
        if (!sendAll(fd, answer.data(), answer.size()) || !isGet) return;
        for (std::int64_t left = size_; left > 0;) {
            // The same 1 MiB block is sent over and over, so a 1 GiB answer is never held in
            // memory; the last piece is cut to what is left.
            auto piece = static_cast<std::size_t>(std::min<std::int64_t>(left, chunk_.size()));
            if (!sendAll(fd, chunk_.data(), piece)) return;
            left -= static_cast<std::int64_t>(piece);
        }
    }

    std::int64_t size_;
    std::string head_;
    std::string chunk_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
};

BlobServer& server() {
    static BlobServer blob(blobBytes);
    return blob;
}

// Lines "h<i>: v" of about `bytes` in all, each of a new name.
std::vector<std::string> headerLines(std::size_t bytes) {
    std::vector<std::string> lines;
    // The line count is the number in the name, which makes each name unique. The loop stops once
    // the target is reached, so the total can overshoot by less than one line.
    for (std::size_t total = 0; total < bytes; total += lines.back().size()) {
        std::string line = "h";
        line += std::to_string(lines.size());
        line += ": v\r\n";
        lines.push_back(std::move(line));
    }
    return lines;
}

// Lines grow with their number, from 7 bytes for h0 to 11 for h10000, so 256,000 bytes make 24,283
// lines.
constexpr std::size_t manyHeaderBytes = 250 << 10;

BlobServer& headerServer() {
    static BlobServer many(2, [] {
        std::string head;
        for (const auto& line : headerLines(manyHeaderBytes)) head += line;
        return head;
    }());
    return many;
}

fs::path privateFolder() {
    fs::create_directories(benchFolder());
    return benchFolder();
}

double peakResidentMiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB. It is the highest value since the process began and never
    // falls, so the difference of two readings shows only growth past all earlier peaks.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_CurlTransportDownload(benchmark::State& state) {
    fs::create_directories(benchFolder());
    fs::path destination = benchFolder() / "transport.bin";
    CurlTransport transport = CurlTransport::storage(privateFolder());
    std::string url = server().url();
    double before = peakResidentMiB();
    for (auto _ : state) {
        auto response = transport.download(HTTPRequest{"GET", url}, destination);
        // The throughput is computed from blobBytes, so a short file would inflate it; both status
        // and size must be right.
        if (response.status != 200 || fs::file_size(destination) != static_cast<std::uintmax_t>(blobBytes)) {
            state.SkipWithError("download incomplete");
            break;
        }
        state.PauseTiming();
        fs::remove(destination);
        state.ResumeTiming();
    }
    state.counters["rss_growth_MiB"] = peakResidentMiB() - before;
    state.SetBytesProcessed(state.iterations() * blobBytes);
}

void BM_CurlCommandDownload(benchmark::State& state) {
    fs::create_directories(benchFolder());
    fs::path destination = benchFolder() / "command.bin";
    std::string url = server().url();
    std::string path = destination.string();
    for (auto _ : state) {
        // posix_spawnp wants a null-terminated array of mutable strings. path and url live outside
        // the loop and are not changed, so their pointers stay valid.
        std::vector<char*> argv{const_cast<char*>("curl"),
                                const_cast<char*>("-s"),
                                const_cast<char*>("-o"),
                                path.data(),
                                url.data(),
                                nullptr};
        pid_t child = 0;
        int status = 0;
        // The checks run in order: start, wait, normal exit, exit code 0. The child's start-up
        // counts in the measured time.
        if (::posix_spawnp(&child, "curl", nullptr, nullptr, argv.data(), environ) != 0 ||
            ::waitpid(child, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("curl failed");
            break;
        }
        state.PauseTiming();
        fs::remove(destination);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * blobBytes);
}

void BM_CurlTransportMultipartUpload(benchmark::State& state) {
    fs::create_directories(benchFolder());
    fs::path source = benchFolder() / "upload.ogg";
    {
        // The inner scope closes the stream, so the file is written out before the upload reads
        // it. At 1 GiB the loop makes 1,024 writes of 1 MiB.
        std::ofstream out(source, std::ios::binary);
        std::string chunk(1 << 20, 'u');
        for (std::int64_t i = 0; i < blobBytes >> 20; ++i)
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    CurlTransport transport = CurlTransport::upload(privateFolder());
    MultipartForm form(
        {MultipartForm::Field{"model_id", "scribe_v1"}, MultipartForm::File{"file", "upload.ogg", "audio/ogg", source}},
        "ruvel-BENCH");
    HTTPRequest request{"POST", server().url(), {}, HTTPBody::multipart(form)};
    double before = peakResidentMiB();
    for (auto _ : state) {
        if (transport.send(request).status != 200) {
            state.SkipWithError("upload refused");
            break;
        }
    }
    state.counters["rss_growth_MiB"] = peakResidentMiB() - before;
    state.SetBytesProcessed(state.iterations() * blobBytes);
    fs::remove(source);
}

void BM_ResponseHeaderReader(benchmark::State& state) {
    auto lines = headerLines(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        ResponseHeaderReader reader;
        for (const auto& line : lines) reader.addLine(line);
        HTTPHeaders headers = std::move(reader).headers();
        benchmark::DoNotOptimize(headers);
    }
    // Counting lines as items gives a rate per line, comparable between heads of 16, 64 and 250
    // KiB.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}

// The least any reader does: each line cut at its colon into two strings.
void BM_SplitHeaderLines(benchmark::State& state) {
    auto lines = headerLines(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::vector<std::pair<std::string, std::string>> fields;
        for (const auto& line : lines) {
            auto colon = line.find(':');
            // Skips the colon and space and drops the CRLF: the line for h0 is 7 long with its
            // colon at 2, so the value starts at 4 and is 7 - 2 - 4 = 1 long.
            fields.emplace_back(line.substr(0, colon), line.substr(colon + 2, line.size() - colon - 4));
        }
        benchmark::DoNotOptimize(fields);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}

void BM_CurlTransportManyHeaders(benchmark::State& state) {
    CurlTransport transport = CurlTransport::api(privateFolder());
    std::string url = headerServer().url();
    for (auto _ : state) {
        auto response = transport.send(HTTPRequest{"GET", url});
        // The server sends 24,283 generated lines, so a head cut off well short of that fails
        // here.
        if (response.status != 200 || response.headers.fields().size() < 20'000) {
            state.SkipWithError("headers missing");
            break;
        }
    }
}

void BM_CurlCommandManyHeaders(benchmark::State& state) {
    std::string url = headerServer().url();
    for (auto _ : state) {
        // -D makes curl write out the received headers too; both outputs go to /dev/null, so no
        // disk file is involved.
        std::vector<char*> argv{const_cast<char*>("curl"),
                                const_cast<char*>("-s"),
                                const_cast<char*>("-o"),
                                const_cast<char*>("/dev/null"),
                                const_cast<char*>("-D"),
                                const_cast<char*>("/dev/null"),
                                url.data(),
                                nullptr};
        pid_t child = 0;
        int status = 0;
        if (::posix_spawnp(&child, "curl", nullptr, nullptr, argv.data(), environ) != 0 ||
            ::waitpid(child, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("curl failed");
            break;
        }
    }
}

BENCHMARK(BM_ResponseHeaderReader)->Arg(16 << 10)->Arg(64 << 10)->Arg(manyHeaderBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitHeaderLines)->Arg(16 << 10)->Arg(64 << 10)->Arg(manyHeaderBytes)->Unit(benchmark::kMillisecond);
// Real time, because the server's thread and the curl child do work that this thread's CPU time
// would miss.
BENCHMARK(BM_CurlTransportManyHeaders)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlCommandManyHeaders)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlTransportDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CurlCommandDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CurlTransportMultipartUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The error_code overload does not throw on a file system error, so a folder that can't be
    // removed leaves the exit code at 0.
    std::error_code ignored;
    fs::remove_all(benchFolder(), ignored);
    return 0;
}
