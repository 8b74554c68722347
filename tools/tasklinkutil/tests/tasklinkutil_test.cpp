// The commands of tasklinkutil run in-process on a VOB with task links, and the built program
// run once per command line or fed command lines through a pipe.
#include <gtest/gtest.h>

#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "clientmeterslib/client_meters.h"
#include "cmdlib/cmdlib.h"
#include "dbwirelib/db_task.h"
#include "dbwirelib/db_task_procs.h"
#include "cmilib/cmilib.h"
#include "hvtest/messages.h"
#include "kssvclib/credutl.h"
#include "obj/replicated_version_fixture.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "tasklinkutil.h"
#include "tooltest/product_tree.h"
#include "ver/version_tree.h"
#include "vobstorlib/map.h"
#include "vobstorlib/vob_obj.h"
#include "vobstorlib/vob_resolve.h"
#include "vobstorlib/vob_task.h"
#include "vobstorlib/vob_ver.h"
#include "vobstorlib/vob_ver_cursor.h"

namespace {

constexpr u_int kListTasks = 481;
constexpr u_int kAssociate = 461;
constexpr u_int kRemove = 460;
constexpr const char *kTag = "/vobs/test";

const std::string kListUsage = "Usage: list [-verbose] [-all | -string string] vob_tag ...\n";
const std::string kReplaceUsage =
    "Usage: replace [-verbose | -silent] [-preview] -old_string string -new_string string vob_tag ...\n";
const std::string kRemoveUsage =
    "Usage: remove [-verbose | -silent] [-preview] {-dbid dbid | -all} -string string vob_tag\n";
const std::string kRepairUsage = "Usage: cmi_repair [-verbose] [-preview] [-migrate] [-repair_file pathname]\n";

using Texts = std::vector<std::string>;

struct Ran {
    tbs_status_t status;
    std::string out;
    std::string err;
};

class TaskLinkUtil : public vobtest::VersionTree {
protected:
    void SetUp() override {
        vobtest::VersionTree::SetUp();
        imsg_set_app_name("tasklinkutil");
        // Privilege is forced on only while the links are added, then set back to -1, the value
        // TearDown also restores, so each test picks its own privilege for the commands it runs.
        credutl_set_privileged_override(1);
        link("T1", {v0_, v1_, dev0_});
        link("T2", {v1_});
        credutl_set_privileged_override(-1);
        // Clears the call counts of the links added above, so db_calls in a test counts only the
        // calls made by that test's commands.
        control().reset_calls();
    }
    void TearDown() override {
        credutl_set_privileged_override(-1);
        imsg_set_app_name(nullptr);
        vobtest::VersionTree::TearDown();
    }

    // Files of the configuration home the stand-ins run on.
    void write_file(const std::string &relative, const std::string &text) {
        // Every relative path is taken under standins().home(), the same directory the built
        // program is given as its home in TaskLinkUtilProgram::run.
        const std::string file = standins().home() + "/" + relative;
        // Parent directories are made first so nested names such as "config/host" can be written
        // into a fresh home.
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        std::ofstream(file) << text;
    }
    std::string read_file(const std::string &relative) { return tooltest::slurp_file(standins().home() + "/" + relative); }

    void link(const char *task, std::initializer_list<tbs_dbid_t> objects) {
        for (const tbs_dbid_t object : objects) {
            // An ASSERT in this void helper ends only link(), not the calling test; the task name
            // is streamed so a failure shows which link could not be added.
            ASSERT_EQ(vob_ver_add_task(vobh_, object, task), TBS_ST_OK) << task;
        }
    }

    // One command line, run in-process with its output captured.
    Ran exec(const std::string &line) {
        // The Messages object captures output from its construction until exec returns, so
        // everything the command prints lands in Ran.out and Ran.err.
        hvtest::Messages messages;
        // Each command gets a fresh 4096-byte area that is deleted before returning; only the
        // status and the captured text outlive the call.
        stg_area_t area = stg_create_area(4096);
        const tbs_status_t status = tasklinkutil_cmdsyn_exec(line.c_str(), area);
        stg_delete_area(area);
        return {status, messages.out, messages.err};
    }

    // The VOB's task names, and the objects of one task, as the library lists them.
    Texts tasks() {
        Texts names;
        ob_cursor_t *cursor = nullptr;
        // Pages through the task names 16 at a time until the library clears the cursor; 40 tasks
        // come back as 16, 16 and 8.
        do {
            char *batch[16] = {};
            int count = 0;
            EXPECT_EQ(vob_task_next_tasks(vobh_, static_cast<vob_task_type_t>(0), nullptr, &cursor, 16, batch, &count),
                      TBS_ST_OK);
            // Inserting from the char* range builds std::string copies, which is why the batch can
            // be freed on the next line.
            names.insert(names.end(), batch, batch + count);
            vob_task_free_tasks(vobh_, count, batch);
        } while (cursor != nullptr);
        return names;
    }
    // Collects the dbids linked to one task in batches of 16, then sorts them so comparisons do
    // not depend on the order the library returns.
    std::vector<tbs_dbid_t> objects(const char *task) {
        std::vector<tbs_dbid_t> found;
        ob_cursor_t *cursor = nullptr;
        do {
            tbs_dbid_t batch[16] = {};
            int count = 0;
            EXPECT_EQ(vob_ver_task_get_vers(vobh_, task, &cursor, 16, batch, &count), TBS_ST_OK);
            found.insert(found.end(), batch, batch + count);
        } while (cursor != nullptr);
        std::sort(found.begin(), found.end());
        return found;
    }
    // Sorts an expected list of dbids, so it can be compared with what objects() returns.
    std::vector<tbs_dbid_t> sorted(std::vector<tbs_dbid_t> ids) {
        std::sort(ids.begin(), ids.end());
        return ids;
    }
};

TEST_F(TaskLinkUtil, ListReportsEachMatchingTaskWithItsObjectCount) {
    // "-string T" matches both tasks from SetUp, so the counts are T1's three objects and T2's
    // one.
    const Ran ran = exec("list -string T /vobs/test");
    EXPECT_EQ(ran.status, TBS_ST_OK);
    EXPECT_EQ(ran.out,
              "Matching TLX tasks in VOB \"/vobs/test\":\n"
              "  TLX task name \"T1\"\n"
              "    Total of 3 objects attached\n"
              "  TLX task name \"T2\"\n"
              "    Total of 1 objects attached\n"
              "Processed 2 TLX tasks in VOB \"/vobs/test\".\n");
    EXPECT_EQ(ran.err, "");
    // Any association or removal call made by list would show up in these counts.
    EXPECT_EQ(db_calls(kAssociate) + db_calls(kRemove), 0u) << "list changes nothing";

    // A tag that does not resolve is reported and the next one is processed.
    const Ran two = exec("list -all /vobs/nowhere /vobs/test");
    EXPECT_EQ(two.status, TBS_ST_OK);
    EXPECT_EQ(two.err, "tasklinkutil: Error: Cannot resolve VOB tag \"/vobs/nowhere\"\n");
    // find is used because the tag that failed to resolve adds no line to out before the listing
    // of /vobs/test.
    EXPECT_NE(two.out.find("Processed 2 TLX tasks in VOB \"/vobs/test\".\n"), std::string::npos) << two.out;
}

TEST_F(TaskLinkUtil, VerboseListNamesVersionsActivitiesAndWarnsOfOtherObjects) {
    // The activity, together with v1_ and element_, gives T3 one version, one activity and one
    // object that is neither.
    const tbs_dbid_t activity = create(VOB_MTYPE_CSET_ACTIVITY, "fixit");
    ASSERT_NE(activity, 0u);
    // Links as the database holds them, whatever the library lets a caller write.
    char text[] = "T3";
    for (const tbs_dbid_t object : {v1_, activity, element_}) {
        vob_task_info_t task{static_cast<vob_task_type_t>(0), 1, text};
        // Each write makes one direct database call that links T3 to one object, including
        // element_, which the library's own add call is not given here.
        write([&](db_db_h_t dbh) {
            const db_status_t status = db_obj_tasks_associate(dbh, object, 0, 1, &task);
            // Frees only when the call replaced the pointer, so the local array text is never
            // passed to db_obj_free_tasks.
            if (task.text != text) db_obj_free_tasks(dbh, 1, &task);  // the server's copy
            return status;
        });
    }
    write_file(CMD_UTL_SCRIPT, "ext_pname " + std::to_string(v1_) + " /view/v/vobs/test/f@@/main/1\n");
    char selector[1024];
    // Whether a selector can be read decides which of the two activity lines the listing is
    // expected to print.
    const bool has_selector = vob_obj_get_selector(vobh_, activity, sizeof selector, selector) == TBS_ST_OK;

    const Ran ran = exec("list -verbose -string T3 /vobs/test");
    EXPECT_EQ(ran.status, TBS_ST_OK);
    // The expected lines are built in ascending dbid order, the order objects() returns.
    const std::vector<tbs_dbid_t> order = objects("T3");
    std::string expected = "Matching TLX tasks in VOB \"/vobs/test\":\n  TLX task name \"T3\"\n";
    for (const tbs_dbid_t object : order) {
        const std::string dbid = std::to_string(object);
        if (object == v1_) {
            expected += "    Version dbid: " + dbid + ", pathname \"/view/v/vobs/test/f@@/main/1\"\n";
        } else if (object == activity) {
            expected += "    Object dbid: " + dbid +
                        (has_selector ? ", selector \"" + std::string(selector) + "\"\n"
                                      : ", cannot get selector for dbid " + dbid + ".\n");
        } else {
            // element_ adds only the four-space indent to out; its warning goes to err instead.
            expected += "    ";
        }
    }
    // The total still counts all 3 objects, element_ included.
    expected += "    Total of 3 objects attached\nProcessed 1 TLX tasks in VOB \"/vobs/test\".\n";
    EXPECT_EQ(ran.out, expected);
    EXPECT_EQ(ran.err, "tasklinkutil: Warning: DBID " + std::to_string(element_) +
                           " is neither a Helvane version nor a PFL activity!\n");

    // The warning is given without -verbose too; a version without a view's pathname says so.
    write_file(CMD_UTL_SCRIPT, "");
    const Ran quiet = exec("list -string T3 /vobs/test");
    EXPECT_NE(quiet.err.find("is neither a Helvane version"), std::string::npos);
    // The abbreviations -v and -str are accepted for -verbose and -string.
    const Ran unnamed = exec("list -v -str T2 /vobs/test");
    EXPECT_NE(unnamed.out.find("    Version dbid: " + std::to_string(v1_) + ", pathname unavailable. Need a view.\n"),
              std::string::npos)
        << unnamed.out;
}

TEST_F(TaskLinkUtil, SyntaxErrorsPrintTheirMessageAndTheUsage) {
    // Each case must fail with TBS_ST_FAILED, print its error if one is given, and print the
    // command's usage on out.
    const struct {
        const char *line;
        const char *err;  // after "tasklinkutil: Error: "; "" for none
        std::string out;
    } cases[] = {
        {"list -all -string T /vobs/test", "", kListUsage},
        {"list /vobs/test", "", kListUsage},
        {"list -string '' /vobs/test", "", kListUsage},
        {"list -string T", "One or more VOB tags required.\n", kListUsage},
        {"list -string", "String must be specified.\n", kListUsage},
        {"replace -old_string", "Old string must be specified.\n", kReplaceUsage},
        {"replace -old_string A -new_string", "New string must be specified.\n", kReplaceUsage},
        {"replace -old_string A /vobs/test", "", kReplaceUsage},
        {"replace -new_string B /vobs/test", "", kReplaceUsage},
        {"replace -silent -verbose -old A -new B /vobs/test", "", kReplaceUsage},
        {"replace -silent -preview -old A -new B /vobs/test", "", kReplaceUsage},
        {"replace -old A -new B", "One or more VOB tags required.\n", kReplaceUsage},
        {"remove -string T -dbid", "A dbid (database id) is required.\n", kRemoveUsage},
        {"remove -dbid x -string T /vobs/test", "Bad number \"x\".\n", kRemoveUsage},
        {"remove -dbid 99999999999 -string T /vobs/test", "Bad number \"99999999999\".\n", kRemoveUsage},
        {"remove -all -dbid 4 -string T /vobs/test", "", kRemoveUsage},
        {"remove -dbid 4 -all -string T /vobs/test", "", kRemoveUsage},
        {"remove -all /vobs/test", "", kRemoveUsage},
        {"remove -all -string", "String must be specified.\n", kRemoveUsage},
        {"remove -silent -verbose -string T /vobs/test", "", kRemoveUsage},
        {"remove -string T", "One or more VOB tags required.\n", kRemoveUsage},
        {"cmi_repair -migrate", "Repair file pathname must be specified.\n", kRepairUsage},
        {"cmi_repair -repair_file", "Repair file pathname must be specified.\n", kRepairUsage},
        {"cmi_repair -repair_file ''", "Repair file pathname must be specified.\n", kRepairUsage},
        {"quit now", "Unexpected argument \"now\".\n", "Usage: quit\n"},
        {"exit now", "Unexpected argument \"now\".\n", "Usage: exit\n"},
        {"help -x", "Unrecognized option \"-x\"\n", "Usage: help [command-name]\n"},
    };
    // Privileged, so no case can fail for lack of permission and each failure comes from the
    // line's syntax.
    credutl_set_privileged_override(1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        const Ran ran = exec(c.line);
        EXPECT_EQ(ran.status, TBS_ST_FAILED);
        // An empty err in the table means no error line is expected, only the usage.
        EXPECT_EQ(ran.err, c.err[0] != '\0' ? std::string("tasklinkutil: Error: ") + c.err : "");
        EXPECT_EQ(ran.out, c.out);
    }
    // No rejected line reaches the listing, association or removal calls.
    EXPECT_EQ(db_calls(kListTasks) + db_calls(kAssociate) + db_calls(kRemove), 0u);
}

TEST_F(TaskLinkUtil, HelpPrintsOneUsageOrAll) {
    // The prefix "rem" is enough to name the remove command.
    Ran ran = exec("help rem");
    EXPECT_EQ(ran.status, TBS_ST_OK);
    EXPECT_EQ(ran.out, kRemoveUsage);
    // "h" with no argument prints every usage in table order: replace, list, remove, cmi_repair,
    // help, quit, exit.
    ran = exec("h");
    EXPECT_EQ(ran.status, TBS_ST_OK);
    EXPECT_EQ(ran.out, kReplaceUsage + kListUsage + kRemoveUsage + kRepairUsage +
                           "Usage: help [command-name]\nUsage: quit\nUsage: exit\n");
    // An unknown command name fails the help command itself.
    ran = exec("help frobnicate");
    EXPECT_EQ(ran.status, TBS_ST_FAILED);
    EXPECT_EQ(ran.err, "tasklinkutil: Error: Unrecognized command: \"frobnicate\"\n");
}

TEST_F(TaskLinkUtil, ChangesNeedAPrivilegedCallerUnlessPreviewed) {
    // 0 makes the caller unprivileged for every command below.
    credutl_set_privileged_override(0);
    const struct {
        const char *line;
        const char *operation;
        std::string usage;
    } refused[] = {
        {"replace -old_string T -new_string U /vobs/test", "replace", kReplaceUsage},
        {"remove -string T1 /vobs/test", "remove", kRemoveUsage},
        {"cmi_repair -repair_file f", "cmi_repair", kRepairUsage},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.line);
        const Ran ran = exec(c.line);
        EXPECT_EQ(ran.status, TBS_ST_FAILED);
        EXPECT_EQ(ran.err, std::string("tasklinkutil: Error: No permission to perform operation \"") + c.operation +
                               "\".\n");
        EXPECT_EQ(ran.out, c.usage);
    }
    // Preview is allowed without privilege; each name has "T" replaced by "U", so T1 becomes U1
    // and T2 becomes U2.
    const Ran preview = exec("replace -preview -old_string T -new_string U /vobs/test");
    EXPECT_EQ(preview.status, TBS_ST_OK);
    EXPECT_EQ(preview.out,
              "Matching TLX tasks in VOB \"/vobs/test\":\n"
              "  Old TLX task name: \"T1\"\n"
              "  New TLX task name: \"U1\"\n"
              "    Total of 3 objects attached\n"
              "  Old TLX task name: \"T2\"\n"
              "  New TLX task name: \"U2\"\n"
              "    Total of 1 objects attached\n"
              "Processed 2 TLX tasks in VOB \"/vobs/test\".\n");
    EXPECT_EQ(exec("remove -preview -string T1 /vobs/test").status, TBS_ST_OK);
    // Neither preview made an association or removal call, and both tasks are unchanged.
    EXPECT_EQ(db_calls(kAssociate) + db_calls(kRemove), 0u);
    EXPECT_EQ(tasks(), (Texts{"T1", "T2"}));
    EXPECT_EQ(read_file(CMI_REPAIR_CALLS), "");
}

TEST_F(TaskLinkUtil, ReplaceMovesEveryObjectToTheNewName) {
    credutl_set_privileged_override(1);
    // -silent drops the per-task lines but keeps the header and the final count.
    const Ran ran = exec("replace -silent -old_string T -new_string U /vobs/test");
    EXPECT_EQ(ran.status, TBS_ST_OK);
    EXPECT_EQ(ran.out, "Matching TLX tasks in VOB \"/vobs/test\":\nProcessed 2 TLX tasks in VOB \"/vobs/test\".\n");
    // Four links move: T1's three and T2's one, each added under the new name and removed under
    // the old.
    EXPECT_EQ(db_calls(kAssociate), 4u);
    EXPECT_EQ(db_calls(kRemove), 4u);
    EXPECT_EQ(tasks(), (Texts{"U1", "U2"}));
    EXPECT_EQ(objects("U1"), sorted({v0_, v1_, dev0_}));
    EXPECT_EQ(objects("U2"), std::vector<tbs_dbid_t>{v1_});

    // A replacement that gives the same name changes nothing.
    control().reset_calls();
    // Old and new strings are equal, so the new name equals the old one and no link is moved.
    const Ran same = exec("replace -old_string U1 -new_string U1 /vobs/test");
    EXPECT_EQ(same.status, TBS_ST_OK);
    // The old and new name lines are still printed even though nothing is changed.
    EXPECT_NE(same.out.find("  New TLX task name: \"U1\"\n"), std::string::npos);
    EXPECT_EQ(db_calls(kAssociate) + db_calls(kRemove), 0u);
    EXPECT_EQ(tasks(), (Texts{"U1", "U2"}));
}

TEST_F(TaskLinkUtil, ANewNameThatDoesNotFitFailsOnlyItsTask) {
    credutl_set_privileged_override(1);
    // TT gives a third task that also contains the old string.
    link("TT", {v0_});
    control().reset_calls();
    // "T" becomes 600 bytes: "T1" and "T2" fit the 1024-byte name, "TT" does not.
    const std::string longer(600, 'x');
    // T1 and T2 become 601 bytes; TT, whose two Ts are both replaced, becomes 1200 bytes and no
    // longer fits.
    const Ran ran = exec("replace -silent -old_string T -new_string " + longer + " /vobs/test");
    // The overall status stays OK; only the task that could not be renamed is reported as failed.
    EXPECT_EQ(ran.status, TBS_ST_OK);
    EXPECT_EQ(ran.err, "tasklinkutil: Error: Failed to process TLX task \"TT\".\n");
    // The failed task is still counted among the 3 processed.
    EXPECT_NE(ran.out.find("Processed 3 TLX tasks"), std::string::npos) << ran.out;
    EXPECT_EQ(tasks(), (Texts{"TT", longer + "1", longer + "2"}));
    // TT keeps its link to v0_, so the failed rename moved nothing.
    EXPECT_EQ(objects("TT"), std::vector<tbs_dbid_t>{v0_});
}

TEST_F(TaskLinkUtil, RemoveTakesTheTaskFromEveryObjectOrFromTheOneNamed) {
    credutl_set_privileged_override(1);
    // With -dbid only v1_ loses T1; the second tag is neither resolved nor reported.
    Ran ran = exec("remove -dbid " + std::to_string(v1_) + " -string T1 /vobs/test /vobs/ignored");
    EXPECT_EQ(ran.status, TBS_ST_OK);
    EXPECT_EQ(ran.err, "") << "only the first tag is used";
    EXPECT_EQ(db_calls(kRemove), 1u);
    EXPECT_EQ(objects("T1"), sorted({v0_, dev0_}));

    ran = exec("remove -string T1 /vobs/test");
    EXPECT_EQ(ran.status, TBS_ST_OK);
    // Counts are not reset, so 3 is the earlier single removal plus T1's two remaining links.
    EXPECT_EQ(db_calls(kRemove), 3u);
    // Once T1 has no objects left, it no longer appears among the task names.
    EXPECT_EQ(tasks(), Texts{"T2"});

    ran = exec("remove -all -string T2 /vobs/test");
    EXPECT_EQ(ran.status, TBS_ST_OK);
    EXPECT_EQ(tasks(), Texts{});
}

TEST_F(TaskLinkUtil, ManyTasksAreListedInBatchesOfSixteen) {
    credutl_set_privileged_override(1);
    // 38 new tasks plus T1 and T2 give 40, read in batches of 16, 16 and 8.
    for (int i = 0; i < 38; ++i) {
        ASSERT_EQ(vob_ver_add_task(vobh_, v0_, ("M" + std::to_string(100 + i)).c_str()), TBS_ST_OK);
    }
    control().reset_calls();
    const Ran ran = exec("list -all /vobs/test");
    EXPECT_EQ(ran.status, TBS_ST_OK);
    EXPECT_NE(ran.out.find("Processed 40 TLX tasks in VOB \"/vobs/test\".\n"), std::string::npos);
    // Three batches mean three listing calls.
    EXPECT_EQ(db_calls(kListTasks), 3u);
}

TEST_F(TaskLinkUtil, RepairHandsItsOptionsToTheInterfaceLayer) {
    credutl_set_privileged_override(1);
    EXPECT_EQ(exec("cmi_repair -preview -repair_file f").status, TBS_ST_OK);
    // Options are abbreviated: -v for -verbose, -m for -migrate, -rep for -repair_file.
    EXPECT_EQ(exec("cmi_rep -v -m -rep g").status, TBS_ST_OK);
    EXPECT_EQ(exec("cmi_repair").status, TBS_ST_OK);
    // Each call is recorded as verbose, preview, migrate and file; "-" stands for no repair file,
    // as the third line shows.
    EXPECT_EQ(read_file(CMI_REPAIR_CALLS), "0 1 0 f\n1 0 1 g\n0 0 0 -\n");
    // After status 3 is written to the status file, the next repair fails even in preview.
    write_file(CMI_REPAIR_STATUS, "3");
    EXPECT_EQ(exec("cmi_repair -preview").status, TBS_ST_FAILED);
}

TEST_F(TaskLinkUtil, QuitFinishesTheMetersAndEndsTheProcess) {
    // EXPECT_EXIT runs the block in a child process, so the exit caused by quit ends only that
    // child.
    EXPECT_EXIT(
        {
            std::atexit([] {
                client_meters_counts_t counts{};
                client_meters_get_counts(&counts);
                std::fprintf(stderr, "finished %d\n", counts.finishes);
            });
            client_meters_reset();
            exec("quit");
        },
        testing::ExitedWithCode(0), "finished 1");
}

class TaskLinkUtilLevel6 : public vobtest::VobStandinTest {
protected:
    std::map<std::string, std::string> switches() const override { return {{"db.feature_level", "6"}}; }
};

TEST_F(TaskLinkUtilLevel6, AVobWithoutTaskLinksHasNoTasksToProcess) {
    hvtest::Messages messages;
    stg_area_t area = stg_create_area(4096);
    // List still succeeds and prints an empty header and a count of zero.
    EXPECT_EQ(tasklinkutil_cmdsyn_exec("list -all /vobs/test", area), TBS_ST_OK);
    stg_delete_area(area);
    EXPECT_EQ(vob_resolve_vob(kTag, 1, &keep()), TBS_ST_OK);  // the command's handle, released at the end
    EXPECT_EQ(messages.out, "Matching TLX tasks in VOB \"/vobs/test\":\nProcessed 0 TLX tasks in VOB \"/vobs/test\".\n");
    // The listing call is never made for a VOB at this level.
    EXPECT_EQ(control().calls(DB_PROGRAM, kListTasks), 0u);
}

// The version's task texts at one replica.
Texts version_tasks(vob_vob_h_t vobh, tbs_dbid_t version) {
    // Pages through one version's task texts at the given replica in batches of 16, copying each
    // into a string before the batch is freed.
    Texts texts;
    ob_cursor_t *cursor = nullptr;
    do {
        char *batch[16] = {};
        int count = 0;
        EXPECT_EQ(vob_ver_get_tasks(vobh, version, &cursor, 16, batch, &count), TBS_ST_OK);
        texts.insert(texts.end(), batch, batch + count);
        vob_ver_free_tasks(vobh, count, batch);
    } while (cursor != nullptr);
    return texts;
}

class TaskLinkUtilReplicated : public vobtest::ReplicatedVersion {};

TEST_F(TaskLinkUtilReplicated, AReplaceIsLoggedPerObjectAndReplaysAtTheOtherReplica) {
    // Adding A at the original replica logs one entry; replaying it gives the second replica A as
    // well.
    ASSERT_EQ(vob_ver_add_task(original_, original_version_, "A"), TBS_ST_OK);
    std::vector<oplogtest::ReceivedEntry> entries = log();
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_NO_FATAL_FAILURE(replay_task_entries(entries));
    // Calls are counted from here, so the check below counts only the replace's own calls.
    control().reset_calls();

    {
        hvtest::Messages messages;
        stg_area_t area = stg_create_area(4096);
        EXPECT_EQ(tasklinkutil_cmdsyn_exec("replace -old_string A -new_string B /vobs/test", area), TBS_ST_OK);
        stg_delete_area(area);
        EXPECT_EQ(messages.err, "");
    }
    EXPECT_EQ(control().calls(DB_PROGRAM, 230), 2u) << "one log entry for the new link, one for the old";
    EXPECT_EQ(version_tasks(original_, original_version_), Texts{"B"});
    // The log now holds 3 entries: the first add, then the replace's two.
    entries = log();
    ASSERT_EQ(entries.size(), 3u);
    ASSERT_NO_FATAL_FAILURE(replay_task_entries(entries, 1));
    // The second replica shows B only after the replace's entries have been replayed there.
    EXPECT_EQ(version_tasks(second_, second_version_), Texts{"B"});
}

// The built program.
class TaskLinkUtilProgram : public TaskLinkUtil {
protected:
    tooltest::Outcome run(const std::vector<std::string> &words, const std::string &input = "") {
        std::vector<std::string> argv{"tasklinkutil"};
        argv.insert(argv.end(), words.begin(), words.end());
        return tooltest::run_program(TOOL_PROGRAM, argv, standins().home(), input);
    }
    // Makes the caller's primary group the administrators' group of the host.
    void make_caller_privileged() {
        // Uses the group of the caller's real gid; naming it as admin_group in config/host makes
        // the caller privileged for the program.
        const group *own = getgrgid(getgid());
        ASSERT_NE(own, nullptr);
        write_file("config/host", std::string("admin_group=") + own->gr_name + "\n");
    }
};

TEST_F(TaskLinkUtilProgram, OneCommandFromTheCommandLineGivesTheExitStatus) {
    // A single command given on the command line sets the exit code: 0 for success.
    tooltest::Outcome run = this->run({"list", "-string", "T", kTag});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out,
              "Matching TLX tasks in VOB \"/vobs/test\":\n"
              "  TLX task name \"T1\"\n"
              "    Total of 3 objects attached\n"
              "  TLX task name \"T2\"\n"
              "    Total of 1 objects attached\n"
              "Processed 2 TLX tasks in VOB \"/vobs/test\".\n");
    // With a syntax error, the program exits with 1 and prints the list usage on out.
    run = this->run({"-e", "list", "-all", "-string", "T", "x"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, kListUsage);
    run = this->run({"frobnicate"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "tasklinkutil: Error: Unrecognized command: \"frobnicate\"\n");
    // With status 2 in the status file the repair fails and the program exits with 1, although the
    // call is still recorded.
    write_file(CMI_REPAIR_STATUS, "2");
    run = this->run({"cmi_repair", "-preview", "-repair_file", "f"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(read_file(CMI_REPAIR_CALLS), "0 1 0 f\n");
}

TEST_F(TaskLinkUtilProgram, PrivilegeComesFromTheHostsAdministratorsGroup) {
    // The refusal is only checked when the caller is not uid 0.
    if (getuid() != 0) {
        const tooltest::Outcome refused = run({"replace", "-old_string", "T", "-new_string", "U", kTag});
        EXPECT_EQ(refused.exit_code, 1);
        EXPECT_EQ(refused.err, "tasklinkutil: Error: No permission to perform operation \"replace\".\n");
        EXPECT_EQ(refused.out, kReplaceUsage);
    }
    ASSERT_NO_FATAL_FAILURE(make_caller_privileged());
    // The same replace succeeds once the caller's group is the administrators' group.
    const tooltest::Outcome done = run({"replace", "-old_string", "T", "-new_string", "U", kTag});
    EXPECT_EQ(done.exit_code, 0) << done.err;
    // The program's change is visible through the in-process fixture's own handle.
    EXPECT_EQ(tasks(), (Texts{"U1", "U2"}));
}

TEST_F(TaskLinkUtilProgram, PipedCommandLinesRunUntilTheEndOfInput) {
    // A line ending in one caret goes on in the next line; one ending in two is complete.
    tooltest::Outcome run = this->run({"-status"}, "list -string T2^\n/vobs/test\nfrobnicate\nlist -all x^^\n");
    // -status prints one status line per command; three commands come from the four input lines.
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out,
              "Matching TLX tasks in VOB \"/vobs/test\":\n"
              "  TLX task name \"T2\"\n"
              "    Total of 1 objects attached\n"
              "Processed 1 TLX tasks in VOB \"/vobs/test\".\n"
              "Command 1 returned status 0\n"
              "Command 2 returned status 1\n"
              "Command 3 returned status 0\n");
    EXPECT_EQ(run.err,
              "tasklinkutil: Error: Unrecognized command: \"frobnicate\"\n"
              "tasklinkutil: Error: Cannot resolve VOB tag \"x^^\"\n");

    // With -e the first failed command ends the program; "quit" ends it with 0.
    run = this->run({"-e"}, "frobnicate\nlist -all /vobs/test\n");
    // frobnicate fails first, so the listing never runs and out stays empty.
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    // quit ends the program before the list line is read, with exit code 0.
    run = this->run({}, "quit\nlist -all /vobs/test\n");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "");
}

}  // namespace
