/*
 * Builds the UserStore name-to-handler table and defines each process_op, which reads the
 * arguments and answers through the implementation.
 */
#include "notesvc/client/NoteSvcUserStoreProcessor.h"

namespace quiven::notesvc {

// The key is the operation name as sent in the call header.
#define NOTESVC_USENTRY_(op, Op) {#op, &NoteSvcUserStoreProcessor::process_##op},
NoteSvcUserStoreProcessor::NoteSvcUserStoreProcessor(std::shared_ptr<NoteSvcUserStore> service)
    : OperationProcessor(std::move(service), {NOTESVC_USER_STORE_OPERATIONS(NOTESVC_USENTRY_)}) {}
#undef NOTESVC_USENTRY_

#define NOTESVC_USHANDLER_(op, Op) NOTESVC_HANDLER_DEFINE_(NoteSvcUserStoreProcessor, userStoreOperations, US_, op, Op)
NOTESVC_USER_STORE_OPERATIONS(NOTESVC_USHANDLER_)

}  // namespace quiven::notesvc
