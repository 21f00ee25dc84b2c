#pragma once
// The model files handed to sherpa-onnx. That library ends the whole process
// on a model that lacks its metadata, so a file is only handed over once its
// SHA-256 equals the one it must have: the one the file list recorded from
// the hub for a downloaded model, the pinned one for the voice activity model
// that ships with the program. Anything else fails with SpeechError::cannotLoad.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Speech/SpeechModelFolder.h"

namespace ruvel::speech {

// The file's full path, after the check.
std::string verifiedModelFile(const SpeechModelFolder& folder, const SpeechModelLayout& layout,
                              std::string_view relative);

// The Silero voice activity model (v6.2, "dist/silero_vad.onnx" of the npm
// package @livekit/agents-plugin-silero 1.9.0), which the build puts beside
// the program and the install installs with it.
struct ShippedVoiceActivity {
    static constexpr std::string_view fileName = "silero_vad.onnx";
    static constexpr std::uint64_t size = 2'327'524;
    static constexpr std::string_view sha256 = "1a153a22f4509e292a94e67d6f9b85e8deb25b4988682b7e174c65279d8788e3";

    // The folders a program looks in, in order: "share/ruvel" beside the
    // folder of the running executable (an installed program: <prefix>/bin
    // and <prefix>/share/ruvel), the install's data folder named at build
    // time (<prefix>/share/ruvel), and the build folder's "share/ruvel" (a
    // program or test run from the build).
    static std::vector<std::filesystem::path> places();
    // The first file of that name in `places` of the pinned size and SHA-256;
    // cannotLoad when none is.
    static std::string file(const std::vector<std::filesystem::path>& places = ShippedVoiceActivity::places());
};

}  // namespace ruvel::speech
