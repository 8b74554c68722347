// Database calls of the VOB library's cached reads and read transactions, counted on the
// stand-in: 1,000 information reads of one object with the caches on and off (also against
// a server without the quick read), and 1,000 read transactions on an open session with
// fresh transaction information. Prints the counts; the last line is the number of goals
// missed, and the exit status is non-zero when one is.
#include <cstdio>

#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_transaction_procs.h"
#include "dbwirelib/dbrpc.h"
#include "kssvclib/imsg.h"
#include "standin/control.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/map.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"

#include "bench_vob.h"

namespace {

using benchvob::goal;
using benchvob::missed;

constexpr int kRounds = 1000;
constexpr u_int kQuickRead = 475;
constexpr u_int kRead = 328;
constexpr u_int kStartInfo = 322;
constexpr u_int kSetIntent = 5;
constexpr u_int kCommit = 80;

// The VOB's database with one file element; its dbid, 0 on failure.
tbs_dbid_t make_vob(benchvob::BenchVob &vob) {
    db_db_h_t dbh = nullptr;
    db_status_t status = vob.create_db(&dbh);
    db_dbid_t element = 0;
    if (status == DB_OK) status = db_obj_create(dbh, nullptr, VOB_MTYPE_FILE_ELEM, "bench.c", 0, 0, nullptr, &element);
    if (status == DB_OK) status = db_end_trans(dbh);
    if (dbh != nullptr) db_close_db(dbh);
    return status == DB_OK ? element : 0;
}

// Object reads of kRounds information reads of one object.
unsigned long info_reads(standin::ControlClient &control, vob_vob_h_t vobh, tbs_dbid_t object, u_int procedure) {
    control.reset_calls();
    for (int i = 0; i < kRounds; ++i) {
        vob_object_flags_t flags = 0;
        vob_mtype_t mtype = 0;
        tbs_dbid_t type = 0;
        tbs_oid_t oid{};
        if (map_obj_get_info(vobh, object, &flags, &mtype, &type, &oid) != TBS_ST_OK || mtype != VOB_MTYPE_FILE_ELEM) {
            std::printf("read %d failed\n", i);
            ++missed;
            break;
        }
    }
    return control.calls(DB_PROGRAM, procedure);
}

}  // namespace

int main() {
    benchvob::BenchVob vob;
    standin::ControlClient &control = vob.control();
    const tbs_dbid_t object = make_vob(vob);
    vob_vob_h_t vobh = nullptr;
    if (object == 0 || vob.register_vob(&vobh) != TBS_ST_OK) {
        std::printf("set-up failed\n1\n");
        return 1;
    }

    map_all_cache_action(vobh, MAP_CACHE_ENABLE, 0);
    goal("object reads (475) of 1000 information reads, caches on", info_reads(control, vobh, object, kQuickRead), 1);
    map_all_cache_action(vobh, MAP_CACHE_DISABLE, 0);
    goal("object reads (475) of 1000 information reads, caches off", info_reads(control, vobh, object, kQuickRead),
         kRounds);

    // A server without the quick read: the handle learns it at its first read.
    control.set_personality("db.older_server", "1");
    map_db_really_close(vobh);
    vobh->obj_info_state = 0;
    map_all_cache_action(vobh, MAP_CACHE_FLUSH, 0);
    map_all_cache_action(vobh, MAP_CACHE_ENABLE, 0);
    goal("object reads (328) of 1000 information reads, caches on, older server",
         info_reads(control, vobh, object, kRead), 1);
    map_all_cache_action(vobh, MAP_CACHE_DISABLE, 0);
    goal("object reads (328) of 1000 information reads, caches off, older server",
         info_reads(control, vobh, object, kRead), kRounds);
    control.set_personality("db.older_server", "0");

    // Read transactions on an open session whose information is fresh.
    db_db_h_t token = nullptr;
    map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_READ, &token);
    map_db_end_trans(vobh, &token);
    control.reset_calls();
    for (int i = 0; i < kRounds; ++i) {
        if (map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_READ, &token) != TBS_ST_OK ||
            map_db_end_trans(vobh, &token) != TBS_ST_OK) {
            std::printf("transaction %d failed\n", i);
            ++missed;
            break;
        }
    }
    goal("transaction starts (322) of 1000 read transactions", control.calls(DB_PROGRAM, kStartInfo), 0);
    goal("intent changes (5) of 1000 read transactions", control.calls(DB_PROGRAM, kSetIntent), 0);
    std::printf("%-72s %6lu\n", "ends (80) of 1000 read transactions",
                static_cast<unsigned long>(control.calls(DB_PROGRAM, kCommit)));

    map_unregister_vob(&vobh);
    vob.stop();
    std::printf("%d\n", missed);
    return missed == 0 ? 0 : 1;
}
