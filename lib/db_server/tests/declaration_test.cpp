// The protocol declaration as a whole, and what the built library exports of it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "dbwirelib/db_proc_table.h"
#include "dbwirelib/dbrpc.h"

namespace {

struct Call {
    u_int number;
    const char *name;
    bool exported;
};

#define DB_TEST_PROCEDURE(number, name) {number, #name, true},
const Call kProcedures[] = {DB_PROCEDURES(DB_TEST_PROCEDURE)};
#undef DB_TEST_PROCEDURE
#define DB_TEST_CALL(number, call, exported) {number, #call, exported != 0},
const Call kCalls[] = {DB_PROCEDURE_CALLS(DB_TEST_CALL)};
#undef DB_TEST_CALL

// The built library, opened again to look its symbols up.
class Library {
public:
    Library() {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void *>(&db_open_db), &info) != 0 && info.dli_fname != nullptr) {
            handle_ = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
        }
    }
    ~Library() {
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
    }
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    bool open() const { return handle_ != nullptr; }
    bool exports(const std::string &name) const { return dlsym(handle_, name.c_str()) != nullptr; }

private:
    void *handle_ = nullptr;
};

TEST(Declaration, Declares414ProceduresOfUniqueNumbersUpTo498) {
    EXPECT_EQ(DB_PROCEDURE_COUNT, 414);
    std::set<u_int> numbers;
    std::set<std::string> names;
    for (const Call &procedure : kProcedures) {
        EXPECT_GE(procedure.number, 1u);
        EXPECT_LE(procedure.number, 498u);
        EXPECT_TRUE(numbers.insert(procedure.number).second) << procedure.number << " declared twice";
        EXPECT_TRUE(names.insert(procedure.name).second) << procedure.name << " declared twice";
    }
    EXPECT_EQ(numbers.size(), 414u);
}

// The procedures whose generated calls only the hand-written layer runs: the credential
// mappings, and the schema-version and detach loops.
const std::set<u_int> kRunByHandWrittenCalls = {333, 334, 363, 365, 366, 367, 371, 372, 416, 477,
                                                478, 479, 480, 483, 484, 485, 487, 489, 490, 491,
                                                492, 493, 494, 495, 496, 497, 498, 373, 351};

// 385 procedures are exported under their call's name (or, where a call only gathers the
// arguments of the generated one, under the procedure's name); 29 are not exported.
TEST(Declaration, Exports385ProceduresAndKeeps29ForTheHandWrittenLayer) {
    ASSERT_EQ(kRunByHandWrittenCalls.size(), 29u);
    const Library library;
    ASSERT_TRUE(library.open());
    int exported = 0;
    std::set<std::string> calls;
    for (std::size_t i = 0; i < std::size(kCalls); ++i) {
        const Call &call = kCalls[i];
        ASSERT_EQ(call.number, kProcedures[i].number);
        EXPECT_TRUE(calls.insert(call.name).second) << call.name << " named twice";
        if (kRunByHandWrittenCalls.count(call.number) != 0) {
            EXPECT_FALSE(call.exported) << call.name;
            continue;
        }
        const bool found = library.exports(call.exported ? call.name : kProcedures[i].name);
        EXPECT_TRUE(found) << call.number << " " << call.name;
        exported += found ? 1 : 0;
    }
    EXPECT_EQ(exported, 385);
}

TEST(Declaration, TheLibraryExportsExactlyTheDeclaredCallsAndEveryEncoder) {
    const Library library;
    ASSERT_TRUE(library.open());
    for (const Call &call : kCalls) {
        EXPECT_EQ(library.exports(call.name), call.exported) << call.name;
    }
    for (const Call &procedure : kProcedures) {
        const std::string encoder = std::string("xdr_") + procedure.name;
        EXPECT_TRUE(library.exports(encoder + "_V3_over")) << encoder;
        EXPECT_TRUE(library.exports(encoder + "_V3_back")) << encoder;
    }
    // Encoders of records that only the procedures' own encoders use.
    for (const char *hidden :
         {"xdr_db_process_app_rule_t", "xdr_db_process_app_action_t", "xdr_db_process_app_action_kind_t"}) {
        EXPECT_FALSE(library.exports(hidden)) << hidden;
    }
}

}  // namespace
