/*
 * Expands the shared client macro once per NoteStore operation, defining op, send_op and recv_op.
 */
#include "notesvc/client/NoteSvcNoteStoreClient.h"

namespace quiven::notesvc {

#define NOTESVC_NSCLIENT_DEFINE_(op, Op) \
    NOTESVC_CLIENT_DEFINE_(NoteSvcNoteStoreClient, noteStoreOperations, NS_, op, Op)
NOTESVC_NOTE_STORE_OPERATIONS(NOTESVC_NSCLIENT_DEFINE_)

}  // namespace quiven::notesvc
