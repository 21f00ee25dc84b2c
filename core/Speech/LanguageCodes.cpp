/*
 * Translates between short language codes, ISO 639-3 codes and English names. One constant list
 * feeds three hash maps, built together on first use and only read afterwards. The lookups
 * lower-case their input first, and what happens to an unknown value differs by function: some
 * hand it back, others return none. Javanese needs care throughout, because two short codes, "jv"
 * and "jw", share the ISO code "jav".
 */
#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>

#include "Base/Text.h"
#include "Speech/LocalTranscript.h"

namespace ruvel {

namespace {

struct Language {
    std::string_view name;  // English, lower case
    std::string_view code;  // the recogniser's short code: ISO 639-1, or three letters
    std::string_view iso3;  // ISO 639-3
};

// The size must match the number of entries: with fewer, the rest would be filled with empty
// languages and put an empty key into the maps.
constexpr std::array<Language, 100> languages{{
    {"afrikaans", "af", "afr"},      {"amharic", "am", "amh"},     {"arabic", "ar", "ara"},
    {"assamese", "as", "asm"},       {"azerbaijani", "az", "aze"}, {"bashkir", "ba", "bak"},
    {"belarusian", "be", "bel"},     {"bulgarian", "bg", "bul"},   {"bengali", "bn", "ben"},
    {"tibetan", "bo", "bod"},        {"breton", "br", "bre"},      {"bosnian", "bs", "bos"},
    {"catalan", "ca", "cat"},        {"czech", "cs", "ces"},       {"welsh", "cy", "cym"},
    {"danish", "da", "dan"},         {"german", "de", "deu"},      {"greek", "el", "ell"},
    {"english", "en", "eng"},        {"spanish", "es", "spa"},     {"estonian", "et", "est"},
    {"basque", "eu", "eus"},         {"persian", "fa", "fas"},     {"finnish", "fi", "fin"},
    {"faroese", "fo", "fao"},        {"french", "fr", "fra"},      {"galician", "gl", "glg"},
    {"gujarati", "gu", "guj"},       {"hausa", "ha", "hau"},       {"hawaiian", "haw", "haw"},
    {"hebrew", "he", "heb"},         {"hindi", "hi", "hin"},       {"croatian", "hr", "hrv"},
    {"haitian creole", "ht", "hat"}, {"hungarian", "hu", "hun"},   {"armenian", "hy", "hye"},
    {"indonesian", "id", "ind"},     {"icelandic", "is", "isl"},   {"italian", "it", "ita"},
    {"japanese", "ja", "jpn"},       {"javanese", "jv", "jav"},    {"georgian", "ka", "kat"},
    {"kazakh", "kk", "kaz"},         {"khmer", "km", "khm"},       {"kannada", "kn", "kan"},
    {"korean", "ko", "kor"},         {"latin", "la", "lat"},       {"luxembourgish", "lb", "ltz"},
    {"lingala", "ln", "lin"},        {"lao", "lo", "lao"},         {"lithuanian", "lt", "lit"},
    {"latvian", "lv", "lav"},        {"malagasy", "mg", "mlg"},    {"maori", "mi", "mri"},
    {"macedonian", "mk", "mkd"},     {"malayalam", "ml", "mal"},   {"mongolian", "mn", "mon"},
    {"marathi", "mr", "mar"},        {"malay", "ms", "msa"},       {"maltese", "mt", "mlt"},
    {"myanmar", "my", "mya"},        {"nepali", "ne", "nep"},      {"dutch", "nl", "nld"},
    {"nynorsk", "nn", "nno"},        {"norwegian", "no", "nor"},   {"occitan", "oc", "oci"},
    {"punjabi", "pa", "pan"},        {"polish", "pl", "pol"},      {"pashto", "ps", "pus"},
    {"portuguese", "pt", "por"},     {"romanian", "ro", "ron"},    {"russian", "ru", "rus"},
    {"sanskrit", "sa", "san"},       {"sindhi", "sd", "snd"},      {"sinhala", "si", "sin"},
    {"slovak", "sk", "slk"},         {"slovenian", "sl", "slv"},   {"shona", "sn", "sna"},
    {"somali", "so", "som"},         {"albanian", "sq", "sqi"},    {"serbian", "sr", "srp"},
    {"sundanese", "su", "sun"},      {"swedish", "sv", "swe"},     {"swahili", "sw", "swa"},
    {"tamil", "ta", "tam"},          {"telugu", "te", "tel"},      {"tajik", "tg", "tgk"},
    {"thai", "th", "tha"},           {"turkmen", "tk", "tuk"},     {"tagalog", "tl", "tgl"},
    {"turkish", "tr", "tur"},        {"tatar", "tt", "tat"},       {"ukrainian", "uk", "ukr"},
    {"urdu", "ur", "urd"},           {"uzbek", "uz", "uzb"},       {"vietnamese", "vi", "vie"},
    {"yiddish", "yi", "yid"},        {"yoruba", "yo", "yor"},      {"cantonese", "yue", "yue"},
    {"chinese", "zh", "cmn"},
}};

// The on-device recogniser's own code for Javanese, beside "jv".
constexpr Language javaneseAlias{"javanese", "jw", "jav"};

// Keys and values are views of the string literals above, which live as long as the program, so
// the maps need not own any text.
struct Tables {
    std::unordered_map<std::string_view, std::string_view> whisperNames;   // name -> short code
    std::unordered_map<std::string_view, std::string_view> iso639_3Codes;  // short code -> ISO 639-3
    std::unordered_map<std::string_view, std::string_view> twoLetterOf;    // ISO 639-3 -> smallest two-letter key

    Tables() {
        for (const Language& language : languages) {
            whisperNames.emplace(language.name, language.code);
            iso639_3Codes.emplace(language.code, language.iso3);
        }
        // The alias joins only this map, and before the loop below, so that both "jv" and "jw"
        // lead to "jav" while the name "javanese" still leads to "jv".
        iso639_3Codes.emplace(javaneseAlias.code, javaneseAlias.iso3);
        for (const auto& [code, iso3] : iso639_3Codes) {
            // Three-letter short codes such as "haw" and "yue" get no entry, so iso639_1() finds
            // nothing for them.
            if (code.size() != 2) continue;
            auto [at, inserted] = twoLetterOf.emplace(iso3, code);
            // The map is walked in no fixed order; taking the smaller code makes "jav" give "jv"
            // whether "jv" or "jw" comes first.
            if (!inserted) at->second = std::min(at->second, code);
        }
    }
};

// The static local is built by the first call, and the language makes that initialisation happen
// once even when threads race to it.
const Tables& tables() {
    static const Tables built;
    return built;
}

// The result views the table's own text and not the key, so callers may pass a temporary
// lower-cased string as the key.
std::optional<std::string_view> lookUp(const std::unordered_map<std::string_view, std::string_view>& table,
                                       std::string_view key) {
    auto at = table.find(key);
    if (at == table.end()) return std::nullopt;
    return at->second;
}

}  // namespace

namespace LocalTranscript {

// An ISO 639-3 code such as "eng" is not a key of this map, so it falls through and comes back
// unchanged, its case included.
std::string iso639_3(std::string_view code) {
    if (auto iso3 = lookUp(tables().iso639_3Codes, unicodeLowercased(code))) return std::string(*iso3);
    return std::string(code);
}

// Goes by way of the short code: "English" gives "en", which gives "eng".
std::optional<std::string> iso639_3ForWhisperName(std::string_view name) {
    auto code = lookUp(tables().whisperNames, unicodeLowercased(name));
    if (!code) return std::nullopt;
    auto iso3 = lookUp(tables().iso639_3Codes, *code);
    if (!iso3) return std::nullopt;
    return std::string(*iso3);
}

std::optional<std::string> iso639_1(std::string_view code) {
    const std::string lower = unicodeLowercased(code);
    // Must come before the next test: "jw" is itself a two-letter key and would be returned as it
    // is.
    if (lower == "jw") return "jv";
    // The length test keeps "haw" and "yue", which are keys too, from passing as two-letter codes.
    if (lower.size() == 2 && tables().iso639_3Codes.count(lower) != 0) return lower;
    if (auto twoLetter = lookUp(tables().twoLetterOf, lower)) return std::string(*twoLetter);
    return std::nullopt;
}

std::string whisperLanguage(std::string_view setting) {
    std::string lower = unicodeLowercased(setting);
    // Short codes the recogniser knows stay as they are apart from case, "jw" and the three-letter
    // "yue" among them.
    if (tables().iso639_3Codes.count(lower) != 0) return lower;
    // Must come before iso639_1(), which would turn "jav" into "jv".
    if (lower == "jav") return "jw";
    if (auto twoLetter = iso639_1(setting)) return *twoLetter;
    return std::string(setting);
}

}  // namespace LocalTranscript

}  // namespace ruvel
