// The role-map association of an object and the reprotection of an element's containers
// through the VOB server, now or through a pending list; the view-cache invalidation.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "acc/acc_acl_fixture.h"
#include "fsrvclilib/hvfs.h"
#include "kssvclib/pfm.h"
#include "tbssvclib/tbs_names.h"
#include "vobstorlib/map_hvfs.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/vob_obj_w.h"
#include "dbwirelib/db_policy_procs.h"
#include "hvtest/messages.h"
#include "ob/three_replicas_fixture.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/elem_info.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/vobsvr.h"

namespace {

namespace fs = std::filesystem;

// Gives the element two source files, hello.c.0 and hello.c.1, under the storage's s/sdft/a at
// mode 0644, and records a\hello.c.0 as the container of v0_. The owner is granted the rights to
// read and set role maps.
class ObjReprotect : public vobtest::AclTest {
protected:
    static constexpr tbs_acl_permission_set_t kSetRolemap = 0x20000 | 0x40000;  // get and set rolemap
    tbs_acl_permission_set_t owner_rights() const override { return kSetRolemap; }
    void SetUp() override {
        AclTest::SetUp();
        tbs_dbid_t container = 0;
        write([&](db_db_h_t dbh) { return db_container_create(dbh, "a\\hello.c.0", &container); });
        write([&](db_db_h_t dbh) { return db_ver_set_container(dbh, v0_, container); });
        fs::create_directories(source("a"));
        // Each file holds its own name as content.
        for (const char *leaf : {"hello.c.0", "hello.c.1"}) std::ofstream(source("a/") + leaf) << leaf;
        // The modes are set explicitly, so the umask does not decide the starting 0644.
        reset_modes();
        control().reset_calls();
    }
    void TearDown() override {
        elem_info_free(&info_);
        AclTest::TearDown();
    }
    std::string source(const std::string &relative) const { return replica().stg + "/s/sdft/" + relative; }
    // Only files that exist are reset, since some tests delete a container.
    void reset_modes() {
        for (const char *leaf : {"hello.c.0", "hello.c.1"}) {
            if (fs::exists(source("a/") + leaf)) fs::permissions(source("a/") + leaf, fs::perms(0644));
        }
    }
    // Returns the permission and set-id bits, or 0 when stat fails, so a removed file reads as 0.
    static unsigned mode_of(const std::string &path) {
        struct stat status {};
        return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
    }
    // Loads the element's info on first use and keeps it in info_ until TearDown frees it. A test
    // that changes the element frees info_ first to force a reload.
    elem_info_t *info() {
        if (info_ == nullptr) {
            EXPECT_EQ(elem_get_elem_info(vobh_, element_, 0, &main_, 1, nullptr, 0, 1, &info_), TBS_ST_OK);
        }
        return info_;
    }
    // The element's type "text_file" is kept by a manager of its own, and the element has the
    // predefined cleartext pool; its dbid.
    tbs_dbid_t typed_element_with_cleartext_pool() {
        constexpr int kWkTextFile = 8;
        constexpr int kWkCleartextPool = 16;
        tbs_dbid_t text_file = 0;
        tbs_dbid_t source_pool = 0;
        tbs_dbid_t cleartext_pool = 0;
        EXPECT_EQ(map_get_wk_obj(vobh_, kWkTextFile, &text_file), TBS_ST_OK);
        EXPECT_EQ(map_get_wk_obj(vobh_, kWkSourcePool, &source_pool), TBS_ST_OK);
        EXPECT_EQ(map_get_wk_obj(vobh_, kWkCleartextPool, &cleartext_pool), TBS_ST_OK);
        // Registers text_file as a file-element type with text_file_delta and gives the element
        // that type. It then stores a four-entry pool list with the source pool second and the
        // cleartext pool fourth.
        write([&](db_db_h_t dbh) { return db_type_set_info(dbh, text_file, 0, VOB_MTYPE_FILE_ELEM, "text_file_delta"); });
        write([&](db_db_h_t dbh) { return db_obj_set_type(dbh, element_, text_file); });
        write([&](db_db_h_t dbh) {
            return db_elem_set_info(dbh, element_, std::vector<db_dbid_t>{0, source_pool, 0, cleartext_pool}.data(), 4);
        });
        return cleartext_pool;
    }
    // Sums requests of both kinds, so zero means no container was changed through the server.
    std::uint32_t protect_calls() {
        return vobsvr_calls(VOBSVR_PROC_protect_container) + vobsvr_calls(VOBSVR_PROC_protect_container_list);
    }

    // The element's mode 0640 made read-only for its containers.
    static constexpr unsigned kProtected = 0440;
    // Owned by the fixture; released with elem_info_free.
    elem_info_t *info_ = nullptr;
};

// Without a list the containers change at once, in one list request; a pending list changes
// them only when finalized, and an aborted one never.
TEST_F(ObjReprotect, ContainersTakeTheElementsProtectionNowOrWhenTheListIsFinalized) {
    // kNow passes no pending list. The other two runs pass &pending and end the list by finalizing
    // or aborting it.
    enum class End { kNow, kFinalize, kAbort };
    for (const End end : {End::kNow, End::kFinalize, End::kAbort}) {
        reset_modes();
        control().reset_calls();
        pool_prot_array_t *pending = nullptr;
        ASSERT_EQ(obj_reprotect_containers(vobh_, element_, nullptr, info(), 1, end == End::kNow ? nullptr : &pending),
                  TBS_ST_OK);
        if (end != End::kNow) {
            EXPECT_NE(pending, nullptr);
            // With a pending list nothing is sent yet, and the files keep 0644 until the list is
            // ended.
            EXPECT_EQ(protect_calls(), 0u) << "deferred";
            EXPECT_EQ(mode_of(source("a/hello.c.1")), 0644u);
            EXPECT_EQ(end == End::kFinalize ? obj_containers_finalize(&pending) : obj_containers_abort(&pending),
                      TBS_ST_OK);
            // Finalize and abort both consume the list and reset the pointer to null.
            EXPECT_EQ(pending, nullptr);
        }
        // An aborted list leaves 0644. Otherwise both containers end at 0440 through one list
        // request.
        const unsigned expected = end == End::kAbort ? 0644u : kProtected;
        EXPECT_EQ(mode_of(source("a/hello.c.0")), expected) << static_cast<int>(end);
        EXPECT_EQ(mode_of(source("a/hello.c.1")), expected) << static_cast<int>(end);
        EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_protect_container_list), end == End::kAbort ? 0u : 1u);
    }
}

TEST_F(ObjReprotect, AMissingContainerIsReportedAndTheOthersAreStillProtected) {
    // With hello.c.0 removed, the call reports TBS_ST_NO_SUCH_FILE but still protects hello.c.1.
    // The error names the missing container by its backslash path under the storage.
    fs::remove(source("a/hello.c.0"));
    hvtest::Messages messages;
    EXPECT_EQ(obj_reprotect_containers(vobh_, element_, nullptr, info(), 1, nullptr), TBS_ST_NO_SUCH_FILE);
    EXPECT_EQ(mode_of(source("a/hello.c.1")), kProtected);
    EXPECT_NE(messages.err.find("Unable to change protection on container \"s\\sdft\\a\\hello.c.0\""),
              std::string::npos)
        << messages.err;
}

TEST_F(ObjReprotect, RefusedInsideATransaction) {
    ASSERT_NE(info(), nullptr);
    db_db_h_t token = nullptr;
    // An open read transaction is enough for the refusal.
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
    hvtest::Messages messages;
    EXPECT_EQ(obj_reprotect_containers(vobh_, element_, nullptr, info(), 1, nullptr), TBS_ST_FAILED);
    // The transaction is ended before the checks. The refusal sent no request and left the files
    // at 0644.
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    EXPECT_NE(messages.err.find("while transaction in progress"), std::string::npos) << messages.err;
    EXPECT_EQ(protect_calls(), 0u);
    EXPECT_EQ(mode_of(source("a/hello.c.1")), 0644u);
}

// The cleartext containers of the versions that exist are protected too, unless the caller
// leaves them out.
TEST_F(ObjReprotect, CleartextContainersThatExistAreProtectedUnlessLeftOut) {
    const tbs_dbid_t cleartext_pool = typed_element_with_cleartext_pool();
    tbs_oid_t v1_oid{};
    ASSERT_EQ(map_obj_get_oid(vobh_, v1_, &v1_oid), TBS_ST_OK);
    char relative[POOL_PNAME_SIZE];
    // Asks for v1_'s cleartext name in the cleartext pool with no text-mode extension. The
    // backslashes in the name are turned into slashes under c/cdft.
    ASSERT_EQ(pool_gen_cltxt_container_pname(vobh_, cleartext_pool, &v1_oid, nullptr, sizeof relative, relative),
              TBS_ST_OK);
    std::string cleartext = replica().stg + "/c/cdft/" + relative;
    std::replace(cleartext.begin(), cleartext.end(), '\\', '/');
    fs::create_directories(fs::path(cleartext).parent_path());
    // Runs with no_cleartext 1, then 0. Each round recreates the file at 0644 and frees info_, so
    // the element's info is read again.
    for (const int no_cleartext : {1, 0}) {
        std::ofstream(cleartext) << "text";
        fs::permissions(cleartext, fs::perms(0644));
        elem_info_free(&info_);
        EXPECT_EQ(obj_reprotect_containers(vobh_, element_, nullptr, info(), no_cleartext, nullptr), TBS_ST_OK);
        EXPECT_EQ(mode_of(cleartext), no_cleartext ? 0644u : kProtected) << no_cleartext;
    }
}

TEST_F(ObjReprotect, AssociatingARoleMapReprotectsAFileElement) {
    tbs_dbid_t policy = 0;
    // The role map r1 gets the well-known object 80 as its policy and an empty binding list. The
    // list is freed once the record has been written.
    ASSERT_EQ(map_get_wk_obj(vobh_, 80, &policy), TBS_ST_OK);
    const tbs_dbid_t rolemap = create(VOB_MTYPE_ROLEMAP, "r1");
    tbs_rolemap_acl_h_t bindings = nullptr;
    ASSERT_EQ(tbs_rolemap_acl_set_bindings(&bindings, 0, nullptr), TBS_ST_OK);
    const db_rolemap_info_t record{policy, bindings};
    write([&](db_db_h_t dbh) { return db_rolemap_set_info(dbh, rolemap, &record, nullptr); });
    tbs_rolemap_acl_free(bindings);
    // The element gets its type and pools before the counts are reset.
    typed_element_with_cleartext_pool();
    control().reset_calls();

    // Setting the association makes obj_get_rolemap report r1 and reprotects both sources to 0440.
    // No transaction is left open.
    ASSERT_EQ(obj_set_rolemap(vobh_, element_, rolemap, nullptr, nullptr), TBS_ST_OK);
    tbs_dbid_t governing = 0;
    ASSERT_EQ(obj_get_rolemap(vobh_, element_, 1, 1, 0, &governing), TBS_ST_OK);
    EXPECT_EQ(governing, rolemap);
    EXPECT_EQ(mode_of(source("a/hello.c.0")), kProtected);
    EXPECT_EQ(mode_of(source("a/hello.c.1")), kProtected);
    EXPECT_FALSE(map_db_trans_in_progress(vobh_));

    // Kinds that no role map governs are refused.
    for (const auto &[object, status] : {std::pair{main_, TBS_ST_FAILED}, std::pair{tbs_dbid_t{0}, TBS_ST_INVALID_ARG}}) {
        hvtest::Messages messages;
        EXPECT_EQ(obj_set_rolemap(vobh_, object, rolemap, nullptr, nullptr), status) << object;
    }
    EXPECT_FALSE(map_db_trans_in_progress(vobh_));
}

TEST_F(ObjReprotect, OnlyANamedViewIsInvalidatedAndThatIsNotPossibleYet) {
    // A null or empty tag names no view, and the call succeeds.
    for (const char *tag : {static_cast<const char *>(nullptr), ""}) {
        EXPECT_EQ(obj_inval_obj(vobh_, element_, tag, 130, 1), TBS_ST_OK);
    }
    hvtest::Messages messages;
    // A named view fails with TBS_ST_NOT_APPLICABLE and an error message.
    EXPECT_EQ(obj_inval_obj(vobh_, element_, "my_view", 130, 1), TBS_ST_NOT_APPLICABLE);
    EXPECT_NE(messages.err.find("Trouble invalidating object in vvfs/view caches"), std::string::npos)
        << messages.err;
}

// --- Containers of a protected element ---

// hello.c with the predefined cleartext pool: \main\1 has cleartexts in two modes (plain and
// the first text mode's).
class ObjProtectContainers : public ObjReprotect {
protected:
    void SetUp() override {
        ObjReprotect::SetUp();
        credutl_set_privileged_override(1);
        // The event record is filled field by field with the same values as test_event.
        event_.area = STG_AREA_HEAP;
        event_.login_name = const_cast<char *>("ann");
        event_.group_name = const_cast<char *>("dev");
        event_.full_name = const_cast<char *>("Ann");
        event_.host_name = const_cast<char *>("hvhost1");
        event_.comment = const_cast<char *>("");
        const tbs_dbid_t cleartext_pool = typed_element_with_cleartext_pool();
        tbs_oid_t v1_oid{};
        ASSERT_EQ(map_obj_get_oid(vobh_, v1_, &v1_oid), TBS_ST_OK);
        // Creates two cleartext names for v1_, one with no extension and one with text mode 1's
        // extension. Each is made at 0644 and kept in cleartexts_.
        for (const char *extension : {static_cast<const char *>(nullptr), tbs_text_mode_to_str(1)}) {
            char relative[POOL_PNAME_SIZE];
            ASSERT_EQ(pool_gen_cltxt_container_pname(vobh_, cleartext_pool, &v1_oid, extension, sizeof relative,
                                                     relative),
                      TBS_ST_OK);
            std::string path = replica().stg + "/c/cdft/" + relative;
            std::replace(path.begin(), path.end(), '\\', '/');
            fs::create_directories(fs::path(path).parent_path());
            std::ofstream(path) << "text";
            fs::permissions(path, fs::perms(0644));
            cleartexts_.push_back(path);
        }
        control().reset_calls();
    }
    // Removes group read ("g-r", 0040) from the element, with owner and group passed as
    // CREDUTL_SID_DONTCARE and logged with event_. no_cleartext is passed through as the last
    // argument.
    tbs_status_t protect(int no_cleartext) {
        const credutl_sid_t same = CREDUTL_SID_DONTCARE;
        return obj_protect(vobh_, element_, nullptr, nullptr, "g-r", &same, &same, 0040, -1, &event_, 0, nullptr,
                           no_cleartext);
    }
    std::vector<std::string> cleartexts_;
    vob_event_info_t event_{};
};

// One request for the containers of one protection: the sources and every cleartext that
// exists, or the sources alone.
TEST_F(ObjProtectContainers, OneRequestCoversSourcesAndEveryExistingCleartext) {
    for (const int no_cleartext : {1, 0}) {
        reset_modes();
        for (const std::string &cleartext : cleartexts_) fs::permissions(cleartext, fs::perms(0644));
        // Restores the element's stored fstat and flushes the fstat cache. The second round then
        // starts from the same protection, not the one the first round committed.
        set_fstat(element_, element_fstat_);
        map_fstat_cache_action(vobh_, MAP_CACHE_FLUSH);
        control().reset_calls();
        ASSERT_EQ(protect(no_cleartext), TBS_ST_OK) << no_cleartext;
        // Either way there is exactly one list request and no single request. The sources end at
        // 0400, and the cleartexts too only when they are not left out.
        EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_protect_container_list), 1u) << no_cleartext;
        EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_protect_container), 0u) << no_cleartext;
        for (const char *leaf : {"hello.c.0", "hello.c.1"}) EXPECT_EQ(mode_of(source("a/") + leaf), 0400u) << leaf;
        for (const std::string &cleartext : cleartexts_) {
            EXPECT_EQ(mode_of(cleartext), no_cleartext ? 0644u : 0400u) << cleartext;
        }
        // The suspend-inhibit count is back to zero after each call.
        EXPECT_EQ(pfm_inhibit_suspend_count(), 0);
    }
}

// A failing container phase leaves the committed protection and allows suspension again.
TEST_F(ObjProtectContainers, AFailingContainerPhaseKeepsTheProtection) {
    fs::remove(source("a/hello.c.0"));
    hvtest::Messages messages;
    // A missing source makes obj_protect return TBS_ST_NO_SUCH_FILE.
    EXPECT_EQ(protect(0), TBS_ST_NO_SUCH_FILE);
    tbs_fstat_db_t after{};
    ASSERT_EQ(obj_get_stored_fstat_db(vobh_, element_, &after), TBS_ST_OK);
    // The element's stored mode is nonetheless the committed 0600, and the remaining source is at
    // 0400.
    EXPECT_EQ(after.mode, 0600u);
    EXPECT_EQ(mode_of(source("a/hello.c.1")), 0400u);
    EXPECT_EQ(pfm_inhibit_suspend_count(), 0);
    EXPECT_FALSE(map_db_trans_in_progress(vobh_));
}

// The same containers reached through the file-server stand-in.
class ObjProtectContainersHvfs : public ObjProtectContainers {
protected:
    // Adds the program "hvfs" to those the fixture starts.
    standin::StandinOptions standin_options() const override {
        standin::StandinOptions options = ObjProtectContainers::standin_options();
        options.programs.push_back("hvfs");
        return options;
    }
    void SetUp() override {
        ObjProtectContainers::SetUp();
        // Registers that program's server for the replica's storage. The check then confirms that
        // map_use_hvfs now reports 1.
        control().register_server(HVFS_PROGRAM_SHARED, replica().uuid, replica().stg, "hvfs_server");
        int use = 0;
        ASSERT_EQ(map_use_hvfs(vobh_, &use), TBS_ST_OK);
        ASSERT_EQ(use, 1);
        control().reset_calls();
    }
};

TEST_F(ObjProtectContainersHvfs, CleartextsAreFoundThroughTheFileServer) {
    ASSERT_EQ(protect(0), TBS_ST_OK);
    // Eight is two versions times one plain and three text-mode names, as the message says.
    EXPECT_EQ(control().calls(HVFS_PROGRAM_SHARED, HVFS_PROC_get_fstat), 8u)
        << "for each version on main a plain and three text-mode names";
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_protect_container_list), 1u);
    for (const std::string &cleartext : cleartexts_) EXPECT_EQ(mode_of(cleartext), 0400u) << cleartext;
}

// The public role-map call: a directory element has no containers to reprotect, a file
// element's sources and cleartexts follow after the commit.
using VobObjRolemap = ObjProtectContainers;

TEST_F(VobObjRolemap, AFileElementsContainersFollowTheAssociation) {
    tbs_dbid_t rolemap = 0;
    // The well-known object 81 serves as the role map.
    ASSERT_EQ(map_get_wk_obj(vobh_, 81, &rolemap), TBS_ST_OK);
    // The directory element takes the association without any protection request.
    ASSERT_EQ(vob_obj_set_rolemap(vobh_, dir_, rolemap, nullptr, &event_), TBS_ST_OK);
    EXPECT_EQ(protect_calls(), 0u);
    ASSERT_EQ(vob_obj_set_rolemap(vobh_, element_, rolemap, nullptr, &event_), TBS_ST_OK);
    // The file element takes one request, which sets the sources and both cleartexts to 0440.
    EXPECT_EQ(protect_calls(), 1u);
    for (const char *leaf : {"hello.c.0", "hello.c.1"}) EXPECT_EQ(mode_of(source("a/") + leaf), kProtected) << leaf;
    for (const std::string &cleartext : cleartexts_) EXPECT_EQ(mode_of(cleartext), kProtected) << cleartext;
    EXPECT_EQ(pfm_inhibit_suspend_count(), 0);
}

class ObjSetRolemapLevel7 : public vobtest::VersionTree {
protected:
    // Runs the version-tree fixture with the database's feature level set to 7.
    std::map<std::string, std::string> switches() const override { return {{"db.feature_level", "7"}}; }
};

TEST_F(ObjSetRolemapLevel7, BelowFeatureLevel8TheAssociationIsRefused) {
    tbs_dbid_t rolemap = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, 81, &rolemap), TBS_ST_OK);
    hvtest::Messages messages;
    // The refusal names the operation and the required level 8 in its message.
    EXPECT_EQ(obj_set_rolemap(vobh_, element_, rolemap, nullptr, nullptr), TBS_ST_FEATURE_LEVEL_LOW);
    EXPECT_NE(messages.err.find("Operation \"modify rolemap association\" not valid while VOB feature level is less "
                                "than 8"),
              std::string::npos)
        << messages.err;
}

class ObjReprotectReplicated : public ObjReprotect {
protected:
    // Replication is on so that the association is logged.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = ObjReprotect::vob_options();
        options.replicated = true;
        return options;
    }
};

TEST_F(ObjReprotectReplicated, AnAssociationIsLogged) {
    tbs_dbid_t rolemap = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, 81, &rolemap), TBS_ST_OK);
    ASSERT_NO_FATAL_FAILURE(typed_element_with_cleartext_pool());
    // Exactly one SETROLEMAP entry results. Its body carries the element's and the role map's oids
    // and the local replica's preserve setting.
    ASSERT_EQ(obj_set_rolemap(vobh_, element_, rolemap, nullptr, nullptr), TBS_ST_OK);
    std::vector<oplogtest::ReceivedEntry> entries;
    ASSERT_NO_FATAL_FAILURE(oplogtest::read_log(host_, replica(), &entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].op, VOB_OPLOG_OP_SETROLEMAP);
    vob_oplog_data_t body{};
    vob_oplog_data_t *decoded = nullptr;
    ASSERT_EQ(oplog_decode_data(entries[0].body.data(), static_cast<u_int>(entries[0].body.size()), &body, &decoded),
              TBS_ST_OK);
    tbs_oid_t element_oid{};
    tbs_oid_t rolemap_oid{};
    ASSERT_EQ(map_obj_get_oid(vobh_, element_, &element_oid), TBS_ST_OK);
    ASSERT_EQ(map_obj_get_oid(vobh_, rolemap, &rolemap_oid), TBS_ST_OK);
    EXPECT_TRUE(tbs_oid_eq(&body.body.setrolemap.object_oid, &element_oid));
    EXPECT_TRUE(tbs_oid_eq(&body.body.setrolemap.rolemap_oid, &rolemap_oid));
    tbs_dbid_t local = 0;
    int preserve = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
    ASSERT_EQ(map_replica_get_fk_preserve(vobh_, local, &preserve), TBS_ST_OK);
    EXPECT_EQ(body.body.setrolemap.preserve_mode, static_cast<uint32_t>(preserve));
    oplog_decode_free(&decoded);
}

using ObjSetRolemapReplicated = vobtest::ThreeReplicas;

// A received association applies only where both replicas preserve identities; elsewhere
// only its entry is kept.
TEST_F(ObjSetRolemapReplicated, AReceivedAssociationAppliesWhereIdentitiesArePreserved) {
    // Fresh oids for a role map and a directory that exist only in replica(1)'s database.
    tbs_oid_t oids[2] = {};  // the role map's, the directory's
    for (tbs_oid_t &oid : oids) {
        tbs_uuid_t uuid{};
        tbs_uuid_gen(&uuid);
        tbs_uuid_to_oid(&uuid, &oid);
    }
    tbs_dbid_t rolemap = 0;
    tbs_dbid_t dir = 0;
    tbs_dbid_t second_local = 0;
    ASSERT_EQ(map_get_wk_obj(second_, MAP_WKOBJ_LOCAL_REPLICA, &second_local), TBS_ST_OK);
    ASSERT_NO_FATAL_FAILURE(in_database(replica(1), [&](db_db_h_t dbh) {
        ASSERT_EQ(db_obj_create(dbh, &oids[0], VOB_MTYPE_ROLEMAP, "r", 0, 0, nullptr, &rolemap), DB_OK);
        ASSERT_EQ(db_obj_create(dbh, &oids[1], VOB_MTYPE_DIR_ELEM, "", 0, 0, nullptr, &dir), DB_OK);
    }));
    vob_oplog_data_t body{};
    body.op = VOB_OPLOG_OP_SETROLEMAP;
    // The body names the directory as the object, then the role map, with preserve mode 1.
    body.body.setrolemap = {oids[1], oids[0], 1};
    char *bytes = nullptr;
    u_int length = 0;
    XDR *stream = nullptr;
    // Encoded once; the bytes are copied into the entry before the encoding is freed, and the same
    // entry is replayed in each round.
    ASSERT_EQ(oplog_encode_data(&body, &bytes, &length, &stream), TBS_ST_OK);
    oplogtest::ReceivedEntry sent;
    sent.op = VOB_OPLOG_OP_SETROLEMAP;
    sent.replica_oid = replica(0).replica_oid;
    sent.body.assign(bytes, length);
    oplog_encode_free(&stream);

    struct Case {
        unsigned replica_flags;  // of the second replica: 0x10100 preserves identities, 0 nothing
        bool applied;
    };
    vob_oplog_id_t id = 0;
    // The flags-0 round runs first, so the directory has no association until the 0x10100 round
    // applies it.
    for (const Case &test : {Case{0, false}, Case{0x10100u, true}}) {
        ASSERT_NO_FATAL_FAILURE(in_database(replica(1), [&](db_db_h_t dbh) {
            ASSERT_EQ(db_obj_set_info(dbh, second_local, test.replica_flags), DB_OK);
        }));
        // Flushing the preserve-mode cache makes the newly written flags count in this round.
        ASSERT_EQ(map_fk_preserve_mode_cache_action(second_, MAP_CACHE_FLUSH), TBS_ST_OK);
        // Each replay gets the next oplog id, 1 and then 2.
        sent.oplog_id = ++id;
        ASSERT_NO_FATAL_FAILURE(replay_at_second(sent));
        EXPECT_EQ(vob_oplog_replay_entry(second_, const_cast<vob_oplog_entry_t *>(sent.entry()), nullptr, nullptr),
                  TBS_ST_OK);
        ASSERT_NO_FATAL_FAILURE(end_replay());
        tbs_dbid_t governing = 0;
        ASSERT_EQ(obj_get_rolemap(second_, dir, 1, 1, 0, &governing), TBS_ST_OK);
        EXPECT_EQ(governing, test.applied ? rolemap : 0) << test.replica_flags;
        std::vector<oplogtest::ReceivedEntry> kept;
        ASSERT_NO_FATAL_FAILURE(oplogtest::read_log(host_, replica(1), &kept));
        // Every received entry is kept, applied or not, so the log's size equals the last id.
        EXPECT_EQ(kept.size(), id) << "every received entry is kept";
    }
}

}  // namespace
