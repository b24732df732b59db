/*
 * Exercises synchronous delivery of named notifications: who is called, in what order, and what
 * happens when observers come and go while a post is running. The tests register lambdas that
 * write to a log, a counter or a captured copy, post, and compare the result. The token returned
 * by addObserver owns the registration, so it is kept in a variable for as long as the observer
 * should stay live.
 */
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace umbrix {
namespace {

constexpr std::string_view kChanged = "TestDidChangeNotification";
constexpr std::string_view kOther = "TestOtherNotification";

TEST(NotificationCenter, DeliversSynchronouslyInRegistrationOrderByNameAndSender) {
    NotificationCenter center;
    int senderA = 0, senderB = 0;
    std::vector<std::string> log;
    auto t1 = center.addObserver(kChanged, nullptr, [&](const Notification&) { log.push_back("any-sender"); });
    // The sender filter is an address. senderA and senderB both hold 0, and only a post carrying
    // &senderA reaches this observer.
    auto t2 = center.addObserver(kChanged, &senderA, [&](const Notification&) { log.push_back("from-A"); });
    auto t3 = center.addObserver(kOther, nullptr, [&](const Notification&) { log.push_back("other"); });
    // This observer hears both names used in the test and still keeps its registration place,
    // fourth, so its entry falls between "from-A" and "any-sender-2".
    auto t4 = center.addObserver("", nullptr, [&](const Notification& n) { log.push_back("all:" + n.name); });
    auto t5 = center.addObserver(kChanged, nullptr, [&](const Notification&) { log.push_back("any-sender-2"); });

    center.post(kChanged, &senderA);
    EXPECT_EQ(log, (std::vector<std::string>{"any-sender", "from-A", "all:TestDidChangeNotification", "any-sender-2"}));
    log.clear();
    center.post(kChanged, &senderB);
    EXPECT_EQ(log, (std::vector<std::string>{"any-sender", "all:TestDidChangeNotification", "any-sender-2"}));
    log.clear();
    center.post(kOther);
    EXPECT_EQ(log, (std::vector<std::string>{"other", "all:TestOtherNotification"}));
}

TEST(NotificationCenter, ObserverRemovedDuringDeliveryIsNotCalled) {
    NotificationCenter center;
    std::vector<std::string> log;
    // Declared before the first callback so that the lambda can capture it by reference. It is
    // filled in later, but before the post that runs the callback.
    ObserverToken second;
    // The lambda captures the token it is about to be assigned to. That works because it runs only
    // from post, after the assignment. Resetting first removes the registration whose callback is
    // still executing.
    ObserverToken first = center.addObserver(kChanged, nullptr, [&](const Notification&) {
        log.push_back("first");
        second.reset();  // an earlier observer removes a later one
        first.reset();   // and itself
    });
    second = center.addObserver(kChanged, nullptr, [&](const Notification&) { log.push_back("second"); });
    auto third = center.addObserver(kChanged, nullptr, [&](const Notification&) { log.push_back("third"); });

    center.post(kChanged);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "third"}));
    log.clear();
    center.post(kChanged);
    EXPECT_EQ(log, (std::vector<std::string>{"third"}));
    // Both resets took effect on the center itself, so only third is still registered.
    EXPECT_EQ(center.observerCount(), 1u);
}

TEST(NotificationCenter, ObserverAddedDuringDeliveryWaitsForTheNextPost) {
    NotificationCenter center;
    int lateCalls = 0;
    std::vector<ObserverToken> late;
    auto t = center.addObserver(kChanged, nullptr, [&](const Notification&) {
        // The token must be stored: a discarded temporary would remove the new observer at once
        // and lateCalls would stay 0 for the wrong reason.
        late.push_back(center.addObserver(kChanged, nullptr, [&](const Notification&) { ++lateCalls; }));
    });
    center.post(kChanged);
    EXPECT_EQ(lateCalls, 0);
    // This post reaches the observer added by the first one, giving 1. It also adds another
    // observer, which again has to wait, so the count is not 2.
    center.post(kChanged);
    EXPECT_EQ(lateCalls, 1);
}

TEST(NotificationCenter, TokensRemoveOnDestructionAndMayOutliveTheCenter) {
    int calls = 0;
    // Lives outside the block that holds the center, so it is destroyed after it.
    ObserverToken outliving;
    {
        NotificationCenter center;
        {
            auto scoped = center.addObserver(kChanged, nullptr, [&](const Notification&) { ++calls; });
            center.post(kChanged);
        }
        // scoped has left its block and taken its registration along, so this post finds nobody
        // and calls stays 1.
        center.post(kChanged);
        EXPECT_EQ(calls, 1);
        outliving = center.addObserver(kChanged, nullptr, [&](const Notification&) { ++calls; });
        // Moving a token hands the registration over without ending it. After the trip through
        // moved and back, the observer must still be registered exactly once, so the next post
        // raises calls from 1 to 2.
        ObserverToken moved = std::move(outliving);
        outliving = std::move(moved);
        EXPECT_TRUE(outliving.active());
        center.post(kChanged);
        EXPECT_EQ(calls, 2);
    }
    outliving.reset();  // the centre is gone: nothing to do, nothing to crash
    EXPECT_FALSE(outliving.active());
}

struct FakeImage {
    int width = 0;
};
// Unrelated to FakeImage, so asking for a stored image as this type has to give null rather than a
// wrongly typed pointer.
struct FakeLayer {};

TEST(NotificationCenter, CarriesATypedUserInfo) {
    NotificationCenter center;
    std::optional<Notification> got;
    // Copies the notification so that its contents can be examined after post has returned.
    auto t = center.addObserver(kChanged, nullptr, [&](const Notification& n) { got = n; });
    auto image = std::make_shared<FakeImage>(FakeImage{42});
    UserInfo info{{"rect", Rect(1, 2, 3, 4)}, {"enabled", true}, {"value", std::int8_t{-3}}};
    info.set("QBChangedIndexKey", std::uint64_t{7}).setObject("QBLayerControllerImageKey", image);
    center.post(kChanged, nullptr, info);

    ASSERT_TRUE(got);
    const UserInfo& u = got->userInfo;
    // Three entries come from the initializer list and two from the chained set and setObject
    // calls.
    EXPECT_EQ(u.size(), 5u);
    EXPECT_EQ(u.get<Rect>("rect"), Rect(1, 2, 3, 4));
    EXPECT_EQ(u.get<bool>("enabled"), true);
    EXPECT_EQ(u.get<std::int8_t>("value"), std::int8_t{-3});
    EXPECT_EQ(u.get<std::uint64_t>("QBChangedIndexKey"), 7u);
    // Signed and unsigned indexes are told apart.
    EXPECT_FALSE(u.get<std::int64_t>("QBChangedIndexKey"));
    EXPECT_EQ(u.object<FakeImage>("QBLayerControllerImageKey"), image);
    EXPECT_EQ(u.object<const FakeImage>("QBLayerControllerImageKey")->width, 42);
    EXPECT_EQ(u.object<FakeLayer>("QBLayerControllerImageKey"), nullptr);  // wrong type
    EXPECT_EQ(u.object<FakeImage>("missing"), nullptr);
    EXPECT_FALSE(u.contains("missing"));
}

TEST(NotificationCenter, PostingAndObservingFromSeveralThreads) {
    NotificationCenter center;
    std::atomic<int> calls{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // The token dies at the end of each pass, so registrations and removals from four
                // threads overlap with posts from the others.
                auto token = center.addObserver(kOther, nullptr, [&](const Notification&) {});
                center.post(kChanged);
            }
        });
    }
    // Registered while the threads are already running, so how many of their 800 posts it sees
    // depends on timing. Only the post after the joins is certain to arrive, which is why the
    // check below is for at least 1.
    auto counter = center.addObserver(kChanged, nullptr, [&](const Notification&) { calls.fetch_add(1); });
    for (auto& t : threads) t.join();
    center.post(kChanged);
    EXPECT_GE(calls.load(), 1);
    EXPECT_EQ(center.observerCount(), 1u);
}

// Compares addresses, since two equal but separate centers would not share their observers.
TEST(NotificationCenter, DefaultCenterIsOneObject) { EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter()); }

}  // namespace
}  // namespace umbrix
