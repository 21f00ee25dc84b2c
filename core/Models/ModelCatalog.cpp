/*
 * Holds the fixed speech model lists and the rules that filter, order and search models. Sorting
 * and searching share one folding step, lower case followed by NFC, so both treat letter case and
 * composed accents alike. The OpenAI filters work on the id alone, the OpenRouter ones on the
 * output modalities alone. The only lasting state is the two static lists, which are built on
 * first use and handed out by const reference.
 */
#include "Models/ModelCatalog.h"

#include <algorithm>
#include <numeric>

#include "Base/Text.h"

namespace ruvel::ModelCatalog {

namespace {

bool contains(std::string_view text, std::string_view piece) { return text.find(piece) != std::string_view::npos; }

// Lower case, composed, so that canonically equivalent texts compare equal byte by byte.
std::string folded(std::string_view text) { return nfc(unicodeLowercased(text)); }

// The last piece is the one being filled and may be empty; white space opens a new one only when
// it is not. "  GPT  4 " gives "gpt" and "4": the leading and doubled spaces add nothing, and the
// empty piece opened by the trailing space is dropped after the loop.
std::vector<std::string> queryPieces(std::string_view query) {
    std::vector<std::string> pieces(1);
    for (char32_t scalar : scalars(folded(query))) {
        if (isWhiteSpace(scalar)) {
            if (!pieces.back().empty()) pieces.emplace_back();
        } else {
            appendScalar(pieces.back(), scalar);
        }
    }
    if (pieces.back().empty()) pieces.pop_back();
    return pieces;
}

}  // namespace

const std::vector<ModelInfo>& elevenLabsSpeech() {
    static const std::vector<ModelInfo> models{
        {"scribe_v3", "Scribe v3", std::nullopt, std::nullopt},
        {"scribe_v2", "Scribe v2", std::nullopt, std::nullopt},
        {"scribe_v2_medical", "Scribe v2 Medical", std::nullopt, std::nullopt},
    };
    return models;
}

const std::vector<ModelInfo>& localSpeech() {
    static const std::vector<ModelInfo> models = [] {
        std::vector<ModelInfo> list;
        for (const char* id : {"large-v3-v20240930_turbo", "large-v3-v20240930_turbo_632MB", "large-v3-v20240930",
                               "large-v3-v20240930_626MB", "large-v3_turbo", "large-v3", "large-v2_turbo", "large-v2",
                               "medium", "small", "base", "tiny"}) {
            list.push_back({id, std::nullopt, std::nullopt, std::nullopt});
        }
        return list;
    }();
    return models;
}

bool offersOpenAI(std::string_view id) {
    // The words are sought anywhere in the id: "GPT-4o-Mini-TTS" is turned down for "tts", while
    // "gpt-4o" passes.
    const std::string lower = unicodeLowercased(id);
    return std::none_of(openAIExcluded.begin(), openAIExcluded.end(),
                        [&](std::string_view word) { return contains(lower, word); });
}

bool offersOpenAISpeech(std::string_view id) { return unicodeLowercased(id) == "whisper-1" || isOpenAIDiarizing(id); }

bool isOpenAIDiarizing(std::string_view id) { return contains(unicodeLowercased(id), "transcribe-diarize"); }

bool offersOpenRouter(const std::vector<std::string>& outputModalities) {
    // The whole list is compared, so {"text", "image"} and an empty list are both turned down.
    return outputModalities == std::vector<std::string>{"text"};
}

bool offersOpenRouterSpeech(const std::vector<std::string>& outputModalities) {
    return outputModalities == std::vector<std::string>{"transcription"};
}

// Sorts indices, not models, so that each folded key is computed once and stays aligned with its
// model. Names "Beta", "alpha" and "Alpha" with ids "x", "z" and "y" give the keys "beta", "alpha"
// and "alpha"; the tie falls to the ids, and the order is 2, 1, 0.
std::vector<ModelInfo> sortedByName(std::vector<ModelInfo> models) {
    std::vector<std::string> keys;
    keys.reserve(models.size());
    for (const auto& model : models) keys.push_back(folded(model.name.value_or(model.id)));
    std::vector<std::size_t> order(models.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // UTF-8 bytes order as their code points do; std::string compares them unsigned.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (keys[a] != keys[b]) return keys[a] < keys[b];
        return models[a].id < models[b].id;
    });
    std::vector<ModelInfo> sorted;
    sorted.reserve(models.size());
    // Moving is right only after the sort, whose comparison still reads the ids; each index occurs
    // once, so no model is moved from twice.
    for (std::size_t i : order) sorted.push_back(std::move(models[i]));
    return sorted;
}

bool matches(const ModelInfo& model, std::string_view query) {
    // The space keeps a piece from matching across the end of the id and the start of the name,
    // since pieces hold no white space themselves.
    const std::string haystack = folded(model.id + " " + model.name.value_or(""));
    const std::vector<std::string> pieces = queryPieces(query);
    return std::all_of(pieces.begin(), pieces.end(),
                       [&](const std::string& piece) { return contains(haystack, piece); });
}

}  // namespace ruvel::ModelCatalog
