// Directory versions and their name entries, file status, objects by meta type, what a view
// knows of an object, and containers. Entry offsets count from 1 in each directory version;
// a read of procedure 23 returns the entries after the offset it is given.
#include <algorithm>
#include <cstring>
#include <string>

#include "dbwirelib/db_directory_procs.h"
#include "family_support.h"
#include "policy_support.h"

namespace dbstandin {
namespace {

db_status_t fstat_of(Session &session, ks_uint32_t object, Reply &reply, tbs_fstat_db_t **fstat) {
    std::vector<Database::Row> rows;
    if (!session.db().query("SELECT record FROM fstats WHERE object = ?", {object}, &rows)) {
        return DB_ERROR;
    }
    if (rows.empty()) {
        return DB_NOT_FOUND;
    }
    *fstat = decode_record(reply, xdr_tbs_fstat_db_t, rows[0].blobs[0]);
    return *fstat != nullptr ? DB_OK : DB_ERROR;
}

// The parent-directory listings: every directory version cataloguing the object, or only
// the versions of one directory element.
std::vector<db_dbid_t> parents(Session &session, ks_uint32_t object, ks_uint32_t dir_element) {
    // A dir_element of 0 means any directory, which is how procedure 56 without its flag asks;
    // DISTINCT is needed because one directory version can list the same object under several
    // names, since the key of nsdir_entries is (dir_version, name), not the object.
    if (dir_element == 0) {
        return dbids(session.db(),
                            "SELECT DISTINCT dir_version FROM nsdir_entries WHERE object = ? ORDER BY dir_version",
                            {object});
    }
    // The joins go from each listing version to its branch and from the branch to its element, so
    // only versions whose branch belongs to dir_element are kept.
    return dbids(session.db(),
                        "SELECT DISTINCT n.dir_version FROM nsdir_entries n JOIN versions v ON v.dbid = n.dir_version"
                        " JOIN branches b ON b.dbid = v.branch WHERE n.object = ? AND b.element = ?"
                        " ORDER BY n.dir_version",
                        {object, dir_element});
}

// The relocation placeholder: every version relocated without its data yet has a container
// record of this name of its own. Every other pathname names one container.
constexpr const char *kRelocationPlaceholder = "..bogus-temporary-relocate-container..";

// The plain index serves lookups by pathname. The partial unique index leaves out the placeholder,
// so it may repeat while every other pathname stays unique. AUTOINCREMENT keeps a sqlite_sequence
// row, so dbids of deleted containers are not handed out again.
std::string containers_schema() {
    return "CREATE TABLE containers (dbid INTEGER PRIMARY KEY AUTOINCREMENT, pathname TEXT);"
           "CREATE INDEX containers_by_pathname ON containers (pathname);"
           "CREATE UNIQUE INDEX containers_unique_pathname ON containers (pathname) WHERE pathname <> '" +
           std::string(kRelocationPlaceholder) + "';";
}

// A null pathname is never the placeholder; the match is exact and case-sensitive.
bool is_placeholder(const char *pathname) {
    return pathname != nullptr && std::strcmp(pathname, kRelocationPlaceholder) == 0;
}

// A database made when every pathname was unique, placeholder included (a constraint of the
// table itself), gets the table as it is made now, with its rows and its dbid sequence.
bool let_placeholders_repeat(Session &session) {
    Database &db = session.db();
    sqlite3_int64 old_form = 0;
    // A table declared with a UNIQUE pathname column carries an sqlite_autoindex_ index, so a
    // count above 0 marks the old form that needs rebuilding.
    if (!db.scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'containers'"
                   " AND name LIKE 'sqlite_autoindex_%'",
                   {}, &old_form)) {
        return false;
    }
    // The table already has its current form, so the work is one catalogue query, and callers may
    // run this before every placeholder write.
    if (old_form == 0) return true;
    sqlite3_int64 sequence = 0;
    // The high-water mark is saved before the rebuild. The copy below recreates a sequence row
    // only up to the largest surviving dbid, and that can be lower than the old mark.
    if (!db.scalar("SELECT COALESCE(MAX(seq), 0) FROM sqlite_sequence WHERE name = 'containers'", {}, &sequence)) {
        return false;
    }
    // The rows are copied with their dbids, so the dbids that version_containers and dos hold
    // still name the same containers. The sequence is then set to the larger of the saved mark and
    // the largest dbid. For example, with seq 12 and largest dbid 9 the next container gets 13,
    // not 10.
    return db.exec("ALTER TABLE containers RENAME TO containers_unique;" + containers_schema() +
                   "INSERT INTO containers (dbid, pathname) SELECT dbid, pathname FROM containers_unique;"
                   "DROP TABLE containers_unique;"
                   "DELETE FROM sqlite_sequence WHERE name = 'containers';") &&
           db.query("INSERT INTO sqlite_sequence (name, seq)"
                    " VALUES ('containers', MAX(?, (SELECT COALESCE(MAX(dbid), 0) FROM containers)))",
                    {sequence}, nullptr);
}

// The container of the pathname; of the placeholder, the oldest record.
db_status_t container_by_path(Session &session, const char *pathname, Reply &reply, db_dbid_t **container) {
    std::vector<Database::Row> rows;
    // A null pathname answers DB_ERROR, not DB_NOT_FOUND. ORDER BY dbid LIMIT 1 picks the oldest
    // record when the placeholder has several.
    if (pathname == nullptr ||
        !session.db().query_texts("SELECT dbid FROM containers WHERE pathname = ? ORDER BY dbid LIMIT 1", {},
                                  {pathname}, &rows)) {
        return DB_ERROR;
    }
    if (rows.empty()) {
        return DB_NOT_FOUND;
    }
    *container = reply.make<db_dbid_t>(static_cast<db_dbid_t>(rows[0].numbers[0]));
    return DB_OK;
}

}  // namespace

void add_directory_family(Core &core) {
    // The key (dir_version, name) allows a name only once per directory version. Offsets are
    // numbered separately by procedure 54, and version_containers gives each version at most one
    // container.
    core.add_schema(
        "CREATE TABLE nsdir_entries (dir_version INTEGER, offset INTEGER, name TEXT, object INTEGER,"
        " kind INTEGER DEFAULT 0, PRIMARY KEY (dir_version, name));"
        "CREATE TABLE fstats (object INTEGER PRIMARY KEY, record BLOB);"
        "CREATE TABLE version_containers (version INTEGER PRIMARY KEY, container INTEGER);" +
        containers_schema());

    // Procedure 54 adds a name to a directory version. A null or empty name is an error. The new
    // entry's offset is one past the largest in that version: with offsets 1, 2 and 5 it gets 6.
    // Offsets below the top are never reused, but removing the top entry frees its offset again.
    core.serve_write<54>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        if (args.name == nullptr || *args.name == '\0') {
            result.status = DB_ERROR;
        } else {
            std::vector<Database::Row> rows;
            // The name is checked first so a duplicate answers DB_EXISTS, where the primary key
            // alone would make the insert fail as DB_ERROR.
            if (session.db().query_texts("SELECT 1 FROM nsdir_entries WHERE dir_version = ? AND name = ?",
                                         {args.dir_version}, {args.name}, &rows) &&
                !rows.empty()) {
                result.status = DB_EXISTS;
            } else if (!session.db().query_texts(
                           "INSERT INTO nsdir_entries (dir_version, offset, name, object) VALUES (?1,"
                           " (SELECT COALESCE(MAX(offset), 0) + 1 FROM nsdir_entries WHERE dir_version = ?1), ?3, ?2)",
                           {args.dir_version, args.object}, {args.name}, nullptr)) {
                result.status = DB_ERROR;
            }
        }
    });
    // Procedure 55 removes a name. changes() is read straight after the DELETE, so a name that was
    // not there answers DB_NOT_FOUND.
    core.serve_write<55>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        if (args.name == nullptr ||
            !session.db().query_texts("DELETE FROM nsdir_entries WHERE dir_version = ? AND name = ?",
                                      {args.dir_version}, {args.name}, nullptr)) {
            result.status = DB_ERROR;
        } else if (session.db().changes() == 0) {
            result.status = DB_NOT_FOUND;
        }
    });
    core.serve_read<20>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        std::vector<Database::Row> rows;
        if (args.name == nullptr ||
            !session.db().query_texts("SELECT object FROM nsdir_entries WHERE dir_version = ? AND name = ?",
                                      {args.dir_version}, {args.name}, &rows)) {
            result.status = DB_ERROR;
        } else if (rows.empty()) {
            result.status = DB_NOT_FOUND;
        } else {
            result.object = reply.make<db_dbid_t>(static_cast<db_dbid_t>(rows[0].numbers[0]));
        }
    });
    // Procedure 57 makes the target's entries a copy of the source's, keeping offsets and kinds.
    // The target is emptied first so the copied names cannot clash with its old ones on the
    // primary key.
    core.serve_write<57>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        if (!session.db().query("DELETE FROM nsdir_entries WHERE dir_version = ?", {args.target}, nullptr) ||
            !session.db().query("INSERT INTO nsdir_entries (dir_version, offset, name, object, kind)"
                                " SELECT ?, offset, name, object, kind FROM nsdir_entries WHERE dir_version = ?",
                                {args.target, args.source}, nullptr)) {
            result.status = DB_ERROR;
        }
    });
    core.serve_read<23>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        std::vector<Database::Row> rows;
        // Entries come back after the given offset, in offset order. An object argument of 0
        // disables the object filter, because the same value binds twice, once for the test and
        // once for the match.
        if (!session.db().query("SELECT offset, name, object, kind FROM nsdir_entries WHERE dir_version = ?"
                                " AND offset > ? AND (? = 0 OR object = ?) ORDER BY offset",
                                {args.dir_version, args.start, args.object, args.object}, &rows)) {
            result.status = DB_ERROR;
            return;
        }
        // The byte room the caller offers is capped at KS_XDR_UNBOUNDED_CAP.
        const std::size_t room = std::min<uint64_t>(args.names_size, KS_XDR_UNBOUNDED_CAP);
        // A negative most_wanted counts as 0.
        const std::size_t wanted = static_cast<std::size_t>(std::max(args.most_wanted, 0));
        std::string names;
        std::vector<std::size_t> positions;
        std::size_t taken = 0;
        // Names are packed back to back, each followed by a NUL, while both the count and the room
        // allow. With room 10 and names "ab", "cde" and "fghij", the first two use 3 + 4 = 7
        // bytes; the third would bring it to 13, so two are taken.
        while (taken < rows.size() && taken < wanted && names.size() + rows[taken].texts[1].size() + 1 <= room) {
            positions.push_back(names.size());
            names += rows[taken].texts[1];
            names.push_back('\0');
            ++taken;
        }
        // If the first matching name alone does not fit, the answer is DB_NAME_TOO_LONG rather
        // than an empty batch. A request for 0 entries still gets an empty batch with end 0 when
        // entries remain.
        if (taken == 0 && !rows.empty() && wanted > 0) {
            result.status = DB_NAME_TOO_LONG;
            return;
        }
        // Positions were kept as offsets because the string can move while it grows. They are
        // turned into pointers only after the packed names have their place in the reply.
        char *data = reply.text(names);
        std::vector<tbs_dirent_t> entries;
        for (std::size_t i = 0; i < taken; ++i) {
            entries.push_back({data + positions[i], static_cast<db_dbid_t>(rows[i].numbers[2]),
                               static_cast<vob_nsdir_offset_t>(rows[i].numbers[0]),
                               static_cast<uint32_t>(rows[i].numbers[3])});
        }
        result.names_length = reply.make<u_int>(static_cast<u_int>(names.size()));
        result.capacity = static_cast<u_int>(room);
        result.entry_count = reply.make<int>(static_cast<int>(entries.size()));
        result.bound = static_cast<int>(wanted);
        result.names_len = static_cast<u_int>(names.size());
        result.names = data;
        result.entries_len = static_cast<u_int>(entries.size());
        result.entries = reply.array(entries);
        // end is 1 only when every matching entry was returned; otherwise the caller goes on from
        // the offset of the last entry it got.
        result.end = reply.make<int>(taken == rows.size() ? 1 : 0);
    });
    // The flag asks for the directory elements of those versions instead, each once.
    core.serve_read<56>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        // Procedure 56 pages the parent versions, or with the flag the distinct elements of those
        // versions, through the caller's cursor.
        const std::vector<db_dbid_t> listing =
            args.flag ? dbids(session.db(),
                              "SELECT DISTINCT b.element FROM nsdir_entries n JOIN versions v ON v.dbid = n.dir_version"
                              " JOIN branches b ON b.dbid = v.branch WHERE n.object = ? ORDER BY b.element",
                              {args.object})
                      : parents(session, args.object, 0);
        answer_listing(call, reply, listing, args.cursor, args.most_wanted, result, result.dir_version_count,
                       result.dir_versions_len, result.dir_versions);
    });
    // Procedure 486 is the same listing, limited to one directory element when dir_element is not
    // 0.
    core.serve_read<486>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        answer_listing(call, reply, parents(session, args.object, args.dir_element), args.cursor, args.most_wanted,
                       result, result.dir_version_count, result.dir_versions_len, result.dir_versions);
    });

    // The null check is made here because store_fstat counts a null record as stored and returns
    // true.
    core.serve_write<333>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        if (args.fstat == nullptr || !store_fstat(session, args.object, args.fstat)) {
            result.status = DB_ERROR;
        }
    });
    core.serve_read<332>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        result.status = fstat_of(session, args.object, reply, &result.fstat);
    });
    // The credentialed reads answer 17 unless the caller holds the mask on the object.
    const auto fstat_cred = [](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        // The permission is checked only once the record is found. On refusal the decoded record
        // is dropped from the result so none of it is sent.
        result.status = fstat_of(session, args.object, reply, &result.fstat);
        if (result.status == DB_OK &&
            !policy_support::caller_holds(session.db(), args.object, args.credentials, args.permissions)) {
            result.fstat = nullptr;
            result.status = DB_NO_PERMISSION;
        }
    };
    core.serve_read<480>(fstat_cred);
    core.serve_read<491>(fstat_cred);
    core.newer_procedure(491);
    // Procedure 76 pages the dbids of all objects of one meta type, in dbid order.
    core.serve_read<76>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        const auto listing = dbids(session.db(), "SELECT dbid FROM objects WHERE mtype = ? ORDER BY dbid",
                                          {args.mtype});
        const Batch batch = next_batch(call, listing, args.cursor, args.most_wanted);
        answer_batch(reply, batch, batch.items, result, result.object_count, result.objects_len, result.objects);
    });
    core.serve_read<335>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        std::vector<Database::Row> rows;
        // The element comes from the branch of the version when the object is a version, or from
        // the branch row with the object's own dbid; it is 0 for anything else.
        if (!session.db().query("SELECT o.oid, o.mtype, COALESCE(b.element, ob.element, 0) FROM objects o"
                                " LEFT JOIN versions v ON v.dbid = o.dbid LEFT JOIN branches b ON b.dbid = v.branch"
                                " LEFT JOIN branches ob ON ob.dbid = o.dbid WHERE o.dbid = ?",
                                {args.object}, &rows)) {
            result.status = DB_ERROR;
            return;
        }
        if (rows.empty()) {
            // Only a missing object fails. A missing status record leaves fstat null and the
            // status at its default.
            result.status = DB_DBID_NOT_FOUND;
            return;
        }
        result.oid = reply.make<tbs_oid_t>(blob_oid(rows[0].blobs[0]));
        result.mtype = reply.make<vob_mtype_t>(static_cast<vob_mtype_t>(rows[0].numbers[1]));
        result.element = reply.make<db_dbid_t>(static_cast<db_dbid_t>(rows[0].numbers[2]));
        tbs_fstat_db_t *fstat = nullptr;
        if (fstat_of(session, args.object, reply, &fstat) == DB_OK) {
            result.fstat = fstat;
        }
        // The element's status when asked for (the object's own when it has no element).
        tbs_fstat_db_t *second = nullptr;
        const auto element = static_cast<ks_uint32_t>(rows[0].numbers[2]);
        // With the flag set, the element's status is read, or the object's own when the element is
        // 0; if it is missing, second_fstat stays null.
        if (args.flag && fstat_of(session, element != 0 ? element : args.object, reply, &second) == DB_OK) {
            result.second_fstat = second;
        }
        sqlite3_int64 checked_out = 0;
        // If the count query fails, checked_out stays 0 and the answer is false.
        session.db().scalar("SELECT COUNT(*) FROM checkouts WHERE version = ? AND view = ?", {args.object, args.view},
                            &checked_out);
        result.checked_out = reply.make<tbs_boolean_t>(checked_out != 0);
    });

    core.serve_write<58>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        // Procedure 58 answers DB_EXISTS for a known pathname. The placeholder skips that check,
        // so each call adds a new placeholder record once the table allows repeats.
        const bool placeholder = is_placeholder(args.pathname);
        db_dbid_t *existing = nullptr;
        sqlite3_int64 made = 0;
        if (!placeholder && container_by_path(session, args.pathname, reply, &existing) == DB_OK) {
            result.status = DB_EXISTS;
        } else if (args.pathname == nullptr || (placeholder && !let_placeholders_repeat(session)) ||
                   !session.db().query_texts("INSERT INTO containers (pathname) VALUES (?)", {}, {args.pathname},
                                             nullptr) ||
                   !session.db().scalar("SELECT last_insert_rowid()", {}, &made)) {
            result.status = DB_ERROR;
        } else {
            result.container = reply.make<db_dbid_t>(static_cast<db_dbid_t>(made));
        }
    });
    core.serve_write<60>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        // Renaming to the placeholder first makes sure the table allows repeats. Renaming to a
        // pathname another container already has breaks the unique index, and the answer is
        // DB_ERROR.
        if (args.pathname == nullptr || (is_placeholder(args.pathname) && !let_placeholders_repeat(session)) ||
            !session.db().query_texts("UPDATE containers SET pathname = ?2 WHERE dbid = ?1", {args.container},
                                      {args.pathname}, nullptr)) {
            result.status = DB_ERROR;
        } else if (session.db().changes() == 0) {
            result.status = DB_DBID_NOT_FOUND;
        }
    });
    core.serve_read<61>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        std::vector<Database::Row> rows;
        if (!session.db().query("SELECT pathname FROM containers WHERE dbid = ?", {args.container}, &rows)) {
            result.status = DB_ERROR;
        } else if (rows.empty()) {
            result.status = DB_DBID_NOT_FOUND;
        } else {
            const std::string &pathname = rows[0].texts[0];
            // The length is set before the size check, so a caller refused with DB_NAME_TOO_LONG
            // still learns how much room it needs.
            result.length = static_cast<long>(pathname.size());
            // The pathname needs room for its terminator: with buffer_size 8, an 8-character
            // pathname is refused. An oversize call skips this check.
            if (!call.oversize() && static_cast<long>(pathname.size()) >= args.buffer_size) {
                result.status = DB_NAME_TOO_LONG;
                return;
            }
            result.pathname = reply.text(pathname);
        }
    });
    core.serve_read<83>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        result.status = container_by_path(session, args.pathname, reply, &result.container);
    });
    // A container that neither a version nor a shared derived object refers to any more after
    // the switch is forgotten, as the database does.
    core.serve_write<63>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        sqlite3_int64 previous = 0;
        // had is false when the version had no container yet, and then nothing is deleted.
        const bool had = session.db().scalar("SELECT container FROM version_containers WHERE version = ?",
                                             {args.version}, &previous);
        // The version's row is replaced before the old container is tested. Otherwise the
        // version's own old row would still count as a reference, and the old container would
        // never be deleted.
        if (!session.db().query("INSERT OR REPLACE INTO version_containers (version, container) VALUES (?, ?)",
                                {args.version, args.container}, nullptr) ||
            (had && previous != 0 && previous != static_cast<sqlite3_int64>(args.container) &&
             !session.db().query("DELETE FROM containers WHERE dbid = ?1"
                                 " AND NOT EXISTS (SELECT 1 FROM version_containers WHERE container = ?1)"
                                 " AND NOT EXISTS (SELECT 1 FROM dos WHERE shared != 0 AND location = ?1)",
                                 {previous}, nullptr))) {
            result.status = DB_ERROR;
        }
    });
    core.serve_read<62>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        sqlite3_int64 container = 0;
        // When no container row is found, the answer is DB_NOT_FOUND rather than DB_ERROR.
        if (!session.db().scalar("SELECT container FROM version_containers WHERE version = ?", {args.version},
                                 &container)) {
            result.status = DB_NOT_FOUND;
            return;
        }
        result.container = reply.make<db_dbid_t>(static_cast<db_dbid_t>(container));
    });
}

bool store_fstat(Session &session, sqlite3_int64 object, const tbs_fstat_db_t *fstat) {
    // A null record counts as stored. An encoding that yields no bytes counts as a failure and
    // writes nothing.
    if (fstat == nullptr) return true;
    const auto bytes = encode_record(xdr_tbs_fstat_db_t, *fstat);
    return !bytes.empty() &&
           session.db().query("INSERT OR REPLACE INTO fstats (object, record) VALUES (?, ?)", {object}, nullptr, {bytes});
}

}  // namespace dbstandin
