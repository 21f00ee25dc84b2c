/*
 * Waits by QTest's event-turning loop and compares threads with that of the application object,
 * which must already exist.
 */
#include "Support/RunUntil.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

namespace ruvel::test {

bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    return QTest::qWaitFor(done, static_cast<int>(deadline.count()));
}

bool onGuiThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

}  // namespace ruvel::test
