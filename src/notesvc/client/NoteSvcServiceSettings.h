#pragma once
// Where the note service is: two user settings, with defaults used while they are absent. An empty address is
// kept as set (every call to it then fails); tests point both at 127.0.0.1.

#include <string>

namespace quiven {

struct NoteSvcServiceSettings {
    // The UserStore endpoint (version check and sign-in).
    static constexpr const char* kUserStoreURLKey = "NoteSvcUserStoreURL";
    // The NoteStore endpoint is this prefix followed by the user's shard id (noteStoreURL).
    static constexpr const char* kNoteStoreURLBaseKey = "NoteSvcNoteStoreURLBase";

    static constexpr const char* kDefaultUserStoreURL = "https://notesvc.quiven.invalid/notesvc/user";
    static constexpr const char* kDefaultNoteStoreURLBase = "https://notesvc.quiven.invalid/notesvc/note/";

    // This program's consumer pair for sign-in, and the host named in a note's document type. No key is built in:
    // while the pair is absent it is empty and the service refuses the sign-in.
    static constexpr const char* kConsumerKeyKey = "NoteSvcConsumerKey";
    static constexpr const char* kConsumerSecretKey = "NoteSvcConsumerSecret";
    static constexpr const char* kXMLHostKey = "NoteSvcXMLHost";
    static constexpr const char* kDefaultXMLHost = "xml.notesvc.quiven.invalid";
    // The web site new users are sent to (the login form's caption).
    static constexpr const char* kWebSiteKey = "NoteSvcWebSite";
    static constexpr const char* kDefaultWebSite = "notesvc.quiven.invalid";

    static std::string userStoreURL();
    static std::string noteStoreURLBase();
    // The base followed by the shard id as one path segment: the id comes from the service's reply, and a "/", "?"
    // or ".." in it must not send the token to another address.
    static std::string noteStoreURL(const std::string& shardId);
    static std::string consumerKey();
    static std::string consumerSecret();
    static std::string xmlHost();
    static std::string webSite();
};

}  // namespace quiven
