#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orbelan/Analytics/Analytics.h"
#include "orbelan/Analytics/Events/Context.h"
#include "orbelan/Analytics/Events/IdentifyEvent.h"
#include "orbelan/Analytics/Events/TrackEvent.h"
#include "orbelan/Analytics/Logging/LogTarget.h"
#include "orbelan/Analytics/Plugins/DestinationPlugin.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Sandbox.h"

namespace orbelan::testsupport {

/// The engines of these tests never ask the internet for their public address: every context plugin's
/// look-up stays unanswered unless a test installs another.
inline const bool kQuietIPLookup = [] {
    Context::setIPLookup([](const Context::IPCompletion&) {});
    return true;
}();

/// Whatever these tests keep on disk (the vendor identifier, user defaults) lands in a sandbox of this
/// process under the temporary directory, made only when something is written and removed at the end,
/// never in the user's own.
struct ProgramSandbox {
    ProgramSandbox()
        : root((std::filesystem::temp_directory_path() / ("orbelan-test-sandbox-" + std::to_string(::getpid())))
                   .string()) {
        platform::Sandbox::setRoot(root);
    }
    ~ProgramSandbox() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    std::string root;
};
inline ProgramSandbox gProgramSandbox;

/// Calls seen by the doubles below, in order, from any thread.
class CallLog {
public:
    void add(std::string call) {
        std::lock_guard guard(lock_);
        calls_.push_back(std::move(call));
    }
    std::vector<std::string> calls() const {
        std::lock_guard guard(lock_);
        return calls_;
    }
    std::size_t count(const std::string& call) const {
        std::lock_guard guard(lock_);
        return static_cast<std::size_t>(std::count(calls_.begin(), calls_.end(), call));
    }
    void clear() {
        std::lock_guard guard(lock_);
        calls_.clear();
    }

private:
    mutable std::mutex lock_;
    std::vector<std::string> calls_;
};

/// What a recording plugin does with an event.
enum class Behaviour {
    pass,  // returns it as given
    stop,  // returns nothing
    mark,  // returns a copy whose messageId has the plugin's name appended
};

/// A copy of event with name appended to its messageId (the doubles' way of changing an event).
inline EventPtr<RawEvent> marked(const EventPtr<RawEvent>& event, const std::string& name) {
    auto copy = event->clone();
    copy->messageId = copy->messageId.value_or("") + name;
    return copy;
}

inline EventPtr<RawEvent> behave(Behaviour behaviour, EventPtr<RawEvent> event, const std::string& name) {
    switch (behaviour) {
        case Behaviour::pass: return event;
        case Behaviour::stop: return nullptr;
        case Behaviour::mark: return marked(event, name);
    }
    return event;
}

/// A plain plugin that writes "<name>", "<name>.configure", "<name>.update" and "<name>.shutdown" calls,
/// the event's messageId after "<name>:" for each event it sees.
class RecordingPlugin : public Plugin {
public:
    RecordingPlugin(std::string name, PluginType type, std::shared_ptr<CallLog> log,
                    Behaviour behaviour = Behaviour::pass)
        : name_(std::move(name)), type_(type), log_(std::move(log)), behaviour_(behaviour) {}

    PluginType type() const override { return type_; }
    void configure(const std::shared_ptr<Analytics>& analytics) override {
        log_->add(name_ + ".configure");
        Plugin::configure(analytics);
    }
    void update(const Settings&, UpdateType type) override {
        log_->add(name_ + (type == UpdateType::initial ? ".update(initial)" : ".update(refresh)"));
    }
    EventPtr<RawEvent> execute(EventPtr<RawEvent> event) override {
        log_->add(name_ + ":" + (event ? event->messageId.value_or("") : std::string("<none>")));
        return event ? behave(behaviour_, std::move(event), name_) : nullptr;
    }
    void shutdown() override { log_->add(name_ + ".shutdown"); }

private:
    std::string name_;
    PluginType type_;
    std::shared_ptr<CallLog> log_;
    Behaviour behaviour_;
};

/// A destination whose handlers write "<name>.track:<messageId>" (and so on) and behave as told.
class RecordingDestination : public DestinationPlugin {
public:
    RecordingDestination(std::string key, std::shared_ptr<CallLog> log, Behaviour behaviour = Behaviour::pass)
        : key_(std::move(key)), log_(std::move(log)), behaviour_(behaviour) {}

    const std::string& key() const override { return key_; }
    void configure(const std::shared_ptr<Analytics>& analytics) override {
        log_->add(key_ + ".configure");
        DestinationPlugin::configure(analytics);
    }
    void update(const Settings&, UpdateType) override { log_->add(key_ + ".update"); }
    void shutdown() override { log_->add(key_ + ".shutdown"); }
    EventPtr<TrackEvent> track(EventPtr<TrackEvent> event) override { return handle("track", std::move(event)); }
    EventPtr<IdentifyEvent> identify(EventPtr<IdentifyEvent> event) override {
        return handle("identify", std::move(event));
    }

private:
    template <class E>
    EventPtr<E> handle(const char* handler, EventPtr<E> event) {
        log_->add(key_ + "." + handler + ":" + event->messageId.value_or(""));
        return eventCast<E>(behave(behaviour_, std::move(event), key_));
    }

    std::string key_;
    std::shared_ptr<CallLog> log_;
    Behaviour behaviour_;
};

/// An after-phase plugin that keeps every event reaching it, from any thread.
class CapturingPlugin : public Plugin {
public:
    PluginType type() const override { return PluginType::after; }
    EventPtr<RawEvent> execute(EventPtr<RawEvent> event) override {
        std::lock_guard guard(lock_);
        events_.push_back(event);
        return event;
    }
    std::vector<EventPtr<RawEvent>> events() const {
        std::lock_guard guard(lock_);
        return events_;
    }

private:
    mutable std::mutex lock_;
    std::vector<EventPtr<RawEvent>> events_;
};

/// A log target that keeps every message's kind, text, function and line, as "<KIND>|text|function|line".
class RecordingTarget : public LogTarget {
public:
    explicit RecordingTarget(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
    void parseLog(const LogMessage& message) override {
        const char* kind = message.kind() == LogFilterKind::error     ? "error"
                           : message.kind() == LogFilterKind::warning ? "warning"
                                                                      : "debug";
        log_->add(std::string(kind) + "|" + message.message() + "|" + message.function().value_or("") + "|" +
                  (message.line() ? std::to_string(*message.line()) : std::string()));
    }
    void flush() override { log_->add("flush"); }

private:
    std::shared_ptr<CallLog> log_;
};

/// A second target class, for registrations that must not collide with RecordingTarget.
class OtherRecordingTarget : public RecordingTarget {
public:
    using RecordingTarget::RecordingTarget;
};

/// A track event whose messageId is id.
inline EventPtr<RawEvent> trackEvent(std::string id = "") {
    auto event = std::make_shared<TrackEvent>();
    event->messageId = std::move(id);
    return event;
}

/// A write key no other test of this process uses, so that every engine starts with an empty suite.
inline std::string freshWriteKey() {
    static std::atomic<int> counter{0};
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps keys apart from those of earlier runs, whose suites stay in the sandbox.
    return std::string("key-") + (test ? test->name() : "none") + "-" + std::to_string(::getpid()) + "-" +
           std::to_string(++counter);
}

/// A configuration for a fresh write key with both plugin switches as given.
inline std::shared_ptr<Configuration> configuration(bool destination = true, bool lifecycle = true) {
    auto made = std::make_shared<Configuration>(freshWriteKey());
    made->values.autoAddOrbelanDestination = destination;
    made->values.trackApplicationLifecycleEvents = lifecycle;
    return made;
}

/// Runs the main queue until nothing is waiting (store deliveries land there).
inline void drainMainQueue() { platform::RunLoop::main().runUntilIdle(); }

}  // namespace orbelan::testsupport
