#pragma once
// A provider and a model id as the settings choose them, and one model as a
// provider's model list describes it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Models/ModelProvider.h"

namespace ruvel {

struct ModelChoice {
    ModelProvider provider;
    std::string model;  // the id as the provider names it

    bool operator==(const ModelChoice&) const = default;
};

struct ModelInfo {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::int64_t> maxOutputTokens;
    std::optional<std::int64_t> maxInputTokens;

    bool operator==(const ModelInfo&) const = default;
};

}  // namespace ruvel

template <>
struct std::hash<ruvel::ModelChoice> {
    std::size_t operator()(const ruvel::ModelChoice& choice) const noexcept {
        std::size_t seed = std::hash<int>()(static_cast<int>(choice.provider));
        return seed ^ (std::hash<std::string>()(choice.model) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
    }
};
