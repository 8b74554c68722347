// Process definitions, process guidance, process variables, checkpoints, the feature level
// and the release information.
#include "db_core.h"
#include "dbwirelib/db_procdef_procs.h"
#include "family_support.h"

namespace dbstandin {
namespace {

// The highest feature level the stand-in's release supports, and its flags (bit 0: feature
// levels kept in attributes).
constexpr vob_feature_level_t kReleaseFeatureLevel = 9;
// Both release constants are only defaults for number(call, ...), so a call's settings override
// them.
constexpr vob_object_flags_t kReleaseFlags = 1;

// The key of a definition; an absent one matches none.
std::vector<unsigned char> procdef_key(const tbs_uuid_t *procdef) {
    // Writes and lookups use the same encoding, so keys compare byte for byte.
    return procdef != nullptr ? record_blob(*procdef) : std::vector<unsigned char>{};
}

// The reference count of the definition; false when there is none (or on an error, with
// status 1).
bool ref_count(Session &session, const tbs_uuid_t *procdef, sqlite3_int64 *count, db_status_t &status) {
    std::vector<Database::Row> rows;
    // The query runs before the null check, so a database failure reports DB_ERROR even when no
    // definition is given.
    if (!session.db().query("SELECT ref_count FROM procdefs WHERE uuid = ?", {}, &rows, {procdef_key(procdef)})) {
        status = DB_ERROR;
        return false;
    }
    // A null definition and an unknown one both give DB_NOT_FOUND. On success, status is left as
    // it was.
    if (procdef == nullptr || rows.empty()) {
        status = DB_NOT_FOUND;
        return false;
    }
    *count = rows[0].numbers[0];
    return true;
}

// Runs a write of one definition; status 2 when it changed nothing.
void change_procdef(Session &session, const std::string &sql, const tbs_uuid_t *procdef, db_status_t &status) {
    // The SQL must take the definition key as its only parameter, bound as a blob.
    if (!session.db().query(sql, {}, nullptr, {procdef_key(procdef)})) {
        status = DB_ERROR;
    } else if (session.db().changes() == 0) {
        status = DB_NOT_FOUND;
    }
}

}  // namespace

// Adds this family's tables to core's schema, then registers its procedures. Every handler keeps
// its state in those tables through the session's database.
void add_procdef_family(Core &core) {
    // procdefs is keyed by the encoded uuid, which the upsert in 284 relies on. process_vars is
    // keyed by (object, name), so 289 overwrites one variable. checkpoint_csets keeps list order
    // in position. vob_feature_level holds a single row, because 323 deletes before it inserts.
    core.add_schema(
        "CREATE TABLE procdefs (uuid BLOB PRIMARY KEY, version INTEGER, record BLOB, ref_count INTEGER);"
        "CREATE TABLE process_vars (object INTEGER, name TEXT, type INTEGER, mtype INTEGER, value TEXT,"
        " PRIMARY KEY (object, name));"
        "CREATE TABLE checkpoints (checkpoint INTEGER PRIMARY KEY, info BLOB);"
        "CREATE TABLE checkpoint_csets (checkpoint INTEGER, position INTEGER, activity INTEGER, modcnt INTEGER,"
        " PRIMARY KEY (checkpoint, position));"
        "CREATE TABLE vob_feature_level (level INTEGER);");

    // A new definition starts with one reference, its binding to the version; one written
    // again keeps its count.
    core.serve_write<284>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        // A null definition or a null record fails with DB_ERROR, and nothing is written.
        if (args.procdef == nullptr || args.record == nullptr) {
            result.status = DB_ERROR;
            return;
        }
        // The record is stored XDR-encoded, and 309 decodes it with the same codec.
        const std::vector<unsigned char> record = encode_record(xdr_vob_procdef_rec_t, *args.record);
        // On an existing uuid, only version and record are updated, so ref_count is kept. Example:
        // write, raise to 2 with 311, then write again, and the count stays 2.
        if (!session.db().query("INSERT INTO procdefs (version, uuid, record, ref_count) VALUES (?, ?, ?, 1)"
                                " ON CONFLICT (uuid) DO UPDATE SET version = excluded.version,"
                                " record = excluded.record",
                                {args.version}, nullptr, {procdef_key(args.procdef), record})) {
            result.status = DB_ERROR;
        }
    });
    core.serve_read<309>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        std::vector<Database::Row> rows;
        if (!session.db().query("SELECT version, record FROM procdefs WHERE uuid = ?", {}, &rows,
                                {procdef_key(args.procdef)})) {
            result.status = DB_ERROR;
            return;
        }
        // The key lookup ran even for a null definition, and null is reported as DB_NOT_FOUND
        // here.
        if (args.procdef == nullptr || rows.empty()) {
            result.status = DB_NOT_FOUND;
            return;
        }
        result.version = reply.make<db_dbid_t>(static_cast<db_dbid_t>(rows[0].numbers[0]));
        // decode_record builds the record inside the reply, so it outlives the row.
        result.record = decode_record(reply, xdr_vob_procdef_rec_t, rows[0].blobs[1]);
    });
    core.serve_write<313>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        // The row is deleted whatever its ref_count; a count above zero does not block it.
        change_procdef(session, "DELETE FROM procdefs WHERE uuid = ?", args.procdef, result.status);
    });
    core.serve_write<311>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        change_procdef(session, "UPDATE procdefs SET ref_count = ref_count + 1 WHERE uuid = ?", args.procdef,
                       result.status);
    });
    core.serve_read<312>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        sqlite3_int64 count = 0;
        // On failure ref_count has already set status, and ref_count in the result is left unset.
        if (ref_count(session, args.procdef, &count, result.status)) {
            result.ref_count = reply.make<u_int>(static_cast<u_int>(count));
        }
    });
    core.serve_write<310>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        sqlite3_int64 count = 0;
        if (!ref_count(session, args.procdef, &count, result.status)) {
            return;
        }
        // The decrement stops at 0. Example: 3 becomes 2 and 2 is returned; 0 stays 0 and is still
        // written back.
        count = count > 0 ? count - 1 : 0;
        // Reaching 0 does not delete the row; only 313 removes it.
        if (!session.db().query("UPDATE procdefs SET ref_count = ? WHERE uuid = ?", {count}, nullptr,
                                {procdef_key(args.procdef)})) {
            result.status = DB_ERROR;
            return;
        }
        result.ref_count = reply.make<u_int>(static_cast<u_int>(count));
    });
    core.serve_read<286>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        std::vector<Database::Row> rows;
        // Only the first matching row is used. With no ORDER BY, which definition comes back when
        // several share a version follows SQLite's row order.
        if (!session.db().query("SELECT uuid FROM procdefs WHERE version = ?", {args.version}, &rows)) {
            result.status = DB_ERROR;
            return;
        }
        if (rows.empty()) {
            // An unknown version reports DB_DBID_NOT_FOUND, unlike the uuid lookups, which use
            // DB_NOT_FOUND.
            result.status = DB_DBID_NOT_FOUND;
            return;
        }
        result.procdef = reply.make<tbs_uuid_t>(blob_record<tbs_uuid_t>(rows[0].blobs[0]));
    });
    core.serve_read<305>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        std::vector<Database::Row> rows;
        // Ordering by rowid keeps positions stable across paged calls while no definition is added
        // or removed.
        if (!session.db().query("SELECT uuid, version FROM procdefs ORDER BY rowid", {}, &rows)) {
            result.status = DB_ERROR;
            return;
        }
        // next_batch pages over the positions 0 to n-1 rather than the uuids, and each position
        // returned indexes back into rows.
        std::vector<db_dbid_t> positions;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            positions.push_back(static_cast<db_dbid_t>(i));
        }
        const Batch batch = next_batch(call, positions, args.cursor, args.most_wanted);
        std::vector<tbs_uuid_t> procdefs;
        std::vector<db_dbid_t> versions;
        for (const db_dbid_t position : batch.items) {
            // A position past the end of rows gives a zero uuid and version 0 rather than reading
            // out of range.
            const bool real = position < rows.size();
            procdefs.push_back(real ? blob_record<tbs_uuid_t>(rows[position].blobs[0]) : tbs_uuid_t{});
            versions.push_back(real ? static_cast<db_dbid_t>(rows[position].numbers[1]) : 0);
        }
        // procdef_count, procdefs_len and versions_len all equal the batch size. cursor and bound
        // come straight from next_batch.
        result.procdef_count = reply.make<int>(static_cast<int>(batch.items.size()));
        result.cursor = reply.make<db_rcursor_h_t>(batch.cursor);
        result.bound = batch.bound;
        result.procdefs_len = static_cast<u_int>(procdefs.size());
        result.procdefs = reply.array(procdefs);
        result.versions_len = static_cast<u_int>(versions.size());
        result.versions = reply.array(versions);
    });

    // Process guidance. The stand-in keeps no guidance of its own: it finds no subroutine
    // libraries, one rule per object asked about, and one action per rule given.
    core.serve_read<307>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        sqlite3_int64 count = 0;
        // This only checks that the definition exists. For a null or unknown one, the status
        // ref_count set stands.
        if (!ref_count(session, args.procdef, &count, result.status)) {
            return;
        }
        result.library_count = reply.make<u_int>(0);
    });
    core.serve_read<321>([](Session &, CallContext &, auto &args, auto &result, Reply &reply) {
        std::vector<db_process_app_rule_t> rules;
        for (u_int i = 0; i < args.objects_len; ++i) {
            // One rule per object, numbered by its index in the request, with a zero procdef uuid
            // and the requested operation as its kind.
            rules.push_back({args.objects[i], tbs_uuid_t{}, i, static_cast<int32_t>(args.operation)});
        }
        result.rule_count = reply.make<u_int>(static_cast<u_int>(rules.size()));
        result.rules_len = static_cast<u_int>(rules.size());
        result.rules = reply.array(rules);
    });
    core.serve_read<308>([](Session &, CallContext &, auto &args, auto &result, Reply &reply) {
        std::vector<db_process_app_rule_t> rules;
        // Zero objects are skipped, so the rules are numbered densely. Example: first 0, second 7
        // and third 9 give rules for 7 and 9, numbered 0 and 1, each with kind 0.
        for (const ks_uint32_t object : {args.first_object, args.second_object, args.third_object}) {
            if (object != 0) {
                rules.push_back({object, tbs_uuid_t{}, static_cast<u_int>(rules.size()), 0});
            }
        }
        result.rule_count = reply.make<u_int>(static_cast<u_int>(rules.size()));
        result.rules_len = static_cast<u_int>(rules.size());
        result.rules = reply.array(rules);
    });
    core.serve_read<288>([](Session &, CallContext &, auto &args, auto &result, Reply &reply) {
        std::vector<db_process_app_action_t> actions;
        for (u_int i = 0; i < args.rules_len; ++i) {
            const db_process_app_rule_t &rule = args.rules[i];
            // Each action copies the rule's procdef, number and kind, takes its index as its own
            // number, and applies to args.object whatever object the rule named.
            actions.push_back({args.object, rule.procdef, rule.number, i, 0, rule.kind});
        }
        result.action_count = reply.make<u_int>(static_cast<u_int>(actions.size()));
        result.actions_len = static_cast<u_int>(actions.size());
        result.actions = reply.array(actions);
    });

    // Process variables.
    core.serve_write<289>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        // A null name fails with DB_ERROR, and nothing is written.
        if (args.name == nullptr) {
            result.status = DB_ERROR;
            return;
        }
        // The number parameters bind first and the texts after them, which matches the column
        // order: object, type, mtype, then name and value.
        std::vector<std::string> texts{args.name};
        std::string sql = "INSERT OR REPLACE INTO process_vars (object, type, mtype, name, value) VALUES (?, ?, ?, ?, ";
        // A null value is stored as SQL NULL, so 290 and 301 can return a null value pointer.
        if (args.value != nullptr) {
            texts.emplace_back(args.value);
            sql += "?)";
        } else {
            sql += "NULL)";
        }
        // INSERT OR REPLACE on the (object, name) key overwrites an existing variable's type,
        // mtype and value.
        if (!session.db().query_texts(sql, {args.object, args.type, args.mtype}, texts, nullptr)) {
            result.status = DB_ERROR;
        }
    });
    core.serve_read<290>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        std::vector<Database::Row> rows;
        // value IS NULL is selected as its own column, so a stored NULL can be told apart from
        // text.
        if (!session.db().query_texts(
                "SELECT type, mtype, value, value IS NULL FROM process_vars WHERE object = ? AND name = ?",
                {args.object}, {args.name != nullptr ? args.name : ""}, &rows)) {
            result.status = DB_ERROR;
            return;
        }
        // A null name is reported as DB_NOT_FOUND whatever the query returned.
        if (args.name == nullptr || rows.empty()) {
            result.status = DB_NOT_FOUND;
            return;
        }
        result.type = reply.make<vob_procdef_pvar_type_t>(static_cast<vob_procdef_pvar_type_t>(rows[0].numbers[0]));
        result.mtype = reply.make<vob_mtype_t>(static_cast<vob_mtype_t>(rows[0].numbers[1]));
        // numbers[3] is the IS NULL flag from the fourth column.
        result.value = rows[0].numbers[3] != 0 ? nullptr : reply.text(rows[0].texts[2]);
    });
    // The cursor is the position of the next variable plus one; past the end the walk ends
    // with cursor 0 and no variable.
    core.serve_read<301>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        // A null cursor starts at position 0. Example: cursor 2 reads the third variable in name
        // order and returns cursor 3.
        const sqlite3_int64 position = args.cursor != nullptr ? static_cast<sqlite3_int64>(*args.cursor) : 0;
        std::vector<Database::Row> rows;
        // LIMIT 1 OFFSET reads one variable per call, so a variable added or removed between calls
        // shifts the later positions.
        if (!session.db().query("SELECT name, type, mtype, value, value IS NULL FROM process_vars WHERE object = ?"
                                " ORDER BY name LIMIT 1 OFFSET ?",
                                {args.object, position}, &rows)) {
            result.status = DB_ERROR;
            return;
        }
        if (rows.empty()) {
            // With no variable at this position, only cursor 0 is set; name, type, mtype and value
            // stay unset.
            result.cursor = reply.make<db_rcursor_h_t>(0);
            return;
        }
        result.cursor = reply.make<db_rcursor_h_t>(static_cast<db_rcursor_h_t>(position + 1));
        result.name = reply.text(rows[0].texts[0]);
        result.type = reply.make<vob_procdef_pvar_type_t>(static_cast<vob_procdef_pvar_type_t>(rows[0].numbers[1]));
        result.mtype = reply.make<vob_mtype_t>(static_cast<vob_mtype_t>(rows[0].numbers[2]));
        result.value = rows[0].numbers[4] != 0 ? nullptr : reply.text(rows[0].texts[3]);
    });
    core.serve_write<291>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        // When no variable matches the object and name, changes() is 0 and the result is
        // DB_NOT_FOUND.
        if (!session.db().query_texts("DELETE FROM process_vars WHERE object = ? AND name = ?", {args.object},
                                      {args.name != nullptr ? args.name : ""}, nullptr)) {
            result.status = DB_ERROR;
        } else if (session.db().changes() == 0) {
            result.status = DB_NOT_FOUND;
        }
    });
    core.serve_write<292>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        // Deleting for an object that has no variables is not an error here, because changes() is
        // not checked.
        if (!session.db().query("DELETE FROM process_vars WHERE object = ?", {args.object}, nullptr)) {
            result.status = DB_ERROR;
        }
    });

    // Checkpoints.
    core.serve_write<295>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        // A null info fails without writing. An existing checkpoint's info is replaced.
        if (args.info == nullptr ||
            !session.db().query("INSERT OR REPLACE INTO checkpoints (checkpoint, info) VALUES (?, ?)",
                                {args.checkpoint}, nullptr, {encode_record(xdr_vob_checkpoint_info_t, *args.info)})) {
            result.status = DB_ERROR;
        }
    });
    core.serve_read<296>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        std::vector<Database::Row> rows;
        if (!session.db().query("SELECT info FROM checkpoints WHERE checkpoint = ?", {args.checkpoint}, &rows)) {
            result.status = DB_ERROR;
            return;
        }
        if (rows.empty()) {
            result.status = DB_NOT_FOUND;
            return;
        }
        result.info = decode_record(reply, xdr_vob_checkpoint_info_t, rows[0].blobs[0]);
    });
    core.serve_write<299>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        // The list is replaced: the old rows go first, then each entry is stored with its index as
        // position, so 300 returns them in the given order. The loop stops at the first failed
        // insert and keeps the inserts before it.
        bool ok = session.db().query("DELETE FROM checkpoint_csets WHERE checkpoint = ?", {args.checkpoint}, nullptr);
        for (u_int i = 0; ok && i < args.entries_len; ++i) {
            ok = session.db().query("INSERT INTO checkpoint_csets VALUES (?, ?, ?, ?)",
                                    {args.checkpoint, i, args.entries[i].activity, args.entries[i].modcnt}, nullptr);
        }
        if (!ok) {
            result.status = DB_ERROR;
        }
    });
    core.serve_read<300>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        std::vector<Database::Row> rows;
        if (!session.db().query("SELECT activity, modcnt FROM checkpoint_csets WHERE checkpoint = ? ORDER BY position",
                                {args.checkpoint}, &rows)) {
            result.status = DB_ERROR;
            return;
        }
        std::vector<vob_checkpoint_cset_list_t> entries;
        for (const auto &row : rows) {
            entries.push_back({static_cast<tbs_dbid_t>(row.numbers[0]), static_cast<uint32_t>(row.numbers[1])});
        }
        result.entry_count = reply.make<u_int>(static_cast<u_int>(entries.size()));
        result.entries_len = static_cast<u_int>(entries.size());
        // An empty list is returned as count 0 with a null array.
        result.entries = entries.empty() ? nullptr : reply.array(entries);
    });

    // The VOB's feature level only rises.
    core.serve_write<323>([](Session &session, CallContext &call, auto &args, auto &result, Reply &) {
        // level starts at 0 for a VOB with no stored level.
        sqlite3_int64 level = 0;
        session.db().scalar("SELECT level FROM vob_feature_level", {}, &level);
        // Lowering the level and going past the release are both rejected. Example: with 5 stored
        // and release 9, levels 4 and 10 give DB_INCOMPATIBLE, while 5 to 9 are stored, so writing
        // the same level again is accepted.
        if (args.feature_level < level || args.feature_level > number(call, "db.release_level", kReleaseFeatureLevel)) {
            result.status = DB_INCOMPATIBLE;
            return;
        }
        // Delete then insert keeps a single row. If the insert fails after the delete, no level is
        // stored.
        if (!session.db().exec("DELETE FROM vob_feature_level") ||
            !session.db().query("INSERT INTO vob_feature_level VALUES (?)", {args.feature_level}, nullptr)) {
            result.status = DB_ERROR;
        }
    });
    // The release's highest feature level and flags ("db.release_level", "db.release_flags").
    core.serve_read<326>([](Session &, CallContext &call, auto &, auto &result, Reply &reply) {
        result.max_feature_level =
            reply.make<vob_feature_level_t>(static_cast<vob_feature_level_t>(number(call, "db.release_level", kReleaseFeatureLevel)));
        result.flags = reply.make<vob_object_flags_t>(static_cast<vob_object_flags_t>(number(call, "db.release_flags", kReleaseFlags)));
        // number is always 0.
        result.number = reply.make<unsigned long>(0);
    });
}

}  // namespace dbstandin
