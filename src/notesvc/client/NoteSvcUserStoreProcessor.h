#pragma once
// The answering side of the note service's UserStore (account operations): decodes one incoming call, runs the matching
// operation of an implementation and writes the reply. A declared service exception thrown by the implementation
// travels back in its result field; any other exception becomes an "internal error" application exception. A call to an
// unknown operation is answered with "Invalid method name: '<name>'".

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include <thrift/TProcessor.h>

#include "notesvc/client/NoteSvcUserStore.h"

namespace quiven {
namespace notesvc {

class NoteSvcUserStoreProcessor final : public apache::thrift::TProcessor {
public:
    explicit NoteSvcUserStoreProcessor(std::shared_ptr<NoteSvcUserStore> service);

    // Handles exactly one call and returns true. Malformed input and transport failures are thrown.
    bool processOnInputProtocol(TProtocol& in, TProtocol& out);
    bool process(std::shared_ptr<TProtocol> in, std::shared_ptr<TProtocol> out, void*) override {
        return processOnInputProtocol(*in, *out);
    }

    const std::shared_ptr<NoteSvcUserStore>& service() const { return mService; }

    NOTESVC_USER_STORE_OPERATIONS(NOTESVC_HANDLER_DECL_)

private:
    using Handler = void (NoteSvcUserStoreProcessor::*)(std::int32_t, TProtocol&, TProtocol&);
    std::shared_ptr<NoteSvcUserStore> mService;
    std::unordered_map<std::string, Handler> mMethodMap;
};

}  // namespace notesvc
using notesvc::NoteSvcUserStoreProcessor;
}  // namespace quiven
