/*
 * Expands the shared client macro once per UserStore operation, defining op, send_op and recv_op.
 */
#include "notesvc/client/NoteSvcUserStoreClient.h"

namespace quiven::notesvc {

#define NOTESVC_USCLIENT_DEFINE_(op, Op) \
    NOTESVC_CLIENT_DEFINE_(NoteSvcUserStoreClient, userStoreOperations, US_, op, Op)
NOTESVC_USER_STORE_OPERATIONS(NOTESVC_USCLIENT_DEFINE_)

}  // namespace quiven::notesvc
