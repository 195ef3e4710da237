// The clients' wire form: request bodies byte for byte, and every kind of reply decoded. The clients run over
// Thrift memory buffers here; the HTTP road is in the loopback tests.

#include <gtest/gtest.h>

#include <functional>

#include <thrift/TApplicationException.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TTransportException.h>

#include "ServiceTestSupport.h"
#include "notesvc/client/NoteSvcNoteStoreClient.h"
#include "notesvc/client/NoteSvcUserStoreClient.h"

namespace quiven::notesvc::test {
namespace {

using apache::thrift::TApplicationException;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::transport::TMemoryBuffer;
using apache::thrift::transport::TTransportException;
using namespace apache::thrift::protocol;

// Both clients over one pair of memory buffers: what they send lands in `out`, what they read comes from `in`.
struct Wire {
    // Every client request accumulates here and is never reset, so each case needs a fresh Wire to
    // compare only its own request.
    std::shared_ptr<TMemoryBuffer> out = std::make_shared<TMemoryBuffer>();
    std::shared_ptr<TMemoryBuffer> in = std::make_shared<TMemoryBuffer>();
    // Both clients read from in and write to out, so one reply() feeds whichever client is called
    // next.
    NoteSvcUserStoreClient user{makeProtocol(in), makeProtocol(out)};
    NoteSvcNoteStoreClient note{makeProtocol(in), makeProtocol(out)};

    // Returns everything written to out since construction.
    Data sent() const { return bytesOf(out->getBufferAsString()); }
    void reply(const Data& bytes) {
        // Drops whatever a previous reply left unread, so one Wire can serve several calls in a
        // row.
        in->resetBuffer();
        in->write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }
};

// A reply message written field by field, so that it can carry what no result record would write (several
// fields at once, fields of the wrong type).
class Reply {
public:
    // Opens the message and the result struct. bytes() closes both, so record() and field() calls
    // belong in between.
    explicit Reply(const std::string& name, TMessageType type = T_REPLY, std::int32_t seqid = 0) {
        protocol_.writeMessageBegin(name, type, seqid);
        protocol_.writeStructBegin("result");
    }
    // Field 0 is the success slot and 1 upward hold declared exceptions. Writing them freely lets
    // a test combine slots that one result record would never set together. The empty name does
    // not matter because the expected request bytes show no field names on the wire.
    Reply& record(std::int16_t id, const RecordBase& r) {
        protocol_.writeFieldBegin("", T_STRUCT, id);
        r.write(protocol_);
        protocol_.writeFieldEnd();
        return *this;
    }
    // The callback writes the raw value after a header of the caller's chosen type. This lets the
    // declared type disagree with what the operation expects.
    Reply& field(std::int16_t id, TType type, const std::function<void(TProtocol&)>& value) {
        protocol_.writeFieldBegin("", type, id);
        value(protocol_);
        protocol_.writeFieldEnd();
        return *this;
    }
    // Call this only once: a second call appends another stop and struct end to the same buffer.
    Data bytes() {
        protocol_.writeFieldStop();
        protocol_.writeStructEnd();
        protocol_.writeMessageEnd();
        return bytesOf(buffer_->getBufferAsString());
    }

private:
    std::shared_ptr<TMemoryBuffer> buffer_ = std::make_shared<TMemoryBuffer>();
    NoteSvcBinaryProtocol protocol_{buffer_};
};

// Builds a message of type T_EXCEPTION whose body is a TApplicationException rather than a result
// struct.
Data applicationException(const std::string& name, TApplicationException::TApplicationExceptionType type,
                          const std::string& message) {
    auto buffer = std::make_shared<TMemoryBuffer>();
    NoteSvcBinaryProtocol p(buffer);
    p.writeMessageBegin(name, T_EXCEPTION, 0);
    TApplicationException(type, message).write(&p);
    p.writeMessageEnd();
    return bytesOf(buffer->getBufferAsString());
}

NoteSvcUserException userException(std::int32_t code, const std::string& parameter) {
    // withAllFields marks every field as set, so the exception compares equal in expectThrows only
    // when the client decodes each field.
    return NoteSvcUserException(withAllFields, code, parameter);
}
NoteSvcSystemException systemException(std::int32_t code, const std::string& message) {
    return NoteSvcSystemException(withAllFields, code, message);
}
NoteSvcNotFoundException notFoundException(const std::string& identifier, const std::string& key) {
    return NoteSvcNotFoundException(withAllFields, identifier, key);
}

// ---- Requests ----

struct RequestCase {
    const char* what;
    std::function<void(Wire&)> send;
    const char* bytes;
};

// Each expected string uses the unversioned header: a 4-byte name length, the name, type byte 01
// (call) and a 4-byte sequence id of 0. Then come the argument fields, each a type byte, a 2-byte
// id and the value, and finally the 00 stop. For checkVersion, "06 00 02 00 01" is i16 field 2
// holding 1. Absent optionals write no field at all.
TEST(NoteSvcClientRequest, BodiesAreByteExact) {
    NoteSvcNote note;
    note.setTitle("T");
    const RequestCase cases[] = {
        {"checkVersion with abc 1.16", [](Wire& w) { w.user.send_checkVersion("abc", 1, 16); },
         "00 00 00 0C 63 68 65 63 6B 56 65 72 73 69 6F 6E 01 00 00 00 00"
         " 0B 00 01 00 00 00 03 61 62 63  06 00 02 00 01  06 00 03 00 10  00"},
        {"checkVersion without a name still sends both numbers, also when 0",
         [](Wire& w) { w.user.send_checkVersion(std::nullopt, 0, 0); },
         "00 00 00 0C 63 68 65 63 6B 56 65 72 73 69 6F 6E 01 00 00 00 00  06 00 02 00 00  06 00 03 00 00  00"},
        {"getUser without a token", [](Wire& w) { w.user.send_getUser(std::nullopt); },
         "00 00 00 07 67 65 74 55 73 65 72 01 00 00 00 00 00"},
        {"authenticate", [](Wire& w) { w.user.send_authenticate("u", "p", "k", "s"); },
         "00 00 00 0C 61 75 74 68 65 6E 74 69 63 61 74 65 01 00 00 00 00"
         " 0B 00 01 00 00 00 01 75  0B 00 02 00 00 00 01 70  0B 00 03 00 00 00 01 6B  0B 00 04 00 00 00 01 73  00"},
        {"listNotebooks without a token", [](Wire& w) { w.note.send_listNotebooks(std::nullopt); },
         "00 00 00 0D 6C 69 73 74 4E 6F 74 65 62 6F 6F 6B 73 01 00 00 00 00 00"},
        {"listNotebooks", [](Wire& w) { w.note.send_listNotebooks("tok"); },
         "00 00 00 0D 6C 69 73 74 4E 6F 74 65 62 6F 6F 6B 73 01 00 00 00 00  0B 00 01 00 00 00 03 74 6F 6B  00"},
        {"createNote", [&](Wire& w) { w.note.send_createNote("t", note); },
         "00 00 00 0A 63 72 65 61 74 65 4E 6F 74 65 01 00 00 00 00"
         " 0B 00 01 00 00 00 01 74  0C 00 02  0B 00 02 00 00 00 01 54  00  00"},
        {"createNote without a note", [](Wire& w) { w.note.send_createNote("t", std::nullopt); },
         "00 00 00 0A 63 72 65 61 74 65 4E 6F 74 65 01 00 00 00 00  0B 00 01 00 00 00 01 74  00"},
        {"createNote with neither", [](Wire& w) { w.note.send_createNote(std::nullopt, std::nullopt); },
         "00 00 00 0A 63 72 65 61 74 65 4E 6F 74 65 01 00 00 00 00  00"},
        {"getNote sends its four flags even when false",
         [](Wire& w) { w.note.send_getNote(std::nullopt, std::nullopt, false, false, false, false); },
         "00 00 00 07 67 65 74 4E 6F 74 65 01 00 00 00 00"
         " 02 00 03 00  02 00 04 00  02 00 05 00  02 00 06 00  00"},
        {"expungeNotes with an empty list",
         [](Wire& w) { w.note.send_expungeNotes(std::nullopt, std::vector<std::string>{}); },
         "00 00 00 0C 65 78 70 75 6E 67 65 4E 6F 74 65 73 01 00 00 00 00  0F 00 02 0B 00 00 00 00  00"},
        {"expungeNotes without a list", [](Wire& w) { w.note.send_expungeNotes(std::nullopt, std::nullopt); },
         "00 00 00 0C 65 78 70 75 6E 67 65 4E 6F 74 65 73 01 00 00 00 00  00"},
        {"expungeSharedNotebooks sends 64-bit ids",
         [](Wire& w) {
             // The list header 0F 00 02 is followed by element type 0A (i64) and a count of 2. The
             // -2 appears as its two's-complement FF … FE.
             w.note.send_expungeSharedNotebooks(std::nullopt, std::vector<std::int64_t>{1, -2});
         },
         "00 00 00 16 65 78 70 75 6E 67 65 53 68 61 72 65 64 4E 6F 74 65 62 6F 6F 6B 73 01 00 00 00 00"
         " 0F 00 02 0A 00 00 00 02  00 00 00 00 00 00 00 01  FF FF FF FF FF FF FF FE  00"},
        {"authenticateToSharedNotebook: share key first",
         [](Wire& w) { w.note.send_authenticateToSharedNotebook("K", "T"); },
         "00 00 00 1C 61 75 74 68 65 6E 74 69 63 61 74 65 54 6F 53 68 61 72 65 64 4E 6F 74 65 62 6F 6F 6B"
         " 01 00 00 00 00  0B 00 01 00 00 00 01 4B  0B 00 02 00 00 00 01 54  00"},
        {"getPublicNotebook sends userId 0", [](Wire& w) { w.note.send_getPublicNotebook(0, std::nullopt); },
         "00 00 00 11 67 65 74 50 75 62 6C 69 63 4E 6F 74 65 62 6F 6F 6B 01 00 00 00 00  08 00 01 00 00 00 00  00"},
    };
    // SCOPED_TRACE labels any failure with the case description. Both sides go through toHex, so a
    // mismatch prints as two readable byte rows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Wire w;
        c.send(w);
        EXPECT_EQ(toHex(w.sent()), toHex(hex(c.bytes)));
    }
}

// The client writes what the argument record itself would write for the same values.
TEST(NoteSvcClientRequest, MatchesTheArgumentRecord) {
    NoteSvcNote note;
    // sampleStructBytes sets every field, so the comparison covers nested records, lists and maps,
    // not just a title.
    deserialize(sampleStructBytes(NoteSvcNote::staticType()), note);
    Wire w;
    w.note.send_createNote("token", note);
    auto buffer = std::make_shared<TMemoryBuffer>();
    NoteSvcBinaryProtocol p(buffer);
    // The _args record built withAllFields is the reference encoding the hand-built client output
    // must equal.
    writeMessage(p, "createNote", T_CALL, 0, NoteSvccreateNote_args(withAllFields, "token", note));
    EXPECT_EQ(toHex(w.sent()), toHex(bytesOf(buffer->getBufferAsString())));
}

// ---- Replies ----

TEST(NoteSvcClientReply, CheckVersionResults) {
    // The replies are raw bytes: type 02 (reply), field 0 as bool ("02 00 00" then the value
    // byte), then the 00 stop. The versioned form puts 80 01 and the type 00 02 before the name.
    struct Case {
        const char* what;
        const char* reply;
        bool expected;
    } cases[] = {
        {"unversioned header", "00 00 00 0C 63 68 65 63 6B 56 65 72 73 69 6F 6E 02 00 00 00 00 02 00 00 01 00", true},
        {"versioned header", "80 01 00 02 00 00 00 0C 63 68 65 63 6B 56 65 72 73 69 6F 6E 00 00 00 00 02 00 00 01 00",
         true},
        {"false is a result, not a failure",
         "00 00 00 0C 63 68 65 63 6B 56 65 72 73 69 6F 6E 02 00 00 00 00 02 00 00 00 00", false},
        {"another name, another sequence id and type 1 are still the reply",
         "00 00 00 03 66 6F 6F 01 00 00 00 09 02 00 00 01 00", true},
        {"unknown fields are skipped", "00 00 00 01 78 02 00 00 00 00  0B 00 07 00 00 00 01 7A  02 00 00 01 00", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Wire w;
        w.reply(hex(c.reply));
        // Only recv_ is called, so no request precedes the reply. Per the fourth case, the reply's
        // name, sequence id and call type are not checked against anything.
        EXPECT_EQ(w.user.recv_checkVersion(), c.expected);
    }
}

TEST(NoteSvcClientReply, AnOperationReturnsItsDecodedValue) {
    Wire w;
    NoteSvcAuthenticationResult auth;
    auth.setAuthenticationToken("S=s1:token");
    NoteSvcUser user;
    user.setShardId("s1");
    auth.setUser(user);
    // record(0, …) fills the success slot, which the client returns as the operation's value.
    w.reply(Reply("authenticate").record(0, auth).bytes());
    NoteSvcAuthenticationResult got = w.user.authenticate("u", "p", "k", "s");
    EXPECT_EQ(got.authenticationToken(), "S=s1:token");
    ASSERT_TRUE(got.user());
    EXPECT_EQ(got.user()->shardId(), "s1");

    // Notebooks come back in reply order.
    NoteSvcNotebook first, second;
    first.setName("a");
    second.setName("b");
    second.setDefaultNotebook(true);
    // The list is written by hand, with a T_STRUCT element header and each notebook's own write().
    w.reply(Reply("listNotebooks")
                .field(0, T_LIST,
                       [&](TProtocol& p) {
                           p.writeListBegin(T_STRUCT, 2);
                           first.write(p);
                           second.write(p);
                           p.writeListEnd();
                       })
                .bytes());
    std::vector<NoteSvcNotebook> notebooks = w.note.listNotebooks("t");
    ASSERT_EQ(notebooks.size(), 2u);
    EXPECT_EQ(notebooks[0].name(), "a");
    EXPECT_TRUE(notebooks[1].defaultNotebook());

    // An empty list still counts as a success and decodes to an empty vector, not a missing
    // result.
    w.reply(Reply("listNotebooks")
                .field(0, T_LIST,
                       [](TProtocol& p) {
                           p.writeListBegin(T_STRUCT, 0);
                           p.writeListEnd();
                       })
                .bytes());
    EXPECT_TRUE(w.note.listNotebooks("t").empty());

    // Both 32-bit halves are nonzero, so a decoder that dropped or swapped either half would fail.
    w.reply(Reply("getAccountSize").field(0, T_I64, [](TProtocol& p) { p.writeI64(0x7FFFFFFF00000001LL); }).bytes());
    EXPECT_EQ(w.note.getAccountSize("t"), 0x7FFFFFFF00000001LL);

    // An embedded NUL and a 0xFF byte check that binary data is neither cut at the NUL nor
    // sign-altered.
    w.reply(Reply("getResourceData")
                .field(0, T_STRING, [](TProtocol& p) { p.writeBinary(std::string("\0\xFF", 2)); })
                .bytes());
    EXPECT_EQ(w.note.getResourceData("t", "g"), (Data{0, 0xFF}));

    // A success next to an exception wins.
    w.reply(Reply("createNote").record(0, NoteSvcNote()).record(1, userException(2, "Note.title")).bytes());
    EXPECT_NO_THROW(w.note.createNote("t", NoteSvcNote()));
}

// Runs call and expects it to throw exactly `expected` (same type, same fields).
template <class E>
void expectThrows(const std::function<void()>& call, const E& expected) {
    // The first catch needs the exact type E, and description() covers every field. A different
    // exception type reaches the second catch and is reported as a failure.
    try {
        call();
        ADD_FAILURE() << "nothing was thrown";
    } catch (const E& e) {
        EXPECT_EQ(e.description(), expected.description());
    } catch (const std::exception& e) {
        ADD_FAILURE() << "threw something else: " << e.what();
    }
}

TEST(NoteSvcClientReply, DeclaredExceptionsAreRaisedFirstSetInFieldOrder) {
    Wire w;
    const auto user = userException(3, "password");
    const auto system = systemException(8, "down");
    const auto notFound = notFoundException("Note.guid", "abc");

    // For authenticate, id 1 is the user exception and id 2 the system exception.
    w.reply(Reply("authenticate").record(1, user).bytes());
    expectThrows([&] { w.user.authenticate("u", "p", "k", "s"); }, user);
    w.reply(Reply("authenticate").record(2, system).bytes());
    expectThrows([&] { w.user.authenticate("u", "p", "k", "s"); }, system);
    // System is written first on the wire, yet user is thrown: declaration order decides, not
    // arrival order.
    w.reply(Reply("authenticate").record(2, system).record(1, user).bytes());
    expectThrows([&] { w.user.authenticate("u", "p", "k", "s"); }, user);

    // getPublicUserInfo declares notFound, system, user in that order.
    w.reply(Reply("getPublicUserInfo").record(3, user).record(1, notFound).bytes());
    expectThrows([&] { w.user.getPublicUserInfo("name"); }, notFound);

    // For createNote, id 2 (system) wins over id 3 (notFound) even though notFound was written
    // first.
    w.reply(Reply("createNote").record(3, notFound).record(2, system).bytes());
    expectThrows([&] { w.note.createNote("t", NoteSvcNote()); }, system);
    w.reply(Reply("createNote").record(3, notFound).bytes());
    expectThrows([&] { w.note.createNote("t", NoteSvcNote()); }, notFound);
    // Operations on the note store use the same rule: the lowest declared id that is set is
    // thrown.
    w.reply(Reply("listNotebooks").record(1, user).bytes());
    expectThrows([&] { w.note.listNotebooks("t"); }, user);

    // getPublicNotebook: system before notFound, and no user exception at all (id 1 is the system exception).
    w.reply(Reply("getPublicNotebook").record(2, notFound).record(1, system).bytes());
    expectThrows([&] { w.note.getPublicNotebook(0, "uri"); }, system);
    // The sharing group: user, notFound, system.
    w.reply(Reply("listSharedNotebooks").record(3, system).record(2, notFound).bytes());
    expectThrows([&] { w.note.listSharedNotebooks("t"); }, notFound);
}

TEST(NoteSvcClientReply, MissingResultsAndApplicationExceptions) {
    using Type = TApplicationException::TApplicationExceptionType;
    // Each case pairs a call with the reply it receives and the TApplicationException type and
    // text it must raise.
    struct Case {
        const char* what;
        std::function<void(Wire&)> call;
        Data reply;
        Type type;
        const char* message;
    };
    const Case cases[] = {
        {"checkVersion without success", [](Wire& w) { w.user.checkVersion("c", 1, 16); },
         Reply("checkVersion").bytes(), TApplicationException::MISSING_RESULT, "checkVersion failed: unknown result"},
        {"getUser with an empty record", [](Wire& w) { w.user.getUser("t"); }, Reply("getUser").bytes(),
         TApplicationException::MISSING_RESULT, "getUser failed: unknown result"},
        {"listNotebooks with success of the wrong type", [](Wire& w) { w.note.listNotebooks("t"); },
         Reply("listNotebooks").record(0, NoteSvcNotebook()).record(3, userException(1, "x")).bytes(),
         TApplicationException::MISSING_RESULT, "listNotebooks failed: unknown result"},
        {"expungeTag with an empty record", [](Wire& w) { w.note.expungeTag("t", "g"); }, Reply("expungeTag").bytes(),
         TApplicationException::MISSING_RESULT, "expungeTag failed: unknown result"},
        {"an exception message wins even with a record after it", [](Wire& w) { w.user.checkVersion("c", 1, 16); },
         [] {
             // A valid bool field appended after the exception body does not change the outcome:
             // the message type T_EXCEPTION alone decides.
             Data d = applicationException("checkVersion", TApplicationException::INTERNAL_ERROR, "boom");
             Data more = hex("02 00 00 01 00");
             d.insert(d.end(), more.begin(), more.end());
             return d;
         }(),
         TApplicationException::INTERNAL_ERROR, "boom"},
        {"unknown method", [](Wire& w) { w.note.getSyncState("t"); },
         applicationException("getSyncState", TApplicationException::UNKNOWN_METHOD,
                              "Invalid method name: 'getSyncState'"),
         TApplicationException::UNKNOWN_METHOD, "Invalid method name: 'getSyncState'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Wire w;
        w.reply(c.reply);
        // Any other exception type escapes this catch and gtest reports it as an unexpected throw.
        try {
            c.call(w);
            ADD_FAILURE() << "nothing was thrown";
        } catch (const TApplicationException& e) {
            EXPECT_EQ(e.getType(), c.type);
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// For operations with no return value, an empty result struct is a normal return, while a set
// declared exception still throws.
TEST(NoteSvcClientReply, OperationsWithoutResultReturnOnAnEmptyRecord) {
    Wire w;
    w.reply(Reply("untagAll").bytes());
    EXPECT_NO_THROW(w.note.untagAll("t", "g"));
    w.reply(Reply("emailNote").bytes());
    EXPECT_NO_THROW(w.note.emailNote("t", std::nullopt));
    w.reply(Reply("untagAll").record(3, notFoundException("Tag.guid", "g")).bytes());
    EXPECT_THROW(w.note.untagAll("t", "g"), NoteSvcNotFoundException);
}

TEST(NoteSvcClientReply, MalformedRepliesRaiseProtocolOrTransportErrors) {
    Wire w;
    // A versioned header of another version.
    w.reply(hex("80 02 00 02 00 00 00 0C 63 68 65 63 6B 56 65 72 73 69 6F 6E 00 00 00 00 02 00 00 01 00"));
    EXPECT_THROW(w.user.recv_checkVersion(), TProtocolException);
    // A reply that ends inside the record.
    w.reply(hex("00 00 00 0C 63 68 65 63 6B 56 65 72 73 69 6F 6E 02 00 00 00 00 02 00"));
    EXPECT_THROW(w.user.recv_checkVersion(), TTransportException);
}

}  // namespace
}  // namespace quiven::notesvc::test
