// Who may act: mastership, the identity classes, the VOB owner, globalness of types and
// predefined objects.
#include <algorithm>
#include <array>
#include <string>

#include "acc_internal.h"
#include "kssvclib/strutl.h"
#include "kssvclib/sysutl.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/acc_check.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/type.h"
#include "vobstorlib/utl.h"

namespace {

constexpr vob_op_t kOpChmaster = 49;
constexpr vob_op_t kOpUncheckout = 27;
// Well-known object indexes whose activity types acc_identity_applies exempts.
constexpr int kWkActivityTypes[] = {62, 63};
// The VOB type value under which activities and checkpoints are subject to identity rules.
constexpr int kProcessVob = 2;
constexpr size_t kReplicaNameSize = 256;
constexpr size_t kNameSize = 1024;

// Operations the VOB owner performs only from the VOB's host, unless the VOB allows remote
// privileged users.
constexpr std::array<vob_op_t, 49> kRemoteOwnerOps = {
    5,  6,  8,  9,  10, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,  24,  25,  26,  27,  28,  29,  30, 31,
    32, 35, 36, 37, 38, 40, 41, 44, 45, 46, 47, 49, 55, 63, 66, 70, 72, 75, 76, 123, 124, 125, 126, 127};

// Shorthand for the message catalog that every report here uses.
const imsg_msg_table_t *acc() { return _acc_vob_msg_table_adr(); }

// An identity the object does not record: empty, or the placeholder the reads answer for
// an object without one.
bool no_identity(const credutl_sid_t &sid) {
    return !credutl_sid_is_set(&sid) || credutl_sid_eq(&sid, &CREDUTL_SID_NOBODY) ||
           credutl_sid_eq(&sid, &CREDUTL_SID_NOBODY_GROUP);
}

// Owner and group of an object, read at most once per identity test.
struct OwnerGroup {
    // Set only after a successful read, so every class sharing this cache reads once. A failed
    // read is retried by the next class.
    bool read = false;
    credutl_sid_t owner{};
    credutl_sid_t group{};

    tbs_status_t get(vob_vob_h_t vobh, tbs_dbid_t object) {
        if (read) return TBS_ST_OK;
        if (const tbs_status_t status = obj_get_owner_group(vobh, object, &owner, &group); status != TBS_ST_OK) {
            return status;
        }
        read = true;
        return TBS_ST_OK;
    }
    // False until a read has succeeded, so an unread object is never treated as empty.
    bool both_empty() const { return read && no_identity(owner) && no_identity(group); }
};

// One identity test: the classes of the mask in order, each reading what it needs once.
class Identity {
public:
    Identity(int *remote_owner, vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t element, tbs_dbid_t event,
             vob_op_t op, const credutl_whole_credentials_t *caller)
        : remote_owner_(remote_owner), vobh_(vobh), object_(object), element_(element), event_(event), op_(op),
          caller_(caller) {}

    // 0 with *admits set or clear; a failed read.
    tbs_status_t test(uint32_t bit, bool *admits) {
        *admits = false;
        switch (bit) {
        case ACC_ID_EVENT_USER:
            return event_user(admits);
        case ACC_ID_OBJ_GROUP:
            if (object_ == 0) return TBS_ST_OK;
            if (const tbs_status_t status = object_ids_.get(vobh_, object_); status != TBS_ST_OK) return status;
            // An object that records neither owner nor group admits through the group class only
            // if it is a hyperlink.
            if (object_ids_.both_empty()) return hyperlink(admits);
            *admits = credutl_has_group_whole(caller_, &object_ids_.group) != 0;
            return TBS_ST_OK;
        case ACC_ID_ELEM_GROUP:
            if (element_ == 0) return TBS_ST_OK;
            if (const tbs_status_t status = element_ids_.get(vobh_, element_); status != TBS_ST_OK) return status;
            *admits = credutl_has_group_whole(caller_, &element_ids_.group) != 0;
            return TBS_ST_OK;
        case ACC_ID_OBJ_CREATOR:
            return object_ == 0 ? TBS_ST_OK : creator(admits);
        case ACC_ID_OBJ_OWNER:
            return object_ == 0 ? TBS_ST_OK : owner(admits);
        case ACC_ID_ELEM_OWNER:
            if (element_ == 0) return TBS_ST_OK;
            if (const tbs_status_t status = element_ids_.get(vobh_, element_); status != TBS_ST_OK) return status;
            *admits = credutl_has_user(caller_, &element_ids_.owner) != 0;
            return TBS_ST_OK;
        case ACC_ID_VOB_OWNER: {
            int is_owner = 0;
            // Called with quiet and force both 0. A remote-owner refusal is printed, and its
            // status ends the whole identity check.
            const tbs_status_t status = acc_is_vob_owner(vobh_, op_, remote_owner_, caller_, 0, 0, &is_owner);
            *admits = is_owner != 0;
            return status;
        }
        case ACC_ID_PRIVILEGED:
            *admits = map_has_priv_creds_on_server(vobh_) != 0;
            return TBS_ST_OK;
        default:
            return TBS_ST_OK;
        }
    }

private:
    // The meta type is read at most once and shared by hyperlink, creator and owner. A value of 0
    // means not yet read.
    tbs_status_t mtype(vob_mtype_t *out) {
        if (mtype_ == 0) {
            if (const tbs_status_t status = map_obj_get_mtype(vobh_, object_, &mtype_); status != TBS_ST_OK) {
                return status;
            }
        }
        *out = mtype_;
        return TBS_ST_OK;
    }
    tbs_status_t hyperlink(bool *admits) {
        vob_mtype_t kind = 0;
        if (const tbs_status_t status = mtype(&kind); status != TBS_ST_OK) return status;
        *admits = kind == VOB_MTYPE_HLINK;
        return TBS_ST_OK;
    }
    tbs_status_t event_user(bool *admits) {
        if (event_ == 0) return TBS_ST_OK;
        vob_event_info_t info{};
        if (const tbs_status_t status = event_get_info(vobh_, event_, STG_AREA_HEAP, &info); status != TBS_ST_OK) {
            return status;
        }
        credutl_sid_t user{};
        // The event info is freed before the comparison, which uses only the user resolved from
        // the login name. An unresolvable name admits nobody.
        const bool known = info.login_name != nullptr && sysutl_user_to_usid(info.login_name, 1, &user) == 0;
        event_info_free(vobh_, &info);
        *admits = known && credutl_has_user(caller_, &user) != 0;
        return TBS_ST_OK;
    }
    tbs_status_t creator(bool *admits) {
        credutl_sid_t creator{};
        credutl_sid_t group{};
        const tbs_status_t status = obj_get_creator_group(vobh_, object_, op_ == kOpUncheckout, &creator, &group);
        if (status == TBS_ST_OK) {
            *admits = credutl_has_user(caller_, &creator) != 0;
            return TBS_ST_OK;
        }
        // Failures other than TBS_ST_NOT_FOUND admit nobody without failing the test.
        if (status != TBS_ST_NOT_FOUND) return TBS_ST_OK;
        vob_mtype_t kind = 0;
        if (const tbs_status_t read = mtype(&kind); read != TBS_ST_OK) return read;
        if (kind == VOB_MTYPE_HLINK) {
            *admits = object_ids_.both_empty();
            return TBS_ST_OK;
        }
        // An object without a creator is inconsistent; it admits nobody.
        vob_read::internal_error(acc_internal::kIntError, __LINE__);
        return TBS_ST_OK;
    }
    // When the object records no owner and its meta type is not in the listed set, the creator
    // decides instead. Otherwise the recorded owner is compared, even when empty.
    tbs_status_t owner(bool *admits) {
        if (const tbs_status_t status = object_ids_.get(vobh_, object_); status != TBS_ST_OK) return status;
        if (no_identity(object_ids_.owner)) {
            vob_mtype_t kind = 0;
            if (const tbs_status_t status = mtype(&kind); status != TBS_ST_OK) return status;
            const bool file_like = kind == 2 || kind == 3 || kind == 5 || kind == 6 || kind == 7 || kind == 8 ||
                                   kind == 9 || kind == 11 || kind == 26;
            if (!file_like) return creator(admits);
        }
        *admits = credutl_has_user(caller_, &object_ids_.owner) != 0;
        return TBS_ST_OK;
    }

    int *remote_owner_;
    vob_vob_h_t vobh_;
    tbs_dbid_t object_;
    tbs_dbid_t element_;
    tbs_dbid_t event_;
    vob_op_t op_;
    const credutl_whole_credentials_t *caller_;
    vob_mtype_t mtype_ = 0;
    // Separate caches for the object and its element, each filled on the first class that needs
    // it.
    OwnerGroup object_ids_;
    OwnerGroup element_ids_;
};

// The catalog text of each identity class, by bit.
void print_class(uint32_t bit, vob_vob_h_t vobh) {
    switch (bit) {
    case ACC_ID_EVENT_USER:
        imsg_print(IMSG_FOLLOW_ON, acc(), ACC_MSG_EVENT_USER);
        break;
    case ACC_ID_OBJ_GROUP:
        imsg_print(IMSG_FOLLOW_ON, acc(), ACC_MSG_OBJ_GROUP);
        break;
    case ACC_ID_ELEM_GROUP:
        imsg_print(IMSG_FOLLOW_ON, acc(), ACC_MSG_ELEM_GROUP);
        break;
    case ACC_ID_OBJ_CREATOR:
        imsg_print(IMSG_FOLLOW_ON, acc(), ACC_MSG_OBJ_CREATOR);
        break;
    case ACC_ID_OBJ_OWNER:
        imsg_print(IMSG_FOLLOW_ON, acc(), ACC_MSG_OBJ_OWNER);
        break;
    case ACC_ID_ELEM_OWNER:
        imsg_print(IMSG_FOLLOW_ON, acc(), ACC_MSG_ELEM_OWNER);
        break;
    case ACC_ID_VOB_OWNER:
        imsg_print(IMSG_FOLLOW_ON, acc(), ACC_MSG_VOB_OWNER);
        break;
    // Covers ACC_ID_PRIVILEGED and any other bit.
    default:
        acc_print_privileged_class(IMSG_FOLLOW_ON, vobh);
        break;
    }
}

}  // namespace

bool acc_internal::is_remote_owner_op(vob_op_t op) {
    return std::find(kRemoteOwnerOps.begin(), kRemoteOwnerOps.end(), op) != kRemoteOwnerOps.end();
}

// Passes during replay, when the object is mastered by the local replica, or for kOpChmaster when
// the master replica is flagged for deletion. Otherwise it prints the replica and master names and
// fails. object 0 is an internal error.
extern "C" tbs_status_t acc_check_master(tbs_dbid_t master, vob_op_t op, tbs_dbid_t object, vob_vob_h_t vobh) {
    if (object == 0) {
        vob_read::internal_error(acc_internal::kIntError, __LINE__);
        return TBS_ST_INVALID_ARG;
    }
    if (map_is_replaying(vobh)) return TBS_ST_OK;
    // A master of 0 means it is read from the object.
    if (master == 0) {
        if (const tbs_status_t status = obj_get_master(vobh, object, 0, &master); status != TBS_ST_OK) return status;
    }
    tbs_dbid_t local = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local); status != TBS_ST_OK) {
        return status;
    }
    if (master == local) return TBS_ST_OK;
    if (op == kOpChmaster) {
        int deleting = 0;
        if (const tbs_status_t status = obj_get_flag(vobh, master, OBJ_FLAG_REPLICA_DELETE, &deleting);
            status != TBS_ST_OK) {
            return status;
        }
        if (deleting) return TBS_ST_OK;
    }
    char local_name[kReplicaNameSize];
    char master_name[kReplicaNameSize];
    if (const tbs_status_t status = map_obj_get_name(vobh, local, sizeof local_name, local_name); status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = map_obj_get_name(vobh, master, sizeof master_name, master_name);
        status != TBS_ST_OK) {
        return status;
    }
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) return status;
    char name[kNameSize];
    bool named = false;
    // If the object's name cannot be read, "?" is shown as a named object.
    if (acc_internal::object_name(vobh, mtype, object, name, sizeof name, &named) != TBS_ST_OK) {
        strutl_cpy_buf(sizeof name, name, "?");
        named = true;
    }
    const std::string kind = utl_mtype_to_str(mtype);
    imsg_print(IMSG_ERROR, acc(), ACC_MSG_UNABLE_IN_REPLICA, acc_internal::op_text(op).c_str(), local_name,
               map_get_any_vob_name(vobh));
    if (named) {
        imsg_print(IMSG_ERROR, acc(), ACC_MSG_MASTER_NAMED, kind.c_str(), name, master_name);
    } else {
        imsg_print(IMSG_ERROR, acc(), ACC_MSG_MASTER, kind.c_str(), master_name);
    }
    return TBS_ST_FAILED;
}

// Tests the mask classes in order from ACC_ID_EVENT_USER up to ACC_ID_PRIVILEGED, and the first
// admit returns OK. A read failure returns its status. With no admit, including an empty mask, the
// result is TBS_ST_FAILED. Unless quiet, the mask's classes are then listed; for example,
// OBJ_OWNER|VOB_OWNER prints two class texts with one separator.
extern "C" tbs_status_t acc_check_identity(int *remote_owner, vob_vob_h_t vobh, tbs_dbid_t object,
                                           tbs_dbid_t element, tbs_dbid_t event, acc_identity_mask_t mask, vob_op_t op,
                                           const credutl_whole_credentials_t *caller, int quiet) {
    if (map_is_replaying(vobh)) return TBS_ST_OK;
    Identity identity(remote_owner, vobh, object, element, event, op, caller);
    for (uint32_t bit = ACC_ID_EVENT_USER; bit <= ACC_ID_PRIVILEGED; bit <<= 1) {
        if ((mask & bit) == 0) continue;
        bool admits = false;
        if (const tbs_status_t status = identity.test(bit, &admits); status != TBS_ST_OK) return status;
        if (admits) return TBS_ST_OK;
    }
    if (quiet) return TBS_ST_FAILED;
    imsg_print(IMSG_ERROR, acc(), ACC_MSG_NO_PERMISSION, acc_internal::op_text(op).c_str());
    imsg_print(IMSG_ERROR, acc(), ACC_MSG_MUST_BE_ONE_OF);
    bool first = true;
    for (uint32_t bit = ACC_ID_EVENT_USER; bit <= ACC_ID_PRIVILEGED; bit <<= 1) {
        if ((mask & bit) == 0) continue;
        // The separator is printed before every class except the first.
        if (!first) imsg_print(IMSG_FOLLOW_ON, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_SEPARATOR);
        print_class(bit, vobh);
        first = false;
    }
    imsg_print(IMSG_FOLLOW_ON, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_LINE_END);
    return TBS_ST_FAILED;
}

// A caller who is not the owner user gets OK with *is_owner 0, not an error. The remote test runs
// when force is set, or when *remote_owner is nonzero and op is in the list. It fails only if the
// VOB disallows remote privileged users and is not local.
extern "C" tbs_status_t acc_is_vob_owner(vob_vob_h_t vobh, vob_op_t op, int *remote_owner,
                                         const credutl_whole_credentials_t *caller, int quiet, int force,
                                         int *is_owner) {
    *is_owner = 0;
    const credutl_sid_credentials_t *owner = nullptr;
    if (const tbs_status_t status = map_get_vob_owner(vobh, &owner); status != TBS_ST_OK) return status;
    if (!credutl_has_user(caller, &owner->user)) return TBS_ST_OK;
    const bool remote_test =
        force || (remote_owner != nullptr && *remote_owner != 0 && acc_internal::is_remote_owner_op(op));
    if (remote_test && !ob_remote_privileged_allowed(vobh) && !map_is_local_vob(vobh)) {
        if (!quiet) imsg_print(IMSG_ERROR, acc(), ACC_MSG_REMOTE_OWNER);
        return TBS_ST_FAILED;
    }
    // Clearing the flag on success means later calls made with it skip the remote test unless
    // forced.
    if (remote_owner != nullptr) *remote_owner = 0;
    *is_owner = 1;
    return TBS_ST_OK;
}

// Other meta types always apply. Activities and checkpoints apply only in a process VOB, and an
// activity there is exempt when its type is one of the two well-known activity types.
extern "C" tbs_status_t acc_identity_applies(vob_vob_h_t vobh, vob_mtype_t mtype, tbs_dbid_t object, int *applies) {
    *applies = 1;
    if (mtype != VOB_MTYPE_ACTIVITY && mtype != VOB_MTYPE_CHECKPOINT) return TBS_ST_OK;
    *applies = 0;
    int vob_type = 0;
    if (const tbs_status_t status = map_get_vob_type(vobh, &vob_type); status != TBS_ST_OK) return status;
    if (vob_type != kProcessVob) return TBS_ST_OK;
    if (mtype == VOB_MTYPE_CHECKPOINT) {
        *applies = 1;
        return TBS_ST_OK;
    }
    tbs_dbid_t type = 0;
    if (const tbs_status_t status = map_obj_get_type(vobh, object, &type); status != TBS_ST_OK) return status;
    for (const int index : kWkActivityTypes) {
        tbs_dbid_t predefined = 0;
        if (const tbs_status_t status = map_get_wk_obj(vobh, index, &predefined); status != TBS_ST_OK) return status;
        if (type == predefined) return TBS_ST_OK;
    }
    *applies = 1;
    return TBS_ST_OK;
}

extern "C" tbs_status_t acc_check_globalness(vob_op_t op, vob_vob_h_t vobh, tbs_dbid_t type, int target) {
    // Replay and a type of 0 pass.
    if (map_is_replaying(vobh) || type == 0) return TBS_ST_OK;
    int globalness = 0;
    if (const tbs_status_t status = type_get_globalness(vobh, type, &globalness); status != TBS_ST_OK) return status;
    // A local-copy type permits only a local-copy target. Any other type refuses a local-copy
    // target.
    if (globalness == TYPE_LOCAL_COPY) {
        if (target == TYPE_LOCAL_COPY) return TBS_ST_OK;
        vob_mtype_t mtype = 0;
        if (const tbs_status_t status = map_obj_get_mtype(vobh, type, &mtype); status != TBS_ST_OK) return status;
        const std::string kind = utl_mtype_to_str(mtype);
        imsg_print(IMSG_ERROR, acc(), ACC_MSG_LOCAL_INSTANCE, acc_internal::op_text(op).c_str(), kind.c_str());
        return TBS_ST_FAILED;
    }
    if (target != TYPE_LOCAL_COPY) return TBS_ST_OK;
    imsg_print(IMSG_ERROR, acc(), ACC_MSG_NOT_LOCAL_INSTANCE);
    return TBS_ST_FAILED;
}

extern "C" tbs_status_t acc_check_predefined(vob_vob_h_t vobh, tbs_dbid_t object, vob_op_t op) {
    int index = 0;
    if (const tbs_status_t status = obj_find_wkobj(vobh, object, &index); status != TBS_ST_OK) return status;
    // Indexes 0, 77, 80 and 81 pass. Any other well-known index refuses the op with a message
    // naming the meta type.
    if (index == 0 || index == 77 || index == 80 || index == 81) return TBS_ST_OK;
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) return status;
    const std::string kind = utl_mtype_to_str(mtype);
    imsg_print(IMSG_ERROR, acc(), ACC_MSG_PREDEFINED, acc_internal::op_text(op).c_str(), kind.c_str());
    return TBS_ST_FAILED;
}

extern "C" void acc_print_privileged_class(int kind, vob_vob_h_t vobh) {
    (void)vobh;
    imsg_print(kind, acc(), ACC_MSG_PRIVILEGED);
}
