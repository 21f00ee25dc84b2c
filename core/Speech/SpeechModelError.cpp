/*
 * Gives each failure two forms from its kind: a short code that leaves the free message out, and a
 * readable line that carries it. The constructor calls describe once, while code is worked out on
 * each call.
 */
#include "Speech/SpeechModelError.h"

namespace ruvel {

std::string SpeechModelError::code() const {
    switch (kind_) {
    case Kind::network: return "network_error";
    // The status is part of the code, so 404 gives "http_404".
    case Kind::status: return "http_" + std::to_string(status_);
    case Kind::io: return "local_io_error";
    case Kind::unknownModel: return "unknown_model";
    case Kind::unexpectedListing: return "unexpected_listing";
    case Kind::sizeMismatch: return "size_mismatch";
    case Kind::checksumMismatch: return "checksum_mismatch";
    case Kind::busy: return "busy";
    }
    // Reached only if kind_ holds no listed value; with no default case, a compiler can warn when
    // a new kind lacks its code.
    return "unknown_model";
}

std::string SpeechModelError::describe() const {
    switch (kind_) {
    case Kind::network: return "network error talking to Hugging Face: " + message_;
    case Kind::status: return "Hugging Face returned HTTP " + std::to_string(status_);
    case Kind::io: return "i/o error: " + message_;
    case Kind::unknownModel: return "the speech model is not one this app knows";
    case Kind::unexpectedListing: return "unexpected file list from Hugging Face";
    case Kind::sizeMismatch: return "a downloaded file has the wrong size";
    case Kind::checksumMismatch: return "a downloaded file does not match its checksum";
    case Kind::busy: return "another download or job is running";
    }
    return {};
}

}  // namespace ruvel
