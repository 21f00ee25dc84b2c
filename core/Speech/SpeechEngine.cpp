/*
 * Gives engines that do not override `prepare` a version that succeeds at once.
 */
#include "Speech/SpeechEngine.h"

namespace ruvel {

void SpeechEngine::prepare(const std::string&, std::stop_token) const {}

}  // namespace ruvel
