#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <functional>
#include <memory>

#include "platform/Export.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/View.h"

namespace orbelan::platform {

/// How a presented view controller covers the one presenting it (the platform's numbering).
enum class ModalPresentationStyle {
    automatic = -2,
    none = -1,
    fullScreen = 0,
    pageSheet = 1,
    formSheet = 2,
    overFullScreen = 5
};

/// Owns a view tree, loads it on first use and presents other controllers modally. Presenting and
/// dismissing take effect at once (there is no transition to wait for). Held by std::shared_ptr; main
/// queue only.
/// Its completions and handlers must not throw: a throw ends the process on a kit thread, and leaves the kit's work
/// half done on the main thread.
class ORBELAN_EXPORT ViewController : public std::enable_shared_from_this<ViewController> {
public:
    ViewController();
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    /// The root view, loaded (loadView(), then viewDidLoad()) on first access.
    std::shared_ptr<View> view();
    bool isViewLoaded() const;

    ModalPresentationStyle modalPresentationStyle() const;
    void setModalPresentationStyle(ModalPresentationStyle style);
    /// Whether the interface may rotate while this controller shows; true unless a subclass says otherwise.
    virtual bool shouldAutorotate() const { return true; }

    /// Presents controller over this one: it loads its view, appears, then completion runs. Ignored (no
    /// completion) while this controller already presents one, or when controller is presented elsewhere.
    void present(const std::shared_ptr<ViewController>& controller, bool animated,
                 std::function<void()> completion = {});
    /// Dismisses the controller this one presents or, when it presents none, this one from its presenter;
    /// completion runs after. Nothing happens (no completion) when there is nothing to dismiss.
    void dismiss(bool animated, std::function<void()> completion = {});
    /// The controller this one presents, or none.
    std::shared_ptr<ViewController> presentedViewController() const;
    /// The controller that presents this one, or none.
    std::shared_ptr<ViewController> presentingViewController() const;

protected:
    /// Makes the root view; by default a plain view the size of the screen.
    virtual std::shared_ptr<View> loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear([[maybe_unused]] bool animated) {}
    virtual void viewDidAppear([[maybe_unused]] bool animated) {}
    virtual void viewWillDisappear([[maybe_unused]] bool animated) {}
    virtual void viewDidDisappear([[maybe_unused]] bool animated) {}

private:
    std::shared_ptr<View> view_ GUARDED_BY(mainQueueRole);
    ModalPresentationStyle style_ GUARDED_BY(mainQueueRole) = ModalPresentationStyle::automatic;
    std::shared_ptr<ViewController> presented_ GUARDED_BY(mainQueueRole);
    std::weak_ptr<ViewController> presenting_ GUARDED_BY(mainQueueRole);
};

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
