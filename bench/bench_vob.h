// The VOB of the database-call benchmarks: the database stand-in in a child process, the VOB's
// database in its home and the VOB registered under a new replica.
#ifndef HV_BENCH_BENCH_VOB_H
#define HV_BENCH_BENCH_VOB_H

#include <cstdio>
#include <memory>
#include <string>

#include "dbwirelib/db_credmap.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_transaction_procs.h"
#include "dbwirelib/dbrpc.h"
#include "standin/control.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/map.h"

namespace benchvob {

constexpr const char *kHost = "hvhost1";

// Goals a count benchmark missed.
inline int missed = 0;

// Prints a count beside the count it should be; a miss is counted in missed.
inline void goal(const char *what, unsigned long count, unsigned long wanted) {
    std::printf("%-72s %6lu (goal %lu)\n", what, count, wanted);
    if (count != wanted) {
        ++missed;
    }
}

// The same for a count that must stay at most most.
inline void at_most(const char *what, unsigned long count, unsigned long most) {
    std::printf("%-72s %6lu (goal at most %lu)\n", what, count, most);
    if (count > most) {
        ++missed;
    }
}

// The same for a count that must reach least.
inline void at_least(const char *what, unsigned long count, unsigned long least) {
    std::printf("%-72s %6lu (goal at least %lu)\n", what, count, least);
    if (count < least) {
        ++missed;
    }
}

class BenchVob {
public:
    BenchVob() {
        standin::StandinOptions options;
        options.programs = {"db"};
        standins_ = std::make_unique<standin::StandinProcess>(options);
        standins_->start();
        tbs_uuid_gen(&replica_);
        tbs_uuid_t family;
        tbs_uuid_gen(&family);
        tbs_uuid_to_oid(&family, &oid_);
        global_ = standins_->home() + "/vobs/bench.vbs";
    }

    standin::ControlClient &control() { return standins_->control(); }

    // Creates and opens the VOB's database and starts a write transaction in which the VOB
    // object gets the VOB's oid and its well-known slot. The open handle in *dbh (closed with
    // db_close_db by the caller) once the database is open.
    db_status_t create_db(db_db_h_t *dbh) {
        const std::string db_path = global_ + "\\db";
        *dbh = nullptr;
        db_status_t status = db_create_db_schema(kHost, db_path.c_str(), 1, 80);
        if (status == DB_OK) status = db_open_db(kHost, db_path.c_str(), DB_INTENT_WRITE, 9, dbh);
        db_dbid_t vob_object = 0;
        if (status == DB_OK) {
            status = db_start_trans_get_info(*dbh, DB_INTENT_WRITE, DB_AREA_MAIN, nullptr, &vob_object, nullptr,
                                             nullptr, nullptr, nullptr, nullptr);
        }
        if (status == DB_OK) status = db_obj_set_oid(*dbh, vob_object, &oid_);
        if (status == DB_OK) status = db_set_wk_obj(*dbh, 1, vob_object);
        return status;
    }

    // Registers the VOB under the replica; its handle in *vobh.
    tbs_status_t register_vob(vob_vob_h_t *vobh) {
        return map_long_register_replica(&replica_, &oid_, nullptr, global_.c_str(), kHost, global_.c_str(), 1, 1,
                                         vobh);
    }

    // Stops the stand-in.
    void stop() { standins_.reset(); }

private:
    std::unique_ptr<standin::StandinProcess> standins_;
    tbs_uuid_t replica_{};
    tbs_oid_t oid_{};
    std::string global_;
};

}  // namespace benchvob

#endif
