#include "ReadItLaterFull.h"

#include <cmath>

#include "ReadItLaterFullView.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "sharing/core/Share.h"

namespace quiven {

namespace {

constexpr double kFrameRate = 30;

std::size_t& live() {
    static std::size_t count = 0;
    return count;
}

}  // namespace

std::size_t ReadItLaterFull::liveCount() { return live(); }

ReadItLaterFull::ReadItLaterFull() { ++live(); }

ReadItLaterFull::~ReadItLaterFull() {
    --live();
    if (fadeTimer_) ShareScheduler::current().cancel(fadeTimer_);
    if (spinnerWrapper_) spinnerWrapper_->removeFromSuperview();
    if (baseViewController_ && baseViewController_->modalViewController())
        baseViewController_->dismissModalViewControllerAnimated(false);
    if (baseViewController_ && baseViewController_->isViewLoaded()) baseViewController_->view()->removeFromSuperview();
}

std::shared_ptr<ReadItLaterFull> ReadItLaterFull::save(const std::string& url, const std::string& title) {
    if (auto login = ReadItLater::storedLogin(); login && !login->first.empty())
        return save(url, title, login->first, login->second);
    return showUserSetupSaveWhenDone(url, title);
}

std::shared_ptr<ReadItLaterFull> ReadItLaterFull::save(const std::string& url, const std::string& title,
                                                       const std::string& username, const std::string& password) {
    auto full = std::make_shared<ReadItLaterFull>();
    full->keepAlive();
    full->setReleaseAfterSpinnerCancel(true);
    ReadItLater::save(url, title, full, username, password);
    return full;
}

std::shared_ptr<ReadItLaterFull> ReadItLaterFull::showUserSetup() {
    return showUserSetupSaveWhenDone(std::nullopt, std::nullopt);
}

std::shared_ptr<ReadItLaterFull> ReadItLaterFull::showUserSetupSaveWhenDone(const std::optional<std::string>& url,
                                                                           const std::optional<std::string>& title) {
    auto full = std::make_shared<ReadItLaterFull>();
    full->keepAlive();
    full->openSetup(url, title);
    return full;
}

void ReadItLaterFull::openSetup(const std::optional<std::string>& url, const std::optional<std::string>& title) {
    Window* window = Application::sharedApplication().keyWindowOrFirst();
    if (!window) {
        Log("read later: there is no window to show the setup in");
        release();
        return;
    }
    baseViewController_ = std::make_shared<ViewController>();
    auto base = baseViewController_->view();
    base->setFrame(window->bounds());
    base->setAutoresizingMask(View::FlexibleSize);
    base->setBackgroundColor(Color::clear());
    window->addSubview(base);
    fullView_ = std::make_shared<ReadItLaterFullView>(weak_from_this());
    if (url) fullView_->setPendingSave(*url, title.value_or(""));
    navController_ = std::make_shared<NavigationController>(fullView_);
    baseViewController_->presentModalViewController(navController_, true);
}

void ReadItLaterFull::buildMessage() {
    Window* window = Application::sharedApplication().keyWindowOrFirst();
    if (spinnerWrapper_) {
        if (window && spinnerWrapper_->superview() != window) window->addSubview(spinnerWrapper_);
        if (window) window->bringSubviewToFront(spinnerWrapper_.get());
        return;
    }
    const Rect b = window ? window->bounds() : Rect{0, 0, 320, 480};
    spinnerWrapper_ = std::make_shared<View>(b);
    spinnerWrapper_->setAutoresizingMask(View::FlexibleSize);
    auto box = std::make_shared<View>(b);
    box->setBackgroundColor(Color::black());
    box->setAlpha(0.9);
    box->setTag(kMessageBoxTag);
    box->setAutoresizingMask(View::FlexibleSize);
    spinnerWrapper_->addSubview(box);

    const unsigned centred = View::FlexibleLeftMargin | View::FlexibleRightMargin | View::FlexibleTopMargin |
                             View::FlexibleBottomMargin;
    spinner_ = std::make_shared<ActivityIndicatorView>(ActivityIndicatorView::Style::WhiteLarge);
    spinner_->setFrame({std::round(b.width / 2 - 17), std::round(b.height / 2 - 47), 37, 37});
    spinner_->setAutoresizingMask(centred);
    spinnerWrapper_->addSubview(spinner_);

    spinnerLabel_ = std::make_shared<Label>(Rect{15, std::round(b.height / 2 - 25), b.width - 30, 100});
    spinnerLabel_->setTextAlignment(TextAlignment::Center);
    spinnerLabel_->setTextColor(Color::white());
    spinnerLabel_->setFont(Font::boldSystemFontOfSize(17));
    spinnerLabel_->setNumberOfLines(0);
    spinnerLabel_->setAutoresizingMask(View::FlexibleWidth | View::FlexibleTopMargin | View::FlexibleBottomMargin);
    spinnerWrapper_->addSubview(spinnerLabel_);

    spinnerButton_ = std::make_shared<Button>(Button::Type::RoundedRect,
                                              Rect{std::round(b.width / 2 - 50), std::round(b.height / 2 + 85), 100, 37});
    spinnerButton_->setTitle(ShareLocalizedString("OK"));
    spinnerButton_->setTitleColor(Color::white());
    spinnerButton_->setAutoresizingMask(centred);
    spinnerButton_->setHidden(true);
    std::weak_ptr<ReadItLaterFull> weak = weak_from_this();
    spinnerButton_->addTarget(
        this, [weak](Control&) {
            if (auto self = weak.lock()) self->spinnerCancelled();
        },
        Control::TouchUpInside);
    spinnerWrapper_->addSubview(spinnerButton_);
    if (window) window->addSubview(spinnerWrapper_);
}

void ReadItLaterFull::showMessage(const std::string& text, bool loading) {
    buildMessage();
    if (fadeTimer_) ShareScheduler::current().cancel(fadeTimer_);
    fadeTimer_ = 0;
    releaseAfterFade_ = false;
    spinnerLabel_->setText(text);
    if (loading)
        spinner_->startAnimating();
    else
        spinner_->stopAnimating();
    Application::sharedApplication().setNetworkActivityIndicatorVisible(loading);
    spinnerWrapper_->setAlpha(1);
    spinnerWrapper_->setHidden(false);
    spinnerButton_->setHidden(true);
}

void ReadItLaterFull::showNotice(const std::string& text) {
    showMessage(text, false);
    spinnerButton_->setHidden(false);
}

void ReadItLaterFull::hideMessageAndReleaseWhenDone(bool release, double duration) {
    if (!spinnerWrapper_) {
        if (release) this->release();
        return;
    }
    if (fadeTimer_) ShareScheduler::current().cancel(fadeTimer_);
    fadeTimer_ = 0;
    releaseAfterFade_ = release;
    fadeDuration_ = duration;
    fadeElapsed_ = 0;
    fadeStep();
}

void ReadItLaterFull::fadeStep() {
    fadeTimer_ = 0;
    const double frames = std::max(1.0, std::ceil(fadeDuration_ * kFrameRate - 1e-9));
    const double fraction = fadeDuration_ <= 0 ? 1 : std::min(1.0, fadeElapsed_ / frames);
    spinnerWrapper_->setAlpha(1 - fraction);
    if (fraction >= 1) {
        spinnerWrapper_->setHidden(true);
        spinner_->stopAnimating();
        Application::sharedApplication().setNetworkActivityIndicatorVisible(false);
        if (releaseAfterFade_) release();
        return;
    }
    fadeElapsed_ += 1;
    std::weak_ptr<ReadItLaterFull> weak = weak_from_this();
    fadeTimer_ = ShareScheduler::current().after(fadeDuration_ / frames, [weak] {
        if (auto self = weak.lock()) self->fadeStep();
    });
}

void ReadItLaterFull::spinnerCancelled() {
    if (releaseAfterSpinnerCancel_) {
        hideMessageAndReleaseWhenDone(true, 0);
        return;
    }
    hideMessageAndReleaseWhenDone(false, 0);
}

bool ReadItLaterFull::handleError(const std::optional<std::string>& error) {
    if (!error) return true;
    showMessage(ShareLocalizedString("ERROR\nCould not save: %@", {*error}), false);
    hideMessageAndReleaseWhenDone(true, 2);
    return false;
}

void ReadItLaterFull::readItLaterSaveFinished(const std::string&, const std::optional<std::string>& error) {
    if (error) {
        auto alert = std::make_shared<AlertView>(ShareLocalizedString("Error"), *error, nullptr, ShareLocalizedString("Ok"));
        alert->setTag(kErrorAlertTag);
        alert->show();
    } else {
        showMessage(ShareLocalizedString("Saved!"), false);
    }
    hideMessageAndReleaseWhenDone(true, 1);
}

void ReadItLaterFull::remove() {
    if (baseViewController_) baseViewController_->dismissModalViewControllerAnimated(true);
    // The bare screen over the window goes with the form, or it would keep every click from the browser.
    removeTheController();
}

void ReadItLaterFull::removeTheController() {
    auto self = shared_from_this();
    ShareScheduler::current().after(0.01, [self] {
        if (self->baseViewController_ && self->baseViewController_->isViewLoaded())
            self->baseViewController_->view()->removeFromSuperview();
        self->navController_.reset();
        self->fullView_.reset();
        self->baseViewController_.reset();
        // A message still fading ends the job itself.
        if (!self->releaseAfterFade_ || !self->fadeTimer_) self->release();
    });
}

void ReadItLaterFull::release() {
    MainQueue::keepAliveUntilPostedWorkRuns(std::move(self_));
}

}  // namespace quiven
