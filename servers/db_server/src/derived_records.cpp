// Derived objects: config records.
#include "derived_support.h"

namespace dbstandin {

using namespace derived_support;

// Registers the config-record handlers. They keep crs, cr_objects, cr_subrecords and cr_hashes
// consistent with one another and with dos.
void add_derived_records_family(Core &core) {
    // Config records. A record whose first derived object another record already lists
    // exists already (16); a sub-record that is not a record is missing (2).
    core.serve_write<209>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        // The first object is the key used for the duplicate check, so a record must list at least
        // one.
        if (args.objects_len == 0) {
            result.status = DB_ERROR;
            return;
        }
        // Only the first object is checked; the later objects may already appear in other records.
        if (exists(session, "SELECT 1 FROM cr_objects WHERE oid = ?1", {}, {oid_blob(args.objects[0])})) {
            result.status = DB_EXISTS;
            return;
        }
        // Every sub-record is checked before anything is inserted, so one missing sub-record
        // leaves nothing written.
        for (u_int i = 0; i < args.subrecords_len; ++i) {
            if (!exists(session, "SELECT 1 FROM crs WHERE cr = ?", {args.subrecords[i]})) {
                result.status = DB_NOT_FOUND;
                return;
            }
        }
        // A null data argument is treated as format 0 with no bytes.
        const tbs_cr_compressed_t data = args.data != nullptr ? *args.data : tbs_cr_compressed_t{};
        // length is used only when bytes is non-null, so a null pointer with a nonzero length
        // gives an empty blob.
        const Bytes bytes(data.bytes, data.bytes + (data.bytes != nullptr ? data.length : 0));
        sqlite3_int64 record = 0;
        // The && chain stops at the first failure. last_insert_rowid() is read straight after the
        // crs insert and before any other insert can change it. The hashes are kept as one blob in
        // the order given.
        bool ok = session.db().query("INSERT INTO crs (view, data_format, word_1, word_2, data) VALUES (?, ?, ?, ?, ?)",
                                     {args.view, data.format, args.word_1, args.word_2}, nullptr, {bytes}) &&
                  session.db().scalar("SELECT last_insert_rowid()", {}, &record) &&
                  session.db().query("INSERT INTO cr_hashes VALUES (?, ?)", {record}, nullptr,
                                     {records_blob(args.hashes, args.hashes_len)});
        // Positions 0, 1, 2 and so on keep the caller's object order, which the read handler
        // returns by ORDER BY position.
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
        // The new record number is returned only when every insert succeeded.
        result.config_record = reply.make<db_dbid_t>(static_cast<db_dbid_t>(record));
    });
    core.serve_write<211>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        const tbs_cr_compressed_t data = args.data != nullptr ? *args.data : tbs_cr_compressed_t{};
        const Bytes bytes(data.bytes, data.bytes + (data.bytes != nullptr ? data.length : 0));
        // The numbered parameters let the blob, which is bound after the three numbers, fill ?4.
        // word_1, word_2, the hashes, the objects and the sub-records are left as they are.
        if (!session.db().query("UPDATE crs SET view = ?1, data_format = ?2, data = ?4 WHERE cr = ?3",
                                {args.view, data.format, args.config_record}, nullptr, {bytes})) {
            result.status = DB_ERROR;
            return;
        }
        result.status = session.db().changes() > 0 ? DB_OK : DB_NOT_FOUND;
    });
    core.serve_write<162>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        sqlite3_int64 next = 0;
        // A null object is an error, while a valid object with an unknown record is DB_NOT_FOUND.
        if (args.object == nullptr || !exists(session, "SELECT 1 FROM crs WHERE cr = ?", {args.config_record})) {
            result.status = args.object == nullptr ? DB_ERROR : DB_NOT_FOUND;
            return;
        }
        // Appends after the highest position, so positions 0, 1 and 2 give 3, and an empty list
        // gives 0.
        session.db().scalar("SELECT COALESCE(MAX(position) + 1, 0) FROM cr_objects WHERE cr = ?", {args.config_record},
                            &next);
        result.status = status_of(session.db().query("INSERT INTO cr_objects VALUES (?, ?, ?)",
                                                     {args.config_record, next}, nullptr, {oid_blob(*args.object)}));
    });
    core.serve_read<89>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        Rows rows;
        // If several records list the oid, the lowest record number is returned.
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
        // With 10 oids and db.batch_size 4, only the first 4 are looked up. The caller learns this
        // from result.answered.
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
            // 0 stands for an oid that no record lists.
            records.push_back(rows.empty() ? 0 : static_cast<db_dbid_t>(rows[0].numbers[0]));
        }
        // In oversize mode two extra zero entries are appended, and answered and bound both count
        // them.
        if (call.oversize()) {
            records.resize(records.size() + 2);
        }
        result.answered = reply.make<int>(static_cast<int>(records.size()));
        result.bound = static_cast<int>(records.size());
        answer_array(reply, result.config_records_len, result.config_records, records);
    });
    core.serve_read<210>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        // Logs the seven request flags in argument order as 0/1 values.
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
        // numbers[0] is the view, numbers[1] the data format, numbers[3] word_1 and numbers[4]
        // word_2; blobs[2] holds the data, following the SELECT order.
        const auto &record = row;
        if (args.want_view) {
            result.view = reply.make<db_dbid_t>(static_cast<db_dbid_t>(record.numbers[0]));
        }
        if (args.want_data) {
            // The stored blob is copied into reply memory through reply.array, so the reply does
            // not point into the row.
            const std::vector<char> bytes(record.blobs[2].begin(), record.blobs[2].end());
            tbs_cr_compressed_t data{};
            data.format = static_cast<uint32_t>(record.numbers[1]);
            data.length = static_cast<uint32_t>(bytes.size());
            data.bytes = reply.array(bytes);
            result.data = reply.make(data);
        }
        if (args.want_objects) {
            Rows objects;
            // The objects come back in the positions given by the create and append handlers.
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
            // A record without a cr_hashes row answers an empty hash list.
            const auto held = hashes.empty() ? std::vector<tbs_cr_dep_hash_t>{}
                                             : blob_records<tbs_cr_dep_hash_t>(hashes[0].blobs[0]);
            result.hash_count = reply.make<int>(static_cast<int>(held.size()));
            answer_array(reply, result.hashes_len, result.hashes, held);
        }
    });
    core.serve_write<350>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        // kRemoveBatch applies when db.batch_size is not set.
        const long batch_size = number(call, "db.batch_size", kRemoveBatch);
        Rows rows;
        if (!session.db().query("SELECT cr FROM crs WHERE view = ? ORDER BY cr", {args.view}, &rows)) {
            result.status = DB_ERROR;
            return;
        }
        // The max with 1 makes every call remove at least one record, even when db.batch_size is 0
        // or negative. For example, with 5 records and a batch of 2, 2 are removed and the cursor
        // says more remain.
        const std::size_t removed = std::min(rows.size(), static_cast<std::size_t>(std::max(batch_size, 1L)));
        for (std::size_t i = 0; i < removed; ++i) {
            if (!remove_record(session, rows[i].numbers[0])) {
                result.status = DB_ERROR;
                return;
            }
        }
        // With its last records the view's entity goes too, once nothing else names it.
        if (removed == rows.size() &&
            !session.db().query("DELETE FROM views WHERE dbid = ?1"
                                " AND NOT EXISTS (SELECT 1 FROM checkouts WHERE view = ?1)"
                                " AND NOT EXISTS (SELECT 1 FROM dos WHERE location = ?1 AND shared = 0)"
                                " AND NOT EXISTS (SELECT 1 FROM work WHERE view = ?1)"
                                " AND NOT EXISTS (SELECT 1 FROM pfl_view_streams WHERE view = ?1)"
                                " AND NOT EXISTS (SELECT 1 FROM pfl_view_activities WHERE view = ?1)"
                                " AND NOT EXISTS (SELECT 1 FROM do_links l WHERE l.view = views.uuid AND l.count > 0)",
                                {args.view}, nullptr)) {
            result.status = DB_ERROR;
            return;
        }
        // A cursor of 1 tells the caller to call again for the remaining records.
        result.cursor = reply.make<db_rcursor_h_t>(removed < rows.size() ? 1 : 0);
        result.removed = reply.make<int>(static_cast<int>(removed));
    });
    // Records that no derived object names and no record lists as a sub-record, of the view
    // (0: of every view).
    core.serve_write<218>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        Rows rows;
        // A view of 0 matches every view. most_wanted is clamped at 0 because SQLite treats a
        // negative LIMIT as no limit. The list is taken before any deletion, so sub-records freed
        // by this call are found only by a later call.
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
        // second_count is always 0 here.
        result.second_count = reply.make<int>(0);
    });
    // Accepts the call and sets no result field.
    core.serve_read<91>([](Session &, CallContext &, auto &, auto &, Reply &) {});
}

}  // namespace dbstandin
