#include "Support/RunUntil.h"

#include <QTest>

namespace ruvel::test {

bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    return QTest::qWaitFor(done, static_cast<int>(deadline.count()));
}

}  // namespace ruvel::test
