// Database calls and clock reads of query evaluation over a large element, counted on the
// stand-in: an element of 10 versions on each of 1,000 branches (the main branch and 999
// branches sprouted from its versions), 100 of its versions labelled, each branch and version
// with a creation event. "lbtype_sub" and "created_since" queries of each kind, and an element
// predicate under a version query (10,000 candidates). Prints each count with its goal, and
// the clock reads per second and the restarts of the read transaction (not judged: the
// adaptive divisor of the restart record stops at quantum + 5 calls between clock reads); the
// last line is the number of goals missed, and the exit status is non-zero when one is. An
// argument gives another number of branches (the smoke run takes a small element).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dbwirelib/db_event_procs.h"
#include "dbwirelib/db_label_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_transaction_procs.h"
#include "dbwirelib/db_version_procs.h"
#include "dbwirelib/dbrpc.h"
#include "kssvclib/imsg.h"
#include "kssvclib/stg.h"
#include "standin/control.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/map.h"
#include "vobstorlib/query.h"

#include "bench_vob.h"

namespace {

constexpr int kVersionsPerBranch = 10;
constexpr int kLabelled = 100;
constexpr int kRecent = 100;  // objects created after the date of "created_since"
constexpr time_t kFirstEvent = 1'600'000'000;
constexpr u_int kLabelListing = 96;    // versions carrying a label type
constexpr u_int kObjectEvents = 220;   // an object's events (its creation event)
constexpr u_int kElementEvents = 465;  // the element's history, newest first
constexpr u_int kTriggerTypes = 191;   // an object's trigger types

int missed = 0;

void goal(const char *what, unsigned long count, unsigned long most) {
    std::printf("%-72s %6lu (goal at most %lu)\n", what, count, most);
    if (count > most) ++missed;
}

// Counts the restart record's clock reads and restarts in its trace.
int clock_reads = 0;
int restarts = 0;
void count_trace(void *, const char *text) {
    if (std::strstr(text, "checking time") != nullptr) ++clock_reads;
    if (std::strstr(text, "Restarting trans") != nullptr) ++restarts;
}

struct Element {
    tbs_dbid_t element = 0;
    std::string date;  // the date of "created_since": the last kRecent objects are newer
};

// The VOB's database with the trigger type T, the label type L on kLabelled versions and the
// element, each object of the element with a creation event; false on failure.
bool make_vob(benchvob::BenchVob &vob, int branches, Element *made) {
    db_db_h_t dbh = nullptr;
    db_status_t status = vob.create_db(&dbh);
    db_dbid_t element = 0;
    db_dbid_t label_type = 0;
    db_dbid_t trigger_type = 0;
    db_dbid_t branch_type = 0;
    if (status == DB_OK) status = db_obj_create(dbh, nullptr, VOB_MTYPE_FILE_ELEM, "bench.c", 0, 0, nullptr, &element);
    if (status == DB_OK) status = db_obj_create(dbh, nullptr, VOB_MTYPE_LABEL_TYPE, "L", 0, 0, nullptr, &label_type);
    if (status == DB_OK)
        status = db_obj_create(dbh, nullptr, VOB_MTYPE_TRIGGER_TYPE, "T", 0, 0, nullptr, &trigger_type);
    if (status == DB_OK) status = db_obj_create(dbh, nullptr, VOB_MTYPE_BRANCH_TYPE, "b", 0, 0, nullptr, &branch_type);
    time_t time = kFirstEvent;
    const auto created = [&](db_dbid_t object) {
        vob_event_info_t event{};
        event.kind = VOB_EVKIND_CREATE;
        event.time.tv_sec = ++time;
        for (char **text : {&event.login_name, &event.group_name, &event.full_name, &event.host_name, &event.comment}) {
            *text = const_cast<char *>("bench");
        }
        db_dbid_t event_dbid = 0;
        return db_event_create(dbh, object, element, &event, &event_dbid);
    };
    if (status == DB_OK) status = created(element);
    std::vector<db_dbid_t> main_versions;
    std::vector<db_dbid_t> labelled;
    for (int b = 0; status == DB_OK && b < branches; ++b) {
        db_dbid_t branch = 0;
        status = db_obj_create(dbh, nullptr, VOB_MTYPE_BRANCH, "", branch_type, 0, nullptr, &branch);
        if (status == DB_OK) {
            status = b == 0 ? db_elem_sprout_main_branch(dbh, element, branch)
                            : db_ver_sprout_branch(dbh, main_versions[static_cast<size_t>(b) % main_versions.size()],
                                                   branch);
        }
        if (status == DB_OK) status = created(branch);
        for (int v = 0; status == DB_OK && v < kVersionsPerBranch; ++v) {
            db_dbid_t version = 0;
            status = db_obj_create(dbh, nullptr, VOB_MTYPE_VERSION, "", 0, 0, nullptr, &version);
            if (status == DB_OK) status = db_branch_add_ver(dbh, branch, version, nullptr);
            if (status == DB_OK) status = db_ver_set_ver_num(dbh, version, static_cast<vob_ver_num_t>(v));
            if (status == DB_OK) status = created(version);
            if (b == 0) main_versions.push_back(version);
            if (static_cast<int>(labelled.size()) < kLabelled && v == kVersionsPerBranch - 1) {
                labelled.push_back(version);
            }
        }
    }
    if (status == DB_OK && !labelled.empty()) {
        status = db_label_apply_vers(dbh, label_type, labelled.data(), static_cast<int>(labelled.size()));
    }
    if (status == DB_OK) status = db_end_trans(dbh);
    if (dbh != nullptr) db_close_db(dbh);
    // Local time of the date text: the objects made after it are the last kRecent.
    const time_t since = time - kRecent + 1;
    struct tm local {};
    localtime_r(&since, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    made->element = element;
    made->date = date;
    return status == DB_OK;
}

// Evaluates text; the number of matches, -1 on failure. *seconds: the time it took.
int evaluate(vob_vob_h_t vobh, tbs_dbid_t element, const std::string &text, int kind, double *seconds) {
    vob_query_t *query = nullptr;
    if (query_parse(text.c_str(), &query) != TBS_ST_OK) return -1;
    tbs_dbid_t *array = nullptr;
    int count = 0;
    const auto start = std::chrono::steady_clock::now();
    const tbs_status_t status = query_eval(query, vobh, element, 0, kind, -1, STG_AREA_HEAP, &array, &count);
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stg_free(array);
    query_free(&query);
    return status == TBS_ST_OK ? count : -1;
}

}  // namespace

int main(int argc, char **argv) {
    const int branches = argc > 1 ? std::max(2, std::atoi(argv[1])) : 1000;
    benchvob::BenchVob vob;
    standin::ControlClient &control = vob.control();
    Element element;
    vob_vob_h_t vobh = nullptr;
    if (!make_vob(vob, branches, &element) || vob.register_vob(&vobh) != TBS_ST_OK) {
        std::printf("set-up failed\n1\n");
        return 1;
    }
    const int versions = branches * kVersionsPerBranch;
    const int labelled = std::min(kLabelled, branches);
    std::printf("element of %d versions on %d branches, %d labelled, created_since(%s)\n", versions, branches, labelled,
                element.date.c_str());

    imsg_out_proc_t procs[IMSG_KIND_COUNT] = {};
    procs[IMSG_TRACE] = count_trace;
    imsg_set_redirect_procs(IMSG_KIND_COUNT, procs, nullptr);
    imsg_set_trace("vob_restart_trans", 3);

    const struct {
        const char *query;
        int kind;
        int matches;
        u_int procedure;
        unsigned long most;
        const char *what;
    } cases[] = {
        {"lbtype_sub(L)", QUERY_KIND_ELEM, 1, kLabelListing, 1, "label listings (96), element query, lbtype_sub"},
        {"lbtype_sub(L)", QUERY_KIND_BRANCH, labelled, kLabelListing, static_cast<unsigned long>(labelled / 4 + 1),
         "label listings (96), branch query, lbtype_sub"},
        {"lbtype_sub(L)", QUERY_KIND_VERSION, labelled, kLabelListing, static_cast<unsigned long>(labelled / 4 + 1),
         "label listings (96), version query, lbtype_sub"},
        {"created_since(DATE)", QUERY_KIND_ELEM, 0, kObjectEvents, 1,
         "object event reads (220), element query, created_since"},
        {"created_since(DATE)", QUERY_KIND_BRANCH, -1, kElementEvents, kRecent / 32 + 2,
         "element history reads (465), branch query, created_since"},
        {"created_since(DATE)", QUERY_KIND_VERSION, -1, kElementEvents, kRecent / 32 + 2,
         "element history reads (465), version query, created_since"},
        {"!trtype(T)", QUERY_KIND_VERSION, versions, kTriggerTypes, 2,
         "trigger-type reads (191), version query over every version, !trtype"},
    };
    for (const auto &c : cases) {
        std::string text = c.query;
        if (const auto at = text.find("DATE"); at != std::string::npos) text.replace(at, 4, element.date);
        control.reset_calls();
        clock_reads = 0;
        restarts = 0;
        double seconds = 0;
        const int matches = evaluate(vobh, element.element, text, c.kind, &seconds);
        if (matches < 0 || (c.matches >= 0 && matches != c.matches)) {
            std::printf("%s (kind %d): %d matches, %d expected\n", text.c_str(), c.kind, matches, c.matches);
            ++missed;
        }
        goal(c.what, control.calls(DB_PROGRAM, c.procedure), c.most);
        std::printf("    %.3f s, %d clock reads (%.0f a second), %d restarts\n", seconds, clock_reads,
                    seconds > 0 ? clock_reads / seconds : 0.0, restarts);
    }

    imsg_reset_trace();
    imsg_set_redirect_procs(0, nullptr, nullptr);
    map_unregister_vob(&vobh);
    vob.stop();
    std::printf("%d\n", missed);
    return missed == 0 ? 0 : 1;
}
