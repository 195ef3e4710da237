#include "notesvc/schema/UserStoreTypes.h"

namespace quiven::notesvc {

NOTESVC_DEFINE_RECORD(NoteSvcPublicUserInfo, "PublicUserInfo", Plain, NOTESVC_PUBLIC_USER_INFO_FIELDS)
NOTESVC_DEFINE_RECORD(NoteSvcAuthenticationResult, "AuthenticationResult", Plain,
                      NOTESVC_AUTHENTICATION_RESULT_FIELDS)

}  // namespace quiven::notesvc
