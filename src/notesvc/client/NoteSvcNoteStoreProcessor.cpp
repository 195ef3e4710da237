#include "notesvc/client/NoteSvcNoteStoreProcessor.h"

namespace quiven::notesvc {

NoteSvcNoteStoreProcessor::NoteSvcNoteStoreProcessor(std::shared_ptr<NoteSvcNoteStore> service)
    : mService(std::move(service)) {
#define NOTESVC_NSREGISTER_(op, Op) mMethodMap.emplace(#op, &NoteSvcNoteStoreProcessor::process_##op);
    NOTESVC_NOTE_STORE_OPERATIONS(NOTESVC_NSREGISTER_)
#undef NOTESVC_NSREGISTER_
}

bool NoteSvcNoteStoreProcessor::processOnInputProtocol(TProtocol& in, TProtocol& out) {
    std::string name;
    TMessageType type;  // not examined: any type is processed as a call
    std::int32_t seqid = 0;
    in.readMessageBegin(name, type, seqid);
    auto handler = mMethodMap.find(name);
    if (handler == mMethodMap.end())
        answerUnknownMethod(name, seqid, in, out);
    else
        (this->*handler->second)(seqid, in, out);
    return true;
}

#define NOTESVC_NSHANDLER_(op, Op) NOTESVC_HANDLER_DEFINE_(NoteSvcNoteStoreProcessor, noteStoreOperations, NS_, op, Op)
NOTESVC_NOTE_STORE_OPERATIONS(NOTESVC_NSHANDLER_)

}  // namespace quiven::notesvc
