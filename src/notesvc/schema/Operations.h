#pragma once
// The operation index of both services: one entry per operation in interface order, with its wire name, its
// argument and result record types, whether it returns a value and the exceptions it declares. A generic client
// writes the arguments, reads the reply into a fresh result record and calls raiseUnlessSuccess; a generic
// processor reads the arguments, runs the implementation and stores a thrown service exception with
// storeDeclaredException before writing the result.

#include <span>
#include <string_view>

#include "notesvc/schema/NoteStoreCalls.h"
#include "notesvc/schema/Record.h"
#include "notesvc/schema/UserStoreCalls.h"

namespace quiven::notesvc {

struct OperationInfo {
    int number;        // from 1, in interface order
    const char* name;  // the message name of the call and of its reply
    const RecordType* arguments;
    const RecordType* result;

    // The result's `success` field (id 0), or nullptr when the operation returns nothing.
    const FieldInfo* success() const;
    bool returnsVoid() const { return success() == nullptr; }
    // The declared exceptions in declared order; each field's id is its position from 1.
    std::span<const FieldInfo> exceptions() const;
};

std::span<const OperationInfo> noteStoreOperations();
std::span<const OperationInfo> userStoreOperations();
const OperationInfo* findOperation(std::span<const OperationInfo> operations, std::string_view name);

// Returns when the reply carries `success`, or carries nothing for an operation that returns nothing. Otherwise
// throws the first set declared exception, in field order, or Thrift's application exception "missing result"
// with the reason "<operation> failed: unknown result".
void raiseUnlessSuccess(const OperationInfo& operation, const RecordBase& result);

// Stores a service exception in the result field that declares its type; false when the operation does not
// declare it.
bool storeDeclaredException(const OperationInfo& operation, RecordBase& result, const NoteSvcException& e);

}  // namespace quiven::notesvc
