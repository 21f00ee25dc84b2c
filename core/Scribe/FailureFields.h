#pragma once
// The three fields of every log line about a failed ElevenLabs account call:
// the status of an error answer, the ScribeError's code and the request id
// of an error answer or unreadable answer, each "-" when there is none (a
// cancellation or another error has all three "-"). Pure; never fails.

#include <exception>
#include <string>

namespace ruvel {

struct FailureFields {
    std::string status;
    std::string code;
    std::string requestID;

    static FailureFields of(const std::exception& error);
};

}  // namespace ruvel
