#pragma once
// The login sheet a request shows when it needs credentials for a server or a proxy and none are stored. One sheet
// is up at a time; requests that need one meanwhile wait in a queue. Login or Cancel answers every waiting request
// of the same kind for the same host, port, scheme and realm.

#include <memory>
#include <string>
#include <vector>

#include "http/HttpRequest.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace quiven {

class NavigationBar;
class TextField;

// A screen that allows every orientation (the desktop has no other).
class HttpAutorotatingViewController : public ViewController {};

class HttpAuthenticationDialog : public HttpAutorotatingViewController,
                                 public TableViewDataSource,
                                 public TableViewDelegate {
public:
    enum Type { ServerAuthentication = 0, ProxyAuthentication = 1 };

    // Lets requests present the sheet (HttpRequest's presenter).
    static void install();
    static void presentAuthenticationDialogForRequest(const std::shared_ptr<HttpRequest>& request);
    static void dismiss();
    // The sheet on screen, if any, and the requests waiting for one.
    static std::shared_ptr<HttpAuthenticationDialog> sharedDialog();
    static std::vector<std::shared_ptr<HttpRequest>> queuedRequests();

    HttpAuthenticationDialog();
    ~HttpAuthenticationDialog() override;

    std::shared_ptr<HttpRequest> request() const { return request_; }
    Type type() const { return type_; }
    std::shared_ptr<TableView> tableView() const { return tableView_; }
    std::shared_ptr<NavigationBar> navigationBar() const { return navigationBar_; }
    // "Login to this secure server." or "... proxy server."
    const std::string& prompt() const { return prompt_; }

    std::shared_ptr<TextField> usernameField() const;
    std::shared_ptr<TextField> passwordField() const;
    std::shared_ptr<TextField> domainField() const;

    void show();
    void loginWithCredentialsFromDialog();
    void cancelAuthenticationFromDialog();
    // Escape is the Cancel of the sheet's own bar.
    bool pressEscape() override {
        cancelAuthenticationFromDialog();
        return true;
    }
    std::vector<std::shared_ptr<HttpRequest>> requestsRequiringTheseCredentials() const;

    void viewDidDisappear(bool animated) override;

    // Table.
    std::size_t numberOfSectionsInTableView(TableView&) override;
    std::size_t numberOfRowsInSection(TableView&, std::size_t section) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath indexPath) override;
    std::string titleForHeaderInSection(TableView&, std::size_t section) override;
    std::string titleForFooterInSection(TableView&, std::size_t section) override;
    double heightForHeaderInSection(TableView&, std::size_t section) override;

private:
    bool isNTLM() const;
    void showTitle();
    std::shared_ptr<TextField> fieldAt(IndexPath path) const;
    static void presentNextDialog();

    std::shared_ptr<HttpRequest> request_;
    Type type_ = ServerAuthentication;
    std::shared_ptr<TableView> tableView_;
    std::shared_ptr<NavigationBar> navigationBar_;
    std::shared_ptr<HttpAutorotatingViewController> presentingController_;
    std::string prompt_;
};

}  // namespace quiven
