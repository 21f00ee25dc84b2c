#pragma once
// The error hierarchy. Every error the program raises derives from Error and
// can tell its description (the text shown or logged), the outcome it stands
// for, if any, and the error beneath it. The description is built once, when
// the error is made, so errors shared between threads are never written to.
// Cancellation is deliberately outside the hierarchy so that no
// `catch (const Error&)` swallows it.

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Base/Outcome.h"

namespace ruvel {

class Error : public std::exception {
public:
    const std::string& description() const { return description_; }
    // The run's outcome this error names by itself; absent leaves it open.
    virtual std::optional<Outcome> outcome() const { return std::nullopt; }
    // The error this one wraps, for the chain walk.
    virtual std::shared_ptr<const Error> underlying() const { return nullptr; }
    // A copy of the most derived error, so wrappers can keep it.
    virtual std::shared_ptr<const Error> clone() const = 0;

    const char* what() const noexcept override { return description_.c_str(); }

protected:
    explicit Error(std::string description) : description_(std::move(description)) {}
    // For an error whose text follows from members that its constructor or
    // factory fills in: given once, before the error is thrown or shared.
    void setDescription(std::string description) { description_ = std::move(description); }

private:
    std::string description_;
};

// Gives an error class its clone() without repeating it in every class. The
// class hands its description to the constructor.
template <class Self>
class ErrorOf : public Error {
public:
    std::shared_ptr<const Error> clone() const override {
        return std::make_shared<Self>(static_cast<const Self&>(*this));
    }

protected:
    explicit ErrorOf(std::string description = {}) : Error(std::move(description)) {}
};

// The job was cancelled. Not an Error: it travels past every error handler.
class Cancelled : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

// "<context>: <underlying>"
class ContextError : public ErrorOf<ContextError> {
public:
    ContextError(std::string context, const Error& underlying)
        : ErrorOf(context + ": " + underlying.description()),
          context_(std::move(context)),
          underlying_(underlying.clone()) {}

    const std::string& context() const { return context_; }
    std::shared_ptr<const Error> underlying() const override { return underlying_; }

private:
    std::string context_;
    std::shared_ptr<const Error> underlying_;
};

// The errors of a run that name their outcome directly.
class AppError : public ErrorOf<AppError> {
public:
    enum class Kind { unavailable, partialSync, transcriptionIncomplete, usage, notAuthenticated, locked };

    static AppError unavailable(std::string text) { return {Kind::unavailable, std::move(text), 0}; }
    static AppError partialSync(int failed) { return {Kind::partialSync, {}, failed}; }
    static AppError transcriptionIncomplete(std::string text) {
        return {Kind::transcriptionIncomplete, std::move(text), 0};
    }
    static AppError usage(std::string text) { return {Kind::usage, std::move(text), 0}; }
    static AppError notAuthenticated() { return {Kind::notAuthenticated, {}, 0}; }
    static AppError locked() { return {Kind::locked, {}, 0}; }

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }
    int failed() const { return failed_; }

    std::optional<Outcome> outcome() const override;

    bool operator==(const AppError& other) const {
        return kind_ == other.kind_ && text_ == other.text_ && failed_ == other.failed_;
    }

private:
    AppError(Kind kind, std::string text, int failed)
        : ErrorOf(describe(kind, text, failed)), kind_(kind), text_(std::move(text)), failed_(failed) {}
    static std::string describe(Kind kind, const std::string& text, int failed);

    Kind kind_;
    std::string text_;
    int failed_;
};

// The outcome of any error: the first outcome named along its chain, looking
// at no more than 64 errors; `failure` otherwise.
Outcome outcomeOf(const std::exception& error);

}  // namespace ruvel
