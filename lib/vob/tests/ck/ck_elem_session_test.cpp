// The element check session on elements whose data the library stored: one container left
// healthy, one made misprotected, one removed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_trigger_procs.h"
#include "ck_test_utl.h"
#include "hvtest/messages.h"
#include "ver/ver_data_fixture.h"
#include "vobstorlib/ck_elem.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/vobsvr.h"

namespace {

namespace fs = std::filesystem;

// Fixture for element check sessions on elements whose single version's data the library stored in
// the source pool.
class CkElemSessionTest : public vobtest::VerDataTest {
protected:
    using Result = cktest::Result;
    // An element with one version whose data is stored; its container's host path.
    tbs_dbid_t stored_element(const char *name, std::string *file) {
        // The pool-relative container name is not needed by callers of this helper and is
        // discarded.
        std::string container;
        return stored_owned_element(name, &container, file);
    }
    // A lock taken by someone else, straight in the database.
    void lock_directly(tbs_dbid_t element) {
        // Writes a lock held by the user "nobody" straight into the database, so the session meets
        // a lock that it did not take itself.
        char *nobody[] = {const_cast<char *>("nobody")};
        const vob_lock_info_t lock{1, nobody, 0};
        write([&](db_db_h_t dbh) { return db_obj_set_lock(dbh, element, &lock, 0); });
    }
    // Runs the internal session with an empty view, prompting off and no log set; ignore_bogus and
    // ignore_locks default to off.
    Result run(tbs_dbid_t element, int fix, int ignore_bogus = 0, int ignore_locks = 0) {
        Result result;
        result.status =
            ck_elem_session_int(vobh_, "", element, 0, 0, fix, 1, 2147483647, 0, ignore_locks, nullptr, ignore_bogus,
                                &result.initial, &result.final_mask, &result.ndata, &result.unreferenced);
        return result;
    }
    // An element counts as locked when its lock can be read. The lock info is heap-allocated and
    // is freed only when the read succeeded.
    bool locked(tbs_dbid_t element) {
        vob_lock_info_t lock{};
        const tbs_status_t status = obj_get_lock(vobh_, element, STG_AREA_HEAP, &lock);
        if (status == TBS_ST_OK) ob_free_lock_info(vobh_, &lock);
        return status == TBS_ST_OK;
    }
    // The output and error streams are captured separately, so their interleaving is lost;
    // comparing sorted lines checks the same lines were printed without needing their order.
    static std::vector<std::string> sorted_lines(const std::string &text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    // Number of protect_container calls the server received since the counters were last reset.
    std::uint32_t protect_calls() { return vobsvr_calls(VOBSVR_PROC_protect_container); }
    // The public call with its transcript kept in logs.
    Result public_call(tbs_dbid_t element, int fix, const std::string &logs) {
        Result result;
        result.status = vob_ck_elem_session(vobh_, "", element, 0, 0, fix, 1, 2147483647, 0, 0, logs.c_str(), 1,
                                            &result.initial, &result.final_mask, &result.ndata, &result.unreferenced);
        return result;
    }
    // Reads the whole transcript kept in the log directory, or an empty string if it does not
    // exist.
    static std::string transcript(const std::string &logs) {
        std::ifstream in(logs + "/transcript");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// Without fix, the public call only checks a healthy element: both status masks are empty, no data
// is lost, and nothing is reprotected.
TEST_F(CkElemSessionTest, HealthyElementThroughThePublicCall) {
    // Without fix: the test VOB's server host is not this host.
    std::string file;
    const tbs_dbid_t element = stored_element("healthy", &file);
    const std::string logs = standins().home() + "/cklogs";
    control().reset_calls();
    hvtest::Messages messages;
    const Result result = public_call(element, 0, logs);
    ASSERT_EQ(result.status, TBS_ST_OK) << messages.err << messages.out;
    EXPECT_EQ(result.initial, 0u);
    EXPECT_EQ(result.final_mask, 0u);
    EXPECT_EQ(result.ndata, 0);
    EXPECT_NE(messages.out.find("Initial container status: 0 missing, 0 misprotected.\n"), std::string::npos)
        << messages.out;
    EXPECT_EQ(protect_calls(), 0u);
    const std::string kept = transcript(logs);
    // Every line printed, in the order printed (plain and error lines interleave).
    EXPECT_EQ(sorted_lines(kept), sorted_lines(messages.out + messages.err));
    // The closing rule and its blank line sit at the very end of the transcript: their last
    // occurrence starts exactly 67 characters, the length of that text, before the end.
    EXPECT_EQ(kept.rfind("=================================================================\n\n"), kept.size() - 67);
}

// A fix takes the element lock, announces it, and on release writes a summary of the initial
// status and the fixes into the unlock comment.
TEST_F(CkElemSessionTest, FixTakesTheLockAndReleasesItWithTheSummary) {
    std::string file;
    const tbs_dbid_t element = stored_element("locking", &file);
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    hvtest::Messages messages;
    const Result result = run(element, 1);
    ASSERT_EQ(result.status, TBS_ST_OK) << messages.err;
    EXPECT_NE(messages.out.find("The element is now locked."), std::string::npos) << messages.out;
    EXPECT_NE(messages.out.find("The element is now unlocked."), std::string::npos) << messages.out;
    EXPECT_FALSE(locked(element));
    EXPECT_EQ(cktest::unlock_comment(vobh_, element),
              "Completed element integrity checking / fixing.\n"
              "Initial container status: 0 missing, 1 misprotected.\n"
              "Fixed 1 misprotected containers\n");
}

// A lock held by someone else stops the fix before any protect call; with ignore_locks the fix
// goes ahead without taking or releasing a lock of its own.
TEST_F(CkElemSessionTest, SomeoneElsesLockStopsTheFixUnlessLocksAreIgnored) {
    std::string file;
    const tbs_dbid_t element = stored_element("foreign", &file);
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    lock_directly(element);
    control().reset_calls();
    {
        hvtest::Messages messages;
        EXPECT_EQ(run(element, 1).status, TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("Unable to get element lock: already locked."), std::string::npos)
            << messages.err;
        EXPECT_EQ(protect_calls(), 0u);
    }
    hvtest::Messages messages;
    const Result result = run(element, 1, 0, 1);
    ASSERT_EQ(result.status, TBS_ST_OK) << messages.err;
    EXPECT_NE(messages.out.find("Bypassing existing element lock."), std::string::npos) << messages.out;
    EXPECT_EQ(result.final_mask, 0u);
    // Because the session never locked the element, the foreign lock remains and no unlock comment
    // is written.
    EXPECT_TRUE(locked(element)) << "the other lock stays";
    EXPECT_EQ(cktest::unlock_comment(vobh_, element), "");
}

// A world-writable container is reported as misprotected and is fixed with exactly one protect
// call, leaving the final mask empty.
TEST_F(CkElemSessionTest, MisprotectedContainerIsReprotected) {
    std::string file;
    const tbs_dbid_t element = stored_element("misprotected", &file);
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    control().reset_calls();
    hvtest::Messages messages;
    const Result result = run(element, 1);
    ASSERT_EQ(result.status, TBS_ST_OK) << messages.err;
    EXPECT_EQ(result.initial, CK_CONT_MISPROTECTED);
    EXPECT_EQ(result.final_mask, 0u);
    EXPECT_EQ(protect_calls(), 1u);
}

// When the server refuses protect_container as not privileged, the session still succeeds but
// keeps the misprotected bit in the final mask and prints an error.
TEST_F(CkElemSessionTest, RefusedReprotectionKeepsTheBit) {
    std::string file;
    const tbs_dbid_t element = stored_element("refused", &file);
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    // Only protect_container is made to fail; all other server calls behave as usual.
    control().inject(standin::Fault::status(VOBSVR_PROGRAM, VOBSVR_PROC_protect_container, TBS_ST_NOT_PRIVILEGED));
    hvtest::Messages messages;
    const Result result = run(element, 1);
    EXPECT_EQ(result.status, TBS_ST_OK) << messages.err;
    EXPECT_EQ(result.final_mask, CK_CONT_MISPROTECTED);
    EXPECT_NE(messages.err.find("aren't allowing the VOB's vob_server"), std::string::npos) << messages.err;
}

// Without fix, a missing container appears in both the initial and the final mask, and the session
// does not recreate the file.
TEST_F(CkElemSessionTest, MissingContainerIsReportedAndLeftAlone) {
    std::string file;
    const tbs_dbid_t element = stored_element("missing", &file);
    ASSERT_TRUE(fs::remove(file));
    hvtest::Messages messages;
    const Result result = run(element, 0);
    EXPECT_EQ(result.status, TBS_ST_OK) << messages.err;
    EXPECT_EQ(result.initial, CK_CONT_MISSING);
    EXPECT_EQ(result.final_mask, CK_CONT_MISSING);
    EXPECT_NE(messages.out.find("(missing)\n"), std::string::npos) << messages.out;
    EXPECT_FALSE(fs::exists(file));
}

// The container is renamed so its pool name no longer carries its tag, which the checker reports
// as a malformed name.
TEST_F(CkElemSessionTest, MalformedNamesDisableFixingUnlessIgnored) {
    std::string container;
    std::string file;
    const tbs_dbid_t element = stored_owned_element("malformed", &container, &file);
    ASSERT_NE(cktest::untag_container(pool_dir(source_pool_), container, [&](auto call) { write(call); }), "");
    // The renamed file's host path is the old one cut at its last '-'.
    const std::string untagged_file = file.substr(0, file.rfind('-'));
    ASSERT_EQ(chmod(untagged_file.c_str(), 0666), 0);
    control().reset_calls();
    {
        hvtest::Messages messages;
        // With malformed names present, fixing is disabled: no protect call is made and the final
        // mask keeps the misprotected bit, yet the results are still written back to the database.
        const Result result = run(element, 1, 0);
        EXPECT_EQ(result.status, TBS_ST_OK) << messages.err;
        EXPECT_EQ(result.final_mask, CK_CONT_MISPROTECTED);
        EXPECT_NE(messages.out.find("These problems disable the ability to actually fix problems.\n"),
                  std::string::npos)
            << messages.out;
        EXPECT_NE(messages.out.find("Updating the VOB database with the results of"), std::string::npos)
            << messages.out;
        EXPECT_EQ(protect_calls(), 0u);
    }
    // The environment variable alone, with the ignore_bogus argument still 0, lets the fix go
    // ahead. It is cleared right after the run so other tests are unaffected.
    setenv("HELVANE_CK_ELEM_IGNORE_BOGUS_PNAMES", "1", 1);
    hvtest::Messages messages;
    const Result result = run(element, 1, 0);
    unsetenv("HELVANE_CK_ELEM_IGNORE_BOGUS_PNAMES");
    EXPECT_EQ(result.status, TBS_ST_OK) << messages.err;
    EXPECT_EQ(result.final_mask, 0u);
    EXPECT_EQ(protect_calls(), 1u);
}

// A withheld feature check fails the session before it prints anything on the output stream; the
// environment variable switches the check off so the same session succeeds.
TEST_F(CkElemSessionTest, FeatureCheckWithheldOrSwitchedOff) {
    std::string file;
    const tbs_dbid_t element = stored_element("feature", &file);
    control().inject(standin::Fault::withhold(VOBSVR_PROGRAM, VOBSVR_PROC_feature_check));
    {
        hvtest::Messages messages;
        EXPECT_EQ(run(element, 0).status, TBS_ST_FAILED);
        EXPECT_EQ(messages.out, "");
        EXPECT_NE(messages.err.find("Version mismatch"), std::string::npos) << messages.err;
    }
    setenv("HELVANE_CHECKVOB_DISABLE_FEATURE_CHECK", "1", 1);
    hvtest::Messages messages;
    const Result result = run(element, 0);
    unsetenv("HELVANE_CHECKVOB_DISABLE_FEATURE_CHECK");
    EXPECT_EQ(result.status, TBS_ST_OK) << messages.err;
}

// The source pool's id is refused because it is not a file element.
TEST_F(CkElemSessionTest, NotAFileElement) {
    hvtest::Messages messages;
    EXPECT_EQ(run(source_pool_, 0).status, TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Not a file element"), std::string::npos) << messages.err;
}

// The test VOB served from this host: the public call may fix.
class CkElemLocalTest : public CkElemSessionTest {
protected:
    // Marks the test VOB as served from this host, so the public call's fix is not refused.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = CkElemSessionTest::vob_options();
        options.local = true;
        return options;
    }
};

// A public fix of a healthy element reports clean initial and final status and makes no protect
// call. It leaves an unlock comment saying the element is healthy, and its transcript holds every
// printed line.
TEST_F(CkElemLocalTest, PublicFixOfAHealthyElement) {
    std::string file;
    const tbs_dbid_t element = stored_element("healthy", &file);
    const std::string logs = standins().home() + "/cklogs";
    control().reset_calls();
    hvtest::Messages messages;
    const Result result = public_call(element, 1, logs);
    ASSERT_EQ(result.status, TBS_ST_OK) << messages.err << messages.out;
    EXPECT_EQ(result.initial, 0u);
    EXPECT_EQ(result.final_mask, 0u);
    EXPECT_NE(messages.out.find("Initial container status: 0 missing, 0 misprotected.\n"), std::string::npos)
        << messages.out;
    EXPECT_NE(messages.out.find("Final container status: 0 missing, 0 misprotected.\n"), std::string::npos)
        << messages.out;
    EXPECT_EQ(cktest::unlock_comment(vobh_, element),
              "Completed element integrity checking / fixing.\nThe element is healthy.\n");
    EXPECT_EQ(protect_calls(), 0u);
    EXPECT_EQ(sorted_lines(transcript(logs)), sorted_lines(messages.out + messages.err));
}

}  // namespace
