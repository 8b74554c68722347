// Labels on versions, hyperlink types, arrows and the readers over them.
#include "dbwirelib/db_label_procs.h"
#include "family_support.h"

namespace dbstandin {
namespace {

using Rows = std::vector<Database::Row>;
using Bytes = std::vector<unsigned char>;

// Turns a query's success flag into a status, so a failed write answers DB_ERROR and a successful
// one DB_OK.
db_status_t status_of(bool ok) { return ok ? DB_OK : DB_ERROR; }

// The versions carrying a label type on an element or on a branch, in dbid order.
constexpr const char *kLabelledVersions =
    "SELECT l.version FROM labels l JOIN versions v ON v.dbid = l.version JOIN branches b ON b.dbid = v.branch"
    " WHERE l.label_type = ?1 AND (v.branch = ?2 OR b.element = ?2) ORDER BY l.version";

// The column order fixes the row indices read elsewhere: hltype is numbers[0], and the oids are
// blobs[1] (hlink_vob), blobs[2] (hlink), blobs[3] and blobs[4] (from end), blobs[5] and blobs[6]
// (to end).
constexpr const char *kArrowColumns = "hltype, hlink_vob, hlink, from_vob, from_object, to_vob, to_object";

// A missing oid argument becomes a value-initialised oid, so arrow 143 always stores six blobs.
tbs_oid_t oid_or_null(const tbs_oid_t *oid) { return oid != nullptr ? *oid : tbs_oid_t{}; }

// The oid of an object of this VOB; false when there is no such object.
bool object_oid(Session &session, sqlite3_int64 object, Bytes *oid) {
    Rows rows;
    // A query failure and an unknown dbid both give false, so callers cannot tell them apart.
    if (!session.db().query("SELECT oid FROM objects WHERE dbid = ?", {object}, &rows) || rows.empty()) {
        return false;
    }
    *oid = rows[0].blobs[0];
    return true;
}

// Version labelled on an element or branch, and whether more than one is.
db_status_t lookup(Session &session, sqlite3_int64 label_type, sqlite3_int64 element, db_dbid_t *version,
                   bool *more) {
    Rows rows;
    // The same value is bound to ?2 twice in kLabelledVersions, so element may be the dbid of an
    // element or of one of its branches.
    if (!session.db().query(kLabelledVersions, {label_type, element}, &rows)) {
        return DB_ERROR;
    }
    if (rows.empty()) {
        return DB_NOT_FOUND;
    }
    *version = static_cast<db_dbid_t>(rows[0].numbers[0]);
    *more = rows.size() > 1;
    return DB_OK;
}

// The end of each arrow for procedures 342 and 343: the object's dbid when it is of this
// VOB (0 otherwise), 0 as the second dbid, the VOB's oid and an oid: the object's, or, with
// far_by_hlink and an end in another VOB, the hyperlink's, by which that VOB finds its arrow.
template <class Result>
void answer_ends(Session &session, CallContext &call, Result &result, Reply &reply, const std::vector<Rows> &arrows,
                 bool from_end, bool far_by_hlink) {
    // Answers every arrow unless "db.batch_size" is positive; for example, 5 arrows with a batch
    // size of 3 answer only the first three, and unset or 0 answers all 5.
    std::size_t answered = arrows.size();
    const long batch_size = number(call, "db.batch_size", 0);
    if (batch_size > 0) {
        answered = std::min(answered, static_cast<std::size_t>(batch_size));
    }
    // This VOB's own oid, compared with each end's VOB blob to decide whether the end is local.
    Bytes this_vob;
    object_oid(session, kVobObject, &this_vob);
    std::vector<tbs_dbid_t> objects;
    std::vector<tbs_dbid_t> seconds;
    std::vector<tbs_oid_t> vobs;
    std::vector<tbs_oid_t> oids;
    for (std::size_t i = 0; i < answered; ++i) {
        // An arrow with no row fails the whole call with DB_NOT_FOUND, and no arrays are filled.
        if (arrows[i].empty()) {
            result.status = DB_NOT_FOUND;
            return;
        }
        const auto &row = arrows[i][0];
        // from_end picks columns 3 and 4 (from VOB and object), otherwise columns 5 and 6 (to VOB
        // and object).
        const Bytes &vob = row.blobs[from_end ? 3 : 5];
        const Bytes &oid = row.blobs[from_end ? 4 : 6];
        Rows found;
        // Only an end in this VOB is looked up in objects; an end elsewhere leaves found empty, so
        // its dbid is 0.
        if (vob == this_vob) {
            session.db().query("SELECT dbid FROM objects WHERE oid = ?1", {}, &found, {oid});
        }
        objects.push_back(found.empty() ? 0 : static_cast<tbs_dbid_t>(found[0].numbers[0]));
        seconds.push_back(0);
        vobs.push_back(blob_oid(vob));
        // far_by_hlink is true for 342 and false for 343; with it, a far end is named by the
        // hyperlink oid in blobs[2].
        oids.push_back(blob_oid(far_by_hlink && vob != this_vob ? row.blobs[2] : oid));
    }
    // answered and bound are both the number of ends built, so a cut by batch size shows in both.
    result.answered = reply.make<int>(static_cast<int>(objects.size()));
    result.bound = static_cast<int>(objects.size());
    answer_array(reply, result.objects_len, result.objects, objects);
    answer_array(reply, result.second_objects_len, result.second_objects, seconds);
    answer_array(reply, result.vobs_len, result.vobs, vobs);
    answer_array(reply, result.object_oids_len, result.object_oids, oids);
}

// The arrows at one end of an object, of one hyperlink type (0: every type).
template <class Args, class Result>
void answer_object_arrows(Session &session, CallContext &call, const Args &args, Result &result, Reply &reply) {
    // The object must have an oid, because the arrows store their ends by oid, not by dbid.
    Bytes oid;
    if (!object_oid(session, args.object, &oid)) {
        result.status = DB_DBID_NOT_FOUND;
        return;
    }
    // hltype is bound as ?1 from the integer parameters, and the object's oid as ?2 from the
    // blobs, which are bound after them.
    const std::string sql = std::string("SELECT arrow FROM arrows WHERE ") +
                            (args.from_end ? "from_object" : "to_object") +
                            " = ?2 AND (?1 = 0 OR hltype = ?1) ORDER BY arrow";
    answer_dbids(session, call, result, reply, sql, {args.hltype}, args.cursor, args.most_wanted, result.arrow_count,
                 result.arrows_len, result.arrows, {oid});
}

}  // namespace

void add_label_family(Core &core) {
    core.add_schema(
        "CREATE TABLE labels (label_type INTEGER, version INTEGER, PRIMARY KEY (label_type, version));"
        "CREATE TABLE hltypes (hltype INTEGER PRIMARY KEY, flags INTEGER, from_text TEXT, from_occurs INTEGER,"
        " to_text TEXT, to_occurs INTEGER);"
        "CREATE TABLE arrows (arrow INTEGER PRIMARY KEY AUTOINCREMENT, hltype INTEGER, hlink_vob BLOB, hlink BLOB,"
        " from_vob BLOB, from_object BLOB, to_vob BLOB, to_object BLOB);");
    core.newer_procedure(353);
    core.newer_procedure(488);

    // Labels. A label already on the version is 16; removing one that is not there, 2.
    core.serve_write<92>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        // Checks before inserting so that an existing label answers DB_EXISTS, not a primary key
        // failure.
        Rows rows;
        session.db().query("SELECT 1 FROM labels WHERE label_type = ? AND version = ?",
                           {args.label_type, args.version}, &rows);
        result.status = !rows.empty() ? DB_EXISTS
                                      : status_of(session.db().query("INSERT INTO labels VALUES (?, ?)",
                                                                     {args.label_type, args.version}, nullptr));
    });
    core.serve_write<340>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        // Labels go on one version at a time; when a later version already has the label or an
        // insert fails, the labels added before it stay in the table.
        for (u_int i = 0; i < args.versions_len; ++i) {
            Rows rows;
            session.db().query("SELECT 1 FROM labels WHERE label_type = ? AND version = ?",
                               {args.label_type, args.versions[i]}, &rows);
            if (!rows.empty()) {
                result.status = DB_EXISTS;
                return;
            }
            if (!session.db().query("INSERT INTO labels VALUES (?, ?)", {args.label_type, args.versions[i]}, nullptr)) {
                result.status = DB_ERROR;
                return;
            }
        }
    });
    // A successful delete that removed no row answers DB_NOT_FOUND, per changes().
    core.serve_write<93>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        if (!session.db().query("DELETE FROM labels WHERE label_type = ? AND version = ?",
                                {args.label_type, args.version}, nullptr)) {
            result.status = DB_ERROR;
            return;
        }
        result.status = session.db().changes() > 0 ? DB_OK : DB_NOT_FOUND;
    });
    core.serve_read<94>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        db_dbid_t version = 0;
        bool more = false;
        result.status = lookup(session, args.label_type, args.element, &version, &more);
        if (result.status == DB_OK) {
            // version and more are made only on DB_OK; more is reported only when the caller asked
            // through check_more.
            result.version = reply.make(version);
            result.more = reply.make<tbs_boolean_t>(args.check_more && more);
        }
    });
    // Answers every element (at most "db.batch_size" when set); 0 for an element without
    // the label.
    core.serve_read<353>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        // Caps the elements answered like answer_ends does; elements past the cap are not looked
        // up.
        std::size_t answered = args.elements_len;
        const long batch_size = number(call, "db.batch_size", 0);
        if (batch_size > 0) {
            answered = std::min(answered, static_cast<std::size_t>(batch_size));
        }
        std::vector<db_dbid_t> versions;
        bool any_more = false;
        for (std::size_t i = 0; i < answered; ++i) {
            db_dbid_t version = 0;
            bool more = false;
            const db_status_t status = lookup(session, args.label_type, args.elements[i], &version, &more);
            // DB_NOT_FOUND is not an error here: the element keeps version 0 and the loop goes on,
            // while any other status ends the call.
            if (status != DB_OK && status != DB_NOT_FOUND) {
                result.status = status;
                return;
            }
            versions.push_back(version);
            any_more = any_more || more;
        }
        // On an oversize fault, two extra zero versions follow the real ones; for example, 3
        // elements answer 5 entries, and answered and bound are 5.
        if (call.oversize()) {
            versions.resize(versions.size() + 2);
        }
        result.answered = reply.make<int>(static_cast<int>(versions.size()));
        result.bound = static_cast<int>(versions.size());
        answer_array(reply, result.versions_len, result.versions, versions);
        // more is true when any answered element has more than one labelled version and check_more
        // is set.
        result.more = reply.make<tbs_boolean_t>(args.check_more && any_more);
    });
    core.serve_read<95>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        // Pages the label types of one version in label_type order through the cursor.
        answer_dbids(session, call, result, reply,
                     "SELECT label_type FROM labels WHERE version = ? ORDER BY label_type",
                     {args.version}, args.cursor, args.most_wanted, result.label_count, result.label_types_len,
                     result.label_types);
    });
    core.serve_read<96>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        // within_scope binds the selector as ?2: 0 lists the label's versions across the VOB, an
        // element lists those under its branches, and a branch lists those on it.
        answer_dbids(session, call, result, reply,
                     "SELECT version FROM labels WHERE label_type = ?1 AND " + within_scope("version", 2) +
                         " ORDER BY version",
                     {args.label_type, args.selector}, args.cursor, args.most_wanted, result.version_count,
                     result.versions_len, result.versions);
    });
    core.serve_read<198>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        Rows rows;
        // Pairs of version and label type over every branch of the element, ordered so that paging
        // gives a stable sequence.
        if (!session.db().query("SELECT l.version, l.label_type FROM labels l JOIN versions v ON v.dbid = l.version"
                                " JOIN branches b ON b.dbid = v.branch WHERE b.element = ?"
                                " ORDER BY l.version, l.label_type",
                                {args.element}, &rows)) {
            result.status = DB_ERROR;
            return;
        }
        Batch batch;
        std::vector<db_dbid_t> versions;
        std::vector<db_dbid_t> label_types;
        // Rows are paged as a whole; an oversize fault pads with value-initialised rows whose
        // numbers are empty, so those pairs answer 0 and 0.
        for (const auto &row : batch_of(call, rows, args.cursor, args.most_wanted, &batch)) {
            versions.push_back(row.numbers.empty() ? 0 : static_cast<db_dbid_t>(row.numbers[0]));
            label_types.push_back(row.numbers.empty() ? 0 : static_cast<db_dbid_t>(row.numbers[1]));
        }
        // The count and cursor come from the versions array; label_types is filled in parallel, so
        // entry i of each belongs to the same label.
        answer_batch(reply, batch, versions, result, result.label_count, result.versions_len, result.versions);
        answer_array(reply, result.label_types_len, result.label_types, label_types);
    });

    // Hyperlink types.
    core.serve_write<141>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        // Integers bind as ?1..?4 (hltype, flags, from_occurs, to_occurs) and texts as ?5 and ?6;
        // the VALUES order puts them into the table's column order. A null text is stored as
        // empty, and redefining a type replaces its row.
        result.status = status_of(session.db().query_texts(
            "INSERT OR REPLACE INTO hltypes VALUES (?1, ?2, ?5, ?3, ?6, ?4)",
            {args.hltype, args.flags, args.from_occurs, args.to_occurs},
            {args.from_text != nullptr ? args.from_text : "", args.to_text != nullptr ? args.to_text : ""}, nullptr));
    });
    core.serve_read<142>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        Database::Row row;
        // first_row answers DB_NOT_FOUND when the type is unknown, and DB_ERROR on a failure.
        if ((result.status = first_row(
                 session.db(), "SELECT flags, from_text, from_occurs, to_text, to_occurs FROM hltypes WHERE hltype = ?",
                 {args.hltype}, &row)) != DB_OK) {
            return;
        }
        // Indices follow the SELECT: flags, from_occurs and to_occurs are numbers 0, 2 and 4; the
        // texts are 1 and 3.
        result.flags = reply.make<vob_object_flags_t>(static_cast<vob_object_flags_t>(row.numbers[0]));
        result.from_occurs = reply.make<vob_occurs_t>(static_cast<vob_occurs_t>(row.numbers[2]));
        result.to_occurs = reply.make<vob_occurs_t>(static_cast<vob_occurs_t>(row.numbers[4]));
        // A text must be shorter than its buffer size, so that it fits with its terminator; for
        // example, a from_size of 8 rejects an 8-character text. The flags and occurs already made
        // stay in the result, and an oversize fault skips the check.
        if (!call.oversize() && (row.texts[1].size() >= args.from_size || row.texts[3].size() >= args.to_size)) {
            result.status = DB_NAME_TOO_LONG;
            return;
        }
        result.from_text = reply.text(row.texts[1]);
        result.to_text = reply.text(row.texts[3]);
    });

    // Arrows.
    core.serve_write<143>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        sqlite3_int64 arrow = 0;
        // hltype is the only integer parameter; the six oid blobs follow it in kArrowColumns
        // order.
        if (!session.db().query(std::string("INSERT INTO arrows (") + kArrowColumns + ") VALUES (?, ?, ?, ?, ?, ?, ?)",
                                {args.hltype}, nullptr,
                                {oid_blob(oid_or_null(args.hlink_vob)), oid_blob(oid_or_null(args.hlink)),
                                 oid_blob(oid_or_null(args.from_vob)), oid_blob(oid_or_null(args.from_object)),
                                 oid_blob(oid_or_null(args.to_vob)), oid_blob(oid_or_null(args.to_object))}) ||
            !session.db().scalar("SELECT last_insert_rowid()", {}, &arrow)) {
            result.status = DB_ERROR;
            return;
        }
        result.arrow = reply.make<db_dbid_t>(static_cast<db_dbid_t>(arrow));
    });
    core.serve_read<144>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        Rows rows;
        if (!session.db().query(std::string("SELECT ") + kArrowColumns + " FROM arrows WHERE arrow = ?", {args.arrow},
                                &rows)) {
            result.status = DB_ERROR;
            return;
        }
        if (rows.empty()) {
            result.status = DB_NOT_FOUND;
            return;
        }
        const auto &row = rows[0];
        // Blob indices follow kArrowColumns, with hltype as the one number.
        result.hltype = reply.make<db_dbid_t>(static_cast<db_dbid_t>(row.numbers[0]));
        result.hlink_vob = reply.make(blob_oid(row.blobs[1]));
        result.hlink = reply.make(blob_oid(row.blobs[2]));
        result.from_vob = reply.make(blob_oid(row.blobs[3]));
        result.from_object = reply.make(blob_oid(row.blobs[4]));
        result.to_vob = reply.make(blob_oid(row.blobs[5]));
        result.to_object = reply.make(blob_oid(row.blobs[6]));
    });
    core.serve_read<342>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        // One query per arrow id; an unknown id leaves its Rows empty, and answer_ends turns that
        // into DB_NOT_FOUND.
        std::vector<Rows> arrows(args.arrows_len);
        for (u_int i = 0; i < args.arrows_len; ++i) {
            session.db().query(std::string("SELECT ") + kArrowColumns + " FROM arrows WHERE arrow = ?",
                               {args.arrows[i]}, &arrows[i]);
        }
        answer_ends(session, call, result, reply, arrows, args.from_end != 0, true);
    });
    core.serve_read<343>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        // Arrows are found by hyperlink oid; answer_ends uses only the first row each query
        // returns.
        std::vector<Rows> arrows(args.hlinks_len);
        for (u_int i = 0; i < args.hlinks_len; ++i) {
            session.db().query(std::string("SELECT ") + kArrowColumns + " FROM arrows WHERE hlink = ?1", {},
                               &arrows[i], {oid_blob(args.hlinks[i])});
        }
        answer_ends(session, call, result, reply, arrows, args.from_end != 0, false);
    });
    // 145 and 488 share one handler, so both argument types need object, from_end, hltype, cursor
    // and most_wanted.
    core.serve_read<145>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        answer_object_arrows(session, call, args, result, reply);
    });
    core.serve_read<488>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        answer_object_arrows(session, call, args, result, reply);
    });
    core.serve_read<146>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        Rows rows;
        // A missing hyperlink argument answers DB_ERROR, the same as a failed query.
        if (args.hlink == nullptr ||
            !session.db().query("SELECT arrow FROM arrows WHERE hlink = ?1 ORDER BY arrow", {}, &rows,
                                {oid_blob(*args.hlink)})) {
            result.status = DB_ERROR;
            return;
        }
        if (rows.empty()) {
            result.status = DB_NOT_FOUND;
            return;
        }
        // Answers the lowest-numbered arrow of the hyperlink.
        result.arrow = reply.make<db_dbid_t>(static_cast<db_dbid_t>(rows[0].numbers[0]));
    });
    core.serve_read<147>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        // hltype 0 pages every arrow in the VOB.
        answer_dbids(session, call, result, reply,
                     "SELECT arrow FROM arrows WHERE ?1 = 0 OR hltype = ?1 ORDER BY arrow",
                     {args.hltype}, args.cursor, args.most_wanted, result.arrow_count, result.arrows_len,
                     result.arrows);
    });
    core.serve_write<148>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        if (!session.db().query("DELETE FROM arrows WHERE arrow = ?", {args.arrow}, nullptr)) {
            result.status = DB_ERROR;
            return;
        }
        // Deleting an unknown arrow answers DB_NOT_FOUND.
        result.status = session.db().changes() > 0 ? DB_OK : DB_NOT_FOUND;
    });
    // The hyperlinks of the type (0: every type) with an end on a version on the way from the
    // version back through its predecessors to the ancestor (both included; ancestor 0: to the
    // root of the tree): those leaving it and those coming into it, such as merges. Each record names the carrying version, the version asked
    // about, the hyperlink and the carrier's distance from that version.
    core.serve_read<149>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        // known only proves that version and ancestor exist as objects; its contents are not used.
        Bytes known;
        if (!object_oid(session, args.version, &known) ||
            (args.ancestor != 0 && !object_oid(session, args.ancestor, &known))) {
            result.status = DB_DBID_NOT_FOUND;
            return;
        }
        std::vector<db_hlink_info_t> hlinks;
        sqlite3_int64 carrier = args.version;
        // Walks back through predecessors, with distance counting steps; for example, with
        // predecessors 30 → 25 → 20 and ancestor 25, version 30 is at distance 0, 25 at distance
        // 1, and the walk stops there.
        for (int32_t distance = 0; carrier != 0; ++distance) {
            Bytes oid;
            Rows rows;
            // A predecessor without an oid answers DB_ERROR, unlike the DB_DBID_NOT_FOUND given
            // for the starting version.
            if (!object_oid(session, carrier, &oid) ||
                !session.db().query("SELECT hlink FROM arrows WHERE (from_object = ?2 OR to_object = ?2) AND (?1 = 0 OR hltype = ?1)"
                                    " ORDER BY arrow",
                                    {args.hltype}, &rows, {oid})) {
                result.status = DB_ERROR;
                return;
            }
            for (const auto &row : rows) {
                // Every matching arrow adds one record, so a version at both ends of a hyperlink
                // type can show several.
                hlinks.push_back({static_cast<ks_uint32_t>(carrier), args.version, blob_oid(row.blobs[0]), distance});
            }
            // Stops after the ancestor's own arrows; with ancestor 0, or one never met, the walk
            // runs until a version has no predecessor.
            if (carrier == static_cast<sqlite3_int64>(args.ancestor)) break;
            sqlite3_int64 pred = 0;
            // A failed or empty predecessor lookup gives 0, which ends the loop.
            if (!session.db().scalar(kPredecessor, {carrier}, &pred)) pred = 0;
            carrier = pred;
        }
        // The whole walk is collected first and then paged, so each cursor call repeats the walk.
        answer_listing(call, reply, hlinks, args.cursor, args.most_wanted, result, result.hlink_count,
                       result.hlinks_len, result.hlinks);
    });
}

}  // namespace dbstandin
