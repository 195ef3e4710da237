/*
 * Declares every schema record from an X-macro field list. Each `_FIELDS(F)` macro calls F once
 * per field with the field's number, member name, capitalized name and type tag. NOTESVC_RECORD,
 * placed right after each list, turns it into the class, and Types.cpp hands the same list to
 * NOTESVC_DEFINE_RECORD for the definitions. Records nest through Struct<...> and List<...> tags,
 * so each list names only records declared above it: Data before Resource, Resource before Note,
 * Publishing before Notebook, and UserAttributes and Accounting before User. NoteSvcTypesConstants
 * holds the fixed note-source strings.
 */
#pragma once
// The schema's data records: notes and their resources, notebooks, tags, saved searches, user accounts, shares
// and ads. Each record's fields are listed once below; Record.h turns each list into the class.

#include <string>

#include "notesvc/schema/Record.h"

namespace quiven {

// Within a list the numbers rise but need not be consecutive, and each number appears once.
// Resource skips 10, NoteAttributes jumps from 1 to 10, Notebook has no 3, 4 or 9, and User has no
// 5, 8 or 12. The number sits apart from both names, so renaming a member leaves its number as it
// was. Data is the smallest list, with three fields, and Resource uses it for three separate
// members: data, recognition and alternateData.
#define NOTESVC_DATA_FIELDS(F)        \
    F(1, bodyHash, BodyHash, Binary)  \
    F(2, size, Size, I32)             \
    F(3, body, Body, Binary)
// Every record follows this pattern: the list macro is defined, then passed unexpanded to
// NOTESVC_RECORD on the next line. A field added to a list therefore reaches both this declaration
// and the definition in Types.cpp from that one edit. The type tags used across the lists are
// Binary, String, Bool, I16, I32, I64, Double, Enum, Secret, Struct<T> and List<T>. Enum fields
// name no enum type in the list. Only the two share-key fields, SharedNotebook's field 8 and
// LinkedNotebook's field 5, use Secret.
NOTESVC_RECORD(NoteSvcData, NOTESVC_DATA_FIELDS)

#define NOTESVC_RESOURCE_ATTRIBUTES_FIELDS(F)           \
    F(1, sourceURL, SourceURL, String)                  \
    F(2, timestamp, Timestamp, I64)                     \
    F(3, latitude, Latitude, Double)                    \
    F(4, longitude, Longitude, Double)                  \
    F(5, altitude, Altitude, Double)                    \
    F(6, cameraMake, CameraMake, String)                \
    F(7, cameraModel, CameraModel, String)              \
    F(8, clientWillIndex, ClientWillIndex, Bool)        \
    F(9, recoType, RecoType, String)                    \
    F(10, fileName, FileName, String)                   \
    F(11, attachment, Attachment, Bool)
NOTESVC_RECORD(NoteSvcResourceAttributes, NOTESVC_RESOURCE_ATTRIBUTES_FIELDS)

#define NOTESVC_RESOURCE_FIELDS(F)                                          \
    F(1, guid, Guid, String)                                                \
    F(2, noteGuid, NoteGuid, String)                                        \
    F(3, data, Data, Struct<NoteSvcData>)                                   \
    F(4, mime, Mime, String)                                                \
    F(5, width, Width, I16)                                                 \
    F(6, height, Height, I16)                                               \
    F(7, duration, Duration, I16)                                           \
    F(8, active, Active, Bool)                                              \
    F(9, recognition, Recognition, Struct<NoteSvcData>)                     \
    F(11, attributes, Attributes, Struct<NoteSvcResourceAttributes>)        \
    F(12, updateSequenceNum, UpdateSequenceNum, I32)                        \
    F(13, alternateData, AlternateData, Struct<NoteSvcData>)
NOTESVC_RECORD(NoteSvcResource, NOTESVC_RESOURCE_FIELDS)

#define NOTESVC_NOTE_ATTRIBUTES_FIELDS(F)                    \
    F(1, subjectDate, SubjectDate, I64)                      \
    F(10, latitude, Latitude, Double)                        \
    F(11, longitude, Longitude, Double)                      \
    F(12, altitude, Altitude, Double)                        \
    F(13, author, Author, String)                            \
    F(14, source, Source, String)                            \
    F(15, sourceURL, SourceURL, String)                      \
    F(16, sourceApplication, SourceApplication, String)
NOTESVC_RECORD(NoteSvcNoteAttributes, NOTESVC_NOTE_ATTRIBUTES_FIELDS)

#define NOTESVC_NOTE_FIELDS(F)                                         \
    F(1, guid, Guid, String)                                           \
    F(2, title, Title, String)                                         \
    F(3, content, Content, String)                                     \
    F(4, contentHash, ContentHash, Binary)                             \
    F(5, contentLength, ContentLength, I32)                            \
    F(6, created, Created, I64)                                        \
    F(7, updated, Updated, I64)                                        \
    F(8, deleted, Deleted, I64)                                        \
    F(9, active, Active, Bool)                                         \
    F(10, updateSequenceNum, UpdateSequenceNum, I32)                   \
    F(11, notebookGuid, NotebookGuid, String)                          \
    F(12, tagGuids, TagGuids, List<String>)                            \
    F(13, resources, Resources, List<Struct<NoteSvcResource>>)         \
    F(14, attributes, Attributes, Struct<NoteSvcNoteAttributes>)       \
    F(15, tagNames, TagNames, List<String>)
NOTESVC_RECORD(NoteSvcNote, NOTESVC_NOTE_FIELDS)

#define NOTESVC_PUBLISHING_FIELDS(F)                        \
    F(1, uri, Uri, String)                                  \
    F(2, order, Order, Enum)                                \
    F(3, ascending, Ascending, Bool)                        \
    F(4, publicDescription, PublicDescription, String)
NOTESVC_RECORD(NoteSvcPublishing, NOTESVC_PUBLISHING_FIELDS)

#define NOTESVC_NOTEBOOK_FIELDS(F)                               \
    F(1, guid, Guid, String)                                     \
    F(2, name, Name, String)                                     \
    F(5, updateSequenceNum, UpdateSequenceNum, I32)              \
    F(6, defaultNotebook, DefaultNotebook, Bool)                 \
    F(7, serviceCreated, ServiceCreated, I64)                    \
    F(8, serviceUpdated, ServiceUpdated, I64)                    \
    F(10, publishing, Publishing, Struct<NoteSvcPublishing>)     \
    F(11, published, Published, Bool)                            \
    F(12, stack, Stack, String)
NOTESVC_RECORD(NoteSvcNotebook, NOTESVC_NOTEBOOK_FIELDS)

#define NOTESVC_TAG_FIELDS(F)                           \
    F(1, guid, Guid, String)                            \
    F(2, name, Name, String)                            \
    F(3, parentGuid, ParentGuid, String)                \
    F(4, updateSequenceNum, UpdateSequenceNum, I32)
NOTESVC_RECORD(NoteSvcTag, NOTESVC_TAG_FIELDS)

#define NOTESVC_SAVED_SEARCH_FIELDS(F)                  \
    F(1, guid, Guid, String)                            \
    F(2, name, Name, String)                            \
    F(3, query, Query, String)                          \
    F(4, format, Format, Enum)                          \
    F(5, updateSequenceNum, UpdateSequenceNum, I32)
NOTESVC_RECORD(NoteSvcSavedSearch, NOTESVC_SAVED_SEARCH_FIELDS)

#define NOTESVC_USER_ATTRIBUTES_FIELDS(F)                                      \
    F(1, defaultLocationName, DefaultLocationName, String)                     \
    F(2, defaultLatitude, DefaultLatitude, Double)                             \
    F(3, defaultLongitude, DefaultLongitude, Double)                           \
    F(4, preactivation, Preactivation, Bool)                                   \
    F(5, viewedPromotions, ViewedPromotions, List<String>)                     \
    F(6, incomingEmailAddress, IncomingEmailAddress, String)                   \
    F(7, recentMailedAddresses, RecentMailedAddresses, List<String>)           \
    F(9, comments, Comments, String)                                           \
    F(11, dateAgreedToTermsOfService, DateAgreedToTermsOfService, I64)         \
    F(12, maxReferrals, MaxReferrals, I32)                                     \
    F(13, referralCount, ReferralCount, I32)                                   \
    F(14, refererCode, RefererCode, String)                                    \
    F(15, sentEmailDate, SentEmailDate, I64)                                   \
    F(16, sentEmailCount, SentEmailCount, I32)                                 \
    F(17, dailyEmailLimit, DailyEmailLimit, I32)                               \
    F(18, emailOptOutDate, EmailOptOutDate, I64)                               \
    F(19, partnerEmailOptInDate, PartnerEmailOptInDate, I64)                   \
    F(20, preferredLanguage, PreferredLanguage, String)                        \
    F(21, preferredCountry, PreferredCountry, String)                          \
    F(22, clipFullPage, ClipFullPage, Bool)                                    \
    F(23, twitterUserName, TwitterUserName, String)                            \
    F(24, twitterId, TwitterId, String)                                        \
    F(25, groupName, GroupName, String)                                        \
    F(26, recognitionLanguage, RecognitionLanguage, String)                    \
    F(27, customerProfileId, CustomerProfileId, I64)                           \
    F(28, referralProof, ReferralProof, String)
NOTESVC_RECORD(NoteSvcUserAttributes, NOTESVC_USER_ATTRIBUTES_FIELDS)

#define NOTESVC_ACCOUNTING_FIELDS(F)                                           \
    F(1, uploadLimit, UploadLimit, I64)                                        \
    F(2, uploadLimitEnd, UploadLimitEnd, I64)                                  \
    F(3, uploadLimitNextMonth, UploadLimitNextMonth, I64)                      \
    F(4, premiumServiceStatus, PremiumServiceStatus, Enum)                     \
    F(5, premiumOrderNumber, PremiumOrderNumber, String)                       \
    F(6, premiumCommerceService, PremiumCommerceService, String)               \
    F(7, premiumServiceStart, PremiumServiceStart, I64)                        \
    F(8, premiumServiceSKU, PremiumServiceSKU, String)                         \
    F(9, lastSuccessfulCharge, LastSuccessfulCharge, I64)                      \
    F(10, lastFailedCharge, LastFailedCharge, I64)                             \
    F(11, lastFailedChargeReason, LastFailedChargeReason, String)              \
    F(12, nextPaymentDue, NextPaymentDue, I64)                                 \
    F(13, premiumLockUntil, PremiumLockUntil, I64)                             \
    F(14, updated, Updated, I64)                                               \
    F(16, premiumSubscriptionNumber, PremiumSubscriptionNumber, String)        \
    F(17, lastRequestedCharge, LastRequestedCharge, I64)
NOTESVC_RECORD(NoteSvcAccounting, NOTESVC_ACCOUNTING_FIELDS)

#define NOTESVC_USER_FIELDS(F)                                      \
    F(1, id, Id, I32)                                               \
    F(2, username, Username, String)                                \
    F(3, email, Email, String)                                      \
    F(4, name, Name, String)                                        \
    F(6, timezone, Timezone, String)                                \
    F(7, privilege, Privilege, Enum)                                \
    F(9, created, Created, I64)                                     \
    F(10, updated, Updated, I64)                                    \
    F(11, deleted, Deleted, I64)                                    \
    F(13, active, Active, Bool)                                     \
    F(14, shardId, ShardId, String)                                 \
    F(15, attributes, Attributes, Struct<NoteSvcUserAttributes>)    \
    F(16, accounting, Accounting, Struct<NoteSvcAccounting>)
NOTESVC_RECORD(NoteSvcUser, NOTESVC_USER_FIELDS)

// Share keys open a shared notebook to whoever holds them, so they are kept out of descriptions like passwords.
#define NOTESVC_SHARED_NOTEBOOK_FIELDS(F)                       \
    F(1, id, Id, I64)                                           \
    F(2, userId, UserId, I32)                                   \
    F(3, notebookGuid, NotebookGuid, String)                    \
    F(4, email, Email, String)                                  \
    F(5, notebookModifiable, NotebookModifiable, Bool)          \
    F(6, requireLogin, RequireLogin, Bool)                      \
    F(7, serviceCreated, ServiceCreated, I64)                   \
    F(8, shareKey, ShareKey, Secret)                            \
    F(9, username, Username, String)
NOTESVC_RECORD(NoteSvcSharedNotebook, NOTESVC_SHARED_NOTEBOOK_FIELDS)

#define NOTESVC_LINKED_NOTEBOOK_FIELDS(F)       \
    F(1, id, Id, I64)                           \
    F(2, shareName, ShareName, String)          \
    F(3, username, Username, String)            \
    F(4, shardId, ShardId, String)              \
    F(5, shareKey, ShareKey, Secret)            \
    F(6, uri, Uri, String)
NOTESVC_RECORD(NoteSvcLinkedNotebook, NOTESVC_LINKED_NOTEBOOK_FIELDS)

#define NOTESVC_AD_FIELDS(F)                                \
    F(1, id, Id, I32)                                       \
    F(2, width, Width, I16)                                 \
    F(3, height, Height, I16)                               \
    F(4, advertiserName, AdvertiserName, String)            \
    F(5, imageUrl, ImageUrl, String)                        \
    F(6, destinationUrl, DestinationUrl, String)            \
    F(7, displaySeconds, DisplaySeconds, I16)               \
    F(8, score, Score, Double)                              \
    F(9, image, Image, Binary)                              \
    F(10, imageMime, ImageMime, String)                     \
    F(11, html, Html, String)                               \
    F(12, displayFrequency, DisplayFrequency, Double)
NOTESVC_RECORD(NoteSvcAd, NOTESVC_AD_FIELDS)

// The published values of a note's `source` attribute.
struct NoteSvcTypesConstants {
    // Returns "web.clip", the text a note's `source` attribute (NoteAttributes field 14, a String)
    // holds for a web clip. The string is built on first call and lives until exit, so callers may
    // keep the reference. Compare it with the attribute by value using ==, since the attribute is
    // a separate string.
    static const std::string& NOTESVC_NOTE_SOURCE_WEB_CLIP();
    // Returns "mail.clip". It shares the "mail." prefix with the SMTP gateway value, so a prefix
    // test on "mail." matches both sources, while an exact comparison tells them apart.
    static const std::string& NOTESVC_NOTE_SOURCE_MAIL_CLIP();
    // The returned text is "mail.smtp", which is not a spelling of the accessor's name. Code that
    // writes or matches this source should call this accessor rather than build the string from
    // the name.
    static const std::string& NOTESVC_NOTE_SOURCE_MAIL_SMTP_GATEWAY();
};

}  // namespace quiven
