#include "OARequestParameter.h"

#include "sharing/core/URLEncoding.h"

namespace quiven {

std::string OARequestParameter::URLEncodedName() const { return URLEncodedString(name_); }
std::string OARequestParameter::URLEncodedValue() const { return URLEncodedString(value_); }
std::string OARequestParameter::URLEncodedNameValuePair() const { return URLEncodedName() + "=" + URLEncodedValue(); }

}  // namespace quiven
