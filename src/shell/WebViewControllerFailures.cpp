// The tab's web view: what it tells of loads that do not go through (alerts, the certificate question), the logins
// its pages ask for, and the question before a page a form brought is sent again, each only while its tab is in sight;
// and, over a page whose process ended (or that was refused for its certificate as it showed), that it stopped.
#include "shell/WebViewController.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/BrowserUserAgents.h"
#include "common/QuivenStrings.h"
#include "common/TextUtil.h"
#include "common/UnicodeURL.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Label.h"
#include "shell/LoginHandOver.h"
#include "store/AllowedDomains.h"

namespace quiven {

namespace {

constexpr const char* kUntrustedTitle = "This Connection is Untrusted";
constexpr const char* kUntrustedMessage = "The certificate for %@ is untrusted.   Do you want to continue?";
constexpr const char* kUntrustedPageStopped = "This page was stopped: the certificate for %@ is untrusted.";
constexpr const char* kResendTitle = "Send Form Again?";
constexpr const char* kResendMessage =
    "The page at %@ was sent with a form. Showing it again may send the form again, and repeat what it did (an order, "
    "a payment, a message).";

std::string named(const char* text, const std::string& name) {
    std::string message = LocalizedString(text);
    if (auto at = message.find("%@"); at != std::string::npos) message.replace(at, 2, name);
    return message;
}

}  // namespace

void WebViewController::didFailLoadWithError(WebView&, const Error& error) {
    if (isClosing_) {
        Log("ignore alert because wv is closing");
    } else if (error.code == kWebErrorCancelled || error.code == kWebErrorFrameLoadInterrupted) {
        // Stopped (by the person, the page or a login asked for), or turned away at an answer (a redirect refused, a
        // reply that became a download), the load did not go through either, and the tab stands for the page shown
        // (its address read now: while the load was under way, the engine's was the address on its way). Unless the
        // view still loads: then a load asked for replaced it, and the tab already stands for that one.
        if (!webView().isLoading()) currentUrl_ = addressOfShownPage();
    } else if (error.code == kWebErrorPlugInHandledLoad) {
        // Not a failure the user needs to hear about.
    } else if (error.code == kWebErrorServerCertificateUntrusted) {
        if (!startsWith(lower(currentUrl_), "http")) currentUrl_ = "https://" + currentUrl_;
        untrustedAddress_ = error.userInfo["address"].toString();
        untrustedFingerprint_ = error.userInfo["certificateFingerprint"].toString();
        untrustedForm_ = error.userInfo[kSentWithForm].toBool();
        untrustedFormReachedServer_ = error.userInfo[kFormReachedServer].toBool();
        const std::string site = AllowedDomains::siteKey(untrustedAddress());
        // Refused only as it showed, the page ended with the refusal: over what is left of it, the tab says why.
        if (error.userInfo[kEndedPage].toBool())
            stoppedText_ = site.empty() ? error.description : named(kUntrustedPageStopped, site);
        // Loaded again with the accepted certificate and refused again: the engine did not take it, and loading
        // again unasked would go on for ever.
        const bool loadedAgain = std::exchange(acceptedLoad_, {}) == site + " " + untrustedFingerprint_;
        if (site.empty() || untrustedFingerprint_.empty()) {
            // Nothing the person could accept: the engine named no certificate (a handshake cut short), or its host
            // is none a site is known by, so that no trust given to it could be listed or withdrawn.
            currentUrl_ = addressOfShownPage();
            const auto refused = UnicodeURL::refusedHost(untrustedAddress());
            tellOrHold(refused ? refusedHostError(*refused)
                               : Error{error.domain, kWebErrorSecureConnectionFailed, error.description, {}});
        } else if (!loadedAgain && AllowedDomains::domainAccepted(untrustedAddress(), untrustedFingerprint_)) {
            createAndLoadAcceptedRequest();
        } else {
            tellOrHold(error);
        }
    } else {
        // The page that did not come takes nothing over: the tab, its saved entry and its title stay on the page
        // the view still shows.
        currentUrl_ = addressOfShownPage();
        if (error.code == kWebErrorPageProcessEnded) {
            if (error.userInfo[kSentWithForm].toBool()) formPageEnded_ = true;
            stoppedText_ = error.description;
        }
        tellOrHold(error);
    }
    loadingStopped(true);
}

// What the trusted list shows loads unasked, whichever port of its host the engine met first.
bool WebViewController::trustsCertificateForSite(WebView&, const std::string& address, const std::string& fingerprint) {
    return AllowedDomains::domainAccepted(address, fingerprint);
}

// The engine would have read the name's bytes as another name and reached that host instead, or reached a host no
// site is known by.
Error WebViewController::refusedHostError(const std::string& host) {
    return Error{kURLErrorDomain, kWebErrorBadURL,
                 named("The address was not opened: its host name \"%@\" is not valid.", host), {}};
}

void WebViewController::refuseAddress(const std::string& host) {
    currentUrl_ = addressOfShownPage();
    tellOrHold(refusedHostError(host));
    // As after a failed load: the tab's title and the field go back to the page shown.
    postLoadFailed();
}

void WebViewController::postLoadFailed() {
    Dictionary info = payload();
    info.set("URL", shown(webView().url()));
    info.set("DidErrorOccur", "YES");
    post(kLoadingStopped, std::move(info));
}

std::string WebViewController::addressOfShownPage() const {
    if (auto url = getUrl()) return *url;
    // Nothing shows: a tab brought back keeps the address it stands for, any other is a blank tab.
    return tabAddress_.empty() ? std::string(kSTR_BLANKURL) : tabAddress_;
}

void WebViewController::tellFailure(const Error& error) {
    if (failureAnswered_ && error.code != kWebErrorNotConnectedToInternet) {
        // The tab stays on the page it shows, as after the answer.
        LogDebugf("A failure answered before is not raised again: %s", error.description.c_str());
        if (error.code == kWebErrorServerCertificateUntrusted) {
            currentUrl_ = addressOfShownPage();
            postLoadFailed();
        }
        return;
    }
    if (error.code == kWebErrorServerCertificateUntrusted) {
        // Named: a question can come without the person having gone there (a site no longer trusted, reloaded).
        const std::string site = AllowedDomains::siteKey(untrustedAddress());
        replaceAlert(certificateAlert_,
                     std::make_shared<AlertView>(LocalizedString(kUntrustedTitle), named(kUntrustedMessage, site), this,
                                                 LocalizedString("Cancel"),
                                                 std::vector<std::string>{LocalizedString("Continue")}));
    } else if (error.code == kWebErrorNotConnectedToInternet) {
        if (!noConnectionDisplayed_) {
            if (host_) host_->showNoConnectionAlert(error.description);
            noConnectionDisplayed_ = true;
        }
    } else {
        failureAlerted_ = error;
        replaceAlert(failureAlert_,
                     std::make_shared<AlertView>(kSTR_CANT_COMPLETE_REQUEST, error.description, this, kSTR_OK));
    }
}

// A tab has one failure, one certificate question and one question before a form is sent again up or waiting at most:
// a newer one takes the older one's place (a page that fails over and over, behind the lock too, would pile them up),
// and an older question left up would be about a load no longer there.
void WebViewController::replaceAlert(std::shared_ptr<AlertView>& slot, std::shared_ptr<AlertView> next) {
    if (auto older = std::exchange(slot, std::move(next))) {
        older->setDelegate(nullptr);
        older->dismissWithClickedButtonIndex(older->cancelButtonIndex(), false);
    }
    if (slot) slot->show();
}

void WebViewController::tellOrHold(const Error& error) {
    if (!host_ || host_->isShown(*this))
        tellFailure(error);
    else
        hold(error);
}

void WebViewController::putAwayAlerts() {
    if (failureAlert_) hold(failureAlerted_);
    if (certificateAlert_) hold(Error{kURLErrorDomain, kWebErrorServerCertificateUntrusted, {}, {}});
    replaceAlert(failureAlert_, nullptr);
    replaceAlert(certificateAlert_, nullptr);
    // The navigation it asked about was refused: nothing is sent, and the person can step there again.
    replaceAlert(formAlert_, nullptr);
}

void WebViewController::hold(const Error& error) {
    heldFailure_ = error;
    heldLogin_.reset();
}

void WebViewController::tellHeldFailure() {
    if (auto login = std::exchange(heldLogin_, std::nullopt); login && !isClosing_) post(kChallengeReceived, *login);
    auto error = std::exchange(heldFailure_, std::nullopt);
    if (!error || isClosing_) return;
    // Another tab may have had the same certificate accepted meanwhile.
    if (error->code == kWebErrorServerCertificateUntrusted && !untrustedFingerprint_.empty() &&
        AllowedDomains::domainAccepted(untrustedAddress(), untrustedFingerprint_)) {
        createAndLoadAcceptedRequest();
        return;
    }
    tellFailure(*error);
}

void WebViewController::clickedButtonAtIndex(AlertView& alert, long buttonIndex) {
    if (&alert == formAlert_.get()) {
        formAlert_.reset();
        if (buttonIndex != 1) {
            // A page that steps back to a posted page over and over would ask again at once.
            failureAnswered_ = true;
            return;
        }
        personActs();
        formAgreedURL_ = formQuestionURL_;
        if (!webView().sendFormAgain()) formAgreedURL_.reset();
        return;
    }
    if (&alert == failureAlert_.get()) {
        failureAlert_.reset();
        failureAnswered_ = true;
        return;
    }
    if (&alert != certificateAlert_.get()) return;
    certificateAlert_.reset();
    if (buttonIndex != 1) {
        // A form held for it is dropped: no later route sends it.
        if (untrustedForm_) webView().forgetHeldForm();
        untrustedForm_ = false;
        untrustedFormReachedServer_ = false;
        // Refused: the tab stands for the page it still shows (the address field, sharing, a reload, the saved
        // tab list), and the window is told so as after any failed load.
        failureAnswered_ = true;
        currentUrl_ = addressOfShownPage();
        postLoadFailed();
        return;
    }
    if (untrustedForm_ && !webView().canSendFormAgain()) return tellFormNotSent();
    // Only the certificate the user saw is accepted; a different one later asks again.
    if (!untrustedFingerprint_.empty()) AllowedDomains::addDomain(untrustedAddress(), untrustedFingerprint_);
    createAndLoadAcceptedRequest();
}

void WebViewController::createAndLoadAcceptedRequest() {
    if (untrustedForm_ && !webView().canSendFormAgain()) return tellFormNotSent();
    if (!webView().allowCertificateForSite(untrustedAddress())) {
        Logf("No refused certificate to accept for %s", AllowedDomains::siteKey(untrustedAddress()).c_str());
        return;
    }
    // The load refused was to send a form (its first submission, held, or again, which the person had agreed to): it
    // goes there again, the form with it (its address alone would fetch something else). A form that reached its
    // server before the refusal is asked about first, as any form sent again.
    if (std::exchange(untrustedForm_, false)) {
        if (!std::exchange(untrustedFormReachedServer_, false)) formAgreedURL_ = untrustedAddress();
        if (!webView().sendFormAgain()) formAgreedURL_.reset();
        return;
    }
    URLRequest request{UnicodeURL::URLWithUnicodeString(currentUrl_), {}};
    if (auto agent = BrowserUserAgents::getBrowserUserAgent()) request.setHeader("User-Agent", *agent);
    webView().loadRequest(request);
    acceptedLoad_ = AllowedDomains::siteKey(untrustedAddress()) + " " + untrustedFingerprint_;
}

void WebViewController::tellFormNotSent() {
    const std::string site = AllowedDomains::siteKey(untrustedAddress());
    untrustedForm_ = false;
    untrustedFormReachedServer_ = false;
    personActs();  // the answer that finds it gone is the person's, or the tab was shown to them
    currentUrl_ = addressOfShownPage();
    tellOrHold(Error{kURLErrorDomain, kWebErrorCancelled,
                     named("The form was not sent to %@, as its page went on to another while you were asked. The "
                           "site was not trusted.",
                           site),
                     {}});
    postLoadFailed();
}

// Words over a blank page, at its top, wrapped to its width.
class StoppedPageNotice final : public View {
public:
    explicit StoppedPageNotice(Rect frame) : View(frame), words_(std::make_shared<Label>()) {
        setAutoresizingMask(View::FlexibleSize);
        setBackgroundColor(Color{1, 1, 1, 1});
        setAccessibilityIdentifier("stoppedPage");
        words_->setFont(Font::systemFontOfSize(20));
        words_->setTextColor(Color{0.2, 0.2, 0.2, 1});
        words_->setTextAlignment(TextAlignment::Center);
        words_->setNumberOfLines(0);
        addSubview(words_);
    }
    void setText(const std::string& text) {
        words_->setText(text);
        layoutSubviews();
    }
    void layoutSubviews() override {
        const double width = std::max(0.0, frame().width - 48);
        words_->setFrame({24, 48, width, Label::heightOfText(words_->text(), words_->font(), width)});
    }

private:
    std::shared_ptr<Label> words_;
};

void WebViewController::showStoppedPage(bool shown) {
    if (!shown) {
        if (stoppedNotice_) stoppedNotice_->setHidden(true);
        return;
    }
    if (!stoppedNotice_) {
        // Over the whole page, below the progress bar and the stop button.
        stoppedNotice_ = std::make_shared<StoppedPageNotice>(bounds());
        insertSubview(stoppedNotice_, 0);
    }
    stoppedNotice_->setText(stoppedText_);
    stoppedNotice_->setHidden(false);
}

void WebViewController::didReceiveAuthenticationChallenge(WebView&, std::shared_ptr<AuthenticationChallenge> c) {
    if (auto login = LoginHandOver::take(c->info())) {
        c->useCredential(login->user, login->password, CredentialPersistence::ForSession);
        return;
    }
    const auto& info = c->info();
    Dictionary userInfo = payload();
    userInfo.set("URL", currentUrl_ == kSTR_BLANKURL ? getUrl().value_or("") : currentUrl_);
    userInfo.set("sender", userInfo["objID"]);
    Dictionary challenge{{"host", info.host},   {"port", info.port},   {"realm", info.realm},
                         {"scheme", info.scheme}, {"proxy", info.proxy}, {"proposedUser", info.proposedUser},
                         {"retry", info.retry}};
    if (auto refused = LoginHandOver::refusedUser(info)) challenge.set("refusedUser", *refused);
    userInfo.set("challenge", std::move(challenge));
    // A page out of sight asks when its tab shows, so that a login never covers the window for a tab unseen.
    if (host_ && !host_->isShown(*this)) {
        heldLogin_ = std::move(userInfo);
        heldFailure_.reset();
    } else {
        post(kChallengeReceived, std::move(userInfo));
    }
    webView().stopLoading();
    c->cancel();
}

// ---- A form sent again ----------------------------------------------------------------------------------------------

bool WebViewController::mayResendForm(const NavigationAction& action, PolicyDecision& answer) {
    if (formAgreedURL_ == action.request.url) {
        formAgreedURL_.reset();
        return true;
    }
    // Refused at once, and the engine stays on the page it shows while the person is asked. A page's own step back in
    // a tab out of sight, or once the person has answered in the tab, sends nothing and asks nothing; nor does it put
    // up the question that is up already, under the person's pointer.
    answer.refuse();
    if (action.mainFrame && action.userGesture) personActs();
    if (formAlert_ && formQuestionURL_ == action.request.url) return false;
    if (!isClosing_ && !failureAnswered_ && (!host_ || host_->isShown(*this))) askToSendFormAgain(action.request.url);
    return false;
}

void WebViewController::askToSendFormAgain(const std::string& url) {
    formQuestionURL_ = url;
    replaceAlert(formAlert_, std::make_shared<AlertView>(LocalizedString(kResendTitle),
                                                         named(kResendMessage, shown(url)), this,
                                                         LocalizedString("Cancel"),
                                                         std::vector<std::string>{LocalizedString("Send Again")}));
}

// The person's reload: it counts as acting in the tab, so what the form's page then meets is told.
bool WebViewController::sendFormAgain() {
    if (formPageEnded_) {
        personActs();
        return webView().sendFormAgain();
    }
    // A form's reply on its way is what the reload would show: nothing is sent (the engine would load the page
    // before it again, and the reply would be lost).
    if (webView().loadsPostedPage()) return true;
    // The engine's own reload of a posted page asks before it posts (FormResubmitted), also while the page still
    // loads; its address would fetch something else. While another page is on its way, the reload is that one's.
    if (!webView().showsPostedPage()) return false;
    personActs();
    webView().reload();
    return true;
}

}  // namespace quiven
