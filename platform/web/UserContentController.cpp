/*
 * Routes a page's script messages to handlers by name through a map of weak pointers. Registering
 * does not keep a handler alive, so an entry can outlive its handler: handlerNames() still lists
 * it, and deliver() returns false for it.
 */
#include "platform/web/UserContentController.h"

namespace orbelan::platform {

void UserContentController::addScriptMessageHandler(const std::shared_ptr<ScriptMessageHandler>& handler,
                                                    const std::string& name) {
    assertOnMainQueue("UserContentController::addScriptMessageHandler");
    if (!handler) return;
    auto found = handlers_.find(name);
    // A name whose handler has died counts as free and is overwritten; only a live handler blocks
    // the call.
    if (found != handlers_.end() && !found->second.expired()) return;
    handlers_[name] = handler;
}

void UserContentController::removeScriptMessageHandler(const std::string& name) {
    assertOnMainQueue("UserContentController::removeScriptMessageHandler");
    handlers_.erase(name);
}

std::vector<std::string> UserContentController::handlerNames() const {
    assertOnMainQueue("UserContentController::handlerNames");
    std::vector<std::string> names;
    for (const auto& [name, handler] : handlers_) names.push_back(name);
    return names;
}

bool UserContentController::deliver(const ScriptMessage& message) {
    assertOnMainQueue("UserContentController::deliver");
    auto found = handlers_.find(message.name);
    if (found == handlers_.end()) return false;
    // The strong reference keeps the handler alive through the call, even if it removes its own
    // registration.
    auto handler = found->second.lock();
    if (!handler) return false;
    handler->didReceiveScriptMessage(*this, message);
    return true;
}

}  // namespace orbelan::platform
