#pragma once
// The parts of a recorded multipart/form-data request, for the fakes of the
// services that take uploads.

#include <optional>
#include <string>
#include <vector>

#include "Support/ScriptedServer.h"

namespace ruvel::test {

// One part of a multipart/form-data body.
struct FormPart {
    std::string name;
    std::optional<std::string> filename;
    std::optional<std::string> contentType;
    std::string value;

    bool operator==(const FormPart&) const = default;
};

// The parts of a recorded multipart request, split at the boundary its
// Content-Type names; empty when the body is not such a form.
std::vector<FormPart> formParts(const RecordedRequest& request);

}  // namespace ruvel::test
