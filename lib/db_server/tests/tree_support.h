// Shared pieces of the transaction, object and version tests: a session on the stand-in's
// database, object creation, and a small version tree.
#ifndef DBWIRELIB_TESTS_TREE_SUPPORT_H
#define DBWIRELIB_TESTS_TREE_SUPPORT_H

#include <vector>

#include "db_test_support.h"
#include "dbwirelib/db_proc_table.h"

namespace dbtest {

constexpr vob_mtype_t kElementMtype = 5;
constexpr vob_mtype_t kBranchMtype = 6;
constexpr vob_mtype_t kVersionMtype = 7;
constexpr vob_mtype_t kBranchTypeMtype = 8;

// One open session (write intent) on the fixture's database, closed at the end.
class SessionTest : public DbStandinTest {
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

    db_status_t begin(db_intent_t intent, db_area_t area = DB_AREA_MAIN) {
        return db_start_trans_get_info(dbh_, intent, area, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr);
    }

    // Procedure 334 with no file status, sent as the mapping call would send it; 0 on failure
    // (its status in *status when given).
    db_dbid_t create(vob_mtype_t mtype, const char *name, db_dbid_t type = 0, const tbs_oid_t *oid = nullptr,
                     db_status_t *status = nullptr) {
        using P = db_procedure<334>;
        P::over over{};
        over.dbh = dbh_;
        over.oid = const_cast<tbs_oid_t *>(oid);
        over.mtype = mtype;
        over.name = const_cast<char *>(name);
        over.type = type;
        P::back back{};
        const auto back_proc = reinterpret_cast<xdrproc_t>(P::encode_back);
        const int rpc = ks_clnt_call(client_of(dbh_), 334, reinterpret_cast<xdrproc_t>(P::encode_over), &over,
                                     back_proc, &back, dbx::call_timeout());
        db_dbid_t object = 0;
        if (rpc == KS_RPC_SUCCESS && back.status == DB_OK && back.object != nullptr) {
            object = *back.object;
        }
        if (status != nullptr) {
            *status = rpc == KS_RPC_SUCCESS ? back.status : DB_COMM_FAILURE;
        }
        ks_clnt_freeres(client_of(dbh_), back_proc, &back);
        return object;
    }

    // An element with a main branch of the branch type and count versions numbered 0 and up,
    // made in a committed write transaction.
    struct Tree {
        db_dbid_t element = 0;
        db_dbid_t main = 0;
        std::vector<db_dbid_t> versions;
    };
    Tree make_tree(db_dbid_t branch_type, int count) {
        Tree tree;
        EXPECT_EQ(begin(DB_INTENT_WRITE), DB_OK);
        tree.element = create(kElementMtype, "element.c");
        tree.main = create(kBranchMtype, "main", branch_type);
        EXPECT_EQ(db_elem_sprout_main_branch(dbh_, tree.element, tree.main), DB_OK);
        for (int number = 0; number < count; ++number) {
            const db_dbid_t version = create(kVersionMtype, "", 0);
            EXPECT_EQ(db_branch_add_ver(dbh_, tree.main, version, nullptr), DB_OK);
            EXPECT_EQ(db_ver_set_ver_num(dbh_, version, static_cast<vob_ver_num_t>(number)), DB_OK);
            tree.versions.push_back(version);
        }
        EXPECT_EQ(db_end_trans(dbh_), DB_OK);
        return tree;
    }

    db_db_h_t dbh_ = nullptr;
};

}  // namespace dbtest

#endif
