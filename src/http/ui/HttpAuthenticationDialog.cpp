/*
 * Shows one login sheet at a time for a request that needs server or proxy credentials, and queues
 * any request that asks while a sheet is up. The sheet is a table of text fields: user and
 * password, plus domain when the scheme is NTLM. It is presented modally from an invisible
 * controller placed in the first window. Login or Cancel answers the sheet's request and every
 * queued request with the same need, host, port, scheme and realm. On disappearing, the sheet
 * clears the shared slot and presents the next queued request.
 */
#include "http/ui/HttpAuthenticationDialog.h"

#include <algorithm>

#include "http/HttpURL.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

namespace quiven {

namespace {

// Main thread only. Never destroyed: a dialog up at exit must not reach its views, nor a waiting request its queue,
// after the main loop and GTK are gone.
std::shared_ptr<HttpAuthenticationDialog>& shared() {
    // This is heap-allocated and never freed, so no static destructor runs at exit.
    static auto* dialog = new std::shared_ptr<HttpAuthenticationDialog>();
    return *dialog;
}
std::vector<std::shared_ptr<HttpRequest>>& waiting() {
    static auto* queue = new std::vector<std::shared_ptr<HttpRequest>>();
    return *queue;
}

constexpr double kBarHeight = 44;

}  // namespace

void HttpAuthenticationDialog::install() {
    HttpRequest::setAuthenticationDialogPresenter(
        [](const std::shared_ptr<HttpRequest>& r) { presentAuthenticationDialogForRequest(r); });
}

std::shared_ptr<HttpAuthenticationDialog> HttpAuthenticationDialog::sharedDialog() { return shared(); }
std::vector<std::shared_ptr<HttpRequest>> HttpAuthenticationDialog::queuedRequests() { return waiting(); }

void HttpAuthenticationDialog::presentAuthenticationDialogForRequest(const std::shared_ptr<HttpRequest>& request) {
    // Only one sheet exists at a time. A later request waits until viewDidDisappear calls
    // presentNextDialog.
    if (shared()) {
        waiting().push_back(request);
        return;
    }
    auto dialog = std::make_shared<HttpAuthenticationDialog>();
    dialog->request_ = request;
    // A value of 2 from authenticationNeeded() makes a proxy sheet; any other value makes a server
    // sheet.
    dialog->type_ = request->authenticationNeeded() == 2 ? ProxyAuthentication : ServerAuthentication;
    shared() = dialog;
    dialog->show();
}

void HttpAuthenticationDialog::dismiss() {
    auto dialog = shared();
    if (!dialog) return;
    // With no presenter, the sheet is gone already or never came up. Calling viewDidDisappear
    // directly still clears the slot and moves the queue on.
    if (auto* presenter = dialog->presentingViewController()) presenter->dismissModalViewControllerAnimated(true);
    else dialog->viewDidDisappear(false);
}

HttpAuthenticationDialog::HttpAuthenticationDialog() = default;

HttpAuthenticationDialog::~HttpAuthenticationDialog() {
    // This removes the zero-size holder view that show put into the first window.
    if (presentingController_ && presentingController_->isViewLoaded()) presentingController_->view()->removeFromSuperview();
}

bool HttpAuthenticationDialog::isNTLM() const {
    std::string scheme = type_ == ProxyAuthentication ? request_->proxyAuthenticationScheme()
                                                      : request_->authenticationScheme();
    return scheme == HttpAuthenticationSchemeNTLM;
}

void HttpAuthenticationDialog::showTitle() {
    // The desktop's window is always upright: the prompt always shows.
    prompt_ = type_ == ProxyAuthentication ? "Login to this secure proxy server." : "Login to this secure server.";
}

void HttpAuthenticationDialog::show() {
    auto root = view();
    // The subviews are cleared first, so a second show does not stack a second bar and table.
    for (auto subviews = root->subviews(); auto& v : subviews) v->removeFromSuperview();

    // The title is the proxy host for a proxy sheet and the URL's host for a server sheet. It is
    // empty if the URL does not parse.
    std::string title = type_ == ProxyAuthentication ? request_->proxyHost() : std::string();
    if (type_ == ServerAuthentication) {
        if (auto u = HttpURL::parse(request_->url())) title = u->host;
    }
    // The buttons hold only a weak pointer, so the bar the dialog owns does not keep the dialog
    // alive.
    std::weak_ptr<HttpAuthenticationDialog> weak =
        std::static_pointer_cast<HttpAuthenticationDialog>(shared_from_this());
    auto cancel = std::make_shared<BarButtonItem>(BarButtonItem::SystemItem::Cancel, [weak](BarButtonItem&) {
        if (auto d = weak.lock()) d->cancelAuthenticationFromDialog();
    });
    auto login = std::make_shared<BarButtonItem>("Login", BarButtonItem::Style::Done, [weak](BarButtonItem&) {
        if (auto d = weak.lock()) d->loginWithCredentialsFromDialog();
    });
    navigationItem().setTitle(title);
    navigationItem().setLeftBarButtonItem(cancel);
    navigationItem().setRightBarButtonItem(login);
    navigationBar_ = std::make_shared<NavigationBar>(Rect{0, 0, root->bounds().width, kBarHeight});
    navigationBar_->setAutoresizingMask(View::FlexibleWidth);
    showTitle();
    navigationBar_->show(title, nullptr, {}, cancel, login);
    root->addSubview(navigationBar_);

    // The table fills the root below the 44-point bar. Its height is clamped at zero for a root
    // shorter than the bar.
    tableView_ = std::make_shared<TableView>(
        Rect{0, kBarHeight, root->bounds().width, std::max(0.0, root->bounds().height - kBarHeight)},
        TableView::Style::Grouped);
    tableView_->setAutoresizingMask(View::FlexibleSize);
    // This must come after request_ and type_ are set, because the section count depends on
    // isNTLM().
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    root->addSubview(tableView_);
    tableView_->reloadData();

    setModalPresentationStyle(ModalPresentationStyle::FormSheet);

    // The sheet is presented by an invisible controller in the first window.
    auto& windows = Application::sharedApplication().windows();
    if (windows.empty()) {
        // Nowhere to ask: the requests give up instead of waiting for ever.
        cancelAuthenticationFromDialog();
        return;
    }
    presentingController_ = std::make_shared<HttpAutorotatingViewController>();
    auto holder = presentingController_->view();
    // The holder is zero-sized and ignores input. It only gives the modal presentation a place in
    // the window.
    holder->setFrame({0, 0, 0, 0});
    holder->setUserInteractionEnabled(false);
    windows.front()->addSubview(holder);
    presentingController_->presentModalViewController(shared_from_this(), true);
    // Focus goes to the user field if the table has built its first cell.
    if (auto field = usernameField()) field->becomeFirstResponder();
}

std::shared_ptr<TextField> HttpAuthenticationDialog::fieldAt(IndexPath path) const {
    // The checks keep the lookup inside the table's current sections and rows. The domain path {1,
    // 0} yields null when the sheet is not NTLM.
    if (!tableView_ || path.section >= tableView_->numberOfSections() ||
        path.row >= tableView_->numberOfRowsInSection(path.section))
        return nullptr;
    auto cell = tableView_->cellForRowAtIndexPath(path);
    if (!cell || !cell->hasContentView() || cell->contentView()->subviews().empty()) return nullptr;
    // The field is the content view's first subview, as cellForRowAtIndexPath adds it. Anything
    // else gives null.
    return std::dynamic_pointer_cast<TextField>(cell->contentView()->subviews().front());
}

std::shared_ptr<TextField> HttpAuthenticationDialog::usernameField() const { return fieldAt({0, 0}); }
std::shared_ptr<TextField> HttpAuthenticationDialog::passwordField() const { return fieldAt({0, 1}); }
std::shared_ptr<TextField> HttpAuthenticationDialog::domainField() const { return fieldAt({1, 0}); }

std::vector<std::shared_ptr<HttpRequest>> HttpAuthenticationDialog::requestsRequiringTheseCredentials() const {
    std::vector<std::shared_ptr<HttpRequest>> out;
    auto mine = HttpURL::parse(request_->url());
    bool proxy = type_ == ProxyAuthentication;
    auto realm = proxy ? request_->proxyAuthenticationRealm() : request_->authenticationRealm();
    for (auto& other : waiting()) {
        // A queued request matches only if it has the same need value and the same host, port and
        // scheme. It must also have the same realm, proxy or server as this sheet's type. Requests
        // whose URL does not parse are never matched.
        if (other->authenticationNeeded() != request_->authenticationNeeded()) continue;
        auto theirs = HttpURL::parse(other->url());
        if (!mine || !theirs) continue;
        if (theirs->host != mine->host || theirs->port != mine->port || theirs->scheme != mine->scheme) continue;
        if ((proxy ? other->proxyAuthenticationRealm() : other->authenticationRealm()) != realm) continue;
        out.push_back(other);
    }
    out.push_back(request_);
    return out;
}

void HttpAuthenticationDialog::loginWithCredentialsFromDialog() {
    // The keep holds this dialog through dismiss, which resets the shared slot that may be its
    // last owner.
    auto keep = shared_from_this();
    std::string user = usernameField() ? usernameField()->text() : std::string();
    std::string password = passwordField() ? passwordField()->text() : std::string();
    bool ntlm = isNTLM();
    // The domain is sent only for NTLM. Other schemes leave the request's domain untouched.
    std::string domain = ntlm && domainField() ? domainField()->text() : std::string();
    for (auto& r : requestsRequiringTheseCredentials()) {
        if (type_ == ProxyAuthentication) {
            r->setProxyUsername(user);
            r->setProxyPassword(password);
            if (ntlm) r->setProxyDomain(domain);
        } else {
            r->setUsername(user);
            r->setPassword(password);
            if (ntlm) r->setDomain(domain);
        }
        r->retryUsingSuppliedCredentials();
        auto& q = waiting();
        // Answered requests leave the queue, so they do not get a sheet of their own later.
        q.erase(std::remove(q.begin(), q.end(), r), q.end());
    }
    dismiss();
}

void HttpAuthenticationDialog::cancelAuthenticationFromDialog() {
    auto keep = shared_from_this();
    for (auto& r : requestsRequiringTheseCredentials()) {
        r->cancelAuthentication();
        auto& q = waiting();
        q.erase(std::remove(q.begin(), q.end(), r), q.end());
    }
    dismiss();
}

void HttpAuthenticationDialog::viewDidDisappear(bool) {
    auto keep = shared_from_this();  // alive until this ends
    // The check keeps a dialog that is no longer current from clearing the newer sheet's slot.
    if (shared().get() == this) shared().reset();
    presentNextDialog();
}

void HttpAuthenticationDialog::presentNextDialog() {
    auto& q = waiting();
    if (q.empty()) return;
    auto next = q.front();
    q.erase(q.begin());
    // The slot is empty now, so this builds a new sheet rather than queuing again.
    presentAuthenticationDialogForRequest(next);
}

std::size_t HttpAuthenticationDialog::numberOfSectionsInTableView(TableView&) { return isNTLM() ? 2 : 1; }

std::size_t HttpAuthenticationDialog::numberOfRowsInSection(TableView&, std::size_t section) {
    return section == 0 ? 2 : 1;
}

std::shared_ptr<TableViewCell> HttpAuthenticationDialog::cellForRowAtIndexPath(TableView&, IndexPath indexPath) {
    auto cell = std::make_shared<TableViewCell>();
    cell->selectionStyle = TableViewCell::SelectionStyle::None;
    auto content = cell->contentView();
    // The field is inset 10 points from each edge of the cell. Its width and height are clamped at
    // zero for tiny cells.
    auto field = std::make_shared<TextField>(Rect{10, 10, std::max(0.0, content->bounds().width - 20),
                                                  std::max(0.0, content->bounds().height - 20)});
    field->setAutoresizingMask(View::FlexibleSize);
    field->setAutocapitalization(TextField::Autocapitalization::None);
    field->setAutocorrection(false);
    if (indexPath.section == 0 && indexPath.row == 0) {
        field->setPlaceholder("User");
    } else if (indexPath.section == 0) {
        field->setPlaceholder("Password");
        field->setSecureTextEntry(true);
    } else {
        field->setPlaceholder("Domain");
    }
    content->addSubview(field);
    return cell;
}

std::string HttpAuthenticationDialog::titleForHeaderInSection(TableView&, std::size_t section) {
    if (section != 0) return {};
    auto realm = type_ == ProxyAuthentication ? request_->proxyAuthenticationRealm() : request_->authenticationRealm();
    // A missing realm gives an empty header.
    return realm.value_or("");
}

std::string HttpAuthenticationDialog::titleForFooterInSection(TableView& table, std::size_t section) {
    // The footer shows only under the last section: section 0 normally, or section 1 when NTLM.
    if (section + 1 != numberOfSectionsInTableView(table)) return {};
    auto u = HttpURL::parse(request_->url());
    // The server's scheme decides, for both kinds of sheet.
    if (request_->authenticationScheme() == HttpAuthenticationSchemeBasic && (!u || u->scheme != "https"))
        return "Password will be sent in the clear.";
    return "Password will be sent securely.";
}

double HttpAuthenticationDialog::heightForHeaderInSection(TableView&, std::size_t section) {
    return section == 0 ? 30 : 0;
}

}  // namespace quiven
