/*
 * Keeps the store's subscription list and hands out subscription identifiers. The functions here
 * read and change the list only inside sync() on the queue held in Shared, next to the list
 * itself. Lookups return copies, so a caller can work through them after the section has ended.
 */
#include "orbelan/Core/Store.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <limits>

#include "platform/system/Fatal.h"

namespace orbelan {
namespace {

constexpr const char* kQueueLabelSuffix = "orbelan.store";

}  // namespace

Store::Store() : shared_(std::make_shared<Shared>()) {
    shared_->syncQueue = platform::DispatchQueue::make(std::string("state.sync.") + kQueueLabelSuffix);
}

std::int64_t Store::takeSubscriptionID() {
    // One counter for every store in the process; identifiers are never reused, so it must never wrap.
    static std::atomic<std::int64_t> next{1};
    // compare_exchange_weak reloads identifier when it fails, so the limit is checked again on
    // each attempt. A plain fetch_add would advance the counter before the check. The first
    // identifier is 1, and the maximum itself is never handed out.
    std::int64_t identifier = next.load();
    do {
        if (identifier == std::numeric_limits<std::int64_t>::max()) {
            platform::fatalError("[OrbelanUniversalSDK] Store subscription identifiers are exhausted.");
        }
    } while (!next.compare_exchange_weak(identifier, identifier + 1));
    return identifier;
}

void Store::requireQueue(const std::shared_ptr<platform::DispatchQueue>& queue) {
    if (!queue)
        platform::fatalError("[OrbelanUniversalSDK] Store.subscribe needs a queue to run its handler on, not null.");
}

namespace {

// Moves the matching subscriptions out of list, keeping the others in order.
template <class Subscription, class Predicate>
std::vector<Subscription> extract(std::vector<Subscription>& list, Predicate matches) {
    std::vector<Subscription> removed;
    // With identifiers 3, 5, 7 and a match on 5, the partition gives 3, 7, 5 with kept at the 5;
    // that entry moves to removed and the list ends as 3, 7.
    auto kept = std::stable_partition(list.begin(), list.end(), [&](const Subscription& s) { return !matches(s); });
    std::move(kept, list.end(), std::back_inserter(removed));
    list.erase(kept, list.end());
    return removed;
}

}  // namespace

// An identifier that is not in the list removes nothing, so a repeated call has no effect.
void Store::unsubscribe(std::int64_t identifier) {
    std::vector<Subscription> removed;  // released after the section: handlers may capture anything
    shared_->syncQueue->sync([&] {
        removed = extract(shared_->subscribers, [&](const Subscription& s) { return s.subscriptionID == identifier; });
    });
}

void Store::append(Shared& shared, Subscription subscription) {
    shared.syncQueue->sync([&] { shared.subscribers.push_back(std::move(subscription)); });
}

// Returns a snapshot in the order of subscribing. A later unsubscribe() does not alter it, and it
// can include entries whose owner has expired, since only the type is compared.
std::vector<Store::Subscription> Store::subscriptions(Shared& shared, std::type_index type) {
    std::vector<Subscription> found;
    shared.syncQueue->sync([&] {
        for (const Subscription& subscription : shared.subscribers) {
            if (subscription.stateType == type) found.push_back(subscription);
        }
    });
    return found;
}

void Store::removeDeadSubscriptions(Shared& shared) {
    std::vector<Subscription> removed;  // released after the section: handlers may capture anything
    shared.syncQueue->sync(
        [&] { removed = extract(shared.subscribers, [](const Subscription& s) { return s.owner.expired(); }); });
}

}  // namespace orbelan
