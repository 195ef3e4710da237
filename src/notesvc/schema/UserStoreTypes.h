#pragma once
// The user store's records and the protocol version a client announces.

#include <cstdint>

#include "notesvc/schema/Types.h"

namespace quiven {

#define NOTESVC_PUBLIC_USER_INFO_FIELDS(F)     \
    F(1, userId, UserId, I32)                  \
    F(2, shardId, ShardId, String)             \
    F(3, privilege, Privilege, Enum)           \
    F(4, username, Username, String)
NOTESVC_RECORD(NoteSvcPublicUserInfo, NOTESVC_PUBLIC_USER_INFO_FIELDS)

#define NOTESVC_AUTHENTICATION_RESULT_FIELDS(F)                     \
    F(1, currentTime, CurrentTime, I64)                             \
    F(2, authenticationToken, AuthenticationToken, Secret)          \
    F(3, expiration, Expiration, I64)                               \
    F(4, user, User, Struct<NoteSvcUser>)                           \
    F(5, publicUserInfo, PublicUserInfo, Struct<NoteSvcPublicUserInfo>)
NOTESVC_RECORD(NoteSvcAuthenticationResult, NOTESVC_AUTHENTICATION_RESULT_FIELDS)

struct NoteSvcUserStoreConstants {
    static constexpr std::int16_t NOTESVC_VERSION_MAJOR() { return 1; }
    static constexpr std::int16_t NOTESVC_VERSION_MINOR() { return 16; }
};

}  // namespace quiven
