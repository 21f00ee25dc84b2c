#pragma once
// The lists of models the settings offer, one per provider and capability:
// loaded once, reused until dropped, failed with the text the picker shows.

#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "Models/ModelChoice.h"
#include "Models/ModelProvider.h"

namespace ruvel {

struct ModelListKey {
    ModelProvider provider;
    ModelCapability capability;

    bool operator==(const ModelListKey&) const = default;
    bool operator<(const ModelListKey& other) const {
        return std::tie(provider, capability) < std::tie(other.provider, other.capability);
    }
};

struct ModelListState {
    // The provider's models in the order the coordinator gave them.
    struct Loaded {
        std::vector<ModelInfo> models;
        bool operator==(const Loaded&) const = default;
    };
    // The text the picker shows.
    struct Failed {
        std::string message;
        bool operator==(const Failed&) const = default;
    };
    // For the views; the model never stores it.
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct Loading {
        bool operator==(const Loading&) const = default;
    };

    std::variant<Loaded, Failed, Idle, Loading> value;

    bool operator==(const ModelListState&) const = default;
};

}  // namespace ruvel
