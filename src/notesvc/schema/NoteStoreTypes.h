/*
 * Declares the note store's own records. Each record is a field-list macro of F(id, name, Name,
 * Kind) entries; NOTESVC_RECORD expands it here into a declaration, and NoteStoreTypes.cpp expands
 * the same macro into the definition, so one edit to a list changes both. Records nest other
 * records through Struct<...> and List<...>, reusing the note, notebook, tag, search and resource
 * records from Types.h. The two aliases give a string-to-I32 map and a string-to-string map.
 */
#pragma once
// The note store's own records: sync state and chunks, the note filter and its answers, ad parameters, mail
// parameters and note versions.

#include "notesvc/schema/Types.h"

namespace quiven {

namespace notesvc {
using StringCounts = Map<String, I32>;
using StringMap = Map<String, String>;
}  // namespace notesvc

// Field ids run 1 to 4 here, but they need not be contiguous: the ad parameters list uses only 2,
// 4, 5 and 6. Each entry carries its id explicitly, so reordering lines does not renumber fields,
// while changing an id or a kind such as I64 or I32 changes that field everywhere the list is
// expanded.
#define NOTESVC_SYNC_STATE_FIELDS(F)               \
    F(1, currentTime, CurrentTime, I64)            \
    F(2, fullSyncBefore, FullSyncBefore, I64)      \
    F(3, updateCount, UpdateCount, I32)            \
    F(4, uploaded, Uploaded, I64)
// NoteStoreTypes.cpp passes the same list macro to NOTESVC_DEFINE_RECORD under the name string
// "SyncState", so renaming the list needs both places changed. The sync chunk below holds whole
// lists of records at ids 4 to 8 and four List<String> expunged fields at ids 9 to 12.
NOTESVC_RECORD(NoteSvcSyncState, NOTESVC_SYNC_STATE_FIELDS)

#define NOTESVC_SYNC_CHUNK_FIELDS(F)                                    \
    F(1, currentTime, CurrentTime, I64)                                 \
    F(2, chunkHighUSN, ChunkHighUSN, I32)                               \
    F(3, updateCount, UpdateCount, I32)                                 \
    F(4, notes, Notes, List<Struct<NoteSvcNote>>)                       \
    F(5, notebooks, Notebooks, List<Struct<NoteSvcNotebook>>)           \
    F(6, tags, Tags, List<Struct<NoteSvcTag>>)                          \
    F(7, searches, Searches, List<Struct<NoteSvcSavedSearch>>)          \
    F(8, resources, Resources, List<Struct<NoteSvcResource>>)           \
    F(9, expungedNotes, ExpungedNotes, List<String>)                    \
    F(10, expungedNotebooks, ExpungedNotebooks, List<String>)           \
    F(11, expungedTags, ExpungedTags, List<String>)                     \
    F(12, expungedSearches, ExpungedSearches, List<String>)
NOTESVC_RECORD(NoteSvcSyncChunk, NOTESVC_SYNC_CHUNK_FIELDS)

// Unlike the enumerations of the other records, `order` here is archived as a plain 32-bit integer.
#define NOTESVC_NOTE_FILTER_FIELDS(F)              \
    F(1, order, Order, I32)                        \
    F(2, ascending, Ascending, Bool)               \
    F(3, words, Words, String)                     \
    F(4, notebookGuid, NotebookGuid, String)       \
    F(5, tagGuids, TagGuids, List<String>)         \
    F(6, timeZone, TimeZone, String)               \
    F(7, inactive, Inactive, Bool)
NOTESVC_RECORD(NoteSvcNoteFilter, NOTESVC_NOTE_FILTER_FIELDS)

#define NOTESVC_NOTE_LIST_FIELDS(F)                        \
    F(1, startIndex, StartIndex, I32)                      \
    F(2, totalNotes, TotalNotes, I32)                      \
    F(3, notes, Notes, List<Struct<NoteSvcNote>>)          \
    F(4, stoppedWords, StoppedWords, List<String>)         \
    F(5, searchedWords, SearchedWords, List<String>)
NOTESVC_RECORD(NoteSvcNoteList, NOTESVC_NOTE_LIST_FIELDS)

#define NOTESVC_NOTE_COLLECTION_COUNTS_FIELDS(F)           \
    F(1, notebookCounts, NotebookCounts, StringCounts)     \
    F(2, tagCounts, TagCounts, StringCounts)               \
    F(3, trashCount, TrashCount, I32)
NOTESVC_RECORD(NoteSvcNoteCollectionCounts, NOTESVC_NOTE_COLLECTION_COUNTS_FIELDS)

#define NOTESVC_AD_IMPRESSIONS_FIELDS(F)               \
    F(1, adId, AdId, I32)                              \
    F(2, impressionCount, ImpressionCount, I32)        \
    F(3, impressionTime, ImpressionTime, I32)
NOTESVC_RECORD(NoteSvcAdImpressions, NOTESVC_AD_IMPRESSIONS_FIELDS)

#define NOTESVC_AD_PARAMETERS_FIELDS(F)                                \
    F(2, clientLanguage, ClientLanguage, String)                       \
    F(4, impressions, Impressions, List<Struct<NoteSvcAdImpressions>>) \
    F(5, supportHtml, SupportHtml, Bool)                               \
    F(6, clientProperties, ClientProperties, StringMap)
NOTESVC_RECORD(NoteSvcAdParameters, NOTESVC_AD_PARAMETERS_FIELDS)

#define NOTESVC_NOTE_EMAIL_PARAMETERS_FIELDS(F)        \
    F(1, guid, Guid, String)                           \
    F(2, note, Note, Struct<NoteSvcNote>)              \
    F(3, toAddresses, ToAddresses, List<String>)       \
    F(4, ccAddresses, CcAddresses, List<String>)       \
    F(5, subject, Subject, String)                     \
    F(6, message, Message, String)
NOTESVC_RECORD(NoteSvcNoteEmailParameters, NOTESVC_NOTE_EMAIL_PARAMETERS_FIELDS)

#define NOTESVC_NOTE_VERSION_ID_FIELDS(F)                  \
    F(1, updateSequenceNum, UpdateSequenceNum, I32)        \
    F(2, updated, Updated, I64)                            \
    F(3, saved, Saved, I64)                                \
    F(4, title, Title, String)
NOTESVC_RECORD(NoteSvcNoteVersionId, NOTESVC_NOTE_VERSION_ID_FIELDS)

}  // namespace quiven
