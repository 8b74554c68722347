// Process definitions: the reads of a definition, the release of a record, the name of a
// state, the check made before a definition is stored, and the module catalog.
#include <array>
#include <vector>

#include "../read_frame.h"
#include "dbwirelib/db_procdef_procs.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/acc_ops.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/procdef.h"

namespace {

// Module identity that vob_read uses for the traces and errors of every routine here.
constexpr vob_read::Module kModule{"vob/procdef", "lib/vob/procdef"};
// Operation code under which acc_check_referenced_objs tests the objects a definition references.
constexpr vob_op_t kOpStoreProcdef = 74;
// The objects one lock test covers at most.
constexpr size_t kLockBatch = 64;

// The texts are indexed by the PROCDEF_MSG_* values that say() receives, and kNumbers numbers them
// by position. Inserting or reordering entries would therefore change both the index and the
// message number of every later text.
constexpr const char *kTexts[PROCDEF_MSG_COUNT] = {
    /* 0 */ "Unknown operation number: %d\n",
    /* 1 */ "Unable to store process definition in process VOB \"%s\"\n",
    /* 2 */ "Unable to fetch process definition in process VOB \"%s\"\n",
    /* 3 */ "# %d process variable(s)\n\n",
    /* 4 */ "%%pvar %s",
    /* 5 */ "# %d state(s)\n\n",
    /* 6 */ "%%state %s (%d,%d)",
    /* 7 */ "%%restricted ",
    /* 8 */ "# %d rule(s) and/or procedure(s)\n",
    /* 9 */ "%%rule %s {\n\t%%when\n",
    /* 10 */ "\n%%library %%perl( \"\n%s\n\");\n",
    /* 11 */ "# %d subroutine libraries\n",
    /* 12 */ "Unable to open database for VOB \"%s\" - %s\n",
    /* 13 */ "Unable to free storage for process definition from VOB \"%s\"\n",
    /* 14 */ " => ",
    /* 15 */ "Process rule labelled \"%s\" for activity \"%s\" did not apply - %s\n",
    /* 16 */ "\n# --- %d item expression cell(s) --- \n\n",
    /* 17 */ "# help_text: \"%s\"\n",
    /* 18 */ "# process_flags: ",
    /* 19 */ "%%procedure %s { \n\t%%when\n",
    /* 20 */ "Invalid process definition file: Bad magic - \"%s\".\n",
    /* 21 */ "Invalid process definition file: Unknown format (%d) - \"%s\".\n",
    /* 22 */ "Invalid process definition file: Unknown version (%d) - \"%s\".\n",
    /* 23 */ "Invalid process definition file: CRC error - \"%s\".\n",
    /* 24 */ "Unable to resolve state OID \"%s\" in  VOB \"%s\"\n",
    /* 25 */ "# format_version: %d\n",
    /* 26 */ "Stored process definition (instance_uuid = %s) and associated with version\n",
    /* 27 */ "\n# --- %d action(s) --- \n\n",
    /* 28 */ "%s : ",
    /* 29 */ "'",
    /* 30 */ "There is no process definition associated with the specified version\n",
    /* 31 */ "%%isolated",
    /* 32 */ "\n# ===============\n\n",
    /* 33 */ ";\n",
    /* 34 */ "\n# --- %d operation pairs --- \n\n",
    /* 35 */ "%%op_is(%s); %%object_kind(%s);\n",
    /* 36 */ "%%op_is(%s); %%object_class(%s);\n",
    /* 37 */ " = %s",
    /* 38 */ " \"%s\" : \n",
    /* 39 */ "\t\t%%process_activity_state(",
    /* 40 */ "%%null_ok ",
    /* 41 */ "\n# ----------------\n",
    /* 42 */ "%%user_is(",
    /* 43 */ "%%user_is_not(",
    /* 44 */ "%%if ",
    /* 45 */ "Unable to determine name of user or role in VOB \"%s\" for OID %s\n",
    /* 46 */ "%%perl('",
    /* 47 */ "%%fail",
    /* 48 */ "\t%%verify\n",
    /* 49 */ "\t%%do\n",
    /* 50 */ "\t%%afterwards\n",
    /* 51 */ "# Cell %d : ",
    /* 52 */ "&&",
    /* 53 */ "||",
    /* 54 */ "!",
    /* 55 */ "${%s} ",
    /* 56 */ "%%process_activity_is(%%object)",
    /* 57 */ "%%process_activity_pvar(%s, \"%s\")",
    /* 58 */ "unknown %%condition item cell type %d\n",
    /* 59 */ "Unable to resolve state dbid \"0x%x\" in  VOB \"%s\"\n",
    /* 60 */ "%%originator_activity_query(op %d, flags 0x%x)",
    /* 61 */ "0x%x",
    /* 62 */ "# pvar name: %s\n",
    /* 63 */ "# pvar flags: 0x%x\n",
    /* 64 */ "# pvar type: %d\n# pvar mtype: %d\n# initial value: \"%s\"\n\n",
    /* 65 */ "# this state OID: %s\n",
    /* 66 */ "# X position: %d\n# Y position: %d\n",
    /* 67 */ "# Number of successor states: %d\n",
    /* 68 */ "# successor state OID: %s\n",
    /* 69 */ "\n%%library %%perl( \"\n%.1024s\n\");\n#library text truncated\n",
    /* 70 */ "# Procedure Name: %s\n",
    /* 71 */ "# Rule Name: %s\n",
    /* 72 */ "# Applies in ALL states\n",
    /* 73 */ "# Applies in states: \n",
    /* 74 */ "#   state OID %s\n",
    /* 75 */ "# op = %d, mtype = %d\n",
    /* 76 */ "# op = %d, mtype_class = %d\n",
    /* 77 */ "# Access denied for all users\n",
    /* 78 */ "# Access denied except for users/roles:\n",
    /* 79 */ "# Access denied for users/roles:\n",
    /* 80 */ "# User or role OID: %s\n",
    /* 81 */ "# Dumping process definition\n",
    /* 82 */ "# Printing process definition in PDL format\n",
    /* 83 */ "# Pre-operation action name: %s\n",
    /* 84 */ "# Post-operation-OK action name: %s\n",
    /* 85 */ "# Run action except for users/roles:\n",
    /* 86 */ "# Run action for users/roles:\n",
    /* 87 */ "Unable to resolve oid:%s in vob %s: %s\n",
};

// Built at compile time so that index i gets message number i + 1; text 0 is number 1 and text 87
// is number 88.
constexpr auto kNumbers = [] {
    std::array<unsigned short, PROCDEF_MSG_COUNT> numbers{};
    for (size_t i = 0; i < numbers.size(); ++i) numbers[i] = static_cast<unsigned short>(i + 1);
    return numbers;
}();

// Catalog that ties the texts and numbers together; _procdef_vob_msg_table_adr exposes it outside
// this file.
constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vob/procdef", 64, PROCDEF_MSG_COUNT, kTexts, kNumbers.data()};

// Every call prints at IMSG_ERROR level through kCatalog. The index picks the text and the
// arguments fill its % directives in order.
void say(int index, auto... args) { imsg_print(IMSG_ERROR, &kCatalog, index, args...); }

// Fails an open level after a definition read: text 2 with the VOB's name, then the database
// status reported.
tbs_status_t fetch_failed(vob_read::Level &level, vob_vob_h_t vobh, db_status_t db_status, int line) {
    say(PROCDEF_MSG_NO_FETCH, map_get_any_vob_name(vobh));
    // The line number comes from the caller's __LINE__, so the failure is reported where the read
    // failed and not in this helper.
    return level.fail_db(db_status, line);
}

// The objects a definition names, gathered in batches of kLockBatch distinct dbids (the
// first batch starts with the version); each full batch is lock-tested before the next starts.
class Referenced {
public:
    // The version is placed in the first batch, so it is lock-tested along with the first objects,
    // and repeats of it are skipped while that batch is open.
    Referenced(vob_vob_h_t vobh, tbs_dbid_t version) : vobh_(vobh) { batch_.push_back(version); }

    // Resolves the oid to a dbid and appends it unless the current batch already holds it.
    // Duplicates are caught only within the open batch, so a dbid from an earlier, flushed batch
    // is added again. A full batch is tested before the push, so a batch never holds more than 64
    // entries; the 65th distinct dbid flushes 64 entries and starts a new batch.
    tbs_status_t add(const tbs_oid_t &oid) {
        tbs_dbid_t dbid = 0;
        if (const tbs_status_t status = map_obj_oid_to_dbid(vobh_, &oid, &dbid); status != TBS_ST_OK) {
            char text[TBS_ID_STR_SIZE];
            say(PROCDEF_MSG_UNRESOLVED_OID, tbs_oid_to_str(&oid, text), map_get_any_vob_name(vobh_),
                tbs_strerror(status));
            // The mapping status is printed with text 87 but TBS_ST_FAILED is returned in its
            // place.
            return TBS_ST_FAILED;
        }
        for (const tbs_dbid_t known : batch_) {
            if (known == dbid) return TBS_ST_OK;
        }
        if (batch_.size() == kLockBatch) {
            if (const tbs_status_t status = flush(); status != TBS_ST_OK) return status;
        }
        batch_.push_back(dbid);
        return TBS_ST_OK;
    }
    // Stops at the first failing oid; a count of 0 adds nothing.
    tbs_status_t add_all(u_int count, const tbs_oid_t *oids) {
        for (u_int i = 0; i < count; ++i) {
            if (const tbs_status_t status = add(oids[i]); status != TBS_ST_OK) return status;
        }
        return TBS_ST_OK;
    }
    // The lock test on the batch gathered so far, which then starts empty.
    tbs_status_t flush() {
        // An empty batch succeeds without calling the lock test.
        if (batch_.empty()) return TBS_ST_OK;
        const tbs_status_t status =
            acc_check_referenced_objs(vobh_, kOpStoreProcdef, static_cast<int>(batch_.size()), batch_.data());
        // The batch is cleared whether or not the test passed.
        batch_.clear();
        return status;
    }

private:
    vob_vob_h_t vobh_;
    std::vector<tbs_dbid_t> batch_;
};

}  // namespace

extern "C" const imsg_msg_table_t *_procdef_vob_msg_table_adr(void) { return &kCatalog; }

// Reads the definition attached to a version in two steps: the version's definition uuid, then the
// definition stored under that uuid. *record is cleared before any check so a caller sees null on
// every failure. The version must be a directory, DO or plain version.
extern "C" tbs_status_t procdef_fetch_for_ver(vob_vob_h_t vobh, tbs_dbid_t version, tbs_uuid_t *procdef_uuid,
                                              vob_procdef_rec_t **record) {
    constexpr const char *routine = "procdef_fetch_for_ver";
    vob_read::trace_called(kModule, routine);
    if (record != nullptr) *record = nullptr;
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_checked(
            __LINE__, version, {VOB_MTYPE_DIR_VERSION, VOB_MTYPE_DO_VERSION, VOB_MTYPE_VERSION});
        status != TBS_ST_OK) {
        return status;
    }
    tbs_uuid_t found_uuid{};
    db_status_t db_status = db_process_get_procdef_ver_uuid(level.dbh(), version, &found_uuid);
    // A version with no definition is not treated as a database fault: the level is aborted, text
    // 30 is printed and TBS_ST_FAILED is returned.
    if (db_status == DB_DBID_NOT_FOUND) {
        level.abort();
        say(PROCDEF_MSG_NONE_FOR_VERSION);
        return TBS_ST_FAILED;
    }
    if (db_status != DB_OK) return fetch_failed(level, vobh, db_status, __LINE__);
    db_dbid_t holder = 0;
    vob_procdef_rec_t *found = nullptr;
    // The record is built only when the caller supplied a slot for it; otherwise found stays null.
    // The holder dbid is read but not returned by this routine.
    db_status = db_process_get_procdef(level.dbh(), &found_uuid, &holder, record != nullptr ? &found : nullptr);
    if (db_status != DB_OK) return fetch_failed(level, vobh, db_status, __LINE__);
    // If closing the level fails, a record already built is released, so the caller never receives
    // one with a failing status.
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) {
        if (found != nullptr) (void)procdef_free(vobh, found);
        return status;
    }
    // Outputs are written only after the level has closed successfully.
    if (procdef_uuid != nullptr) *procdef_uuid = found_uuid;
    if (record != nullptr) *record = found;
    return TBS_ST_OK;
}

// Same read as procdef_fetch_for_ver but keyed by uuid. The dbid holding the definition is what
// the caller gets as *version.
extern "C" tbs_status_t procdef_fetch(vob_vob_h_t vobh, const tbs_uuid_t *procdef_uuid, tbs_dbid_t *version,
                                      vob_procdef_rec_t **record) {
    constexpr const char *routine = "procdef_fetch";
    vob_read::trace_called(kModule, routine);
    if (record != nullptr) *record = nullptr;
    if (version != nullptr) *version = 0;
    if (vobh == nullptr || procdef_uuid == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    db_dbid_t holder = 0;
    vob_procdef_rec_t *found = nullptr;
    if (const db_status_t db_status =
            db_process_get_procdef(level.dbh(), procdef_uuid, &holder, record != nullptr ? &found : nullptr);
        db_status != DB_OK) {
        return fetch_failed(level, vobh, db_status, __LINE__);
    }
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) {
        if (found != nullptr) (void)procdef_free(vobh, found);
        return status;
    }
    if (version != nullptr) *version = holder;
    if (record != nullptr) *record = found;
    return TBS_ST_OK;
}

// The version is required here, so a record is fetched only to be released. The status of that
// release becomes the result, even though *version was already written by then.
extern "C" tbs_status_t procdef_fetch_version(vob_vob_h_t vobh, const tbs_uuid_t *procdef_uuid,
                                              tbs_dbid_t *version) {
    if (version == nullptr) return vob_read::invalid_arg(kModule, "procdef_fetch_version", __LINE__);
    vob_procdef_rec_t *record = nullptr;
    if (const tbs_status_t status = procdef_fetch(vobh, procdef_uuid, version, &record); status != TBS_ST_OK) {
        return status;
    }
    return procdef_free(vobh, record);
}

// Releases a record returned by the fetch routines. A failed release prints text 13 and returns
// whatever map_db_report_error gives for the database status.
extern "C" tbs_status_t procdef_free(vob_vob_h_t vobh, vob_procdef_rec_t *record) {
    constexpr const char *routine = "procdef_free";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || record == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    db_db_h_t dbh = nullptr;
    if (const tbs_status_t status = map_get_dbh(vobh, 1, 0, &dbh); status != TBS_ST_OK) return status;
    if (const db_status_t db_status = db_process_free_procdef(dbh, record); db_status != DB_OK) {
        say(PROCDEF_MSG_NO_FREE, map_get_any_vob_name(vobh));
        return map_db_report_error(vobh, db_status);
    }
    return TBS_ST_OK;
}

// Maps the state oid to a dbid and then to a name copied into buffer, with size passed through to
// map_obj_get_name. Each step's failure prints its own text and returns TBS_ST_FAILED in place of
// the underlying status.
extern "C" tbs_status_t procdef_get_state_name(vob_vob_h_t vobh, const tbs_oid_t *state, size_t size,
                                               char *buffer) {
    constexpr const char *routine = "procdef_get_state_name";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || state == nullptr || buffer == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    tbs_dbid_t dbid = 0;
    if (map_obj_oid_to_dbid(vobh, state, &dbid) != TBS_ST_OK) {
        char text[TBS_ID_STR_SIZE];
        say(PROCDEF_MSG_NO_STATE_OID, tbs_oid_to_str(state, text), map_get_any_vob_name(vobh));
        return TBS_ST_FAILED;
    }
    if (map_obj_get_name(vobh, dbid, size, buffer) != TBS_ST_OK) {
        // The dbid is printed as an unsigned number in the 0x%x format of text 59.
        say(PROCDEF_MSG_NO_STATE_DBID, static_cast<unsigned>(dbid), map_get_any_vob_name(vobh));
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

// Collects every object the record references and lock-tests them in batches: each state with its
// successors, then for each rule its second objects, its first objects and each action's objects.
// The first failure stops all loops and fails the level.
extern "C" tbs_status_t procdef_validate_procdef(vob_vob_h_t vobh, const vob_procdef_rec_t *record,
                                                 tbs_dbid_t version) {
    constexpr const char *routine = "procdef_validate_procdef";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || record == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    Referenced objects(vobh, version);
    tbs_status_t status = TBS_ST_OK;
    for (u_int i = 0; status == TBS_ST_OK && i < record->state_count; ++i) {
        const vob_procdef_state_t &state = record->states[i];
        status = objects.add(state.state_oid);
        if (status == TBS_ST_OK) status = objects.add_all(state.successor_count, state.successors);
    }
    for (u_int i = 0; status == TBS_ST_OK && i < record->rule_count; ++i) {
        const vob_procdef_rule_t &rule = record->rules[i];
        status = objects.add_all(rule.second_count, rule.second_objs);
        if (status == TBS_ST_OK) status = objects.add_all(rule.first_count, rule.first_objs);
        for (u_int j = 0; status == TBS_ST_OK && j < rule.action_count; ++j) {
            status = objects.add_all(rule.actions[j].obj_count, rule.actions[j].objs);
        }
    }
    // The last batch always holds at least one dbid and is tested only here; without this call up
    // to 64 referenced objects would go unchecked.
    if (status == TBS_ST_OK) status = objects.flush();
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end();
}
