// Database calls of the checkpoint difference, counted on the stand-in: synthetic histories of
// N isolated activities (100 and 1,000 by default; the smoke run gives its sizes) with 10
// checkpoints each, every checkpoint preceded by up to two random Integrate arcs from the
// latest checkpoints of other activities. For the turbo, newer turbo and full walks it prints
// the timeline reads (procedure 298), the checkpoint reads the walk reports and its
// iterations; the turbo walk must read each timeline at most once. The last line of each size
// is the turbo/full ratio of all database calls, which must be below 1. The last line of the
// output is the number of goals missed, and the exit status is non-zero when one is.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_vob.h"
#include "dbwirelib/db_label_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_procdef_procs.h"
#include "dbwirelib/db_process_model_procs.h"
#include "dbwirelib/db_transaction_procs.h"
#include "dbwirelib/dbrpc.h"
#include "kssvclib/imsg.h"
#include "standin/control.h"
#include "vobstorlib/act.h"
#include "vobstorlib/map.h"
#include "vobstorlib/vob_diffchkpnt.h"

namespace {

using benchvob::at_most;
using benchvob::missed;

// Well-known slot under which make_history registers the Integrate hyperlink type.
constexpr int kWkIntegrate = 23;
// The timeline read whose count the turbo walks are judged on.
constexpr u_int kGetTimeline = 298;
// Range of database procedure numbers summed by all_calls.
constexpr u_int kProcedures = 512;
constexpr int kCheckpoints = 10;

// activities[i] is activity i's database id; checkpoints[i][r] is its checkpoint from round r.
struct History {
    std::vector<tbs_dbid_t> activities;
    std::vector<std::vector<tbs_dbid_t>> checkpoints;
};

// Builds the whole history in the single write transaction that create_db starts. Each step runs
// only while status is DB_OK, so the first failure skips the rest and is returned. The database is
// closed whenever it was opened. The order is: the hyperlink type, the feature level, the
// activities, the rounds of arcs and checkpoints, then each activity's timeline.
db_status_t make_history(benchvob::BenchVob &vob, int count, History *history) {
    db_db_h_t dbh = nullptr;
    db_status_t status = vob.create_db(&dbh);
    tbs_oid_t vob_oid{};
    db_dbid_t vob_object = 0;
    db_dbid_t type = 0;
    if (status == DB_OK) status = db_get_wk_obj(dbh, 1, &vob_object);
    if (status == DB_OK) status = db_obj_get_oid(dbh, vob_object, &vob_oid);
    if (status == DB_OK) status = db_obj_create(dbh, nullptr, VOB_MTYPE_HLINK_TYPE, "Integrate", 0, 0, nullptr, &type);
    if (status == DB_OK) status = db_set_wk_obj(dbh, kWkIntegrate, type);
    // Checkpoints of isolated activities: below the process layer's feature level.
    if (status == DB_OK) status = db_ob_raise_feature_level(dbh, 6);
    std::vector<tbs_oid_t> activity_oids;
    std::vector<std::vector<tbs_oid_t>> checkpoint_oids(static_cast<size_t>(count));
    std::vector<std::vector<vob_timeline_t>> timelines(static_cast<size_t>(count));
    history->checkpoints.assign(static_cast<size_t>(count), {});
    for (int i = 0; status == DB_OK && i < count; ++i) {
        const std::string name = "a" + std::to_string(i);
        db_dbid_t made = 0;
        status = db_obj_create(dbh, nullptr, VOB_MTYPE_ACTIVITY, name.c_str(), 0, 0, nullptr, &made);
        vob_activity_info_t info{};
        info.title = const_cast<char *>(name.c_str());
        info.flags = ACT_FLAG_ISOLATED | ACT_FLAG_TIMELINE;
        if (status == DB_OK) status = db_activity_set_info(dbh, made, 0xffffffffu, &info);
        tbs_oid_t oid{};
        if (status == DB_OK) status = db_obj_get_oid(dbh, made, &oid);
        history->activities.push_back(made);
        activity_oids.push_back(oid);
    }
    // A fixed seed builds the same history on every run, so the call counts can be compared
    // between runs.
    std::mt19937 random(11);
    int64_t time = 1000;
    // The loop is round-major: every activity gets its round-r checkpoint before any gets round r
    // + 1. An arc therefore points at the latest checkpoint of another activity, which comes from
    // this round if that activity has a lower index, otherwise from the round before.
    for (int round = 0; status == DB_OK && round < kCheckpoints; ++round) {
        for (int i = 0; status == DB_OK && i < count; ++i) {
            const size_t at = static_cast<size_t>(i);
            // Zero to two arcs are drawn. An arc is skipped when the draw picks the activity
            // itself or one with no checkpoint yet, so activity 0 in round 0 never gets one.
            const int arcs = static_cast<int>(random() % 3);
            for (int k = 0; status == DB_OK && k < arcs; ++k) {
                const size_t from = random() % static_cast<size_t>(count);
                if (from == at || checkpoint_oids[from].empty()) continue;
                db_dbid_t hlink = 0;
                db_dbid_t arrow = 0;
                tbs_oid_t hlink_oid{};
                status = db_obj_create(dbh, nullptr, VOB_MTYPE_HLINK, nullptr, type, 0, nullptr, &hlink);
                if (status == DB_OK) status = db_obj_get_oid(dbh, hlink, &hlink_oid);
                if (status == DB_OK) {
                    // The arrow runs through the new hyperlink from the other activity's latest
                    // checkpoint to this activity; all three objects are in the one VOB.
                    status = db_arrow_create(dbh, type, &vob_oid, &hlink_oid, &vob_oid, &checkpoint_oids[from].back(),
                                             &vob_oid, &activity_oids[at], &arrow);
                }
                // time increases with every entry of every activity, so each activity's timeline
                // is strictly ordered and no two entries share a time.
                timelines[at].push_back({time++, 2, arrow});
            }
            db_dbid_t checkpoint = 0;
            const std::string name = "c" + std::to_string(i) + "." + std::to_string(round);
            if (status == DB_OK) {
                status = db_obj_create(dbh, nullptr, VOB_MTYPE_CHECKPOINT, name.c_str(), 0, 0, nullptr, &checkpoint);
            }
            vob_checkpoint_info_t info{};
            info.activity = history->activities[at];
            info.title = const_cast<char *>("");
            info.config_string = const_cast<char *>("");
            if (status == DB_OK) status = db_checkpoint_set_info(dbh, checkpoint, &info);
            // Records round + 1 with the activity, which is 1 for round 0.
            const vob_checkpoint_cset_list_t list{history->activities[at], static_cast<uint32_t>(round + 1)};
            if (status == DB_OK) status = db_checkpoint_set_cset_list(dbh, checkpoint, 1, &list);
            tbs_oid_t oid{};
            if (status == DB_OK) status = db_obj_get_oid(dbh, checkpoint, &oid);
            checkpoint_oids[at].push_back(oid);
            history->checkpoints[at].push_back(checkpoint);
            timelines[at].push_back({time++, 3, checkpoint});
        }
    }
    // Timelines are written last, once per activity, after all of their entries are known.
    for (int i = 0; status == DB_OK && i < count; ++i) {
        const std::vector<vob_timeline_t> &entries = timelines[static_cast<size_t>(i)];
        status = db_activity_set_timeline(dbh, history->activities[static_cast<size_t>(i)],
                                          static_cast<u_int>(entries.size()), entries.data());
    }
    if (status == DB_OK) status = db_end_trans(dbh);
    if (dbh != nullptr) db_close_db(dbh);
    return status;
}

unsigned long all_calls(standin::ControlClient &control) {
    unsigned long total = 0;
    for (u_int procedure = 0; procedure < kProcedures; ++procedure) total += control.calls(DB_PROGRAM, procedure);
    return total;
}

// The walk's timing lines, kept to read its counts.
std::string g_trace;

// Reads the number that follows the label in the walk's trace, or 0 when the label is absent; for
// example, "total ITERATIONS = 42" gives 42.
unsigned long counted(const char *label) {
    const size_t at = g_trace.find(label);
    if (at == std::string::npos) return 0;
    return std::strtoul(g_trace.c_str() + at + std::string(label).size(), nullptr, 10);
}

// One walk: its database calls into *total; false when it failed.
bool run(const char *name, const char *mode, const char *newer, vob_vob_h_t vobh, const History &history,
         standin::ControlClient &control, unsigned long *total, unsigned long *timeline_reads) {
    // The mode strings are set in the environment only around this one diff, and unset afterwards
    // so they do not carry into the next run.
    setenv("HELVANE_DCP_TURBO", mode, 1);
    setenv("HELVANE_DCP_TURBO_NEW", newer, 1);
    g_trace.clear();
    control.reset_calls();
    // With at least 3 activities, last and middle differ; for 100, they are 99 and 49. The middle
    // activity's round-5 checkpoint is the one passed to the diff.
    const size_t last = history.activities.size() - 1;
    const size_t middle = last / 2;
    vob_diffchkpnt_t *record = nullptr;
    const tbs_status_t status =
        vob_diffchkpnt_diff(vobh, history.activities[last], VOB_DIFFCHKPNT_NOW_LIST, vobh, nullptr, 0, -1, vobh,
                            history.activities[middle], history.checkpoints[middle][kCheckpoints / 2], vobh, nullptr,
                            0, -1, 0, &record);
    *total = all_calls(control);
    *timeline_reads = control.calls(DB_PROGRAM, kGetTimeline);
    unsetenv("HELVANE_DCP_TURBO");
    unsetenv("HELVANE_DCP_TURBO_NEW");
    // The record starts null and is terminated whether or not the diff succeeded.
    vob_diffchkpnt_termdiff(&record);
    // A failed walk prints its trace and counts as a missed goal; its counts are not printed.
    if (status != TBS_ST_OK) {
        std::printf("%s walk failed: %d\n%s", name, static_cast<int>(status), g_trace.c_str());
        ++missed;
        return false;
    }
    std::printf("%-12s timeline reads %6lu  checkpoint reads %6lu  iterations %6lu  database calls %8lu\n", name,
                *timeline_reads, counted("number chkpnt_get_info() calls = "), counted("total ITERATIONS = "), *total);
    return true;
}

void bench(int count) {
    benchvob::BenchVob vob;
    History history;
    vob_vob_h_t vobh = nullptr;
    if (make_history(vob, count, &history) != DB_OK || vob.register_vob(&vobh) != TBS_ST_OK) {
        std::printf("set-up of %d activities failed\n", count);
        ++missed;
        return;
    }
    std::printf("%d activities, %d checkpoints each\n", count, kCheckpoints);
    standin::ControlClient &control = vob.control();
    unsigned long turbo = 0, newer = 0, full = 0, reads = 0, unused = 0;
    // reads is reused for both turbo runs; each is judged right after its own run. Only the first
    // turbo's total enters the ratio with the full walk.
    if (run("turbo", "9", "0", vobh, history, control, &turbo, &reads)) {
        at_most("turbo: timeline reads (298), each timeline at most once", reads, static_cast<unsigned long>(count));
    }
    if (run("new turbo", "9", "1", vobh, history, control, &newer, &reads)) {
        at_most("new turbo: timeline reads (298), each timeline at most once", reads,
                static_cast<unsigned long>(count));
    }
    // The full walk's timeline reads are not judged.
    run("full", "5", "0", vobh, history, control, &full, &unused);
    if (full > 0) std::printf("turbo/full database calls %.3f\n", static_cast<double>(turbo) / static_cast<double>(full));
    // The ratio goal is judged only when the full walk made calls. A full walk that failed with no
    // calls skips it rather than dividing by 0.
    if (full > 0 && turbo >= full) {
        std::printf("the turbo walk makes no fewer database calls than the full walk\n");
        ++missed;
    }
    map_unregister_vob(&vobh);
    vob.stop();
}

}  // namespace

int main(int argc, char **argv) {
    imsg_out_proc_t procs[IMSG_KIND_COUNT] = {};
    // Trace, error and warning lines are gathered into g_trace before any walk, so counted and the
    // failure report can read them. All other kinds get null receivers.
    procs[IMSG_TRACE] = [](void *, const char *line) { g_trace += line; };
    procs[IMSG_ERROR] = [](void *, const char *line) { g_trace += line; };
    procs[IMSG_WARNING] = [](void *, const char *line) { g_trace += line; };
    imsg_set_redirect_procs(IMSG_KIND_COUNT, procs, nullptr);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {100, 1000};
    for (const int size : sizes) {
        // Sizes below 3 are skipped, and so is a non-numeric argument, which atoi turns into 0.
        if (size >= 3) bench(size);
    }
    // The last line is the number of goals missed.
    std::printf("%d\n", missed);
    return missed == 0 ? 0 : 1;
}
