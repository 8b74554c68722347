// Creation of a VOB: its storage, registry entry, VOB-server set-up and database, the VOB
// object and first replica, and the predefined objects of its type and feature level.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "../define_default.h"
#include "../write_frame.h"
#include "dbwirelib/db_acl_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/dbrpc.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/fileutl_softmnt.h"
#include "kssvclib/pfm.h"
#include "kssvclib/server_fsobj.h"
#include "kssvclib/server_ids.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/type.h"
#include "vobstorlib/vob_resolve.h"
#include "vobstorlib/vobsvr.h"
#include "xdrlib/locd.h"
#include "ntcompatlib/nt_logon.h"
#include "ob_w_internal.h"
#include "tbssvclib/tbs_platform.h"
#include "vobstorlib/act.h"
#include "vobstorlib/actype.h"
#include "vobstorlib/attype.h"
#include "vobstorlib/brtype.h"
#include "vobstorlib/domain.h"
#include "vobstorlib/eltype.h"
#include "vobstorlib/hltype.h"
#include "vobstorlib/lbtype.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/nsdir.h"
#include "vobstorlib/ob_w.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/pfl_folder.h"
#include "vobstorlib/policy.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/replica.h"
#include "vobstorlib/role.h"
#include "vobstorlib/rolemap.h"
#include "vobstorlib/state.h"
#include "vobstorlib/sttype.h"
#include "vobstorlib/user.h"
#include "xdrlib/rgy.h"

using ob_w::kModule;

namespace {

// Buffer size for both the domain identifier and the domain name.
constexpr std::size_t kDomainNameSize = 128;

// Clears the handle's making-VOB flag when it goes.
class MakingVob {
public:
    explicit MakingVob(vob_vob_h_t vobh) : vobh_(vobh) { map_set_mkvob(vobh_, 1); }
    ~MakingVob() { map_set_mkvob(vobh_, 0); }
    MakingVob(const MakingVob &) = delete;
    MakingVob &operator=(const MakingVob &) = delete;

private:
    vob_vob_h_t vobh_;
};

// A process VOB's domain: the caller's domain identifier, named by the local domain name
// (by the identifier when that cannot be read).
tbs_status_t create_domain(vob_vob_h_t vobh, const vob_event_info_t *event) {
    char id[kDomainNameSize] = "";
    if (const tbs_status_t status = tbs_get_my_domain_id(id, sizeof id); status != TBS_ST_OK) return status;
    char name[kDomainNameSize] = "";
    if (nt_get_domain_name(name, sizeof name) != TBS_ST_OK) std::strcpy(name, id);
    tbs_dbid_t domain = 0;
    return domain_create(vobh, name, id, event, nullptr, &domain);
}

}  // namespace

// Runs the predefined-object definers for levels from..to in a fixed order, stopping at the first
// failure. Every VOB gets element, branch, label, attribute and hyperlink types, policies, role
// maps, pools and directories; types 1 and 2 also get roles, users, state types, states and
// (unless raising) activity types, then project defaults for type 2 or default activities for type
// 1. raising swaps in the raised attribute and hyperlink definers.
tbs_status_t ob_w::define_defaults(vob_vob_h_t vobh, int type, int from, int to, const vob_event_info_t *event,
                                   bool raising) {
    using Define = tbs_status_t (*)(vob_vob_h_t, int, int, const vob_event_info_t *);
    // Calls each definer with the same vobh, range and event in list order and returns the first
    // failure.
    const auto define_each = [&](std::initializer_list<Define> defines) -> tbs_status_t {
        for (const Define define : defines) {
            if (const tbs_status_t status = define(vobh, from, to, event); status != TBS_ST_OK) return status;
        }
        return TBS_ST_OK;
    };
    tbs_status_t status = define_each(
        {eltype_define_default, brtype_define_default, lbtype_define_default,
         raising ? attype_w::define_raised : attype_define_default,
         raising ? hltype_w::define_raised : hltype_define_default, policy_define_default, rolemap_define_default,
         pool_define_default, nsdir_define_default});
    // Any type other than 1 and 2 stops after the first group.
    if (status != TBS_ST_OK || (type != 1 && type != 2)) return status;
    status = define_each({role_define_default, user_define_default, sttype_define_default, state_define_default});
    // A raise has made its activity types before its write transaction.
    if (status == TBS_ST_OK && !raising) status = actype_define_default(vobh, from, to, event);
    if (status != TBS_ST_OK) return status;
    return type == 2 ? define_project(vobh, event, from, to, raising) : act_define_default(vobh, from, to, event);
}

// When the range crosses level 7 from below, only a VOB starting below level 2 gets legacy
// activities and the root folder; otherwise act_sum_define_default runs. A new VOB (from == -1)
// locks its default activity type when lock is set, and the users are defined last in every case.
tbs_status_t ob_w::define_project(vob_vob_h_t vobh, const vob_event_info_t *event, int from, int to, bool raising,
                                  bool lock) {
    tbs_status_t status = TBS_ST_OK;
    // E.g. -1..9 defines the legacy activities and root folder, 5..9 defines neither, and 7..9 or
    // -1..5 take the act_sum branch.
    if (from < 7 && to >= 7) {
        // The legacy activities and the root folder come only with a VOB made below level 2.
        if (from < 2) {
            status = act_legacy_define_default(vobh, -1, to, event);
            if (status == TBS_ST_OK) status = pfl_folder_define_default(vobh, -1, to, event);
        }
    } else {
        status = act_sum_define_default(vobh, from, to, event);
    }
    if (status == TBS_ST_OK && from == -1 && lock) status = actype_lock_default(vobh, event);
    if (status == TBS_ST_OK) {
        status = raising ? user_w::define_sum_raised(vobh, from, to, event)
                         : user_sum_define_default(vobh, from, to, event);
    }
    return status;
}

// A failure inside the level rolls back every definition and skips the lock; for a new VOB the
// lock's own status is returned.
extern "C" tbs_status_t pfl_define_default(vob_vob_h_t vobh, const vob_event_info_t *event, int from, int to) {
    constexpr const char *routine = "pfl_define_default";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    // One write, so that a step that refuses takes back what the steps before it made. The
    // lock of a new VOB's activity type cannot be taken inside a transaction: it comes last.
    {
        vob_read::Level level(vobh, kModule, routine);
        if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = ob_w::define_project(vobh, event, from, to, false, false);
            status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
    }
    return from == -1 ? actype_lock_default(vobh, event) : TBS_ST_OK;
}

// Brings a freshly made database to level and fills it: raises the local replica's and the
// database's feature level, defines every default from -1 to level, and for type 1 creates the
// domain. Refused inside a transaction; the handle is marked as making a VOB until return.
extern "C" tbs_status_t ob_define_default(vob_vob_h_t vobh, int type, int level, tbs_dbid_t vob_object,
                                          const vob_event_info_t *event) {
    constexpr const char *routine = "ob_define_default";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    if (const tbs_status_t status = vob_read::refuse_in_transaction(vobh, kModule, routine, __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    const MakingVob making(vobh);
    tbs_dbid_t local = 0;
    tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local);
    // Both feature levels are raised before any definer runs, so the definers see the target
    // level.
    if (status == TBS_ST_OK) status = replica_raise_feature_level(vobh, local, level, 0, event, nullptr);
    if (status == TBS_ST_OK) status = ob_raise_feature_level_db(vobh, vob_object, level);
    if (status != TBS_ST_OK) return status;
    if (status = ob_w::define_defaults(vobh, type, -1, level, event); status != TBS_ST_OK) return status;
    return type == 1 ? create_domain(vobh, event) : TBS_ST_OK;
}

// Marks the VOB object for type 1 or 2 in one write level: both get the process-VOB flag, type 2
// also the SUM flag, and the handle records the type; any failure rolls all of it back.
extern "C" tbs_status_t ob_set_pvob_type(int type, vob_vob_h_t vobh) {
    constexpr const char *routine = "ob_set_pvob_type";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || (type != 1 && type != 2)) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start_write(); status != TBS_ST_OK) return status;
    tbs_dbid_t vob_object = 0;
    tbs_status_t status = ob_w::vob_object(vobh, &vob_object);
    if (status == TBS_ST_OK && type == 2) status = obj_set_flag(vobh, vob_object, OBJ_FLAG_SUM, 1);
    if (status == TBS_ST_OK) status = obj_set_flag(vobh, vob_object, OBJ_FLAG_PROCESS_VOB, 1);
    if (status == TBS_ST_OK) status = map_set_vob_type(vobh, type);
    if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
    return frame.end();
}

// Adds a VOB-object registry entry with at most one type and one replication attribute, after
// removing any entry with the same replica UUID unless no_removal is set. An invalid replication
// value fails before the registry is touched.
extern "C" tbs_status_t ob_set_vob_obj_rgy_attrs(vob_vob_h_t, const char *region, int type,
                                                 const tbs_uuid_t *replica_uuid, const tbs_uuid_t *vob_uuid,
                                                 const char *host, const char *host_path, int replication,
                                                 int no_removal) {
    constexpr const char *routine = "ob_set_vob_obj_rgy_attrs";
    vob_read::trace_called(kModule, routine);
    // Type 0 and replication 0 add no attribute, so the entry may carry none.
    const char *attributes[2];
    u_int count = 0;
    if (type == 1) attributes[count++] = "pvob";
    if (type == 2) attributes[count++] = "sumvob";
    switch (replication) {
    case 0:
        break;
    case 1:
        attributes[count++] = "replicated";
        break;
    case 2:
        attributes[count++] = "replicated=managed";
        break;
    default:
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    // A removal failure warns and returns before anything is added.
    if (no_removal == 0) {
        if (const tbs_status_t status =
                rgy_remove_by_uuid(RGY_CLASS_VOB_OBJECT, 0, region, RGY_ITEM_REPLICA_UUID, replica_uuid);
            status != TBS_ST_OK) {
            imsg_print(IMSG_WARNING, _utl_vob_msg_table_adr(), ob_w::kMsgUtlRegistryNotDeleted,
                       imsg_strerror(status));
            imsg_print(IMSG_ERROR, _utl_vob_msg_table_adr(), ob_w::kMsgUtlRegistryNotUpdated);
            return status;
        }
    }
    if (const tbs_status_t status =
            rgy_add_vob_object(region, replica_uuid, host, host_path, vob_uuid, count, attributes);
        status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, _utl_vob_msg_table_adr(), ob_w::kMsgUtlRegistryNotUpdated);
        return status;
    }
    return TBS_ST_OK;
}

namespace {

// Level used when none is given, and also the highest one accepted.
constexpr int kDefaultLevel = 9;
// Lowest level a caller may ask for, and the level forced for schema-54 databases.
constexpr int kLowestCreationLevel = 5;
constexpr long kDefaultSchema = 80;
constexpr long kOldSchema = 54;
// Marks level and schema as not given by the caller.
constexpr int kDefault = 0x7fffffff;
// Mode of the storage directory and of the database log directory.
constexpr mode_t kStorageMode = 0755;
constexpr int kRemoveTreeFlags = 18;
// Well-known slot read in make_vob_object as the replica type, so that it is mastered by the local
// replica.
constexpr int kWkReplicaType = 20;

// The lowest schema version a feature level needs, and the lowest level a VOB type needs.
long min_schema_for_level(int level) { return level >= 7 ? 80 : level >= 5 ? 54 : 0; }
int min_level_for_type(int type) { return type; }

// What a creation has made so far, undone in reverse when it fails.
class Creation {
public:
    // Holds the arguments undo needs; ob_create sets the flags below as each step succeeds.
    Creation(const char *stg, const char *host, const char *host_path, int no_registry)
        : stg_(stg), host_(host), host_path_(host_path), no_registry_(no_registry != 0) {
        // A storage reached through a network pathname must be writable from here.
        if (fileutl_is_unc_pn(host_path_) != 0) {
            network_ = true;
            network_before_ = server_enable_network_write(1);
        }
    }
    Creation(const Creation &) = delete;
    Creation &operator=(const Creation &) = delete;
    // Restores the network-write setting it changed and frees the event read for the creation, on
    // success as on failure.
    ~Creation() {
        if (network_) server_enable_network_write(network_before_);
        if (event_.area != 0) event_info_free(vobh_, &event_);
    }

    // Undoes what was made, in reverse order of making, and returns status.
    tbs_status_t undo(tbs_status_t status) {
        // The API call is aborted before the database, server or handle it uses are taken away.
        if (vobh_ != nullptr) map_db_abort_api_call(vobh_);
        if (db_created_) {
            // The sessions go first so that nothing holds the database; it is deleted under
            // the pathname it was created with.
            map_db_close(vobh_);
            if (db_delete_db(host_, db_path_.c_str()) != DB_OK) {
                imsg_print(IMSG_WARNING, _ob_vob_msg_table_adr(), ob_w::kMsgDatabaseNotDeleted, stg_);
            }
            db_created_ = false;
        }
        // The VOB server is stopped only if the handle has one; then the handle is unregistered.
        if (vobh_ != nullptr && vobh_->vobsvr != nullptr) map_vobsvr_exit(vobh_);
        if (vobh_ != nullptr) map_unregister_vob(&vobh_);
        // A storage tree or database that cannot be removed only warns; undo always returns the
        // status it was given.
        if (stg_created_) {
            if (server_remove_tree(stg_, kRemoveTreeFlags) != 0) {
                imsg_print(IMSG_WARNING, _ob_vob_msg_table_adr(), ob_w::kMsgStorageNotDeleted, stg_);
            }
            stg_created_ = false;
        }
        // Registry entries are removed only when this creation added them: both VOB-object and
        // VOB-tag entries with this replica UUID, their failures ignored.
        if (registered_ && !no_registry_) {
            rgy_remove_by_uuid(RGY_CLASS_VOB_OBJECT, 0, nullptr, RGY_ITEM_REPLICA_UUID, &replica_uuid_);
            rgy_remove_by_uuid(RGY_CLASS_VOB_TAG, 0, nullptr, RGY_ITEM_REPLICA_UUID, &replica_uuid_);
            registered_ = false;
        }
        trace_failure();
        return status;
    }

    const char *stg_;
    const char *host_;
    const char *host_path_;
    bool no_registry_;
    bool network_ = false;
    int network_before_ = 0;
    bool stg_created_ = false;
    bool registered_ = false;
    bool db_created_ = false;
    std::string db_path_;
    tbs_uuid_t replica_uuid_{};
    vob_vob_h_t vobh_ = nullptr;
    vob_event_info_t event_{};
    // Line of the failure, reported by the trace undo ends with.
    int line_ = 0;

private:
    void trace_failure() const { vob_read::trace_failure(kModule, "ob_create", line_, false); }
};

// Prints the common catalog's failed-call message for call with the status text.
tbs_status_t call_failed(const char *call, tbs_status_t status) {
    // Always returns TBS_ST_FAILED; the status passed in is only printed.
    imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, call, imsg_strerror(status));
    return TBS_ST_FAILED;
}

// The feature level and schema version a creation may use: messages 73, 94, 93 and 74 for
// those it may not.
tbs_status_t settle_level_and_schema(const char *host, int type, int *level, long *schema) {
    // Level: a default one becomes 9, a given one must lie in 5..9. Then a default schema becomes
    // 80 and the server is asked whether it supports it.
    const bool level_given = *level != kDefault;
    if (!level_given) {
        *level = kDefaultLevel;
    } else if (*level < kLowestCreationLevel || *level > kDefaultLevel) {
        imsg_print(IMSG_ERROR, _ob_vob_msg_table_adr(), ob_w::kMsgCreationLevelInvalid, *level, kLowestCreationLevel,
                   kDefaultLevel);
        return TBS_ST_FAILED;
    }
    if (*schema == kDefault) *schema = kDefaultSchema;
    tbs_boolean_t supported = 0;
    int count = 0;
    int further = 0;
    const db_status_t db_status = db_get_schema_versions(host, *schema, &supported, 0, nullptr, &count, &further);
    // E.g. with a default request such a server fails the creation, since the schema became 80;
    // with schema 54 given the level becomes 5 even if a higher one was asked.
    if (db_status == DB_INCOMPATIBLE) {
        // A server too old to say: it makes schema-54 databases only, which carry level 5.
        if (*schema != kOldSchema) {
            imsg_print(IMSG_ERROR, _ob_vob_msg_table_adr(), OB_MSG_SCHEMA_UNSUPPORTED, static_cast<int>(*schema),
                       host);
            return TBS_ST_FAILED;
        }
        *level = kLowestCreationLevel;
    } else if (db_status != DB_OK) {
        return map_db_report_error(nullptr, db_status);
    } else if (supported == 0) {
        imsg_print(IMSG_ERROR, _ob_vob_msg_table_adr(), OB_MSG_SCHEMA_UNSUPPORTED, static_cast<int>(*schema), host);
        return TBS_ST_FAILED;
    }
    // E.g. level defaulted to 9 with schema 54: the level needs schema 80, so it drops to 5; the
    // same schema with level 9 given fails instead.
    if (*schema < min_schema_for_level(*level)) {
        if (level_given) {
            imsg_print(IMSG_ERROR, _ob_vob_msg_table_adr(), ob_w::kMsgCreateNotWithSchema, *level,
                       static_cast<int>(*schema));
            return TBS_ST_FAILED;
        }
        if (*schema == kOldSchema) *level = kLowestCreationLevel;
        if (*schema == kDefaultSchema) *level = 7;
    }
    if (type < 0 || type > 2) return vob_read::internal_error(kModule, __LINE__);
    if (*level < min_level_for_type(type)) {
        imsg_print(IMSG_ERROR, _ob_vob_msg_table_adr(), ob_w::kMsgCreationLevelTooLow, *level,
                   min_level_for_type(type));
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

// The parent directory of the storage must not lie inside a VOB.
tbs_status_t check_parent(const char *stg, std::string *parent) {
    // E.g. "/vobs/a.vbs" gives "/vobs", "/a.vbs" gives "/", and "a.vbs" gives "" and then ".".
    const std::string path(stg);
    const std::size_t cut = path.find_last_of("/\\");
    *parent = cut == std::string::npos ? std::string() : path.substr(0, cut == 0 ? 1 : cut);
    if (parent->empty()) *parent = ".";
    vob_vob_h_t inside = nullptr;
    tbs_dbid_t object = 0;
    // A parent that resolves to a VOB object means the storage would lie inside a VOB.
    if (vob_resolve_vob_obj(parent->c_str(), 1, 1, &inside, &object) == TBS_ST_OK) {
        imsg_print(IMSG_ERROR, _ob_vob_msg_table_adr(), ob_w::kMsgInAnotherVob, stg);
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

// The VOB object, the VOB owner, the first replica and its type, with their mastership.
tbs_status_t make_vob_object(vob_vob_h_t vobh, int level, const tbs_oid_t &vob_oid, const tbs_uuid_t &replica_uuid,
                             const credutl_sid_credentials_t &caller, const vob_event_info_t *event,
                             tbs_dbid_t *vob_object) {
    // Every step shares one main-area write transaction, aborted on any failure; the db calls use
    // its token directly.
    db_db_h_t token = nullptr;
    if (const tbs_status_t status = map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_WRITE, &token);
        status != TBS_ST_OK) {
        return status;
    }
    // A database server that makes the VOB object with the database names it in the
    // transaction information.
    tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_VOB, vob_object);
    // Only when the database server did not provide one is the VOB object created, with an empty
    // name.
    if (status == TBS_ST_OK && *vob_object == 0) {
        status = obj_create(vobh, "", VOB_MTYPE_VOB, 0, 0, event, vob_object, nullptr);
    }
    if (status == TBS_ST_OK) status = ob_set_wk_obj(vobh, MAP_WKOBJ_VOB, *vob_object, 0, nullptr);
    if (status == TBS_ST_OK) status = obj_set_oid(vobh, *vob_object, &vob_oid);
    // The caller becomes the VOB owner only from level 7.
    if (status == TBS_ST_OK && level >= 7) {
        if (const db_status_t db_status = db_vob_set_vob_owner(token, &caller); db_status != DB_OK) {
            status = map_db_report_error(vobh, db_status);
        }
    }
    // The replica's oid is derived from the replica UUID.
    tbs_oid_t replica_oid{};
    tbs_uuid_to_oid(&replica_uuid, &replica_oid);
    if (status == TBS_ST_OK) status = rptype_define_default(vobh, event);
    if (status == TBS_ST_OK) status = replica_define_default(vobh, &replica_oid, event);
    tbs_dbid_t local = 0;
    tbs_dbid_t rptype = 0;
    if (status == TBS_ST_OK) status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local);
    if (status == TBS_ST_OK) status = map_get_wk_obj(vobh, kWkReplicaType, &rptype);
    // The VOB object, the local replica and the replica type are each mastered by the local
    // replica; an earlier failure skips the loop and a failure in it stops it.
    for (const tbs_dbid_t mastered : {*vob_object, local, rptype}) {
        if (status != TBS_ST_OK) break;
        if (const db_status_t db_status = db_obj_set_master(token, mastered, local); db_status != DB_OK) {
            status = map_db_report_error(vobh, db_status);
        }
    }
    // Flushed whether or not the transaction commits, so no cached mastership outlives an abort.
    map_master_cache_action(vobh, MAP_CACHE_FLUSH);
    if (status != TBS_ST_OK) {
        map_db_abort_trans(vobh, &token);
        return status;
    }
    return map_db_end_trans(vobh, &token);
}

}  // namespace

// Creates a VOB, recording each thing made in a Creation so that any failure, or an exception
// passing through, undoes it in reverse. It settles level and schema, checks the parent, makes the
// storage directory, adds the registry entry, registers the replica handle, writes the id files,
// sets up the VOB server and directories, then unless storage_only creates the database and its
// objects. On success the handle goes to *out and the registry entry stays.
extern "C" tbs_status_t ob_create(const char *stg, const char *host, const char *host_path, const tbs_oid_t *vob_oid_in,
                                  const tbs_uuid_t *replica_uuid_in, int storage_only, int micro_replica, int type,
                                  int no_registry, int level, long schema, const char *comment, vob_vob_h_t *out) {
    constexpr const char *routine = "ob_create";
    // *out is cleared first so every failure after this point leaves it null.
    if (out != nullptr) *out = nullptr;
    // A micro-replica request is refused before tracing or argument checks, with nothing made.
    if (micro_replica != 0) {
        imsg_print(IMSG_ERROR, _ob_vob_msg_table_adr(), ob_w::kMsgNoMicroReplica);
        return TBS_ST_FAILED;
    }
    vob_read::trace_called(kModule, routine);
    if (stg == nullptr || host == nullptr || host_path == nullptr || out == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    // Constructing Creation already enables network writes for a network host pathname; its
    // destructor reverts that on every exit.
    Creation made(stg, host, host_path, no_registry);
    // Records the failing line for the trace and undoes everything made so far, returning status.
    const auto fail = [&](tbs_status_t status, int line) {
        made.line_ = line;
        return made.undo(status);
    };
    try {
        if (locd_is_hetero_server(host) != 0) {
            imsg_print(IMSG_ERROR, _ob_vob_msg_table_adr(), ob_w::kMsgHeteroServer, host);
            return fail(TBS_ST_FAILED, __LINE__);
        }
        if (const tbs_status_t status = settle_level_and_schema(host, type, &level, &schema); status != TBS_ST_OK) {
            return fail(status, __LINE__);
        }
        std::string parent;
        if (const tbs_status_t status = check_parent(stg, &parent); status != TBS_ST_OK) {
            return fail(status, __LINE__);
        }
        credutl_sid_credentials_t caller{};
        if (const tbs_status_t status = credutl_get_sid_credentials(&caller); status != TBS_ST_OK) {
            return fail(call_failed("credutl_get_sid_credentials", status), __LINE__);
        }
        // Only a local host is checked for a parent on a soft mount.
        if (fileutl_is_localhost(host) != 0 && fileutl_is_softmnt(parent.c_str()) != 0) {
            imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_SOFT_MOUNT, parent.c_str());
            return fail(TBS_ST_FAILED, __LINE__);
        }
        {
            // stg_created_ is set only after the directory was made, so undo never removes a tree
            // this call did not make.
            const pfm::Inhibited inhibited;
            if (server_create_fsobj(stg, &caller, kStorageMode, 1) != 0) {
                const int error = errno;
                imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_MKDIR, stg, imsg_strerror(error));
                return fail(TBS_ST_FAILED, __LINE__);
            }
            made.stg_created_ = true;
        }
        if (server_save_ids_flag(stg, 2) != 0) {
            return fail(call_failed("server_save_ids_flag", tbs_errno2status(errno)), __LINE__);
        }
        tbs_oid_t vob_oid{};
        // Given identifiers are used as they are; a missing VOB oid or replica UUID is generated,
        // and the VOB UUID is always derived from the VOB oid.
        if (vob_oid_in != nullptr) {
            vob_oid = *vob_oid_in;
        } else {
            ob_gen_oid(nullptr, &vob_oid);
        }
        if (replica_uuid_in != nullptr) {
            made.replica_uuid_ = *replica_uuid_in;
        } else {
            tbs_uuid_gen(&made.replica_uuid_);
        }
        tbs_uuid_t vob_uuid{};
        tbs_oid_to_uuid(&vob_oid, &vob_uuid);
        // The entry gets no region and no replication attribute, and no earlier entry is removed;
        // registered_ lets undo remove it again.
        if (no_registry == 0) {
            if (ob_set_vob_obj_rgy_attrs(nullptr, nullptr, type, &made.replica_uuid_, &vob_uuid, host, host_path, 0,
                                         1) != TBS_ST_OK) {
                imsg_print(IMSG_ERROR, _ob_vob_msg_table_adr(), OB_MSG_RGY_ADD_FAILED);
                return fail(TBS_ST_FAILED, __LINE__);
            }
            made.registered_ = true;
        }
        // Once the handle is set in made.vobh_, undo also stops its VOB server and unregisters it.
        if (const tbs_status_t status = map_long_register_replica(&made.replica_uuid_, &vob_oid, nullptr, stg, host,
                                                                  host_path, 0, 1, &made.vobh_);
            status != TBS_ST_OK) {
            return fail(status, __LINE__);
        }
        vob_vob_h_t vobh = made.vobh_;
        if (const tbs_status_t status = map_make_vob_oid_file(stg, &vob_oid); status != TBS_ST_OK) {
            return fail(status, __LINE__);
        }
        if (const tbs_status_t status = map_make_replica_uuid_file(stg, &made.replica_uuid_); status != TBS_ST_OK) {
            return fail(status, __LINE__);
        }
        // When saving the flag succeeds, the network-denied entries are removed from the two
        // identity files and the flag is saved again; a first save that fails skips both without
        // failing the creation.
        if (server_save_ids_flag(stg, 0) == 0) {
            for (const char *leaf : {"identity.sd", "groups.sd"}) {
                server_remove_network_denied_ace((std::string(stg) + "/" + leaf).c_str());
            }
            if (server_save_ids_flag(stg, 0) != 0) {
                return fail(call_failed("server_save_ids_flag", tbs_errno2status(errno)), __LINE__);
            }
        }
        // A storage whose host name is not recorded still serves: not a reason to fail.
        (void)utl_set_hostname(host_path, host);
        vobsvr_handle_t *server = nullptr;
        const tbs_status_t got_server = map_get_vobsvrh(vobh, &server);
        // Not getting the VOB server handle, or a null one, is fatal; a set-up that fails on a
        // valid handle only warns and creation goes on.
        if (got_server != TBS_ST_OK || vobsvr_setup(server, 0) != TBS_ST_OK) {
            if (got_server != TBS_ST_OK || server == nullptr) {
                imsg_print(IMSG_ERROR, _ob_vob_msg_table_adr(), ob_w::kMsgVobsvrNotInitialized);
                return fail(TBS_ST_FAILED, __LINE__);
            }
            imsg_print(IMSG_WARNING, _ob_vob_msg_table_adr(), ob_w::kMsgVobsvrNotInitialized);
        }
        const std::string stg_path(stg);
        const auto mkdir = [&](const std::string &path, int exists_ok) {
            return ob_stg_mkdir(vobh, path.c_str(), path.c_str(), exists_ok);
        };
        // The VOB server's set-up may have made the pool directories already.
        for (const int kind : {1, 2, 3}) {
            const char *pool_dir = nullptr;
            tbs_status_t status = map_get_pool_dir_pname(vobh, kind, 0, &pool_dir);
            if (status == TBS_ST_OK) status = mkdir(pool_dir, 1);
            if (status != TBS_ST_OK) return fail(status, __LINE__);
        }
        const char *db_leaf = nullptr;
        const char *logs_leaf = nullptr;
        map_get_stg_item_leaf_name(MAP_STG_ITEM_DB, &db_leaf);
        map_get_stg_item_leaf_name(MAP_STG_ITEM_DB_LOGS, &logs_leaf);
        if (const tbs_status_t status = mkdir(stg_path + "/admin", 1); status != TBS_ST_OK) {
            return fail(status, __LINE__);
        }
        if (const tbs_status_t status = mkdir(stg_path + "/" + db_leaf, 0); status != TBS_ST_OK) {
            return fail(status, __LINE__);
        }
        tbs_dbid_t vob_object = 0;
        // With storage_only set, no database is made and the returned handle has only storage and
        // registration.
        if (storage_only == 0) {
            const char *db_path = nullptr;
            if (const tbs_status_t status = map_get_stg_item_name(vobh, MAP_STG_ITEM_DB, 0, 1, &db_path);
                status != TBS_ST_OK) {
                return fail(status, __LINE__);
            }
            // Kept in made so undo can delete the database under this name after closing the
            // handle's sessions; db_created_ is set only once the schema exists.
            made.db_path_ = db_path;
            {
                const pfm::Inhibited inhibited;
                if (db_create_db_schema(host, made.db_path_.c_str(), 1, schema) != DB_OK) {
                    imsg_print(IMSG_ERROR, _ob_vob_msg_table_adr(), ob_w::kMsgNoDatabase, stg);
                    return fail(TBS_ST_FAILED, __LINE__);
                }
                made.db_created_ = true;
            }
            // The database server of the stand-ins does not make the log directory.
            const std::string logs = stg_path + "/" + logs_leaf;
            if (const tbs_status_t status = mkdir(logs, 1); status != TBS_ST_OK) return fail(status, __LINE__);
            if (server_protect_fsobj(logs.c_str(), &caller, 0, kStorageMode, 0) != 0) {
                const int error = errno;
                imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_CHMOD, logs.c_str(),
                           imsg_strerror(error));
                return fail(TBS_ST_FAILED, __LINE__);
            }
            // The event comes from defaults or the current settings; a non-empty comment replaces
            // its own, and Creation's destructor frees the record.
            if (const tbs_status_t status = event_info_get_def_or_curr(vobh, STG_AREA_HEAP, &made.event_);
                status != TBS_ST_OK) {
                return fail(status, __LINE__);
            }
            if (comment != nullptr && comment[0] != '\0') {
                std::free(made.event_.comment);
                made.event_.comment = strdup(comment);
            }
            // The new database's VOB object takes the VOB's oid only now: the handle must not
            // hold the database to it before.
            vobh->vob_oid = TBS_OID_NULL;
            // The real oid is put back whatever make_vob_object returns, before any failure undoes
            // the creation.
            tbs_status_t status =
                make_vob_object(vobh, level, vob_oid, made.replica_uuid_, caller, &made.event_, &vob_object);
            vobh->vob_oid = vob_oid;
            // After the VOB object come the type flags (type 1 or 2), the defaults for the level,
            // the line-count flag and, from level 8, ACL enforcement 2; the first failure undoes
            // the whole creation.
            if (status == TBS_ST_OK && type != 0) status = ob_set_pvob_type(type, vobh);
            if (status == TBS_ST_OK) status = ob_define_default(vobh, type, level, vob_object, &made.event_);
            if (status == TBS_ST_OK) status = obj_set_flag(vobh, vob_object, OBJ_FLAG_PC_LINE_COUNT, 1);
            if (status == TBS_ST_OK && level >= 8) status = ob_set_acl_enforcement(vobh, 2, 1);
            if (status != TBS_ST_OK) return fail(status, __LINE__);
        }
        if (imsg_should_trace(kModule.tag, 2)) {
            imsg_print_shared(IMSG_TRACE, kModule.tag, nullptr, IMSG_LITERAL, "host:           %s\n", host);
            imsg_print_shared(IMSG_TRACE, kModule.tag, nullptr, IMSG_LITERAL, "host pathname:  %s\n", host_path);
        }
        // Clearing vobh_ and registered_ hands the handle to the caller and keeps the registry
        // entries; undo is not called, and the destructor only restores network writes and frees
        // the event.
        made.vobh_ = nullptr;
        made.registered_ = false;
        *out = vobh;
        return TBS_ST_OK;
    } catch (...) {
        if (imsg_should_trace("vob", 1)) {
            imsg_print_shared(IMSG_TRACE, "vob", _vob_vob_msg_table_adr(), VOB_MSG_HANDLING_SIGNAL, kModule.source,
                              __LINE__);
        }
        // An exception undoes everything made as a failure at this line, then propagates
        // unchanged.
        made.line_ = __LINE__;
        made.undo(TBS_ST_FAILED);
        throw;
    }
}
