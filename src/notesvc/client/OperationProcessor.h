#pragma once
// What the note service's processors share: the table from an operation's name to its handler, and the dispatch of
// one incoming call. A call to an unknown operation is answered with "Invalid method name: '<name>'".

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include <thrift/TProcessor.h>

#include "notesvc/client/ServiceCall.h"

namespace quiven::notesvc {

template <class Processor, class Service>
class OperationProcessor : public apache::thrift::TProcessor {
public:
    // Handles exactly one call and returns true. Malformed input and transport failures are thrown.
    bool processOnInputProtocol(TProtocol& in, TProtocol& out) {
        std::string name;
        TMessageType type;  // not examined: any type is processed as a call
        std::int32_t seqid = 0;
        in.readMessageBegin(name, type, seqid);
        auto handler = mMethodMap.find(name);
        if (handler == mMethodMap.end())
            answerUnknownMethod(name, seqid, in, out);
        else
            (static_cast<Processor*>(this)->*handler->second)(seqid, in, out);
        return true;
    }
    bool process(std::shared_ptr<TProtocol> in, std::shared_ptr<TProtocol> out, void*) override {
        return processOnInputProtocol(*in, *out);
    }

    const std::shared_ptr<Service>& service() const { return mService; }

protected:
    using Handler = void (Processor::*)(std::int32_t, TProtocol&, TProtocol&);
    OperationProcessor(std::shared_ptr<Service> service,
                       std::initializer_list<std::pair<const std::string, Handler>> handlers)
        : mService(std::move(service)), mMethodMap(handlers) {}

    std::shared_ptr<Service> mService;

private:
    std::unordered_map<std::string, Handler> mMethodMap;
};

}  // namespace quiven::notesvc
