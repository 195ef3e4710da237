/*
 * Implements the wire steps shared by clients and processors: framing and flushing a call,
 * checking a reply's message type, and writing a reply or application exception, each followed by
 * a flush.
 */
#include "notesvc/client/ServiceCall.h"

#include <thrift/protocol/TProtocolException.h>

#include "platform/foundation/Log.h"

namespace quiven::notesvc {

using apache::thrift::TApplicationException;
using apache::thrift::protocol::T_CALL;
using apache::thrift::protocol::T_EXCEPTION;
using apache::thrift::protocol::T_REPLY;

void beginCall(TProtocol& out, const char* operation, const char* argumentsName) {
    out.writeMessageBegin(operation, T_CALL, 0);
    out.writeStructBegin(argumentsName);
}

void endCall(TProtocol& out) {
    out.writeFieldStop();
    out.writeStructEnd();
    out.writeMessageEnd();
    // For the HTTP transport this flush is what posts the call and loads the reply, so the reply
    // can be read only after it.
    out.getTransport()->flush();
}

void readReplyHeader(TProtocol& in) {
    std::string name;
    TMessageType type;
    std::int32_t seqid = 0;
    in.readMessageBegin(name, type, seqid);
    // An exception message carries a TApplicationException instead of the result record; reading
    // it fully and ending the message before throwing leaves the input at the message's end.
    if (type == T_EXCEPTION) {
        TApplicationException e;
        e.read(&in);
        in.readMessageEnd();
        throw e;
    }
}

void writeReply(const OperationInfo& operation, std::int32_t seqid, TProtocol& out, const RecordBase& result) {
    writeMessage(out, operation.name, T_REPLY, seqid, result);
    out.getTransport()->flush();
}

namespace {

void writeApplicationException(TProtocol& out, const std::string& name, std::int32_t seqid,
                               const TApplicationException& e) {
    out.writeMessageBegin(name, T_EXCEPTION, seqid);
    e.write(&out);
    out.writeMessageEnd();
    out.getTransport()->flush();
}

}  // namespace

void writeInternalError(const OperationInfo& operation, std::int32_t seqid, TProtocol& out, const char* what) {
    // The caller learns that the call failed; the details stay in the answering side's log.
    Logf("note service: %s failed: %s", operation.name, what);
    writeApplicationException(
        out, operation.name, seqid,
        TApplicationException(TApplicationException::INTERNAL_ERROR,
                              std::string("Internal error processing ") + operation.name));
}

void answerUnknownMethod(const std::string& name, std::int32_t seqid, TProtocol& in, TProtocol& out) {
    // The unknown call's arguments are skipped as one struct, with their message end, before
    // answering, since no handler will read them.
    in.skip(apache::thrift::protocol::T_STRUCT);
    in.readMessageEnd();
    writeApplicationException(out, name, seqid,
                              TApplicationException(TApplicationException::UNKNOWN_METHOD,
                                                    "Invalid method name: '" + name + "'"));
}

}  // namespace quiven::notesvc
