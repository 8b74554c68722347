// Generic type writes: the attached attribute types, the supertype and the mastership kind
// of a type, the sequence number of an activity type, and the names of new objects from an
// activity type's naming rule and template.
#include <sys/time.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "../utl/utl_vocab.h"
#include "../read_frame.h"
#include "dbwirelib/db_process_model_procs.h"
#include "dbwirelib/db_type_procs.h"
#include "kssvclib/date.h"
#include "kssvclib/strfmt.h"
#include "kssvclib/strutl.h"
#include "kssvclib/sysutl.h"
#include "type_internal.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/actype.h"
#include "vobstorlib/hlink.h"
#include "vobstorlib/hlink_w.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/type.h"

namespace {

using type_read::OwnedArea;
using type_read::kModule;
using type_read::kTypeKinds;

// The access operation that type_incr_seq passes to acc_check_simple_modify before it bumps the
// counter.
constexpr vob_op_t kOpModifyType = 35;
// Buffer size for the object and replica names that the template callback copies in.
constexpr size_t kNameSize = 1024;
// Size of the activity type name that type_gen_name takes from its storage area, used only in its
// messages.
constexpr size_t kTypeNameSize = 256;
constexpr int kAttrTypeBatch = 8;
constexpr int kHlinkBatch = 10;
// Well-known object index that map_get_wk_obj resolves to the GlobalDefinition hyperlink type.
constexpr int kWkGlobalDefinition = 24;
// A globalness argument equal to this makes type_mod_globalness return success without opening a
// level or checking its other arguments.
constexpr int kGlobalnessAsIs = 3;
constexpr size_t kInfoAreaSize = 1024;
// The conversion letters the formatter accepts. Each has a case in utl_get_obj_name_callback:
// date, sequence number, object name, replica and user.
constexpr const char *kTemplateLetters = "dinru";
// The meta type of the process layer's internal objects.
constexpr vob_mtype_t kMtypeInternal = 42;

// The predefined activity type (its well-known index) whose template names new objects of a
// process-layer meta type; 0 for any other meta type.
int pfl_naming_type(vob_mtype_t mtype) {
    switch (mtype) {
    case VOB_MTYPE_COMPONENT:
        return 61;
    case VOB_MTYPE_FOLDER:
        return 55;
    case VOB_MTYPE_PROJECT:
        return 56;
    case VOB_MTYPE_CSET_ACTIVITY:
        return 34;
    case VOB_MTYPE_STREAM:
        return 57;
    case VOB_MTYPE_TIMELINE:
        return 62;
    case kMtypeInternal:
        return 63;
    default:
        // Zero doubles as "not a process-layer meta type", which type_pfl_gen_name turns into
        // TBS_ST_FAILED before it checks anything else.
        return 0;
    }
}

// A message of the vocabulary catalog printed as an error; the expander's failure result.
template <class... Args>
int template_error(int message, Args... args) {
    // The 1 is returned straight out of utl_get_obj_name_callback, so the formatter stops and the
    // expansion fails.
    imsg_print(IMSG_ERROR, _utl_vob_msg_table_adr(), message, args...);
    return 1;
}

// The "%d" text of now; *consumed tells whether the modifiers were taken.
std::string date_text(const char *argument, const char *modifiers, bool *consumed) {
    // The time is read once, so every form chosen below describes the same instant.
    struct timeval now {};
    date_get_timeval(&now);
    static constexpr const char *kNamedStyles[] = {"yymmdd.hhmmss", "yyyymmdd.hhmmss", "yymmdd.hhmm",
                                                   "yyyymmdd.hhmm", "yymmdd",          "yyyymmdd"};
    int style = -1;
    *consumed = true;
    // Modifier "S" keeps the date-time token up to its first '.'. If the token has no '.', find
    // returns npos and substr keeps the whole token.
    if (std::strcmp(modifiers, "S") == 0) {
        char token[DATE_FMT_TOKEN_DATE_TIME_SIZE];
        std::string text = date_fmt_token_date_time(now.tv_sec, token);
        return text.substr(0, text.find('.'));
    }
    // "N" forces numeric style 0 whatever the argument is. Otherwise the argument picks a style by
    // its position in kNamedStyles, so "yyyymmdd" gives style 5.
    if (std::strcmp(modifiers, "N") == 0) {
        style = 0;
    } else {
        for (int i = 0; i < 6 && style < 0; ++i) {
            if (std::strcmp(argument, kNamedStyles[i]) == 0) style = i;
        }
    }
    // "T" and "XT" are tried only when neither "N" nor a named argument chose a style, and they
    // select styles 6 and 7. A named argument combined with modifiers "T" keeps its named style
    // and still counts the modifiers as consumed.
    if (style < 0 && std::strcmp(modifiers, "T") == 0) style = 6;
    if (style < 0 && std::strcmp(modifiers, "XT") == 0) style = 7;
    // Nothing matched, so the full date-time token is used and the modifiers are marked
    // unconsumed. The callback then rejects any non-empty modifiers, such as "Q", while an empty
    // modifier string passes.
    if (style < 0) {
        *consumed = false;
        char token[DATE_FMT_TOKEN_DATE_TIME_SIZE];
        return date_fmt_token_date_time(now.tv_sec, token);
    }
    char token[DATE_FMT_TOKEN_NUMERIC_SIZE];
    return date_fmt_token_numeric(now.tv_sec, style, token);
}

// Whether the template has a conversion that advances the sequence number, as the formatter
// parses it: a template malformed before any such conversion has none.
bool advances_sequence(const char *format) {
    bool found = false;
    // Every conversion expands to nothing here, so the output can never be longer than the
    // template itself, and strlen + 1 bytes is enough.
    std::string scratch(std::strlen(format) + 1, '\0');
    strfmt_gsprintf(scratch.data(), scratch.size(), kTemplateLetters, format, &found,
                    [](void *context, char *out, size_t, int, int, const char *, const char *,
                       const char *conversion) {
                        out[0] = '\0';
                        // Only the 'i' conversion is noted. No conversion runs its real work, so
                        // probing never calls type_incr_seq and never spends a sequence number.
                        if (conversion[0] == 'i') *static_cast<bool *>(context) = true;
                        return 0;
                    });
    return found;
}

// Expands the naming template of context's activity type into buffer, then ends level, which
// the caller opened for reading. The sequence number is a read-modify-write, so a template
// that advances it runs in a write level started in place of the read one (inside a caller's
// read transaction that start is refused). A template that does not expand prints the trouble
// message and gives 1001, the level aborted.
tbs_status_t expand_and_end(vob_read::Level &level, const utl_obj_name_context_t &context, const char *format,
                            size_t size, char *buffer) {
    // A null template is treated as empty. It has no conversions, so the expansion stays in the
    // caller's read level.
    if (format == nullptr) format = "";
    if (advances_sequence(format)) {
        // The read level is ended before the write level starts. If start_write fails, its status
        // is returned as is, because no level is then open to fail.
        if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return level.fail(status, __LINE__);
        if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    }
    // The formatter takes a mutable context pointer, so it gets a copy and the caller's const
    // context is left alone.
    utl_obj_name_context_t expanding = context;
    // Any nonzero result, including a 1 from the callback, counts as failure. The callback has
    // already printed its own specific message before this one.
    if (strfmt_gsprintf(buffer, size, kTemplateLetters, format, &expanding, utl_get_obj_name_callback) != 0) {
        imsg_print(IMSG_ERROR, _type_vob_msg_table_adr(), TYPE_MSG_GEN_NAME_TROUBLE, format);
        return level.fail(TBS_ST_FAILED, __LINE__);
    }
    // On success this ends whichever level is open, the read level or the write level that
    // replaced it.
    return level.end();
}

// The supplied name into buffer, 1084 after an internal error when it does not fit; the
// level ended or failed.
tbs_status_t copy_and_end(vob_read::Level &level, const char *name, size_t size, char *buffer) {
    // strutl_cpy_buf returns nonzero when the name does not fit in size bytes.
    if (strutl_cpy_buf(size, buffer, name) != 0) return level.fail(vob_read::too_long(kModule, __LINE__), __LINE__);
    return level.end();
}

// Removes the type's GlobalDefinition hyperlinks of direction, each with event and across
// both its VOBs (a half-link left at the far end would still name the type as a definition or
// a copy). The handles are all read before any goes: the cursor counts its position in the
// list the removals shorten.
tbs_status_t drop_global_definitions(vob_vob_h_t vobh, tbs_dbid_t type, int direction,
                                     const vob_event_info_t *event) {
    tbs_dbid_t hltype = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, kWkGlobalDefinition, &hltype); status != TBS_ST_OK) {
        return status;
    }
    std::vector<tbs_dbid_t> handles;
    if (const tbs_status_t status = ob_cursor_walk<tbs_dbid_t, kHlinkBatch>(
            vobh,
            [&](ob_cursor_t **cursor, tbs_dbid_t *items, int *read) {
                return obj_next_hlinks(vobh, type, hltype, direction, cursor, kHlinkBatch, items, read);
            },
            [&](tbs_dbid_t handle) {
                handles.push_back(handle);
                return TBS_ST_OK;
            });
        status != TBS_ST_OK) {
        return status;
    }
    for (const tbs_dbid_t handle : handles) {
        vob_vob_h_t home = nullptr;
        tbs_dbid_t hlink = 0;
        // Each handle resolves to the VOB that holds the hyperlink and its dbid there, and the
        // delete runs in that VOB. The first failure is returned, and type_mod_globalness then
        // fails its level.
        tbs_status_t status = hlink_hlinkh_get_hlink(vobh, handle, &home, &hlink);
        if (status == TBS_ST_OK) status = hlink_delete(home, hlink, 0, 0, 0, 0, 0, event, nullptr, 1);
        if (status != TBS_ST_OK) return status;
    }
    return TBS_ST_OK;
}

}  // namespace

// Replaces the type's attached attribute types with exactly the given list: it detaches every
// current one, then attaches each entry in order. A count of 0 just detaches them all. Everything
// runs in one write level, so a failure fails the level.
extern "C" tbs_status_t type_set_attr_types(vob_vob_h_t vobh, tbs_dbid_t type, const tbs_dbid_t *attr_types,
                                            int count) {
    constexpr const char *routine = "type_set_attr_types";
    vob_read::trace_called(kModule, routine);
    // A count of 0 may come with a null array.
    if (vobh == nullptr || type == 0 || count < 0 || (count > 0 && attr_types == nullptr)) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_read::Level frame(vobh, kModule, routine);
    // Opens the write level and checks that the type's meta type is one of kTypeKinds.
    if (const tbs_status_t status = frame.start_write_checked(__LINE__, type, kTypeKinds); status != TBS_ST_OK) {
        return status;
    }
    // The whole list is read before any is detached: a server cursor counts its position in a
    // list that the detaching would shorten under it.
    std::vector<tbs_dbid_t> attached;
    if (const tbs_status_t status = ob_cursor_walk<tbs_dbid_t, kAttrTypeBatch>(
            vobh,
            [&](ob_cursor_t **cursor, tbs_dbid_t *items, int *read) {
                return type_next_attr_types(vobh, type, cursor, kAttrTypeBatch, items, read);
            },
            [&](tbs_dbid_t attr_type) {
                attached.push_back(attr_type);
                return TBS_ST_OK;
            });
        status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    for (const tbs_dbid_t attr_type : attached) {
        if (const db_status_t db_status = db_type_drop_attr_type(frame.dbh(), type, attr_type); db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
    }
    // The new ids are checked only when tracing at level 1 is on. Otherwise a zero id or one of
    // the wrong kind goes straight to db_type_add_attr_type, and the database's status decides.
    const bool traced = imsg_should_trace(kModule.tag, 1);
    for (int i = 0; i < count; ++i) {
        const tbs_dbid_t attr_type = attr_types[i];
        if (traced) {
            tbs_status_t status = TBS_ST_OK;
            if (attr_type == 0) {
                status = vob_read::invalid_arg(kModule, routine, __LINE__, TBS_ST_FAILED);
            } else {
                status = vob_read::check_mtype(vobh, kModule, routine, __LINE__, attr_type,
                                               std::initializer_list<vob_mtype_t>{VOB_MTYPE_ATTR_TYPE});
            }
            if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
        }
        if (const db_status_t db_status = db_type_add_attr_type(frame.dbh(), type, attr_type); db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
    }
    return frame.end();
}

// Does not check that attr_type is attached; the database call's status decides the result.
extern "C" tbs_status_t type_remove_attr_type(vob_vob_h_t vobh, tbs_dbid_t type, tbs_dbid_t attr_type) {
    constexpr const char *routine = "type_remove_attr_type";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || type == 0 || attr_type == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start_write_checked(__LINE__, type, kTypeKinds); status != TBS_ST_OK) {
        return status;
    }
    if (const db_status_t db_status = db_type_drop_attr_type(frame.dbh(), type, attr_type); db_status != DB_OK) {
        return frame.fail_db(db_status, __LINE__);
    }
    return frame.end();
}

extern "C" tbs_status_t type_clear_vermap_supertype(vob_vob_h_t vobh, tbs_dbid_t lbtype) {
    constexpr const char *routine = "type_clear_vermap_supertype";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || lbtype == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level frame(vobh, kModule, routine);
    // The meta type is checked after the level starts, so a wrong kind fails the open level.
    if (const tbs_status_t status = frame.start_write(); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = vob_read::check_mtype(vobh, kModule, routine, __LINE__, lbtype,
                                                          std::initializer_list<vob_mtype_t>{VOB_MTYPE_LABEL_TYPE});
        status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    // One null entry is the database's form of no supertype.
    const db_dbid_t none[] = {0};
    if (const db_status_t db_status = db_type_set_supertypes(frame.dbh(), lbtype, none, 1); db_status != DB_OK) {
        return frame.fail_db(db_status, __LINE__);
    }
    return frame.end();
}

// Makes supertype the type's only supertype, after checking that the new chain does not lead back
// to the type.
extern "C" tbs_status_t type_set_supertype(vob_vob_h_t vobh, tbs_dbid_t type, tbs_dbid_t supertype) {
    constexpr const char *routine = "type_set_supertype";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || type == 0 || supertype == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start_write(); status != TBS_ST_OK) return status;
    vob_mtype_t mtype = 0;
    // The type's own meta type is kept so the traced check below can require the supertype to be
    // of the same kind.
    if (const tbs_status_t status = map_obj_get_mtype(vobh, type, &mtype); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    if (const tbs_status_t status = vob_read::check_mtype(vobh, kModule, routine, __LINE__, type, kTypeKinds);
        status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    if (imsg_should_trace(kModule.tag, 1)) {
        if (const tbs_status_t status = vob_read::check_mtype(vobh, kModule, routine, __LINE__, supertype,
                                                                    std::initializer_list<vob_mtype_t>{mtype});
            status != TBS_ST_OK) {
            return frame.fail(status, __LINE__);
        }
    }
    // The new supertype's own chain must not come round to the type.
    type_read::ChainWalk walk(kModule, supertype);
    // Trace: the type is T and S's supertype is T. At S, next is T, so no step is taken; at
    // becomes T, which is reported as circular. A chain S, U, 0 steps once, to U, then ends.
    for (tbs_dbid_t at = supertype; at != 0;) {
        if (at == type) {
            imsg_print(IMSG_ERROR, _type_vob_msg_table_adr(), TYPE_MSG_CIRCULAR_SUPERTYPES);
            return frame.fail(TBS_ST_FAILED, __LINE__);
        }
        tbs_dbid_t next = 0;
        tbs_status_t status = type_get_supertype(vobh, at, &next);
        // The step is skipped when next is the type, so a cycle is reported with the
        // circular-supertype message rather than by the walk.
        if (status == TBS_ST_OK && next != 0 && next != type) status = walk.step(next, __LINE__);
        if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
        at = next;
    }
    // One entry replaces whatever supertype list the type had.
    const db_dbid_t list[] = {supertype};
    if (const db_status_t db_status = db_type_set_supertypes(frame.dbh(), type, list, 1); db_status != DB_OK) {
        return frame.fail_db(db_status, __LINE__);
    }
    return frame.end();
}

// Only a change from unshared to shared mastership is allowed; the reverse is refused. Asking for
// the current kind is a no-op.
extern "C" tbs_status_t type_set_master_kind(vob_vob_h_t vobh, tbs_dbid_t type, int kind) {
    constexpr const char *routine = "type_set_master_kind";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || type == 0 || (kind != TYPE_MASTER_SHARED && kind != TYPE_MASTER_UNSHARED)) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status =
            frame.start_write_checked(__LINE__, type,
                                      {VOB_MTYPE_ATTR_TYPE, VOB_MTYPE_HLINK_TYPE, VOB_MTYPE_LABEL_TYPE,
                                       VOB_MTYPE_ACTIVITY_TYPE, VOB_MTYPE_STATE_TYPE});
        status != TBS_ST_OK) {
        return status;
    }
    int current = TYPE_MASTER_NONE;
    if (const tbs_status_t status = type_get_master_kind(vobh, type, &current); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    // Asking for the current kind ends the level without writing anything.
    if (current == kind) return frame.end();
    if (current == TYPE_MASTER_SHARED) {
        imsg_print(IMSG_ERROR, _type_vob_msg_table_adr(), TYPE_MSG_SHARED_TO_UNSHARED);
        return frame.fail(TBS_ST_FAILED, __LINE__);
    }
    // Only label types have their modmaster property read. For other kinds mod_master stays 0, so
    // the check passes.
    if (kind == TYPE_MASTER_SHARED) {
        vob_mtype_t mtype = 0;
        int mod_master = 0;
        tbs_status_t status = map_obj_get_mtype(vobh, type, &mtype);
        if (status == TBS_ST_OK && mtype == VOB_MTYPE_LABEL_TYPE) status = obj_get_mod_master(vobh, type, &mod_master);
        if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
        if (mod_master != 0) {
            imsg_print(IMSG_ERROR, _type_vob_msg_table_adr(), TYPE_MSG_MODMASTER_TO_SHARED);
            return frame.fail(TBS_ST_FAILED, __LINE__);
        }
    }
    // The flag is set exactly when the requested kind is shared. An unshared request gets here
    // only when the current kind is neither shared nor unshared.
    if (const tbs_status_t status = obj_set_flag(vobh, type, OBJ_FLAG_SHARED_MASTERSHIP, kind == TYPE_MASTER_SHARED);
        status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    return frame.end();
}

// Switches a type between ordinary and global. It drops the GlobalDefinition hyperlinks that tied
// the type to a global definition or to its copies.
extern "C" tbs_status_t type_mod_globalness(vob_vob_h_t vobh, tbs_dbid_t type, int globalness,
                                            const vob_event_info_t *event) {
    constexpr const char *routine = "type_mod_globalness";
    vob_read::trace_called(kModule, routine);
    if (globalness == kGlobalnessAsIs) return TBS_ST_OK;
    // Only ordinary or global may be requested; a local copy cannot be a target.
    if (vobh == nullptr || type == 0 || (globalness != TYPE_ORDINARY && globalness != TYPE_GLOBAL)) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start_write_checked(__LINE__, type, kTypeKinds); status != TBS_ST_OK) {
        return status;
    }
    int current = TYPE_ORDINARY;
    if (const tbs_status_t status = type_get_globalness(vobh, type, &current); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    if (current == globalness) return frame.end();
    // A global type's copies point at it; a local copy points at its definition.
    int direction = -1;
    if (current == TYPE_GLOBAL) direction = OBJ_HLINK_TO_OBJ;
    if (current == TYPE_LOCAL_COPY) direction = OBJ_HLINK_FROM_OBJ;
    // An ordinary type keeps direction -1, so it has no links to drop. Example: turning a local
    // copy into an ordinary type drops its links toward the definition, then clears both flags.
    if (direction >= 0) {
        if (const tbs_status_t status = drop_global_definitions(vobh, type, direction, event); status != TBS_ST_OK) {
            return frame.fail(status, __LINE__);
        }
    }
    tbs_status_t status = obj_set_flag(vobh, type, OBJ_FLAG_GLOBAL, globalness == TYPE_GLOBAL);
    // The local flag is always cleared, because neither allowed target is a local copy.
    if (status == TBS_ST_OK) status = obj_set_flag(vobh, type, OBJ_FLAG_LOCAL, 0);
    if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
    return frame.end();
}

// Adds one to the activity type's name sequence, stores it and returns the new value; a stored 41
// becomes 42 and 42 is returned. Callers must allow a write level.
extern "C" tbs_status_t type_incr_seq(vob_vob_h_t vobh, tbs_dbid_t type, uint32_t *number) {
    constexpr const char *routine = "type_incr_seq";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || type == 0 || number == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start_write(); status != TBS_ST_OK) return status;
    if (const tbs_status_t status =
            vob_read::check_mtype(vobh, kModule, routine, __LINE__, type,
                                  std::initializer_list<vob_mtype_t>{VOB_MTYPE_ACTIVITY_TYPE});
        status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    if (const tbs_status_t status = acc_check_simple_modify(kOpModifyType, vobh, type, 0); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    vob_actype_info_t info{};
    if (const db_status_t db_status = db_actype_get_info(frame.dbh(), type, &info); db_status != DB_OK) {
        return frame.fail_db(db_status, __LINE__);
    }
    ++info.namegen_seq;
    const uint32_t next = info.namegen_seq;
    const db_status_t db_status = db_actype_set_info(frame.dbh(), type, &info);
    // The info is freed whether or not the set succeeded, because the get filled it.
    db_actype_free_info(frame.dbh(), &info);
    if (db_status != DB_OK) return frame.fail_db(db_status, __LINE__);
    // The new value is handed to end_with together with the level's end.
    return frame.end_with(number, next);
}

// The formatter calls this once per conversion with the name context. The output is cleared first,
// so every failure path leaves an empty string.
extern "C" int utl_get_obj_name_callback(void *context, char *out, size_t size, int width, int precision,
                                         const char *argument, const char *modifiers, const char *conversion) {
    if (out != nullptr && size > 0) out[0] = '\0';
    if (conversion == nullptr || conversion[0] == '\0' || out == nullptr || size == 0 || context == nullptr) {
        vob_read::internal_error(kModule, __LINE__);
        return 1;
    }
    if (argument == nullptr) argument = "";
    if (modifiers == nullptr) modifiers = "";
    // INT_MAX means no precision was written, and any precision is an error for every conversion.
    if (precision != INT_MAX) return template_error(utl_vocab::k_msg_template_width, precision, conversion);
    const auto &named = *static_cast<const utl_obj_name_context_t *>(context);
    std::string text;
    bool consumed = false;
    switch (conversion[0]) {
    case 'd':
        text = date_text(argument, modifiers, &consumed);
        break;
    case 'i': {
        uint32_t number = 0;
        // Every %i spends one number, so the template "%i-%i" uses two consecutive values. This is
        // why expand_and_end needs a write level.
        if (type_incr_seq(named.vobh, named.object, &number) != TBS_ST_OK) return 1;
        char digits[32];
        // The width zero-pads the number, taken modulo 32 so it fits the digit buffer. Width 5 and
        // number 42 give "00042", width 40 pads to 8, and no width means no padding.
        std::snprintf(digits, sizeof digits, "%0*lu", width == INT_MAX ? 0 : width % 32,
                      static_cast<unsigned long>(number));
        text = digits;
        break;
    }
    case 'n': {
        char name[kNameSize] = "";
        // This is the name of the context's object, the activity type whose template is being
        // expanded.
        if (map_obj_get_name(named.vobh, named.object, sizeof name, name) != TBS_ST_OK) return 1;
        text = name;
        break;
    }
    case 'r':
        // Only the argument "replica" yields text. Any other argument leaves the conversion empty.
        if (std::strcmp(argument, "replica") == 0) {
            tbs_dbid_t replica = 0;
            char name[kNameSize] = "";
            if (map_get_wk_obj(named.vobh, MAP_WKOBJ_LOCAL_REPLICA, &replica) != TBS_ST_OK ||
                map_obj_get_name(named.vobh, replica, sizeof name, name) != TBS_ST_OK) {
                return 1;
            }
            text = name;
        }
        break;
    case 'u': {
        // Only "G" is consumed, so any other modifier on %u fails further down.
        const bool group = std::strcmp(modifiers, "G") == 0;
        consumed = group;
        const char *found = group ? sysutl_mygroupname() : sysutl_myloginname();
        if (found == nullptr || found[0] == '\0') {
            return template_error(group ? utl_vocab::k_msg_template_no_group : utl_vocab::k_msg_template_no_user,
                                  conversion);
        }
        text = found;
        break;
    }
    default:
        return template_error(utl_vocab::k_msg_template_unknown, conversion);
    }
    // Width is checked after the conversion runs, so a failing conversion reports its own error
    // first. Only 'i' may carry a width.
    if (width != INT_MAX && conversion[0] != 'i') {
        return template_error(utl_vocab::k_msg_template_width, width, conversion);
    }
    // 'n' and 'r' never consume modifiers, so any modifier on them fails here.
    if (modifiers[0] != '\0' && !consumed) {
        return template_error(utl_vocab::k_msg_template_modifier, modifiers, conversion);
    }
    // The text must fit with its terminator: a size of 8 takes at most 7 characters.
    if (text.size() >= size) return template_error(utl_vocab::k_msg_template_too_large, conversion, text.c_str());
    std::memcpy(out, text.c_str(), text.size() + 1);
    return 0;
}

// Writes either the supplied name or one generated from the activity type's template. The type's
// naming rule can require one or the other, and an empty name counts as none supplied.
extern "C" tbs_status_t type_gen_name(vob_vob_h_t vobh, tbs_dbid_t type, const char *name, size_t size,
                                      char *buffer) {
    constexpr const char *routine = "type_gen_name";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || type == 0 || buffer == nullptr || size == 0) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
    if (const tbs_status_t status =
            vob_read::check_mtype(vobh, kModule, routine, __LINE__, type,
                                  std::initializer_list<vob_mtype_t>{VOB_MTYPE_ACTIVITY_TYPE});
        status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    // The area owns the type name and the info strings, and they are released when it goes out of
    // scope.
    const OwnedArea area(stg_create_area(kInfoAreaSize));
    auto *type_name = area != nullptr ? static_cast<char *>(stg_alloc(area.get(), kTypeNameSize)) : nullptr;
    if (type_name == nullptr) return frame.fail(TBS_ST_NO_MEMORY, __LINE__);
    if (const tbs_status_t status = map_obj_get_name(vobh, type, kTypeNameSize, type_name); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    vob_actype_info_t info{};
    if (const tbs_status_t status = actype_get_info(vobh, type, area.get(), &info); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    const bool supplied = name != nullptr && name[0] != '\0';
    if (info.namegen_rule == VOB_NAMEGEN_ALWAYS_GENERATED && supplied) {
        imsg_print(IMSG_PLAIN, _type_vob_msg_table_adr(), TYPE_MSG_NAME_ALWAYS_GENERATED, name,
                   utl_mtype_to_str(VOB_MTYPE_ACTIVITY_TYPE), type_name);
        return frame.fail(TBS_ST_FAILED, __LINE__);
    }
    if (info.namegen_rule == VOB_NAMEGEN_ALWAYS_SUPPLIED && !supplied) {
        imsg_print(IMSG_PLAIN, _type_vob_msg_table_adr(), TYPE_MSG_NAME_ALWAYS_SUPPLIED,
                   utl_mtype_to_str(VOB_MTYPE_ACTIVITY_TYPE), type_name);
        return frame.fail(TBS_ST_FAILED, __LINE__);
    }
    // With neither rule forbidding it, a supplied name is copied and a missing one is generated.
    if (supplied) return copy_and_end(frame, name, size, buffer);
    return expand_and_end(frame, {vobh, type}, info.namegen_format, size, buffer);
}

// Names a new process-layer object from the template of the predefined activity type tied to its
// meta type.
extern "C" tbs_status_t type_pfl_gen_name(vob_vob_h_t vobh, vob_mtype_t mtype, const char *name, size_t size,
                                          char *buffer) {
    constexpr const char *routine = "type_pfl_gen_name";
    vob_read::trace_called(kModule, routine);
    const int naming_type = pfl_naming_type(mtype);
    // An unsupported meta type fails before the arguments are checked, prints no message and opens
    // no level.
    if (naming_type == 0) return TBS_ST_FAILED;
    if (vobh == nullptr || buffer == nullptr || size == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
    // A supplied name is copied without any naming-rule check, unlike in type_gen_name.
    if (name != nullptr && name[0] != '\0') return copy_and_end(frame, name, size, buffer);
    utl_obj_name_context_t context{vobh, 0};
    // The context's object is the predefined activity type, so %n expands to that type's name and
    // %i advances that type's sequence.
    if (const tbs_status_t status = map_get_wk_obj(vobh, naming_type, &context.object); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    const OwnedArea area(stg_create_area(kInfoAreaSize));
    if (area == nullptr) return frame.fail(TBS_ST_NO_MEMORY, __LINE__);
    vob_actype_info_t info{};
    if (const tbs_status_t status = actype_get_info(vobh, context.object, area.get(), &info); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    return expand_and_end(frame, context, info.namegen_format, size, buffer);
}
