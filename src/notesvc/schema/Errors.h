#pragma once
// The three service exceptions. Result records carry them as fields; the client throws the one that is set.

#include "notesvc/schema/Record.h"

namespace quiven {

#define NOTESVC_USER_EXCEPTION_FIELDS(F) \
    F(1, errorCode, ErrorCode, Enum)     \
    F(2, parameter, Parameter, String)
NOTESVC_EXCEPTION(NoteSvcUserException, NOTESVC_USER_EXCEPTION_FIELDS)

#define NOTESVC_SYSTEM_EXCEPTION_FIELDS(F) \
    F(1, errorCode, ErrorCode, Enum)       \
    F(2, message, Message, String)
NOTESVC_EXCEPTION(NoteSvcSystemException, NOTESVC_SYSTEM_EXCEPTION_FIELDS)

#define NOTESVC_NOT_FOUND_EXCEPTION_FIELDS(F) \
    F(1, identifier, Identifier, String)      \
    F(2, key, Key, String)
NOTESVC_EXCEPTION(NoteSvcNotFoundException, NOTESVC_NOT_FOUND_EXCEPTION_FIELDS)

}  // namespace quiven
