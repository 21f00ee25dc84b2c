/*
 * Holds the two instruction texts for the model and fills in the transcript's language. cleanup
 * and summary both turn the optional code into a name with languageName and pass it to filled,
 * which replaces the placeholder wherever it occurs. A code that cannot be named still yields
 * usable text, so callers have no error to handle.
 */
#include "Refine/RefineInstructions.h"

#include <unicode/uloc.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "Base/Text.h"

namespace ruvel::RefineInstructions {

// The model is told these texts verbatim, character for character.
const std::string_view cleanupTemplate =
    R"(You clean up a speech-to-text transcript of a conversation in {language}, so that it reads easily while still saying exactly what each speaker said, in the way they said it. The user message holds numbered items. Each item starts with a line "@@<number>", followed by the text of what one speaker said in one turn.

Return every item with the same number, in the same order and in the same format: a line "@@<number>", then the cleaned text.

Remove what carries no meaning:
- hesitation sounds such as "uh", "uhm", "eh", "ehm", "hm", "mhm";
- filler words where they are only padding (in Czech for example "no", "jako", "jakoby", "prostě", "vlastně", "teda", "že jo", "jo" and an opening "tak"); keep such a word where it means something, for example as an answer;
- stutters, and words or phrases said twice or more in a row: keep them once;
- false starts that the speaker at once replaces with another wording.

Repair what the recognition got wrong:
- punctuation and capitalisation;
- a word that is clearly a mis-recognition of another word, judged from the context.

Leave everything else as it is:
- Keep the speaker's own words, word order and register. Spoken and colloquial forms stay as they are: do not turn them into standard written forms, and do not improve the style.
- A question stays a question and a statement stays a statement.
- A sentence that is cut off, by the speaker or by someone else, ends with "…". Do not finish it, and do not end it with a full stop or with nothing.
- Do not summarise, translate, reorder, add or leave out content, and do not move text from one item to another. Keep the text in {language}.

An item that is only hesitation or filler is returned with its number and an empty text. Answer with the items only: no introduction, no notes, no code fences.)";

// The requested form, title line, empty line, Markdown, is what lets one text answer be split into
// the separate title and summary the executor stores.
const std::string_view summaryTemplate =
    R"(You name and summarise a recording from its transcript, a conversation in {language}. The transcript has one block per turn: the speaker's label in bold, the time in brackets, then what was said.

Answer in exactly this form:
- On the first line, one title of at most eight words for the recording, naming its topic, and the company or organisation involved when that is clear. Name a person only when the recording is about that person. No quotation marks, no date, no full stop.
- Then one empty line.
- Then a summary in Markdown: a short overview paragraph with no heading; then, each under a "##" heading, the main points as a list, and the decisions and the action items with who owns each. Leave out a section the recording has nothing for.

Report what matters to someone who needs to know what was discussed and agreed: facts, figures, dates, reasons and commitments. Leave out greetings, small procedure (that a call is recorded, that an identity was checked) and anything said only in passing. Where the speakers are labelled only "Speaker 1" and so on, describe them by their role in the conversation when it is clear. Write everything in {language}. State only what was said; if something is unclear or was left open, say so instead of guessing. Answer with the title and the summary only.)";

namespace {

// ICU reads a locale identifier as NUL-terminated ASCII of bounded length;
// anything else names no language it knows.
bool isLocaleIdentifier(std::string_view code) {
    // The strict comparison leaves room for the terminating NUL. "cs-CZ" passes; "čeština" does
    // not, because its non-ASCII bytes fall outside the ranges, and neither does a code with a NUL
    // inside. An empty code would pass, but languageName has dealt with that before.
    return code.size() < ULOC_FULLNAME_CAPACITY && std::all_of(code.begin(), code.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_';
           });
}

std::string filled(std::string_view text, std::string_view name) {
    std::string out;
    // Sized for the two placeholders each template holds; more would still work, at the cost of a
    // reallocation.
    out.reserve(text.size() + 2 * name.size());
    for (std::size_t at = 0;;) {
        // For "a {language} b" and "Czech", found is 2: "a " and "Czech" are appended and at
        // becomes 12, past the ten-character placeholder. The next search finds nothing, so " b"
        // is appended and the loop ends. As the search runs over text and not out, a name that
        // itself contains the placeholder is not expanded again.
        const std::size_t found = text.find(placeholder, at);
        out.append(text.substr(at, found == std::string_view::npos ? std::string_view::npos : found - at));
        if (found == std::string_view::npos) return out;
        out.append(name);
        at = found + placeholder.size();
    }
}

}  // namespace

std::string languageName(std::optional<std::string_view> code) {
    if (!code) return std::string(unknownLanguage);
    // The copy into a std::string supplies the NUL terminator that c_str() needs below and a
    // string_view does not promise.
    const std::string trimmed(trimmedWhitespace(*code));
    if (trimmed.empty()) return std::string(unknownLanguage);
    // Free text such as "Czech (spoken)" is no identifier and goes into the instruction as
    // written.
    if (!isLocaleIdentifier(trimmed)) return trimmed;
    UChar name[ULOC_FULLNAME_CAPACITY];
    // Must start as U_ZERO_ERROR: ICU functions do nothing when handed a status that already
    // reports a failure.
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t length =
        uloc_getDisplayLanguage(trimmed.c_str(), "en_US_POSIX", name, ULOC_FULLNAME_CAPACITY, &status);
    // Without a name ICU echoes the code, lowercased, and says it used the default.
    if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || length <= 0) {
        return trimmed;
    }
    std::string out;
    // length counts UTF-16 units, and toUTF8String appends to out, which is why out starts empty.
    icu::UnicodeString(name, length).toUTF8String(out);
    return out;
}

std::string cleanup(std::optional<std::string_view> language) {
    // With "cs" the text speaks of a conversation in Czech; with no code it says "in the language
    // of the transcript", so the sentence still reads well.
    return filled(cleanupTemplate, languageName(language));
}

std::string summary(std::optional<std::string_view> language) {
    return filled(summaryTemplate, languageName(language));
}

}  // namespace ruvel::RefineInstructions
