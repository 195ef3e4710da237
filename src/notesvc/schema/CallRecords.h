#pragma once
// Building blocks of the call records: every operation has an argument record (its parameters from id 1) and a
// result record (`success` at id 0 unless the operation returns nothing, then its declared exceptions from id 1).

#include "notesvc/schema/Errors.h"
#include "notesvc/schema/Record.h"

#define NOTESVC_TOKEN_(F) F(1, authenticationToken, AuthenticationToken, Secret)
#define NOTESVC_USER_EXC_(F, id) F(id, userException, UserException, Struct<NoteSvcUserException>)
#define NOTESVC_SYSTEM_EXC_(F, id) F(id, systemException, SystemException, Struct<NoteSvcSystemException>)
#define NOTESVC_NOT_FOUND_EXC_(F, id) F(id, notFoundException, NotFoundException, Struct<NoteSvcNotFoundException>)
// The declared exceptions, in their declared order.
#define NOTESVC_US_(F) NOTESVC_USER_EXC_(F, 1) NOTESVC_SYSTEM_EXC_(F, 2)
#define NOTESVC_USN_(F) NOTESVC_USER_EXC_(F, 1) NOTESVC_SYSTEM_EXC_(F, 2) NOTESVC_NOT_FOUND_EXC_(F, 3)
#define NOTESVC_UNS_(F) NOTESVC_USER_EXC_(F, 1) NOTESVC_NOT_FOUND_EXC_(F, 2) NOTESVC_SYSTEM_EXC_(F, 3)

// The two records of one operation; ARGS_op and RESULT_op are its field lists.
#define NOTESVC_CALL_RECORDS_(Prefix, op, Op)                  \
    NOTESVC_RECORD(NoteSvc##op##_args, Prefix##ARGS_##op)      \
    NOTESVC_RECORD(NoteSvc##Op##_result, Prefix##RESULT_##op)

#define NOTESVC_DEFINE_CALL_RECORDS_(Prefix, op, Op)                                          \
    NOTESVC_DEFINE_RECORD(NoteSvc##op##_args, #op "_args", Arguments, Prefix##ARGS_##op)       \
    NOTESVC_DEFINE_RECORD(NoteSvc##Op##_result, #Op "_result", Result, Prefix##RESULT_##op)
