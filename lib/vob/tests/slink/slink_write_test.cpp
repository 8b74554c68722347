// Symbolic-link writes: the creation entry by feature level, deletion refused inside a
// transaction, and deletion through the removal of every name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hvtest/messages.h"
#include "ver/object_write_fixture.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/event.h"
#include "vobstorlib/nsdir.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/slink.h"

namespace {

using ::testing::HasSubstr;

// Fixture that gives each test two directories with checked-out versions: links are made in
// dirs_[0], and dirs_[1] serves as a second directory for a second name.
class SlinkWriteOn : public vobtest::ObjectWriteTest {
protected:
    void SetUp() override {
        ObjectWriteTest::SetUp();
        dirs_[0] = checked_out_directory(&ckout_events_[0]);
        dirs_[1] = checked_out_directory(&ckout_events_[1]);
        // Call counters are reset after the directories are built, so the tests count only their
        // own work.
        control().reset_calls();
    }

    // A new directory element with a checked-out version (and its checkout event).
    tbs_dbid_t checked_out_directory(tbs_dbid_t *ckout_event) {
        tbs_dbid_t element = 0;
        directory(&element);
        tbs_dbid_t main = 0;
        // The main branch is mastered by the local replica before a version is checked out on it.
        EXPECT_EQ(elem_get_main_branch(vobh_, element, &main), TBS_ST_OK);
        tbs_dbid_t local = 0;
        EXPECT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
        write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, main, local); });
        // The checked-out version is added on main and then checked out in the fixture's view; its
        // checkout event is returned through ckout_event.
        const tbs_dbid_t version = add_version(main, VER_NUM_CHECKEDOUT, VOB_MTYPE_DIR_VERSION);
        check_out(version, main, view_);
        *ckout_event = add_event(version, VOB_EVKIND_CHECKOUT, 3000, 0);
        // Element and version get the same directory status: mode 0775, two links, and the current
        // user and group.
        tbs_fstat_db_t fstat{};
        fstat.type = TBS_FTYPE_DIR;
        fstat.mode = 0775;
        fstat.nlink = 2;
        fstat.owner = user_sid(getuid());
        fstat.group = group_sid(getgid());
        set_fstat(element, fstat);
        set_fstat(version, fstat);
        return version;
    }
    // Every link points at "../elsewhere" and is cataloged under name in dirs_[0]; a failed
    // creation is a test failure and gives 0.
    tbs_dbid_t make_link(const char *name) {
        tbs_dbid_t link = 0;
        EXPECT_EQ(slink_create_cat(vobh_, dirs_[0], name, "../elsewhere", 1, 0, &event_, nullptr, 1, &link),
                  TBS_ST_OK);
        return link;
    }

    tbs_dbid_t dirs_[2] = {};
    tbs_dbid_t ckout_events_[2] = {};
};

class SlinkWrite : public SlinkWriteOn {};

// Run once per feature level given to INSTANTIATE_TEST_SUITE_P, on a replicated VOB so removals
// are logged too.
class SlinkWriteLogged : public SlinkWriteOn, public ::testing::WithParamInterface<int> {
protected:
    std::map<std::string, std::string> switches() const override {
        return {{"db.feature_level", std::to_string(GetParam())}};
    }
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = VersionTree::vob_options();
        options.replicated = true;
        return options;
    }
};

// The link's text and its name in dirs_[0] are both checked before the logged entries.
TEST_P(SlinkWriteLogged, CreationLogsTheEntryOfTheFeatureLevel) {
    const std::size_t before = logged().size();
    const tbs_dbid_t link = make_link("ln");
    ASSERT_NE(link, 0u);
    char text[64];
    ASSERT_EQ(slink_get_text(vobh_, link, sizeof text, text), TBS_ST_OK);
    EXPECT_STREQ(text, "../elsewhere");
    tbs_dbid_t named = 0;
    ASSERT_EQ(nsdir_lookup_obj(vobh_, dirs_[0], "ln", &named), TBS_ST_OK);
    EXPECT_EQ(named, link);
    const std::vector<int> ops = logged();
    // Exactly one new entry: cataloging the name adds none of its own.
    ASSERT_EQ(ops.size(), before + 1) << "the name goes with the creation's entry";
    // Traced by parameter: level 1 logs entry 30, level 2 logs entry 147.
    EXPECT_EQ(ops.back(), GetParam() >= 2 ? 147 : 30);

    // Removal from the replicated VOB adds entry 74 at the end of the log.
    ASSERT_EQ(slink_delete(vobh_, link, &event_, nullptr), TBS_ST_OK);
    EXPECT_FALSE(exists(link));
    EXPECT_EQ(logged().back(), 74) << "a replicated VOB logs the removal";
}

INSTANTIATE_TEST_SUITE_P(FeatureLevels, SlinkWriteLogged, ::testing::Values(1, 2));

TEST_F(SlinkWrite, DeletionInsideATransactionIsRefused) {
    const tbs_dbid_t link = make_link("ln");
    db_db_h_t token = nullptr;
    // A write transaction is held open across the delete and ended afterwards, so the refused
    // delete must leave the link in place.
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
    hvtest::Messages messages;
    EXPECT_EQ(slink_delete(vobh_, link, &event_, nullptr), TBS_ST_FAILED);
    EXPECT_THAT(messages.err, HasSubstr("Can't perform operation \"slink_delete\" while transaction in progress."));
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    EXPECT_TRUE(exists(link));
}

TEST_F(SlinkWrite, ALinkOfAnUnreplicatedVobGoesWithItsLastName) {
    const tbs_dbid_t link = make_link("ln");
    // A second name in dirs_[1]; removing the link must take both names.
    write([&](db_db_h_t dbh) { return db_nsdir_ver_catalog_obj(dbh, dirs_[1], "other", link); });
    const std::size_t before = logged().size();
    ASSERT_EQ(slink_delete(vobh_, link, &event_, nullptr), TBS_ST_OK);
    EXPECT_FALSE(exists(link));
    EXPECT_EQ(logged().size(), before) << "nothing is logged";
    // Each of the two directories gets a modify event whose comment mentions the uncataloged link.
    for (const tbs_dbid_t directory : dirs_) {
        tbs_dbid_t event = 0;
        vob_event_info_t info{};
        ASSERT_EQ(obj_find_event(vobh_, directory, VOB_EVKIND_MODIFY, STG_AREA_HEAP, &event, &info), TBS_ST_OK);
        // A null comment is read as empty before the search.
        EXPECT_THAT(std::string(info.comment != nullptr ? info.comment : ""), HasSubstr("Uncataloged symbolic link"));
        // Frees what obj_find_event put in info, once per directory.
        event_info_free(vobh_, &info);
    }
}

}  // namespace
