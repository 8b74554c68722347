// Acquisition: ordinary types of client VOBs taken over as local copies of a global type.
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "../read_frame.h"
#include "kssvclib/sysutl.h"
#include "type_internal.h"
#include "vobstorlib/event.h"
#include "vobstorlib/event_w.h"
#include "vobstorlib/hlink_w.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/type.h"
#include "vobstorlib/type_w.h"
#include "vobstorlib/type_msg.h"
#include "vobstorlib/vob_type.h"

namespace {

using type_read::OwnedArea;
using type_read::kModule;

// The well-known hyperlink kind passed to hlink_create_wk for the link from each copy to the
// global type.
constexpr int kWkGlobalDefinition = 24;
constexpr size_t kNameSize = 256;
// Size of the scratch area that holds both creation events read by copy_creation_comment.
constexpr size_t kAreaSize = 1024;

enum {
    kMsgUnableToAcquire = 15,  // meta-type word, name, client VOB name
    kMsgFailedToAcquire = 16,  // failures, count, meta-type word, name
    kMsgAcquireAborted = 17,
    kMsgLockNotReplaced = 19   // meta-type word, name, VOB name
};

// The lock description given back to the global type at the end: its excluded users and
// whether it was obsolete.
struct KeptLock {
    // Set once a lock has been captured; both the capture inside the loop and the final restore
    // depend on it.
    bool kept = false;
    std::vector<std::string> users;
    bool obsolete = false;
};

// The object's lock into *kept; *locked false when it has none.
tbs_status_t read_lock(vob_vob_h_t vobh, tbs_dbid_t object, bool *locked, KeptLock *kept) {
    *locked = false;
    vob_lock_info_t lock{};
    const tbs_status_t status = obj_get_lock(vobh, object, STG_AREA_HEAP, &lock);
    // An object without a lock is not an error; *locked simply stays false.
    if (status == TBS_ST_NOT_FOUND) return TBS_ST_OK;
    if (status != TBS_ST_OK) return status;
    *locked = true;
    if (kept != nullptr) {
        kept->kept = true;
        // The users are copied into owned strings before the lock info is freed, so they outlive
        // it.
        kept->users.assign(lock.nusers, lock.nusers + lock.nusers_count);
        int obsolete = 0;
        const tbs_status_t read = obj_get_obsolete(vobh, object, &obsolete);
        kept->obsolete = obsolete != 0;
        ob_free_lock_info(vobh, &lock);
        return read;
    }
    // Without kept, the lock was read only to learn whether one exists.
    return ob_free_lock_info(vobh, &lock);
}

// Locks the object for everybody but the users named, replacing any lock it has.
tbs_status_t lock_for(vob_vob_h_t vobh, tbs_dbid_t object, bool obsolete, const std::vector<std::string> &users,
                      const vob_event_info_t *event) {
    // The pointers stay valid only while users lives; an empty list is passed as null with a count
    // of 0.
    std::vector<char *> names;
    for (const std::string &user : users) names.push_back(const_cast<char *>(user.c_str()));
    return obj_lock(vobh, object, obsolete ? 1 : 0, 1, names.empty() ? nullptr : names.data(),
                    static_cast<int>(names.size()), event, 1, nullptr);
}

// Copies the comment of the global type's creation event onto the copy's.
tbs_status_t copy_creation_comment(vob_vob_h_t admin_vobh, tbs_dbid_t global_type, vob_vob_h_t vobh,
                                   tbs_dbid_t copy) {
    // Both creation events are read into this one scratch area.
    const OwnedArea area(stg_create_area(kAreaSize));
    if (area == nullptr) return TBS_ST_NO_MEMORY;
    vob_event_info_t global_event{};
    tbs_dbid_t ignored = 0;
    if (const tbs_status_t status =
            obj_find_event(admin_vobh, global_type, VOB_EVKIND_CREATE, area.get(), &ignored, &global_event);
        status != TBS_ST_OK) {
        return status;
    }
    tbs_dbid_t copy_event = 0;
    if (const tbs_status_t status = obj_find_event(vobh, copy, VOB_EVKIND_CREATE, area.get(), &copy_event, nullptr);
        status != TBS_ST_OK) {
        return status;
    }
    // A global creation event with no comment gives the copy an empty comment, replacing whatever
    // it had.
    return event_change_comment(vobh, copy_event, global_event.comment != nullptr ? global_event.comment : "",
                                EVENT_COMMENT_REPLACE, nullptr);
}

}  // namespace

extern "C" tbs_status_t type_acquire_locals(vob_vob_h_t admin_vobh, tbs_dbid_t global_type, int count,
                                            vob_vob_h_t *vobhs, tbs_dbid_t *types, int take_over_locks,
                                            const vob_event_info_t *event) {
    constexpr const char *routine = "type_acquire_locals";
    vob_read::trace_called(kModule, routine);
    // A count of 0 is allowed with null arrays; then only the global type's lock is touched.
    if (admin_vobh == nullptr || global_type == 0 || count < 0 || (count > 0 && (vobhs == nullptr || types == nullptr))) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_mtype_t mtype = 0;
    char name[kNameSize] = "";
    // The meta type and name are needed only for messages, but failing to read them aborts before
    // any change is made.
    tbs_status_t status = map_obj_get_mtype(admin_vobh, global_type, &mtype);
    if (status == TBS_ST_OK) status = map_obj_get_name(admin_vobh, global_type, sizeof name, name);
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_WARNING, _type_vob_msg_table_adr(), kMsgAcquireAborted);
        return status;
    }
    const char *word = utl_mtype_to_str(mtype);
    const char *login = take_over_locks != 0 ? sysutl_myloginname() : nullptr;
    // When locks are not taken over, this holds a single empty name and goes unused.
    const std::vector<std::string> caller_only{login != nullptr ? login : ""};

    KeptLock kept;
    // If the global type is locked, its lock is recorded and replaced by one that excludes only
    // the caller. On failure a warning is printed and the loop still runs, its first read_lock
    // replacing status.
    if (take_over_locks != 0) {
        bool locked = false;
        status = read_lock(admin_vobh, global_type, &locked, &kept);
        if (status == TBS_ST_OK && locked) status = lock_for(admin_vobh, global_type, false, caller_only, event);
        if (status != TBS_ST_OK) imsg_print(IMSG_WARNING, _type_vob_msg_table_adr(), kMsgAcquireAborted);
    }

    int failures = 0;
    for (int i = 0; i < count; ++i) {
        const vob_vob_h_t vobh = vobhs[i];
        const tbs_dbid_t copy = types[i];
        bool locked = false;
        status = read_lock(vobh, copy, &locked, nullptr);
        // If the global type had no lock, the global type is locked for the caller and this copy's
        // lock is recorded for the final restore. The copy is then unlocked either way.
        if (status == TBS_ST_OK && take_over_locks != 0 && locked) {
            // The first lock met stands for the global type's own while it is taken over.
            if (!kept.kept) {
                status = lock_for(admin_vobh, global_type, false, caller_only, event);
                if (status == TBS_ST_OK) status = read_lock(vobh, copy, &locked, &kept);
            }
            if (status == TBS_ST_OK) status = obj_unlock(vobh, copy, event, 1, nullptr);
            locked = false;
        }
        int globalness = TYPE_ORDINARY;
        if (status == TBS_ST_OK) status = type_get_globalness(vobh, copy, &globalness);
        if (status == TBS_ST_OK) {
            // An ordinary copy that is still locked fails. For example, with take_over_locks 0, a
            // locked ordinary copy is counted as a failure.
            if (globalness != TYPE_ORDINARY) {
                // A global type becomes ordinary; a local copy loses its link to its definition.
                status = type_mod_globalness(vobh, copy, TYPE_ORDINARY, event);
            } else if (locked) {
                status = TBS_ST_FAILED;
            }
        }
        tbs_dbid_t hlink = 0;
        if (status == TBS_ST_OK) {
            // Links the copy to the global type; this step runs only if every earlier step for
            // this copy succeeded.
            status = hlink_create_wk(vobh, copy, admin_vobh, global_type, kWkGlobalDefinition, event, &hlink);
        }
        if (status == TBS_ST_OK) status = copy_creation_comment(admin_vobh, global_type, vobh, copy);
        // A failed copy is warned about by VOB name and counted, and the loop goes on with the
        // next copy.
        if (status != TBS_ST_OK) {
            imsg_print(IMSG_WARNING, _type_vob_msg_table_adr(), kMsgUnableToAcquire, word, name,
                       map_get_any_vob_name(vobh));
            ++failures;
        }
    }

    // The recorded lock is restored with its original excluded users and obsolete flag; a failure
    // only warns.
    if (take_over_locks != 0 && kept.kept) {
        if (lock_for(admin_vobh, global_type, kept.obsolete, kept.users, event) != TBS_ST_OK) {
            imsg_print(IMSG_WARNING, _type_vob_msg_table_adr(), kMsgLockNotReplaced, word, name,
                       map_get_any_vob_name(admin_vobh));
        }
    }
    // Any failed copy makes the whole call fail after every copy has been tried; the message
    // reports the failures against count.
    if (failures > 0) {
        imsg_print(IMSG_WARNING, _type_vob_msg_table_adr(), kMsgFailedToAcquire, failures, count, word, name);
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}
