#pragma once
// A generated raw transcript in the shape the speech service sends, shared by
// the benchmarks that read, render or re-render transcripts.

#include <cstdio>
#include <string>

namespace ruvel::bench {

// The raw transcript as ElevenLabs sends it: word and spacing items with
// text, times, type, speaker and log probability; speakers take turns of 5 to
// 80 words, and two identified voices share one global name.
inline std::string elevenLabsAnswer(int words) {
    static const char* vocabulary[] = {"the",      "recording",  "starts", "when",   "everyone", "joined,", "okay.",
                                       "I",        "think",      "we",     "should", "ship",     "it",      "on",
                                       "Tuesday.", "caf\\u00e9", "budget", "hiring", "first.",   "agreed?"};
    static const char* speakers[] = {"speaker_0",         "speaker_1", "speaker_2",
                                     "voice_anna_mobile", "speaker_3", "voice_anna_desk"};
    std::string out = R"({"language_code":"eng","language_probability":0.9871,"text":"...","words":[)";
    char item[320];
    long clock = 120;
    int speaker = 0;
    int left = 5;
    for (int i = 0; i < words; ++i) {
        if (left-- == 0) {
            speaker = (speaker + 1 + i % 4) % 6;
            left = 5 + (i * 7919) % 76;
        }
        long length = 120 + (i % 7) * 43;
        auto seconds = [](long ms) { return static_cast<double>(ms) / 1000.0; };
        std::snprintf(item, sizeof item,
                      R"(%s{"text":"%s","start":%.3f,"end":%.3f,"type":"word","speaker_id":"%s",)"
                      R"("logprob":%.17g,"characters":null},)"
                      R"({"text":" ","start":%.3f,"end":%.3f,"type":"spacing","speaker_id":"%s","logprob":0.0,)"
                      R"("characters":null})",
                      i == 0 ? "" : ",", vocabulary[i % 20], seconds(clock), seconds(clock + length), speakers[speaker],
                      -(1 + i % 97) / 1357.0, seconds(clock + length), seconds(clock + length + 30), speakers[speaker]);
        out += item;
        clock += length + 30 + 10 * (i % 3);
    }
    out += R"(],"transcription_id":"tr_8f2c1a","audio_duration_secs":)" + std::to_string(clock / 1000 + 1) + "}";
    return out;
}

}  // namespace ruvel::bench
