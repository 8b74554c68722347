// Path names through the general resolver over the mounted test VOB: selectors without a
// kind, the name each kind of object is shown under, and derived objects by directory and
// name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "do/cataloged_do.h"
#include "hvtest/messages.h"
#include "resolve/resolve_fixture.h"
#include "vobstorlib/vob_resolve.h"
#include "vobstorlib/vob_resolve_sel.h"

namespace {

using vobtest::resolve_view;

// The working directory for one test, restored after it.
class InDirectory {
public:
    explicit InDirectory(const std::string &directory) {
        EXPECT_NE(getcwd(saved_, sizeof saved_), nullptr);
        EXPECT_EQ(chdir(directory.c_str()), 0);
    }
    ~InDirectory() { EXPECT_EQ(chdir(saved_), 0); }
    InDirectory(const InDirectory &) = delete;
    InDirectory &operator=(const InDirectory &) = delete;

private:
    char saved_[1024] = "";
};

class PnameSelectors : public vobtest::ResolvePaths {
protected:
    void SetUp() override {
        ResolvePaths::SetUp();
        do_ = vobtest::cataloged_do(vobh_, {{root_element_, "hello.o"}});
        do_path_ = vobtest::do_pname(vobh_, do_, root_ + "/hello.o");
    }
    // The general resolution of text with every output.
    struct Resolved {
        tbs_status_t status;
        vob_vob_h_t vobh = nullptr;
        tbs_dbid_t dbid = 0;
        tbs_dbid_t element = 0;
        int mtype = -1;
        int kind = -1;
        std::string name;
    };
    static Resolved resolve(const std::string &text, int wanted_kind, int flags = 0) {
        Resolved out{};
        char name[1024] = "";
        out.status = vob_resolve_general(text.c_str(), wanted_kind, nullptr, flags, &out.vobh, &out.dbid,
                                         &out.element, &out.mtype, &out.kind, sizeof name, name);
        out.name = name;
        return out;
    }

    tbs_dbid_t do_ = 0;
    std::string do_path_;
};

TEST_F(PnameSelectors, ASelectorWithoutVobIsResolvedInTheVobOfTheWorkingDirectory) {
    resolve_view.entries["REL1"] = resolve_view.entries[root_ + "/hello.c"];
    InDirectory here(root_);
    const Resolved label = resolve("lbtype:REL1", 0);
    ASSERT_EQ(label.status, TBS_ST_OK);
    EXPECT_EQ(label.vobh, vobh_);
    EXPECT_EQ(label.dbid, rel1_);
    EXPECT_EQ(label.mtype, VOB_MTYPE_LABEL_TYPE);
    EXPECT_EQ(label.kind, 11);
    EXPECT_EQ(label.name, "REL1");

    const Resolved typed = resolve("REL1", 11);
    ASSERT_EQ(typed.status, TBS_ST_OK);
    EXPECT_EQ(typed.dbid, rel1_);
    // Without a wanted kind the same text is a path name: the checked-out file of that name.
    const Resolved path = resolve("REL1", 0);
    ASSERT_EQ(path.status, TBS_ST_OK);
    EXPECT_EQ(path.kind, 0);
    EXPECT_EQ(path.vobh, vobh_);
    EXPECT_EQ(path.dbid, checkedout_);
    EXPECT_EQ(path.element, element_);
    EXPECT_EQ(path.mtype, VOB_MTYPE_VERSION);
    EXPECT_EQ(path.name, "REL1");

    hvtest::Messages messages;
    EXPECT_EQ(resolve("nosuch", 0).status, TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("\"nosuch\""), std::string::npos) << messages.err;
    messages.err.clear();
    EXPECT_EQ(resolve("nosuch", 0, VOB_RESOLVE_QUIET).status, TBS_ST_NOT_FOUND);
    EXPECT_EQ(messages.err, "");
}

TEST_F(PnameSelectors, TheNameEachKindIsShownUnder) {
    const std::string hello = root_ + "/hello.c";
    vobtest::ViewEntry element_entry;
    ASSERT_EQ(map_obj_get_oid(vobh_, element_, &element_entry.obj_oid), TBS_ST_OK);
    element_entry.elem_oid = element_entry.obj_oid;
    resolve_view.entries[hello + "@@"] = element_entry;
    see(hello + "@@/main", main_, element_);
    see(hello + "@@/main/1", v1_, element_);
    resolve_view.entries[hello + "@@/main/1"].version_extended = true;
    see(hello + "@@/main/{latest}", main_, element_);
    // A branch named through a symbolic link of the VOB whose target the view does not show:
    // the walk stops at the link, short of the element that sub shows here.
    const tbs_dbid_t link = create(VOB_MTYPE_SYMLINK);
    see(root_ + "/sub/link", link, link);
    see(root_ + "/sub", root_element_, root_element_);
    see(root_ + "/sub/link/hello.c@@/main", main_, element_);
    resolve_view.current_tag = "mine";
    const char *mount = nullptr;
    ASSERT_EQ(map_get_mount_dir_pname(vobh_, 1, 0, &mount), TBS_ST_OK);
    serve(element_, "\\hello.c");

    const struct {
        std::string text;
        tbs_dbid_t object;
        std::string name;
    } cases[] = {
        {hello + "@@", element_, hello},                         // the marker dropped
        {hello + "@@/main/1", v1_, hello},                       // up to the element
        {hello + "@@/main", main_, hello},                       // a branch likewise
        {hello, checkedout_, hello},                             // a version selected plainly
        {hello + "@@/main/{latest}", main_, std::string(mount) + "\\hello.c"},  // the element in the view
        {root_ + "/sub/link/hello.c@@/main", main_, std::string(mount) + "\\hello.c"},
        {do_path_, do_, root_ + "/hello.o"},                     // the id suffix cut off
        {root_, root_version_, root_},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const Resolved found = resolve(c.text, 0);
        ASSERT_EQ(found.status, TBS_ST_OK);
        EXPECT_EQ(found.dbid, c.object);
        EXPECT_EQ(found.name, c.name);
    }
    // Relative to the working directory when the path was relative.
    InDirectory here(root_ + "/sub");
    resolve_view.entries["../hello.c@@/main/{latest}"] = resolve_view.entries[hello + "@@/main/{latest}"];
    const Resolved relative = resolve("../hello.c@@/main/{latest}", 0);
    ASSERT_EQ(relative.status, TBS_ST_OK);
    char expected[1024];
    ASSERT_EQ(fileutl_make_rel_pn((root_ + "/sub").c_str(), (std::string(mount) + "\\hello.c").c_str(), sizeof expected,
                                  expected),
              TBS_ST_OK);
    EXPECT_EQ(relative.name, expected);
}

TEST_F(PnameSelectors, DerivedObjectsByDirectoryAndName) {
    for (const int by_dir_and_name : {0, 1}) {
        SCOPED_TRACE(by_dir_and_name);
        vob_vob_h_t vobh = nullptr;
        tbs_dbid_t found = 0;
        ASSERT_EQ(vob_resolve_do(do_path_.c_str(), by_dir_and_name, 0, &vobh, &found), TBS_ST_OK);
        EXPECT_EQ(vobh, vobh_);
        EXPECT_EQ(found, do_);
    }
    hvtest::Messages messages;
    // Another name than the one it is cataloged under, and an id of another object.
    const std::string renamed = vobtest::do_pname(vobh_, do_, root_ + "/other.o");
    char element_id[64];
    std::snprintf(element_id, sizeof element_id, "/x.o@@do.%u.6543210f", static_cast<unsigned>(element_));
    for (const std::string &pname : {renamed, root_ + element_id}) {
        SCOPED_TRACE(pname);
        for (const int quiet : {0, 1}) {
            messages.err.clear();
            vob_vob_h_t vobh = vobh_;
            tbs_dbid_t found = 1;
            EXPECT_EQ(vob_resolve_do(pname.c_str(), 1, quiet, &vobh, &found),
                      quiet ? TBS_ST_NOT_FOUND : TBS_ST_FAILED);
            EXPECT_EQ(vobh, nullptr);
            EXPECT_EQ(found, 0u);
            if (quiet) {
                EXPECT_EQ(messages.err, "");
            } else {
                EXPECT_NE(messages.err.find("Derived object not found: \"" + pname + "\".\n"), std::string::npos)
                    << messages.err;
            }
        }
    }
    // An existing object of another kind.
    messages.err.clear();
    vob_vob_h_t vobh = nullptr;
    tbs_dbid_t found = 0;
    EXPECT_EQ(vob_resolve_do(root_.c_str(), 0, 0, &vobh, &found), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Not a derived object: \"" + root_ + "\".\n"), std::string::npos) << messages.err;
}

}  // namespace
