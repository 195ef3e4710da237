#pragma once
// Values typed into web forms and HTTP logins, one opaque string per key. The keys are listed in the table
// "formFields"; the values live only in the keychain. An HTTP login's key is "HTAUTH:" and the site's base address;
// its value is "<user>{{CHUNK}}<password>".

#include <optional>
#include <string>
#include <vector>

#include "DataBase.h"

namespace quiven {

class FormFields : public DataBase {
public:
    static constexpr const char* kKeychainService = "271846305.com.brammelkorn.quivenbrowser.GenericKeychain";

    static std::string htAuthPrefix() { return "HTAUTH:"; }

    static bool initialCreate();
    // The keys that are HTTP logins (true) or page forms (false), sorted.
    static std::vector<std::string> getInitialDataToDisplay(bool httpLogins);
    // Keys never keep a query part or a user name and password written into the address.
    // The stored value of a key; nullopt when none is listed.
    static std::optional<std::string> fieldsForPath(const std::string& key);
    // Lists the key and stores the value in the keychain, replacing an earlier one.
    static bool addField(const std::string& key, const std::string& value);
    // Removes the key and its keychain value.
    static bool deletePath(const std::string& key);
    // Removes every key and their keychain values, HTTP logins included: every value the keychain keeps for us, also
    // one whose key a damaged list no longer reads. False when the keychain refused (the keys then stay listed) or the
    // keys could not be removed. The log is emptied after (DataBase::emptyLog), so that no earlier frame holds a key.
    static bool clearFields();
};

}  // namespace quiven
