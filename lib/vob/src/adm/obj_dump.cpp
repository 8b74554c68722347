// Text dump of one object: header, file status, mastership, flags, the section of its meta
// type, attributes, hyperlinks and reference count; the sections of the VOB object and of the
// version-tree objects.
#include "vobstorlib/obj_dump.h"

#include <cinttypes>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "dbwirelib/db_admin_procs.h"
#include "dbwirelib/db_directory_procs.h"
#include "dbwirelib/db_label_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_type_procs.h"
#include "dbwirelib/db_version_procs.h"
#include "kssvclib/credutl.h"
#include "kssvclib/date.h"
#include "kssvclib/stg.h"
#include "kssvclib/sysutl.h"
#include "obj_dump_out.h"
#include "tbssvclib/tbs_fstat_fmt.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_pname.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/cr.h"
#include "vobstorlib/do.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/hlink.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_mount.h"
#include "vobstorlib/nsdir.h"
#include "vobstorlib/ob_next.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/pfl_view.h"
#include "vobstorlib/val.h"
#include "vobstorlib/ver.h"

namespace objdump {

// The id is formatted into a stack buffer; a null result from the conversion becomes an empty
// string, so the std::string is never built from a null pointer.
std::string oid_text(const tbs_oid_t &oid) {
    char text[TBS_ID_STR_SIZE] = "";
    const char *made = tbs_oid_to_str(&oid, text);
    return made != nullptr ? made : "";
}

// Same pattern as oid_text for a uuid: empty text when the conversion returns null.
std::string uuid_text(const tbs_uuid_t &uuid) {
    char text[TBS_ID_STR_SIZE] = "";
    const char *made = tbs_uuid_to_str(&uuid, text);
    return made != nullptr ? made : "";
}

// Formats time in the short date-and-time form, empty text when the formatter returns null.
std::string short_date(std::int64_t time) {
    char text[DATE_FMT_LONG_DATE_TIME_SIZE] = "";
    const char *made = date_fmt_short_date_time(time, text);
    return made != nullptr ? made : "";
}

std::string name_or_unknown(vob_vob_h_t vobh, tbs_dbid_t dbid) {
    char name[256] = "";
    if (map_obj_get_name(vobh, dbid, sizeof name, name) != TBS_ST_OK) return "???";
    return name;
}

// Tasks are read in batches of up to 8 through a cursor that starts null; the loop repeats while
// the call leaves the cursor open. On a read error the cursor is closed before the status is
// returned.
tbs_status_t tasks(vob_vob_h_t vobh, tbs_dbid_t dbid) {
    ob_cursor_t *cursor = nullptr;
    do {
        // The batch is zeroed on each pass, so no entry from an earlier batch survives into this
        // one.
        vob_task_info_t batch[8]{};
        int count = 0;
        if (const tbs_status_t status = obj_get_tasks(vobh, dbid, &cursor, 8, batch, &count); status != TBS_ST_OK) {
            (void)ob_cursor_close(vobh, &cursor);
            return status;
        }
        // continue in a do-while jumps to the cursor test, so an empty batch with an open cursor
        // asks again and one with a null cursor ends the loop.
        if (count == 0) continue;
        // The heading is printed for each non-empty batch: 11 tasks arrive as 8 and 3, giving two
        // "tasks" headings.
        heading("tasks");
        end();
        for (int i = 0; i < count; ++i) {
            number(batch[i].kind);
            gap();
            quoted("task", batch[i].text);
            end();
        }
        (void)obj_free_tasks(vobh, count, batch);
    } while (cursor != nullptr);
    return TBS_ST_OK;
}

}  // namespace objdump

namespace {

using namespace objdump;

// kinds holds plain ints, so the meta type is cast for each comparison; the list is scanned in
// order and the first match returns.
bool among(vob_mtype_t mtype, std::initializer_list<int> kinds) {
    for (const int kind : kinds) {
        if (static_cast<int>(mtype) == kind) return true;
    }
    return false;
}

// Inclusive at both ends: in_range(m, 12, 18) accepts 12 and 18 and rejects 11 and 19.
bool in_range(vob_mtype_t mtype, int low, int high) {
    return static_cast<int>(mtype) >= low && static_cast<int>(mtype) <= high;
}

// These classes pick the optional parts of obj_dump's header: a name, a type, the two file-status
// blocks, the owner and group sids, the rolemap and the reference count. A kind may fall in
// several, e.g. 24 is named, typed and owner, so it gets a name, a type and a sid line.
bool named_kind(vob_mtype_t m) { return in_range(m, 12, 18) || among(m, {20, 24}) || in_range(m, 27, 44); }
bool typed_kind(vob_mtype_t m) { return among(m, {2, 5, 10, 11, 24, 28, 30}); }
bool fs_kind(vob_mtype_t m) { return among(m, {2, 3, 5, 6, 7, 8, 9, 11, 26}); }
bool owner_kind(vob_mtype_t m) { return among(m, {10, 20, 24}) || in_range(m, 12, 18) || in_range(m, 27, 44); }
bool rolemap_kind(vob_mtype_t m) { return among(m, {1, 2, 5, 43, 44}); }
bool counted_kind(vob_mtype_t m) { return among(m, {6, 9, 22, 26}); }

// What a section of the main transaction works with.
struct Dump {
    vob_vob_h_t vobh;
    tbs_dbid_t dbid;
    // Nonzero asks sections for their listings (directory entries, branches, versions, the VOB's
    // object lists); zero stops each section after its header facts.
    int contents;
    // Read once by obj_dump; section dispatches on it and version_section is handed it separately.
    vob_mtype_t mtype;
    // The main read level: sections report their failures through it, and as a reference it must
    // outlive the Dump.
    vob_read::Level &level;
    tbs_fstat_db_t fstat;  // the stored file status (zero when it could not be read)
};

// A read the dump lets fail may have ended the server's transaction: start the level anew.
tbs_status_t resync(vob_read::Level &level) {
    // After the abort, start opens the level again, and its status alone decides whether the dump
    // goes on.
    level.abort();
    return level.start();
}

// A database procedure failing inside a section: reported, and an internal error as well.
tbs_status_t section_db_fail(Dump &dump, db_status_t db_status, int line) {
    // The status returned is fail_db's; the internal error is raised for its reporting only and
    // its own status is dropped.
    const tbs_status_t status = dump.level.fail_db(db_status, line);
    (void)vob_read::internal_error(kVob, line);
    return status;
}

void print_fstat_block(const char *title, const tbs_fstat_db_t &fstat) {
    char text[TBS_FSTAT_TEXT_SIZE];
    // If formatting fails neither the heading nor the block is printed, and the caller carries on.
    if (tbs_format_fstat_db_new(&fstat, text, 1) != TBS_ST_OK) return;
    heading(title);
    end();
    block(text);
}

std::string sid_text(const credutl_sid_t &sid) {
    char text[CREDUTL_SID_STR_SIZE] = "";
    // A sid that cannot be turned into text prints as an empty value rather than failing the dump.
    if (credutl_sid_to_str(&sid, text, sizeof text) != TBS_ST_OK) return "";
    return text;
}

// The flags line, in a read transaction of its own.
struct FlagName {
    // Bits repeat across entries; only decides which of those names a set bit prints for the
    // object's kind.
    vob_object_flags_t bit;
    const char *name;
    int only;  // 0 any kind; a meta type: that kind only; minus a meta type: any other kind
};

// A set bit is printed under every entry whose kind rule matches, in table order rather than bit
// order. For example 0x200 prints "mergetype1" on an element type and "replica_delete" on any
// other kind, and 0x1000 prints "replica_not_ip_connected" on a replica and "pc_line_count"
// elsewhere.
constexpr FlagName kFlagNames[] = {
    {0x1, "predefined", 0},
    {0x2, "obsolete", 0},
    {0x8, "attypes_only", 0},
    {0x10, "preserve_time", 0},
    {0x20, "verbose", 0},
    {0x40, "replicated", 0},
    {0x80, "shared_mastership", 0},
    {0x100, "preserve_both", 0},
    {0x200, "mergetype1", VOB_MTYPE_ELEM_TYPE},
    {0x400, "mergetype2", VOB_MTYPE_ELEM_TYPE},
    {0x800, "mergetype3", VOB_MTYPE_ELEM_TYPE},
    {0x200, "replica_delete", -VOB_MTYPE_ELEM_TYPE},
    {0x400, "replica_removed", -VOB_MTYPE_ELEM_TYPE},
    {0x800, "replica_recovery", -VOB_MTYPE_ELEM_TYPE},
    {0x1000, "replica_not_ip_connected", VOB_MTYPE_REPLICA},
    {0x10000, "preserve_perms_only", VOB_MTYPE_REPLICA},
    {0x1000, "pc_line_count", -VOB_MTYPE_REPLICA},
    {0x2000, "guarded", -VOB_MTYPE_REPLICA},
    {0x10000, "isolated", -VOB_MTYPE_REPLICA},
    {0x4000, "global", 0},
    {0x8000, "local", 0},
    {0x20000, "process_vob", 0},
    {0x40000, "unrestricted", 0},
    {0x80000, "sync_locked", 0},
    {0x100000, "sum", 0},
    {0x200000, "reqmaster_deny_obj", 0},
    {0x800000, "block_remote_privileged_user", 0},
    {0x1000000, "vob_flag_allow_import_from_ghost", VOB_MTYPE_REPLICA},
    {0x1000000, "pending_branch", -VOB_MTYPE_REPLICA},
    {0x4000000, "enable_atomic_ci", 0},
    {0x8000000, "pending_reserved_checkout", 0},
    {0x10000000, "local_srfm_checkout", 0},
    {0x20000000, "ver_label_cntr", 0},
    {0x400000, "reqmaster_enable", VOB_MTYPE_REPLICA},
    {0x400000, "reqmaster_deny_type", -VOB_MTYPE_REPLICA},
    {0x2000000, "mod_master", 0},
};

// Runs in a read level of its own and reads the flags and the meta type again rather than taking
// them from the caller.
tbs_status_t flags_line(vob_vob_h_t vobh, tbs_dbid_t dbid) {
    vob_read::Level level(vobh, kObj, "obj_dump");
    // If the level cannot start, nothing is printed and its status is returned.
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    vob_object_flags_t flags = 0;
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_flags(vobh, dbid, &flags); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    if (const tbs_status_t status = map_obj_get_mtype(vobh, dbid, &mtype); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // first puts the heading before the first matching name and a separator before each later one;
    // with no match nothing is printed and no line is ended.
    bool first = true;
    for (const FlagName &flag : kFlagNames) {
        if ((flags & flag.bit) == 0) continue;
        // A positive only keeps the name to that kind and a negative one drops it for that kind:
        // flags 0x201 on an element type print predefined and then mergetype1.
        if (flag.only > 0 && static_cast<int>(mtype) != flag.only) continue;
        if (flag.only < 0 && static_cast<int>(mtype) == -flag.only) continue;
        if (first) {
            heading("flags");
            gap();
            first = false;
        } else {
            separator();
        }
        text(flag.name);
    }
    if (!first) end();
    // The line's result is the status of ending the level.
    return level.end();
}

// Two lines for the arrow id and its type, then one indented line for each of the six oids, the
// hyperlink and its two ends, each with its VOB.
void arrow_block(const hlink_arrow_t &arrow) {
    upair("arrow", arrow.arrow);
    end();
    spacer();
    upair("type", arrow.type);
    end();
    const std::pair<const char *, const tbs_oid_t *> oids[] = {
        {"hlink vob", &arrow.hlink_vob}, {"hlink obj", &arrow.hlink},  {"from vob", &arrow.from_vob},
        {"from obj", &arrow.from_obj},   {"to vob", &arrow.to_vob},    {"to obj", &arrow.to_obj},
    };
    for (const auto &[key, oid] : oids) {
        spacer();
        pair(key, oid_text(*oid).c_str());
        end();
    }
}

// format must hold exactly one %s; the result is cut to fit the 1100-byte buffer before it is
// printed.
void print_line(const char *format, const char *value) {
    char line[1100];
    std::snprintf(line, sizeof line, format, value);
    text(line);
}

// --- The VOB object ---

std::string user_name(const credutl_sid_t &sid, bool group) {
    // A failed lookup and an empty name both print as "unknown".
    char name[256] = "";
    const int failed = group ? sysutl_gsid_to_group(&sid, 2, sizeof name, name)
                             : sysutl_usid_to_user(&sid, 2, sizeof name, name);
    return failed != 0 || name[0] == '\0' ? "unknown" : name;
}

// The primary user and group come first; additional groups stop at group_count or
// CREDUTL_MAX_SID_GROUPS, whichever comes first.
void owner_block(const char *title, const credutl_sid_credentials_t &owner) {
    heading(title);
    end();
    quoted("  vob owner user", user_name(owner.user, false).c_str());
    end();
    quoted("  vob owner primary group", user_name(owner.group, true).c_str());
    end();
    for (uint32_t i = 0; i < owner.group_count && i < CREDUTL_MAX_SID_GROUPS; ++i) {
        quoted("  vob owner additional group", user_name(owner.groups[i], true).c_str());
        end();
    }
}

tbs_status_t object_list(vob_vob_h_t vobh, vob_mtype_t mtype) {
    print_line("%s objects:\n", utl_mtype_to_str(mtype));
    return walk<tbs_dbid_t, 8>(
        vobh, [&](ob_cursor_t **cursor, tbs_dbid_t *batch, int *count) -> tbs_status_t {
            return ob_next_objs(vobh, mtype, cursor, 8, batch, count);
        },
        [&](tbs_dbid_t dbid) -> tbs_status_t {
            spacer();
            listed(dbid, name_or_unknown(vobh, dbid).c_str());
            end();
            return TBS_ST_OK;
        });
}

// The heading appears only before the first association, so with none nothing is printed; host and
// path are filled by ob_view_get_info but not shown, only the view uuid, or "unknown" when the
// view cannot be read.
template <class Next>
tbs_status_t view_assocs(vob_vob_h_t vobh, const char *title, const char *key, Next &&next) {
    bool first = true;
    return walk<vob_pfl_view_assoc_t, 8>(vobh, next, [&](const vob_pfl_view_assoc_t &assoc) -> tbs_status_t {
        if (first) {
            heading(title);
            end();
            first = false;
        }
        upair(key, assoc.obj);
        spacer();
        char host[256];
        char path[1024];
        tbs_uuid_t uuid{};
        if (ob_view_get_info(vobh, assoc.view_entity, sizeof host, host, sizeof path, path, &uuid) == TBS_ST_OK) {
            pair("view uuid", uuid_text(uuid).c_str());
        } else {
            quoted("view_uuid", "unknown");
        }
        end();
        return TBS_ST_OK;
    });
}

// Prints the VOB's owners, evil-twin settings, replica and storage facts, then with contents the
// predefined directories, per-kind object lists and, by feature level, either the view
// associations or the later lists and the work table.
tbs_status_t vob_section(Dump &dump) {
    vob_vob_h_t vobh = dump.vobh;
    auto &level = dump.level;
    int feature_level = 0;
    // The feature level is read first because the owner block, the evil-twin block and the choice
    // of listings all depend on it.
    if (const tbs_status_t status = map_get_feature_level(vobh, &feature_level); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    const credutl_sid_credentials_t *disk_owner = nullptr;
    if (const tbs_status_t status = map_get_vob_owner(vobh, &disk_owner); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // The disk-based owner is printed at every feature level.
    owner_block("vob owner (disk-based) information", *disk_owner);
    // Feature level 7 and above adds the database-held owner and the evil-twin settings after the
    // disk-based owner.
    if (feature_level >= 7) {
        credutl_sid_credentials_t db_owner{};
        if (const tbs_status_t status = ob_get_vob_owner_db(vobh, &db_owner); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        owner_block("vob owner (db-based) information", db_owner);
        vob_evil_twin_info_t evil_twin{};
        if (const tbs_status_t status = ob_evil_twin_get_info(vobh, &evil_twin); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        heading("evil twin enforcement");
        end();
        static constexpr const char *kEnforcement[] = {"unknown", "enabled", "enabled with warning", "disabled",
                                                       "not supported"};
        // Only 0 to 4 index kEnforcement; the unsigned cast turns a negative value into a large
        // one too, and either case returns success before the replica and storage lines.
        if (static_cast<unsigned>(evil_twin.enforcement) > 4) return TBS_ST_OK;
        quoted("  enforcement", kEnforcement[evil_twin.enforcement]);
        end();
        quoted("  case sensitivity", evil_twin.case_sensitive ? "on" : "off");
        end();
    }
    tbs_dbid_t this_replica = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, 21, &this_replica); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    upair("this replica dbid", this_replica);
    end();
    const char *host = nullptr;
    const char *global = nullptr;
    if (const tbs_status_t status = map_get_fsname(vobh, &host, &global); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    quoted("hostname", host);
    end();
    quoted("storage dir", global);
    end();
    const char *mount = nullptr;
    // A failed lookup and a null directory both print the not-mounted marker.
    quoted("mount dir", map_get_mount_dir_pname(vobh, 1, 0, &mount) == TBS_ST_OK && mount != nullptr
                            ? mount
                            : "*** not mounted ***");
    end();
    (void)map_all_cache_action(vobh, 4, 0);
    if (!dump.contents) return TBS_ST_OK;

    heading("predefined directories");
    end();
    // Each well-known directory is listed only when its lookup succeeds with a nonzero dbid; a
    // failed lookup is not an error.
    for (const auto &[index, title] : {std::pair{2, "root nsdir element"}, std::pair{17, "lost+found nsdir element"}}) {
        tbs_dbid_t dir = 0;
        if (map_get_wk_obj(vobh, index, &dir) == TBS_ST_OK && dir != 0) {
            spacer();
            listed(dir, title);
            end();
        }
    }
    int mtype_count = 0;
    if (const tbs_status_t status = ob_get_num_mtypes(vobh, &mtype_count); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // Prints one object list per kind in the order given and stops at the first failure, whose
    // status each caller sends through the level.
    const auto lists = [&](std::initializer_list<int> kinds) -> tbs_status_t {
        for (const int kind : kinds) {
            if (const tbs_status_t status = object_list(vobh, static_cast<vob_mtype_t>(kind)); status != TBS_ST_OK) {
                return status;
            }
        }
        return TBS_ST_OK;
    };
    // Only kinds below the VOB's meta-type count are listed, in ascending order: with a count of
    // 30, 13 to 18, 20, 27 and 29 are listed and 43 and 44 are not.
    for (int m = 0; m < mtype_count; ++m) {
        if (!among(static_cast<vob_mtype_t>(m), {13, 14, 15, 16, 17, 18, 20, 27, 29, 43, 44})) continue;
        if (const tbs_status_t status = lists({m}); status != TBS_ST_OK) return level.fail(status, __LINE__);
    }
    // These three are listed in this order regardless of the count.
    if (const tbs_status_t status = lists({24, 12, 25}); status != TBS_ST_OK) return level.fail(status, __LINE__);
    // At feature level 7 and above the section ends after the association lists, so the lists
    // further down and the work table appear only on lower levels.
    if (feature_level >= 7) {
        if (const tbs_status_t status = lists({36, 37, 39, 38, 41, 35, 40}); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        tbs_status_t status = view_assocs(vobh, "activity-view assocations", "  activity",
                                          [&](ob_cursor_t **cursor, vob_pfl_view_assoc_t *batch, int *count) -> tbs_status_t {
                                              return pfl_view_get_all_activity_assocs(vobh, cursor, 8, batch, count);
                                          });
        if (status == TBS_ST_OK) {
            status = view_assocs(vobh, "stream-view assocations", "  stream",
                                 [&](ob_cursor_t **cursor, vob_pfl_view_assoc_t *batch, int *count) -> tbs_status_t {
                                     return pfl_view_get_all_stream_assocs(vobh, cursor, 8, batch, count);
                                 });
        }
        // The stream walk runs only after the activity walk succeeded, and a failure in either is
        // reported through the level.
        return status != TBS_ST_OK ? level.fail(status, __LINE__) : TBS_ST_OK;
    }
    if (const tbs_status_t status = lists({28, 30, 31, 34, 32, 33}); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    bool first = true;
    // The work-table heading is printed before the first item only; an empty table prints nothing.
    const tbs_status_t status = walk<vob_work_item_t, 8>(
        vobh,
        [&](ob_cursor_t **cursor, vob_work_item_t *batch, int *count) -> tbs_status_t {
            return ob_next_work(vobh, 0, nullptr, 0, cursor, 8, batch, count);
        },
        [&](const vob_work_item_t &item) -> tbs_status_t {
            if (first) {
                heading("work table");
                end();
                first = false;
            }
            upair("user", item.user);
            spacer();
            vob_mtype_t activity_mtype = 0;
            // The activity's meta type is read as a check only: if the read fails the walk ends
            // with that status and the item is not printed.
            if (const tbs_status_t read = map_obj_get_mtype(vobh, item.activity, &activity_mtype);
                read != TBS_ST_OK) {
                return read;
            }
            upair("activity", item.activity);
            spacer();
            pair("view uuid", uuid_text(item.view_uuid).c_str());
            end();
            return TBS_ST_OK;
        });
    return status != TBS_ST_OK ? level.fail(status, __LINE__) : TBS_ST_OK;
}

// --- Versions, directories, branches, elements, links, derived objects ---

tbs_status_t version_section(Dump &dump, vob_mtype_t mtype) {
    vob_vob_h_t vobh = dump.vobh;
    auto &level = dump.level;
    char buf[1024];
    if (const tbs_status_t status = ver_get_idstr(vobh, dump.dbid, sizeof buf, buf); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    quoted("idstr", buf);
    end();
    tbs_dbid_t branch = 0;
    if (const tbs_status_t status = map_ver_get_branch(vobh, dump.dbid, &branch); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    db_dbid_t element = 0;
    // The element comes straight from the database procedure on the branch, so a failure goes
    // through section_db_fail rather than level.fail.
    if (const db_status_t db_status = db_branch_get_elem(level.dbh(), branch, &element); db_status != DB_OK) {
        return section_db_fail(dump, db_status, __LINE__);
    }
    upair("elem", element);
    spacer();
    upair("branch", branch);
    ver_ckout_info_t checkout{};
    const tbs_status_t checked_out = ver_get_ckout_info(vobh, dump.dbid, &checkout);
    // A checkout record marks a checked-out version; TBS_ST_NOT_FOUND means a checked-in one and
    // prints the version number instead, and any other status fails the section.
    if (checked_out == TBS_ST_OK) {
        spacer();
        upair("pred ver", checkout.pred_version);
        spacer();
        upair("pred ver num", checkout.pred_ver_num);
        spacer();
        pair("reserved", checkout.reserved ? "TRUE" : "FALSE");
        end();
        view_triple("view", checkout.view_host, checkout.view_stg_path, uuid_text(checkout.view_uuid).c_str());
        end();
        // The checkout replica row appears only when it is nonzero.
        if (checkout.ckout_replica != 0) {
            upair("not branch mastered, checked out by replica dbid", checkout.ckout_replica);
            end();
        }
    } else if (checked_out == TBS_ST_NOT_FOUND) {
        vob_ver_num_t ver_num = 0;
        if (const db_status_t db_status = db_ver_get_ver_num(level.dbh(), dump.dbid, &ver_num); db_status != DB_OK) {
            return section_db_fail(dump, db_status, __LINE__);
        }
        spacer();
        upair("ver num", ver_num);
        spacer();
        int text_file = 0;
        // The line count is the stored size less one, or 0 for size 0: a stored size of 43 prints
        // 42. It needs a pc-line-count VOB, a plain or derived-object version, and an element that
        // reads as a text file; a zeroed fstat prints 0.
        if (map_is_pc_line_count(vobh) && (mtype == VOB_MTYPE_VERSION || mtype == VOB_MTYPE_DO_VERSION) &&
            elem_is_text_file(vobh, element, &text_file) == TBS_ST_OK && text_file) {
            u64_pair("line count", dump.fstat.size != 0 ? dump.fstat.size - 1 : 0);
        }
        end();
    } else {
        return level.fail(checked_out, __LINE__);
    }

    db_dbid_t container = 0;
    const db_status_t has_container = db_ver_get_container(level.dbh(), dump.dbid, &container);
    // No container (DB_NOT_FOUND) skips the whole container block; any other failure ends the
    // section.
    if (has_container != DB_NOT_FOUND) {
        if (has_container != DB_OK) return section_db_fail(dump, has_container, __LINE__);
        if (const db_status_t db_status = db_container_get_pname(level.dbh(), container, sizeof buf, buf);
            db_status != DB_OK) {
            return section_db_fail(dump, db_status, __LINE__);
        }
        upair("cont dbid", container);
        spacer();
        quoted("container", buf);
        end();
        // A missing source or cleartext container prints as an empty value; buf is reused for each
        // path in turn.
        tbs_status_t status = ver_get_container_pname(vobh, dump.dbid, 0, sizeof buf, buf);
        if (status == TBS_ST_NOT_FOUND) buf[0] = '\0';
        else if (status != TBS_ST_OK) return level.fail(status, __LINE__);
        quoted("source cont", buf);
        end();
        status = ver_get_data_pname(vobh, dump.dbid, nullptr, element, 0, sizeof buf, buf);
        if (status == TBS_ST_NOT_FOUND) buf[0] = '\0';
        else if (status != TBS_ST_OK) return level.fail(status, __LINE__);
        quoted("clrtxt cont", buf);
        end();
    }

    int labels = 0;
    tbs_status_t status = walk<tbs_dbid_t, 8>(
        vobh,
        [&](ob_cursor_t **cursor, tbs_dbid_t *batch, int *count) -> tbs_status_t {
            return ver_next_labels(vobh, dump.dbid, cursor, 8, batch, count);
        },
        [&](tbs_dbid_t label_type) -> tbs_status_t {
            // The first label brings the heading, and before every tenth label the line is ended
            // and indented: 25 labels print as 1 to 9 after the heading, then 10 to 19, then 20 to
            // 25.
            ++labels;
            if (labels == 1) heading("labels");
            if (labels % 10 == 0) {
                end();
                gap();
            }
            gap();
            char name[1024] = "";
            (void)map_obj_get_name(vobh, label_type, sizeof name, name);
            text(name);
            return TBS_ST_OK;
        });
    if (labels > 0) end();
    // Tasks follow only when the label walk succeeded, and either failure is reported through the
    // level.
    if (status == TBS_ST_OK) status = tasks(vobh, dump.dbid);
    return status != TBS_ST_OK ? level.fail(status, __LINE__) : TBS_ST_OK;
}

// Adds the directory listing and the derived objects made in the directory to the version section,
// both only with contents.
tbs_status_t dir_version_section(Dump &dump) {
    vob_vob_h_t vobh = dump.vobh;
    auto &level = dump.level;
    // The version part reports its own failure through the level, so its status is returned
    // unwrapped.
    if (const tbs_status_t status = version_section(dump, VOB_MTYPE_DIR_VERSION); status != TBS_ST_OK) return status;
    tbs_dbid_t element = 0;
    // The element is read even without contents, so a failure here fails the section either way;
    // the derived-object walk below is keyed by it.
    if (const tbs_status_t status = ver_get_elem(vobh, dump.dbid, &element); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    if (!dump.contents) return TBS_ST_OK;
    heading("directory entries");
    end();
    vob_nsdir_offset_t position = 0;
    // Entries come in batches of up to 40 with their names packed into 640 bytes; each batch
    // resumes from the offset of the last entry returned, and done ends the loop.
    for (int done = 0; !done;) {
        char names[640];
        tbs_dirent_t entries[40]{};
        int count = 0;
        if (const tbs_status_t status = nsdir_next_entries(vobh, dump.dbid, position, names, sizeof names, entries, 40,
                                                           &count, &done);
            status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        for (int i = 0; i < count; ++i) {
            spacer();
            listed(entries[i].object, entries[i].name);
            end();
        }
        // An empty batch breaks out, since resuming would ask again from the same position and
        // entries[count - 1] would index before the array.
        if (count == 0) break;
        position = entries[count - 1].offset;
    }
    heading("derived objects");
    end();
    const tbs_status_t status = walk<tbs_dbid_t, 8>(
        vobh,
        [&](ob_cursor_t **cursor, tbs_dbid_t *batch, int *count) -> tbs_status_t {
            return do_next_dos_in_dir(vobh, element, cursor, 8, batch, count);
        },
        [&](tbs_dbid_t object) -> tbs_status_t {
            tbs_dbid_t *dirs = nullptr;
            char **names = nullptr;
            int count = 0;
            if (const tbs_status_t read = do_get_names(vobh, object, STG_AREA_HEAP, &dirs, &names, &count);
                read != TBS_ST_OK) {
                return read;
            }
            // One name is used as is; with several, the one stored under this directory's element
            // is chosen; with none, or no match, an error is printed and the walk ends with
            // TBS_ST_FAILED.
            const char *name = count == 1 ? names[0] : nullptr;
            for (int i = 0; count > 1 && i < count && name == nullptr; ++i) {
                if (dirs[i] == element) name = names[i];
            }
            if (name == nullptr) {
                imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TEXT,
                           "Unable to determine name of derived object.\n");
                (void)do_free_name_info(vobh, dirs, names, count);
                return TBS_ST_FAILED;
            }
            char idstr[256];
            // If the id string cannot be read nothing is printed for the object, the names are
            // still freed, and the walk ends with that status.
            tbs_status_t read = do_get_idstr(vobh, object, sizeof idstr, idstr);
            if (read == TBS_ST_OK) {
                char extended[1024];
                spacer();
                // The row shows the object's name extended with its id string.
                listed(object, tbs_version_ext_pname(name, idstr, sizeof extended, extended));
                end();
            }
            (void)do_free_name_info(vobh, dirs, names, count);
            return read;
        });
    return status != TBS_ST_OK ? level.fail(status, __LINE__) : TBS_ST_OK;
}

// Prints the branch's element, path name and next version number; with contents, every version row
// and then the element's checkouts that sit on this branch.
tbs_status_t branch_section(Dump &dump) {
    vob_vob_h_t vobh = dump.vobh;
    auto &level = dump.level;
    db_dbid_t element = 0;
    if (const db_status_t db_status = db_branch_get_elem(level.dbh(), dump.dbid, &element); db_status != DB_OK) {
        return section_db_fail(dump, db_status, __LINE__);
    }
    char pname[1024];
    if (const tbs_status_t status = branch_get_pname(vobh, dump.dbid, sizeof pname, pname); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    vob_ver_num_t next = 0;
    if (const db_status_t db_status = db_branch_get_next_ver_num(level.dbh(), dump.dbid, &next); db_status != DB_OK) {
        return section_db_fail(dump, db_status, __LINE__);
    }
    upair("elem", element);
    spacer();
    quoted("pname", pname);
    spacer();
    upair("next ver num", next);
    end();
    if (!dump.contents) return TBS_ST_OK;
    heading("versions");
    end();
    // Versions come 32 at a time; a version-number read failure is reported with
    // map_db_report_error and ends the walk.
    tbs_status_t status = walk<tbs_dbid_t, 32>(
        vobh,
        [&](ob_cursor_t **cursor, tbs_dbid_t *batch, int *count) -> tbs_status_t {
            return branch_next_vers(vobh, dump.dbid, cursor, 32, batch, count);
        },
        [&](tbs_dbid_t version) -> tbs_status_t {
            vob_ver_num_t ver_num = 0;
            if (const db_status_t db_status = db_ver_get_ver_num(level.dbh(), version, &ver_num); db_status != DB_OK) {
                return map_db_report_error(vobh, db_status);
            }
            shape(OBJ_MSG_DUMP_VERSION_ROW, static_cast<unsigned>(ver_num), version);
            return TBS_ST_OK;
        });
    // The checkout walk runs only when every version row was printed.
    if (status == TBS_ST_OK) {
        status = walk<ver_ckout_info_t, 4>(
            vobh,
            [&](ob_cursor_t **cursor, ver_ckout_info_t *batch, int *count) -> tbs_status_t {
                return elem_next_ckouts(vobh, element, cursor, 4, batch, count);
            },
            [&](const ver_ckout_info_t &checkout) -> tbs_status_t {
                // Checkouts are read for the whole element, 4 at a time, and only those on this
                // branch are printed.
                if (checkout.branch == dump.dbid) {
                    shape(OBJ_MSG_DUMP_CKOUT_ROW, checkout.version);
                    end();
                }
                return TBS_ST_OK;
            });
    }
    return status != TBS_ST_OK ? level.fail(status, __LINE__) : TBS_ST_OK;
}

// Depth-first and pre-order: a branch is printed before its sub-branches, each subtree is finished
// before the next sibling, and a branch whose path name cannot be read returns that status.
tbs_status_t branch_tree(vob_vob_h_t vobh, tbs_dbid_t branch) {
    char pname[1024];
    if (const tbs_status_t status = branch_get_pname(vobh, branch, sizeof pname, pname); status != TBS_ST_OK) {
        return status;
    }
    spacer();
    listed(branch, pname);
    end();
    return walk<tbs_dbid_t, 8>(
        vobh,
        [&](ob_cursor_t **cursor, tbs_dbid_t *batch, int *count) -> tbs_status_t {
            return branch_next_sub_branches(vobh, branch, cursor, 8, batch, count);
        },
        [&](tbs_dbid_t sub) -> tbs_status_t { return branch_tree(vobh, sub); });
}

// Prints the element's pools, its crde when set, and with contents the branch tree from the main
// branch.
tbs_status_t element_section(Dump &dump) {
    vob_vob_h_t vobh = dump.vobh;
    auto &level = dump.level;
    // Pools are read for kinds 1, 3 and 2 in that order, all on one line; kind 2 is omitted when
    // its pool is 0, but a failed read of any kind ends the section.
    for (const int kind : {1, 3, 2}) {
        tbs_dbid_t pool = 0;
        if (const tbs_status_t status = elem_get_pool(vobh, dump.dbid, kind, &pool); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        if (kind == 2 && pool == 0) continue;
        upair(utl_poolkind_to_str(kind), pool);
        spacer();
    }
    end();
    tbs_dbid_t crde = 0;
    if (const tbs_status_t status = elem_get_crde(vobh, dump.dbid, &crde); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // The crde line appears only for a nonzero crde.
    if (crde != 0) {
        upair("crde", crde);
        end();
    }
    if (!dump.contents) return TBS_ST_OK;
    heading("branches");
    end();
    tbs_dbid_t main_branch = 0;
    tbs_status_t status = elem_get_main_branch(vobh, dump.dbid, &main_branch);
    // The tree is walked only when the main branch is found; either failure is reported through
    // the level.
    if (status == TBS_ST_OK) status = branch_tree(vobh, main_branch);
    return status != TBS_ST_OK ? level.fail(status, __LINE__) : TBS_ST_OK;
}

// The link text is read straight from the database into a 1024-byte buffer and printed quoted.
tbs_status_t slink_section(Dump &dump) {
    char text[1024];
    if (const db_status_t db_status = db_slink_get_text(dump.level.dbh(), dump.dbid, sizeof text, text);
        db_status != DB_OK) {
        return section_db_fail(dump, db_status, __LINE__);
    }
    quoted("text", text);
    end();
    return TBS_ST_OK;
}

// Prints a derived object's names, storage location, config record and the two hashes taken from
// its config record.
tbs_status_t do_section(Dump &dump, vob_mtype_t mtype) {
    vob_vob_h_t vobh = dump.vobh;
    auto &level = dump.level;
    char idstr[256];
    if (const tbs_status_t status = do_get_idstr(vobh, dump.dbid, sizeof idstr, idstr); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    db_dbid_t *dirs = nullptr;
    ks_char_ptr_t *names = nullptr;
    int count = 0;
    tbs_boolean_t shared = 0;
    db_dbid_t location = 0;
    db_dbid_t pool = 0;
    db_dbid_t config_record = 0;
    // db_do_get_info fills the name arrays, which are released below with db_do_free_info whatever
    // happens in between.
    if (const db_status_t db_status = db_do_get_info(level.dbh(), dump.dbid, &dirs, &names, &count, &shared,
                                                     &location, &pool, &config_record);
        db_status != DB_OK) {
        return section_db_fail(dump, db_status, __LINE__);
    }
    uint32_t pdep_hash = 0;
    uint32_t script_hash = 0;
    tbs_dbid_t crh = 0;
    // Without a config-record handle (crh 0) both hashes stay 0 and print as 0.
    tbs_status_t status = do_get_crh(vobh, dump.dbid, &crh);
    if (status == TBS_ST_OK && crh != 0) {
        status = cr_get_cr_info(vobh, crh, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &pdep_hash,
                                &script_hash, nullptr, nullptr);
    }
    if (status == TBS_ST_OK) {
        // Each name row repeats the same id string; rows are printed only when the hash read
        // succeeded.
        for (int i = 0; i < count; ++i) {
            upair("nsdir_elem", dirs[i]);
            spacer();
            quoted("name", names[i]);
            spacer();
            quoted("idstr", idstr);
            end();
        }
    }
    (void)db_do_free_info(level.dbh(), dirs, names, count);
    // The arrays are freed before this check, so a failing hash read does not leave them
    // allocated.
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    // A shared location is a container, printed with its pool; an unshared nonzero location is
    // read as a view; location 0 prints neither.
    if (location != 0 && shared) {
        char buf[1024];
        if (const db_status_t db_status = db_container_get_pname(level.dbh(), location, sizeof buf, buf);
            db_status != DB_OK) {
            return section_db_fail(dump, db_status, __LINE__);
        }
        upair("pool", pool);
        spacer();
        upair("cont dbid", location);
        end();
        quoted("container", buf);
        end();
        // The DO container path is read only for plain derived objects, not for derived-object
        // versions; a missing one prints empty.
        if (mtype == VOB_MTYPE_DERIVED_OBJECT) {
            status = do_get_data(vobh, dump.dbid, 0, sizeof buf, buf);
            if (status == TBS_ST_NOT_FOUND) buf[0] = '\0';
            else if (status != TBS_ST_OK) return level.fail(status, __LINE__);
            quoted("DO cont", buf);
            end();
        }
    } else if (location != 0) {
        tbs_uuid_t uuid{};
        char host[256];
        char path[1024];
        if (const db_status_t db_status = db_view_get(level.dbh(), location, &uuid, sizeof host, host, sizeof path, path);
            db_status != DB_OK) {
            return section_db_fail(dump, db_status, __LINE__);
        }
        view_triple("view", host, path, uuid_text(uuid).c_str());
        end();
    }
    upair("config rec", config_record);
    end();
    char line[96];
    // The hashes are widened to unsigned long to match %lu.
    std::snprintf(line, sizeof line, "Predefined dependency hash=%lu\n", static_cast<unsigned long>(pdep_hash));
    text(line);
    std::snprintf(line, sizeof line, "Build script hash=%lu\n", static_cast<unsigned long>(script_hash));
    text(line);
    return TBS_ST_OK;
}

// The section of the meta type (none for hyperlinks, states and roles).
tbs_status_t section(Dump &dump) {
    vob_vob_h_t vobh = dump.vobh;
    const tbs_dbid_t dbid = dump.dbid;
    const auto other = [&](tbs_status_t status) -> tbs_status_t {
        return status != TBS_ST_OK ? dump.level.fail(status, __LINE__) : TBS_ST_OK;
    };
    switch (static_cast<int>(dump.mtype)) {
    case VOB_MTYPE_VOB:
        return vob_section(dump);
    case VOB_MTYPE_DIR_ELEM:
    case VOB_MTYPE_FILE_ELEM:
        return element_section(dump);
    case VOB_MTYPE_DIR_VERSION:
        return dir_version_section(dump);
    case VOB_MTYPE_DO_VERSION:
        // A derived-object version gets the version section first, then the derived-object
        // section, and stops if the first fails.
        if (const tbs_status_t status = version_section(dump, dump.mtype); status != TBS_ST_OK) return status;
        return do_section(dump, dump.mtype);
    case VOB_MTYPE_SYMLINK:
        return slink_section(dump);
    case VOB_MTYPE_VERSION:
        return version_section(dump, dump.mtype);
    case VOB_MTYPE_DERIVED_OBJECT:
        return do_section(dump, dump.mtype);
    case VOB_MTYPE_HLINK:
    case VOB_MTYPE_STATE:
    case VOB_MTYPE_ROLE:
        // Hyperlinks, states and roles have no section of their own; a hyperlink's arrows are
        // printed later by obj_dump.
        return TBS_ST_OK;
    case VOB_MTYPE_BRANCH:
        return branch_section(dump);
    case VOB_MTYPE_POOL:
        return other(pool_section(vobh, dbid));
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
    case VOB_MTYPE_ROLEMAP:
        return other(type_section(vobh, dbid, dump.mtype, dump.contents));
    case VOB_MTYPE_REPLICA:
        return other(replica_section(vobh, dbid));
    case VOB_MTYPE_ACTIVITY:
    case 42:
        return other(activity_section(vobh, dbid));
    case VOB_MTYPE_USER:
        return other(user_section(vobh, dbid));
    case VOB_MTYPE_CHECKPOINT:
        return other(checkpoint_section(vobh, dbid));
    case VOB_MTYPE_DOMAIN:
        return other(domain_section(vobh, dbid));
    case VOB_MTYPE_COMPONENT:
        return other(component_section(vobh, dbid));
    case VOB_MTYPE_FOLDER:
        return other(folder_section(vobh, dbid));
    case VOB_MTYPE_PROJECT:
        return other(project_section(vobh, dbid));
    case VOB_MTYPE_CSET_ACTIVITY:
        return other(cset_activity_section(vobh, dbid));
    case VOB_MTYPE_STREAM:
        return other(stream_section(vobh, dbid));
    case VOB_MTYPE_TIMELINE:
        return other(timeline_section(vobh, dbid));
    case VOB_MTYPE_BASELINE:
        return other(baseline_section(vobh, dbid));
    default:
        // An unknown meta type raises an internal error and fails the level with it.
        return dump.level.fail(vob_read::internal_error(kVob, __LINE__), __LINE__);
    }
}

// The hyperlink's arrow here and, for a hyperlink between VOBs, in the other VOB.
tbs_status_t obj_hlink_dump(vob_vob_h_t vobh, tbs_dbid_t dbid) {
    constexpr const char *routine = "obj_hlink_dump";
    vob_read::trace_called(kObj, routine);
    vob_read::Level level(vobh, kObj, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    tbs_oid_t hlink_oid{};
    if (const tbs_status_t status = map_obj_get_oid(vobh, dbid, &hlink_oid); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    db_dbid_t handle = 0;
    if (const db_status_t db_status = db_hlink_find_arrow(level.dbh(), &hlink_oid, &handle); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    hlink_arrow_t arrow{};
    if (const tbs_status_t status = hlink_hlinkh_get_arrow(vobh, handle, &arrow); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    const tbs_oid_t *other = nullptr;
    // The other VOB is the from side if it differs from the hyperlink's VOB and is not null,
    // otherwise the to side under the same test; when neither qualifies the link is local.
    if (!tbs_oid_eq(&arrow.from_vob, &arrow.hlink_vob) && !tbs_oid_eq(&arrow.from_vob, &TBS_OID_NULL)) {
        other = &arrow.from_vob;
    } else if (!tbs_oid_eq(&arrow.to_vob, &arrow.hlink_vob) && !tbs_oid_eq(&arrow.to_vob, &TBS_OID_NULL)) {
        other = &arrow.to_vob;
    }
    // The "arrow in vob" title is printed only for a cross-VOB link, so a local link shows its
    // arrow untitled.
    if (other != nullptr) print_line("arrow in vob %s:\n", oid_text(arrow.hlink_vob).c_str());
    arrow_block(arrow);
    if (other == nullptr) return level.end();
    // The other VOB's oid is copied and this level ended before the other VOB's level starts.
    const tbs_oid_t other_vob = *other;
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
    vob_vob_h_t other_vobh = nullptr;
    if (const tbs_status_t status = map_vob_oid_to_vobh(&other_vob, &other_vobh, nullptr); status != TBS_ST_OK) {
        return status;
    }
    vob_read::Level there(other_vobh, kObj, routine);
    if (const tbs_status_t status = there.start(); status != TBS_ST_OK) return status;
    const db_status_t found = db_hlink_find_arrow(there.dbh(), &hlink_oid, &handle);
    // If the other VOB holds no arrow for this hyperlink oid, nothing more is printed and the call
    // returns the status of ending that level.
    if (found == DB_NOT_FOUND) return there.end();
    if (found != DB_OK) return there.fail_db(found, __LINE__);
    hlink_arrow_t far{};
    if (const tbs_status_t status = hlink_hlinkh_get_arrow(other_vobh, handle, &far); status != TBS_ST_OK) {
        return there.fail(status, __LINE__);
    }
    print_line("arrow in vob %s:\n", oid_text(other_vob).c_str());
    arrow_block(far);
    return there.end();
}

// Attribute types and values come in batches of up to 8 through a cursor, as in tasks, with values
// requested in STG_AREA_HEAP; the heading is printed once, before the first attribute.
tbs_status_t attributes(vob_vob_h_t vobh, tbs_dbid_t dbid) {
    ob_cursor_t *cursor = nullptr;
    bool first = true;
    do {
        tbs_dbid_t types[8]{};
        vob_value_t values[8]{};
        int count = 0;
        if (const tbs_status_t status = obj_next_attrs(vobh, dbid, &cursor, 8, STG_AREA_HEAP, types, values, &count);
            status != TBS_ST_OK) {
            (void)ob_cursor_close(vobh, &cursor);
            return status;
        }
        tbs_status_t status = TBS_ST_OK;
        for (int i = 0; i < count; ++i) {
            if (first) {
                heading("attributes");
                end();
                first = false;
            }
            char name[1024] = "";
            char *value = nullptr;
            // Once a name or value conversion fails, later rows of the batch are not printed, yet
            // every value is still freed; the cursor is then closed and the failure returned.
            if (status == TBS_ST_OK) status = map_obj_get_name(vobh, types[i], sizeof name, name);
            if (status == TBS_ST_OK) status = val_value_to_str(&values[i], 1, STG_AREA_HEAP, &value);
            if (status == TBS_ST_OK) shape(OBJ_MSG_DUMP_ATTR_ROW, name, value);
            (void)val_free_value(&values[i]);
            stg_free(value);
        }
        if (status != TBS_ST_OK) {
            (void)ob_cursor_close(vobh, &cursor);
            return status;
        }
    } while (cursor != nullptr);
    return TBS_ST_OK;
}

// Lists the object's hyperlinks in direction 1, under "hyperlinks from object", before those in
// direction 0, each direction with its own heading shown only when it has a link.
tbs_status_t hyperlinks(vob_vob_h_t vobh, tbs_dbid_t dbid) {
    for (const int direction : {1, 0}) {
        bool first = true;
        const tbs_status_t status = walk<tbs_dbid_t, 8>(
            vobh,
            [&](ob_cursor_t **cursor, tbs_dbid_t *batch, int *count) -> tbs_status_t {
                return obj_next_hlinks(vobh, dbid, 0, direction, cursor, 8, batch, count);
            },
            [&](tbs_dbid_t handle) -> tbs_status_t {
                if (first) {
                    heading(direction == 1 ? "hyperlinks from object" : "hyperlinks to object");
                    end();
                    first = false;
                }
                hlink_arrow_t arrow{};
                if (const tbs_status_t read = hlink_hlinkh_get_arrow(vobh, handle, &arrow); read != TBS_ST_OK) {
                    return read;
                }
                arrow_block(arrow);
                return TBS_ST_OK;
            });
        if (status != TBS_ST_OK) return status;
    }
    return TBS_ST_OK;
}

}  // namespace

// Prints the header and the meta-type section, attributes and hyperlinks inside one read level,
// then after ending it the hyperlink arrows and the reference count. Optional header reads resync
// the level on failure and go on; required ones fail the level and return.
extern "C" tbs_status_t obj_dump(vob_vob_h_t vobh, tbs_dbid_t dbid, int contents) {
    constexpr const char *routine = "obj_dump";
    vob_read::trace_called(kObj, routine);
    vob_read::Level level(vobh, kObj, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    tbs_oid_t oid{};
    if (const db_status_t db_status = db_obj_get_oid(level.dbh(), dbid, &oid); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    pair("oid", oid_text(oid).c_str());
    spacer();
    shape(OBJ_MSG_DUMP_DBID, "dbid", dbid, dbid);
    end();

    // mtype is filled by the next read; fstat starts zeroed and is overwritten only for
    // file-system kinds, which the version section's line count relies on.
    Dump dump{vobh, dbid, contents, 0, level, {}};
    if (const tbs_status_t status = map_obj_get_mtype(vobh, dbid, &dump.mtype); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    const vob_mtype_t mtype = dump.mtype;
    pair("mtype", utl_mtype_to_str(mtype));
    spacer();
    // Name and type are optional: a failed read is skipped after resync restarts the level, and
    // only a failed restart ends the dump.
    if (named_kind(mtype)) {
        char name[1024] = "";
        if (map_obj_get_name(vobh, dbid, sizeof name, name) == TBS_ST_OK) {
            quoted("name", name);
            spacer();
        } else if (const tbs_status_t status = resync(level); status != TBS_ST_OK) {
            return status;
        }
    }
    if (typed_kind(mtype)) {
        tbs_dbid_t type = 0;
        if (map_obj_get_type(vobh, dbid, &type) == TBS_ST_OK) {
            upair("type", type);
        } else if (const tbs_status_t status = resync(level); status != TBS_ST_OK) {
            return status;
        }
    }
    end();

    // Both the stored and the returned file status are printed for these kinds, each skipped with
    // a resync when unreadable; the stored one is kept in dump.fstat.
    if (fs_kind(mtype)) {
        if (map_obj_get_fstat_db(vobh, dbid, &dump.fstat) == TBS_ST_OK) {
            print_fstat_block("stored fstat", dump.fstat);
        } else if (const tbs_status_t status = resync(level); status != TBS_ST_OK) {
            return status;
        }
        tbs_fstat_db_t returned{};
        if (obj_get_fstat_db(vobh, dbid, 0, &returned) == TBS_ST_OK) {
            print_fstat_block("returned fstat", returned);
        } else if (const tbs_status_t status = resync(level); status != TBS_ST_OK) {
            return status;
        }
    } else if (owner_kind(mtype)) {
        tbs_fstat_db_t stored{};
        if (map_obj_get_fstat_db(vobh, dbid, &stored) == TBS_ST_OK) {
            pair("usid", sid_text(stored.owner).c_str());
            spacer();
            pair("gsid", sid_text(stored.group).c_str());
            end();
        } else if (const tbs_status_t status = resync(level); status != TBS_ST_OK) {
            return status;
        }
    }

    int feature_level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &feature_level); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // The rolemap is shown only at feature level 8 and above for rolemap kinds; a failed read
    // there fails the dump.
    if (feature_level >= 8 && rolemap_kind(mtype)) {
        tbs_dbid_t rolemap = 0;
        if (const tbs_status_t status = obj_get_rolemap(vobh, dbid, 0, 1, 0, &rolemap); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        upair("rolemap dbid", rolemap);
        end();
    }
    tbs_dbid_t master = 0;
    if (const tbs_status_t status = obj_get_master(vobh, dbid, 1, &master); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    upair("master replica dbid", master);
    end();
    // A zero master from the first query is followed by a second query, with 0 in place of 1,
    // printed as the defaulted master.
    if (master == 0) {
        if (const tbs_status_t status = obj_get_master(vobh, dbid, 0, &master); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        upair("master replica dbid (defaulted)", master);
        end();
    }
    // flags_line opens its own level while the main one is still open; its failure is reported
    // through the main level too.
    if (const tbs_status_t status = flags_line(vobh, dbid); status != TBS_ST_OK) return level.fail(status, __LINE__);
    int obsolete = 0;
    if (const tbs_status_t status = obj_get_obsolete(vobh, dbid, &obsolete); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // The obsolete line is apart from the flags line and appears only when the object is obsolete.
    if (obsolete) {
        pair("obsolete", "TRUE");
        end();
    }

    // The section has already reported any failure through the level, so its status is returned as
    // is.
    if (const tbs_status_t status = section(dump); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = attributes(vobh, dbid); status != TBS_ST_OK) return level.fail(status, __LINE__);
    if (const tbs_status_t status = hyperlinks(vobh, dbid); status != TBS_ST_OK) return level.fail(status, __LINE__);
    // The main level ends here; the hyperlink dump and the reference count below run outside it.
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;

    if (mtype == VOB_MTYPE_HLINK) {
        if (const tbs_status_t status = obj_hlink_dump(vobh, dbid); status != TBS_ST_OK) return status;
    }
    if (counted_kind(mtype)) {
        int ref_count = 0;
        // The reference count is printed only when it can be read; a failure is silent and the
        // dump still succeeds.
        if (do_get_ref(vobh, dbid, &ref_count) == TBS_ST_OK) {
            signed_pair("ref count", ref_count);
            end();
        }
    }
    return TBS_ST_OK;
}
