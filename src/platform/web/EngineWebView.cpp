// WebView on the engine: a WebKitWebView of a WebContext, its signals turned into the delegate's calls.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/MainQueue.h"
#include "platform/web/EngineAddress.h"
#include "platform/web/EngineCertificates.h"
#include "platform/web/EngineNavigation.h"
#include "platform/web/EnginePage.h"
#include "platform/web/EnginePrinting.h"
#include "platform/web/EngineRequests.h"
#include "platform/web/ExtensionProtocol.h"
#include "platform/web/PageDialogs.h"
#include "platform/web/PageFileChooser.h"
#include "platform/web/PageReach.h"
#include "platform/web/WebContextImpl.h"

namespace quiven {

namespace {

// How long a page may take to say whether an address is one of its frames.
constexpr double kFrameQueryTimeout = 0.5;
// Reports waiting for their page's view, at most.
constexpr size_t kMaxUnclaimedReports = 64;
// The resources of one page kept for asking their bytes later; a page that keeps loading forgets its oldest.
constexpr size_t kMaxPageResources = 4096;
// Why a page reached by posting a form, which reached a site no longer trusted, or whose process ended, is not loaded
// again.
constexpr const char* kEndedPostedPage =
    "This page was closed because a site it used is no longer trusted. It was not loaded again, as it was sent with "
    "a form: reload it to send the form again.";
constexpr const char* kStoppedPostedPage =
    "This page stopped unexpectedly. It was not loaded again, as it was sent with a form: reload it to send the form "
    "again.";
// Why a page whose process ended again once started again is not started a third time.
constexpr const char* kStoppedPage = "This page stopped unexpectedly. Reload it to load it again.";

// The engine connects to where a navigation goes while the browser is still asked about it (and to what a page names
// to connect to early): a navigation the browser refuses would have reached its host all the same.
void turnOffPreconnection(WebKitSettings* settings) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (g_strcmp0(webkit_feature_get_identifier(feature), "LinkPreconnect") == 0)
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
    webkit_feature_list_unref(features);
}

}  // namespace

class EngineWebView final : public WebView {
public:
    explicit EngineWebView(WebContext::Impl& owner)
        : owner_(owner), cancellable_(g_cancellable_new()), alive_(std::make_shared<int>(0)) {
        settings_.reset(webkit_settings_new());
        webkit_settings_set_enable_developer_extras(settings_.get(), FALSE);
        turnOffPreconnection(settings_.get());
        view_.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                                                    owner.context.get(), "network-session",
                                                                    owner.session.get(), "settings",
                                                                    settings_.get(), nullptr))));
        WebKitWebView* v = view_.get();
        connect(v, "decide-policy", G_CALLBACK(onDecidePolicy));
        connect(webkit_web_view_get_back_forward_list(v), "changed", G_CALLBACK(onHistoryChanged));
        connect(v, "load-changed", G_CALLBACK(onLoadChanged));
        connect(v, "load-failed", G_CALLBACK(onLoadFailed));
        connect(v, "load-failed-with-tls-errors", G_CALLBACK(onTlsError));
        connect(v, "notify::title", G_CALLBACK(onTitle));
        connect(v, "notify::uri", G_CALLBACK(onURI));
        connect(v, "notify::estimated-load-progress", G_CALLBACK(onProgress));
        connect(v, "notify::page-id", G_CALLBACK(onPageId));
        connect(v, "create", G_CALLBACK(onCreate));
        connect(v, "authenticate", G_CALLBACK(onAuthenticate));
        connect(v, "context-menu", G_CALLBACK(onContextMenu));
        connect(v, "web-process-terminated", G_CALLBACK(onProcessTerminated));
        connect(v, "script-dialog", G_CALLBACK(onScriptDialog));
        connect(v, "print", G_CALLBACK(onPageRequest));
        connect(v, "run-file-chooser", G_CALLBACK(onPageRequest));
        connect(v, "permission-request", G_CALLBACK(onPageRequest));
        connect(v, "unmap", G_CALLBACK(onUnmap));
        dialogs_ = std::make_unique<PageDialogs>(v);
        connect(v, "resource-load-started", G_CALLBACK(onResourceLoadStarted));
        WebKitFindController* find = webkit_web_view_get_find_controller(v);
        connect(find, "counted-matches", G_CALLBACK(onCountedMatches));
        connect(find, "found-text", G_CALLBACK(onFoundText));
        connect(find, "failed-to-find-text", G_CALLBACK(onFailedToFind));
        WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(v);
        connect(content, (std::string("script-message-received::") + kPageChannel).c_str(),
                G_CALLBACK(onPageMessage));
        webkit_user_content_manager_register_script_message_handler(content, kPageChannel, kScriptWorld);
        WebKitUserScript* watcher =
            webkit_user_script_new_for_world(kPageWatcher, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kScriptWorld, nullptr,
                                             nullptr);
        webkit_user_content_manager_add_script(content, watcher);
        webkit_user_script_unref(watcher);
        owner_.addRefusedSocketRules(content);
        owner_.contentManagers.insert(content);
        owner_.views.insert(this);
    }

    ~EngineWebView() override {
        owner_.views.erase(this);
        owner_.contentManagers.erase(webkit_web_view_get_user_content_manager(view_.get()));
        // A held dialog, a print dialog and a file chooser close unanswered while the view is still there to hear it.
        dialogs_.reset();
        putAwayPrintDialog(view_.get());
        fileChooser_.putAway();
        movedOn();
        g_cancellable_cancel(cancellable_.get());
        for (auto& [instance, id] : handlers_) g_signal_handler_disconnect(instance, id);
        webkit_web_view_stop_loading(view_.get());
        if (endRoomSheet_) webkit_user_style_sheet_unref(endRoomSheet_);
        // The widget may still sit in a container of the UI layer, which holds its own reference.
    }

    void setDelegate(WebViewDelegate* delegate) override { delegate_ = delegate; }
    WebViewDelegate* delegate() const override { return delegate_; }

    // A load the browser asks for is the person's: a page whose process ends may start again once more.
    void loadRequest(const URLRequest& request) override {
        restartedProcess_ = false;
        load(request);
    }
    void loadHTMLString(const std::string& html, const std::string& baseURL) override {
        restartedProcess_ = false;
        loadString(html, baseURL);
    }
    void stopLoading() override {
        movedOn();
        webkit_web_view_stop_loading(view_.get());
    }
    void reload() override {
        restartedProcess_ = false;
        movedOn();
        webkit_web_view_reload(view_.get());
    }
    void goBack() override {
        restartedProcess_ = false;
        movedOn();
        webkit_web_view_go_back(view_.get());
    }
    void goForward() override {
        restartedProcess_ = false;
        movedOn();
        webkit_web_view_go_forward(view_.get());
    }
    bool canGoBack() const override { return webkit_web_view_can_go_back(view_.get()); }
    bool canGoForward() const override { return webkit_web_view_can_go_forward(view_.get()); }
    // A held form goes as it was submitted, its request (its body with it) sent again: the engine drops the submission
    // itself when its page moves within itself meanwhile.
    bool sendFormAgain() override {
        restartedProcess_ = false;
        if (heldForm_) {
            const auto form = std::move(heldForm_);
            movedOn();
            ownLoadPending_ = true;
            heldFormGoing_ = str(webkit_uri_request_get_uri(form.get()));
            webkit_web_view_load_request(view_.get(), form.get());
            return true;
        }
        if (!formEntry_ || !inHistory(formEntry_.get())) return false;
        webkit_web_view_go_to_back_forward_list_item(view_.get(), formEntry_.get());
        return true;
    }
    bool canSendFormAgain() const override { return heldForm_ || (formEntry_ && inHistory(formEntry_.get())); }
    void forgetHeldForm() override { heldForm_.reset(); }
    bool pageEnded() const override { return endedPage_; }
    bool showsPostedPage() const override { return shownByPost_ && !pageOnItsWay_; }
    bool loadsPostedPage() const override { return mainRequestPosted_ && pageOnItsWay_; }
    bool isLoading() const override { return webkit_web_view_is_loading(view_.get()); }
    std::string url() const override { return url_; }
    std::string title() const override { return title_; }

private:
    void load(const URLRequest& request) {
        movedOn();
        ownLoadPending_ = true;
        lastRequest_ = request;
        lastString_.reset();
        lastRequestCommitted_ = false;
        GRef<WebKitURIRequest> r(webkit_uri_request_new(request.url.c_str()));
        if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(r.get()))
            for (const auto& [name, value] : request.headers)
                soup_message_headers_replace(headers, name.c_str(), value.c_str());
        webkit_web_view_load_request(view_.get(), r.get());
    }
    void loadString(const std::string& html, const std::string& baseURL) {
        movedOn();
        ownLoadPending_ = true;
        lastString_ = std::make_shared<const StringPage>(StringPage{html, baseURL});
        lastRequest_.reset();
        lastRequestCommitted_ = false;
        webkit_web_view_load_html(view_.get(), html.c_str(), baseURL.empty() ? nullptr : baseURL.c_str());
    }

public:
    void evaluateJavaScript(const std::string& script, ScriptCompletion completion) override {
        runPageScript(view_.get(), script, cancellable_.get(), alive_, std::move(completion));
    }

    void setUserAgent(const std::string& userAgent) override {
        webkit_settings_set_user_agent(settings_.get(), userAgent.empty() ? nullptr : userAgent.c_str());
    }
    std::string userAgent() const override { return str(webkit_settings_get_user_agent(settings_.get())); }

    void setEndRoom(double points) override {
        points = std::max(0.0, std::ceil(points));
        if (points == endRoom_) return;
        endRoom_ = points;
        WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_.get());
        if (endRoomSheet_) {
            webkit_user_content_manager_remove_style_sheet(content, endRoomSheet_);
            webkit_user_style_sheet_unref(endRoomSheet_);
            endRoomSheet_ = nullptr;
        }
        if (points == 0) return;
        // A box after all the root holds lengthens what the page scrolls. At the user's level, so that a page's own
        // rule for that box wins; the engine applies it to the page shown too.
        std::string css = "html::after{content:'';display:block;height:" + std::to_string(static_cast<int>(points)) +
                          "px}";
        endRoomSheet_ = webkit_user_style_sheet_new(css.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
        webkit_user_content_manager_add_style_sheet(content, endRoomSheet_);
    }
    double endRoom() const override { return endRoom_; }

    void setTextZoom(double factor) override {
        webkit_settings_set_zoom_text_only(settings_.get(), TRUE);
        webkit_web_view_set_zoom_level(view_.get(), factor > 0 ? factor : 1.0);
    }
    double textZoom() const override { return webkit_web_view_get_zoom_level(view_.get()); }

    void countMatches(const std::string& text, const FindOptions& options, CountCompletion completion) override {
        countCompletion_ = std::move(completion);
        webkit_find_controller_count_matches(findController(), text.c_str(), findFlags(options), options.maxMatches);
    }
    void findString(const std::string& text, const FindOptions& options, CountCompletion completion) override {
        findCompletion_ = std::move(completion);
        webkit_find_controller_search(findController(), text.c_str(), findFlags(options), options.maxMatches);
    }
    void findNext() override { webkit_find_controller_search_next(findController()); }
    void findPrevious() override { webkit_find_controller_search_previous(findController()); }
    void finishFind() override {
        findCompletion_ = nullptr;
        webkit_find_controller_search_finish(findController());
    }

    void snapshotToFile(const std::string& pngPath, FileCompletion completion) override {
        snapshotPage(view_.get(), pngPath, cancellable_.get(), alive_, std::move(completion));
    }

    void pageResource(const std::string& url, std::size_t maxBytes, ResourceCompletion completion) override {
        const std::string wanted = url.substr(0, url.find('#'));
        WebKitWebResource* found = nullptr;
        for (auto it = resources_.rbegin(); it != resources_.rend() && !found; ++it) {
            const std::string uri = str(webkit_web_resource_get_uri(it->get()));
            if (uri.substr(0, uri.find('#')) == wanted) found = it->get();
        }
        readPageResource(found, maxBytes, cancellable_.get(), alive_, std::move(completion));
    }

    void print(const PrintJob& job, PrintCompletion completion) override {
        printPage(view_.get(), job, std::move(completion), alive_);
    }

    bool allowCertificateForSite(const std::string& address) override {
        return acceptCertificateForSite(owner_, address);
    }

    GtkWidget* nativeWidget() const override { return GTK_WIDGET(view_.get()); }

    bool showsScriptDialog() const override { return dialogs_->shows(); }

private:
    void connect(gpointer instance, const char* signal, GCallback callback) {
        handlers_.emplace_back(instance, g_signal_connect(instance, signal, callback, this));
    }

    WebKitFindController* findController() const { return webkit_web_view_get_find_controller(view_.get()); }
    WebKitBackForwardListItem* currentEntry() const {
        return webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(view_.get()));
    }
    // Whether the entry is still one of the view's history (a navigation since may have cut it off).
    bool inHistory(WebKitBackForwardListItem* entry) const {
        WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(view_.get());
        bool found = entry == webkit_back_forward_list_get_current_item(history);
        for (GList* list :
             {webkit_back_forward_list_get_back_list(history), webkit_back_forward_list_get_forward_list(history)}) {
            found = found || g_list_find(list, entry);
            g_list_free(list);
        }
        return found;
    }
    static void onHistoryChanged(WebKitBackForwardList*, WebKitBackForwardListItem* added, gpointer, gpointer data) {
        if (added) static_cast<EngineWebView*>(data)->reach_.added(entryOf(added));
    }
    static guint32 findFlags(const FindOptions& o) {
        guint32 flags = WEBKIT_FIND_OPTIONS_NONE;
        if (o.caseInsensitive) flags |= WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE;
        if (o.backwards) flags |= WEBKIT_FIND_OPTIONS_BACKWARDS;
        if (o.wrapAround) flags |= WEBKIT_FIND_OPTIONS_WRAP_AROUND;
        return flags;
    }

    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
        auto* self = static_cast<EngineWebView*>(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            WebKitURIResponse* r = webkit_response_policy_decision_get_response(response);
            if (webkit_response_policy_decision_is_main_frame_main_resource(response) && self->delegate_ &&
                !self->delegate_->shouldShowResponse(
                    *self, ResponseHead{str(webkit_uri_response_get_uri(r)),
                                        static_cast<int>(webkit_uri_response_get_status_code(r))})) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            // What the engine cannot show it would save unasked into the user's downloads; the browser downloads
            // through its own transfers, so such a load ends as "frame load interrupted", as the platform's did.
            if (webkit_response_policy_decision_is_mime_type_supported(response)) return FALSE;
            RefusedResponse refused{str(webkit_uri_response_get_uri(r)), str(webkit_uri_response_get_mime_type(r)),
                                    str(webkit_uri_response_get_suggested_filename(r)),
                                    webkit_response_policy_decision_is_main_frame_main_resource(response) != FALSE};
            webkit_policy_decision_ignore(decision);
            if (self->delegate_) self->delegate_->didRefuseResponse(*self, refused);
            return TRUE;
        }
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        NavigationAction nav = navigationAction(action);
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            // The engine never opens windows of its own: the browser decides where the request goes.
            webkit_policy_decision_ignore(decision);
            if (self->delegate_) self->delegate_->decidePolicyForNewWindowAction(*self, nav);
            return TRUE;
        }
        // The held form sent again is the form's own submission (the engine sees a post of the browser's).
        const std::string going = std::exchange(self->heldFormGoing_, std::string());
        if (!going.empty() && going == nav.request.url && nav.type == NavigationType::FormResubmitted)
            nav.type = NavigationType::FormSubmitted;
        self->navigationURL_ = nav.request.url;
        // The entry it goes to is the current one by now (Back and Forward move there before they ask).
        if (nav.type == NavigationType::FormResubmitted)
            self->formEntry_ = GRef<WebKitBackForwardListItem>::retain(self->currentEntry());
        if (!self->delegate_) return FALSE;
        g_object_ref(decision);
        // The engine does not say which frame a navigation is for. A frame's own load comes as "other", without
        // a user action, and from a frame element of the page whose source is the address; only then is the page
        // asked (in a script world of our own that its scripts cannot change). Loads the browser asked for count as
        // the main frame's; so do those of pages that do not answer in time, so a busy page never holds up
        // navigation, but such a guess is marked: what refuses it says nothing, as it may be a frame's.
        bool ownLoad = std::exchange(self->ownLoadPending_, false);
        if (ownLoad || self->url_.empty() || nav.type != NavigationType::Other || nav.userGesture) {
            self->askDelegate(std::move(nav), decision);
            return TRUE;
        }
        struct Query {
            std::weak_ptr<int> alive;
            EngineWebView* self;
            NavigationAction nav;
            WebKitPolicyDecision* decision;
            MainQueue::TimerId timer = 0;
            bool asked = false;
            // Asks the browser once, whether the page answered or the time ran out.
            void ask(bool frame, bool answered) {
                if (asked) return;
                asked = true;
                MainQueue::cancel(timer);
                if (alive.expired()) {
                    webkit_policy_decision_ignore(decision);
                    g_object_unref(decision);
                    return;
                }
                nav.mainFrame = !frame;
                nav.mainFrameGuessed = !answered;
                self->askDelegate(std::move(nav), decision);
            }
        };
        auto query = std::make_shared<Query>(Query{self->alive_, self, std::move(nav), decision});
        query->timer = MainQueue::after(kFrameQueryTimeout, [query] { query->ask(false, false); });
        GVariantDict args;
        g_variant_dict_init(&args, nullptr);
        g_variant_dict_insert(&args, "u", "s", query->nav.request.url.c_str());
        static const char kIsFrameSource[] =
            "var f = document.querySelectorAll('iframe, frame');"
            "for (var i = 0; i < f.length; i++) if (f[i].src === u) return true;"
            "return false;";
        webkit_web_view_call_async_javascript_function(
            self->view_.get(), kIsFrameSource, -1, g_variant_dict_end(&args), kScriptWorld, nullptr,
            self->cancellable_.get(),
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::shared_ptr<Query>> query(static_cast<std::shared_ptr<Query>*>(data));
                GError* error = nullptr;
                JSCValue* value =
                    webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
                bool frame = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
                if (value) g_object_unref(value);
                const bool answered = !error;
                if (error) g_error_free(error);
                (*query)->ask(frame, answered);
            },
            new std::shared_ptr<Query>(query));
        return TRUE;
    }

    // Takes over the reference on the decision.
    void askDelegate(NavigationAction nav, WebKitPolicyDecision* decision) {
        std::weak_ptr<int> alive = alive_;
        // The engine goes elsewhere, unless the navigation only moves within the page, or may be a frame's (it
        // starts a load if it is not).
        const bool movesOn = nav.mainFrame && !nav.mainFrameGuessed && !withinPage(nav);
        auto answer = std::make_shared<PolicyDecision>(
            [this, alive, decision, url = nav.request.url, mainFrame = nav.mainFrame, type = nav.type, movesOn,
             told = !nav.mainFrameGuessed](bool allow) {
                if (alive.expired()) {
                    webkit_policy_decision_ignore(decision);
                    g_object_unref(decision);
                    return;
                }
                if (movesOn) movedOn();
                if (allow && mainFrame) return decideCertificate(decision, url, type, told);
                answerNavigation(decision, allow, std::nullopt, type, told);
            });
        if (delegate_)
            delegate_->shouldStartLoadWithRequest(*this, nav, std::move(answer));
        else
            answer->allow();
    }

    // Whether the navigation only moves within the page shown, to a fragment of its address (as a script setting
    // location.hash does): the page stays, and a form held with it.
    bool withinPage(const NavigationAction& nav) const {
        if (nav.type != NavigationType::LinkClicked && nav.type != NavigationType::Other) return false;
        const auto fragment = nav.request.url.find('#');
        return fragment != std::string::npos && !url_.empty() &&
               nav.request.url.compare(0, fragment, url_, 0, url_.find('#')) == 0;
    }

    // A main-frame navigation the browser allowed, checked before anything is sent: a site whose certificate the
    // browser withdrew is refused; so is one whose server shows the certificate the engine takes for another port of
    // its host, unless the browser trusts that certificate for the site too (its list, not met yet since the start).
    // The engine tells a page's certificate only as the page shows, its request sent and its scripts begun: a look of
    // our own at the server's certificate, the handshake alone, comes first.
    void decideCertificate(WebKitPolicyDecision* decision, const std::string& url, NavigationType type, bool told) {
        if (auto refusal = withdrawnCertificateError(owner_, url))
            return answerNavigation(decision, true, refusal, type, told);
        // A port the engine will not use: let through, the engine would put an empty page in place of the page
        // shown, for good.
        if (restrictedPort(url)) return answerNavigation(decision, true, refusedAddressError(url), type, told);
        auto taken = std::make_shared<std::vector<GRef<GTlsCertificate>>>(certificatesTakenUnasked(owner_, url));
        if (taken->empty()) return answerNavigation(decision, true, std::nullopt, type, told);
        std::weak_ptr<int> alive = alive_;
        lookAtCertificate(url, cancellable_.get(), [this, alive, decision, url, type, told, taken, moves = moves_](
                                                       GRef<GTlsCertificate> failed) {
            if (alive.expired() || moves != moves_) {
                webkit_policy_decision_ignore(decision);
                g_object_unref(decision);
                return;
            }
            const bool takenUnasked = failed && std::any_of(taken->begin(), taken->end(), [&](const auto& certificate) {
                return g_tls_certificate_is_same(certificate.get(), failed.get());
            });
            std::optional<Error> refusal;
            if (takenUnasked) {
                const auto fingerprint = fingerprintOf(failed.get());
                if (fingerprint && delegate_ && delegate_->trustsCertificateForSite(*this, url, *fingerprint))
                    owner_.acceptedCertificates[engineSecureSite(url)] = GRef<GTlsCertificate>::retain(failed.get());
                else
                    refusal = refuseCertificate(owner_, url, failed.get());
            }
            answerNavigation(decision, true, refusal, type, told);
        });
    }

    // Takes over the reference on the decision. A form's submission refused for its certificate is held, nothing
    // sent: its request is kept until the certificate is accepted (sendFormAgain sends it), the person refuses it
    // (forgetHeldForm) or the view moves on to another page; a navigation that would send a form again goes there
    // again once it is accepted. Both failures carry kSentWithForm. A refusal not told (of a navigation that may be
    // a frame's) refuses all the same.
    void answerNavigation(WebKitPolicyDecision* decision, bool allow, std::optional<Error> refusal,
                          NavigationType type, bool told) {
        const bool certificate = refusal && refusal->code == kWebErrorServerCertificateUntrusted;
        if (certificate && (type == NavigationType::FormResubmitted || type == NavigationType::FormSubmitted))
            refusal->userInfo.set(kSentWithForm, true);
        if (certificate && type == NavigationType::FormSubmitted) {
            movedOn();
            heldForm_ = GRef<WebKitURIRequest>::retain(webkit_navigation_action_get_request(
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision))));
        }
        if (allow && !refusal)
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        g_object_unref(decision);
        // Nothing was sent: told after the answer, the load starts and fails as the engine's own refusal would.
        // It is no load of the engine's, whose own reports go on as they were.
        std::weak_ptr<int> alive = alive_;
        if (refusal && told)
            MainQueue::post([this, alive, error = *refusal] {
                if (!alive.expired() && delegate_) delegate_->webViewDidStartLoad(*this);
                if (!alive.expired() && delegate_) delegate_->didFailLoadWithError(*this, error);
            });
    }

    // The view moved on (a main-frame navigation to another page, a load the browser asked for, the view going): a
    // form held for its certificate is not sent, and a look at a certificate under way answers nothing.
    void movedOn() {
        ++moves_;
        heldForm_.reset();
    }

    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<EngineWebView*>(data);
        switch (event) {
        case WEBKIT_LOAD_STARTED:
            self->movedOn();  // the engine moved on
            self->failed_ = false;
            self->endedPost_ = false;
            self->mainRequestPosted_ = false;
            self->pageOnItsWay_ = true;
            self->refusedURL_.clear();
            self->startedURL_ = str(webkit_web_view_get_uri(self->view_.get()));
            if (self->delegate_) self->delegate_->webViewDidStartLoad(*self);
            self->refuseWithdrawnHost();
            break;
        case WEBKIT_LOAD_REDIRECTED:
            self->refuseWithdrawnHost();
            break;
        case WEBKIT_LOAD_COMMITTED: {
            // The first page to show after the browser asked for one is that one: one made from a string is made
            // again from it when its process has to start again.
            self->shownString_ = self->lastRequestCommitted_ ? nullptr : self->lastString_;
            self->lastRequestCommitted_ = true;
            self->endedPage_ = false;
            self->dialogs_->drop();  // the page that raised them is gone
            // Another page shows: the resources asked for from here on are its own.
            self->resources_.clear();
            // An address the engine refuses to fetch that was let through all the same (a restricted port the
            // list above lacks) is quietly replaced by an empty page, without a failure: the browser is told it
            // failed (once the engine has finished), so the user hears why nothing shows. The engine's address
            // at the start can still be empty (a load that replaced
            // another before it started): then the last navigation it asked about is the one that commits.
            std::string committed = str(webkit_web_view_get_uri(self->view_.get()));
            std::string started = std::exchange(self->startedURL_, std::string());
            std::string asked = std::exchange(self->navigationURL_, std::string());
            if (started.empty()) started = asked;
            if (committed == "about:blank" && !started.empty() && !started.starts_with("about:"))
                self->refusedURL_ = started;
            // What the page that went reached stays with it, kept for Back.
            self->reach_.committed(committed, entryOf(self->currentEntry()));
            self->shownByPost_ = self->mainRequestPosted_;
            self->pageOnItsWay_ = false;
            self->formEntry_.reset();
            self->refuseCertificateOfAnotherSite(committed);
            break;
        }
        case WEBKIT_LOAD_FINISHED:
            self->pageOnItsWay_ = false;
            if (std::string refused = std::exchange(self->refusedURL_, std::string()); !refused.empty() && !self->failed_)
                self->reportFailure(refusedAddressError(refused));
            else if (!self->failed_ && self->delegate_)
                self->delegate_->webViewDidFinishLoad(*self);
            self->failed_ = false;
            break;
        default: break;
        }
    }

    // A page process that crashed or was stopped for memory leaves a dead view and a load that never ends: the first
    // time, the page starts again in a new process; if that ends too, before or after its page shows, the browser is
    // told, and the page is not started again until the browser asks for a load (a page ending at every load would
    // otherwise start for ever). A page a form brought is not loaded again (that would send its form again, asked out
    // of the blue): the browser is told at once.
    static void onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
        auto* self = static_cast<EngineWebView*>(data);
        self->dialogs_->drop();  // its page is gone
        self->reach_.processEnded();  // and what it held open
        if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
            if (!std::exchange(self->restartAsked_, false)) return;
            if (self->endedPost_) return self->reportEnded(kEndedPostedPage, true);
            self->loadAgain();
            return;
        }
        if (self->keepEndedPost()) return self->reportEnded(kStoppedPostedPage, true);
        if (std::exchange(self->restartedProcess_, true)) return self->reportEnded(kStoppedPage, false);
        self->loadAgain();
    }

    void reportEnded(const char* why, bool posted) {
        endedPage_ = true;
        reportFailure(Error{kURLErrorDomain, kWebErrorPageProcessEnded, why,
                            posted ? Dictionary{{kSentWithForm, true}} : Dictionary{}});
    }

    // Whether the page shown, ending, came of a form: then the view keeps its address and title, and sendFormAgain
    // goes there, at the person's word.
    bool keepEndedPost() {
        endedPost_ = lastRequestCommitted_ && shownByPost_ && !shownString_;
        if (endedPost_) formEntry_ = GRef<WebKitBackForwardListItem>::retain(currentEntry());
        return endedPost_;
    }

    // A reload repeats only a page that was shown; a first load under way is asked for again, and a page made from
    // a string is made again from it (the engine would reload its base address, or nothing).
    void loadAgain() {
        if (lastRequest_ && !lastRequestCommitted_) return load(*lastRequest_);
        if (auto page = lastRequestCommitted_ ? shownString_ : lastString_)
            return loadString(page->html, page->baseURL);
        if (!str(webkit_web_view_get_uri(view_.get())).empty()) webkit_web_view_reload(view_.get());
    }

public:
    // An address its page process told of (kPageReachedMessage); an empty one stands for a dedicated worker.
    void pageReached(const std::string& url) {
        if (url.empty())
            reach_.madeWorker();
        else
            reach_.reached(url);
    }

    // A withdrawal of the sites' certificates: what may hold something open to one of them ends, the engine offering
    // no other way to close a socket. The page shown ends with its process (the pages kept for Back with it) and
    // loads again, where a refused site is refused; only pages kept for Back go alone, and the page shown stays.
    void endWhatMayHold(const std::vector<std::string>& sites) {
        const std::string shown = str(webkit_web_view_get_uri(view_.get()));
        switch (reach_.holding(sites, shown)) {
        case PageReach::Holding::ShownPage:
            if (shown.empty()) return;
            restartAsked_ = true;
            // Loaded again, it would send its form again, asked out of the blue: it says why it ended instead.
            keepEndedPost();
            webkit_web_view_terminate_web_process(view_.get());
            return;
        case PageReach::Holding::LeftPage:
            // The engine drops the pages it keeps for Back when that is turned off.
            webkit_settings_set_enable_page_cache(settings_.get(), FALSE);
            webkit_settings_set_enable_page_cache(settings_.get(), TRUE);
            reach_.leftPagesDropped();
            return;
        case PageReach::Holding::Nothing: return;
        }
    }

private:
    void reportFailure(const Error& error) {
        failed_ = true;
        if (delegate_) delegate_->didFailLoadWithError(*this, error);
    }

    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* failingURI, GError* error, gpointer data) {
        auto* self = static_cast<EngineWebView*>(data);
        // A redirect to a restricted port: said as the refusal before a load is.
        if (!self->failed_)
            self->reportFailure(g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT)
                                    ? refusedAddressError(str(failingURI))
                                    : errorFromEngine(error));
        return TRUE;  // no engine error page: the browser tells the user itself
    }

    static gboolean onTlsError(WebKitWebView*, gchar* failingURI, GTlsCertificate* certificate,
                               GTlsCertificateFlags, gpointer data) {
        auto* self = static_cast<EngineWebView*>(data);
        self->reportFailure(refuseCertificate(self->owner_, str(failingURI), certificate));
        return TRUE;
    }

    // A load that reached the engine all the same (a redirect, say) is stopped as it starts.
    void refuseWithdrawnHost() {
        if (failed_) return;
        auto error = withdrawnCertificateError(owner_, str(webkit_web_view_get_uri(view_.get())));
        if (!error) return;
        // Stopped first: the browser may answer the failure with a load of its own.
        webkit_web_view_stop_loading(view_.get());
        reportFailure(*error);
    }

    // The engine takes a certificate accepted for one site on every port of its host. A navigation there was looked
    // at before anything was sent (decideCertificate); should the engine have met another certificate than that look
    // did, it tells which only as the page commits: its request was sent (a form with it), its reply's cookies kept,
    // and its scripts may have begun. A page whose certificate the engine took past its checks, and not as the one
    // accepted for the page's own site, ends there with its process, so that nothing more of it runs, and is refused
    // as the engine refuses a certificate; a posted one goes again only as a form sent again, asked first. Ended, it
    // keeps its address, which a reload goes to, until another page shows.
    void refuseCertificateOfAnotherSite(const std::string& url) {
        GTlsCertificate* shown = nullptr;
        GTlsCertificateFlags errors = G_TLS_CERTIFICATE_NO_FLAGS;
        if (!webkit_web_view_get_tls_info(view_.get(), &shown, &errors) || !shown ||
            errors == G_TLS_CERTIFICATE_NO_FLAGS)
            return;
        const std::string site = engineSecureSite(url);
        auto accepted = owner_.acceptedCertificates.find(site);
        if (accepted != owner_.acceptedCertificates.end() && g_tls_certificate_is_same(accepted->second.get(), shown))
            return;
        const auto certificate = GRef<GTlsCertificate>::retain(shown);  // the view's goes with its page
        // A site the browser already trusts with this certificate (listed, but not met yet since the start) shows
        // as it came: refused, its page would be fetched again, and a form's reply lost.
        const auto fingerprint = fingerprintOf(certificate.get());
        if (!site.empty() && fingerprint && delegate_ && delegate_->trustsCertificateForSite(*this, url, *fingerprint)) {
            owner_.acceptedCertificates[site] = GRef<GTlsCertificate>::retain(certificate.get());
            return;
        }
        const bool posted = shownByPost_;
        if (posted) formEntry_ = GRef<WebKitBackForwardListItem>::retain(currentEntry());
        endedPage_ = true;
        webkit_web_view_terminate_web_process(view_.get());
        Error refusal = refuseCertificate(owner_, url, certificate.get());
        refusal.userInfo.set(kEndedPage, true);
        if (posted) {
            refusal.userInfo.set(kSentWithForm, true);
            refusal.userInfo.set(kFormReachedServer, true);
        }
        reportFailure(refusal);
    }

    static void onTitle(WebKitWebView* v, GParamSpec*, gpointer data) {
        auto* self = static_cast<EngineWebView*>(data);
        if ((self->endedPost_ || self->endedPage_) && str(webkit_web_view_get_title(v)).empty()) return;
        self->title_ = str(webkit_web_view_get_title(v));
        if (self->delegate_) self->delegate_->titleDidChange(*self);
    }
    static void onURI(WebKitWebView* v, GParamSpec*, gpointer data) {
        auto* self = static_cast<EngineWebView*>(data);
        if ((self->endedPost_ || self->endedPage_) && str(webkit_web_view_get_uri(v)).empty()) return;
        self->url_ = str(webkit_web_view_get_uri(v));
        if (self->delegate_) self->delegate_->urlDidChange(*self);
    }
    static void onPageId(WebKitWebView*, GParamSpec*, gpointer data) {
        auto* self = static_cast<EngineWebView*>(data);
        self->owner_.claimReports(self);
    }
    static void onProgress(WebKitWebView* v, GParamSpec*, gpointer data) {
        auto* self = static_cast<EngineWebView*>(data);
        if (self->delegate_) self->delegate_->progressDidChange(*self, webkit_web_view_get_estimated_load_progress(v));
    }

    static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
        // Reached only where no new-window decision came first.
        auto* self = static_cast<EngineWebView*>(data);
        if (self->delegate_) self->delegate_->decidePolicyForNewWindowAction(*self, navigationAction(action));
        return nullptr;
    }

    static gboolean onAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
        auto* self = static_cast<EngineWebView*>(data);
        auto challenge = authenticationChallenge(request);
        if (self->delegate_) self->delegate_->didReceiveAuthenticationChallenge(*self, std::move(challenge));
        return TRUE;  // never the engine's own dialog
    }

    static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
        return static_cast<EngineWebView*>(data)->dialogs_->raise(dialog);
    }
    // A page's print request, file chooser or permission question: refused while the browser is locked or the view
    // is out of sight (a tab not shown: parked views are unmapped), where the person did not ask for it (a request
    // dropped unanswered is refused). Otherwise the engine's print dialog, only while no other is up, or the view's own
    // file chooser; both go when the view leaves sight or goes, where they would act on a page not shown or gone.
    static gboolean onPageRequest(WebKitWebView* v, GObject* request, gpointer data) {
        if (!PageDialogs::locked() && gtk_widget_get_mapped(GTK_WIDGET(v))) {
            if (WEBKIT_IS_PRINT_OPERATION(request)) return refusePagePrint(v, WEBKIT_PRINT_OPERATION(request));
            if (!WEBKIT_IS_FILE_CHOOSER_REQUEST(request)) return FALSE;
            static_cast<EngineWebView*>(data)->fileChooser_.run(v, WEBKIT_FILE_CHOOSER_REQUEST(request));
            return TRUE;
        }
        if (WEBKIT_IS_FILE_CHOOSER_REQUEST(request)) webkit_file_chooser_request_cancel(WEBKIT_FILE_CHOOSER_REQUEST(request));
        if (WEBKIT_IS_PERMISSION_REQUEST(request)) webkit_permission_request_deny(WEBKIT_PERMISSION_REQUEST(request));
        return TRUE;
    }

    static void onUnmap(GtkWidget* v, gpointer data) {
        putAwayPrintDialog(WEBKIT_WEB_VIEW(v));
        static_cast<EngineWebView*>(data)->fileChooser_.putAway();
    }

    static gboolean onContextMenu(WebKitWebView* v, WebKitContextMenu* menu, WebKitHitTestResult* hit,
                                  gpointer data) {
        auto* self = static_cast<EngineWebView*>(data);
        if (!self->delegate_) return FALSE;
        return self->delegate_->contextMenuForTarget(*self, contextMenuTarget(v, menu, hit)) ? TRUE : FALSE;
    }

public:
    WebKitWebView* engineView() const { return view_.get(); }
    void reportRequest(const RequestReport& report) {
        // A main frame's document is asked for before its page shows, and is that page's (counted as it shows), not
        // the page's still shown.
        if (report.outcome == RequestOutcome::Passed && !report.mainResource) reach_.reached(report.url);
        if (delegate_) delegate_->didReportRequest(*this, report);
    }

private:
    static void onPageMessage(WebKitUserContentManager*, JSCValue* value, gpointer data) {
        auto* self = static_cast<EngineWebView*>(data);
        if (!self->delegate_ || !value || !jsc_value_is_string(value)) return;
        std::string message = resultText(value);
        if (message == "focus" || message == "blur")
            self->delegate_->formFieldFocusChanged(*self, message == "focus");
        else if (message == "scrolled")
            self->delegate_->pageDidEndScrolling(*self);
    }
    static void onResourceLoadStarted(WebKitWebView* v, WebKitWebResource* resource, WebKitURIRequest* request,
                                      gpointer data) {
        auto* self = static_cast<EngineWebView*>(data);
        // The main frame's own document: whether the page about to show is posted (a frame's load is not its).
        if (resource == webkit_web_view_get_main_resource(v))
            self->mainRequestPosted_ = g_strcmp0(webkit_uri_request_get_http_method(request), "POST") == 0;
        self->resources_.push_back(GRef<WebKitWebResource>::retain(resource));
        if (self->resources_.size() > kMaxPageResources) self->resources_.pop_front();
    }
    static void onCountedMatches(WebKitFindController*, guint count, gpointer data) {
        auto* self = static_cast<EngineWebView*>(data);
        if (auto done = std::exchange(self->countCompletion_, nullptr)) done(count);
    }
    static void onFoundText(WebKitFindController*, guint count, gpointer data) {
        auto* self = static_cast<EngineWebView*>(data);
        if (auto done = std::exchange(self->findCompletion_, nullptr)) done(count);
    }
    static void onFailedToFind(WebKitFindController*, gpointer data) {
        auto* self = static_cast<EngineWebView*>(data);
        if (auto done = std::exchange(self->findCompletion_, nullptr)) done(0);
    }

    WebContext::Impl& owner_;
    GRef<WebKitSettings> settings_;
    GRef<WebKitWebView> view_;
    GRef<GCancellable> cancellable_;
    std::shared_ptr<int> alive_;
    std::vector<std::pair<gpointer, gulong>> handlers_;
    WebViewDelegate* delegate_ = nullptr;
    std::string url_;
    std::string title_;
    bool failed_ = false;
    // The address the current main-frame load started with, and the last navigation the engine asked about.
    std::string startedURL_;
    std::string navigationURL_;
    // A load the engine turned into an empty page; told as a failure when it finishes.
    std::string refusedURL_;
    // The next navigation question is about a load the browser asked for.
    bool ownLoadPending_ = false;
    // What the browser asked for last (an address or a page made from a string), whether a page showed since, and
    // the string the page shown was made from.
    struct StringPage {
        std::string html;
        std::string baseURL;
    };
    std::optional<URLRequest> lastRequest_;
    std::shared_ptr<const StringPage> lastString_;
    bool lastRequestCommitted_ = false;
    std::shared_ptr<const StringPage> shownString_;
    // Where the page shown and those left went securely; whether the main frame's document under way was posted, and
    // whether the page shown was.
    PageReach reach_;
    bool mainRequestPosted_ = false;
    bool shownByPost_ = false;
    bool pageOnItsWay_ = false;  // a main-frame load started and its page has not shown yet
    // The history entry of the latest navigation that would send a form again, or of the posted page shown that was
    // ended, until a page shows (sendFormAgain).
    GRef<WebKitBackForwardListItem> formEntry_;
    // The request of a form's submission refused for its certificate, held until it is accepted (sendFormAgain), and
    // the form going; how often the view moved on.
    GRef<WebKitURIRequest> heldForm_;
    std::string heldFormGoing_;  // its address, until the engine asks about the next navigation
    std::uint64_t moves_ = 0;
    bool endedPost_ = false;  // the page shown, brought by a form, was ended and not loaded again
    bool endedPage_ = false;  // the page shown ended with its process and was not started again, until a page shows
    // The page was started again after its process ended unasked, and the browser has asked for no load since.
    bool restartedProcess_ = false;
    bool restartAsked_ = false;  // the process was stopped by endWhatMayHold
    CountCompletion countCompletion_;
    CountCompletion findCompletion_;
    double endRoom_ = 0;
    WebKitUserStyleSheet* endRoomSheet_ = nullptr;
    std::unique_ptr<PageDialogs> dialogs_;
    PageFileChooser fileChooser_;
    // The resources the page shown asked for once it showed, oldest first.
    std::deque<GRef<WebKitWebResource>> resources_;
};

void WebView::setScriptDialogsHeld(bool held) { PageDialogs::setLocked(held); }

std::unique_ptr<WebView> makeEngineWebView(WebContext::Impl& context) { return std::make_unique<EngineWebView>(context); }

// The page processes' request reports, handed to the view of the page they came from.
gboolean WebContext::Impl::onMessage(WebKitWebContext*, WebKitUserMessage* message, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (str(webkit_user_message_get_name(message)) == kPageReachedMessage) {
        GVariant* params = webkit_user_message_get_parameters(message);
        if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(kPageReachedSignature))) return TRUE;
        guint64 page = 0;
        const char* url = nullptr;
        g_variant_get(params, kPageReachedSignature, &page, &url);
        std::string address = str(url);
        g_free(const_cast<char*>(url));
        if (EngineWebView* view = self->viewOfPage(page)) {
            view->pageReached(address);
            return TRUE;
        }
        self->unclaimedReached.emplace_back(page, std::move(address));
        if (self->unclaimedReached.size() > kMaxUnclaimedReports) self->unclaimedReached.pop_front();
        return TRUE;
    }
    if (str(webkit_user_message_get_name(message)) != kRequestReportMessage) return FALSE;
    GVariant* params = webkit_user_message_get_parameters(message);
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(kRequestReportSignature))) return TRUE;
    guint64 page = 0;
    const char* url = nullptr;
    guint32 outcome = 0;
    gboolean mainResource = FALSE;
    g_variant_get(params, kRequestReportSignature, &page, &url, &outcome, &mainResource);
    RequestReport report{str(url), outcome <= 2 ? static_cast<RequestOutcome>(outcome) : RequestOutcome::Passed,
                         mainResource != FALSE};
    g_free(const_cast<char*>(url));
    if (self->requestObserver) self->requestObserver(report);
    if (EngineWebView* view = self->viewOfPage(page)) {
        view->reportRequest(report);
        return TRUE;
    }
    // A page moving to a fresh process gets a new id, and its document is asked for before the view takes that id
    // on: keep the report until it does.
    self->unclaimedReports.emplace_back(page, std::move(report));
    if (self->unclaimedReports.size() > kMaxUnclaimedReports) self->unclaimedReports.pop_front();
    return TRUE;
}

EngineWebView* WebContext::Impl::viewOfPage(guint64 page) const {
    for (EngineWebView* view : views)
        if (webkit_web_view_get_page_id(view->engineView()) == page) return view;
    return nullptr;
}

void WebContext::Impl::claimReports(EngineWebView* view) {
    guint64 page = webkit_web_view_get_page_id(view->engineView());
    std::vector<RequestReport> claimed;
    for (auto it = unclaimedReports.begin(); it != unclaimedReports.end();) {
        if (it->first == page) {
            claimed.push_back(std::move(it->second));
            it = unclaimedReports.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& report : claimed) view->reportRequest(report);
    for (auto it = unclaimedReached.begin(); it != unclaimedReached.end();) {
        if (it->first == page) {
            view->pageReached(it->second);
            it = unclaimedReached.erase(it);
        } else {
            ++it;
        }
    }
}

void WebContext::Impl::endWhatMayHold(const std::vector<std::string>& sites) {
    for (EngineWebView* view : std::vector<EngineWebView*>(views.begin(), views.end())) view->endWhatMayHold(sites);
}

}  // namespace quiven
