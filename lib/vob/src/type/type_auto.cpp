// A type named by a write: found in the VOB by name, or made there from the global type of
// that name in an administrative VOB above it; and the public call that says when neither is
// there.
#include <memory>
#include <optional>
#include <type_traits>

#include "../trig/type_triggers.h"
#include "../vob_call.h"
#include "type_internal.h"
#include "vobstorlib/event.h"
#include "vobstorlib/hlink_w.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/type.h"
#include "vobstorlib/type_msg.h"
#include "vobstorlib/type_w.h"
#include "vobstorlib/vob_type.h"

namespace {

using type_read::OwnedArea;

// Trace tag and module name under which every routine here reports, through vob_read::Level, the
// trace check and invalid_arg.
constexpr vob_read::Module kModule{"vob/type", "lib/vob/type_auto"};
// The operation code passed to obj_inval_obj when the new type's caches are invalidated.
constexpr vob_op_t kOpMktype = 5;
constexpr int kWkGlobalDefinition = 24;
// The size of the supertype name buffer that map_obj_get_name fills.
constexpr std::size_t kNameSize = 256;
// The starting size of the storage area that backs both event records in make_from_global.
constexpr std::size_t kAreaSize = 1024;
constexpr std::size_t kCommentSize = 1024;

// Message numbers in the type message table; the note after each one gives its arguments in order.
enum {
    kMsgAutoComment = 6,  // meta-type word, administrative VOB name
    kMsgAutoObsolete = 7, // meta-type word, name, administrative VOB name
    kMsgAutoCreated = 8   // meta-type word, name, administrative VOB name
};

// Accepts the eleven meta types a type name can denote. type_copy_type later refuses replica,
// activity and state types, although they pass here.
bool is_type_mtype(vob_mtype_t mtype) {
    switch (mtype) {
        case VOB_MTYPE_ELEM_TYPE:
        case VOB_MTYPE_BRANCH_TYPE:
        case VOB_MTYPE_ATTR_TYPE:
        case VOB_MTYPE_HLINK_TYPE:
        case VOB_MTYPE_TRIGGER_TYPE:
        case VOB_MTYPE_REPLICA_TYPE:
        case VOB_MTYPE_LABEL_TYPE:
        case VOB_MTYPE_ACTIVITY_TYPE:
        case VOB_MTYPE_STATE_TYPE:
        case VOB_MTYPE_POLICY:
        case VOB_MTYPE_ROLEMAP: return true;
        default: return false;
    }
}

// The global definition a missing type is made from, and what the copy takes of it.
struct Definition {
    // The administrative VOB that holds the definition, as utl_find_global_type reports it.
    vob_vob_h_t vobh = nullptr;
    // The definition's dbid within vobh.
    tbs_dbid_t type = 0;
    // Owner, group and protection as stored on the definition. They are read in make_from_global
    // and set on the copy.
    tbs_fstat_db_t fstat{};
    // Read only for label types. Nonzero makes make_copy call obj_set_mod_master on the new type.
    int mod_master = 0;
};

// Copies the definition in one write transaction (the copy and the hyperlink set it aside
// while they work in the other VOB), then gives the new type the definition's owner, group,
// protection and modmaster property. *made 0 when a type of the name turned up meanwhile.
tbs_status_t make_copy(vob_vob_h_t vobh, const char *name, vob_mtype_t mtype, int flags, const Definition &definition,
                       const vob_event_info_t *event, int *existed, tbs_dbid_t *made) {
    constexpr const char *routine = "type_auto_mktype";
    // Level opens the write transaction. After start_write succeeds, every return goes through
    // end() or fail().
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    int created = 0;
    // The caller's flags reach type_copy_type with two bits forced on. created is not read
    // afterwards; made carries the result.
    tbs_status_t status = type_copy_type(vobh, definition.vobh, definition.type, name,
                                         flags | TYPE_COPY_MASTERED_HERE | TYPE_COPY_AUTO, event, 0, &created, made);
    // Neither TYPE_COPY_SAME_OK nor TYPE_COPY_REDEFINE is added, so any existing type of the name,
    // identical or not, yields TBS_ST_EXISTS. The transaction still ends normally here.
    if (status == TBS_ST_EXISTS) {
        *existed = 1;
        *made = 0;
        return level.end();
    }
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    tbs_dbid_t hlink = 0;
    // The link, the stored fstat and the modmaster property are applied in that order, each only
    // if the step before it succeeded. Any failure rolls the whole write back through fail.
    status = hlink_create_wk(vobh, *made, definition.vobh, definition.type, kWkGlobalDefinition, event, &hlink);
    if (status == TBS_ST_OK) status = obj_set_fstat_db(vobh, *made, &definition.fstat);
    if (status == TBS_ST_OK && mtype == VOB_MTYPE_LABEL_TYPE && definition.mod_master != 0) {
        status = obj_set_mod_master(vobh, *made, 0, 1);
    }
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end();
}

// The making of a missing type from its global definition (type_auto_mktype from step 3 on).
tbs_status_t make_from_global(vob_vob_h_t vobh, const char *name, vob_mtype_t mtype, int flags, const char *view_tag,
                              int *existed, tbs_dbid_t *type) {
    constexpr const char *routine = "type_auto_mktype";
    Definition definition;
    // When no global definition is found, its status is returned unchanged. vob_type_auto_mktype
    // reports TBS_ST_NOT_FOUND as the missing-type error.
    if (const tbs_status_t status = utl_find_global_type(name, mtype, vobh, 0, &definition.vobh, &definition.type);
        status != TBS_ST_OK) {
        return status;
    }
    const char *word = utl_mtype_to_str(mtype);
    const char *admin_name = map_get_any_vob_name(definition.vobh);
    if (imsg_should_trace(kModule.tag, 2)) {
        imsg_print_shared(IMSG_TRACE, kModule.tag, nullptr, IMSG_LITERAL,
                          "auto-mktype: found global %s \"%s\" in VOB \"%s\"\n", word, name, admin_name);
    }
    int obsolete = 0;
    if (const tbs_status_t status = obj_get_obsolete(definition.vobh, definition.type, &obsolete);
        status != TBS_ST_OK) {
        return status;
    }
    // An obsolete definition is never copied. The caller gets TBS_ST_NOT_FOUND after the warning,
    // so the public call also prints its not-found error unless TYPE_AUTO_QUIET is set.
    if (obsolete != 0) {
        imsg_print(IMSG_WARNING, _type_vob_msg_table_adr(), kMsgAutoObsolete, word, name, admin_name);
        return TBS_ST_NOT_FOUND;
    }

    // This area backs both event records and is released on every return from here on.
    const OwnedArea area(stg_create_area(kAreaSize));
    if (area == nullptr) return TBS_ST_NO_MEMORY;
    vob_event_info_t event{};
    if (const tbs_status_t status = event_info_get_curr(vobh, area.get(), &event); status != TBS_ST_OK) return status;
    // The comment names the meta-type word and the administrative VOB. It replaces whatever
    // comment the current event carried.
    char comment[kCommentSize] = "";
    imsg_snprintf(comment, sizeof comment, _type_vob_msg_table_adr(), kMsgAutoComment, word, admin_name);
    event.comment = comment;
    // All of the definition's fields are read before any transaction or trigger, so a failure here
    // leaves the VOB untouched.
    tbs_status_t status = obj_get_stored_fstat_db(definition.vobh, definition.type, &definition.fstat);
    if (status == TBS_ST_OK && mtype == VOB_MTYPE_LABEL_TYPE) {
        status = obj_get_mod_master(definition.vobh, definition.type, &definition.mod_master);
    }
    if (status != TBS_ST_OK) return status;

    // The supertype first; one that cannot be read is left unmade.
    tbs_dbid_t supertype = 0;
    char supertype_name[kNameSize] = "";
    if (type_get_supertype(definition.vobh, definition.type, &supertype) == TBS_ST_OK && supertype != 0 &&
        map_obj_get_name(definition.vobh, supertype, sizeof supertype_name, supertype_name) == TBS_ST_OK) {
        int super_existed = 0;
        tbs_dbid_t made_super = 0;
        // The recursion climbs the supertype chain one level per call. Clearing
        // TYPE_AUTO_GO_ON_IF_EXISTS lets a supertype already in the VOB end the climb at once. For
        // a chain C to B to root, making C first makes B, and B's call for root finds it and
        // stops.
        if (status = type_auto_mktype(vobh, supertype_name, mtype, flags & ~TYPE_AUTO_GO_ON_IF_EXISTS, view_tag,
                                      &super_existed, &made_super);
            status != TBS_ST_OK) {
            return status;
        }
    }

    // Without TYPE_AUTO_CALLER_HOLDS this call runs its own session. With it set, there is no
    // transaction check, no second lookup and no trigger firing here.
    const bool own_session = (flags & TYPE_AUTO_CALLER_HOLDS) == 0;
    std::optional<trig_frame::TypeTriggers> triggers;
    vob_event_info_t trigger_event{};
    if (own_session) {
        // A caller that runs its own session must not have a transaction open on vobh.
        if (status = vob_read::refuse_in_transaction(vobh, kModule, routine, __LINE__); status != TBS_ST_OK) {
            return status;
        }
        tbs_dbid_t found = 0;
        // The lookup is repeated because the supertype step or another writer may have made the
        // type since the first lookup in type_auto_mktype.
        status = type_lookup(vobh, mtype, name, 1, &found);
        if (status == TBS_ST_OK) {
            *existed = 1;
            *type = found;
            return TBS_ST_OK;
        }
        if (status != TBS_ST_NOT_FOUND) return status;
        // The triggers get their own event record, separate from the copy's record that carries
        // the generated comment.
        if (status = event_info_get_curr(vobh, area.get(), &trigger_event); status != TBS_ST_OK) return status;
        triggers.emplace(vobh);
        status = trig_mktype(vobh, name, mtype, view_tag, &trigger_event, &triggers->session());
        // Pre-event triggers run before anything is written. A refusal from them returns before
        // the copy is made.
        if (status == TBS_ST_OK) status = triggers->fire_pre();
        if (status != TBS_ST_OK) return status;
    }

    tbs_dbid_t made = 0;
    // The TYPE_AUTO bits are stripped so that only the remaining bits reach type_copy_type, which
    // reads them as TYPE_COPY flags.
    const int copy_flags = flags & ~(TYPE_AUTO_GO_ON_IF_EXISTS | TYPE_AUTO_ANNOUNCE | TYPE_AUTO_QUIET |
                                     TYPE_AUTO_CALLER_HOLDS);
    if (status = make_copy(vobh, name, mtype, copy_flags, definition, &event, existed, &made); status != TBS_ST_OK) {
        return status;
    }
    if (made == 0) {
        // Made by another meanwhile: that one is the VOB's type.
        return type_lookup(vobh, mtype, name, 0, type);
    }
    // A view that cannot refresh its caches has said so; the type stands.
    obj_inval_obj(vobh, made, view_tag, kOpMktype, 1);
    if ((flags & TYPE_AUTO_ANNOUNCE) != 0) {
        imsg_print(IMSG_PLAIN, _type_vob_msg_table_adr(), kMsgAutoCreated, word, name, admin_name);
    }
    // Post-event triggers run only when this call opened the trigger session and the type was
    // actually made.
    if (triggers) triggers->fire_post(made);
    *type = made;
    return TBS_ST_OK;
}

}  // namespace

extern "C" tbs_status_t type_auto_mktype(vob_vob_h_t vobh, const char *name, vob_mtype_t mtype, int flags,
                                         const char *view_tag, int *existed, tbs_dbid_t *type) {
    constexpr const char *routine = "type_auto_mktype";
    vob_read::trace_called(kModule, routine);
    // Every argument except flags and view_tag is checked, and the meta type must be one that
    // is_type_mtype accepts. A rejected call returns before *existed and *type are zeroed.
    if (vobh == nullptr || name == nullptr || existed == nullptr || type == nullptr || !is_type_mtype(mtype)) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    *existed = 0;
    *type = 0;
    tbs_dbid_t found = 0;
    const tbs_status_t status = type_lookup(vobh, mtype, name, 0, &found);
    // A found type ends the call unless TYPE_AUTO_GO_ON_IF_EXISTS is set; in that case
    // make_from_global still runs. Any status other than found or not-found is returned as it is.
    if (status == TBS_ST_OK && (flags & TYPE_AUTO_GO_ON_IF_EXISTS) == 0) {
        *existed = 1;
        *type = found;
        return TBS_ST_OK;
    }
    if (status != TBS_ST_OK && status != TBS_ST_NOT_FOUND) return status;
    return make_from_global(vobh, name, mtype, flags, view_tag, existed, type);
}

extern "C" tbs_status_t vob_type_auto_mktype(vob_vob_h_t vobh, const char *name, vob_mtype_t mtype, int flags,
                                             const char *view_tag, int *existed, tbs_dbid_t *type) {
    // vob_barrier wraps the whole call. Only this public entry prints the not-found error, so
    // internal callers get the status without it: make_from_global's supertype step and the one in
    // type_copy.cpp.
    return vob_barrier("vob_type_auto_mktype", vobh, [&] {
        const tbs_status_t status = type_auto_mktype(vobh, name, mtype, flags, view_tag, existed, type);
        if (status == TBS_ST_NOT_FOUND && (flags & TYPE_AUTO_QUIET) == 0) {
            imsg_print(IMSG_ERROR, _type_vob_msg_table_adr(), TYPE_MSG_AUTO_NOT_FOUND, utl_mtype_to_str(mtype), name,
                       map_get_any_vob_name(vobh));
        }
        return status;
    });
}
