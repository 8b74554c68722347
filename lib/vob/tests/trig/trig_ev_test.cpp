// The trigger variable table: what a setup's reset, set and update leave in the environment.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hvtest/messages.h"
#include "kssvclib/stg.h"
#include "ntcompatlib/nt_osinfo.h"
#include "tbssvclib/tbs_msg.h"
#include "trig/trig_internal.h"
#include "vobstorlib/trig.h"

extern char **environ;

namespace {

// The value of a variable, "<unset>" when the environment lacks it.
std::string env(const char *name) {
    // Prepends "HELVANE_" so tests pass short names, and returns "<unset>" for a missing variable
    // so that it can be told apart from one exported empty, which most expectations here check
    // for.
    const char *value = std::getenv((std::string("HELVANE_") + name).c_str());
    return value != nullptr ? value : "<unset>";
}

// Sums the lengths of every "NAME=value" entry, without terminators, so the size-cap test can
// compare the whole environment against 0x6FFF.
std::size_t environment_size() {
    std::size_t total = 0;
    for (char **entry = environ; *entry != nullptr; ++entry) total += std::strlen(*entry);
    return total;
}

// One setup: the variables given set, every other exported empty.
void operation(std::initializer_list<std::pair<trig_ev_t, const char *>> variables) {
    // The reset comes first so that variables the previous operation set are exported empty by the
    // update. A failing ASSERT in this void helper returns only from the helper, not from the
    // test.
    trig_reset_evs();
    for (const auto &variable : variables) ASSERT_EQ(trig_set_ev(variable.first, variable.second), TBS_ST_OK);
    trig_update_evs();
}

// Stands in for the installer and fails every assignment with ENOMEM; the refusal test expects
// trig_set_ev to return tbs_errno2status(ENOMEM).
int refuse(char *) {
    errno = ENOMEM;
    return -1;
}

class TrigEnvironment : public ::testing::Test {
protected:
    // Restores the real installer and OS info even after a failed test, so a refusal or a size cap
    // does not leak into later tests.
    void TearDown() override {
        trig_env::set_installer_for_test(nullptr);
        nt_osinfo_set_for_test(0);
    }
};

TEST_F(TrigEnvironment, AnOperationExportsItsVariablesAndEveryOtherEmpty) {
    operation({{TRIG_EV_OP_KIND, "checkout"}, {TRIG_EV_ELTYPE, "text_file"}, {TRIG_EV_PN, "/v/a.c"}});
    operation({{TRIG_EV_OP_KIND, "checkin"}, {TRIG_EV_COMMENT, ""}, {TRIG_EV_PN, ""}, {TRIG_EV_XPN, nullptr}});
    EXPECT_EQ(env("OP_KIND"), "checkin");
    // Set by the first operation only, or given no path by the second: exported empty.
    EXPECT_EQ(env("ELTYPE"), "");
    EXPECT_EQ(env("PN"), "");
    EXPECT_STREQ(trig_get_ev_str(TRIG_EV_COMMENT), "HELVANE_COMMENT=");
    const char *names[] = {"NULL", "OP_KIND", "PN", "XPN", "VOB_PN", "OUT_PN", "CI_FPN", "VIEW_TAG", "XN_SFX",
                           "ID_STR", "SLNKTXT", "MTYPE", "ELTYPE", "BRTYPE", "LBTYPE", "ATTYPE", "HLTYPE", "TRTYPE",
                           "NEW_TYPE", "VTYPE", "VAL", "FTEXT", "TTEXT", "FVOB_PN", "TVOB_PN", "FXPN", "TXPN",
                           "IS_FROM", "ATTACH", "COMMENT", "USER", "PPID", "PN2", "POP_KIND", "RPTYPE", "RESERVED",
                           "BEGIN_SERIES", "END_SERIES", "SERIES_ID", "FREPLICA", "TREPLICA", "VIEW_KIND",
                           "SNAPSHOT_PN", "CHOWN", "CHGRP", "CHMOD", "ACTIVITY", "DLVR_ACTS", "FOLDER", "PROJECT",
                           "STREAM", "SRC_STREAM", "COMPONENT", "BASELINES", "TRTYPE_KIND", "MOD_TYPE", "FTYPE",
                           "TTYPE", "TO_FOLDER", "REPLACE", "TO_ACTIVITY", "COMPONENTS", "PARENT_STREAM",
                           "PFL_OBJECT", "PROMOTION_LEVEL", "POLICY", "ROLEMAP", "CMI_OP"};
    // Keeps the names table in step with the variable enum: one name per index, starting with
    // index 0.
    static_assert(sizeof names / sizeof names[0] == TRIG_EV_COUNT);
    // The loop starts at 1 because index 0 is refused, as the bad-index test shows.
    for (unsigned i = 1; i < TRIG_EV_COUNT; ++i) {
        const std::string expected = std::string("HELVANE_") + names[i] + "=" + (i == TRIG_EV_OP_KIND ? "checkin" : "");
        EXPECT_EQ(trig_get_ev_str(i), expected);
        EXPECT_EQ(env(names[i]), i == TRIG_EV_OP_KIND ? "checkin" : "") << names[i];
    }
}

TEST_F(TrigEnvironment, ABufferIsReusedForAShorterValueAndReplacedForALongerOne) {
    operation({{TRIG_EV_VAL, "a fairly long attribute value"}});
    // Keep the first buffer's address; a shorter value must be written into that same buffer, so
    // the pointer compares equal afterwards.
    const char *first = trig_get_ev_str(TRIG_EV_VAL);
    ASSERT_EQ(trig_set_ev(TRIG_EV_VAL, "short"), TBS_ST_OK);
    EXPECT_EQ(trig_get_ev_str(TRIG_EV_VAL), first);
    EXPECT_EQ(env("VAL"), "short");
    const std::string longer(200, 'x');
    ASSERT_EQ(trig_set_ev(TRIG_EV_VAL, longer.c_str()), TBS_ST_OK);
    EXPECT_EQ(env("VAL"), longer);
    // The environment holds the row's buffer itself.
    EXPECT_EQ(std::getenv("HELVANE_VAL"), trig_get_ev_str(TRIG_EV_VAL) + std::strlen("HELVANE_VAL="));
}

TEST_F(TrigEnvironment, BadIndexesAreRefusedAndChangeNothing) {
    // 0 and TRIG_EV_COUNT lie just outside the valid indexes 1 to TRIG_EV_COUNT-1.
    for (const unsigned index : {0u, static_cast<unsigned>(TRIG_EV_COUNT)}) {
        const std::string number = "\"" + std::to_string(index) + "\"";
        {
            hvtest::Messages messages;
            EXPECT_EQ(trig_set_ev(index, "x"), TBS_ST_FAILED);
            EXPECT_NE(messages.err.find("Invalid environment variable " + number + " passed to trig_set_ev()"),
                      std::string::npos)
                << messages.err;
        }
        {
            hvtest::Messages messages;
            EXPECT_EQ(trig_get_ev_str(index), nullptr);
            // A bad index also makes the dynamic setter return null, and each function names
            // itself in the message.
            EXPECT_EQ(trig_set_dynamic_ev(index, "x", STG_AREA_HEAP), nullptr);
            EXPECT_NE(messages.err.find(number + " passed to trig_get_ev_str()"), std::string::npos);
            EXPECT_NE(messages.err.find(number + " passed to trig_set_dynamic_ev()"), std::string::npos);
        }
    }
    hvtest::Messages messages;
    // A null value is refused with TBS_ST_INVALID_ARG for COMMENT.
    EXPECT_EQ(trig_set_ev(TRIG_EV_COMMENT, nullptr), TBS_ST_INVALID_ARG);
}

TEST_F(TrigEnvironment, LongAssignmentsAreCutTo32767Bytes) {
    const std::string value(40000, 'c');
    operation({{TRIG_EV_COMMENT, value.c_str()}});
    // The cap applies to the whole assignment: 32766 bytes minus the 16 bytes of
    // "HELVANE_COMMENT=" leaves 32750 of the 40000 'c' characters.
    EXPECT_EQ(std::strlen(trig_get_ev_str(TRIG_EV_COMMENT)), 32766u);
    EXPECT_EQ(env("COMMENT"), value.substr(0, 32766 - std::strlen("HELVANE_COMMENT=")));

    const std::string before = trig_get_ev_str(TRIG_EV_VAL);
    const stg_area_t area = stg_create_area(1024);
    // The dynamic form builds its capped assignment in the caller's area and leaves the row's own
    // string unchanged.
    const char *dynamic = trig_set_dynamic_ev(TRIG_EV_VAL, value.c_str(), area);
    ASSERT_NE(dynamic, nullptr);
    EXPECT_EQ(std::string(dynamic), "HELVANE_VAL=" + value.substr(0, 32766 - std::strlen("HELVANE_VAL=")));
    EXPECT_EQ(trig_get_ev_str(TRIG_EV_VAL), before);
    stg_delete_area(area);
}

TEST_F(TrigEnvironment, ExpandedTextsNameTheExportedVariables) {
    operation({{TRIG_EV_OP_KIND, "checkout"}, {TRIG_EV_COMMENT, "; rm -rf x"}});
    const stg_area_t area = stg_create_area(256);
    // $NAME, ${NAME} and %NAME% are all expanded; PN was reset by the operation and so expands
    // empty, and the comment's text is copied literally.
    EXPECT_STREQ(trig_str_expand("[$HELVANE_OP_KIND] ${HELVANE_COMMENT} %HELVANE_PN%.", area),
                 "[checkout] ; rm -rf x .");
    // An unclosed brace makes the expansion fail with null.
    EXPECT_EQ(trig_str_expand("${HELVANE_COMMENT", area), nullptr);
    stg_delete_area(area);
}

TEST_F(TrigEnvironment, TheCommentIsCutToKeepTheEnvironmentSmallWhenTheSystemAsks) {
    const std::string value(30000, 'c');
    // Precondition: the environment starts under half of 0x6FFF, so the 30000-byte comment alone
    // would push it past the limit.
    operation({});  // no large value left from earlier operations
    ASSERT_LT(environment_size(), 0x6FFFu / 2);
    // With 0x400 reported, the setup shortens COMMENT so that the whole environment stays below
    // 0x6FFF, though not to nothing.
    nt_osinfo_set_for_test(0x400);
    operation({{TRIG_EV_COMMENT, value.c_str()}});
    EXPECT_LT(environment_size(), 0x6FFFu);
    EXPECT_GT(env("COMMENT").size(), 0u);
    // Other variables are not capped.
    ASSERT_EQ(trig_set_ev(TRIG_EV_VAL, value.c_str()), TBS_ST_OK);
    EXPECT_EQ(env("VAL"), value);
    // With 0 reported, the full 30000 bytes are exported again.
    nt_osinfo_set_for_test(0);
    ASSERT_EQ(trig_set_ev(TRIG_EV_COMMENT, value.c_str()), TBS_ST_OK);
    EXPECT_EQ(env("COMMENT"), value);
}

TEST_F(TrigEnvironment, ARefusedAssignmentKeepsTheEarlierOne) {
    operation({{TRIG_EV_SLNKTXT, "old"}, {TRIG_EV_CMI_OP, "op"}});
    const char *installed = trig_get_ev_str(TRIG_EV_SLNKTXT);
    // From here on every assignment fails, and the row must keep both its buffer and the exported
    // "old".
    trig_env::set_installer_for_test(refuse);
    hvtest::Messages messages;
    const std::string longer(100, 'n');
    EXPECT_EQ(trig_set_ev(TRIG_EV_SLNKTXT, longer.c_str()), tbs_errno2status(ENOMEM));
    EXPECT_NE(messages.err.find("Unable to set trigger environment variable \"HELVANE_SLNKTXT\": "), std::string::npos)
        << messages.err;
    EXPECT_EQ(trig_get_ev_str(TRIG_EV_SLNKTXT), installed);
    EXPECT_EQ(env("SLNKTXT"), "old");
    // So does one that fits the buffer in place.
    EXPECT_NE(trig_set_ev(TRIG_EV_SLNKTXT, "new"), TBS_ST_OK);
    EXPECT_STREQ(trig_get_ev_str(TRIG_EV_SLNKTXT), "HELVANE_SLNKTXT=old");
    EXPECT_EQ(env("SLNKTXT"), "old");

    // The update stops at the first refusal; the next one exports what it left.
    trig_reset_evs();
    messages.err.clear();
    // After the reset, the update hits the refusing installer and stops at the first failure, so
    // only one "Unable to set" message appears and CMI_OP still holds "op".
    trig_update_evs();
    EXPECT_EQ(messages.err.find("Unable to set"), messages.err.rfind("Unable to set")) << messages.err;
    EXPECT_EQ(env("CMI_OP"), "op");
    trig_env::set_installer_for_test(nullptr);
    // With putenv back, the next update exports what the reset left, so both variables become
    // empty.
    trig_update_evs();
    EXPECT_EQ(env("SLNKTXT"), "");
    EXPECT_EQ(env("CMI_OP"), "");
}

}  // namespace
