// Task links, evil twins and name spaces, and the VOB-wide settings of no object family.
#include <string>

#include "db_core.h"
#include "dbwirelib/db_task_procs.h"
#include "family_support.h"

namespace dbstandin {
namespace {

// The task link as a reply carries it.
vob_task_info_t task_of(Reply &reply, sqlite3_int64 kind, sqlite3_int64 second_word, const std::string &text) {
    // Fields go in the order kind, second word, text; reply.text copies the text into reply
    // storage so the answer does not point into a temporary string.
    return {static_cast<vob_task_type_t>(kind), static_cast<uint32_t>(second_word), reply.text(text)};
}

// A null task or null text becomes the empty string, so such links are stored, deleted and matched
// under the text "".
std::string text_of(const vob_task_info_t *task) { return task != nullptr && task->text != nullptr ? task->text : ""; }

// Task links of the rows (kind, second word, text).
std::vector<vob_task_info_t> tasks_of(Reply &reply, const std::vector<Database::Row> &rows) {
    // Each row must select kind, second_word and text in that order, as procedures 463 and 481 do;
    // every row's text is copied into the reply, including rows outside the batch answered.
    std::vector<vob_task_info_t> tasks;
    for (const auto &row : rows) {
        tasks.push_back(task_of(reply, row.numbers[0], row.numbers[1], row.texts[2]));
    }
    return tasks;
}

// A missing key reads as 0 and still succeeds, so unset settings answer 0; only a failed query
// returns false.
bool setting(Session &session, const char *key, sqlite3_int64 *value) {
    std::vector<Database::Row> rows;
    if (!session.db().query_texts("SELECT value FROM vob_settings WHERE key = ?", {}, {key}, &rows)) {
        return false;
    }
    *value = rows.empty() ? 0 : rows[0].numbers[0];
    return true;
}

// Numbers bind before texts, so value comes first in the column list to take the first
// placeholder, and key takes the second.
bool set_setting(Session &session, const char *key, sqlite3_int64 value) {
    return session.db().query_texts("INSERT OR REPLACE INTO vob_settings (value, key) VALUES (?, ?)", {value}, {key},
                                    nullptr);
}

}  // namespace

void add_task_family(Core &core) {
    // second_word is not part of the key, so adding a link that differs only in its second word
    // replaces the stored one.
    core.add_schema(
        "CREATE TABLE task_links (object INTEGER, kind INTEGER, second_word INTEGER, text TEXT,"
        " PRIMARY KEY (object, kind, text));"
        "CREATE TABLE vob_settings (key TEXT PRIMARY KEY, value INTEGER);");

    // The answer is the link as the server keeps it.
    core.serve_write<461>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        if (args.task == nullptr) {
            result.status = DB_ERROR;
            return;
        }
        if (!session.db().query_texts("INSERT OR REPLACE INTO task_links VALUES (?, ?, ?, ?)",
                                      {args.object, args.task->kind, args.task->second_word}, {text_of(args.task)},
                                      nullptr)) {
            result.status = DB_ERROR;
            return;
        }
        result.task = reply.make(task_of(reply, args.task->kind, args.task->second_word, text_of(args.task)));
    });
    core.serve_write<460>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        if (args.task == nullptr) {
            result.status = DB_ERROR;
            return;
        }
        // Matches on object, kind and text only; the answer echoes the caller's second word rather
        // than the removed row's, and a delete that removes nothing answers DB_NOT_FOUND.
        if (!session.db().query_texts("DELETE FROM task_links WHERE object = ? AND kind = ? AND text = ?",
                                      {args.object, args.task->kind}, {text_of(args.task)}, nullptr)) {
            result.status = DB_ERROR;
            return;
        }
        if (session.db().changes() == 0) {
            result.status = DB_NOT_FOUND;
            return;
        }
        result.task = reply.make(task_of(reply, args.task->kind, args.task->second_word, text_of(args.task)));
    });
    // Kind 0 names the task by its text alone.
    core.serve_read<462>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        if (args.task == nullptr) {
            result.status = DB_ERROR;
            return;
        }
        std::vector<Database::Row> rows;
        // ?1 appears twice, so one bound kind both tests for 0 and filters. With kind 0, an object
        // linked under several kinds with this text is listed once per kind.
        if (!session.db().query_texts(
                "SELECT object, second_word FROM task_links WHERE (?1 = 0 OR kind = ?1) AND text = ?2 ORDER BY object",
                {args.task->kind}, {text_of(args.task)}, &rows)) {
            result.status = DB_ERROR;
            return;
        }
        std::vector<db_dbid_t> listing;
        for (const auto &row : rows) {
            listing.push_back(static_cast<db_dbid_t>(row.numbers[0]));
        }
        // The answered second word is that of the lowest listed object, or the caller's when no
        // link matches.
        const sqlite3_int64 second_word = rows.empty() ? args.task->second_word : rows[0].numbers[1];
        result.task = reply.make(task_of(reply, args.task->kind, second_word, text_of(args.task)));
        answer_listing(call, reply, listing, args.cursor, args.most_wanted, result, result.object_count,
                       result.objects_len, result.objects);
    });
    // A link of kind 0, as the VOB library writes every link, belongs to every kind of
    // listing: the library asks kind 1 for an object's links.
    core.serve_read<463>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        std::vector<Database::Row> rows;
        // Example: when kind 1 is asked, an object's links of kinds 1 and 0 are listed together,
        // ordered by text.
        if (!session.db().query("SELECT kind, second_word, text FROM task_links WHERE object = ?1"
                                " AND (kind = ?2 OR kind = 0) ORDER BY text",
                                {args.object, args.kind}, &rows)) {
            result.status = DB_ERROR;
            return;
        }
        answer_listing(call, reply, tasks_of(reply, rows), args.cursor, args.most_wanted, result, result.task_count,
                       result.tasks_len, result.tasks);
    });
    // The text matches every task whose text contains it.
    core.serve_read<481>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        std::vector<Database::Row> rows;
        // GROUP BY text folds links sharing a text across objects into one task with the smallest
        // second word; for example, second words 3 and 1 on the same text give one task with 1.
        // instr matches case-sensitively.
        if (!session.db().query_texts("SELECT DISTINCT kind, MIN(second_word), text FROM task_links WHERE kind = ?"
                                      " AND instr(text, ?) > 0 GROUP BY text ORDER BY text",
                                      {args.kind}, {args.match != nullptr ? args.match : ""}, &rows)) {
            result.status = DB_ERROR;
            return;
        }
        answer_listing(call, reply, tasks_of(reply, rows), args.cursor, args.most_wanted, result, result.task_count,
                       result.tasks_len, result.tasks);
    });
    // The versions of the element's tree that carry task links, each once.
    core.serve_read<464>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        // Walks from task_links to versions to branches, keeping versions whose branch belongs to
        // the element; DISTINCT folds several links on one version into one listed object.
        const auto listing = dbids(session.db(),
                                   "SELECT DISTINCT t.object FROM task_links t JOIN versions v ON v.dbid = t.object"
                                   " JOIN branches b ON b.dbid = v.branch WHERE b.element = ? ORDER BY t.object",
                                   {args.element});
        answer_listing(call, reply, listing, args.cursor, args.most_wanted, result, result.version_count,
                       result.versions_len, result.versions);
    });

    // An evil twin: the latest other version of the same directory element in which the name
    // designates another element; 0 when there is none.
    core.serve_read<449>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        std::vector<Database::Row> rows;
        // A null name answers DB_ERROR. ?1 and ?2 are the numbers and ?3 the name; the subquery
        // finds the element of dir_version, and among that element's other versions the newest by
        // v.seq whose entry under the name designates an object other than args.element is
        // answered.
        if (args.name == nullptr ||
            !session.db().query_texts(
                "SELECT e.dir_version FROM nsdir_entries e JOIN versions v ON v.dbid = e.dir_version"
                " JOIN branches b ON b.dbid = v.branch WHERE e.name = ?3 AND e.object <> ?2"
                " AND e.dir_version <> ?1 AND b.element = (SELECT b2.element FROM versions v2"
                " JOIN branches b2 ON b2.dbid = v2.branch WHERE v2.dbid = ?1) ORDER BY v.seq DESC LIMIT 1",
                {args.dir_version, args.element}, {args.name}, &rows)) {
            result.status = DB_ERROR;
            return;
        }
        result.twin_version = reply.make<db_dbid_t>(rows.empty() ? 0 : static_cast<db_dbid_t>(rows[0].numbers[0]));
        // The second slot is always answered 0.
        result.second = reply.make<db_dbid_t>(0);
    });
    core.serve_read<473>([](Session &, CallContext &, auto &, auto &result, Reply &reply) {
        // Answers cursor 0 and 0 in all five slots whatever the arguments, each allocated in reply
        // storage so its pointer outlives the handler.
        result.cursor = reply.make<db_rcursor_h_t>(0);
        for (db_dbid_t **twin : {&result.first, &result.second, &result.third, &result.fourth, &result.fifth}) {
            *twin = reply.make<db_dbid_t>(0);
        }
    });
    core.serve_read<472>([](Session &session, CallContext &, auto &, auto &result, Reply &reply) {
        sqlite3_int64 enforcement = 0;
        sqlite3_int64 case_sensitive = 0;
        // Both settings read 0 until procedure 471 writes them.
        if (!setting(session, "evil_twin_enforcement", &enforcement) ||
            !setting(session, "evil_twin_case_sensitive", &case_sensitive)) {
            result.status = DB_ERROR;
            return;
        }
        result.settings = reply.make<vob_evil_twin_info_t>(
            {static_cast<vob_evil_twin_enforcement_t>(enforcement), static_cast<tbs_boolean_t>(case_sensitive)});
    });
    core.serve_write<471>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        // Enforcement is written before case_sensitive, so if the second write fails the first
        // stays written by this handler; status is set only on failure.
        if (args.settings == nullptr || !set_setting(session, "evil_twin_enforcement", args.settings->enforcement) ||
            !set_setting(session, "evil_twin_case_sensitive", args.settings->case_sensitive)) {
            result.status = DB_ERROR;
        }
    });
    core.serve_read<386>([](Session &session, CallContext &, auto &, auto &result, Reply &reply) {
        sqlite3_int64 level = 0;
        // An unset level answers 0; the stored 64-bit value is narrowed to int.
        if (!setting(session, "min_client_feature_level", &level)) {
            result.status = DB_ERROR;
            return;
        }
        result.level = reply.make<int>(static_cast<int>(level));
    });
    core.serve_write<387>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        // Stored as given, with no check against the current level, unlike procedure 325.
        if (!set_setting(session, "min_client_feature_level", args.level)) {
            result.status = DB_ERROR;
        }
    });
    // The stand-in knows one well-known object: the VOB object.
    core.serve_read<418>([](Session &, CallContext &, auto &args, auto &result, Reply &reply) {
        if (args.object != kVobObject) {
            result.status = DB_NOT_FOUND;
            return;
        }
        result.kind = reply.make<vob_wkobj_t>(1);
    });
}

}  // namespace dbstandin
