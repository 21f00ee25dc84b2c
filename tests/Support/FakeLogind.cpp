/*
 * Acts as the login manager on a bus, so tests can watch sleep locks being taken and released.
 * Calls arrive through the sd-bus method table and are recorded in a State, which test threads
 * read under the same mutex. The sleep signal goes out either on request or from within a pending
 * lock call.
 */
#include "Support/FakeLogind.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <utility>

namespace ruvel::test {

namespace {

constexpr const char* objectPath = "/org/freedesktop/login1";
constexpr const char* interface = "org.freedesktop.login1.Manager";

void emitPrepareForSleep(sd_bus* bus, bool sleeping) {
    sd_bus_emit_signal(bus, objectPath, interface, "PrepareForSleep", "b", int(sleeping));
}

}  // namespace

struct FakeLogind::State {
    // Guards the members below, which the bus callback and the test's calls share. Entry i of
    // inhibitions and entry i of readEnds come from the same call, so both must grow together.
    mutable std::mutex mutex;
    std::vector<Inhibition> inhibitions;
    std::vector<FileDescriptor> readEnds;
    bool sleepBeforeAnswer = false;

    static int inhibit(sd_bus_message* call, void* data, sd_bus_error* error) {
        auto* self = static_cast<State*>(data);
        const char* what = nullptr;
        const char* who = nullptr;
        const char* why = nullptr;
        const char* mode = nullptr;
        const int read = sd_bus_message_read(call, "ssss", &what, &who, &why, &mode);
        if (read < 0) return read;
        int ends[2];
        // Close-on-exec keeps a program started meanwhile from inheriting an end of the pipe and
        // delaying end-of-file.
        if (::pipe2(ends, O_CLOEXEC) != 0) return sd_bus_error_set_errno(error, errno);
        FileDescriptor writeEnd(ends[1]);
        bool sleepFirst = false;
        {
            std::lock_guard lock(self->mutex);
            self->inhibitions.push_back({what, who, why, mode});
            self->readEnds.emplace_back(ends[0]);
            sleepFirst = std::exchange(self->sleepBeforeAnswer, false);
        }
        // Sent once the mutex is free and before the reply, so the signal is queued ahead of the
        // answer.
        if (sleepFirst) emitPrepareForSleep(sd_bus_message_get_bus(call), true);
        // The message takes a copy; ours closes here.
        return sd_bus_reply_method_return(call, "h", writeEnd.get());
    }
};

namespace {

const sd_bus_vtable managerTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Inhibit", "ssss", "h", FakeLogind::State::inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("PrepareForSleep", "b", 0),
    SD_BUS_VTABLE_END};

}  // namespace

FakeLogind::FakeLogind(const std::string& address) : state_(std::make_shared<State>()), service_(address) {
    if (!service_.failure().empty()) return;
    // The object is registered before the name is claimed, and the service starts last, so no
    // caller finds the name without its method.
    if (sd_bus_add_object_vtable(service_.bus(), nullptr, objectPath, interface, managerTable, state_.get()) < 0 ||
        sd_bus_request_name(service_.bus(), "org.freedesktop.login1", 0) < 0) {
        service_.fail("cannot serve org.freedesktop.login1");
        return;
    }
    service_.start();
}

std::vector<FakeLogind::Inhibition> FakeLogind::inhibitions() const {
    std::lock_guard lock(state_->mutex);
    return state_->inhibitions;
}

bool FakeLogind::released(std::size_t index) const {
    std::lock_guard lock(state_->mutex);
    if (index >= state_->readEnds.size()) return false;
    pollfd ready{state_->readEnds[index].get(), POLLIN, 0};
    // The zero timeout keeps read() from blocking while the lock is held. poll() reports a hang-up
    // though only POLLIN was asked for, and read() returning 0 then confirms end-of-file.
    if (::poll(&ready, 1, 0) != 1) return false;
    char byte = 0;
    return ::read(ready.fd, &byte, 1) == 0;
}

void FakeLogind::prepareForSleep(bool sleeping) {
    service_.run([&] { emitPrepareForSleep(service_.bus(), sleeping); });
}

void FakeLogind::sleepBeforeNextAnswer() {
    std::lock_guard lock(state_->mutex);
    state_->sleepBeforeAnswer = true;
}

}  // namespace ruvel::test
