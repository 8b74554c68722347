// Security: policies and role maps.
#include "policy_support.h"

namespace dbstandin {

using namespace policy_support;

// Registers the policy and role-map procedures on core. Each handler works on the session's
// database and builds returned values with reply.make or reply.array, so they live in the reply.
// Most handlers set result.status and return early when a check fails, which leaves later result
// fields unset.
void add_policy_roles_family(Core &core) {
    // ---- policies and role maps ----
    core.serve_write<363>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        Database &db = session.db();
        // The policy must exist as an object of the policy meta type. Any other dbid gives
        // DB_DBID_NOT_FOUND before anything is written.
        result.status = check_object(db, args.policy, kPolicy);
        if (result.status != DB_OK) {
            return;
        }
        // The whole ACL set is replaced, so the old entries are deleted first. Otherwise a meta
        // type left out of args.acls would keep its earlier ACL.
        db.query("DELETE FROM policy_acls WHERE policy = ?", {args.policy}, nullptr);
        // A null acls list only clears the policy. If an insert fails partway, the entries before
        // it stay written and the rest are not, because the handler returns at once.
        for (u_int i = 0; args.acls != nullptr && i < args.acls->count; ++i) {
            const db_policy_acl_t &entry = args.acls->entries[i];
            // Each ACL is stored XDR-encoded as a blob, with the policy and the entry's meta type
            // bound as the first two columns.
            if (!db.query("INSERT OR REPLACE INTO policy_acls VALUES (?, ?, ?)", {args.policy, entry.mtype}, nullptr,
                          {encode_record(xdr_tbs_sid_acl_h_t, entry.acl)})) {
                result.status = DB_ERROR;
                return;
            }
        }
        // With db.max_eacl_entries, the first role map of the policy whose element effective ACL
        // has more entries does not fit; the ACLs are stored all the same.
        const long most = number(call, "db.max_eacl_entries", 0);
        // 0 doubles as 'no offender found', so the loop below can use it as its stop test.
        sqlite3_int64 offending = 0;
        std::vector<Database::Row> rolemaps;
        // Role maps are checked in dbid order, so the one reported is the lowest-numbered that
        // overflows. Example: if role maps 5 and 9 are both too large, rolemap is 5.
        db.query("SELECT rolemap FROM rolemaps WHERE policy = ? ORDER BY rolemap", {args.policy}, &rolemaps);
        for (const auto &row : rolemaps) {
            // The loop stops at the first offender, because element_eacl_fits builds the effective
            // ACLs again for each role map it checks.
            if (offending != 0) break;
            // number() defaults the limit to 0, and element_eacl_fits returns true for any limit
            // of 0 or less, so with no setting nothing is ever reported.
            if (!element_eacl_fits(db, row.numbers[0], most)) offending = row.numbers[0];
        }
        // Both fields are always set: fits 1 with rolemap 0, or fits 0 with the dbid of the
        // offending role map.
        result.fits = reply.make<tbs_boolean_t>(offending == 0 ? 1 : 0);
        result.rolemap = reply.make<db_dbid_t>(static_cast<db_dbid_t>(offending));
    });
    core.serve_read<364>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        Database &db = session.db();
        result.status = check_object(db, args.policy, kPolicy);
        if (result.status != DB_OK) {
            return;
        }
        std::vector<Database::Row> rows;
        // The rows come in meta-type order, so cursor positions stay stable between paged calls.
        db.query("SELECT mtype, acl FROM policy_acls WHERE policy = ? ORDER BY mtype", {args.policy}, &rows);
        std::vector<std::pair<vob_mtype_t, SidAcl>> entries;
        for (const auto &row : rows) {
            // A blob that fails to decode gives a null SidAcl. The entry still stays in the list,
            // with a null acl pointer.
            entries.emplace_back(static_cast<vob_mtype_t>(row.numbers[0]), sid_acl(row.blobs[1]));
        }
        // page sets next to the index just past the last entry returned, or to 0 when the page
        // reaches the end.
        db_rcursor_h_t next = 0;
        // The Keeper lives in the reply and holds the shared ACL handles, so the raw pointers in
        // result.acls stay valid until the reply is sent.
        auto *keeper = reply.make<Keeper>({});
        // Example: with 5 entries, cursor 2 and most_wanted 2, entries 2 and 3 are returned with
        // next 4. A most_wanted of -1 returns every entry from the cursor on.
        result.acls = policy_info(reply, *keeper, page(entries, args.cursor, args.most_wanted, &next));
        result.cursor = reply.make<db_rcursor_h_t>(next);
    });
    core.serve_write<365>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        Database &db = session.db();
        // The role map must exist as an object of the role-map meta type.
        result.status = check_object(db, args.rolemap, kRolemap);
        if (result.status != DB_OK) {
            return;
        }
        // A null info gives DB_ERROR. Because of the short-circuit order, the rolemap_eacls row is
        // only ensured after the rolemaps row has been written. INSERT OR IGNORE keeps any
        // existing row.
        if (args.info == nullptr ||
            !db.query("INSERT OR REPLACE INTO rolemaps VALUES (?, ?, ?)", {args.rolemap, args.info->policy}, nullptr,
                      {encode_record(xdr_tbs_rolemap_acl_h_t, args.info->acl)}) ||
            !db.query("INSERT OR IGNORE INTO rolemap_eacls (rolemap) VALUES (?)", {args.rolemap}, nullptr)) {
            result.status = DB_ERROR;
            return;
        }
        // db.max_eacl_entries as for procedure 363.
        result.fits = reply.make<tbs_boolean_t>(element_eacl_fits(db, args.rolemap, number(call, "db.max_eacl_entries", 0)));
    });
    core.serve_write<453>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        Database &db = session.db();
        result.status = check_object(db, args.rolemap, kRolemap);
        // The role map is checked first, and the policy only when that passes. Either failure
        // reports DB_DBID_NOT_FOUND.
        if (result.status == DB_OK && check_object(db, args.policy, kPolicy) != DB_OK) {
            result.status = DB_DBID_NOT_FOUND;
        }
        if (result.status != DB_OK) {
            return;
        }
        db.query("UPDATE rolemaps SET policy = ? WHERE rolemap = ?", {args.policy, args.rolemap}, nullptr);
        // A role-map object with no row in rolemaps changes nothing here, so flag is false.
        result.flag = reply.make<tbs_boolean_t>(db.changes() > 0);
    });
    core.serve_read<362>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        std::vector<Database::Row> rows;
        // A failed query and a role map with no stored row both report DB_DBID_NOT_FOUND. No
        // meta-type check is made here.
        if (!session.db().query("SELECT policy, acl FROM rolemaps WHERE rolemap = ?", {args.rolemap}, &rows) ||
            rows.empty()) {
            result.status = DB_DBID_NOT_FOUND;
            return;
        }
        // The role map's ACL is one entry; maximum 0 reads the policy alone.
        RolemapAcl acl = args.most_wanted == 0 ? nullptr : rolemap_acl(rows[0].blobs[1]);
        auto *keeper = reply.make<Keeper>({});
        // The ACL handle goes into the reply's Keeper, because info holds only its raw pointer.
        keeper->kept.push_back(acl);
        // The cursor is always 0, because the single ACL entry is returned whole.
        result.cursor = reply.make<db_rcursor_h_t>(0);
        result.info = reply.make<db_rolemap_info_t>({static_cast<tbs_dbid_t>(rows[0].numbers[0]), acl.get()});
    });
    core.serve_read<370>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        // most_wanted is clamped to INT_MAX before the cast, so a large unsigned value cannot wrap
        // to a negative count.
        const Batch batch =
            next_batch(call, dbids(session.db(), "SELECT rolemap FROM rolemaps WHERE policy = ? ORDER BY rolemap",
                                          {args.policy}),
                       args.cursor, static_cast<int>(std::min<u_int>(args.most_wanted, INT_MAX)));
        answer_batch(reply, batch, batch.items, result, result.rolemap_count, result.rolemaps_len, result.rolemaps);
    });
    core.serve_read<458>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        sqlite3_int64 eacl = 0;
        // A role map with no rolemap_eacls row reports DB_DBID_NOT_FOUND. Procedure 365 creates
        // that row.
        if (!session.db().scalar("SELECT eacl FROM rolemap_eacls WHERE rolemap = ?", {args.rolemap}, &eacl)) {
            result.status = DB_DBID_NOT_FOUND;
            return;
        }
        result.eacl = reply.make<db_dbid_t>(static_cast<db_dbid_t>(eacl));
    });
    core.serve_read<459>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        // Lists objects bound to role maps whose eacl matches. An mtype of 0 matches every meta
        // type, otherwise only that one; it is bound twice to fill both placeholders.
        const auto listing = dbids(
            session.db(),
            "SELECT o.object FROM object_rolemaps o JOIN rolemap_eacls e ON e.rolemap = o.rolemap"
            " JOIN objects b ON b.dbid = o.object WHERE e.eacl = ? AND (? = 0 OR b.mtype = ?) ORDER BY o.object",
            {args.eacl, args.mtype, args.mtype});
        const Batch batch = next_batch(call, listing, args.cursor, args.most_wanted);
        answer_batch(reply, batch, batch.items, result, result.object_count, result.objects_len, result.objects);
    });
    core.serve_write<368>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        Database &db = session.db();
        sqlite3_int64 mtype = 0;
        // Both the object and the role map must exist. The object may be of any meta type; mtype
        // is read only to test that it exists.
        if (!mtype_of(db, args.object, &mtype) || check_object(db, args.rolemap, kRolemap) != DB_OK) {
            result.status = DB_DBID_NOT_FOUND;
            return;
        }
        // The binding is stored per object. rolemap_of reads it back for procedure 369 and for the
        // effective-ACL lookups.
        db.query("INSERT OR REPLACE INTO object_rolemaps VALUES (?, ?)", {args.object, args.rolemap}, nullptr);
    });
    core.serve_read<369>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        sqlite3_int64 mtype = 0;
        if (!mtype_of(session.db(), args.object, &mtype)) {
            result.status = DB_DBID_NOT_FOUND;
            return;
        }
        // An existing object with no binding returns rolemap 0 rather than an error, because
        // rolemap_of gives 0 when no row matches.
        result.rolemap = reply.make<db_dbid_t>(static_cast<db_dbid_t>(rolemap_of(session.db(), args.object)));
    });
    core.serve_write<482>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        Database &db = session.db();
        // The VOB's default role map: the VOB object's, else the one in well-known slot 81.
        sqlite3_int64 rolemap = rolemap_of(db, kVobObject);
        // rolemap is set back to 0 whenever the slot lookup fails, so the check below sees no role
        // map.
        if (rolemap == 0 && !db.scalar("SELECT object FROM wk_objects WHERE slot = 81", {}, &rolemap)) rolemap = 0;
        if (rolemap == 0) {
            result.status = DB_NOT_FOUND;
            return;
        }
        // db.batch_size limits how many objects one call binds, with a default of 100.
        const long batch_size = number(call, "db.batch_size", 100);
        // Only unbound objects of args.mtype are listed, so each call continues with the objects
        // the last call did not reach.
        std::vector<db_dbid_t> batch = dbids(
            db, "SELECT dbid FROM objects WHERE mtype = ? AND dbid NOT IN (SELECT object FROM object_rolemaps) ORDER BY dbid",
            {args.mtype});
        // more is computed before the cut. Example: with 250 unbound objects and batch size 100,
        // 100 are bound and the cursor is 1. A later call with 50 left binds those 50 and returns
        // 0.
        const bool more = static_cast<long>(batch.size()) > batch_size;
        // A batch size of 0 or less is raised to 1 for the cut, so each call binds at least one
        // object when any is unbound. more is still compared against the raw setting.
        batch.resize(std::min<std::size_t>(batch.size(), static_cast<std::size_t>(std::max(batch_size, 1L))));
        for (const db_dbid_t object : batch) {
            db.query("INSERT INTO object_rolemaps VALUES (?, ?)", {object, rolemap}, nullptr);
        }
        // The objects changed leave the listing, so the next batch starts from its head again.
        result.cursor = reply.make<db_rcursor_h_t>(more ? 1 : 0);
        // changed is the size of the batch after the cut.
        result.changed = reply.make<int>(static_cast<int>(batch.size()));
    });
}

}  // namespace dbstandin
