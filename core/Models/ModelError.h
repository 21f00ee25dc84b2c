#pragma once
// The one failure of every language-model client: an error answer (api), no
// answer (network), an answer that does not decode (parse) or a decoded answer
// that cannot be used (answer). Each tells its class (what the caller should do),
// a stable code for manifests and a one-line description. Classifying an
// error answer never fails, and only identifier-shaped codes and request ids
// are ever taken from a body: the body's own text never reaches an error.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "Base/EnumTable.h"
#include "Base/Error.h"
#include "HTTP/TransportError.h"
#include "Models/ModelProvider.h"

namespace ruvel {

class ModelError : public ErrorOf<ModelError> {
public:
    enum class Class { transient, rejected, quota, key };

    // A 2xx answer that cannot be used.
    enum class AnswerProblem { truncated, refused, empty, failed, invalid, tooLong };

    struct Classified {
        Class errorClass;
        std::optional<std::string> code;
        std::optional<std::string> requestID;
        bool operator==(const Classified&) const = default;
    };

    struct API {
        ModelProvider provider;
        int status;
        Class errorClass;
        std::optional<std::string> code;
        std::optional<std::string> requestID;
        bool operator==(const API&) const = default;
    };
    struct Network {
        ModelProvider provider;
        std::string message;
        TransportError::Kind kind;
        bool operator==(const Network&) const = default;
    };
    struct Parse {
        ModelProvider provider;
        std::string what;  // which answer: "message", "models", ...
        std::string message;
        std::optional<std::string> requestID;
        bool operator==(const Parse&) const = default;
    };
    struct Answer {
        ModelProvider provider;
        AnswerProblem problem;
        std::optional<std::string> requestID;
        bool operator==(const Answer&) const = default;
    };
    using Case = std::variant<API, Network, Parse, Answer>;

    static constexpr std::string_view creditBalanceCode = "credit_balance";
    // What local model servers answer for a prompt longer than the model's context.
    static constexpr std::array<std::string_view, 2> contextOverflowCodes{"context_length_exceeded",
                                                                          "exceed_context_size_error"};
    // Larger error bodies are classified by their status alone.
    static constexpr std::size_t maxClassifiedBodyBytes = 1 << 20;

    explicit ModelError(Case value) : value_(std::move(value)) { setDescription(describe()); }
    // The network case with the transport error's message and kind.
    ModelError(const TransportError& error, ModelProvider provider)
        : ModelError(Network{provider, error.message(), error.kind()}) {}

    static ModelError api(ModelProvider provider, int status, Class errorClass, std::optional<std::string> code,
                          std::optional<std::string> requestID) {
        return ModelError(API{provider, status, errorClass, std::move(code), std::move(requestID)});
    }
    static ModelError network(ModelProvider provider, std::string message, TransportError::Kind kind) {
        return ModelError(Network{provider, std::move(message), kind});
    }
    static ModelError parse(ModelProvider provider, std::string what, std::string message,
                            std::optional<std::string> requestID) {
        return ModelError(Parse{provider, std::move(what), std::move(message), std::move(requestID)});
    }
    static ModelError answer(ModelProvider provider, AnswerProblem problem, std::optional<std::string> requestID) {
        return ModelError(Answer{provider, problem, std::move(requestID)});
    }

    // The class and code of an error answer, and the request id its body names
    // (read from Anthropic bodies only). Never fails.
    static Classified classify(ModelProvider provider, int status, std::string_view body);
    // The api case of an error answer; the body's request id wins over the header's.
    static ModelError fromResponse(ModelProvider provider, int status, std::string_view body,
                                   std::optional<std::string> headerRequestID);
    // The class a status gives by itself.
    static Class classOf(int status);
    // 1 to 64 bytes, each an ASCII letter or digit, "-", "." or "_".
    static bool isIdentifier(std::string_view text);

    const Case& value() const { return value_; }
    ModelProvider provider() const;
    Class errorClass() const;
    // The api code, else "http_<status>"; "timeout" or "network_error";
    // "unexpected_response"; the answer problem's raw value.
    std::string code() const;
    std::optional<int> status() const;
    std::optional<std::string> requestID() const;
    // No connection could be made: the server is not running.
    bool isConnectionFailure() const;

    bool operator==(const ModelError& other) const { return value_ == other.value_; }

private:
    std::string describe() const;
    Case value_;
};

inline constexpr EnumTable modelErrorClassTable{std::array{
    std::pair{ModelError::Class::transient, std::string_view("transient")},
    std::pair{ModelError::Class::rejected, std::string_view("rejected")},
    std::pair{ModelError::Class::quota, std::string_view("quota")},
    std::pair{ModelError::Class::key, std::string_view("key")},
}};

// The raw value of a problem is the error's code.
inline constexpr EnumTable answerProblemTable{std::array{
    std::pair{ModelError::AnswerProblem::truncated, std::string_view("truncated")},
    std::pair{ModelError::AnswerProblem::refused, std::string_view("refused")},
    std::pair{ModelError::AnswerProblem::empty, std::string_view("empty_answer")},
    std::pair{ModelError::AnswerProblem::failed, std::string_view("response_failed")},
    std::pair{ModelError::AnswerProblem::invalid, std::string_view("invalid_answer")},
    std::pair{ModelError::AnswerProblem::tooLong, std::string_view("too_long")},
}};

// refused and tooLong will not succeed unchanged; the other problems may.
ModelError::Class errorClass(ModelError::AnswerProblem problem);

}  // namespace ruvel
