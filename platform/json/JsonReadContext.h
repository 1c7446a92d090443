#pragma once

// What one JSON read shares, and the per-thread workspaces reads reuse. Internal to the JSON reader's
// sources; not installed.

#include <simdjson.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/JsonValue.h"

namespace orbelan::platform::jsonread {

namespace od = simdjson::ondemand;
using Member = JsonObject::value_type;

// Everything one read shares: limits, the first fault, and scratch stacks on which the children of
// the containers being built wait until their container ends and gets one exact-size allocation.
struct Context {
    std::size_t maxDepth = 0;
    std::size_t depth = 0;
    simdjson::error_code error = simdjson::SUCCESS;
    std::string numberError;
    bool rootReadAsText = false;  // a top-level number or null was read from the whole input
    std::string_view input;       // the caller's bytes, for a top-level number
    // Children of the containers being built, one stack per nesting level: only one container per
    // level is open at a time, so a child is built in place while its own children use the next level.
    std::deque<std::vector<JsonValue>>* values = nullptr;
    std::deque<std::vector<Member>>* members = nullptr;

    bool fail(simdjson::error_code code) {
        if (error == simdjson::SUCCESS) error = code;
        return false;
    }
};

// How a first read, one that may start again on the on-demand reader, ended: done, declined before
// its visit ran (the document is not one that reader takes), or to be done again.
enum class FirstRead { done, declined, redo };

// A number's text as a whole signed 64-bit integer, or exactly when it is not one; false when it has no
// exact decimal, with the reason in error.
inline bool integerOfText(std::string_view token, std::int64_t& out, bool& whole, Decimal& exact, std::string& error) {
    // Plain integers of up to 18 digits (nearly every one a document holds) need no decimal arithmetic.
    const bool negative = !token.empty() && token.front() == '-';
    const std::string_view digits = negative ? token.substr(1) : token;
    if (!digits.empty() && digits.size() <= 18 && (digits.size() == 1 || digits.front() != '0') &&
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        std::int64_t value = 0;
        for (char c : digits) value = value * 10 + (c - '0');
        out = negative ? -value : value;
        whole = true;
        return true;
    }
    auto number = Decimal::parse(token);
    if (!number) {
        error = number.error();
        return false;
    }
    const auto value = number->toInt64();
    whole = value.has_value();
    if (whole) {
        out = *value;
    } else {
        exact = *number;
    }
    return true;
}

class DepthGuard {
public:
    explicit DepthGuard(Context& context) : context_(context) { ++context_.depth; }
    ~DepthGuard() { --context_.depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    Context& context_;
};

// Makes the null value at out hold what args make, built in place: a null needs no clean-up, so no
// temporary is moved in.
template <class... Args>
void emplaceInNull(JsonValue* out, Args&&... args) {
    std::destroy_at(out);
    std::construct_at(out, std::forward<Args>(args)...);
}

// A parser, its padded copy of the input and the scratch stacks. Small documents (nearly all the kit
// reads) reuse one set per thread, which saves their allocations; large ones, and a read that starts
// while another one on the same thread is under way, get their own and give the memory back.
constexpr std::size_t kFirstCapacity = 64 * 1024;
constexpr std::size_t kReusedScratch = 16 * 1024;
constexpr std::size_t kReusedLevels = 32;

struct Workspace {
    static constexpr std::size_t kReusedCapacity = 1024 * 1024;

    od::parser parser;
    std::string buffer;
    std::deque<std::vector<JsonValue>> values;
    std::deque<std::vector<Member>> members;
    bool inUse = false;

    // Keeps what an ordinary document needs; gives back what a very wide or deep one took.
    void trim() {
        if (values.size() > kReusedLevels) values.resize(kReusedLevels);
        if (members.size() > kReusedLevels) members.resize(kReusedLevels);
        for (auto& stack : values) {
            if (stack.capacity() > kReusedScratch) stack = {};
        }
        for (auto& stack : members) {
            if (stack.capacity() > kReusedScratch) stack = {};
        }
    }
};

// The thread's own workspace of its kind when it is free and the document is within its reused size;
// otherwise a fresh one that goes away with the lease.
template <class W>
class Lease {
public:
    explicit Lease(std::size_t size) {
        thread_local W shared;
        if (size <= W::kReusedCapacity && !shared.inUse) {
            workspace_ = &shared;
            shared.inUse = true;
        } else {
            own_ = std::make_unique<W>();
            workspace_ = own_.get();
        }
    }
    ~Lease() {
        if (own_) return;
        workspace_->inUse = false;
        workspace_->trim();
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    W& operator*() { return *workspace_; }
    bool shared() const { return !own_; }

private:
    W* workspace_ = nullptr;
    std::unique_ptr<W> own_;
};

// Copies bytes into the workspace's buffer with the padding simdjson reads past the end.
template <class W>
void copyPadded(W& workspace, std::string_view bytes) {
    workspace.buffer.reserve(bytes.size() + simdjson::SIMDJSON_PADDING);
    workspace.buffer.assign(bytes);
    workspace.buffer.append(simdjson::SIMDJSON_PADDING, '\0');
}

// Makes the workspace's parser large and deep enough for size bytes; false when it cannot take them.
template <class W>
bool sizeParser(Lease<W>& lease, std::size_t size, std::size_t depth) {
    auto& parser = (*lease).parser;
    if (parser.capacity() >= size && parser.max_depth() >= depth) return true;
    // The thread's parser grows in doublings as its documents do: its buffers take several times a
    // document's size, so a thread that reads only small documents keeps only small buffers.
    const std::size_t capacity =
        lease.shared() ? std::min(W::kReusedCapacity, std::max({kFirstCapacity, 2 * parser.capacity(), size})) : size;
    return parser.allocate(std::max(capacity, size), std::max(depth, parser.max_depth())) == simdjson::SUCCESS;
}

}  // namespace orbelan::platform::jsonread
