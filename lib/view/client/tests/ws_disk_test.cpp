// Loaded objects of a snapshot view on disk: the hijack test against the view server's records
// of loaded objects, removals that keep what they cannot remove, renames, link resolution with
// its cycles, and the small answers of the directory walk.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "hvtest/messages.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/fileutl_true.h"
#include "kssvclib/hash.h"
#include "standin/journal.h"
#include "tbssvclib/tbs_fstat.h"
#include "viewclilib/view_ws_disk.h"
#include "viewclilib/view_ws_xfer.h"
#include "ws_standin_test.h"

namespace {

namespace fs = std::filesystem;

// The leaf of a pathname in either separator.
std::string leaf_of(const std::string &pname) { return pname.substr(pname.find_last_of("\\/") + 1); }

const tbs_uuid_t kVob{{0x6d, 0x0b, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 1}};
const tbs_uuid_t kReplica{{0x6d, 0x0c, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 1}};
// Files get this mtime by default, and the seeded records use it. Tests add 5, 60 or 120 seconds
// to make the disk time differ from the record.
constexpr int64_t kLoadedTime = 1700000000;

// SetUp opens a view handle on the snapshot root for every test. TearDown clears both refusal
// hooks before freeing it, so refusals one test sets never reach the next.
class WsDisk : public WsStandinTest {
protected:
    // A VOB "\vob" with a file, a directory, a link to the directory's parent and a dangling
    // link, in a snapshot view at home/ws/sv whose handle is open.
    void SetUp() override {
        WsStandinTest::SetUp();
        register_vob("\\vob", kVob, kReplica);
        const std::string r = text_of(kReplica);
        const std::string table = "vob " + text_of(kVob) + " " + r + "\n" + "dir " + r + " d\n" + "file " + r +
                                  " d/e 5\n" + "file " + r + " f 10\n" + "slink " + r + " d/up ..\n" + "slink " + r +
                                  " d/dangling nothing\n";
        view_ = register_view(0x6d, next_view_++, "disktag", table);
        root_ = make_snapshot(view_, "sv");
        // vob/d is created on disk so tests can write files into vob and vob/d.
        fs::create_directories(root_ + "/vob/d");
        ASSERT_EQ(ws_get_handle(root_.c_str(), 0, &handle_), TBS_ST_OK);
    }
    void TearDown() override {
        // Zero arguments turn the refusals off.
        fileutl_test_refuse_removes(0, 0);
        fileutl_test_refuse_renames(0);
        ws_free_handle(&handle_);
        WsStandinTest::TearDown();
    }

    // A file of the view with data and modification time.
    void write_view_file(const std::string &relative, const std::string &data, int64_t mtime = kLoadedTime) {
        const std::string pname = root_ + "/" + relative;
        // The ofstream truncates any earlier content before writing data.
        std::ofstream(pname) << data;
        // The time is set after writing, because the write itself changes the mtime.
        set_time(pname, mtime);
    }
    static void set_time(const std::string &pname, int64_t mtime) {
        struct timeval times[2] = {};
        // utimes takes the access time first and the modification time second. Both are set to
        // mtime with zero microseconds.
        times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(mtime);
        // An ASSERT in this void helper returns only from the helper, not from the test.
        ASSERT_EQ(utimes(pname.c_str(), times), 0);
    }

    // The server's record of a loaded object: "<type> <size> <mtime> <crc> <checked out> <pathname>".
    void seed_records(const std::string &lines) {
        std::ofstream(home("view_server/" + text_of(view_) + "/wsos")) << lines;
    }
    static std::string record(int type, uint64_t size, int64_t mtime, uint32_t crc, int checked_out,
                              const std::string &pname) {
        // For example, record(1, 10, 1700000000, c, 0, "vob\\f") gives "1 10 1700000000 c 0 vob\f"
        // followed by a newline.
        return std::to_string(type) + " " + std::to_string(size) + " " + std::to_string(mtime) + " " +
               std::to_string(crc) + " " + std::to_string(checked_out) + " " + pname + "\n";
    }
    static uint32_t crc_of(const std::string &data) {
        // The CRC starts at 0 and covers the whole buffer in one call.
        uint32_t crc = 0;
        fileutl_crc_buffer(&crc, data.data(), data.size());
        return crc;
    }

    struct Answer {
        tbs_status_t status = TBS_ST_OK;
        // The value -1 shows that a call never wrote the answer.
        int modified = -1;
        uint32_t reasons = 0;
    };
    Answer hijack_test(const std::string &relative) {
        tbs_fstat_db_t fstat{};
        // The disk status is taken without following links, so a link is judged as itself.
        EXPECT_EQ(tbs_get_fstat_db((root_ + "/" + relative).c_str(), TBS_FSTAT_NOFOLLOW, &fstat, nullptr), 0);
        Answer answer;
        // The relative path is passed as given, with either separator, and a null vstat lets the
        // call judge by the records alone.
        answer.status = ws_is_modified_wso_ext(handle_, relative.c_str(), &fstat, nullptr, &answer.modified,
                                               &answer.reasons);
        return answer;
    }

    view_fhandle_t handle_of(const std::string &relative) {
        view_fhandle_t fhandle{};
        // The file handle comes from the view's pathname walk, with all other outputs skipped.
        EXPECT_EQ(ws_lookup_pn(handle_, relative.c_str(), 0, 1, &fhandle, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, 0, nullptr),
                  TBS_ST_OK);
        return fhandle;
    }

    tbs_uuid_t view_{};
    std::string root_;
    ws_h_t *handle_ = nullptr;
    static inline unsigned char next_view_ = 1;
};

TEST_F(WsDisk, TheServerAsksForTheChecksumWhenOnlyTheTimeDiffers) {
    const std::string data = "0123456789";
    write_view_file("vob/f", data, kLoadedTime + 60);
    seed_records(record(1, data.size(), kLoadedTime, crc_of(data), 0, "vob\\f"));

    // Same data, a new time: not modified, and the server learns the file's time once.
    const std::uint32_t updates = calls(75);
    // The recorded size and CRC match the disk, and only the time differs. The call must resolve
    // this by checksum and report the file unmodified.
    Answer same = hijack_test("vob\\f");
    ASSERT_EQ(same.status, TBS_ST_OK);
    EXPECT_EQ(same.modified, 0);
    // Exactly one call of this number goes to the server.
    EXPECT_EQ(calls(75), updates + 1);
    // The journal shows the update naming vob\f and the new time, 60 seconds past the loaded time.
    EXPECT_EQ(standin::read_journal("view_server", "ws_upd_attrs"),
              "1 vob\\f 2 " + std::to_string(kLoadedTime + 60));
    // The record now holds the time: no checksum, no update.
    same = hijack_test("vob/f");
    EXPECT_EQ(same.modified, 0);
    EXPECT_EQ(calls(75), updates + 1);

    // Other data of the same size under another time: the checksum tells.
    write_view_file("vob/f", "9876543210", kLoadedTime + 120);
    const Answer changed = hijack_test("vob\\f");
    ASSERT_EQ(changed.status, TBS_ST_OK);
    EXPECT_EQ(changed.modified, 1);
    // A file found modified causes no record update; the count stays where it was.
    EXPECT_EQ(changed.reasons, WS_MOD_MTIME | WS_MOD_CKSUM);
    EXPECT_EQ(calls(75), updates + 1);
}

TEST_F(WsDisk, ReasonsOfFilesAndDirectories) {
    write_view_file("vob/f", "0123456789");
    write_view_file("vob/d/e", "12345");
    // The directory time is set after e is written into it, so writing e does not undo it.
    set_time(root_ + "/vob/d", kLoadedTime + 5);
    seed_records(record(1, 10, kLoadedTime, crc_of("0123456789"), 1, "vob\\f") +
                 record(1, 4, kLoadedTime, crc_of("1234"), 0, "vob\\d\\e") + record(2, 0, kLoadedTime, 0, 0, "vob\\d"));
    struct Case {
        const char *pname;
        int modified;
        uint32_t reasons;
    };
    // A checked-out file; a size that differs; a directory modified exactly when its time is.
    for (const Case c : {Case{"vob\\f", 1, WS_MOD_CHECKEDOUT}, Case{"vob\\d\\e", 1, WS_MOD_SIZE},
                         Case{"vob\\d", 1, WS_MOD_MTIME}}) {
        SCOPED_TRACE(c.pname);
        const Answer answer = hijack_test(c.pname);
        ASSERT_EQ(answer.status, TBS_ST_OK);
        EXPECT_EQ(answer.modified, c.modified);
        EXPECT_EQ(answer.reasons, c.reasons);
    }
    set_time(root_ + "/vob/d", kLoadedTime);
    // Once its time matches the record, the directory is unmodified.
    EXPECT_EQ(hijack_test("vob\\d").modified, 0);
    // The exported forms answer alike.
    tbs_fstat_db_t fstat{};
    ASSERT_EQ(tbs_get_fstat_db((root_ + "/vob/d/e").c_str(), TBS_FSTAT_NOFOLLOW, &fstat, nullptr), 0);
    int modified = -1;
    // The exported form takes 0 for the arguments this test does not vary and returns only the
    // modified flag.
    EXPECT_EQ(ws_is_modified_wso(handle_, 0, "vob\\d\\e", &fstat, 0, &modified), TBS_ST_OK);
    EXPECT_EQ(modified, 1);
    // A status record of no loadable meta type is never modified, and the server is not asked.
    const std::uint32_t asked = calls(85);
    view_vstat_t element{};
    element.mtype = 5;
    // reasons starts at 1 so the call is seen clearing it.
    uint32_t reasons = 1;
    EXPECT_EQ(ws_is_modified_wso_ext(handle_, "vob\\d\\e", &fstat, &element, &modified, &reasons), TBS_ST_OK);
    EXPECT_EQ(modified, 0);
    EXPECT_EQ(reasons, 0u);
    // An unchanged count shows the server was not asked.
    EXPECT_EQ(calls(85), asked);
}

TEST_F(WsDisk, AWebViewKeepsTheUsersChangesAside) {
    control().set_personality("view.prop.11", "1");
    // The handle is reopened after the personality is set, so the new handle is the one the test
    // expects to see it.
    ws_free_handle(&handle_);
    ASSERT_EQ(ws_get_handle(root_.c_str(), 0, &handle_), TBS_ST_OK);
    write_view_file("vob/f", "my own edits");
    seed_records(record(1, 10, kLoadedTime, crc_of("0123456789"), 0, "vob\\f"));
    hvtest::Messages messages;
    const Answer answer = hijack_test("vob\\f");
    ASSERT_EQ(answer.status, TBS_ST_OK);
    EXPECT_EQ(answer.modified, 0);
    EXPECT_EQ(answer.reasons, 0u);
    // The edited file is moved to f.keep with its content intact, and the call still answers
    // unmodified with no reasons.
    EXPECT_FALSE(fs::exists(root_ + "/vob/f"));
    std::ifstream kept(root_ + "/vob/f.keep");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "my own edits");
    // The moved-aside name is reported on stderr.
    EXPECT_NE(messages.err.find("f.keep"), std::string::npos) << messages.err;
}

TEST_F(WsDisk, ChecksumsOfFilesDirectoriesAndLinks) {
    write_view_file("vob/f", "abc");
    uint32_t cksum = 0;
    ASSERT_EQ(ws_compute_wso_cksum(handle_, "vob\\f", &cksum), TBS_ST_OK);
    // For a file whose CRC is not zero, the checksum is the CRC of its data.
    EXPECT_EQ(cksum, crc_of("abc"));
    // A file whose CRC is 0 has the checksum 1 (these four bytes make a CRC-32 of 0).
    const std::string zero_crc("\x9d\x0a\xd9\x6d", 4);
    // This checks that the bytes really give a CRC of 0 before the test relies on it.
    ASSERT_EQ(crc_of(zero_crc), 0u);
    write_view_file("vob/zero", zero_crc);
    ASSERT_EQ(ws_compute_wso_cksum(handle_, "vob\\zero", &cksum), TBS_ST_OK);
    EXPECT_EQ(cksum, 1u);
    fs::create_symlink("f", root_ + "/vob/link");
    for (const char *other : {"vob\\d", "vob\\link"}) {
        // The value 7 is preset so the test sees the call write 0 for the directory and the link.
        cksum = 7;
        ASSERT_EQ(ws_compute_wso_cksum(handle_, other, &cksum), TBS_ST_OK) << other;
        EXPECT_EQ(cksum, 0u) << other;
    }
    hvtest::Messages messages;
    EXPECT_EQ(ws_compute_wso_cksum(handle_, "vob\\absent", &cksum), TBS_ST_NO_SUCH_FILE);
    // The failure names the missing path on stderr.
    EXPECT_NE(messages.err.find("absent"), std::string::npos);
}

TEST_F(WsDisk, RemovingKeepsWhatCannotBeRemoved) {
    // saved starts non-empty so the test can see the call clear it on failure.
    char saved[1024] = "stale";
    // A directory that still holds files moves to a free ".unloaded" name.
    fs::create_directories(root_ + "/vob/gone");
    write_view_file("vob/gone/inside", "x");
    // With gone.unloaded already taken, the first free name is gone.unloaded.1.
    fs::create_directories(root_ + "/vob/gone.unloaded");
    ASSERT_EQ(ws_remove_wso(handle_, "vob\\gone", WS_REMOVE_WSO_REMOVE, sizeof saved, saved), TBS_ST_OK);
    // saved receives a full pathname, so only its leaf is compared.
    EXPECT_EQ(leaf_of(saved), "gone.unloaded.1");
    EXPECT_TRUE(fs::exists(root_ + "/vob/gone.unloaded.1/inside"));
    EXPECT_FALSE(fs::exists(root_ + "/vob/gone"));

    // A file in use is reported, and still moved aside.
    write_view_file("vob/busy", "x");
    {
        hvtest::Messages messages;
        fileutl_test_refuse_removes(1, EBUSY);
        ASSERT_EQ(ws_remove_wso(handle_, "vob\\busy", WS_REMOVE_WSO_REMOVE, sizeof saved, saved), TBS_ST_OK);
        // The message uses backslashes between the root and the VOB path.
        EXPECT_NE(messages.err.find("Unable to remove \"" + root_ + "\\vob\\busy\" because it is in use."),
                  std::string::npos)
            << messages.err;
        EXPECT_EQ(leaf_of(saved), "busy.unloaded");
        EXPECT_TRUE(fs::exists(root_ + "/vob/busy.unloaded"));
    }
    // When the move fails as well, the file stays and the in-use status is the answer.
    write_view_file("vob/held", "x");
    {
        hvtest::Messages messages;
        fileutl_test_refuse_removes(1, EINVAL);
        fileutl_test_refuse_renames(1);
        // With the removal refused for another reason and the move refused too, the call gives up
        // with a status of its own, clears saved and leaves the file.
        EXPECT_EQ(ws_remove_wso(handle_, "vob\\held", WS_REMOVE_WSO_REMOVE, sizeof saved, saved), 1088);
        EXPECT_STREQ(saved, "");
        EXPECT_TRUE(fs::exists(root_ + "/vob/held"));
    }
    // A plain removal, nothing to remove, and an action that keeps.
    EXPECT_EQ(ws_remove_wso(handle_, "vob\\held", WS_REMOVE_WSO_REMOVE, sizeof saved, saved), TBS_ST_OK);
    EXPECT_FALSE(fs::exists(root_ + "/vob/held"));
    // Removing what is already gone is still OK.
    EXPECT_EQ(ws_remove_wso(handle_, "vob\\held", WS_REMOVE_WSO_REMOVE, sizeof saved, saved), TBS_ST_OK);
    write_view_file("vob/kept", "x");
    // KEEP leaves the file where it is.
    EXPECT_EQ(ws_remove_wso(handle_, "vob\\kept", WS_REMOVE_WSO_KEEP, sizeof saved, saved), TBS_ST_OK);
    EXPECT_TRUE(fs::exists(root_ + "/vob/kept"));
}

TEST_F(WsDisk, UnloadingRecordsTheSavedNameAndTellsTheServer) {
    fs::create_directories(root_ + "/vob/d/sub");
    write_view_file("vob/d/sub/x", "x");
    ws_unvisited_wso_t record{};
    record.remove_action = WS_REMOVE_WSO_REMOVE;
    // The count of this call number measures whether unloading asks the server.
    const std::uint32_t unloads = calls(79);
    // The server has no such object loaded: its failure is the answer, the file is kept aside.
    EXPECT_EQ(ws_unload_one_object(handle_, "vob\\d\\sub", &record), TBS_ST_NOT_FOUND);
    EXPECT_EQ(calls(79), unloads + 1);
    ASSERT_NE(record.saved_pname, nullptr);
    EXPECT_EQ(leaf_of(record.saved_pname), "sub.unloaded");
    // A preview touches nothing; an object already gone is marked removed.
    ws_unvisited_wso_t gone{};
    gone.remove_action = WS_REMOVE_WSO_ALREADY_REMOVED;
    // This preference makes the unload a preview.
    ws_set_load_preferences(handle_, WS_LOAD_PREF_WSFILE_EVAL_ONLY, 1);
    EXPECT_EQ(ws_unload_one_object(handle_, "vob\\d\\e", &gone), TBS_ST_OK);
    // The action becomes REMOVE, with no server call and nothing touched on disk.
    EXPECT_EQ(gone.remove_action, WS_REMOVE_WSO_REMOVE);
    EXPECT_EQ(calls(79), unloads + 1);
}

TEST_F(WsDisk, RenamesMoveWhatIsInTheWayAside) {
    write_view_file("vob/a", "source");
    write_view_file("vob/b", "in the way");
    // Directory and leaf are given separately for both source and target.
    ASSERT_EQ(ws_rename_wso(handle_, "vob", "a", "vob", "b"), TBS_ST_OK);
    std::ifstream moved(root_ + "/vob/b");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(moved), {}), "source");
    std::ifstream aside(root_ + "/vob/b.renamed");
    // The old b is moved to b.renamed before a takes its name.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), "in the way");
    // A target that is the source in another letter case is not moved aside first.
    ASSERT_EQ(ws_rename_wso(handle_, "vob", "b", "vob", "B"), TBS_ST_OK);
    EXPECT_TRUE(fs::exists(root_ + "/vob/B"));
    EXPECT_FALSE(fs::exists(root_ + "/vob/B.renamed"));
    // A missing source is no error.
    EXPECT_EQ(ws_rename_wso(handle_, "vob", "nothing", "vob", "c"), TBS_ST_OK);
    // A version not selected is kept under a free ".keep" name.
    ws_rename_not_selected_version(handle_, "vob", "B");
    EXPECT_TRUE(fs::exists(root_ + "/vob/B.keep"));
}

TEST_F(WsDisk, LetterCaseOfLeavesAndDirectories) {
    fs::create_directories(root_ + "/vob/Dir");
    write_view_file("vob/Dir/Leaf.c", "x");
    int same = -1;
    char leaf[256] = "";
    ASSERT_EQ(ws_is_hv_wso_leaf(handle_, "vob\\dir\\leaf.c", &same, sizeof leaf, leaf), TBS_ST_OK);
    // same is 0 when the given case differs from the disk's, and leaf then receives the true name.
    EXPECT_EQ(same, 0);
    EXPECT_STREQ(leaf, "Leaf.c");
    ASSERT_EQ(ws_is_hv_wso_leaf(handle_, "vob\\Dir\\Leaf.c", &same, sizeof leaf, leaf), TBS_ST_OK);
    EXPECT_EQ(same, 1);
    int dir_same = -1;
    int leaf_same = -1;
    char dir[1024] = "stale";
    ASSERT_EQ(ws_is_hv_wso_item(handle_, "vob\\dir", "Leaf.c", &dir_same, &leaf_same, sizeof dir, dir, sizeof leaf,
                                leaf),
              TBS_ST_OK);
    EXPECT_EQ(dir_same, 0);
    EXPECT_STREQ(dir, "vob\\Dir");
    EXPECT_EQ(leaf_same, 1);
    // A leaf whose case matches leaves the leaf buffer empty, even though it held "Leaf.c" from
    // the previous call.
    EXPECT_STREQ(leaf, "");
}

TEST_F(WsDisk, ActiveLinkStackGrowsAndUnderflowsCleanly) {
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(ws_push_active_dir_slink(handle_, ("\\vob\\l" + std::to_string(i)).c_str()), TBS_ST_OK);
    }
    // The stack holds all 40 entries in push order, with the oldest at index 0.
    EXPECT_EQ(handle_->slink_count, 40u);
    EXPECT_STREQ(handle_->slink_stack[0], "\\vob\\l0");
    EXPECT_STREQ(handle_->slink_stack[39], "\\vob\\l39");
    EXPECT_EQ(ws_pop_active_dir_slink(handle_), TBS_ST_OK);
    // After a reset the stack is empty, so a pop fails and the next push goes in at index 0.
    EXPECT_EQ(ws_reset_active_dir_slinks(handle_), TBS_ST_OK);
    EXPECT_EQ(ws_pop_active_dir_slink(handle_), TBS_ST_FAILED);
    ASSERT_EQ(ws_push_active_dir_slink(handle_, "\\vob\\again"), TBS_ST_OK);
    EXPECT_STREQ(handle_->slink_stack[0], "\\vob\\again");
}

TEST_F(WsDisk, DirectoryItemsOfViewPathnames) {
    view_fhandle_t dir{};
    char dir_pname[1024] = "";
    char leaf[256] = "";
    ASSERT_EQ(ws_pname_to_dir_item(handle_, "vob\\d\\e", &dir, sizeof dir_pname, dir_pname, sizeof leaf, leaf),
              TBS_ST_OK);
    EXPECT_STREQ(dir_pname, "vob\\d");
    EXPECT_STREQ(leaf, "e");
    const view_fhandle_t d = handle_of("vob\\d");
    // The directory's handle matches what the pathname walk gives for vob\d.
    EXPECT_EQ(std::memcmp(&dir, &d, sizeof dir), 0);
    // A VOB root is its own directory.
    ASSERT_EQ(ws_pname_to_dir_item(handle_, "vob", &dir, sizeof dir_pname, dir_pname, sizeof leaf, leaf), TBS_ST_OK);
    EXPECT_STREQ(dir_pname, "vob");
    EXPECT_STREQ(leaf, "");
    hvtest::Messages messages;
    // A path starting with a separator is rejected with a message on stderr.
    EXPECT_EQ(ws_pname_to_dir_item(handle_, "/vob/d", &dir, sizeof dir_pname, dir_pname, sizeof leaf, leaf),
              TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Not a relative pathname: \"/vob/d\"."), std::string::npos);
}

TEST_F(WsDisk, TheClosestVisitedPathnameDecides) {
    // The table maps each pathname to an int. The test builds it itself and assigns it into the
    // handle.
    handle_->visited = hash_str_create(64, sizeof(int), 0);
    ASSERT_NE(handle_->visited, nullptr);
    // With no entry for any ancestor, the answer is 0.
    EXPECT_EQ(ws_was_closest_visited_wso_ok("a\\b\\c", handle_), 0);
    void *slot = nullptr;
    ASSERT_EQ(hash_str_enter(handle_->visited, "a", &slot), 0);
    *static_cast<int *>(slot) = 1;
    // The closest visited ancestor of a\b\c is "a". Its stored value of 1 gives 0, and a value of
    // 0 gives 1.
    EXPECT_EQ(ws_was_closest_visited_wso_ok("a\\b\\c", handle_), 0);
    *static_cast<int *>(slot) = 0;
    EXPECT_EQ(ws_was_closest_visited_wso_ok("a\\b\\c", handle_), 1);
    // "a" is not an ancestor of b/c, so the entry does not apply.
    EXPECT_EQ(ws_was_closest_visited_wso_ok("b/c", handle_), 0);
    // A name of 1100 characters answers 0 even though every ancestor lookup would find none.
    EXPECT_EQ(ws_was_closest_visited_wso_ok(std::string(1100, 'a').c_str(), handle_), 0);
}

TEST_F(WsDisk, TheFreezeStateDecidesWhetherALoadMayBegin) {
    struct Case {
        const char *state;
        const char *message;
    };
    for (const Case c : {Case{"2", "The snapshot view is in an inappropriate state \"needs full update\" for this "
                                   "operation."},
                         Case{"3", "A snapshot view update is in progress (since "}}) {
        SCOPED_TRACE(c.state);
        // Each frozen state makes the call return 1 and print its own message.
        control().set_personality("view.frz_state", c.state);
        hvtest::Messages messages;
        EXPECT_EQ(ws_wrong_view_state(handle_), 1);
        EXPECT_NE(messages.err.find(c.message), std::string::npos) << messages.err;
    }
    // A forced load may go on while another update is recorded as running.
    ws_set_load_preferences(handle_, WS_LOAD_PREF_SESS_FORCE_LOAD, 1);
    // The frozen state from the last iteration is still set, yet the forced-load preference lets
    // the load begin.
    EXPECT_EQ(ws_wrong_view_state(handle_), 0);
}

TEST_F(WsDisk, LoadFailuresAndStringForms) {
    hvtest::Messages messages;
    tbs_status_t out = 0;
    // A missing object with the flag set is not a failure: the output is OK and nothing is
    // printed.
    ws_report_view_load_failure(TBS_ST_NO_SUCH_FILE, "e", 1, &out);
    EXPECT_EQ(out, TBS_ST_OK);
    EXPECT_EQ(messages.err, "");
    ws_report_view_load_failure(TBS_ST_NO_SUCH_FILE, "", 0, &out);
    // An empty name is printed as "<vob-root>", and the output becomes a status of its own.
    EXPECT_EQ(out, 1014);
    EXPECT_NE(messages.err.find("Unable to load \"<vob-root>\""), std::string::npos);
    ws_report_view_load_failure(TBS_ST_NO_PERMISSION, "e", 0, &out);
    // A permission failure passes through unchanged.
    EXPECT_EQ(out, TBS_ST_NO_PERMISSION);
    EXPECT_EQ(ws_check_obj_mtype_for_load(8, "x"), TBS_ST_OK);
    EXPECT_EQ(ws_check_obj_mtype_for_load(5, "x"), TBS_ST_FAILED);
    EXPECT_STREQ(ws_unvisited_state_to_str(1), "<OOS>");
    EXPECT_STREQ(ws_unvisited_state_to_str(9), "<\?\?\?>");
    EXPECT_STREQ(ws_remove_wso_action_to_str(3), "<already removed>");
    EXPECT_STREQ(ws_remove_wso_action_to_str(4), "<\?\?\?>");
    EXPECT_STREQ(ws_flags_to_str(WS_MOD_SIZE | WS_MOD_CKSUM, ws_mod_reason_names, WS_MOD_REASON_NAME_COUNT),
                 "SIZE CKSUM");
    EXPECT_EQ(ws_add_wso_slink("x"), TBS_ST_FAILED);
}

TEST_F(WsDisk, DirectoriesSizesTimesAndCopies) {
    // The intermediate directory "new" is created along the way.
    ASSERT_EQ(ws_mk_wso_path(handle_, "vob\\new\\deep"), TBS_ST_OK);
    EXPECT_TRUE(fs::is_directory(root_ + "/vob/new/deep"));
    // A file where a directory is loaded is kept under the update's rename leaf.
    write_view_file("vob/was_file", "x");
    view_ws_wso_upd_info_t upd{};
    // The update action is set from a raw value.
    upd.action = static_cast<view_ws_wso_upd_action_t>(2);
    upd.fstat.type = TBS_FTYPE_DIR;
    std::snprintf(upd.rename_leaf, sizeof upd.rename_leaf, "%s", "was_file.renamed");
    view_ws_wso_info_t info{};
    info.fstat.type = TBS_FTYPE_FILE;
    uint32_t cksum = 9;
    // The full pathname uses backslashes. A file found where a directory is loaded is moved to the
    // rename leaf, and the checksum is set to 0 from the preset 9.
    ASSERT_EQ(ws_add_wso_dir(&upd, &info, (root_ + "\\vob\\was_file").c_str(), &cksum), TBS_ST_OK);
    EXPECT_EQ(cksum, 0u);
    EXPECT_TRUE(fs::is_directory(root_ + "/vob/was_file"));
    EXPECT_TRUE(fs::is_regular_file(root_ + "/vob/was_file.renamed"));

    write_view_file("vob/sized", "12345");
    EXPECT_EQ(ws_wso_check_loaded_size(handle_, (root_ + "\\vob\\sized").c_str(), 5), TBS_ST_OK);
    {
        hvtest::Messages messages;
        EXPECT_EQ(ws_wso_check_loaded_size(handle_, (root_ + "\\vob\\sized").c_str(), 6), TBS_ST_FAILED);
        // The size mismatch message gives the actual size first and the expected size second.
        EXPECT_NE(messages.err.find("is 5, expected 6."), std::string::npos) << messages.err;
    }
    ASSERT_EQ(ws_wso_set_mtime((root_ + "\\vob\\sized").c_str(), kLoadedTime), TBS_ST_OK);
    int64_t time = 0;
    // The time returned is the one just set.
    ASSERT_EQ(ws_pick_non_ptime_mtime((root_ + "\\vob\\sized").c_str(), handle_, "vob\\sized", &time), TBS_ST_OK);
    EXPECT_EQ(time, kLoadedTime);
    // Setting the time of a missing file is not an error.
    EXPECT_EQ(ws_wso_set_mtime((root_ + "/vob/absent").c_str(), kLoadedTime), TBS_ST_OK);

    write_view_file("vob/copy", "older and longer");
    // The destination, longer than the source, is replaced completely: only "12345" remains.
    ASSERT_EQ(ws_copy_file((root_ + "\\vob\\sized").c_str(), (root_ + "/vob/copy").c_str()), TBS_ST_OK);
    std::ifstream copied(root_ + "/vob/copy");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), {}), "12345");
    hvtest::Messages messages;
    EXPECT_EQ(ws_copy_file((root_ + "/vob/absent").c_str(), (root_ + "/vob/copy").c_str()), TBS_ST_NO_SUCH_FILE);
    EXPECT_NE(messages.err.find("absent"), std::string::npos);
}

// A name from the view server is one name inside its directory; a pathname of such names,
// with separators of either form, stays below the view's root.
TEST(WsServerNameChecks, NamesAndPathnamesInsideTheView) {
    struct Leaf {
        std::string name;
        int ok;
    };
    const Leaf leaves[] = {
        {"f", 1},      {"...", 1},     {".keep", 1}, {"a b", 1},  {"", 0},        {".", 0},
        {"..", 0},     {"a/b", 0},     {"a\\b", 0},  {"/", 0},    {"..\\x", 0},   {std::string("a\0b", 3), 0},
    };
    for (const Leaf &leaf : leaves) {
        EXPECT_EQ(ws_wso_leaf_ok(leaf.name.data(), leaf.name.size()), leaf.ok) << leaf.name;
    }
    struct Pname {
        const char *pname;
        int ok;
    };
    const Pname pnames[] = {
        {"vob\\a\\f", 1},     {"\\vob\\a", 1},     {"/vobs/x\\a", 1},  {"vob\\\\a\\", 1}, {"", 1},
        {"vob\\..\\x", 0},    {"\\vob\\a\\..", 0}, {"./vob", 0},       {"vob/a/../../x", 0},
    };
    for (const Pname &pname : pnames) EXPECT_EQ(ws_wso_pname_ok(pname.pname), pname.ok) << pname.pname;
}

}  // namespace
