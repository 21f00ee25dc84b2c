#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QVariantMap>
#include <string>

#include "Base/Sanitizers.h"
#include "Base/ScopeExit.h"
#include "Platform/SingleInstance.h"
#include "Support/CaseAlone.h"
#include "Support/PrivateBus.h"
#include "Support/RunUntil.h"

namespace ruvel {
namespace {

// A leak of ours, which a slot that a D-Bus call runs makes.
char* volatile leakedInASlot = nullptr;
void leakInASlot() {
    leakedInASlot = new char[4096];
    leakedInASlot = nullptr;
}

// The sanitizer settings of the application's test programs
// (Suppressions.cpp) leave out Qt's own leaks, never ours: a leak in an
// exported slot of ours, run by a call over a bus with QtDBus's frames above
// it, is reported, and its stack names the slot. The process that leaks is
// one of its own.
TEST(LeakReport, ALeakInASlotCalledOverDBusIsReported) {
#ifndef RUVEL_ADDRESS_SANITIZER
    GTEST_SKIP() << "only a sanitizer build looks for leaks";
#endif
    const ProcessResult child = test::runCaseAlone("LeakReport.DISABLED_ALeakInASlotCalledOverDBusIsReported");
    ASSERT_NE(child.stdoutText.find("[  PASSED  ] 1 test."), std::string::npos) << child.stdoutText;
    const std::string& report = child.stderrText;
    EXPECT_NE(report.find("ERROR: LeakSanitizer: detected memory leaks"), std::string::npos) << report;
    EXPECT_NE(report.find("Direct leak of 4096 byte(s) in 1 object(s)"), std::string::npos) << report;
    for (const char* frame :
         {"in ruvel::(anonymous namespace)::leakInASlot()", "in ruvel::SingleInstance::Activate(", "libQt6DBus.so"}) {
        EXPECT_NE(report.find(frame), std::string::npos) << frame << " in:\n" << report;
    }
}

TEST(LeakReport, DISABLED_ALeakInASlotCalledOverDBusIsReported) {
    test::PrivateBus bus;
    ASSERT_TRUE(bus.running()) << bus.failure();
    int activations = 0;
    SingleInstance instance(bus.connection(), [&] {
        leakInASlot();
        ++activations;
    });
    ASSERT_EQ(instance.claim(), SingleInstance::Claim::first);
    const QString callerName = "ruvel-test-leak-caller";
    QDBusConnection caller = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), callerName);
    const ScopeExit disconnect([&] { QDBusConnection::disconnectFromBus(callerName); });
    QDBusMessage call = QDBusMessage::createMethodCall("net.tovan.ruvel", "/net/tovan/ruvel",
                                                       "org.freedesktop.Application", "Activate");
    call << QVariantMap();
    const QDBusPendingCall answer = caller.asyncCall(call);
    ASSERT_TRUE(test::runUntil([&] { return answer.isFinished(); }));
    EXPECT_FALSE(answer.isError()) << answer.error().message().toStdString();
    EXPECT_EQ(activations, 1);
}

}  // namespace
}  // namespace ruvel
