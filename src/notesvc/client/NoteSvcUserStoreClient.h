#pragma once
// Client of the note service's UserStore (account operations): each operation is one call written on the out protocol,
// posted by its transport's flush, and one reply read from the in protocol. Per operation op there are op (send then
// receive), send_op and recv_op. The client keeps no state of its own between calls; one thread uses it at a time.

#include <memory>

#include "notesvc/client/NoteSvcUserStore.h"

namespace quiven {
namespace notesvc {

class NoteSvcUserStoreClient final : public NoteSvcUserStore {
public:
    NoteSvcUserStoreClient(std::shared_ptr<TProtocol> inProtocol, std::shared_ptr<TProtocol> outProtocol)
        : outProtocol_(std::move(outProtocol)), inProtocol_(std::move(inProtocol)) {}
    explicit NoteSvcUserStoreClient(std::shared_ptr<TProtocol> protocol)
        : NoteSvcUserStoreClient(protocol, protocol) {}

    const std::shared_ptr<TProtocol>& inProtocol() const { return inProtocol_; }
    const std::shared_ptr<TProtocol>& outProtocol() const { return outProtocol_; }

#define NOTESVC_USCLIENT_(op, Op) NOTESVC_CLIENT_DECL_(US_, op, Op)
    NOTESVC_USER_STORE_OPERATIONS(NOTESVC_USCLIENT_)
#undef NOTESVC_USCLIENT_

private:
    // Declared in this order so that the in protocol is released first.
    std::shared_ptr<TProtocol> outProtocol_;
    std::shared_ptr<TProtocol> inProtocol_;
};

}  // namespace notesvc
using notesvc::NoteSvcUserStoreClient;
}  // namespace quiven
