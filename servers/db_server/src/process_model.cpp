// Activity types, activities (record, stamp, change-set count, parent, timeline), users
// (record, identities per domain, image), work entries, role maps and domains. Records are
// kept as their encoded bytes; an activity's update and fetch masks write and read only the
// fields they name, and its modification time and change-set count come beside the record.
#include "process_model_support.h"

namespace dbstandin {

using namespace process_model_support;

namespace {

// Whether the activity names the object: as its parent, role or state, or among its users.
bool names_object(const vob_activity_info_t &info, db_dbid_t object) {
    // The three single-valued fields are checked first, so a match there answers without scanning
    // the user array.
    if (info.parent == object || info.role == object || info.state == object) return true;
    // users_count bounds the scan; when it is zero, only parent, role or state can match.
    for (u_int i = 0; i < info.users_count; ++i) {
        if (info.users[i] == object) return true;
    }
    return false;
}

// Of the listing, the activities of the type (0: any) that name every object given.
std::vector<db_dbid_t> select_activities(Session &session, Reply &reply, const std::vector<db_dbid_t> &listing,
                                         ks_uint32_t type, std::initializer_list<db_dbid_t> objects) {
    std::vector<db_dbid_t> selected;
    for (const db_dbid_t activity : listing) {
        sqlite3_int64 own_type = 0;
        // The scalar's result is not checked: when the objects table has no row for the activity,
        // own_type stays 0, and such an activity passes only when the type asked for is 0 (any).
        session.db().scalar("SELECT type FROM objects WHERE dbid = ?", {activity}, &own_type);
        // Example: type 5 against a stored type of 7 drops the activity before its record is
        // decoded.
        if (type != 0 && own_type != type) continue;
        vob_activity_info_t *info = nullptr;
        // std::all_of stops at the first object that fails, and info is decoded lazily, so each
        // activity's record is read at most once, and only when some object in the list is
        // non-zero.
        const bool wanted = std::all_of(objects.begin(), objects.end(), [&](db_dbid_t object) {
            // A zero object puts no condition on the activity, so with every object zero every
            // activity of the type is kept.
            if (object == 0) return true;
            // The decoded record is allocated in the reply and cached in info for the rest of this
            // activity's checks.
            if (info == nullptr &&
                get_record(session, "activities", activity, xdr_vob_activity_info_t, reply, &info) != DB_OK) {
                // When any object is non-zero, an activity with no stored record or one that fails
                // to decode is left out.
                return false;
            }
            return names_object(*info, object);
        });
        // The listing's order is kept, so the caller's ORDER BY decides the order of the result.
        if (wanted) selected.push_back(activity);
    }
    return selected;
}

// Fetch bits of the values beside the activity record.
constexpr vob_act_fetch_t kFetchStamp = 0x400000u;
// copy_fields tests neither of these two bits, so in a fetch mask they select only the stamp and
// change-set count read beside the record.
constexpr vob_act_fetch_t kFetchCsetCount = 0x800000u;

// The fields of from that mask names, copied into to (pointers shared).
void copy_fields(uint32_t mask, const vob_activity_info_t &from, vob_activity_info_t *to) {
    // Fields whose bit is clear keep whatever value to already holds, and bits not tested below
    // are ignored.
    const auto field = [mask](uint32_t bit) { return (mask & bit) != 0; };
    if (field(0x1)) to->title = from.title;
    if (field(0x4)) to->role = from.role;
    if (field(0x8)) {
        to->users_count = from.users_count;
        // Only the pointer is copied, so to's user array shares storage with from's and stays
        // valid only while from's storage does.
        to->users = from.users;
    }
    if (field(0x10)) to->planned_effort = from.planned_effort;
    if (field(0x20)) to->planned_start = from.planned_start;
    if (field(0x40)) to->planned_end = from.planned_end;
    if (field(0x80)) to->config_spec = from.config_spec;
    if (field(0x1000)) to->actual_effort = from.actual_effort;
    if (field(0x2000)) to->view = from.view;
    if (field(0x4000)) to->priority = from.priority;
    if (field(0x10000)) to->actual_start = from.actual_start;
    if (field(0x20000)) to->actual_end = from.actual_end;
    if (field(0x40000)) to->parent = from.parent;
    if (field(0x80000)) to->procdef_uuid = from.procdef_uuid;
    if (field(0x100000)) to->state = from.state;
    if (field(0x200000)) to->flags = from.flags;
}

}  // namespace

void add_process_model_family(Core &core) {
    // parent, stamp and cset_count live as columns beside the encoded record so they can be
    // filtered, ordered and counted in SQL without decoding. The parent column repeats the
    // record's parent field and is what the child listing and ancestor walk read.
    core.add_schema(
        "CREATE TABLE actypes (dbid INTEGER PRIMARY KEY, record BLOB);"
        "CREATE TABLE activities (dbid INTEGER PRIMARY KEY, record BLOB, parent INTEGER DEFAULT 0,"
        " stamp INTEGER DEFAULT 0, cset_count INTEGER DEFAULT 0);"
        "CREATE TABLE activity_timelines (activity INTEGER, position INTEGER, time INTEGER, kind INTEGER,"
        " dbid INTEGER, PRIMARY KEY (activity, position));"
        "CREATE TABLE users (dbid INTEGER PRIMARY KEY, record BLOB);"
        "CREATE TABLE user_identities (user INTEGER, domain INTEGER, login TEXT, identity TEXT);"
        "CREATE TABLE user_images (user INTEGER PRIMARY KEY, kind INTEGER, image BLOB);"
        "CREATE TABLE work (dbid INTEGER PRIMARY KEY AUTOINCREMENT, activity INTEGER, user INTEGER, view INTEGER);"
        "CREATE TABLE role_maps (entry INTEGER PRIMARY KEY AUTOINCREMENT, activity INTEGER, role INTEGER,"
        " UNIQUE (activity, role));"
        "CREATE TABLE role_users (entry INTEGER, position INTEGER, user INTEGER);"
        "CREATE TABLE domains (dbid INTEGER PRIMARY KEY, record BLOB);");

    // put_record creates the row when the dbid is new; a null info gives DB_ERROR.
    core.serve_write<244>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        result.status = put_record(session, "actypes", args.actype, xdr_vob_actype_info_t, args.info);
    });
    core.serve_read<245>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        // A missing row or a row without a record gives DB_DBID_NOT_FOUND.
        result.status = get_record(session, "actypes", args.actype, xdr_vob_actype_info_t, reply, &result.info);
    });
    // A partial update: only the fields named in args.update are taken from the caller, and all
    // other fields keep their stored values.
    core.serve_write<319>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        // A null info is rejected before anything is read or written.
        if (args.info == nullptr) {
            result.status = DB_ERROR;
            return;
        }
        vob_activity_info_t *stored = nullptr;
        const db_status_t found = get_record(session, "activities", args.activity, xdr_vob_activity_info_t, reply, &stored);
        // A missing activity is not an error: the merge then starts from a zero record, so the
        // update creates the activity.
        if (found != DB_OK && found != DB_DBID_NOT_FOUND) {
            result.status = found;
            return;
        }
        // The stored record is copied by value, so its pointer fields still point into the decoded
        // record held by the reply.
        vob_activity_info_t merged = found == DB_OK ? *stored : vob_activity_info_t{};
        // Example: update mask 0x4 with stored role 3 and new role 9 writes role 9 and leaves
        // every other stored field as it was.
        copy_fields(args.update, *args.info, &merged);
        result.status = put_record(session, "activities", args.activity, xdr_vob_activity_info_t, &merged);
        // The parent column is rewritten from the merged record after every successful put, even
        // when the mask leaves parent out, so the column always equals the record's parent field.
        if (result.status == DB_OK &&
            !session.db().query("UPDATE activities SET parent = ? WHERE dbid = ?", {merged.parent, args.activity},
                                nullptr)) {
            result.status = DB_ERROR;
        }
    });
    core.serve_read<318>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        vob_activity_info_t *stored = nullptr;
        result.status = get_record(session, "activities", args.activity, xdr_vob_activity_info_t, reply, &stored);
        std::vector<Database::Row> rows;
        // An error from get_record is returned as it is; a failed or empty query of the side
        // columns turns a DB_OK into DB_ERROR.
        if (result.status != DB_OK ||
            !session.db().query("SELECT stamp, cset_count FROM activities WHERE dbid = ?", {args.activity}, &rows) ||
            rows.empty()) {
            if (result.status == DB_OK) result.status = DB_ERROR;
            return;
        }
        // Starting from a zeroed record, fields the fetch mask does not name come back as zero or
        // null.
        result.info = reply.make<vob_activity_info_t>(vob_activity_info_t{});
        copy_fields(args.fetch, *stored, result.info);
        // The side values are returned as zero unless their fetch bit is set; for example, a fetch
        // of 0x800000 alone returns stamp 0 and the stored count.
        result.stamp = reply.make<int64_t>((args.fetch & kFetchStamp) != 0 ? rows[0].numbers[0] : 0);
        result.cset_count =
            reply.make<u_int>((args.fetch & kFetchCsetCount) != 0 ? static_cast<u_int>(rows[0].numbers[1]) : 0u);
    });
    core.serve_write<259>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        // std::time gives whole seconds since the epoch, and the same value is both stored and
        // returned.
        const sqlite3_int64 now = static_cast<sqlite3_int64>(std::time(nullptr));
        // ensure_activity creates a bare row when the activity is absent, so a stamp can be set
        // before any record exists; that row has no record, so the readers still report the
        // activity as not found.
        if (!ensure_activity(session, args.activity) ||
            !session.db().query("UPDATE activities SET stamp = ? WHERE dbid = ?", {now, args.activity}, nullptr)) {
            result.status = DB_ERROR;
            return;
        }
        result.stamp = reply.make<int64_t>(now);
    });
    core.serve_write<275>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        // Sets the stamp to the caller's value rather than the clock, creating the row if needed.
        if (!ensure_activity(session, args.activity) ||
            !session.db().query("UPDATE activities SET stamp = ? WHERE dbid = ?", {args.stamp, args.activity},
                                nullptr)) {
            result.status = DB_ERROR;
        }
    });
    // The count is read back after the increment, so the value returned includes it: a stored 4
    // becomes 5 and 5 is returned.
    core.serve_write<253>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        sqlite3_int64 count = 0;
        if (!ensure_activity(session, args.activity) ||
            !session.db().query("UPDATE activities SET cset_count = cset_count + 1 WHERE dbid = ?", {args.activity},
                                nullptr) ||
            !session.db().scalar("SELECT cset_count FROM activities WHERE dbid = ?", {args.activity}, &count)) {
            result.status = DB_ERROR;
            return;
        }
        result.cset_count = reply.make<u_int>(static_cast<u_int>(count));
    });
    core.serve_write<276>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        // Overwrites the count with the caller's value, creating the row if needed.
        if (!ensure_activity(session, args.activity) ||
            !session.db().query("UPDATE activities SET cset_count = ? WHERE dbid = ?",
                                {args.cset_count, args.activity}, nullptr)) {
            result.status = DB_ERROR;
        }
    });
    core.serve_read<252>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        // Direct children only, through the parent column, in ascending dbid; answer_listing pages
        // them with the cursor and most_wanted.
        const auto listing =
            dbids(session.db(), "SELECT dbid FROM activities WHERE parent = ? ORDER BY dbid", {args.activity});
        answer_listing(call, reply, listing, args.cursor, args.most_wanted, result, result.activity_count,
                       result.activities_len, result.activities);
    });
    // Answers whether args.ancestor is reached by following parent columns upward from
    // args.activity; the activity itself is never compared, so it counts as its own ancestor only
    // through a cycle.
    core.serve_read<261>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        sqlite3_int64 current = args.activity;
        bool found = false;
        // The walk stops at a root, or after as many steps as there are activities (a cycle).
        sqlite3_int64 steps = 0;
        // The count's result is not checked; on failure steps stays 0 and the walk makes a single
        // step.
        session.db().scalar("SELECT COUNT(*) FROM activities", {}, &steps);
        // At most steps + 1 parent reads, which ends a cyclic chain: with 3 activities the walk
        // stops after 4 reads.
        for (sqlite3_int64 step = 0; step <= steps && !found; ++step) {
            sqlite3_int64 parent = 0;
            // A failed query, an absent row or parent 0 ends the walk with found still false.
            if (!session.db().scalar("SELECT parent FROM activities WHERE dbid = ?", {current}, &parent) ||
                parent == 0) {
                break;
            }
            found = parent == args.ancestor;
            current = parent;
        }
        result.answer = reply.make<tbs_boolean_t>(found);
    });
    // The activity readers select by type (0: any) and by objects (0: none) that each
    // activity must name; the further selector words and flags are not modelled.
    core.serve_read<281>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        // Every activity, in dbid order, is filtered by actype and by up to four objects.
        const auto listing = select_activities(
            session, reply, dbids(session.db(), "SELECT dbid FROM activities ORDER BY dbid", {}), args.actype,
            {args.selector_object, args.first, args.second, args.third});
        answer_listing(call, reply, listing, args.cursor, args.most_wanted, result, result.activity_count,
                       result.activities_len, result.activities);
    });
    core.serve_read<282>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        // Only activities stamped at or after start_stamp, ordered by stamp and then dbid so equal
        // stamps keep a fixed order; args.first is the type filter and five objects follow.
        const auto listing = select_activities(
            session, reply,
            dbids(session.db(), "SELECT dbid FROM activities WHERE stamp >= ? ORDER BY stamp, dbid",
                  {args.start_stamp}),
            args.first, {args.selector, args.second, args.third, args.fourth, args.fifth});
        answer_listing(call, reply, listing, args.cursor, args.most_wanted, result, result.activity_count,
                       result.activities_len, result.activities);
    });
    // Replaces the whole timeline: every old entry is deleted, then the new ones are inserted with
    // their array index as position.
    core.serve_write<297>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        bool written =
            session.db().query("DELETE FROM activity_timelines WHERE activity = ?", {args.activity}, nullptr);
        // Stops at the first failed insert, leaving the delete and the earlier inserts in place.
        for (u_int i = 0; written && i < args.timeline_len; ++i) {
            const vob_timeline_t &entry = args.timeline[i];
            written = session.db().query("INSERT INTO activity_timelines VALUES (?, ?, ?, ?, ?)",
                                         {args.activity, i, entry.time, entry.kind, entry.dbid}, nullptr);
        }
        if (!written) {
            result.status = DB_ERROR;
        }
    });
    core.serve_read<298>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        std::vector<Database::Row> rows;
        // Ordering by position returns the entries in the order they were written.
        if (!session.db().query("SELECT time, kind, dbid FROM activity_timelines WHERE activity = ? ORDER BY position",
                                {args.activity}, &rows)) {
            result.status = DB_ERROR;
            return;
        }
        std::vector<vob_timeline_t> timeline;
        for (const auto &row : rows) {
            // The columns are indexed in SELECT order: time, kind, dbid.
            timeline.push_back({row.numbers[0], static_cast<vob_timeline_kind_t>(row.numbers[1]),
                                static_cast<tbs_dbid_t>(row.numbers[2])});
        }
        // An activity with no timeline rows gives a count of zero and an empty array, not an
        // error.
        result.entry_count = reply.make<u_int>(static_cast<u_int>(timeline.size()));
        result.timeline_len = static_cast<u_int>(timeline.size());
        result.timeline = reply.array(timeline);
    });
}

}  // namespace dbstandin
