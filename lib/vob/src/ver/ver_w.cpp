// Version writes: new version objects, the merge arrows that point to them, and labels
// (applied, moved and removed, logged in a replicated VOB and replayed from those entries).
#include <cstring>
#include <string>
#include <vector>

#include "../obj/obj_w_internal.h"
#include "../read_frame.h"
#include "../write_frame.h"
#include "dbwirelib/db_label_procs.h"
#include "kssvclib/credutl.h"
#include "tbssvclib/tbs_ids.h"
#include "ver_internal.h"
#include "vobstorlib/acc_vtree.h"
#include "vobstorlib/event.h"
#include "vobstorlib/hlink_w.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/oplog_w.h"
#include "vobstorlib/type.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ver.h"
#include "vobstorlib/ver_msg.h"
#include "vobstorlib/ver_w.h"
#include "../replay_row.h"

namespace {

// Module identity shared by every write in this file.
constexpr vob_read::Module kModule{"vob/ver", "lib/vob/ver_w"};

// True only for the three version kinds; ver_create refuses any other kind.
bool is_version_kind(vob_mtype_t mtype) {
    return mtype == VOB_MTYPE_DIR_VERSION || mtype == VOB_MTYPE_DO_VERSION || mtype == VOB_MTYPE_VERSION;
}

// Well-known object index that map_get_wk_obj resolves to the merge hyperlink type.
constexpr int kWkMergeType = 13;
// Feature level from which the ACL enforcement setting decides the internal flag.
constexpr int kLevelAclEnforcement = 8;
// Buffer size for version identity strings.
constexpr size_t kIdstrSize = 1024;

// The internal flag of the hyperlink writes: set unless full checks are asked for, below
// feature level 8, or while the VOB enforces ACLs at level 0 or 1.
tbs_status_t merge_internal_flag(vob_vob_h_t vobh, int full_check, int *internal) {
    *internal = 0;
    // A caller that asks for full checks always gets internal 0.
    if (full_check != 0) return TBS_ST_OK;
    int feature_level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &feature_level); status != TBS_ST_OK) return status;
    // Example: level 5 gives 1. Level 8 gives 1 with enforcement 0 or 1, and 0 with enforcement 2.
    if (feature_level < kLevelAclEnforcement) {
        *internal = 1;
        return TBS_ST_OK;
    }
    int enforcement = 0;
    if (const tbs_status_t status = map_get_acl_enforcement(vobh, &enforcement); status != TBS_ST_OK) return status;
    *internal = enforcement <= 1 ? 1 : 0;
    return TBS_ST_OK;
}

// Message 4 with the identity strings of both versions ("?" for one that cannot be formed).
void print_merge_exists(vob_vob_h_t vobh, tbs_dbid_t from, tbs_dbid_t to) {
    // Returns a std::string, so the text outlives the local buffer; a failed lookup gives "?".
    const auto idstr = [&](tbs_dbid_t version) -> std::string {
        char text[kIdstrSize];
        return ver_get_idstr(vobh, version, sizeof text, text) == TBS_ST_OK ? text : "?";
    };
    imsg_print(IMSG_ERROR, _ver_vob_msg_table_adr(), VER_MSG_MERGE_EXISTS, idstr(from).c_str(), idstr(to).c_str());
}

}  // namespace

// Creates a version object of one of the three version kinds in element. The caller's stat is
// used, or a no-data stat for the kind when none is given. *version is 0 on any refusal.
extern "C" tbs_status_t ver_create(vob_vob_h_t vobh, const tbs_oid_t *oid, tbs_dbid_t element, vob_mtype_t mtype,
                                   tbs_dbid_t master, const vob_event_info_t *event, const tbs_fstat_db_t *fstat,
                                   tbs_dbid_t *version) {
    constexpr const char *routine = "ver_create";
    vob_read::trace_called(kModule, routine);
    // Cleared before the argument checks, so even an invalid call leaves 0 when version is
    // non-null.
    if (version != nullptr) *version = 0;
    if (oid == nullptr || element == 0 || event == nullptr || version == nullptr || !is_version_kind(mtype)) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    // Without the caller's status, the version has that of a version without data of its kind.
    tbs_fstat_db_t fresh{};
    // utl_fstat_init fills the stat for mtype with no data, and fstat then points at that local.
    if (fstat == nullptr) {
        if (const tbs_status_t status = utl_fstat_init(vobh, mtype, nullptr, 0, &fresh); status != TBS_ST_OK) {
            return status;
        }
        fstat = &fresh;
    }
    // The creation event is recorded for element: the database knows the version's element
    // only once the version joins a branch or a checkout names it.
    return obj_create_in_elem(vobh, oid, nullptr, mtype, 0, master, 0, element, event, fstat, version, nullptr);
}

// Records merge arrows to to_version from each of count versions, all inside one write level.
// Every source must belong to to_version's element. An existing arrow fails the call unless
// replace is set, in which case it is deleted and recreated. Any failure ends the level through
// fail.
extern "C" tbs_status_t ver_create_merges(vob_vob_h_t vobh, tbs_dbid_t to_version, const tbs_dbid_t *from_versions,
                                          int count, int replace, const vob_event_info_t *event, int full_check) {
    constexpr const char *routine = "ver_create_merges";
    vob_read::trace_called(kModule, routine);
    if (to_version == 0 || count < 0 || (count > 0 && from_versions == nullptr) || event == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    tbs_dbid_t merge_type = 0;
    tbs_dbid_t element = 0;
    int internal = 0;
    // The merge type, the target's element and the internal flag are read once, before the loop;
    // the first failure fails the level.
    tbs_status_t status = map_get_wk_obj(vobh, kWkMergeType, &merge_type);
    if (status == TBS_ST_OK) status = map_ver_get_elem(vobh, to_version, &element);
    if (status == TBS_ST_OK) status = merge_internal_flag(vobh, full_check, &internal);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    // count 0 opens and ends the level without writing anything.
    for (int i = 0; i < count; ++i) {
        const tbs_dbid_t from = from_versions[i];
        tbs_dbid_t from_element = 0;
        if (const tbs_status_t read = map_ver_get_elem(vobh, from, &from_element); read != TBS_ST_OK) {
            return level.fail(read, __LINE__);
        }
        // Arrows may join versions of one element only; a different element fails with message 3.
        if (from_element != element) {
            imsg_print(IMSG_ERROR, _ver_vob_msg_table_adr(), VER_MSG_MERGE_OTHER_ELEMENT);
            return level.fail(TBS_ST_FAILED, __LINE__);
        }
        tbs_dbid_t existing = 0;
        const tbs_status_t found = ver_find_merge(vobh, from, to_version, &existing);
        // An existing arrow without replace fails after naming both versions.
        if (found == TBS_ST_OK && replace == 0) {
            print_merge_exists(vobh, from, to_version);
            return level.fail(TBS_ST_FAILED, __LINE__);
        }
        // With replace, the old arrow is deleted before the new one is made, so the pair never
        // carries two arrows.
        if (found == TBS_ST_OK) {
            if (const tbs_status_t removed = hlink_delete(vobh, existing, 0, 0, 1, internal, 0, event, nullptr, 1);
                removed != TBS_ST_OK) {
                return level.fail(removed, __LINE__);
            }
        } else if (found != TBS_ST_NOT_FOUND) {
            return level.fail(found, __LINE__);
        }
        tbs_dbid_t arrow = 0;
        if (const tbs_status_t made = hlink_create(vobh, to_version, merge_type, nullptr, vobh, from, merge_type,
                                                   nullptr, 1, 0, 0, 0, 0, internal, event, nullptr, &arrow);
            made != TBS_ST_OK) {
            return level.fail(made, __LINE__);
        }
    }
    return level.end();
}

// Deletes the one merge arrow between the two versions. A missing arrow prints message 4 and fails
// with TBS_ST_NOT_FOUND. Unlike ver_create_merges, the delete always passes 1 where that call
// passes the internal flag.
extern "C" tbs_status_t ver_delete_merge(vob_vob_h_t vobh, tbs_dbid_t from_version, tbs_dbid_t to_version,
                                         const vob_event_info_t *event) {
    constexpr const char *routine = "ver_delete_merge";
    vob_read::trace_called(kModule, routine);
    if (from_version == 0 || to_version == 0 || event == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    tbs_dbid_t arrow = 0;
    const tbs_status_t found = ver_find_merge(vobh, from_version, to_version, &arrow);
    // Not found is reported to the user here; other lookup failures are returned as they are.
    if (found == TBS_ST_NOT_FOUND) {
        imsg_print(IMSG_ERROR, _ver_vob_msg_table_adr(), VER_MSG_MERGE_NONE);
        return level.fail(TBS_ST_NOT_FOUND, __LINE__);
    }
    if (found != TBS_ST_OK) return level.fail(found, __LINE__);
    if (const tbs_status_t removed = hlink_delete(vobh, arrow, 0, 0, 1, 1, 0, event, nullptr, 1);
        removed != TBS_ST_OK) {
        return level.fail(removed, __LINE__);
    }
    return level.end();
}

// ---- Labels ----

namespace {

// Event operation codes for applying and removing a label.
constexpr vob_op_t kOpMklabel = 19;
constexpr vob_op_t kOpRmlabel = 23;
// Oplog codes of label entries; the replay rows at the end register the same values, 44 and 45.
constexpr vob_oplog_op_t kMklabel = 44;
constexpr vob_oplog_op_t kRmlabel = 45;
// Feature level from which local label applications must pass ver_check_vermap_rule.
constexpr int kLevelVermapRule = 3;
// Buffer size for label type names.
constexpr size_t kNameSize = 256;

// Identity string of a version, or "?" when it cannot be formed.
std::string idstr_of(vob_vob_h_t vobh, tbs_dbid_t version) {
    char text[kIdstrSize];
    return ver_get_idstr(vobh, version, sizeof text, text) == TBS_ST_OK ? text : "?";
}

// A catalog text formatted with the label type's name and a version's identity string.
std::string label_text(int index, const char *name, const std::string &idstr) {
    // Room for the name and the identity plus kNameSize bytes for the surrounding text.
    std::vector<char> buffer(std::strlen(name) + idstr.size() + kNameSize);
    imsg_snprintf(buffer.data(), buffer.size(), _ver_vob_msg_table_adr(), index, name, idstr.c_str());
    return buffer.data();
}

// Replay admission of a label entry of code op: the version and the label type from its body.
// The code is checked always: a mis-coded entry must not write into the wrong objects.
tbs_status_t admit_label(vob_write::LoggedWrite &write, vob_oplog_op_t op, tbs_dbid_t *version,
                         tbs_dbid_t *label_type) {
    // The code is compared before admit, so a mismatched entry is refused before anything is read
    // from it.
    if (write.entry()->op != op) return vob_read::invalid_arg(kModule, "ver_label_replay", __LINE__);
    // Both label codes read the mklabel layout of the body: the version's oid, then the label
    // type's oid.
    tbs_status_t status = write.admit();
    if (status == TBS_ST_OK) status = write.dbid_of(write.body().body.mklabel.obj_oid, version);
    if (status == TBS_ST_OK) status = write.dbid_of(write.body().body.mklabel.lbtype_oid, label_type);
    return status;
}

// The version and the label type, checked as check_object does (meta types while tracing).
tbs_status_t check_label_args(vob_vob_h_t vobh, const char *routine, tbs_dbid_t version, tbs_dbid_t label_type) {
    // The version must be one of the three version kinds and the label type a label type; the
    // first failing check is returned.
    const tbs_status_t status = vob_read::check_object(
        vobh, kModule, routine, __LINE__, version, {VOB_MTYPE_DIR_VERSION, VOB_MTYPE_DO_VERSION, VOB_MTYPE_VERSION});
    if (status != TBS_ST_OK) return status;
    return vob_read::check_object(vobh, kModule, routine, __LINE__, label_type, {VOB_MTYPE_LABEL_TYPE});
}

// A local label entry of code op for version and label type, appended when log is set.
tbs_status_t append_label(vob_write::LoggedWrite &write, vob_vob_h_t vobh, vob_oplog_op_t op, tbs_dbid_t version,
                          tbs_dbid_t label_type, tbs_dbid_t event, bool log) {
    // Stays empty unless a local entry is built below.
    vob_oplog_data_t body{};
    // A local write in a VOB that is not replicated returns before append, so nothing is recorded.
    // Replay always reaches append.
    if (!write.replaying() && log) {
        int replicated = 0;
        if (const tbs_status_t status = map_is_replicated(vobh, &replicated); status != TBS_ST_OK) return status;
        if (replicated == 0) return TBS_ST_OK;
        body.op = op;
        tbs_status_t status = obj_log_oid(vobh, version, &body.body.mklabel.obj_oid);
        if (status == TBS_ST_OK) status = obj_log_oid(vobh, label_type, &body.body.mklabel.lbtype_oid);
        if (status != TBS_ST_OK) return status;
    }
    // A replay appends the received body unchanged; a local write appends the body built here.
    return write.append(write.replaying() ? write.body() : body, event, log);
}

// The identifier a label entry names that this VOB lacks, when there is one: *missing set and
// the identifier in *oid. The body is decoded here and released.
tbs_status_t find_missing_input(vob_vob_h_t vobh, const vob_oplog_entry_t *entry, bool *missing, tbs_oid_t *oid) {
    *missing = false;
    // decoded owns the decoding's allocations until oplog_decode_free.
    vob_oplog_data_t body{};
    vob_oplog_data_t *decoded = nullptr;
    if (const tbs_status_t status = oplog_decode_data(entry->data, entry->data_size, &body, &decoded);
        status != TBS_ST_OK) {
        return status;
    }
    tbs_status_t status = TBS_ST_OK;
    // Both identifiers are checked in order; a null one is skipped.
    for (const tbs_oid_t &named : {body.body.mklabel.obj_oid, body.body.mklabel.lbtype_oid}) {
        tbs_dbid_t dbid = 0;
        if (tbs_oid_eq(&named, &TBS_OID_NULL)) continue;
        status = map_obj_oid_to_dbid(vobh, &named, &dbid);
        // The first unknown identifier stops the scan; not found becomes a success with *missing
        // set.
        if (status == TBS_ST_NOT_FOUND) {
            *missing = true;
            *oid = named;
            status = TBS_ST_OK;
            break;
        }
        if (status != TBS_ST_OK) break;
    }
    // Freed on every path after a successful decode, including errors from the lookups.
    oplog_decode_free(&decoded);
    return status;
}

// The batch replay of entries of code op in one transaction; see ver_add_labels_loggable_in_batch.
tbs_status_t labels_in_batch(vob_vob_h_t vobh, vob_oplog_entry_t *const *entries, int log, vob_oplog_op_t op,
                             const char *routine) {
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || entries == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    // Every entry is taken as coming from one origin replica: a batch mixing origins would
    // apply and record entries under the wrong origin.
    for (vob_oplog_entry_t *const *entry = entries; *entry != nullptr; ++entry) {
        // Every entry must carry op and the first entry's replica; any mismatch logs an internal
        // error and refuses the whole batch before the level opens.
        if ((*entry)->op != op || !tbs_oid_eq(&(*entry)->replica_oid, &entries[0]->replica_oid)) {
            vob_read::internal_error(kModule, __LINE__);
            return TBS_ST_INVALID_ARG;
        }
    }
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    for (vob_oplog_entry_t *const *entry = entries; *entry != nullptr; ++entry) {
        bool missing = false;
        tbs_oid_t missing_oid{};
        tbs_status_t status = find_missing_input(vobh, *entry, &missing, &missing_oid);
        if (status == TBS_ST_OK && missing) {
            status = oplog_record_skipped_entry(vobh, *entry, &missing_oid, log);
        } else if (status == TBS_ST_OK && op == kMklabel) {
            tbs_dbid_t previous = 0;
            // Zeros and nulls, because the write reads the version and label type from the entry.
            status = ver_add_label_loggable(vobh, 0, 0, 0, 0, nullptr, 0, nullptr, *entry, log, &previous);
        } else if (status == TBS_ST_OK) {
            status = ver_drop_label(vobh, 0, 0, nullptr, *entry, log);
        }
        if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    }
    return level.end();
}

}  // namespace

// Applies only to label types that are version maps. An unprivileged caller is refused with an
// error and TBS_ST_FAILED; a privileged one gets a warning and proceeds.
tbs_status_t ver_check_vermap_rule(vob_vob_h_t vobh, tbs_dbid_t label_type) {
    int is_vermap = 0;
    if (const tbs_status_t status = vermap_is_vermap(vobh, label_type, &is_vermap); status != TBS_ST_OK) return status;
    if (is_vermap == 0) return TBS_ST_OK;
    if (credutl_is_privileged(nullptr) == 0) {
        imsg_print(IMSG_ERROR, _ver_vob_msg_table_adr(), VER_MSG_VERMAP_REFUSED);
        return TBS_ST_FAILED;
    }
    imsg_print(IMSG_WARNING, _ver_vob_msg_table_adr(), VER_MSG_VERMAP_REPAIR);
    return TBS_ST_OK;
}

// Applies label_type to version, locally or by replaying entry. A label already on the scope (the
// element or the branch) is moved when replace is set. The move is recorded as an event on both
// versions and, if enabled, in the oplog. *previous gets the version the label left, or 0.
extern "C" tbs_status_t ver_add_label_loggable(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t label_type,
                                               int replace, tbs_dbid_t element, const char *name, int occurs,
                                               const vob_event_info_t *event, const vob_oplog_entry_t *entry,
                                               int log, tbs_dbid_t *previous) {
    constexpr const char *routine = "ver_add_label_loggable";
    vob_read::trace_called(kModule, routine);
    // Cleared first, so any failure leaves 0.
    if (previous != nullptr) *previous = 0;
    // A local call needs version, label type and event; a replay takes all three from entry.
    if (vobh == nullptr || (entry == nullptr && (version == 0 || label_type == 0 || event == nullptr))) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    // A replay always replaces. Element, name and occurs are read fresh, and the event comes from
    // the entry.
    if (write.replaying()) {
        if (const tbs_status_t status = admit_label(write, kMklabel, &version, &label_type); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        replace = 1;
        element = 0;
        name = nullptr;
        occurs = 0;
        event = write.event();
    }
    tbs_status_t status = check_label_args(vobh, routine, version, label_type);
    int feature_level = 0;
    if (status == TBS_ST_OK) status = map_get_feature_level(vobh, &feature_level);
    // Replays skip the version-map rule; local writes face it only from feature level
    // kLevelVermapRule.
    if (status == TBS_ST_OK && !write.replaying() && feature_level >= kLevelVermapRule) {
        status = ver_check_vermap_rule(vobh, label_type);
    }
    if (status == TBS_ST_OK) status = acc_check_modify_md(kOpMklabel, vobh, version, label_type);
    char type_name[kNameSize] = "";
    // Without a caller-given name the type's own name is read; it is used in messages only.
    if (status == TBS_ST_OK && name == nullptr) {
        status = map_obj_get_name(vobh, label_type, sizeof type_name, type_name);
        name = type_name;
    }
    // occurs 0 means the caller did not say, so the label type is asked.
    if (status == TBS_ST_OK && occurs == 0) status = type_get_occurs(vobh, label_type, &occurs);
    tbs_dbid_t scope = 0;
    // A per-element label is unique on the element, given by the caller or read from the version.
    // Any other kind is unique on the version's branch.
    if (status == TBS_ST_OK && occurs == TYPE_OCCURS_PER_ELEMENT) {
        scope = element;
        if (scope == 0) status = map_ver_get_elem(vobh, version, &scope);
    } else if (status == TBS_ST_OK) {
        status = map_ver_get_branch(vobh, version, &scope);
    }
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    db_dbid_t found = 0;
    tbs_boolean_t more = 0;
    // found is the version holding this label type on the scope; DB_NOT_FOUND leaves it 0.
    if (const db_status_t db_status = db_label_lookup(write.dbh(), label_type, scope, 0, &found, &more);
        db_status != DB_OK && db_status != DB_NOT_FOUND) {
        return write.fail_db(db_status, __LINE__);
    }
    int modmaster_enabled = 0;
    if (status = ob_is_mod_master_enabled(vobh, &modmaster_enabled); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // The check applies only when mod-master is enabled and the label type is a mod-master type;
    // then a checked-out version is refused.
    if (modmaster_enabled != 0) {
        int modmaster = 0;
        int checked_out = 0;
        status = obj_get_mod_master(vobh, label_type, &modmaster);
        if (status == TBS_ST_OK && modmaster != 0) status = ver_is_checked_out(vobh, version, &checked_out);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        if (checked_out != 0) {
            imsg_print(IMSG_ERROR, _ver_vob_msg_table_adr(), VER_MSG_MODMASTER_CHECKOUT);
            return write.fail(TBS_ST_FAILED, __LINE__);
        }
    }
    // An existing label needs replace to move; without it the error names the element or the
    // branch, following occurs.
    if (found != 0 && replace == 0) {
        imsg_print(IMSG_ERROR, _ver_vob_msg_table_adr(),
                   occurs == TYPE_OCCURS_PER_ELEMENT ? VER_MSG_LABEL_ON_ELEMENT : VER_MSG_LABEL_ON_BRANCH, name);
        return write.fail(TBS_ST_FAILED, __LINE__);
    }
    // Applying a label to the version already holding it changes nothing. For example, found 9 and
    // version 9 writes no rows and no events; a replay still appends its entry.
    const bool changed = found != version;
    tbs_dbid_t event_dbid = 0;
    if (changed) {
        // A move first checks removal rights on the old holder, then removes the label there
        // before applying it here.
        if (found != 0) {
            if (status = acc_check_modify_md(kOpRmlabel, vobh, found, label_type); status != TBS_ST_OK) {
                return write.fail(status, __LINE__);
            }
            if (const db_status_t db_status = db_label_remove(write.dbh(), label_type, found); db_status != DB_OK) {
                return write.fail_db(db_status, __LINE__);
            }
        }
        if (const db_status_t db_status = db_label_apply(write.dbh(), label_type, version); db_status != DB_OK) {
            return write.fail_db(db_status, __LINE__);
        }
        // A moved label says where it came from and where it went; replay keeps the entry's
        // comment alone.
        const bool moved = found != 0 && !write.replaying();
        const std::string from = moved ? label_text(VER_MSG_MOVED_FROM, name, idstr_of(vobh, found)) : "";
        status = vob_write::record_event(vobh, version, VOB_EVKIND_MODIFY_MD, kOpMklabel, event, from.c_str(),
                                         &event_dbid, label_type);
        // The old holder gets its own removal event, with the text naming where the label went.
        if (status == TBS_ST_OK && found != 0) {
            const std::string to = moved ? label_text(VER_MSG_MOVED_TO, name, idstr_of(vobh, version)) : "";
            status = vob_write::record_event(vobh, found, VOB_EVKIND_MODIFY_MD, kOpRmlabel, event, to.c_str(), nullptr,
                                             label_type);
        }
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    }
    // A local write logs only a real change; a replay always appends, so the received entry is
    // recorded even when it changed nothing.
    if (changed || write.replaying()) {
        if (status = append_label(write, vobh, kMklabel, version, label_type, event_dbid, log != 0);
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    // *previous is set only after the level ended successfully.
    if (status = write.end(); status != TBS_ST_OK) return status;
    if (previous != nullptr) *previous = found;
    return TBS_ST_OK;
}

// ver_add_label_loggable with logging on.
extern "C" tbs_status_t ver_add_label(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t label_type, int replace,
                                      tbs_dbid_t element, const char *name, int occurs, const vob_event_info_t *event,
                                      const vob_oplog_entry_t *entry, tbs_dbid_t *previous) {
    return ver_add_label_loggable(vobh, version, label_type, replace, element, name, occurs, event, entry, 1,
                                  previous);
}

// Removes label_type from version, locally or by replaying entry, with an event and, if enabled,
// an oplog entry. The label must sit on exactly this version; otherwise message 6 and
// TBS_ST_NOT_FOUND.
extern "C" tbs_status_t ver_drop_label(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t label_type,
                                       const vob_event_info_t *event, const vob_oplog_entry_t *entry, int log) {
    constexpr const char *routine = "ver_drop_label";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || (entry == nullptr && (version == 0 || label_type == 0 || event == nullptr))) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    if (write.replaying()) {
        if (const tbs_status_t status = admit_label(write, kRmlabel, &version, &label_type); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        event = write.event();
    }
    char name[kNameSize] = "";
    tbs_dbid_t branch = 0;
    tbs_status_t status = check_label_args(vobh, routine, version, label_type);
    // The type's name is read for the not-found message.
    if (status == TBS_ST_OK) status = map_obj_get_name(vobh, label_type, sizeof name, name);
    if (status == TBS_ST_OK) status = acc_check_modify_md(kOpRmlabel, vobh, version, label_type);
    // The lookup always uses the branch, whatever the label type's occurs.
    if (status == TBS_ST_OK) status = map_ver_get_branch(vobh, version, &branch);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    db_dbid_t found = 0;
    tbs_boolean_t more = 0;
    const db_status_t db_status = db_label_lookup(write.dbh(), label_type, branch, 0, &found, &more);
    if (db_status != DB_OK && db_status != DB_NOT_FOUND) return write.fail_db(db_status, __LINE__);
    // A label that is absent, or on another version of the branch, is not found for this one.
    if (found != version) {
        imsg_print(IMSG_ERROR, _ver_vob_msg_table_adr(), VER_MSG_LABEL_NOT_FOUND, name,
                   idstr_of(vobh, version).c_str());
        return write.fail(TBS_ST_NOT_FOUND, __LINE__);
    }
    if (const db_status_t removed = db_label_remove(write.dbh(), label_type, version); removed != DB_OK) {
        return write.fail_db(removed, __LINE__);
    }
    tbs_dbid_t event_dbid = 0;
    // The event's id links the oplog entry to it.
    status = obj_add_event(vobh, version, VOB_EVKIND_MODIFY_MD, kOpRmlabel, label_type, event, &event_dbid);
    if (status == TBS_ST_OK) status = append_label(write, vobh, kRmlabel, version, label_type, event_dbid, log != 0);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    return write.end();
}

// Batch replay of label applications with the given log flag.
extern "C" tbs_status_t ver_add_labels_loggable_in_batch(vob_vob_h_t vobh, vob_oplog_entry_t *const *entries,
                                                         int log) {
    return labels_in_batch(vobh, entries, log, kMklabel, "ver_add_labels_loggable_in_batch");
}

// Batch replay of label removals with the given log flag.
extern "C" tbs_status_t ver_drop_labels_in_batch(vob_vob_h_t vobh, vob_oplog_entry_t *const *entries, int log) {
    return labels_in_batch(vobh, entries, log, kRmlabel, "ver_drop_labels_in_batch");
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({44}, {.write =
                          [](const vob_replay::Call &call) {
                              // The previous holder is not needed by replay and is discarded.
                              tbs_dbid_t previous = 0;
                              return ver_add_label(call.vobh, 0, 0, 0, 0, nullptr, 0, nullptr, call.entry, &previous);
                          },
                      .batch =
                          [](vob_vob_h_t vobh, vob_oplog_entry_t *const *entries) {
                              // Batches replay with logging on, like the single write.
                              return ver_add_labels_loggable_in_batch(vobh, entries, 1);
                          }});
// Removal entries replay through ver_drop_label, singly or in a batch, with logging on.
VOB_REPLAY_ROW(
    {45},
    {.write = [](const vob_replay::Call &call) { return ver_drop_label(call.vobh, 0, 0, nullptr, call.entry, 1); },
     .batch = [](vob_vob_h_t vobh,
                 vob_oplog_entry_t *const *entries) { return ver_drop_labels_in_batch(vobh, entries, 1); }});
