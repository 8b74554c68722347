// File status of objects: versions completed against their element with the line count
// modes, change times as unsigned seconds, owners of objects that are no files, the file and
// directory tests.
#include <gtest/gtest.h>
#include <pwd.h>
#include <grp.h>
#include <unistd.h>

#include "dbwirelib/db_event_procs.h"
#include "hvtest/messages.h"
#include "ver/version_tree.h"
#include "vobstorlib/obj.h"

namespace {

using vobtest::VersionTree;

class ObjFstat : public VersionTree {
protected:
    // Compares two security identifiers with credutl_sid_eq.
    static bool same(const credutl_sid_t &a, const credutl_sid_t &b) { return credutl_sid_eq(&a, &b) != 0; }

    // A label type created by the calling user, with its creation event and no stored status.
    tbs_dbid_t label_type_with_creator() {
        // The creation event written below names the calling user's login and group. Owner and
        // creator then resolve to getuid() and getgid().
        const tbs_dbid_t label = create(VOB_MTYPE_LABEL_TYPE, "REL1");
        const passwd *user = getpwuid(getuid());
        const group *grp = getgrgid(getgid());
        EXPECT_NE(user, nullptr);
        EXPECT_NE(grp, nullptr);
        vob_event_info_t event{};
        event.kind = 1;
        event.time.tv_sec = 1'800'000'000;
        event.login_name = const_cast<char *>(user->pw_name);
        event.group_name = const_cast<char *>(grp->gr_name);
        event.full_name = const_cast<char *>("");
        event.host_name = const_cast<char *>("host");
        event.comment = const_cast<char *>("");
        tbs_dbid_t created = 0;
        // Written through the fixture's write helper, which hands db_event_create a database
        // handle.
        write([&](db_db_h_t dbh) { return db_event_create(dbh, label, 0, &event, &created); });
        return label;
    }
};

TEST_F(ObjFstat, AVersionIsCompletedAgainstItsElementWithTheLineCountMode) {
    // With the fixture's version, GROW gives 510 and SHRINK gives 490 against the stored 500. Mode
    // 2 gives 500, the same as OBJ_LINE_COUNT_STORED.
    const struct {
        int mode;
        uint64_t size;
    } cases[] = {
        {OBJ_LINE_COUNT_STORED, 500},
        {OBJ_LINE_COUNT_GROW, 510},
        {OBJ_LINE_COUNT_SHRINK, 490},
        {2, 500},
    };
    for (const auto &c : cases) {
        tbs_fstat_db_t fstat{};
        ASSERT_EQ(obj_get_fstat_db(vobh_, v1_, c.mode, &fstat), TBS_ST_OK) << c.mode;
        EXPECT_EQ(fstat.size, c.size) << c.mode;
        // Mode, link count, owner and group all come from the element, not the version.
        EXPECT_EQ(fstat.mode, element_fstat_.mode);
        EXPECT_EQ(fstat.nlink, element_fstat_.nlink);
        EXPECT_TRUE(same(fstat.owner, element_fstat_.owner));
        EXPECT_TRUE(same(fstat.group, element_fstat_.group));
        EXPECT_EQ(fstat.first_time_word, element_) << "views know a version by its element";
        // The access time is the version's own modification time.
        EXPECT_EQ(fstat.atime.tv_sec, v1_fstat_.mtime.tv_sec);
        EXPECT_EQ(fstat.atime.tv_usec, v1_fstat_.mtime.tv_usec);
        EXPECT_EQ(fstat.ctime.tv_sec, element_fstat_.ctime.tv_sec) << "the element's later change time";
    }
    tbs_fstat_db_t stored{};
    // Before completion, the stored status keeps the version's own size and mode.
    ASSERT_EQ(obj_get_stored_fstat_db(vobh_, v1_, &stored), TBS_ST_OK);
    EXPECT_EQ(stored.size, 500u);
    EXPECT_EQ(stored.mode, 11u);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(ObjFstat, CompletionTakesTheLaterChangeTimeAsUnsignedSeconds) {
    // The later change time wins, compared as unsigned 32-bit seconds. 0x80000001 is negative as
    // an int32 yet later than 0x7fffffff, so it wins from either side.
    const struct {
        uint32_t own;
        uint32_t element;
        uint32_t expected;
    } cases[] = {
        {900, 1000, 1000},
        {1000, 900, 1000},
        {0x7fffffffu, 0x80000001u, 0x80000001u},  // after 2038: later, though negative as signed
        {0x80000001u, 0x7fffffffu, 0x80000001u},
    };
    for (const auto &c : cases) {
        tbs_fstat_db_t fstat{};
        // Cast through int32_t so the time_t holds what a signed 32-bit field would.
        fstat.ctime.tv_sec = static_cast<time_t>(static_cast<int32_t>(c.own));
        fstat.ctime.tv_usec = 1;
        tbs_fstat_db_t element{};
        element.ctime.tv_sec = static_cast<time_t>(static_cast<int32_t>(c.element));
        element.ctime.tv_usec = 2;
        ASSERT_EQ(obj_complete_fstat(&fstat, &element, VOB_MTYPE_VERSION, 7, 8, 0), TBS_ST_OK);
        EXPECT_EQ(static_cast<uint32_t>(fstat.ctime.tv_sec), c.expected) << std::hex << c.own << " " << c.element;
        // The microseconds, 1 or 2, show which side's whole time was taken.
        EXPECT_EQ(fstat.ctime.tv_usec, c.expected == c.element ? 2 : 1) << "seconds and fraction move together";
    }
}

TEST_F(ObjFstat, CompletionByKind) {
    tbs_fstat_db_t element{};
    element.mode = 0750;
    element.nlink = 4;
    tbs_fstat_db_t fstat{};
    fstat.nlink = 2;
    // A directory version adds the element's link count of 4 to its own 2, giving 6, and takes the
    // element's mode.
    ASSERT_EQ(obj_complete_fstat(&fstat, &element, VOB_MTYPE_DIR_VERSION, 7, 8, OBJ_LINE_COUNT_GROW), TBS_ST_OK);
    EXPECT_EQ(fstat.nlink, 6u) << "a directory version adds the element's count word";
    EXPECT_EQ(fstat.mode, 0750u);

    fstat = {};
    // A branch takes the element's mode. For first_time_word it takes the fifth argument, 8, where
    // a version takes its element.
    ASSERT_EQ(obj_complete_fstat(&fstat, &element, VOB_MTYPE_BRANCH, 7, 8, 0), TBS_ST_OK);
    EXPECT_EQ(fstat.mode, 0750u);
    EXPECT_EQ(fstat.first_time_word, 8u) << "a branch is known by itself";

    fstat = {};
    fstat.mode = 0600;
    // A file element needs no element status: with a null one it keeps its own mode.
    ASSERT_EQ(obj_complete_fstat(&fstat, nullptr, VOB_MTYPE_FILE_ELEM, 0, 8, 0), TBS_ST_OK);
    EXPECT_EQ(fstat.mode, 0600u);
    EXPECT_EQ(fstat.first_time_word, 8u);

    hvtest::Messages messages;
    // A version or branch with a null element status fails with TBS_ST_FAILED.
    EXPECT_EQ(obj_complete_fstat(&fstat, nullptr, VOB_MTYPE_VERSION, 7, 8, 0), TBS_ST_FAILED);
    EXPECT_EQ(obj_complete_fstat(&fstat, nullptr, VOB_MTYPE_BRANCH, 7, 8, 0), TBS_ST_FAILED);
    EXPECT_NE(messages.err, "") << "a missing element status is an internal error";
}

TEST_F(ObjFstat, AnObjectWithoutStoredStatusIsOwnedByItsCreatorOrNobody) {
    const tbs_dbid_t label = label_type_with_creator();
    tbs_fstat_db_t fstat{};
    // With no stored status, owner and group come from the creation event. Size and type stay 0.
    ASSERT_EQ(obj_get_stored_fstat_db(vobh_, label, &fstat), TBS_ST_OK);
    EXPECT_TRUE(same(fstat.owner, user_sid(getuid())));
    EXPECT_TRUE(same(fstat.group, group_sid(getgid())));
    EXPECT_EQ(fstat.size, 0u);
    EXPECT_EQ(fstat.type, 0u);

    credutl_sid_t creator{};
    credutl_sid_t group{};
    // obj_get_creator_group returns the same identities from the same event.
    ASSERT_EQ(obj_get_creator_group(vobh_, label, 0, &creator, &group), TBS_ST_OK);
    EXPECT_TRUE(same(creator, user_sid(getuid())));
    EXPECT_TRUE(same(group, group_sid(getgid())));

    // Without a creation event the owner is nobody. Called with 1, obj_get_creator_group gives
    // TBS_ST_NOT_FOUND and still sets nobody.
    const tbs_dbid_t silent = create(VOB_MTYPE_LABEL_TYPE, "REL2");
    ASSERT_EQ(obj_get_stored_fstat_db(vobh_, silent, &fstat), TBS_ST_OK) << "no creation event keeps nobody";
    EXPECT_TRUE(same(fstat.owner, CREDUTL_SID_NOBODY));
    EXPECT_EQ(obj_get_creator_group(vobh_, silent, 1, &creator, &group), TBS_ST_NOT_FOUND);
    EXPECT_TRUE(same(creator, CREDUTL_SID_NOBODY));
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);

    tbs_fstat_db_t plain{};
    // v0_ has no stored status either; being a version, its owner is nobody.
    ASSERT_EQ(obj_get_stored_fstat_db(vobh_, v0_, &plain), TBS_ST_OK) << "a version looks for no event";
    EXPECT_TRUE(same(plain.owner, CREDUTL_SID_NOBODY));
}

TEST_F(ObjFstat, AStoredStatusWithoutIdentitiesGivesWayToTheCreationEvent) {
    const tbs_dbid_t label = label_type_with_creator();
    set_fstat(label, tbs_fstat_db_t{});  // identities with no sub-authorities are not set
    credutl_sid_t creator{};
    credutl_sid_t group{};
    // The zeroed stored status loses to the creation event, so the creator is the calling user.
    ASSERT_EQ(obj_get_creator_group(vobh_, label, 0, &creator, &group), TBS_ST_OK);
    EXPECT_TRUE(same(creator, user_sid(getuid())));
    EXPECT_TRUE(same(group, group_sid(getgid())));
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(ObjFstat, ANoCreatorAnswerInsideACallersTransactionLeavesItOpen) {
    const tbs_dbid_t silent = create(VOB_MTYPE_LABEL_TYPE, "REL3");
    db_db_h_t token = nullptr;
    // The caller opens a read transaction. A not-found answer and a version without stored status
    // must both leave it running, so the test ends it itself.
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
    credutl_sid_t creator{};
    credutl_sid_t group{};
    EXPECT_EQ(obj_get_creator_group(vobh_, silent, 0, &creator, &group), TBS_ST_NOT_FOUND);
    EXPECT_NE(map_db_trans_in_progress(vobh_), 0);
    tbs_fstat_db_t fstat{};
    EXPECT_EQ(obj_get_fstat_db(vobh_, v0_, 0, &fstat), TBS_ST_OK) << "a version without stored status";
    EXPECT_NE(map_db_trans_in_progress(vobh_), 0) << "a status not stored is no failure of the caller's work";
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
}

TEST_F(ObjFstat, OwnersAreThoseOfTheElementAndStoredCreatorsWin) {
    credutl_sid_t owner{};
    credutl_sid_t group{};
    // The version's owner and the branch's group are both the element's.
    ASSERT_EQ(obj_get_owner_group(vobh_, v1_, &owner, &group), TBS_ST_OK);
    EXPECT_TRUE(same(owner, element_fstat_.owner)) << "not the version's own owner";
    ASSERT_EQ(obj_get_owner_group(vobh_, dev_, &owner, &group), TBS_ST_OK);
    EXPECT_TRUE(same(group, element_fstat_.group));
    // A stored identity that is set, user_sid(4242) on v1_, is what the creator query returns.
    ASSERT_EQ(obj_get_creator_group(vobh_, v1_, 0, &owner, &group), TBS_ST_OK);
    EXPECT_TRUE(same(owner, user_sid(4242))) << "a usable stored identity answers";
}

TEST_F(ObjFstat, FilesAndDirectoriesByKindAndStatus) {
    const tbs_dbid_t label = create(VOB_MTYPE_LABEL_TYPE, "REL4");
    // The element and the main_ branch count as directories. v1_, which has stored status, counts
    // as a file. v0_ and a label type count as neither.
    const struct {
        tbs_dbid_t dbid;
        int file;
        int dir;
    } cases[] = {
        {element_, 0, 1},  // every element counts as a directory
        {main_, 0, 1},
        {v1_, 1, 0},
        {v0_, 0, 0},  // no stored status: kind 0
        {label, 0, 0},
    };
    for (const auto &c : cases) {
        int is = -1;
        ASSERT_EQ(obj_is_file(vobh_, c.dbid, &is), TBS_ST_OK) << c.dbid;
        EXPECT_EQ(is, c.file) << c.dbid;
        ASSERT_EQ(obj_is_dir(vobh_, c.dbid, &is), TBS_ST_OK) << c.dbid;
        EXPECT_EQ(is, c.dir) << c.dbid;
    }
}

}  // namespace
