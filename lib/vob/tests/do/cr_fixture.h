// The test VOB of the config-record tests: a privileged caller on an open handle, a view's
// uuid, and fresh derived-object oids.
#ifndef VOBSTORLIB_TESTS_DO_CR_FIXTURE_H
#define VOBSTORLIB_TESTS_DO_CR_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "dbwirelib/db_connection_procs.h"
#include "dbwirelib/db_transaction_procs.h"
#include "kssvclib/credutl.h"
#include "vob_standin_test.h"
#include "vobstorlib/map_mode.h"

namespace crtest {

inline tbs_oid_t fresh_oid() {
    tbs_uuid_t uuid{};
    tbs_uuid_gen(&uuid);
    tbs_oid_t oid{};
    tbs_uuid_to_oid(&uuid, &oid);
    return oid;
}

// Locks both areas of the replica's database (served at host) against writes, as a lock of
// the VOB for all users leaves them.
inline void lock_database(const std::string &host, const vobtest::TestReplica &replica) {
    for (const db_area_t area : {DB_AREA_MAIN, DB_AREA_DO_LINKS}) {
        db_db_h_t dbh = nullptr;
        ASSERT_EQ(db_open_db(host.c_str(), (replica.stg + "\\db").c_str(), DB_INTENT_WRITE, 9, &dbh), DB_OK);
        db_status_t status = db_set_intent(dbh, DB_INTENT_WRITE);
        if (status == DB_OK) {
            status = db_start_trans_get_info(dbh, DB_INTENT_WRITE, area, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr);
        }
        if (status == DB_OK) status = db_area_lock(dbh);
        if (status == DB_OK) status = db_end_trans(dbh);
        db_close_db(dbh);
        ASSERT_EQ(status, DB_OK);
    }
}

class CrTest : public vobtest::VobStandinTest {
protected:
    void SetUp() override {
        VobStandinTest::SetUp();
        vob_vob_h_t &vobh = keep();
        ASSERT_EQ(map_vobtag_to_vobh("/vobs/test", 0, &vobh), TBS_ST_OK);
        vobh_ = vobh;
        credutl_set_privileged_override(1);
        tbs_uuid_gen(&view_);
    }
    void TearDown() override {
        map_set_replay(vobh_, 0, nullptr);
        credutl_set_privileged_override(-1);
        VobStandinTest::TearDown();
    }

    vob_vob_h_t vobh_ = nullptr;
    tbs_uuid_t view_{};
};

}  // namespace crtest

#endif
