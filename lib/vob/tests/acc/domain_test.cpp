// Domain objects: the identifier in the caller's area, the lookups by identifier and of this
// host's domain with its per-handle memory, and the public calls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_process_model_procs.h"
#include "hvtest/messages.h"
#include "map/vob_session_fixture.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/domain.h"
#include "vobstorlib/map_db.h"

namespace {

using ::testing::HasSubstr;

constexpr u_int kDomainGetInfo = 270;
constexpr u_int kNextObjs = 76;
constexpr u_int kStartTrans = 322;

class Domain : public vobtest::VobSessionTest {
protected:
    void SetUp() override {
        VobSessionTest::SetUp();
        host_domain("corp.example");
        for (int i = 0; i < 10; ++i) {
            domains_.push_back(add_domain(("d" + std::to_string(i)).c_str(), ("id" + std::to_string(i)).c_str()));
        }
        control().reset_calls();
    }

    // This host's domain, as the host settings name it.
    void host_domain(const std::string &domain) {
        std::filesystem::create_directories(standins().home() + "/config");
        std::ofstream(standins().home() + "/config/host") << "domain=" << domain << "\n";
    }
    // Calls of the procedures a lookup makes: transactions, listings, identifier reads.
    std::uint32_t lookup_calls() { return db_calls(kStartTrans) + db_calls(kNextObjs) + db_calls(kDomainGetInfo); }

    // A domain object made through the database.
    tbs_dbid_t add_domain(const char *name, const char *id) {
        db_db_h_t token = nullptr;
        EXPECT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
        db_dbid_t dbid = 0;
        EXPECT_EQ(db_obj_create(token, nullptr, VOB_MTYPE_DOMAIN, name, 0, 0, nullptr, &dbid), DB_OK);
        const vob_domain_info_t info{const_cast<char *>(id)};
        EXPECT_EQ(db_domain_set_info(token, dbid, &info), DB_OK);
        EXPECT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
        return dbid;
    }

    std::vector<tbs_dbid_t> domains_;
};

TEST_F(Domain, TheIdentifierIsHandedOutAsReceivedOrCopiedIntoTheCallersArea) {
    vob_domain_info_t info{};
    ASSERT_EQ(domain_get_info(vobh_, domains_[3], STG_AREA_HEAP, &info), TBS_ST_OK);
    EXPECT_STREQ(info.domain_id, "id3");
    EXPECT_EQ(domain_free_info(vobh_, &info), TBS_ST_OK);

    const stg_area_t area = stg_create_area(256);
    ASSERT_EQ(vob_domain_get_info(vobh_, domains_[4], area, &info), TBS_ST_OK);
    EXPECT_STREQ(info.domain_id, "id4");
    stg_delete_area(area);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);

    hvtest::Messages messages;
    EXPECT_EQ(domain_get_info(vobh_, domains_[0], STG_AREA_NULL, &info), TBS_ST_INVALID_ARG);
    EXPECT_EQ(domain_get_info(vobh_, 0, STG_AREA_HEAP, &info), TBS_ST_INVALID_ARG);
    EXPECT_EQ(domain_free_info(vobh_, nullptr), TBS_ST_INVALID_ARG);
    EXPECT_EQ(db_calls(kDomainGetInfo), 2u) << "refused arguments ask nothing";

    tbs_dbid_t root = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_ROOT_DIR, &root), TBS_ST_OK);
    imsg_set_trace("vob/domain", 1);
    EXPECT_EQ(domain_get_info(vobh_, root, STG_AREA_HEAP, &info), TBS_ST_FAILED) << "not a domain, while traced";
    imsg_reset_trace();
    EXPECT_THAT(messages.err, HasSubstr("not supported for object of type"));
}

TEST_F(Domain, LookupByIdentifierWalksEveryDomainAndReportsAMissOnlyWhenNotQuiet) {
    struct Case {
        const char *id;
        int quiet;
        tbs_status_t status;
        std::size_t index;  // into domains_ when found
        const char *message;
    };
    const Case cases[] = {
        {"id9", 0, TBS_ST_OK, 9, ""},  // beyond the first batch of 8
        {"id0", 1, TBS_ST_OK, 0, ""},
        {"ID0", 1, TBS_ST_NOT_FOUND, 0, ""},  // case matters
        {"x", 1, TBS_ST_NOT_FOUND, 0, ""},
        {"x", 0, TBS_ST_FAILED, 0, "Domain with id \"x\" not found.\n"},
        {"", 0, TBS_ST_INVALID_ARG, 0, "Invalid argument passed to \"domain_lookup_id\""},
    };
    const int open_cursors = vobh_->open_cursors;
    for (const Case &c : cases) {
        hvtest::Messages messages;
        tbs_dbid_t found = 77;
        EXPECT_EQ(domain_lookup_id(vobh_, c.id, c.quiet, &found), c.status) << c.id << " quiet " << c.quiet;
        EXPECT_EQ(found, c.status == TBS_ST_OK ? domains_[c.index] : 0u) << c.id;
        if (c.message[0] == '\0') {
            EXPECT_EQ(messages.err, "") << c.id;
        } else {
            EXPECT_THAT(messages.err, HasSubstr(c.message)) << c.id;
        }
        EXPECT_EQ(vobh_->open_cursors, open_cursors) << c.id << ": the cursor is closed on every way out";
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0) << c.id;
    }
}

TEST_F(Domain, TheCurrentDomainIsFoundOnceAndRememberedButNeverInsideATransaction) {
    const tbs_dbid_t current = add_domain("corp", "corp.example");
    control().reset_calls();
    tbs_dbid_t found = 0;
    ASSERT_EQ(vob_domain_lookup_curr(vobh_, &found), TBS_ST_OK);
    EXPECT_EQ(found, current);
    EXPECT_GT(db_calls(kNextObjs), 0u);
    control().reset_calls();
    found = 0;
    ASSERT_EQ(domain_lookup_curr(vobh_, 0, &found), TBS_ST_OK);
    EXPECT_EQ(found, current);
    EXPECT_EQ(lookup_calls(), 0u) << "the second lookup asks nothing";

    hvtest::Messages messages;
    db_db_h_t token = nullptr;
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
    control().reset_calls();
    EXPECT_EQ(domain_lookup_curr(vobh_, 1, &found), TBS_ST_FAILED);
    EXPECT_EQ(found, 0u);
    EXPECT_EQ(lookup_calls(), 0u);
    EXPECT_THAT(messages.err, HasSubstr("Can't perform operation \"domain_lookup_curr\" while transaction in progress."));
    map_db_abort_trans(vobh_, &token);
}

TEST_F(Domain, AHostDomainWithoutItsObjectIsReportedUnlessQuiet) {
    host_domain("elsewhere.example");
    tbs_dbid_t found = 5;
    {
        hvtest::Messages messages;
        EXPECT_EQ(domain_lookup_curr(vobh_, 1, &found), TBS_ST_NOT_FOUND);
        EXPECT_EQ(messages.err, "");
    }
    hvtest::Messages messages;
    EXPECT_EQ(vob_domain_lookup_curr(vobh_, &found), TBS_ST_FAILED);
    EXPECT_EQ(found, 0u);
    EXPECT_THAT(messages.err, HasSubstr("Domain with id \"elsewhere.example\" not found.\n"));
    EXPECT_THAT(messages.err, HasSubstr("Unable to get domain object for current domain.\n"));
}

}  // namespace
