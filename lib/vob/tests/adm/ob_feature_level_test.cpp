// Raising the feature level of a process or project VOB made at level 1: the raise makes the
// predefined objects of the levels it crosses, which the define-default writes refuse to any
// other caller.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "elem/elem_write_fixture.h"
#include "hvtest/messages.h"
#include "vobstorlib/actype.h"
#include "vobstorlib/attype.h"
#include "vobstorlib/hltype.h"
#include "dbwirelib/db_directory_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/ob_w.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/state.h"
#include "vobstorlib/sttype.h"
#include "vobstorlib/user.h"
#include "vobstorlib/vob_ob_w.h"

namespace {

// The users of level 1.
constexpr int kAnyUser = 41;
constexpr int kNoUser = 42;
// Well-known objects a VOB gets at level 2 or later.
constexpr int kRootActivity = 33;
constexpr int kFolderType = 55;
constexpr int kSumRootType = 58;
constexpr int kInternalType = 63;
constexpr int kEveryUser = 59;
constexpr int kSvMap = 60;
constexpr int kRootFolder = 64;
constexpr int kComponentFolder = 65;
constexpr int kComponentRootDir = 66;
constexpr int kUseBaseline = 67;
constexpr int kSubBaseline = 68;
constexpr int kBaselineLbtype = 69;
constexpr int kXml = 71;
constexpr int kHtml = 72;
constexpr int kMsWord = 73;
constexpr int kMirth = 74;
constexpr int kBackstop = 75;
constexpr int kIncrementalLbtype = 76;
constexpr int kPromotionLevel = 77;
constexpr int kQdm = 78;
constexpr int kMirthrt = 79;
constexpr int kDefaultPolicy = 80;
// The root activity type of level 1.
constexpr int kActivityType = 34;

// A VOB of feature level 1 and of the kind the test gives (1 process, 2 project), holding the
// predefined objects of level 1 and none of a later level.
class LevelOneVob : public elemtest::ElemWriteTest {
protected:
    virtual int kind() const = 0;
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = ElemWriteTest::vob_options();
        options.local = true;
        options.vob_type = kind();
        options.root_version = true;
        options.default_policy = false;
        options.predefined_states = false;
        return options;
    }
    std::map<std::string, std::string> switches() const override { return {{"db.feature_level", "1"}}; }
    void SetUp() override {
        ElemWriteTest::SetUp();
        if (HasFatalFailure()) return;
        const std::string manager = product_ + "/mgrs/binary_delta";
        std::filesystem::create_directories(manager);
        std::filesystem::create_symlink(HV_TYPEMGR_PATH, manager + "/run");
        // The VOB object and the local replica mastered here, as creation leaves them.
        const tbs_dbid_t local = wk(MAP_WKOBJ_LOCAL_REPLICA);
        for (const tbs_dbid_t object : {wk(MAP_WKOBJ_VOB), local}) {
            write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, object, local); });
        }
        map_master_cache_action(vobh_, MAP_CACHE_FLUSH);
        // The seed holds the objects of later levels too, and users without their records; a
        // project VOB gets its root activity only at level 2.
        std::vector<int> later = {kAnyUser,        kNoUser,          kEveryUser,        kSvMap,
                                  kRootFolder,     kComponentFolder, kComponentRootDir, kUseBaseline,
                                  kSubBaseline,    kBaselineLbtype,  kIncrementalLbtype, kXml,
                                  kHtml,           kMsWord,          kMirth,            kBackstop,
                                  kPromotionLevel, kQdm,             kMirthrt};
        if (kind() == 2) later.push_back(kRootActivity);
        for (const int index : later) {
            const tbs_dbid_t object = wk(index);
            ASSERT_EQ(ob_set_wk_obj(vobh_, index, 0, 0, nullptr), TBS_ST_OK) << index;
            ASSERT_EQ(obj_delete(vobh_, object, &event_), TBS_ST_OK) << index;
        }
        // The users, state types and states of level 1 and the activity type with its process
        // directory.
        ASSERT_EQ(user_define_default(vobh_, -1, 1, &event_), TBS_ST_OK);
        ASSERT_EQ(sttype_define_default(vobh_, -1, 1, &event_), TBS_ST_OK);
        ASSERT_EQ(state_define_default(vobh_, -1, 1, &event_), TBS_ST_OK);
        ASSERT_EQ(actype_define_default(vobh_, -1, 1, &event_), TBS_ST_OK);
        ASSERT_NE(wk(kActivityType), 0u);
        ASSERT_EQ(feature_level(), 1);
    }

    // The level the database holds, read again through the handle.
    int feature_level() {
        EXPECT_EQ(map_feature_level_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
        int level = 0;
        EXPECT_EQ(map_get_feature_level(vobh_, &level), TBS_ST_OK);
        return level;
    }
    tbs_dbid_t fresh_wk(int index) {
        EXPECT_EQ(map_wkobj_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
        return wk(index);
    }
};

struct RaiseCase {
    const char *name;
    int kind;
    std::vector<int> levels;  // the raises, in turn
    std::vector<int> made;    // well-known objects the raises make
    std::vector<int> absent;  // and those the VOB's kind does not get
};

void PrintTo(const RaiseCase &test, std::ostream *out) { *out << test.name; }

class LevelOneRaise : public LevelOneVob, public ::testing::WithParamInterface<RaiseCase> {
protected:
    int kind() const override { return GetParam().kind; }
};

TEST_P(LevelOneRaise, MakesThePredefinedObjectsOfTheLevelsCrossed) {
    const RaiseCase &test = GetParam();
    for (const int level : test.levels) {
        hvtest::Messages messages;
        ASSERT_EQ(vob_ob_raise_feature_level(vobh_, level, 1, nullptr), TBS_ST_OK) << level << ": " << messages.err;
        EXPECT_EQ(feature_level(), level);
    }
    for (const int index : test.made) EXPECT_NE(fresh_wk(index), 0u) << "well-known " << index;
    for (const int index : test.absent) EXPECT_EQ(fresh_wk(index), 0u) << "well-known " << index;
}

const std::vector<int> kProjectObjects = {kPromotionLevel, kFolderType,      kSumRootType,      kInternalType,
                                          kEveryUser,      kSvMap,           kRootActivity,     kComponentFolder,
                                          kRootFolder,     kUseBaseline,     kComponentRootDir, kBackstop,
                                          kMsWord,         kDefaultPolicy};
const std::vector<int> kProcessObjects = {kComponentRootDir, kBackstop, kMsWord, kDefaultPolicy};
const std::vector<int> kProjectOnly = {kPromotionLevel, kFolderType, kSumRootType, kEveryUser, kUseBaseline};

INSTANTIATE_TEST_SUITE_P(Raises, LevelOneRaise,
                         ::testing::Values(RaiseCase{"project_1_2_9", 2, {2, 9}, kProjectObjects, {}},
                                           RaiseCase{"project_1_9", 2, {9}, kProjectObjects, {}},
                                           RaiseCase{"process_1_2_9", 1, {2, 9}, kProcessObjects, kProjectOnly},
                                           RaiseCase{"process_1_9", 1, {9}, kProcessObjects, kProjectOnly}),
                         [](const auto &info) { return std::string(info.param.name); });

class LevelOneProjectVob : public LevelOneVob {
protected:
    int kind() const override { return 2; }
};

// Asked directly for the objects of level 2, the writes refuse: only creation and the raise
// may make them.
TEST_F(LevelOneProjectVob, AnotherCallerBelowTheCreationLevelIsRefused) {
    using Define = tbs_status_t (*)(vob_vob_h_t, int, int, const vob_event_info_t *);
    const struct {
        const char *name;
        Define define;
        int index;
    } cases[] = {{"attribute types", attype_define_default, kPromotionLevel},
                 {"activity types", actype_define_default, kFolderType},
                 {"hyperlink types", hltype_define_default, kUseBaseline},
                 {"users", user_sum_define_default, kEveryUser}};
    for (const auto &test : cases) {
        hvtest::Messages messages;
        EXPECT_EQ(test.define(vobh_, 1, 2, &event_), TBS_ST_FAILED) << test.name;
        EXPECT_NE(messages.err.find("Internal error"), std::string::npos) << test.name << ": " << messages.err;
        EXPECT_EQ(fresh_wk(test.index), 0u) << test.name;
    }
    EXPECT_EQ(feature_level(), 1);
}

// The activity types come before the raise's own transaction: a raise that fails after them
// leaves them, and a raise repeated once the cause is gone completes.
TEST_F(LevelOneProjectVob, ARaiseThatFailedCanBeRepeated) {
    tbs_dbid_t squatter = 0;
    ASSERT_EQ(user_create(vobh_, "EveryUser", "Someone", nullptr, nullptr, 0, &event_, nullptr, &squatter), TBS_ST_OK);
    {
        hvtest::Messages messages;
        EXPECT_EQ(vob_ob_raise_feature_level(vobh_, 2, 1, nullptr), TBS_ST_FAILED);
    }
    EXPECT_EQ(feature_level(), 1);
    EXPECT_NE(fresh_wk(kFolderType), 0u) << "made before the failure";
    EXPECT_EQ(fresh_wk(kPromotionLevel), 0u) << "undone with the raise";
    ASSERT_EQ(user_delete(vobh_, squatter, &event_, nullptr), TBS_ST_OK);
    {
        hvtest::Messages messages;
        ASSERT_EQ(vob_ob_raise_feature_level(vobh_, 2, 1, nullptr), TBS_ST_OK) << messages.err;
    }
    EXPECT_EQ(feature_level(), 2);
    for (const int index : {kFolderType, kSumRootType, kInternalType, kPromotionLevel, kEveryUser}) {
        EXPECT_NE(fresh_wk(index), 0u) << "well-known " << index;
    }
}

// What a project-object define-default call may touch: the well-known slots of its objects
// and the count of objects of each meta type it makes.
struct ProjectObjects {
    std::vector<tbs_dbid_t> slots;
    std::vector<std::size_t> counts;
    bool operator==(const ProjectObjects &) const = default;
};

constexpr vob_mtype_t kMtypeLegacy = static_cast<vob_mtype_t>(42);

ProjectObjects project_objects(vob_vob_h_t vobh) {
    ProjectObjects seen;
    EXPECT_EQ(map_wkobj_cache_action(vobh, MAP_CACHE_FLUSH), TBS_ST_OK);
    for (const int index : {kRootActivity, kRootFolder, kComponentFolder, kEveryUser, kSvMap}) {
        tbs_dbid_t object = 0;
        EXPECT_EQ(map_get_wk_obj(vobh, index, &object), TBS_ST_OK) << index;
        seen.slots.push_back(object);
    }
    // Read from the database itself: a level below 7 lists neither legacy objects nor folders.
    db_db_h_t token = nullptr;
    EXPECT_EQ(map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
    const vob_mtype_t mtypes[] = {kMtypeLegacy, VOB_MTYPE_ACTIVITY, VOB_MTYPE_FOLDER, VOB_MTYPE_USER};
    for (const vob_mtype_t mtype : mtypes) {
        std::size_t count = 0;
        db_rcursor_h_t cursor = 0;
        do {
            tbs_dbid_t batch[64];
            int got = 0;
            EXPECT_EQ(db_next_objs(token, mtype, &cursor, 64, batch, &got), DB_OK) << mtype;
            count += static_cast<std::size_t>(got);
        } while (cursor != 0 && !::testing::Test::HasFailure());
        seen.counts.push_back(count);
    }
    EXPECT_EQ(map_db_end_trans(vobh, &token), TBS_ST_OK);
    return seen;
}

void PrintTo(const ProjectObjects &seen, std::ostream *out) {
    *out << "slots";
    for (const tbs_dbid_t slot : seen.slots) *out << ' ' << slot;
    *out << ", counts";
    for (const std::size_t count : seen.counts) *out << ' ' << count;
}

// A define-default call for the process objects of the levels from to to that the VOB
// refuses keeps the objects the VOB has.
void expect_refused_unchanged(vob_vob_h_t vobh, const vob_event_info_t *event, int from, int to,
                              tbs_status_t refusal, const std::string &message) {
    const ProjectObjects before = project_objects(vobh);
    hvtest::Messages messages;
    EXPECT_EQ(pfl_define_default(vobh, event, from, to), refusal) << messages.err;
    EXPECT_NE(messages.err.find(message), std::string::npos) << messages.err;
    EXPECT_EQ(project_objects(vobh), before);
}

// Raised to level 2, the VOB refuses the root folder of level 7 after the legacy activities.
TEST_F(LevelOneProjectVob, ARefusedProjectDefineChangesNothing) {
    {
        hvtest::Messages messages;
        ASSERT_EQ(vob_ob_raise_feature_level(vobh_, 2, 1, nullptr), TBS_ST_OK) << messages.err;
    }
    expect_refused_unchanged(vobh_, &event_, 1, 9, TBS_ST_FEATURE_LEVEL_LOW, "mkfolder");
}

// A project VOB of the current level, as creation leaves it.
class ProjectVob : public elemtest::ElemWriteTest {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = ElemWriteTest::vob_options();
        options.local = true;
        options.vob_type = 2;
        return options;
    }
};

TEST_F(ProjectVob, ARefusedProjectDefineChangesNothing) {
    expect_refused_unchanged(vobh_, &event_, 1, 9, TBS_ST_FAILED, "Name \"RootFolder\" already exists.");
}

}  // namespace
