#include "orbelan/Networking/AnonymousIdSource.h"

#include <utility>

#include "orbelan/Utils/Atomic.h"
#include "orbelan/Utils/SharedSlot.h"

namespace orbelan {
namespace {

Atomic<AnonymousIdSource::Reader>& readerSlot() {
    static Atomic<AnonymousIdSource::Reader> slot;
    return slot;
}

}  // namespace

std::optional<std::string> AnonymousIdSource::read() {
    // Called outside the slot's lock: the reader takes the engine's own locks.
    const Reader reader = readerSlot().get();
    // Without a reader no engine was ever set up: the same stop as reading the empty engine slot.
    if (!reader) stopUsedBeforeSetup("Analytics");
    return reader();
}

void AnonymousIdSource::setReader(Reader reader) { readerSlot().set(std::move(reader)); }

}  // namespace orbelan
