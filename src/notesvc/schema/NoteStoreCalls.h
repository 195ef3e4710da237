/*
 * Declares an argument record and a result record for every note store operation.
 * NOTESVC_NOTE_STORE_OPERATIONS names each operation in two spellings and passes it to a macro.
 * NOTESVC_CALL_RECORDS_ with the NS_ prefix pastes those spellings into NS_ARGS_op and
 * NS_RESULT_op, the field lists below, so this header declares and NoteStoreCalls.cpp defines from
 * one list. Most argument lists open with the token at id 1, and most results hold success at id 0
 * followed by one of three fixed exception groups. A new operation needs its list entry and both
 * field-list macros, or the expansion names a macro that does not exist.
 */
#pragma once
// The call records of the note store's fifty-six operations.

#include "notesvc/schema/CallRecords.h"
#include "notesvc/schema/NoteStoreTypes.h"
#include "notesvc/schema/UserStoreTypes.h"

// Operations in interface order: OP(operation, Operation).
#define NOTESVC_NOTE_STORE_OPERATIONS(OP)                   \
    OP(getSyncState, GetSyncState)                          \
    OP(getSyncChunk, GetSyncChunk)                          \
    OP(listNotebooks, ListNotebooks)                        \
    OP(getNotebook, GetNotebook)                            \
    OP(getDefaultNotebook, GetDefaultNotebook)              \
    OP(createNotebook, CreateNotebook)                      \
    OP(updateNotebook, UpdateNotebook)                      \
    OP(expungeNotebook, ExpungeNotebook)                    \
    OP(listTags, ListTags)                                  \
    OP(listTagsByNotebook, ListTagsByNotebook)              \
    OP(getTag, GetTag)                                      \
    OP(createTag, CreateTag)                                \
    OP(updateTag, UpdateTag)                                \
    OP(untagAll, UntagAll)                                  \
    OP(expungeTag, ExpungeTag)                              \
    OP(listSearches, ListSearches)                          \
    OP(getSearch, GetSearch)                                \
    OP(createSearch, CreateSearch)                          \
    OP(updateSearch, UpdateSearch)                          \
    OP(expungeSearch, ExpungeSearch)                        \
    OP(findNotes, FindNotes)                                \
    OP(findNoteCounts, FindNoteCounts)                      \
    OP(getNote, GetNote)                                    \
    OP(getNoteContent, GetNoteContent)                      \
    OP(getNoteSearchText, GetNoteSearchText)                \
    OP(getNoteTagNames, GetNoteTagNames)                    \
    OP(createNote, CreateNote)                              \
    OP(updateNote, UpdateNote)                              \
    OP(deleteNote, DeleteNote)                              \
    OP(expungeNote, ExpungeNote)                            \
    OP(expungeNotes, ExpungeNotes)                          \
    OP(expungeInactiveNotes, ExpungeInactiveNotes)          \
    OP(copyNote, CopyNote)                                  \
    OP(listNoteVersions, ListNoteVersions)                  \
    OP(getNoteVersion, GetNoteVersion)                      \
    OP(getResource, GetResource)                            \
    OP(updateResource, UpdateResource)                      \
    OP(getResourceData, GetResourceData)                    \
    OP(getResourceByHash, GetResourceByHash)                \
    OP(getResourceRecognition, GetResourceRecognition)      \
    OP(getResourceAlternateData, GetResourceAlternateData)  \
    OP(getResourceAttributes, GetResourceAttributes)        \
    OP(getAccountSize, GetAccountSize)                      \
    OP(getAds, GetAds)                                      \
    OP(getRandomAd, GetRandomAd)                            \
    OP(getPublicNotebook, GetPublicNotebook)                \
    OP(createSharedNotebook, CreateSharedNotebook)          \
    OP(listSharedNotebooks, ListSharedNotebooks)            \
    OP(expungeSharedNotebooks, ExpungeSharedNotebooks)      \
    OP(createLinkedNotebook, CreateLinkedNotebook)          \
    OP(updateLinkedNotebook, UpdateLinkedNotebook)          \
    OP(listLinkedNotebooks, ListLinkedNotebooks)            \
    OP(expungeLinkedNotebook, ExpungeLinkedNotebook)        \
    OP(authenticateToSharedNotebook, AuthenticateToSharedNotebook) \
    OP(getSharedNotebookByAuth, GetSharedNotebookByAuth)    \
    OP(emailNote, EmailNote)

// Argument lists that several operations share.
#define NS_TOKEN_GUID_(F) NOTESVC_TOKEN_(F) F(2, guid, Guid, String)
// Same id 2 as NS_TOKEN_GUID_, but the field is named noteGuid; copyNote, getNoteVersion and
// getResourceByHash continue after it, so their own fields start at id 3.
#define NS_TOKEN_NOTE_GUID_(F) NOTESVC_TOKEN_(F) F(2, noteGuid, NoteGuid, String)
// Success always takes id 0, with its kind given per operation; untagAll and emailNote return
// nothing and leave it out, so their results begin at exception id 1.
#define NS_SUCCESS_(F, Kind) F(0, success, Success, Kind)

// ---- Sync, notebooks and tags ----
#define NS_ARGS_getSyncState(F) NOTESVC_TOKEN_(F)
// NOTESVC_US_ puts the user exception at 1 and the system exception at 2, with no not-found field;
// NOTESVC_USN_ would add one at 3.
#define NS_RESULT_getSyncState(F) NS_SUCCESS_(F, Struct<NoteSvcSyncState>) NOTESVC_US_(F)
// After the token come afterUSN and maxEntries as I32 and fullSyncOnly as Bool, at ids 2 to 4.
#define NS_ARGS_getSyncChunk(F)                  \
    NOTESVC_TOKEN_(F)                            \
    F(2, afterUSN, AfterUSN, I32)                \
    F(3, maxEntries, MaxEntries, I32)            \
    F(4, fullSyncOnly, FullSyncOnly, Bool)
// The notes, notebooks, tags, searches, resources and expunged lists all come back nested inside
// the one NoteSvcSyncChunk record at id 0.
#define NS_RESULT_getSyncChunk(F) NS_SUCCESS_(F, Struct<NoteSvcSyncChunk>) NOTESVC_US_(F)
#define NS_ARGS_listNotebooks(F) NOTESVC_TOKEN_(F)
// A whole list of notebook records is a single field at id 0, typed List<Struct<NoteSvcNotebook>>.
#define NS_RESULT_listNotebooks(F) NS_SUCCESS_(F, List<Struct<NoteSvcNotebook>>) NOTESVC_US_(F)
#define NS_ARGS_getNotebook(F) NS_TOKEN_GUID_(F)
// Unlike listNotebooks, this result adds notFoundException at id 3, after the user (1) and system
// (2) exceptions.
#define NS_RESULT_getNotebook(F) NS_SUCCESS_(F, Struct<NoteSvcNotebook>) NOTESVC_USN_(F)
#define NS_ARGS_getDefaultNotebook(F) NOTESVC_TOKEN_(F)
// Takes no guid argument, and the result carries only the user and system exceptions.
#define NS_RESULT_getDefaultNotebook(F) NS_SUCCESS_(F, Struct<NoteSvcNotebook>) NOTESVC_US_(F)
#define NS_ARGS_createNotebook(F) NOTESVC_TOKEN_(F) F(2, notebook, Notebook, Struct<NoteSvcNotebook>)
// The success value is a notebook record, the same kind as the argument at id 2.
#define NS_RESULT_createNotebook(F) NS_SUCCESS_(F, Struct<NoteSvcNotebook>) NOTESVC_US_(F)
#define NS_ARGS_updateNotebook(F) NOTESVC_TOKEN_(F) F(2, notebook, Notebook, Struct<NoteSvcNotebook>)
// Updating a notebook yields an I32 rather than the notebook record that createNotebook returns.
#define NS_RESULT_updateNotebook(F) NS_SUCCESS_(F, I32) NOTESVC_USN_(F)
#define NS_ARGS_expungeNotebook(F) NS_TOKEN_GUID_(F)
#define NS_RESULT_expungeNotebook(F) NS_SUCCESS_(F, I32) NOTESVC_USN_(F)
#define NS_ARGS_listTags(F) NOTESVC_TOKEN_(F)
#define NS_RESULT_listTags(F) NS_SUCCESS_(F, List<Struct<NoteSvcTag>>) NOTESVC_US_(F)
// The id 2 field is written out because NS_TOKEN_GUID_ would name it guid rather than
// notebookGuid.
#define NS_ARGS_listTagsByNotebook(F) NOTESVC_TOKEN_(F) F(2, notebookGuid, NotebookGuid, String)
// This uses NOTESVC_USN_, while listTags above uses NOTESVC_US_ with no not-found field.
#define NS_RESULT_listTagsByNotebook(F) NS_SUCCESS_(F, List<Struct<NoteSvcTag>>) NOTESVC_USN_(F)
#define NS_ARGS_getTag(F) NS_TOKEN_GUID_(F)
#define NS_RESULT_getTag(F) NS_SUCCESS_(F, Struct<NoteSvcTag>) NOTESVC_USN_(F)
#define NS_ARGS_createTag(F) NOTESVC_TOKEN_(F) F(2, tag, Tag, Struct<NoteSvcTag>)
// createTag's result has the not-found exception at id 3; createNotebook and createSearch have
// none.
#define NS_RESULT_createTag(F) NS_SUCCESS_(F, Struct<NoteSvcTag>) NOTESVC_USN_(F)
#define NS_ARGS_updateTag(F) NOTESVC_TOKEN_(F) F(2, tag, Tag, Struct<NoteSvcTag>)
#define NS_RESULT_updateTag(F) NS_SUCCESS_(F, I32) NOTESVC_USN_(F)
#define NS_ARGS_untagAll(F) NS_TOKEN_GUID_(F)
// With no success field, this record holds only the three exceptions, at ids 1 to 3.
#define NS_RESULT_untagAll(F) NOTESVC_USN_(F)
#define NS_ARGS_expungeTag(F) NS_TOKEN_GUID_(F)
#define NS_RESULT_expungeTag(F) NS_SUCCESS_(F, I32) NOTESVC_USN_(F)

// ---- Saved searches and note queries ----
#define NS_ARGS_listSearches(F) NOTESVC_TOKEN_(F)
#define NS_RESULT_listSearches(F) NS_SUCCESS_(F, List<Struct<NoteSvcSavedSearch>>) NOTESVC_US_(F)
#define NS_ARGS_getSearch(F) NS_TOKEN_GUID_(F)
#define NS_RESULT_getSearch(F) NS_SUCCESS_(F, Struct<NoteSvcSavedSearch>) NOTESVC_USN_(F)
#define NS_ARGS_createSearch(F) NOTESVC_TOKEN_(F) F(2, search, Search, Struct<NoteSvcSavedSearch>)
// Like createNotebook, this result stops at the system exception, while getSearch, updateSearch
// and expungeSearch add notFoundException.
#define NS_RESULT_createSearch(F) NS_SUCCESS_(F, Struct<NoteSvcSavedSearch>) NOTESVC_US_(F)
#define NS_ARGS_updateSearch(F) NOTESVC_TOKEN_(F) F(2, search, Search, Struct<NoteSvcSavedSearch>)
#define NS_RESULT_updateSearch(F) NS_SUCCESS_(F, I32) NOTESVC_USN_(F)
#define NS_ARGS_expungeSearch(F) NS_TOKEN_GUID_(F)
#define NS_RESULT_expungeSearch(F) NS_SUCCESS_(F, I32) NOTESVC_USN_(F)
// A NoteSvcNoteFilter record sits at id 2, then offset and maxNotes as I32 at ids 3 and 4.
#define NS_ARGS_findNotes(F)                                \
    NOTESVC_TOKEN_(F)                                       \
    F(2, filter, Filter, Struct<NoteSvcNoteFilter>)         \
    F(3, offset, Offset, I32)                               \
    F(4, maxNotes, MaxNotes, I32)
// The notes come nested in one NoteSvcNoteList record, which also carries its own start index and
// total.
#define NS_RESULT_findNotes(F) NS_SUCCESS_(F, Struct<NoteSvcNoteList>) NOTESVC_USN_(F)
// This takes the same filter record at id 2 as findNotes, but id 3 here is the Bool withTrash, not
// an offset.
#define NS_ARGS_findNoteCounts(F)                           \
    NOTESVC_TOKEN_(F)                                       \
    F(2, filter, Filter, Struct<NoteSvcNoteFilter>)         \
    F(3, withTrash, WithTrash, Bool)
// The counts come as a NoteSvcNoteCollectionCounts record, whose two maps are string-to-I32 maps.
#define NS_RESULT_findNoteCounts(F) NS_SUCCESS_(F, Struct<NoteSvcNoteCollectionCounts>) NOTESVC_USN_(F)
// Four Bool flags follow the token and guid, at ids 3 to 6 in the order written.
#define NS_ARGS_getNote(F)                                                  \
    NS_TOKEN_GUID_(F)                                                       \
    F(3, withContent, WithContent, Bool)                                    \
    F(4, withResourcesData, WithResourcesData, Bool)                        \
    F(5, withResourcesRecognition, WithResourcesRecognition, Bool)          \
    F(6, withResourcesAlternateData, WithResourcesAlternateData, Bool)
#define NS_RESULT_getNote(F) NS_SUCCESS_(F, Struct<NoteSvcNote>) NOTESVC_USN_(F)
#define NS_ARGS_getNoteContent(F) NS_TOKEN_GUID_(F)
// The success value is a bare String at id 0, not a note record.
#define NS_RESULT_getNoteContent(F) NS_SUCCESS_(F, String) NOTESVC_USN_(F)
#define NS_ARGS_getNoteSearchText(F) NS_TOKEN_GUID_(F)
#define NS_RESULT_getNoteSearchText(F) NS_SUCCESS_(F, String) NOTESVC_USN_(F)
#define NS_ARGS_getNoteTagNames(F) NS_TOKEN_GUID_(F)
// The success value is a List<String> at id 0 rather than a list of tag records.
#define NS_RESULT_getNoteTagNames(F) NS_SUCCESS_(F, List<String>) NOTESVC_USN_(F)

// ---- Notes, versions and resources ----
#define NS_ARGS_createNote(F) NOTESVC_TOKEN_(F) F(2, note, Note, Struct<NoteSvcNote>)
// createNote and updateNote both answer with a whole NoteSvcNote, whereas updateNotebook and
// updateTag answer with an I32.
#define NS_RESULT_createNote(F) NS_SUCCESS_(F, Struct<NoteSvcNote>) NOTESVC_USN_(F)
#define NS_ARGS_updateNote(F) NOTESVC_TOKEN_(F) F(2, note, Note, Struct<NoteSvcNote>)
#define NS_RESULT_updateNote(F) NS_SUCCESS_(F, Struct<NoteSvcNote>) NOTESVC_USN_(F)
#define NS_ARGS_deleteNote(F) NS_TOKEN_GUID_(F)
#define NS_RESULT_deleteNote(F) NS_SUCCESS_(F, I32) NOTESVC_USN_(F)
#define NS_ARGS_expungeNote(F) NS_TOKEN_GUID_(F)
#define NS_RESULT_expungeNote(F) NS_SUCCESS_(F, I32) NOTESVC_USN_(F)
// The guids come as one List<String> field at id 2, not as repeated fields.
#define NS_ARGS_expungeNotes(F) NOTESVC_TOKEN_(F) F(2, noteGuids, NoteGuids, List<String>)
#define NS_RESULT_expungeNotes(F) NS_SUCCESS_(F, I32) NOTESVC_USN_(F)
#define NS_ARGS_expungeInactiveNotes(F) NOTESVC_TOKEN_(F)
// Takes only the token, and its result has no not-found exception.
#define NS_RESULT_expungeInactiveNotes(F) NS_SUCCESS_(F, I32) NOTESVC_US_(F)
// noteGuid takes id 2 through NS_TOKEN_NOTE_GUID_, so toNotebookGuid takes 3.
#define NS_ARGS_copyNote(F) NS_TOKEN_NOTE_GUID_(F) F(3, toNotebookGuid, ToNotebookGuid, String)
#define NS_RESULT_copyNote(F) NS_SUCCESS_(F, Struct<NoteSvcNote>) NOTESVC_USN_(F)
#define NS_ARGS_listNoteVersions(F) NS_TOKEN_NOTE_GUID_(F)
#define NS_RESULT_listNoteVersions(F) NS_SUCCESS_(F, List<Struct<NoteSvcNoteVersionId>>) NOTESVC_USN_(F)
// After noteGuid, updateSequenceNum takes id 3 and the three resource flags move to ids 4 to 6;
// unlike getNote, there is no withContent flag.
#define NS_ARGS_getNoteVersion(F)                                           \
    NS_TOKEN_NOTE_GUID_(F)                                                  \
    F(3, updateSequenceNum, UpdateSequenceNum, I32)                         \
    F(4, withResourcesData, WithResourcesData, Bool)                        \
    F(5, withResourcesRecognition, WithResourcesRecognition, Bool)          \
    F(6, withResourcesAlternateData, WithResourcesAlternateData, Bool)
#define NS_RESULT_getNoteVersion(F) NS_SUCCESS_(F, Struct<NoteSvcNote>) NOTESVC_USN_(F)
// The flags sit at ids 3 to 6: withData, withRecognition, withAttributes, withAlternateData.
#define NS_ARGS_getResource(F)                                  \
    NS_TOKEN_GUID_(F)                                           \
    F(3, withData, WithData, Bool)                              \
    F(4, withRecognition, WithRecognition, Bool)                \
    F(5, withAttributes, WithAttributes, Bool)                  \
    F(6, withAlternateData, WithAlternateData, Bool)
#define NS_RESULT_getResource(F) NS_SUCCESS_(F, Struct<NoteSvcResource>) NOTESVC_USN_(F)
#define NS_ARGS_updateResource(F) NOTESVC_TOKEN_(F) F(2, resource, Resource, Struct<NoteSvcResource>)
#define NS_RESULT_updateResource(F) NS_SUCCESS_(F, I32) NOTESVC_USN_(F)

// ---- Resource data, account, ads, public, shared and linked notebooks, mail ----
#define NS_ARGS_getResourceData(F) NS_TOKEN_GUID_(F)
// A Binary value at id 0 rather than a resource record; getResourceRecognition and
// getResourceAlternateData below answer the same way.
#define NS_RESULT_getResourceData(F) NS_SUCCESS_(F, Binary) NOTESVC_USN_(F)
// The same flag names sit at different ids than in getResource: contentHash takes 3 and there is
// no withAttributes, so withData is 4 and withRecognition 5. Copying flag lines between the two
// without renumbering would change their ids.
#define NS_ARGS_getResourceByHash(F)                            \
    NS_TOKEN_NOTE_GUID_(F)                                      \
    F(3, contentHash, ContentHash, Binary)                      \
    F(4, withData, WithData, Bool)                              \
    F(5, withRecognition, WithRecognition, Bool)                \
    F(6, withAlternateData, WithAlternateData, Bool)
#define NS_RESULT_getResourceByHash(F) NS_SUCCESS_(F, Struct<NoteSvcResource>) NOTESVC_USN_(F)
#define NS_ARGS_getResourceRecognition(F) NS_TOKEN_GUID_(F)
#define NS_RESULT_getResourceRecognition(F) NS_SUCCESS_(F, Binary) NOTESVC_USN_(F)
#define NS_ARGS_getResourceAlternateData(F) NS_TOKEN_GUID_(F)
#define NS_RESULT_getResourceAlternateData(F) NS_SUCCESS_(F, Binary) NOTESVC_USN_(F)
#define NS_ARGS_getResourceAttributes(F) NS_TOKEN_GUID_(F)
#define NS_RESULT_getResourceAttributes(F) NS_SUCCESS_(F, Struct<NoteSvcResourceAttributes>) NOTESVC_USN_(F)
#define NS_ARGS_getAccountSize(F) NOTESVC_TOKEN_(F)
// This I64 is the only 64-bit success value among these operations.
#define NS_RESULT_getAccountSize(F) NS_SUCCESS_(F, I64) NOTESVC_US_(F)
// getAds and getRandomAd take the same NoteSvcAdParameters argument; the first answers with a list
// of ads, the second with one.
#define NS_ARGS_getAds(F) NOTESVC_TOKEN_(F) F(2, adParameters, AdParameters, Struct<NoteSvcAdParameters>)
#define NS_RESULT_getAds(F) NS_SUCCESS_(F, List<Struct<NoteSvcAd>>) NOTESVC_US_(F)
#define NS_ARGS_getRandomAd(F) NOTESVC_TOKEN_(F) F(2, adParameters, AdParameters, Struct<NoteSvcAdParameters>)
#define NS_RESULT_getRandomAd(F) NS_SUCCESS_(F, Struct<NoteSvcAd>) NOTESVC_US_(F)
// There is no token: a user id and a public URI string are the only arguments.
#define NS_ARGS_getPublicNotebook(F) F(1, userId, UserId, I32) F(2, publicUri, PublicUri, String)
// The system exception takes id 1 and not-found takes id 2, with no user exception, so none of the
// three shared groups fits.
#define NS_RESULT_getPublicNotebook(F) \
    NS_SUCCESS_(F, Struct<NoteSvcNotebook>) NOTESVC_SYSTEM_EXC_(F, 1) NOTESVC_NOT_FOUND_EXC_(F, 2)
#define NS_ARGS_createSharedNotebook(F) \
    NOTESVC_TOKEN_(F) F(2, sharedNotebook, SharedNotebook, Struct<NoteSvcSharedNotebook>)
// The shared and linked notebook operations use NOTESVC_UNS_, where not-found is id 2 and system
// is id 3, the reverse of NOTESVC_USN_.
#define NS_RESULT_createSharedNotebook(F) NS_SUCCESS_(F, Struct<NoteSvcSharedNotebook>) NOTESVC_UNS_(F)
#define NS_ARGS_listSharedNotebooks(F) NOTESVC_TOKEN_(F)
#define NS_RESULT_listSharedNotebooks(F) NS_SUCCESS_(F, List<Struct<NoteSvcSharedNotebook>>) NOTESVC_UNS_(F)
// The ids are a List<I64>, not guid strings.
#define NS_ARGS_expungeSharedNotebooks(F) NOTESVC_TOKEN_(F) F(2, sharedNotebookIds, SharedNotebookIds, List<I64>)
#define NS_RESULT_expungeSharedNotebooks(F) NS_SUCCESS_(F, I32) NOTESVC_UNS_(F)
#define NS_ARGS_createLinkedNotebook(F) \
    NOTESVC_TOKEN_(F) F(2, linkedNotebook, LinkedNotebook, Struct<NoteSvcLinkedNotebook>)
#define NS_RESULT_createLinkedNotebook(F) NS_SUCCESS_(F, Struct<NoteSvcLinkedNotebook>) NOTESVC_UNS_(F)
#define NS_ARGS_updateLinkedNotebook(F) \
    NOTESVC_TOKEN_(F) F(2, linkedNotebook, LinkedNotebook, Struct<NoteSvcLinkedNotebook>)
#define NS_RESULT_updateLinkedNotebook(F) NS_SUCCESS_(F, Struct<NoteSvcLinkedNotebook>) NOTESVC_UNS_(F)
#define NS_ARGS_listLinkedNotebooks(F) NOTESVC_TOKEN_(F)
#define NS_RESULT_listLinkedNotebooks(F) NS_SUCCESS_(F, List<Struct<NoteSvcLinkedNotebook>>) NOTESVC_UNS_(F)
// A single I64 id names the linked notebook, where most other expunge operations take a guid
// string.
#define NS_ARGS_expungeLinkedNotebook(F) NOTESVC_TOKEN_(F) F(2, linkedNotebookId, LinkedNotebookId, I64)
#define NS_RESULT_expungeLinkedNotebook(F) NS_SUCCESS_(F, I32) NOTESVC_UNS_(F)
// The share key comes first here, the token second.
#define NS_ARGS_authenticateToSharedNotebook(F) \
    F(1, shareKey, ShareKey, Secret) F(2, authenticationToken, AuthenticationToken, Secret)
// The success value is a NoteSvcAuthenticationResult record, followed by the exceptions in UNS
// order.
#define NS_RESULT_authenticateToSharedNotebook(F) \
    NS_SUCCESS_(F, Struct<NoteSvcAuthenticationResult>) NOTESVC_UNS_(F)
#define NS_ARGS_getSharedNotebookByAuth(F) NOTESVC_TOKEN_(F)
#define NS_RESULT_getSharedNotebookByAuth(F) NS_SUCCESS_(F, Struct<NoteSvcSharedNotebook>) NOTESVC_UNS_(F)
#define NS_ARGS_emailNote(F) NOTESVC_TOKEN_(F) F(2, parameters, Parameters, Struct<NoteSvcNoteEmailParameters>)
// Like untagAll this returns nothing, but its exceptions follow the UNS order: not-found at 2,
// system at 3.
#define NS_RESULT_emailNote(F) NOTESVC_UNS_(F)

namespace quiven {
// Each operation declares NoteSvc<op>_args with the lower-case spelling and NoteSvc<Op>_result
// with the upper-case one, for example NoteSvcgetSyncState_args and NoteSvcGetSyncState_result.
#define NOTESVC_NS_CALL_RECORDS_(op, Op) NOTESVC_CALL_RECORDS_(NS_, op, Op)
// NoteStoreCalls.cpp expands this same list with NOTESVC_DEFINE_CALL_RECORDS_, so the declarations
// and definitions cover the same operations.
NOTESVC_NOTE_STORE_OPERATIONS(NOTESVC_NS_CALL_RECORDS_)
}  // namespace quiven
