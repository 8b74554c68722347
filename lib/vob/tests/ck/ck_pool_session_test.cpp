// The pool check session on the test VOB's source pool: referenced containers left healthy,
// removed or misprotected, and unreferenced files aged against the VOB server's clock.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ck_test_utl.h"
#include "hvtest/messages.h"
#include "kssvclib/clock.h"
#include "kssvclib/imsg_prompt.h"
#include "ver/ver_data_fixture.h"
#include "vobstorlib/ck_pool.h"
#include "vobstorlib/elem.h"

namespace {

namespace fs = std::filesystem;

// The VOB server's clock as reported to the library through the "vobsvr.time" setting; stray files
// get mtimes relative to it, so their ages do not depend on the host clock.
constexpr int64_t kServerTime = 1800000000;

// A notification record whose slots record their calls; one slot may ask for a stop.
struct Recorder {
    // The slots' user pointers all point at this Recorder, so a copied or moved Recorder would
    // still report to the original object.
    ck_pool_notify_t notify{};
    std::vector<std::string> calls;
    std::string stop_at;
    std::function<void()> at_ref_check_begun;

    Recorder() {
        notify.user = this;
        notify.ref.user = this;
        notify.unref.user = this;
        // Captureless lambdas convert to the plain function pointers the notify record holds; each
        // one finds its Recorder through the user pointer.
        notify.session_begun = [](ck_pool_notify_t *n, const char *, const char *) {
            return self(n->user)->record("session_begun");
        };
        notify.ref.check_begun = [](ck_pool_ref_notify_t *n) {
            // The optional action runs before the call is recorded, letting a test change the pool
            // or the clock at the start of the referenced check.
            if (self(n->user)->at_ref_check_begun) self(n->user)->at_ref_check_begun();
            return self(n->user)->record("ref_check_begun");
        };
        notify.ref.check_ended = [](ck_pool_ref_notify_t *n, int count, ck_pool_stats_desc_t *) {
            return self(n->user)->record("ref_check_ended " + std::to_string(count));
        };
        notify.unref.check_begun = [](ck_pool_unref_notify_t *n) {
            return self(n->user)->record("unref_check_begun");
        };
        // Records the container name and the state the checker gave it, for example "unref
        // two_hours" followed by the number of CK_CONT_UNREF.
        notify.unref.cont_checked = [](ck_pool_unref_notify_t *n, tbs_dbid_t, const char *, const char *cont,
                                       uint32_t, uint32_t, uint32_t, uint32_t, ck_cont_state_t state) {
            return self(n->user)->record("unref " + std::string(cont) + " " + std::to_string(state));
        };
        notify.unref.check_ended = [](ck_pool_unref_notify_t *n, int count, ck_pool_stats_desc_t *) {
            return self(n->user)->record("unref_check_ended " + std::to_string(count));
        };
        notify.session_ended = [](ck_pool_notify_t *n, int count, ck_pool_stats_desc_t *stats) {
            std::string line = "session_ended " + std::to_string(count);
            // stats is read only when at least one entry was reported, and then only the first
            // entry's referenced-check count is used.
            if (count > 0) line += " checked " + std::to_string(stats[0].stats->ref.conts_checked);
            return self(n->user)->record(line);
        };
    }
    static Recorder *self(void *user) { return static_cast<Recorder *>(user); }
    // Returning 1 from a slot asks the session to stop; only the call equal to stop_at does so.
    int record(const std::string &call) {
        calls.push_back(call);
        return call == stop_at ? 1 : 0;
    }
    bool saw(const std::string &call) const {
        for (const std::string &made : calls) {
            if (made == call) return true;
        }
        return false;
    }
};

// Answers given in order (the last one repeats), and the questions asked.
struct Answers {
    // Answers are handed out in order; once they run out, the last one repeats.
    std::vector<int> answers;
    std::string asked;
    std::size_t next = 0;
};
// Appends each question to asked with nothing between them, so the exact sequence of questions can
// be compared as one string.
int scripted(void *ctx, const char *question) {
    auto *script = static_cast<Answers *>(ctx);
    script->asked += question;
    // With answers {YES, NO}, the first question gets YES, the second NO, and any later one NO
    // again.
    const std::size_t at = script->next < script->answers.size() ? script->next++ : script->answers.size() - 1;
    return script->answers[at];
}

std::string contents(const std::string &path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The lines of text that begin with prefix.
std::vector<std::string> lines_with(const std::string &text, const std::string &prefix) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
}

// Fixture for pool sessions on a locally served test VOB, so fixes are allowed and only the pool
// contents decide the results.
class CkPoolSessionTest : public vobtest::VerDataTest {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = VerDataTest::vob_options();
        options.local = true;
        return options;
    }
    void SetUp() override {
        VerDataTest::SetUp();
        // Gives the source pool its database identity before any session runs.
        ASSERT_EQ(pool_refresh_id_info(vobh_, source_pool_, 1, 1), TBS_ST_OK);
        // Sets the server clock every stray age is measured against.
        control().set_personality("vobsvr.time", std::to_string(kServerTime));
        pool_host_ = pool_dir(source_pool_);
        char relative[POOL_PNAME_SIZE] = "";
        // The pool-relative name is what the data files write before each container path.
        ASSERT_EQ(pool_get_pname(vobh_, source_pool_, POOL_PNAME_RELATIVE, sizeof relative, relative), TBS_ST_OK);
        pool_rel_ = relative;
    }

    // An element whose one version's data is stored; the container's pool-relative name
    // and host path.
    tbs_dbid_t stored(const char *name, std::string *container, std::string *file) {
        // Returns the element id; container receives the pool-relative name and file the host
        // path.
        return stored_owned_element(name, container, file);
    }
    // A file in the pool (relative path with "/") modified age seconds before the server's time.
    void stray(const std::string &relative, int64_t age, const std::string &data = "stray\n") {
        // The relative path can include subdirectories, which are created first.
        const fs::path path = fs::path(pool_host_) / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << data;
        set_age(path.string(), age);
    }
    // Sets both the access and the modification time to kServerTime minus age; an age of 7200
    // gives 1799992800.
    static void set_age(const std::string &path, int64_t age) {
        const struct timeval times[2] = {{static_cast<time_t>(kServerTime - age), 0},
                                         {static_cast<time_t>(kServerTime - age), 0}};
        ASSERT_EQ(utimes(path.c_str(), times), 0);
    }

    // The four-problem pool of the main case: a healthy, a missing and a misprotected
    // container, an old and a young unreferenced file.
    void problem_pool() {
        std::string container;
        std::string file;
        stored("healthy", &container, &file);
        missing_ = stored("missing", &container, &file);
        // The directory of the missing container is kept for a later test that places a file
        // beside it.
        missing_dir_ = fs::path(file).parent_path().string();
        ASSERT_TRUE(fs::remove(file));
        misprotected_ = stored("misprotected", &container, &file);
        ASSERT_EQ(chmod(file.c_str(), 0666), 0);
        stray("stray_old", 7200);
        // A 600-second-old file is younger than the one-hour floor on the age limit, so it counts
        // as under age; the 7200-second file is old enough to count as unreferenced.
        stray("stray_young", 600);
    }

    // Defaults: check only, no prompting, all checks, default age limit (-1), a new log directory,
    // and the data files written.
    struct Run {
        int fix = 0;
        int no_prompt = 1;
        int ignore_locks = 0;
        uint32_t flags = 0;
        int age = -1;
        int create = 1;
        const char *view = "";
        int data_file = 1;
    };
    // Without a recorder a zeroed notify record is passed, so every slot is empty and the library
    // prints its own text; with one, every slot is filled and that text goes to the transcript
    // only.
    tbs_status_t session(const std::string &logs, const Run &run, Recorder *recorder = nullptr) {
        Recorder quiet;
        Recorder *used = recorder != nullptr ? recorder : &quiet;
        ck_pool_notify_t plain{};
        ck_pool_notify_t *notify = recorder != nullptr ? &used->notify : &plain;
        return vob_ck_pool_session(vobh_, run.view, logs.c_str(), run.create, run.fix, run.no_prompt, 0x7FFFFFFF, 0,
                                   run.ignore_locks, nullptr, POOL_KIND_SOURCE, 0, nullptr, 128, run.flags,
                                   run.data_file, run.age, notify);
    }
    std::string logs(const std::string &leaf) { return standins().home() + "/" + leaf; }
    static std::string set_file(const std::string &logs, const std::string &leaf) {
        // The pool-kind log set lives in a subdirectory of the session's log directory.
        return logs + "/poolkind_source/" + leaf;
    }

    std::string pool_host_;
    std::string pool_rel_;
    tbs_dbid_t missing_ = 0;
    tbs_dbid_t misprotected_ = 0;
    std::string missing_dir_;
};

// A check-only run reports the missing and the misprotected container as problems, finds one old
// and one young unreferenced file, and writes the summary and data files.
TEST_F(CkPoolSessionTest, CheckOnlyRunReportsEveryKindOfProblem) {
    problem_pool();
    const std::string dir = logs("check");
    hvtest::Messages messages;
    ASSERT_EQ(session(dir, Run{}), TBS_ST_OK) << messages.err << messages.out;
    const std::string &out = messages.out;
    EXPECT_NE(out.find("Starting \"source pool\" processing at "), std::string::npos) << out;
    EXPECT_NE(out.find("Processing pools: sdft\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Fix processing mode: DISABLED\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Checking the installed type managers..."), std::string::npos) << out;
    EXPECT_NE(out.find("Pool root storage areas are OK.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("The following 2 objects were detected as probably having problems"), std::string::npos)
        << out;
    // Without a view (no-prompt) objects are named by their oids.
    char missing_oid[TBS_ID_STR_SIZE] = "";
    const tbs_oid_t missing = oid(missing_);
    tbs_oid_to_str(&missing, missing_oid);
    // Without a view and with prompting off, each problem object is listed by its oid, and the
    // lack of pathnames is reported on the error stream.
    EXPECT_NE(out.find(std::string("    ") + missing_oid + "\n"), std::string::npos) << out;
    EXPECT_NE(messages.err.find("Unable to produce pathnames for VOB objects.\n"), std::string::npos) << messages.err;
    // The referenced pass checked 3 containers; the unreferenced pass found 4 files on disk: the 2
    // surviving containers plus the 2 stray files.
    EXPECT_NE(out.find("    3 containers checked\n"), std::string::npos) << out;
    EXPECT_NE(out.find("    4 containers checked     ("), std::string::npos) << out;
    EXPECT_NE(out.find("     1 unreferenced but under age      (0 kbytes)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("    1 unreferenced containers (0 kbytes, 0 empty)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("*** Referenced Container Fix Processing was not performed.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("The VOB's source pools have some serious problems."), std::string::npos) << out;

    EXPECT_EQ(contents(dir + "/.summary"),
              "PoolKind=source Pool=\"\" InitialNdataObjs=1 InitialMisprotectedObjs=1 FinalNdataObjs=1 "
              "FinalMisprotectedObjs=1 FixedDataLossObjs=0 FixedDataLossItems=0\n");
    const std::string summary = contents(dir + "/summary");
    EXPECT_NE(summary.find("Processing Summary:"), std::string::npos) << summary;
    EXPECT_NE(summary.find("Running from host: "), std::string::npos) << summary;
    // The summary file leaves out the per-pass detail that the transcript keeps.
    EXPECT_EQ(summary.find("Referenced Container Checking at"), std::string::npos) << summary;
    const std::string transcript = contents(set_file(dir, "transcript"));
    EXPECT_NE(transcript.find("Referenced Container Checking at"), std::string::npos) << transcript;

    const std::string ref_data = contents(set_file(dir, "ref_cont_data"));
    EXPECT_EQ(ref_data.rfind("# Referenced Container Pass Data format-1\n", 0), 0u) << ref_data;
    EXPECT_NE(ref_data.find("# pools: " + pool_rel_ + " \n"), std::string::npos) << ref_data;
    const std::vector<std::string> conts = lines_with(ref_data, "c (");
    ASSERT_EQ(conts.size(), 3u) << ref_data;
    std::string letters;
    // Takes the two characters after each line's ") ": in container order the healthy one gives "-
    // ", the missing one "M " and the misprotected one "P ".
    for (const std::string &line : conts) letters += line.substr(line.find(") ") + 2, 2);
    EXPECT_EQ(letters, "- M P ") << ref_data;
    EXPECT_NE(ref_data.find(" " + std::string(missing_oid) + "\n"), std::string::npos) << ref_data;
    EXPECT_EQ(ref_data.substr(ref_data.size() - 6), "# end\n");

    const std::string unref_data = contents(set_file(dir, "unref_cont_data"));
    const std::vector<std::string> unref = lines_with(unref_data, "c (");
    ASSERT_EQ(unref.size(), 1u) << unref_data;
    char expected[128];
    // The young file is under age and is not listed. The old one's line ends with its size, 6
    // bytes for "stray\n", and its mtime in hex, kServerTime minus 7200.
    std::snprintf(expected, sizeof expected, " 6 %" PRIx64, static_cast<uint64_t>(kServerTime - 7200));
    EXPECT_EQ(unref[0], "c (0) U " + pool_rel_ + "/stray_old" + expected);
}

// With fix on, only old unreferenced files that are neither possibly needed nor kept by the server
// move to lost+found; the young file stays too.
TEST_F(CkPoolSessionTest, FixMovesOnlyTheTrulyUnreferencedToLostAndFound) {
    problem_pool();
    // Beside the old file: one in the directory of the element whose container is missing
    // (maybe needed), one the server keeps for deferred deletion, and a 5 GiB one.
    const std::string needed = fs::relative(missing_dir_, pool_host_).string() + "/stray_needed";
    stray(needed, 7200);
    stray("stray_scheduled", 7200);
    // The server reports this file as kept for deferred deletion, so it is counted as scheduled
    // and left alone.
    control().set_personality("vobsvr.preserving_containers", "stray_scheduled");
    {
        const std::string big = pool_host_ + "/stray_big";
        std::ofstream(big).close();
        // 5 << 30 is 5368709120 bytes, past 32 bits, so the data file must carry the full size.
        fs::resize_file(big, 5ull << 30);
        set_age(big, 7200);
    }

    const std::string dir = logs("fix");
    Run run;
    run.fix = 1;
    run.flags = CK_POOL_CHECK_UNREFERENCED;
    hvtest::Messages messages;
    ASSERT_EQ(session(dir, run), TBS_ST_OK) << messages.err << messages.out;
    const std::string &out = messages.out;
    // Flags 4 alone: the referenced check runs without its fix.
    EXPECT_NE(out.find("Referenced Container Check Processing Time: "), std::string::npos) << out;
    EXPECT_NE(out.find("*** Referenced Container Fix Processing was not performed.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("There were 2 unreferenced containers detected."), std::string::npos) << out;
    EXPECT_NE(out.find("     1 unreferenced but maybe needed   (0 kbytes)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("     1 unreferenced but scheduled for deletion   (0 kbytes)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("2 containers moved to lost and found ("), std::string::npos) << out;
    // lost+found starts empty, so neither moved file needs a new name.
    EXPECT_EQ(out.find("done (had to rename to "), std::string::npos) << out;

    EXPECT_FALSE(fs::exists(pool_host_ + "/stray_old"));
    EXPECT_TRUE(fs::exists(pool_host_ + "/lost+found/stray_old"));
    EXPECT_FALSE(fs::exists(pool_host_ + "/stray_big"));
    EXPECT_TRUE(fs::exists(pool_host_ + "/lost+found/stray_big"));
    // The maybe-needed, scheduled and young files are all still in place.
    for (const std::string &kept : {needed, std::string("stray_scheduled"), std::string("stray_young")}) {
        EXPECT_TRUE(fs::exists(pool_host_ + "/" + kept)) << kept;
    }
    const std::vector<std::string> unref = lines_with(contents(set_file(dir, "unref_cont_data")), "c (");
    ASSERT_EQ(unref.size(), 2u);
    std::string joined = unref[0] + "\n" + unref[1] + "\n";
    // Moved files are marked "UL" in the unreferenced data file.
    EXPECT_NE(joined.find(" UL " + pool_rel_ + "/stray_old 6 "), std::string::npos) << joined;
    // The full size, past 32 bits.
    EXPECT_NE(joined.find(" UL " + pool_rel_ + "/stray_big 5368709120 "), std::string::npos) << joined;
    EXPECT_NE(contents(dir + "/.summary").find("InitialNdataObjs=1 "), std::string::npos);
}

// An age limit of -1, 0 or 600 seconds all leave the 600-second file under age and the 7200-second
// file unreferenced.
TEST_F(CkPoolSessionTest, AgeLimitsBelowAnHourActAsAnHour) {
    stray("ten_minutes", 600);
    stray("two_hours", 7200);
    for (const int age : {-1, 0, 600}) {
        // The directory names are age+1, giving age0, age1 and age601, so each run gets a new
        // directory.
        const std::string dir = logs("age" + std::to_string(age + 1));
        Run run;
        run.age = age;
        Recorder recorder;
        hvtest::Messages messages;
        ASSERT_EQ(session(dir, run, &recorder), TBS_ST_OK) << age << messages.err;
        EXPECT_TRUE(recorder.saw("unref ten_minutes " + std::to_string(CK_CONT_UNREF_UNDER_AGE))) << age;
        EXPECT_TRUE(recorder.saw("unref two_hours " + std::to_string(CK_CONT_UNREF))) << age;
    }
    const std::string dir = logs("age_bad");
    Run run;
    run.age = -2;
    hvtest::Messages messages;
    // An age of -2 is refused before the log directory is created.
    EXPECT_EQ(session(dir, run), TBS_ST_FAILED);
    EXPECT_FALSE(fs::exists(dir));
}

// A second run without directory creation in the same log directory fails because the pool-kind
// set directory already exists.
TEST_F(CkPoolSessionTest, ASecondSessionOfTheKindNeedsAnotherLogDirectory) {
    const std::string dir = logs("twice");
    {
        hvtest::Messages messages;
        ASSERT_EQ(session(dir, Run{}), TBS_ST_OK) << messages.err;
    }
    Run again;
    again.create = 0;
    hvtest::Messages messages;
    EXPECT_NE(session(dir, again), TBS_ST_OK);
    EXPECT_NE(messages.err.find("Unable to create log set directory '" + dir + "\\poolkind_source'"),
              std::string::npos)
        << messages.err;
    // Both sessions appended their summary line.
    EXPECT_EQ(lines_with(contents(dir + "/.summary"), "PoolKind=source").size(), 2u);
}

// A stop requested at the start of the referenced check ends that pass, yet the unreferenced pass
// and the summary still run.
TEST_F(CkPoolSessionTest, AStopAtTheReferencedCheckStillRunsTheUnreferencedPass) {
    problem_pool();
    Recorder recorder;
    recorder.stop_at = "ref_check_begun";
    const std::string dir = logs("stop");
    hvtest::Messages messages;
    ASSERT_EQ(session(dir, Run{}, &recorder), TBS_ST_OK) << messages.err;
    // Every step has a slot here: its text goes to the transcript only.
    EXPECT_EQ(messages.out.find("Starting \"source pool\" processing"), std::string::npos) << messages.out;
    EXPECT_EQ(messages.out.find("pool\" Processing Summary:"), std::string::npos) << messages.out;
    const std::string transcript = contents(set_file(dir, "transcript"));
    EXPECT_NE(transcript.find("Starting \"source pool\" processing"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("Referenced Container Check Processing Time: "), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("*** Processing was terminated."), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("*** Referenced Container Fix Processing was not performed.\n"), std::string::npos);
    EXPECT_NE(transcript.find("Unreferenced Container Check Processing Time: "), std::string::npos);
    EXPECT_NE(transcript.find("The VOB's source pools have some minor problems."), std::string::npos);
    EXPECT_TRUE(recorder.saw("session_begun"));
    EXPECT_TRUE(recorder.saw("unref_check_begun"));
    EXPECT_TRUE(recorder.saw("session_ended 1 checked 0"));
    // The referenced check did not finish: no object counts, no data file.
    EXPECT_NE(contents(dir + "/.summary").find("InitialNdataObjs=-1 InitialMisprotectedObjs=-1 FinalNdataObjs=-1"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(set_file(dir, "ref_cont_data")));
    EXPECT_TRUE(fs::exists(set_file(dir, "unref_cont_data")));
}

// With prompting on, the first answer continues without pathnames and the second refuses the fix,
// so the file keeps mode 0666; without prompting, the fix sets it to 0444.
TEST_F(CkPoolSessionTest, FixRepairsTheProblemObjectsAfterTheQuestion) {
    std::string container;
    std::string file;
    stored("misprotected", &container, &file);
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    Run run;
    run.fix = 1;
    run.flags = CK_POOL_CHECK_MISPROTECTED;
    run.no_prompt = 0;
    {
        // Go on without pathnames, then refuse the fix.
        Answers answers{{IMSG_ANSWER_YES, IMSG_ANSWER_NO}, ""};
        imsg_set_prompt_hook(scripted, &answers);
        hvtest::Messages messages;
        const tbs_status_t status = session(logs("refused"), run);
        imsg_set_prompt_hook(nullptr, nullptr);
        ASSERT_EQ(status, TBS_ST_OK) << messages.err;
        EXPECT_EQ(answers.asked, "Do you want to continue anyway? Do you want to begin fix processing?");
        EXPECT_NE(messages.out.find("Processing terminated at user's request."), std::string::npos) << messages.out;
        EXPECT_NE(messages.out.find("Referenced Container Fix Processing Time: "), std::string::npos);
        EXPECT_NE(contents(logs("refused") + "/.summary").find("FinalMisprotectedObjs=1 "), std::string::npos);
        struct stat info {};
        ASSERT_EQ(stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0666u);
    }
    // The second run uses a new log directory, so it is not refused for an existing set directory.
    run.no_prompt = 1;
    hvtest::Messages messages;
    const tbs_status_t status = session(logs("fixed"), run);
    ASSERT_EQ(status, TBS_ST_OK) << messages.err;
    EXPECT_NE(messages.out.find("OK. Proceeding with fix processing."), std::string::npos) << messages.out;
    EXPECT_NE(messages.out.find("(1 objects processed, 0 remaining)\n"), std::string::npos) << messages.out;
    EXPECT_NE(messages.out.find("    1 Initial objects with problem containers.\n"), std::string::npos);
    EXPECT_NE(messages.out.find("The VOB's source pools are healthy."), std::string::npos) << messages.out;
    EXPECT_EQ(contents(logs("fixed") + "/.summary"),
              "PoolKind=source Pool=\"\" InitialNdataObjs=0 InitialMisprotectedObjs=1 FinalNdataObjs=0 "
              "FinalMisprotectedObjs=0 FixedDataLossObjs=0 FixedDataLossItems=0\n");
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0444u);
}

// Moving the pool directory aside when the referenced check begins makes the unreferenced scan
// fail; the stop requested at that pass's end must not hide the failure.
TEST_F(CkPoolSessionTest, AFailureBeforeAStopIsStillReported) {
    stray("stray_old", 7200);
    // The pool's directory goes away once the roots were checked: its scan fails, and the
    // caller then asks for a stop.
    const std::string aside = pool_host_ + ".aside";
    Recorder recorder;
    recorder.at_ref_check_begun = [&] { fs::rename(pool_host_, aside); };
    recorder.stop_at = "unref_check_ended 1";
    hvtest::Messages messages;
    const tbs_status_t status = session(logs("failing"), Run{}, &recorder);
    // The pool is put back right after the session so teardown and the checks find it.
    fs::rename(aside, pool_host_);
    EXPECT_NE(status, TBS_ST_OK);
    EXPECT_TRUE(recorder.saw("unref_check_ended 1"));
    EXPECT_NE(messages.err.find("Unable to acquire pool '" + pool_rel_ + "'s list of containers."),
              std::string::npos)
        << messages.err;
}

// With the clock stopped and advanced inside the referenced check, 72 hours shows as 72:00:00
// while 100 hours is capped at 99:59:59.
TEST_F(CkPoolSessionTest, ElapsedTimesStopAtOneHundredHours) {
    struct StoppedClock {
        // The fake clock is restored in the destructor, so an ASSERT that returns early still
        // leaves the real clock in use.
        StoppedClock() { ks_clock_use_fake(kServerTime); }
        ~StoppedClock() { ks_clock_use_real(); }
    } clock;
    // The caller's slot at the referenced check's start lets the clock run on.
    for (const auto &[hours, shown] : {std::pair{72, "72:00:00"}, {100, "99:59:59"}}) {
        Recorder recorder;
        const time_t later = static_cast<time_t>(hours) * 3600;
        // The action runs from the slot at the start of the referenced check, so the advance falls
        // inside that pass's measured time.
        recorder.at_ref_check_begun = [later] { ks_clock_advance(later, 0); };
        const std::string dir = logs("clock" + std::to_string(hours));
        hvtest::Messages messages;
        ASSERT_EQ(session(dir, Run{}, &recorder), TBS_ST_OK) << messages.err;
        const std::string transcript = contents(set_file(dir, "transcript"));
        EXPECT_NE(transcript.find(std::string("Referenced Container Check Processing Time: ") + shown + "\n"),
                  std::string::npos)
            << transcript;
    }
}

// Both refusals happen before the log directory is created, so neither leaves one behind.
TEST_F(CkPoolSessionTest, RefusedFixesAndAnsweredQuestions) {
    {
        // Ignore-locks needs the VOB locked.
        Run run;
        run.fix = 1;
        run.ignore_locks = 1;
        hvtest::Messages messages;
        EXPECT_EQ(session(logs("locks"), run), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("is not locked."), std::string::npos) << messages.err;
        EXPECT_FALSE(fs::exists(logs("locks")));
    }
    {
        // Without a view the user is asked whether to go on.
        Answers answers{{IMSG_ANSWER_NO}, ""};
        imsg_set_prompt_hook(scripted, &answers);
        Run run;
        run.no_prompt = 0;
        hvtest::Messages messages;
        EXPECT_EQ(session(logs("asked"), run), TBS_ST_FAILED);
        imsg_set_prompt_hook(nullptr, nullptr);
        EXPECT_EQ(answers.asked, "Do you want to continue anyway? ");
        EXPECT_NE(messages.err.find("You should set a view context or specify a view tag"), std::string::npos)
            << messages.err;
        EXPECT_FALSE(fs::exists(logs("asked")));
    }
}

// A type manager directory without a get_cont_info operation produces a setup warning, yet the
// pool itself is still reported healthy.
TEST_F(CkPoolSessionTest, ATypeManagerWithoutContainerInfoAsksForSetup) {
    fs::create_directories(product_ + "/mgrs/modelkit");
    hvtest::Messages messages;
    ASSERT_EQ(session(logs("mgrs"), Run{}), TBS_ST_OK) << messages.err;
    EXPECT_NE(messages.err.find("Installed type manager \"modelkit\" does not support operation \"get_cont_info\"."),
              std::string::npos)
        << messages.err;
    EXPECT_NE(messages.out.find("Some installed type managers are missing operations"), std::string::npos);
    EXPECT_NE(messages.out.find("The installed type managers are not properly setup.\n"), std::string::npos);
    EXPECT_NE(messages.out.find("Use the checkvob command's '-setup' option to setup the VOB.\n"), std::string::npos);
    EXPECT_NE(messages.out.find("The VOB's source pools are healthy."), std::string::npos) << messages.out;
}

TEST_F(CkPoolSessionTest, APoolWithoutIdentityIsWarnedAbout) {
    // Removing the pool's identity file gives a warning, but the session still succeeds.
    ASSERT_TRUE(fs::remove(pool_host_ + "/pool_id"));
    hvtest::Messages messages;
    ASSERT_EQ(session(logs("identity"), Run{}), TBS_ST_OK) << messages.err;
    EXPECT_NE(messages.err.find("No storage identity information found for  pool storage item"),
              std::string::npos)
        << messages.err;
    EXPECT_NE(messages.out.find("The source pool roots look OK, however some of the pools are missing identity"),
              std::string::npos)
        << messages.out;
}

// Uses the base fixture's default, a VOB not served from this host.
class CkPoolRemoteTest : public vobtest::VerDataTest {};

// A fix away from the VOB's host is refused before the log directory is created.
TEST_F(CkPoolRemoteTest, FixIsRefusedAwayFromTheVobHost) {
    ck_pool_notify_t notify{};
    const std::string dir = standins().home() + "/remote";
    hvtest::Messages messages;
    EXPECT_EQ(vob_ck_pool_session(vobh_, "", dir.c_str(), 1, 1, 1, 0x7FFFFFFF, 0, 0, nullptr, POOL_KIND_SOURCE, 0,
                                  nullptr, 128, 0, 0, -1, &notify),
              TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Fix processing can only be run from the VOB's host \"hvhost1\"."),
              std::string::npos)
        << messages.err;
    EXPECT_FALSE(fs::exists(dir));
}

}  // namespace
