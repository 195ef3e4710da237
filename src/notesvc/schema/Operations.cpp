#include "notesvc/schema/Operations.h"

#include <string>

#include <thrift/TApplicationException.h>

namespace quiven::notesvc {

using apache::thrift::TApplicationException;

const FieldInfo* OperationInfo::success() const {
    return result->field(0);
}

std::span<const FieldInfo> OperationInfo::exceptions() const {
    return success() ? result->fields.subspan(1) : result->fields;
}

namespace {

#define NOTESVC_OPERATION_INFO_(op, Op) \
    OperationInfo{0, #op, &NoteSvc##op##_args::staticType(), &NoteSvc##Op##_result::staticType()},

template <std::size_t N>
std::span<const OperationInfo> numbered(OperationInfo (&table)[N]) {
    for (std::size_t i = 0; i < N; ++i) table[i].number = static_cast<int>(i + 1);
    return std::span<const OperationInfo>(table, N);
}

}  // namespace

std::span<const OperationInfo> noteStoreOperations() {
    static OperationInfo table[] = {NOTESVC_NOTE_STORE_OPERATIONS(NOTESVC_OPERATION_INFO_)};
    static const std::span<const OperationInfo> operations = numbered(table);
    return operations;
}

std::span<const OperationInfo> userStoreOperations() {
    static OperationInfo table[] = {NOTESVC_USER_STORE_OPERATIONS(NOTESVC_OPERATION_INFO_)};
    static const std::span<const OperationInfo> operations = numbered(table);
    return operations;
}

const OperationInfo* findOperation(std::span<const OperationInfo> operations, std::string_view name) {
    for (const auto& op : operations)
        if (name == op.name) return &op;
    return nullptr;
}

void raiseUnlessSuccess(const OperationInfo& operation, const RecordBase& result) {
    const FieldInfo* success = operation.success();
    if (success && success->isSet(result)) return;
    for (const auto& f : operation.exceptions()) f.raise(result);
    if (!success) return;
    throw TApplicationException(TApplicationException::MISSING_RESULT,
                                std::string(operation.name) + " failed: unknown result");
}

bool storeDeclaredException(const OperationInfo& operation, RecordBase& result, const NoteSvcException& e) {
    for (const auto& f : operation.exceptions()) {
        if (f.recordType == &e.recordType()) {
            f.assign(result, e);
            return true;
        }
    }
    return false;
}

}  // namespace quiven::notesvc
