#include "notesvc/client/NoteSvcUserStoreProcessor.h"

namespace quiven::notesvc {

NoteSvcUserStoreProcessor::NoteSvcUserStoreProcessor(std::shared_ptr<NoteSvcUserStore> service)
    : mService(std::move(service)) {
#define NOTESVC_USREGISTER_(op, Op) mMethodMap.emplace(#op, &NoteSvcUserStoreProcessor::process_##op);
    NOTESVC_USER_STORE_OPERATIONS(NOTESVC_USREGISTER_)
#undef NOTESVC_USREGISTER_
}

bool NoteSvcUserStoreProcessor::processOnInputProtocol(TProtocol& in, TProtocol& out) {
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

#define NOTESVC_USHANDLER_(op, Op) NOTESVC_HANDLER_DEFINE_(NoteSvcUserStoreProcessor, userStoreOperations, US_, op, Op)
NOTESVC_USER_STORE_OPERATIONS(NOTESVC_USHANDLER_)

}  // namespace quiven::notesvc
