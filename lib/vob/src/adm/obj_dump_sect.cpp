// The object dump's sections of types, policies and role maps, replicas, pools, domains,
// users, activities, checkpoints and the process-layer objects.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "dbwirelib/db_policy_procs.h"
#include "dbwirelib/db_type_procs.h"
#include "kssvclib/date.h"
#include "obj_dump_out.h"
#include "vobstorlib/act.h"
#include "vobstorlib/act_cset.h"
#include "vobstorlib/act_timeline.h"
#include "vobstorlib/actype.h"
#include "vobstorlib/chkpnt.h"
#include "vobstorlib/domain.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/pfl_activity.h"
#include "vobstorlib/pfl_baseline.h"
#include "vobstorlib/pfl_component.h"
#include "vobstorlib/pfl_folder.h"
#include "vobstorlib/pfl_project.h"
#include "vobstorlib/pfl_stream.h"
#include "vobstorlib/pfl_timeline.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/replica.h"
#include "vobstorlib/type.h"
#include "vobstorlib/user.h"

namespace objdump {

namespace {

// Supplies the capitalised words that the stream and folder sections print for their "has
// children" flag.
const char *truth(bool value) { return value ? "TRUE" : "FALSE"; }

// A read the type section makes on the database: a failure is reported, logged as an
// internal error, and the level aborted.
tbs_status_t type_db_fail(vob_read::Level &level, db_status_t db_status, int line) {
    // fail_db runs first, so the level records the database status and aborts. The same line is
    // then reported again under the "vob" module. The status from fail_db is the one the caller
    // gets back.
    const tbs_status_t status = level.fail_db(db_status, line);
    (void)vob_read::internal_error(kVob, line);
    return status;
}

// The role maps attached to a policy, a batch of 8 per read transaction.
tbs_status_t obj_policy_dump(vob_vob_h_t vobh, tbs_dbid_t policy) {
    // Each pass of the loop opens its own read level, fetches up to 8 role maps, ends the level
    // and only then prints, so no output is written while a transaction is open. The database
    // cursor survives from one level to the next. The heading appears once, before the first role
    // map of the first non-empty batch.
    constexpr const char *routine = "obj_policy_dump";
    vob_read::trace_called(kObj, routine);
    // A zero cursor starts the fetch from the beginning. After each call, a nonzero value means
    // more batches may follow.
    db_rcursor_h_t cursor = 0;
    bool first = true;
    for (;;) {
        vob_read::Level level(vobh, kObj, routine);
        if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
        db_dbid_t rolemaps[8]{};
        int count = 0;
        if (const db_status_t db_status = db_policy_get_rolemaps(level.dbh(), policy, &cursor, 8, rolemaps, &count);
            db_status != DB_OK) {
            // On a failed fetch, the cursor is closed while the level's handle is still usable,
            // and then the level is failed with this line number.
            if (cursor != 0) (void)db_cursor_close(level.dbh(), &cursor);
            return level.fail_db(db_status, __LINE__);
        }
        // A batch of none ends the walk even when the server kept its cursor.
        if (count == 0 && cursor != 0) (void)db_cursor_close(level.dbh(), &cursor);
        // A failed end returns at once, so the batch just fetched is never printed.
        if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
        for (int i = 0; i < count; ++i) {
            if (first) {
                heading("rolemaps attached to this policy");
                end();
                first = false;
            }
            upair("rolemap dbid", rolemaps[i]);
            end();
        }
        // Example: batches of 8, 8 and 3 take three passes, and after the third the cursor comes
        // back as zero and the walk stops. A batch of 0 also stops it, and its cursor was already
        // closed above.
        if (cursor == 0 || count == 0) return TBS_ST_OK;
    }
}

// The role map's policy and ACL object and, with contents, the objects it protects, a batch
// of 32 per read transaction.
tbs_status_t obj_rolemap_dump(vob_vob_h_t vobh, tbs_dbid_t rolemap, int contents) {
    // Works in two phases. One read level fetches the policy and the ACL object, and they are
    // printed once it ends. With contents, a loop then pages through the protected objects, 32 per
    // level, in the same way obj_policy_dump pages role maps.
    constexpr const char *routine = "obj_rolemap_dump";
    vob_read::trace_called(kObj, routine);
    db_rolemap_info_t info{};
    db_dbid_t eacl = 0;
    {
        vob_read::Level level(vobh, kObj, routine);
        if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
        db_rcursor_h_t cursor = 0;
        if (const db_status_t db_status = db_rolemap_get_info(level.dbh(), rolemap, &cursor, &info, 0);
            db_status != DB_OK) {
            return level.fail_db(db_status, __LINE__);
        }
        db_rolemap_free_data(level.dbh(), &info);
        // The cursor left by the info read is closed inside the same level. A failed close fails
        // the level just as a failed read does.
        if (cursor != 0) {
            if (const db_status_t db_status = db_cursor_close(level.dbh(), &cursor); db_status != DB_OK) {
                return level.fail_db(db_status, __LINE__);
            }
        }
        // The walk below starts from the ACL object dbid read here, not from the role map's own
        // dbid.
        if (const db_status_t db_status = db_rolemap_get_eacl(level.dbh(), rolemap, &eacl); db_status != DB_OK) {
            return level.fail_db(db_status, __LINE__);
        }
        if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
    }
    upair("policy dbid", info.policy);
    end();
    upair("eacl dbid", eacl);
    end();
    // Without contents, the section ends after the policy and eacl lines.
    if (!contents) return TBS_ST_OK;
    db_rcursor_h_t cursor = 0;
    bool first = true;
    for (;;) {
        vob_read::Level level(vobh, kObj, routine);
        if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
        db_dbid_t objects[32]{};
        int count = 0;
        // The objects are fetched by eacl, with a fixed 0 argument, 32 at a time. The same cursor
        // carries over between read levels.
        if (const db_status_t db_status = db_rolemap_next_objs(level.dbh(), eacl, 0, &cursor, 32, objects, &count);
            db_status != DB_OK) {
            if (cursor != 0) (void)db_cursor_close(level.dbh(), &cursor);
            return level.fail_db(db_status, __LINE__);
        }
        // Each object's label is built inside the level, because the type lookup can fail and must
        // fail the level. The printing waits until after level.end.
        std::string keys[32];
        for (int i = 0; i < count; ++i) {
            vob_mtype_t mtype = 0;
            if (const tbs_status_t status = map_obj_get_mtype(vobh, objects[i], &mtype); status != TBS_ST_OK) {
                if (cursor != 0) (void)db_cursor_close(level.dbh(), &cursor);
                return level.fail(status, __LINE__);
            }
            // Example: an object whose type string is "branch" gets the key "branch dbid".
            keys[i] = std::string(utl_mtype_to_str(mtype)) + " dbid";
            // A label of 1024 bytes or more is rejected as too long and fails the level.
            if (keys[i].size() >= 1024) return level.fail(vob_read::too_long(kObj, __LINE__), __LINE__);
        }
        if (count == 0 && cursor != 0) (void)db_cursor_close(level.dbh(), &cursor);
        if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
        for (int i = 0; i < count; ++i) {
            if (first) {
                heading("objects protected by this rolemap");
                end();
                first = false;
            }
            upair(keys[i].c_str(), objects[i]);
            end();
        }
        // The walk stops on the same two conditions as the policy walk: no cursor left, or an
        // empty batch.
        if (cursor == 0 || count == 0) return TBS_ST_OK;
    }
}

// The users a role map assigns to role on the activity, each as number and gap.
tbs_status_t role_users(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t role) {
    // act_get_role_map allocates the users in the heap area. They go back through
    // act_free_role_map, and its status becomes this function's result once every user is printed.
    tbs_dbid_t *users = nullptr;
    int count = 0;
    if (const tbs_status_t status = act_get_role_map(vobh, activity, role, STG_AREA_HEAP, &users, &count);
        status != TBS_ST_OK) {
        return status;
    }
    // Users are printed on the caller's current line, each followed by a gap. The caller writes
    // the line end.
    for (int i = 0; i < count; ++i) {
        number(users[i]);
        gap();
    }
    return act_free_role_map(vobh, users, count);
}

// Timeline entries by kind (kind 3 named by third), the date after them.
void timeline_entries(const vob_timeline_t *entries, u_int count, const char *third) {
    for (u_int i = 0; i < count; ++i) {
        const vob_timeline_t &entry = entries[i];
        static constexpr const char *kNames[] = {"Foundation hlink", "Integration hlink"};
        // Kinds 1 and 2 index kNames by kind minus one. Example: kind 2 prints "Integration hlink"
        // with its dbid.
        if (entry.kind == 1 || entry.kind == 2) {
            upair(kNames[entry.kind - 1], entry.dbid);
            spacer();
        } else if (entry.kind == 3) {
            upair(third, entry.dbid);
            spacer();
        } else {
            signed_pair("Unknown", static_cast<int>(entry.kind));
            spacer();
            upair(" ", entry.dbid);
            gap();
        }
        // Every entry, whatever its kind, finishes its line with its time as a short date under an
        // empty key.
        pair("", short_date(entry.time).c_str());
        end();
    }
}

// A change-set list; "(checkouts follow)" stands before the entry at index mod_count.
void cset_list(const vob_timeline_t *entries, u_int count, u_int mod_count) {
    // An empty list prints nothing, not even its heading.
    if (count == 0) return;
    heading("Activity change set list");
    end();
    for (u_int i = 0; i < count; ++i) {
        const vob_timeline_t &entry = entries[i];
        // The marker goes in just before index mod_count. Example: count 5 and mod_count 3 print
        // indexes 0 to 2, then the marker, then 3 and 4. When mod_count is count or more, the
        // marker never appears.
        if (i == mod_count) {
            spacer();
            heading("(checkouts follow)");
            end();
        }
        spacer();
        signed_pair("index", static_cast<int>(i));
        spacer();
        // Kind 1 prints as an added version arrow and kind 2 as a removed one. Any other kind
        // prints its number and the dbid, with an extra spacer in front.
        if (entry.kind == 1) {
            upair("Add version arrow", entry.dbid);
        } else if (entry.kind == 2) {
            upair("Remove version arrow", entry.dbid);
        } else {
            spacer();
            signed_pair("Unknown kind", static_cast<int>(entry.kind));
            spacer();
            upair("dbid", entry.dbid);
        }
        spacer();
        // In change-set entries, the time field is printed as the crde_oid_hash value, cast to
        // int, and not as a date.
        signed_pair("crde_oid_hash", static_cast<int>(entry.time));
        end();
    }
}

// The mod-count list of a checkpoint or baseline.
tbs_status_t modcount_list(vob_vob_h_t vobh, const vob_checkpoint_cset_list_t *entries, u_int count) {
    for (u_int i = 0; i < count; ++i) {
        // The heading is printed only when at least one entry exists.
        if (i == 0) {
            heading("modcnt - change set list");
            end();
        }
        int exists = 0;
        // Each activity is checked for existence before its name is read. A failed check stops the
        // list with that status, and the lines already written stay in the output.
        if (const tbs_status_t status = obj_exists(vobh, entries[i].activity, &exists); status != TBS_ST_OK) {
            return status;
        }
        if (!exists) {
            upair("deleted activity dbid", entries[i].activity);
        } else {
            signed_pair("mod cnt", static_cast<int>(entries[i].modcnt));
            spacer();
            listed(entries[i].activity, name_or_unknown(vobh, entries[i].activity).c_str());
        }
        end();
    }
    return TBS_ST_OK;
}

// The process variables of the object, one per call.
tbs_status_t process_vars(vob_vob_h_t vobh, tbs_dbid_t dbid) {
    // The feature level chooses between two families of routines, act_ and obj_, for both
    // iterating and freeing. Any level below 7 uses the act_ pair, set in legacy below.
    int feature_level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &feature_level); status != TBS_ST_OK) return status;
    vob_mtype_t mtype = 0;
    // A failed type lookup ends the call before any variable is read.
    if (const tbs_status_t status = map_obj_get_mtype(vobh, dbid, &mtype); status != TBS_ST_OK) return status;
    const bool legacy = feature_level < 7;
    ob_cursor_t *cursor = nullptr;
    bool first = true;
    // The do-while makes the first call with a null cursor, which starts the walk. It keeps going
    // as long as the routine leaves a cursor behind.
    do {
        char *name = nullptr;
        char *value = nullptr;
        const tbs_status_t status = legacy
                                        ? act_next_process_var(vobh, dbid, &cursor, STG_AREA_HEAP, &name, &value)
                                        : obj_next_process_var(vobh, dbid, &cursor, STG_AREA_HEAP, &name, &value);
        if (status != TBS_ST_OK) {
            (void)ob_cursor_close(vobh, &cursor);
            return status;
        }
        // A null cursor together with a null name means the call returned no variable. Nothing is
        // printed for it, and this also covers an object without variables.
        if (cursor == nullptr && name == nullptr) break;
        if (first) {
            heading("Process variables");
            end();
            first = false;
        }
        pair("name", name);
        spacer();
        pair("value", value);
        end();
        // Each name and value is released by the free routine of the same family that returned
        // them, after both are printed.
        if (legacy) {
            (void)act_free_next_process_var(vobh, name, value);
        } else {
            (void)obj_free_next_process_var(vobh, name, value);
        }
    } while (cursor != nullptr);
    return TBS_ST_OK;
}

}  // namespace

// The first block reads the occurs value, the instance type and the manager name in one read
// level, and prints them after the level ends. Each of these lines appears only when its value is
// nonzero or non-empty. Then come the supertype, the attribute types and the mastership kind, and
// finally a part chosen by mtype.
tbs_status_t type_section(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_mtype_t mtype, int contents) {
    {
        vob_read::Level level(vobh, kObj, "obj_dump");
        if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
        vob_occurs_t occurs = 0;
        vob_mtype_t instance = 0;
        // The buffer size is passed to the read, so the manager name is bounded by these 256
        // bytes.
        char manager[256] = "";
        if (const db_status_t db_status =
                db_type_get_info(level.dbh(), dbid, &occurs, &instance, sizeof manager, manager);
            db_status != DB_OK) {
            // Failures here go through type_db_fail, so they are also logged as internal errors
            // under "vob".
            return type_db_fail(level, db_status, __LINE__);
        }
        if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
        if (occurs != 0) {
            pair("occurs", utl_occurs_to_str(static_cast<int>(occurs)));
            end();
        }
        if (instance != 0) {
            pair("instance mtype", utl_mtype_to_str(instance));
            end();
        }
        if (manager[0] != '\0') {
            quoted("manager name", manager);
            end();
        }
    }
    tbs_dbid_t supertype = 0;
    if (const tbs_status_t status = type_get_supertype(vobh, dbid, &supertype); status != TBS_ST_OK) return status;
    // A zero supertype prints nothing.
    if (supertype != 0) {
        upair("supertype", supertype);
        end();
    }
    bool first = true;
    // The attribute types share one line: the heading, then each type dbid followed by a gap.
    const tbs_status_t listed_status = walk<tbs_dbid_t, 8>(
        vobh,
        [&](ob_cursor_t **cursor, tbs_dbid_t *batch, int *count) -> tbs_status_t {
            return type_next_attr_types(vobh, dbid, cursor, 8, batch, count);
        },
        [&](tbs_dbid_t attr_type) -> tbs_status_t {
            if (first) {
                heading("attribute types");
                gap();
                first = false;
            }
            number(attr_type);
            gap();
            return TBS_ST_OK;
        });
    // The line is closed whenever at least one type was printed, even if the walk then failed, and
    // only then is the walk's status returned.
    if (!first) end();
    if (listed_status != TBS_ST_OK) return listed_status;
    int master_kind = 0;
    if (const tbs_status_t status = type_get_master_kind(vobh, dbid, &master_kind); status != TBS_ST_OK) return status;
    // Example: kind 2 prints "unshared", and kind 5 prints "unrecognized value".
    pair("mastership kind", master_kind == 1   ? "shared"
                            : master_kind == 2 ? "unshared"
                            : master_kind == 0 ? "null"
                                               : "unrecognized value");
    end();
    // Only element types, replica types, activity types, policies and role maps add lines after
    // the mastership kind. Any other mtype ends the section here.
    switch (static_cast<int>(mtype)) {
    case VOB_MTYPE_ELEM_TYPE: {
        int merge_type = 0;
        if (const tbs_status_t status = eltype_get_mergetype(vobh, dbid, &merge_type); status != TBS_ST_OK) {
            return status;
        }
        pair("mergetype", utl_mergetype_to_str(merge_type));
        end();
        return TBS_ST_OK;
    }
    case VOB_MTYPE_REPLICA_TYPE: {
        vob_rptype_info_t info{};
        if (const tbs_status_t status = rptype_get_info(vobh, dbid, STG_AREA_HEAP, &info); status != TBS_ST_OK) {
            return status;
        }
        upair("gateway dbid", info.gateway_dbid);
        end();
        // Each filter entry is printed with its own heading line, followed by its kind and object
        // dbid on a spaced line.
        for (u_int i = 0; i < info.filter_count; ++i) {
            heading("filter entries");
            end();
            spacer();
            signed_pair("kind", static_cast<int>(info.filter[i].kind));
            spacer();
            upair("obj", info.filter[i].obj_dbid);
            end();
        }
        // The status of the free routine is the section's result.
        return rptype_free_info(vobh, &info);
    }
    case VOB_MTYPE_ACTIVITY_TYPE: {
        vob_actype_info_t info{};
        if (const tbs_status_t status = actype_get_info(vobh, dbid, STG_AREA_HEAP, &info); status != TBS_ST_OK) {
            return status;
        }
        pair("namegen rule", utl_namegen_rule_to_str(static_cast<int>(info.namegen_rule)));
        end();
        quoted("namegen format", info.namegen_format);
        end();
        long_pair("namegen seq", info.namegen_seq);
        end();
        // The process element and the version selector share one line.
        upair("process elem", info.process_elem);
        spacer();
        quoted("process ver selector", info.process_ver_selector);
        end();
        return actype_free_info(vobh, &info);
    }
    case VOB_MTYPE_POLICY:
        // Policies and role maps are handed to the helpers above. Only the role map helper
        // receives contents.
        return obj_policy_dump(vobh, dbid);
    case VOB_MTYPE_ROLEMAP:
        return obj_rolemap_dump(vobh, dbid, contents);
    default:
        return TBS_ST_OK;
    }
}

tbs_status_t replica_section(vob_vob_h_t vobh, tbs_dbid_t dbid) {
    // The info is freed after the host name and incarnation are printed, and the status of that
    // free is ignored. The epoch row is read afterwards as a separate allocation.
    vob_replica_info_t info{};
    int preserve_mode = 0;
    if (const tbs_status_t status = replica_get_info(vobh, dbid, STG_AREA_HEAP, &info, &preserve_mode);
        status != TBS_ST_OK) {
        return status;
    }
    quoted("host name", info.host_id_str);
    end();
    // The buffer starts as "0". A zero incarnation prints the literal "0", and any other value
    // prints the UTC token formatted into this buffer.
    char token[DATE_FMT_TOKEN_UTC_SIZE] = "0";
    pair("incarnation", info.incarnation != 0 ? date_fmt_token_utc(info.incarnation, token) : "0");
    end();
    (void)replica_free_info(vobh, &info);
    vob_epoch_row_entry_t *entries = nullptr;
    int count = 0;
    if (const tbs_status_t status = replica_get_epoch_row(vobh, dbid, STG_AREA_HEAP, &entries, &count);
        status != TBS_ST_OK) {
        return status;
    }
    // The heading is printed even when the epoch row is empty.
    heading("epoch row");
    end();
    for (int i = 0; i < count; ++i) {
        spacer();
        wide_pair("replica", entries[i].replica_dbid);
        spacer();
        wide_pair("oplog id", entries[i].oplog_id);
        end();
    }
    // The epoch row is freed with the replica dbid, and the status of that free is the section's
    // result.
    return replica_free_epoch_row(vobh, dbid, entries, count);
}

tbs_status_t pool_section(vob_vob_h_t vobh, tbs_dbid_t dbid) {
    vob_pool_info_t info{};
    if (const tbs_status_t status = pool_get_info(vobh, dbid, STG_AREA_HEAP, &info); status != TBS_ST_OK) {
        return status;
    }
    char pname[1024] = "";
    // The pname is read before any output. If the read fails, the section prints nothing, still
    // frees the info, and returns that failure.
    const tbs_status_t status = pool_get_pname(vobh, dbid, 0, sizeof pname, pname);
    if (status == TBS_ST_OK) {
        pair("kind", utl_poolkind_to_str(static_cast<int>(info.kind)));
        end();
        quoted("pname", pname);
        end();
        signed_pair("size_max", info.size_max);
        spacer();
        signed_pair("size_reclaim", info.size_reclaim);
        spacer();
        signed_pair("age", info.age);
        end();
        // The alert command line appears only when the command is present and non-empty.
        if (info.alert_cmd != nullptr && info.alert_cmd[0] != '\0') {
            quoted("alert_cmd", info.alert_cmd);
            end();
        }
    }
    (void)pool_free_info(vobh, &info);
    return status;
}

tbs_status_t domain_section(vob_vob_h_t vobh, tbs_dbid_t dbid) {
    vob_domain_info_t info{};
    if (const tbs_status_t status = domain_get_info(vobh, dbid, STG_AREA_HEAP, &info); status != TBS_ST_OK) {
        return status;
    }
    quoted("domain id", info.domain_id);
    end();
    // The status of the free routine is the section's result.
    return domain_free_info(vobh, &info);
}

tbs_status_t user_section(vob_vob_h_t vobh, tbs_dbid_t dbid) {
    vob_user_info_t info{};
    if (const tbs_status_t status = user_get_info(vobh, dbid, STG_AREA_HEAP, &info); status != TBS_ST_OK) {
        return status;
    }
    // The full name and email lines are skipped when their text is null or empty.
    if (info.full_name != nullptr && info.full_name[0] != '\0') {
        quoted("full name", info.full_name);
        end();
    }
    if (info.email != nullptr && info.email[0] != '\0') {
        quoted("email addr", info.email);
        end();
    }
    // Each domain entry prints three lines: domain dbid, login name and identity.
    for (u_int i = 0; i < info.domain_count; ++i) {
        upair("domain dbid", info.domains[i].domain);
        end();
        quoted("login name", info.domains[i].login_name);
        end();
        quoted("identity", info.domains[i].identity);
        end();
    }
    return user_free_info(vobh, &info);
}

tbs_status_t activity_section(vob_vob_h_t vobh, tbs_dbid_t dbid) {
    vob_activity_info_t info{};
    int64_t stamp = 0;
    u_int mod_count = 0;
    // One call returns the info together with the stamp and mod count that are printed further
    // down. The info is freed once its last field has been copied out.
    if (const tbs_status_t status = act_get_info(vobh, dbid, 0xff70fd, STG_AREA_HEAP, &info, &stamp, &mod_count);
        status != TBS_ST_OK) {
        return status;
    }
    quoted("title", info.title);
    end();
    pair("process definition uuid", uuid_text(info.procdef_uuid).c_str());
    end();
    upair("state dbid", info.state);
    end();
    upair("role dbid", info.role);
    end();
    // User dbids share one line after the heading, each followed by a gap. With no users, nothing
    // is printed.
    if (info.users_count > 0) {
        heading("user dbids");
        gap();
        for (u_int i = 0; i < info.users_count; ++i) {
            number(info.users[i]);
            gap();
        }
        end();
    }
    if (info.config_spec != nullptr && info.config_spec[0] != '\0') {
        heading("config spec");
        end();
        block(info.config_spec);
    }
    quoted("view", info.view);
    end();
    // An effort of -1 prints nothing. Any other value is converted to days and printed with two
    // decimals, so a duration that converts to 1.5 days prints "1.50".
    const auto effort = [](const char *key, int32_t value) {
        if (value == -1) return;
        char days[32];
        std::snprintf(days, sizeof days, "%.2f", utl_duration_to_days(static_cast<uint32_t>(value)));
        pair(key, days);
        end();
    };
    // A time of zero prints nothing, and any other time prints as a short date.
    const auto when = [](const char *key, int64_t time) {
        if (time == 0) return;
        pair(key, short_date(time).c_str());
        end();
    };
    effort("planned effort", info.planned_effort);
    when("planned start", info.planned_start);
    when("planned end", info.planned_end);
    effort("actual effort", info.actual_effort);
    when("actual start", info.actual_start);
    when("actual end", info.actual_end);
    signed_pair("priority", static_cast<int>(info.priority));
    end();
    // The flags are copied out because the info is freed on the next line. They are still needed
    // for the flag names and for the timeline choice below.
    const uint32_t flags = info.flags;
    (void)act_free_info(vobh, &info);

    // Only the low 32 bits of the stamp are printed. Example: a stamp of 0x100000005 prints 5.
    long_pair("dtsm", static_cast<unsigned long>(static_cast<uint64_t>(stamp) & 0xffffffffu));
    end();
    signed_pair("mod count", static_cast<int>(mod_count));
    end();
    hex_pair("flags", flags);
    // Each set bit appends its name after the hex value on the same line. Example: flags 0x9
    // append ", Dependencies" and ", Timeline".
    static constexpr std::pair<uint32_t, const char *> kFlags[] = {
        {0x1, ", Dependencies"}, {0x2, ", Children"}, {0x4, ", Setwork"}, {0x8, ", Timeline"}, {0x10, ", Isolated"}};
    for (const auto &[bit, name] : kFlags) {
        if ((flags & bit) != 0) text(name);
    }
    end();
    tbs_dbid_t parent = 0;
    // The parent line is printed even when the parent is zero.
    if (const tbs_status_t status = act_get_parent(vobh, dbid, &parent); status != TBS_ST_OK) return status;
    upair("parent dbid", parent);
    end();
    if (const tbs_status_t status = listed_objects(vobh, "child activities",
                                                   [&](ob_cursor_t **cursor, tbs_dbid_t *batch, int *count) -> tbs_status_t {
                                                       return act_next_child_activities(vobh, dbid, cursor, 8, batch,
                                                                                        count);
                                                   });
        status != TBS_ST_OK) {
        return status;
    }
    bool first = true;
    // Each attached role prints on its own line, followed by its users. The line end is written
    // before the users' status is returned, so a failure still leaves the line closed.
    if (const tbs_status_t status = walk<tbs_dbid_t, 8>(
            vobh,
            [&](ob_cursor_t **cursor, tbs_dbid_t *batch, int *count) -> tbs_status_t {
                return act_next_mapped_roles(vobh, dbid, cursor, 8, batch, count);
            },
            [&](tbs_dbid_t role) -> tbs_status_t {
                if (first) {
                    heading("attached role map");
                    end();
                    first = false;
                }
                upair("role", role);
                spacer();
                const tbs_status_t users = role_users(vobh, dbid, role);
                end();
                return users;
            });
        status != TBS_ST_OK) {
        return status;
    }
    tbs_dbid_t *activities = nullptr;
    tbs_dbid_t *roles = nullptr;
    int pairs = 0;
    // The inherited map comes back as two parallel arrays of pairs entries: activity i goes with
    // role i.
    if (const tbs_status_t status = act_get_inh_mapped_roles(vobh, dbid, STG_AREA_HEAP, &activities, &roles, &pairs);
        status != TBS_ST_OK) {
        return status;
    }
    tbs_status_t status = TBS_ST_OK;
    // The loop stops at the first failed user lookup. Both arrays are freed whether or not it
    // failed, and only then is the failure returned.
    for (int i = 0; i < pairs && status == TBS_ST_OK; ++i) {
        if (i == 0) {
            heading("inherited role map");
            end();
        }
        upair("activity", activities[i]);
        gap();
        upair("role", roles[i]);
        spacer();
        status = role_users(vobh, activities[i], roles[i]);
        end();
    }
    (void)act_free_inh_mapped_roles(vobh, activities, roles, pairs);
    if (status != TBS_ST_OK) return status;
    // first is reset so that the work-item heading gets its own once-only test.
    first = true;
    if (status = walk<vob_work_item_t, 8>(
            vobh,
            [&](ob_cursor_t **cursor, vob_work_item_t *batch, int *count) -> tbs_status_t {
                return act_next_work(vobh, dbid, cursor, 8, batch, count);
            },
            [&](const vob_work_item_t &item) -> tbs_status_t {
                if (first) {
                    heading("work items");
                    end();
                    first = false;
                }
                upair("user", item.user);
                spacer();
                pair("view", uuid_text(item.view_uuid).c_str());
                end();
                return TBS_ST_OK;
            });
        status != TBS_ST_OK) {
        return status;
    }
    int vob_type = 0;
    if (status = map_get_vob_type(vobh, &vob_type); status != TBS_ST_OK) return status;
    // Bit 0x10, printed above as ", Isolated", selects the activity timeline. Without it, the
    // change-set list is printed only when the VOB type is 2; otherwise neither list is printed.
    if ((flags & 0x10) != 0) {
        vob_timeline_t *entries = nullptr;
        u_int count = 0;
        if (status = act_get_timeline(vobh, dbid, STG_AREA_HEAP, &entries, &count); status != TBS_ST_OK) return status;
        if (count > 0) {
            heading("Activity timeline");
            end();
        }
        timeline_entries(entries, count, "Checkpoint");
        (void)act_free_timeline(vobh, entries, count);
    } else if (vob_type == 2) {
        vob_timeline_t *entries = nullptr;
        u_int count = 0;
        if (status = act_get_cset_list(vobh, dbid, STG_AREA_HEAP, &entries, &count); status != TBS_ST_OK) {
            return status;
        }
        // The mod count returned by act_get_info decides where the "(checkouts follow)" marker
        // goes.
        cset_list(entries, count, mod_count);
        (void)act_free_cset_list(vobh, entries, count);
    }
    // Tasks come before process variables, and a failed tasks listing skips the variables.
    if (status = tasks(vobh, dbid); status != TBS_ST_OK) return status;
    return process_vars(vobh, dbid);
}

tbs_status_t checkpoint_section(vob_vob_h_t vobh, tbs_dbid_t dbid) {
    vob_checkpoint_info_t info{};
    if (const tbs_status_t status = chkpnt_get_info(vobh, dbid, STG_AREA_HEAP, &info); status != TBS_ST_OK) {
        return status;
    }
    quoted("title", info.title);
    end();
    upair("activity dbid", info.activity);
    end();
    static constexpr const char *kKinds[] = {"config kind: Label", "config kind: Branch/time rule",
                                             "config kind: Config spec", "config kind: Config rec"};
    // Kinds 1 to 4 index kKinds by kind minus one. Example: kind 3 prints "config kind: Config
    // spec" as a heading, and kind 7 prints the unknown label with 7.
    if (info.config_kind >= 1 && info.config_kind <= 4) {
        heading(kKinds[info.config_kind - 1]);
    } else {
        signed_pair("config kind: unknown: ", static_cast<int>(info.config_kind));
    }
    end();
    if (info.config_string != nullptr && info.config_string[0] != '\0') {
        heading("config string");
        end();
        block(info.config_string);
    }
    (void)chkpnt_free_info(vobh, &info);
    // The info is already freed at this point. The change-set list is a separate allocation, freed
    // right after modcount_list whatever that returns.
    vob_checkpoint_cset_list_t *list = nullptr;
    u_int count = 0;
    if (const tbs_status_t status = chkpnt_get_cset_list(vobh, dbid, STG_AREA_HEAP, &list, &count);
        status != TBS_ST_OK) {
        return status;
    }
    const tbs_status_t status = modcount_list(vobh, list, count);
    (void)chkpnt_free_cset_list(vobh, list, count);
    return status;
}

tbs_status_t cset_activity_section(vob_vob_h_t vobh, tbs_dbid_t dbid) {
    // The info stays alive until the end because its mod_count places the checkout marker. Each
    // later step runs only if the ones before it succeeded, and the info is freed on every path
    // after a successful read.
    vob_pfl_activity_info_t info{};
    if (const tbs_status_t status = pfl_activity_get_info(vobh, dbid, STG_AREA_HEAP, &info); status != TBS_ST_OK) {
        return status;
    }
    quoted("headline", info.headline);
    end();
    signed_pair("mod count", static_cast<int>(info.mod_count));
    end();
    upair("parent stream dbid", info.parent_stream);
    end();
    upair("state dbid", info.state);
    end();
    tbs_status_t status = process_vars(vobh, dbid);
    if (status == TBS_ST_OK) {
        vob_timeline_t *entries = nullptr;
        u_int count = 0;
        status = pfl_activity_get_changeset(vobh, dbid, STG_AREA_HEAP, &entries, &count);
        if (status == TBS_ST_OK) {
            // The same change-set printer as the activity section is used here, with the marker
            // placed by the object's own mod count.
            cset_list(entries, count, info.mod_count);
            (void)pfl_activity_free_changeset(vobh, entries, count);
        }
    }
    if (status == TBS_ST_OK) status = tasks(vobh, dbid);
    (void)pfl_activity_free_info(vobh, &info);
    return status;
}

tbs_status_t stream_section(vob_vob_h_t vobh, tbs_dbid_t dbid) {
    vob_pfl_stream_info_t info{};
    if (const tbs_status_t status = pfl_stream_get_info(vobh, dbid, STG_AREA_HEAP, &info); status != TBS_ST_OK) {
        return status;
    }
    // The config spec prints only when present and non-empty, with a heading line and then the
    // text as a block.
    if (info.config_spec != nullptr && info.config_spec[0] != '\0') {
        heading("config spec");
        end();
        block(info.config_spec);
    }
    upair("parent dbid", info.parent);
    end();
    (void)pfl_stream_free_info(vobh, &info);
    tbs_boolean_t has = 0;
    if (const tbs_status_t status = pfl_stream_has_children(vobh, dbid, &has); status != TBS_ST_OK) return status;
    // The children flag is printed from pfl_stream_has_children, apart from the listings below,
    // which each print their heading only if they return at least one object.
    pair("has children", truth(has != 0));
    end();
    // The three listings run in order: child streams, child activities, then timelines. Each runs
    // only if the one before it succeeded, and each pages 8 dbids per call.
    tbs_status_t status = listed_objects(vobh, "child streams", [&](ob_cursor_t **cursor, tbs_dbid_t *batch, int *count) -> tbs_status_t {
        return pfl_stream_next_child_streams(vobh, dbid, 0, cursor, 8, batch, count);
    });
    if (status == TBS_ST_OK) {
        status = listed_objects(vobh, "child activities", [&](ob_cursor_t **cursor, tbs_dbid_t *batch, int *count) -> tbs_status_t {
            return pfl_stream_next_child_activities(vobh, dbid, cursor, 8, batch, count);
        });
    }
    if (status == TBS_ST_OK) {
        status = listed_objects(vobh, "timelines", [&](ob_cursor_t **cursor, tbs_dbid_t *batch, int *count) -> tbs_status_t {
            return pfl_stream_next_timelines(vobh, dbid, cursor, 8, batch, count);
        });
    }
    bool first = true;
    if (status == TBS_ST_OK) {
        // Attached views print as UUID text, one per line, under a heading printed once.
        status = walk<tbs_uuid_t, 8>(
            vobh,
            [&](ob_cursor_t **cursor, tbs_uuid_t *batch, int *count) -> tbs_status_t {
                return pfl_stream_next_views(vobh, dbid, cursor, 8, batch, count);
            },
            [&](const tbs_uuid_t &view) -> tbs_status_t {
                if (first) {
                    heading("attached views");
                    end();
                    first = false;
                }
                spacer();
                pair("view", uuid_text(view).c_str());
                end();
                return TBS_ST_OK;
            });
    }
    // Process variables are read only when every listing succeeded. Otherwise the first failure is
    // returned.
    return status != TBS_ST_OK ? status : process_vars(vobh, dbid);
}

tbs_status_t project_section(vob_vob_h_t vobh, tbs_dbid_t dbid) {
    tbs_dbid_t parent = 0;
    // A failed parent read is not reported. The parent line is simply left out, and the process
    // variables still follow.
    if (pfl_project_get_parent(vobh, dbid, &parent) == TBS_ST_OK) {
        upair("parent dbid", parent);
        end();
    }
    return process_vars(vobh, dbid);
}

tbs_status_t baseline_section(vob_vob_h_t vobh, tbs_dbid_t dbid) {
    vob_pfl_baseline_info_t info{};
    if (const tbs_status_t status = pfl_baseline_get_info(vobh, dbid, STG_AREA_HEAP, &info); status != TBS_ST_OK) {
        return status;
    }
    quoted("description", info.description);
    end();
    upair("parent dbid", info.parent);
    end();
    // Example: a parent of type VOB_MTYPE_COMPONENT prints "PFL Component". Any type other than
    // timeline or component prints "<<unknown>>".
    quoted("parent type", info.parent_type == VOB_MTYPE_TIMELINE    ? "PFL Timeline"
                          : info.parent_type == VOB_MTYPE_COMPONENT ? "PFL Component"
                                                                    : "<<unknown>>");
    end();
    if (info.dependencies != nullptr && info.dependencies[0] != '\0') {
        heading("dependencies");
        end();
        block(info.dependencies);
    }
    (void)pfl_baseline_free_info(vobh, &info);
    vob_checkpoint_cset_list_t *list = nullptr;
    u_int count = 0;
    if (const tbs_status_t status = pfl_baseline_get_cset_list(vobh, dbid, STG_AREA_HEAP, &list, &count);
        status != TBS_ST_OK) {
        return status;
    }
    const tbs_status_t status = modcount_list(vobh, list, count);
    // The list is freed only when one was returned, after the mod-count lines are printed, and
    // their status is then returned.
    if (list != nullptr) (void)pfl_baseline_free_cset_list(vobh, list, count);
    return status;
}

tbs_status_t component_section(vob_vob_h_t vobh, tbs_dbid_t dbid) {
    vob_baseline_t *entries = nullptr;
    u_int count = 0;
    // A failed baseline read is not reported. The baseline lines are skipped and only the process
    // variables follow.
    if (pfl_component_get_baseline(vobh, dbid, STG_AREA_HEAP, &entries, &count) == TBS_ST_OK) {
        if (count > 0) {
            heading("baselines");
            end();
        }
        // Each baseline shares its line with its time, printed as a short date under an empty key.
        for (u_int i = 0; i < count; ++i) {
            upair("dbid", entries[i].baseline);
            spacer();
            pair("", short_date(entries[i].time).c_str());
            end();
        }
        if (entries != nullptr) (void)pfl_component_free_baseline(vobh, entries, count);
    }
    return process_vars(vobh, dbid);
}

tbs_status_t folder_section(vob_vob_h_t vobh, tbs_dbid_t dbid) {
    tbs_boolean_t has = 0;
    // Either failed read ends the section before any child listing. A zero parent is still
    // printed.
    if (const tbs_status_t status = pfl_folder_has_children(vobh, dbid, &has); status != TBS_ST_OK) return status;
    pair("has children", truth(has != 0));
    end();
    tbs_dbid_t parent = 0;
    if (const tbs_status_t status = pfl_folder_get_parent(vobh, dbid, &parent); status != TBS_ST_OK) return status;
    upair("parent folder dbid", parent);
    end();
    // Child folders are listed first, and child projects only if that listing succeeded. Both page
    // 8 dbids per call with a fixed 0 argument.
    const tbs_status_t status =
        listed_objects(vobh, "child folders", [&](ob_cursor_t **cursor, tbs_dbid_t *batch, int *count) -> tbs_status_t {
            return pfl_folder_get_child_folders(vobh, dbid, cursor, 0, 8, batch, count);
        });
    if (status != TBS_ST_OK) return status;
    return listed_objects(vobh, "child projects", [&](ob_cursor_t **cursor, tbs_dbid_t *batch, int *count) -> tbs_status_t {
        return pfl_folder_get_child_projects(vobh, dbid, cursor, 0, 8, batch, count);
    });
}

tbs_status_t timeline_section(vob_vob_h_t vobh, tbs_dbid_t dbid) {
    tbs_dbid_t stream = 0;
    // Only a failed stream read ends the section. A failed timeline read just leaves the entries
    // out before the process variables.
    if (const tbs_status_t status = pfl_timeline_get_stream(vobh, dbid, &stream); status != TBS_ST_OK) return status;
    upair("stream dbid", stream);
    end();
    vob_timeline_t *entries = nullptr;
    u_int count = 0;
    if (pfl_timeline_get_timelines(vobh, dbid, STG_AREA_HEAP, &entries, &count) == TBS_ST_OK) {
        // Kind 3 entries of a timeline are labelled "Baseline".
        timeline_entries(entries, count, "Baseline");
        (void)pfl_timeline_free_timeline(vobh, entries, count);
    }
    return process_vars(vobh, dbid);
}

}  // namespace objdump
