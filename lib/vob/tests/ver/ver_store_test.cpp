// Storing version data through the type managers: the containers made in the source pool,
// their records, the clean-up of old containers, the cleartext made once, and the failures
// that must leave nothing behind; the cleartexts of the text modes, also through the file
// server.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hvtest/messages.h"
#include "tbssvclib/tbs_ids.h"
#include "tsop/tsop_fixture.h"
#include "ver/ver_data_fixture.h"
#include "vobstorlib/tsop.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/vob_ver.h"
#include "vobstorlib/vobsvr.h"

namespace {

using vobtest::VerDataTest;
using VerStore = VerDataTest;

// "<first bucket>\<second bucket>\" of an oid.
std::string buckets(const tbs_oid_t &oid) {
    // The hash reduces the oid to one 32-bit value, so both bucket numbers of an oid are stable
    // and come from the same source.
    const uint32_t hash = tbs_oid_to_hash32(&oid);
    char text[32];
    // Each bucket is printed in lowercase hex and followed by a backslash. For a hash of 1000:
    // 1000 % 67 = 62 gives "3e", and (1000 >> 6) % 67 = 15 gives "f", so the result is "3e\f\".
    // Both values stay below 67, so each takes at most two hex digits and the 32-byte buffer is
    // ample.
    std::snprintf(text, sizeof text, "%x\\%x\\", hash % 67, (hash >> 6) % 67);
    return text;
}

std::string dstr(const tbs_oid_t &oid) {
    char text[TBS_ID_STR_SIZE];
    // The result becomes a std::string on return, so nothing keeps a reference to the local buffer
    // after the call.
    return tbs_oid_to_dstr(&oid, text);
}

// Stores an empty version 0 and then a text version 1. The container and its record are written,
// and the old container is cleaned up, as separate calls. The cleartext is then read twice to show
// the type manager runs only for the first read.
TEST_F(VerStore, ATextFileVersionGoesIntoANewContainerAndItsCleartextIsMadeOnce) {
    Element element = make_element(kWkTextFileType, "hello.c");
    add_version(element);
    // The empty version 0 gives the branch its first container. Even this first store reports
    // VER_CONT_REPLACED, with no data predecessor (0).
    const Stored first = store_and_record(element, "");
    EXPECT_EQ(first.cont_status, VER_CONT_REPLACED) << "a new element";
    EXPECT_EQ(first.data_pred, 0u);

    const tbs_dbid_t v1 = add_version(element);
    // Resets the call counts so that the vobsvr counts below cover only the store of v1.
    control().reset_calls();
    // store() only fills the container. The record, the clean-up and the reads are done step by
    // step below, so each step can be checked on its own.
    const Stored stored = store(element, "line one\nline two\n");
    ASSERT_EQ(stored.status, TBS_ST_OK);
    EXPECT_EQ(stored.cont_status, VER_CONT_REPLACED) << "the manager rewrote the branch's container";
    EXPECT_EQ(stored.data_pred, element.versions[0]);
    EXPECT_EQ(stored.pred_container, first.container);
    // A prefix test: rfind(..., 0) is 0 only when the name begins with the element's buckets, then
    // "0-", then v1's oid text, then "-". The whole copy manager below gives "2-" in the same
    // place.
    EXPECT_EQ(stored.container.rfind(buckets(oid(element.element)) + "0-" + dstr(oid(v1)) + "-", 0), 0u)
        << stored.container;
    // Exactly one call to make the container permanent, and it uses the plain procedure rather
    // than the v8 one.
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_make_container_permanent), 1u);
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_make_container_permanent_v8), 0u);

    // Records the new container against v1 first. Only then does VER_CONT_REPLACED make
    // ver_upd_cont_del_old call replace_container, which removes the first container's file.
    ASSERT_EQ(ver_store_data_write(vobh_, v1, stored.container.c_str(), stored.data_pred, stored.cont_status),
              TBS_ST_OK);
    ASSERT_EQ(ver_upd_cont_del_old(vobh_, source_pool_, stored.pred_container.c_str(), stored.cont_status,
                                   stored.container.c_str()),
              TBS_ST_OK);
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_replace_container), 1u);
    EXPECT_FALSE(std::filesystem::exists(pool_dir(source_pool_) + "/" + first.container)) << "replaced";
    char name[POOL_PNAME_SIZE] = "";
    // After the replacement, the record of version 0 also names the new container, so both
    // versions read their data from it.
    ASSERT_EQ(ver_get_container_pname(vobh_, element.versions[0], 1, sizeof name, name), TBS_ST_OK);
    EXPECT_EQ(name, stored.container) << "version 0 now reads from the new container too";

    // Counts the manager runs so far, so the reads below can show exactly one construction.
    const size_t runs = manager_runs().size();
    char data[POOL_PNAME_SIZE] = "";
    // The mode 0 read returns a path that read() can open directly. It builds the cleartext, which
    // is one manager run.
    ASSERT_EQ(ver_get_data(vobh_, v1, 0, sizeof data, data), TBS_ST_OK);
    EXPECT_EQ(read(data), "line one\nline two\n");
    EXPECT_EQ(manager_runs().size(), runs + 1);
    char pname[POOL_PNAME_SIZE] = "";
    // ver_get_data_pname gives the same path as ver_get_data, so both name one cleartext
    // container.
    ASSERT_EQ(ver_get_data_pname(vobh_, v1, nullptr, 0, 0, sizeof pname, pname), TBS_ST_OK);
    EXPECT_STREQ(pname, data) << "the cleartext container in the cleartext pool";
    // Mode 1 gives the pool-relative name: "c\cdft\" followed by v1's own buckets. Source
    // containers are bucketed by the element's oid instead.
    ASSERT_EQ(ver_get_data(vobh_, v1, 1, sizeof data, data), TBS_ST_OK);
    EXPECT_EQ(std::string(data).rfind("c\\cdft\\" + buckets(oid(v1)), 0), 0u) << data;
    // The count is unchanged after the second read, so the cleartext made by the first read was
    // found rather than rebuilt.
    EXPECT_EQ(manager_runs().size(), runs + 1) << "the second read found the cleartext";
    // A construction works in a "tmp_" container; none may be left in the cleartext pool once it
    // is done.
    EXPECT_TRUE(files_named(pool_dir(cltxt_pool_), "tmp_").empty());
    // None of the calls above may leave a database transaction open.
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

// Binary data through the whole copy manager is stored byte for byte in a fresh container. Reading
// it and deleting it run no manager program.
TEST_F(VerStore, TheWholeCopyManagerRunsNoProgramAndCopiesTheDataWhole) {
    Element element = make_element(kWkFileType, "picture.bin");
    add_version(element);
    store_and_record(element, "");
    const tbs_dbid_t v1 = add_version(element);
    std::string bytes = "binary\r\n\0data";
    // Appends 3000 bytes of 0xff to the CR-LF text, giving data that must come back unchanged,
    // byte for byte.
    bytes += std::string(3000, '\xff');
    const Stored stored = store_and_record(element, bytes);
    // Each version gets its own new container here (VER_CONT_NEW); nothing is replaced.
    EXPECT_EQ(stored.cont_status, VER_CONT_NEW);
    EXPECT_EQ(stored.container.rfind(buckets(oid(element.element)) + "2-" + dstr(oid(v1)) + "-", 0), 0u)
        << stored.container;
    EXPECT_EQ(read(pool_dir(source_pool_) + "/" + stored.container), bytes);
    char data[POOL_PNAME_SIZE] = "";
    // For this manager, the relative data name is the source container itself under "s\sdft\". No
    // cleartext is made and no manager runs.
    ASSERT_EQ(ver_get_data(vobh_, v1, 1, sizeof data, data), TBS_ST_OK);
    EXPECT_EQ(data, "s\\sdft\\" + stored.container) << "the source container is the data";
    EXPECT_TRUE(manager_runs().empty());

    // Pre-filling result with -1 and container with "x" shows that the delete call overwrites
    // both.
    int result = -1;
    char container[POOL_PNAME_SIZE] = "x";
    const tbs_oid_t element_oid = oid(element.element);
    const tbs_oid_t version_oid = oid(v1);
    tbs_fstat_db_t fstat = own_fstat();
    // Deleting v1 with this manager reports TSOP_RESULT_UNCHANGED, empties the container name and
    // runs no program.
    EXPECT_EQ(tsop_delete_branches_versions(vobh_, element.eltype, source_pool_, &element_oid, nullptr, 0,
                                            &version_oid, 1, stored.container.c_str(), &fstat, sizeof container,
                                            container, &result),
              TBS_ST_OK);
    EXPECT_EQ(result, TSOP_RESULT_UNCHANGED);
    EXPECT_STREQ(container, "");
    EXPECT_TRUE(manager_runs().empty());
}

TEST_F(VerStore, AFailingManagerLeavesNoTemporaryContainerOrFile) {
    struct Case {
        const char *control;
        tbs_status_t status;
        const char *message;
    };
    // Maps manager exit codes to outcomes. Exit 1 gives TBS_ST_FAILED with a message naming the
    // manager and the operation. Exit 2 gives TBS_ST_RETRY; its empty message always matches,
    // because find("") returns 0. Exits 0 and 101 give TBS_ST_FAILED with "Unexpected value".
    const Case cases[] = {
        {"create_version exit 1\n", TBS_ST_FAILED,
         "Type manager \"text_file_delta\" failed create_version operation."},
        {"create_version exit 2\n", TBS_ST_RETRY, ""},
        {"create_version exit 0\n", TBS_ST_FAILED, "Unexpected value (0) returned by type manager"},
        {"create_version exit 101\n", TBS_ST_FAILED, "Unexpected value (101)"},
    };
    Element element = make_element(kWkTextFileType, "fail.c");
    add_version(element);
    const Stored first = store_and_record(element, "");
    add_version(element);
    // Every case reuses the same version after the previous failure. Each case must return no
    // container status and no container name, leave no "tmp_" file in the source pool, and leave
    // tmpdir_ empty.
    for (const Case &c : cases) {
        manager_control(c.control);
        hvtest::Messages messages;
        const Stored stored = store(element, "new data\n");
        EXPECT_EQ(stored.status, c.status) << c.control;
        EXPECT_EQ(stored.cont_status, 0);
        EXPECT_EQ(stored.container, "");
        EXPECT_NE(messages.err.find(c.message), std::string::npos) << messages.err;
        EXPECT_TRUE(files_named(pool_dir(source_pool_), "tmp_").empty()) << c.control;
        EXPECT_TRUE(files_named(tmpdir_, "").empty()) << c.control;
    }
    // With the control cleared the manager behaves normally. The successful store shows that none
    // of the failures left the element unable to take the version.
    manager_control("");
    EXPECT_EQ(store(element, "new data\n").status, TBS_ST_OK) << "the element still takes the version";
}

// The normal store refuses data identical to the predecessor's. tsop_create_version, called
// directly with a 1 after the fstat argument, keeps the data instead and reports TSOP_RESULT_KEPT.
TEST_F(VerStore, DataEqualToThePredecessorsIsTakenOnlyWhenAllowed) {
    Element element = make_element(kWkTextFileType, "same.c");
    add_version(element);
    store_and_record(element, "");
    add_version(element);
    // Version 1 stores "same\n", so the third version's identical data has a predecessor to match.
    store_and_record(element, "same\n");
    add_version(element);
    hvtest::Messages messages;
    // The refusal must also leave no temporary container behind in the source pool.
    EXPECT_EQ(store(element, "same\n").status, TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("won't create version with data identical"), std::string::npos) << messages.err;
    EXPECT_TRUE(files_named(pool_dir(source_pool_), "tmp_").empty());

    const tbs_oid_t element_oid = oid(element.element);
    const tbs_oid_t branch_oid = oid(element.main);
    const tbs_oid_t version_oid = oid(element.versions[2]);
    const tbs_oid_t pred_oid = oid(element.versions[1]);
    char pred_container[POOL_PNAME_SIZE] = "";
    ASSERT_EQ(ver_get_container_pname(vobh_, element.versions[1], 1, sizeof pred_container, pred_container), TBS_ST_OK);
    // data_file puts "same\n" in a file, and its path is passed as the new version's data.
    const std::string data = data_file("same\n");
    tbs_fstat_full_t fstat{};
    const tbs_fstat_db_t own = own_fstat();
    // tsop_create_version takes the full fstat form, so the fixture's database fstat is converted
    // first.
    tbs_fstat_cvt_to_full(&own, &fstat);
    char container[POOL_PNAME_SIZE] = "";
    int result = 0;
    // Version number 2 follows version 1 on the main branch, and the predecessor's container is
    // passed by name. KEPT comes back with an empty container name, so no new container exists.
    ASSERT_EQ(tsop_create_version(vobh_, element.eltype, source_pool_, 0, 0, &element_oid, &branch_oid, &version_oid, 2,
                                  &branch_oid, &pred_oid, 1, pred_container, data.c_str(), &fstat, 1,
                                  sizeof container, container, &result),
              TBS_ST_OK);
    EXPECT_EQ(result, TSOP_RESULT_KEPT);
    EXPECT_STREQ(container, "");
    EXPECT_TRUE(files_named(pool_dir(source_pool_), "tmp_").empty());
}

// Shows what ver_upd_cont_del_old does for each container status. VER_CONT_UNCHANGED removes the
// old container. VER_CONT_REPLACED swaps the old container for the new one. NEW and SHARED make no
// server call. An empty old name does nothing. An unknown status, or a replacement with no new
// name, fails and leaves the file.
TEST_F(VerStore, TheOldContainerIsDeletedOrReplacedByTheContainerStatus) {
    const std::string pool = pool_dir(source_pool_);
    std::filesystem::create_directories(pool + "/1/2");
    // Each file holds its own name as content, so reading "new" later shows which file survived.
    const auto make = [&](const char *name) { std::ofstream(pool + "/1/2/" + name) << name; };
    make("old");
    // Resets the counts: one remove plus one replace must add up to the total of 2 checked below.
    control().reset_calls();
    EXPECT_EQ(ver_upd_cont_del_old(vobh_, source_pool_, "1\\2\\old", VER_CONT_UNCHANGED, ""), TBS_ST_OK);
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_remove_container), 1u);
    EXPECT_FALSE(std::filesystem::exists(pool + "/1/2/old"));

    make("old");
    make("new");
    EXPECT_EQ(ver_upd_cont_del_old(vobh_, source_pool_, "1\\2\\old", VER_CONT_REPLACED, "1\\2\\new"), TBS_ST_OK);
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_replace_container), 1u);
    EXPECT_FALSE(std::filesystem::exists(pool + "/1/2/old"));
    EXPECT_EQ(read(pool + "/1/2/new"), "new");

    // Neither status calls the server. The total below still counts only the earlier remove and
    // replace.
    for (const int nothing : {VER_CONT_NEW, VER_CONT_SHARED}) {
        EXPECT_EQ(ver_upd_cont_del_old(vobh_, source_pool_, "1\\2\\new", nothing, "1\\2\\new"), TBS_ST_OK);
    }
    EXPECT_EQ(ver_upd_cont_del_old(vobh_, source_pool_, "", VER_CONT_REPLACED, ""), TBS_ST_OK) << "no old container";
    EXPECT_TRUE(std::filesystem::exists(pool + "/1/2/new"));
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_remove_container) + vobsvr_calls(VOBSVR_PROC_replace_container), 2u);

    hvtest::Messages messages;
    // Status 7 matches no known case; the call fails with a message that names the value.
    EXPECT_EQ(ver_upd_cont_del_old(vobh_, source_pool_, "1\\2\\new", 7, ""), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Unrecognized container status returned by version manager: 7."), std::string::npos)
        << messages.err;
    EXPECT_EQ(ver_upd_cont_del_old(vobh_, source_pool_, "1\\2\\new", VER_CONT_REPLACED, ""), TBS_ST_FAILED)
        << "a replacement without a new container";
    EXPECT_TRUE(std::filesystem::exists(pool + "/1/2/new"));
}

TEST_F(VerStore, ContainerRecordsByStatus) {
    Element element = make_element(kWkFileType, "records.bin");
    const tbs_dbid_t v0 = add_version(element);
    const tbs_dbid_t v1 = add_version(element);
    const tbs_dbid_t v2 = add_version(element);
    // Returns the container name, or the failing status in angle brackets, so a missing record
    // shows up as text in the comparison.
    const auto container_of = [&](tbs_dbid_t version) {
        char name[POOL_PNAME_SIZE] = "";
        const tbs_status_t status = ver_get_container_pname(vobh_, version, 1, sizeof name, name);
        return status == TBS_ST_OK ? std::string(name) : "<" + std::to_string(status) + ">";
    };
    EXPECT_EQ(ver_store_data_write(vobh_, v0, "a\\b\\c0", 0, VER_CONT_REPLACED), TBS_ST_OK) << "as status 2";
    EXPECT_EQ(container_of(v0), "a\\b\\c0");
    // VER_CONT_SHARED with an empty name makes v1 use v0's container record.
    EXPECT_EQ(ver_store_data_write(vobh_, v1, "", v0, VER_CONT_SHARED), TBS_ST_OK);
    EXPECT_EQ(container_of(v1), "a\\b\\c0");
    // Replacing with v0 as data predecessor renames the one record shared by v0 and v1, so all
    // three versions now report "c2".
    EXPECT_EQ(ver_store_data_write(vobh_, v2, "a\\b\\c2", v0, VER_CONT_REPLACED), TBS_ST_OK);
    EXPECT_EQ(container_of(v0), "a\\b\\c2") << "the shared container renamed";
    EXPECT_EQ(container_of(v1), "a\\b\\c2");
    // With VER_CONT_UNCHANGED the given name is ignored and the record stays "c2".
    EXPECT_EQ(ver_store_data_write(vobh_, v2, "ignored", 0, VER_CONT_UNCHANGED), TBS_ST_OK);
    EXPECT_EQ(container_of(v2), "a\\b\\c2");

    // Both outputs are pre-filled with 1 to show the call overwrites them. For v2, which has data,
    // the data predecessor is v2 itself.
    tbs_dbid_t data_pred = 1;
    tbs_dbid_t container = 1;
    ASSERT_EQ(ver_get_data_pred_ver(vobh_, v2, &data_pred, &container), TBS_ST_OK);
    EXPECT_EQ(data_pred, v2);
    const tbs_dbid_t v3 = add_version(element);
    // v3 has no data, so the lookup walks back to v2 and returns its container id, which must be
    // nonzero.
    ASSERT_EQ(ver_get_data_pred_ver(vobh_, v3, &data_pred, &container), TBS_ST_OK);
    EXPECT_EQ(data_pred, v2) << "the nearest predecessor with data";
    EXPECT_NE(container, 0u);
    // ver_del_data_write renames a record by its container id, so v2 now reads "c3".
    ASSERT_EQ(ver_del_data_write(vobh_, container, "a\\b\\c3", VER_CONT_REPLACED), TBS_ST_OK);
    EXPECT_EQ(container_of(v2), "a\\b\\c3");

    hvtest::Messages messages;
    // ver_del_data_write accepts VER_CONT_REPLACED but rejects VER_CONT_NEW, with the status value
    // in the message.
    EXPECT_EQ(ver_del_data_write(vobh_, container, "x", VER_CONT_NEW), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Unrecognized container status returned by version manager: 2."), std::string::npos);
    // SHARED with data predecessor 0 has no container to share, and status 9 is unknown. Both
    // fail, and v3 still has no container, as the bracketed status shows.
    EXPECT_EQ(ver_store_data_write(vobh_, v3, "x", 0, VER_CONT_SHARED), TBS_ST_FAILED) << "no other version";
    EXPECT_EQ(ver_store_data_write(vobh_, v3, "x", 0, 9), TBS_ST_FAILED);
    EXPECT_EQ(container_of(v3), "<1002>");
    // The failing writes must not leave a transaction open.
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

// Deletes versions 1 and 3 of five. The manager rewrites the shared container, and the remaining
// versions must still construct from the new one.
TEST_F(VerStore, DeletingVersionsRewritesTheContainerAndTheOthersStillConstruct) {
    Element element = make_element(kWkTextFileType, "five.c");
    add_version(element);
    store_and_record(element, "");
    // Versions 1 to 4 hold "version N\n" and version 0 stays empty; the check below relies on this
    // pairing.
    for (int number = 1; number < 5; ++number) {
        add_version(element);
        store_and_record(element, "version " + std::to_string(number) + "\n");
    }
    char current[POOL_PNAME_SIZE] = "";
    // The latest version's container is the one all versions share before the deletion.
    ASSERT_EQ(ver_get_container_pname(vobh_, element.versions[4], 1, sizeof current, current), TBS_ST_OK);
    const tbs_oid_t element_oid = oid(element.element);
    const tbs_oid_t deleted[] = {oid(element.versions[1]), oid(element.versions[3])};
    tbs_fstat_db_t fstat = own_fstat();
    char container[POOL_PNAME_SIZE] = "";
    int result = 0;
    // No branches (nullptr, 0) and two versions are deleted, and the manager rewrites the
    // container. The new name is prefixed by the element's buckets, "0-" and the first deleted
    // version's oid.
    ASSERT_EQ(tsop_delete_branches_versions(vobh_, element.eltype, source_pool_, &element_oid, nullptr, 0, deleted, 2,
                                            current, &fstat, sizeof container, container, &result),
              TBS_ST_OK);
    EXPECT_EQ(result, TSOP_RESULT_REPLACED);
    EXPECT_EQ(std::string(container).rfind(buckets(element_oid) + "0-" + dstr(deleted[0]) + "-", 0), 0u) << container;
    EXPECT_EQ(manager_runs().back(), "delete_branches_versions");

    const std::string directory = pool_dir(source_pool_);
    const std::string target = tmpdir_ + "/constructed";
    for (int number : {0, 2, 4}) {
        // source_is_cleartext is set to 1 beforehand, so the check below shows the call clears it
        // to 0 for every surviving version.
        const tbs_oid_t version_oid = oid(element.versions[static_cast<size_t>(number)]);
        int source_is_cleartext = 1;
        ASSERT_EQ(tsop_construct_ver_invoke("text_file_delta", directory.c_str(), container, target.c_str(), "",
                                            &version_oid, &source_is_cleartext),
                  TBS_ST_OK)
            << number;
        EXPECT_EQ(source_is_cleartext, 0);
        EXPECT_EQ(read(target), number == 0 ? "" : "version " + std::to_string(number) + "\n");
    }
    hvtest::Messages messages;
    int source_is_cleartext = 0;
    // Version 3 was deleted, so constructing it from the new container fails in construct_version.
    EXPECT_EQ(tsop_construct_ver_invoke("text_file_delta", directory.c_str(), container, target.c_str(), "",
                                        &deleted[1], &source_is_cleartext),
              TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("failed construct_version operation"), std::string::npos) << messages.err;
    // An empty list of both branches and versions fails, because there is nothing to delete.
    EXPECT_EQ(tsop_delete_branches_versions(vobh_, element.eltype, source_pool_, &element_oid, nullptr, 0, nullptr, 0,
                                            current, &fstat, sizeof container, container, &result),
              TBS_ST_FAILED)
        << "nothing to delete";
}

// While a read transaction is open, both cleartext preparation and temporary cleartext container
// creation fail without running the manager. The transaction is then ended by the test itself.
TEST_F(VerStore, ManagerOperationsRefuseAnOpenTransaction) {
    Element element = make_element(kWkTextFileType, "busy.c");
    add_version(element);
    store_and_record(element, "");
    db_db_h_t token = nullptr;
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
    hvtest::Messages messages;
    char data[POOL_PNAME_SIZE] = "";
    const tbs_oid_t version_oid = oid(element.versions[0]);
    tbs_fstat_db_t fstat = own_fstat();
    int use_source = 0;
    char manager[256] = "";
    EXPECT_EQ(tsop_construct_ver_prep(vobh_, element.eltype, cltxt_pool_, &version_oid, &fstat, &use_source,
                                      sizeof manager, manager, sizeof data, data),
              TBS_ST_FAILED);
    EXPECT_EQ(pool_create_tmp_cltxt_container(vobh_, cltxt_pool_, &version_oid, &fstat, sizeof data, data),
              TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("while transaction in progress"), std::string::npos) << messages.err;
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    // Only the manager run from creating the element is recorded; the refused calls ran nothing.
    EXPECT_TRUE(manager_runs().size() == 1) << "only create_element ran";
}

// Branch version 0 stores no data of its own and takes its data from v1 on the main branch. Both
// the text manager and the whole copy manager are checked.
TEST_F(VerStore, VersionZeroOfABranchTakesItsPredecessorsData) {
    for (const int wk_type : {kWkTextFileType, kWkFileType}) {
        Element element = make_element(wk_type, "branched");
        add_version(element);
        store_and_record(element, "");
        const tbs_dbid_t v1 = add_version(element);
        store_and_record(element, "shared text\n");
        const tbs_dbid_t dev =
            create(VOB_MTYPE_BRANCH, "", create(VOB_MTYPE_BRANCH_TYPE, wk_type == kWkFileType ? "dev_wc" : "dev"));
        // Sprouts the branch at v1 and gives it a version numbered 0. This makes v1 the
        // predecessor passed to store_version below.
        write([&](db_db_h_t dbh) { return db_ver_sprout_branch(dbh, v1, dev); });
        const tbs_dbid_t dev0 = create(VOB_MTYPE_VERSION);
        write([&](db_db_h_t dbh) { return db_branch_add_ver(dbh, dev, dev0, nullptr); });
        write([&](db_db_h_t dbh) { return db_ver_set_ver_num(dbh, dev0, 0); });

        control().reset_calls();
        const Stored stored = store_version(element, dev0, dev, 0, v1, "");
        ASSERT_EQ(stored.status, TBS_ST_OK);
        EXPECT_EQ(stored.data_pred, v1);
        ASSERT_EQ(ver_store_data_write(vobh_, dev0, stored.container.c_str(), stored.data_pred, stored.cont_status),
                  TBS_ST_OK);
        char data[POOL_PNAME_SIZE] = "";
        ASSERT_EQ(ver_get_data(vobh_, dev0, 0, sizeof data, data), TBS_ST_OK);
        // Whatever the container status, reading dev0 must give v1's text.
        EXPECT_EQ(read(data), "shared text\n");
        if (wk_type == kWkFileType) {
            // The whole copy manager shares v1's container outright, with no new name and no
            // temporary container. The text manager instead writes a new container named after
            // dev0.
            EXPECT_EQ(stored.cont_status, VER_CONT_SHARED) << "the predecessor's container serves";
            EXPECT_EQ(stored.container, "");
            EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_create_container), 0u) << "no temporary container";
        } else {
            EXPECT_EQ(stored.cont_status, VER_CONT_NEW);
            EXPECT_EQ(stored.container.rfind(buckets(oid(element.element)) + "0-" + dstr(oid(dev0)) + "-", 0), 0u)
                << stored.container;
        }
    }
}

// A version with no data gives TBS_ST_NOT_FOUND from each lookup, and the buffer pre-filled with
// "x" is emptied.
TEST_F(VerStore, VersionsWithoutDataAndBadArguments) {
    Element element = make_element(kWkTextFileType, "empty.c");
    const tbs_dbid_t v0 = add_version(element);
    char buffer[POOL_PNAME_SIZE] = "x";
    EXPECT_EQ(ver_get_data(vobh_, v0, 0, sizeof buffer, buffer), TBS_ST_NOT_FOUND);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(ver_get_container_pname(vobh_, v0, 0, sizeof buffer, buffer), TBS_ST_NOT_FOUND);
    EXPECT_EQ(ver_get_data_pname(vobh_, v0, nullptr, 0, 1, sizeof buffer, buffer), TBS_ST_NOT_FOUND);
    hvtest::Messages messages;
    // A null buffer of size 0 is rejected as an invalid argument.
    EXPECT_EQ(ver_get_data_pname_ext(vobh_, v0, nullptr, 0, 0, nullptr, 0, nullptr), TBS_ST_INVALID_ARG);
    tbs_oid_t version_oid{};
    tbs_oid_t branch_oid{};
    vob_ver_num_t number = 7;
    // The container update lookup fails for a version with no container. None of these calls opens
    // a transaction or runs a manager.
    EXPECT_EQ(ver_get_cont_upd_info(vobh_, v0, 0, &version_oid, &number, &branch_oid, sizeof buffer, buffer),
              TBS_ST_FAILED);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    EXPECT_TRUE(manager_runs().empty());
}

// Data larger than 2 GiB is refused with TBS_ST_TOO_LARGE by the normal store, and a manager
// without large version support fails create_version64. No temporary container may be left in
// either case.
TEST_F(VerStore, DataPastTwoGigabytesNeedsAManagerForLargeVersions) {
    Element element = make_element(kWkTextFileType, "large.c");
    add_version(element);
    store_and_record(element, "");
    add_version(element);
    const std::string large = standins().home() + "/large";
    std::ofstream(large).close();
    // 3ull << 30 is 3,221,225,472 bytes, past 2^31 = 2,147,483,648.
    std::filesystem::resize_file(large, 3ull << 30);  // sparse

    const tbs_oid_t version_oid = oid(element.versions[1]);
    const tbs_oid_t element_oid = oid(element.element);
    const tbs_oid_t branch_oid = oid(element.main);
    const tbs_oid_t pred_oid = oid(element.versions[0]);
    tbs_fstat_db_t fstat = own_fstat();
    tbs_dbid_t data_pred = 0;
    char pred_container[POOL_PNAME_SIZE] = "";
    char container[POOL_PNAME_SIZE] = "";
    int cont_status = 0;
    hvtest::Messages messages;
    EXPECT_EQ(ver_store_data_upd_cont(vobh_, &version_oid, &element_oid, &branch_oid, element.eltype, source_pool_, 1,
                                      element.versions[0], large.c_str(), 0, 0, &fstat, 0, &data_pred,
                                      sizeof pred_container, pred_container, sizeof container, container,
                                      &cont_status),
              TBS_ST_TOO_LARGE);
    EXPECT_NE(messages.err.find("must support large file versions"), std::string::npos) << messages.err;

    ASSERT_EQ(ver_get_container_pname(vobh_, element.versions[0], 1, sizeof pred_container, pred_container), TBS_ST_OK);
    tbs_fstat_full_t full{};
    tbs_fstat_cvt_to_full(&fstat, &full);
    int result = 0;
    // The direct call goes to the manager's 64-bit operation, which fails here. Only the
    // create_element run is recorded afterwards.
    EXPECT_EQ(tsop_create_version(vobh_, element.eltype, source_pool_, 0, 0, &element_oid, &branch_oid, &version_oid, 1,
                                  &branch_oid, &pred_oid, 0, pred_container, large.c_str(), &full, 0, sizeof container,
                                  container, &result),
              TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("failed create_version64 operation"), std::string::npos) << messages.err;
    EXPECT_TRUE(files_named(pool_dir(source_pool_), "tmp_").empty());
    EXPECT_EQ(manager_runs().size(), 1u) << "only create_element ran";
}

}  // namespace

namespace {

using VerCltxt = VerDataTest;

// Mode 1 is formatted from the plain cleartext, which is made by a single construction. Both
// cleartexts are kept for later reads. A mode on binary data returns the plain data.
TEST_F(VerCltxt, ATextModeIsFormattedFromThePlainCleartextMadeOnce) {
    Element element = make_element(kWkTextFileType, "modes.c");
    add_version(element);
    store_and_record(element, "");
    const tbs_dbid_t v1 = add_version(element);
    store_and_record(element, "x\r\nline\n");
    const size_t runs = manager_runs().size();
    char data[POOL_PNAME_SIZE] = "";
    ASSERT_EQ(ver_get_data_text_mode(vobh_, v1, 0, 1, sizeof data, data), TBS_ST_OK);
    // Mode 1 puts CR before each LF: "x\r\nline\n" becomes "x\r\r\nline\r\n". The CR already in
    // the data is kept and gains another CR before its LF.
    EXPECT_EQ(read(data), "x\r\r\nline\r\n");
    EXPECT_NE(std::string(data).find(".msdos"), std::string::npos) << data;
    EXPECT_EQ(manager_runs().size(), runs + 1) << "one construction, of the plain cleartext";

    char again[POOL_PNAME_SIZE] = "";
    // The second mode read returns the same name, and reading the plain cleartext runs nothing
    // more.
    ASSERT_EQ(ver_get_data_text_mode(vobh_, v1, 0, 1, sizeof again, again), TBS_ST_OK);
    EXPECT_STREQ(again, data);
    char plain[POOL_PNAME_SIZE] = "";
    ASSERT_EQ(ver_get_data(vobh_, v1, 0, sizeof plain, plain), TBS_ST_OK);
    EXPECT_EQ(read(plain), "x\r\nline\n");
    EXPECT_EQ(manager_runs().size(), runs + 1) << "both cleartexts were kept";
    EXPECT_TRUE(files_named(pool_dir(cltxt_pool_), "tmp_").empty());

    char relative[POOL_PNAME_SIZE] = "";
    int exists = 0;
    // With mode 1 the lookup finds the existing cleartext (exists 1) under the same leaf name.
    // Mode 2 was never formatted, so it reports exists 0 and an empty name.
    ASSERT_EQ(ver_construct_cltxt_pname(vobh_, v1, nullptr, 0, 1, sizeof relative, relative, &exists), TBS_ST_OK);
    EXPECT_EQ(exists, 1);
    const auto leaf = [](const std::string &path) { return path.substr(path.find_last_of("\\/") + 1); };
    EXPECT_EQ(leaf(relative), leaf(data));
    ASSERT_EQ(ver_construct_cltxt_pname(vobh_, v1, nullptr, 0, 2, sizeof relative, relative, &exists), TBS_ST_OK);
    EXPECT_EQ(exists, 0) << "mode 2 was never made";
    EXPECT_STREQ(relative, "");

    // Binary data is never converted: a mode on a non-text element gives its plain data.
    Element binary = make_element(kWkFileType, "picture.bin");
    add_version(binary);
    store_and_record(binary, "");
    const tbs_dbid_t b1 = add_version(binary);
    store_and_record(binary, "a\nb\n");
    // Mode 3 on the whole copy element gives exactly the name of its plain data.
    ASSERT_EQ(ver_get_data_text_mode(vobh_, b1, 1, 3, sizeof data, data), TBS_ST_OK);
    ASSERT_EQ(ver_get_data(vobh_, b1, 1, sizeof plain, plain), TBS_ST_OK);
    EXPECT_STREQ(data, plain);
}

TEST_F(VerCltxt, FormattingConvertsLineEndsByMode) {
    struct Case {
        tbs_text_mode_t mode;
        std::string stored;
        std::string shown;
    };
    // Traces of each mode. Mode 0 is unchanged. Mode 1 turns LF into CR-LF. Mode 2 turns LF into
    // CR, so "a\nb\n" becomes "a\rb\r". Mode 3 drops only a CR directly before an LF, so
    // "\r\rx\r\n" becomes "\r\rx\n" and a lone trailing CR stays. Empty input stays empty.
    const Case cases[] = {
        {0, "a\r\nb\n", "a\r\nb\n"},       {1, "x\r\n", "x\r\r\n"},    {1, "a\nb", "a\r\nb"},
        {2, "a\nb\n", "a\rb\r"},           {3, "a\r\nb\r", "a\nb\r"}, {3, "\r\rx\r\n", "\r\rx\n"},
        {3, "", ""},
    };
    const std::string out = tmpdir_ + "/formatted";
    for (const Case &c : cases) {
        ver_cltxt_prep_t record{};
        // "kept" survives each successful formatting, but a formatting that fails clears the name.
        std::strcpy(record.cltxt_name, "kept");
        ASSERT_EQ(ver_format_cltxt("/nowhere", data_file(c.stored).c_str(), out.c_str(), c.mode, &record), TBS_ST_OK);
        EXPECT_EQ(read(out), c.shown) << c.mode << " " << c.stored;
        EXPECT_STREQ(record.cltxt_name, "kept");
    }
    ver_cltxt_prep_t record{};
    std::strcpy(record.cltxt_name, "kept");
    // A missing input file gives TBS_ST_NOT_FOUND and empties cltxt_name.
    EXPECT_EQ(ver_format_cltxt("/nowhere", (tmpdir_ + "/missing").c_str(), out.c_str(), 1, &record),
              TBS_ST_NOT_FOUND);
    EXPECT_STREQ(record.cltxt_name, "") << "a failed formatting keeps no cleartext";
}

TEST_F(VerCltxt, AFailingManagerLeavesNoCleartextOrTemporaryFile) {
    Element element = make_element(kWkTextFileType, "fails.c");
    add_version(element);
    store_and_record(element, "");
    const tbs_dbid_t v1 = add_version(element);
    store_and_record(element, "text\n");
    struct Case {
        const char *control;
        tbs_status_t status;
        const char *message;
    };
    const Case cases[] = {
        {"construct_version exit 2\n", TBS_ST_RETRY, ""},
        {"construct_version exit 1\n", TBS_ST_FAILED,
         "Type manager \"text_file_delta\" failed construct_version operation."},
    };
    // Each failing exit code is tried for plain mode 0 and for mode 1. Each try must clear the
    // returned name and leave no cleartext named after v1. It must also leave no "tmp_" container,
    // nothing in tmpdir_ and no open transaction.
    for (const Case &c : cases) {
        for (const tbs_text_mode_t mode : {0, 1}) {
            manager_control(c.control);
            hvtest::Messages messages;
            char data[POOL_PNAME_SIZE] = "x";
            EXPECT_EQ(ver_get_data_text_mode(vobh_, v1, 0, mode, sizeof data, data), c.status) << c.control;
            EXPECT_STREQ(data, "");
            EXPECT_NE(messages.err.find(c.message), std::string::npos) << messages.err;
            EXPECT_TRUE(files_named(pool_dir(cltxt_pool_), dstr(oid(v1))).empty()) << c.control << mode;
            EXPECT_TRUE(files_named(pool_dir(cltxt_pool_), "tmp_").empty()) << c.control << mode;
            EXPECT_TRUE(files_named(tmpdir_, "").empty()) << c.control << mode;
            EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
        }
    }
    // With the control cleared, the same mode read succeeds, so the failures left nothing in the
    // way.
    manager_control("");
    char data[POOL_PNAME_SIZE] = "";
    EXPECT_EQ(ver_get_data_text_mode(vobh_, v1, 0, 1, sizeof data, data), TBS_ST_OK);
}

TEST_F(VerCltxt, AContainerNameLeavingItsPoolIsRefused) {
    Element element = make_element(kWkFileType, "escape.bin");
    const tbs_dbid_t v0 = add_version(element);
    // Container names that climb out of the pool or are rooted: parent steps with either
    // separator, an absolute path, and a leading backslash.
    for (const char *name : {"..\\x", "a/../../x", "/etc/passwd", "\\x"}) {
        tbs_dbid_t container = 0;
        // Each name is written straight into the database as v0's container, bypassing the store
        // path.
        write([&](db_db_h_t dbh) { return db_container_create(dbh, name, &container); });
        write([&](db_db_h_t dbh) { return db_ver_set_container(dbh, v0, container); });
        hvtest::Messages messages;
        char buffer[POOL_PNAME_SIZE] = "x";
        // Every lookup, in either name form and through the data calls, fails and empties the
        // buffer.
        EXPECT_EQ(ver_get_container_pname(vobh_, v0, 0, sizeof buffer, buffer), TBS_ST_FAILED) << name;
        EXPECT_EQ(ver_get_container_pname(vobh_, v0, 1, sizeof buffer, buffer), TBS_ST_FAILED) << name;
        EXPECT_EQ(ver_get_data(vobh_, v0, 0, sizeof buffer, buffer), TBS_ST_FAILED) << name;
        EXPECT_EQ(ver_get_data_pname(vobh_, v0, nullptr, 0, 0, sizeof buffer, buffer), TBS_ST_FAILED) << name;
        EXPECT_STREQ(buffer, "");
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    }
}

}  // namespace

namespace {

// If the server refuses to remove or replace the old container, the call still returns TBS_ST_OK.
// It reports an error naming the old container, and the old file stays.
TEST_F(VerStore, ARefusedCleanupOfTheOldContainerIsOnlyAWarning) {
    const std::string pool = pool_dir(source_pool_);
    std::filesystem::create_directories(pool + "/1/2");
    std::ofstream(pool + "/1/2/old") << "old";
    std::ofstream(pool + "/1/2/new") << "new";
    for (const u_int procedure : {VOBSVR_PROC_remove_container, VOBSVR_PROC_replace_container}) {
        control().inject(standin::Fault::status(VOBSVR_PROGRAM, procedure, TBS_ST_NO_PERMISSION, 1));
        hvtest::Messages messages;
        // remove_container is reached through VER_CONT_UNCHANGED and replace_container through
        // VER_CONT_REPLACED, matching the injected procedure.
        const int cont_status = procedure == VOBSVR_PROC_remove_container ? VER_CONT_UNCHANGED : VER_CONT_REPLACED;
        EXPECT_EQ(ver_upd_cont_del_old(vobh_, source_pool_, "1\\2\\old", cont_status, "1\\2\\new"), TBS_ST_OK)
            << "the change is committed";
        EXPECT_NE(messages.err.find("\"1\\2\\old\""), std::string::npos) << messages.err;
        EXPECT_TRUE(std::filesystem::exists(pool + "/1/2/old"));
    }
}

}  // namespace

namespace {

TEST_F(VerCltxt, AnnotationRunsTheManagerOnlyForAVersionWithData) {
    Element element = make_element(kWkTextFileType, "notes.c");
    const tbs_dbid_t v0 = add_version(element);
    const std::string output = tmpdir_ + "/annotated";
    {
        hvtest::Messages messages;
        // With no data, annotation fails with "Version has no data." before any manager runs.
        EXPECT_EQ(ver_get_annotated_data(vobh_, v0, 0, output.c_str()), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("Version has no data."), std::string::npos) << messages.err;
        EXPECT_TRUE(manager_runs().empty());
    }
    store_and_record(element, "");
    const tbs_dbid_t v1 = add_version(element);
    store_and_record(element, "first\nsecond\n");
    ASSERT_EQ(vob_ver_get_annotated_data(vobh_, v1, 0, output.c_str()), TBS_ST_OK);
    // Each annotated line of v1 carries the prefix "1: " ahead of its text.
    EXPECT_EQ(read(output), "1: first\n1: second\n");

    char source[POOL_PNAME_SIZE] = "";
    char container[POOL_PNAME_SIZE] = "";
    // The relative source name is the container name under "s\sdft\".
    ASSERT_EQ(vob_ver_get_source_pname(vobh_, v1, 0, POOL_PNAME_RELATIVE, sizeof source, source), TBS_ST_OK);
    ASSERT_EQ(ver_get_container_pname(vobh_, v1, 1, sizeof container, container), TBS_ST_OK);
    EXPECT_EQ(source, "s\\sdft\\" + std::string(container));
    // After its empty data is stored, v0 also has a source name.
    EXPECT_EQ(ver_get_source_pname(vobh_, v0, 0, POOL_PNAME_RELATIVE, sizeof source, source), TBS_ST_OK);
}

}  // namespace

namespace {

// The manager is set to fail with exit 101, so the successful reads show it never ran. Both the
// relative and the full path name the source container, and no cleartext file is made.
TEST_F(VerCltxt, WhenTheSourceIsTheCleartextNoCleartextContainerIsMade) {
    Element element = make_element(kWkTextFileType, "as_is.c");
    add_version(element);
    store_and_record(element, "");
    const tbs_dbid_t v1 = add_version(element);
    store_and_record(element, "kept as it is\n");
    char container[POOL_PNAME_SIZE] = "";
    ASSERT_EQ(ver_get_container_pname(vobh_, v1, 1, sizeof container, container), TBS_ST_OK);
    manager_control("construct_version exit 101\n");
    char data[POOL_PNAME_SIZE] = "";
    ASSERT_EQ(ver_get_data(vobh_, v1, 1, sizeof data, data), TBS_ST_OK);
    EXPECT_EQ(data, "s\\sdft\\" + std::string(container));
    ASSERT_EQ(ver_get_data(vobh_, v1, 0, sizeof data, data), TBS_ST_OK);
    EXPECT_EQ(read(data), read(pool_dir(source_pool_) + "/" + container)) << "the full form: " << data;
    // The full form is an absolute path, whereas the mode 1 form above is pool-relative.
    EXPECT_EQ(data[0], '/') << data;
    EXPECT_TRUE(files_named(pool_dir(cltxt_pool_), dstr(oid(v1))).empty());
    EXPECT_TRUE(files_named(pool_dir(cltxt_pool_), "tmp_").empty());
}

// Two constructions of one cleartext that overlap: each in its own temporary container, the
// second to finish finds the name taken and still succeeds.
TEST_F(VerCltxt, TwoOverlappingConstructionsLeaveOneContainer) {
    // Both preparations run before either construction, so each gets its own temporary container.
    // The second to finish finds the name already taken, yet both return the same name and only
    // one file remains.
    Element element = make_element(kWkTextFileType, "twice.c");
    add_version(element);
    store_and_record(element, "");
    const tbs_dbid_t v1 = add_version(element);
    store_and_record(element, "shared\n");
    const char *stg = nullptr;
    ASSERT_EQ(map_get_stg_pname(vobh_, &stg), TBS_ST_OK);
    ver_cltxt_prep_t records[2];
    char buffer[POOL_PNAME_SIZE] = "x";
    for (ver_cltxt_prep_t &record : records) {
        ASSERT_EQ(vob_ver_construct_cltxt_prep_suf(vobh_, v1, nullptr, 0, 1, nullptr, sizeof buffer, buffer, &record),
                  TBS_ST_OK);
        // An empty buffer means the preparation found no finished cleartext and a construction
        // must run.
        ASSERT_STREQ(buffer, "") << "nothing to find yet";
    }
    EXPECT_STRNE(records[0].tmp_cont_name, records[1].tmp_cont_name);
    std::string results[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(ver_construct_cltxt_invoke(stg, "", "", &records[i]), TBS_ST_OK);
        ASSERT_EQ(vob_ver_construct_cltxt_cleanup(vobh_, &records[i], sizeof buffer, buffer), TBS_ST_OK);
        results[i] = buffer;
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(files_named(pool_dir(cltxt_pool_), dstr(oid(v1))).size(), 1u);
    EXPECT_TRUE(files_named(pool_dir(cltxt_pool_), "tmp_").empty());
    // Stripping the "c\cdft\" prefix leaves the path relative to the cleartext pool directory.
    EXPECT_EQ(read(pool_dir(cltxt_pool_) + "/" + results[0].substr(std::strlen("c\\cdft\\"))), "shared\n");
}

}  // namespace

namespace {

using VerCltxtRemote = vobtest::TsopRemoteTest;

// Through the file server: the source fetched once, both cleartexts sent, no local file left;
// an existing cleartext the server refuses is reprotected once and then read.
TEST_F(VerCltxtRemote, AModeReadMovesItsFilesThroughTheFileServer) {
    // The element's fstat is set from the fixture, so cleartexts made through the file server have
    // ownership to take.
    Element element = make_element(kWkTextFileType, "far.c");
    tbs_fstat_db_t fstat = own_fstat();
    write([&](db_db_h_t dbh) { return db_obj_set_fstat_db(dbh, element.element, &fstat); });
    add_version(element);
    store_and_record(element, "");
    const tbs_dbid_t v1 = add_version(element);
    store_and_record(element, "x\nline\n");
    const size_t runs = manager_runs().size();
    control().reset_calls();
    char data[POOL_PNAME_SIZE] = "";
    // One retrieve fetches the source container. Two stores send the plain cleartext and the mode
    // 1 cleartext. No local temporary file remains, and the returned name is relative to the
    // replica's storage.
    ASSERT_EQ(ver_get_data_text_mode(vobh_, v1, 1, 1, sizeof data, data), TBS_ST_OK);
    EXPECT_EQ(hvfs_calls(HVFS_PROC_retrieve), 1u) << "the source container";
    EXPECT_EQ(hvfs_calls(HVFS_PROC_store), 2u) << "the plain and the mode cleartext";
    EXPECT_EQ(manager_runs().size(), runs + 1);
    EXPECT_EQ(tmp_files(), 0u);
    EXPECT_EQ(read(replica().stg + "/" + data), "x\r\nline\r\n");
    char plain[POOL_PNAME_SIZE] = "";
    ASSERT_EQ(ver_get_data(vobh_, v1, 1, sizeof plain, plain), TBS_ST_OK);
    EXPECT_EQ(read(replica().stg + "/" + plain), "x\nline\n");
    EXPECT_TRUE(files_named(pool_dir(cltxt_pool_), "tmp_").empty());

    control().reset_calls();
    // A refused fstat on the existing cleartext leads to exactly one protect_container call and
    // then a read of it, with no new retrieve and no manager run.
    control().inject(standin::Fault::status(HVFS_PROGRAM_SHARED, HVFS_PROC_get_fstat, TBS_ST_NO_PERMISSION, 1));
    char again[POOL_PNAME_SIZE] = "";
    ASSERT_EQ(ver_get_data_text_mode(vobh_, v1, 1, 1, sizeof again, again), TBS_ST_OK);
    EXPECT_STREQ(again, data);
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_protect_container), 1u);
    EXPECT_EQ(hvfs_calls(HVFS_PROC_retrieve), 0u);
    EXPECT_EQ(manager_runs().size(), runs + 1);

    // A manager that fails leaves no local file or temporary container.
    const tbs_dbid_t v2 = add_version(element);
    store_and_record(element, "more\n");
    manager_control("construct_version exit 1\n");
    // A failing construction leaves no local file, no "tmp_" container and no cleartext named
    // after v2.
    EXPECT_EQ(ver_get_data_text_mode(vobh_, v2, 1, 1, sizeof data, data), TBS_ST_FAILED);
    EXPECT_EQ(tmp_files(), 0u);
    EXPECT_TRUE(files_named(pool_dir(cltxt_pool_), "tmp_").empty());
    EXPECT_TRUE(files_named(pool_dir(cltxt_pool_), dstr(oid(v2))).empty());

    // No local temporary file can be made.
    manager_control("");
    // Pointing TMPDIR at a directory that does not exist makes creating the local temporary file
    // fail. It is set back at once so later reads in the process work.
    setenv("TMPDIR", (tmpdir_ + "/gone").c_str(), 1);
    {
        hvtest::Messages messages;
        EXPECT_EQ(ver_get_data_text_mode(vobh_, v2, 1, 1, sizeof data, data), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("(ver_construct_cltxt) Unable to create temporary file: "), std::string::npos)
            << messages.err;
    }
    setenv("TMPDIR", tmpdir_.c_str(), 1);
    // The failure to make a temporary file also leaves nothing in the cleartext pool.
    EXPECT_TRUE(files_named(pool_dir(cltxt_pool_), "tmp_").empty());
    EXPECT_TRUE(files_named(pool_dir(cltxt_pool_), dstr(oid(v2))).empty());
}

}  // namespace
