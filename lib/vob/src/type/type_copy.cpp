// The copy of one type definition from one VOB into another (or into the same under another
// name), as the type-copy command, acquisition and automatic creation use it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>

#include "../hlink/hlink_internal.h"
#include "../read_frame.h"
#include "kssvclib/grow_array.h"
#include "type_internal.h"
#include "vobstorlib/attype.h"
#include "vobstorlib/brtype.h"
#include "vobstorlib/eltype.h"
#include "vobstorlib/hltype.h"
#include "vobstorlib/event.h"
#include "vobstorlib/hlink_w.h"
#include "vobstorlib/lbtype.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/policy.h"
#include "vobstorlib/rolemap.h"
#include "vobstorlib/trtype.h"
#include "vobstorlib/type.h"
#include "vobstorlib/type_w.h"
#include "vobstorlib/type_msg.h"

namespace {

using type_read::OwnedArea;
using type_read::kModule;

// The well-known hyperlink kind from a local copy to its global definition; type_auto.cpp uses the
// same value.
constexpr int kWkGlobalDefinition = 24;
// The well-known object read from the destination when a role map is copied across VOBs.
constexpr int kWkDefaultPolicy = 80;
// The globalness argument every redefine call gets here, instead of the copy's own globalness.
constexpr int kGlobalnessAsIs = 3;
constexpr size_t kNameSize = 256;
constexpr size_t kAreaSize = 1024;

// Message numbers in the type message table; the note after each one gives its arguments.
enum {
    kMsgCannotCopyTrtype = 13,  // trigger type, meta-type word, object name
    kMsgCopiedSupertype = 21,   // supertype name
    kMsgMustBeMastered = 20,    // local replica name
    kMsgCannotReadCurrent = 24  // name, status text
};

// One copy under way.
struct Copy {
    // The VOB that is written to.
    vob_vob_h_t dest = nullptr;
    // The VOB that is read from. It equals dest when a type is copied within one VOB under another
    // name.
    vob_vob_h_t source = nullptr;
    // The source type's dbid.
    tbs_dbid_t type = 0;
    // The name the destination type gets. copy_type compares it with the source's name to choose
    // the globalness.
    const char *name = nullptr;
    // The caller's TYPE_COPY flags, passed unchanged into a recursive supertype copy.
    int flags = 0;
    tbs_dbid_t rolemap = 0;   // the governing role map the caller asks for (0: none)
    // Scratch storage owned by type_copy_type and freed when it returns. The joined comment and
    // the trigger and attribute info live in it.
    stg_area_t area = nullptr;
    vob_event_info_t event{}; // the caller's, with the joined comment
    const vob_event_info_t *caller_event = nullptr;  // as the caller gave it
    tbs_dbid_t existing = 0;  // the destination's type of the name
    int globalness = 0;       // what a made type is created with
};

// An existing type: identical ones count by TYPE_COPY_SAME_OK, different ones are redefined
// with TYPE_COPY_REDEFINE; else 1067.
template <class Redefine>
tbs_status_t settle(const Copy &copy, bool identical, Redefine &&redefine) {
    // Example: an identical type with TYPE_COPY_SAME_OK gives TBS_ST_OK while the type function's
    // made stays 0. copy_type then reports the existing type with *created left at 0.
    if (identical) return (copy.flags & TYPE_COPY_SAME_OK) != 0 ? TBS_ST_OK : TBS_ST_EXISTS;
    if ((copy.flags & TYPE_COPY_REDEFINE) != 0) return redefine();
    return TBS_ST_EXISTS;
}

// The destination's element type of the supertype's name: made from its global definition
// in automatic mode, else copied first.
tbs_status_t dest_supertype(Copy &copy, tbs_dbid_t supertype, tbs_dbid_t *found) {
    char name[kNameSize] = "";
    if (const tbs_status_t status = map_obj_get_name(copy.source, supertype, sizeof name, name); status != TBS_ST_OK) {
        return status;
    }
    // A supertype already in the destination, or any lookup failure, ends the function here. Only
    // not-found goes on to make one.
    const tbs_status_t status = type_lookup(copy.dest, VOB_MTYPE_ELEM_TYPE, name, 1, found);
    if (status != TBS_ST_NOT_FOUND) return status;
    int made = 0;
    if ((copy.flags & TYPE_COPY_AUTO) != 0) {
        // In automatic mode the supertype goes through type_auto_mktype, so it is made from the
        // administrative VOB's definition and its creation is announced.
        return type_auto_mktype(copy.dest, name, VOB_MTYPE_ELEM_TYPE, copy.flags | TYPE_AUTO_ANNOUNCE, nullptr, &made,
                                found);
    }
    // A manual copy recurses with the caller's own event, not the joined one, so the supertype's
    // comment is joined with that supertype's own creation comment. The recursion climbs until a
    // supertype exists in the destination.
    if (const tbs_status_t copied = type_copy_type(copy.dest, copy.source, supertype, name, copy.flags,
                                                   copy.caller_event, copy.rolemap, &made, found);
        copied != TBS_ST_OK) {
        return copied;
    }
    imsg_print(IMSG_PLAIN, _type_vob_msg_table_adr(), kMsgCopiedSupertype, name);
    return TBS_ST_OK;
}

tbs_status_t copy_eltype(Copy &copy, tbs_dbid_t *made) {
    tbs_dbid_t supertype = 0;
    if (const tbs_status_t status = type_get_supertype(copy.source, copy.type, &supertype); status != TBS_ST_OK) {
        return status;
    }
    // The root type stands in every VOB.
    if (supertype == 0) {
        // Copying the root with TYPE_COPY_SAME_OK succeeds with nothing made, so copy_type returns
        // copy.existing.
        if ((copy.flags & TYPE_COPY_SAME_OK) != 0) return TBS_ST_OK;
        imsg_print(IMSG_ERROR, _vob_vob_msg_table_adr(), VOB_MSG_COPY_ROOT_ELTYPE);
        return TBS_ST_FAILED;
    }
    tbs_dbid_t dest_super = 0;
    char manager[kNameSize] = "";
    vob_mtype_t elem_mtype = VOB_MTYPE_NONE;
    int preserve = 0;
    int merge_type = 0;
    // The destination's supertype is settled first, because both create and redefine take its
    // dbid.
    tbs_status_t status = dest_supertype(copy, supertype, &dest_super);
    if (status == TBS_ST_OK) {
        status = type_get_mgr_name(copy.source, copy.type, sizeof manager, manager);
        // A source type without a manager is copied with an empty manager name.
        if (status == TBS_ST_NOT_FOUND) status = TBS_ST_OK;
    }
    if (status == TBS_ST_OK) status = eltype_get_info(copy.source, copy.type, &elem_mtype, &preserve);
    if (status == TBS_ST_OK) status = eltype_get_mergetype(copy.source, copy.type, &merge_type);
    if (status != TBS_ST_OK) return status;
    if (copy.existing == 0) {
        return eltype_create(copy.dest, copy.name, manager, dest_super, TYPE_ORDINARY, 0, nullptr, 0, preserve,
                             merge_type, &copy.event, nullptr, made);
    }
    char dest_manager[kNameSize] = "";
    tbs_dbid_t existing_super = 0;
    vob_mtype_t dest_elem_mtype = VOB_MTYPE_NONE;
    int dest_preserve = 0;
    status = type_get_mgr_name(copy.dest, copy.existing, sizeof dest_manager, dest_manager);
    if (status == TBS_ST_NOT_FOUND) status = TBS_ST_OK;
    if (status == TBS_ST_OK) status = type_get_supertype(copy.dest, copy.existing, &existing_super);
    if (status == TBS_ST_OK) status = eltype_get_info(copy.dest, copy.existing, &dest_elem_mtype, &dest_preserve);
    if (status != TBS_ST_OK) return status;
    // The existing type counts as identical when its manager, supertype and preserve flag agree.
    // The preserve flag is compared as set or unset, not by its value.
    const bool same = std::strcmp(manager, dest_manager) == 0 && existing_super == dest_super &&
                      (preserve != 0) == (dest_preserve != 0);
    return settle(copy, same, [&] {
        return eltype_redefine(copy.dest, copy.existing, manager, dest_super, kGlobalnessAsIs, nullptr, 0, preserve,
                               merge_type, &copy.event, nullptr, 1);
    });
}

tbs_status_t copy_brtype(Copy &copy, tbs_dbid_t *made) {
    int occurs = 0;
    tbs_status_t status = type_get_occurs(copy.source, copy.type, &occurs);
    if (status != TBS_ST_OK) return status;
    // Only the occurrence rule is copied. An existing branch type with the same rule counts as
    // identical.
    if (copy.existing == 0) {
        return brtype_create(copy.dest, copy.name, occurs, copy.globalness, 0, &copy.event, nullptr, made);
    }
    int dest_occurs = 0;
    if (status = type_get_occurs(copy.dest, copy.existing, &dest_occurs); status != TBS_ST_OK) return status;
    return settle(copy, occurs == dest_occurs, [&] {
        return brtype_redefine(copy.dest, copy.existing, occurs, kGlobalnessAsIs, &copy.event, nullptr, 1);
    });
}

tbs_status_t copy_hltype(Copy &copy, tbs_dbid_t *made) {
    int from = 0;
    int to = 0;
    int kind = TYPE_MASTER_NONE;
    tbs_status_t status = hltype_get_occurs(copy.source, copy.type, &from, &to);
    if (status == TBS_ST_OK) status = type_get_master_kind(copy.source, copy.type, &kind);
    if (status != TBS_ST_OK) return status;
    // The from and to counts and the mastership kind are copied. All three must match for an
    // existing hyperlink type to count as identical.
    if (copy.existing == 0) {
        return hltype_create(copy.dest, copy.name, from, to, copy.globalness, 0, kind, nullptr, 0, &copy.event, nullptr,
                             made);
    }
    int dest_from = 0;
    int dest_to = 0;
    int dest_kind = TYPE_MASTER_NONE;
    status = hltype_get_occurs(copy.dest, copy.existing, &dest_from, &dest_to);
    if (status == TBS_ST_OK) status = type_get_master_kind(copy.dest, copy.existing, &dest_kind);
    if (status != TBS_ST_OK) return status;
    return settle(copy, from == dest_from && to == dest_to && kind == dest_kind, [&] {
        return hltype_redefine(copy.dest, copy.existing, from, to, kGlobalnessAsIs, kind, nullptr, 0, &copy.event,
                               nullptr, 1);
    });
}

tbs_status_t copy_lbtype(Copy &copy, tbs_dbid_t *made) {
    int occurs = 0;
    int kind = TYPE_MASTER_NONE;
    tbs_status_t status = type_get_occurs(copy.source, copy.type, &occurs);
    if (status == TBS_ST_OK) status = type_get_master_kind(copy.source, copy.type, &kind);
    if (status != TBS_ST_OK) return status;
    // An existing label type counts as identical only when both the occurrence rule and the
    // mastership kind match.
    if (copy.existing == 0) {
        return lbtype_create(copy.dest, copy.name, occurs, copy.globalness, 0, kind, &copy.event, nullptr, made);
    }
    int dest_occurs = 0;
    int dest_kind = TYPE_MASTER_NONE;
    status = type_get_occurs(copy.dest, copy.existing, &dest_occurs);
    if (status == TBS_ST_OK) status = type_get_master_kind(copy.dest, copy.existing, &dest_kind);
    if (status != TBS_ST_OK) return status;
    return settle(copy, occurs == dest_occurs && kind == dest_kind, [&] {
        return lbtype_redefine(copy.dest, copy.existing, occurs, kGlobalnessAsIs, kind, &copy.event, nullptr, 1);
    });
}

tbs_status_t copy_attype(Copy &copy, tbs_dbid_t *made) {
    int occurs = 0;
    int kind = TYPE_MASTER_NONE;
    vob_attype_vinfo_t vinfo{};
    tbs_status_t status = type_get_occurs(copy.source, copy.type, &occurs);
    if (status == TBS_ST_OK) status = type_get_master_kind(copy.source, copy.type, &kind);
    if (status == TBS_ST_OK) status = attype_get_info(copy.source, copy.type, copy.area, &vinfo);
    if (status != TBS_ST_OK) return status;
    // vinfo and current are allocated in copy.area and released with it. Identity also requires
    // attype_cmp_info to report the value info as alike.
    if (copy.existing == 0) {
        return attype_create(copy.dest, copy.name, occurs, copy.globalness, 0, kind, &vinfo, &copy.event, nullptr, 1,
                             made);
    }
    int dest_occurs = 0;
    int dest_kind = TYPE_MASTER_NONE;
    vob_attype_vinfo_t current{};
    status = type_get_occurs(copy.dest, copy.existing, &dest_occurs);
    if (status == TBS_ST_OK) status = type_get_master_kind(copy.dest, copy.existing, &dest_kind);
    if (status == TBS_ST_OK) status = attype_get_info(copy.dest, copy.existing, copy.area, &current);
    if (status != TBS_ST_OK) return status;
    return settle(copy, occurs == dest_occurs && kind == dest_kind && attype_cmp_info(&vinfo, &current) != 0, [&] {
        return attype_redefine(copy.dest, copy.existing, occurs, kGlobalnessAsIs, kind, &vinfo, &copy.event, nullptr,
                               1);
    });
}

// The value of a restriction entry of a process-layer kind that stands for a predefined
// activity type rather than for an object.
bool is_predefined_placeholder(const vob_trtype_restriction_t &entry) {
    // Only entries whose meta type lies from VOB_MTYPE_COMPONENT to VOB_MTYPE_TIMELINE inclusive,
    // and whose dbid is one of the five listed values, qualify.
    if (entry.mtype < VOB_MTYPE_COMPONENT || entry.mtype > VOB_MTYPE_TIMELINE) return false;
    switch (entry.dbid) {
    case 34: case 55: case 56: case 57: case 61: return true;
    default: return false;
    }
}

// The trigger type's restriction entries take the destination's objects of the same names.
tbs_status_t translate_restrictions(const Copy &copy, vob_trtype_info_t *info) {
    // The entries are rewritten in place. Each nonzero dbid that is not a placeholder is swapped
    // for the destination object with the same name and meta type. A name missing from the
    // destination fails the whole copy with an error naming the trigger type.
    for (u_int i = 0; i < info->restriction_count; ++i) {
        vob_trtype_restriction_t &entry = info->restrictions[i];
        if (entry.dbid == 0 || is_predefined_placeholder(entry)) continue;
        char name[kNameSize] = "";
        if (const tbs_status_t status = map_obj_get_name(copy.source, entry.dbid, sizeof name, name);
            status != TBS_ST_OK) {
            return status;
        }
        tbs_dbid_t found = 0;
        const tbs_status_t status = map_obj_resolve_name(copy.dest, entry.mtype, name, &found);
        if (status == TBS_ST_NOT_FOUND) {
            char trtype[kNameSize] = "";
            // When the trigger type's name cannot be read, the message shows its dbid instead.
            if (map_obj_get_name(copy.source, copy.type, sizeof trtype, trtype) != TBS_ST_OK) {
                std::snprintf(trtype, sizeof trtype, "dbid:%u\n", static_cast<unsigned>(copy.type));
            }
            imsg_print(IMSG_ERROR, _type_vob_msg_table_adr(), kMsgCannotCopyTrtype, trtype,
                       utl_mtype_to_str(entry.mtype), name);
            return TBS_ST_FAILED;
        }
        if (status != TBS_ST_OK) return status;
        entry.dbid = found;
    }
    return TBS_ST_OK;
}

tbs_status_t copy_trtype(Copy &copy, tbs_dbid_t *made) {
    vob_trtype_info_t info{};
    if (const tbs_status_t status = trtype_get_info(copy.source, copy.type, copy.area, &info); status != TBS_ST_OK) {
        return status;
    }
    // Within one VOB the source's restriction dbids are left as they are.
    if (copy.dest != copy.source) {
        if (const tbs_status_t status = translate_restrictions(copy, &info); status != TBS_ST_OK) return status;
    }
    if (copy.existing == 0) return trtype_create(copy.dest, copy.name, &info, &copy.event, made);
    vob_trtype_info_t current{};
    if (const tbs_status_t status = trtype_get_info(copy.dest, copy.existing, copy.area, &current);
        status != TBS_ST_OK) {
        return status;
    }
    // A nonzero result from trtype_cmp_info is taken as identical.
    return settle(copy, trtype_cmp_info(&info, &current) != 0,
                  [&] { return trtype_redefine(copy.dest, copy.existing, &info, &copy.event); });
}

// "Unable to read current information" for the destination's type, and the status.
tbs_status_t unreadable_current(const Copy &copy, tbs_status_t status) {
    imsg_print(IMSG_ERROR, _type_vob_msg_table_adr(), kMsgCannotReadCurrent, copy.name, tbs_strerror(status));
    return status;
}

// The governing role map of the copy of a policy or role map: the caller's, else within one
// VOB the source's own; 0 leaves the destination's default.
tbs_status_t governing_rolemap(const Copy &copy, tbs_dbid_t *rolemap) {
    *rolemap = copy.rolemap;
    // Example: the caller passes 0 and dest equals source, so the source's own role map is read.
    // Across VOBs with 0, the result stays 0 and the destination's default applies.
    if (*rolemap != 0 || copy.dest != copy.source) return TBS_ST_OK;
    return obj_get_rolemap(copy.source, copy.type, 1, 1, 0, rolemap);
}

// Whether the destination's existing policy or role map has the same rule and governing role
// map (the role map only when one is asked for).
tbs_status_t same_frame(const Copy &copy, int occurs, tbs_dbid_t rolemap, bool *same) {
    int dest_occurs = 0;
    tbs_status_t status = type_get_occurs(copy.dest, copy.existing, &dest_occurs);
    tbs_dbid_t dest_rolemap = 0;
    // The destination's role map is read only when one is wanted. With rolemap 0, only the
    // occurrence rules decide.
    if (status == TBS_ST_OK && rolemap != 0) status = obj_get_rolemap(copy.dest, copy.existing, 1, 1, 0, &dest_rolemap);
    *same = status == TBS_ST_OK && occurs == dest_occurs && (rolemap == 0 || rolemap == dest_rolemap);
    return status;
}

tbs_status_t copy_policy(Copy &copy, tbs_dbid_t *made) {
    int occurs = 0;
    tbs_dbid_t rolemap = 0;
    tbs_status_t status = type_get_occurs(copy.source, copy.type, &occurs);
    if (status == TBS_ST_OK) status = governing_rolemap(copy, &rolemap);
    if (status != TBS_ST_OK) return status;
    policy_info_t info{};
    if (status = policy_get_info(copy.source, copy.type, 0, &info); status != TBS_ST_OK) return status;
    // The deleter frees the source info on every return, including after create or redefine has
    // used it.
    const auto free_info = std::unique_ptr<policy_info_t, tbs_status_t (*)(policy_info_t *)>(&info, policy_free_info);
    const auto globalness = static_cast<vob_globalness_t>(copy.globalness);
    if (copy.existing == 0) {
        return policy_create(copy.dest, copy.name, globalness, nullptr, &info, rolemap, &copy.event, nullptr, made);
    }
    policy_info_t current{};
    if (status = policy_get_info(copy.dest, copy.existing, 0, &current); status != TBS_ST_OK) {
        return unreadable_current(copy, status);
    }
    const auto free_current =
        std::unique_ptr<policy_info_t, tbs_status_t (*)(policy_info_t *)>(&current, policy_free_info);
    bool same = false;
    if (status = same_frame(copy, occurs, rolemap, &same); status != TBS_ST_OK) return status;
    // Identity needs the same occurrence rule and role map, and policy_cmp_info must report the
    // two infos as alike.
    return settle(copy, same && policy_cmp_info(&info, &current) != 0, [&] {
        return policy_redefine(copy.dest, copy.existing, kGlobalnessAsIs, &info, rolemap, &copy.event, nullptr, 0);
    });
}

tbs_status_t copy_rolemap(Copy &copy, tbs_dbid_t *made) {
    int occurs = 0;
    tbs_dbid_t rolemap = 0;
    tbs_status_t status = type_get_occurs(copy.source, copy.type, &occurs);
    if (status == TBS_ST_OK) status = governing_rolemap(copy, &rolemap);
    if (status != TBS_ST_OK) return status;
    rolemap_info_t info{};
    if (status = rolemap_get_info(copy.source, copy.type, 0, &info); status != TBS_ST_OK) return status;
    const auto free_info = std::unique_ptr<rolemap_info_t, tbs_status_t (*)(rolemap_info_t *)>(&info, rolemap_free_info);
    // Another VOB's copy implements that VOB's default policy.
    if (copy.dest != copy.source) {
        // The destination's default policy replaces the policy named in the source's info, both
        // for creating and for the comparison with the existing role map.
        if (status = map_get_wk_obj(copy.dest, kWkDefaultPolicy, &info.policy); status != TBS_ST_OK) return status;
    }
    const auto globalness = static_cast<vob_globalness_t>(copy.globalness);
    if (copy.existing == 0) {
        return rolemap_create(copy.dest, copy.name, globalness, nullptr, info.policy, rolemap, &info, &copy.event,
                              nullptr, made);
    }
    rolemap_info_t current{};
    if (status = rolemap_get_info(copy.dest, copy.existing, 0, &current); status != TBS_ST_OK) {
        return unreadable_current(copy, status);
    }
    const auto free_current =
        std::unique_ptr<rolemap_info_t, tbs_status_t (*)(rolemap_info_t *)>(&current, rolemap_free_info);
    bool same = false;
    if (status = same_frame(copy, occurs, rolemap, &same); status != TBS_ST_OK) return status;
    return settle(copy, same && rolemap_cmp_info(&info, &current) != 0, [&] {
        return rolemap_redefine(copy.dest, copy.existing, kGlobalnessAsIs, info.policy, rolemap, &info, &copy.event,
                                nullptr, 0);
    });
}

// The kinds a copy makes; the others are refused with "Can't duplicate".
bool copyable(vob_mtype_t mtype) {
    // Eight of the kinds type_auto.cpp accepts. Replica, activity and state types pass that check
    // but stop here.
    return mtype == VOB_MTYPE_ELEM_TYPE || mtype == VOB_MTYPE_BRANCH_TYPE || mtype == VOB_MTYPE_ATTR_TYPE ||
           mtype == VOB_MTYPE_HLINK_TYPE || mtype == VOB_MTYPE_TRIGGER_TYPE || mtype == VOB_MTYPE_LABEL_TYPE ||
           mtype == VOB_MTYPE_POLICY || mtype == VOB_MTYPE_ROLEMAP;
}

// With TYPE_COPY_MASTERED_HERE and both VOBs replicated: the source type must be mastered by
// the source VOB's local replica.
tbs_status_t check_mastered_here(const Copy &copy) {
    int dest_replicated = 0;
    int source_replicated = 0;
    tbs_status_t status = map_is_replicated(copy.dest, &dest_replicated);
    if (status == TBS_ST_OK) status = map_is_replicated(copy.source, &source_replicated);
    // Unless both VOBs are replicated, the check passes without reading mastership.
    if (status != TBS_ST_OK || dest_replicated == 0 || source_replicated == 0) return status;
    tbs_dbid_t master = 0;
    tbs_dbid_t local = 0;
    if (status = obj_get_master(copy.source, copy.type, 0, &master); status != TBS_ST_OK) return status;
    if (status = map_get_wk_obj(copy.source, MAP_WKOBJ_LOCAL_REPLICA, &local); status != TBS_ST_OK) return status;
    if (master == local) return TBS_ST_OK;
    // The placeholder text stays in the message if the local replica's name cannot be read.
    char replica[kNameSize] = "?unknown?";
    if (map_obj_get_name(copy.source, local, sizeof replica, replica) != TBS_ST_OK) {
        std::snprintf(replica, sizeof replica, "?unknown?");
    }
    imsg_print(IMSG_ERROR, _type_vob_msg_table_adr(), kMsgMustBeMastered, replica);
    return TBS_ST_FAILED;
}

// Whether a new copy of a type of globalness is to be linked to its global definition: the
// definition (the type itself, or a local copy's) lies in one of the destination's
// administrative VOBs. *definition_vobh null when not.
tbs_status_t link_target(const Copy &copy, int globalness, vob_vob_h_t *definition_vobh, tbs_dbid_t *definition) {
    *definition_vobh = nullptr;
    *definition = 0;
    // The search starts from the source type itself. A local copy is traced to its global type;
    // when that lookup fails, no link is made and the copy still goes on.
    vob_vob_h_t found_vobh = copy.source;
    tbs_dbid_t found = copy.type;
    if (globalness == TYPE_LOCAL_COPY && type_find_gtype(copy.source, copy.type, &found_vobh, &found) != TBS_ST_OK) {
        return TBS_ST_OK;
    }
    // When no global type is found, no link is made.
    if (found == 0) return TBS_ST_OK;
    int count = 0;
    vob_vob_h_t *admins = nullptr;
    if (const tbs_status_t status = ob_get_admin_vobs(copy.dest, 1, STG_AREA_HEAP, &count, &admins);
        status != TBS_ST_OK) {
        return status;
    }
    // The link is made only when the definition's VOB is among the destination's administrative
    // VOBs. The heap array is freed either way.
    if (std::find(admins, admins + count, found_vobh) != admins + count) {
        *definition_vobh = found_vobh;
        *definition = found;
    }
    grow_array_free(admins);
    return TBS_ST_OK;
}

// The caller's event with the source's creation comment and the caller's joined.
tbs_status_t copy_event(Copy &copy, const vob_event_info_t *event) {
    // copy.event starts as the caller's record, and only its comment changes below.
    copy.event = *event;
    copy.caller_event = event;
    vob_event_info_t created{};
    const char *source_comment = nullptr;
    // A source with no creation event contributes no comment; any other failure aborts the copy.
    const tbs_status_t found = obj_find_event(copy.source, copy.type, VOB_EVKIND_CREATE, copy.area, nullptr, &created);
    if (found == TBS_ST_OK) {
        source_comment = created.comment;
    } else if (found != TBS_ST_NOT_FOUND) {
        return found;
    }
    char *joined = nullptr;
    // The joined text, with the caller's comment appended, lives in copy.area until type_copy_type
    // returns.
    if (const tbs_status_t status =
            event_combine_comments(source_comment, event->comment, EVENT_COMMENT_APPEND, copy.area, &joined);
        status != TBS_ST_OK) {
        return status;
    }
    copy.event.comment = joined;
    return TBS_ST_OK;
}

// The copy with the caller's transaction set aside.
tbs_status_t copy_type(Copy &copy, const vob_event_info_t *event, int *created, tbs_dbid_t *dest_type) {
    vob_mtype_t mtype = 0;
    int globalness = TYPE_ORDINARY;
    char source_name[kNameSize] = "";
    tbs_status_t status = map_obj_get_mtype(copy.source, copy.type, &mtype);
    if (status != TBS_ST_OK) return status;
    // Any kind outside copyable prints Can't duplicate. Replica, activity and state types then
    // give TBS_ST_FAILED, and anything else gives TBS_ST_INVALID_ARG.
    if (!copyable(mtype)) {
        imsg_print(IMSG_ERROR, _vob_vob_msg_table_adr(), VOB_MSG_CANT_DUPLICATE, utl_mtype_to_str(mtype));
        const bool known = mtype == VOB_MTYPE_REPLICA_TYPE || mtype == VOB_MTYPE_ACTIVITY_TYPE ||
                           mtype == VOB_MTYPE_STATE_TYPE;
        return known ? TBS_ST_FAILED : TBS_ST_INVALID_ARG;
    }
    if (status = type_get_globalness(copy.source, copy.type, &globalness); status != TBS_ST_OK) return status;
    // copy.existing stays 0 when the destination has no type of this name and kind.
    status = type_lookup(copy.dest, mtype, copy.name, 1, &copy.existing);
    if (status != TBS_ST_OK && status != TBS_ST_NOT_FOUND) return status;
    if (status = map_obj_get_name(copy.source, copy.type, sizeof source_name, source_name); status != TBS_ST_OK) {
        return status;
    }
    // A copy under another name is always ordinary. The mastership check runs only for same-name
    // copies with TYPE_COPY_MASTERED_HERE.
    if (std::strcmp(source_name, copy.name) != 0) {
        globalness = TYPE_ORDINARY;
    } else if ((copy.flags & TYPE_COPY_MASTERED_HERE) != 0) {
        if (status = check_mastered_here(copy); status != TBS_ST_OK) return status;
    }

    const bool automatic = (copy.flags & TYPE_COPY_AUTO) != 0;
    vob_vob_h_t definition_vobh = nullptr;
    tbs_dbid_t definition = 0;
    // The link and eclipse checks apply only to new types. Automatic copies skip both, because
    // make_copy in type_auto.cpp makes its own link.
    if (copy.existing == 0) {
        if (!automatic && globalness != TYPE_ORDINARY) {
            // Example: a manual copy of a global type under its own name, whose definition lies in
            // one of the destination's administrative VOBs, becomes TYPE_LOCAL_COPY and gets the
            // hyperlink at the end. Without such a VOB it keeps the source's globalness.
            if (status = link_target(copy, globalness, &definition_vobh, &definition); status != TBS_ST_OK) {
                return status;
            }
        }
        if (definition == 0 && !automatic) {
            int eclipse = 0;
            // An eclipsing type in an administrative VOB refuses the copy with TBS_ST_EXISTS, even
            // when the check's own status is also an error.
            status = utl_check_type_eclipse(copy.dest, mtype, copy.name, nullptr, UTL_ECLIPSE_ADMIN, 0, 0, &eclipse);
            if (eclipse != 0) return TBS_ST_EXISTS;
            if (status != TBS_ST_OK) return status;
        }
    }
    // A copy that becomes a local copy is made ordinary: its link marks it.
    copy.globalness = definition != 0 || (automatic && globalness != TYPE_ORDINARY) ? TYPE_LOCAL_COPY : globalness;
    // The event and its joined comment are built only after every check has passed.
    if (status = copy_event(copy, event); status != TBS_ST_OK) return status;

    tbs_dbid_t made = 0;
    // copyable leaves only role maps for the default branch.
    switch (mtype) {
    case VOB_MTYPE_ELEM_TYPE: status = copy_eltype(copy, &made); break;
    case VOB_MTYPE_BRANCH_TYPE: status = copy_brtype(copy, &made); break;
    case VOB_MTYPE_HLINK_TYPE: status = copy_hltype(copy, &made); break;
    case VOB_MTYPE_TRIGGER_TYPE: status = copy_trtype(copy, &made); break;
    case VOB_MTYPE_LABEL_TYPE: status = copy_lbtype(copy, &made); break;
    case VOB_MTYPE_ATTR_TYPE: status = copy_attype(copy, &made); break;
    case VOB_MTYPE_POLICY: status = copy_policy(copy, &made); break;
    default: status = copy_rolemap(copy, &made); break;
    }
    if (status != TBS_ST_OK) return status;
    // made 0 means an existing type was accepted or redefined. Its dbid is returned and *created
    // stays 0.
    if (made == 0) {
        *dest_type = copy.existing;
        return TBS_ST_OK;
    }
    *created = 1;
    *dest_type = made;
    // Only a newly made type is linked, and only to the definition that link_target found.
    if (definition == 0) return TBS_ST_OK;
    tbs_dbid_t hlink = 0;
    return hlink_create_wk(copy.dest, made, definition_vobh, definition, kWkGlobalDefinition, &copy.event, &hlink);
}

}  // namespace

extern "C" tbs_status_t type_copy_type(vob_vob_h_t dest_vobh, vob_vob_h_t source_vobh, tbs_dbid_t source_type,
                                       const char *name, int flags, const vob_event_info_t *event,
                                       tbs_dbid_t rolemap, int *created, tbs_dbid_t *dest_type) {
    constexpr const char *routine = "type_copy_type";
    vob_read::trace_called(kModule, routine);
    // The outputs are cleared first, so each non-null one is defined even when the arguments are
    // refused.
    if (created != nullptr) *created = 0;
    if (dest_type != nullptr) *dest_type = 0;
    if (dest_vobh == nullptr || source_vobh == nullptr || source_type == 0 || name == nullptr || event == nullptr ||
        created == nullptr || dest_type == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    // The area holds everything the copy reads into it and is freed on every return.
    const OwnedArea area(stg_create_area(kAreaSize));
    if (area == nullptr) return TBS_ST_NO_MEMORY;
    // Open transactions on two different handles are refused as an internal error as well.
    const bool dest_open = map_db_trans_in_progress(dest_vobh) != 0;
    const bool source_open = map_db_trans_in_progress(source_vobh) != 0;
    // A transaction on the one handle both name cannot be set aside for the other.
    if ((dest_open && source_open) || (dest_open && dest_vobh == source_vobh)) {
        return vob_read::internal_error(kModule, __LINE__);
    }
    // The one open transaction, if any, is suspended for the length of the copy. With neither
    // open, the guard is given null.
    hlink_internal::SuspendedTrans suspended(dest_open ? dest_vobh : source_open ? source_vobh : nullptr);
    if (suspended.status() != TBS_ST_OK) return suspended.status();
    Copy copy;
    copy.dest = dest_vobh;
    copy.source = source_vobh;
    copy.type = source_type;
    copy.name = name;
    copy.flags = flags;
    copy.rolemap = rolemap;
    copy.area = area.get();
    tbs_dbid_t made = 0;
    const tbs_status_t status = copy_type(copy, event, created, &made);
    // The transaction is resumed before the copy's status is checked, so the caller's transaction
    // comes back even when the copy failed. The copy's error takes precedence over a resume error.
    const tbs_status_t resumed = suspended.resume();
    if (status != TBS_ST_OK) return status;
    if (resumed != TBS_ST_OK) return resumed;
    *dest_type = made;
    return TBS_ST_OK;
}
