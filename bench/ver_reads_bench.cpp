// Database calls of the version reads, counted on the stand-in: the elements of N versions
// (default 1,000; the first argument) in one array read, and 1,000 element reads of one
// version with the caches on. Prints the counts; the last line is the number of goals
// missed, and the exit status is non-zero when one is.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_transaction_procs.h"
#include "dbwirelib/db_version_procs.h"
#include "dbwirelib/dbrpc.h"
#include "standin/control.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ver.h"

#include "bench_vob.h"

namespace {

using benchvob::goal;
using benchvob::missed;

constexpr int kRounds = 1000;
constexpr int kBatch = 100;
constexpr u_int kGetElem = 40;
constexpr u_int kGetElems = 354;

// The VOB's database with one element whose main branch has count versions; the versions
// into *versions and the element's dbid returned, 0 on failure.
tbs_dbid_t make_vob(benchvob::BenchVob &vob, int count, std::vector<tbs_dbid_t> *versions) {
    db_db_h_t dbh = nullptr;
    db_status_t status = vob.create_db(&dbh);
    db_dbid_t element = 0;
    db_dbid_t branch = 0;
    if (status == DB_OK) status = db_obj_create(dbh, nullptr, VOB_MTYPE_FILE_ELEM, "bench.c", 0, 0, nullptr, &element);
    if (status == DB_OK) status = db_obj_create(dbh, nullptr, VOB_MTYPE_BRANCH, "", 0, 0, nullptr, &branch);
    if (status == DB_OK) status = db_elem_sprout_main_branch(dbh, element, branch);
    for (int i = 0; status == DB_OK && i < count; ++i) {
        db_dbid_t version = 0;
        status = db_obj_create(dbh, nullptr, VOB_MTYPE_VERSION, "", 0, 0, nullptr, &version);
        if (status == DB_OK) status = db_branch_add_ver(dbh, branch, version, nullptr);
        if (status == DB_OK) status = db_ver_set_ver_num(dbh, version, static_cast<vob_ver_num_t>(i));
        versions->push_back(version);
    }
    if (status == DB_OK) status = db_end_trans(dbh);
    if (dbh != nullptr) db_close_db(dbh);
    return status == DB_OK ? element : 0;
}

}  // namespace

int main(int argc, char **argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    if (count <= 0) {
        std::printf("usage: %s [versions]\n", argv[0]);
        return 2;
    }
    benchvob::BenchVob vob;
    standin::ControlClient &control = vob.control();
    std::vector<tbs_dbid_t> versions;
    const tbs_dbid_t element = make_vob(vob, count, &versions);
    vob_vob_h_t vobh = nullptr;
    if (element == 0 || vob.register_vob(&vobh) != TBS_ST_OK) {
        std::printf("set-up failed\n1\n");
        return 1;
    }
    map_all_cache_action(vobh, MAP_CACHE_ENABLE, 0);

    control.reset_calls();
    std::vector<tbs_dbid_t> elements(versions.size());
    if (ver_get_elems(vobh, count, versions.data(), elements.data()) != TBS_ST_OK || elements.back() != element) {
        std::printf("array read failed\n");
        ++missed;
    }
    std::printf("%d versions\n", count);
    goal("array reads (354) of the elements of the versions", control.calls(DB_PROGRAM, kGetElems),
         static_cast<unsigned long>((count + kBatch - 1) / kBatch));

    control.reset_calls();
    for (int i = 0; i < kRounds; ++i) {
        tbs_dbid_t answer = 0;
        if (ver_get_elem(vobh, versions.front(), &answer) != TBS_ST_OK || answer != element) {
            std::printf("read %d failed\n", i);
            ++missed;
            break;
        }
    }
    goal("element reads (40) of 1000 reads of one version, caches on", control.calls(DB_PROGRAM, kGetElem), 1);

    map_unregister_vob(&vobh);
    vob.stop();
    std::printf("%d\n", missed);
    return missed == 0 ? 0 : 1;
}
