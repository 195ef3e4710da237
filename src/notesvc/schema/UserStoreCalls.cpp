#include "notesvc/schema/UserStoreCalls.h"

namespace quiven::notesvc {

#define NOTESVC_US_DEFINE_(op, Op) NOTESVC_DEFINE_CALL_RECORDS_(US_, op, Op)
NOTESVC_USER_STORE_OPERATIONS(NOTESVC_US_DEFINE_)

}  // namespace quiven::notesvc
