// Derived objects, their per-view reference counts and config records.
#include <algorithm>

#include "dbwirelib/db_derived_procs.h"
#include "family_support.h"

namespace dbstandin {
namespace {

using Rows = std::vector<Database::Row>;
using Bytes = std::vector<unsigned char>;

// Config records removed by one call of procedure 350 unless "db.batch_size" says fewer.
constexpr long kRemoveBatch = 16;

db_status_t status_of(bool ok) { return ok ? DB_OK : DB_ERROR; }

template <class Result>
void answer_objects(Session &session, CallContext &call, Result &result, Reply &reply, const std::string &sql,
                    const std::vector<sqlite3_int64> &key, const db_rcursor_h_t *cursor, int most_wanted,
                    const std::vector<std::string> &texts = {}) {
    Rows rows;
    if (!session.db().query_texts(sql, key, texts, &rows)) {
        result.status = DB_ERROR;
        return;
    }
    answer_listing(call, reply, dbid_column(rows), cursor, most_wanted, result, result.object_count,
                   result.objects_len, result.objects);
}

// Rows of (oid or view blob, count) as the two parallel arrays of a batch reply.
template <class Key, class Result>
void answer_counts(CallContext &call, Result &result, Reply &reply, const Rows &rows, const db_rcursor_h_t *cursor,
                   int most_wanted, Key (*key_of)(const Bytes &), int *&count, u_int &keys_len, Key *&keys) {
    Batch batch;
    std::vector<Key> picked;
    std::vector<int> counts;
    for (const auto &row : batch_of(call, rows, cursor, most_wanted, &batch)) {
        picked.push_back(row.blobs.empty() ? Key{} : key_of(row.blobs[0]));
        counts.push_back(row.numbers.size() < 2 ? 0 : static_cast<int>(row.numbers[1]));
    }
    answer_batch(reply, batch, picked, result, count, keys_len, keys);
    answer_array(reply, result.ref_counts_len, result.ref_counts, counts);
}

// Adds change references of a view to a derived object; 2 when that would take the count
// below 0. A count of 0 removes the row.
db_status_t update_count(Session &session, const tbs_oid_t &object, const tbs_uuid_t &view, int change) {
    const std::vector<Bytes> key{oid_blob(object), record_blob(view)};
    Rows rows;
    if (!session.db().query("SELECT count FROM do_links WHERE oid = ?1 AND view = ?2", {}, &rows, key)) {
        return DB_ERROR;
    }
    const sqlite3_int64 count = (rows.empty() ? 0 : rows[0].numbers[0]) + change;
    if (count < 0 || (rows.empty() && change <= 0)) {
        return DB_NOT_FOUND;
    }
    return status_of(count == 0 ? session.db().query("DELETE FROM do_links WHERE oid = ?1 AND view = ?2", {}, nullptr, key)
                                : session.db().query("INSERT OR REPLACE INTO do_links VALUES (?2, ?3, ?1)", {count},
                                                     nullptr, key));
}

bool exists(Session &session, const char *sql, const std::vector<sqlite3_int64> &key,
            const std::vector<Bytes> &blobs = {}) {
    Rows rows;
    return session.db().query(sql, key, &rows, blobs) && !rows.empty();
}

// Deletes a config record with its rows.
bool remove_record(Session &session, sqlite3_int64 record) {
    for (const char *table : {"crs", "cr_objects", "cr_subrecords", "cr_hashes"}) {
        if (!session.db().query(std::string("DELETE FROM ") + table + " WHERE cr = ?", {record}, nullptr)) {
            return false;
        }
    }
    return true;
}

}  // namespace

void add_derived_family(Core &core) {
    core.add_schema(
        "CREATE TABLE dos (object INTEGER PRIMARY KEY, shared INTEGER, location INTEGER, pool INTEGER,"
        " config_record INTEGER);"
        "CREATE TABLE do_names (object INTEGER, position INTEGER, directory INTEGER, name TEXT,"
        " PRIMARY KEY (object, position));"
        "CREATE TABLE do_links (oid BLOB, view BLOB, count INTEGER, PRIMARY KEY (oid, view));"
        "CREATE TABLE do_lc_objects (oid BLOB PRIMARY KEY);"
        "CREATE TABLE crs (cr INTEGER PRIMARY KEY AUTOINCREMENT, view INTEGER, data_format INTEGER, data BLOB,"
        " word_1 INTEGER, word_2 INTEGER);"
        "CREATE TABLE cr_objects (cr INTEGER, position INTEGER, oid BLOB, PRIMARY KEY (cr, position));"
        "CREATE TABLE cr_subrecords (cr INTEGER, position INTEGER, subrecord INTEGER, PRIMARY KEY (cr, position));"
        "CREATE TABLE cr_hashes (cr INTEGER PRIMARY KEY, hashes BLOB);");

    // Derived objects.
    core.serve_write<85>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        if (!session.db().query("INSERT OR REPLACE INTO dos VALUES (?, ?, ?, ?, ?)",
                                {args.object, args.shared != 0, args.location, args.pool, args.config_record},
                                nullptr) ||
            !session.db().query("DELETE FROM do_names WHERE object = ?", {args.object}, nullptr)) {
            result.status = DB_ERROR;
            return;
        }
        for (u_int i = 0; i < args.directories_len && i < args.names_len; ++i) {
            if (!session.db().query_texts("INSERT INTO do_names VALUES (?1, ?2, ?3, ?4)",
                                          {args.object, i, args.directories[i]},
                                          {args.names[i] != nullptr ? args.names[i] : ""}, nullptr)) {
                result.status = DB_ERROR;
                return;
            }
        }
    });
    core.serve_write<156>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        if (!session.db().query("UPDATE dos SET shared = ?, location = ?, pool = ? WHERE object = ?",
                                {args.shared != 0, args.container, args.pool, args.object}, nullptr)) {
            result.status = DB_ERROR;
            return;
        }
        result.status = session.db().changes() > 0 ? DB_OK : DB_NOT_FOUND;
    });
    // 2 for an object whose info was never written.
    core.serve_read<86>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        write_journal("do_wants", std::to_string(args.want_catalog != 0) + "," +
                                      std::to_string(args.want_shared != 0) + "," +
                                      std::to_string(args.want_location != 0) + "," +
                                      std::to_string(args.want_pool != 0) + "," +
                                      std::to_string(args.want_config_record != 0));
        Database::Row row;
        if ((result.status =
                 first_row(session.db(), "SELECT shared, location, pool, config_record FROM dos WHERE object = ?",
                           {args.object}, &row)) != DB_OK) {
            return;
        }
        const auto &info = row.numbers;
        if (args.want_catalog) {
            Rows names;
            if (!session.db().query("SELECT directory, name FROM do_names WHERE object = ? ORDER BY position",
                                    {args.object}, &names)) {
                result.status = DB_ERROR;
                return;
            }
            std::vector<db_dbid_t> directories;
            std::vector<char *> texts;
            for (const auto &row : names) {
                directories.push_back(static_cast<db_dbid_t>(row.numbers[0]));
                texts.push_back(reply.text(row.texts[1]));
            }
            result.count = reply.make<int>(static_cast<int>(names.size()));
            answer_array(reply, result.directories_len, result.directories, directories);
            answer_array(reply, result.names_len, result.names, texts);
        }
        if (args.want_shared) {
            result.shared = reply.make<tbs_boolean_t>(info[0] != 0);
        }
        if (args.want_location) {
            result.location = reply.make<db_dbid_t>(static_cast<db_dbid_t>(info[1]));
        }
        if (args.want_pool) {
            result.pool = reply.make<db_dbid_t>(static_cast<db_dbid_t>(info[2]));
        }
        if (args.want_config_record) {
            result.config_record = reply.make<db_dbid_t>(static_cast<db_dbid_t>(info[3]));
        }
    });
    core.serve_read<87>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        if (args.name == nullptr) {
            answer_objects(session, call, result, reply,
                           "SELECT DISTINCT object FROM do_names WHERE directory = ?1 ORDER BY object",
                           {args.directory}, args.cursor, args.most_wanted);
            return;
        }
        answer_objects(session, call, result, reply,
                       "SELECT DISTINCT object FROM do_names WHERE directory = ?1 AND name = ?2 ORDER BY object",
                       {args.directory}, args.cursor, args.most_wanted, {args.name});
    });
    // Candidates: the derived objects of that name whose config record carries every hash
    // given, one per call.
    core.serve_read<166>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        Rows rows;
        if (!session.db().query_texts(
                "SELECT DISTINCT n.object, h.hashes FROM do_names n JOIN dos d ON d.object = n.object"
                " LEFT JOIN cr_hashes h ON h.cr = d.config_record WHERE n.directory = ?1 AND n.name = ?2"
                " ORDER BY n.object",
                {args.directory}, {args.name != nullptr ? args.name : ""}, &rows)) {
            result.status = DB_ERROR;
            return;
        }
        std::vector<db_dbid_t> candidates;
        for (const auto &row : rows) {
            const auto held = blob_records<tbs_cr_dep_hash_t>(row.blobs[1]);
            const bool matches = std::all_of(args.hashes, args.hashes + args.hashes_len, [&](const auto &wanted) {
                return std::any_of(held.begin(), held.end(), [&](const auto &hash) {
                    return hash.elem_hash == wanted.elem_hash && hash.ver_hash == wanted.ver_hash;
                });
            });
            if (matches) {
                candidates.push_back(static_cast<db_dbid_t>(row.numbers[0]));
            }
        }
        Batch batch;
        const auto items = batch_of(call, candidates, args.cursor, 1, &batch);
        result.cursor = reply.make<db_rcursor_h_t>(batch.cursor);
        if (!items.empty()) {
            result.object = reply.make<db_dbid_t>(items[0]);
        }
    });
    core.serve_read<204>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        answer_objects(session, call, result, reply,
                       "SELECT object FROM dos WHERE location = ? AND shared = 0 ORDER BY object", {args.view},
                       args.cursor, args.most_wanted);
    });
    // The text of each derived object is its container's dbid in decimal; the infos point
    // into it. Oids without a derived object get no info.
    core.serve_read<174>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        std::vector<vob_do_container_info_t> infos;
        std::string text;
        for (u_int i = 0; i < args.oids_len; ++i) {
            Rows rows;
            session.db().query("SELECT d.location FROM objects o JOIN dos d ON d.object = o.dbid WHERE o.oid = ?1", {},
                               &rows, {oid_blob(args.oids[i])});
            if (rows.empty()) {
                continue;
            }
            const std::string piece = std::to_string(rows[0].numbers[0]);
            infos.push_back({i, static_cast<uint32_t>(text.size()), static_cast<uint32_t>(piece.size())});
            text += piece;
        }
        if (!call.oversize() && text.size() > args.text_size) {
            result.status = DB_NAME_TOO_LONG;
            return;
        }
        result.info_count = reply.make<int>(static_cast<int>(infos.size()));
        result.text_length = reply.make<uint64_t>(text.size());
        result.info_bound = static_cast<int>(std::max<std::size_t>(infos.size(), args.oids_len));
        answer_array(reply, result.infos_len, result.infos, infos);
        result.text_bound = std::max<uint64_t>(text.size(), args.text_size);
        answer_array(reply, result.text_len, result.text, std::vector<char>(text.begin(), text.end()));
    });

    // Reference counts.
    core.serve_write<98>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        if (args.object == nullptr) {
            result.status = DB_ERROR;
            return;
        }
        result.status = status_of(session.db().query("INSERT OR IGNORE INTO do_lc_objects VALUES (?1)", {}, nullptr,
                                                     {oid_blob(*args.object)}));
    });
    core.serve_write<99>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        if (args.object == nullptr) {
            result.status = DB_ERROR;
            return;
        }
        const std::vector<Bytes> key{oid_blob(*args.object)};
        result.status = status_of(session.db().query("DELETE FROM do_lc_objects WHERE oid = ?1", {}, nullptr, key) &&
                                  session.db().query("DELETE FROM do_links WHERE oid = ?1", {}, nullptr, key));
    });
    core.serve_write<100>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        if (args.object == nullptr || args.view == nullptr) {
            result.status = DB_ERROR;
            return;
        }
        result.status = update_count(session, *args.object, *args.view, args.change);
    });
    // Every change is made; 2 when any of them met no row to take references from.
    core.serve_write<346>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        if (args.view == nullptr || args.changes_len != args.objects_len) {
            result.status = DB_ERROR;
            return;
        }
        for (u_int i = 0; i < args.objects_len; ++i) {
            const db_status_t status = update_count(session, args.objects[i], *args.view, args.changes[i]);
            if (status == DB_ERROR) {
                result.status = status;
                return;
            }
            if (status != DB_OK) {
                result.status = status;
            }
        }
    });
    core.serve_read<101>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        Rows rows;
        if (args.object == nullptr ||
            !session.db().query("SELECT SUM(count), COUNT(*) FROM do_links WHERE oid = ?1", {}, &rows,
                                {oid_blob(*args.object)})) {
            result.status = DB_ERROR;
            return;
        }
        if (rows.empty() || rows[0].numbers[1] == 0) {
            result.status = DB_NOT_FOUND;
            return;
        }
        result.ref_count = reply.make<int>(static_cast<int>(rows[0].numbers[0]));
    });
    core.serve_read<457>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        Rows rows;
        if (!session.db().query("SELECT DISTINCT view FROM do_links ORDER BY view", {}, &rows)) {
            result.status = DB_ERROR;
            return;
        }
        std::vector<tbs_uuid_t> views;
        for (const auto &row : rows) {
            views.push_back(blob_record<tbs_uuid_t>(row.blobs[0]));
        }
        answer_listing(call, reply, views, args.cursor, args.most_wanted, result, result.view_count, result.views_len,
                       result.views);
    });
    core.serve_read<181>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        Rows rows;
        if (args.object == nullptr ||
            !session.db().query("SELECT view, count FROM do_links WHERE oid = ?1 ORDER BY view", {}, &rows,
                                {oid_blob(*args.object)})) {
            result.status = DB_ERROR;
            return;
        }
        answer_counts(call, result, reply, rows, args.cursor, args.most_wanted, blob_record<tbs_uuid_t>,
                      result.view_count, result.views_len, result.views);
    });
    core.serve_read<347>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        if (args.view == nullptr) {
            result.status = DB_ERROR;
            return;
        }
        std::vector<int> counts;
        for (u_int i = 0; i < args.objects_len; ++i) {
            Rows rows;
            session.db().query("SELECT count FROM do_links WHERE oid = ?1 AND view = ?2", {}, &rows,
                               {oid_blob(args.objects[i]), record_blob(*args.view)});
            counts.push_back(rows.empty() ? 0 : static_cast<int>(rows[0].numbers[0]));
        }
        if (call.oversize()) {
            counts.resize(counts.size() + 2);
        }
        result.answered = reply.make<int>(static_cast<int>(counts.size()));
        result.bound = static_cast<int>(counts.size());
        answer_array(reply, result.ref_counts_len, result.ref_counts, counts);
    });
    // Totals over every view, per derived object.
    core.serve_read<102>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        Rows rows;
        if (!session.db().query("SELECT oid, SUM(count) FROM do_links GROUP BY oid ORDER BY oid", {}, &rows)) {
            result.status = DB_ERROR;
            return;
        }
        answer_counts(call, result, reply, rows, args.cursor, args.most_wanted, blob_oid, result.object_count,
                      result.objects_len, result.objects);
    });
    core.serve_read<205>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        Rows rows;
        if (args.view == nullptr ||
            !session.db().query("SELECT oid, count FROM do_links WHERE view = ?1 ORDER BY oid", {}, &rows,
                                {record_blob(*args.view)})) {
            result.status = DB_ERROR;
            return;
        }
        answer_counts(call, result, reply, rows, args.cursor, args.most_wanted, blob_oid, result.object_count,
                      result.objects_len, result.objects);
    });

    // Config records. A record whose first derived object another record already lists
    // exists already (16); a sub-record that is not a record is missing (2).
    core.serve_write<209>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        if (args.objects_len == 0) {
            result.status = DB_ERROR;
            return;
        }
        if (exists(session, "SELECT 1 FROM cr_objects WHERE oid = ?1", {}, {oid_blob(args.objects[0])})) {
            result.status = DB_EXISTS;
            return;
        }
        for (u_int i = 0; i < args.subrecords_len; ++i) {
            if (!exists(session, "SELECT 1 FROM crs WHERE cr = ?", {args.subrecords[i]})) {
                result.status = DB_NOT_FOUND;
                return;
            }
        }
        const tbs_cr_compressed_t data = args.data != nullptr ? *args.data : tbs_cr_compressed_t{};
        const Bytes bytes(data.bytes, data.bytes + (data.bytes != nullptr ? data.length : 0));
        sqlite3_int64 record = 0;
        bool ok = session.db().query("INSERT INTO crs (view, data_format, word_1, word_2, data) VALUES (?, ?, ?, ?, ?)",
                                     {args.view, data.format, args.word_1, args.word_2}, nullptr, {bytes}) &&
                  session.db().scalar("SELECT last_insert_rowid()", {}, &record) &&
                  session.db().query("INSERT INTO cr_hashes VALUES (?, ?)", {record}, nullptr,
                                     {records_blob(args.hashes, args.hashes_len)});
        for (u_int i = 0; ok && i < args.objects_len; ++i) {
            ok = session.db().query("INSERT INTO cr_objects VALUES (?, ?, ?)", {record, i}, nullptr,
                                    {oid_blob(args.objects[i])});
        }
        for (u_int i = 0; ok && i < args.subrecords_len; ++i) {
            ok = session.db().query("INSERT INTO cr_subrecords VALUES (?, ?, ?)", {record, i, args.subrecords[i]},
                                    nullptr);
        }
        if (!ok) {
            result.status = DB_ERROR;
            return;
        }
        result.config_record = reply.make<db_dbid_t>(static_cast<db_dbid_t>(record));
    });
    core.serve_write<211>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        const tbs_cr_compressed_t data = args.data != nullptr ? *args.data : tbs_cr_compressed_t{};
        const Bytes bytes(data.bytes, data.bytes + (data.bytes != nullptr ? data.length : 0));
        if (!session.db().query("UPDATE crs SET view = ?, data_format = ?, data = ? WHERE cr = ?",
                                {args.view, data.format, args.config_record}, nullptr, {bytes})) {
            result.status = DB_ERROR;
            return;
        }
        result.status = session.db().changes() > 0 ? DB_OK : DB_NOT_FOUND;
    });
    core.serve_write<162>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        sqlite3_int64 next = 0;
        if (args.object == nullptr || !exists(session, "SELECT 1 FROM crs WHERE cr = ?", {args.config_record})) {
            result.status = args.object == nullptr ? DB_ERROR : DB_NOT_FOUND;
            return;
        }
        session.db().scalar("SELECT COALESCE(MAX(position) + 1, 0) FROM cr_objects WHERE cr = ?", {args.config_record},
                            &next);
        result.status = status_of(session.db().query("INSERT INTO cr_objects VALUES (?, ?, ?)",
                                                     {args.config_record, next}, nullptr, {oid_blob(*args.object)}));
    });
    core.serve_read<89>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        Rows rows;
        if (args.object == nullptr ||
            !session.db().query("SELECT cr FROM cr_objects WHERE oid = ?1 ORDER BY cr LIMIT 1", {}, &rows,
                                {oid_blob(*args.object)})) {
            result.status = DB_ERROR;
            return;
        }
        if (rows.empty()) {
            result.status = DB_NOT_FOUND;
            return;
        }
        result.config_record = reply.make<db_dbid_t>(static_cast<db_dbid_t>(rows[0].numbers[0]));
    });
    // Answers the first oids (at most "db.batch_size" of them when set); 0 for an oid no
    // record lists.
    core.serve_read<336>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        std::size_t answered = args.objects_len;
        const long batch_size = number(call, "db.batch_size", 0);
        if (batch_size > 0) {
            answered = std::min(answered, static_cast<std::size_t>(batch_size));
        }
        std::vector<db_dbid_t> records;
        for (std::size_t i = 0; i < answered; ++i) {
            Rows rows;
            session.db().query("SELECT cr FROM cr_objects WHERE oid = ?1 ORDER BY cr LIMIT 1", {}, &rows,
                               {oid_blob(args.objects[i])});
            records.push_back(rows.empty() ? 0 : static_cast<db_dbid_t>(rows[0].numbers[0]));
        }
        if (call.oversize()) {
            records.resize(records.size() + 2);
        }
        result.answered = reply.make<int>(static_cast<int>(records.size()));
        result.bound = static_cast<int>(records.size());
        answer_array(reply, result.config_records_len, result.config_records, records);
    });
    core.serve_read<210>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        write_journal("cr_wants", std::to_string(args.want_view != 0) + "," + std::to_string(args.want_data != 0) +
                                      "," + std::to_string(args.want_objects != 0) + "," +
                                      std::to_string(args.want_subrecords != 0) + "," +
                                      std::to_string(args.want_word_1 != 0) + "," +
                                      std::to_string(args.want_word_2 != 0) + "," +
                                      std::to_string(args.want_hashes != 0));
        Database::Row row;
        if ((result.status =
                 first_row(session.db(), "SELECT view, data_format, data, word_1, word_2 FROM crs WHERE cr = ?",
                           {args.config_record}, &row)) != DB_OK) {
            return;
        }
        const auto &record = row;
        if (args.want_view) {
            result.view = reply.make<db_dbid_t>(static_cast<db_dbid_t>(record.numbers[0]));
        }
        if (args.want_data) {
            const std::vector<char> bytes(record.blobs[2].begin(), record.blobs[2].end());
            tbs_cr_compressed_t data{};
            data.format = static_cast<uint32_t>(record.numbers[1]);
            data.length = static_cast<uint32_t>(bytes.size());
            data.bytes = reply.array(bytes);
            result.data = reply.make(data);
        }
        if (args.want_objects) {
            Rows objects;
            session.db().query("SELECT oid FROM cr_objects WHERE cr = ? ORDER BY position", {args.config_record},
                               &objects);
            std::vector<tbs_oid_t> oids;
            for (const auto &row : objects) {
                oids.push_back(blob_oid(row.blobs[0]));
            }
            result.object_count = reply.make<int>(static_cast<int>(oids.size()));
            answer_array(reply, result.objects_len, result.objects, oids);
        }
        if (args.want_subrecords) {
            Rows subrecords;
            session.db().query("SELECT subrecord FROM cr_subrecords WHERE cr = ? ORDER BY position",
                               {args.config_record}, &subrecords);
            const auto dbids = dbid_column(subrecords);
            result.subrecord_count = reply.make<int>(static_cast<int>(dbids.size()));
            answer_array(reply, result.subrecords_len, result.subrecords, dbids);
        }
        if (args.want_word_1) {
            result.word_1 = reply.make<ks_uint32_t>(static_cast<ks_uint32_t>(record.numbers[3]));
        }
        if (args.want_word_2) {
            result.word_2 = reply.make<ks_uint32_t>(static_cast<ks_uint32_t>(record.numbers[4]));
        }
        if (args.want_hashes) {
            Rows hashes;
            session.db().query("SELECT hashes FROM cr_hashes WHERE cr = ?", {args.config_record}, &hashes);
            const auto held = hashes.empty() ? std::vector<tbs_cr_dep_hash_t>{}
                                             : blob_records<tbs_cr_dep_hash_t>(hashes[0].blobs[0]);
            result.hash_count = reply.make<int>(static_cast<int>(held.size()));
            answer_array(reply, result.hashes_len, result.hashes, held);
        }
    });
    core.serve_write<350>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        const long batch_size = number(call, "db.batch_size", kRemoveBatch);
        Rows rows;
        if (!session.db().query("SELECT cr FROM crs WHERE view = ? ORDER BY cr", {args.view}, &rows)) {
            result.status = DB_ERROR;
            return;
        }
        const std::size_t removed = std::min(rows.size(), static_cast<std::size_t>(std::max(batch_size, 1L)));
        for (std::size_t i = 0; i < removed; ++i) {
            if (!remove_record(session, rows[i].numbers[0])) {
                result.status = DB_ERROR;
                return;
            }
        }
        result.cursor = reply.make<db_rcursor_h_t>(removed < rows.size() ? 1 : 0);
        result.removed = reply.make<int>(static_cast<int>(removed));
    });
    // Records that no derived object names and no record lists as a sub-record, of the view
    // (0: of every view).
    core.serve_write<218>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        Rows rows;
        if (!session.db().query("SELECT cr FROM crs c WHERE (?1 = 0 OR c.view = ?1)"
                                " AND NOT EXISTS (SELECT 1 FROM dos d WHERE d.config_record = c.cr)"
                                " AND NOT EXISTS (SELECT 1 FROM cr_subrecords s WHERE s.subrecord = c.cr)"
                                " ORDER BY cr LIMIT ?2",
                                {args.view, std::max(args.most_wanted, 0)}, &rows)) {
            result.status = DB_ERROR;
            return;
        }
        for (const auto &row : rows) {
            if (!remove_record(session, row.numbers[0])) {
                result.status = DB_ERROR;
                return;
            }
        }
        result.deleted = reply.make<int>(static_cast<int>(rows.size()));
        result.second_count = reply.make<int>(0);
    });
    core.serve_read<91>([](Session &, CallContext &, auto &, auto &, Reply &) {});
}

}  // namespace dbstandin
