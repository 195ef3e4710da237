// Every operation of both services, end to end: our clients post over HTTP on 127.0.0.1 to a server that answers
// with our processors and an in-memory implementation. Each operation must carry its arguments and its answer
// intact, bring back each exception it declares, and turn any other failure into an application exception.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include <thrift/TApplicationException.h>
#include <thrift/transport/TBufferTransports.h>

#include "ServiceTestSupport.h"
#include "notesvc/client/NoteSvcHttpTransport.h"
#include "notesvc/client/NoteSvcNoteStoreClient.h"
#include "notesvc/client/NoteSvcUserStoreClient.h"

namespace quiven::notesvc::test {
namespace {

using apache::thrift::TApplicationException;
using apache::thrift::transport::TMemoryBuffer;
using namespace apache::thrift::protocol;

// Holds one client per service, each talking over its own HTTP protocol to the server's URL for
// that service, so an operation case can reach its client by member name.
struct Clients {
    explicit Clients(const LoopbackServiceServer& server)
        : user(makeServiceProtocol(server.userStoreURL())), note(makeServiceProtocol(server.noteStoreURL())) {}
    NoteSvcUserStoreClient user;
    NoteSvcNoteStoreClient note;
};

// Calls the operation and, when it returns, checks that the answer is the implementation's sample answer.
template <class R, class Call>
void callAndCheckAnswer(Call&& call) {
    // Result records with a success field belong to operations that return a value. The others
    // return nothing, so they are only called.
    if constexpr (HasSuccess<R>) {
        R got;
        // Wrapping the answer in a fresh result record lets it be serialized like the sample
        // result and compared byte for byte. The hex form makes any mismatch readable in the
        // failure message.
        got.setSuccess(call());
        EXPECT_EQ(toHex(serialize(got)), toHex(serialize(sampleResult<R>())));
    } else {
        call();
    }
}

// One operation: call it with sample arguments or with every object argument absent (scalars 0); each returns the
// wire form of the arguments the implementation should have been given.
struct OperationCase {
    const char* name;
    // Chooses which service's operation index info() searches for the name.
    bool userStore;
    std::function<Data(Clients&)> callWithSamples;
    std::function<Data(Clients&)> callWithNothing;

    const OperationInfo& info() const {
        return *findOperation(userStore ? userStoreOperations() : noteStoreOperations(), name);
    }
};

// Each expansion begins with a comma, so the expanded list can follow withAllFields directly in
// the argument record's constructor.
#define SAMPLE_ARG_(id, name, Name, Kind) , ::quiven::notesvc::test::sampleArg<::quiven::notesvc::Kind>()
#define ABSENT_ARG_(id, name, Name, Kind) , ::quiven::notesvc::test::absentArg<::quiven::notesvc::Kind>()
// The client member's spelled name tells the services apart: "user" starts with 'u', "note" does
// not. Each lambda calls the operation, then builds the argument record from the same expanded
// list. Its serialized form is what the server's implementation should have recorded.
#define OPERATION_CASE_(Prefix, client, op, Op)                                                               \
    OperationCase{                                                                                            \
        #op, #client[0] == 'u',                                                                               \
        [](Clients& c) {                                                                                      \
            callAndCheckAnswer<NoteSvc##Op##_result>(                                                         \
                [&] { return c.client.op(NOTESVC_TAIL_(Prefix##ARGS_##op(SAMPLE_ARG_))); });                  \
            return serialize(NoteSvc##op##_args(withAllFields Prefix##ARGS_##op(SAMPLE_ARG_)));               \
        },                                                                                                    \
        [](Clients& c) {                                                                                      \
            callAndCheckAnswer<NoteSvc##Op##_result>(                                                         \
                [&] { return c.client.op(NOTESVC_TAIL_(Prefix##ARGS_##op(ABSENT_ARG_))); });                  \
            return serialize(NoteSvc##op##_args(withAllFields Prefix##ARGS_##op(ABSENT_ARG_)));               \
        }},
// The prefix picks the argument list for the operation, US_ARGS_op or NS_ARGS_op.
#define US_CASE_(op, Op) OPERATION_CASE_(US_, user, op, Op)
#define NS_CASE_(op, Op) OPERATION_CASE_(NS_, note, op, Op)

// The cases are built once, UserStore operations first and NoteStore operations after. The index
// coverage test compares against that same order.
const std::vector<OperationCase>& allOperations() {
    static const std::vector<OperationCase> cases = {
        NOTESVC_USER_STORE_OPERATIONS(US_CASE_) NOTESVC_NOTE_STORE_OPERATIONS(NS_CASE_)};
    return cases;
}

// The server is declared before the clients, so it is constructed first and its URLs exist when
// the clients are made.
class ServiceLoopback : public ::testing::TestWithParam<OperationCase> {
protected:
    LoopbackServiceServer server;
    Clients clients{server};
};

// The second call overwrites what the first recorded. value_or makes an operation that was never
// recorded compare as empty bytes instead of failing on an empty optional.
TEST_P(ServiceLoopback, ArgumentsAndAnswerTravelIntact) {
    const OperationCase& op = GetParam();
    Data expected = op.callWithSamples(clients);
    EXPECT_EQ(toHex(server.service().lastArguments(op.name).value_or(Data{})), toHex(expected));

    expected = op.callWithNothing(clients);
    EXPECT_EQ(toHex(server.service().lastArguments(op.name).value_or(Data{})), toHex(expected));
}

TEST_P(ServiceLoopback, EachDeclaredExceptionComesBack) {
    const OperationCase& op = GetParam();
    const OperationInfo& info = op.info();
    // Only checkVersion may declare no exceptions. For any other operation an empty list would let
    // the loop below pass without checking anything.
    ASSERT_FALSE(info.exceptions().empty() && std::string(op.name) != "checkVersion");
    for (const FieldInfo& field : info.exceptions()) {
        SCOPED_TRACE(field.name);
        // The sample exception is assigned into a result record, and the service is armed to raise
        // it from there. The check then covers the server's path from result field to thrown
        // exception.
        std::unique_ptr<RecordBase> thrown = sampleRecord(*field.recordType);
        std::unique_ptr<RecordBase> holder = info.result->create();
        field.assign(*holder, *thrown);
        server.service().arm([&] { field.raise(*holder); });
        try {
            op.callWithSamples(clients);
            ADD_FAILURE() << "nothing was thrown";
        } catch (const NoteSvcException& e) {
            // Both the concrete record type and the serialized fields must match what was put in
            // the result record.
            EXPECT_STREQ(e.recordType().className, field.recordType->className);
            EXPECT_EQ(toHex(serialize(e)), toHex(serialize(*thrown)));
        }
    }
}

TEST_P(ServiceLoopback, OtherFailuresComeBackAsInternalErrors) {
    const OperationCase& op = GetParam();
    // An exception the operation does not declare must reach the client as INTERNAL_ERROR, with a
    // message naming the operation.
    server.service().arm([] { throw std::runtime_error("disk full"); });
    try {
        op.callWithSamples(clients);
        ADD_FAILURE() << "nothing was thrown";
    } catch (const TApplicationException& e) {
        EXPECT_EQ(e.getType(), TApplicationException::INTERNAL_ERROR);
        EXPECT_EQ(std::string(e.what()), std::string("Internal error processing ") + op.name);
    }
    // The processor answered and the server is still there for the next call.
    server.service().disarm();
    EXPECT_NO_THROW(op.callWithSamples(clients));
}

// Each instantiated test is named after its operation, so a failure shows which operation broke.
INSTANTIATE_TEST_SUITE_P(EveryOperation, ServiceLoopback, ::testing::ValuesIn(allOperations()),
                         [](const ::testing::TestParamInfo<OperationCase>& info) { return info.param.name; });

TEST(ServiceLoopbackIndex, CoversEveryOperationOfTheIndex) {
    std::vector<std::string> covered, indexed;
    for (const auto& c : allOperations()) covered.push_back(c.name);
    for (const auto& o : userStoreOperations()) indexed.push_back(o.name);
    for (const auto& o : noteStoreOperations()) indexed.push_back(o.name);
    // Vectors compare in order, so the cases must follow the index's order as well as its
    // contents.
    EXPECT_EQ(covered, indexed);
}

// An exception the operation does not declare cannot travel in its result record.
TEST(ServiceLoopbackIndex, UndeclaredServiceExceptionIsAnInternalError) {
    LoopbackServiceServer server;
    NoteSvcNoteStoreClient note(makeServiceProtocol(server.noteStoreURL()));
    // getPublicNotebook is a NoteStore operation and does not declare this user exception.
    server.service().arm([] { throw NoteSvcUserException(withAllFields, 1, "x"); });
    try {
        note.getPublicNotebook(1, "uri");
        ADD_FAILURE() << "nothing was thrown";
    } catch (const TApplicationException& e) {
        EXPECT_EQ(e.getType(), TApplicationException::INTERNAL_ERROR);
    }
}

// ---- The processors on their own, over memory buffers ----

struct Exchange {
    // Calls are written into `in`, and the processor reads from `in` and writes its reply into
    // `out`. Each Exchange starts with empty buffers.
    std::shared_ptr<RecordingService> service = std::make_shared<RecordingService>();
    std::shared_ptr<TMemoryBuffer> in = std::make_shared<TMemoryBuffer>();
    std::shared_ptr<TMemoryBuffer> out = std::make_shared<TMemoryBuffer>();
    NoteSvcBinaryProtocol inProtocol{in};
    NoteSvcBinaryProtocol outProtocol{out};

    // Writes a call with the given header and argument record, processes it and returns what was answered.
    Data process(apache::thrift::TProcessor& processor, const std::string& name, TMessageType type,
                 std::int32_t seqid, const RecordBase& args) {
        // The call goes in through inProtocol, and the processor then reads it through a protocol
        // of its own over the same buffer.
        writeMessage(inProtocol, name, type, seqid, args);
        EXPECT_TRUE(processor.process(makeProtocol(in), makeProtocol(out), nullptr));
        // Leftover bytes would mean the processor stopped early in the call. The next call on that
        // buffer would then be misread.
        EXPECT_EQ(in->available_read(), 0u) << "the call was not consumed whole";
        return bytesOf(out->getBufferAsString());
    }
};

// Messages of type reply or exception are answered as calls, and the reply carries the type byte
// 02.
TEST(NoteSvcProcessor, AnswersWithTheCallsNameAndSequenceId) {
    struct Case {
        const char* what;
        TMessageType type;
    } cases[] = {{"a call", T_CALL}, {"type 2 is processed like a call", T_REPLY},
                 {"type 3 too", T_EXCEPTION}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Exchange x;
        NoteSvcNoteStoreProcessor processor(x.service);
        Data reply = x.process(processor, "getSyncState", c.type, 7,
                               NoteSvcgetSyncState_args(withAllFields, std::string("t")));
        // The header is the name length 12 (0x0C), the name, type 2, then sequence id 7 as four
        // bytes.
        Data expected = hex("00 00 00 0C") + bytesOf("getSyncState") + hex("02 00 00 00 07") +
                        sampleStructBytes(NoteSvcGetSyncState_result::staticType(), 0);
        EXPECT_EQ(toHex(reply), toHex(expected));
    }
}

TEST(NoteSvcProcessor, AnUnknownOperationIsAnsweredInvalidMethodName) {
    Exchange x;
    NoteSvcUserStoreProcessor processor(x.service);
    // A UserStore processor does not know NoteStore operations; the arguments are consumed all the same.
    Data reply = x.process(processor, "listNotebooks", T_CALL, 5,
                           NoteSvclistNotebooks_args(withAllFields, std::string("token")));
    // The header is 4 length bytes, 13 for "listNotebooks", and 1 type byte plus 4 sequence id
    // bytes, so 22 bytes. Everything after that is the exception's record.
    Data body(reply.begin() + 4 + 13 + 5, reply.end());
    EXPECT_EQ(toHex(Data(reply.begin(), reply.begin() + 4 + 13 + 5)),
              toHex(hex("00 00 00 0D") + bytesOf("listNotebooks") + hex("03 00 00 00 05")));
    auto buffer = std::make_shared<TMemoryBuffer>(body.data(), static_cast<std::uint32_t>(body.size()));
    NoteSvcBinaryProtocol p(buffer);
    TApplicationException e;
    // The body is decoded as an application exception to check its type and message.
    e.read(&p);
    EXPECT_EQ(e.getType(), TApplicationException::UNKNOWN_METHOD);
    EXPECT_STREQ(e.what(), "Invalid method name: 'listNotebooks'");
}

TEST(NoteSvcProcessor, AnOperationWithoutResultAnswersAnEmptyRecord) {
    Exchange x;
    NoteSvcNoteStoreProcessor processor(x.service);
    Data reply = x.process(processor, "untagAll", T_CALL, 0, NoteSvcuntagAll_args());
    // The empty result record is a lone stop byte 00, after "untagAll" (8 bytes), type 2 and
    // sequence id 0.
    EXPECT_EQ(toHex(reply), toHex(hex("00 00 00 08") + bytesOf("untagAll") + hex("02 00 00 00 00  00")));
    // The implementation got nothing for either argument.
    EXPECT_EQ(x.service->lastArguments("untagAll"), hex("00"));
}

}  // namespace
}  // namespace quiven::notesvc::test
