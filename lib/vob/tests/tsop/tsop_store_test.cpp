// The operations that write source containers, called directly: the vectors the manager is
// given, what each exit status leaves, and the whole-copy and remote-storage roads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hvtest/messages.h"
#include "tsop/tsop_fixture.h"

namespace {

using vobtest::TsopRemoteTest;
using vobtest::TsopTest;
using TsopStore = TsopTest;
using TsopStoreRemote = TsopRemoteTest;

constexpr int kWkCompressedFileType = 18;  // "compressed_file": z_whole_copy

// The element type's manager string is "text file", with a space, yet the run is found under
// argvs("text_file"), so the create_version recorded here belongs to the installed text_file
// program. A REPLACED result means a new container took the place of the old one.
TEST_F(TsopStore, ATypeWhoseManagerIsTextFileRunsItsCreateVersionProgram) {
    install("text_file", "create_version");
    // Version 0 comes from the element's own type; version 1 is stored as the other type's.
    Versioned e = versioned(kWkTextFileType, "spaced.c");
    // make_eltype's third argument is the manager string, and the test name ties it to the program
    // that runs; the last argument lists wk(kWkFileType).
    e.element.eltype = make_eltype("spaced", VOB_MTYPE_FILE_ELEM, "text file", {wk(kWkFileType)});
    const std::string data = data_file("one\n");
    const Call call = create_version(e, data);
    ASSERT_EQ(call.status, TBS_ST_OK);
    EXPECT_EQ(call.result, TSOP_RESULT_REPLACED);
    const std::vector<Argv> runs = argvs("text_file");
    ASSERT_EQ(runs.size(), 1u);
    const Argv &argv = runs[0];
    // Eleven entries: the operation, a 64-bit value in hex, then the new version's branch,
    // version, number and temporary container, then the predecessor's branch, version, number and
    // container, and last the data file path. Here the numbers are 1 for the new version and 0 for
    // its predecessor.
    ASSERT_EQ(argv.size(), 11u);
    EXPECT_EQ(argv[0], "create_version");
    EXPECT_EQ(argv[1], "189abcdef") << "the 64-bit value in hexadecimal";
    EXPECT_EQ(argv[2], text(e.branch_oid));
    EXPECT_EQ(argv[3], text(e.v1_oid));
    EXPECT_EQ(argv[4], "1");
    // The new container is written under a temporary name containing "tmp_"; the final
    // tmp_containers() of 0 shows nothing is left under that name once the call returns.
    EXPECT_NE(argv[5].find("tmp_"), std::string::npos) << "the temporary container: " << argv[5];
    EXPECT_EQ(argv[6], text(e.branch_oid));
    EXPECT_EQ(argv[7], text(e.v0_oid));
    EXPECT_EQ(argv[8], "0");
    // Only a substring match: the manager gets a path that contains the container name, not the
    // bare name.
    EXPECT_NE(argv[9].find(e.container), std::string::npos) << argv[9];
    EXPECT_EQ(argv[10], data);
    EXPECT_EQ(tmp_containers(), 0u);
}

// The manager string "../../../bin/sh" holds path separators, so it is never looked up as a
// program: create_version and create_element both fail with the same "No type manager" message,
// and no vobsvr create_container call or temporary file is made.
TEST_F(TsopStore, AManagerNameThatIsNoPlainFileNameIsRefusedBeforeAnyContainerIsMade) {
    const Versioned e = versioned(kWkTextFileType, "picked.c");
    Versioned evil = e;
    evil.element.eltype = make_eltype("evil", VOB_MTYPE_FILE_ELEM, "../../../bin/sh", {wk(kWkFileType)});
    // Zero the call counters so vobsvr_calls below counts only the two refused operations, not the
    // container that versioned() made.
    control().reset_calls();
    hvtest::Messages messages;
    EXPECT_EQ(create_version(evil, data_file("x")).status, TBS_ST_FAILED);
    EXPECT_EQ(create_element(evil, e.v1_oid).status, TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("No type manager for type \"evil\"."), std::string::npos) << messages.err;
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_create_container), 0u);
    EXPECT_EQ(tmp_files(), 0u);
}

// Each row gives the manager's exit status and the identical_ok flag, and what the call must
// report. permanent means a container named after version 1 stays in the source pool; otherwise
// call.container is empty. For example, exit 230 is OK and KEPT when identical_ok is 1, but FAILED
// with the "won't create version with data identical" message when it is 0, while 130 maps to
// RETRY.
TEST_F(TsopStore, CreateVersionExitStatuses) {
    struct Case {
        int exit_status;
        int identical_ok;
        tbs_status_t status;
        int result;
        bool permanent;
        // An empty message always matches, since find("") returns 0, so rows with "" check no
        // text.
        const char *message;
    };
    const Case cases[] = {
        {103, 0, TBS_ST_OK, TSOP_RESULT_REPLACED, true, ""},
        {104, 0, TBS_ST_OK, TSOP_RESULT_NEW, true, ""},
        {102, 0, TBS_ST_OK, TSOP_RESULT_KEPT, false, ""},
        {230, 1, TBS_ST_OK, TSOP_RESULT_KEPT, false, ""},
        {231, 1, TBS_ST_OK, TSOP_RESULT_REPLACED, true, ""},
        {230, 0, TBS_ST_FAILED, TSOP_RESULT_KEPT, false, "won't create version with data identical"},
        {2, 0, TBS_ST_RETRY, TSOP_RESULT_KEPT, false, ""},
        {130, 1, TBS_ST_RETRY, TSOP_RESULT_KEPT, false, ""},
        {1, 0, TBS_ST_FAILED, TSOP_RESULT_KEPT, false, "Type manager \"text_file_delta\" failed create_version"},
        {0, 0, TBS_ST_FAILED, TSOP_RESULT_KEPT, false, "Unexpected value (0) returned by type manager"},
        {101, 0, TBS_ST_FAILED, TSOP_RESULT_KEPT, false, "Unexpected value (101)"},
    };
    const Versioned e = versioned(kWkTextFileType, "exits.c");
    const std::string data = data_file("data\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.exit_status);
        control_of("text_file_delta", "create_version exit " + std::to_string(c.exit_status) + "\n");
        hvtest::Messages messages;
        const Call call = create_version(e, data, c.identical_ok);
        EXPECT_EQ(call.status, c.status) << messages.err;
        EXPECT_EQ(call.result, c.result);
        EXPECT_NE(messages.err.find(c.message), std::string::npos) << messages.err;
        if (c.permanent) {
            EXPECT_NE(call.container.find(dstr(e.v1_oid)), std::string::npos) << "named by the version";
            EXPECT_TRUE(std::filesystem::exists(pool_dir(source_pool_) + "/" + slashes(call.container)));
            // The permanent container is deleted so each row starts with the pool as versioned()
            // left it.
            std::filesystem::remove(pool_dir(source_pool_) + "/" + slashes(call.container));
        } else {
            EXPECT_EQ(call.container, "");
        }
        // Every exit status, whether it succeeds or not, must leave no temporary container or
        // file.
        EXPECT_EQ(tmp_containers(), 0u);
        EXPECT_EQ(tmp_files(), 0u);
    }
}

// The same table method for create_element and create_branch, whose status mappings differ from
// create_version's and from each other. 102 is OK and KEPT for a branch but an unexpected value
// for an element, and 2, which create_version treats as RETRY, is a plain failure for a branch.
TEST_F(TsopStore, CreateElementAndBranchExitStatuses) {
    struct Case {
        const char *operation;
        int exit_status;
        tbs_status_t status;
        int result;  // branch only
        const char *message;
    };
    const Case cases[] = {
        {"create_element", 103, TBS_ST_OK, 0, ""},
        {"create_element", 104, TBS_ST_OK, 0, ""},
        {"create_element", 0, TBS_ST_FAILED, 0, "Unexpected value (0)"},
        {"create_element", 102, TBS_ST_FAILED, 0, "Unexpected value (102)"},
        {"create_element", 1, TBS_ST_FAILED, 0, "failed create_element operation"},
        {"create_branch", 102, TBS_ST_OK, TSOP_RESULT_KEPT, ""},
        {"create_branch", 103, TBS_ST_OK, TSOP_RESULT_REPLACED, ""},
        {"create_branch", 104, TBS_ST_OK, TSOP_RESULT_NEW, ""},
        {"create_branch", 2, TBS_ST_FAILED, TSOP_RESULT_KEPT, "Unexpected value (2)"},
        {"create_branch", 101, TBS_ST_FAILED, TSOP_RESULT_KEPT, "Unexpected value (101)"},
        {"create_branch", 1, TBS_ST_FAILED, TSOP_RESULT_KEPT, "failed create_branch operation"},
    };
    const Versioned e = versioned(kWkTextFileType, "created.c");
    // A fresh branch of the main branch type and a fresh version object, passed to both operations
    // as the new branch and version ids.
    const tbs_dbid_t branch = create(VOB_MTYPE_BRANCH, "", wk(kWkMainBranchType));
    const tbs_dbid_t version = create(VOB_MTYPE_VERSION);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.operation) + " " + std::to_string(c.exit_status));
        control_of("text_file_delta", std::string(c.operation) + " exit " + std::to_string(c.exit_status) + "\n");
        hvtest::Messages messages;
        const bool element = std::string(c.operation) == "create_element";
        const Call call = element ? create_element(e, oid(version)) : create_branch(e, oid(branch), oid(version));
        EXPECT_EQ(call.status, c.status) << messages.err;
        EXPECT_NE(messages.err.find(c.message), std::string::npos) << messages.err;
        if (!element) {
            EXPECT_EQ(call.result, c.result);
        }
        // A container is left only on success, and for a branch only when the result is not KEPT.
        // create_element exiting 103 keeps one; create_branch exiting 102 does not.
        const bool permanent = c.status == TBS_ST_OK && (element || c.result != TSOP_RESULT_KEPT);
        EXPECT_EQ(call.container.empty(), !permanent) << call.container;
        if (permanent) std::filesystem::remove(pool_dir(source_pool_) + "/" + slashes(call.container));
        EXPECT_EQ(tmp_containers(), 0u);
    }
    // argvs() with no name lists every recorded run. The last one is the final row, create_branch
    // exiting 1, and its argument vector is still checked.
    const std::vector<Argv> runs = argvs();
    const Argv &branch_run = runs.back();
    // Nine entries, with no data file path at the end; entries 4 and 8 are not checked here.
    ASSERT_EQ(branch_run.size(), 9u);
    EXPECT_EQ(branch_run[0], "create_branch");
    EXPECT_EQ(branch_run[1], "7");
    EXPECT_EQ(branch_run[2], text(oid(branch)));
    EXPECT_EQ(branch_run[3], text(oid(version)));
    EXPECT_EQ(branch_run[5], text(e.branch_oid));
    EXPECT_EQ(branch_run[6], text(e.v0_oid));
    EXPECT_EQ(branch_run[7], "0");
}

// With the whole_copy manager, branching and deleting versions succeed as KEPT and UNCHANGED
// without running any program or creating a container; only create_version writes one.
TEST_F(TsopStore, WholeCopyBranchesAndDeletionsMakeNoContainerAndRunNothing) {
    install("whole_copy");
    const Versioned e = versioned(kWkFileType, "whole.bin");
    control().reset_calls();
    const Call branch = create_branch(e, e.branch_oid, e.v1_oid);
    EXPECT_EQ(branch.status, TBS_ST_OK);
    EXPECT_EQ(branch.result, TSOP_RESULT_KEPT);
    EXPECT_EQ(branch.container, "");
    // Deleting version 0, with no branches listed, still reports UNCHANGED and leaves the
    // container in place.
    const Call deleted = delete_versions(e, {}, {e.v0_oid}, e.container);
    EXPECT_EQ(deleted.status, TBS_ST_OK);
    EXPECT_EQ(deleted.result, TSOP_RESULT_UNCHANGED);
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_create_container), 0u);
    EXPECT_TRUE(argvs("whole_copy").empty());

    // A new version copies the data file whole into its container.
    const std::string bytes = std::string("bin\0ary", 7) + std::string(5000, '\x80');
    // bytes is built with an explicit length of 7 so the embedded NUL survives, followed by 5000
    // bytes of 0x80: 5007 bytes that must come back byte for byte from the stored container.
    const Call version = create_version(e, data_file(bytes));
    ASSERT_EQ(version.status, TBS_ST_OK);
    EXPECT_EQ(version.result, TSOP_RESULT_NEW);
    EXPECT_EQ(read(pool_dir(source_pool_) + "/" + slashes(version.container)), bytes);
    // The copy is made without any manager program running.
    EXPECT_TRUE(argvs("whole_copy").empty());
}

// Exit 101 from delete_branches_versions means OK with the container unchanged, so no new
// container name is returned.
TEST_F(TsopStore, DeletingBranchesAndVersions) {
    const Versioned e = versioned(kWkTextFileType, "deleted.c");
    control_of("text_file_delta", "delete_branches_versions exit 101\n");
    const Call unchanged = delete_versions(e, {e.branch_oid}, {}, e.container);
    EXPECT_EQ(unchanged.status, TBS_ST_OK);
    EXPECT_EQ(unchanged.result, TSOP_RESULT_UNCHANGED);
    EXPECT_EQ(unchanged.container, "");
    EXPECT_EQ(tmp_containers(), 0u);
    const Argv argv = argvs().back();
    // With one branch and no versions, the vector is the operation, the container path, a
    // temporary path, -branches, the branch id, and a bare -versions with nothing after it.
    ASSERT_EQ(argv.size(), 6u) << "-versions ends the vector";
    EXPECT_EQ(argv[0], "delete_branches_versions");
    EXPECT_NE(argv[1].find(e.container), std::string::npos);
    EXPECT_NE(argv[2].find("tmp_"), std::string::npos);
    EXPECT_EQ(argv[3], "-branches");
    EXPECT_EQ(argv[4], text(e.branch_oid));
    EXPECT_EQ(argv[5], "-versions");

    struct Case {
        int exit_status;
        tbs_status_t status;
        int result;
        const char *message;
    };
    // 102 keeps and 103 replaces. Unlike create_version, 104 is an unexpected value here, and the
    // failed result is TSOP_RESULT_FAILED rather than KEPT.
    const Case cases[] = {
        {102, TBS_ST_OK, TSOP_RESULT_KEPT, ""},
        {103, TBS_ST_OK, TSOP_RESULT_REPLACED, ""},
        {104, TBS_ST_FAILED, TSOP_RESULT_FAILED, "Unexpected value (104)"},
        {2, TBS_ST_FAILED, TSOP_RESULT_FAILED, "Unexpected value (2)"},
        {1, TBS_ST_FAILED, TSOP_RESULT_FAILED, "failed delete_branches_versions operation"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.exit_status);
        control_of("text_file_delta", "delete_branches_versions exit " + std::to_string(c.exit_status) + "\n");
        hvtest::Messages messages;
        // Versions are listed v1 then v0; a replacing container takes its name from the first one
        // listed.
        const Call call = delete_versions(e, {}, {e.v1_oid, e.v0_oid}, e.container);
        EXPECT_EQ(call.status, c.status);
        EXPECT_EQ(call.result, c.result);
        EXPECT_NE(messages.err.find(c.message), std::string::npos) << messages.err;
        if (c.result == TSOP_RESULT_REPLACED) {
            EXPECT_NE(call.container.find(dstr(e.v1_oid)), std::string::npos) << "named by the first version";
        } else {
            EXPECT_EQ(call.container, "");
        }
        EXPECT_EQ(tmp_containers(), 0u);
    }

    hvtest::Messages messages;
    control().reset_calls();
    // With both lists empty, the call fails before any container is created.
    EXPECT_EQ(delete_versions(e, {}, {}, e.container).status, TBS_ST_FAILED);
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_create_container), 0u);
}

// Three ways the store cannot start. A container path that does not exist gives RETRY before any
// manager runs. A data path that does not exist gives FAILED with "unavailable cleartext". A
// manager that is not installed gives NO_SUCH_FILE for both create and delete.
TEST_F(TsopStore, MissingSourcesAndManagersLeaveNothingBehind) {
    const Versioned e = versioned(kWkTextFileType, "missing.c");
    Versioned gone = e;
    gone.container = e.container + ".gone";
    // The run count is taken before the call, so an unchanged count shows that no manager was
    // started.
    const size_t runs = argvs().size();
    EXPECT_EQ(create_version(gone, data_file("x")).status, TBS_ST_RETRY);
    EXPECT_EQ(argvs().size(), runs) << "nothing ran";

    // One Messages object collects the rest of the test's errors, so each later find searches all
    // output so far.
    hvtest::Messages messages;
    EXPECT_EQ(create_version(e, standins().home() + "/no-data").status, TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("unavailable cleartext"), std::string::npos) << messages.err;

    const tbs_dbid_t eltype = make_eltype("unmanaged", VOB_MTYPE_FILE_ELEM, "not_installed", {wk(kWkFileType)});
    Versioned other = e;
    other.element.eltype = eltype;
    EXPECT_EQ(create_version(other, data_file("x")).status, TBS_ST_NO_SUCH_FILE);
    EXPECT_NE(messages.err.find("Unable to store new version."), std::string::npos) << messages.err;
    EXPECT_EQ(delete_versions(other, {}, {e.v0_oid}, e.container).status, TBS_ST_NO_SUCH_FILE);
    EXPECT_NE(messages.err.find("Unable to delete branches and/or versions."), std::string::npos);
    // None of these failures leaves a temporary container or file.
    EXPECT_EQ(tmp_containers(), 0u);
    EXPECT_EQ(tmp_files(), 0u);
}

// With the remote fixture the pool is reached through the file server. The predecessor's container
// is fetched once, the manager works on local copies under tmpdir_/tsop, and the result is sent
// back once.
TEST_F(TsopStoreRemote, ContainersTravelThroughTheFileServer) {
    const Versioned e = versioned(kWkTextFileType, "remote.c");
    // rfind with position 0 is a prefix test: the stored version 0 container must begin with the
    // "HVTM 1\n" header.
    EXPECT_EQ(read(pool_dir(source_pool_) + "/" + slashes(e.container)).rfind("HVTM 1\n", 0), 0u)
        << "version 0 was sent into its container";
    // Reset so the retrieve and store counts below cover this create_version only.
    control().reset_calls();
    const Call call = create_version(e, data_file("far away\n"));
    ASSERT_EQ(call.status, TBS_ST_OK);
    EXPECT_EQ(call.result, TSOP_RESULT_REPLACED);
    EXPECT_EQ(hvfs_calls(HVFS_PROC_retrieve), 1u) << "the predecessor's container fetched";
    EXPECT_EQ(hvfs_calls(HVFS_PROC_store), 1u) << "the new container sent";
    const Argv argv = argvs().back();
    // Both the new container (argv[5]) and the predecessor (argv[9]) are local paths, not pool
    // paths.
    EXPECT_EQ(argv[5].rfind(tmpdir_ + "/tsop", 0), 0u) << "the manager wrote a local file: " << argv[5];
    EXPECT_EQ(argv[9].rfind(tmpdir_ + "/tsop", 0), 0u) << argv[9];
    const std::string stored = read(pool_dir(source_pool_) + "/" + slashes(call.container));
    EXPECT_NE(stored.find("far away"), std::string::npos) << stored;
    EXPECT_EQ(tmp_files(), 0u);
    EXPECT_EQ(tmp_containers(), 0u);

    // A failed transfer is the operation's failure and leaves nothing behind.
    control().inject(standin::Fault::status(HVFS_PROGRAM_SHARED, HVFS_PROC_store, TBS_ST_NO_PERMISSION));
    hvtest::Messages messages;
    // The file server's store procedure has been set to answer NO_PERMISSION, and the operation
    // reports that same status unchanged, with no container name.
    const Call refused = create_version(e, data_file("again\n"));
    EXPECT_EQ(refused.status, TBS_ST_NO_PERMISSION);
    EXPECT_EQ(refused.container, "");
    EXPECT_NE(messages.err.find("Unable to transfer a file"), std::string::npos) << messages.err;
    EXPECT_EQ(tmp_files(), 0u);
    EXPECT_EQ(tmp_containers(), 0u);
}

// For z_whole_copy and whole_copy elements the predecessor's container is never retrieved.
// z_whole_copy gets an empty local file in its place, and whole_copy sends the data file straight
// to the server, so each create_version makes one store and no retrieve.
TEST_F(TsopStoreRemote, TheWholeCopyFamilyNeverFetchesThePredecessor) {
    install("z_whole_copy");
    control_of("z_whole_copy", "* exit 104\n");
    const Versioned e = versioned(kWkCompressedFileType, "packed.z");
    control().reset_calls();
    const Call call = create_version(e, data_file("packed"));
    ASSERT_EQ(call.status, TBS_ST_OK);
    EXPECT_EQ(hvfs_calls(HVFS_PROC_retrieve), 0u);
    EXPECT_EQ(hvfs_calls(HVFS_PROC_store), 1u);
    const Argv argv = argvs("z_whole_copy").back();
    EXPECT_EQ(argv[9].rfind(tmpdir_ + "/tsop", 0), 0u) << "an empty local file instead: " << argv[9];
    EXPECT_EQ(tmp_files(), 0u);

    // The whole-copy manager sends the data file itself.
    const Versioned whole = versioned(kWkFileType, "whole.bin");
    control().reset_calls();
    const Call copied = create_version(whole, data_file("whole bytes"));
    ASSERT_EQ(copied.status, TBS_ST_OK);
    EXPECT_EQ(copied.result, TSOP_RESULT_NEW);
    EXPECT_EQ(hvfs_calls(HVFS_PROC_retrieve), 0u);
    EXPECT_EQ(hvfs_calls(HVFS_PROC_store), 1u);
    EXPECT_EQ(read(pool_dir(source_pool_) + "/" + slashes(copied.container)), "whole bytes");
}

}  // namespace
