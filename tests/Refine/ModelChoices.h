#pragma once
// The model choices the refine tests run their passes with.

#include "Models/ModelChoice.h"

namespace ruvel::test {

inline const ModelChoice claude{ModelProvider::anthropic, "claude"};
inline const ModelChoice gpt{ModelProvider::openai, "gpt"};
inline const ModelChoice localModel{ModelProvider::local, "llama"};

}  // namespace ruvel::test
