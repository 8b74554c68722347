// The export read of the operation log over loopback: a log of n entries (default 20,000)
// read out 128 entries per call through one cursor, with events and versions looked for.
// Prints entries per second and database round trips per 1,000 entries; the round trips of
// procedure 231 must be ceil(n / 128) plus one per restart of the read transaction. The last
// line is the number of goals missed, and the exit status is non-zero when one is.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_replica.h"
#include "dbwirelib/db_replica_procs.h"
#include "dbwirelib/db_transaction_procs.h"
#include "dbwirelib/dbrpc.h"
#include "kssvclib/imsg.h"
#include "standin/control.h"
#include "vobstorlib/map.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/oplog.h"

#include "bench_vob.h"

namespace {

using benchvob::goal;
using benchvob::missed;

constexpr int kPerCall = 128;
constexpr u_int kNextEntries = 231;
constexpr int kLocalReplicaSlot = 21;

// Restarts of long read transactions, counted from their trace lines.
int restarts = 0;
void count_restart(void *, const char *line) {
    if (std::strstr(line, "Restarting trans") != nullptr) ++restarts;
}

// The VOB's database with a local replica and a log of count entries (domain deletions).
bool make_vob(benchvob::BenchVob &vob, int count) {
    vob_oplog_data_t body{};
    body.op = VOB_OPLOG_OP_RMDOMAIN;
    char *bytes = nullptr;
    u_int length = 0;
    XDR *stream = nullptr;
    if (oplog_encode_data(&body, &bytes, &length, &stream) != TBS_ST_OK) return false;
    db_db_h_t dbh = nullptr;
    db_status_t status = vob.create_db(&dbh);
    db_dbid_t replica = 0;
    if (status == DB_OK) status = db_obj_create(dbh, nullptr, VOB_MTYPE_REPLICA, "bench", 0, 0, nullptr, &replica);
    if (status == DB_OK) status = db_set_wk_obj(dbh, kLocalReplicaSlot, replica);
    for (int i = 0; i < count && status == DB_OK; ++i) {
        db_oplog_entry_t entry{};
        entry.replica = replica;
        entry.op_time = 1'700'000'000 + i;
        entry.op_code = body.op;
        entry.body_length = length;
        entry.body_len = length;
        entry.body = bytes;
        vob_oplog_order_t order = 0;
        status = db_oplog_append_entry(dbh, &entry, &order);
    }
    if (status == DB_OK) status = db_end_trans(dbh);
    if (dbh != nullptr) db_close_db(dbh);
    oplog_encode_free(&stream);
    return status == DB_OK;
}

// Reads the whole log, kPerCall entries per call; the number read, -1 on failure.
long export_all(vob_vob_h_t vobh) {
    std::vector<vob_oplog_entry_t> entries(kPerCall);
    std::vector<vob_event_legacy_info_t> events(kPerCall);
    oplog_cursor_t *cursor = nullptr;
    long total = 0;
    int count = 0;
    do {
        if (oplog_next_entries(vobh, 0, 0, 0, 0, nullptr, kPerCall, 0, 0, events.data(), &cursor, entries.data(),
                               &count) != TBS_ST_OK) {
            total = -1;
            break;
        }
        total += count;
        oplog_free_entries(vobh, cursor, count, entries.data());
    } while (count == kPerCall);
    oplog_close_cursor(vobh, &cursor);
    return total;
}

}  // namespace

int main(int argc, char **argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
    if (count <= 0) {
        std::printf("usage: %s [entries]\n", argv[0]);
        return 2;
    }
    benchvob::BenchVob vob;
    standin::ControlClient &control = vob.control();
    vob_vob_h_t vobh = nullptr;
    if (!make_vob(vob, count) || vob.register_vob(&vobh) != TBS_ST_OK) {
        std::printf("set-up failed\n1\n");
        return 1;
    }

    imsg_out_proc_t procs[IMSG_KIND_COUNT] = {};
    procs[IMSG_TRACE] = count_restart;
    imsg_set_redirect_procs(IMSG_KIND_COUNT, procs, nullptr);
    imsg_set_trace("vob_restart_trans", 2);
    // A first transaction opens the session, so that only the export is counted.
    db_db_h_t token = nullptr;
    map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_READ, &token);
    map_db_end_trans(vobh, &token);
    control.reset_calls();
    const auto began = std::chrono::steady_clock::now();
    const long read = export_all(vobh);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    imsg_set_trace("vob_restart_trans", 0);

    goal("entries exported", static_cast<unsigned long>(read < 0 ? 0 : read), static_cast<unsigned long>(count));
    const unsigned long fetches = control.calls(DB_PROGRAM, kNextEntries);
    goal("round trips of procedure 231 (ceil(n / 128) + one per restart)", fetches,
         static_cast<unsigned long>((count + kPerCall - 1) / kPerCall + restarts));
    unsigned long all = 0;
    for (u_int procedure = 1; procedure <= 500; ++procedure) {
        const unsigned long calls = control.calls(DB_PROGRAM, procedure);
        if (calls != 0) std::printf("  procedure %-62u %6lu\n", procedure, calls);
        all += calls;
    }
    std::printf("%-72s %9.1f\n", "database round trips per 1000 entries", 1000.0 * static_cast<double>(all) / count);
    std::printf("%-72s %9.0f\n", "entries per second", took.count() > 0 ? count / took.count() : 0.0);
    std::printf("%-72s %9d\n", "restarts of the read transaction", restarts);

    map_unregister_vob(&vobh);
    vob.stop();
    std::printf("%d\n", missed);
    return missed == 0 ? 0 : 1;
}
