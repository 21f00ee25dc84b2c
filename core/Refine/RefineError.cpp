/*
 * Answers the same questions for both failure cases: a model error is asked for its own values,
 * while an io failure gets fixed ones.
 */
#include "Refine/RefineError.h"

namespace ruvel {

namespace {

std::string describe(const RefineError::Case& value) {
    if (const auto* model = std::get_if<ModelError>(&value)) return model->description();
    return "local file error: " + std::get<RefineError::IO>(value).text;
}

}  // namespace

// The base is initialised before value_, so describe reads the value before it is moved from.
RefineError::RefineError(Case value) : ErrorOf(describe(value)), value_(std::move(value)) {}

ModelError::Class RefineError::errorClass() const {
    const ModelError* model = modelError();
    return model ? model->errorClass() : ModelError::Class::transient;
}

std::string RefineError::code() const {
    const ModelError* model = modelError();
    return model ? model->code() : std::string("io_error");
}

std::optional<int> RefineError::status() const {
    const ModelError* model = modelError();
    return model ? model->status() : std::nullopt;
}

std::optional<std::string> RefineError::requestID() const {
    const ModelError* model = modelError();
    return model ? model->requestID() : std::nullopt;
}

std::shared_ptr<const Error> RefineError::underlying() const {
    const ModelError* model = modelError();
    // The clone lets a caller keep the cause after this error is gone; an io failure has only its
    // text, hence null.
    return model ? model->clone() : nullptr;
}

}  // namespace ruvel
