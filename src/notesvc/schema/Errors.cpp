/*
 * Defines the three service exception records from the same field lists Errors.h declares them
 * with, each with a name string and the Exception kind.
 */
#include "notesvc/schema/Errors.h"

namespace quiven::notesvc {

NOTESVC_DEFINE_RECORD(NoteSvcUserException, "NoteSvcUserException", Exception, NOTESVC_USER_EXCEPTION_FIELDS)
NOTESVC_DEFINE_RECORD(NoteSvcSystemException, "NoteSvcSystemException", Exception, NOTESVC_SYSTEM_EXCEPTION_FIELDS)
NOTESVC_DEFINE_RECORD(NoteSvcNotFoundException, "NoteSvcNotFoundException", Exception,
                      NOTESVC_NOT_FOUND_EXCEPTION_FIELDS)

}  // namespace quiven::notesvc
