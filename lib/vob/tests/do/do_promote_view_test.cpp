// Promotion of derived objects through the real view client: the view-server stand-in's name
// space holds the data, the promote stand-in copies it into a container of a derived pool.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "dbwirelib/db_admin_procs.h"
#include "do/cr_view_fixture.h"
#include "do/do_fixture.h"
#include "hvtest/messages.h"
#include "kssvclib/credutl.h"
#include "viewclilib/view_handle.h"
#include "viewclilib/view_names.h"
#include "viewclilib/view_obj.h"
#include "viewclilib/view_proc_table.h"
#include "vobstorlib/elem_w.h"

namespace {

using ::testing::HasSubstr;

// Drives do_promote through the real view client against a view server and a promote server, both
// registered for one view uuid that SetUp generates. built_do catalogs an unshared derived object
// in the VOB, gives it a view reference unless told not to, and rewrites the view server's
// namespace file with one line per object made so far. Each test then calls do_promote and checks
// the object's sharing state, pool and container, the count of files under a pool's directory, the
// copied bytes, and the per-procedure call counts the control channel keeps. TraceHook lets a test
// act inside a running do_promote by reacting to one of its trace lines.
constexpr const char *kHostPath = "/views/built.vws";
constexpr const char *kGlobalPath = "/net/hvhost1/views/built.vws";
// Procedure numbers passed to control().calls to count calls made to the view and database
// programs.
constexpr u_int kViewCltxt = 12;
constexpr u_int kDbDoGetInfo = 86;

// The std::string copies the converted text out of the local buffer before the buffer goes out of
// scope.
std::string text_of(const tbs_uuid_t &uuid) {
    char text[TBS_ID_STR_SIZE];
    return tbs_uuid_to_str(&uuid, text);
}

std::string text_of(const tbs_oid_t &oid) {
    char text[TBS_ID_STR_SIZE];
    return tbs_oid_to_str(&oid, text);
}

// Pool paths can come back with backslash separators, so they are turned into forward slashes
// before std::filesystem opens them; "d\\other_do\\x" becomes "d/other_do/x".
std::string host_form(std::string path) {
    for (char &c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

// Calls back on every trace line of a tag while it lives.
class TraceHook {
public:
    // The current redirect procs are saved first so the destructor can put them back. Only the
    // trace kind gets a proc; every other kind is left null for as long as the hook lives.
    TraceHook(const char *tag, std::function<void(const std::string &)> hook) : tag_(tag), hook_(std::move(hook)) {
        imsg_get_redirect_procs(IMSG_KIND_COUNT, saved_, &saved_context_);
        imsg_out_proc_t procs[IMSG_KIND_COUNT] = {};
        // The lambda captures nothing, so it converts to a plain imsg_out_proc_t, and it reaches
        // this object through the context pointer registered on the next line.
        procs[IMSG_TRACE] = [](void *self, const char *line) { static_cast<TraceHook *>(self)->hook_(line); };
        imsg_set_redirect_procs(IMSG_KIND_COUNT, procs, this);
        imsg_set_trace(tag_, 3);
    }
    // Tracing is turned off before the old procs come back, so no trace line of the tag reaches
    // hook_ while the object is being destroyed.
    ~TraceHook() {
        imsg_set_trace(tag_, 0);
        imsg_set_redirect_procs(IMSG_KIND_COUNT, saved_, saved_context_);
    }
    // Copying is deleted because the registered context is this object's address; a copy would
    // restore the saved procs a second time.
    TraceHook(const TraceHook &) = delete;
    TraceHook &operator=(const TraceHook &) = delete;

private:
    const char *tag_;
    std::function<void(const std::string &)> hook_;
    imsg_out_proc_t saved_[IMSG_KIND_COUNT] = {};
    void *saved_context_ = nullptr;
};

class DoPromote : public vobtest::DoTest {
protected:
    // The base programs run together with the view and promote servers that these tests need.
    standin::StandinOptions standin_options() const override {
        standin::StandinOptions options = DoTest::standin_options();
        options.programs.push_back("view");
        options.programs.push_back("promote");
        return options;
    }
    void SetUp() override {
        DoTest::SetUp();
        // With privilege forced on, no permission check stands in a test's way;
        // ACallerWhoMayNotReadTheDataIsToldWhichObject turns it off.
        credutl_set_privileged_override(1);
        tbs_uuid_gen(&view_);
        // The view is entered under both registry classes with the same global and host paths, so
        // a lookup by tag and a lookup by object both find it.
        ASSERT_NO_FATAL_FAILURE(crtest::register_view_entry(RGY_CLASS_VIEW_TAG, view_, kGlobalPath, kHostPath));
        ASSERT_NO_FATAL_FAILURE(crtest::register_view_entry(RGY_CLASS_VIEW_OBJECT, view_, kGlobalPath, kHostPath));
        control().register_server(VIEW_PROGRAM, view_, kHostPath, "view_server");
        control().register_server(PROMOTE_PROGRAM, view_, kHostPath, "promote_server");
        // Setup makes calls of its own, so the counts are cleared and each test counts only its
        // own calls.
        control().reset_calls();
    }
    void TearDown() override {
        // Cached view handles are released before the base teardown, so no handle to this test's
        // view carries over into the next test.
        view_free_cached_handles();
        DoTest::TearDown();
    }

    // An unshared derived object of 5 bytes built in the view, named "prog.o" in directory (0:
    // no name), referenced by the view unless unreferenced, its oid into *oid. The view's name
    // space holds every one made so far (the data in VOB storage with in_vob_storage); the
    // view reads it at its first call, so a test makes its objects first.
    tbs_dbid_t built_do(tbs_dbid_t directory, tbs_oid_t *oid, bool referenced = true, bool in_vob_storage = false) {
        *oid = new_oid();
        const tbs_fstat_db_t fstat = own_fstat();
        const char *names[] = {"prog.o"};
        tbs_dbid_t object = 0;
        // With no directory, both the directory pointer and the name count are zero and the object
        // is named nowhere.
        EXPECT_EQ(do_create(vobh_, oid, directory != 0 ? &directory : nullptr, names, directory != 0 ? 1 : 0,
                            "hvhost1", kHostPath, &view_, 0, &fstat, &object),
                  TBS_ST_OK);
        if (referenced) {
            EXPECT_EQ(do_oid_update_ref(vobh_, oid, &view_, 1), TBS_ST_OK);
        }
        tbs_oid_t vob{};
        tbs_uuid_t replica{};
        EXPECT_EQ(map_get_vob_oid(vobh_, &vob), TBS_ST_OK);
        EXPECT_EQ(map_get_replica_uuid(vobh_, &replica), TBS_ST_OK);
        const std::string r = text_of(replica);
        // The vob and dir header lines are written once, from the first object. Each later call
        // appends one do line, numbered through made_: obj/prog1.o, obj/prog2.o and so on.
        if (table_.empty()) table_ = "vob " + text_of(vob) + " " + r + "\ndir " + r + " obj\n";
        table_ += "do " + r + " obj/prog" + std::to_string(++made_) + ".o " + text_of(*oid) + " 5" +
                  (in_vob_storage ? " vob" : "") + "\n";
        const std::filesystem::path dir = standins().home() + "/view_server/" + text_of(view_);
        std::filesystem::create_directories(dir);
        // The whole table is written each time, so the file always lists every object made so far.
        std::ofstream(dir / "namespace") << table_;
        return object;
    }
    tbs_dbid_t built_do(tbs_dbid_t directory, bool referenced = true, bool in_vob_storage = false) {
        // The oid is kept in oid_, which tests use to build the expected error messages.
        return built_do(directory, &oid_, referenced, in_vob_storage);
    }
    // A derived pool of its own with its directory.
    tbs_dbid_t own_derived_pool() {
        const tbs_dbid_t pool = create(VOB_MTYPE_POOL, "other_do");
        // The pool gets info of its own, separate from the fixture's derived pool.
        const vob_pool_info_t info{2, 0, 0, 96, nullptr};
        write([&](db_db_h_t dbh) { return db_pool_set_info(dbh, pool, &info); });
        // recursive_directory_iterator throws on a missing path, so the directory is created
        // before files_in can walk it.
        std::filesystem::create_directories(replica().stg + "/d/other_do");
        return pool;
    }
    // The files in a pool's directory tree.
    int files_in(tbs_dbid_t pool) {
        char path[POOL_PNAME_SIZE] = "";
        EXPECT_EQ(pool_get_pname(vobh_, pool, POOL_PNAME_CLIENT, sizeof path, path), TBS_ST_OK);
        int count = 0;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(host_form(path))) {
            // pool_id is not counted, so any change in the count between two calls is a container
            // file added or removed.
            if (entry.is_regular_file() && entry.path().filename() != "pool_id") ++count;
        }
        return count;
    }
    // The object's data as the VOB now holds it.
    std::string data_of(tbs_dbid_t object) {
        char path[POOL_PNAME_SIZE] = "";
        EXPECT_EQ(do_get_data(vobh_, object, POOL_PNAME_CLIENT, sizeof path, path), TBS_ST_OK);
        std::ifstream file(host_form(path), std::ios::binary);
        // The file is read whole in binary mode, so the bytes compare exactly with what was
        // copied.
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    // The pool and location are optional outputs. For an unshared object the location is the dbid
    // of the view that holds it.
    bool shared(tbs_dbid_t object, tbs_dbid_t *pool = nullptr, tbs_dbid_t *location = nullptr) {
        tbs_boolean_t is_shared = 0;
        tbs_dbid_t in_pool = 0;
        tbs_dbid_t at = 0;
        EXPECT_EQ(do_get_locn_info(vobh_, object, &is_shared, &in_pool, &at), TBS_ST_OK);
        if (pool != nullptr) *pool = in_pool;
        if (location != nullptr) *location = at;
        return is_shared != 0;
    }
    // Counts calls to one procedure of the promote program since the last reset_calls.
    u_int promote_calls(u_int procedure) { return control().calls(PROMOTE_PROGRAM, procedure); }

    // The uuid under which SetUp registered both servers and the registry entries.
    tbs_uuid_t view_{};
    tbs_oid_t oid_{};
    // The namespace text written so far. made_ numbers its object names.
    std::string table_;
    int made_ = 0;
};

TEST_F(DoPromote, TheDataMovesIntoTheDirectorysDerivedPoolOrTheDefaultOne) {
    tbs_dbid_t dir_version = 0;
    const tbs_dbid_t own_dir = directory(&dir_version);
    const tbs_dbid_t own_pool = own_derived_pool();
    // The last argument makes own_pool the derived pool of own_dir, so an object named there
    // should be promoted into it rather than into the default pool.
    ASSERT_EQ(elem_set_pools(vobh_, own_dir, 0, 0, own_pool), TBS_ST_OK);
    struct Case {
        const char *name;
        tbs_dbid_t directory;
        tbs_dbid_t pool;
        tbs_oid_t oid;
        tbs_dbid_t object;
    };
    Case cases[] = {{"named in a directory with its own pool", own_dir, own_pool, {}, 0},
                    {"named nowhere", 0, derived_pool(), {}, 0}};
    // Every object is made before the first promote, because the view reads its namespace file at
    // its first call.
    for (Case &c : cases) c.object = built_do(c.directory, &c.oid);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const tbs_dbid_t object = c.object;
        // The file count is taken per case, because the second case's pool is a different pool
        // from the first case's.
        const int before = files_in(c.pool);
        hvtest::Messages messages;
        ASSERT_EQ(do_promote(vobh_, object), TBS_ST_OK);
        EXPECT_EQ(messages.err, "");
        tbs_dbid_t pool = 0;
        tbs_dbid_t container = 0;
        EXPECT_TRUE(shared(object, &pool, &container));
        EXPECT_EQ(pool, c.pool);
        EXPECT_NE(container, 0u);
        // Exactly one new file: the container the promotion made permanent.
        EXPECT_EQ(files_in(c.pool), before + 1);
        // "obj/p" is the first five characters of the obj/prog1.o entry, matching the size 5 given
        // in the table.
        EXPECT_EQ(data_of(object), "obj/p") << "the 5 bytes the view's table wrote";
        tbs_boolean_t has_data = 0;
        tbs_fstat_db_t fstat{};
        ASSERT_EQ(do_oid_get_fstat_if_data(vobh_, &c.oid, &has_data, &fstat), TBS_ST_OK);
        EXPECT_EQ(fstat.size, 5u) << "the container's size";
        EXPECT_EQ(promote_calls(PROMOTE_PROC_copy_do), 1u);
        // Cleared so that the second case's check of exactly one copy_do counts only its own call.
        control().reset_calls();
    }
}

TEST_F(DoPromote, AnObjectThatIsSharedOrHasNoDataIsLeftAloneWithoutAskingTheView) {
    std::string file;
    const tbs_dbid_t shared_one = shared_do({}, &file);
    // shared_do makes database calls of its own, so the counts are cleared before the promote.
    control().reset_calls();
    EXPECT_EQ(do_promote(vobh_, shared_one), TBS_ST_OK);
    // A shared object is recognised from a single info read, and neither the view nor the promote
    // server is called.
    EXPECT_EQ(control().calls(DB_PROGRAM, kDbDoGetInfo), 1u) << "one read";
    EXPECT_EQ(control().calls(VIEW_PROGRAM, 1), 0u);
    EXPECT_EQ(promote_calls(PROMOTE_PROC_contact), 0u);

    // A cataloged object that no view references has only its config record, so promotion reports
    // it, returns OK and leaves it unshared.
    const tbs_dbid_t record_only = vobtest::cataloged_do(vobh_, {});
    hvtest::Messages messages;
    EXPECT_EQ(do_promote(vobh_, record_only), TBS_ST_OK);
    EXPECT_THAT(messages.err, HasSubstr("Can't promote a config-rec-only DO: " + text_of(oid_of(record_only)) + ".\n"));
    EXPECT_FALSE(shared(record_only));
}

TEST_F(DoPromote, AnObjectNoViewReferencesIsNotFoundAndNothingIsMade) {
    // Without a reference, promotion finds no view holding the data. The view in the message is
    // shown as host:path, and no view call is made.
    const tbs_dbid_t object = built_do(0, false);
    const int before = files_in(derived_pool());
    hvtest::Messages messages;
    EXPECT_EQ(do_promote(vobh_, object), TBS_ST_NOT_FOUND);
    EXPECT_THAT(messages.err, HasSubstr("No storage container exists for DO " + text_of(oid_) +
                                        " in view \"hvhost1:/views/built.vws\".\n"));
    EXPECT_EQ(files_in(derived_pool()), before);
    EXPECT_EQ(control().calls(VIEW_PROGRAM, 1), 0u);
}

TEST_F(DoPromote, AShortCopyIsRefusedAndItsContainerRemoved) {
    // The promote server is set to make a short copy. The expected messages show 4 bytes found
    // where 5 were expected.
    control().set_personality("promote.copy", "short");
    const tbs_dbid_t object = built_do(0);
    const int before = files_in(derived_pool());
    hvtest::Messages messages;
    EXPECT_EQ(do_promote(vobh_, object), TBS_ST_FAILED);
    EXPECT_THAT(messages.err, HasSubstr("Can't complete promotion of DO " + text_of(oid_) + "\n"));
    EXPECT_THAT(messages.err, HasSubstr("is not the correct size.\n"));
    EXPECT_THAT(messages.err, HasSubstr("Found 4, expected 5.  Is the DO pool's disk full?\n"));
    // The short container is removed, so the pool holds no more files than before and the object
    // stays unshared.
    EXPECT_EQ(files_in(derived_pool()), before);
    EXPECT_FALSE(shared(object));
}

TEST_F(DoPromote, AConcurrentChangeBeforeTheWriteDecidesTheOutcome) {
    // Another process acts while this call makes its container permanent: it promotes the
    // object first (this call succeeds and drops its container), or moves it to another view
    // (1034, the container dropped, the object left where the other process put it).
    struct Case {
        const char *name;
        bool promoted;
        tbs_status_t status;
    };
    const Case cases[] = {{"promoted first", true, TBS_ST_OK}, {"moved", false, TBS_ST_RETRY}};
    // Both objects are made before either promote, because the view reads the table only once.
    const tbs_dbid_t objects[] = {built_do(0), built_do(0)};
    for (int i = 0; i < 2; ++i) {
        const Case &c = cases[i];
        const tbs_dbid_t object = objects[i];
        SCOPED_TRACE(c.name);
        const int before = files_in(derived_pool());
        tbs_dbid_t elsewhere = 0;
        bool acted = false;
        tbs_status_t status = TBS_ST_OK;
        {
            TraceHook hook("vob/pool", [&](const std::string &line) {
                // acted makes sure the other process acts only once, at the first trace line that
                // mentions making the container permanent.
                if (acted || line.find("pool_make_derived_container_permanent") == std::string::npos) return;
                acted = true;
                write([&](db_db_h_t dbh) {
                    // Either a container record made by someone else, or a second view, becomes
                    // the object's new location in elsewhere.
                    if (c.promoted) return db_container_create(dbh, "d\\ddft\\by_another", &elsewhere);
                    tbs_uuid_t other{};
                    tbs_uuid_gen(&other);
                    tbs_boolean_t created = 0;
                    return db_view_create(dbh, &other, "hvhost2", "/views/other.vws", &elsewhere, &created);
                });
                write([&](db_db_h_t dbh) {
                    // The promoted case moves the object, shared, into that container in the
                    // default derived pool. The moved case moves it, unshared and with pool 0,
                    // into the other view.
                    return db_do_move(dbh, object, c.promoted ? 1 : 0, elsewhere, c.promoted ? derived_pool() : 0);
                });
            });
            status = do_promote(vobh_, object);
        }
        EXPECT_TRUE(acted);
        EXPECT_EQ(status, c.status);
        tbs_dbid_t location = 0;
        // The object is shared only in the promoted case. In both cases it sits where the other
        // process put it.
        EXPECT_EQ(shared(object, nullptr, &location), c.promoted);
        EXPECT_EQ(location, elsewhere);
        // In both outcomes this call's own container is dropped, so the file count is unchanged.
        EXPECT_EQ(files_in(derived_pool()), before);
    }
}

TEST_F(DoPromote, AViewThatKeepsTheDataInVobStorageEndsAfterTwoPasses) {
    // The last argument marks the table line with " vob", which says the data is in VOB storage.
    const tbs_dbid_t object = built_do(0, true, true);
    EXPECT_EQ(do_promote(vobh_, object), TBS_ST_NOT_FOUND);
    // The call gives up with NOT_FOUND after exactly two view calls of that procedure, and never
    // reaches the promote server.
    EXPECT_EQ(control().calls(VIEW_PROGRAM, kViewCltxt), 2u);
    EXPECT_EQ(promote_calls(PROMOTE_PROC_contact), 0u);
    EXPECT_FALSE(shared(object));
}

TEST_F(DoPromote, ACallerWhoMayNotReadTheDataIsToldWhichObject) {
    const tbs_dbid_t object = built_do(0);
    view_clnt_h_t *view = nullptr;
    // A handle to the same view is used to take read access to the object's data away before the
    // promote.
    ASSERT_EQ(view_get_handle_by_uuid(&view_, "hvhost1", kHostPath, 1, &view), TBS_ST_OK);
    tbs_oid_t vob{};
    tbs_uuid_t replica{};
    ASSERT_EQ(map_get_vob_oid(vobh_, &vob), TBS_ST_OK);
    ASSERT_EQ(map_get_replica_uuid(vobh_, &replica), TBS_ST_OK);
    view_fhandle_t root{};
    view_fhandle_t found{};
    view_vstat_t vstat{};
    int flag = 0;
    struct timeval time {};
    ASSERT_EQ(view_replica_root(view, &vob, &replica, "hvhost1", "", "", 0, &root, &vstat, &flag, &time), TBS_ST_OK);
    // The object is found under the replica's root in the view by its oid.
    ASSERT_EQ(view_find_oid(view, &root, &oid_, &found, &vstat), TBS_ST_OK);
    view_set_attr_t attributes{};
    attributes.mask = 1;  // the mode
    attributes.mode = 0;
    ASSERT_EQ(view_setattr(view, &found, &attributes, &vstat), TBS_ST_OK);
    view_free_handle(view);

    // Privilege is turned off only after the mode change, so do_promote runs as an ordinary caller
    // who may not read the data.
    credutl_set_privileged_override(0);
    hvtest::Messages messages;
    EXPECT_EQ(do_promote(vobh_, object), TBS_ST_NO_PERMISSION);
    EXPECT_THAT(messages.err, HasSubstr("Can't complete promotion of DO " + text_of(oid_) + "\n"));
    // The refusal comes before any contact with the promote server, and the object stays unshared.
    EXPECT_EQ(promote_calls(PROMOTE_PROC_contact), 0u);
    EXPECT_FALSE(shared(object));
}

}  // namespace
