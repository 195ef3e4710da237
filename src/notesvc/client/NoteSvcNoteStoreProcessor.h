#pragma once
// The answering side of the note service's NoteStore (notebooks, tags, notes, resources, sharing): decodes one incoming
// call, runs the matching operation of an implementation and writes the reply. A declared service exception thrown by
// the implementation travels back in its result field; any other exception becomes an "internal error" application
// exception. A call to an unknown operation is answered with "Invalid method name: '<name>'".

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include <thrift/TProcessor.h>

#include "notesvc/client/NoteSvcNoteStore.h"

namespace quiven {
namespace notesvc {

class NoteSvcNoteStoreProcessor final : public apache::thrift::TProcessor {
public:
    explicit NoteSvcNoteStoreProcessor(std::shared_ptr<NoteSvcNoteStore> service);

    // Handles exactly one call and returns true. Malformed input and transport failures are thrown.
    bool processOnInputProtocol(TProtocol& in, TProtocol& out);
    bool process(std::shared_ptr<TProtocol> in, std::shared_ptr<TProtocol> out, void*) override {
        return processOnInputProtocol(*in, *out);
    }

    const std::shared_ptr<NoteSvcNoteStore>& service() const { return mService; }

    NOTESVC_NOTE_STORE_OPERATIONS(NOTESVC_HANDLER_DECL_)

private:
    using Handler = void (NoteSvcNoteStoreProcessor::*)(std::int32_t, TProtocol&, TProtocol&);
    std::shared_ptr<NoteSvcNoteStore> mService;
    std::unordered_map<std::string, Handler> mMethodMap;
};

}  // namespace notesvc
using notesvc::NoteSvcNoteStoreProcessor;
}  // namespace quiven
