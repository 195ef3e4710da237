#pragma once
// The five operations of the note service's UserStore (account operations), in the service's operation order. Both the
// client and the implementations that a processor answers for implement this interface. Every failure is thrown: the
// declared service exceptions as decoded, Thrift's transport, protocol and application exceptions otherwise.

#include "notesvc/client/ServiceCall.h"
#include "notesvc/schema/UserStoreCalls.h"

namespace quiven {
namespace notesvc {

class NoteSvcUserStore {
public:
    virtual ~NoteSvcUserStore() = default;

#define NOTESVC_USINTERFACE_(op, Op) NOTESVC_INTERFACE_OP_(US_, op, Op)
    NOTESVC_USER_STORE_OPERATIONS(NOTESVC_USINTERFACE_)
#undef NOTESVC_USINTERFACE_
};

}  // namespace notesvc
using notesvc::NoteSvcUserStore;
}  // namespace quiven
