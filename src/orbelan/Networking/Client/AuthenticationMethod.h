#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace orbelan {

/// How a request authenticates: with a bearer token, or not at all.
class AuthenticationMethod {
public:
    /// The token case's payload.
    struct Token {
        std::string token;
        friend bool operator==(const Token&, const Token&) = default;
    };
    /// The no-authentication case.
    struct None {
        friend bool operator==(const None&, const None&) = default;
    };

    /// Authentication with the bearer token.
    static AuthenticationMethod token(std::string token) { return AuthenticationMethod(Token{std::move(token)}); }
    /// No authentication.
    static AuthenticationMethod none() { return AuthenticationMethod(None{}); }

    /// Whether this is the token case.
    bool isToken() const { return std::holds_alternative<Token>(value_); }
    /// The token of the token case, absent otherwise.
    std::optional<std::string> tokenValue() const {
        if (const auto* t = std::get_if<Token>(&value_)) return t->token;
        return std::nullopt;
    }

    friend bool operator==(const AuthenticationMethod&, const AuthenticationMethod&) = default;

private:
    explicit AuthenticationMethod(std::variant<Token, None> value) : value_(std::move(value)) {}
    std::variant<Token, None> value_;
};

}  // namespace orbelan
