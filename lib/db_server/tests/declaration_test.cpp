// The protocol declaration as a whole, and what the built library exports of it.
#include <cxxabi.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dbwirelib/db_proc_table.h"
#include "dbwirelib/dbrpc.h"
#include "hvtest/elf_exports.h"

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
            path_ = info.dli_fname;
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
    const std::string &path() const { return path_; }

private:
    void *handle_ = nullptr;
    std::string path_;
};

// A C++ symbol as it reads in source ("dbx::call_timeout()"); other names as they are.
std::string readable(const std::string &symbol) {
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> text(
        abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status), &std::free);
    return status == 0 && text != nullptr ? std::string(text.get()) : symbol;
}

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
         {"xdr_db_process_app_rule_t", "xdr_db_process_app_action_t", "xdr_db_process_app_action_kind_t",
          "xdr_db_reserved", "xdr_db_trans_text_t", "xdr_db_policy_acl_t", "xdr_db_policy_info_t",
          "xdr_db_rolemap_info_t", "xdr_db_eacl_query_t", "xdr_db_eacl_query_whole_t"}) {
        EXPECT_FALSE(library.exports(hidden)) << hidden;
    }
}

// What the library exports besides the declared calls and the procedures' encoders.
const char *const kHandWrittenExports[] = {
    // The catalog, the version line, the default client and the call time-out.
    "_dbrpc_db_server_msg_table_adr", "dbwirelib_print_verid", "dbrpc_open_transport", "dbrpc_close_transport",
    "dbrpc_free_result", "dbrpc_change_timeout", "dbrpc_change_retry_timeout",
    // Connections, sessions and the calls that need no open database.
    "db_connect_db", "db_disconnect_db", "db_open_db", "db_close_db", "db_create_db", "db_create_db_schema",
    "db_delete_db", "db_delete_db_log", "db_get_schema_version", "db_get_schema_versions", "db_detach_from_vob",
    "db_report_error",
    // Hooks of the call frame.
    "dbrpc_c_stub_exit_before", "dbrpc_c_stub_exit_after", "dbrpc_c_stub_exit_error", "dbrpc_clnt_perror",
    // Want-flag wrappers, and the call that gathers the oids of procedure 336.
    "db_do_get_info", "db_cr_get", "db_cr_lookup_by_dos",
    // Credential-mapping calls.
    "db_obj_set_fstat_db", "db_obj_create", "db_obj_create_with_security", "db_vob_set_vob_owner",
    "db_obj_resolve_name_cred", "db_obj_resolve_name_whole_cred", "db_obj_get_name_cred",
    "db_obj_get_name_whole_cred", "db_obj_get_name_cred_quick", "db_obj_get_name_whole_cred_quick",
    "db_obj_check_permission", "db_obj_check_permission_whole", "db_obj_get_permission",
    "db_obj_get_permission_whole", "db_obj_get_fstat_db_cred", "db_obj_get_fstat_db_whole_cred",
    "db_next_objs_visible", "db_next_objs_visible_whole", "db_next_lh_events_visible", "db_effective_acl_get_info",
    "db_effective_acl_get_info_whole", "db_policy_set_info", "db_rolemap_set_info",
    "db_security_principal_get_policies", "db_security_principal_get_policies_whole",
    "db_security_principal_get_rolemaps", "db_security_principal_get_rolemaps_whole",
    // Record releases.
    "db_event_free", "db_event_legacy_free", "db_trtype_free_info", "db_trtype_legacy_free_info", "db_pool_free_info",
    "db_free_lock_info", "db_rptype_free_info", "db_replica_free_info", "db_actype_free_info",
    "db_activity_free_info", "db_user_free_info", "db_domain_free_info", "db_checkpoint_free_info",
    "db_pfl_activity_free_info", "db_pfl_baseline_free_info", "db_pfl_stream_free_info", "db_policy_free_data",
    "db_effective_acl_free_data", "db_rolemap_free_data",
    // Array releases.
    "db_oplog_free_entries", "db_obj_free_tasks", "db_task_free_tasks",
    // Result releases.
    "db_do_free_info", "db_cr_free", "db_replica_free_epoch_row", "db_replica_free_export_row", "db_user_free_image",
    "db_role_free_map", "db_role_free_users", "db_activity_free_timeline", "db_checkpoint_free_cset_list",
    "db_process_free_procdef", "db_process_free_subr_libs", "db_process_free_app_rules",
    "db_process_free_app_guide_rules", "db_process_free_app_actions", "db_process_free_var",
    "db_process_free_next_vars", "db_pfl_activity_free_changeset", "db_pfl_baseline_free_changeset",
    "db_pfl_component_free_baseline", "db_pfl_timeline_free_baseline", "db_security_principal_free_list",
    // Encoders of the shared wire types.
    "xdr_db_dbid_t", "xdr_db_h_t", "xdr_db_tid_t", "xdr_db_rcursor_h_t", "xdr_db_dump_h_t", "xdr_db_load_h_t",
    "xdr_db_status_t", "xdr_db_size_t", "xdr_db_intent_t", "xdr_db_area_t", "xdr_db_attr_value_h_t",
    "xdr_db_attr_value_t", "xdr_db_bound_kind_t", "xdr_db_valid_kind_t", "xdr_db_hlink_info_t",
    "xdr_db_oplog_entry_t", "xdr_ks_char_ptr_t", "xdr_db_db_h_t"};

// The only C++ exports: the test hooks that read the process-wide state.
const char *const kTestHooks[] = {"dbx::connection_list()", "dbx::default_client()", "dbx::call_timeout()"};

// Type descriptions of function types, which the compiler's function-call checks (clang's
// -fsanitize=function) emit for any function; not the library's own.
bool instrumentation_artefact(const std::string &name) {
    for (const char *prefix : {"typeinfo for ", "typeinfo name for "}) {
        if (name.rfind(prefix, 0) == 0 && !name.empty() && name.back() == ')') {
            return true;
        }
    }
    return false;
}

// A weak definition of the standard library's templates, which an instrumented build (clang's
// coverage and sanitizers) may leave visible; the standard library's, not the library's own.
bool standard_library_instance(const std::string &name, bool weak) {
    if (!weak) {
        return false;
    }
    std::string entity = name.substr(0, name.find('('));
    for (const char *prefix : {"typeinfo for ", "typeinfo name for ", "vtable for ", "guard variable for "}) {
        if (entity.rfind(prefix, 0) == 0) {
            entity.erase(0, std::strlen(prefix));
        }
    }
    // The entity's name follows its return type, if any, after the last blank outside <>.
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < entity.size(); ++i) {
        depth += entity[i] == '<' ? 1 : entity[i] == '>' ? -1 : 0;
        if (entity[i] == ' ' && depth == 0) {
            start = i + 1;
        }
    }
    return entity.compare(start, 5, "std::") == 0 || entity.compare(start, 11, "__gnu_cxx::") == 0;
}

std::string listed(const std::set<std::string> &names) {
    std::ostringstream text;
    for (const std::string &name : names) {
        text << "\n  " << name;
    }
    return text.str();
}

TEST(Declaration, TheDynamicSymbolTableHoldsExactlyTheExportedSet) {
    const Library library;
    ASSERT_TRUE(library.open());
    const std::map<std::string, bool> symbols = hvtest::dynamic_exports(library.path());
    ASSERT_FALSE(symbols.empty()) << "cannot read the dynamic symbols of " << library.path();

    std::set<std::string> expected(std::begin(kHandWrittenExports), std::end(kHandWrittenExports));
    EXPECT_EQ(expected.size(), std::size(kHandWrittenExports)) << "a hand-written export is listed twice";
    for (const Call &call : kCalls) {
        if (call.exported) {
            EXPECT_TRUE(expected.insert(call.name).second) << call.name << " is declared and listed by hand";
        }
    }
    for (const Call &procedure : kProcedures) {
        expected.insert(std::string("xdr_") + procedure.name + "_V3_over");
        expected.insert(std::string("xdr_") + procedure.name + "_V3_back");
    }
    expected.insert(std::begin(kTestHooks), std::end(kTestHooks));

    std::set<std::string> exported;
    for (const auto &[symbol, weak] : symbols) {
        if (const std::string name = readable(symbol);
            !instrumentation_artefact(name) && !standard_library_instance(name, weak)) {
            exported.insert(name);
        }
    }
    std::set<std::string> unexpected;
    std::set<std::string> missing;
    std::set_difference(exported.begin(), exported.end(), expected.begin(), expected.end(),
                        std::inserter(unexpected, unexpected.end()));
    std::set_difference(expected.begin(), expected.end(), exported.begin(), exported.end(),
                        std::inserter(missing, missing.end()));
    EXPECT_TRUE(unexpected.empty()) << "exported but not in the exported set:" << listed(unexpected);
    EXPECT_TRUE(missing.empty()) << "in the exported set but not exported:" << listed(missing);
}

}  // namespace
