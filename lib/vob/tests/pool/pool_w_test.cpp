// Pool writes: creation with its directory and identity file, parameter updates, removal of
// the pool's data and object, renaming, the predefined pools of a new VOB, and the public
// pool calls.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "dbwirelib/db_admin_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_types.h"
#include "elem/elem_write_fixture.h"
#include "hvtest/messages.h"
#include "kssvclib/stg.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/vob_pool.h"
#include "vobstorlib/vobsvr.h"

namespace {

namespace fs = std::filesystem;

class PoolWrites : public elemtest::ElemWriteTest {
protected:
    // Directory of one pool kind under the replica's storage; these tests put kind 2 pools under
    // "d" and kind 3 pools under "c".
    std::string kind_dir(const char *kind) const { return replica().stg + "/" + kind; }
    // Wraps pool_create with the fixture's event and null fifth and ninth arguments; the dbid goes
    // to made when the caller does not ask for it.
    tbs_status_t create(const char *name, int kind, const char *link = nullptr, int size_max = 0,
                        int size_reclaim = 0, int age = 0, tbs_dbid_t *pool = nullptr) {
        tbs_dbid_t made = 0;
        return pool_create(vobh_, name, kind, link, nullptr, size_max, size_reclaim, age, nullptr, &event_,
                           pool != nullptr ? pool : &made);
    }
    vob_pool_info_t info_of(tbs_dbid_t pool) {
        vob_pool_info_t info{};
        // The heap form, which the caller releases with pool_free_info.
        EXPECT_EQ(pool_get_info(vobh_, pool, STG_AREA_HEAP, &info), TBS_ST_OK);
        return info;
    }
    bool exists(const char *name) {
        tbs_dbid_t found = 0;
        // A name counts as existing only when the lookup succeeds; any failure reads as absent.
        return pool_lookup(vobh_, name, 0, &found) == TBS_ST_OK;
    }
    std::string oid_text(tbs_dbid_t object) {
        char text[TBS_ID_STR_SIZE];
        const tbs_oid_t found = oid(object);
        return tbs_oid_to_str(&found, text);
    }
    // The comment of the object's creation event.
    std::string creation_comment(tbs_dbid_t object) {
        // Reads up to 8 events of the object into a 1024-byte area and takes the comment of the
        // last creation event among them, or "" for a null comment; the text is copied into the
        // string before the area is deleted.
        const stg_area_t area = stg_create_area(1024);
        ob_cursor_t *cursor = nullptr;
        vob_event_info_t events[8] = {};
        int count = 0;
        EXPECT_EQ(obj_next_events(vobh_, object, 1, area, &cursor, 8, events, &count), TBS_ST_OK);
        // Closes a cursor left open after a partial read, so no cursor outlives the helper.
        if (cursor != nullptr) ob_cursor_close(vobh_, &cursor);
        std::string comment = "(no creation event)";
        for (int i = 0; i < count; ++i) {
            if (events[i].kind == VOB_EVKIND_CREATE) comment = events[i].comment != nullptr ? events[i].comment : "";
        }
        stg_delete_area(area);
        return comment;
    }
    bool locked(tbs_dbid_t object) {
        vob_lock_info_t lock{};
        // True only when the lock read succeeds; the lock info is released only in that case.
        const tbs_status_t status = obj_get_lock(vobh_, object, STG_AREA_HEAP, &lock);
        if (status == TBS_ST_OK) ob_free_lock_info(vobh_, &lock);
        return status == TBS_ST_OK;
    }
};

// Bad parameters and link texts are refused before anything is made.
TEST_F(PoolWrites, RefusalsLeaveNothingBehind) {
    struct Case {
        const char *what;
        std::function<tbs_status_t()> call;
        const char *message;
    };
    // Each case fails with TBS_ST_FAILED. For the nameless case the expected message is "", which
    // find always matches, so only the status, the absent directory and the absent object are
    // checked.
    const Case cases[] = {
        {"reclaim above maximum", [&] { return create("p1", 2, nullptr, 5, 10); },
         "Reclaim size of pool cannot be larger than maximum size."},
        {"negative age", [&] { return create("p1", 2, nullptr, 0, 0, -1); }, "Invalid pool size or age."},
        {"relative link text", [&] { return create("p1", 2, "elsewhere/p1"); },
         "Linktext for pool must be an absolute path."},
        {"no name", [&] { return create("", 2); }, ""},
    };
    for (const Case &c : cases) {
        hvtest::Messages messages;
        EXPECT_EQ(c.call(), TBS_ST_FAILED) << c.what;
        EXPECT_NE(messages.err.find(c.message), std::string::npos) << c.what << ": " << messages.err;
        // Whichever check refused, there is nothing under the derived kind directory and no pool
        // named p1.
        EXPECT_FALSE(fs::exists(kind_dir("d") + "/p1")) << c.what;
        tbs_dbid_t found = 0;
        EXPECT_EQ(pool_lookup(vobh_, "p1", 0, &found), TBS_ST_NOT_FOUND) << c.what;
    }
}

TEST_F(PoolWrites, ANewPoolHasItsDirectoryObjectAndIdentity) {
    tbs_dbid_t pool = 0;
    // Maximum 10, reclaim 5, age 0, alert command "notify".
    ASSERT_EQ(pool_create(vobh_, "p1", 2, nullptr, nullptr, 10, 5, 0, "notify", &event_, &pool), TBS_ST_OK);
    tbs_dbid_t found = 0;
    ASSERT_EQ(pool_lookup(vobh_, "p1", 0, &found), TBS_ST_OK);
    EXPECT_EQ(found, pool);
    vob_pool_info_t info = info_of(pool);
    EXPECT_EQ(info.kind, 2u);
    EXPECT_EQ(info.size_max, 10);
    EXPECT_EQ(info.size_reclaim, 5);
    // An age of 0 is stored as 96.
    EXPECT_EQ(info.age, 96) << "age 0 stands for 96";
    EXPECT_STREQ(info.alert_cmd, "notify");
    pool_free_info(vobh_, &info);
    EXPECT_TRUE(fs::is_directory(kind_dir("d") + "/p1"));
    // The identity file names the new pool's oid.
    EXPECT_NE(read(kind_dir("d") + "/p1/pool_id").find("pool_oid=" + oid_text(pool)), std::string::npos);

    hvtest::Messages messages;
    // A second pool of the same name fails and leaves the first one's directory and identity file
    // untouched.
    EXPECT_EQ(create("p1", 2), TBS_ST_FAILED) << "the name is taken";
    EXPECT_TRUE(fs::exists(kind_dir("d") + "/p1/pool_id")) << "the other pool's directory stays";
}

TEST_F(PoolWrites, AnUpdateChangesADerivedPoolButNeverASourcePool) {
    tbs_dbid_t pool = 0;
    // A kind 3 pool takes the update. The source pool refuses any update with a message, and a
    // reclaim of 10 above a maximum of 5 is refused without changing the stored 20, 10, 48.
    ASSERT_EQ(create("p1", 3, nullptr, 0, 0, 0, &pool), TBS_ST_OK);
    ASSERT_EQ(pool_update(vobh_, pool, 20, 10, 48, nullptr, &event_), TBS_ST_OK);
    vob_pool_info_t info = info_of(pool);
    EXPECT_EQ(info.size_max, 20);
    EXPECT_EQ(info.size_reclaim, 10);
    EXPECT_EQ(info.age, 48);
    pool_free_info(vobh_, &info);

    hvtest::Messages messages;
    EXPECT_EQ(pool_update(vobh_, source_pool_, 20, 10, 48, nullptr, &event_), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Can't update definition of source pool."), std::string::npos) << messages.err;
    EXPECT_EQ(pool_update(vobh_, pool, 5, 10, 48, nullptr, &event_), TBS_ST_FAILED);
    info = info_of(pool);
    EXPECT_EQ(info.size_max, 20) << "a refused update changes nothing";
    pool_free_info(vobh_, &info);
}

TEST_F(PoolWrites, ALinkedPoolGoesWithItsTreeItsLinkAndItsObject) {
    const std::string linked = standins().home() + "/elsewhere/p1";
    fs::create_directories(standins().home() + "/elsewhere");
    tbs_dbid_t pool = 0;
    ASSERT_EQ(create("p1", 2, linked.c_str(), 0, 0, 0, &pool), TBS_ST_OK);
    // The pool's entry in its kind directory is a symbolic link holding the link text, and the
    // identity file lands in the linked tree.
    EXPECT_TRUE(fs::is_symlink(kind_dir("d") + "/p1"));
    EXPECT_EQ(fs::read_symlink(kind_dir("d") + "/p1").string(), linked);
    ASSERT_TRUE(fs::exists(linked + "/pool_id"));
    // A stray file makes the linked tree non-empty, so the removal has to take the whole tree.
    std::ofstream(linked + "/stale") << "x";

    ASSERT_EQ(pool_delete(vobh_, pool, &event_), TBS_ST_OK);
    EXPECT_FALSE(fs::exists(linked));
    EXPECT_FALSE(fs::is_symlink(kind_dir("d") + "/p1"));
    EXPECT_FALSE(exists("p1"));
}

// The linked tree goes first, then the link, then the object: a removal refused at the link
// keeps the link and the object, one refused at the object keeps the object alone; the pool
// is unlocked again, and a second removal finishes the job.
TEST_F(PoolWrites, ALinkedPoolIsRemovedTreeThenLinkThenObject) {
    constexpr u_int kDbObjDelete = 47;
    struct Case {
        const char *what;
        standin::Fault fault;
        bool link_kept;
    };
    // remove_container refused on its first call stops the removal at the link; the object
    // deletion refused in the database stops it after the link is gone.
    const Case cases[] = {
        {"link refused",
         standin::Fault::status(VOBSVR_PROGRAM, VOBSVR_PROC_remove_container, TBS_ST_NO_PERMISSION, 1), true},
        {"object refused", standin::Fault::status(DB_PROGRAM, kDbObjDelete, DB_ERROR, 1), false},
    };
    fs::create_directories(standins().home() + "/elsewhere");
    // Each case makes its own pool, p1 then p2, so the second does not meet the first's leftovers.
    int made = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "p" + std::to_string(++made);
        const std::string linked = standins().home() + "/elsewhere/" + name;
        const std::string entry = kind_dir("d") + "/" + name;
        tbs_dbid_t pool = 0;
        ASSERT_EQ(create(name.c_str(), 2, linked.c_str(), 0, 0, 0, &pool), TBS_ST_OK);
        control().inject(c.fault);
        {
            hvtest::Messages messages;
            // The removal fails, but by then the linked tree is already gone.
            EXPECT_NE(pool_delete(vobh_, pool, &event_), TBS_ST_OK);
        }
        // Faults are cleared before checking, so the lock read and the second removal run
        // normally.
        control().clear_faults();
        EXPECT_FALSE(fs::exists(linked)) << "the tree went first";
        EXPECT_EQ(fs::is_symlink(entry), c.link_kept);
        EXPECT_TRUE(exists(name.c_str()));
        // The failed removal leaves no lock behind.
        EXPECT_FALSE(locked(pool));

        hvtest::Messages messages;
        // A second removal finds the tree already gone and finishes with the link and the object.
        EXPECT_EQ(pool_delete(vobh_, pool, &event_), TBS_ST_OK) << messages.err;
        EXPECT_FALSE(fs::is_symlink(entry));
        EXPECT_FALSE(exists(name.c_str()));
    }
}

// The removal follows the entry's link only to this pool's own tree.
TEST_F(PoolWrites, ALinkTurnedToAnotherTreeIsNotRemoved) {
    const std::string linked = standins().home() + "/elsewhere/p1";
    const std::string unrelated = standins().home() + "/unrelated";
    fs::create_directories(standins().home() + "/elsewhere");
    fs::create_directories(unrelated);
    std::ofstream(unrelated + "/precious") << "x";
    tbs_dbid_t pool = 0;
    ASSERT_EQ(create("p1", 2, linked.c_str(), 0, 0, 0, &pool), TBS_ST_OK);
    // The entry is turned to point at a directory that holds no identity file of this pool.
    fs::remove(kind_dir("d") + "/p1");
    fs::create_directory_symlink(unrelated, kind_dir("d") + "/p1");

    hvtest::Messages messages;
    // The identity check in the linked tree refuses the removal with TBS_ST_FAILED; nothing there
    // is removed, the object stays, and no lock was taken.
    EXPECT_EQ(pool_delete(vobh_, pool, &event_), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Pool identity is incorrect"), std::string::npos) << messages.err;
    EXPECT_TRUE(fs::exists(unrelated + "/precious"));
    EXPECT_TRUE(exists("p1"));
    EXPECT_FALSE(locked(pool)) << "refused before the lock";

    // Another pool's identity file there is refused as well.
    fs::copy_file(kind_dir("s") + "/sdft/pool_id", unrelated + "/pool_id");
    // Now the tree holds the source pool's identity file, which names another pool; the removal is
    // still refused and the contents are kept.
    EXPECT_EQ(pool_delete(vobh_, pool, &event_), TBS_ST_FAILED);
    EXPECT_TRUE(fs::exists(unrelated + "/precious"));
}

TEST_F(PoolWrites, APlainPoolGoesWhole) {
    tbs_dbid_t pool = 0;
    ASSERT_EQ(create("p1", 3, nullptr, 0, 0, 0, &pool), TBS_ST_OK);
    // Subdirectories under a plain pool's directory go with it in one removal.
    fs::create_directories(kind_dir("c") + "/p1/3f/2a");
    ASSERT_EQ(pool_delete(vobh_, pool, &event_), TBS_ST_OK);
    EXPECT_FALSE(fs::exists(kind_dir("c") + "/p1"));
    EXPECT_FALSE(exists("p1"));
}

TEST_F(PoolWrites, ALockedOrUsedPoolIsNotRemoved) {
    tbs_dbid_t pool = 0;
    ASSERT_EQ(create("p1", 1, nullptr, 0, 0, 0, &pool), TBS_ST_OK);
    const Element element = make_element(kWkTextFileType, "user");
    // Four slots, with p1 in the second and the cleartext pool in the fourth, so the element uses
    // p1.
    const std::vector<db_dbid_t> pools{0, pool, 0, cltxt_pool_};
    write([&](db_db_h_t dbh) { return db_elem_set_info(dbh, element.element, pools.data(), 4); });
    {
        hvtest::Messages messages;
        // A used pool is refused with the elements message before any lock is taken.
        EXPECT_EQ(pool_delete(vobh_, pool, &event_), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("There are elements using pool \"p1\""), std::string::npos) << messages.err;
        EXPECT_FALSE(locked(pool)) << "no lock taken";
    }
    tbs_dbid_t unused = 0;
    ASSERT_EQ(create("p2", 2, nullptr, 0, 0, 0, &unused), TBS_ST_OK);
    // p2 is unused but locked: the removal returns TBS_ST_OBJ_LOCKED with a message and keeps the
    // directory, then succeeds once the pool is unlocked.
    ASSERT_EQ(obj_lock(vobh_, unused, 0, 0, nullptr, 0, &event_, 1, nullptr), TBS_ST_OK);
    hvtest::Messages messages;
    EXPECT_EQ(pool_delete(vobh_, unused, &event_), TBS_ST_OBJ_LOCKED);
    EXPECT_NE(messages.err.find("Pool must be unlocked before it can be removed."), std::string::npos)
        << messages.err;
    EXPECT_TRUE(fs::exists(kind_dir("d") + "/p2/pool_id"));
    ASSERT_EQ(obj_unlock(vobh_, unused, &event_, 1, nullptr), TBS_ST_OK);
    EXPECT_EQ(pool_delete(vobh_, unused, &event_), TBS_ST_OK);
}

TEST_F(PoolWrites, ARenameMovesTheDirectoryOrTakesItsNameBack) {
    tbs_dbid_t pool = 0;
    ASSERT_EQ(create("p1", 2, nullptr, 0, 0, 0, &pool), TBS_ST_OK);
    // The rename moves the directory along with the object's name.
    ASSERT_EQ(pool_set_name(vobh_, pool, "p2", &event_), TBS_ST_OK);
    EXPECT_TRUE(fs::exists(kind_dir("d") + "/p2/pool_id"));
    EXPECT_FALSE(fs::exists(kind_dir("d") + "/p1"));
    char name[64] = "";
    ASSERT_EQ(obj_get_name_sil(vobh_, pool, sizeof name, name), TBS_ST_OK);
    EXPECT_STREQ(name, "p2");

    // A directory in the way: the object keeps its name.
    fs::create_directories(kind_dir("d") + "/p3/occupied");
    hvtest::Messages messages;
    // A non-empty p3 in the way makes the directory rename fail; the object keeps the name p2 and
    // its directory stays.
    EXPECT_NE(pool_set_name(vobh_, pool, "p3", &event_), TBS_ST_OK);
    EXPECT_NE(messages.err.find("Unable to rename"), std::string::npos) << messages.err;
    EXPECT_NE(messages.err.find("p3"), std::string::npos) << messages.err;
    ASSERT_EQ(obj_get_name_sil(vobh_, pool, sizeof name, name), TBS_ST_OK);
    EXPECT_STREQ(name, "p2");
    EXPECT_TRUE(fs::exists(kind_dir("d") + "/p2/pool_id"));
}

TEST_F(PoolWrites, TheDefaultPoolsComeOnlyWithANewVob) {
    const tbs_dbid_t old[] = {wk(14), wk(15), wk(16)};
    // On this existing VOB the call with 3 makes no pools; wk(14) stays the same object.
    ASSERT_EQ(pool_define_default(vobh_, 3, 5, &event_), TBS_ST_OK);
    EXPECT_EQ(wk(14), old[0]) << "an existing VOB gets nothing";

    // The test VOB's predefined pools step aside for the new VOB's.
    const std::pair<const char *, const char *> predefined[] = {{"s", "sdft"}, {"d", "ddft"}, {"c", "cdft"}};
    const char *const comments[] = {"Predefined pool used to store versions.",
                                    "Predefined pool used to store derived objects.",
                                    "Predefined pool used to store cleartext versions."};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string aside = std::string("old_") + predefined[i].second;
        // Each old predefined pool is renamed to old_ plus its name, in the database and on disk,
        // so both the names and the directories are free for the new pools.
        write([&](db_db_h_t dbh) { return db_obj_set_name(dbh, old[i], aside.c_str()); });
        fs::rename(kind_dir(predefined[i].first) + "/" + predefined[i].second,
                   kind_dir(predefined[i].first) + "/" + aside);
    }
    map_name_cache_action(vobh_, 3);
    // With -1 the predefined pools are made anew: new dbids in wk 14 to 16 with the old names,
    // their creation comments, kinds 1 to 3 in that order, age 96, and an identity file each.
    ASSERT_EQ(pool_define_default(vobh_, -1, 5, &event_), TBS_ST_OK);
    for (std::size_t i = 0; i < 3; ++i) {
        const tbs_dbid_t made = wk(14 + static_cast<int>(i));
        EXPECT_NE(made, old[i]);
        char name[64] = "";
        ASSERT_EQ(obj_get_name_sil(vobh_, made, sizeof name, name), TBS_ST_OK);
        EXPECT_STREQ(name, predefined[i].second);
        EXPECT_EQ(creation_comment(made), comments[i]);
        vob_pool_info_t info = info_of(made);
        EXPECT_EQ(info.kind, i + 1);
        EXPECT_EQ(info.age, 96);
        pool_free_info(vobh_, &info);
        EXPECT_TRUE(fs::exists(kind_dir(predefined[i].first) + "/" + predefined[i].second + "/pool_id"));
    }
}

TEST_F(PoolWrites, ThePublicCallsRunTheInnerOperations) {
    tbs_dbid_t pool = 0;
    // Each public call here takes one more argument than the inner call used in the other tests,
    // passed as null or empty.
    ASSERT_EQ(vob_pool_create(vobh_, "p1", 2, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, &event_, &pool), TBS_ST_OK);
    vob_poolkind_t kind = 0;
    ASSERT_EQ(vob_pool_get_poolkind(vobh_, pool, &kind), TBS_ST_OK);
    EXPECT_EQ(kind, 2u);
    int used = -1;
    ASSERT_EQ(vob_pool_check_used(vobh_, pool, 1, &used), TBS_ST_OK);
    EXPECT_EQ(used, 0);
    ASSERT_EQ(vob_pool_update(vobh_, pool, 8, 4, 0, nullptr, "", &event_), TBS_ST_OK);
    control().set_personality("vobsvr.fs_acls_refuse", "d\\p1:1063");
    control().reset_calls();
    {
        hvtest::Messages messages;
        EXPECT_EQ(vob_pool_check_fs_acls(vobh_, "p1"), TBS_ST_OK);
        EXPECT_NE(messages.err.find("File system \"d\\p1\" does not support ACLs"), std::string::npos)
            << messages.err;
        EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_check_fs_acls), 1u);
    }
    ASSERT_EQ(vob_pool_delete(vobh_, pool, nullptr, &event_), TBS_ST_OK);
    EXPECT_FALSE(exists("p1"));
    // Makes the directory p9 under the cleartext kind directory "c".
    ASSERT_EQ(vob_pool_create_pooldir(vobh_, "p9", 3, nullptr), TBS_ST_OK);
    EXPECT_TRUE(fs::is_directory(kind_dir("c") + "/p9"));
}

}  // namespace
