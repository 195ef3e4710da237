/*
 * Expands the note store operation list into the definitions of both call records.
 */
#include "notesvc/schema/NoteStoreCalls.h"

namespace quiven::notesvc {

#define NOTESVC_NS_DEFINE_(op, Op) NOTESVC_DEFINE_CALL_RECORDS_(NS_, op, Op)
NOTESVC_NOTE_STORE_OPERATIONS(NOTESVC_NS_DEFINE_)

}  // namespace quiven::notesvc
