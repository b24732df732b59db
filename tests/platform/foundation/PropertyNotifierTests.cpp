/*
 * Checks that a model object can announce a property change before and after it happens, and that
 * observers are tied to one object rather than to its value. A small model raises the
 * announcements, and lambdas record the key, the phase and the value they can read at that moment.
 */
#include "platform/foundation/PropertyNotifier.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace umbrix {
namespace {

// Shows both ways to announce a change: a scope object around the assignment, and an explicit pair
// of calls.
class Model : public PropertyNotifier {
public:
    float value() const { return value_; }
    void setValue(float v) {
        // Announces Will here and Did when it goes out of scope, so the assignment must stay
        // inside its lifetime for observers to read the old value first and the new one second.
        ChangeScope change(*this, "value");
        value_ = v;
    }
    void setModifying(bool m) {
        willChange("modifying");
        modifying_ = m;
        didChange("modifying");
    }

private:
    float value_ = 0;
    bool modifying_ = false;
};

std::string phaseName(PropertyNotifier::Phase p) { return p == PropertyNotifier::Phase::Will ? "will" : "did"; }

TEST(PropertyNotifier, AnnouncesWillAndDidForTheObservedKey) {
    Model m;
    std::vector<std::string> log;
    auto onValue = m.observe("value", [&](std::string_view key, PropertyNotifier::Phase p) {
        // Reads the model during the callback, which proves the timing: setValue(5) must log 0 in
        // the Will phase and 5 in the Did phase.
        log.push_back(phaseName(p) + ":" + std::string(key) + "=" + std::to_string(static_cast<int>(m.value())));
    });
    auto onAll = m.observe("", [&](std::string_view key, PropertyNotifier::Phase p) {
        log.push_back("all-" + phaseName(p) + ":" + std::string(key));
    });
    m.setValue(5);
    m.setModifying(true);
    EXPECT_EQ(log, (std::vector<std::string>{"will:value=0", "all-will:value", "did:value=5", "all-did:value",
                                             "all-will:modifying", "all-did:modifying"}));
}

TEST(PropertyNotifier, RemovalDuringDeliveryAndCopiesWithoutObservers) {
    Model m;
    int firstCalls = 0, secondCalls = 0;
    PropertyNotifier::Phase lastPhase = PropertyNotifier::Phase::Will;
    ObserverToken second;
    auto first = m.observe("value", [&](std::string_view, PropertyNotifier::Phase p) {
        ++firstCalls;
        lastPhase = p;
        // Removes the later observer during Will, before its turn comes, so it must miss this
        // phase as well as the Did that follows.
        if (p == PropertyNotifier::Phase::Will) second.reset();
    });
    second = m.observe("value", [&](std::string_view, PropertyNotifier::Phase) { ++secondCalls; });
    EXPECT_EQ(m.observerCount(), 2u);
    m.setValue(1);
    EXPECT_EQ(m.observerCount(), 1u) << "the removed observer is gone";
    // One setValue gives two calls, Will and Did.
    EXPECT_EQ(firstCalls, 2);
    EXPECT_EQ(lastPhase, PropertyNotifier::Phase::Did);
    EXPECT_EQ(secondCalls, 0);

    Model copy = m;
    EXPECT_EQ(copy.observerCount(), 0u);
    copy.setValue(2);
    EXPECT_EQ(firstCalls, 2);  // the copy has no observers
    EXPECT_EQ(copy.value(), 2);
    Model assigned;
    // Shares secondCalls, which is still 0 here because second never ran. The two calls counted
    // below therefore come from this observer alone.
    auto third = assigned.observe("value", [&](std::string_view, PropertyNotifier::Phase) { ++secondCalls; });
    assigned = m;
    assigned.setValue(3);
    EXPECT_EQ(secondCalls, 2);  // assignment keeps the target's own observers
    EXPECT_EQ(firstCalls, 2);
}

TEST(PropertyNotifier, TokenMayOutliveTheObject) {
    ObserverToken token;
    {
        Model m;
        token = m.observe("value", [](std::string_view, PropertyNotifier::Phase) {});
    }
    token.reset();
    SUCCEED();
}

}  // namespace
}  // namespace umbrix
