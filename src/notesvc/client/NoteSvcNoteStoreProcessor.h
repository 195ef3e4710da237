#pragma once
// The answering side of the note service's NoteStore (notebooks, tags, notes, resources, sharing): decodes one incoming
// call, runs the matching operation of an implementation and writes the reply. A declared service exception thrown by
// the implementation travels back in its result field; any other exception becomes an "internal error" application
// exception. A call to an unknown operation is answered with "Invalid method name: '<name>'".

#include <memory>

#include "notesvc/client/NoteSvcNoteStore.h"
#include "notesvc/client/OperationProcessor.h"

namespace quiven {
namespace notesvc {

class NoteSvcNoteStoreProcessor final : public OperationProcessor<NoteSvcNoteStoreProcessor, NoteSvcNoteStore> {
public:
    explicit NoteSvcNoteStoreProcessor(std::shared_ptr<NoteSvcNoteStore> service);

    NOTESVC_NOTE_STORE_OPERATIONS(NOTESVC_HANDLER_DECL_)
};

}  // namespace notesvc
using notesvc::NoteSvcNoteStoreProcessor;
}  // namespace quiven
