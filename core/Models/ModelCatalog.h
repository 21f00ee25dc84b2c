#pragma once
// The models the program offers where no provider lists them itself, the
// rules that pick the OpenAI and OpenRouter models offered for text or for
// transcription, the order of model lists and the model picker's search.
// Constant lists and pure functions; nothing fails.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "Models/ModelChoice.h"

namespace ruvel::ModelCatalog {

// The ElevenLabs speech-to-text models, newest first.
const std::vector<ModelInfo>& elevenLabsSpeech();
// The on-device Whisper models the local provider offers for transcription (ids only).
const std::vector<ModelInfo>& localSpeech();

// Words that mark an OpenAI model id as not usable for text generation.
inline constexpr std::array<std::string_view, 10> openAIExcluded{
    "embedding", "whisper", "tts", "audio", "realtime", "transcribe", "image", "moderation", "search", "live"};

// No exclusion word occurs in the lower-cased id ("deep-research-1" holds "search").
bool offersOpenAI(std::string_view id);
// The lower-cased id is "whisper-1", or the model diarises.
bool offersOpenAISpeech(std::string_view id);
// The lower-cased id contains "transcribe-diarize".
bool isOpenAIDiarizing(std::string_view id);
// The output modalities are exactly ["text"].
bool offersOpenRouter(const std::vector<std::string>& outputModalities);
// The output modalities are exactly ["transcription"].
bool offersOpenRouterSpeech(const std::vector<std::string>& outputModalities);

// Ordered by the lower-cased name (the id when there is none), canonically
// equivalent names being equal; then by id, byte by byte; stable.
std::vector<ModelInfo> sortedByName(std::vector<ModelInfo> models);

// Every white-space separated piece of the query occurs in the lower-cased
// "<id> <name>"; an empty query matches everything.
bool matches(const ModelInfo& model, std::string_view query);

}  // namespace ruvel::ModelCatalog
