#include "notesvc/schema/Protocol.h"

#include <algorithm>

#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TBufferTransports.h>

namespace quiven::notesvc {

using apache::thrift::protocol::TProtocolException;
using apache::thrift::transport::TMemoryBuffer;

NoteSvcBinaryProtocol::NoteSvcBinaryProtocol(std::shared_ptr<TTransport> transport)
    : TVirtualProtocol(std::move(transport)) {
    setStrict(false, false);
}

template <class Buffer>
std::uint32_t NoteSvcBinaryProtocol::readSized(Buffer& str) {
    std::int32_t size = 0;
    std::uint32_t result = readI32(size);
    if (size < 0) throw TProtocolException(TProtocolException::NEGATIVE_SIZE);
    if (this->string_limit_ > 0 && size > this->string_limit_)
        throw TProtocolException(TProtocolException::SIZE_LIMIT);
    str.clear();
    if (size == 0) return result;
    std::uint32_t wanted = static_cast<std::uint32_t>(size);
    std::uint32_t got = wanted;
    if (const std::uint8_t* borrowed = this->trans_->borrow(nullptr, &got)) {
        str.assign(borrowed, borrowed + wanted);
        this->trans_->consume(wanted);
        return result + wanted;
    }
    while (str.size() < wanted) {
        std::size_t chunk = std::min<std::size_t>(wanted - str.size(), kChunk);
        std::size_t at = str.size();
        str.resize(at + chunk);
        this->trans_->readAll(reinterpret_cast<std::uint8_t*>(str.data() + at), static_cast<std::uint32_t>(chunk));
    }
    return result + wanted;
}

std::uint32_t NoteSvcBinaryProtocol::readString(std::string& str) {
    return readSized(str);
}

std::uint32_t NoteSvcBinaryProtocol::readBytes(Data& bytes) {
    return readSized(bytes);
}

std::uint32_t NoteSvcBinaryProtocol::writeBytes(const Data& bytes) {
    auto size = static_cast<std::uint32_t>(bytes.size());
    std::uint32_t result = writeI32(static_cast<std::int32_t>(size));
    if (size > 0) this->trans_->write(bytes.data(), size);
    return result + size;
}

std::shared_ptr<NoteSvcBinaryProtocol> makeProtocol(std::shared_ptr<TTransport> transport) {
    return std::make_shared<NoteSvcBinaryProtocol>(std::move(transport));
}

Data serialize(const RecordBase& record) {
    auto buffer = std::make_shared<TMemoryBuffer>();
    NoteSvcBinaryProtocol protocol(buffer);
    record.write(protocol);
    std::uint8_t* bytes = nullptr;
    std::uint32_t size = 0;
    buffer->getBuffer(&bytes, &size);
    return Data(bytes, bytes + size);
}

void deserialize(const Data& bytes, RecordBase& record) {
    auto buffer = std::make_shared<TMemoryBuffer>(const_cast<std::uint8_t*>(bytes.data()),
                                                  static_cast<std::uint32_t>(bytes.size()), TMemoryBuffer::OBSERVE);
    NoteSvcBinaryProtocol protocol(buffer);
    record.read(protocol);
}

void writeMessage(TProtocol& out, const std::string& name, TMessageType type, std::int32_t seqid,
                  const RecordBase& body) {
    out.writeMessageBegin(name, type, seqid);
    body.write(out);
    out.writeMessageEnd();
}

}  // namespace quiven::notesvc
