#pragma once
// Lays the stand-in speech models (made by the build's ruvel_standin_models
// target) out in a models folder for one model id, with the file list that
// marks them complete: sizes and SHA-256 of every file. The voice activity
// model is no part of it: the real one ships with the program.

#include <cstddef>
#include <filesystem>
#include <string>

namespace ruvel::test {

void installStandInModels(const std::filesystem::path& standIns, const std::filesystem::path& models,
                          const std::string& modelID);
// Rewrites the model's file list from the files now on disk.
void recordModelFiles(const std::filesystem::path& models, const std::string& modelID);
// Fills each of the model's files with `bytes` bytes and records them: a
// model complete on disk, for tests that never load it.
void writePlaceholderModel(const std::filesystem::path& models, const std::string& modelID, std::size_t bytes);

}  // namespace ruvel::test
