#include <gtest/gtest.h>

#include "Platform/LoadedModule.h"
#include "Speech/SpeechError.h"
#include "Support/TempDir.h"
#include "Support/Thrown.h"

namespace ruvel {
namespace {

#ifdef RUVEL_SPEECH_ENGINE_BUILT
// The engine's module loads at the first call and answers as the engine does:
// a model that is not there is unavailable, not a module that cannot load.
TEST(LoadedModuleTest, TheSpeechEngineModuleLoadsAtTheFirstCall) {
    test::TempDir models;
    const auto engine = loadedSpeechEngine(SpeechModelFolder(models.path()));
    for (int call = 0; call < 2; ++call) {
        EXPECT_EQ(test::thrown<SpeechError>([&] { engine->prepare("tiny", {}); }), SpeechError::unavailable());
    }
}
#endif

}  // namespace
}  // namespace ruvel
