/*
 * Defines the note store records declared in NoteStoreTypes.h from the very field-list macros
 * those declarations expand. Each gets a name string without the NoteSvc prefix and the Plain
 * kind, unlike the Exception kind the service exceptions use.
 */
#include "notesvc/schema/NoteStoreTypes.h"

namespace quiven::notesvc {

NOTESVC_DEFINE_RECORD(NoteSvcSyncState, "SyncState", Plain, NOTESVC_SYNC_STATE_FIELDS)
NOTESVC_DEFINE_RECORD(NoteSvcSyncChunk, "SyncChunk", Plain, NOTESVC_SYNC_CHUNK_FIELDS)
NOTESVC_DEFINE_RECORD(NoteSvcNoteFilter, "NoteFilter", Plain, NOTESVC_NOTE_FILTER_FIELDS)
NOTESVC_DEFINE_RECORD(NoteSvcNoteList, "NoteList", Plain, NOTESVC_NOTE_LIST_FIELDS)
NOTESVC_DEFINE_RECORD(NoteSvcNoteCollectionCounts, "NoteCollectionCounts", Plain,
                      NOTESVC_NOTE_COLLECTION_COUNTS_FIELDS)
NOTESVC_DEFINE_RECORD(NoteSvcAdImpressions, "AdImpressions", Plain, NOTESVC_AD_IMPRESSIONS_FIELDS)
NOTESVC_DEFINE_RECORD(NoteSvcAdParameters, "AdParameters", Plain, NOTESVC_AD_PARAMETERS_FIELDS)
NOTESVC_DEFINE_RECORD(NoteSvcNoteEmailParameters, "NoteEmailParameters", Plain, NOTESVC_NOTE_EMAIL_PARAMETERS_FIELDS)
NOTESVC_DEFINE_RECORD(NoteSvcNoteVersionId, "NoteVersionId", Plain, NOTESVC_NOTE_VERSION_ID_FIELDS)

}  // namespace quiven::notesvc
