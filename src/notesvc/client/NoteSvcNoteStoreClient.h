#pragma once
// Client of the note service's NoteStore (notebooks, tags, notes, resources, sharing): each operation is one call
// written on the out protocol, posted by its transport's flush, and one reply read from the in protocol. Per operation
// op there are op (send then receive), send_op and recv_op. The client keeps no state of its own between calls; one
// thread uses it at a time.

#include <memory>

#include "notesvc/client/NoteSvcNoteStore.h"

namespace quiven {
namespace notesvc {

class NoteSvcNoteStoreClient final : public NoteSvcNoteStore {
public:
    NoteSvcNoteStoreClient(std::shared_ptr<TProtocol> inProtocol, std::shared_ptr<TProtocol> outProtocol)
        : outProtocol_(std::move(outProtocol)), inProtocol_(std::move(inProtocol)) {}
    explicit NoteSvcNoteStoreClient(std::shared_ptr<TProtocol> protocol)
        : NoteSvcNoteStoreClient(protocol, protocol) {}

    const std::shared_ptr<TProtocol>& inProtocol() const { return inProtocol_; }
    const std::shared_ptr<TProtocol>& outProtocol() const { return outProtocol_; }

#define NOTESVC_NSCLIENT_(op, Op) NOTESVC_CLIENT_DECL_(NS_, op, Op)
    NOTESVC_NOTE_STORE_OPERATIONS(NOTESVC_NSCLIENT_)
#undef NOTESVC_NSCLIENT_

private:
    // Declared in this order so that the in protocol is released first.
    std::shared_ptr<TProtocol> outProtocol_;
    std::shared_ptr<TProtocol> inProtocol_;
};

}  // namespace notesvc
using notesvc::NoteSvcNoteStoreClient;
}  // namespace quiven
