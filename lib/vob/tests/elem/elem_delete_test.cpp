// Deleting elements, branches and versions on the version tree of VersionTree (a replicated
// VOB, so that each deletion logs its entry): the refusals, a branch with a sub-branch removed
// in passes, replayed deletions, a whole element with its directory entry, and the Change
// hyperlinks of a failed deletion put back, a directory element with derived objects; the data
// of a version removed with its container.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "branch/checkout_fixture.h"
#include "dbwirelib/db_derived_procs.h"
#include "dbwirelib/db_directory_procs.h"
#include "do/cataloged_do.h"
#include "dbwirelib/db_object_procs.h"
#include "elem/elem_write_fixture.h"
#include "hvtest/messages.h"
#include "oplog/oplog_internal.h"
#include "oplog/received_entry.h"
#include "actype/actype_records.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/do.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/elem_w.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/pool.h"

namespace {

// Indices for map_get_wk_obj and db_set_wk_obj, used for the Merge hyperlink type, the lost+found
// directory and the process-definition element type.
constexpr int kWkMerge = 13;
constexpr int kWkLostFound = 17;
constexpr int kWkProcdefType = 53;

// Uses CheckoutTest's version tree (element_, main_ with v0_ and v1_, dev_ with dev0_ and
// checkedout_, fix_ with fix0_) in a replicated VOB, so each successful deletion writes an oplog
// entry that relay_ returns.
class ElemDelete : public branchtest::CheckoutTest {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = CheckoutTest::vob_options();
        // Replication is what makes deletions log the entries that the tests count.
        options.replicated = true;
        return options;
    }
    void SetUp() override {
        CheckoutTest::SetUp();
        typed(element_);
        // The element and both branch types are mastered by this replica. A deletion is refused
        // when anything in the deleted tree is mastered elsewhere (see
        // BranchMasteredElsewhereAnywhereInTheTreeRefusesIt).
        for (const tbs_dbid_t object : {element_, dev_type_, fix_type_}) mastered(object);
        // relay_ is an optional, so it can be built here, once the fixture's VOB and replica
        // exist.
        relay_.emplace(host_, replica(0));
    }
    // Mastered by this replica, as objects made here are.
    void mastered(tbs_dbid_t object) {
        tbs_dbid_t local = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
        // Sets the master directly in the database. The master cache is then flushed, so later
        // calls see the new master and not a cached one.
        write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, object, local); });
        ASSERT_EQ(map_master_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    }
    // A Merge arrow to version whose hyperlink object is gone and whose from-object this VOB
    // does not know: the version's deletion cannot remove it.
    void broken_merge(tbs_dbid_t version) {
        tbs_dbid_t merge = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, kWkMerge, &merge), TBS_ST_OK);
        tbs_oid_t vob{};
        tbs_oid_t to{};
        ASSERT_EQ(map_get_vob_oid(vobh_, &vob), TBS_ST_OK);
        ASSERT_EQ(map_obj_get_oid(vobh_, version, &to), TBS_ST_OK);
        tbs_oid_t unknown{};
        // The oid is set by hand, so that it names no object in this VOB.
        unknown.bytes[0] = 0x5b;
        unknown.bytes[sizeof unknown.bytes - 1] = 0x17;
        const tbs_dbid_t hlink = hyperlink_oids(merge, vob, unknown, vob, to);
        // Deleting only the hyperlink object leaves the Merge arrow on the version, with nothing
        // behind it.
        write([&](db_db_h_t dbh) { return db_obj_delete(dbh, hlink); });
    }
    tbs_dbid_t local_type(const char *name) {
        const tbs_dbid_t type = branch_type(name);
        mastered(type);
        return type;
    }
    // Tests call this once and drop the result to skip entries logged during their own setup. A
    // later call then returns only the entries of the step under test.
    std::vector<oplogtest::ReceivedEntry> sent() {
        std::vector<oplogtest::ReceivedEntry> entries;
        relay_->next(&entries);
        return entries;
    }
    tbs_status_t delete_versions(std::vector<tbs_dbid_t> versions) {
        // The flag 0 deletes the versions themselves. ElemDataDelete passes 1 instead, which keeps
        // each version and removes only its data.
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
    // The cases run in order. Only the last one adds a version to main and checks main out, so it
    // cannot disturb the earlier refusals. main_checkout and latest are captured by reference for
    // that case.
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
        // After each refusal, every object of the tree is still present.
        for (const tbs_dbid_t object : {element_, main_, v0_, v1_, dev_, dev0_, checkedout_, fix_, fix0_}) {
            EXPECT_TRUE(exists_dbid(object)) << object;
        }
    }
    // At most one entry may have been logged: the checkout made in the last case. No refusal logs
    // anything.
    EXPECT_TRUE(sent().size() <= 1u) << "only the checkout logged";
}

TEST_F(ElemDelete, BranchWithSubBranchGoesInPassesAndIsLogged) {
    const tbs_dbid_t feat = sprout(v0_, local_type("feat"));
    const tbs_dbid_t feat0 = add_version(feat, 0);
    const tbs_dbid_t feat1 = add_version(feat, 1);
    const tbs_dbid_t sub = sprout(feat1, local_type("sub"));
    const tbs_dbid_t sub0 = add_version(sub, 0);
    const tbs_dbid_t sub1 = add_version(sub, 1);
    // Drops the entries logged while feat and sub were being built.
    sent();

    ASSERT_EQ(branch_delete(vobh_, feat, &event_, 1), TBS_ST_OK);
    // Deleting feat also removes its sub-branch and all their versions. The element, main and dev
    // stay.
    for (const tbs_dbid_t object : {feat, feat0, feat1, sub, sub0, sub1}) EXPECT_FALSE(exists_dbid(object)) << object;
    for (const tbs_dbid_t object : {element_, main_, v0_, v1_, dev_}) EXPECT_TRUE(exists_dbid(object)) << object;
    const auto entries = sent();
    // A single RMBRANCH entry covers both branches, and its comment names only feat.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].op, VOB_OPLOG_OP_RMBRANCH);
    EXPECT_NE(entries[0].comment.find("Destroyed branch \"\\main\\feat\"."), std::string::npos)
        << entries[0].comment;
}

// The event on the parent of a deleted branch names the deleted branch's type.
TEST_F(ElemDelete, TheParentsEventNamesTheDeletedBranchsType) {
    const tbs_dbid_t feat = sprout(v0_, local_type("feat"));
    add_version(feat, 0);
    const tbs_dbid_t sub_type = local_type("sub");
    const tbs_dbid_t sub = sprout(add_version(feat, 1), sub_type);
    add_version(sub, 0);
    ASSERT_EQ(branch_delete(vobh_, sub, &event_, 1), TBS_ST_OK);
    ob_cursor_t *cursor = nullptr;
    vob_event_info_t events[8];
    int count = 0;
    // Reads up to 8 events recorded on feat, the parent of the deleted branch.
    ASSERT_EQ(obj_next_events(vobh_, feat, 0, STG_AREA_HEAP, &cursor, 8, events, &count), TBS_ST_OK);
    if (cursor != nullptr) ob_cursor_close(vobh_, &cursor);
    int destroyed = 0;
    for (int i = 0; i < count; ++i) {
        // Only destroy-subobject events with op 15 are counted, and each must carry the deleted
        // branch's type in further_dbid.
        if (events[i].kind == VOB_EVKIND_DESTROY_SUBOBJ && events[i].op == 15) {
            ++destroyed;
            EXPECT_EQ(events[i].further_dbid, sub_type);
        }
        // Every event's info is freed, whether it matched or not.
        event_info_free(vobh_, &events[i]);
    }
    EXPECT_EQ(destroyed, 1);
}

// Every branch of the deleted tree is checked, whichever comes last in the element info: here
// sub-branches without versions, so that no version check stands in for theirs.
TEST_F(ElemDelete, BranchMasteredElsewhereAnywhereInTheTreeRefusesIt) {
    const tbs_dbid_t elsewhere = create(VOB_MTYPE_REPLICA, "elsewhere");
    const tbs_dbid_t feat = sprout(v0_, local_type("feat"));
    add_version(feat, 0);
    const tbs_dbid_t feat1 = add_version(feat, 1);
    const tbs_dbid_t first = sprout(feat1, local_type("first"));
    const tbs_dbid_t second = sprout(feat1, local_type("second"));
    sent();
    // Each sub-branch in turn gets a master from another replica and is then reset. Each pass
    // checks one position in the tree, and the tree stays whole each time.
    for (const tbs_dbid_t remote : {first, second}) {
        SCOPED_TRACE(remote == first ? "first sub-branch" : "second sub-branch");
        write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, remote, elsewhere); });
        ASSERT_EQ(map_master_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
        hvtest::Messages messages;
        EXPECT_NE(branch_delete(vobh_, feat, &event_, 1), TBS_ST_OK);
        EXPECT_NE(messages.err, "");
        for (const tbs_dbid_t object : {feat, feat1, first, second}) EXPECT_TRUE(exists_dbid(object)) << object;
        // A refused deletion logs nothing.
        EXPECT_TRUE(sent().empty());
        // Resets the master to 0 and flushes the cache. The final deletion then succeeds with both
        // sub-branches set this way.
        write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, remote, 0); });
        ASSERT_EQ(map_master_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    }
    EXPECT_EQ(branch_delete(vobh_, feat, &event_, 1), TBS_ST_OK) << "both mastered here again";
    for (const tbs_dbid_t object : {feat, first, second}) EXPECT_FALSE(exists_dbid(object)) << object;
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
    // The RMBRANCH body, once decoded, must name the branch by the oid that oplog_get_missing_oid
    // gives. The decoded data held is released afterwards.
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
    // assign copies the encoded bytes before oplog_encode_free releases the stream.
    oplog_encode_free(&stream);
    entries[0].oplog_id = 0;
    elem_delete_ebv_req_t replay{};
    replay.vobh = vobh_;
    replay.log = 1;
    replay.entry = entries[0].entry();
    ASSERT_EQ(elem_delete_ebv(&replay), TBS_ST_OK);
    EXPECT_FALSE(exists_dbid(feat1));
    EXPECT_FALSE(exists_dbid(feat2));
    // Only the named versions go. The element, the branch and its version 0 stay.
    for (const tbs_dbid_t object : {element_, feat, feat0}) EXPECT_TRUE(exists_dbid(object)) << object;
}

TEST_F(ElemDelete, WholeElementLeavesItsDirectory) {
    tbs_dbid_t directory_element = 0;
    // In this fixture, directory() returns the directory version and writes the element through
    // its argument.
    const tbs_dbid_t dir_version = directory(&directory_element);
    tbs_dbid_t element = 0;
    const tbs_dbid_t main = file_element("gone.c", &element);
    typed(element);
    mastered(element);
    const tbs_dbid_t zero = add_version(main, 0);
    const tbs_dbid_t one = add_version(main, 1);
    const tbs_dbid_t side = sprout(zero, local_type("side"));
    const tbs_dbid_t side0 = add_version(side, 0);
    // Catalogues gone.c in the directory version directly in the database, so the deletion has a
    // directory entry to remove.
    write([&](db_db_h_t dbh) { return db_nsdir_ver_catalog_obj(dbh, dir_version, "gone.c", element); });
    sent();

    ASSERT_EQ(elem_delete(vobh_, element, nullptr, &event_, 1), TBS_ST_OK);
    for (const tbs_dbid_t object : {element, main, zero, one, side, side0}) EXPECT_FALSE(exists_dbid(object));
    db_dbid_t found = 0;
    // The lambda turns DB_NOT_FOUND into DB_OK and any other status, a found entry included, into
    // DB_ERROR. An entry that is still catalogued therefore makes the write fail.
    write([&](db_db_h_t dbh) {
        const db_status_t status = db_nsdir_ver_lookup_entry(dbh, dir_version, "gone.c", &found);
        return status == DB_NOT_FOUND ? DB_OK : DB_ERROR;
    });
    const auto entries = sent();
    ASSERT_EQ(entries.size(), 1u);
    // One RMELEM entry covers the element with its branches and versions.
    EXPECT_EQ(entries[0].op, VOB_OPLOG_OP_RMELEM);
}

// A directory element with two versions naming a file element, and derived objects named in
// it that views reference.
TEST_F(ElemDelete, DirectoryElementSendsItsDerivedObjectsAndOrphansToLostAndFound) {
    tbs_dbid_t lost_found = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, kWkLostFound, &lost_found), TBS_ST_OK);
    // The lookup is needed because orphans are catalogued in lost+found's main version 0.
    const tbs_dbid_t lost_found0 = directory_main_zero(lost_found);
    tbs_dbid_t parent = 0;
    const tbs_dbid_t parent0 = directory(&parent);
    tbs_dbid_t gone = 0;
    const tbs_dbid_t gone0 = directory(&gone);
    mastered(gone);
    tbs_dbid_t gone_main = 0;
    ASSERT_EQ(map_ver_get_branch(vobh_, gone0, &gone_main), TBS_ST_OK);
    const tbs_dbid_t gone1 = add_version(gone_main, 1, VOB_MTYPE_DIR_VERSION);
    tbs_fstat_db_t fstat{};
    fstat.type = TBS_FTYPE_DIR;
    for (const tbs_dbid_t version : {lost_found0, gone0, gone1}) set_fstat(version, fstat);
    tbs_dbid_t inner = 0;
    file_element("inner.c", &inner);
    write([&](db_db_h_t dbh) { return db_nsdir_ver_catalog_obj(dbh, parent0, "gone", gone); });
    // inner.c is named only in gone's two versions, so deleting gone leaves it named nowhere.
    for (const tbs_dbid_t version : {gone0, gone1}) {
        write([&](db_db_h_t dbh) { return db_nsdir_ver_catalog_obj(dbh, version, "inner.c", inner); });
    }
    // only_here is named only in gone, while also_parent is named in both gone and parent.
    const tbs_dbid_t only_here = vobtest::cataloged_do(vobh_, {{gone, "a.o"}});
    const tbs_dbid_t also_parent = vobtest::cataloged_do(vobh_, {{gone, "b.o"}, {parent, "b.o"}});
    tbs_uuid_t view{};
    tbs_uuid_t other_view{};
    tbs_uuid_gen(&view);
    tbs_uuid_gen(&other_view);
    tbs_oid_t oids[2] = {};
    ASSERT_EQ(map_obj_get_oid(vobh_, only_here, &oids[0]), TBS_ST_OK);
    ASSERT_EQ(map_obj_get_oid(vobh_, also_parent, &oids[1]), TBS_ST_OK);
    // View references: only_here from two views (counts 2 and 1), also_parent from one view.
    ASSERT_EQ(do_oid_update_ref(vobh_, &oids[0], &view, 2), TBS_ST_OK);
    ASSERT_EQ(do_oid_update_ref(vobh_, &oids[0], &other_view, 1), TBS_ST_OK);
    ASSERT_EQ(do_oid_update_ref(vobh_, &oids[1], &view, 1), TBS_ST_OK);
    sent();

    hvtest::Messages messages;
    ASSERT_EQ(elem_delete(vobh_, gone, nullptr, &event_, 1), TBS_ST_OK) << messages.err;
    const std::string moving = "Moving derived objects under deleted directory element to lost+found directory.";
    const std::size_t first = messages.err.find(moving);
    EXPECT_NE(first, std::string::npos) << messages.err;
    EXPECT_EQ(messages.err.find(moving, first + 1), std::string::npos) << "once";
    for (const tbs_dbid_t object : {gone, gone_main, gone0, gone1}) EXPECT_FALSE(exists_dbid(object)) << object;

    // The file element named only in the deleted versions went to lost+found.
    tbs_oid_t inner_oid{};
    ASSERT_EQ(map_obj_get_oid(vobh_, inner, &inner_oid), TBS_ST_OK);
    char oid_text[TBS_ID_DSTR_SIZE] = "";
    // An orphan is catalogued in lost+found as its name, a dot, then its oid string. For example,
    // inner.c.<inner's oid>.
    const std::string found_as = std::string("inner.c.") + tbs_oid_to_dstr(&inner_oid, oid_text);
    db_dbid_t found = 0;
    write([&](db_db_h_t dbh) { return db_nsdir_ver_lookup_entry(dbh, lost_found0, found_as.c_str(), &found); });
    EXPECT_EQ(found, inner);

    // The derived objects name lost+found where they named the directory, keep their names,
    // and no view references them.
    const std::vector<std::pair<tbs_dbid_t, std::vector<std::pair<tbs_dbid_t, std::string>>>> expected = {
        {only_here, {{lost_found, "a.o"}}},
        {also_parent, {{lost_found, "b.o"}, {parent, "b.o"}}},
    };
    for (std::size_t d = 0; d < expected.size(); ++d) {
        std::vector<std::pair<tbs_dbid_t, std::string>> names;
        write([&](db_db_h_t dbh) {
            db_dbid_t *directories = nullptr;
            ks_char_ptr_t *texts = nullptr;
            int count = 0;
            const db_status_t status = db_do_get_info(dbh, expected[d].first, &directories, &texts, &count, nullptr,
                                                      nullptr, nullptr, nullptr);
            // Copies each directory and name pair before the arrays are freed. They are freed only
            // when the read succeeded.
            for (int i = 0; status == DB_OK && i < count; ++i) names.emplace_back(directories[i], texts[i]);
            if (status == DB_OK) db_do_free_info(dbh, directories, texts, count);
            return status;
        });
        EXPECT_EQ(names, expected[d].second) << expected[d].first;
        ob_cursor_t *cursor = nullptr;
        tbs_uuid_t views[4];
        int counts[4] = {};
        // count starts at -1, so a call that leaves it unset fails the check.
        int count = -1;
        EXPECT_EQ(do_oid_next_ref_views(vobh_, &oids[d], &cursor, 4, views, counts, &count), TBS_ST_OK);
        EXPECT_EQ(count, 0) << expected[d].first;
        ob_cursor_close(vobh_, &cursor);
    }
    const auto entries = sent();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].op, VOB_OPLOG_OP_RMELEM);
}

// The VOB as a process VOB, where activities and their Change hyperlinks live.
class ElemDeleteInProcessVob : public ElemDelete {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = ElemDelete::vob_options();
        // The process-VOB setting for the tests below.
        options.vob_type = 1;
        return options;
    }
};

// In a process VOB an element of the process-definition type stays while an activity type
// names it; a VOB without that type only warns.
TEST_F(ElemDeleteInProcessVob, ProcessDefinitionInUseByAnActivityTypeStays) {
    const auto element_with_version = [&](const char *name) {
        tbs_dbid_t element = 0;
        const tbs_dbid_t main = file_element(name, &element);
        mastered(element);
        add_version(main, 0);
        return element;
    };
    const auto set_procdef_type = [&](tbs_dbid_t type) {
        write([&](db_db_h_t dbh) { return db_set_wk_obj(dbh, kWkProcdefType, type); });
        ASSERT_EQ(map_wkobj_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    };
    tbs_dbid_t procdef_type = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, kWkProcdefType, &procdef_type), TBS_ST_OK);
    // If the VOB has no process-definition type yet, one is created by name. It is installed only
    // after the case that expects the warning.
    if (procdef_type == 0) procdef_type = create(VOB_MTYPE_ELEM_TYPE, "process_def_object");

    // With the well-known entry cleared, deleting an ordinary element still succeeds, but it
    // warns.
    set_procdef_type(0);
    const tbs_dbid_t plain = element_with_version("plain.c");
    {
        hvtest::Messages messages;
        ASSERT_EQ(elem_delete(vobh_, plain, nullptr, &event_, 1), TBS_ST_OK) << messages.err;
        EXPECT_NE(messages.err.find("does not contain the predefined element type process_def_object"),
                  std::string::npos)
            << messages.err;
    }

    set_procdef_type(procdef_type);
    const tbs_dbid_t definition = element_with_version("definition");
    write([&](db_db_h_t dbh) { return db_obj_set_type(dbh, definition, procdef_type); });
    // The type cache is flushed, so the deletion sees the new type of definition.
    ASSERT_EQ(map_objtype_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    tbs_dbid_t users[5] = {};
    // Five activity types are made, and only the last, task4, names definition. The in-use check
    // therefore has to reach it after the first four.
    for (int i = 0; i < 5; ++i) {
        const std::string name = "task" + std::to_string(i);
        write([&](db_db_h_t dbh) {
            users[i] = vobtest::make_actype(dbh, name.c_str(), nullptr);
            vob_actype_info_t info{3, nullptr, 0, i == 4 ? definition : 0, const_cast<char *>("/main/0")};
            return db_actype_set_info(dbh, users[i], &info);
        });
    }
    {
        hvtest::Messages messages;
        EXPECT_EQ(elem_delete(vobh_, definition, nullptr, &event_, 1), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("Process definition element inuse by activity type \"task4\"."),
                  std::string::npos)
            << messages.err << " (found past the first batch)";
        EXPECT_TRUE(exists_dbid(definition));
    }
    // Once task4 no longer names definition, the same deletion goes through.
    write([&](db_db_h_t dbh) {
        vob_actype_info_t info{3, nullptr, 0, 0, const_cast<char *>("/main/0")};
        return db_actype_set_info(dbh, users[4], &info);
    });
    hvtest::Messages messages;
    EXPECT_EQ(elem_delete(vobh_, definition, nullptr, &event_, 1), TBS_ST_OK) << messages.err;
    EXPECT_FALSE(exists_dbid(definition));
}

TEST_F(ElemDeleteInProcessVob, FailedDeletionPutsChangeHyperlinksBack) {
    const tbs_dbid_t feat = sprout(v0_, local_type("feat"));
    add_version(feat, 0);
    const tbs_dbid_t feat1 = add_version(feat, 1);
    tbs_oid_t link_oid{};
    const tbs_dbid_t activity = change_hlink(feat1, &link_oid);
    // A merge arrow whose hyperlink object is gone, which the deletion cannot remove, makes
    // the write fail after the Change hyperlink went.
    broken_merge(feat1);

    hvtest::Messages messages;
    // The deletion fails after the Change hyperlink was removed. The hyperlink comes back with its
    // own oid and from-object, and no message says that it could not be removed.
    EXPECT_NE(delete_versions({feat1}), TBS_ST_OK);
    EXPECT_TRUE(exists_dbid(feat1));
    tbs_dbid_t from = 0;
    EXPECT_EQ(change_hlinks(feat1, &from), 1);
    EXPECT_EQ(from, activity);
    EXPECT_TRUE(exists(link_oid)) << "put back under its own identifier";
    EXPECT_EQ(messages.err.find("Unable to remove Change hyperlink"), std::string::npos) << messages.err;
}

TEST_F(ElemDeleteInProcessVob, FailedDeletionNamesTheChangeHyperlinksItCouldNotPutBack) {
    constexpr u_int kArrowCreate = 143;
    const tbs_dbid_t feat = sprout(v0_, local_type("feat"));
    add_version(feat, 0);
    const tbs_dbid_t feat1 = add_version(feat, 1);
    tbs_oid_t link_oid{};
    change_hlink(feat1, &link_oid);
    broken_merge(feat1);
    char idstr[1024] = "";
    ASSERT_EQ(ver_get_idstr(vobh_, feat1, sizeof idstr, idstr), TBS_ST_OK);

    // An injected fault on this database procedure makes putting the hyperlink back fail. The
    // fault is cleared straight after the attempt.
    control().inject(standin::Fault::status(DB_PROGRAM, kArrowCreate, DB_ERROR));
    hvtest::Messages messages;
    EXPECT_NE(delete_versions({feat1}), TBS_ST_OK);
    control().clear_faults();
    EXPECT_TRUE(exists_dbid(feat1));
    tbs_dbid_t from = 0;
    // With the put-back failed, the version is kept, but its Change hyperlink is gone.
    EXPECT_EQ(change_hlinks(feat1, &from), 0);
    // The check searches error output and standard output together.
    const std::string all = messages.err + messages.out;
    EXPECT_NE(all.find("Unable to remove Change hyperlink for all versions"), std::string::npos) << all;
    // The message names the version by its id string and names the activity, fix_crash.
    EXPECT_NE(all.find(std::string("Removed Change hyperlink on version \"") + idstr + "\" from activity \"fix_crash\"."),
              std::string::npos)
        << all;
}

// A new element with a second version on its main branch, both with data.
class ElemDataDelete : public elemtest::ElemWriteTest {
protected:
    Element element_with_two_versions() {
        Element made = created_element();
        // Version 1 on main, with data "second\n".
        add_version(made);
        store_and_record(made, "second\n");
        return made;
    }
};

// The container rewritten without version 1 takes a fresh name: version 1's oid already names
// the container it replaces.
TEST_F(ElemDataDelete, DataOnlyDeletionKeepsTheVersionAndDropsItsData) {
    Element element = element_with_two_versions();
    const tbs_dbid_t one = element.versions[1];
    char container[POOL_PNAME_SIZE] = "";
    ASSERT_EQ(ver_get_container_pname(vobh_, one, 1, sizeof container, container), TBS_ST_OK);
    ASSERT_STRNE(container, "");

    // The flag 1 asks for data-only deletion. The version stays as number 1 on main, but its size
    // and mode become 0 and it loses its container.
    ASSERT_EQ(elem_delete_vers(vobh_, element.element, &one, 1, 1, &event_), TBS_ST_OK);
    tbs_dbid_t still = 0;
    ASSERT_EQ(branch_get_ver(vobh_, element.main, 1, &still), TBS_ST_OK);
    EXPECT_EQ(still, one);
    tbs_fstat_db_t fstat{};
    ASSERT_EQ(map_obj_get_fstat_db_no_perm(vobh_, one, &fstat), TBS_ST_OK);
    EXPECT_EQ(fstat.size, 0);
    EXPECT_EQ(fstat.mode, 0u);
    // Cleared first, so a name left in the buffer can only come from the call itself.
    container[0] = '\0';
    EXPECT_NE(ver_get_container_pname(vobh_, one, 1, sizeof container, container), TBS_ST_OK) << container;

    // Once more: nothing left to remove, said as a warning.
    hvtest::Messages messages;
    // A second data-only deletion of the same version still succeeds, but it warns.
    EXPECT_EQ(elem_delete_vers(vobh_, element.element, &one, 1, 1, &event_), TBS_ST_OK);
    EXPECT_NE(messages.err.find("Data has already been removed from version"), std::string::npos) << messages.err;
}

// A version whose data a derived object brought keeps its names and config record and no
// longer says where its data is; its cleartext goes too.
TEST_F(ElemDataDelete, DataOnlyDeletionDetachesADerivedObjectVersionAndDropsTheCleartext) {
    Element element = element_with_two_versions();
    const tbs_dbid_t one = element.versions[1];
    tbs_dbid_t cltxt_pool = 0;
    ASSERT_EQ(elem_get_pool(vobh_, element.element, 3, &cltxt_pool), TBS_ST_OK);
    const tbs_oid_t one_oid = oid(one);
    char cltxt[POOL_PNAME_SIZE] = "";
    char tmp[POOL_PNAME_SIZE] = "";
    const tbs_fstat_db_t fstat = own_fstat();
    ASSERT_EQ(pool_gen_cltxt_container_pname(vobh_, cltxt_pool, &one_oid, nullptr, sizeof cltxt, cltxt), TBS_ST_OK);
    // A cleartext container for version 1 is created as a temporary, then made permanent under the
    // generated name. This gives the deletion a cleartext file to remove.
    ASSERT_EQ(pool_create_tmp_cltxt_container(vobh_, cltxt_pool, &one_oid, &fstat, sizeof tmp, tmp), TBS_ST_OK);
    ASSERT_EQ(pool_make_cltxt_container_permanent(vobh_, cltxt_pool, &one_oid, tmp, cltxt), TBS_ST_OK);
    std::string cltxt_file = pool_dir(cltxt_pool) + "/" + cltxt;
    // Backslash separators are turned into '/' before the existence checks.
    std::replace(cltxt_file.begin(), cltxt_file.end(), '\\', '/');
    ASSERT_TRUE(std::filesystem::exists(cltxt_file)) << cltxt_file;

    const tbs_dbid_t directory = wk(2);
    const tbs_dbid_t config_record = element.element;  // any dbid: only carried over
    std::vector<db_dbid_t> directories{directory};
    std::vector<ks_canon_pname_p_t> names{const_cast<char *>("made.o")};
    // The version becomes a derived-object version with one name in the directory. The mtype cache
    // is flushed, so the deletion sees the new mtype.
    write([&](db_db_h_t dbh) { return db_obj_set_mtype(dbh, one, VOB_MTYPE_DO_VERSION); });
    write([&](db_db_h_t dbh) {
        return db_do_set_info(dbh, one, directories.data(), names.data(), 1, 1, 4321, source_pool_, config_record);
    });
    ASSERT_EQ(map_mtype_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);

    ASSERT_EQ(elem_delete_vers(vobh_, element.element, &one, 1, 1, &event_), TBS_ST_OK);
    EXPECT_FALSE(std::filesystem::exists(cltxt_file));
    write([&](db_db_h_t dbh) {
        db_dbid_t *read_directories = nullptr;
        ks_char_ptr_t *read_names = nullptr;
        int count = 0;
        // The outputs are preset to values the deletion must change, so zeros read back prove that
        // shared, location and pool were cleared.
        tbs_boolean_t shared = 1;
        db_dbid_t location = 1;
        db_dbid_t pool = 1;
        db_dbid_t record = 0;
        const db_status_t status = db_do_get_info(dbh, one, &read_directories, &read_names, &count, &shared, &location,
                                                  &pool, &record);
        if (status != DB_OK) return status;
        EXPECT_EQ(count, 1);
        if (count == 1) {
            EXPECT_EQ(read_directories[0], directory);
            EXPECT_STREQ(read_names[0], "made.o");
        }
        EXPECT_EQ(shared, 0);
        EXPECT_EQ(location, 0u);
        EXPECT_EQ(pool, 0u);
        // The config record is carried over unchanged.
        EXPECT_EQ(record, config_record);
        return db_do_free_info(dbh, read_directories, read_names, count);
    });
}

}  // namespace
