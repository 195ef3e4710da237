#pragma once
// A mail with a subject, a body and attachments, handed to the desktop's mail program: through "xdg-email" when it is
// installed (it passes attachments on), else as a mailto: address to the program registered for mailto:.
// Nothing goes through a shell: arguments are passed as they are.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quiven {

class MailComposer {
public:
    struct Attachment {
        std::string path;
        std::string mimeType;
        std::string fileName;
    };

    // True when some program can take a mail.
    static bool canSendMail();
    // A new folder of its own under tmp for one mail's attachments, so a file keeps its name and outlives the
    // hand-over (the mail program may read it much later; folders older than a day go when the next is made).
    static std::optional<std::filesystem::path> attachmentFolder();
    // The longest mail handed over with its body inline. Everything travels as one program argument (128 KiB at
    // most) that the desktop's handler may escape once more, so a longer text belongs in an attachment.
    static constexpr std::size_t kLongestInlineMail = 32 * 1024;
    bool fitsInline() const { return mailtoURL().size() <= kLongestInlineMail; }

    void setToRecipients(std::vector<std::string> recipients) { to_ = std::move(recipients); }
    const std::vector<std::string>& toRecipients() const { return to_; }
    void setSubject(const std::string& subject) { subject_ = subject; }
    const std::string& subject() const { return subject_; }
    void setMessageBody(const std::string& body) { body_ = body; }
    const std::string& messageBody() const { return body_; }
    void addAttachment(const std::string& path, const std::string& mimeType, const std::string& fileName);
    const std::vector<Attachment>& attachments() const { return attachments_; }

    // The mailto: form of the mail (attachments as "attach" parameters holding file addresses).
    std::string mailtoURL() const;
    // Hands the mail over; false when no program could take it. xdg-email tells only by its exit status that it
    // found no mail program: `failed` then runs on the main thread, later.
    bool send(std::function<void()> failed = {}) const;
    // Whether attachments reach the mail program: xdg-email passes them on, while many programs ignore the
    // "attach" of a mailto: address.
    static bool canAttach();

private:
    std::vector<std::string> to_;
    std::string subject_;
    std::string body_;
    std::vector<Attachment> attachments_;
};

}  // namespace quiven
