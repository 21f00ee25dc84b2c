/*
 * Checks how a login item is switched on and off: set reads the current status, makes at most one
 * change, reads the status again and returns it. A fake item records its calls in a log and a
 * capture collects the lines logged for "app", so each case can compare both. The second test
 * makes the change fail and follows the exception out.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Support/FakeLoginItem.h"
#include "Support/LogCapture.h"

namespace ruvel {
namespace {

using Status = LoginItem::Status;

TEST(LoginItem, SetRegistersOrUnregistersOnlyWhenTheStatusAsks) {
    struct Case {
        bool enabled;
        Status current;
        const char* change;  // the call made, if any
        Status result;
    };
    // A status that requires approval counts as registered: switching on makes no call and keeps
    // it, switching off removes it. Not found is treated like not registered when switching on,
    // but stays as it is when switching off.
    const Case cases[] = {
        {true, Status::notRegistered, "addLoginItem", Status::enabled},
        {true, Status::notFound, "addLoginItem", Status::enabled},
        {true, Status::enabled, nullptr, Status::enabled},
        {true, Status::requiresApproval, nullptr, Status::requiresApproval},
        {false, Status::enabled, "removeLoginItem", Status::notRegistered},
        {false, Status::requiresApproval, "removeLoginItem", Status::notRegistered},
        {false, Status::notRegistered, nullptr, Status::notRegistered},
        {false, Status::notFound, nullptr, Status::notFound},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(testing::Message() << "enabled " << row.enabled << ", status " << static_cast<int>(row.current));
        test::LogCapture logs;
        // A new log and item for each row, so the counts start at 0.
        auto log = std::make_shared<test::CallLog>();
        test::FakeLoginItem item(log);
        item.current = row.current;
        EXPECT_EQ(item.set(row.enabled), row.result);
        // The sum also catches a call of the wrong kind, which the count of the expected one alone
        // would miss.
        EXPECT_EQ(log->count("addLoginItem") + log->count("removeLoginItem"), row.change ? 1u : 0u);
        if (row.change) {
            EXPECT_EQ(log->count(row.change), 1u);
        }
        // The status is read again after any change.
        EXPECT_EQ(log->calls().back(), "loginItemStatus");
        const std::vector<std::string> expected =
            !row.change ? std::vector<std::string>{}
            : row.enabled ? std::vector<std::string>{"login item registered"}
                          : std::vector<std::string>{"login item unregistered"};
        EXPECT_EQ(logs.lines("app"), expected);
    }
}

TEST(LoginItem, AFailureIsPassedOnUnloggedWithoutReadingTheStatus) {
    test::LogCapture logs;
    auto log = std::make_shared<test::CallLog>();
    test::FakeLoginItem item(log);
    item.failure = FileSystemError("rename", EACCES);
    EXPECT_THROW(item.registerItem(), FileSystemError);
    EXPECT_THROW(item.set(true), FileSystemError);
    item.current = Status::enabled;
    EXPECT_THROW(item.unregisterItem(), FileSystemError);
    // The first entry is registerItem, the next two are set(true), the last is unregisterItem. No
    // status read follows a failed change.
    EXPECT_EQ(log->calls(), (std::vector<std::string>{"addLoginItem", "loginItemStatus", "addLoginItem",
                                                      "removeLoginItem"}));
    EXPECT_TRUE(logs.lines("app").empty());
}

}  // namespace
}  // namespace ruvel
