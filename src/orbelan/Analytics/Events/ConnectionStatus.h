#pragma once

#include <optional>
#include <variant>

namespace orbelan {

/// How an online device is connected.
enum class ConnectionKind { cellular, wifi, bluetooth };

/// The network state: online with a kind of connection, offline, or unknown when the state
/// cannot be obtained.
class ConnectionStatus {
public:
    /// Online over a connection of kind.
    struct Online {
        ConnectionKind kind;
        friend bool operator==(const Online&, const Online&) = default;
    };
    /// No route to the network.
    struct Offline {
        friend bool operator==(const Offline&, const Offline&) = default;
    };
    /// The state cannot be obtained.
    struct Unknown {
        friend bool operator==(const Unknown&, const Unknown&) = default;
    };

    /// Online over a connection of kind.
    static ConnectionStatus online(ConnectionKind kind) { return ConnectionStatus(Online{kind}); }
    /// Offline.
    static ConnectionStatus offline() { return ConnectionStatus(Offline{}); }
    /// Undetermined.
    static ConnectionStatus unknown() { return ConnectionStatus(Unknown{}); }

    bool isOnline() const { return std::holds_alternative<Online>(value_); }
    bool isOffline() const { return std::holds_alternative<Offline>(value_); }
    bool isUnknown() const { return std::holds_alternative<Unknown>(value_); }
    /// The kind of connection when online, else nothing.
    std::optional<ConnectionKind> onlineKind() const {
        if (const auto* online = std::get_if<Online>(&value_)) return online->kind;
        return std::nullopt;
    }
    /// The case with its payload.
    const std::variant<Online, Offline, Unknown>& value() const { return value_; }

    friend bool operator==(const ConnectionStatus&, const ConnectionStatus&) = default;

private:
    explicit ConnectionStatus(std::variant<Online, Offline, Unknown> value) : value_(value) {}

    std::variant<Online, Offline, Unknown> value_;
};

}  // namespace orbelan
