// A database session on the stand-in for the family tests, with write transactions and
// objects made through the client.
#ifndef DBWIRELIB_TESTS_DB_SESSION_FIXTURE_H
#define DBWIRELIB_TESTS_DB_SESSION_FIXTURE_H

#include <cstring>

#include "db_test_support.h"
#include "dbwirelib/db_credmap.h"
#include "dbwirelib/db_procs.h"

namespace dbtest {

class DbSessionTest : public DbStandinTest {
protected:
    void SetUp() override {
        DbStandinTest::SetUp();
        ASSERT_EQ(db_open_db(kHost, db_path_.c_str(), DB_INTENT_WRITE, 9, &dbh_), DB_OK);
    }
    void TearDown() override {
        if (dbh_ != nullptr) {
            db_close_db(dbh_);
        }
        DbStandinTest::TearDown();
    }

    db_status_t begin(db_area_t area = DB_AREA_MAIN) {
        return db_start_trans_get_info(dbh_, DB_INTENT_WRITE, area, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr);
    }
    db_status_t commit() { return db_end_trans(dbh_); }

    // A new object of the meta type with a fresh oid (the n-th oid of this test); 0 when the
    // create fails. Runs inside the caller's write transaction.
    db_dbid_t make_object(vob_mtype_t mtype, tbs_oid_t *oid_out = nullptr) {
        const tbs_oid_t oid = next_oid();
        tbs_fstat_db_t fstat{};
        db_dbid_t object = 0;
        if (db_obj_create(dbh_, &oid, mtype, "", 0, 0, &fstat, &object) != DB_OK) {
            return 0;
        }
        if (oid_out != nullptr) {
            *oid_out = oid;
        }
        return object;
    }

    tbs_oid_t next_oid() {
        tbs_oid_t oid{};
        oid.bytes[0] = 0xA7;
        oid.bytes[15] = static_cast<unsigned char>(++oids_made_);
        return oid;
    }

    db_db_h_t dbh_ = nullptr;
    int oids_made_ = 0;
};

inline bool same_oid(const tbs_oid_t &left, const tbs_oid_t &right) {
    return std::memcmp(left.bytes, right.bytes, sizeof left.bytes) == 0;
}

}  // namespace dbtest

#endif
