// A host that styles the controls the ad views hand it, built against the installed package alone: the banner's
// close button and spinner, the video strip's buttons, and a tap recogniser on a view of its own. It taps each as a
// person would and checks what the kit did; exits 0 when all holds. The kit is not started: none of this needs it.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "orbelan/Ads/Banner/AdView.h"
#include "orbelan/Ads/Banner/AdViewDelegate.h"
#include "orbelan/Ads/Video/PlayBackView.h"
#include "orbelan/Orbelan.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/View.h"

namespace {

namespace ui = orbelan::platform;

bool check(bool holds, const char* what) {
    if (!holds) std::fprintf(stderr, "controls host: %s does not hold\n", what);
    return holds;
}

// Hears the banner's close.
class Closing : public orbelan::AdViewDelegate {
public:
    void adViewDidFailLoad(orbelan::AdView&, const std::string&) override {}
    void adViewDidLoad(orbelan::AdView&) override {}
    void adViewDidSuccessCLoseAd(orbelan::AdView&, const std::string& text) override { closed = text; }
    std::optional<std::string> closed;
};

// The host's own look for a button: a title, an image and colours for the normal and selected states, a place.
void style(ui::Button& button, const std::string& title, ui::Rect frame) {
    button.setTitle(title);
    button.setTitle(title + " (on)", ui::ControlState::selected);
    button.setImage(ui::Image{title + ".png", {24, 24}, 2, nullptr});
    button.setTintColor(ui::Color::whiteColor());
    button.setBackgroundColor(ui::Color{0.1, 0.1, 0.1, 0.8});
    button.setFrame(frame);
}

}  // namespace

int main() {
    bool ok = true;

    auto banner = orbelan::AdView::make({0, 0, 320, 50});
    auto closing = std::make_shared<Closing>();
    banner->setDelegate(closing);
    std::shared_ptr<ui::Button> close = banner->closeButton();
    style(*close, "close", {290, 4, 26, 26});
    ok &= check(close->title() == std::optional<std::string>("close") && close->currentImage() &&
                    close->currentImage()->name == "close.png" && close->frame().width == 26,
                "the close button's own look");
    // Hidden until the inventory asks for it: a tap on it does nothing.
    ok &= check(!close->tap() && !closing->closed, "a hidden close button taking no tap");
    close->setHidden(false);
    close->setAlpha(1);
    ok &= check(close->tap() && closing->closed == std::optional<std::string>("success"),
                "a tap on the shown close button closing the banner");

    std::shared_ptr<ui::ActivityIndicatorView> spinner = banner->indicator();
    spinner->setColor(ui::Color::redColor());
    spinner->setHidesWhenStopped(true);
    spinner->startAnimating();
    ok &= check(spinner->isAnimating() && !spinner->isHidden() && spinner->color() == ui::Color::redColor(),
                "the spinner's own colour while it runs");
    spinner->stopAnimating();
    ok &= check(!spinner->isAnimating() && spinner->isHidden(), "the stopped spinner hidden");

    auto strip = orbelan::PlayBackView::make({0, 0, 320, 44});
    strip->contentView()->setHidden(false);
    std::shared_ptr<ui::Button> playPause = strip->playPauseButton();
    std::shared_ptr<ui::Button> audio = strip->audioButton();
    style(*playPause, "play", {8, 0, 44, 44});
    style(*audio, "sound", {52, 0, 44, 44});
    audio->setSelected(true);
    ok &= check(audio->title(ui::ControlState::selected) == std::optional<std::string>("sound (on)") &&
                    playPause->tintColor() == ui::Color::whiteColor(),
                "the video strip's buttons' own look");
    const bool muted = strip->isMuted();
    ok &= check(audio->tap() && strip->isMuted() != muted, "a tap on the audio button toggling the sound");
    audio->setEnabled(false);
    ok &= check(!audio->tap() && strip->isMuted() != muted, "a disabled audio button taking no tap");

    // A view of the host's own that answers a tap, as the native ad views do.
    auto card = std::make_shared<ui::View>(ui::Rect{0, 0, 100, 100});
    int taps = 0;
    card->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([&](ui::TapGestureRecognizer&) { ++taps; }));
    auto recognizers = card->gestureRecognizers();
    ok &= check(recognizers.size() == 1 && recognizers[0]->view() == card && recognizers[0]->fire() && taps == 1,
                "a tap recogniser on the host's own view");

    ok &= check(orbelan::Orbelan::shutdown(), "a shutdown with nothing left");
    std::printf("controls host: %s\n", ok ? "ok" : "FAILED");
    return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
