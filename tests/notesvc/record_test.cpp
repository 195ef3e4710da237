// The record contract: wire bytes, tolerant reading, the three states of a field, result records, descriptions,
// keyed archiving, and reading hostile input.

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <thrift/TApplicationException.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TBufferTransports.h>

#include "WireBytes.h"
#include "notesvc/schema/Limits.h"
#include "notesvc/schema/NoteStoreCalls.h"
#include "notesvc/schema/Protocol.h"
#include "notesvc/schema/UserStoreCalls.h"
#include "platform/foundation/PropertyList.h"

namespace quiven {
namespace {

using namespace apache::thrift::protocol;
using notesvc::deserialize;
using notesvc::KeyedArchiver;
using notesvc::KeyedUnarchiver;
using notesvc::serialize;
using notesvc::withAllFields;
using test::hex;
using test::Wire;

// ---- Golden bytes written by hand from the field tables ----------------------------------------------------------

Data messageBytes(const std::string& name, TMessageType type, const notesvc::RecordBase& body) {
    // Writes the envelope and body through the project's protocol into memory. getBuffer exposes
    // the buffer's own storage, which is freed together with the buffer on return, so the bytes
    // are copied into Data first.
    auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
    auto protocol = notesvc::makeProtocol(buffer);
    notesvc::writeMessage(*protocol, name, type, 0, body);
    std::uint8_t* bytes = nullptr;
    std::uint32_t size = 0;
    buffer->getBuffer(&bytes, &size);
    return Data(bytes, bytes + size);
}

// Each case compares the writer's output with bytes assembled by hand from the field tables; hex
// strings keep any mismatch readable.
TEST(NoteSvcWire, RecordsAndMessagesMatchHandWrittenBytes) {
    struct Case {
        const char* what;
        std::function<Data()> written;
        Data expected;
    };
    const std::vector<Case> cases = {
        {"data with every field",
         [] { return serialize(NoteSvcData(withAllFields, Data{1, 2}, 2, Data{'a', 'b'})); },
         Wire()
             .field(T_STRING, 1).str("\x01\x02")
             .field(T_I32, 2).i32(2)
             .field(T_STRING, 3).str("ab")
             .stop()},
        {"resource: nested data with its own stop, i16 width, bool active",
         [] {
             // The nested Data holds only its size, so it is written with its own stop inside the
             // outer field. Width goes as i16 at id 5, and active false goes as a bool at id 8,
             // written as the single byte 0.
             NoteSvcResource r;
             NoteSvcData d;
             d.setSize(1);
             r.setData(d);
             r.setWidth(3);
             r.setActive(false);
             return serialize(r);
         },
         Wire().field(T_STRUCT, 3).field(T_I32, 2).i32(1).stop().field(T_I16, 5).i16(3).field(T_BOOL, 8).i8(0).stop()},
        {"note with an empty resource list and a set but nil title",
         [] {
             // A set but nil title writes nothing. The empty list is still written as a list
             // header with count 0, and updateSequenceNum 0 is written because the scalar is set.
             NoteSvcNote n;
             n.setTitle(std::nullopt);
             n.setResources(std::vector<NoteSvcResource>{});
             n.setUpdateSequenceNum(0);
             return serialize(n);
         },
         Wire().field(T_I32, 10).i32(0).field(T_LIST, 13).list(T_STRUCT, 0).stop()},
        {"note counts: string to i32 map, in key order",
         [] {
             NoteSvcNoteCollectionCounts c;
             // The map is filled b first, but std::map keeps its keys sorted, so a is written
             // before b.
             c.setNotebookCounts(std::map<std::string, std::int32_t>{{"b", 2}, {"a", 1}});
             c.setTrashCount(3);
             return serialize(c);
         },
         Wire()
             .field(T_MAP, 1).map(T_STRING, T_I32, 2).str("a").i32(1).str("b").i32(2)
             .field(T_I32, 3).i32(3)
             .stop()},
        {"expungeSharedNotebooks arguments: the one list of i64",
         [] { return serialize(NoteSvcexpungeSharedNotebooks_args(withAllFields, "t", std::vector<std::int64_t>{5})); },
         Wire().field(T_STRING, 1).str("t").field(T_LIST, 2).list(T_I64, 1).i64(5).stop()},
        {"createNote call: non-strict header, sequence id 0",
         [] {
             // The non-strict header is just the name string, one type byte and the i32 sequence
             // id, with no version word. Only title (id 2) and tagNames (id 15) are set on the
             // note.
             NoteSvcNote note;
             note.setTitle("T");
             note.setTagNames(std::vector<std::string>{"a"});
             return messageBytes("createNote", T_CALL, NoteSvccreateNote_args(withAllFields, "tok", note));
         },
         Wire()
             .str("createNote").i8(T_CALL).i32(0)
             .field(T_STRING, 1).str("tok")
             .field(T_STRUCT, 2)
                 .field(T_STRING, 2).str("T")
                 .field(T_LIST, 15).list(T_STRING, 1).str("a")
                 .stop()
             .stop()},
        {"listNotebooks reply: a list of records at id 0",
         [] {
             // A result record's success travels at field id 0; here it is a list of one notebook
             // holding guid and defaultNotebook.
             NoteSvcNotebook nb;
             nb.setGuid("g");
             nb.setDefaultNotebook(true);
             NoteSvcListNotebooks_result result;
             result.setSuccess(std::vector<NoteSvcNotebook>{nb});
             return messageBytes("listNotebooks", T_REPLY, result);
         },
         Wire()
             .str("listNotebooks").i8(T_REPLY).i32(0)
             .field(T_LIST, 0).list(T_STRUCT, 1)
                 .field(T_STRING, 1).str("g").field(T_BOOL, 6).i8(1).stop()
             .stop()},
        {"checkVersion call with the protocol version",
         [] {
             // The version constants are 1 and 16, as checked near the end of this file.
             return messageBytes("checkVersion", T_CALL,
                                 NoteSvccheckVersion_args(withAllFields, "Quiven",
                                                          NoteSvcUserStoreConstants::NOTESVC_VERSION_MAJOR(),
                                                          NoteSvcUserStoreConstants::NOTESVC_VERSION_MINOR()));
         },
         Wire()
             .str("checkVersion").i8(T_CALL).i32(0)
             .field(T_STRING, 1).str("Quiven").field(T_I16, 2).i16(1).field(T_I16, 3).i16(16)
             .stop()},
    };
    for (const auto& c : cases) EXPECT_EQ(hex(c.written()), hex(c.expected)) << c.what;
}

// The library's plain binary protocol must produce the same bytes as serialize. A 3000-byte body
// also covers longer binaries, and reading back from the same buffer starts at its beginning,
// since nothing has been read from it yet.
TEST(NoteSvcWire, TheRuntimesOwnBinaryProtocolWritesAndReadsTheSameBytes) {
    NoteSvcResource resource;
    resource.setData(NoteSvcData(withAllFields, Data{1, 2, 3}, 3, Data(3000, 0x5a)));
    resource.setMime("image/png");
    auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
    TBinaryProtocolT<apache::thrift::transport::TTransport> plain(buffer);
    resource.write(plain);
    std::string written = buffer->getBufferAsString();
    EXPECT_EQ(hex(Data(written.begin(), written.end())), hex(serialize(resource)));
    NoteSvcResource back;
    back.read(plain);
    EXPECT_EQ(back.data()->body(), resource.data()->body());
}

// ---- Reading: unknown ids and mismatched wire types are skipped -------------------------------------------------

template <class R>
R readAs(const Data& bytes) {
    // Reads into a default-constructed record; a reading error propagates to the caller.
    R r;
    deserialize(bytes, r);
    return r;
}

// A field is taken only when both its id and its wire type match the record's table; anything else
// is skipped by its wire type, and reading goes on with the next field. Every case's check runs
// under its own trace label.
TEST(NoteSvcWire, ReadingSkipsUnknownIdsAndMismatchedTypesAndReadsAnnouncedCounts) {
    struct Case {
        const char* what;
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        {"resource id 10 is skipped, id 12 after it is taken",
         [] {
             // Id 10 is not taken and its string is skipped. Writing the record back gives only id
             // 12, so skipped fields are not kept.
             auto r = readAs<NoteSvcResource>(
                 Wire().field(T_STRING, 10).str("x").field(T_I32, 12).i32(7).stop());
             EXPECT_EQ(r.updateSequenceNum(), 7);
             EXPECT_TRUE(r.updateSequenceNumIsSet());
             EXPECT_EQ(serialize(r), Data(Wire().field(T_I32, 12).i32(7).stop()));
         }},
        {"ad width as i32 is skipped, height as i16 taken",
         [] {
             // Width travels as i16 in the table; the i32 is skipped, which leaves the flag unset
             // and the value at its default 0.
             auto ad = readAs<NoteSvcAd>(Wire().field(T_I32, 2).i32(640).field(T_I16, 3).i16(480).stop());
             EXPECT_FALSE(ad.widthIsSet());
             EXPECT_EQ(ad.width(), 0);
             EXPECT_TRUE(ad.heightIsSet());
             EXPECT_EQ(ad.height(), 480);
         }},
        {"user attributes under a string type are skipped, accounting after them taken",
         [] {
             // The string at id 15 is skipped and so is the unknown id 5, but the struct at id 16
             // between them is still read.
             auto u = readAs<NoteSvcUser>(Wire()
                                              .field(T_STRING, 15).str("junk")
                                              .field(T_STRUCT, 16).field(T_I64, 1).i64(9).stop()
                                              .field(T_STRING, 5).str("no such id")
                                              .stop());
             EXPECT_FALSE(u.attributesIsSet());
             ASSERT_TRUE(u.accountingIsSet());
             EXPECT_EQ(u.accounting()->uploadLimit(), 9);
         }},
        {"ad parameters ids 1 and 3 are skipped",
         [] {
             // The fields at ids 1 and 3 are skipped while id 2 is taken, so a skip does not stop
             // the reading of later fields.
             auto p = readAs<NoteSvcAdParameters>(Wire()
                                                      .field(T_STRING, 1).str("x")
                                                      .field(T_BOOL, 3).i8(1)
                                                      .field(T_STRING, 2).str("en")
                                                      .stop());
             EXPECT_EQ(p.clientLanguage(), "en");
             EXPECT_FALSE(p.supportHtmlIsSet());
         }},
        {"a note's resource list announcing strings is read as resources",
         [] {
             // The list's announced element type is not checked against the table: the one element
             // is read as a resource struct all the same.
             auto n = readAs<NoteSvcNote>(
                 Wire().field(T_LIST, 13).list(T_STRING, 1).field(T_STRING, 1).str("r").stop().stop());
             ASSERT_TRUE(n.resources());
             ASSERT_EQ(n.resources()->size(), 1u);
             EXPECT_EQ((*n.resources())[0].guid(), "r");
         }},
        {"checkVersion's major version as i32 is skipped",
         [] {
             auto a = readAs<NoteSvccheckVersion_args>(
                 Wire().field(T_I32, 2).i32(1).field(T_I16, 3).i16(16).stop());
             EXPECT_FALSE(a.noteSvcVersionMajorIsSet());
             EXPECT_EQ(a.noteSvcVersionMinor(), 16);
         }},
        {"id 1 is the not-found exception in getPublicUserInfo but the user exception in getUser",
         [] {
             // The same bytes give different fields: id 1 maps through each result record's own
             // table.
             Data reply = Wire().field(T_STRUCT, 1).field(T_STRING, 2).str("k").stop().stop();
             auto info = readAs<NoteSvcGetPublicUserInfo_result>(reply);
             EXPECT_TRUE(info.notFoundExceptionIsSet());
             EXPECT_EQ(info.notFoundException()->key(), "k");
             EXPECT_FALSE(info.userExceptionIsSet());
             auto user = readAs<NoteSvcGetUser_result>(reply);
             EXPECT_TRUE(user.userExceptionIsSet());
             EXPECT_EQ(user.userException()->parameter(), "k");
         }},
        {"a third exception is skipped where only two are declared; an i64 success sent as i32 too",
         [] {
             // An i32 at id 0 does not match the i64 success and is skipped; id 3 names no field
             // of this result and is skipped too, so nothing ends up set.
             Data reply = Wire().field(T_I32, 0).i32(4).field(T_STRUCT, 3).stop().stop();
             auto r = readAs<NoteSvcGetAccountSize_result>(reply);
             EXPECT_FALSE(r.successIsSet());
             EXPECT_FALSE(r.userExceptionIsSet());
             EXPECT_FALSE(r.systemExceptionIsSet());
         }},
        {"a map key that arrives twice keeps its second value",
         [] {
             // The second value for a repeated key overwrites the first: "t" ends as 5.
             auto c = readAs<NoteSvcNoteCollectionCounts>(
                 Wire().field(T_MAP, 2).map(T_STRING, T_I32, 2).str("t").i32(1).str("t").i32(5).stop());
             ASSERT_TRUE(c.tagCounts());
             EXPECT_EQ(*c.tagCounts(), (std::map<std::string, std::int32_t>{{"t", 5}}));
         }},
        {"a field that arrives twice ends with the second value; reading again keeps the union",
         [] {
             // deserialize does not clear the record first. The second string at id 2 overwrites
             // the first, and a later read adds updateSequenceNum alongside the name.
             NoteSvcTag tag;
             deserialize(Wire().field(T_STRING, 2).str("a").field(T_STRING, 2).str("b").stop(), tag);
             deserialize(Wire().field(T_I32, 4).i32(3).stop(), tag);
             EXPECT_EQ(tag.name(), "b");
             EXPECT_EQ(tag.updateSequenceNum(), 3);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.check();
    }
}

TEST(NoteSvcWire, ATruncatedStructKeepsTheFieldsReadBeforeTheError) {
    // Field 3 claims 100 bytes but only one follows, so reading throws. The title read before the
    // error stays in the record, which means deserialize is not all-or-nothing.
    Data bytes = Wire().field(T_STRING, 2).str("kept").field(T_STRING, 3).i32(100).raw(Data{'x'});
    NoteSvcNote note;
    EXPECT_THROW(deserialize(bytes, note), apache::thrift::TException);
    EXPECT_EQ(note.title(), "kept");
    EXPECT_FALSE(note.contentIsSet());
}

// ---- Hostile input ---------------------------------------------------------------------------------------------

// Caps the process's address space at what it uses now plus some room, for the life of the object, so that an
// allocation of gigabytes fails at once with bad_alloc instead of succeeding slowly.
class AddressSpaceCap {
public:
    // The current program size in pages comes from /proc/self/statm, whose first number is the
    // total size; times the page size, plus room, gives the soft limit. If the file cannot be
    // read, pages stays 0 and the limit is just room. The soft limit is clamped to a finite hard
    // limit, which setrlimit will not let it exceed.
    explicit AddressSpaceCap(std::size_t room) {
        getrlimit(RLIMIT_AS, &saved_);
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        rlimit capped = saved_;
        capped.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + room;
        if (saved_.rlim_max != RLIM_INFINITY && capped.rlim_cur > saved_.rlim_max) capped.rlim_cur = saved_.rlim_max;
        setrlimit(RLIMIT_AS, &capped);
    }
    // Restoring the saved limit on destruction lets later tests allocate freely.
    ~AddressSpaceCap() { setrlimit(RLIMIT_AS, &saved_); }

private:
    // The limits in force before the cap, restored by the destructor.
    rlimit saved_{};
};

// The cap allows 512 MiB (512 << 20 bytes) above current use. Each claim is 0x7fffffff elements or
// bytes, about 2 GiB even at one byte each. The test demands a TException, and neither
// std::bad_alloc nor std::length_error is one, so the reader has to refuse a claim before
// allocating for it.
TEST(NoteSvcWire, ClaimedSizesAreNotAllocatedBeforeTheBytesArrive) {
    // Allocating what a header claims would fail with bad_alloc or length_error under the cap. The address
    // sanitizer reserves more address space than any cap allows; there the cases still must fail cleanly.
#if !defined(__SANITIZE_ADDRESS__)
    AddressSpaceCap cap(std::size_t{512} << 20);
#endif
    struct Case {
        const char* what;
        Data bytes;
        std::function<void(const Data&)> read;
    };
    // The "list of strings" and "list of i64" cases announce struct elements, which are read
    // anyway, as shown above. The "skipped string" uses id 99, which is unknown, so skipping must
    // not allocate the claimed length either. The string cases carry three bytes after a length of
    // 0x7fffffff.
    const std::vector<Case> cases = {
        {"list of records", Wire().field(T_LIST, 0).list(T_STRUCT, 0x7fffffff).stop(),
         [](const Data& b) { readAs<NoteSvcListNotebooks_result>(b); }},
        {"list of strings announced as records", Wire().field(T_LIST, 12).list(T_STRUCT, 0x7fffffff).stop(),
         [](const Data& b) { readAs<NoteSvcNote>(b); }},
        {"list of i64", Wire().field(T_LIST, 2).list(T_STRUCT, 0x7fffffff).stop(),
         [](const Data& b) { readAs<NoteSvcexpungeSharedNotebooks_args>(b); }},
        {"map", Wire().field(T_MAP, 1).map(T_STRUCT, T_STRUCT, 0x7fffffff).stop(),
         [](const Data& b) { readAs<NoteSvcNoteCollectionCounts>(b); }},
        {"string", Wire().field(T_STRING, 2).i32(0x7fffffff).raw(Data{'a', 'b', 'c'}),
         [](const Data& b) { readAs<NoteSvcNote>(b); }},
        {"binary", Wire().field(T_STRING, 3).i32(0x7fffffff).raw(Data{'a', 'b', 'c'}),
         [](const Data& b) { readAs<NoteSvcData>(b); }},
        {"skipped string", Wire().field(T_STRING, 99).i32(0x7fffffff).raw(Data{'a', 'b', 'c'}),
         [](const Data& b) { readAs<NoteSvcNote>(b); }},
    };
    for (const auto& c : cases) EXPECT_THROW(c.read(c.bytes), apache::thrift::TException) << c.what;
}

TEST(NoteSvcWire, NestingBeyondTheRuntimeRecursionLimitIsRefused) {
    Wire w;
    // Builds 100 struct fields at the unknown id 99, each nested in the one before, closed by 101
    // stops: one for each struct plus the outer note. Skipping nests once per level, and the
    // runtime's depth limit refuses it with DEPTH_LIMIT instead of recursing without bound.
    for (int i = 0; i < 100; ++i) w.field(T_STRUCT, 99);
    for (int i = 0; i < 101; ++i) w.stop();
    NoteSvcNote note;
    try {
        deserialize(w, note);
        FAIL() << "no error";
    } catch (const TProtocolException& e) {
        EXPECT_EQ(e.getType(), TProtocolException::DEPTH_LIMIT);
    }
}

// ---- The three states of a field -------------------------------------------------------------------------------

TEST(NoteSvcFields, SetButNilObjectsAreFlaggedButNeverWritten) {
    // Set but nil objects are flagged yet write nothing at all. Descriptions print a nil string as
    // a quoted "(null)" and a nil record as a bare (null).
    NoteSvcNotebook nb;
    nb.setPublishing(std::nullopt);
    nb.setName(std::nullopt);
    EXPECT_TRUE(nb.publishingIsSet());
    EXPECT_TRUE(nb.nameIsSet());
    EXPECT_EQ(hex(serialize(nb)), hex(Wire().stop()));
    EXPECT_NE(nb.description().find("name:\"(null)\""), std::string::npos);
    EXPECT_NE(nb.description().find("publishing:(null)"), std::string::npos);

    // All-nil, all-zero arguments: every scalar is written with 0, no object.
    NoteSvcNote note(withAllFields, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0, 0, 0, 0, false, 0,
                     std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_TRUE(note.attributesIsSet());
    EXPECT_EQ(hex(serialize(note)), hex(Wire()
                                            .field(T_I32, 5).i32(0)
                                            .field(T_I64, 6).i64(0)
                                            .field(T_I64, 7).i64(0)
                                            .field(T_I64, 8).i64(0)
                                            .field(T_BOOL, 9).i8(0)
                                            .field(T_I32, 10).i32(0)
                                            .stop()));

    // An empty binary is not nil: it is written as a zero-length string at id 9, while nil writes
    // nothing.
    NoteSvcAd empty, nil;
    empty.setImage(Data{});
    nil.setImage(std::nullopt);
    EXPECT_EQ(hex(serialize(empty)), hex(Wire().field(T_STRING, 9).str("").stop()));
    EXPECT_EQ(hex(serialize(nil)), hex(Wire().stop()));
}

TEST(NoteSvcFields, UnsettingAScalarKeepsItsValueButDropsItFromWireAndArchive) {
    // The constructor sets all four bools, so each is written, false ones included.
    NoteSvcgetResource_args args(withAllFields, "t", "g", true, false, false, false);
    EXPECT_EQ(hex(serialize(args)), hex(Wire()
                                            .field(T_STRING, 1).str("t")
                                            .field(T_STRING, 2).str("g")
                                            .field(T_BOOL, 3).i8(1)
                                            .field(T_BOOL, 4).i8(0)
                                            .field(T_BOOL, 5).i8(0)
                                            .field(T_BOOL, 6).i8(0)
                                            .stop()));
    // Unsetting clears only the flag. The value stays true, but the field drops out of the wire
    // bytes and the archive, while the description still prints it as withData:1.
    args.unsetWithData();
    EXPECT_TRUE(args.withData());
    EXPECT_FALSE(args.withDataIsSet());
    EXPECT_EQ(serialize(args), Data(Wire()
                                        .field(T_STRING, 1).str("t")
                                        .field(T_STRING, 2).str("g")
                                        .field(T_BOOL, 4).i8(0)
                                        .field(T_BOOL, 5).i8(0)
                                        .field(T_BOOL, 6).i8(0)
                                        .stop()));
    KeyedArchiver coder;
    args.encodeWithCoder(coder);
    EXPECT_FALSE(coder.dictionary().contains("withData"));
    EXPECT_TRUE(coder.dictionary().contains("withRecognition"));
    EXPECT_NE(args.description().find("withData:1"), std::string::npos);

    // An unset object is gone for good.
    NoteSvcTag tag;
    tag.setName("n");
    tag.unsetName();
    EXPECT_FALSE(tag.name());
}

// ---- Result records write only their first set field -------------------------------------------------------------

TEST(NoteSvcResults, OnlyTheFirstSetFieldIsWritten) {
    // errorCode 1 and a nil message, so the exception's bytes hold errorCode alone. The cases
    // below capture both by reference.
    NoteSvcSystemException system(withAllFields, 1, std::nullopt);
    Data systemBytes = Wire().field(T_I32, 1).i32(1).stop();
    struct Case {
        const char* what;
        std::function<Data()> written;
        Data expected;
    };
    // A result record writes only its first set field, looking at success (id 0) first and then
    // the exceptions in declared order.
    const std::vector<Case> cases = {
        {"success and an exception: success only",
         [] {
             NoteSvcListNotebooks_result r;
             r.setSuccess(std::vector<NoteSvcNotebook>{});
             r.setUserException(NoteSvcUserException());
             return serialize(r);
         },
         Wire().field(T_LIST, 0).list(T_STRUCT, 0).stop()},
        {"a set but nil success ends the search: empty struct",
         [&] {
             // A set but nil success ends the search and writes nothing, even though the system
             // exception is set.
             NoteSvcGetUser_result r;
             r.setSuccess(std::nullopt);
             r.setSystemException(system);
             return serialize(r);
         },
         Wire().stop()},
        {"an i32 success of 0 is written",
         [] {
             NoteSvcExpungeNote_result r;
             r.setSuccess(0);
             r.setUserException(NoteSvcUserException());
             return serialize(r);
         },
         Wire().field(T_I32, 0).i32(0).stop()},
        {"a bool success of false is written; none when unset",
         [] {
             // Two outputs are joined so that one comparison covers both: false is written as byte
             // 0, and an unset success gives just the stop.
             Data out = serialize(NoteSvcCheckVersion_result(withAllFields, false));
             Data empty = serialize(NoteSvcCheckVersion_result());
             out.insert(out.end(), empty.begin(), empty.end());
             return out;
         },
         Wire().field(T_BOOL, 0).i8(0).stop().stop()},
        {"no success: the first set exception, by its own id",
         [&] {
             // UntagAll's system exception sits at id 2 and nests the same bytes the record writes
             // alone.
             NoteSvcUntagAll_result r;
             r.setSystemException(system);
             return serialize(r);
         },
         Wire().field(T_STRUCT, 2).raw(systemBytes).stop()},
        {"only the not-found exception of expungeSearch: id 3",
         [] {
             NoteSvcExpungeSearch_result r;
             r.setNotFoundException(NoteSvcNotFoundException(withAllFields, "Note.guid", std::nullopt));
             return serialize(r);
         },
         Wire().field(T_STRUCT, 3).field(T_STRING, 1).str("Note.guid").stop().stop()},
        {"argument records write every set field",
         [] {
             // Argument records write every set field rather than only the first; the nil token is
             // left out.
             NoteSvcgetSyncChunk_args a(withAllFields, std::nullopt, 0, 0, false);
             return serialize(a);
         },
         Wire().field(T_I32, 2).i32(0).field(T_I32, 3).i32(0).field(T_BOOL, 4).i8(0).stop()},
    };
    for (const auto& c : cases) EXPECT_EQ(hex(c.written()), hex(c.expected)) << c.what;

    // A reply that carries both is read whole.
    auto both = readAs<NoteSvcGetNote_result>(
        Wire().field(T_STRUCT, 0).stop().field(T_STRUCT, 3).stop().stop());
    EXPECT_TRUE(both.successIsSet());
    EXPECT_TRUE(both.notFoundExceptionIsSet());
}

// ---- Descriptions -------------------------------------------------------------------------------------------------

TEST(NoteSvcDescriptions, PrintEveryFieldInIdOrderInItsKindsFormat) {
    // A description lists every field in id order, unset fields with their defaults. Strings are
    // quoted and doubles get six decimals; maps print as "{k = v; }", lists as "(a, b)", and
    // binaries in hex inside angle brackets. Record names drop the NoteSvc prefix, but exceptions
    // keep their full class name.
    NoteSvcSyncState state;
    state.setCurrentTime(5);

    NoteSvcNote note;
    note.setTitle("T");
    note.setCreated(1700000000000);
    note.setTagNames(std::vector<std::string>{"a", "b"});
    NoteSvcNoteAttributes attributes;
    attributes.setAuthor("me");
    attributes.setLatitude(1.5);
    note.setAttributes(attributes);

    NoteSvcNoteCollectionCounts counts;
    counts.setNotebookCounts(std::map<std::string, std::int32_t>{{"a", 1}, {"b", 2}});

    NoteSvcData data;
    data.setBodyHash(Data{0xde, 0xad, 0xbe, 0xef, 0x01});
    data.setSize(5);

    const std::vector<std::pair<std::string, std::string>> cases = {
        {state.description(), "SyncState(currentTime:5,fullSyncBefore:0,updateCount:0,uploaded:0)"},
        {NoteSvcSystemException(withAllFields, 3, "boom").description(),
         "NoteSvcSystemException(errorCode:3,message:\"boom\")"},
        {NoteSvcfindNoteCounts_args().description(),
         "findNoteCounts_args(authenticationToken:\"(null)\",filter:(null),withTrash:0)"},
        {NoteSvcEmailNote_result().description(),
         "EmailNote_result(userException:(null),notFoundException:(null),systemException:(null))"},
        {NoteSvcExpungeTag_result(withAllFields, 4, std::nullopt, std::nullopt, std::nullopt).description(),
         "ExpungeTag_result(success:4,userException:(null),systemException:(null),notFoundException:(null))"},
        {NoteSvcexpungeLinkedNotebook_args(withAllFields, std::nullopt, 9000000000).description(),
         "expungeLinkedNotebook_args(authenticationToken:\"(null)\",linkedNotebookId:9000000000)"},
        {data.description(), "Data(bodyHash:\"<deadbeef 01>\",size:5,body:\"(null)\")"},
        {counts.description(), "NoteCollectionCounts(notebookCounts:{a = 1; b = 2; },tagCounts:(null),trashCount:0)"},
        {note.description(),
         "Note(guid:\"(null)\",title:\"T\",content:\"(null)\",contentHash:\"(null)\",contentLength:0,"
         "created:1700000000000,updated:0,deleted:0,active:0,updateSequenceNum:0,notebookGuid:\"(null)\","
         "tagGuids:(null),resources:(null),attributes:NoteAttributes(subjectDate:0,latitude:1.500000,"
         "longitude:0.000000,altitude:0.000000,author:\"me\",source:\"(null)\",sourceURL:\"(null)\","
         "sourceApplication:\"(null)\"),tagNames:(a, b))"},
    };
    for (const auto& [actual, expected] : cases) EXPECT_EQ(actual, expected);
}

// Sensitive fields print as "***" in place of their value, inside results and nested records as
// well. A nil sensitive field still prints "(null)".
TEST(NoteSvcDescriptions, NeverShowPasswordsTokensOrSecrets) {
    NoteSvcAuthenticationResult auth;
    auth.setAuthenticationToken("S=s1:U=1:secret-token");
    NoteSvcAuthenticate_result reply;
    reply.setSuccess(auth);
    NoteSvcLinkedNotebook linked;
    linked.setShareKey("share-key-42");

    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {NoteSvcauthenticate_args(withAllFields, "ann", "hunter22", "quiven", "consumer-secret").description(),
         {"hunter22", "consumer-secret"}},
        {reply.description(), {"secret-token"}},
        {NoteSvcgetSyncChunk_args(withAllFields, "S=s1:U=1:secret-token", 0, 100, true).description(),
         {"secret-token"}},
        {NoteSvcauthenticateToSharedNotebook_args(withAllFields, "share-key-42", "secret-token").description(),
         {"share-key-42", "secret-token"}},
        {linked.description(), {"share-key-42"}},
    };
    for (const auto& [text, secrets] : cases) {
        for (const auto& secret : secrets) EXPECT_EQ(text.find(secret), std::string::npos) << text;
        EXPECT_NE(text.find("\"***\""), std::string::npos) << text;
    }
    EXPECT_EQ(NoteSvcauthenticate_args(withAllFields, "ann", "hunter22", "quiven", std::nullopt).description(),
              "authenticate_args(username:\"ann\",password:\"***\",consumerKey:\"quiven\","
              "consumerSecret:\"(null)\")");
}

// ---- Exceptions -----------------------------------------------------------------------------------------------------

TEST(NoteSvcExceptions, AreRecordsNamedAfterTheirClassWithReasonUnknown) {
    // A fresh exception is named after its class with reason "unknown"; errorCode is unset and
    // reads 0.
    NoteSvcUserException fresh;
    EXPECT_EQ(fresh.name(), "NoteSvcUserException");
    EXPECT_EQ(fresh.reason(), "unknown");
    EXPECT_FALSE(fresh.errorCodeIsSet());
    EXPECT_EQ(fresh.errorCode(), 0);

    // parameter is flagged but nil, so only errorCode is written, and what() returns the
    // description.
    NoteSvcUserException e(withAllFields, 5, std::nullopt);
    EXPECT_TRUE(e.parameterIsSet());
    EXPECT_EQ(hex(serialize(e)), hex(Wire().field(T_I32, 1).i32(5).stop()));
    EXPECT_STREQ(e.what(), "NoteSvcUserException(errorCode:5,parameter:\"(null)\")");

    // Only the key (id 2) arrives, so identifier stays unset.
    auto notFound = readAs<NoteSvcNotFoundException>(Wire().field(T_STRING, 2).str("guid").stop());
    EXPECT_FALSE(notFound.identifierIsSet());
    EXPECT_EQ(notFound.key(), "guid");
    EXPECT_EQ(notFound.name(), "NoteSvcNotFoundException");
}

// ---- Keyed archiving ----------------------------------------------------------------------------------------------

template <class R>
R throughArchive(const R& r) {
    // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
    // returning void; a failed unarchive still returns the record for the caller's checks.
    Data bytes = KeyedArchiver::archivedData(r);
    R restored;
    EXPECT_TRUE(KeyedUnarchiver::unarchive(bytes, restored));
    return restored;
}

TEST(NoteSvcArchive, RestoresExactlyTheSetFields) {
    // The user mixes a set but nil name, an empty list, a negative double and an i64 beyond 32
    // bits (60000000000). The restored copy must write the same bytes and give the same
    // description.
    NoteSvcUser user;
    user.setShardId("s1");
    user.setPrivilege(3);
    user.setName(std::nullopt);
    NoteSvcUserAttributes attributes;
    attributes.setViewedPromotions(std::vector<std::string>{});
    attributes.setDefaultLatitude(-33.5);
    user.setAttributes(attributes);
    NoteSvcAccounting accounting;
    accounting.setPremiumServiceStatus(2);
    accounting.setUploadLimit(60000000000);
    user.setAccounting(accounting);

    NoteSvcUser restored = throughArchive(user);
    EXPECT_EQ(hex(serialize(restored)), hex(serialize(user)));
    EXPECT_EQ(restored.description(), user.description());
    EXPECT_TRUE(restored.nameIsSet());
    EXPECT_FALSE(restored.name());
    EXPECT_FALSE(restored.idIsSet());
    EXPECT_TRUE(restored.attributes()->viewedPromotionsIsSet());

    NoteSvcLinkedNotebook linked;
    linked.setShareKey("k");
    linked.setShardId("s2");
    NoteSvcLinkedNotebook two = throughArchive(linked);
    std::vector<std::string> set;
    // Fields are visited in table order, so the expected names follow the table rather than the
    // order the setters were called.
    for (const auto& f : NoteSvcLinkedNotebook::staticType().fields)
        if (f.isSet(two)) set.push_back(f.name);
    EXPECT_EQ(set, (std::vector<std::string>{"shardId", "shareKey"}));

    NoteSvcNoteCollectionCounts counts;
    // "$null" must come back as an ordinary key, and negative counts must keep their sign.
    counts.setTagCounts(std::map<std::string, std::int32_t>{{"$null", 1}, {"x", -2}});
    EXPECT_EQ(throughArchive(counts).tagCounts(), counts.tagCounts());

    // The name and reason come back as the class defaults, and the set but nil key stays set and
    // nil.
    NoteSvcNotFoundException e(withAllFields, "Note.guid", std::nullopt);
    NoteSvcNotFoundException e2 = throughArchive(e);
    EXPECT_EQ(e2.name(), "NoteSvcNotFoundException");
    EXPECT_EQ(e2.reason(), "unknown");
    EXPECT_EQ(e2.identifier(), "Note.guid");
    EXPECT_TRUE(e2.keyIsSet());
    EXPECT_FALSE(e2.key());

    // Not an archive of this record.
    NoteSvcTag tag;
    // An archive of another record type and bytes that are no archive both make unarchive return
    // false rather than throw.
    EXPECT_FALSE(KeyedUnarchiver::unarchive(KeyedArchiver::archivedData(linked), tag));
    EXPECT_FALSE(KeyedUnarchiver::unarchive(Data{'x'}, tag));
}

TEST(NoteSvcArchive, UsesTheFieldNamesAndTheKindsCoderCalls) {
    // userId 7, shardId s1 and privilege 3 become plain values under their field names. The nil
    // username still has a key, which decodes to nullptr.
    NoteSvcPublicUserInfo info(withAllFields, 7, "s1", 3, std::nullopt);
    KeyedArchiver coder;
    info.encodeWithCoder(coder);
    const Dictionary& d = coder.dictionary();
    EXPECT_EQ(d["userId"], Value(7));
    EXPECT_EQ(d["shardId"], Value("s1"));
    EXPECT_EQ(d["privilege"], Value(3));
    ASSERT_TRUE(d.contains("username"));
    KeyedUnarchiver decoder(d);
    EXPECT_TRUE(decoder.containsValueForKey("username"));
    EXPECT_EQ(decoder.decodeObject("username"), nullptr);
}

// ---- Constants ------------------------------------------------------------------------------------------------------

TEST(NoteSvcConstants, PublishedLimitsAndVersion) {
    using L = NoteSvcLimitsConstants;
    // These check the published limits and the version pair used in the checkVersion call above;
    // the default MIME type is not among the eight listed types.
    EXPECT_EQ(L::NOTESVC_SEARCH_QUERY_LEN_MIN(), 0);
    EXPECT_EQ(L::NOTESVC_NOTE_CONTENT_LEN_MIN(), 0);
    EXPECT_EQ(L::NOTESVC_GUID_LEN_MIN(), 36);
    EXPECT_EQ(L::NOTESVC_GUID_LEN_MAX(), 36);
    EXPECT_EQ(L::NOTESVC_MIME_TYPES().size(), 8u);
    EXPECT_FALSE(L::NOTESVC_MIME_TYPES().contains(L::NOTESVC_MIME_TYPE_DEFAULT()));
    EXPECT_TRUE(L::NOTESVC_PUBLISHING_URI_PROHIBITED().contains(".."));
    EXPECT_EQ(NoteSvcUserStoreConstants::NOTESVC_VERSION_MAJOR(), 1);
    EXPECT_EQ(NoteSvcUserStoreConstants::NOTESVC_VERSION_MINOR(), 16);
    EXPECT_EQ(NoteSvcTypesConstants::NOTESVC_NOTE_SOURCE_WEB_CLIP(), "web.clip");
}

}  // namespace
}  // namespace quiven
