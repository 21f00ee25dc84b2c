/*
 * Runs the speech model downloader against a fake hub and checks what ends up on disk, which
 * requests went out and which error came back. The fixture registers the repositories a "tiny"
 * download needs, plus entries that must stay untouched, and points the downloader at an empty
 * temporary folder. A download lists the sources, writes the list of needed files, then fetches
 * what is missing or has the wrong size, so tests change a hub entry or plant files before calling
 * it. The last two tests need no hub: they check how the folder derives its state from that list
 * and how a status turns into text.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <random>
#include <set>

#include "Archive/Sha256File.h"
#include "HTTP/CurlTransport.h"
#include "Speech/SpeechModelDownloader.h"
#include "Speech/SpeechModelError.h"
#include "Speech/SpeechModelStatus.h"
#include "Support/FakeModelHub.h"
#include "Support/KilledChild.h"
#include "Support/TempDir.h"

namespace ruvel {
namespace {

using State = SpeechModelFiles::State;
constexpr const char* modelName = "tiny";

// Reads the raw bytes with no newline translation. A file that cannot be opened gives an empty
// string rather than an error, so a comparison with non-empty content also proves that the file
// exists.
std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class SpeechModelDownloaderTest : public testing::Test {
protected:
    // Three of these entries make up the "tiny" model: 3000 + 500 + 700 = 4200 bytes, the total
    // that the progress checks rely on. The others share a repository with a wanted file but are
    // not named by the layout, so fetching one would show up in the count of fetched files.
    SpeechModelDownloaderTest() {
        hub.add("ggerganov/whisper.cpp", "ggml-tiny.bin", std::string(3000, 'w'));
        hub.add("ggerganov/whisper.cpp", "ggml-base.bin", std::string(10, 'b'));
        hub.add("ggerganov/whisper.cpp", "odd?name#x.bin", std::string("odd"));
        hub.add("csukuangfj/sherpa-onnx-pyannote-segmentation-3-0", "model.onnx", std::string(500, 's'));
        // A listed name that climbs out of its target folder. It must neither be fetched nor leave
        // a file one level up.
        hub.add("csukuangfj/sherpa-onnx-pyannote-segmentation-3-0", "../escape.onnx", std::string("x"));
        hub.add("csukuangfj/speaker-embedding-models", "3dspeaker_speech_campplus_sv_en_voxceleb_16k.onnx",
                std::string(700, 'e'));
        hub.add("csukuangfj/speaker-embedding-models", "other.onnx", std::string("other"));
        // No longer a source: nothing is fetched from here.
        hub.add("onnx-community/silero-vad", "onnx/model.onnx", std::string(100, 'v'));
    }

    // Gathers the progress reports under the lock, and the tests read them only after the call has
    // returned. Reports add up over several downloads, so a test that looks at the second one
    // clears the vector first.
    SpeechModelFiles::State download(std::stop_token stop = {}) {
        return downloader.download(
            modelName,
            [this](const SpeechModelDownload& d) {
                std::lock_guard lock(mutex);
                reports.push_back(d);
            },
            stop);
    }

    // Turns an expected SpeechModelError into a value that can be compared. An exception of
    // another type passes through and fails the test by itself.
    SpeechModelError failure(std::stop_token stop = {}) {
        try {
            download(stop);
        } catch (const SpeechModelError& error) {
            return error;
        }
        // ADD_FAILURE marks the test as failed but does not leave the function, so some error
        // still has to be returned. Which one no longer matters by then.
        ADD_FAILURE() << "no SpeechModelError";
        return SpeechModelError::busy();
    }

    test::FakeModelHub hub;
    test::TempDir privateFolder;
    test::TempDir root;
    CurlTransport transport = CurlTransport::storage(privateFolder.path());
    // The "models" folder itself is not created here, so each test starts from the state before a
    // first download.
    SpeechModelFolder folder{root.path() / "models"};
    // Takes the folder, the transport and the hub's address, so it must be declared after them:
    // members are initialised in the order of their declaration.
    SpeechModelDownloader downloader{folder, transport, hub.base()};
    std::mutex mutex;
    std::vector<SpeechModelDownload> reports;
};

// The complete run on an empty folder. It checks the contents, the written list, the number of
// requests and the progress, and that entries outside the layout left no trace.
TEST_F(SpeechModelDownloaderTest, ListsBothPagesWritesTheListThenFetchesEveryFileIntoPlace) {
    EXPECT_EQ(download(), State::ready());
    const auto models = root.path() / "models";
    EXPECT_EQ(readAll(models / "whisper/tiny/ggml-tiny.bin"), std::string(3000, 'w'));
    EXPECT_EQ(readAll(models / "speaker/segmentation/model.onnx"), std::string(500, 's'));
    EXPECT_FALSE(std::filesystem::exists(models / "vad"));
    // Missing files alone would not show that the repository was left alone, so the recorded
    // requests are searched as well, listings included.
    for (const auto& request : hub.hub().requests()) EXPECT_EQ(request.target.find("silero"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(models / "escape.onnx"));
    EXPECT_FALSE(std::filesystem::exists(models / "speaker/escape.onnx"));

    // Reads the list back from disk. Its keys are paths relative to the models folder, and the
    // sizes and checksums in it come from the hub's listing.
    auto list = folder.fileList(*SpeechModelLayout::make(modelName));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->sizes(),
              (SpeechModelFiles::Sizes{{"speaker/embedding/3dspeaker_speech_campplus_sv_en_voxceleb_16k.onnx", 700},
                                       {"speaker/segmentation/model.onnx", 500},
                                       {"whisper/tiny/ggml-tiny.bin", 3000}}));
    EXPECT_EQ(list->files.at("speaker/segmentation/model.onnx").sha256, sha256Hex(std::string(500, 's')));
    // Three files were fetched, although the repositories list more than that. Listing requests
    // are not part of this count.
    EXPECT_EQ(hub.fetched().size(), 3U);
    // Each listing took two pages.
    EXPECT_EQ(hub.hub().requests("GET", "/api/models/*").size(), 6U);

    ASSERT_FALSE(reports.empty());
    // The first report comes before any byte has arrived but already knows the total, because all
    // sources are listed before the first fetch.
    EXPECT_EQ(reports.front(), (SpeechModelDownload{0, 4200}));
    EXPECT_EQ(reports.back(), (SpeechModelDownload{4200, 4200}));
    // Progress may repeat a value but must not fall, also where one file ends and the next begins.
    for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_LE(reports[i - 1].done, reports[i].done);
}

TEST_F(SpeechModelDownloaderTest, ResumeFetchesOnlyMissingOrWrongSizedFiles) {
    ASSERT_EQ(download(), State::ready());
    const auto models = root.path() / "models";
    std::filesystem::remove(models / "whisper/tiny/ggml-tiny.bin");
    // Five bytes where the list says 500. The file exists, so only a comparison of sizes can tell
    // that it has to be fetched again.
    std::ofstream(models / "speaker/segmentation/model.onnx") << "short";
    EXPECT_EQ(folder.state(modelName), State::incomplete(2));
    reports.clear();

    EXPECT_EQ(download(), State::ready());
    // Three files from the first download and two from the second. The embedding model was intact
    // and is not fetched again.
    EXPECT_EQ(hub.fetched().size(), 5U);
    // Files already in place count as done from the start: the 700 bytes of the embedding model
    // out of 4200.
    EXPECT_EQ(reports.front(), (SpeechModelDownload{700, 4200}));
}

// Names that would end a URL's path or are not ASCII: each is fetched by its
// own percent-encoded path, never by the shorter path in front of "?" or "#".
TEST_F(SpeechModelDownloaderTest, ListedNamesAreFetchedByTheirOwnEncodedPathAndKeepTheirNames) {
    const std::string repo = "owner/odd-names";
    struct Row {
        std::string name;
        std::string encoded;
    };
    // The requests are compared in order further down, so the rows must stand in the order of the
    // fetches. That is the byte order of the names, in which the last one comes after "w" because
    // its first UTF-8 byte is 0xC4.
    const Row rows[] = {
        {"a?b.bin", "a%3Fb.bin"},
        {"c#d.bin", "c%23d.bin"},
        {"with space.bin", "with%20space.bin"},
        {"\u010de\u0161tina.bin", "%C4%8De%C5%A1tina.bin"},
    };
    std::set<std::string> names;
    for (const auto& row : rows) {
        hub.add(repo, row.name, "content of " + row.name);
        names.insert(row.name);
    }
    // What a path cut short at "?" or "#" would fetch instead.
    hub.add(repo, "a", std::string("decoy"));
    // Without these two, a shortened path would merely end in an error. With them it would succeed
    // with the wrong content, which the checks below would notice.
    hub.add(repo, "c", std::string("decoy"));

    // Built by hand, since the names must come from this test's own repository and not from the
    // table of known models.
    SpeechModelLayout layout;
    layout.modelID = "odd";
    layout.family = "tiny";
    layout.whisperFolder = "whisper/odd";
    layout.sources = {{repo, "", names, layout.whisperFolder}};
    EXPECT_EQ(downloader.download(layout, {}), State::ready());

    std::vector<std::string> resolved;
    for (const auto& request : hub.hub().requests("GET", "/*")) {
        // Listings go to paths under "/api/"; what remains are the requests for the files
        // themselves.
        if (!request.target.starts_with("/api/")) resolved.push_back(request.target);
    }
    std::vector<std::string> expected;
    for (const auto& row : rows) expected.push_back("/" + repo + "/resolve/main/" + row.encoded);
    EXPECT_EQ(resolved, expected);
    for (const auto& row : rows) {
        // On disk the files carry the plain names, not the percent-encoded ones.
        EXPECT_EQ(readAll(root.path() / "models/whisper/odd" / row.name), "content of " + row.name) << row.name;
    }
    EXPECT_EQ(hub.fetched().size(), 4U);
    EXPECT_FALSE(std::filesystem::exists(root.path() / "models/whisper/odd/a"));
    EXPECT_FALSE(std::filesystem::exists(root.path() / "models/whisper/odd/c"));
}

// A fetched file replaces the old one only after its status, size and checksum have been accepted.
// Until then the old content must stay readable, even though its three bytes make it count as
// wrong-sized.
TEST_F(SpeechModelDownloaderTest, AFileOfTheWrongSizeOrChecksumIsRefusedAndTheOldFileKept) {
    const auto destination = root.path() / "models/speaker/segmentation/model.onnx";
    std::filesystem::create_directories(destination.parent_path());
    std::ofstream(destination) << "old";
    struct Row {
        test::FakeModelHub::File file;
        SpeechModelError expected;
    };
    // The fields are the body, the listed size, the listed checksum and the response status. An
    // empty size or checksum means the listing tells the truth about the body, so each row is
    // wrong in a single respect.
    const Row rows[] = {
        {{std::string(500, 's'), 501, std::nullopt, 200}, SpeechModelError::sizeMismatch()},
        {{std::string(500, 's'), std::nullopt, std::string(64, 'a'), 200}, SpeechModelError::checksumMismatch()},
        {{std::string(500, 's'), std::nullopt, std::nullopt, 404}, SpeechModelError::status(404)},
    };
    for (const auto& row : rows) {
        // Adding a name again replaces the earlier entry, which is how each row takes the place of
        // the one before.
        hub.add("csukuangfj/sherpa-onnx-pyannote-segmentation-3-0", "model.onnx", row.file);
        const auto error = failure();
        EXPECT_EQ(error, row.expected) << error.description();
        EXPECT_EQ(readAll(destination), "old");
        EXPECT_FALSE(std::filesystem::exists(destination.string() + ".part"));
        // The list was written before the failing file.
        EXPECT_TRUE(std::filesystem::exists(root.path() / "models/tiny.files.json"));
    }
    EXPECT_EQ(SpeechModelError::status(404).code(), "http_404");
    EXPECT_EQ(SpeechModelError::checksumMismatch().code(), "checksum_mismatch");
}

// A hub that lists one size and serves far more (here 16 MiB at 64 KiB a
// piece every 40 ms, 10 s in all): the transfer ends at the first piece past
// the listed size, not when the body ends.
TEST_F(SpeechModelDownloaderTest, ABodyLongerThanListedEndsAsSoonAsItPassesTheListedSize) {
    const auto destination = root.path() / "models/speaker/segmentation/model.onnx";
    test::FakeModelHub::File endless{std::string(16 << 20, 's'), 500, std::nullopt, 200};
    endless.trickle = std::chrono::milliseconds(40);
    hub.add("csukuangfj/sherpa-onnx-pyannote-segmentation-3-0", "model.onnx", endless);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(failure(), SpeechModelError::sizeMismatch());
    // The 256 pieces would take about 10 s, while the first one, at 64 KiB, already exceeds the
    // 500 listed bytes. Six seconds lie well below the full transfer and still leave room for a
    // slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
    EXPECT_FALSE(std::filesystem::exists(destination));
    // Neither the part file nor the transport's temporary stays.
    EXPECT_EQ(test::namesIn(destination.parent_path()), std::vector<std::string>{});

    // Served as listed, the same file then downloads.
    hub.add("csukuangfj/sherpa-onnx-pyannote-segmentation-3-0", "model.onnx", std::string(500, 's'));
    EXPECT_EQ(download(), State::ready());
}

// The cleanup goes by the form of the name and covers the whole models folder, not just the files
// of the requested model. The leftovers therefore include a file outside the layout and one in an
// unrelated folder.
TEST_F(SpeechModelDownloaderTest, WhatAnInterruptedDownloadLeftIsRemovedFirst) {
    const auto models = root.path() / "models";
    const std::vector<std::string> leftovers{
        "whisper/tiny/ggml-tiny.bin.part", "whisper/tiny/.ggml-tiny.bin.part.tmp-0123abcd",
        ".tiny.files.json.tmp-89abcdef", "speaker/embedding/.other.onnx.part.tmp-ffffffff", "elsewhere/x.part"};
    // Near misses that must survive: ".partial" is not ".part", the third has no file name in
    // front of ".tmp-", and the last has capital letters where the removed names have lowercase
    // hex digits.
    const std::vector<std::string> kept{"notes.txt", "whisper/tiny/ggml-tiny.bin.partial", "whisper/.tmp-01234567",
                                        "speaker/.x.tmp-0123ABCD"};
    for (const auto& name : leftovers) {
        std::filesystem::create_directories((models / name).parent_path());
        std::ofstream(models / name) << "left";
    }
    for (const auto& name : kept) {
        std::filesystem::create_directories((models / name).parent_path());
        std::ofstream(models / name) << "kept";
    }
    // A folder whose name ends in ".part" is no leftover; the cleanup applies to files.
    std::filesystem::create_directories(models / "folder.part");
    EXPECT_EQ(download(), State::ready());
    for (const auto& name : leftovers) EXPECT_FALSE(std::filesystem::exists(models / name)) << name;
    for (const auto& name : kept) EXPECT_EQ(readAll(models / name), "kept") << name;
    EXPECT_TRUE(std::filesystem::is_directory(models / "folder.part"));
}

// A download killed at a random point (kill -9) leaves its ".part" file and
// the transport's temporary beside it; the next download removes both.
TEST_F(SpeechModelDownloaderTest, AfterADownloadKilledAtAnyPointTheNextLeavesNoTemporary) {
    // 2 MiB for the recogniser. The killed download gets it in 64 KiB pieces
    // 20 ms apart: the server's pauses alone take 620 ms, longer than any
    // moment below, so every kill lands before the download ends, however
    // fast the machine. The next download gets it at once. Every other round
    // the moment counts from the recogniser's first temporary on disk, so
    // those rounds always leave one, however slow the machine; the others
    // count from the start and may land between two files.
    const std::string recogniser(2 << 20, 'w');
    test::FakeModelHub::File slow{recogniser, std::nullopt, std::nullopt, 200};
    slow.trickle = std::chrono::milliseconds(20);
    // A fixed seed, so that repeated runs with the same standard library use the same moments.
    std::mt19937 random(37);
    std::uniform_int_distribution<int> moment(0, 400'000);  // microseconds
    int killed = 0;
    int leftBehind = 0;
    for (int round = 0; round < 12; ++round) {
        // Each round gets its own folder. With a shared one the file would already be in place
        // after the first round, and there would be nothing left to interrupt.
        const auto models = root.path() / ("models-" + std::to_string(round));
        SpeechModelDownloader into{SpeechModelFolder(models), transport, hub.base()};
        const auto after = std::chrono::microseconds(moment(random));
        std::function<bool()> ready;
        // Even rounds pass a condition to wait for; in odd rounds the function stays empty and the
        // clock runs from the start.
        if (round % 2 == 0) ready = [&] { return test::leftoverTemporaries(models / "whisper" / modelName) > 0; };
        hub.add("ggerganov/whisper.cpp", "ggml-tiny.bin", slow);
        if (test::runKilledAfter(
                [&] {
                    CurlTransport own = CurlTransport::storage(privateFolder.path());
                    SpeechModelDownloader(SpeechModelFolder(models), own, hub.base()).download(modelName, {});
                },
                after, ready)) {
            ++killed;
        }
        // Must be counted before the next download, which clears the temporaries away.
        if (test::leftoverTemporaries(models) > 0) ++leftBehind;
        hub.add("ggerganov/whisper.cpp", "ggml-tiny.bin", recogniser);
        EXPECT_EQ(into.download(modelName, {}), State::ready()) << round;
        EXPECT_EQ(test::leftoverTemporaries(models), 0u) << "round " << round << " killed after " << after.count();
    }
    EXPECT_EQ(killed, 12);
    // Six of the twelve rounds wait for a temporary first, so three is a modest bound. It guards
    // against a test that passes because there was never anything to remove.
    EXPECT_GE(leftBehind, 3);
}

TEST_F(SpeechModelDownloaderTest, ListingFailuresWriteNothing) {
    // The body is irrelevant here: a listed checksum that is not a SHA-256 spoils the listing, so
    // the download ends before it writes the list or fetches a file.
    hub.add("ggerganov/whisper.cpp", "ggml-tiny.bin", {"", std::nullopt, std::string("not a sum"), 200});
    EXPECT_EQ(failure(), SpeechModelError::unexpectedListing());
    EXPECT_FALSE(folder.holdsFiles());

    // Neither an unknown model nor an unusable hub address may cause a request, which the count at
    // the end confirms.
    SpeechModelDownloader unknown{folder, transport, hub.base()};
    EXPECT_THROW(unknown.download("distil-large", {}), SpeechModelError);
    SpeechModelDownloader badHub{folder, transport, "not a url"};
    try {
        badHub.download(modelName, {});
        ADD_FAILURE();
    } catch (const SpeechModelError& error) {
        EXPECT_EQ(error.description(), "network error talking to Hugging Face: invalid hub URL");
    }
    // Only the two pages of the first listing went out.
    EXPECT_EQ(hub.hub().requests().size(), 2U);
}

// A named file that the hub does not list must stop the download during listing, not later as a
// failed fetch after other files have been stored.
TEST_F(SpeechModelDownloaderTest, AListingWithoutTheNamedFileIsUnexpected) {
    test::FakeModelHub empty;
    empty.add("ggerganov/whisper.cpp", "ggml-small.bin", std::string("x"));
    SpeechModelDownloader other{folder, transport, empty.base()};
    try {
        other.download(modelName, {});
        ADD_FAILURE();
    } catch (const SpeechModelError& error) {
        EXPECT_EQ(error, SpeechModelError::unexpectedListing());
    }
    EXPECT_TRUE(empty.fetched().empty());

    // One of two named files missing from a later source is as bad as all of them.
    empty.add("owner/pair", "present.bin", std::string("p"));
    SpeechModelLayout pair = *SpeechModelLayout::make("small");
    // Keeps the recogniser source, which this hub can satisfy, and replaces the speaker models
    // with a source that is only half there. The error must come before the good first source is
    // fetched.
    pair.sources = {pair.sources.front(),
                    {"owner/pair", "", std::set<std::string>{"present.bin", "absent.bin"}, "pair"}};
    try {
        other.download(pair, {});
        ADD_FAILURE();
    } catch (const SpeechModelError& error) {
        EXPECT_EQ(error, SpeechModelError::unexpectedListing());
    }
    EXPECT_TRUE(empty.fetched().empty());
}

TEST_F(SpeechModelDownloaderTest, CancelBetweenFilesKeepsTheListAndTheFetchedFiles) {
    std::stop_source stop;
    std::size_t files = 0;
    EXPECT_THROW(downloader.download(
                     modelName,
                     [&](const SpeechModelDownload& d) {
                         // The embedding model is fetched first, so a count of 700 marks the end
                         // of the first file. Further reports may carry the same count, and the
                         // counter makes sure the stop is requested once.
                         if (d.done > 0 && d.done == 700 && ++files == 1) stop.request_stop();
                     },
                     stop.get_token()),
                 Cancelled);
    // Two of three files are missing: the one finished before the stop stays and will not be
    // fetched again.
    EXPECT_EQ(folder.state(modelName), State::incomplete(2));
    EXPECT_EQ(hub.fetched().size(), 1U);
    EXPECT_TRUE(std::filesystem::exists(root.path() / "models/tiny.files.json"));
}

// Follows one folder from absent to removed. Removing a folder that does not exist is no error.
TEST(SpeechModelFolderTest, StateSizeHoldsFilesAndRemove) {
    test::TempDir root;
    SpeechModelFolder folder{root.path() / "models"};
    const auto layout = *SpeechModelLayout::make(modelName);
    EXPECT_FALSE(folder.holdsFiles());
    EXPECT_NO_THROW(folder.remove());

    std::filesystem::create_directories(root.path() / "models");
    // Even an empty hidden file means the folder holds something, but without a list there is
    // neither a state beyond "not downloaded" nor a size.
    std::ofstream(root.path() / "models/.stray") << "";
    EXPECT_TRUE(folder.holdsFiles());
    EXPECT_EQ(folder.state(layout), State::notDownloaded());
    EXPECT_EQ(folder.size(layout), std::nullopt);

    const auto list = root.path() / "models/tiny.files.json";
    std::ofstream(list) << R"({"model":"tiny","files":{"a":3,"b":4},"extra":1})";
    std::ofstream(root.path() / "models/a") << "abc";
    EXPECT_EQ(folder.state(layout), State::incomplete(1));
    // The size is the sum in the list, 3 + 4, not what is on disk, where only "a" with its 3 bytes
    // exists. The unknown member "extra" does no harm.
    EXPECT_EQ(folder.size(layout), 7U);
    // A link to a file of the right size is no file of the model.
    std::filesystem::create_symlink(root.path() / "models/a", root.path() / "models/b");
    EXPECT_EQ(folder.state(layout), State::incomplete(1));

    // A list without "files" counts as no list at all, even though "a" is still there.
    std::ofstream(list, std::ios::trunc) << R"({"model":"tiny"})";
    EXPECT_EQ(folder.state(layout), State::notDownloaded());
    folder.remove();
    EXPECT_FALSE(std::filesystem::exists(root.path() / "models"));
}

TEST(SpeechModelStatusTest, Texts) {
    // Units are decimal, and the unit is chosen before rounding: one byte below a gigabyte stays
    // in megabytes and rounds up to 1000.0.
    EXPECT_EQ(SpeechModelStatus::size(999'999'999), "1000.0 MB");
    EXPECT_EQ(SpeechModelStatus::size(1'000'000'000), "1.0 GB");
    EXPECT_EQ(SpeechModelStatus::size(1'652'471'137), "1.7 GB");

    test::TempDir root;
    SpeechModelFolder folder{root.path() / "models"};
    auto status = SpeechModelStatus::of("large-v3-v20240930_turbo", folder);
    EXPECT_TRUE(status.known);
    // Nothing is on disk, so the size cannot come from a list. The default model has a built-in
    // figure, while "tiny" below shows none.
    EXPECT_EQ(status.bytes, SpeechModelStatus::defaultModelBytes);
    EXPECT_EQ(status.text(), "Not downloaded, 1.6 GB");
    EXPECT_TRUE(status.canDownload());
    EXPECT_FALSE(status.canRemove());
    EXPECT_EQ(SpeechModelStatus::of("tiny", folder).text(), "Not downloaded");

    auto unknown = SpeechModelStatus::of("distil", folder);
    EXPECT_EQ(unknown.text(), "Not a model this app can download");
    EXPECT_FALSE(unknown.canDownload());

    auto sized = SpeechModelStatus::make("tiny", true, State::incomplete(1), 1'652'471'137);
    EXPECT_TRUE(sized.folderHoldsFiles);
    EXPECT_EQ(sized.text(), "Incomplete: 1 file missing, 1.7 GB");
    EXPECT_EQ(SpeechModelStatus::make("tiny", true, State::incomplete(3), std::nullopt).text(),
              "Incomplete: 3 files missing");
    EXPECT_EQ(SpeechModelStatus::make("tiny", true, State::ready(), 5'000'000).text(), "Ready, 5.0 MB");
    // The share is 42.9 % and is cut off, not rounded, so 100 % cannot appear before the end.
    EXPECT_EQ(sized.text(SpeechModelDownload{709'210'000, 1'652'471'137}), "Downloading… 42 % of 1.7 GB");
    // The percentage is capped when more arrives than announced, and the size shown is the total
    // of the report, not the 1.7 GB of the status.
    EXPECT_EQ(sized.text(SpeechModelDownload{2'000'000, 1'000'000}), "Downloading… 100 % of 1.0 MB");
    // With a total of zero there is nothing to divide by, so the text says 0 % and leaves the size
    // out.
    EXPECT_EQ(SpeechModelStatus::make("x", false, State::notDownloaded(), std::nullopt).text(SpeechModelDownload{0, 0}),
              "Downloading… 0 %");
}

}  // namespace
}  // namespace ruvel
