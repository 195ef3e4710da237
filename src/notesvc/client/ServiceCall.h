#pragma once
// What every client operation and every processor handler does alike, and the macros that turn the schema's
// per-operation field lists (NS_ARGS_op, US_ARGS_op) into typed C++ signatures.
//
// Mapping: an argument of an object kind (string, binary, record, list) is `const std::optional<T>&` (nullopt is
// an absent argument); a scalar argument is passed by value. The result is the success kind's value type, or void
// for an operation that returns nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <thrift/TApplicationException.h>
#include <thrift/protocol/TProtocol.h>

#include "notesvc/schema/Operations.h"
#include "notesvc/schema/Protocol.h"
#include "notesvc/schema/Record.h"

namespace quiven::notesvc {

template <class K>
using Param = std::conditional_t<K::isObject, const std::optional<typename K::Element>&, typename K::Element>;

template <class T>
struct Unwrapped {
    using type = T;
};
template <class T>
struct Unwrapped<std::optional<T>> {
    using type = T;
};

template <class R>
concept HasSuccess = requires(const R& r) { r.success(); };

template <class R>
struct SuccessOfT {
    using type = void;
};
template <HasSuccess R>
struct SuccessOfT<R> {
    using type = typename Unwrapped<std::remove_cvref_t<decltype(std::declval<const R&>().success())>>::type;
};
// What an operation whose result record is R returns.
template <class R>
using SuccessOf = typename SuccessOfT<R>::type;

// The call header and the argument struct's start; every call carries sequence id 0.
void beginCall(TProtocol& out, const char* operation, const char* argumentsName);
// Field stop, struct end, message end, then the flush that posts the call and loads the reply.
void endCall(TProtocol& out);

// An object argument only when present; a scalar always, whatever its value.
template <class K>
void writeArgument(TProtocol& out, const char* name, std::int16_t id, const FieldValue<K>& value) {
    if constexpr (K::isObject) {
        if (!value) return;
        out.writeFieldBegin(name, K::wire, id);
        K::write(out, *value);
    } else {
        out.writeFieldBegin(name, K::wire, id);
        K::write(out, value);
    }
    out.writeFieldEnd();
}

// Reads the reply header for its type only (name and sequence id are not compared). An exception message raises
// the application exception it carries; anything else is read as the result record.
void readReplyHeader(TProtocol& in);

template <class R>
SuccessOf<R> receiveReply(TProtocol& in, const OperationInfo& operation) {
    readReplyHeader(in);
    R result;
    result.read(in);
    in.readMessageEnd();
    raiseUnlessSuccess(operation, result);
    if constexpr (HasSuccess<R>) {
        using V = std::remove_cvref_t<decltype(result.success())>;
        // The record is ours and about to go: take the value instead of copying it.
        V& value = const_cast<V&>(result.success());
        if constexpr (std::is_same_v<V, SuccessOf<R>>) {
            return value;
        } else {
            if (!value)
                throw apache::thrift::TApplicationException(apache::thrift::TApplicationException::MISSING_RESULT,
                                                            std::string(operation.name) + " failed: unknown result");
            return std::move(*value);
        }
    }
}

// Answers one decoded call: runs it, stores its value as `success`, or stores a thrown declared service exception
// in its result field, and writes the reply. Any other failure of the implementation is answered with an
// application exception "internal error" instead of being dropped.
template <class R, class Call>
void answerCall(const OperationInfo& operation, std::int32_t seqid, TProtocol& out, Call&& call);

void writeReply(const OperationInfo& operation, std::int32_t seqid, TProtocol& out, const RecordBase& result);
void writeInternalError(const OperationInfo& operation, std::int32_t seqid, TProtocol& out, const char* what);
// Answers a call that no handler takes: its argument struct is skipped and the reply is the application exception
// UNKNOWN_METHOD "Invalid method name: '<name>'" under the call's name and sequence id.
void answerUnknownMethod(const std::string& name, std::int32_t seqid, TProtocol& in, TProtocol& out);

template <class R, class Call>
void answerCall(const OperationInfo& operation, std::int32_t seqid, TProtocol& out, Call&& call) {
    R result;
    try {
        if constexpr (HasSuccess<R>) result.setSuccess(call());
        else call();
    } catch (const NoteSvcException& e) {
        if (!storeDeclaredException(operation, result, e)) {
            writeInternalError(operation, seqid, out, e.what());
            return;
        }
    } catch (const std::exception& e) {
        writeInternalError(operation, seqid, out, e.what());
        return;
    } catch (...) {
        writeInternalError(operation, seqid, out, "unknown exception");
        return;
    }
    writeReply(operation, seqid, out, result);
}

}  // namespace quiven::notesvc

// ---- Signature macros --------------------------------------------------------------------------------------------
// Each expands one entry F(id, name, Name, Kind) of an argument list; the list macros drop the leading comma.

#define NOTESVC_TAIL_(...) NOTESVC_TAIL_I_(__VA_ARGS__)
#define NOTESVC_TAIL_I_(first, ...) __VA_ARGS__

#define NOTESVC_PARAM_DECL_(id, name, Name, Kind) , ::quiven::notesvc::Param<::quiven::notesvc::Kind> name
#define NOTESVC_ARG_NAME_(id, name, Name, Kind) , name
#define NOTESVC_ARG_GET_(id, name, Name, Kind) , args.name()
#define NOTESVC_ARG_WRITE_(id, name, Name, Kind) \
    ::quiven::notesvc::writeArgument<::quiven::notesvc::Kind>(out, #name, id, name);

// Parameter list, argument list and argument writes of one operation, from its field list macro ARGS.
#define NOTESVC_PARAMS_(ARGS) NOTESVC_TAIL_(ARGS(NOTESVC_PARAM_DECL_))
#define NOTESVC_ARGS_(ARGS) NOTESVC_TAIL_(ARGS(NOTESVC_ARG_NAME_))
#define NOTESVC_GETTERS_(ARGS) NOTESVC_TAIL_(ARGS(NOTESVC_ARG_GET_))

// The return type of operation op.
#define NOTESVC_RETURN_(Op) ::quiven::notesvc::SuccessOf<::quiven::notesvc::NoteSvc##Op##_result>

// The pure virtual operation of a service interface.
#define NOTESVC_INTERFACE_OP_(Prefix, op, Op) \
    virtual NOTESVC_RETURN_(Op) op(NOTESVC_PARAMS_(Prefix##ARGS_##op)) = 0;

// The three methods of a client for one operation.
#define NOTESVC_CLIENT_DECL_(Prefix, op, Op)                                 \
    NOTESVC_RETURN_(Op) op(NOTESVC_PARAMS_(Prefix##ARGS_##op)) override;    \
    void send_##op(NOTESVC_PARAMS_(Prefix##ARGS_##op));                     \
    NOTESVC_RETURN_(Op) recv_##op();

#define NOTESVC_CLIENT_DEFINE_(Client, Operations, Prefix, op, Op)                                             \
    NOTESVC_RETURN_(Op) Client::op(NOTESVC_PARAMS_(Prefix##ARGS_##op)) {                                       \
        send_##op(NOTESVC_ARGS_(Prefix##ARGS_##op));                                                           \
        return recv_##op();                                                                                    \
    }                                                                                                          \
    void Client::send_##op(NOTESVC_PARAMS_(Prefix##ARGS_##op)) {                                               \
        ::quiven::notesvc::TProtocol& out = *outProtocol_;                                                     \
        ::quiven::notesvc::beginCall(out, #op, #op "_args");                                                   \
        Prefix##ARGS_##op(NOTESVC_ARG_WRITE_)                                                                  \
        ::quiven::notesvc::endCall(out);                                                                       \
    }                                                                                                          \
    NOTESVC_RETURN_(Op) Client::recv_##op() {                                                                  \
        static const ::quiven::notesvc::OperationInfo& info =                                                  \
            *::quiven::notesvc::findOperation(::quiven::notesvc::Operations(), #op);                           \
        return ::quiven::notesvc::receiveReply<::quiven::notesvc::NoteSvc##Op##_result>(*inProtocol_, info);   \
    }

// A processor's handler for one operation.
#define NOTESVC_HANDLER_DECL_(op, Op) \
    void process_##op(std::int32_t seqid, ::quiven::notesvc::TProtocol& in, ::quiven::notesvc::TProtocol& out);

#define NOTESVC_HANDLER_DEFINE_(Processor, Operations, Prefix, op, Op)                                          \
    void Processor::process_##op(std::int32_t seqid, ::quiven::notesvc::TProtocol& in,                          \
                                 ::quiven::notesvc::TProtocol& out) {                                           \
        static const ::quiven::notesvc::OperationInfo& info =                                                   \
            *::quiven::notesvc::findOperation(::quiven::notesvc::Operations(), #op);                            \
        ::quiven::notesvc::NoteSvc##op##_args args;                                                             \
        args.read(in);                                                                                          \
        in.readMessageEnd();                                                                                    \
        ::quiven::notesvc::answerCall<::quiven::notesvc::NoteSvc##Op##_result>(                                 \
            info, seqid, out, [&] { return mService->op(NOTESVC_GETTERS_(Prefix##ARGS_##op)); });               \
    }
