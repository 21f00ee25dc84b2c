#include <gtest/gtest.h>

#include <signal.h>

#include <QClipboard>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Base/ScopeExit.h"
#include "Platform/QtDesktop.h"
#include "Support/CaseAlone.h"
#include "Support/FakeFileManager.h"
#include "Support/FolderNames.h"
#include "Support/OpenedUrls.h"
#include "Support/RunUntil.h"
#include "Support/SessionBus.h"
#include "Support/TempDir.h"
#include "Support/TestServices.h"
#include "Support/XvfbServer.h"

namespace ruvel {
namespace {

using test::runUntil;

// The percent-encoding of a file address, written out here byte by byte
// rather than by the QUrl the desktop uses.
std::string fileAddress(const std::filesystem::path& path) {
    std::string encoded = "file://";
    for (const unsigned char byte : path.string()) {
        if (std::isalnum(byte) || std::string_view("-._~/").find(static_cast<char>(byte)) != std::string_view::npos) {
            encoded += static_cast<char>(byte);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            encoded += escaped;
        }
    }
    return encoded;
}

// The path a file address names, decoded byte by byte as the desktop's
// openers read it; empty for what is no file address, holds a character
// that a path in an address cannot (a space, "#", "?", a letter beyond ASCII)
// or a "%" not followed by two hexadecimal digits.
std::string pathOf(std::string_view address) {
    constexpr std::string_view scheme = "file://";
    constexpr std::string_view inPath = "-._~!$&'()*+,;=:@/%";
    if (!address.starts_with(scheme)) return {};
    for (const char c : address.substr(scheme.size())) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && inPath.find(c) == std::string_view::npos) return {};
    }
    return test::percentDecoded(address.substr(scheme.size())).value_or("");
}

// The archive's names and one renamed by hand on a system with another
// encoding: its "é" is the Latin-1 byte 0xE9, which is no UTF-8.
const std::vector<test::FolderName> desktopFolderNames = [] {
    std::vector<test::FolderName> names = test::folderNames;
    names.push_back({"a Latin-1 byte", "2025-03-14_0930 Caf\xE9"});
    return names;
}();

class DesktopTest : public testing::Test {
protected:
    ~DesktopTest() override { QDBusConnection::disconnectFromBus("app"); }

    void SetUp() override { ASSERT_TRUE(bus.running()) << bus.failure(); }

    QDBusConnection connect(const QString& name) {
        return QDBusConnection::connectToBus(QString::fromStdString(bus.address()), name);
    }

    // The file manager on the bus from now on, serving as `answers` says.
    void startFileManager(bool answers = true) {
        fileManager = std::make_unique<test::FakeFileManager>(bus.address());
        fileManager->answers = answers;
        ASSERT_TRUE(fileManager->serving());
    }

    test::TempDir temp;
    test::SessionBus bus;
    std::unique_ptr<test::FakeFileManager> fileManager;
    test::OpenedUrls opened{{"file", "https"}};
};

TEST_F(DesktopTest, RevealingAsksTheFileManagerWithTheEncodedAddress) {
    startFileManager();
    const std::filesystem::path folder = temp / "Mit Leerzeichen und Ümlaut été";
    std::filesystem::create_directories(folder);
    QtDesktop desktop(connect("app"));
    desktop.reveal(folder);
    ASSERT_TRUE(runUntil([&] { return !fileManager->calls.empty(); }));
    ASSERT_EQ(fileManager->calls.size(), 1u);
    const QVariantList& arguments = fileManager->calls.front();
    ASSERT_EQ(arguments.size(), 2);
    EXPECT_EQ(arguments[0].toStringList(), QStringList{QString::fromStdString(fileAddress(folder))});
    EXPECT_EQ(arguments[1].toString(), QString()) << "no start-up notification";
    // The file manager answered: nothing opens besides.
    runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(opened.urls.empty());
}

// The folder's bytes as they are, one that is no UTF-8 too.
TEST_F(DesktopTest, WithoutAFileManagerTheContainingFolderOpens) {
    const std::filesystem::path item = temp / "a b Caf\xE9" / "voice é.wav";
    QtDesktop desktop(connect("app"));
    desktop.reveal(item);
    ASSERT_TRUE(runUntil([&] { return !opened.urls.empty(); }));
    ASSERT_EQ(opened.urls.size(), 1u);
    EXPECT_EQ(pathOf(opened.urls.front().toEncoded().toStdString()), item.parent_path().string());
}

TEST_F(DesktopTest, AFileManagerThatNeverAnswersGivesWayToTheFolderAfterItsDeadline) {
    startFileManager(false);
    QtDesktop desktop(connect("app"));
    desktop.reveal(temp / "sample.wav");
    ASSERT_TRUE(runUntil([&] { return !opened.urls.empty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(fileManager->calls.size(), 1u);
    EXPECT_EQ(opened.urls, std::vector<QUrl>{QUrl::fromLocalFile(QString::fromStdString(temp.path().string()))});
}

TEST_F(DesktopTest, OnlyARegularFileOpens) {
    const std::filesystem::path file = temp / "video é.mov";
    test::writeFile(file, "movie");
    std::filesystem::create_symlink(file, temp / "link.mov");
    std::filesystem::create_directories(temp / "folder.mov");
    struct Case {
        std::filesystem::path path;
        bool opens;
    };
    const Case cases[] = {
        {file, true}, {temp / "link.mov", false}, {temp / "folder.mov", false}, {temp / "missing.mov", false}};
    QtDesktop desktop(connect("app"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        opened.urls.clear();
        desktop.openFile(c.path);
        const std::vector<QUrl> expected =
            c.opens ? std::vector<QUrl>{QUrl::fromLocalFile(QString::fromStdString(c.path.string()))}
                    : std::vector<QUrl>{};
        EXPECT_EQ(opened.urls, expected);
    }
}

// A recording's file under any folder name reaches the desktop whole: the
// default program and the file manager get its address encoded, which names
// that very file.
TEST_F(DesktopTest, EveryFolderNameReachesTheDesktopWhole) {
    startFileManager();
    QtDesktop desktop(connect("app"));
    for (const test::FolderName& name : desktopFolderNames) {
        const std::filesystem::path file = temp / name.name / "video.mov";
        SCOPED_TRACE(std::string(name.kind) + ": " + file.string());
        std::filesystem::create_directories(file.parent_path());
        test::writeFile(file, "movie");
        opened.urls.clear();
        fileManager->calls.clear();

        desktop.openFile(file);
        ASSERT_EQ(opened.urls.size(), 1u);
        EXPECT_EQ(pathOf(opened.urls.front().toEncoded().toStdString()), file.string());

        desktop.reveal(file);
        ASSERT_TRUE(runUntil([&] { return !fileManager->calls.empty(); }));
        const QStringList items = fileManager->calls.front().value(0).toStringList();
        ASSERT_EQ(items.size(), 1);
        EXPECT_EQ(pathOf(items.front().toStdString()), file.string());
    }
}

// Under the desktop's own platform a file opens through xdg-open: each name
// arrives there as an address that names the file. Run in a process of its
// own on the X server, where QtGui hands files to the desktop's opener.
TEST_F(DesktopTest, TheDesktopsOpenerGetsEveryFolderNameWhole) {
    RUVEL_NEED_SERVICE(!test::sharedDisplay().empty(), "no X server (scripts/test-services.sh starts one)");
    const ProcessResult child = test::runCaseAlone("DesktopTest.DISABLED_TheDesktopsOpenerGetsEveryFolderNameWhole",
                                                   {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + test::sharedDisplay()});
    EXPECT_TRUE(test::passedAlone(child)) << child.stdoutText << child.stderrText;
}

TEST_F(DesktopTest, AddressesOpenAsWrittenAndOnlyWhenWhole) {
    QtDesktop desktop(connect("app"));
    desktop.openUrl("https://example.org/sign-in?state=a%20b&x=1");
    desktop.openUrl("not an address");
    desktop.openUrl("/relative/path");
    desktop.openFolder(temp / "Ordner ü");
    EXPECT_EQ(opened.urls,
              (std::vector<QUrl>{QUrl("https://example.org/sign-in?state=a%20b&x=1"),
                                 QUrl::fromLocalFile(QString::fromStdString((temp / "Ordner ü").string()))}));
}

// An xdg-open of the test's on PATH that notes the address it was given and
// its process id, then ends as `ending` says ("exit 3", "exec sleep 600").
class PageOpener {
public:
    PageOpener(const std::filesystem::path& folder, int status)
        : PageOpener(folder, "exit " + std::to_string(status)) {}
    PageOpener(const std::filesystem::path& folder, const std::string& ending)
        : folder_(folder), path_(std::getenv("PATH")) {
        test::writeFile(folder / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + given().string() +
                                                 "'\necho $$ > '" + pid().string() + ".part' && mv '" + pid().string() +
                                                 ".part' '" + pid().string() + "'\n" + ending + "\n");
        std::filesystem::permissions(folder / "xdg-open", std::filesystem::perms::owner_all);
        ::setenv("PATH", (folder.string() + ":" + path_).c_str(), 1);
    }
    ~PageOpener() { ::setenv("PATH", path_.c_str(), 1); }
    PageOpener(const PageOpener&) = delete;
    PageOpener& operator=(const PageOpener&) = delete;

    std::filesystem::path given() const { return folder_ / "given"; }
    // Holds the process id of the last one started, once it wrote it whole.
    std::filesystem::path pid() const { return folder_ / "pid"; }

private:
    std::filesystem::path folder_;
    std::string path_;
};

TEST_F(DesktopTest, DISABLED_TheDesktopsOpenerGetsEveryFolderNameWhole) {
    // What the desktop is handed, not what the test's taker of addresses hears.
    QDesktopServices::unsetUrlHandler("file");
    const std::filesystem::path bin = temp / "bin";
    std::filesystem::create_directories(bin);
    const PageOpener opener(bin, 0);
    QtDesktop desktop(connect("app"));
    std::vector<std::string> files;
    for (const test::FolderName& name : desktopFolderNames) {
        files.push_back((temp / name.name / "video.mov").string());
        std::filesystem::create_directories(temp / name.name);
        test::writeFile(files.back(), "movie");
        desktop.openFile(files.back());
        // One at a time: the openers start apart and would note their lines in any order.
        ASSERT_TRUE(runUntil([&] {
            std::error_code missing;
            const std::string given =
                std::filesystem::exists(opener.given(), missing) ? test::readFile(opener.given()) : "";
            return static_cast<std::size_t>(std::count(given.begin(), given.end(), '\n')) == files.size();
        })) << name.kind;
    }
    std::vector<std::string> named;
    std::istringstream given(test::readFile(opener.given()));
    for (std::string line; std::getline(given, line);) named.push_back(pathOf(line));
    EXPECT_EQ(named, files);
}

// The sign-in page opens through xdg-open, whose failure the caller hears at once.
TEST_F(DesktopTest, APageThatCannotOpenIsTold) {
    const std::string page = "https://example.org/sign-in?state=a%20b&x=1";
    struct Case {
        const char* name;
        std::optional<int> status;  // none: no xdg-open on PATH
        std::optional<std::string> why;
    };
    const Case cases[] = {
        {"opened", 0, std::nullopt},
        {"no handler", 3, "xdg-open exited with status 3"},
        {"the action failed", 4, "xdg-open exited with status 4"},
        {"no opener", std::nullopt, "xdg-open cannot be started"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path folder = temp / c.name;
        std::filesystem::create_directories(folder);
        std::optional<PageOpener> opener;
        const std::string path = std::getenv("PATH");
        const ScopeExit restorePath([&] { ::setenv("PATH", path.c_str(), 1); });
        if (c.status) {
            opener.emplace(folder, *c.status);
        } else {
            ::setenv("PATH", folder.c_str(), 1);
        }
        QtDesktop desktop(connect("app"));
        std::vector<std::string> told;
        desktop.openPage(page, [&told](const std::string& why) { told.push_back(why); }, {});
        if (c.status) {
            // The opener creates the file before it writes the line.
            ASSERT_TRUE(runUntil([&] {
                return std::filesystem::exists(opener->given()) && test::readFile(opener->given()).ends_with("\n");
            }));
            EXPECT_EQ(test::readFile(opener->given()), page + "\n");
        }
        // A failure comes at once; an opened page never fails later.
        runUntil([&] { return !told.empty(); }, std::chrono::seconds(c.why ? 10 : 1));
        ASSERT_EQ(told.size(), c.why ? 1u : 0u);
        if (c.why) {
            EXPECT_EQ(told.front().rfind(*c.why, 0), 0u) << told.front();
        }
        EXPECT_TRUE(opened.urls.empty()) << "not through the desktop's handlers";
    }
}

// Any other scheme would hand the sign-in's address to whatever program
// handles it; an address without a host is no page either.
TEST_F(DesktopTest, OnlyHttpAndHttpsPagesOpen) {
    PageOpener opener(temp.path(), 0);
    QtDesktop desktop(connect("app"));
    for (const char* page : {"file:///etc/passwd", "javascript:alert(1)", "mailto:someone@example.org",
                             "ftp://example.org/sign-in", "x-handler://run?state=1", "https:///sign-in"}) {
        SCOPED_TRACE(page);
        std::vector<std::string> told;
        desktop.openPage(page, [&told](const std::string& why) { told.push_back(why); }, {});
        EXPECT_EQ(told, std::vector<std::string>{"not an http or https address"});
    }
    // Nor does a page whose sign-in has already ended.
    std::stop_source ended;
    ended.request_stop();
    std::vector<std::string> told;
    desktop.openPage(
        "https://example.org/late", [&told](const std::string& why) { told.push_back(why); }, ended.get_token());
    // Only this one runs the opener, and it notes only its own address.
    const std::string page = "http://127.0.0.1:8080/sign-in?state=1";
    desktop.openPage(page, [&told](const std::string& why) { told.push_back(why); }, {});
    ASSERT_TRUE(runUntil([&] { return std::filesystem::exists(opener.pid()); }));
    EXPECT_EQ(test::readFile(opener.given()), page + "\n");
    EXPECT_TRUE(told.empty());
}

// An xdg-open that hangs (a browser that never answers it) is killed and
// reaped when the sign-in ends, without failing the page, while the desktop
// stays.
TEST_F(DesktopTest, AnOpenerStillRunningEndsWithTheSignIn) {
    PageOpener opener(temp.path(), "exec sleep 600");
    QtDesktop desktop(connect("app"));
    std::vector<std::string> told;
    std::stop_source ended;
    desktop.openPage(
        "https://example.org/sign-in", [&told](const std::string& why) { told.push_back(why); }, ended.get_token());
    ASSERT_TRUE(runUntil([&] { return std::filesystem::exists(opener.pid()); }));
    const pid_t pid = std::stoi(test::readFile(opener.pid()));
    // Reaped too: a zombie still takes a signal.
    const auto gone = [pid] { return ::kill(pid, 0) != 0 && errno == ESRCH; };
    EXPECT_FALSE(gone());
    std::jthread([&ended] { ended.request_stop(); }).join();
    EXPECT_TRUE(runUntil(gone)) << "xdg-open " << pid << " still runs";
    EXPECT_TRUE(told.empty());
}

TEST_F(DesktopTest, CopyingReplacesTheClipboard) {
    QtDesktop desktop(connect("app"));
    QGuiApplication::clipboard()->setText("before");
    desktop.copy("# Summary\n\n- Grüße, “quoted”\n");
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "# Summary\n\n- Grüße, “quoted”\n");
    desktop.copy("");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
}

}  // namespace
}  // namespace ruvel
