/*
 * Runs the same three tests over each type of value listed in ValueTypes, held in a Published. The
 * values come from the Values specializations, which supply a first, second and third value per
 * type, and the fixture records what an observer is told. What matters is that equality reaches
 * deep enough: too shallow a comparison would swallow a real change, and a missing one would
 * notify for nothing.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Base/JobProgress.h"
#include "Base/Published.h"
#include "Models/ModelProvider.h"
#include "Shell/ModelLists.h"
#include "Status/Warning.h"

namespace ruvel {
namespace {

// The application model's kinds of observable values: the initial value, one
// that differs only deep inside it, and a third.
template <class T>
struct Values;
// The second and third differ in the innermost part alone, 1 of 2 against 2 of 2; phase, name and
// counts are the same.
template <>
struct Values<std::optional<JobProgress>> {
    static std::optional<JobProgress> first() { return std::nullopt; }
    static std::optional<JobProgress> second() {
        return JobProgress{JobKind::sync, PassProgress{JobPhase::transcribing, "a", 1, 3, PassProgress::Part{1, 2}}};
    }
    static std::optional<JobProgress> third() {
        return JobProgress{JobKind::sync, PassProgress{JobPhase::transcribing, "a", 1, 3, PassProgress::Part{2, 2}}};
    }
};
template <>
struct Values<std::vector<Warning>> {
    static Warning warning(std::string text) {
        return {WarningKind::noAPIKey, std::move(text), WarningAction::addKey, true, ModelProvider::elevenlabs};
    }
    static std::vector<Warning> first() { return {}; }
    static std::vector<Warning> second() { return {warning("No ElevenLabs API key is stored")}; }
    // One full stop more than the second, so the text itself has to be compared.
    static std::vector<Warning> third() { return {warning("No ElevenLabs API key is stored.")}; }
};
template <>
struct Values<ModelListState> {
    static ModelListState first() { return {ModelListState::Loading{}}; }
    // Same alternative and same name as the third; a single number, 8 against 9, sets them apart.
    static ModelListState second() { return {ModelListState::Loaded{{ModelInfo{"m", std::nullopt, 8, std::nullopt}}}}; }
    static ModelListState third() { return {ModelListState::Loaded{{ModelInfo{"m", std::nullopt, 9, std::nullopt}}}}; }
};
template <>
struct Values<std::set<ModelProvider>> {
    static std::set<ModelProvider> first() { return {}; }
    static std::set<ModelProvider> second() { return {ModelProvider::openai}; }
    static std::set<ModelProvider> third() { return {ModelProvider::openai, ModelProvider::local}; }
};

template <class T>
class ModelValues : public testing::Test {
protected:
    // The order of these members matters: the value must exist before the subscription, and the
    // subscription ends before the vector it writes to is destroyed.
    Published<T> value{Values<T>::first()};
    std::vector<T> seen;
    Observation watching = value.subscribe([this](const T& now) { seen.push_back(now); });
};

using ValueTypes =
    testing::Types<std::optional<JobProgress>, std::vector<Warning>, ModelListState, std::set<ModelProvider>>;
TYPED_TEST_SUITE(ModelValues, ValueTypes);

TYPED_TEST(ModelValues, AnEqualAssignmentIsSilentAndAChangeNotifiesOnce) {
    // Also shows that subscribing does not deliver the current value, as nothing has been seen
    // yet.
    this->value.set(Values<TypeParam>::first());
    EXPECT_TRUE(this->seen.empty());
    // Three assignments give two notifications, since the repeated second value is equal to the
    // one held.
    this->value.set(Values<TypeParam>::second());
    this->value.set(Values<TypeParam>::second());
    this->value.set(Values<TypeParam>::third());
    EXPECT_EQ(this->seen, (std::vector<TypeParam>{Values<TypeParam>::second(), Values<TypeParam>::third()}));
}

TYPED_TEST(ModelValues, AForcedNotificationTellsTheValueAsItIs) {
    this->value.forceNotify();
    EXPECT_EQ(this->seen, std::vector<TypeParam>{Values<TypeParam>::first()});
}

TYPED_TEST(ModelValues, AnObserverMaySetAgainAndEndObservationsWhileNotified) {
    std::vector<TypeParam> later;
    // Declared ahead of the changer, whose closure refers to it, but subscribed after it, so the
    // changer is told first and can end it in time.
    Observation other;
    Observation changer = this->value.subscribe([&](const TypeParam& now) {
        other.reset();
        // The closure ends its own observation and then still reads its captures, so it has to
        // stay alive until its call returns.
        changer.reset();
        if (now == Values<TypeParam>::second()) this->value.set(Values<TypeParam>::third());
    });
    other = this->value.subscribe([&](const TypeParam& now) { later.push_back(now); });
    Observation last = this->value.subscribe([&](const TypeParam& now) { later.push_back(now); });
    // The changer answers this with the third value while the round for the second is still under
    // way. A stale second for the last observer, or any value for the ended one, would add an
    // entry to later.
    this->value.set(Values<TypeParam>::second());
    EXPECT_EQ(this->value.get(), Values<TypeParam>::third());
    // The first observer saw both values; the ended one none; the last only the current one.
    EXPECT_EQ(this->seen, (std::vector<TypeParam>{Values<TypeParam>::second(), Values<TypeParam>::third()}));
    EXPECT_EQ(later, std::vector<TypeParam>{Values<TypeParam>::third()});
}

}  // namespace
}  // namespace ruvel
