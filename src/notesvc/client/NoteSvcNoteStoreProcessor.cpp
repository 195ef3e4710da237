/*
 * Builds the NoteStore name-to-handler table and defines each process_op, which reads the
 * arguments and answers through the implementation.
 */
#include "notesvc/client/NoteSvcNoteStoreProcessor.h"

namespace quiven::notesvc {

// The key is the operation name as sent in the call header.
#define NOTESVC_NSENTRY_(op, Op) {#op, &NoteSvcNoteStoreProcessor::process_##op},
NoteSvcNoteStoreProcessor::NoteSvcNoteStoreProcessor(std::shared_ptr<NoteSvcNoteStore> service)
    : OperationProcessor(std::move(service), {NOTESVC_NOTE_STORE_OPERATIONS(NOTESVC_NSENTRY_)}) {}
#undef NOTESVC_NSENTRY_

#define NOTESVC_NSHANDLER_(op, Op) NOTESVC_HANDLER_DEFINE_(NoteSvcNoteStoreProcessor, noteStoreOperations, NS_, op, Op)
NOTESVC_NOTE_STORE_OPERATIONS(NOTESVC_NSHANDLER_)

}  // namespace quiven::notesvc
