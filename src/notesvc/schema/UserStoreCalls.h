#pragma once
// The call records of the user store's five operations.

#include "notesvc/schema/CallRecords.h"
#include "notesvc/schema/UserStoreTypes.h"

// Operations in interface order: OP(operation, Operation).
#define NOTESVC_USER_STORE_OPERATIONS(OP)          \
    OP(checkVersion, CheckVersion)                 \
    OP(authenticate, Authenticate)                 \
    OP(refreshAuthentication, RefreshAuthentication) \
    OP(getUser, GetUser)                           \
    OP(getPublicUserInfo, GetPublicUserInfo)

#define US_ARGS_checkVersion(F)                                     \
    F(1, clientName, ClientName, String)                            \
    F(2, noteSvcVersionMajor, NoteSvcVersionMajor, I16)             \
    F(3, noteSvcVersionMinor, NoteSvcVersionMinor, I16)
#define US_RESULT_checkVersion(F) F(0, success, Success, Bool)

#define US_ARGS_authenticate(F)                         \
    F(1, username, Username, String)                    \
    F(2, password, Password, Secret)                    \
    F(3, consumerKey, ConsumerKey, String)              \
    F(4, consumerSecret, ConsumerSecret, Secret)
#define US_RESULT_authenticate(F) F(0, success, Success, Struct<NoteSvcAuthenticationResult>) NOTESVC_US_(F)

#define US_ARGS_refreshAuthentication(F) NOTESVC_TOKEN_(F)
#define US_RESULT_refreshAuthentication(F) F(0, success, Success, Struct<NoteSvcAuthenticationResult>) NOTESVC_US_(F)

#define US_ARGS_getUser(F) NOTESVC_TOKEN_(F)
#define US_RESULT_getUser(F) F(0, success, Success, Struct<NoteSvcUser>) NOTESVC_US_(F)

#define US_ARGS_getPublicUserInfo(F) F(1, username, Username, String)
#define US_RESULT_getPublicUserInfo(F)                      \
    F(0, success, Success, Struct<NoteSvcPublicUserInfo>)   \
    NOTESVC_NOT_FOUND_EXC_(F, 1) NOTESVC_SYSTEM_EXC_(F, 2) NOTESVC_USER_EXC_(F, 3)

namespace quiven {
#define NOTESVC_US_CALL_RECORDS_(op, Op) NOTESVC_CALL_RECORDS_(US_, op, Op)
NOTESVC_USER_STORE_OPERATIONS(NOTESVC_US_CALL_RECORDS_)
}  // namespace quiven
