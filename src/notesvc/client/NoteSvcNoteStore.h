#pragma once
// The fifty-six operations of the note service's NoteStore (notebooks, tags, notes, resources, sharing), in the
// service's operation order. Both the client and the implementations that a processor answers for implement this
// interface. Every failure is thrown: the declared service exceptions as decoded, Thrift's transport, protocol and
// application exceptions otherwise.

#include "notesvc/client/ServiceCall.h"
#include "notesvc/schema/NoteStoreCalls.h"

namespace quiven {
namespace notesvc {

class NoteSvcNoteStore {
public:
    virtual ~NoteSvcNoteStore() = default;

#define NOTESVC_NSINTERFACE_(op, Op) NOTESVC_INTERFACE_OP_(NS_, op, Op)
    NOTESVC_NOTE_STORE_OPERATIONS(NOTESVC_NSINTERFACE_)
#undef NOTESVC_NSINTERFACE_
};

}  // namespace notesvc
using notesvc::NoteSvcNoteStore;
}  // namespace quiven
