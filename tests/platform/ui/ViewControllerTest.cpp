/*
 * Checks when a view controller loads its view and how modal presentation links, notifies and
 * releases controllers. A recording subclass writes its lifecycle callbacks to a log owned by the
 * test, and the tests compare that log as a whole, so order and repetition both count. Ownership
 * is followed through weak pointers: the presenter keeps what it presents alive, and dismissing it
 * or destroying the presenter lets it go.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/device/Screen.h"
#include "platform/ui/ViewController.h"

using namespace orbelan::platform;

namespace {

class Recording : public ViewController {
public:
    // The log is kept by reference and written to even while a controller is being torn down, so
    // it must be declared before the controllers that use it.
    explicit Recording(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}

protected:
    void viewDidLoad() override { log_.push_back(name_ + " loaded"); }
    void viewDidAppear(bool) override { log_.push_back(name_ + " appeared"); }
    void viewDidDisappear(bool) override { log_.push_back(name_ + " disappeared"); }

private:
    std::vector<std::string>& log_;
    std::string name_;
};

}  // namespace

TEST(ViewController, LoadsItsScreenSizedViewOnce) {
    // The view takes its frame from the screen when it is first asked for, so the bounds are set
    // before view() is called. They are global, hence the reset at the end.
    Screen::setBounds({0, 0, 375, 812});
    std::vector<std::string> log;
    auto controller = std::make_shared<Recording>(log, "a");
    EXPECT_FALSE(controller->isViewLoaded());
    auto view = controller->view();
    EXPECT_EQ(controller->view(), view);
    EXPECT_EQ(view->frame(), (Rect{0, 0, 375, 812}));
    EXPECT_EQ(log, std::vector<std::string>{"a loaded"});
    Screen::reset();
}

TEST(ViewController, PresentsAndDismissesModallyFromEitherSide) {
    std::vector<std::string> log;
    auto root = std::make_shared<Recording>(log, "root");
    std::weak_ptr<ViewController> weakModal;
    {
        // The inner scope drops the test's own reference to the modal, leaving the presenter as
        // its only holder.
        auto modal = std::make_shared<Recording>(log, "modal");
        weakModal = modal;
        bool presented = false;
        root->present(modal, false, [&] { presented = true; });
        EXPECT_TRUE(presented);
        EXPECT_EQ(root->presentedViewController(), modal);
        EXPECT_EQ(modal->presentingViewController(), root);

        // A second presentation over a busy presenter is ignored.
        auto other = std::make_shared<Recording>(log, "other");
        bool otherPresented = false;
        root->present(other, false, [&] { otherPresented = true; });
        EXPECT_FALSE(otherPresented);
        EXPECT_FALSE(other->isViewLoaded());
    }
    ASSERT_FALSE(weakModal.expired());  // the presenter holds it

    bool dismissed = false;
    // The temporary from lock() keeps the modal alive until the whole statement ends; after that
    // nothing holds it, so the weak pointer has expired.
    weakModal.lock()->dismiss(false, [&] { dismissed = true; });
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_TRUE(weakModal.expired());
    EXPECT_EQ(log, (std::vector<std::string>{"modal loaded", "modal appeared", "modal disappeared"}));

    dismissed = false;
    root->dismiss(false, [&] { dismissed = true; });
    EXPECT_FALSE(dismissed);  // nothing to dismiss
}

TEST(ViewController, APresenterThatGoesAwayTakesWhatItPresentsOffTheScreen) {
    std::vector<std::string> log;
    auto root = std::make_shared<Recording>(log, "root");
    auto modal = std::make_shared<Recording>(log, "modal");
    auto over = std::make_shared<Recording>(log, "over");
    root->present(modal, false);
    modal->present(over, false);
    std::weak_ptr<ViewController> weakModal = modal;
    std::weak_ptr<ViewController> weakOver = over;
    // With the local references gone, root alone holds modal and modal alone holds over, so
    // destroying root has to release the chain.
    modal.reset();
    over.reset();
    log.clear();

    root.reset();
    // The notices run from the presenter outwards: modal first, then what it presented.
    EXPECT_EQ(log, (std::vector<std::string>{"modal disappeared", "over disappeared"}));
    EXPECT_TRUE(weakModal.expired()) << "nothing is left holding it";
    EXPECT_TRUE(weakOver.expired());
}
