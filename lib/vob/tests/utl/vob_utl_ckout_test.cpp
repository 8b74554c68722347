// The client checkout on the version tree of VersionTree through the view double of the test
// program: refusals before any work, the private file saved in the way, the cleartext copied
// with the version's mode and time, the ".checkedout" copy beside an output in the way, and a
// cleartext path that would leave the VOB's storage.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dbwirelib/db_object_procs.h"
#include "hvtest/messages.h"
#include "kssvclib/credutl.h"
#include "kssvclib/pfm.h"
#include "resolve/resolve_fixture.h"
#include "trig/trig_recorder.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/elem_w.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/vob_utl_ckout.h"

namespace {

constexpr int kWkTextFile = 8;

// Reads the whole file as one string; a missing file gives an empty string, so tests that need to
// tell "absent" from "empty" check std::filesystem::exists instead.
std::string read_file(const std::string &pname) {
    std::ifstream in(pname);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives each test its own scratch directory, named by process id and test name, so parallel runs
// and separate tests never share files.
class UtlCheckoutFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("ckout_files_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left by an earlier run that stopped before TearDown, so each test starts
        // from an empty directory.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

// Shows how a free keep name is chosen: ".keep" first, then ".keep.1" once ".keep" is taken. A
// second argument of 0 moves the file and 1 leaves it in place.
TEST_F(UtlCheckoutFiles, PrivateFileKeptUnderTheFirstFreeKeepName) {
    const std::string foo = (dir_ / "foo.c").string();
    // With no file at the path there is nothing to keep, and the call still reports success.
    EXPECT_EQ(vob_utl_keep_private_file(foo.c_str(), 0), TBS_ST_OK);  // nothing there
    std::ofstream(foo) << "one";
    {
        // Captures printed output only for this scope, so the message checked below comes from the
        // one call inside it.
        hvtest::Messages messages;
        ASSERT_EQ(vob_utl_keep_private_file(foo.c_str(), 0), TBS_ST_OK);
        EXPECT_NE(messages.out.find("Private version of \"" + foo + "\" saved in \"" + foo + ".keep\"."),
                  std::string::npos)
            << messages.out;
    }
    // With a second argument of 0 the file is moved: the path is empty and its text is under
    // ".keep".
    EXPECT_FALSE(std::filesystem::exists(foo));
    EXPECT_EQ(read_file(foo + ".keep"), "one");
    std::ofstream(foo) << "two";
    // ".keep" is already taken, so the chosen name is ".keep.1" and the first kept copy is left as
    // it was.
    ASSERT_EQ(vob_utl_keep_private_file(foo.c_str(), 1), TBS_ST_OK);  // by copy: the file stays
    EXPECT_EQ(read_file(foo), "two");
    EXPECT_EQ(read_file(foo + ".keep.1"), "two");
    EXPECT_EQ(read_file(foo + ".keep"), "one");
}

// Checks that the mode is always made owner-writable, but the modification time is taken from
// fstat only when the third argument is 1.
TEST_F(UtlCheckoutFiles, CheckoutFileWritableWithTheVersionsTimeOnRequest) {
    const std::string foo = (dir_ / "foo.c").string();
    std::ofstream(foo) << "data";
    // The file starts read-only, so any owner-write bit seen afterwards was set by the call.
    ASSERT_EQ(chmod(foo.c_str(), 0444), 0);
    tbs_fstat_db_t fstat{};
    fstat.type = TBS_FTYPE_FILE;
    fstat.mode = 0444;
    // 2000 differs from the time the file was just written, so the check below can tell whether
    // the time was copied.
    fstat.mtime.tv_sec = 2000;
    ASSERT_EQ(vob_utl_set_ckout_file_mode(foo.c_str(), &fstat, 0), TBS_ST_OK);
    struct stat status{};
    ASSERT_EQ(stat(foo.c_str(), &status), 0);
    EXPECT_NE(status.st_mode & S_IWUSR, 0u);
    // With the third argument 0 the file keeps the time of its own write, not fstat's 2000.
    EXPECT_NE(status.st_mtime, 2000);
    ASSERT_EQ(vob_utl_set_ckout_file_mode(foo.c_str(), &fstat, 1), TBS_ST_OK);
    ASSERT_EQ(stat(foo.c_str(), &status), 0);
    EXPECT_EQ(status.st_mtime, 2000);
}

// What one checkout call returned and printed. inhibit_level starts at -1 and is read after the
// call, so the tests' check for 0 shows the call ended with the inhibit level back at 0.
struct Outcome {
    tbs_status_t status = TBS_ST_OK;
    // Set by the call through its last argument; it stays 0 when no checked-out version was
    // recorded.
    tbs_dbid_t ckout = 0;
    std::string out;
    std::string err;
    int inhibit_level = -1;
};

// Builds on the ResolvePaths setup. It makes hello.c a typed element with source and cleartext
// pools, points resolve_view at a new third view, and records the VOB storage path so tests can
// place cleartext files for the view server to name.
class UtlCheckout : public vobtest::ResolvePaths {
protected:
    // Well-known object numbers looked up with map_get_wk_obj; SetUp writes the objects found into
    // slots 1 and 3 of the element's info.
    static constexpr int kWkSourcePool = 14;
    static constexpr int kWkCleartextPool = 16;

    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = ResolvePaths::vob_options();
        options.type_records = true;  // the data store reads the element type
        return options;
    }
    // The type is written first and the type cache flushed, then the pool slots are set. The third
    // view's uuid goes into resolve_view before any test runs, so checkouts under view3_uuid_ meet
    // a view with no checkout of hello.c.
    void SetUp() override {
        ResolvePaths::SetUp();
        hello_ = root_ + "/hello.c";
        tbs_dbid_t text_file = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, kWkTextFile, &text_file), TBS_ST_OK);
        write([&](db_db_h_t dbh) { return db_obj_set_type(dbh, element_, text_file); });
        // Flushed after the type is written directly to the database, so later lookups through the
        // map do not answer from a cache filled before the change.
        ASSERT_EQ(map_objtype_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
        tbs_dbid_t source = 0;
        tbs_dbid_t cleartext = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, kWkSourcePool, &source), TBS_ST_OK);
        ASSERT_EQ(map_get_wk_obj(vobh_, kWkCleartextPool, &cleartext), TBS_ST_OK);
        write([&](db_db_h_t dbh) {
            // Four slots: 0 and 2 stay zero, 1 holds the source pool and 3 the cleartext pool.
            return db_elem_set_info(dbh, element_, std::vector<db_dbid_t>{0, source, 0, cleartext}.data(), 4);
        });
        // A third view with no checkout of hello.c, the one the view double is.
        tbs_uuid_gen(&view3_uuid_);
        vobtest::resolve_view.view_uuid = view3_uuid_;
        const char *storage = nullptr;
        // Cleartext paths given by the view server are taken relative to this storage directory;
        // see cleartext() and the refused paths test.
        ASSERT_EQ(map_get_stg_pname(vobh_, &storage), TBS_ST_OK);
        storage_ = storage;
    }

    // The event of the calls: later than the fixture's versions.
    static vob_event_info_t event() {
        // Only area and time are set; the other fields stay zero unless a test fills them in, as
        // the new element test does.
        vob_event_info_t made{};
        made.area = STG_AREA_HEAP;
        made.time.tv_sec = 5000;
        return made;
    }
    // Converts a database id to an object id. A failed lookup counts as a nonfatal test failure
    // and returns a zeroed oid.
    tbs_oid_t oid(tbs_dbid_t object) {
        tbs_oid_t found{};
        EXPECT_EQ(map_obj_get_oid(vobh_, object, &found), TBS_ST_OK);
        return found;
    }
    // The view selects version on branch for hello.c.
    void view_selects(tbs_dbid_t version, tbs_dbid_t branch) {
        vobtest::ViewSelection selection;
        selection.version = oid(version);
        selection.branch = oid(branch);
        selection.rule = 1;
        vobtest::resolve_view.selections["hello.c"] = selection;
    }
    // The view server answers rel as the cleartext of version; the file holds text.
    void cleartext(tbs_dbid_t version, const std::string &rel, const std::string &text) {
        const tbs_oid_t id = oid(version);
        char buffer[TBS_ID_STR_SIZE];
        vobtest::resolve_view.cleartext_paths[tbs_oid_to_str(&id, buffer)] = rel;
        const std::filesystem::path file = std::filesystem::path(storage_) / rel;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }

    // Runs the private checkout of hello.c itself; checkout_at takes any element and path.
    Outcome checkout(const tbs_uuid_t &uuid, tbs_dbid_t branch, tbs_dbid_t version, uint32_t options,
                     const char *out_pname) {
        return checkout_at(hello_, element_, uuid, branch, version, options, out_pname);
    }
    // Every call uses the same event, view handle, view name, host and storage path; only the
    // uuid, branch, version, options and output path differ between calls. Messages are captured
    // only during the call, and the inhibit level is read right after it returns.
    Outcome checkout_at(const std::string &pname, tbs_dbid_t element, const tbs_uuid_t &uuid, tbs_dbid_t branch,
                        tbs_dbid_t version, uint32_t options, const char *out_pname) {
        Outcome result;
        hvtest::Messages messages;
        const vob_event_info_t event = this->event();
        result.status = vob_utl_checkout_pvt(vobh_, pname.c_str(), out_pname, element, branch, version, 0,
                                             view_handle(), "mine", "viewhost", "/views/three.vws", &uuid, options,
                                             nullptr, 0, &event, nullptr, nullptr, nullptr, 0, nullptr,
                                             &result.ckout);
        result.out = messages.out;
        result.err = messages.err;
        result.inhibit_level = pfm_inhibit_level();
        return result;
    }
    // Returns the address of a function-local static int cast to the handle type, so every call
    // gets the same non-null pointer.
    static struct view_handle *view_handle() {
        static int record;
        return reinterpret_cast<struct view_handle *>(&record);
    }

    std::string hello_;
    std::string storage_;
    tbs_uuid_t view3_uuid_{};
};

// Each refusal must leave no checkout, no lookup of names through the view, the inhibit level at 0
// and the private file unchanged.
TEST_F(UtlCheckout, RefusalsBeforeAnyWork) {
    view_selects(v1_, main_);
    // Branch 0 is refused as FAILED with a message, not as an invalid argument.
    const Outcome no_branch = checkout(view3_uuid_, 0, v1_, 0, hello_.c_str());
    EXPECT_EQ(no_branch.status, TBS_ST_FAILED);
    EXPECT_NE(no_branch.err.find("Branch to checkout must be identified."), std::string::npos) << no_branch.err;
    // The null uuid is refused with TBS_ST_INVALID_ARG, unlike the other two cases.
    const Outcome null_uuid = checkout(TBS_UUID_NULL, main_, v1_, 0, hello_.c_str());
    EXPECT_EQ(null_uuid.status, TBS_ST_INVALID_ARG);
    // view_ ("mine") already holds hello.c on dev.
    const Outcome again = checkout(view_uuid_, main_, v1_, 0, hello_.c_str());
    EXPECT_EQ(again.status, TBS_ST_FAILED);
    EXPECT_NE(again.err.find("Element \"" + hello_ + "\" is already checked out to view \"mine\"."),
              std::string::npos)
        << again.err;
    // No case reached a name lookup in the view, so each refusal came before any path work.
    EXPECT_EQ(vobtest::resolve_view.name_lookups, 0);
    for (const Outcome *each : {&no_branch, &null_uuid, &again}) {
        EXPECT_EQ(each->ckout, 0u);
        EXPECT_EQ(each->inhibit_level, 0);
    }
    // "text" is the file the fixture left at hello.c; none of the refusals touched it.
    EXPECT_EQ(read_file(hello_), "text");
}

TEST_F(UtlCheckout, PrivateFileSavedAndCleartextCopiedWithTheVersionsTime) {
    view_selects(v1_, main_);
    cleartext(v1_, "c/hello.c.1", "version one\n");
    // Version 0 is passed, so the version comes from the view's selection of v1_ on main_. The
    // output path is hello.c itself, so the private file there has to be saved first.
    const Outcome result = checkout(view3_uuid_, main_, 0, 0x800 | 0x4, hello_.c_str());
    ASSERT_EQ(result.status, TBS_ST_OK) << result.err;
    EXPECT_EQ(result.inhibit_level, 0);
    EXPECT_NE(result.out.find("Private version of \"" + hello_ + "\" saved in \"" + hello_ + ".keep\"."),
              std::string::npos)
        << result.out;
    // The private "text" was moved to ".keep" before the cleartext was copied into its place.
    EXPECT_EQ(read_file(hello_ + ".keep"), "text");
    EXPECT_EQ(read_file(hello_), "version one\n");
    struct stat status{};
    ASSERT_EQ(stat(hello_.c_str(), &status), 0);
    EXPECT_NE(status.st_mode & S_IWUSR, 0u);
    // The copy carries time 2000, which is neither the event's 5000 nor the time of the copy.
    EXPECT_EQ(status.st_mtime, 2000);
    ver_ckout_info_t info{};
    // The element records a checkout for the third view, and the version on main_ below is the one
    // the call returned.
    ASSERT_EQ(elem_get_ckout(vobh_, element_, &view3_uuid_, &info), TBS_ST_OK);
    tbs_dbid_t recorded = 0;
    ASSERT_EQ(branch_get_ckout_ver(vobh_, main_, &view3_uuid_, &recorded), TBS_ST_OK);
    EXPECT_EQ(result.ckout, recorded);
}

// The output path is not the element's path and already holds a file. The version data goes to
// "<out>.checkedout", the note goes to the error stream, and the existing file is left alone.
TEST_F(UtlCheckout, OutputInTheWayGetsTheDataBesideIt) {
    view_selects(v1_, main_);
    cleartext(v1_, "c/hello.c.1", "version one\n");
    const std::string out = root_ + "/out";
    std::ofstream(out) << "mine";
    // Without 0x800 in the options the call checks out to a separate output, unlike the previous
    // test.
    const Outcome result = checkout(view3_uuid_, main_, 0, 0x4, out.c_str());
    ASSERT_EQ(result.status, TBS_ST_OK) << result.err;
    EXPECT_EQ(read_file(out), "mine");
    EXPECT_EQ(read_file(out + ".checkedout"), "version one\n");
    EXPECT_NE(result.err.find("Copied checked-out version data to \"" + out + ".checkedout\"."), std::string::npos)
        << result.err;
    // Only the output path is looked at, so hello.c's own private file is not saved.
    EXPECT_FALSE(std::filesystem::exists(hello_ + ".keep"));  // another output never saves the element's file
    EXPECT_NE(result.ckout, 0u);
}

TEST_F(UtlCheckout, CleartextPathLeavingTheStorageIsRefused) {
    view_selects(v1_, main_);
    // Three paths that would leave storage_: a backslash parent step, a slash parent step and an
    // absolute path.
    for (const char *rel : {"..\\x", "../x", "/etc/passwd"}) {
        const tbs_oid_t id = oid(v1_);
        char buffer[TBS_ID_STR_SIZE];
        vobtest::resolve_view.cleartext_paths[tbs_oid_to_str(&id, buffer)] = rel;
        tbs_uuid_t uuid{};
        // A new uuid each round, because the checkout from the round before stays; reusing a uuid
        // would be refused as already checked out.
        tbs_uuid_gen(&uuid);
        const Outcome result = checkout(uuid, main_, 0, 0x1 | 0x4, (root_ + "/copy").c_str());
        EXPECT_EQ(result.status, TBS_ST_FAILED) << rel;
        EXPECT_NE(result.err.find("INTERNAL ERROR: Cleartext is not in VOB."), std::string::npos) << result.err;
        // The checkout is recorded before the cleartext path is checked, so only the copy fails.
        EXPECT_NE(result.ckout, 0u) << rel;  // the checkout stays
        EXPECT_EQ(result.inhibit_level, 0);
        // The refused cleartext is never copied, so the output path is not created.
        EXPECT_FALSE(std::filesystem::exists(root_ + "/copy"));
    }
}

// Whole copies: \main\1's container in the source pool holds its data as it is.
class WholeCopies : public UtlCheckout {
protected:
    static constexpr int kWkFile = 7;

    void SetUp() override {
        UtlCheckout::SetUp();
        tbs_dbid_t file_type = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, kWkFile, &file_type), TBS_ST_OK);
        write([&](db_db_h_t dbh) { return db_obj_set_type(dbh, element_, file_type); });
        // Flushed again because the element's type was just rewritten, as in UtlCheckout::SetUp.
        ASSERT_EQ(map_objtype_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
        tbs_dbid_t pool = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, kWkSourcePool, &pool), TBS_ST_OK);
        char path[POOL_PNAME_SIZE] = "";
        ASSERT_EQ(pool_get_pname(vobh_, pool, POOL_PNAME_CLIENT, sizeof path, path), TBS_ST_OK);
        std::string directory = path;
        // Backslashes in the pool path become slashes, so the directories below are made whichever
        // separator the path came back with.
        std::replace(directory.begin(), directory.end(), '\\', '/');
        std::filesystem::create_directories(directory + "/a");
        std::ofstream(directory + "/a/hello.c.1") << "version one\n";
    }
};

// Checkouts through -mkbranch rules, with branch types mastered here.
class UtlCheckoutBranches : public WholeCopies {
protected:
    // Makes a branch type and sets its master to the local replica, so branches of it can be
    // created here; returns the type's id.
    tbs_dbid_t local_branch_type(const char *name) {
        const tbs_dbid_t type = branch_type(name);
        tbs_dbid_t local = 0;
        EXPECT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
        write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, type, local); });
        return type;
    }
    // The view selects from_version on from_branch under a rule asking for a branch of type
    // until that branch exists, then the new branch's version 0 with the state after.
    void mkbranch_rule(tbs_dbid_t from_branch, tbs_dbid_t from_version, tbs_dbid_t type, const char *type_name,
                       unsigned int state_after, std::function<void()> on_new_branch = {}) {
        // Captures by value, so the rule keeps working after this method returns, for as long as
        // resolve_view keeps the callback.
        vobtest::resolve_view.select = [=, this](const std::string &, vobtest::ViewSelection *selection) {
            tbs_dbid_t sub = 0;
            tbs_dbid_t version = from_version;
            selection->rule = 1;
            // A successful lookup that yields id 0 counts as no branch yet.
            if (branch_get_sub_branch(vobh_, from_branch, type, &sub) == TBS_ST_OK && sub != 0) {
                EXPECT_EQ(branch_get_ver(vobh_, sub, 0, &version), TBS_ST_OK);
                selection->branch = oid(sub);
                selection->state = state_after;
                if (on_new_branch) on_new_branch();
            } else {
                selection->branch = oid(from_branch);
                // 0x80 is the state used whenever the branch is still to be made; the selected
                // version stays from_version.
                selection->state = 0x80;
                selection->mkbranch = type_name;
            }
            selection->version = oid(version);
            return true;
        };
    }
};
using UtlCheckin = WholeCopies;

// Two -mkbranch rules in a row: the view first selects \main\1 with a rule asking for a branch
// of the first type, then version 0 of that branch with a rule asking for the second; each
// branch is made and announced (none announced under 0x10), the checkout lands on the last.
TEST_F(UtlCheckoutBranches, NestedMkbranchRoundsCreateABranchEach) {
    // Options for the call, the two branch type names for this round, and how many "Created
    // branch" lines are expected.
    struct Case {
        uint32_t options;
        const char *types[2];
        size_t announced;
    };
    // Each round uses new type names, so the second round finds none of the first round's branches
    // and makes its own two.
    for (const Case &each : {Case{0, {"one", "two"}, 2}, Case{0x10, {"three", "four"}, 0}}) {
        const tbs_dbid_t types[2] = {branch_type(each.types[0]), branch_type(each.types[1])};
        tbs_dbid_t local = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
        // Both types are mastered here so the checkout may create branches of them.
        for (const tbs_dbid_t type : types) write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, type, local); });
        set_fstat(main_, tbs_fstat_db_t{});  // a new branch touches its parent's
        // The deepest branch of the chain made so far decides what the view selects.
        const auto chain_end = [&](tbs_dbid_t *branch, tbs_dbid_t *version) {
            *branch = main_;
            *version = v1_;
            int depth = 0;
            for (tbs_dbid_t sub = 0;
                 depth < 2 && branch_get_sub_branch(vobh_, *branch, types[depth], &sub) == TBS_ST_OK && sub != 0;
                 ++depth) {
                *branch = sub;
                EXPECT_EQ(branch_get_ver(vobh_, sub, 0, version), TBS_ST_OK);
            }
            return depth;
        };
        // At depth 0 the view asks for a "one" branch off main_, and at depth 1 for a "two" branch
        // off the new branch's version 0. At depth 2 it selects version 0 of the last branch with
        // no mkbranch, where the checkout lands.
        vobtest::resolve_view.select = [&](const std::string &, vobtest::ViewSelection *selection) {
            tbs_dbid_t branch = 0;
            tbs_dbid_t version = 0;
            const int depth = chain_end(&branch, &version);
            selection->version = oid(version);
            selection->branch = oid(branch);
            selection->rule = 1;
            if (depth < 2) {
                selection->state = 0x80;
                selection->mkbranch = each.types[depth];
            }
            return true;
        };
        tbs_uuid_t uuid{};
        tbs_uuid_gen(&uuid);
        const Outcome result = checkout(uuid, main_, v1_, each.options | 0x4 | 0x8, (root_ + "/copy").c_str());
        ASSERT_EQ(result.status, TBS_ST_OK) << result.err;
        EXPECT_EQ(result.inhibit_level, 0);
        tbs_dbid_t last = 0;
        tbs_dbid_t version = 0;
        // Both branches of the round now exist.
        EXPECT_EQ(chain_end(&last, &version), 2) << each.types[0];
        tbs_dbid_t recorded = 0;
        // The checkout for this uuid is recorded on the deepest branch, and it is the version the
        // call returned.
        ASSERT_EQ(branch_get_ckout_ver(vobh_, last, &uuid, &recorded), TBS_ST_OK);
        EXPECT_EQ(result.ckout, recorded);
        size_t announced = 0;
        // Restarting the search one past each match counts every "Created branch" line once.
        for (size_t at = result.out.find("Created branch \""); at != std::string::npos;
             at = result.out.find("Created branch \"", at + 1)) {
            ++announced;
        }
        EXPECT_EQ(announced, each.announced) << result.out;
        if (each.announced != 0) {
            // The second branch's announcement names its type and the element's path.
            EXPECT_NE(result.out.find("Created branch \"" + std::string(each.types[1]) + "\" from \"" + hello_ + "\""),
                      std::string::npos)
                << result.out;
        }
    }
}

// A -mkbranch rule on an element just made: the branch sprouts from its version 0 and the
// checkout lands on it.
TEST_F(UtlCheckoutBranches, MkbranchRuleOnANewElementBranchesFromVersionZero) {
    const tbs_dbid_t dev = local_branch_type("dev_new");
    vob_event_info_t event = this->event();
    // The event is also used to create the element below, so login, group, host and an empty
    // comment are filled in.
    event.login_name = const_cast<char *>("alice");
    event.group_name = const_cast<char *>("staff");
    event.host_name = const_cast<char *>("viewhost");
    event.comment = const_cast<char *>("");
    tbs_dbid_t file_type = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, kWkFile, &file_type), TBS_ST_OK);
    tbs_dbid_t fresh = 0;
    {
        hvtest::Messages messages;
        // The messages printed while the element is made are kept out of the test's output and
        // shown only if the call fails.
        ASSERT_EQ(elem_create_cat(vobh_, 0, nullptr, file_type, 0, ELEM_MODE_DEFAULT, 0, &event, 1, nullptr, &fresh),
                  TBS_ST_OK)
            << messages.err;
    }
    tbs_dbid_t main = 0;
    tbs_dbid_t zero = 0;
    ASSERT_EQ(elem_get_main_branch(vobh_, fresh, &main), TBS_ST_OK);
    // The new element has only main and its version 0, so the rule branches from version 0.
    ASSERT_EQ(branch_get_ver(vobh_, main, 0, &zero), TBS_ST_OK);
    mkbranch_rule(main, zero, dev, "dev_new", 0);
    const std::string pname = root_ + "/fresh.c";
    tbs_uuid_t uuid{};
    tbs_uuid_gen(&uuid);
    // checkout_at is used because the element is not hello.c; neither path exists beforehand.
    const Outcome result = checkout_at(pname, fresh, uuid, main, zero, 0x4 | 0x8, (root_ + "/fresh.copy").c_str());
    ASSERT_EQ(result.status, TBS_ST_OK) << result.err;
    EXPECT_NE(result.out.find("Created branch \"dev_new\" from \"" + pname + "\""), std::string::npos)
        << result.out << result.err;
    tbs_dbid_t branch = 0;
    // The branch made by the rule hangs under the new element's main branch.
    ASSERT_EQ(branch_get_sub_branch(vobh_, main, dev, &branch), TBS_ST_OK);
    tbs_dbid_t recorded = 0;
    ASSERT_EQ(branch_get_ckout_ver(vobh_, branch, &uuid, &recorded), TBS_ST_OK);
    EXPECT_EQ(result.ckout, recorded);
}

// A failed checkout puts the hijacked file it set aside back onto the element's path, but only
// while that path is free: a file that took the place meanwhile (the view loading the new
// branch) stays, and the set-aside file is named.
TEST_F(UtlCheckoutBranches, AFailedCheckoutPutsTheHijackedFileBackOnlyOntoAFreePath) {
    set_fstat(main_, tbs_fstat_db_t{});  // a new branch touches its parent's
    const std::string saved = hello_ + ".hijacked";
    const std::string named = "Private version of \"" + hello_ + "\" saved in \"" + saved + "\".";
    // Two rounds, each with its own branch type, so the second round's rule again has to make a
    // branch. Only the second round writes over the path once the branch exists.
    for (const bool taken : {false, true}) {
        SCOPED_TRACE(taken ? "path taken" : "path free");
        const char *name = taken ? "taken" : "free";
        const tbs_dbid_t type = local_branch_type(name);
        // The file now at hello.c, which the checkout sets aside because its output is that same
        // path.
        std::ofstream(hello_) << "hijacked";
        // After the branch exists the view selects with state 0x40, and the checkout is then
        // refused with the config spec message. In the taken round the callback writes "loaded"
        // onto hello.c each time it selects the new branch.
        mkbranch_rule(main_, v1_, type, name, 0x40, [&] {
            if (taken) std::ofstream(hello_) << "loaded";
        });
        tbs_uuid_t uuid{};
        tbs_uuid_gen(&uuid);
        const Outcome result = checkout(uuid, main_, v1_, 0x80 | 0x4 | 0x8, hello_.c_str());
        EXPECT_EQ(result.status, TBS_ST_FAILED);
        EXPECT_NE(result.err.find("Config spec indicates that checkouts are not allowed"), std::string::npos)
            << result.err;
        EXPECT_EQ(result.inhibit_level, 0);
        // The note about the set-aside file may be printed on either stream, so both are searched.
        const std::string printed = result.out + result.err;
        if (taken) {
            EXPECT_EQ(read_file(hello_), "loaded");
            EXPECT_EQ(read_file(saved), "hijacked");
            EXPECT_NE(printed.find(named), std::string::npos) << printed;
        } else {
            // With the path free the set-aside file goes back under its own name and is not
            // reported.
            EXPECT_EQ(read_file(hello_), "hijacked");
            EXPECT_FALSE(std::filesystem::exists(saved));
            EXPECT_EQ(printed.find(named), std::string::npos) << printed;
        }
    }
}

TEST_F(UtlCheckin, DataAlreadyAVersionWarnsAndChecksIn) {
    // A checkout of main in the third view (the fixture's own checkouts already sit on their
    // branches), checked in from a file the view shows as \main\1.
    const vob_event_info_t event = this->event();
    tbs_dbid_t checked_out = 0;
    // Checks out main_ for the third view directly, so the checkin below has a checked-out version
    // to turn into the new one.
    ASSERT_EQ(branch_checkout(vobh_, main_, "viewhost", "/views/three.vws", &view3_uuid_, 0, 1, nullptr, 0, &event, 0,
                              nullptr, &checked_out),
              TBS_ST_OK);
    const std::string other = root_ + "/other.c";
    std::ofstream(other) << "again\n";
    see(other, v1_, element_);
    hvtest::Messages messages;
    tbs_dbid_t created = 0;
    const tbs_status_t status =
        vob_utl_checkin(vobh_, hello_.c_str(), other.c_str(), element_, main_, "mine", "viewhost", "/views/three.vws",
                        &view3_uuid_, 0, 0, 0, 0, 0, 0, &event, &created);
    ASSERT_EQ(status, TBS_ST_OK) << messages.err;
    EXPECT_NE(messages.err.find("Data checked in (\"" + other + "\") is already a version (\""), std::string::npos)
        << messages.err;
    EXPECT_EQ(created, checked_out);  // the checked-out version became the new one
    tbs_dbid_t latest = 0;
    ASSERT_EQ(branch_get_latest_ver(vobh_, main_, &latest), TBS_ST_OK);
    EXPECT_EQ(latest, created);
    // The checkin ended with the inhibit level back at 0.
    EXPECT_EQ(pfm_inhibit_level(), 0);
}

// Import checks out main_, checks in the data file and returns the version the checkin made.
TEST_F(UtlCheckin, ImportReturnsTheVersionTheCheckinHandsBack) {
    const std::string data = root_ + "/imported.c";
    std::ofstream(data) << "imported\n";
    const vob_event_info_t event = this->event();
    tbs_dbid_t imported = 0;
    hvtest::Messages messages;
    const tbs_status_t status =
        vob_utl_import_version(vobh_, hello_.c_str(), data.c_str(), 1, element_, main_, "mine", "viewhost",
                               "/views/three.vws", &view3_uuid_, 0, 0, &event, 0, &imported);
    ASSERT_EQ(status, TBS_ST_OK) << messages.err;
    tbs_dbid_t latest = 0;
    ASSERT_EQ(branch_get_latest_ver(vobh_, main_, &latest), TBS_ST_OK);
    EXPECT_EQ(imported, latest);
    // The result is a new version, not the one already on main_.
    EXPECT_NE(imported, v1_);
    tbs_dbid_t left = 0;
    // Import leaves no checkout of main_ behind for the third view.
    EXPECT_EQ(branch_get_ckout_ver(vobh_, main_, &view3_uuid_, &left), TBS_ST_NOT_FOUND);
    EXPECT_EQ(pfm_inhibit_level(), 0);
}

// Checkout triggers of hello.c running recorder copies.
class UtlCheckoutTriggers : public WholeCopies {
protected:
    // Numbers that make a pre-operation trigger on the element for the checkout or checkin
    // operation; kWkChangeHltype finds the hyperlink type used for change sets.
    static constexpr uint32_t kPre = 1;
    static constexpr uint32_t kElementClass = 2;
    static constexpr vob_op_t kOpCheckout = 10;
    static constexpr vob_op_t kOpCheckin = 13;
    static constexpr int kWkChangeHltype = 25;

    // Runs the VOB server with owner 4242 for these tests.
    std::map<std::string, std::string> switches() const override { return {{"vobsvr.owner", "4242"}}; }
    void SetUp() override {
        WholeCopies::SetUp();
        // Turned on here and set back to -1 in TearDown, before the base class cleans up.
        credutl_set_privileged_override(1);
        trigtest::readable_policies([this](auto call) { write(call); }, vobh_);
        recorders_.open(standins().home() + "/bin");
        // Makes the element answer to the name "\hello.c", and resolve_view reports the current
        // view tag as "mine".
        serve(element_, "\\hello.c");
        vobtest::resolve_view.current_tag = "mine";
    }
    void TearDown() override {
        credutl_set_privileged_override(-1);
        WholeCopies::TearDown();
    }
    // A trigger of op run before the operation, exiting with status.
    void checkout_trigger(const char *name, int status, vob_op_t op = kOpCheckout) {
        trigtest::TriggerType type{name, kPre, kElementClass, {op}, {}, recorders_.recorder(name, status)};
        trigtest::make_trigger_type([this](auto call) { write(call); }, type, element_);
    }

    trigtest::Recorders recorders_;
};

// A vetoing checkout trigger: 1001, no checkout recorded, interrupts enabled again.
TEST_F(UtlCheckoutTriggers, AVetoLeavesNoCheckout) {
    // The trigger exits with 1, which vetoes the checkout.
    checkout_trigger("veto", 1);
    view_selects(v1_, main_);
    const Outcome result = checkout(view3_uuid_, main_, v1_, 0x4 | 0x8, (root_ + "/copy").c_str());
    EXPECT_EQ(result.status, TBS_ST_FAILED) << result.err;
    EXPECT_TRUE(recorders_.recording("veto").ran);
    EXPECT_EQ(result.ckout, 0u);
    EXPECT_EQ(result.inhibit_level, 0);
    tbs_dbid_t left = 0;
    // The veto left no checkout of main_ for the third view.
    EXPECT_EQ(branch_get_ckout_ver(vobh_, main_, &view3_uuid_, &left), TBS_ST_NOT_FOUND);
}

// A checked-out version in the change sets of two activities: the checkin is refused naming
// the version before any trigger runs, and the checkout stays.
TEST_F(UtlCheckoutTriggers, AVersionOfTwoActivitiesIsNotCheckedIn) {
    checkout_trigger("ci", 0, kOpCheckin);
    const vob_event_info_t event = this->event();
    tbs_dbid_t checked_out = 0;
    ASSERT_EQ(branch_checkout(vobh_, main_, "viewhost", "/views/three.vws", &view3_uuid_, 0, 1, nullptr, 0, &event, 0,
                              nullptr, &checked_out),
              TBS_ST_OK);
    tbs_dbid_t change = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, kWkChangeHltype, &change), TBS_ST_OK);
    // Links each of two new activities to the checked-out version with the change hyperlink type,
    // so the version sits in two change sets.
    for (const char *name : {"fix-1", "fix-2"}) hyperlink(change, create(VOB_MTYPE_ACTIVITY, name), checked_out);
    hvtest::Messages messages;
    tbs_dbid_t created = 0;
    // No data path is passed; the refusal comes before the data matters.
    EXPECT_EQ(vob_utl_checkin(vobh_, hello_.c_str(), nullptr, element_, main_, "mine", "viewhost", "/views/three.vws",
                              &view3_uuid_, 0, 0, 0, 0, 0, 0, &event, &created),
              TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("is in the change sets of 2 activities."), std::string::npos) << messages.err;
    // The checkin trigger never ran, so the refusal came before triggers.
    EXPECT_FALSE(recorders_.recording("ci").ran);
    EXPECT_EQ(created, 0u);
    tbs_dbid_t left = 0;
    // The checkout is still recorded after the refused checkin.
    EXPECT_EQ(branch_get_ckout_ver(vobh_, main_, &view3_uuid_, &left), TBS_ST_OK);
    EXPECT_EQ(pfm_inhibit_level(), 0);
}

// Import checks out unreserved: its checkout trigger sees RESERVED 0.
TEST_F(UtlCheckoutTriggers, ImportsCheckoutTriggerSeesAnUnreservedCheckout) {
    checkout_trigger("co", 0);
    const std::string data = root_ + "/imported.c";
    std::ofstream(data) << "imported\n";
    const vob_event_info_t event = this->event();
    tbs_dbid_t imported = 0;
    hvtest::Messages messages;
    ASSERT_EQ(vob_utl_import_version(vobh_, hello_.c_str(), data.c_str(), 1, element_, main_, "mine", "viewhost",
                                     "/views/three.vws", &view3_uuid_, 0, 0, &event, 0, &imported),
              TBS_ST_OK)
        << messages.err;
    const trigtest::Recording seen = recorders_.recording("co");
    ASSERT_TRUE(seen.ran);
    // The trigger's environment shows RESERVED as "0".
    EXPECT_EQ(seen.variable("HELVANE_RESERVED"), "0");
}

// A snapshot view in text mode 1 whose loaded file differs from the checked-in data: texts 669,
// 670 and 671, and the new version recorded in the view a second time.
TEST_F(UtlCheckin, ASnapshotFileThatDiffersIsRestored) {
    const vob_event_info_t event = this->event();
    tbs_dbid_t checked_out = 0;
    ASSERT_EQ(branch_checkout(vobh_, main_, "viewhost", "/views/three.vws", &view3_uuid_, 0, 1, nullptr, 0, &event, 0,
                              nullptr, &checked_out),
              TBS_ST_OK);
    // The view is a snapshot view rooted at root_, and invalidation succeeds.
    vobtest::snapshot_view.is_snapshot = true;
    vobtest::snapshot_view.roots = {root_};
    vobtest::snapshot_view.inval_status = TBS_ST_OK;
    vobtest::snapshot_view.modified = true;
    // Text mode 1 and these readdir flags set how the view reports the file; the CRLF line end
    // below makes the loaded file differ from the data checked in.
    vobtest::resolve_view.text_mode = 1;
    vobtest::resolve_view.readdir_flags = 0x1 | 0x200;
    std::ofstream(hello_) << "changed\r\n";
    hvtest::Messages messages;
    tbs_dbid_t created = 0;
    ASSERT_EQ(vob_utl_checkin(vobh_, hello_.c_str(), nullptr, element_, main_, "mine", "viewhost", "/views/three.vws",
                              &view3_uuid_, 0, 0, 0, 0, 0, 0, &event, &created),
              TBS_ST_OK)
        << messages.err;
    // The checked-out version is the one created.
    EXPECT_EQ(created, checked_out);
    for (const char *text :
         {"The checked in version data for \"", "Were the carriage returns manually removed from the version",
          "The version in the snapshot view will be restored from the checked in data."}) {
        // Each text may be printed on either stream, so both are searched.
        EXPECT_NE((messages.err + messages.out).find(text), std::string::npos) << text << "\n" << messages.err;
    }
    tbs_oid_t element{};
    ASSERT_EQ(map_obj_get_oid(vobh_, element_, &element), TBS_ST_OK);
    char buffer[TBS_ID_STR_SIZE];
    // The record expected in the view's invalidations for this element; the count of 2 shows the
    // new version was recorded a second time.
    const std::string recorded = "ws_version " + std::string(tbs_oid_to_str(&element, buffer));
    EXPECT_EQ(std::count(vobtest::snapshot_view.invalidations.begin(), vobtest::snapshot_view.invalidations.end(),
                         recorded),
              2)
        << ::testing::PrintToString(vobtest::snapshot_view.invalidations);
    EXPECT_EQ(pfm_inhibit_level(), 0);
}

// Uncheckout with keep saves the view's file under the first free keep name. Without keep it
// deletes the file and leaves no temporary name in the directory.
TEST_F(UtlCheckin, UncheckoutKeepsOrRemovesTheViewsFile) {
    const vob_event_info_t event = this->event();
    // ".keep" is taken, so the kept copy must go to ".keep.1".
    std::ofstream(hello_ + ".keep") << "older";
    {
        hvtest::Messages messages;
        ASSERT_EQ(vob_utl_uncheckout(vobh_, hello_.c_str(), element_, dev_, "mine", "viewhost", "/views/mine.vws",
                                     &view_uuid_, 1, &event),
                  TBS_ST_OK)
            << messages.err;
        EXPECT_NE(messages.out.find("saved in \"" + hello_ + ".keep.1\"."), std::string::npos) << messages.out;
    }
    EXPECT_EQ(read_file(hello_ + ".keep.1"), "text");
    EXPECT_FALSE(std::filesystem::exists(hello_));
    tbs_dbid_t left = 0;
    // The checkout of dev_ for the first view is gone.
    EXPECT_EQ(branch_get_ckout_ver(vobh_, dev_, &view_uuid_, &left), TBS_ST_NOT_FOUND);
    EXPECT_EQ(pfm_inhibit_level(), 0);

    // Without keep the file goes (the checkout on fix of view2).
    std::ofstream(hello_) << "scratch";
    hvtest::Messages messages;
    ASSERT_EQ(vob_utl_uncheckout(vobh_, hello_.c_str(), element_, fix_, "other", "otherhost", "/views/other.vws",
                                 &view2_uuid_, 0, &event),
              TBS_ST_OK)
        << messages.err;
    EXPECT_FALSE(std::filesystem::exists(hello_));
    EXPECT_FALSE(std::filesystem::exists(hello_ + ".keep.2"));
    // Any leftover "hello.c.*" name without "keep" would be a temporary file; the two keep files
    // made earlier are excluded by the "keep" test.
    for (const auto &entry : std::filesystem::directory_iterator(root_)) {
        // rfind from position 0 only matches at the start, so this tests for the "hello.c."
        // prefix.
        EXPECT_EQ(entry.path().filename().string().rfind("hello.c.", 0) == 0 &&
                      entry.path().filename().string().find("keep") == std::string::npos,
                  false)
            << entry.path();  // no temporary name left behind
    }
}

}  // namespace
