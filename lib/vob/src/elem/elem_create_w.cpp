// Element creation with its main branch and version 0, fresh or from a "mkelem" entry; the
// storage pools and the component root of an element; the trigger types it inherits.
#include <cstdio>
#include <cstring>
#include <tuple>
#include <utility>

#include "../utl/utl_vocab.h"
#include "../write_frame.h"
#include "dbwirelib/db_admin_procs.h"
#include "dbwirelib/db_version_procs.h"
#include "kssvclib/credutl.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/acc_vtree.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/elem_w.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/nsdir.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/replica.h"
#include "vobstorlib/type.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/utl_d.h"
#include "vobstorlib/ver.h"
#include "../replay_row.h"

namespace {

// Module tag and component name shared by every routine in this file for tracing, parameter errors
// and internal-error reports.
constexpr vob_read::Module kModule{"vob/elem", "lib/vob/elem_w"};

// Message numbers in the element message table, printed through imsg_print or imsg_snprintf with
// _elem_vob_msg_table_adr().
constexpr int kMsgNoTypeManager = 18;
constexpr int kMsgAddGroupRead = 35;
constexpr int kMsgInherited = 36;
constexpr int kMsgOtherComponent = 45;
constexpr int kMsgDefaultedRolemap = 53;

// Indexes of well-known objects: compared with what obj_find_wkobj reports for a type, or resolved
// to a dbid through map_get_wk_obj.
constexpr int kWkMainBranchType = 3;
constexpr int kWkSourcePool = 14;
constexpr int kWkDerivedPool = 15;
constexpr int kWkCleartextPool = 16;
constexpr int kWkBinaryDeltaType = 51;
constexpr int kWkDefaultRolemap = 81;

// Pool kinds double as indexes into Plan::pools and into the element's pool array; kPoolSlots is
// that array's length, so slot 0 is never filled by this file.
constexpr int kPoolSource = 1;
constexpr int kPoolDerived = 2;
constexpr int kPoolCleartext = 3;
constexpr int kPoolSlots = 4;

constexpr vob_op_t kOpMkelem = 11;
constexpr vob_op_t kOpProtect = 30;
// Applied to an explicit mode, it keeps the set-id bits and every read and execute bit and drops
// every write bit, e.g. 0664 & 06555 = 0444 and 0755 & 06555 = 0555.
constexpr tbs_fmode_t kModeMask = 06555;
constexpr tbs_fmode_t kGroupRead = 040;
// Feature level from which role maps are stored and inherited; below it every creation carries
// role map 0.
constexpr int kRolemapLevel = 8;
constexpr int kCrdeLevel = 3;
constexpr size_t kPathSize = 1024;
constexpr size_t kNameSize = 256;
// Number of trigger types fetched per obj_next_triggers call in elem_inherit_triggers.
constexpr int kTriggerBatch = 8;

// The feature level a mkelem layout needs and the vocabulary word naming it; false for a code
// that is no mkelem layout.
bool mkelem_layout(vob_oplog_op_t op, int *level, int *word) {
    // Levels rise with the layout's age in reverse: the current layout needs 8, V4 needs 2, V1
    // needs 1; V0 reports level 0 and word 0, which admit treats as needing no feature check.
    switch (op) {
        case VOB_OPLOG_OP_MKELEM:
            *level = 8;
            *word = utl_vocab::k_layout_v5_mkelem;
            return true;
        case VOB_OPLOG_OP_MKELEM_V4:
            *level = 2;
            *word = utl_vocab::k_layout_v4_mkelem;
            return true;
        case VOB_OPLOG_OP_MKELEM_V1:
            *level = 1;
            *word = utl_vocab::k_layout_v3_mkelem;
            return true;
        case VOB_OPLOG_OP_MKELEM_V0:
            *level = 0;
            *word = 0;
            return true;
        default: return false;
    }
}

// The layout a fresh creation logs at the VOB's feature level.
vob_oplog_op_t mkelem_code(int level) {
    // Inverse of mkelem_layout's levels, so a logged entry can be replayed by a VOB at the same
    // level: e.g. level 5 logs V4 (needs 2), level 1 logs V1, level 0 logs V0.
    if (level >= 8) return VOB_OPLOG_OP_MKELEM;
    if (level >= 2) return VOB_OPLOG_OP_MKELEM_V4;
    return level >= 1 ? VOB_OPLOG_OP_MKELEM_V1 : VOB_OPLOG_OP_MKELEM_V0;
}

// Only the two newest layouts carry tbs_fstat_db_t records; V1 and V0 carry tbs_fstat_t records
// that need conversion in each direction.
bool stored_form(vob_oplog_op_t op) { return op == VOB_OPLOG_OP_MKELEM || op == VOB_OPLOG_OP_MKELEM_V4; }

// A file status of a body in the stored form, whichever form the layout carries.
tbs_fstat_db_t body_fstat(vob_oplog_op_t op, const tbs_fstat_t &older, const tbs_fstat_db_t &stored) {
    // For the older layouts, one record is converted with tbs_fstat_cvt_to_db, so both replay and
    // fresh creation work with the stored form afterwards.
    if (stored_form(op)) return stored;
    tbs_fstat_db_t converted{};
    tbs_fstat_cvt_to_db(&older, 1, &converted);
    return converted;
}

// Everything a creation decides before it writes.
struct Plan {
    // Directory version the element is catalogued under; 0 means no cataloguing, and check then
    // takes pools and role map from well-known objects instead of a parent element.
    tbs_dbid_t dir_version = 0;
    const char *name = nullptr;
    tbs_dbid_t eltype = 0;
    tbs_dbid_t rolemap = 0;
    // ELEM_MODE_DEFAULT makes status_of_new derive the mode from the umask; only fresh creations
    // read this field.
    int mode = ELEM_MODE_DEFAULT;
    // Whether the main branch gets a master; a V0 entry never sets it.
    bool master_here = false;
    const vob_event_info_t *event = nullptr;
    // The layout of the entry being replayed; fresh creations leave it 0 and log_body picks the
    // layout from level.
    vob_oplog_op_t code = 0;  // replaying: the entry's
    // Set for a replayed entry whose oplog id is 0: no container is stored, no type manager is
    // required, and version 0 gets the relocation container name instead.
    bool relocation = false;
    // Feature level read at the start of run; admit, check and log_body all branch on it.
    int level = 0;
    // The three object ids: freshly generated in fresh, or taken from the entry on replay, so a
    // replay recreates the same objects.
    tbs_oid_t elem_oid{};
    tbs_oid_t branch_oid{};
    tbs_oid_t zero_oid{};
    // Statuses of the element, main branch and version 0; branch and version statuses are only
    // applied on replay.
    tbs_fstat_db_t elem_fstat{};
    tbs_fstat_db_t branch_fstat{};
    tbs_fstat_db_t zero_fstat{};
    tbs_dbid_t creator = 0;      // the creating replica
    tbs_dbid_t main_master = 0;  // 0: none
    tbs_dbid_t local = 0;
    // The local replica's identity-preservation setting; admit and owner_and_group compare it with
    // MAP_PRESERVE_ALL.
    int preserve_mode = 0;
    // Set by admit when a replayed role map is dropped; write then records a warning event on the
    // new element.
    bool warn_rolemap = false;
    // Element mtype from the element type; check lets only file and directory elements through.
    vob_mtype_t kind = 0;
    // Filled by check from the directory version; 0 when not catalogued, which skips trigger
    // inheritance and parent-group lookups.
    tbs_dbid_t parent = 0;  // the parent directory's element
    // Indexed by kPoolSource, kPoolDerived and kPoolCleartext; the derived slot stays 0 for file
    // elements.
    tbs_dbid_t pools[kPoolSlots] = {};
    // User and group the element is created for; owner_and_group fills both before the access
    // check receives the group.
    credutl_sid_credentials_t identity{};
};

// Runs one creation in fixed order: a read level for admit or fresh and check, the container store
// outside any transaction, then a logged write, and last the old-container clean-up. An entry
// marks a replay; no entry marks a fresh creation.
class Creation {
public:
    Creation(vob_vob_h_t vobh, const vob_oplog_entry_t *entry)
        : vobh_(vobh), entry_(entry), read_(vobh, kModule, kRoutine), write_(vobh, kModule, kRoutine, entry) {}
    // Deletes a stored container if any failure leaves drop_new_ set; write clears the flag before
    // committing, so a committed element keeps its container.
    ~Creation() { drop_new_container(); }

    tbs_status_t run(Plan &plan, int catalog_option, int rcheck, int log, tbs_dbid_t *element);

private:
    static constexpr const char *kRoutine = "elem_create_cat_loggable";

    // Aborts the read level, then returns whatever the write's fail makes of the status and line;
    // run sends every failure after read_.start() through here except read_.end()'s own.
    tbs_status_t fail(tbs_status_t status, int line) {
        read_.abort();
        return write_.fail(status, line);
    }
    tbs_status_t admit(Plan &plan);
    tbs_status_t fresh(Plan &plan);
    tbs_status_t check(Plan &plan);
    tbs_status_t owner_and_group(Plan &plan);
    tbs_status_t status_of_new(Plan &plan);
    tbs_status_t store_container(Plan &plan);
    tbs_status_t write(Plan &plan, int catalog_option, int rcheck, int log, tbs_dbid_t *element);
    tbs_status_t catalogue(const Plan &plan, tbs_dbid_t element, int catalog_option, int rcheck);
    tbs_status_t log_body(const Plan &plan, tbs_dbid_t element, tbs_dbid_t branch, vob_oplog_data_t *body);
    // Deletes only when flagged and a name was returned, ignores the deletion's result, and clears
    // the flag so a second call does nothing.
    void drop_new_container() {
        if (drop_new_ && new_container_[0] != '\0') {
            (void)pool_delete_container(vobh_, pool_, new_container_);
        }
        drop_new_ = false;
    }

    vob_vob_h_t vobh_;
    const vob_oplog_entry_t *entry_;
    vob_read::Level read_;
    vob_write::LoggedWrite write_;
    // Source pool the container was stored in, kept for deletion and for ver_upd_cont_del_old.
    tbs_dbid_t pool_ = 0;
    // Container names returned by ver_store_data_upd_cont_full; the new one is written to version
    // 0 and the old one is passed to the final clean-up.
    char old_container_[kPathSize] = "";
    char new_container_[kPathSize] = "";
    // Flag returned by the container store and handed unchanged to ver_store_data_write and
    // ver_upd_cont_del_old.
    int store_flag_ = 0;
    bool drop_new_ = false;
};

// Checks the entry's layout and feature level, decodes the body, and turns its object ids and
// statuses into the plan, deciding identity preservation and role map handling for the replay.
tbs_status_t Creation::admit(Plan &plan) {
    int needed = 0;
    int word = 0;
    // An operation that is no mkelem layout is an internal error, not a parameter error.
    if (!mkelem_layout(entry_->op, &needed, &word)) return vob_read::internal_error(kModule, __LINE__);
    // A V0 entry needs no feature level, so no check is made for it.
    if (needed > 0) {
        if (const tbs_status_t status = vob_write::require_feature_level(vobh_, needed, word); status != TBS_ST_OK) {
            return status;
        }
    }
    if (const tbs_status_t status = write_.admit(); status != TBS_ST_OK) return status;
    const vob_oplog_data_t &body = write_.body();
    const vob_oplog_mkelem_t &mkelem = body.body.mkelem;
    plan.code = entry_->op;
    // An entry without an oplog id is treated as a relocation throughout run, check and write.
    plan.relocation = entry_->oplog_id == 0;
    // Maps the directory version's and the element type's object ids to local dbids, returning the
    // first failing status.
    for (const auto &[oid, dbid] :
         {std::pair<const tbs_oid_t *, tbs_dbid_t *>{&mkelem.nsdir_ver_oid, &plan.dir_version},
          {&mkelem.eltype_oid, &plan.eltype}}) {
        if (const tbs_status_t status = write_.dbid_of(*oid, dbid); status != TBS_ST_OK) return status;
    }
    plan.rolemap = 0;
    tbs_dbid_t parent_rolemap = 0;
    // Only the current layout carries role map object ids; older layouts leave rolemap 0, and
    // check then takes the parent's or the default one.
    if (plan.code == VOB_OPLOG_OP_MKELEM) {
        if (const tbs_status_t status = write_.dbid_of(mkelem.rolemap_oid, &plan.rolemap); status != TBS_ST_OK) {
            return status;
        }
        if (const tbs_status_t status = write_.dbid_of(mkelem.nsdir_rolemap_oid, &parent_rolemap);
            status != TBS_ST_OK) {
            return status;
        }
    }
    plan.name = mkelem.name_p;
    plan.elem_oid = mkelem.elem_oid;
    plan.branch_oid = mkelem.main_branch_oid;
    plan.zero_oid = mkelem.main_zero_ver_oid;
    // Each status is taken from whichever record the layout carries, converted to the stored form
    // if needed.
    plan.elem_fstat = body_fstat(plan.code, mkelem.elem_fstat, mkelem.elem_fstat_db);
    plan.branch_fstat = body_fstat(plan.code, mkelem.main_branch_fstat, mkelem.main_branch_fstat_db);
    plan.zero_fstat = body_fstat(plan.code, mkelem.main_zero_ver_fstat, mkelem.main_zero_ver_fstat_db);
    plan.mode = static_cast<int>(plan.elem_fstat.mode);
    plan.master_here = plan.code != VOB_OPLOG_OP_MKELEM_V0 && mkelem.set_master != 0;
    // A V0 entry itself needs no feature level, but one whose element type is the binary-delta
    // type still demands level 1.
    if (plan.code == VOB_OPLOG_OP_MKELEM_V0 && plan.eltype != 0) {
        int wk_index = 0;
        if (const tbs_status_t status = obj_find_wkobj(vobh_, plan.eltype, &wk_index); status != TBS_ST_OK) {
            return status;
        }
        if (wk_index == kWkBinaryDeltaType) {
            if (const tbs_status_t status =
                    vob_write::require_feature_level(vobh_, 1, utl_vocab::k_op_mkelem_binary_delta);
                status != TBS_ST_OK) {
                return status;
            }
        }
    }
    // The replica that wrote the entry becomes the creator and, when mastership is set, the main
    // branch's master.
    plan.event = write_.event();
    plan.creator = write_.origin();
    plan.main_master = plan.master_here ? write_.origin() : 0;
    // Identity preservation: the local replica's mode, and for the current layout the
    // writer's; the older layouts carry no mode and count as preserving exactly when the
    // local replica preserves identities.
    bool preserve = plan.preserve_mode == MAP_PRESERVE_ALL &&
                    (plan.code != VOB_OPLOG_OP_MKELEM || mkelem.preserve_mode == MAP_PRESERVE_ALL);
    // A local replica that is awaiting recovery also counts as preserving, but only for entries
    // that originated on this replica.
    if (!preserve && write_.origin() == plan.local) {
        int awaiting = 0;
        if (const tbs_status_t status = replica_is_awaiting_recovery(vobh_, plan.local, &awaiting);
            status != TBS_ST_OK) {
            return status;
        }
        preserve = awaiting != 0;
    }
    // Without preservation on a level-8 VOB, the entry's role map is dropped so check inherits the
    // parent's or the default one. The warning is raised only when the entry's role map differed
    // from its parent directory's; when they match, nothing is lost.
    if (!plan.relocation && plan.level >= kRolemapLevel && !preserve) {
        plan.rolemap = 0;
        plan.warn_rolemap = plan.code == VOB_OPLOG_OP_MKELEM &&
                            std::memcmp(&mkelem.rolemap_oid, &mkelem.nsdir_rolemap_oid, sizeof(tbs_oid_t)) != 0;
    }
    return TBS_ST_OK;
}

// Prepares a fresh creation: checks the feature levels that mastership and the binary-delta type
// need, then generates the element, branch and version 0 object ids, with the local replica as
// creator.
tbs_status_t Creation::fresh(Plan &plan) {
    if (plan.master_here) {
        if (const tbs_status_t status = vob_write::require_feature_level(vobh_, 1, utl_vocab::k_op_mkelem_mastership);
            status != TBS_ST_OK) {
            return status;
        }
    }
    int wk_index = 0;
    if (const tbs_status_t status = obj_find_wkobj(vobh_, plan.eltype, &wk_index); status != TBS_ST_OK) return status;
    if (wk_index == kWkBinaryDeltaType) {
        if (const tbs_status_t status = vob_write::require_feature_level(vobh_, 1, utl_vocab::k_op_mkelem_binary_delta);
            status != TBS_ST_OK) {
            return status;
        }
    }
    for (tbs_oid_t *oid : {&plan.elem_oid, &plan.branch_oid, &plan.zero_oid}) {
        if (const tbs_status_t status = ob_gen_oid(vobh_, oid); status != TBS_ST_OK) return status;
    }
    plan.creator = plan.local;
    plan.main_master = plan.master_here ? plan.local : 0;
    return TBS_ST_OK;
}

// The steps that only read: kind, role map, pools, identity, access, status, type manager.
tbs_status_t Creation::check(Plan &plan) {
    // The object-type checks of the directory version and the element type run only when module
    // tracing is at level 1.
    if (imsg_should_trace(kModule.tag, 1)) {
        if (plan.dir_version != 0) {
            if (const tbs_status_t status =
                    vob_read::check_mtype(vobh_, kModule, kRoutine, __LINE__, plan.dir_version,
                                          std::initializer_list<vob_mtype_t>{VOB_MTYPE_DIR_VERSION});
                status != TBS_ST_OK) {
                return status;
            }
        }
        if (const tbs_status_t status = vob_read::check_mtype(vobh_, kModule, kRoutine, __LINE__, plan.eltype,
                                                              std::initializer_list<vob_mtype_t>{VOB_MTYPE_ELEM_TYPE});
            status != TBS_ST_OK) {
            return status;
        }
    }
    if (const tbs_status_t status = eltype_get_elem_mtype(vobh_, plan.eltype, &plan.kind); status != TBS_ST_OK) {
        return status;
    }
    // Tree elements are refused with a user message; any other non-file, non-directory kind is an
    // internal error.
    if (plan.kind == VOB_MTYPE_TREE_ELEM) {
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TREE_ELEM);
        return TBS_ST_FAILED;
    }
    if (plan.kind != VOB_MTYPE_FILE_ELEM && plan.kind != VOB_MTYPE_DIR_ELEM) {
        return vob_read::internal_error(kModule, __LINE__);
    }
    const bool directory = plan.kind == VOB_MTYPE_DIR_ELEM;
    // With a directory version, the role map and pools come from the directory's element, which
    // becomes the parent.
    if (plan.dir_version != 0) {
        if (const tbs_status_t status = map_ver_get_elem(vobh_, plan.dir_version, &plan.parent); status != TBS_ST_OK) {
            return status;
        }
        // Below level 8, any role map passed by the caller or the entry is discarded.
        if (plan.level < kRolemapLevel) {
            plan.rolemap = 0;
        } else if (plan.rolemap == 0) {
            if (const tbs_status_t status = obj_get_rolemap(vobh_, plan.parent, 1, 1, 1, &plan.rolemap);
                status != TBS_ST_OK) {
                return status;
            }
        }
        // Pools are copied from the parent kind by kind; a file element skips the derived pool, so
        // its slot stays 0.
        for (const int kind : {kPoolSource, kPoolCleartext, kPoolDerived}) {
            if (kind == kPoolDerived && !directory) continue;
            if (const tbs_status_t status = elem_get_pool(vobh_, plan.parent, kind, &plan.pools[kind]);
                status != TBS_ST_OK) {
                return status;
            }
        }
    } else {
        // Without a parent, the role map from the caller is replaced by the default one (level 8
        // and up) or by 0, and pools come from the well-known pool objects.
        plan.rolemap = 0;
        if (plan.level >= kRolemapLevel) {
            if (const tbs_status_t status = map_get_wk_obj(vobh_, kWkDefaultRolemap, &plan.rolemap);
                status != TBS_ST_OK) {
                return status;
            }
        }
        for (const auto &[kind, wk] :
             {std::pair{kPoolSource, kWkSourcePool}, std::pair{kPoolCleartext, kWkCleartextPool},
              std::pair{kPoolDerived, kWkDerivedPool}}) {
            if (kind == kPoolDerived && !directory) continue;
            if (const tbs_status_t status = map_get_wk_obj(vobh_, wk, &plan.pools[kind]); status != TBS_ST_OK) {
                return status;
            }
        }
    }
    // The owner and group must be known first, because acc_check_mkelem receives the group's
    // address; a directory passes source pool 0 to that check.
    if (const tbs_status_t status = owner_and_group(plan); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = acc_check_mkelem(vobh_, plan.eltype, directory ? 0 : plan.pools[kPoolSource],
                                                     plan.rolemap, &plan.identity.group);
        status != TBS_ST_OK) {
        return status;
    }
    // Only fresh creations compute a status; a replay keeps the element status decoded from its
    // entry.
    if (entry_ == nullptr) {
        if (const tbs_status_t status = status_of_new(plan); status != TBS_ST_OK) return status;
    }
    // Non-relocated file elements need a type manager; NOT_FOUND prints the type's name and fails,
    // and any other failure is passed through.
    if (!directory && !plan.relocation) {
        char manager[kNameSize] = "";
        const tbs_status_t status = type_find_mgr_name(vobh_, plan.eltype, nullptr, sizeof manager, manager);
        if (status == TBS_ST_NOT_FOUND) {
            char name[kNameSize] = "";
            (void)map_obj_get_name(vobh_, plan.eltype, sizeof name, name);
            imsg_print(IMSG_ERROR, _elem_vob_msg_table_adr(), kMsgNoTypeManager, name);
            return TBS_ST_FAILED;
        }
        if (status != TBS_ST_OK) return status;
    }
    return TBS_ST_OK;
}

// On replay, keeps the entry's owner and group only when both are real identities and the call is
// a relocation or preserves all identities; otherwise it uses the VOB owner. Fresh creations use
// the caller's user and a group picked as below.
tbs_status_t Creation::owner_and_group(Plan &plan) {
    const credutl_sid_credentials_t *owner = nullptr;
    if (const tbs_status_t status = map_get_vob_owner(vobh_, &owner); status != TBS_ST_OK) return status;
    if (entry_ != nullptr) {
        credutl_sid_t &user = plan.elem_fstat.owner;
        credutl_sid_t &group = plan.elem_fstat.group;
        const bool keep = vob_write::real_identity(user) && vob_write::real_identity(group) &&
                          (plan.relocation || plan.preserve_mode == MAP_PRESERVE_ALL);
        if (!keep) {
            user = owner->user;
            group = owner->group;
            // With a parent on a level-8 VOB, the group comes from the parent element's stored
            // status, overriding the VOB owner's group.
            if (!plan.relocation && plan.level >= kRolemapLevel && plan.parent != 0) {
                tbs_fstat_db_t parent{};
                if (const tbs_status_t status = obj_get_stored_fstat_db(vobh_, plan.parent, &parent);
                    status != TBS_ST_OK) {
                    return status;
                }
                group = parent.group;
            }
        }
        plan.identity.user = user;
        plan.identity.group = group;
        return TBS_ST_OK;
    }
    credutl_whole_credentials_t caller{};
    // A failure to read the caller's credentials is reported with the call's name and ends as
    // TBS_ST_FAILED.
    if (credutl_get_whole_credentials(&caller) != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, "credutl_get_whole_credentials",
                   tbs_strerror(TBS_ST_FAILED));
        return TBS_ST_FAILED;
    }
    tbs_status_t status = TBS_ST_OK;
    credutl_sid_t group = caller.group;
    // On a level-8 VOB with a parent, the parent's group wins; if the parent's status cannot be
    // read, that status is returned with the caller's group still filled in.
    if (plan.level >= kRolemapLevel && plan.parent != 0) {
        tbs_fstat_db_t parent{};
        status = obj_get_stored_fstat_db(vobh_, plan.parent, &parent);
        if (status == TBS_ST_OK) group = parent.group;
    } else {
        // Otherwise a group is picked from the caller's and the VOB owner's credentials; a
        // conversion failure returns its status with the caller's group.
        credutl_whole_credentials_t vob_owner{};
        status = credutl_sid_credentials_to_whole(owner, &vob_owner);
        if (status == TBS_ST_OK) {
            status = utl_pick_group_for_object(&caller, &vob_owner, &group);
            credutl_free_whole_credentials(&vob_owner);
            // 1033: several groups fit; 1002: none does.
            if (status == TBS_ST_SERVER_BUSY || status == TBS_ST_NOT_FOUND) {
                group = caller.group;
                status = TBS_ST_OK;
            } else if (status != TBS_ST_OK) {
                imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, "utl_pick_group_for_object",
                           tbs_strerror(status));
            }
        }
    }
    // The user and group are copied into the plan before the caller's credentials are released.
    plan.identity.user = caller.user;
    plan.identity.group = group;
    credutl_free_whole_credentials(&caller);
    return status;
}

// A fresh element's status: the mode defaulted or stripped of its write bits, group read
// added for an unprivileged caller's file element, the link count by kind.
tbs_status_t Creation::status_of_new(Plan &plan) {
    const bool directory = plan.kind == VOB_MTYPE_DIR_ELEM;
    // The default mode is the umask applied to 0777 for directories or 0444 for files; an explicit
    // mode is masked, e.g. 0644 becomes 0444.
    tbs_fmode_t mode = plan.mode == ELEM_MODE_DEFAULT ? tbs_umask_fmode(directory ? 0777 : 0444, directory ? 1 : 0)
                                                      : static_cast<tbs_fmode_t>(plan.mode) & kModeMask;
    // A non-OK answer from map_is_privileged counts as unprivileged: a file mode of 0400 becomes
    // 0440, and a warning is printed.
    if (!directory && (mode & kGroupRead) == 0 && map_is_privileged(vobh_, 1) != TBS_ST_OK) {
        mode |= kGroupRead;
        imsg_print(IMSG_WARNING, _elem_vob_msg_table_adr(), kMsgAddGroupRead);
    }
    if (const tbs_status_t status = utl_fstat_init(vobh_, plan.kind, &plan.identity, mode, &plan.elem_fstat);
        status != TBS_ST_OK) {
        return status;
    }
    // Directory elements start with two links and file elements with one, after utl_fstat_init has
    // filled the rest.
    plan.elem_fstat.nlink = directory ? 2 : 1;
    return TBS_ST_OK;
}

// Outside any transaction: the initial container of a file element's version 0.
tbs_status_t Creation::store_container(Plan &plan) {
    // Refuses to run inside a transaction, which is why run ends the read level before calling
    // this.
    if (const tbs_status_t status = vob_read::refuse_in_transaction(vobh_, kModule, kRoutine, __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    pool_ = plan.pools[kPoolSource];
    tbs_fstat_full_t full{};
    // The element status travels in full form with the role map attached, and is converted back
    // even when the store fails.
    tbs_fstat_cvt_to_full(&plan.elem_fstat, &full);
    full.rolemap = plan.rolemap;
    tbs_dbid_t data_pred = 0;
    // The event's seconds are split into low and high 32-bit halves, e.g. 0x100000005 gives 5 and
    // 1.
    const auto seconds = static_cast<uint64_t>(plan.event->time.tv_sec);
    const tbs_status_t status = ver_store_data_upd_cont_full(
        vobh_, &plan.zero_oid, &plan.elem_oid, &plan.branch_oid, plan.eltype, pool_, 0, 0, nullptr,
        static_cast<uint32_t>(seconds), static_cast<uint32_t>(seconds >> 32), &full, 1, &data_pred,
        sizeof old_container_, old_container_, sizeof new_container_, new_container_, &store_flag_);
    tbs_fstat_cvt_from_full(&full, &plan.elem_fstat);
    if (status != TBS_ST_OK) return status;
    // Set before the predecessor check, so the destructor deletes the new container if that check
    // or any later step fails.
    drop_new_ = new_container_[0] != '\0';
    if (data_pred != 0) return vob_read::internal_error(kModule, __LINE__);
    return TBS_ST_OK;
}

// Fresh creations catalogue the name directly; replays rebuild an lnname entry from the mkelem
// body so the cataloguing is replayed as its own operation.
tbs_status_t Creation::catalogue(const Plan &plan, tbs_dbid_t element, int catalog_option, int rcheck) {
    if (entry_ == nullptr) {
        // Replicated modification allowed, no checkout comment, not logged (the creation's
        // entry carries the name), mastership tested by rcheck.
        return nsdir_catalog_obj(vobh_, plan.dir_version, plan.name, element, catalog_option, 1, 1, plan.event,
                                 nullptr, 0, rcheck);
    }
    // The cataloguing replays under the entry's origin and log id.
    const vob_oplog_mkelem_t &mkelem = write_.body().body.mkelem;
    vob_oplog_data_t body{};
    body.op = VOB_OPLOG_OP_LNNAME;
    body.body.lnname.nsdir_ver_oid = mkelem.nsdir_ver_oid;
    body.body.lnname.obj_oid = mkelem.elem_oid;
    body.body.lnname.name_p = mkelem.name_p;
    body.body.lnname.nsdir_ver_fstat_mtime = mkelem.nsdir_ver_fstat_mtime;
    char *bytes = nullptr;
    u_int length = 0;
    XDR *stream = nullptr;
    if (const tbs_status_t status = oplog_encode_data(&body, &bytes, &length, &stream); status != TBS_ST_OK) {
        return status;
    }
    // The copied entry keeps the original header, with only its operation and data replaced by the
    // encoded lnname body.
    vob_oplog_entry_t lnname = *entry_;
    lnname.op = VOB_OPLOG_OP_LNNAME;
    lnname.data = bytes;
    lnname.data_size = length;
    const tbs_status_t status = nsdir_catalog_obj(vobh_, 0, nullptr, 0, 0, 0, 0, plan.event, &lnname, 0, 1);
    // The encoding is released only after cataloguing, since lnname.data refers to its bytes.
    oplog_encode_free(&stream);
    return status;
}

// Builds the mkelem body for a fresh creation in the layout that mkelem_code gives for the VOB's
// level. Statuses are read back from the database after creation, so the entry holds what was
// actually stored.
tbs_status_t Creation::log_body(const Plan &plan, tbs_dbid_t element, tbs_dbid_t branch, vob_oplog_data_t *body) {
    body->op = mkelem_code(plan.level);
    vob_oplog_mkelem_t &mkelem = body->body.mkelem;
    const bool preserve = plan.preserve_mode == MAP_PRESERVE_ALL;
    const bool stored = stored_form(body->op);
    tbs_fstat_db_t fstat{};
    if (const tbs_status_t status = map_obj_get_fstat_db_no_perm(vobh_, element, &fstat); status != TBS_ST_OK) {
        return status;
    }
    // The element status is written in stored or older form to match the layout, honouring the
    // local preservation mode.
    const tbs_status_t converted = stored ? oplog_set_fstat_db(vobh_, &fstat, preserve, &mkelem.elem_fstat_db)
                                          : oplog_set_fstat(vobh_, &fstat, preserve, &mkelem.elem_fstat);
    if (converted != TBS_ST_OK) return converted;
    mkelem.elem_oid = plan.elem_oid;
    if (const tbs_status_t status = map_obj_get_oid(vobh_, plan.eltype, &mkelem.eltype_oid); status != TBS_ST_OK) {
        return status;
    }
    // An element with no name (not catalogued) logs an empty string.
    mkelem.name_p = const_cast<char *>(plan.name != nullptr ? plan.name : "");
    if (plan.dir_version != 0) {
        if (const tbs_status_t status = map_obj_get_oid(vobh_, plan.dir_version, &mkelem.nsdir_ver_oid);
            status != TBS_ST_OK) {
            return status;
        }
        tbs_fstat_db_t directory{};
        const tbs_status_t status = map_obj_get_fstat_db_no_perm(vobh_, plan.dir_version, &directory);
        // A directory version with no stored status is tolerated; its mtime then comes from the
        // zero-initialised record.
        if (status != TBS_ST_OK && status != TBS_ST_NOT_FOUND) return status;
        mkelem.nsdir_ver_fstat_mtime = directory.mtime;
    }
    // Role map ids and the preservation mode exist only in the current layout; a zero role map
    // leaves its object id as the zero-initialised body has it.
    if (body->op == VOB_OPLOG_OP_MKELEM) {
        tbs_dbid_t parent_rolemap = 0;
        if (plan.parent != 0) {
            if (const tbs_status_t status = obj_get_rolemap(vobh_, plan.parent, 1, 1, 0, &parent_rolemap);
                status != TBS_ST_OK) {
                return status;
            }
        }
        for (const auto &[dbid, oid] : {std::pair<tbs_dbid_t, tbs_oid_t *>{parent_rolemap, &mkelem.nsdir_rolemap_oid},
                                        {plan.rolemap, &mkelem.rolemap_oid}}) {
            if (dbid == 0) continue;
            if (const tbs_status_t status = map_obj_get_oid(vobh_, dbid, oid); status != TBS_ST_OK) return status;
        }
        mkelem.preserve_mode = static_cast<uint32_t>(plan.preserve_mode);
    }
    mkelem.main_branch_oid = plan.branch_oid;
    mkelem.main_zero_ver_oid = plan.zero_oid;
    tbs_dbid_t zero = 0;
    // Version 0 of the new main branch is looked up so its status can be logged beside the
    // branch's.
    if (const tbs_status_t status = branch_get_ver(vobh_, branch, 0, &zero); status != TBS_ST_OK) return status;
    for (const auto &[object, older, db] :
         {std::tuple{branch, &mkelem.main_branch_fstat, &mkelem.main_branch_fstat_db},
          std::tuple{zero, &mkelem.main_zero_ver_fstat, &mkelem.main_zero_ver_fstat_db}}) {
        // An object created without a status may have none stored: the entry then carries an
        // empty one.
        tbs_fstat_db_t recorded{};
        const tbs_status_t status = map_obj_get_fstat_db_no_perm(vobh_, object, &recorded);
        if (status != TBS_ST_OK && status != TBS_ST_NOT_FOUND) return status;
        if (stored) {
            *db = recorded;
        } else {
            tbs_fstat_cvt_from_db(&recorded, 1, older);
        }
    }
    // Recorded so a replay can restore mastership.
    mkelem.set_master = plan.master_here ? 1 : 0;
    return TBS_ST_OK;
}

// Performs every database change of a creation inside one logged write. It creates the element and
// catalogues it, sets pools and inherited triggers, then adds the main branch and version 0 and
// the container, and finally appends the log body and commits.
tbs_status_t Creation::write(Plan &plan, int catalog_option, int rcheck, int log, tbs_dbid_t *element) {
    if (const tbs_status_t status = write_.start(); status != TBS_ST_OK) return status;
    // A replay admits the entry's sequence and switches to the event that write_ reports for it.
    if (entry_ != nullptr) {
        if (const tbs_status_t status = write_.admit_sequence(); status != TBS_ST_OK) return status;
        plan.event = write_.event();
    }
    tbs_dbid_t created = 0;
    tbs_dbid_t create_event = 0;
    if (const tbs_status_t status =
            obj_create_with_oid_rolemap(vobh_, &plan.elem_oid, nullptr, plan.kind, plan.eltype, plan.creator,
                                        plan.rolemap, plan.event, &plan.elem_fstat, &created, &create_event);
        status != TBS_ST_OK) {
        return status;
    }
    // Records a metadata-modification event on the new element, naming the local replica, when the
    // replayed role map was replaced.
    if (plan.warn_rolemap) {
        char replica[kNameSize] = "";
        (void)map_obj_get_name(vobh_, plan.local, sizeof replica, replica);
        char comment[kPathSize];
        imsg_snprintf(comment, sizeof comment, _elem_vob_msg_table_adr(), kMsgDefaultedRolemap, replica);
        tbs_dbid_t warning = 0;
        if (const tbs_status_t status = vob_write::record_event(vobh_, created, VOB_EVKIND_MODIFY_MD, kOpProtect,
                                                                plan.event, comment, &warning);
            status != TBS_ST_OK) {
            return status;
        }
    }
    if (plan.dir_version != 0) {
        if (const tbs_status_t status = catalogue(plan, created, catalog_option, rcheck); status != TBS_ST_OK) {
            return status;
        }
    }
    // Pools are set on the new element by elem_set_pools; a zero pool argument leaves that slot as
    // read.
    if (const tbs_status_t status = elem_set_pools(vobh_, created, plan.pools[kPoolSource], plan.pools[kPoolCleartext],
                                                   plan.pools[kPoolDerived]);
        status != TBS_ST_OK) {
        return status;
    }
    // Triggers are inherited only from a parent element, so uncatalogued elements get none.
    if (plan.parent != 0) {
        if (const tbs_status_t status = elem_inherit_triggers(vobh_, created, plan.parent, plan.event);
            status != TBS_ST_OK) {
            return status;
        }
    }
    tbs_dbid_t main_type = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh_, kWkMainBranchType, &main_type); status != TBS_ST_OK) {
        return status;
    }
    // The branch and version 0 are created under a copy of the event without comment, carrying the
    // main branch type and the mkelem operation.
    vob_event_info_t branch_event = *plan.event;
    branch_event.comment = nullptr;
    branch_event.further_dbid = main_type;
    branch_event.op = kOpMkelem;
    tbs_dbid_t branch = 0;
    // Only a replay passes the entry's branch status; a fresh branch gets none.
    if (const tbs_status_t status =
            branch_create(vobh_, &plan.branch_oid, main_type, created, plan.main_master,
                          entry_ != nullptr ? &plan.branch_fstat : nullptr, &branch_event, &branch, nullptr);
        status != TBS_ST_OK) {
        return status;
    }
    // Marks the branch as the element's main branch in the database.
    if (const db_status_t db_status = db_elem_sprout_main_branch(write_.dbh(), created, branch); db_status != DB_OK) {
        return write_.fail_db(db_status, __LINE__);
    }
    vob_mtype_t ver_mtype = 0;
    if (const tbs_status_t status = elem_get_ver_mtype(vobh_, created, &ver_mtype); status != TBS_ST_OK) return status;
    tbs_dbid_t zero = 0;
    if (const tbs_status_t status =
            ver_create(vobh_, &plan.zero_oid, created, ver_mtype, 0, &branch_event, nullptr, &zero);
        status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = branch_add_ver(vobh_, branch, zero, plan.event); status != TBS_ST_OK) {
        return status;
    }
    if (const db_status_t db_status = db_ver_set_ver_num(write_.dbh(), zero, 0); db_status != DB_OK) {
        return write_.fail_db(db_status, __LINE__);
    }
    // A replay overwrites version 0's status with the entry's one.
    if (entry_ != nullptr) {
        if (const tbs_status_t status = obj_set_fstat_db(vobh_, zero, &plan.zero_fstat); status != TBS_ST_OK) {
            return status;
        }
    }
    // A relocation writes the relocation container name as a new container; a fresh file element
    // writes the container stored earlier with its flag; directories get none.
    if (plan.relocation) {
        if (const tbs_status_t status = ver_store_data_write(vobh_, zero, POOL_RELOCATE_CONTAINER_PNAME, 0, VER_CONT_NEW);
            status != TBS_ST_OK) {
            return status;
        }
    } else if (plan.kind == VOB_MTYPE_FILE_ELEM) {
        if (const tbs_status_t status = ver_store_data_write(vobh_, zero, new_container_, 0, store_flag_);
            status != TBS_ST_OK) {
            return status;
        }
    }
    vob_oplog_data_t body{};
    int replicated = 0;
    // A log body is built only for fresh creations that ask for logging on a replicated VOB;
    // otherwise the zero-initialised body is appended.
    if (const tbs_status_t status = map_is_replicated(vobh_, &replicated); status != TBS_ST_OK) return status;
    if (entry_ == nullptr && log != 0 && replicated != 0) {
        if (const tbs_status_t status = log_body(plan, created, branch, &body); status != TBS_ST_OK) return status;
    }
    if (const tbs_status_t status = write_.append(body, create_event, log != 0); status != TBS_ST_OK) return status;
    // A failed commit leaves the container to the clean-up of the pool, not to this call.
    drop_new_ = false;
    if (const tbs_status_t status = write_.end(); status != TBS_ST_OK) return status;
    *element = created;
    return TBS_ST_OK;
}

// Orders the creation: VOB facts under a read level, admit or fresh, check, end of the read level,
// container store, the logged write, then the old-container clean-up for fresh file elements.
tbs_status_t Creation::run(Plan &plan, int catalog_option, int rcheck, int log, tbs_dbid_t *element) {
    if (const tbs_status_t status = read_.start(); status != TBS_ST_OK) return status;
    // Level, local replica and preservation mode are read before admit, which reads all three.
    if (const tbs_status_t status = map_get_feature_level(vobh_, &plan.level); status != TBS_ST_OK) {
        return fail(status, __LINE__);
    }
    if (const tbs_status_t status = write_.local_replica(&plan.local); status != TBS_ST_OK) {
        return fail(status, __LINE__);
    }
    if (const tbs_status_t status = map_replica_get_fk_preserve(vobh_, plan.local, &plan.preserve_mode);
        status != TBS_ST_OK) {
        return fail(status, __LINE__);
    }
    if (const tbs_status_t status = entry_ != nullptr ? admit(plan) : fresh(plan); status != TBS_ST_OK) {
        return fail(status, __LINE__);
    }
    // A replay must yield an element type, and a name whenever it has a directory version.
    if (entry_ != nullptr &&
        (plan.eltype == 0 || (plan.dir_version != 0 && (plan.name == nullptr || *plan.name == '\0')))) {
        return fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
    }
    if (const tbs_status_t status = check(plan); status != TBS_ST_OK) return fail(status, __LINE__);
    // The read level must end before store_container, which refuses to run inside a transaction.
    if (const tbs_status_t status = read_.end(); status != TBS_ST_OK) return status;
    if (plan.kind == VOB_MTYPE_FILE_ELEM && !plan.relocation) {
        if (const tbs_status_t status = store_container(plan); status != TBS_ST_OK) return fail(status, __LINE__);
    }
    if (const tbs_status_t status = write(plan, catalog_option, rcheck, log, element); status != TBS_ST_OK) {
        return fail(status, __LINE__);
    }
    if (plan.kind == VOB_MTYPE_FILE_ELEM && !plan.relocation) {
        // The element stays created whatever the clean-up answers: the caller must not
        // retry into a name that now exists.
        return ver_upd_cont_del_old(vobh_, pool_, old_container_, store_flag_, new_container_);
    }
    return TBS_ST_OK;
}

}  // namespace

// Entry point for creation. The output is zeroed first. Fresh calls need an element type, an
// event, and a name whenever a directory version is given; replays ignore all other arguments and
// take everything from the entry.
extern "C" tbs_status_t elem_create_cat_loggable(vob_vob_h_t vobh, tbs_dbid_t dir_version, const char *name,
                                                 tbs_dbid_t eltype, tbs_dbid_t rolemap, int mode, int catalog_option,
                                                 int rcheck, const vob_event_info_t *event, int master_here,
                                                 const vob_oplog_entry_t *entry, int log, tbs_dbid_t *element) {
    constexpr const char *routine = "elem_create_cat_loggable";
    vob_read::trace_called(kModule, routine);
    if (element == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    *element = 0;
    if (entry == nullptr &&
        (eltype == 0 || event == nullptr || (dir_version != 0 && (name == nullptr || *name == '\0')))) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    Plan plan;
    if (entry == nullptr) {
        plan.dir_version = dir_version;
        plan.name = name;
        plan.eltype = eltype;
        plan.rolemap = rolemap;
        plan.mode = mode;
        plan.master_here = master_here != 0;
        plan.event = event;
    }
    Creation creation(vobh, entry);
    return creation.run(plan, catalog_option, rcheck, log, element);
}

extern "C" tbs_status_t elem_create_cat(vob_vob_h_t vobh, tbs_dbid_t dir_version, const char *name, tbs_dbid_t eltype,
                                        tbs_dbid_t rolemap, int mode, int catalog_option, const vob_event_info_t *event,
                                        int master_here, const vob_oplog_entry_t *entry, tbs_dbid_t *element) {
    // Always logs and passes rcheck 0.
    return elem_create_cat_loggable(vobh, dir_version, name, eltype, rolemap, mode, catalog_option, 0, event,
                                    master_here, entry, 1, element);
}

extern "C" tbs_status_t elem_create_cat_rcheck(vob_vob_h_t vobh, tbs_dbid_t dir_version, const char *name,
                                               tbs_dbid_t eltype, tbs_dbid_t rolemap, int mode, int catalog_option,
                                               int rcheck, const vob_event_info_t *event, int master_here,
                                               const vob_oplog_entry_t *entry, tbs_dbid_t *element) {
    // Same as elem_create_cat, but passes the caller's rcheck on to cataloguing.
    return elem_create_cat_loggable(vobh, dir_version, name, eltype, rolemap, mode, catalog_option, rcheck, event,
                                    master_here, entry, 1, element);
}

// Replaces an element's pools within a checked write level. A nonzero argument replaces its slot,
// and a zero argument keeps the slot's current value.
extern "C" tbs_status_t elem_set_pools(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t source_pool,
                                       tbs_dbid_t cltxt_pool, tbs_dbid_t derived_pool) {
    constexpr const char *routine = "elem_set_pools";
    vob_read::Level level(vobh, kModule, routine);
    vob_read::trace_called(kModule, routine);
    if (const tbs_status_t status =
            level.start_write_checked(__LINE__, element, {VOB_MTYPE_FILE_ELEM, VOB_MTYPE_DIR_ELEM});
        status != TBS_ST_OK) {
        return status;
    }
    const std::pair<int, tbs_dbid_t> given[] = {
        {kPoolSource, source_pool}, {kPoolCleartext, cltxt_pool}, {kPoolDerived, derived_pool}};
    // Under tracing, each nonzero pool argument must be a pool object.
    if (imsg_should_trace(kModule.tag, 1)) {
        for (const auto &[kind, pool] : given) {
            if (pool == 0) continue;
            if (const tbs_status_t status = vob_read::check_mtype(vobh, kModule, routine, __LINE__, pool,
                                                                  std::initializer_list<vob_mtype_t>{VOB_MTYPE_POOL});
                status != TBS_ST_OK) {
                return level.fail(status, __LINE__);
            }
        }
    }
    db_dbid_t pools[kPoolSlots] = {};
    int count = 0;
    if (const db_status_t db_status = db_elem_get_info(level.dbh(), element, kPoolSlots, pools, &count);
        db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    // More slots than kPoolSlots is an internal error; slots beyond the returned count are zeroed
    // before use.
    if (count > kPoolSlots) return level.fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
    for (int i = count; i < kPoolSlots; ++i) pools[i] = 0;
    // A pool change is access-checked only when a slot already holds a pool: e.g. source 7 over an
    // empty slot is set unchecked, while 7 over 5 calls acc_check_chpool.
    for (const auto &[kind, pool] : given) {
        if (pool == 0 || pools[kind] == 0) continue;
        if (const tbs_status_t status = acc_check_chpool(vobh, element, pools[kind], pool); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    for (const auto &[kind, pool] : given) {
        if (pool != 0) pools[kind] = pool;
    }
    // All four slots are written back, including those left unchanged.
    if (const db_status_t db_status = db_elem_set_info(level.dbh(), element, pools, kPoolSlots); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    return level.end();
}

// Sets an element's component root, fresh or by replaying an entry; the feature level is checked
// before the arguments.
extern "C" tbs_status_t elem_set_crde(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t crde, int log,
                                      const vob_oplog_entry_t *entry) {
    constexpr const char *routine = "elem_set_crde";
    vob_read::trace_called(kModule, routine);
    if (const tbs_status_t status = vob_write::require_feature_level(vobh, kCrdeLevel, utl_vocab::k_op_elem_set_crde);
        status != TBS_ST_OK) {
        return status;
    }
    if (entry == nullptr && element == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    if (entry != nullptr && entry->op != VOB_OPLOG_OP_ELEM_SET_CRDE) return vob_read::internal_error(kModule, __LINE__);
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    // A replay takes the element and the root from the entry's object ids, overriding the
    // arguments.
    if (write.replaying()) {
        if (const tbs_status_t status = write.admit(); status != TBS_ST_OK) return write.fail(status, __LINE__);
        const vob_oplog_elem_set_crde_t &body = write.body().body.elem_set_crde;
        if (const tbs_status_t status = write.dbid_of(body.elem_oid, &element); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        if (const tbs_status_t status = write.dbid_of(body.crde_oid, &crde); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        if (element == 0) return write.fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
    }
    if (imsg_should_trace(kModule.tag, 1)) {
        // Under tracing, both the element and a nonzero root must be file or directory elements.
        for (const tbs_dbid_t object : {element, crde}) {
            if (object == 0) continue;
            if (const tbs_status_t status =
                    vob_read::check_mtype(vobh, kModule, routine, __LINE__, object,
                                          std::initializer_list<vob_mtype_t>{VOB_MTYPE_FILE_ELEM, VOB_MTYPE_DIR_ELEM});
                status != TBS_ST_OK) {
                return write.fail(status, __LINE__);
            }
        }
    }
    if (const tbs_status_t status = acc_check_elem_set_crde(vobh, element, crde); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    tbs_dbid_t current = 0;
    if (const tbs_status_t status = elem_get_crde(vobh, element, &current); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // An element may not move from one nonzero root to another; a zero current or zero new root
    // passes, so a zero root is written over the current one.
    if (current != 0 && crde != 0 && current != crde) {
        (void)write.fail(TBS_ST_FAILED, __LINE__);
        imsg_print(IMSG_ERROR, _elem_vob_msg_table_adr(), kMsgOtherComponent);
        if (imsg_should_trace(kModule.tag, 2)) {
            char trace[kPathSize];
            std::snprintf(trace, sizeof trace, "vob=%s, elem=%d, crde=%d, new crde=%d\n", map_get_any_vob_name(vobh),
                          static_cast<int>(element), static_cast<int>(current), static_cast<int>(crde));
            imsg_print_shared(IMSG_TRACE, kModule.tag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TEXT, trace);
        }
        return TBS_ST_FAILED;
    }
    if (const db_status_t db_status = db_elem_set_crde(write.dbh(), element, crde); db_status != DB_OK) {
        return write.fail_db(db_status, __LINE__);
    }
    vob_oplog_data_t body{};
    body.op = VOB_OPLOG_OP_ELEM_SET_CRDE;
    // Object ids are logged only for fresh calls; a replay appends the body with just its
    // operation set.
    if (!write.replaying()) {
        if (const tbs_status_t status = map_obj_get_oid(vobh, element, &body.body.elem_set_crde.elem_oid);
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        if (crde != 0) {
            if (const tbs_status_t status = map_obj_get_oid(vobh, crde, &body.body.elem_set_crde.crde_oid);
                status != TBS_ST_OK) {
                return write.fail(status, __LINE__);
            }
        }
    }
    if (const tbs_status_t status = write.append(body, 0, log != 0); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    return write.end();
}

// Copies every trigger type the parent passes on to its children onto the element as attached
// triggers, under the event with an inherited comment.
extern "C" tbs_status_t elem_inherit_triggers(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t parent,
                                              const vob_event_info_t *event) {
    constexpr const char *routine = "elem_inherit_triggers";
    vob_read::trace_called(kModule, routine);
    if (element == 0 || parent == 0 || event == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, element, &mtype); status != TBS_ST_OK) return status;
    char comment[kNameSize];
    imsg_snprintf(comment, sizeof comment, _elem_vob_msg_table_adr(), kMsgInherited);
    vob_event_info_t inherited = *event;
    inherited.comment = comment;
    ob_cursor_t *cursor = nullptr;
    tbs_status_t status = TBS_ST_OK;
    // The parent's inherited triggers are read in batches of kTriggerBatch through the cursor
    // until it comes back null or a step fails.
    do {
        tbs_dbid_t trtypes[kTriggerBatch];
        int count = 0;
        status = obj_next_triggers(vobh, parent, OBJ_TRIGGERS_INHERITED, &cursor, kTriggerBatch, trtypes, &count);
        for (int i = 0; status == TBS_ST_OK && i < count; ++i) {
            status = obj_add_trigger(vobh, element, trtypes[i], OBJ_TRIGGERS_ATTACHED, 0, 1, &inherited);
            // A directory element also passes each trigger on, so its own children inherit it in
            // turn.
            if (status == TBS_ST_OK && mtype == VOB_MTYPE_DIR_ELEM) {
                status = obj_add_trigger(vobh, element, trtypes[i], OBJ_TRIGGERS_INHERITED, 1, 1, &inherited);
            }
        }
    } while (status == TBS_ST_OK && cursor != nullptr);
    // The cursor is closed on every path; an earlier failure is returned in preference to the
    // close status.
    const tbs_status_t closed = ob_cursor_close(vobh, &cursor);
    return status != TBS_ST_OK ? status : closed;
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({31, 76, 148, 214}, {.write = [](const vob_replay::Call &call) {
                   // Replay passes only the entry; every other argument is zero or default, since
                   // elem_create_cat_loggable reads them from the entry.
                   tbs_dbid_t made = 0;
                   return elem_create_cat(call.vobh, 0, nullptr, 0, 0, ELEM_MODE_DEFAULT, 0, nullptr, 0, call.entry,
                                          &made);
               }});
// The component-root entry is replayed with logging on and a zero element and root, which the
// replay replaces from the entry.
VOB_REPLAY_ROW({165},
               {.write = [](const vob_replay::Call &call) { return elem_set_crde(call.vobh, 0, 0, 1, call.entry); }});
