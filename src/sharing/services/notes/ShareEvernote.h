#pragma once
// The note service in the share menu: a page, a text, an image or a file saved as a note in the user's account.
// The login is proved against the service (version check, then sign-in) on a worker before it is kept; every
// save signs in again on a worker of its own, finds the default notebook, writes the note's markup and creates
// the note, and hands exactly one outcome back to the main thread.

#include <optional>
#include <string>
#include <vector>

#include "notesvc/schema/Types.h"
#include "notesvc/schema/UserStoreTypes.h"
#include "sharing/core/Sharer.h"

namespace quiven {

namespace notesvc {
class NoteSvcNoteStoreClient;
}

// An item that brings a prepared note: its fields are the starting point of the note saved.
class ShareEvernoteItem : public ShareItem {
public:
    ShareEvernoteItem() = default;
    explicit ShareEvernoteItem(ShareItem item, NoteSvcNote note = {}) : ShareItem(std::move(item)), note(std::move(note)) {}
    NoteSvcNote note;
};

class ShareEvernote : public Sharer {
public:
    static constexpr const char* kClassName = "ShareEvernote";
    static constexpr const char* kClientName = "Sharing NoteSvc";
    // Prepared images are fetched with these bounds.
    static constexpr double kImageFetchTimeoutSeconds = 30;

    ShareEvernote() : Sharer(kClassName) {}

    // Shares a prepared note.
    static std::shared_ptr<ShareEvernote> shareEvernoteItem(const ShareEvernoteItem& item);

    std::string sharerTitle() const override { return "Evernote"; }
    std::vector<std::pair<std::string, std::string>> serviceAddresses() const override;
    bool canShareURL() const override { return true; }
    bool canShareImage() const override { return true; }
    bool canShareText() const override { return true; }
    bool canShareFile() const override { return true; }
    bool requiresAuthentication() const override { return true; }
    bool canShare() const override { return true; }
    std::vector<ShareFormFieldSettings> authorizationFormFields() const override;
    std::optional<std::string> authorizationFormCaption() const override;

    std::optional<std::vector<ShareFormFieldSettings>> shareFormFieldsForType(ShareType type) override;
    void shareFormValidate(ShareFormController& form) override;

    // Sign-in check: the progress display, then a worker; the outcome reaches authFinished on the main thread.
    void authorizationFormValidate(ShareFormController& form) override;
    // The check's outcome: none when the login is proved, else the alert's title and message. Nothing is shown when
    // the form was cancelled meanwhile.
    struct SignInFailure {
        std::string title, message;
    };
    void authFinished(const std::optional<SignInFailure>& failure);
    // Proves the login with the service (any thread): none when it holds, else what the user is told.
    static std::optional<SignInFailure> checkSignIn(const std::string& username, const std::string& password);

    // The service's answer to a sign-in, or none when it refuses this client's protocol version. Throws whatever
    // the calls throw. Any thread.
    static std::optional<NoteSvcAuthenticationResult> getAuthenticationResult(const std::string& username,
                                                                               const std::string& password);

    bool send() override;

    // What one save ends with.
    struct SendOutcome {
        bool success = false;
        std::string errorMessage;
        bool shouldRelogin = false;
    };
    void sendFinished(const SendOutcome& outcome);
    // The generic failure (the sharer's own text, no relogin).
    void sendFinished(bool ok);

    // The save itself, on the calling thread: sign-in, notebook, note, createNote. Never throws.
    static SendOutcome saveNote(const ShareItem& item, std::optional<NoteSvcNote> prepared, const std::string& username,
                                const std::string& password);
    // The text and relogin flag of a user error code.
    static SendOutcome userErrorOutcome(long errorCode, const std::string& parameter);

    // Pieces of the note markup.
    static std::string noteHeader();
    static std::string enMediaTag(const NoteSvcResource& resource, float width, float height);
    // The first notebook the service lists as the default one.
    static std::optional<NoteSvcNotebook> defaultNoteBook(notesvc::NoteSvcNoteStoreClient& noteStore,
                                                          const std::string& authToken);
    // The note as it will be created from the item and the prepared note (content, title, tags, resources,
    // attributes; not the notebook or the creation time). Fetches prepared images.
    static NoteSvcNote composeNote(const ShareItem& item, std::optional<NoteSvcNote> prepared);
    // Tag names of the tags field: split at blanks, empty names dropped.
    static std::vector<std::string> tagNames(const std::string& tags);
    // The bytes at an http or https address (bounded in time and size); none for any other address or failure.
    static std::optional<Data> fetchImageBytes(const std::string& url);

private:
    std::optional<NoteSvcNote> preparedNote_;
};

// Registers the note service's sharer with the sharer registry.
void registerNoteSharers();

}  // namespace quiven
