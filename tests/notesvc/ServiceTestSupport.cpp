#include "ServiceTestSupport.h"

#include <cctype>
#include <stdexcept>

#include <thrift/transport/TBufferTransports.h>

namespace quiven::notesvc::test {

using apache::thrift::transport::TMemoryBuffer;
using namespace apache::thrift::protocol;

Data hex(const std::string& text) {
    Data out;
    int high = -1;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
        if (v < 0 || v > 15) throw std::invalid_argument("not a hex digit");
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    if (high >= 0) throw std::invalid_argument("odd number of hex digits");
    return out;
}

std::string toHex(const Data& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ' ';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

namespace {

constexpr int kMaxDepth = 3;

void writeStruct(TProtocol& p, const RecordType& type, int depth, std::optional<std::int16_t> only);

// A value of wire type `wire`; seed varies scalars so that fields are told apart.
void writeValue(TProtocol& p, TType wire, const FieldInfo* f, TType element, int depth, int seed) {
    switch (wire) {
    case T_BOOL: p.writeBool(seed % 2 == 0); break;
    case T_I16: p.writeI16(static_cast<std::int16_t>(100 + seed)); break;
    case T_I32: p.writeI32(-70000 - seed); break;
    case T_I64: p.writeI64((std::int64_t{1} << 40) + seed); break;
    case T_DOUBLE: p.writeDouble(0.25 + seed); break;
    case T_STRING: p.writeString("v" + std::to_string(seed)); break;
    case T_STRUCT: writeStruct(p, *f->recordType, depth + 1, std::nullopt); break;
    case T_LIST:
        p.writeListBegin(element, 2);
        for (int i = 0; i < 2; ++i) writeValue(p, element, f, T_STOP, depth, seed + i);
        p.writeListEnd();
        break;
    case T_MAP:
        p.writeMapBegin(f->keyType, f->valueType, 1);
        writeValue(p, f->keyType, f, T_STOP, depth, seed);
        writeValue(p, f->valueType, f, T_STOP, depth, seed + 1);
        p.writeMapEnd();
        break;
    default: throw std::logic_error("wire type the schema does not use");
    }
}

void writeStruct(TProtocol& p, const RecordType& type, int depth, std::optional<std::int16_t> only) {
    p.writeStructBegin(type.wireName);
    for (const auto& f : type.fields) {
        if (only && f.id != *only) continue;
        bool nested = f.wireType == T_STRUCT || (f.wireType == T_LIST && f.elementType == T_STRUCT);
        if (nested && depth >= kMaxDepth) continue;
        p.writeFieldBegin(f.name, f.wireType, f.id);
        writeValue(p, f.wireType, &f, f.elementType, depth, f.id);
        p.writeFieldEnd();
    }
    p.writeFieldStop();
    p.writeStructEnd();
}

}  // namespace

Data sampleStructBytes(const RecordType& type, std::optional<std::int16_t> onlyField) {
    auto buffer = std::make_shared<TMemoryBuffer>();
    NoteSvcBinaryProtocol protocol(buffer);
    writeStruct(protocol, type, 0, onlyField);
    return bytesOf(buffer->getBufferAsString());
}

std::unique_ptr<RecordBase> sampleRecord(const RecordType& type) {
    std::unique_ptr<RecordBase> record = type.create();
    deserialize(sampleStructBytes(type), *record);
    return record;
}

// ---- RecordingService ----

void RecordingService::arm(std::function<void()> failure) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(failure);
}

std::optional<Data> RecordingService::lastArguments(const std::string& operation) const {
    std::lock_guard lock(mutex_);
    auto it = lastArguments_.find(operation);
    if (it == lastArguments_.end()) return std::nullopt;
    return it->second;
}

void RecordingService::record(const std::string& operation, Data arguments) {
    std::function<void()> failure;
    {
        std::lock_guard lock(mutex_);
        lastArguments_[operation] = std::move(arguments);
        failure = failure_;
    }
    if (failure) failure();
}

// ---- LoopbackServiceServer ----

namespace {

void serve(apache::thrift::TProcessor& processor, const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Content-Type") != "application/x-thrift") {
        res.status = 415;
        return;
    }
    auto in = std::make_shared<TMemoryBuffer>(reinterpret_cast<std::uint8_t*>(const_cast<char*>(req.body.data())),
                                              static_cast<std::uint32_t>(req.body.size()), TMemoryBuffer::COPY);
    auto out = std::make_shared<TMemoryBuffer>();
    try {
        processor.process(makeProtocol(in), makeProtocol(out), nullptr);
    } catch (const std::exception&) {
        res.status = 400;
        return;
    }
    res.set_content(out->getBufferAsString(), "application/x-thrift");
}

}  // namespace

LoopbackServiceServer::LoopbackServiceServer(std::shared_ptr<RecordingService> service)
    : service_(std::move(service)), userStore_(service_), noteStore_(service_) {
    server_.Post("/user", [this](const httplib::Request& req, httplib::Response& res) { serve(userStore_, req, res); });
    server_.Post(R"(/note/[^/]+)",
                 [this](const httplib::Request& req, httplib::Response& res) { serve(noteStore_, req, res); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("could not bind a loopback port");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() only reaches a server that is already running.
    while (!server_.is_running()) std::this_thread::yield();
}

LoopbackServiceServer::~LoopbackServiceServer() {
    server_.stop();
    thread_.join();
}

std::string LoopbackServiceServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace quiven::notesvc::test
