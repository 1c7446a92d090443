/*
 * Checks whom a posted notification reaches and in what order. Handlers append a word to a vector
 * the test owns, so comparing it after a post shows both who was called and the sequence. The
 * first test varies name, sender and observer lifetime, then posts a table of notifications; the
 * second posts and registers from inside a running handler. Handlers have to run before post
 * returns, because the vector is read straight after it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"

using namespace orbelan::platform;

namespace {

// Something alive to observe with. Each test makes a centre of its own, so that no other registration
// of the process takes part.
struct Observer {
    std::string name;
    std::vector<std::string>* seen;
};

}  // namespace

TEST(NotificationCenter, DeliversByNameAndSenderInRegistrationOrderWhileTheObserverLives) {
    NotificationCenter center;
    std::vector<std::string> seen;
    auto sender = std::make_shared<int>(1);
    auto other = std::make_shared<int>(2);
    auto any = std::make_shared<Observer>(Observer{"any", &seen});
    auto fromSender = std::make_shared<Observer>(Observer{"sender", &seen});
    auto gone = std::make_shared<Observer>(Observer{"gone", &seen});
    auto removed = std::make_shared<Observer>(Observer{"removed", &seen});
    for (const auto& observer : {any, gone, removed}) {
        // The closure copies the name, not the shared_ptr: a captured shared_ptr would live as
        // long as the handler and keep gone alive after its reset.
        center.addObserver(observer, "ping", nullptr, [&seen, name = observer->name](const Notification& n) {
            const bool withInfo = n.userInfo && n.userInfo->count("k");
            seen.push_back(name + (withInfo ? "+info" : ""));
        });
    }
    center.addObserver(fromSender, "ping", sender, [&seen](const Notification&) { seen.push_back("sender"); });
    center.addObserver(any, "pong", nullptr, [&seen](const Notification&) { seen.push_back("any.pong"); });

    gone.reset();  // held weakly: no removal needed
    // The observer itself stays alive, so its silence in the table comes from this call and not
    // from expiry.
    center.removeObserver(removed.get());

    struct Case {
        const char* label;
        Notification notification;
        std::vector<std::string> expected;
    };
    // A null sender at registration accepts posts from anyone, a given one only its own: ping from
    // other yields any alone.
    const Case cases[] = {
        {"no sender", {"ping", nullptr, std::nullopt}, {"any"}},
        {"the named sender", {"ping", sender, std::map<std::string, std::any>{{"k", 1}}}, {"any+info", "sender"}},
        {"another sender", {"ping", other, std::nullopt}, {"any"}},
        {"another name", {"pong", sender, std::nullopt}, {"any.pong"}},
        {"a name nobody observes", {"none", sender, std::nullopt}, {}},
    };
    for (const auto& c : cases) {
        seen.clear();
        center.post(c.notification);
        EXPECT_EQ(seen, c.expected) << c.label;
    }
}

TEST(NotificationCenter, AHandlerMayPostAndRegisterDuringDelivery) {
    NotificationCenter center;
    std::vector<std::string> seen;
    auto first = std::make_shared<int>(0);
    auto late = std::make_shared<int>(0);
    center.addObserver(first, "outer", nullptr, [&](const Notification&) {
        seen.push_back("outer");
        center.addObserver(late, "outer", nullptr, [&](const Notification&) { seen.push_back("late"); });
        center.post("inner");
    });
    center.addObserver(first, "inner", nullptr, [&](const Notification&) { seen.push_back("inner"); });

    center.post("outer");
    EXPECT_EQ(seen, (std::vector<std::string>{"outer", "inner"}))
        << "a registration made during delivery waits for the next post";
    seen.clear();
    // With the outer handler of first removed, late answers alone, and once, since it was
    // registered during a single post.
    center.removeObserver(first.get());
    center.post("outer");
    EXPECT_EQ(seen, (std::vector<std::string>{"late"}));
}
