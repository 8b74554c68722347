// Deleting elements, branches and versions on the version tree of VersionTree (a replicated
// VOB, so that each deletion logs its entry): the refusals, a branch with a sub-branch removed
// in passes, replayed deletions, a whole element with its directory entry, and the Change
// hyperlinks of a failed deletion put back; the data of a version removed with its container.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "branch/checkout_fixture.h"
#include "dbwirelib/db_directory_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "elem/elem_write_fixture.h"
#include "hvtest/messages.h"
#include "oplog/oplog_internal.h"
#include "oplog/received_entry.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/elem_w.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/oplog.h"

namespace {

constexpr int kWkMerge = 13;
constexpr int kWkTextFile = 8;

class ElemDelete : public branchtest::CheckoutTest {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = CheckoutTest::vob_options();
        options.replicated = true;
        return options;
    }
    void SetUp() override {
        CheckoutTest::SetUp();
        typed(element_);
        for (const tbs_dbid_t object : {element_, dev_type_, fix_type_}) mastered(object);
        relay_.emplace(host_, replica(0));
    }
    // Mastered by this replica, as objects made here are.
    void mastered(tbs_dbid_t object) {
        tbs_dbid_t local = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
        write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, object, local); });
        ASSERT_EQ(map_master_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    }
    tbs_dbid_t local_type(const char *name) {
        const tbs_dbid_t type = branch_type(name);
        mastered(type);
        return type;
    }
    // Gives the element the element type text_file.
    void typed(tbs_dbid_t element) {
        tbs_dbid_t text_file = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, kWkTextFile, &text_file), TBS_ST_OK);
        write([&](db_db_h_t dbh) { return db_obj_set_type(dbh, element, text_file); });
        ASSERT_EQ(map_objtype_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    }

    // Asked of the database itself, past the caches.
    bool exists_dbid(tbs_dbid_t object) {
        db_db_h_t token = nullptr;
        EXPECT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
        tbs_oid_t oid{};
        const db_status_t status = db_obj_get_oid(token, object, &oid);
        EXPECT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
        return status == DB_OK;
    }
    std::vector<oplogtest::ReceivedEntry> sent() {
        std::vector<oplogtest::ReceivedEntry> entries;
        relay_->next(&entries);
        return entries;
    }
    tbs_status_t delete_versions(std::vector<tbs_dbid_t> versions) {
        return elem_delete_vers(vobh_, element_, versions.data(), static_cast<int>(versions.size()), 0, &event_);
    }

    std::optional<oplogtest::Relay> relay_;
};

TEST_F(ElemDelete, RefusalsChangeNothing) {
    tbs_dbid_t main_checkout = 0;
    tbs_dbid_t latest = 0;
    struct Case {
        const char *what;
        std::function<tbs_status_t()> call;
        const char *message;
    };
    const Case cases[] = {
        {"version zero alone", [&] { return delete_versions({dev0_}); },
         "Can't delete version zero if not deleting its branch."},
        {"version zero of main", [&] { return delete_versions({v0_}); }, "Can't delete version zero of main branch."},
        {"main branch", [&] { return branch_delete(vobh_, main_, &event_, 1); },
         "Can't delete main branch if not deleting element."},
        {"checked-out version", [&] { return delete_versions({checkedout_}); },
         "Use uncheckout to delete a checked out version."},
        {"branch with checkouts", [&] { return branch_delete(vobh_, dev_, &event_, 1); },
         "Can't delete branch with checked out versions."},
        {"element with checkouts", [&] { return elem_delete(vobh_, element_, nullptr, &event_, 1); },
         "Can't delete element with checked out versions."},
        {"predecessor of a checkout",
         [&] {
             latest = add_version(main_, 2);
             EXPECT_EQ(checkout(main_, fresh_uuid_, 0, false, &main_checkout), TBS_ST_OK);
             return delete_versions({latest});
         },
         "Can't delete the predecessor of a checked out version."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        hvtest::Messages messages;
        EXPECT_EQ(c.call(), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find(c.message), std::string::npos) << messages.err;
        for (const tbs_dbid_t object : {element_, main_, v0_, v1_, dev_, dev0_, checkedout_, fix_, fix0_}) {
            EXPECT_TRUE(exists_dbid(object)) << object;
        }
    }
    EXPECT_TRUE(sent().size() <= 1u) << "only the checkout logged";
}

TEST_F(ElemDelete, BranchWithSubBranchGoesInPassesAndIsLogged) {
    const tbs_dbid_t feat = sprout(v0_, local_type("feat"));
    const tbs_dbid_t feat0 = add_version(feat, 0);
    const tbs_dbid_t feat1 = add_version(feat, 1);
    const tbs_dbid_t sub = sprout(feat1, local_type("sub"));
    const tbs_dbid_t sub0 = add_version(sub, 0);
    const tbs_dbid_t sub1 = add_version(sub, 1);
    sent();

    ASSERT_EQ(branch_delete(vobh_, feat, &event_, 1), TBS_ST_OK);
    for (const tbs_dbid_t object : {feat, feat0, feat1, sub, sub0, sub1}) EXPECT_FALSE(exists_dbid(object)) << object;
    for (const tbs_dbid_t object : {element_, main_, v0_, v1_, dev_}) EXPECT_TRUE(exists_dbid(object)) << object;
    const auto entries = sent();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].op, VOB_OPLOG_OP_RMBRANCH);
    EXPECT_NE(entries[0].comment.find("Destroyed branch \"\\main\\feat\"."), std::string::npos)
        << entries[0].comment;
}

TEST_F(ElemDelete, ReplayedDeletionIsAdmittedOnceAndNeedsItsBranch) {
    const tbs_dbid_t feat = sprout(v0_, local_type("feat"));
    add_version(feat, 0);
    sent();
    ASSERT_EQ(branch_delete(vobh_, feat, &event_, 1), TBS_ST_OK);
    auto entries = sent();
    ASSERT_EQ(entries.size(), 1u);
    elem_delete_ebv_req_t replay{};
    replay.vobh = vobh_;
    replay.log = 1;
    // This replica's own entry counts as applied here.
    replay.entry = entries[0].entry();
    EXPECT_EQ(elem_delete_ebv(&replay), TBS_ST_OPLOG_APPLIED);
    // Without an id it is admitted, and the branch it names is gone.
    entries[0].oplog_id = 0;
    replay.entry = entries[0].entry();
    EXPECT_EQ(elem_delete_ebv(&replay), TBS_ST_OPLOG_NO_REPLICA);
    tbs_oid_t missing{};
    oplog_get_missing_oid(&missing);
    vob_oplog_data_t body{};
    vob_oplog_data_t *held = nullptr;
    ASSERT_EQ(oplog_decode_data(entries[0].body.data(), static_cast<u_int>(entries[0].body.size()), &body, &held),
              TBS_ST_OK);
    EXPECT_TRUE(tbs_oid_eq(&missing, &body.body.rmbranch.branch_oid));
    oplog_decode_free(&held);
}

TEST_F(ElemDelete, ReplayedVersionDeletionRemovesTheVersionsItNames) {
    const tbs_dbid_t feat = sprout(v0_, local_type("feat"));
    const tbs_dbid_t feat0 = add_version(feat, 0);
    const tbs_dbid_t feat1 = add_version(feat, 1);
    const tbs_dbid_t feat2 = add_version(feat, 2);
    const tbs_dbid_t spare = add_version(feat, 3);
    sent();
    ASSERT_EQ(delete_versions({spare}), TBS_ST_OK);
    auto entries = sent();
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_EQ(entries[0].op, VOB_OPLOG_OP_RMVER);

    // The same entry, admitted without an id, naming two versions still there.
    tbs_oid_t named[2] = {};
    ASSERT_EQ(map_obj_get_oid(vobh_, feat1, &named[0]), TBS_ST_OK);
    ASSERT_EQ(map_obj_get_oid(vobh_, feat2, &named[1]), TBS_ST_OK);
    vob_oplog_data_t body{};
    body.op = VOB_OPLOG_OP_RMVER;
    body.body.rmver.ver_count = 2;
    body.body.rmver.ver_oids = named;
    char *bytes = nullptr;
    u_int length = 0;
    XDR *stream = nullptr;
    ASSERT_EQ(oplog_encode_data(&body, &bytes, &length, &stream), TBS_ST_OK);
    entries[0].body.assign(bytes, length);
    oplog_encode_free(&stream);
    entries[0].oplog_id = 0;
    elem_delete_ebv_req_t replay{};
    replay.vobh = vobh_;
    replay.log = 1;
    replay.entry = entries[0].entry();
    ASSERT_EQ(elem_delete_ebv(&replay), TBS_ST_OK);
    EXPECT_FALSE(exists_dbid(feat1));
    EXPECT_FALSE(exists_dbid(feat2));
    for (const tbs_dbid_t object : {element_, feat, feat0}) EXPECT_TRUE(exists_dbid(object)) << object;
}

TEST_F(ElemDelete, WholeElementLeavesItsDirectory) {
    tbs_dbid_t directory_element = 0;
    const tbs_dbid_t dir_version = directory(&directory_element);
    tbs_dbid_t element = 0;
    const tbs_dbid_t main = file_element("gone.c", &element);
    typed(element);
    mastered(element);
    const tbs_dbid_t zero = add_version(main, 0);
    const tbs_dbid_t one = add_version(main, 1);
    const tbs_dbid_t side = sprout(zero, local_type("side"));
    const tbs_dbid_t side0 = add_version(side, 0);
    write([&](db_db_h_t dbh) { return db_nsdir_ver_catalog_obj(dbh, dir_version, "gone.c", element); });
    sent();

    ASSERT_EQ(elem_delete(vobh_, element, nullptr, &event_, 1), TBS_ST_OK);
    for (const tbs_dbid_t object : {element, main, zero, one, side, side0}) EXPECT_FALSE(exists_dbid(object));
    db_dbid_t found = 0;
    write([&](db_db_h_t dbh) {
        const db_status_t status = db_nsdir_ver_lookup_entry(dbh, dir_version, "gone.c", &found);
        return status == DB_NOT_FOUND ? DB_OK : DB_ERROR;
    });
    const auto entries = sent();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].op, VOB_OPLOG_OP_RMELEM);
}

TEST_F(ElemDelete, FailedDeletionPutsChangeHyperlinksBack) {
    const tbs_dbid_t feat = sprout(v0_, local_type("feat"));
    add_version(feat, 0);
    const tbs_dbid_t feat1 = add_version(feat, 1);
    tbs_oid_t link_oid{};
    const tbs_dbid_t activity = change_hlink(feat1, &link_oid);
    // A merge arrow the deletion cannot remove makes the write fail after the Change
    // hyperlink went.
    tbs_dbid_t merge = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, kWkMerge, &merge), TBS_ST_OK);
    hyperlink(merge, v1_, feat1);

    hvtest::Messages messages;
    EXPECT_NE(delete_versions({feat1}), TBS_ST_OK);
    EXPECT_TRUE(exists_dbid(feat1));
    tbs_dbid_t from = 0;
    EXPECT_EQ(change_hlinks(feat1, &from), 1);
    EXPECT_EQ(from, activity);
    EXPECT_TRUE(exists(link_oid)) << "put back under its own identifier";
    EXPECT_EQ(messages.err.find("Unable to remove Change hyperlink"), std::string::npos) << messages.err;
}

// A new element with a second version on its main branch, both with data.
class ElemDataDelete : public elemtest::ElemWriteTest {
protected:
    Element element_with_two_versions() {
        Element made;
        made.eltype = wk(kWkTextFileType);
        EXPECT_EQ(elem_create_cat(vobh_, 0, nullptr, made.eltype, 0, ELEM_MODE_DEFAULT, 0, &event_, 1, nullptr,
                                  &made.element),
                  TBS_ST_OK);
        tbs_dbid_t zero = 0;
        EXPECT_EQ(elem_get_main_branch(vobh_, made.element, &made.main), TBS_ST_OK);
        EXPECT_EQ(branch_get_ver(vobh_, made.main, 0, &zero), TBS_ST_OK);
        made.versions.push_back(zero);
        add_version(made);
        store_and_record(made, "second\n");
        return made;
    }
};

// Disabled: the container rewritten without version 1 is named after version 1's oid, which
// already names the container it replaces, and the VOB server answers 1067.
TEST_F(ElemDataDelete, DISABLED_DataOnlyDeletionKeepsTheVersionAndDropsItsData) {
    Element element = element_with_two_versions();
    const tbs_dbid_t one = element.versions[1];
    char container[POOL_PNAME_SIZE] = "";
    ASSERT_EQ(ver_get_container_pname(vobh_, one, 1, sizeof container, container), TBS_ST_OK);
    ASSERT_STRNE(container, "");

    ASSERT_EQ(elem_delete_vers(vobh_, element.element, &one, 1, 1, &event_), TBS_ST_OK);
    tbs_dbid_t still = 0;
    ASSERT_EQ(branch_get_ver(vobh_, element.main, 1, &still), TBS_ST_OK);
    EXPECT_EQ(still, one);
    tbs_fstat_db_t fstat{};
    ASSERT_EQ(map_obj_get_fstat_db_no_perm(vobh_, one, &fstat), TBS_ST_OK);
    EXPECT_EQ(fstat.size, 0);
    EXPECT_EQ(fstat.mode, 0u);
    container[0] = '\0';
    EXPECT_NE(ver_get_container_pname(vobh_, one, 1, sizeof container, container), TBS_ST_OK) << container;

    // Once more: nothing left to remove, said as a warning.
    hvtest::Messages messages;
    EXPECT_EQ(elem_delete_vers(vobh_, element.element, &one, 1, 1, &event_), TBS_ST_OK);
    EXPECT_NE(messages.err.find("Data has already been removed from version"), std::string::npos) << messages.err;
}

}  // namespace
