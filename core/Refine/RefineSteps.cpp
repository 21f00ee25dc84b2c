/*
 * Runs the model exchanges for one recording. Cleanup cuts the transcript's turns into pieces,
 * packs these into chunks, sends the chunks one after another, checks each answer and puts the
 * cleaned pieces together into turns again. The summary is a single exchange over the whole text.
 * Both ask at most twice for a usable answer and let the client's own errors pass straight
 * through. No state is kept between calls, so a cleanup that throws returns none of the chunks
 * already done.
 */
#include "Refine/RefineSteps.h"

#include <set>

#include "Base/Text.h"
#include "Refine/CleanupChunks.h"
#include "Refine/RefineInstructions.h"
#include "Transcript/Transcript.h"

namespace ruvel::RefineSteps {

namespace {

// Called before every request, repeats included, so that no new request starts after a cancel.
void checkCancelled(const std::stop_token& stop) {
    if (stop.stop_requested()) throw Cancelled();
}

// A text holding the item marker could never pass the marker check, so
// adjacent "@" characters are sent with a space between them and joined
// again once the answer has passed.
bool holdsMarker(std::string_view text) { return text.find(CleanupChunks::marker) != std::string_view::npos; }

// "@@@" becomes "@ @ @": a space follows each "@" that has another right behind it.
std::string spacedMarkers(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '@' && i + 1 < text.size() && text[i + 1] == '@') out += ' ';
    }
    return out;
}

// Drops a space only when it stands alone between two "@", so "@ @ @" becomes "@@@". The test
// looks at the end of `out`, which holds the last character kept.
std::string joinedMarkers(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ' && !out.empty() && out.back() == '@' && i + 1 < text.size() && text[i + 1] == '@') {
            continue;
        }
        out += text[i];
    }
    return out;
}

// Works on a copy with the same pieces in the same order, so `cleanup` can compare the two by
// index to see which texts were changed.
CleanupChunks::Chunk sendable(const CleanupChunks::Chunk& chunk) {
    CleanupChunks::Chunk sent = chunk;
    for (CleanupChunks::Piece& piece : sent.pieces) {
        if (holdsMarker(piece.text)) piece.text = spacedMarkers(piece.text);
    }
    return sent;
}

// Counts graphemes, not bytes, to match how `charactersBefore` is counted.
std::int64_t characters(const std::vector<std::string>& texts) {
    std::int64_t sum = 0;
    for (const std::string& text : texts) sum += static_cast<std::int64_t>(graphemeCount(text));
    return sum;
}

}  // namespace

std::int64_t maxOutputTokens(std::optional<std::int64_t> modelLimit) {
    // An unknown limit is treated like one at or above the cap.
    if (!modelLimit || *modelLimit >= ModelClients::maxOutputTokens) return ModelClients::maxOutputTokens;
    return *modelLimit;
}

std::pair<CleanedTranscript, CleanupStats> cleanup(const TranscriptResponse& transcript, std::string_view rawSHA256,
                                                   std::optional<std::string_view> language, const ModelChoice& model,
                                                   const ModelClient& client, std::int64_t maxOutputTokens,
                                                   const StopRequest& stopRequest, const ChunkProgress& onChunk,
                                                   std::stop_token stop) {
    const auto baseTurns = Transcript::baseTurns(transcript);
    std::vector<std::string> texts;
    texts.reserve(baseTurns.size());
    for (const auto& turn : baseTurns) texts.push_back(turn.text);

    // The same limit goes to both the cutting and the packing; it depends on the provider, not on
    // the single model.
    const auto limit = static_cast<std::size_t>(limits(model.provider).cleanupChunkCharacters);
    const auto pieces = CleanupChunks::pieces(texts, limit);
    const auto chunks = CleanupChunks::pack(pieces, limit);
    const std::string instructions = RefineInstructions::cleanup(language);

    CleanupStats stats;
    // A set, because several pieces can come from one turn: three pieces of turn 4 add one to the
    // turn count. Turns that gave no piece are not counted.
    std::set<std::size_t> turns;
    for (const auto& piece : pieces) {
        turns.insert(piece.turn);
        stats.charactersBefore += static_cast<std::int64_t>(graphemeCount(piece.text));
    }
    stats.turns = static_cast<std::int64_t>(turns.size());
    stats.chunks = static_cast<std::int64_t>(chunks.size());
    const int total = static_cast<int>(chunks.size());
    // Reported even when there are no chunks; then the loop sends nothing and the pieces to
    // assemble are empty.
    onChunk(0, total);

    std::vector<std::string> cleaned;
    cleaned.reserve(pieces.size());
    for (std::size_t index = 0; index < chunks.size(); ++index) {
        // The first chunk is sent even if a stop was already requested. Between chunks a cancel is
        // tested first, so it wins when both are set.
        if (index > 0) {
            checkCancelled(stop);
            if (stopRequest.isRequested()) throw RefineStopped();
        }
        const CleanupChunks::Chunk& chunk = chunks[index];
        const CleanupChunks::Chunk sent = sendable(chunk);
        // Built once per chunk, outside the attempt loop, which keeps the repeat identical.
        const GenerateRequest request{model.model, instructions, sent.message(), maxOutputTokens};
        std::optional<std::vector<std::string>> valid;
        std::optional<std::string> lastRequestID;
        for (int attempt = 0; attempt < 2 && !valid; ++attempt) {
            checkCancelled(stop);
            // Counts attempts, not chunks: three chunks with one repeated give 4. It is raised
            // before the call.
            ++stats.requests;
            GenerateResult answer = client.generate(request, stop);
            lastRequestID = answer.requestID;
            // Only a failed check leads to a repeat. An error thrown by `generate` is outside this
            // block and ends the cleanup at once.
            try {
                valid = CleanupChunks::validate(answer.text, sent);
            } catch (const CleanupChunks::Problem&) {
                // The problem is not kept: the identical request goes once more.
            }
        }
        if (!valid) throw ModelError::answer(model.provider, ModelError::AnswerProblem::invalid, lastRequestID);
        // Relies on `validate` giving one text per sent piece, in the order sent.
        for (std::size_t k = 0; k < valid->size(); ++k) {
            std::string& text = (*valid)[k];
            // Only pieces that were spaced for sending are joined again, so a "@ @" that was in
            // another piece from the start stays as it is.
            if (sent.pieces[k].text != chunk.pieces[k].text) text = joinedMarkers(text);
            cleaned.push_back(std::move(text));
        }
        onChunk(static_cast<int>(index + 1), total);
    }

    // The cleaned texts are matched to `pieces` by position, so they must have been gathered in
    // that order; the turn count gives the size of the result.
    std::vector<std::string> assembled = CleanupChunks::assemble(baseTurns.size(), pieces, cleaned);
    stats.charactersAfter = characters(assembled);
    CleanedTranscript result;
    result.rawSHA256 = std::string(rawSHA256);
    result.provider = std::string(rawValue(model.provider));
    result.model = model.model;
    result.turns = std::move(assembled);
    return {std::move(result), stats};
}

SummaryAnswer summarize(std::string_view text, std::optional<std::string_view> language, const ModelChoice& model,
                        const ModelClient& client, std::int64_t maxOutputTokens, std::stop_token stop) {
    // No text has more characters than bytes.
    if (text.size() > maxSummaryInput && graphemeCount(text) > maxSummaryInput) {
        // Thrown before any request is made, hence no request ID.
        throw ModelError::answer(model.provider, ModelError::AnswerProblem::tooLong, std::nullopt);
    }
    std::optional<std::string> lastRequestID;
    for (int attempt = 0; attempt < 2; ++attempt) {
        checkCancelled(stop);
        const GenerateRequest request{model.model, RefineInstructions::summary(language), std::string(text),
                                      maxOutputTokens};
        GenerateResult answer = client.generate(request, stop);
        // An answer without a valid title and a summary falls through to the second attempt; after
        // that the error carries the ID of the last request.
        if (auto parsed = SummaryAnswer::parsing(answer.text)) return std::move(*parsed);
        lastRequestID = answer.requestID;
    }
    throw ModelError::answer(model.provider, ModelError::AnswerProblem::invalid, lastRequestID);
}

}  // namespace ruvel::RefineSteps
