// Version-map reads: what is a map, its base, the lookup with the incremental fallback, the
// protection of baseline label types, and the kind check while traced.
#include <gtest/gtest.h>

#include "hvtest/messages.h"
#include "version_tree.h"
#include "vobstorlib/vob_ver.h"

namespace {

// Indices into the well-known objects read with map_get_wk_obj; the one at kWkBackstop becomes the
// supertype of a full map.
constexpr int kWkBackstop = 75;
constexpr int kWkBaselineLbtype = 69;

class Vermap : public vobtest::VersionTree {
protected:
    void SetUp() override {
        VersionTree::SetUp();
        // Builds a two-map chain: FULL's supertype is the backstop and INCREMENT's supertype is
        // FULL. Calls are reset afterwards so that tests count only their own calls.
        ASSERT_EQ(map_get_wk_obj(vobh_, kWkBackstop, &backstop_), TBS_ST_OK);
        full_ = create(VOB_MTYPE_LABEL_TYPE, "FULL");
        increment_ = create(VOB_MTYPE_LABEL_TYPE, "INCREMENT");
        write([&](db_db_h_t dbh) { return db_type_set_supertypes(dbh, full_, &backstop_, 1); });
        write([&](db_db_h_t dbh) { return db_type_set_supertypes(dbh, increment_, &full_, 1); });
        control().reset_calls();
    }

    tbs_dbid_t backstop_ = 0;
    tbs_dbid_t full_ = 0;
    tbs_dbid_t increment_ = 0;
};

// REL1 has no supertype, so it is not a map and its supertype reads back as 0. The sentinel 77
// shows that this 0 was written by the call.
TEST_F(Vermap, AMapIsALabelTypeWithASupertype) {
    const struct {
        tbs_dbid_t label_type;
        int is_vermap;
        tbs_dbid_t supertype;
    } cases[] = {
        {rel1_, 0, 0},
        {full_, 1, backstop_},
        {increment_, 1, full_},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label_type);
        int is_vermap = -1;
        ASSERT_EQ(vob_vermap_is_vermap(vobh_, c.label_type, &is_vermap), TBS_ST_OK);
        EXPECT_EQ(is_vermap, c.is_vermap);
        tbs_dbid_t supertype = 77;
        ASSERT_EQ(vob_vermap_get_info(vobh_, c.label_type, &supertype), TBS_ST_OK);
        EXPECT_EQ(supertype, c.supertype);
    }
    // Every read must close the transaction it opened.
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

// An incremental map that labels nothing on the element answers its base's version; a full
// map has no fallback.
TEST_F(Vermap, LookupFallsBackFromAnIncrementalMapToItsBaseOnly) {
    // Only FULL labels a version here, v0_. INCREMENT labels nothing, so its lookup is expected to
    // answer its base's v0_, while the plain types REL2 and REL1 answer their own labelled
    // versions.
    write([&](db_db_h_t dbh) { return db_label_apply(dbh, full_, v0_); });
    const struct {
        tbs_dbid_t map;
        tbs_status_t status;
        tbs_dbid_t version;
    } before[] = {
        {full_, TBS_ST_OK, v0_},
        {increment_, TBS_ST_OK, v0_},
        {rel2_, TBS_ST_OK, dev0_},
        {rel1_, TBS_ST_OK, v1_},
    };
    for (const auto &c : before) {
        SCOPED_TRACE(c.map);
        tbs_dbid_t version = 77;
        EXPECT_EQ(vob_vermap_lookup_ver(vobh_, c.map, element_, &version), c.status);
        EXPECT_EQ(version, c.version);
    }
    // The label moves: FULL now labels nothing and INCREMENT labels v1_.
    write([&](db_db_h_t dbh) { return db_label_remove(dbh, full_, v0_); });
    write([&](db_db_h_t dbh) { return db_label_apply(dbh, increment_, v1_); });
    tbs_dbid_t version = 77;
    ASSERT_EQ(vob_vermap_lookup_ver(vobh_, increment_, element_, &version), TBS_ST_OK);
    EXPECT_EQ(version, v1_) << "the map's own label first";
    // FULL has no base to fall back to, so the lookup fails and clears the output to 0.
    EXPECT_EQ(vob_vermap_lookup_ver(vobh_, full_, element_, &version), TBS_ST_NOT_FOUND);
    EXPECT_EQ(version, 0u);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(Vermap, ABaselineLabelTypeMayNotBeRemoved) {
    tbs_dbid_t baseline = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, kWkBaselineLbtype, &baseline), TBS_ST_OK);
    // A hyperlink of the baseline label type from the element to FULL makes FULL a baseline. Of
    // the three cases, only FULL is expected to be refused.
    hyperlink(baseline, element_, full_);
    const struct {
        tbs_dbid_t label_type;
        int ok;
    } cases[] = {
        {full_, 0},
        {increment_, 1},
        {rel1_, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label_type);
        int ok = -1;
        ASSERT_EQ(vermap_ok_to_remove_lbtype(vobh_, c.label_type, &ok), TBS_ST_OK);
        EXPECT_EQ(ok, c.ok);
        // Each check must close any cursor it opens.
        EXPECT_EQ(vobh_->open_cursors, 0);
    }
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(Vermap, WhileTracedAnObjectOfAnotherKindIsAnInternalError) {
    int is_vermap = -1;
    // Without tracing, passing an element where a label type is expected still returns OK.
    EXPECT_EQ(vermap_is_vermap(vobh_, element_, &is_vermap), TBS_ST_OK) << "untraced, not checked";
    // Messages captures the error output produced while tracing is on.
    imsg_set_trace("vob/vermap", 1);
    hvtest::Messages messages;
    tbs_dbid_t version = 77;
    EXPECT_EQ(vermap_is_vermap(vobh_, element_, &is_vermap), TBS_ST_FAILED);
    EXPECT_EQ(vermap_lookup_ver(vobh_, full_, v0_, &version), TBS_ST_FAILED) << "a version is no element";
    imsg_set_trace("vob/vermap", 0);
    EXPECT_NE(messages.err.find("not supported for object of type"), std::string::npos) << messages.err;
    // The failed lookup still clears its output to 0.
    EXPECT_EQ(version, 0u);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

}  // namespace
