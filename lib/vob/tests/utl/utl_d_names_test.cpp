// Names of new objects: the refusals, the name spaces and their clashes, and the names made
// to avoid a conflict (with a naming object, with the separator from the environment).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "dbwirelib/db_object_procs.h"
#include "hvtest/messages.h"
#include "map/vob_session_fixture.h"
#include "utl/utl_names.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/utl.h"

namespace {

using ::testing::HasSubstr;

// Tests of utl_check_obj_name and utl_check_obj_name_conflict on a VOB session; the separator used
// in generated names is read once and kept, so SetUp and TearDown clear that kept value to keep
// one test's environment from reaching the next.
class UtlNames : public vobtest::VobSessionTest {
protected:
    void SetUp() override {
        VobSessionTest::SetUp();
        // Cleared after the base SetUp so that the first name generated in this test reads
        // HVANE_NAME_SEP again instead of a value kept from an earlier test.
        utl_names::forget_name_separator();
    }
    void TearDown() override {
        // The variable is removed before the kept separator is cleared, so the next read can only
        // find the default.
        unsetenv("HVANE_NAME_SEP");
        utl_names::forget_name_separator();
        VobSessionTest::TearDown();
    }
    // Creates one object of the given meta type and name in its own write transaction and commits
    // it; failures are recorded with EXPECT and the test goes on, and 0 comes back when
    // db_obj_create does not set the id.
    tbs_dbid_t create(vob_mtype_t mtype, const char *name) {
        tbs_dbid_t object = 0;
        db_db_h_t token = nullptr;
        EXPECT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
        EXPECT_EQ(db_obj_create(token, nullptr, mtype, name, 0, 0, nullptr, &object), DB_OK) << name;
        EXPECT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
        return object;
    }
    // Switches the feature level through the personality setting, then closes the database and
    // flushes the feature-level cache so the next check reads the new level; its ASSERTs end only
    // this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void set_level(int level) {
        control().set_personality("db.feature_level", std::to_string(level).c_str());
        ASSERT_EQ(map_db_close(vobh_), TBS_ST_OK);
        ASSERT_EQ(map_feature_level_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    }
    // The name a label type "REL1" gets with a naming object, and what was printed.
    std::string generated_with(tbs_dbid_t naming_object, std::string *err) {
        hvtest::Messages messages;
        // Preset so that a call which writes nothing leaves a visible value in the returned
        // string.
        char buffer[256] = "unset";
        const tbs_status_t status =
            utl_check_obj_name(vobh_, VOB_MTYPE_LABEL_TYPE, "REL1", naming_object, 0, 0, sizeof buffer, buffer);
        EXPECT_EQ(status, TBS_ST_OK);
        *err = messages.err;
        return buffer;
    }
};

TEST_F(UtlNames, RefusedAndAcceptedNames) {
    // 255 characters is the longest name accepted; one more gives the "Name too long" refusal.
    const std::string longest(255, 'n');
    const struct {
        std::string name;
        int options;
        tbs_status_t status;
        std::string message;
    } cases[] = {
        {longest, 0, TBS_ST_OK, ""},
        {longest + "n", 0, TBS_ST_FAILED, "Name too long (maximum 255): \"" + longest + "n\".\n"},
        {"", 0, TBS_ST_FAILED, "Name must be specified.\n"},
        {"0123", 0, TBS_ST_FAILED, "Name cannot be an integer: \"0123\".\n"},
        {"-42", 0, TBS_ST_FAILED, "Name cannot be an integer: \"-42\".\n"},
        {"12a", 0, TBS_ST_OK, ""},
        {"-x", 0, TBS_ST_OK, ""},
        {"-x", UTL_NAME_CHECK_CHARS, TBS_ST_FAILED, "Invalid name: \"-x\".\n"},
        {"a b", 0, TBS_ST_OK, ""},
        {"a b", UTL_NAME_CHECK_CHARS, TBS_ST_FAILED, "Invalid name: \"a b\".\n"},
        {"x-1.y_2", UTL_NAME_CHECK_CHARS, TBS_ST_OK, ""},
        {".", 0, TBS_ST_FAILED, "Invalid name: \".\".\n"},
        {"..", UTL_NAME_CHECK_CHARS, TBS_ST_FAILED, "Invalid name: \"..\".\n"},
        {"...", 0, TBS_ST_FAILED, "Invalid name: \"...\".\n"},
    };
    for (const auto &c : cases) {
        hvtest::Messages messages;
        // 300 bytes holds the 256-character name with room to spare, so its refusal comes from the
        // 255 limit and not from the size of the buffer.
        char buffer[300] = "unset";
        EXPECT_EQ(utl_check_obj_name(vobh_, VOB_MTYPE_LABEL_TYPE, c.name.c_str(), 0, 0, c.options, sizeof buffer,
                                     buffer),
                  c.status)
            << c.name;
        // An accepted name is copied to the buffer unchanged and prints nothing; a refusal prints
        // a message containing the case's text. For example "0123" and "-42" are refused as
        // integers while "12a" passes, "-x" and "a b" pass unless UTL_NAME_CHECK_CHARS is set, and
        // "." and "..." are refused even without options.
        if (c.status == TBS_ST_OK) {
            EXPECT_EQ(buffer, c.name);
            EXPECT_EQ(messages.err, "") << c.name;
        } else {
            EXPECT_THAT(messages.err, HasSubstr(c.message)) << c.name;
        }
    }
    // Without a buffer the call only validates.
    EXPECT_EQ(utl_check_obj_name(vobh_, VOB_MTYPE_POLICY, "REL9", 0, 0, 0, 0, nullptr), TBS_ST_OK);
}

TEST_F(UtlNames, InternalErrors) {
    // A naming object, used by the calls that test the buffer rules for generated names.
    const tbs_dbid_t naming = create(VOB_MTYPE_REPLICA, "site2");
    hvtest::Messages messages;
    char small[4];
    // A file element is not a meta type this check accepts: the call fails with a message naming
    // the function.
    EXPECT_EQ(utl_check_obj_name(vobh_, VOB_MTYPE_FILE_ELEM, "f", 0, 0, 0, 0, nullptr), TBS_ST_FAILED);
    EXPECT_THAT(messages.err, HasSubstr("utl_check_obj_name"));
    // A null name is an argument error, unlike the empty name, which is refused with "Name must be
    // specified".
    EXPECT_EQ(utl_check_obj_name(vobh_, VOB_MTYPE_LABEL_TYPE, nullptr, 0, 0, 0, 0, nullptr), TBS_ST_INVALID_ARG);
    // With a naming object a result buffer is required: a null buffer or a size of 0 is an
    // argument error, although without a naming object a null buffer only validates.
    EXPECT_EQ(utl_check_obj_name(vobh_, VOB_MTYPE_LABEL_TYPE, "REL1", naming, 0, 0, 0, nullptr), TBS_ST_INVALID_ARG);
    EXPECT_EQ(utl_check_obj_name(vobh_, VOB_MTYPE_LABEL_TYPE, "REL1", naming, 0, 0, 0, small), TBS_ST_INVALID_ARG);
    // "REL1" needs 5 bytes with its terminator and the buffer has 4, so the name is reported too
    // long for it.
    EXPECT_EQ(utl_check_obj_name(vobh_, VOB_MTYPE_LABEL_TYPE, "REL1", 0, 0, 0, sizeof small, small),
              TBS_ST_NAME_TOO_LONG);
}

// Branch types and label types share one name space. On a clash, a fifth argument of 1 makes a
// free name by adding ".N": REL1 gets REL1.1, and since REL2.1 exists, REL2 goes on to REL2.2.
TEST_F(UtlNames, TakenNamesAndTheBranchLabelClash) {
    create(VOB_MTYPE_BRANCH_TYPE, "REL1");
    create(VOB_MTYPE_LABEL_TYPE, "REL2");
    create(VOB_MTYPE_LABEL_TYPE, "REL2.1");
    const struct {
        vob_mtype_t mtype;
        const char *name;
        const char *message;
        const char *generated;
    } cases[] = {
        {VOB_MTYPE_LABEL_TYPE, "REL1", "Cannot define label type with the same name as a branch type: \"REL1\".\n",
         "REL1.1"},
        {VOB_MTYPE_BRANCH_TYPE, "REL2", "Cannot define branch type with the same name as a label type: \"REL2\".\n",
         "REL2.2"},
        {VOB_MTYPE_BRANCH_TYPE, "REL1", "Name \"REL1\" already exists.\n", "REL1.1"},
        {VOB_MTYPE_LABEL_TYPE, "REL2", "Name \"REL2\" already exists.\n", "REL2.2"},
    };
    for (const auto &c : cases) {
        hvtest::Messages messages;
        char buffer[256] = "unset";
        EXPECT_EQ(utl_check_obj_name(vobh_, c.mtype, c.name, 0, 0, 0, sizeof buffer, buffer), TBS_ST_FAILED);
        // Without that argument each clash is refused with its case's message, and the conflict
        // check reports the same clash.
        EXPECT_EQ(messages.err.find(c.message) != std::string::npos, true) << messages.err;
        int conflict = 0;
        EXPECT_EQ(utl_check_obj_name_conflict(vobh_, c.mtype, c.name, 1, &conflict), TBS_ST_OK);
        EXPECT_EQ(conflict, 1);
        // Cleared so the next check proves that a generated name is given without any message.
        messages.err.clear();
        EXPECT_EQ(utl_check_obj_name(vobh_, c.mtype, c.name, 0, 1, 0, sizeof buffer, buffer), TBS_ST_OK);
        EXPECT_STREQ(buffer, c.generated);
        EXPECT_EQ(messages.err, "") << "generated silently";
    }
    // Preset to 1 so that a check writing 0 is visible; an attribute type named REL1 meets neither
    // the branch type nor the label types.
    int conflict = 1;
    EXPECT_EQ(utl_check_obj_name_conflict(vobh_, VOB_MTYPE_ATTR_TYPE, "REL1", 0, &conflict), TBS_ST_OK);
    EXPECT_EQ(conflict, 0) << "other meta types have name spaces of their own";
}

// The naming object's name goes before the separator, giving site2_REL1 with a printed notice;
// when that name is taken too, the ".1" suffix goes on the naming object's part, giving
// site2.1_REL1.
TEST_F(UtlNames, NamesGeneratedFromANamingObject) {
    const tbs_dbid_t site2 = create(VOB_MTYPE_REPLICA, "site2");
    create(VOB_MTYPE_LABEL_TYPE, "REL1");
    std::string err;
    EXPECT_EQ(generated_with(site2, &err), "site2_REL1");
    EXPECT_THAT(err, HasSubstr("To avoid name conflict, generated name \"site2_REL1\" for label type object.\n"));
    create(VOB_MTYPE_LABEL_TYPE, "site2_REL1");
    EXPECT_EQ(generated_with(site2, &err), "site2.1_REL1");
    // A free name is taken as it is, with no test of its characters.
    hvtest::Messages messages;
    // As with any naming object, a null buffer is an argument error even when the name is free.
    EXPECT_EQ(utl_check_obj_name(vobh_, VOB_MTYPE_LABEL_TYPE, "0123", site2, 0, 0, 0, nullptr), TBS_ST_INVALID_ARG);
    char buffer[256];
    EXPECT_EQ(utl_check_obj_name(vobh_, VOB_MTYPE_LABEL_TYPE, "0123", site2, 0, 0, sizeof buffer, buffer), TBS_ST_OK);
    EXPECT_STREQ(buffer, "0123");
}

// 250 characters, "_" and "REL1" make 255 and fit. Once that name is taken, the next candidate,
// 250 + ".1" + "_REL1" = 257 characters, is over the limit, so the call fails with NAME_TOO_LONG
// and prints a message.
TEST_F(UtlNames, ACandidateBeyond255CharactersIsRefused) {
    const std::string prefix(250, 's');
    const tbs_dbid_t naming = create(VOB_MTYPE_REPLICA, prefix.c_str());
    create(VOB_MTYPE_LABEL_TYPE, "REL1");
    std::string err;
    EXPECT_EQ(generated_with(naming, &err), prefix + "_REL1") << "255 characters fit";
    create(VOB_MTYPE_LABEL_TYPE, (prefix + "_REL1").c_str());
    hvtest::Messages messages;
    char buffer[256];
    EXPECT_EQ(utl_check_obj_name(vobh_, VOB_MTYPE_LABEL_TYPE, "REL1", naming, 0, 0, sizeof buffer, buffer),
              TBS_ST_NAME_TOO_LONG);
    EXPECT_NE(messages.err, "");
}

// The unset variable gives the default "_"; one or several characters such as "=" or "@,.-_", or
// up to 15 letters, are used as they stand; "+", the empty string and a 16-character value are
// refused with a warning and replaced by "_", never shortened.
TEST_F(UtlNames, TheSeparatorComesFromTheEnvironmentOnce) {
    const tbs_dbid_t site2 = create(VOB_MTYPE_REPLICA, "site2");
    create(VOB_MTYPE_LABEL_TYPE, "REL1");
    const std::string warning = "An illegal name conflict seperator";
    const struct {
        const char *value;  // null: unset
        const char *generated;
        bool warned;
    } cases[] = {
        {nullptr, "site2_REL1", false},
        {"=", "site2=REL1", false},
        {"@,.-_", "site2@,.-_REL1", false},
        {"+", "site2_REL1", true},
        {"", "site2_REL1", true},
        {"abcdefghijklmno", "site2abcdefghijklmnoREL1", false},  // 15 characters
        {"abcdefghijklmnop", "site2_REL1", true},                // 16: refused, never cut
    };
    for (const auto &c : cases) {
        if (c.value == nullptr) {
            unsetenv("HVANE_NAME_SEP");
        } else {
            setenv("HVANE_NAME_SEP", c.value, 1);
        }
        // Clearing the kept separator after setting the variable makes the next generated name
        // read this case's value.
        utl_names::forget_name_separator();
        std::string err;
        EXPECT_EQ(generated_with(site2, &err), c.generated) << (c.value ? c.value : "unset");
        EXPECT_EQ(err.find(warning) != std::string::npos, c.warned) << err;
        // Read once: a change of the variable is not seen, and the warning is not repeated.
        setenv("HVANE_NAME_SEP", "~", 1);
        EXPECT_EQ(generated_with(site2, &err), c.generated);
        EXPECT_EQ(err.find(warning), std::string::npos);
    }
    // The refusal's full text names the refused value and the default.
    setenv("HVANE_NAME_SEP", "+", 1);
    utl_names::forget_name_separator();
    std::string err;
    generated_with(site2, &err);
    EXPECT_THAT(err, HasSubstr("An illegal name conflict seperator \"+\" was specified.  The default \"_\" "
                               "character will be used instead.\n"));
}

// Whether a name clashes across meta types depends on the feature level: at 7 a stream meets
// activity names and a baseline meets checkpoint names, at 6 neither does, a project meets
// activity names at 8, and a stream named like a checkpoint is free at 7.
TEST_F(UtlNames, FromFeatureLevel7StreamsShareTheActivitiesNameSpace) {
    create(VOB_MTYPE_ACTIVITY, "dev_work");
    create(VOB_MTYPE_CHECKPOINT, "bl_1");
    const struct {
        int level;
        vob_mtype_t mtype;
        const char *name;
        int conflict;
    } cases[] = {
        {7, VOB_MTYPE_STREAM, "dev_work", 1},   {6, VOB_MTYPE_STREAM, "dev_work", 0},
        {8, VOB_MTYPE_PROJECT, "dev_work", 1},  {7, VOB_MTYPE_BASELINE, "bl_1", 1},
        {6, VOB_MTYPE_BASELINE, "bl_1", 0},     {7, VOB_MTYPE_STREAM, "bl_1", 0},
    };
    for (const auto &c : cases) {
        ASSERT_NO_FATAL_FAILURE(set_level(c.level));
        // -1 is neither expected value, so a call that leaves it untouched fails the check.
        int conflict = -1;
        EXPECT_EQ(utl_check_obj_name_conflict(vobh_, c.mtype, c.name, 1, &conflict), TBS_ST_OK);
        EXPECT_EQ(conflict, c.conflict) << c.level << " " << c.mtype << " " << c.name;
    }
    // Back at level 7, the full check refuses the stream name with the "already exists" message.
    ASSERT_NO_FATAL_FAILURE(set_level(7));
    hvtest::Messages messages;
    EXPECT_EQ(utl_check_obj_name(vobh_, VOB_MTYPE_STREAM, "dev_work", 0, 0, 0, 0, nullptr), TBS_ST_FAILED);
    EXPECT_THAT(messages.err, HasSubstr("dev_work"));
    EXPECT_THAT(messages.err, HasSubstr("already exists.\n"));
}

}  // namespace
