#pragma once
// Shared pieces of the note-service client tests: byte strings written as hex, sample records that fill every
// field of a record type, and a real HTTP server on 127.0.0.1 that answers with our own processors.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <httplib.h>

#include "notesvc/client/NoteSvcNoteStoreProcessor.h"
#include "notesvc/client/NoteSvcUserStoreProcessor.h"
#include "notesvc/schema/Protocol.h"
#include "platform/foundation/Value.h"

namespace quiven::notesvc::test {

// "00 0B 61" -> bytes; blanks are ignored.
Data hex(const std::string& text);
std::string toHex(const Data& bytes);
inline Data bytesOf(const std::string& s) { return Data(s.begin(), s.end()); }
inline Data operator+(Data a, const Data& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The wire form of a struct of type `type` in which every field is set to a sample value (nested records are
// filled the same way down to a few levels; lists hold two elements, maps one pair). With onlyField, that field
// alone.
Data sampleStructBytes(const RecordType& type, std::optional<std::int16_t> onlyField = std::nullopt);
std::unique_ptr<RecordBase> sampleRecord(const RecordType& type);

template <class T>
const T& unwrap(const T& v) {
    return v;
}
template <class T>
const T& unwrap(const std::optional<T>& v) {
    return *v;
}

// A sample value of field kind K as the typed API takes it.
template <class K>
FieldValue<K> sampleArg() {
    using E = typename K::Element;
    if constexpr (std::is_same_v<E, bool>) return true;
    else if constexpr (std::is_integral_v<E>) return static_cast<E>(-1234);
    else if constexpr (std::is_same_v<E, std::string>) return std::string("text \xC3\xA9");
    else if constexpr (std::is_same_v<E, Data>) return Data{0, 1, 0xFE, 0xFF};
    else if constexpr (IsStructKind<K>::value) {
        E record;
        deserialize(sampleStructBytes(E::staticType()), record);
        return record;
    } else {
        using Item = typename IsListKind<K>::Element;
        E list;
        list.push_back(unwrap(sampleArg<Item>()));
        list.push_back(unwrap(sampleArg<Item>()));
        return list;
    }
}
// Nothing for an object kind, zero for a scalar.
template <class K>
FieldValue<K> absentArg() {
    return FieldValue<K>{};
}

// A result record of type R whose `success` holds a sample value.
template <class R>
R sampleResult() {
    R result;
    deserialize(sampleStructBytes(R::staticType(), 0), result);
    return result;
}


// What an operation whose result record is R answers in the loopback tests.
template <class R>
SuccessOf<R> sampleSuccess() {
    if constexpr (HasSuccess<R>) return unwrap(sampleResult<R>().success());
}

// An in-memory implementation of both services for the loopback tests. Each operation records the wire form of
// the arguments it was given and answers a sample result, unless a failure is armed: then it runs that instead
// (which throws).
class RecordingService final : public NoteSvcUserStore, public NoteSvcNoteStore {
public:
#define TEST_SERVICE_OVERRIDE_(Prefix, op, Op)                                                              \
    NOTESVC_RETURN_(Op) op(NOTESVC_PARAMS_(Prefix##ARGS_##op)) override {                                   \
        record(#op, serialize(NoteSvc##op##_args(withAllFields Prefix##ARGS_##op(NOTESVC_ARG_NAME_))));     \
        return sampleSuccess<NoteSvc##Op##_result>();                                                       \
    }
#define TEST_SERVICE_US_(op, Op) TEST_SERVICE_OVERRIDE_(US_, op, Op)
#define TEST_SERVICE_NS_(op, Op) TEST_SERVICE_OVERRIDE_(NS_, op, Op)
    NOTESVC_USER_STORE_OPERATIONS(TEST_SERVICE_US_)
    NOTESVC_NOTE_STORE_OPERATIONS(TEST_SERVICE_NS_)
#undef TEST_SERVICE_US_
#undef TEST_SERVICE_NS_
#undef TEST_SERVICE_OVERRIDE_

    // The next calls run this (until disarmed) after recording their arguments.
    void arm(std::function<void()> failure);
    void disarm() { arm(nullptr); }
    std::optional<Data> lastArguments(const std::string& operation) const;

private:
    void record(const std::string& operation, Data arguments);

    mutable std::mutex mutex_;
    std::map<std::string, Data> lastArguments_;
    std::function<void()> failure_;
};

// A real HTTP server on 127.0.0.1 (free port) serving both processors: the UserStore at /user and the NoteStore
// at /note/<shard>. Requests without the Thrift content type get 415. A handler may be replaced to misbehave.
class LoopbackServiceServer {
public:
    explicit LoopbackServiceServer(std::shared_ptr<RecordingService> service = std::make_shared<RecordingService>());
    ~LoopbackServiceServer();

    std::string url(const std::string& path) const;
    std::string userStoreURL() const { return url("/user"); }
    std::string noteStoreURL() const { return url("/note/s1"); }
    RecordingService& service() { return *service_; }
    httplib::Server& http() { return server_; }

private:
    std::shared_ptr<RecordingService> service_;
    NoteSvcUserStoreProcessor userStore_;
    NoteSvcNoteStoreProcessor noteStore_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace quiven::notesvc::test
