#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace orbelan {

/// A box around one optional callback from Input to an optional Output; it starts empty.
/// It has no lock: its owner sets the block before handing the box to another thread.
template <class Input, class Output>
class Delegate {
public:
    /// The stored callback.
    using Block = std::function<std::optional<Output>(Input)>;

    /// The stored callback; empty when none is set.
    const Block& block() const { return block_; }
    /// Replaces the stored callback; an empty function clears it.
    void setBlock(Block block) { block_ = std::move(block); }

    /// Stores a callback that holds target weakly and runs fn with it; once target is gone, or when fn is
    /// empty, calling gives nothing and fn is not run.
    template <class Target>
    void delegate(const std::shared_ptr<Target>& target, std::function<Output(Target&, Input)> fn) {
        std::weak_ptr<Target> weak = target;
        block_ = [weak, fn = std::move(fn)](Input input) -> std::optional<Output> {
            auto strong = weak.lock();
            if (!strong || !fn) return std::nullopt;
            return fn(*strong, std::move(input));
        };
    }

    /// Runs the stored callback with input and gives its result; nothing when no callback is set.
    std::optional<Output> call(Input input) const {
        if (!block_) return std::nullopt;
        return block_(std::move(input));
    }

private:
    Block block_;
};

/// The box for callbacks that give nothing back.
template <class Input>
class Delegate<Input, void> {
public:
    /// The stored callback.
    using Block = std::function<void(Input)>;

    /// The stored callback; empty when none is set.
    const Block& block() const { return block_; }
    /// Replaces the stored callback; an empty function clears it.
    void setBlock(Block block) { block_ = std::move(block); }

    /// Stores a callback that holds target weakly and runs fn with it; once target is gone, or when fn is
    /// empty, calling does nothing.
    template <class Target>
    void delegate(const std::shared_ptr<Target>& target, std::function<void(Target&, Input)> fn) {
        std::weak_ptr<Target> weak = target;
        block_ = [weak, fn = std::move(fn)](Input input) {
            auto strong = weak.lock();
            if (strong && fn) fn(*strong, std::move(input));
        };
    }

    /// Runs the stored callback with input, if one is set.
    void call(Input input) const {
        if (block_) block_(std::move(input));
    }

private:
    Block block_;
};

}  // namespace orbelan
