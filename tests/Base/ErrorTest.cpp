#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Base/Error.h"
#include "Base/FileSystemError.h"

namespace ruvel {
namespace {

// Errors travel between threads (a job's failure is shown by the interface
// and logged by the worker): reading one never writes to it.
TEST(Error, SharedErrorsAreReadWithoutChangingThem) {
    const std::shared_ptr<const Error> shared =
        ContextError("cannot open the lock file", FileSystemError("open", EACCES)).clone();
    const std::string expected = "cannot open the lock file: open failed: " + systemMessage(EACCES);
    const char* text = shared->what();
    EXPECT_EQ(text, shared->description().c_str()) << "one text, built when the error was made";

    std::vector<std::thread> readers;
    std::vector<int> mismatches(8, 0);
    for (std::size_t t = 0; t < mismatches.size(); ++t) {
        readers.emplace_back([&, t] {
            for (int i = 0; i < 1000; ++i) {
                if (shared->what() != text || shared->description() != expected) ++mismatches[t];
            }
        });
    }
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(mismatches, std::vector<int>(8, 0));
}

}  // namespace
}  // namespace ruvel
