#pragma once

#include <functional>
#include <optional>
#include <string>

namespace orbelan {

/// Where auctions read the analytics engine's stored anonymous id. The ad network knows only this hook;
/// the analytics engine, which sits above it, registers the reader whenever an engine is placed in its
/// shared slot.
class AnonymousIdSource {
public:
    /// Gives the stored anonymous id, or nothing when none is stored.
    using Reader = std::function<std::optional<std::string>()>;

    /// The stored anonymous id read through the registered reader, on the calling thread. Stops the process
    /// with the kit's before-setup message for Analytics when no engine was ever set up.
    static std::optional<std::string> read();
    /// Makes reader the one auctions read through, replacing the previous one.
    static void setReader(Reader reader);
};

}  // namespace orbelan
