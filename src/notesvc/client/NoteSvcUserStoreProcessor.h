#pragma once
// The answering side of the note service's UserStore (account operations): decodes one incoming call, runs the matching
// operation of an implementation and writes the reply. A declared service exception thrown by the implementation
// travels back in its result field; any other exception becomes an "internal error" application exception. A call to an
// unknown operation is answered with "Invalid method name: '<name>'".

#include <memory>

#include "notesvc/client/NoteSvcUserStore.h"
#include "notesvc/client/OperationProcessor.h"

namespace quiven {
namespace notesvc {

class NoteSvcUserStoreProcessor final : public OperationProcessor<NoteSvcUserStoreProcessor, NoteSvcUserStore> {
public:
    explicit NoteSvcUserStoreProcessor(std::shared_ptr<NoteSvcUserStore> service);

    NOTESVC_USER_STORE_OPERATIONS(NOTESVC_HANDLER_DECL_)
};

}  // namespace notesvc
using notesvc::NoteSvcUserStoreProcessor;
}  // namespace quiven
