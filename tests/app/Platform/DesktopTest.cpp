#include <gtest/gtest.h>

#include <QClipboard>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QStringList>
#include <QUrl>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Platform/QtDesktop.h"
#include "Support/FakeFileManager.h"
#include "Support/OpenedUrls.h"
#include "Support/RunUntil.h"
#include "Support/SessionBus.h"
#include "Support/TempDir.h"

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

TEST_F(DesktopTest, WithoutAFileManagerTheContainingFolderOpens) {
    const std::filesystem::path item = temp / "a b" / "voice é.wav";
    QtDesktop desktop(connect("app"));
    desktop.reveal(item);
    ASSERT_TRUE(runUntil([&] { return !opened.urls.empty(); }));
    EXPECT_EQ(opened.urls, std::vector<QUrl>{QUrl::fromLocalFile(QString::fromStdString((temp / "a b").string()))});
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
