#pragma once
// One field of an application/x-www-form-urlencoded body and the encoding of
// a whole form. Encoding cannot fail.

#include <string>
#include <vector>

namespace ruvel {

struct FormField {
    std::string name;
    std::string value;

    // "name=value" pairs joined by "&"; letters, digits and "*-._" stay, a
    // space becomes "+", every other byte "%XX" (upper-case hex).
    static std::string urlEncoded(const std::vector<FormField>& fields);

    bool operator==(const FormField&) const = default;
};

}  // namespace ruvel
