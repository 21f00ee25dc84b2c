#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "Files/FileDescriptor.h"
#include "Plaud/LoopbackSockets.h"
#include "Status/DiagnosticsProbes.h"
#include "Support/TempDir.h"
#include "Support/Unprivileged.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;

enum class Address { loopback4, any4, loopback6 };

// Holds a free port on the address, without address reuse, listening or not.
struct Holder {
    std::uint16_t port = test::freePort();
    FileDescriptor socket;

    Holder(Address address, bool listening) {
        const int family = address == Address::loopback6 ? AF_INET6 : AF_INET;
        test::LoopbackAddress bound(family, port);
        if (address == Address::any4)
            reinterpret_cast<sockaddr_in*>(&bound.storage)->sin_addr.s_addr = htonl(INADDR_ANY);
        socket = FileDescriptor(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
        test::check(socket && ::bind(socket.get(), bound.get(), bound.length) == 0, "bind");
        if (listening) test::check(::listen(socket.get(), 4) == 0, "listen");
    }
};

TEST(PortIsFree, AFreePortIsFreeAndStaysFree) {
    const std::uint16_t port = test::freePort();
    EXPECT_TRUE(Diagnostics::portIsFree(port));
    // The probe's listener is gone: a listener without address reuse takes the port.
    EXPECT_EQ(test::TestListener(port).port(), port);
}

TEST(PortIsFree, TakenPortsAreNotFreeButAnIPv6ListenerDoesNotCount) {
    struct Row {
        const char* name;
        Address address;
        bool listening;
        bool free;
    };
    const Row rows[] = {
        {"listening on 127.0.0.1", Address::loopback4, true, false},
        {"listening on 0.0.0.0", Address::any4, true, false},
        {"bound to 127.0.0.1 without address reuse, not listening", Address::loopback4, false, false},
        {"listening on ::1 alone", Address::loopback6, true, true},
    };
    for (const auto& row : rows) {
        const Holder holder(row.address, row.listening);
        EXPECT_EQ(Diagnostics::portIsFree(holder.port), row.free) << row.name;
    }
}

class Writable : public ::testing::Test {
protected:
    test::TempDir temp;
    const fs::path folder = temp / "home" / "Plaud";
    const fs::path probe = folder / ".ruvel-doctor";
};

TEST_F(Writable, MakesAMissingNestedFolderAndLeavesNoProbeFile) {
    EXPECT_TRUE(Diagnostics::writable(folder));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(test::namesIn(folder).empty());
}

TEST_F(Writable, AnOldProbeFileIsReplacedAndRemoved) {
    test::writeFile(probe, "old contents");
    EXPECT_TRUE(Diagnostics::writable(folder));
    EXPECT_TRUE(test::namesIn(folder).empty());
}

TEST_F(Writable, ALinkOfTheProbeFilesNameNeverReachesItsTarget) {
    const fs::path target = temp / "elsewhere" / "precious.txt";
    test::writeFile(target, "keep me");
    fs::create_directories(folder);
    fs::create_symlink(target, probe);
    EXPECT_TRUE(Diagnostics::writable(folder));
    EXPECT_EQ(test::readFile(target), "keep me");
    EXPECT_TRUE(test::namesIn(folder).empty());
}

TEST_F(Writable, AFileForTheFolderOrAFolderForTheProbeFileFails) {
    test::writeFile(folder, "not a folder");
    EXPECT_FALSE(Diagnostics::writable(folder));
    EXPECT_FALSE(Diagnostics::writable(folder / "below"));
    EXPECT_EQ(test::readFile(folder), "not a folder");

    const fs::path other = temp / "other";
    fs::create_directories(other / ".ruvel-doctor");
    EXPECT_FALSE(Diagnostics::writable(other));
    EXPECT_TRUE(fs::is_directory(other / ".ruvel-doctor"));
}

TEST_F(Writable, AReadOnlyFolderFailsForAnOrdinaryUser) {
    fs::create_directories(folder);
    fs::permissions(temp.path(), fs::perms(0755));
    fs::permissions(temp / "home", fs::perms(0755));
    fs::permissions(folder, fs::perms(0777));
    // The same user may write there while the folder is open to all.
    EXPECT_TRUE(test::runUnprivileged([&] { return Diagnostics::writable(folder); }));
    fs::permissions(folder, fs::perms(0555));
    EXPECT_TRUE(test::runUnprivileged([&] { return !Diagnostics::writable(folder); }));
    EXPECT_TRUE(test::namesIn(folder).empty());
}

}  // namespace
}  // namespace ruvel
