/*
 * Checks Published, a value that calls its observers when it changes, with the same cases run for
 * five value types. The fixture subscribes first and records in seen what it is told; the tests
 * set the second value, or the first again, and compare the record. The harder cases change the
 * value or the subscriptions from inside an observer, where the order of subscribing decides who
 * hears what. The last ones check that a value handed out keeps its content while newer ones are
 * set.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "Base/Published.h"

namespace ruvel {
namespace {

// Per type: the initial value, and a second one that differs from it.
template <class T>
struct Values;
template <>
struct Values<int> {
    static int first() { return 0; }
    static int second() { return 7; }
};
template <>
struct Values<std::optional<std::string>> {
    static std::optional<std::string> first() { return std::nullopt; }
    static std::optional<std::string> second() { return "saving"; }
};
template <>
struct Values<std::vector<std::string>> {
    static std::vector<std::string> first() { return {"a", "b"}; }
    static std::vector<std::string> second() { return {"a", "b", "c"}; }
};
// The two values differ in the alternative they hold, int 1 against string "1", so equality has to
// tell the types apart.
template <>
struct Values<std::variant<int, std::string>> {
    static std::variant<int, std::string> first() { return 1; }
    static std::variant<int, std::string> second() { return std::string("1"); }
};
template <>
struct Values<std::set<int>> {
    static std::set<int> first() { return {}; }
    static std::set<int> second() { return {3}; }
};

// The subscription is declared last and so destroyed first, because its observer writes to seen.
// As the first subscriber it is called before the observers a test adds.
template <class T>
class PublishedTest : public testing::Test {
protected:
    Published<T> value{Values<T>::first()};
    std::vector<T> seen;
    Observation subscription = value.subscribe([this](const T& now) { seen.push_back(now); });
};

using ValueTypes = testing::Types<int, std::optional<std::string>, std::vector<std::string>,
                                  std::variant<int, std::string>, std::set<int>>;
TYPED_TEST_SUITE(PublishedTest, ValueTypes);

// set() returns whether the value changed: of the three calls only the middle one does, and only
// that one reaches seen.
TYPED_TEST(PublishedTest, AnEqualValueIsSilentAndAChangeNotifiesOnce) {
    EXPECT_FALSE(this->value.set(Values<TypeParam>::first()));
    EXPECT_TRUE(this->seen.empty());
    EXPECT_TRUE(this->value.set(Values<TypeParam>::second()));
    EXPECT_FALSE(this->value.set(Values<TypeParam>::second()));
    EXPECT_EQ(this->seen, std::vector<TypeParam>{Values<TypeParam>::second()});
    EXPECT_EQ(this->value.get(), Values<TypeParam>::second());
}

TYPED_TEST(PublishedTest, ForceNotifyTellsTheValueAsItIs) {
    this->value.forceNotify();
    EXPECT_EQ(this->seen, std::vector<TypeParam>{Values<TypeParam>::first()});
}

TYPED_TEST(PublishedTest, AnEndedSubscriptionHearsNothingMore) {
    this->subscription.reset();
    this->value.set(Values<TypeParam>::second());
    EXPECT_TRUE(this->seen.empty());
}

TYPED_TEST(PublishedTest, AMovedSubscriptionKeepsObserving) {
    Observation kept = std::move(this->subscription);
    this->value.set(Values<TypeParam>::second());
    EXPECT_EQ(this->seen.size(), 1u);
}

TYPED_TEST(PublishedTest, ASubscriptionMayOutliveTheValue) {
    Observation outliving;
    {
        Published<TypeParam> gone{Values<TypeParam>::first()};
        outliving = gone.subscribe([](const TypeParam&) {});
    }
    // The Published is gone by now, so ending the subscription must not reach into it.
    outliving.reset();
}

TYPED_TEST(PublishedTest, AnObserverMayEndItsOwnSubscriptionOrAnotherDuringANotification) {
    std::vector<std::string> calls;
    Observation later;
    // The observer refers to its own subscription and ends it in the middle of the call. It also
    // ends later, which must then stay silent although it was subscribed when the round began.
    Observation first = this->value.subscribe([&](const TypeParam&) {
        calls.push_back("first");
        first.reset();
        later.reset();
    });
    later = this->value.subscribe([&](const TypeParam&) { calls.push_back("later"); });
    this->value.set(Values<TypeParam>::second());
    this->value.set(Values<TypeParam>::first());
    EXPECT_EQ(calls, std::vector<std::string>{"first"});
    EXPECT_EQ(this->seen.size(), 2u);  // the fixture's observer, subscribed before both
}

TYPED_TEST(PublishedTest, ASetDuringANotificationLeavesEveryObserverWithTheCurrentValue) {
    std::vector<TypeParam> last;
    Observation changer = this->value.subscribe([&](const TypeParam& now) {
        if (now == Values<TypeParam>::second()) this->value.set(Values<TypeParam>::first());
    });
    Observation after = this->value.subscribe([&](const TypeParam& now) { last.push_back(now); });
    // The nested set runs a round of its own: seen gets the second value, changer sets the first,
    // then seen and last get the first. The outer round must not go on to the observer after
    // changer, which would be told the outdated second value last.
    this->value.set(Values<TypeParam>::second());
    EXPECT_EQ(this->value.get(), Values<TypeParam>::first());
    // The observer before the changer saw both; the one after it only the newest.
    EXPECT_EQ(this->seen, (std::vector<TypeParam>{Values<TypeParam>::second(), Values<TypeParam>::first()}));
    EXPECT_EQ(last, std::vector<TypeParam>{Values<TypeParam>::first()});
}

TYPED_TEST(PublishedTest, ASubscriptionMadeDuringANotificationHearsFromTheNextOne) {
    std::vector<TypeParam> heard;
    Observation added;
    Observation adder = this->value.subscribe([&](const TypeParam&) {
        // Subscribes once only; without the check, the second notification would replace the
        // observer under test.
        if (!added.active()) added = this->value.subscribe([&](const TypeParam& now) { heard.push_back(now); });
    });
    this->value.set(Values<TypeParam>::second());
    EXPECT_TRUE(heard.empty());
    this->value.set(Values<TypeParam>::first());
    EXPECT_EQ(heard, std::vector<TypeParam>{Values<TypeParam>::first()});
}

// Another thread reads a shared value without a copy while this one sets newer ones.
TYPED_TEST(PublishedTest, ASharedValueIsTheOneShownAndStaysAsItWasThroughLaterSets) {
    const std::shared_ptr<const TypeParam> shared = this->value.share();
    EXPECT_EQ(shared.get(), &this->value.get()) << "shared as it is, not copied";
    std::thread reader([&] {
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(*shared, Values<TypeParam>::first());
    });
    // Newer values have to go into objects of their own: writing into the shared one would race
    // with the reader and change what it compares.
    for (int i = 0; i < 1000; ++i) this->value.set(i % 2 == 0 ? Values<TypeParam>::second() : Values<TypeParam>::first());
    reader.join();
    EXPECT_EQ(*shared, Values<TypeParam>::first());
}

TYPED_TEST(PublishedTest, AnObserverThatSetsANewerValueStillReadsTheOneItWasCalledWith) {
    std::vector<TypeParam> readAfterSetting;
    Observation changer = this->value.subscribe([&](const TypeParam& now) {
        // Ends the nested call that the set below causes with the first value; only the outer call
        // records.
        if (now != Values<TypeParam>::second()) return;
        this->value.set(Values<TypeParam>::first());
        // now refers to the value of the outer call, which has to stay alive after the nested set
        // has replaced it.
        readAfterSetting.push_back(now);
    });
    this->value.set(Values<TypeParam>::second());
    EXPECT_EQ(readAfterSetting, std::vector<TypeParam>{Values<TypeParam>::second()});
}

}  // namespace
}  // namespace ruvel
