#include "HelpSettingsView.h"

#include "platform/foundation/Log.h"
#include "platform/ui/View.h"
#include "settings/ProductSite.h"
#include "settings/SettingsHost.h"

namespace quiven {

void HelpSettingsView::loadView() { setView(std::make_shared<View>(Rect{0, 0, 320, 460})); }

void HelpSettingsView::viewDidLoad() {
    ViewController::viewDidLoad();
    setTitle("Help");
    if (!ProductSite::addressIsSet(ProductSite::kHostKey)) return;
    webView_ = SettingsHost::shared().makeWebPageView(ProductSite::helpPage());
    if (!webView_) {
        Log("Settings: no web view to show the help page in");
        return;
    }
    webView_->setFrame(view()->bounds());
    webView_->setAutoresizingMask(View::FlexibleSize);
    view()->addSubview(webView_);
}

}  // namespace quiven
