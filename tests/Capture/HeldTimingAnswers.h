#pragma once
// The stop of a capture lets its streams go and then ends its connection:
// two holds of the connection's lock, microseconds apart. An answer of the
// server that the connection's thread takes between them runs its callback
// on a stream already let go, and no server can place an answer there. So
// this program stands in for three of libpulse's calls, each passing on to
// the real one, and while a HeldTimingAnswers lives:
// - a request for a stream's timing pauses the server, so that its answer
//   is on its way;
// - letting a stream go (pa_stream_disconnect) marks the streams let go;
// - the next lock taken off a connection's thread after that, the one that
//   ends the connection, first lets the server answer and waits until every
//   request made meanwhile was answered or cancelled.
// An answer that comes after the streams were let go is counted and not
// passed on, since the capture's callback would abort the program.

#include <chrono>

#include "Support/PulseDaemon.h"

namespace ruvel::test {

class HeldTimingAnswers {
public:
    explicit HeldTimingAnswers(PulseDaemon& daemon);
    ~HeldTimingAnswers();
    HeldTimingAnswers(const HeldTimingAnswers&) = delete;
    HeldTimingAnswers& operator=(const HeldTimingAnswers&) = delete;

    // Whether a request for timing came, and so is held, within `wait`.
    bool requested(std::chrono::milliseconds wait);
    // How many answers came after the streams were let go.
    int answeredAfterRelease();
    // Whether every request was answered or cancelled before the connection ended.
    bool settled();
};

}  // namespace ruvel::test
