#include "ShareEvernote.h"

#include <curl/curl.h>

#include <chrono>
#include <typeinfo>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "common/TextUtil.h"
#include "http/HttpRequest.h"
#include "notesvc/client/NoteSvcHttpTransport.h"
#include "notesvc/client/NoteSvcNoteStoreClient.h"
#include "notesvc/client/NoteSvcServiceSettings.h"
#include "notesvc/client/NoteSvcUserStoreClient.h"
#include "notesvc/schema/Errors.h"
#include "notesvc/schema/LimitedText.h"
#include "notesvc/schema/Limits.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/Image.h"
#include "sharing/core/Digest.h"
#include "sharing/core/ShareActivityIndicator.h"
#include "sharing/core/SharerRegistry.h"

namespace quiven {

namespace {

std::string format(const char* pattern, double a, double b) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, pattern, a, b);
    return buffer;
}

// A data record of the bytes: their MD5 digest, their count and the bytes.
NoteSvcData dataOf(const Data& bytes) {
    NoteSvcData data;
    const MD5Digest digest = md5Digest(bytes);
    data.setBodyHash(Data(digest.begin(), digest.end()));
    data.setSize(static_cast<std::int32_t>(bytes.size()));
    data.setBody(bytes);
    return data;
}

NoteSvcResource resourceOf(const Data& bytes, const std::string& mime) {
    NoteSvcResource resource;
    const NoteSvcData data = dataOf(bytes);
    resource.setData(data);
    resource.setRecognition(data);
    resource.setMime(mime);
    return resource;
}

std::string nonEmpty(const std::optional<std::string>& text) { return text.value_or(""); }

std::size_t collectBounded(char* bytes, std::size_t size, std::size_t count, void* context) {
    auto* body = static_cast<Data*>(context);
    const std::size_t n = size * count;
    if (body->size() + n > static_cast<std::size_t>(NoteSvcLimitsConstants::NOTESVC_RESOURCE_SIZE_MAX_FREE()))
        return 0;  // over the limit: the transfer stops
    body->insert(body->end(), bytes, bytes + n);
    return n;
}

}  // namespace

std::shared_ptr<ShareEvernote> ShareEvernote::shareEvernoteItem(const ShareEvernoteItem& item) {
    auto sharer = std::make_shared<ShareEvernote>();
    sharer->preparedNote_ = item.note;
    startShare(sharer, item, true);
    return sharer;
}

std::vector<ShareFormFieldSettings> ShareEvernote::authorizationFormFields() const {
    return {{"Username", "username", ShareFormFieldSettings::Text, {}},
            {"Password", "password", ShareFormFieldSettings::Password, {}}};
}

std::vector<std::pair<std::string, std::string>> ShareEvernote::serviceAddresses() const {
    return {{NoteSvcServiceSettings::kUserStoreURLKey, NoteSvcServiceSettings::userStoreURL()},
            {NoteSvcServiceSettings::kNoteStoreURLBaseKey, NoteSvcServiceSettings::noteStoreURLBase()}};
}

std::optional<std::string> ShareEvernote::authorizationFormCaption() const {
    return ShareLocalizedString("Create a free account at %@", {NoteSvcServiceSettings::webSite()});
}

std::optional<std::vector<ShareFormFieldSettings>> ShareEvernote::shareFormFieldsForType(ShareType) {
    return std::vector<ShareFormFieldSettings>{
        {ShareLocalizedString("Title"), "title", ShareFormFieldSettings::Text, nonEmpty(item().title())},
        {ShareLocalizedString("Tags"), "tags", ShareFormFieldSettings::Text, nonEmpty(item().tags())}};
}

void ShareEvernote::shareFormValidate(ShareFormController& form) { form.saveForm(); }

// ---- Sign-in ------------------------------------------------------------------------------------------------------

void ShareEvernote::authorizationFormValidate(ShareFormController& form) {
    if (!quiet()) ShareActivityIndicator::currentIndicator()->displayActivity(ShareLocalizedString("Logging In..."));
    setPendingForm(std::static_pointer_cast<ShareFormController>(form.shared_from_this()));
    auto self = std::static_pointer_cast<ShareEvernote>(shared_from_this());
    Worker::detach([self, username = form.formValue("username"), password = form.formValue("password")] {
        const std::optional<SignInFailure> failure = checkSignIn(username, password);
        MainQueue::postAndWait([self, failure] { self->authFinished(failure); });
    });
}

std::optional<ShareEvernote::SignInFailure> ShareEvernote::checkSignIn(const std::string& username,
                                                                        const std::string& password) {
    const std::string title = ShareLocalizedString("Login Error");
    try {
        auto result = getAuthenticationResult(username, password);
        if (!result)
            return SignInFailure{ShareLocalizedString("NoteSvc Error"), ShareLocalizedString("NoteSvc Version is too old.")};
        if (result->userIsSet() && result->user() && result->authenticationTokenIsSet() && result->authenticationToken())
            return std::nullopt;
        return SignInFailure{title, ShareLocalizedString("Evernote did not sign you in. Please try again later.")};
    } catch (const NoteSvcUserException& e) {
        // A refused login names the field it refused; other refusals say what they are.
        const std::string parameter = e.parameter().value_or("");
        if (e.errorCode() == 8 || e.errorCode() == 9 || parameter == "username" || parameter == "password")
            return SignInFailure{title, ShareLocalizedString("Your username and password did not match")};
        return SignInFailure{title, userErrorOutcome(e.errorCode(), parameter).errorMessage};
    } catch (const NoteSvcHttpStatusException& e) {
        Logf("note service: sign-in answered with status %ld", e.status());
        return SignInFailure{title, ShareLocalizedString("Evernote reported an error. Please try again later.")};
    } catch (const apache::thrift::transport::TTransportException& e) {
        Logf("note service: sign-in got no reply (%s)", e.what());
        return SignInFailure{title, ShareLocalizedString("Evernote could not be reached. Please try again later.")};
    } catch (const std::exception& e) {
        // The type only: a call's description could hold the password.
        Logf("note service: sign-in failed (%s)", typeid(e).name());
    } catch (...) {
        Logf("note service: sign-in failed");
    }
    return SignInFailure{title, ShareLocalizedString("Evernote reported an error. Please try again later.")};
}

void ShareEvernote::authFinished(const std::optional<SignInFailure>& failure) {
    auto form = pendingForm();
    // The user cancelled the form meanwhile: the answer is no longer wanted.
    if (!form) return;
    if (auto indicator = ShareActivityIndicator::existingIndicator()) indicator->hide();
    if (!failure) {
        setPendingForm(nullptr);
        form->saveForm();
        return;
    }
    showCloseAlert(failure->title, failure->message);
}

std::optional<NoteSvcAuthenticationResult> ShareEvernote::getAuthenticationResult(const std::string& username,
                                                                                  const std::string& password) {
    NoteSvcUserStoreClient userStore(makeServiceProtocol(NoteSvcServiceSettings::userStoreURL()));
    if (!userStore.checkVersion(std::string(kClientName), NoteSvcUserStoreConstants::NOTESVC_VERSION_MAJOR(),
                                NoteSvcUserStoreConstants::NOTESVC_VERSION_MINOR()))
        return std::nullopt;
    return userStore.authenticate(username, password, NoteSvcServiceSettings::consumerKey(),
                                  NoteSvcServiceSettings::consumerSecret());
}

// ---- Saving -------------------------------------------------------------------------------------------------------

bool ShareEvernote::send() {
    if (!validateItem()) return false;
    sendDidStart();
    auto self = std::static_pointer_cast<ShareEvernote>(shared_from_this());
    // The login is read here: the keychain is the main thread's.
    std::string username = getAuthValueForKey("username").value_or("");
    std::string password = getAuthValueForKey("password").value_or("");
    Worker::detach([self, item = item(), prepared = preparedNote_, username = std::move(username),
                    password = std::move(password)] {
        const SendOutcome outcome = saveNote(item, prepared, username, password);
        MainQueue::postAndWait([self, outcome] { self->sendFinished(outcome); });
    });
    return true;
}

void ShareEvernote::sendFinished(const SendOutcome& outcome) {
    if (outcome.success)
        sendDidFinish();
    else if (outcome.shouldRelogin)
        sendDidFailShouldRelogin();
    else
        sendDidFailWithError(Share::error(outcome.errorMessage));
}

void ShareEvernote::sendFinished(bool ok) {
    if (ok)
        sendDidFinish();
    else
        sendDidFailWithError(Share::error(ShareLocalizedString("There was a problem sharing with Evernote")), false);
}

ShareEvernote::SendOutcome ShareEvernote::userErrorOutcome(long errorCode, const std::string& parameter) {
    struct Entry {
        long code;
        const char* text;
        bool relogin;
    };
    static constexpr Entry kTable[] = {
        {2, "Invalid format", false},  {3, "Permission Denied", false}, {4, "Internal Evernote Error", false},
        {5, "Data Required", false},   {7, "Quota Reached", false},     {8, "Invalid Auth", true},
        {9, "Auth Expired", true},     {10, "Data Conflict", false},
    };
    std::string text = "Unknown error from Evernote";
    bool relogin = false;
    for (const Entry& e : kTable)
        if (e.code == errorCode) {
            text = e.text;
            relogin = e.relogin;
        }
    return {false, "Evernote Error on " + parameter + ": " + text, relogin};
}

ShareEvernote::SendOutcome ShareEvernote::saveNote(const ShareItem& item, std::optional<NoteSvcNote> prepared,
                                                   const std::string& username, const std::string& password) {
    const SendOutcome generic{false, ShareLocalizedString("There was a problem sharing with Evernote"), false};
    try {
        auto auth = getAuthenticationResult(username, password);
        if (!auth) {
            MainQueue::postAndWait([] {
                showCloseAlert(ShareLocalizedString("NoteSvc Error"), ShareLocalizedString("NoteSvc Version is too old."));
            });
            return generic;
        }
        if (!auth->user() || !auth->authenticationToken()) return generic;
        const std::string token = *auth->authenticationToken();
        NoteSvcNoteStoreClient noteStore(
            makeServiceProtocol(NoteSvcServiceSettings::noteStoreURL(auth->user()->shardId().value_or(""))));

        const bool notebookChosen = prepared && prepared->notebookGuidIsSet();
        NoteSvcNote note = composeNote(item, std::move(prepared));
        if (!notebookChosen) {
            auto notebook = defaultNoteBook(noteStore, token);
            if (notebook && notebook->guid())
                note.setNotebookGuid(*notebook->guid());
            else
                note.setNotebookGuid(std::nullopt);
        }
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
        note.setCreated(static_cast<std::int64_t>(seconds.count()) * 1000);
        noteStore.createNote(token, note);
        return {true, "", false};
    } catch (const NoteSvcUserException& e) {
        return userErrorOutcome(e.errorCode(), e.parameter().value_or(""));
    } catch (const std::exception& e) {
        // The type only: a call's description could hold the token.
        Logf("note service: saving failed (%s)", typeid(e).name());
    } catch (...) {
        Logf("note service: saving failed");
    }
    return generic;
}

std::optional<NoteSvcNotebook> ShareEvernote::defaultNoteBook(NoteSvcNoteStoreClient& noteStore,
                                                              const std::string& authToken) {
    for (const NoteSvcNotebook& notebook : noteStore.listNotebooks(authToken))
        if (notebook.defaultNotebook()) return notebook;
    return std::nullopt;
}

std::string ShareEvernote::noteHeader() {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + "<!DOCTYPE en-note SYSTEM \"" + "http://" +
           NoteSvcServiceSettings::xmlHost() + "/pub/enml2.dtd" + "\">" +
           "<en-note style=\"word-wrap: break-word; -webkit-nbsp-mode: space; -webkit-line-break: "
           "after-white-space;\">";
}

std::string ShareEvernote::enMediaTag(const NoteSvcResource& resource, float width, float height) {
    // A NaN is not greater than 0 either.
    const std::string size = (width > 0 && height > 0) ? format("height=\"%.0f\" width=\"%.0f\" ", height, width) : "";
    const Data body = resource.data() ? resource.data()->body().value_or(Data{}) : Data{};
    return "<en-media type=\"" + markupEscaped(resource.mime().value_or("")) + "\" " + size + "hash=\"" + md5(body) +
           "\"/>";
}

std::vector<std::string> ShareEvernote::tagNames(const std::string& tags) {
    std::vector<std::string> names;
    std::size_t start = 0;
    for (;;) {
        const std::size_t blank = tags.find(' ', start);
        std::string piece = tags.substr(start, blank == std::string::npos ? std::string::npos : blank - start);
        // The service refuses an empty tag name, and with it the whole note.
        if (!piece.empty()) names.push_back(std::move(piece));
        if (blank == std::string::npos) return names;
        start = blank + 1;
    }
}

NoteSvcNote ShareEvernote::composeNote(const ShareItem& item, std::optional<NoteSvcNote> prepared) {
    const bool isPrepared = prepared.has_value();
    std::vector<NoteSvcResource> resources;
    if (prepared && prepared->resources()) resources = *prepared->resources();
    NoteSvcNote note = prepared ? std::move(*prepared) : NoteSvcNote{};

    NoteSvcNoteAttributes attributes =
        note.attributesIsSet() && note.attributes() ? *note.attributes() : NoteSvcNoteAttributes{};
    const std::string url = nonEmpty(item.URL());
    if (isPrepared && !attributes.sourceURLIsSet() && item.URL()) attributes.setSourceURL(url);

    // The service refuses a whole note for a title or tag name outside its rules: both are made to fit. The heading
    // of the content keeps the page's whole title.
    const std::string title = nonEmpty(item.title());
    std::string noteTitle = noteSvcTitle(title);
    if (noteTitle.empty() && note.titleIsSet()) noteTitle = noteSvcTitle(nonEmpty(note.title()));
    note.setTitle(noteTitle.empty() ? ShareLocalizedString("Untitled") : noteTitle);
    const bool hasTitle = !noteSvcTitle(title).empty();

    if (note.tagNamesIsSet() && note.tagNames()) {
        note.setTagNames(noteSvcTagNames(*note.tagNames()));
    } else if (!note.tagNamesIsSet() && item.tags()) {
        auto names = noteSvcTagNames(tagNames(*item.tags()));
        if (!names.empty()) note.setTagNames(std::move(names));
    }

    if (!note.contentIsSet()) {
        std::string content = noteHeader();
        if (!url.empty()) {
            if (hasTitle)
                content += "<h1><a href=\"" + markupEscaped(url) + "\">" + markupEscaped(title) + "</a></h1>";
            content += "<p><a href=\"" + markupEscaped(url) + "\">" + markupEscaped(url) + "</a></p>";
            attributes.setSourceURL(url);
        } else if (hasTitle) {
            content += "<h1>" + markupEscaped(title) + "</h1>";
        }
        if (const std::string text = nonEmpty(item.text()); !text.empty()) content += "<p>" + markupEscaped(text) + "</p>";
        if (item.image()) {
            NoteSvcResource resource = resourceOf(item.image()->jpegData(0.6), "image/jpeg");
            const Size size = item.image()->size();
            content += "<p>" +
                       enMediaTag(resource, static_cast<float>(size.width), static_cast<float>(size.height)) + "</p>";
            resources.push_back(std::move(resource));
        }
        if (item.data()) {
            NoteSvcResource resource = resourceOf(*item.data(), nonEmpty(item.mimeType()));
            content += "<p>" + enMediaTag(resource, 0, 0) + "</p>";
            resources.push_back(std::move(resource));
        }
        content += "</en-note>";
        note.setContent(content);
    }

    for (NoteSvcResource& resource : resources) {
        if (resource.dataIsSet() || !resource.attributesIsSet() || !resource.attributes()) continue;
        const std::string source = nonEmpty(resource.attributes()->sourceURL());
        if (source.empty() || resource.mime() != std::optional<std::string>("image/jpeg")) continue;
        auto bytes = fetchImageBytes(source);
        if (!bytes) continue;
        auto image = Image::imageWithData(*bytes);
        if (!image) continue;
        const NoteSvcData data = dataOf(*bytes);
        resource.setData(data);
        resource.setRecognition(data);
        std::string content = nonEmpty(note.content());
        const Size size = image->size();
        content = replaceAll(std::move(content), "<img src=\"" + source + "\" />",
                             enMediaTag(resource, static_cast<float>(size.width), static_cast<float>(size.height)));
        note.setContent(content);
    }

    note.setResources(std::move(resources));
    note.setAttributes(attributes);
    return note;
}

std::optional<Data> ShareEvernote::fetchImageBytes(const std::string& url) {
    // Never a local file or another scheme: the bytes would be uploaded to the service.
    if (!(url.starts_with("http://") || url.starts_with("https://"))) return std::nullopt;
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    if (!curl) return std::nullopt;
    Data body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // The browser's own user agent, as every request of its own carries.
    const std::string agent = HttpRequest::defaultUserAgentString();
    if (!agent.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(kImageFetchTimeoutSeconds * 1000));
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(NoteSvcLimitsConstants::NOTESVC_RESOURCE_SIZE_MAX_FREE()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collectBounded);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    long status = 0;
    const bool ok = curl_easy_perform(curl) == CURLE_OK &&
                    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status >= 200 &&
                    status < 300;
    curl_easy_cleanup(curl);
    if (!ok) return std::nullopt;
    return body;
}

void registerNoteSharers() {
    SharerRegistry::registerSharer(ShareEvernote::kClassName, [] { return std::make_shared<ShareEvernote>(); });
}

}  // namespace quiven
