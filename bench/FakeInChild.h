#pragma once
// A fake service of the tests run in a child process from construction to
// destruction, so that its copies of large bodies stay out of the measured
// process. `make` runs in the child and returns the fake (anything with
// base()); the parent gets the base URL and ends the child when destroyed.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace ruvel::bench {

class FakeInChild {
public:
    template <class Make>
    explicit FakeInChild(Make make) {
        int portPipe[2];
        int controlPipe[2];
        if (::pipe(portPipe) != 0 || ::pipe(controlPipe) != 0) std::abort();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(portPipe[0]);
            ::close(controlPipe[1]);
            {
                auto fake = make();
                std::string base = fake->base();
                (void)!::write(portPipe[1], base.data(), base.size());
                ::close(portPipe[1]);
                char byte;
                while (::read(controlPipe[0], &byte, 1) > 0) {
                }
            }
            ::_exit(0);
        }
        ::close(portPipe[1]);
        ::close(controlPipe[0]);
        control_ = controlPipe[1];
        char buffer[128];
        ssize_t n = ::read(portPipe[0], buffer, sizeof buffer);
        ::close(portPipe[0]);
        if (n <= 0) std::abort();
        base_.assign(buffer, static_cast<std::size_t>(n));
    }
    ~FakeInChild() {
        ::close(control_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    FakeInChild(const FakeInChild&) = delete;
    FakeInChild& operator=(const FakeInChild&) = delete;

    const std::string& base() const { return base_; }

private:
    pid_t pid_ = -1;
    int control_ = -1;
    std::string base_;
};

}  // namespace ruvel::bench
