// Every record round-trips with every field set, and every operation of both services round-trips its argument
// and result records and raises each declared exception as its own type.

#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>
#include <thrift/TApplicationException.h>

#include "WireBytes.h"
#include "notesvc/schema/Operations.h"
#include "notesvc/schema/Protocol.h"

namespace quiven {
namespace {

using namespace apache::thrift::protocol;
using notesvc::FieldInfo;
using notesvc::OperationInfo;
using notesvc::RecordBase;
using notesvc::RecordRole;
using notesvc::RecordType;
using test::hex;
using test::sampleBytes;
using test::Wire;

// Depth-first walk over the record types reachable through fields that carry a record type. insert
// returns false for a type already in the set, which ends the walk there, so a type reached by two
// paths or by a cycle is visited once.
void collect(const RecordType& type, std::set<const RecordType*>& out) {
    if (!out.insert(&type).second) return;
    for (const auto& f : type.fields)
        if (f.recordType) collect(*f.recordType, out);
}

// Gathers the argument and result records of every operation of both services, plus every record
// nested in them, exception records included. The set holds pointers, so two types count as the
// same only when they are the same object.
std::set<const RecordType*> everyRecordType() {
    std::set<const RecordType*> all;
    for (auto ops : {notesvc::noteStoreOperations(), notesvc::userStoreOperations()}) {
        for (const auto& op : ops) {
            collect(*op.arguments, all);
            collect(*op.result, all);
        }
    }
    return all;
}

// Reads a full sample, checks every flag, and writes the same bytes back; then the same through an archive.
void expectRoundTrip(const RecordType& type) {
    SCOPED_TRACE(type.className);
    // sampleBytes builds bytes for this type with every field present, which lets the loop below
    // demand that the reader flags each field it read.
    Data bytes = sampleBytes(type);
    std::unique_ptr<RecordBase> record = type.create();
    notesvc::deserialize(bytes, *record);
    for (const auto& f : type.fields) EXPECT_TRUE(f.isSet(*record)) << f.name;

    std::unique_ptr<RecordBase> restored = type.create();
    // A fresh record receives the archive. ASSERT ends this type's checks if unarchiving fails,
    // because the comparisons that follow would mean nothing on an empty record.
    ASSERT_TRUE(notesvc::KeyedUnarchiver::unarchive(notesvc::KeyedArchiver::archivedData(*record), *restored));
    for (const auto& f : type.fields) EXPECT_TRUE(f.isSet(*restored)) << f.name;
    // Equal descriptions show that the values survived the archive, and not only the set flags.
    EXPECT_EQ(restored->description(), record->description());
    // rfind with position 0 is a prefix test: the description must start with the wire name
    // followed by "(".
    EXPECT_EQ(record->description().rfind(std::string(type.wireName) + "(", 0), 0u);

    if (type.role == RecordRole::Result) return;  // writes one field only; covered per operation
    // Hex strings make a mismatch readable. Both the read record and the restored copy must write
    // the sample bytes back exactly, so the writer's order and encoding match the reader's.
    EXPECT_EQ(hex(notesvc::serialize(*record)), hex(bytes));
    EXPECT_EQ(hex(notesvc::serialize(*restored)), hex(bytes));
}

TEST(NoteSvcRecords, EveryRecordRoundTripsWithAllFieldsSet) {
    std::set<const RecordType*> all = everyRecordType();
    // Spot-checks that the walk reached these types. If recursion in collect stopped early, the
    // failure would show here instead of the loop below silently checking fewer types.
    for (const RecordType* known : {&NoteSvcAdImpressions::staticType(), &NoteSvcAccounting::staticType(),
                                    &NoteSvcPublishing::staticType(), &NoteSvcNotFoundException::staticType()})
        EXPECT_TRUE(all.contains(known)) << known->className;
    for (const RecordType* type : all) expectRoundTrip(*type);
}

TEST(NoteSvcOperations, TheIndexHasBothServicesInInterfaceOrder) {
    auto ns = notesvc::noteStoreOperations();
    auto us = notesvc::userStoreOperations();
    // The counts fix the size of both operation tables. ASSERT stops the test here because the
    // lookups below depend on them.
    ASSERT_EQ(ns.size(), 56u);
    ASSERT_EQ(us.size(), 5u);

    // Builds one "idname " entry per declared exception, in declared order, e.g. "1userException
    // 2systemException ". An operation with no exceptions gives "".
    auto exceptionNames = [](const OperationInfo& op) {
        std::string names;
        for (const auto& f : op.exceptions()) names += std::to_string(f.id) + f.name + " ";
        return names;
    };
    struct Case {
        std::span<const OperationInfo> service;
        const char* name;
        int number;
        bool isVoid;
        const char* exceptions;
        const char* argsClass;
        const char* resultClass;
    };
    // number is the operation's position in interface order, counted from 1, so emailNote at 56 is
    // the last of the 56. Exception ids follow each operation's own order: getPublicNotebook has
    // systemException at id 1. The argument class keeps the lowercase operation name, while the
    // result class capitalises it.
    const std::vector<Case> cases = {
        {ns, "getSyncState", 1, false, "1userException 2systemException ", "NoteSvcgetSyncState_args",
         "NoteSvcGetSyncState_result"},
        {ns, "untagAll", 14, true, "1userException 2systemException 3notFoundException ", "NoteSvcuntagAll_args",
         "NoteSvcUntagAll_result"},
        {ns, "createNote", 27, false, "1userException 2systemException 3notFoundException ",
         "NoteSvccreateNote_args", "NoteSvcCreateNote_result"},
        {ns, "getResourceData", 38, false, "1userException 2systemException 3notFoundException ",
         "NoteSvcgetResourceData_args", "NoteSvcGetResourceData_result"},
        {ns, "getPublicNotebook", 46, false, "1systemException 2notFoundException ",
         "NoteSvcgetPublicNotebook_args", "NoteSvcGetPublicNotebook_result"},
        {ns, "createSharedNotebook", 47, false, "1userException 2notFoundException 3systemException ",
         "NoteSvccreateSharedNotebook_args", "NoteSvcCreateSharedNotebook_result"},
        {ns, "emailNote", 56, true, "1userException 2notFoundException 3systemException ", "NoteSvcemailNote_args",
         "NoteSvcEmailNote_result"},
        {us, "checkVersion", 1, false, "", "NoteSvccheckVersion_args", "NoteSvcCheckVersion_result"},
        {us, "getPublicUserInfo", 5, false, "1notFoundException 2systemException 3userException ",
         "NoteSvcgetPublicUserInfo_args", "NoteSvcGetPublicUserInfo_result"},
    };
    for (const auto& c : cases) {
        const OperationInfo* op = notesvc::findOperation(c.service, c.name);
        ASSERT_NE(op, nullptr) << c.name;
        EXPECT_EQ(op->number, c.number) << c.name;
        EXPECT_EQ(op->returnsVoid(), c.isVoid) << c.name;
        EXPECT_EQ(exceptionNames(*op), c.exceptions) << c.name;
        EXPECT_STREQ(op->arguments->className, c.argsClass);
        EXPECT_STREQ(op->result->className, c.resultClass);
        // The argument record's wire name is always the operation name with "_args" appended.
        EXPECT_EQ(std::string(op->arguments->wireName), std::string(c.name) + "_args");
    }
    // A name that is not in the table yields nullptr rather than an error.
    EXPECT_EQ(notesvc::findOperation(ns, "authenticate"), nullptr);
}

// sampleBytes receives its field filter as a plain function, which cannot capture state. The field
// to keep therefore travels through this variable, which must be set just before each sampleBytes
// call that uses isOnlyField.
const FieldInfo* onlyField = nullptr;
bool isOnlyField(const FieldInfo& f) { return &f == onlyField; }

void expectOperationRoundTrips(const OperationInfo& op) {
    SCOPED_TRACE(op.name);
    expectRoundTrip(*op.arguments);

    // The reply with a value: returned, written back as it came.
    if (const FieldInfo* success = op.success()) {
        onlyField = success;
        // This sample holds only the success field, the way a reply carrying a value would.
        Data bytes = sampleBytes(*op.result, &isOnlyField);
        auto result = op.result->create();
        notesvc::deserialize(bytes, *result);
        EXPECT_TRUE(success->isSet(*result));
        // With success set, raiseUnlessSuccess returns normally.
        EXPECT_NO_THROW(notesvc::raiseUnlessSuccess(op, *result));
        EXPECT_EQ(hex(notesvc::serialize(*result)), hex(bytes));
    }

    // Each declared exception: stored by the processor side in its own field, thrown as its own type.
    for (const auto& f : op.exceptions()) {
        SCOPED_TRACE(f.name);
        auto exception = f.recordType->create();
        Data exceptionBytes = sampleBytes(*f.recordType);
        notesvc::deserialize(exceptionBytes, *exception);
        // The reference cast throws std::bad_cast unless the record derives from NoteSvcException,
        // so every declared exception record must be one.
        auto& thrown = dynamic_cast<const NoteSvcException&>(*exception);

        auto result = op.result->create();
        // storeDeclaredException returns true when the thrown object's type is one the operation
        // declares, and stores it in that exception's field.
        ASSERT_TRUE(notesvc::storeDeclaredException(op, *result, thrown));
        Data reply = notesvc::serialize(*result);
        // The expected reply is exactly one struct field at the exception's id, holding the
        // exception's own bytes, then stop. No other field may be written.
        EXPECT_EQ(hex(reply), hex(Wire().field(T_STRUCT, f.id).raw(exceptionBytes).stop()));

        auto decoded = op.result->create();
        notesvc::deserialize(reply, *decoded);
        try {
            notesvc::raiseUnlessSuccess(op, *decoded);
            ADD_FAILURE() << "nothing thrown";
        } catch (const NoteSvcException& e) {
            // Comparing typeid checks the exact dynamic type, so the rethrow must use the specific
            // declared class and not the base.
            EXPECT_EQ(typeid(e), typeid(thrown));
            EXPECT_EQ(e.description(), thrown.description());
        }
    }

    // A reply with no field: complete for an operation that returns nothing, a missing result otherwise.
    auto empty = op.result->create();
    // A lone stop is a struct with no fields, which is a reply carrying neither a value nor an
    // exception.
    notesvc::deserialize(Wire().stop(), *empty);
    if (op.returnsVoid()) {
        EXPECT_NO_THROW(notesvc::raiseUnlessSuccess(op, *empty));
    } else {
        try {
            notesvc::raiseUnlessSuccess(op, *empty);
            ADD_FAILURE() << "nothing thrown";
        } catch (const apache::thrift::TApplicationException& e) {
            EXPECT_EQ(e.getType(), apache::thrift::TApplicationException::MISSING_RESULT);
            // The message takes the form "<operation name> failed: unknown result".
            EXPECT_EQ(std::string(e.what()), std::string(op.name) + " failed: unknown result");
        }
    }
}

TEST(NoteSvcOperations, EveryOperationRoundTripsAndRaisesItsDeclaredExceptions) {
    for (const auto& op : notesvc::noteStoreOperations()) expectOperationRoundTrips(op);
    for (const auto& op : notesvc::userStoreOperations()) expectOperationRoundTrips(op);
}

TEST(NoteSvcOperations, AnUndeclaredExceptionIsNotStored) {
    // getAccountSize declares only the user and system exceptions, which makes the not-found
    // exception undeclared here.
    const OperationInfo* op = notesvc::findOperation(notesvc::noteStoreOperations(), "getAccountSize");
    ASSERT_NE(op, nullptr);
    NoteSvcGetAccountSize_result result;
    // An undeclared type returns false and leaves the result untouched.
    EXPECT_FALSE(notesvc::storeDeclaredException(*op, result, NoteSvcNotFoundException()));
    EXPECT_TRUE(notesvc::storeDeclaredException(*op, result, NoteSvcSystemException()));
    EXPECT_TRUE(result.systemExceptionIsSet());
    // A reply carrying both a value and an exception returns the value.
    result.setSuccess(12);
    EXPECT_NO_THROW(notesvc::raiseUnlessSuccess(*op, result));
}

}  // namespace
}  // namespace quiven
