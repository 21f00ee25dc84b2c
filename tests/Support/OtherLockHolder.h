#pragma once
// Another process holding the sync lock until the object is destroyed, for
// tests of what happens while a second copy of the program works.

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>

#include "Files/SyncLock.h"

namespace ruvel::test {

class OtherLockHolder {
public:
    explicit OtherLockHolder(const std::filesystem::path& at) {
        int ready[2];
        int finish[2];
        if (::pipe(ready) != 0 || ::pipe(finish) != 0) throw std::runtime_error("pipe");
        child_ = ::fork();
        if (child_ == 0) {
            ::close(ready[0]);
            ::close(finish[1]);
            char byte = 0;
            try {
                auto lock = SyncLock::acquire(at);
                byte = 1;
                (void)!::write(ready[1], &byte, 1);
                (void)!::read(finish[0], &byte, 1);  // returns when the parent closes its end
            } catch (...) {
                (void)!::write(ready[1], &byte, 1);
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(finish[0]);
        finish_ = finish[1];
        char byte = 0;
        held_ = ::read(ready[0], &byte, 1) == 1 && byte == 1;
        ::close(ready[0]);
    }
    ~OtherLockHolder() { end(); }

    bool held() const { return held_; }
    void end() {
        if (child_ <= 0) return;
        ::close(finish_);
        int status = 0;
        while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
        }
        child_ = -1;
    }

private:
    pid_t child_ = -1;
    int finish_ = -1;
    bool held_ = false;
};

}  // namespace ruvel::test
