// Derived objects on the client side: the directories a wink-in needs, the process's view,
// and wink-in into a served view through the stand-in driver.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cm/cm_do.h"
#include "cm_test_util.h"
#include "driver_mounts.h"
#include "do/cr_view_fixture.h"
#include "hvtest/id_text.h"
#include "kssvclib/ks_home.h"
#include "tbssvclib/tbs_msg.h"
#include "vvfsclilib/vvfs_ctl.h"
#include "vvfsclilib/vvfs_standin.h"

namespace {

namespace fs = std::filesystem;
using cm_test::MessageCapture;

// Points at the vector of the case being run. Each case repoints it before its call, so
// directories reported in one case never appear in another's list.
std::vector<std::string> *g_hooked = nullptr;

// Hook for the junk-directory call: records each reported directory as "tag:dir" in call order,
// ignores the object id and the context, and answers 1 for every directory.
int record_hook(const char *dir, const char *tag, const tbs_oid_t *, void *) {
    g_hooked->push_back(std::string(tag) + ":" + dir);
    return 1;
}

class CmDoJunkDirs : public cm_test::ScratchDir {};

// The cases share one scratch tree and run in order. "a\\b\\" treats backslashes as separators and
// reports a, then a\b. The first "present/sub" creates sub under an existing directory, and the
// repeat finds it there and reports nothing. "present/file/x" fails with ENOTDIR because
// present/file is a regular file.
TEST_F(CmDoJunkDirs, MissingDirectoriesAreCreatedUpToAFinalSeparator) {
    write("present/file", "text");
    // Relative pathnames in the cases resolve under the scratch directory; the previous working
    // directory comes back when this goes out of scope.
    cm_test::WorkingDir here(dir_);
    const tbs_oid_t vob{};
    const struct {
        std::string pname;
        tbs_status_t status;
        std::vector<std::string> hooked;
        std::vector<std::string> errors;
    } cases[] = {
        {"a\\b\\", TBS_ST_OK, {"mine:a", "mine:a\\b"}, {}},
        {"present/sub", TBS_ST_OK, {"mine:present/sub"}, {}},
        {"present/sub", TBS_ST_OK, {}, {}},  // all there now
        {"present/file/x", TBS_ST_FAILED, {},
         {"cm/cm_do: Unable to access \"present/file/x\": " + std::string(imsg_strerror(ENOTDIR)) + "\n"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pname);
        std::vector<std::string> hooked;
        g_hooked = &hooked;
        // A capture per case, so the error and plain-message checks never see an earlier case's
        // output.
        MessageCapture messages;
        EXPECT_EQ(cm_do_create_junk_dirs_with_hook(c.pname.c_str(), record_hook, "mine", &vob, nullptr), c.status);
        EXPECT_EQ(hooked, c.hooked);
        EXPECT_EQ(messages.errors(), c.errors);
        // One plain message per created directory: the first case expects two, the repeat expects
        // none.
        EXPECT_EQ(messages.of_kind(IMSG_PLAIN).size(), c.hooked.size());
    }
    EXPECT_TRUE(fs::is_directory(dir_ / "a" / "b"));
    MessageCapture messages;
    // The hookless call still prints one "Created directory" line per level it makes, parent
    // first.
    EXPECT_EQ(cm_do_create_junk_dirs_without_hook("c/d"), TBS_ST_OK);
    EXPECT_TRUE(fs::is_directory(dir_ / "c" / "d"));
    EXPECT_EQ(messages.of_kind(IMSG_PLAIN),
              (std::vector<std::string>{"Created directory \"c\" for derived object winkin\n",
                                        "Created directory \"c/d\" for derived object winkin\n"}));
}

// The served view "built" of the record tests, shown by the stand-in driver with the test VOB
// mounted at /vobs/test; its name space holds the non-shareable derived object made.o in the
// VOB's directory obj, a real directory of the driver's tree.
class CmDoWinkin : public crtest::CrViewTest {
protected:
    // Mounts the test VOB in the driver under the tag "built", makes obj a real directory of the
    // driver's tree and lists it in the driver's objects file with fresh ids. It then writes the
    // view server's name space so that obj/made.o resolves to made_.
    void SetUp() override {
        CrViewTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(serve_view());
        const std::string home = cm_test::mount_in_driver(
            {{"/vobs/test", vobh_}},
            std::string("built\t") + kGlobalPath + "\thvhost1\t" + kHostPath + "\t" + hvtest::text(view_) + "\n");
        dir_ = home + "/vvfs/view/built/vobs/test/obj";
        fs::create_directories(dir_);
        std::ofstream(home + "/vvfs/objects") << dir_ << "\t3\t" << hvtest::text(crtest::fresh_oid()) << "\t"
                                              << hvtest::text(crtest::fresh_oid()) << "\n";
        vvfs_standin_reset();
        char space[4096] = "";
        // Stops SetUp if the view server's home path for this view does not fit the buffer.
        ASSERT_EQ(ks_home_path(space, sizeof space, ("view_server/" + hvtest::text(view_)).c_str()), 0);
        fs::create_directories(space);
        const std::string replica = hvtest::text(vobh_->replica_oid);
        std::ofstream(fs::path(space) / "namespace") << "vob " << hvtest::text(vobh_->vob_oid) << " " << replica
                                                     << "\ndir " << replica << " obj\ndo " << replica
                                                     << " obj/made.o " << hvtest::text(made_) << " 10 26\n";
    }
    void TearDown() override {
        vvfs_standin_reset();
        CrViewTest::TearDown();
    }

    // The whole file as text; a missing file reads as empty.
    static std::string read(const std::string &path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The files of the directory.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
        return names;
    }

    static constexpr unsigned int kViewInvalidate = 19;  // the view server's procedure
    std::string dir_;
    // The derived object the name space lists at obj/made.o; winking in any other id fails with
    // not found.
    tbs_oid_t made_ = crtest::fresh_oid();
};

TEST_F(CmDoWinkin, AWinkInReplacesTheFileOnlyWhenItSucceeds) {
    const std::string target = dir_ + "/out.o";
    std::ofstream(target) << "private";
    const tbs_oid_t unknown = crtest::fresh_oid();
    {
        MessageCapture messages;
        // An id the view server does not know: the call fails, reports not found, and leaves the
        // view-private file with its text and nothing beside it.
        EXPECT_EQ(cm_do_winkin(&unknown, target.c_str()), TBS_ST_FAILED);
        EXPECT_EQ(messages.errors(), std::vector<std::string>{"Unable to winkin derived object \"" + target + "\" - " +
                                                              tbs_strerror(TBS_ST_NOT_FOUND) + "\n"});
        EXPECT_EQ(read(target), "private") << "the file is kept";
        EXPECT_EQ(files(), std::vector<std::string>{"out.o"});
    }
    MessageCapture messages;
    // The count is taken before the wink-in, so the check below measures exactly the one
    // invalidation it makes.
    const unsigned int invalidations = vvfs_standin_calls(VVFS_OP_INVALIDATE);
    ASSERT_EQ(cm_do_winkin(&made_, target.c_str()), TBS_ST_OK) << messages.all();
    EXPECT_TRUE(messages.errors().empty()) << messages.all();
    EXPECT_EQ(messages.of_kind(IMSG_PLAIN), std::vector<std::string>{"Winked in derived object \"" + target + "\"\n"});
    // After a successful wink-in the listing is empty: the private out.o has been replaced, and no
    // copy of it is kept in obj.
    EXPECT_TRUE(files().empty()) << "the view-private file is gone, nothing left aside";
    EXPECT_EQ(vvfs_standin_calls(VVFS_OP_INVALIDATE), invalidations + 1);

    // A bare leaf goes into the working directory; an invalidation that fails only warns.
    cm_test::WorkingDir here(dir_);
    messages.clear();
    // Both the driver's invalidation and the view server's invalidate procedure are made to fail;
    // the wink-in still succeeds and only prints the warning below.
    vvfs_standin_fail(VVFS_OP_INVALIDATE, 0, TBS_ST_FAILED, -1);
    control().inject(standin::Fault::status(VIEW_PROGRAM, kViewInvalidate, TBS_ST_FAILED));
    EXPECT_EQ(cm_do_winkin(&made_, "again.o"), TBS_ST_OK) << messages.all();
    EXPECT_EQ(messages.of_kind(IMSG_PLAIN), std::vector<std::string>{"Winked in derived object \"again.o\"\n"});
    // The warning names directory "." because "again.o" has no directory part.
    EXPECT_EQ(messages.of_kind(IMSG_WARNING),
              std::vector<std::string>{"Unable to invalidate VVFS cache entry for name \"again.o\" in directory "
                                       "\".\" - " + std::string(tbs_strerror(TBS_ST_FAILED)) + "\n"});
}

TEST_F(CmDoWinkin, WithoutASetViewTheWorkingDirectorysViewIsTheCurrentOne) {
    struct view_handle *view = nullptr;
    char tag[256] = "";
    {
        cm_test::WorkingDir here(dir_);
        MessageCapture messages;
        // Inside obj the view comes from the driver's tag line, so the tag reads "built".
        ASSERT_EQ(cm_do_currview_connect(&view, tag), TBS_ST_OK) << messages.all();
        EXPECT_STREQ(tag, "built");
        view_free_handle(view);
    }
    cm_test::WorkingDir outside(fs::temp_directory_path());
    MessageCapture messages;
    view = nullptr;
    // The temporary directory lies outside every view: the call fails, leaves the handle null and
    // prints one error.
    EXPECT_EQ(cm_do_currview_connect(&view, tag), TBS_ST_FAILED);
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(messages.errors(), std::vector<std::string>{"There is no current view\n"});
}

}  // namespace
