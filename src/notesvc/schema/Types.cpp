/*
 * Emits the definitions for the record classes that Types.h declares. Each line hands
 * NOTESVC_DEFINE_RECORD the class, its schema name as a string and the same field-list macro the
 * header passes to NOTESVC_RECORD, so both sides expand from one list. It also supplies the bodies
 * of the note-source accessors, each returning a string built once on first call.
 */
#include "notesvc/schema/Types.h"

namespace quiven::notesvc {

// The field-list macro is passed by name, not called, and Record.h applies it to its own per-field
// macro. The quoted name is the class name without its NoteSvc prefix.
NOTESVC_DEFINE_RECORD(NoteSvcData, "Data", Plain, NOTESVC_DATA_FIELDS)
NOTESVC_DEFINE_RECORD(NoteSvcResourceAttributes, "ResourceAttributes", Plain, NOTESVC_RESOURCE_ATTRIBUTES_FIELDS)
NOTESVC_DEFINE_RECORD(NoteSvcResource, "Resource", Plain, NOTESVC_RESOURCE_FIELDS)
NOTESVC_DEFINE_RECORD(NoteSvcNoteAttributes, "NoteAttributes", Plain, NOTESVC_NOTE_ATTRIBUTES_FIELDS)
NOTESVC_DEFINE_RECORD(NoteSvcNote, "Note", Plain, NOTESVC_NOTE_FIELDS)
NOTESVC_DEFINE_RECORD(NoteSvcPublishing, "Publishing", Plain, NOTESVC_PUBLISHING_FIELDS)
NOTESVC_DEFINE_RECORD(NoteSvcNotebook, "Notebook", Plain, NOTESVC_NOTEBOOK_FIELDS)
NOTESVC_DEFINE_RECORD(NoteSvcTag, "Tag", Plain, NOTESVC_TAG_FIELDS)
NOTESVC_DEFINE_RECORD(NoteSvcSavedSearch, "SavedSearch", Plain, NOTESVC_SAVED_SEARCH_FIELDS)
NOTESVC_DEFINE_RECORD(NoteSvcUserAttributes, "UserAttributes", Plain, NOTESVC_USER_ATTRIBUTES_FIELDS)
NOTESVC_DEFINE_RECORD(NoteSvcAccounting, "Accounting", Plain, NOTESVC_ACCOUNTING_FIELDS)
NOTESVC_DEFINE_RECORD(NoteSvcUser, "User", Plain, NOTESVC_USER_FIELDS)
NOTESVC_DEFINE_RECORD(NoteSvcSharedNotebook, "SharedNotebook", Plain, NOTESVC_SHARED_NOTEBOOK_FIELDS)
NOTESVC_DEFINE_RECORD(NoteSvcLinkedNotebook, "LinkedNotebook", Plain, NOTESVC_LINKED_NOTEBOOK_FIELDS)
NOTESVC_DEFINE_RECORD(NoteSvcAd, "Ad", Plain, NOTESVC_AD_FIELDS)

}  // namespace quiven::notesvc

namespace quiven {

// A function-local static is built on first use, and since C++11 that construction is thread-safe.
// Code in other translation units can therefore call this during its own static initialization
// without an ordering problem, and the returned reference stays valid until the program exits.
const std::string& NoteSvcTypesConstants::NOTESVC_NOTE_SOURCE_WEB_CLIP() {
    static const std::string v = "web.clip";
    return v;
}
const std::string& NoteSvcTypesConstants::NOTESVC_NOTE_SOURCE_MAIL_CLIP() {
    static const std::string v = "mail.clip";
    return v;
}
const std::string& NoteSvcTypesConstants::NOTESVC_NOTE_SOURCE_MAIL_SMTP_GATEWAY() {
    static const std::string v = "mail.smtp";
    return v;
}

}  // namespace quiven
