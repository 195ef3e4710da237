#include "ImportBookmarksScrollView.h"

#include "common/Device.h"
#include "common/QuivenStrings.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "settings/BookmarkImportService.h"
#include "settings/BookmarkInportViewController.h"
#include "settings/BookmarkLoginView.h"
#include "settings/SettingsHost.h"

namespace quiven {

namespace {
constexpr double kContentHeight = 480;
}

ImportBookmarksScrollView::~ImportBookmarksScrollView() {
    if (scrollView_) scrollView_->setDelegate(nullptr);
    if (vc_) vc_->setParentViewController(nullptr);
}

void ImportBookmarksScrollView::loadView() {
    auto root = std::make_shared<View>(Rect{0, 0, 320, 416});
    scrollView_ = std::make_shared<ScrollView>(root->bounds());
    scrollView_->setAutoresizingMask(View::FlexibleSize);
    root->addSubview(scrollView_);
    setView(root);
}

void ImportBookmarksScrollView::viewDidLoad() {
    setTitle(LocalizedString("Bookmark Import"));
    if (Device::isIpad()) scrollView_->setBackgroundColor(Color{0.77, 0.77, 0.77, 1});
    if (BookmarkImportService::importAccountExists()) {
        auto form = std::make_shared<BookmarkInportViewController>();
        form->addCallback(this);
        show(form);
    } else {
        auto form = std::make_shared<BookmarkLoginView>();
        form->addCallback(this);
        show(form);
    }
    scrollView_->setDelegate(this);
}

void ImportBookmarksScrollView::viewWillAppear(bool animated) {
    // The form is as wide as the screen now is.
    double width = scrollView_->bounds().width;
    if (vc_) vc_->view()->setFrame({0, 0, width, kContentHeight});
    scrollView_->setContentSize({width, kContentHeight});
    if (vc_) vc_->viewWillAppear(animated);
}

void ImportBookmarksScrollView::viewDidAppear(bool animated) {
    if (vc_) vc_->viewDidAppear(animated);
}

void ImportBookmarksScrollView::show(std::shared_ptr<ViewController> form) {
    remove();
    vc_ = std::move(form);
    vc_->setParentViewController(this);
    auto formView = vc_->view();
    double width = scrollView_->bounds().width;
    formView->setFrame({0, 0, width, kContentHeight});
    formView->setAutoresizingMask(View::FlexibleWidth);
    scrollView_->addSubview(formView);
    scrollView_->setContentSize({width, kContentHeight});
    // The form's own buttons (Cancel, Create) stand in this screen's bar.
    navigationItem().setLeftBarButtonItem(vc_->navigationItem().leftBarButtonItem());
    navigationItem().setRightBarButtonItem(vc_->navigationItem().rightBarButtonItem());
}

void ImportBookmarksScrollView::remove() {
    if (!vc_) return;
    vc_->view()->removeFromSuperview();
    vc_->setParentViewController(nullptr);
    vc_.reset();
}

void ImportBookmarksScrollView::passcodeCompleted() {
    // The account form may be the caller: it stays alive until its call returns.
    auto keep = vc_;
    auto form = std::make_shared<BookmarkInportViewController>();
    form->addCallback(this);
    show(form);
    if (isViewLoaded() && view()->window()) {
        vc_->viewWillAppear(false);
        vc_->viewDidAppear(false);
    }
}

void ImportBookmarksScrollView::changeImportPassword(ViewController& screen, std::shared_ptr<ActionSheet>& held,
                                                     const std::string& password) {
    if (!BookmarkImportService::addressIsSet()) return;
    if (held) held->dismissWithClickedButtonIndex(0, false);
    held = std::make_shared<ActionSheet>(LocalizedString("Updating password..."), nullptr, "", "");
    held->setTag(1);
    if (NavigationController* nav = screen.navigationController()) held->showInView(nav->view().get());
    // `held` belongs to the screen: touched only while the screen is still there.
    std::weak_ptr<ViewController> weak = screen.weak_from_this();
    auto sheet = held;
    SettingsHost::shared().changeImportPassword(password, [weak, slot = &held, sheet](bool ok) {
        sheet->dismissWithClickedButtonIndex(0, true);
        if (auto self = weak.lock(); self && *slot == sheet) slot->reset();
        auto alert = std::make_shared<AlertView>(
            "", LocalizedString(ok ? "Password changed" : "Password could not be changed"), nullptr, kSTR_OK);
        alert->show();
    });
}

std::shared_ptr<ActionSheet> ImportBookmarksScrollView::showLoadingSheet(ViewController& form,
                                                                         const std::string& title) {
    auto sheet = std::make_shared<ActionSheet>(LocalizedString(title), nullptr, "", "");
    sheet->setTag(1);
    NavigationController* nav = form.navigationController();
    if (!nav) return sheet;
    sheet->showInView(nav->view().get());
    if (auto holder = sheet->sheetView()) {
        bool tablet = Device::isIpad();
        auto style = tablet ? ActivityIndicatorView::Style::White : ActivityIndicatorView::Style::WhiteLarge;
        auto wheel = std::make_shared<ActivityIndicatorView>(style);
        Size size = ActivityIndicatorView::sizeForStyle(style);
        wheel->setFrame(tablet ? Rect{1, 1, size.width, size.height} : Rect{5, 5, size.width, size.height});
        holder->addSubview(wheel);
        wheel->startAnimating();
    }
    return sheet;
}

}  // namespace quiven
