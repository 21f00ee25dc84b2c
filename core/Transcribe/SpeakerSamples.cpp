/*
 * Turns a transcript's word timings into short audio files, one for each speaker with enough
 * speech. plan() groups the words into stretches, lets chosen() pick among them and drops speakers
 * whose total is too small; write() then cuts the picked ranges, stores them and clears out older
 * files. generate() wraps write() and turns its failures into the two results its caller tells
 * apart. fileName() and isSampleName() must agree on the shape of a name, because write() deletes
 * an old file only if isSampleName() accepts it.
 */
#include "Transcribe/SpeakerSamples.h"

#include <algorithm>
#include <map>

#include "Audio/AudioCutError.h"
#include "Audio/AudioSource.h"
#include "Base/Error.h"
#include "Base/Log.h"
#include "Files/Atomic.h"
#include "Files/FileAccess.h"
#include "Transcript/Transcript.h"

namespace ruvel::SpeakerSamples {

namespace {

// Plain ASCII comparison: unlike std::isdigit it does not depend on the locale and accepts a
// negative char.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

struct Stretch {
    std::string speaker;
    double start = 0;
    double end = 0;
};

// Each speaker's stretches of speech in spoken order.
std::map<std::string, std::vector<TimeRange>> stretches(const TranscriptResponse& response) {
    std::map<std::string, std::vector<TimeRange>> closed;
    std::optional<Stretch> open;
    // Does nothing when no stretch is open, so it can be called at every break and once more after
    // the last word.
    const auto close = [&] {
        if (open) closed[open->speaker].push_back({open->start, open->end});
        open.reset();
    };
    for (const Word& word : response.words) {
        if (word.kind == WordKind::spacing) continue;
        // Spacing is passed over, but any other entry without a speaker or a positive length ends
        // the open stretch, so the stretch does not run across it.
        const bool timed =
            word.kind == WordKind::word && word.start && word.end && word.speakerID && *word.start < *word.end;
        if (!timed) {
            close();
            continue;
        }
        // With a limit of 1.0 s, words at 0.0-0.4 and 1.2-1.6 join into 0.0-1.6 (gap 0.8), while a
        // next word at 2.7 (gap 1.1) starts a new stretch. Overlapping words give a negative gap
        // and join too, but a word that starts before the stretch does not.
        if (open && open->speaker == *word.speakerID && open->start <= *word.start &&
            *word.start - open->end <= maxGapSeconds) {
            // A word lying inside the previous one must not shorten the stretch, hence the
            // maximum.
            open->end = std::max(open->end, *word.end);
            continue;
        }
        close();
        open = Stretch{*word.speakerID, *word.start, *word.end};
    }
    close();
    return closed;
}

// The longest stretches first, within the budget; ascending by start.
std::vector<TimeRange> chosen(std::vector<TimeRange> stretches) {
    std::erase_if(stretches, [](const TimeRange& r) { return r.upper - r.lower < minStretchSeconds; });
    // The stable sort keeps equally long stretches in spoken order, so the same transcript gives
    // the same choice.
    std::stable_sort(stretches.begin(), stretches.end(),
                     [](const TimeRange& a, const TimeRange& b) { return a.upper - a.lower > b.upper - b.lower; });
    std::vector<TimeRange> taken;
    double budget = maxSeconds;
    // Stretches of 40, 15 and 10 s against the 59 s budget: 40 leaves 19, 15 leaves 4, and the
    // last gives only its first 4 s. The check on the remaining budget keeps a trimmed piece from
    // falling below minStretchSeconds.
    for (const TimeRange& stretch : stretches) {
        if (budget < minStretchSeconds) break;
        const double length = std::min(stretch.upper - stretch.lower, budget);
        taken.push_back({stretch.lower, stretch.lower + length});
        budget -= length;
    }
    std::sort(taken.begin(), taken.end(), [](const TimeRange& a, const TimeRange& b) { return a.lower < b.lower; });
    return taken;
}

}  // namespace

double Plan::seconds() const {
    double total = 0;
    for (const TimeRange& range : ranges) total += range.upper - range.lower;
    return total;
}

std::string lowercaseExtension(const std::filesystem::path& audio) {
    std::string extension = audio.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    // Only A to Z change, so "MP3" becomes "mp3" whatever the locale; other characters stay as
    // they are.
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return extension;
}

std::string fileName(std::int64_t number, std::string_view fileExtension) {
    std::string name = "speaker-" + std::to_string(number) + ".";
    name += fileExtension;
    return name;
}

std::vector<Plan> plan(const TranscriptResponse& response) {
    const Transcript::Speakers speakers(response);
    std::vector<std::pair<std::int64_t, std::string>> numbered;
    for (const auto& [id, number] : speakers.numbers) numbered.emplace_back(number, id);
    std::sort(numbered.begin(), numbered.end());

    auto byspeaker = stretches(response);
    std::vector<Plan> plans;
    for (const auto& [number, id] : numbered) {
        // A speaker without a timed stretch gets an empty entry from operator[], which adds up to
        // 0 s and is dropped by the next check.
        Plan candidate{number, chosen(std::move(byspeaker[id]))};
        if (candidate.seconds() >= minSeconds) plans.push_back(std::move(candidate));
    }
    return plans;
}

std::vector<std::string> write(const TranscriptResponse& response, const std::filesystem::path& audio,
                               const std::filesystem::path& dir, const std::vector<std::string>& previous) {
    const std::vector<Plan> plans = plan(response);
    std::vector<std::string> written;
    // Without plans the audio is not read at all, but the old samples below are still removed.
    if (!plans.empty()) {
        const std::string extension = lowercaseExtension(audio);
        const auto format = AudioSource::format(extension);
        if (!format) throw AudioCutError::unsupported("unknown audio format");
        const AudioSource source(readWholeFileBytes(audio, maxAudioBytes), *format);
        for (const Plan& p : plans) {
            AudioData cut;
            try {
                cut = source.cut(p.ranges);
            } catch (const AudioCutError& error) {
                // Only an empty cut is passed over, for this speaker alone; any other cutting
                // error ends the whole call before the old files are touched.
                if (error.kind() != AudioCutError::Kind::empty) throw;
                continue;
            }
            std::string name = fileName(p.number, extension);
            Atomic::write(std::string_view(reinterpret_cast<const char*>(cut.data()), cut.size()), dir / name);
            written.push_back(std::move(name));
        }
    }
    for (const std::string& name : previous) {
        // If previous names speaker-1.mp3 and speaker-2.mp3 and only the first was written now,
        // the second is removed. The name check keeps other files in the folder from being
        // deleted, and since it admits no slash, the path stays inside dir.
        if (std::find(written.begin(), written.end(), name) != written.end() || !isSampleName(name)) continue;
        std::error_code ignored;
        // A file that cannot be removed does not fail the call; the new samples are already in
        // place.
        std::filesystem::remove(dir / name, ignored);
    }
    return written;
}

std::optional<std::vector<std::string>> generate(std::string_view id, const TranscriptResponse& response,
                                                 const std::filesystem::path& audio, const std::filesystem::path& dir,
                                                 const std::vector<std::string>& previous) {
    try {
        std::vector<std::string> names = write(response, audio, dir, previous);
        if (!names.empty()) {
            Log::transcribe.info("%{public}s: %{public}ld speaker sample(s) written", id, names.size());
        }
        return names;
    } catch (const AudioCutError& error) {
        Log::transcribe.error("%{public}s: no speaker samples, %{public}s", id, error.description());
        return std::vector<std::string>{};
    } catch (const Cancelled&) {
        // Cancellation passes through to the caller instead of being reported as a failure to
        // retry. This handler must stay ahead of the one for std::exception.
        throw;
    } catch (const std::exception&) {
        Log::transcribe.error("%{public}s: cannot write speaker samples; trying again next pass", id);
        return std::nullopt;
    }
}

bool isSampleName(std::string_view name) {
    const auto dot = name.find('.');
    if (dot == std::string_view::npos || name.find('.', dot + 1) != std::string_view::npos) return false;
    const std::string_view stem = name.substr(0, dot);
    const std::string_view extension = name.substr(dot + 1);
    constexpr std::string_view prefix = "speaker-";
    // all_of is true for an empty range, so "speaker-.mp3" has to be refused here, and an empty
    // extension below.
    if (!stem.starts_with(prefix) || stem.size() == prefix.size()) return false;
    if (!std::all_of(stem.begin() + prefix.size(), stem.end(), isDigit)) return false;
    return !extension.empty() &&
           std::all_of(extension.begin(), extension.end(), [](char c) { return isDigit(c) || (c >= 'a' && c <= 'z'); });
}

}  // namespace ruvel::SpeakerSamples
