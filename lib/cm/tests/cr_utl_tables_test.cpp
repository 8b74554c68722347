// Shared tables and name tables: what they cache, the pathnames they give, the sorts that
// reorder a record, and the set view made to match the working directory's view.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cm/cm_cr.h"
#include "cm/cr_utl.h"
#include "cm_test_util.h"
#include "do/cr_view_fixture.h"
#include "dbwirelib/db_proc_table.h"
#include "dbwirelib/db_types.h"
#include "hvtest/id_text.h"
#include "kssvclib/ks_home.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_pname.h"
#include "ver/version_tree.h"
#include "viewclilib/view_mfs.h"
#include "vobstorlib/vob_obj.h"
#include "vvfsclilib/vvfs_standin.h"

namespace {

using cm_test::MessageCapture;

using cm_test::oid_of;

// A record built by hand: VOBs, objects, texts and variables pointing into vectors.
struct Record {
    // A VOB's index is its position in vobs, and objects refer to it by that index.
    void add_vob(const char *name, const tbs_oid_t &vob_oid, const tbs_oid_t &root) {
        vobs.push_back({const_cast<char *>(name), vob_oid, root});
    }
    // Adds an object; its index.
    uint32_t add(const char *name, uint8_t ftype, const tbs_oid_t &ver, const tbs_oid_t &parent,
                 uint16_t vob_index = 0, const tbs_oid_t &elem = TBS_OID_NULL) {
        cr_obj_t obj{};
        obj.ver_oid = ver;
        obj.parent_dir_ver_oid = parent;
        obj.vob_index = vob_index;
        obj.ftype = ftype;
        obj.elem_oid = elem;
        obj.flags = CR_OBJ_READ;
        obj.name = const_cast<char *>(name);
        objs.push_back(obj);
        return static_cast<uint32_t>(objs.size() - 1);
    }
    // Vectors move their elements when they grow, unlike deques, so any add after get needs
    // another get before the record is used. The variables array points straight into vars.
    cr_t *get() {
        vob_ptrs.clear();
        for (auto &vob : vobs) vob_ptrs.push_back(&vob);
        obj_ptrs.clear();
        for (auto &obj : objs) obj_ptrs.push_back(&obj);
        text_ptrs.clear();
        for (auto &text : texts) text_ptrs.push_back(&text);
        cr.view_uuid = view;
        cr.view_hint = const_cast<char *>(hint.c_str());
        cr.num_vobs = static_cast<uint32_t>(vobs.size());
        cr.vobs = vob_ptrs.data();
        cr.num_objs = static_cast<uint32_t>(objs.size());
        cr.objs = obj_ptrs.data();
        cr.num_obj_texts = static_cast<uint32_t>(texts.size());
        cr.obj_texts = text_ptrs.data();
        cr.num_vars = static_cast<uint32_t>(vars.size());
        cr.vars = vars.data();
        return &cr;
    }

    std::vector<cr_vob_t> vobs;
    std::vector<cr_obj_t> objs;
    std::vector<cr_obj_text_t> texts;
    std::vector<char *> vars;
    std::vector<cr_vob_t *> vob_ptrs;
    std::vector<cr_obj_t *> obj_ptrs;
    std::vector<cr_obj_text_t *> text_ptrs;
    tbs_uuid_t view{{1, 2, 3}};
    std::string hint = "hvhost1:/views/built.vws";
    cr_t cr{};
};

// Shared tables of area 1 for the directory "/work" (outside every VOB), destroyed at the end.
struct Tables {
    // Made for "/work", a directory outside every VOB, and destroyed with the object.
    Tables() { tables = cr_utl_create_shared_tables(STG_AREA_HEAP, "/work", nullptr, 0, nullptr); }
    ~Tables() { cr_utl_destroy_shared_tables(&tables); }
    Tables(const Tables &) = delete;
    Tables &operator=(const Tables &) = delete;
    cr_utl_shared_tables_t *tables = nullptr;
};

// A name table of area 1, destroyed at the end.
struct Names {
    // Any sort other than none reorders the record itself, as the sorting test shows.
    Names(cr_utl_shared_tables_t *tables, cr_t *cr, int sort) {
        table = cr_utl_create_nametable(STG_AREA_HEAP, tables, cr, sort);
    }
    ~Names() { cr_utl_destroy_nametable(&table); }
    Names(const Names &) = delete;
    Names &operator=(const Names &) = delete;
    // A null from the lookup becomes "(null)", so failures still compare as strings.
    std::string pn(const cr_t *cr, uint32_t index) {
        char buffer[1024];
        const char *pname = cr_utl_get_pn(table, cr, index, sizeof buffer, buffer);
        return pname != nullptr ? pname : "(null)";
    }
    cr_utl_nametable_t *table = nullptr;
};

// A VOB no host has mounted: its display name is "<" its name ">".
class CrUtlTablesRecord : public ::testing::Test {
protected:
    // quiet_ takes every message from here on. A later capture in a test saves and restores its
    // redirection, so quiet_ resumes when that capture ends.
    void SetUp() override {
        record_.add_vob("/vobs/src", oid_of(9, 1), kRoot);
        quiet_ = std::make_unique<MessageCapture>();
        ASSERT_NE(shared_.tables, nullptr);
    }
    static constexpr tbs_oid_t kRoot = {{9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100}};
    Record record_;
    std::unique_ptr<MessageCapture> quiet_;
    Tables shared_;
};

// Object 0, src, lies at the VOB root, and sub/a.c below it gets the src prefix and backslashes.
// b.c names late as its parent, but late comes after it, so its parent reads "<? ? ?>". free has
// no VOB, so it has no parent at all.
TEST_F(CrUtlTablesRecord, PathnamesComeFromDirectoriesListedBeforeTheirChildren) {
    const tbs_oid_t src = oid_of(2, 1);
    const tbs_oid_t late = oid_of(2, 2);
    record_.add("src", 2, src, TBS_OID_NULL);
    record_.add("sub/a.c", 1, oid_of(3, 1), src);
    record_.add("b.c", 1, oid_of(3, 2), late);  // its directory comes after it
    record_.add("late", 2, late, TBS_OID_NULL);
    record_.add("free", 1, oid_of(3, 3), TBS_OID_NULL, CR_VOB_INDEX_NONE);
    cr_t *cr = record_.get();
    Names names(shared_.tables, cr, CR_UTL_SORT_NONE);
    ASSERT_NE(names.table, nullptr);
    EXPECT_STREQ(cr_utl_get_parent_dir(names.table, 0), "</vobs/src>");
    EXPECT_EQ(names.pn(cr, 1), "</vobs/src>\\src\\sub\\a.c");
    EXPECT_STREQ(cr_utl_get_parent_dir(names.table, 2), "<? ? ?>");
    EXPECT_EQ(names.pn(cr, 3), "</vobs/src>\\late");
    EXPECT_EQ(cr_utl_get_parent_dir(names.table, 4), nullptr);
    EXPECT_EQ(cr_utl_get_shared_table(names.table), shared_.tables);

    MessageCapture messages;
    char buffer[64];
    // Index 5 is one past the five objects and 7 lies further out; each gives null and an error.
    EXPECT_EQ(cr_utl_get_pn(names.table, cr, 5, sizeof buffer, buffer), nullptr);
    EXPECT_EQ(cr_utl_get_parent_dir(names.table, 7), nullptr);
    ASSERT_EQ(messages.errors().size(), 2u) << messages.all();
    EXPECT_NE(messages.errors()[0].find("CR object index 5 exceeds bounds of CR name table.\n"), std::string::npos)
        << messages.errors()[0];
}

// d first appears before its parent p, so that entry can only read "<? ? ?>\\d". Its second
// appearance, after p, resolves to "</vobs/src>\\p\\d", and x.c is built from that.
TEST_F(CrUtlTablesRecord, ADirectoryMetAgainTakesItsPathnameFromTheSecondPass) {
    const tbs_oid_t dir = oid_of(2, 1);
    const tbs_oid_t parent = oid_of(2, 2);
    record_.add("d", 2, dir, parent);          // parent not known yet: "<? ? ?>\d"
    record_.add("p", 2, parent, TBS_OID_NULL);
    record_.add("d", 2, dir, parent);          // met again: marked
    record_.add("x.c", 1, oid_of(3, 1), dir);
    cr_t *cr = record_.get();
    Names names(shared_.tables, cr, CR_UTL_SORT_NONE);
    ASSERT_NE(names.table, nullptr);
    EXPECT_EQ(names.pn(cr, 3), "</vobs/src>\\p\\d\\x.c");
}

// Element ids: z.c 1, a.c 3, m.c 2. By name the order is a, m, z, moving a.c's text from index 1
// to 0. By element it is z, m, a, moving the text to 2. The variables sort so that "A=2" leads in
// both cases.
TEST_F(CrUtlTablesRecord, SortingReordersTheRecordAndWhatRefersToItsObjects) {
    record_.add("z.c", 1, oid_of(3, 1), TBS_OID_NULL, 0, oid_of(4, 1));
    record_.add("a.c", 1, oid_of(3, 2), TBS_OID_NULL, 0, oid_of(4, 3));
    record_.add("m.c", 1, oid_of(3, 3), TBS_OID_NULL, 0, oid_of(4, 2));
    record_.texts.push_back({const_cast<char *>("text of a.c"), 1});
    record_.vars.push_back(const_cast<char *>("Z=1"));
    record_.vars.push_back(const_cast<char *>("A=2"));
    struct Case {
        int sort;
        std::vector<std::string> names;
        uint32_t text_index;
    } cases[] = {{CR_UTL_SORT_BY_NAME, {"a.c", "m.c", "z.c"}, 0}, {CR_UTL_SORT_BY_ELEMENT, {"z.c", "m.c", "a.c"}, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sort);
        // Each case rebuilds the pointers from record_, so the sort starts from what the vectors
        // hold.
        cr_t *cr = record_.get();
        Names names(shared_.tables, cr, c.sort);
        ASSERT_NE(names.table, nullptr);
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(cr->objs[i]->name, c.names[i]);
            EXPECT_EQ(names.pn(cr, i), "</vobs/src>\\" + c.names[i]);
        }
        EXPECT_EQ(cr->obj_texts[0]->obj_index, c.text_index);
        // vars point straight into record_.vars, so their sorted order already stays in the
        // vector.
        EXPECT_STREQ(cr->vars[0], "A=2");
        // The next case starts from the record as it was.
        std::vector<cr_obj_t> objs;
        // Copying the sorted objects and the moved text index back keeps record_ consistent with
        // the sorted record. The element sort then starts from a, m, z with the text at 0.
        for (uint32_t i = 0; i < 3; ++i) objs.push_back(*cr->objs[i]);
        record_.objs = objs;
        record_.texts[0].obj_index = cr->obj_texts[0]->obj_index;
    }
}

TEST_F(CrUtlTablesRecord, VobsAndViewsAreEnteredOnce) {
    cr_t *cr = record_.get();
    // In these calls the result is 0 when the record's view is new and 1 when the view was entered
    // before. The repeat gives 1, and so does other, which shares the view but adds /vobs/lib.
    EXPECT_EQ(cr_utl_enter_shared_vobs_and_views(shared_.tables, cr), 0);
    EXPECT_EQ(cr_utl_enter_shared_vobs_and_views(shared_.tables, cr), 1);
    Record other;
    other.add_vob("/vobs/src", oid_of(9, 1), kRoot);
    other.add_vob("/vobs/lib", oid_of(9, 2), kRoot);
    EXPECT_EQ(cr_utl_enter_shared_vobs_and_views(shared_.tables, other.get()), 1);
    EXPECT_EQ(shared_.tables->num_views, 1u);
    // Two VOBs after merging: /vobs/src once, and /vobs/lib added.
    ASSERT_EQ(shared_.tables->num_vobs, 2u);
    // Non-null, so the check below sees the lookup overwrite it.
    vob_vob_h_t vobh = reinterpret_cast<vob_vob_h_t>(1);
    const tbs_oid_t lib = oid_of(9, 2);
    // A VOB no host mounts displays as its name in angle brackets and gives no handle.
    EXPECT_STREQ(cr_utl_lookup_shared_vob(shared_.tables, &lib, &vobh), "</vobs/lib>");
    EXPECT_EQ(vobh, nullptr);
    const tbs_oid_t unknown = oid_of(9, 3);
    EXPECT_STREQ(cr_utl_lookup_shared_vob(shared_.tables, &unknown, &vobh), "<vob-pn-unknown>");
    // The hint splits at its colon into host and local path.
    EXPECT_STREQ(shared_.tables->views[0].host, "hvhost1");
    EXPECT_STREQ(shared_.tables->views[0].local_path, "/views/built.vws");

    // A hint without a host.
    Record hostonly;
    hostonly.view = tbs_uuid_t{{7}};
    hostonly.hint = "hostonly";
    // A hint without a colon gives an empty host and the whole hint as the local path; its new
    // view makes the result 0.
    EXPECT_EQ(cr_utl_enter_shared_vobs_and_views(shared_.tables, hostonly.get()), 0);
    ASSERT_EQ(shared_.tables->num_views, 2u);
    EXPECT_STREQ(shared_.tables->views[1].host, "");
    EXPECT_STREQ(shared_.tables->views[1].local_path, "hostonly");
    // Views may not be contacted: no handle, and nothing marked failed.
    EXPECT_EQ(cr_utl_set_can_contact_shared_views(shared_.tables, 0), 0);
    EXPECT_EQ(cr_utl_get_view_server_handle(shared_.tables, &hostonly.view), nullptr);
    EXPECT_EQ(shared_.tables->views[1].failed, 0);
    // The directory given when the tables were made.
    EXPECT_STREQ(cr_utl_getcwd(shared_.tables), "/work");
    // An equal string gives back the same interned pointer.
    const char *interned = cr_utl_enter_shared_strtable(shared_.tables, "same");
    EXPECT_EQ(cr_utl_enter_shared_strtable(shared_.tables, "same"), interned);
}

// Every database call made while it lives, over all procedures of the database stand-in.
uint32_t database_calls(standin::ControlClient &control) {
    uint32_t total = 0;
#define CM_TEST_COUNT_CALLS(number, ...) total += control.calls(DB_PROGRAM, number);
    DB_PROCEDURES(CM_TEST_COUNT_CALLS)
#undef CM_TEST_COUNT_CALLS
    return total;
}

// Versions of an element of the test VOB, and their display strings.
class CrUtlTablesVob : public vobtest::VersionTree {
protected:
    void SetUp() override {
        vobtest::VersionTree::SetUp();
        tbs_dbid_t element = 0;
        const tbs_dbid_t main = file_element("f.c", &element);
        ASSERT_EQ(vob_obj_get_oid(vobh_, element, &element_oid_), TBS_ST_OK);
        // Nine versions of f.c, numbered 0 to 8, then an id the VOB does not hold as the tenth.
        // With ten entries, i % 10 reaches every one.
        for (vob_ver_num_t number = 0; number < 9; ++number) {
            tbs_oid_t oid{};
            ASSERT_EQ(vob_obj_get_oid(vobh_, add_version(main, number), &oid), TBS_ST_OK);
            versions_.push_back(oid);
        }
        versions_.push_back(oid_of(0x55, 1));  // unknown to the VOB
    }

    // Both lookups of one object; the display string or "(null)".
    std::string look_up(cr_utl_shared_tables_t *tables, const tbs_oid_t &oid) {
        // The element lookup must succeed for every id but the last, and must then give f.c's
        // element; the display string comes from a second lookup.
        tbs_oid_t elem{};
        const tbs_status_t status = cr_utl_ver_to_elem(tables, vobh_, &oid, nullptr, &elem);
        EXPECT_EQ(status == TBS_ST_OK, !tbs_oid_eq(&oid, &versions_.back()));
        if (status == TBS_ST_OK) {
            EXPECT_TRUE(tbs_oid_eq(&elem, &element_oid_));
        }
        vob_mtype_t mtype = 0;
        const char *idstr = cr_utl_find_shared_idstr(tables, vobh_, &oid, "", &mtype);
        return idstr != nullptr ? idstr : "(null)";
    }

    tbs_oid_t element_oid_{};
    std::vector<tbs_oid_t> versions_;
};

TEST_F(CrUtlTablesVob, EachFactIsAskedOfTheDatabaseOnce) {
    MessageCapture quiet;
    control().reset_calls();
    std::vector<std::string> names;
    // Baseline: a fresh table for each id, so nothing is reused from one id to the next.
    for (const tbs_oid_t &oid : versions_) {
        Tables single;
        ASSERT_NE(single.tables, nullptr);
        names.push_back(look_up(single.tables, oid));
    }
    const uint32_t single_calls = database_calls(control());
    EXPECT_EQ(names.back(), "(null)");
    EXPECT_NE(names.front(), "(null)");

    Tables shared;
    control().reset_calls();
    // 200 lookups over the ten ids in one table, each id 20 times, must make no more database
    // calls than the ten uncached lookups made.
    for (int i = 0; i < 200; ++i) EXPECT_EQ(look_up(shared.tables, versions_[i % 10]), names[i % 10]);
    EXPECT_LE(database_calls(control()), single_calls);
    control().reset_calls();
    // One more pass makes no call at all, so even the failed lookup of the unknown id is kept.
    for (const tbs_oid_t &oid : versions_) look_up(shared.tables, oid);
    EXPECT_EQ(database_calls(control()), 0u);
}

// The working directory in view "built", the set view another.
class CrUtlTablesSetView : public crtest::CrViewTest {
protected:
    // Points the driver's tag file at both views, builds built/dir and the root of other, and
    // saves the working directory, because the test changes it without a WorkingDir.
    void SetUp() override {
        CrViewTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(serve_view());
        vvfs_standin_reset();
        const std::string home = home_file("");
        const std::string other = hvtest::text(tbs_uuid_t{{0x42}});
        std::filesystem::create_directories(home + "/vvfs");
        // The driver answers (the host's setting is put back at the end).
        host_config_ = home_file("config/host");
        // The host's config file is read whole if present, so TearDown can write it back, or
        // remove the file made here.
        std::ifstream in(host_config_);
        had_host_config_ = static_cast<bool>(in);
        if (had_host_config_) saved_host_config_.assign(std::istreambuf_iterator<char>(in), {});
        std::filesystem::create_directories(std::filesystem::path(host_config_).parent_path());
        std::ofstream(host_config_) << "vvfs_ws_flags=0\n";
        std::ofstream(home + "/vvfs/tags") << "built\t" << kGlobalPath << "\thvhost1\t" << kHostPath << "\t"
                                           << hvtest::text(view_) << "\nother\t/net/hvhost1/views/other.vws\thvhost1\t"
                                           << "/views/other.vws\t" << other << "\n";
        view_dir_ = home + "/vvfs/view/built/dir";
        std::filesystem::create_directories(view_dir_);
        std::filesystem::create_directories(home + "/vvfs/view/other");
        saved_cwd_ = std::filesystem::current_path();
    }
    void TearDown() override {
        // The working directory goes back first, since the test leaves it inside the driver's
        // tree.
        std::filesystem::current_path(saved_cwd_);
        if (had_host_config_) {
            std::ofstream(host_config_) << saved_host_config_;
        } else {
            std::filesystem::remove(host_config_);
        }
        unsetenv("HELVANE_ROOT");
        vvfs_standin_reset();
        CrViewTest::TearDown();
    }
    static std::string home_file(const char *name) {
        char path[4096] = "";
        // EXPECT rather than ASSERT: a path that does not fit records a failure and returns an
        // empty string.
        EXPECT_EQ(ks_home_path(path, sizeof path, name), 0);
        return path;
    }
    std::string set_view() {
        char tag[256] = "";
        // The tag of the current set view, or "(none)" when there is none.
        return view_current_view_info(tag, sizeof tag, nullptr, 0, nullptr, 0, nullptr, 0, nullptr) == TBS_ST_OK
                   ? tag
                   : "(none)";
    }
    std::string view_dir_;
    std::filesystem::path saved_cwd_;
    std::string host_config_;
    bool had_host_config_ = false;
    std::string saved_host_config_;
};

TEST_F(CrUtlTablesSetView, TheSetViewFollowsTheWorkingDirectorysView) {
    // The set view is other while the working directory lies in built. The call reports the
    // mismatch and switches the set view to built.
    ASSERT_EQ(view_set_current_view("other"), TBS_ST_OK);
    std::filesystem::current_path(view_dir_);
    MessageCapture messages;
    EXPECT_EQ(cr_utl_require_set_view_if_cdview(), TBS_ST_OK) << messages.all();
    EXPECT_NE(messages.all().find("Working directory view \"built\" does not match set view \"other\"\n"),
              std::string::npos)
        << messages.all();
    EXPECT_NE(messages.all().find("Will set view to \"built\"\n"), std::string::npos);
    EXPECT_EQ(set_view(), "built");

    // Without the driver nothing is asked and nothing changes.
    ASSERT_EQ(view_set_current_view("other"), TBS_ST_OK);
    // While vvfs/absent exists the call prints nothing. The set view is checked after the file is
    // removed and is still "other".
    const std::string absent = home_file("vvfs/absent");
    std::ofstream(absent) << "";
    messages.clear();
    EXPECT_EQ(cr_utl_require_set_view_if_cdview(), TBS_ST_OK);
    EXPECT_EQ(messages.all(), "");
    std::filesystem::remove(absent);
    EXPECT_EQ(set_view(), "other");
}

TEST_F(CrUtlTablesSetView, PathnamesLoseTheViewRootAndVersionMarks) {
    char root[1024] = "";
    ASSERT_EQ(tbs_view_root(root, sizeof root, "built"), TBS_ST_OK);
    const std::string in_view = std::string(root) + "\\vobs\\src";
    vob_vob_h_t vobh = reinterpret_cast<vob_vob_h_t>(8);  // not asked: the pathname is given
    // Each case shows one rule. "@@" is dropped, and so is a trailing "\\.". A leaf is appended to
    // the directory. A path outside the view root is kept as given. A relative name gets ".\\".
    const struct Case {
        std::string object;
        const char *leaf;
        const char *expected;
    } cases[] = {
        {in_view + "\\dir\\x.c@@", "", "\\vobs\\src\\dir\\x.c"},
        {in_view + "\\dir\\.", "", "\\vobs\\src\\dir"},
        {in_view + "\\dir", "new.o", "\\vobs\\src\\dir\\new.o"},
        {"\\elsewhere\\x", "", "\\elsewhere\\x"},
        {"x", "", ".\\x"},
    };
    for (const Case &c : cases) {
        char buffer[1024] = "";
        EXPECT_EQ(cr_utl_abspname_to_viewrel(nullptr, vobh, 5, c.leaf, c.object.c_str(), "built", 1, sizeof buffer,
                                             buffer),
                  TBS_ST_OK)
            << c.object;
        EXPECT_STREQ(buffer, c.expected) << c.object;
    }
    char small[4] = "";
    // "\\vobs\\src\\x" needs 12 bytes with its terminator, far over the 4 given, so the call
    // returns NAME_TOO_LONG.
    EXPECT_EQ(cr_utl_abspname_to_viewrel(nullptr, vobh, 5, "", (in_view + "\\x").c_str(), "built", 1, sizeof small,
                                         small),
              TBS_ST_NAME_TOO_LONG);
}

}  // namespace
