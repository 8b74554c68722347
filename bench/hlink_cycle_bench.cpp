// Database calls of the hyperlink cycle search, counted on the stand-in: a dependency graph of
// N objects (default 1,000) where object i leads to i+1 and i+2 along StartToStartDep
// hyperlinks, so that every object past the first two is reached by two paths. A search that
// ends nowhere walks the whole graph; each object's hyperlinks must be read once. Prints the
// counts; the last line is the number of goals missed, and the exit status is non-zero when
// one is.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "dbwirelib/db_label_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_transaction_procs.h"
#include "dbwirelib/dbrpc.h"
#include "standin/control.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/hlink_w.h"
#include "vobstorlib/map.h"

#include "bench_vob.h"

namespace {

using benchvob::at_most;
using benchvob::goal;
using benchvob::missed;

constexpr int kWkStartToStart = 28;
constexpr u_int kNextArrows = 145;

// The VOB's database with the StartToStartDep type and the graph of count objects; their
// dbids into *nodes (count + 1: the last one is outside the graph).
db_status_t make_vob(benchvob::BenchVob &vob, int count, std::vector<tbs_dbid_t> *nodes) {
    db_db_h_t dbh = nullptr;
    db_status_t status = vob.create_db(&dbh);
    tbs_oid_t vob_oid{};
    db_dbid_t vob_object = 0;
    db_dbid_t type = 0;
    if (status == DB_OK) status = db_get_wk_obj(dbh, 1, &vob_object);
    if (status == DB_OK) status = db_obj_get_oid(dbh, vob_object, &vob_oid);
    if (status == DB_OK) status = db_obj_create(dbh, nullptr, VOB_MTYPE_HLINK_TYPE, "StartToStartDep", 0, 0, nullptr, &type);
    if (status == DB_OK) status = db_set_wk_obj(dbh, kWkStartToStart, type);
    std::vector<tbs_oid_t> oids(static_cast<size_t>(count) + 1);
    nodes->assign(static_cast<size_t>(count) + 1, 0);
    for (size_t i = 0; status == DB_OK && i < nodes->size(); ++i) {
        db_dbid_t made = 0;
        status = db_obj_create(dbh, nullptr, VOB_MTYPE_FILE_ELEM, nullptr, 0, 0, nullptr, &made);
        (*nodes)[i] = made;
        if (status == DB_OK) status = db_obj_get_oid(dbh, made, &oids[i]);
    }
    for (int i = 0; status == DB_OK && i < count; ++i) {
        for (int step = 1; status == DB_OK && step <= 2 && i + step < count; ++step) {
            db_dbid_t hlink = 0;
            db_dbid_t arrow = 0;
            tbs_oid_t hlink_oid{};
            status = db_obj_create(dbh, nullptr, VOB_MTYPE_HLINK, nullptr, type, 0, nullptr, &hlink);
            if (status == DB_OK) status = db_obj_get_oid(dbh, hlink, &hlink_oid);
            if (status == DB_OK) {
                status = db_arrow_create(dbh, type, &vob_oid, &hlink_oid, &vob_oid, &oids[static_cast<size_t>(i)],
                                         &vob_oid, &oids[static_cast<size_t>(i + step)], &arrow);
            }
        }
    }
    if (status == DB_OK) status = db_end_trans(dbh);
    if (dbh != nullptr) db_close_db(dbh);
    return status;
}

}  // namespace

int main(int argc, char **argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    benchvob::BenchVob vob;
    standin::ControlClient &control = vob.control();
    std::vector<tbs_dbid_t> nodes;
    vob_vob_h_t vobh = nullptr;
    if (count < 3 || make_vob(vob, count, &nodes) != DB_OK || vob.register_vob(&vobh) != TBS_ST_OK) {
        std::printf("set-up failed\n1\n");
        return 1;
    }
    // From the outside object to the first: the search walks the whole graph and finds nothing.
    control.reset_calls();
    int circular = -1;
    if (hlink_check_circular(kWkStartToStart, vobh, nodes.back(), vobh, nodes.front(), &circular) != TBS_ST_OK ||
        circular != 0) {
        std::printf("search without a cycle failed\n");
        ++missed;
    }
    at_most("hyperlink reads (145) of a search through the whole graph", control.calls(DB_PROGRAM, kNextArrows),
            static_cast<unsigned long>(count));
    // From the last object of the graph back to the first closes a cycle.
    circular = -1;
    if (hlink_check_circular(kWkStartToStart, vobh, nodes[static_cast<size_t>(count) - 1], vobh, nodes.front(),
                             &circular) != TBS_ST_OK) {
        std::printf("search for a cycle failed\n");
        ++missed;
    }
    goal("a cycle through the graph is found", static_cast<unsigned long>(circular), 1);

    map_unregister_vob(&vobh);
    vob.stop();
    std::printf("%d\n", missed);
    return missed == 0 ? 0 : 1;
}
