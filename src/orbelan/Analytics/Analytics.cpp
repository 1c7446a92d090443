#include "orbelan/Analytics/Analytics.h"
#include "orbelan/Analytics/AnalyticsError.h"
#include "orbelan/Analytics/AnalyticsStorage.h"
#include "orbelan/Analytics/Events/Context.h"
#include "orbelan/Analytics/Events/VendorSystem.h"
#include "orbelan/Analytics/Events/iOSLifecycleEvents.h"
#include "orbelan/Analytics/Events/iOSLifecycleMonitor.h"
#include "orbelan/Analytics/Logging/OrbelanLog.h"
#include "orbelan/Analytics/Plugins/DestinationPlugin.h"
#include "orbelan/Analytics/Plugins/OrbelanDestination.h"
#include "orbelan/Analytics/UserInfo.h"
#include "orbelan/Networking/AnonymousIdSource.h"
#include "orbelan/Storage/Storage.h"
#include "orbelan/Utils/SharedSlot.h"
#include "orbelan/Utils/WeakRegistry.h"
#include "platform/foundation/FileSystem.h"
#include "platform/system/Fatal.h"

namespace orbelan {
namespace {

SharedSlot<Analytics>& sharedSlot() {
    static SharedSlot<Analytics> slot("Analytics");
    return slot;
}

// One storage per write key and data folder in the process: an engine started again takes over the batch
// files of the one before, which may still be uploading them, instead of racing it for them.
std::shared_ptr<Storage> storageOf(const std::string& writeKey) {
    const auto reporter = [](const AnyError& error, bool logged) {
        if (logged) Analytics::reportInternalErrorWithoutEngine(error);
    };
    // A key that names no folder has no files to share; each storage of it reports its refusal.
    if (!Storage::isUsableWriteKey(writeKey)) return Storage::make(writeKey, reporter);
    static auto* storages = new WeakRegistry<Storage>();  // never destroyed: engines may go at exit
    return storages->obtain(platform::FileSystem::documentsDirectory().string() + '\0' + writeKey,
                            [&] { return Storage::make(writeKey, reporter); });
}

}  // namespace

Analytics::Analytics(std::shared_ptr<const Configuration> configuration)
    : store_(std::make_shared<Store>()),
      storage_(storageOf(configuration->values.writeKey)),
      timeline_(std::make_shared<Timeline>()) {
    AnalyticsStorage::persistStates(*store_, storage_);
    store_->provide(System::initialState(std::move(configuration), *storage_));
    store_->provide(UserInfo::initialState(*storage_));
}

Analytics::~Analytics() = default;

std::shared_ptr<Analytics> Analytics::make(std::shared_ptr<const Configuration> configuration) {
    std::shared_ptr<Analytics> engine(new Analytics(std::move(configuration)));
    engine->storage_->setErrorReporter([weak = std::weak_ptr<Analytics>(engine)](const AnyError& error, bool logged) {
        auto reporting = weak.lock();
        if (!reporting) return;
        if (logged) {
            reporting->reportInternalError(error, false);
            return;
        }
        // A failure of a run of failing writes, which the storage's own line told once: the handler hears each.
        if (const auto& handler = reporting->configuration()->values.errorHandler) {
            handler(AnalyticsError::translate(error));
        }
    });
    engine->platformStartup();
    return engine;
}

std::shared_ptr<Analytics> Analytics::sharedInstance() { return sharedSlot().get(); }

std::shared_ptr<Analytics> Analytics::sharedInstanceIfStarted() { return sharedSlot().ifSet(); }

void Analytics::setSharedInstance(std::shared_ptr<Analytics> engine) {
    // What the engine replaced stored may sit in a storage no other engine sends from (another key's): its
    // destination waits for the end of the process.
    if (auto previous = sharedSlot().ifSet(); previous && previous != engine) {
        if (auto destination = previous->find<OrbelanDestination>()) destination->retire();
        // Work under way may hold the replaced engine a while: it stops following the application now, so that one
        // lifecycle post gives one event.
        previous->apply([](const std::shared_ptr<Plugin>& plugin) {
            if (auto monitor = std::dynamic_pointer_cast<iOSLifecycleMonitor>(plugin)) monitor->stopForwarding();
        });
    }
    sharedSlot().set(std::move(engine));
    // Auctions read the id of whichever engine is shared when they run, through the ad network's hook.
    AnonymousIdSource::setReader(
        [] { return sharedInstance()->storage_->read<std::string>(Storage::Constants::anonymousId); });
}

std::shared_ptr<Timeline> Analytics::timeline() const {
    platform::MutexLock guard(timelineLock_);
    return timeline_;
}

void Analytics::setTimeline(std::shared_ptr<Timeline> timeline) {
    platform::MutexLock guard(timelineLock_);
    std::swap(timeline_, timeline);
}

std::shared_ptr<const Configuration> Analytics::configuration() const {
    auto configuration =
        store_->read<System>([](const System* system) { return system ? system->configuration : nullptr; });
    if (!configuration) platform::fatalError("[OrbelanUniversalSDK] The analytics store holds no System state.");
    return configuration;
}

std::optional<Settings> Analytics::settings() const {
    return readSettings(
        [](const Settings* settings) { return settings ? std::optional<Settings>(*settings) : std::nullopt; });
}

bool Analytics::enabled() const {
    return store_->read<System>([](const System* system) { return system != nullptr && system->enabled; });
}

void Analytics::setEnabled(bool enabled) { store_->dispatch(System::ToggleEnabledAction(enabled)); }

void Analytics::manuallyEnableDestination(const DestinationPlugin& plugin) {
    store_->dispatch(System::AddDestinationToSettingsAction(plugin.key()));
}

void Analytics::platformStartup() {
    add(std::make_shared<OrbelanLog>());
    if (configuration()->values.autoAddOrbelanDestination) {
        auto destination = std::make_shared<OrbelanDestination>();
        destination->setAnalytics(shared_from_this());
        add(destination);
    }
    if (auto plugins = platformPlugins()) {
        for (auto& plugin : *plugins) add(std::move(plugin));
    }
}

std::optional<std::vector<std::shared_ptr<Plugin>>> Analytics::platformPlugins() const {
    std::vector<std::shared_ptr<Plugin>> plugins;
    plugins.push_back(std::make_shared<Context>());
    for (auto& plugin : VendorSystem::current().requiredPlugins()) plugins.push_back(std::move(plugin));
    if (configuration()->values.trackApplicationLifecycleEvents)
        plugins.push_back(std::make_shared<iOSLifecycleEvents>());
    if (plugins.empty()) return std::nullopt;
    return plugins;
}

void Analytics::internalLog(std::string_view message, std::optional<LogFilterKind> kind, std::string_view function,
                            std::int64_t line) {
    InternalLog::write(message, kind, function, line);
}

void Analytics::setInternalLogReceiver(std::weak_ptr<InternalLogReceiver> receiver) {
    InternalLog::setReceiver(std::move(receiver));
}

}  // namespace orbelan
