#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Export.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/web/ScriptMessage.h"

namespace orbelan::platform {

class UserContentController;

/// Receives the messages a page posts under the name it was registered for.
/// Its methods must not throw: a throw ends the process on a kit thread, and leaves the kit's work half done on the
/// main thread.
class ORBELAN_EXPORT ScriptMessageHandler {
public:
    virtual ~ScriptMessageHandler() = default;
    virtual void didReceiveScriptMessage(UserContentController& controller, const ScriptMessage& message) = 0;
};

/// The script-message handlers of a web view's pages, by name. It holds them weakly, so a view that owns
/// its web view and handles its messages makes no reference cycle. Main queue only.
class ORBELAN_EXPORT UserContentController {
public:
    /// Registers handler under name; a name already taken is kept and the call ignored.
    void addScriptMessageHandler(const std::shared_ptr<ScriptMessageHandler>& handler, const std::string& name);
    void removeScriptMessageHandler(const std::string& name);
    /// The registered names, sorted.
    std::vector<std::string> handlerNames() const;
    /// Hands message to the handler of its name; returns whether a live handler took it.
    bool deliver(const ScriptMessage& message);

private:
    std::map<std::string, std::weak_ptr<ScriptMessageHandler>> handlers_ GUARDED_BY(mainQueueRole);
};

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
