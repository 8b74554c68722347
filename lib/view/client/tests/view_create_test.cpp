// Views created, deleted and tagged against the view-server stand-in: the storage and its
// registry entry, the rollback of a failed creation, deletion with its rename retries and
// permission checks, tag entries with their export numbers, and the registration of a tag
// with the stand-in driver and the view tool it starts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "hvtest/messages.h"
#include "hvtest/winreg_value.h"
#include "kssvclib/clock.h"
#include "kssvclib/credutl.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/sysutl.h"
#include "ntcompatlib/nt_process.h"
#include "ntcompatlib/ntregy_views.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "view_standin_test.h"
#include "viewclilib/view_clnt.h"
#include "viewclilib/view_create.h"
#include "viewclilib/view_defn.h"
#include "viewclilib/view_rgy.h"
#include "vvfsclilib/vvfs_ctl.h"
#include "vvfsclilib/vvfs_standin.h"
#include "xdrlib/rgy.h"

namespace {

namespace fs = std::filesystem;

// Host of every view this file creates; the output message and the definition info's location
// carry it.
constexpr const char *kHost = "hvhost1";
// Written as the product's default config spec; a view created with the default spec must hold
// exactly this text.
constexpr const char *kDefaultSpec = "element * CHECKEDOUT\nelement * /main/LATEST\n";

// The whole text of a file ("" when it cannot be read).
std::string slurp_file(const std::string &path) {
    // A file that cannot be opened leaves the stream empty, so "" comes back.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Formats into a stack buffer and copies into a string before that buffer goes out of scope.
std::string uuid_text(const tbs_uuid_t &uuid) {
    char text[TBS_ID_STR_SIZE];
    return tbs_uuid_to_str(&uuid, text);
}

// A fresh home with a product tree holding the default config spec; every new view's uuid is
// registered with the view stand-in as soon as it is made.
class ViewCreateTest : public ViewStandinTest {
protected:
    void SetUp() override {
        // HELVANE_HOME must be set by the base fixture, since every path below is built under it.
        ViewStandinTest::SetUp();
        const char *home = std::getenv("HELVANE_HOME");
        ASSERT_NE(home, nullptr);
        home_ = home;
        fs::create_directories(home_ + "/product/tool");
        fs::create_directories(home_ + "/config");
        std::ofstream(home_ + "/product/default_config_spec") << kDefaultSpec;
        // Appended, so that the lines already in the host config stay in place.
        std::ofstream(home_ + "/config/host", std::ios::app) << "product_home=" << home_ << "/product\n";
        // The view root directory, in which RefusedCreationsLeaveNothingBehind must not be allowed
        // to place a storage.
        fs::create_directories(home_ + "/vvfs/view");
        // From here on each uuid a creation makes goes to register_server, so later handles to the
        // new view reach a server.
        view_create_set_uuid_hook(&ViewCreateTest::register_server, this);
    }
    // Every override a test may set is reset here (rename refusals, refused adds, the privilege
    // override, the VVFS counters), so nothing leaks into the next test.
    void TearDown() override {
        view_create_set_uuid_hook(nullptr, nullptr);
        fileutl_test_refuse_renames(0);
        rgy_test_refuse_adds(0);
        credutl_set_privileged_override(-1);
        vvfs_standin_reset();
        ViewStandinTest::TearDown();
    }
    // A static trampoline for the hook; self is the fixture pointer given to
    // view_create_set_uuid_hook.
    static void register_server(const tbs_uuid_t *uuid, const char *host_path, void *self) {
        static_cast<ViewCreateTest *>(self)->control().register_server(VIEW_PROGRAM, *uuid, host_path, "view_server");
    }
    // For example storage("snap") is $HELVANE_HOME/snap.vws.
    std::string storage(const std::string &name) const { return home_ + "/" + name + ".vws"; }
    // A view at its storage path (also its host path); 0 expected.
    tbs_uuid_t create(const std::string &path, unsigned int flags = 0, int no_default_spec = 0) {
        tbs_uuid_t uuid{};
        // Messages captures what creation prints, so a failure shows its error text.
        hvtest::Messages messages;
        EXPECT_EQ(view_create_from_hostpaths(path.c_str(), kHost, path.c_str(), nullptr, 0, no_default_spec, 0, flags,
                                             0, &uuid),
                  TBS_ST_OK)
            << messages.err;
        return uuid;
    }
    view_clnt_h_t *handle(const std::string &path, const tbs_uuid_t &uuid) {
        view_clnt_h_t *view = nullptr;
        // The storage path serves as both the global and the host path.
        EXPECT_EQ(view_get_handle_config(path.c_str(), kHost, path.c_str(), &uuid, 1, &view), TBS_ST_OK);
        return view;
    }
    // The attribute item of the view's object entry; "#<status>" when there is no entry.
    static std::string object_attributes(const tbs_uuid_t &uuid) {
        char host[64] = "";
        char attributes[256] = "";
        // Only the status of the first lookup is used, to tell a missing entry, for instance "#"
        // followed by TBS_ST_NOT_FOUND; the attributes come from the second.
        const tbs_status_t status = rgy_getinfo_by_uuid(RGY_CLASS_VIEW_OBJECT, nullptr, 0, RGY_ITEM_VIEW_UUID, &uuid,
                                                        sizeof host, host, 0, nullptr, 0, nullptr, 0, nullptr);
        if (status != TBS_ST_OK) return "#" + std::to_string(status);
        rgy_getstring_by_uuid(RGY_CLASS_VIEW_OBJECT, nullptr, RGY_ITEM_VIEW_UUID, &uuid, RGY_ITEM_ATTRIBUTES,
                              sizeof attributes, attributes);
        return attributes;
    }

    std::string home_;
};

using ViewCreate = ViewCreateTest;

TEST_F(ViewCreate, ANewViewHasItsItemsEntryAndDefaultSpec) {
    const std::string path = storage("snap");
    tbs_uuid_t uuid{};
    hvtest::Messages messages;
    // Both flags together must produce the attributes "snapshot,webview" in the object entry.
    ASSERT_EQ(view_create_from_hostpaths(path.c_str(), kHost, path.c_str(), nullptr, 0, 0, 0,
                                         VIEW_CREATE_SNAPSHOT | VIEW_CREATE_WEBVIEW, 0, &uuid),
              TBS_ST_OK)
        << messages.err;
    for (const char *item : {".s", ".view", "config_spec", ".new_db", "readme.txt", "identity.sd"}) {
        EXPECT_TRUE(fs::exists(path + "/" + item)) << item;
    }
    EXPECT_EQ(slurp_file(path + "/config_spec"), kDefaultSpec);
    EXPECT_NE(slurp_file(path + "/readme.txt").find("You must not modify files in this directory"), std::string::npos);
    // The readme is left without owner write permission.
    EXPECT_EQ(fs::status(path + "/readme.txt").permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_EQ(object_attributes(uuid), "snapshot,webview");
    // The default spec reaches the server once as procedure 30.
    EXPECT_EQ(calls(30), 1u);
    EXPECT_EQ(messages.out, "Created view.\nHost-local path: hvhost1:" + path + "\n");

    view_definition_info_t info{};
    ASSERT_EQ(view_get_definition_info(path.c_str(), &info), TBS_ST_OK);
    // The location is host and storage path joined by a colon.
    EXPECT_STREQ(info.location, (std::string(kHost) + ":" + path).c_str());
    EXPECT_TRUE(tbs_uuid_eq(&info.uuid, &uuid));
    EXPECT_EQ(info.snapshot, 1);
    EXPECT_EQ(info.webview, 1);
    EXPECT_EQ(info.sumview, 0);
    view_free_definition_info(&info);
}

TEST_F(ViewCreate, RefusedCreationsLeaveNothingBehind) {
    const std::string existing = storage("existing");
    // An existing directory, even an empty one, is refused, and its path is named in the error.
    fs::create_directories(existing);
    const std::string in_root = home_ + "/vvfs/view/inroot.vws";
    const struct {
        std::string path;
        const char *message;
    } cases[] = {
        {existing, existing.c_str()},
        {in_root, "You cannot place a view's storage in the view root directory."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        tbs_uuid_t uuid{};
        hvtest::Messages messages;
        EXPECT_EQ(view_create_from_hostpaths(c.path.c_str(), kHost, c.path.c_str(), nullptr, 0, 0, 0, 0, 0, &uuid),
                  TBS_ST_FAILED);
        EXPECT_NE(messages.err.find(c.message), std::string::npos) << messages.err;
    }
    // Neither refusal touches anything on disk or calls the server.
    EXPECT_TRUE(fs::is_empty(existing));
    EXPECT_FALSE(fs::exists(in_root));
    EXPECT_EQ(calls(30), 0u);
}

TEST_F(ViewCreate, AFailingDefaultSpecUndoesEveryStep) {
    // The server refuses procedure 30, the default spec, with NO_PERMISSION, and that status comes
    // back from the creation.
    control().inject(standin::Fault::status(VIEW_PROGRAM, 30, TBS_ST_NO_PERMISSION));
    const std::string path = storage("refused");
    tbs_uuid_t uuid{};
    hvtest::Messages messages;
    EXPECT_EQ(view_create_from_hostpaths(path.c_str(), kHost, path.c_str(), nullptr, 0, 0, 0, 0, 0, &uuid),
              TBS_ST_NO_PERMISSION);
    EXPECT_NE(messages.err.find("Set configuration spec of "), std::string::npos) << messages.err;
    // The rollback removes the storage and the object entry and sends one call of procedure 59,
    // the count a plain deletion shows below; nothing is printed to standard output.
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(object_attributes(uuid), "#" + std::to_string(TBS_ST_NOT_FOUND));
    EXPECT_EQ(calls(59), 1u);
    EXPECT_EQ(messages.out, "");
}

TEST_F(ViewCreate, AlternatePrivateStorageIsRefused) {
    const std::string path = storage("alternate");
    tbs_uuid_t uuid{};
    hvtest::Messages messages;
    // Any alternate private storage path is refused before anything is created.
    EXPECT_EQ(view_create_from_hostpaths(path.c_str(), kHost, path.c_str(), "/elsewhere", 0, 0, 0, 0, 0, &uuid),
              TBS_ST_INVALID_ARG);
    EXPECT_NE(messages.err.find("Symlinked view storage directories are not supported"), std::string::npos);
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(ViewCreate, StorageInitialisationAloneFillsAnExistingDirectory) {
    const std::string path = storage("initialised");
    fs::create_directories(path);
    credutl_sid_credentials_t owner{};
    ASSERT_EQ(credutl_get_sid_credentials(&owner), TBS_ST_OK);
    view_definition_info_t info{};
    std::string location = std::string(kHost) + ":" + path;
    // info.location points into the local string, which must outlive the call.
    info.location = location.data();
    info.host = const_cast<char *>(kHost);
    // view_uuid(0x6f, 1) is a uuid no other view of this test uses.
    info.uuid = view_uuid(0x6f, 1);
    info.mode_given = 1;
    info.mode = 0750;
    ASSERT_EQ(view_init_storage_from_hostpaths(path.c_str(), &owner, &info), TBS_ST_OK);
    for (const char *item : {".s", ".view", "config_spec", ".new_db", "readme.txt", "identity.sd"}) {
        EXPECT_TRUE(fs::exists(path + "/" + item)) << item;
    }
    // The given mode is applied to ".s".
    EXPECT_EQ(fs::status(path + "/.s").permissions(), static_cast<fs::perms>(0750));
    tbs_uuid_t read{};
    ASSERT_EQ(view_get_uuid_from_pname(path.c_str(), &read), TBS_ST_OK);
    EXPECT_TRUE(tbs_uuid_eq(&read, &info.uuid));
    hvtest::Messages messages;
    // Initialising the same directory twice fails with EEXIST.
    EXPECT_EQ(view_init_storage_from_hostpaths(path.c_str(), &owner, &info), tbs_errno2status(EEXIST))
        << "the second time \".s\" is in the way";
}

TEST_F(ViewCreate, TheModeVariableSetsADynamicViewsModeOnly) {
    // Both views are created without a default spec while the variable is set, and it is unset at
    // once so no other creation sees it.
    setenv("HELVANE_MKVIEW_MODE", "0750", 1);
    const tbs_uuid_t dynamic = create(storage("dynamic"), 0, 1);
    const tbs_uuid_t snapshot = create(storage("snapshot"), VIEW_CREATE_SNAPSHOT, 1);
    unsetenv("HELVANE_MKVIEW_MODE");
    const auto mode = [](const std::string &path) {
        struct stat status {};
        EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
        return status.st_mode & 07777;
    };
    // Only the dynamic view takes the mode on ".s"; ".new_db" gets 0640, and the snapshot view's
    // ".s" is left with another mode.
    EXPECT_EQ(mode(storage("dynamic") + "/.s"), 0750u);
    EXPECT_EQ(mode(storage("dynamic") + "/.new_db"), 0640u);
    EXPECT_NE(mode(storage("snapshot") + "/.s"), 0750u);
    view_definition_info_t info{};
    ASSERT_EQ(view_get_definition_info(storage("dynamic").c_str(), &info), TBS_ST_OK);
    // The mode is recorded in the view's definition as given.
    EXPECT_EQ(info.mode_given, 1);
    EXPECT_EQ(info.mode, 0750u);
    view_free_definition_info(&info);
    EXPECT_FALSE(tbs_uuid_eq(&dynamic, &snapshot));
}

TEST_F(ViewCreate, DeletionRemovesTheStorageAndEntry) {
    const std::string path = storage("gone");
    const tbs_uuid_t uuid = create(path, 0, 1);
    view_clnt_h_t *view = handle(path, uuid);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view_has_remove_perms(view), TBS_ST_OK);
    EXPECT_EQ(view_delete(view), TBS_ST_OK);
    view_free_handle(view);
    EXPECT_FALSE(fs::exists(path));
    // Neither the storage nor a ".tmp" beside it is left.
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    EXPECT_EQ(object_attributes(uuid), "#" + std::to_string(TBS_ST_NOT_FOUND));
    EXPECT_EQ(calls(59), 1u);
}

TEST_F(ViewCreate, AStorageInUseIsRetriedOnTheClockAndKept) {
    const std::string path = storage("busy");
    const tbs_uuid_t uuid = create(path, 0, 1);
    view_clnt_h_t *view = handle(path, uuid);
    ASSERT_NE(view, nullptr);
    ks_clock_use_fake(1000);
    // More refused renames than the deletion will ever attempt, so every attempt fails.
    fileutl_test_refuse_renames(100);
    hvtest::Messages messages;
    EXPECT_EQ(view_delete(view), TBS_ST_FAILED);
    view_free_handle(view);
    struct timeval now {};
    ks_clock_now(&now);
    // Twenty attempts, half a second apart.
    EXPECT_EQ((now.tv_sec - 1000) * 1000000 + now.tv_usec, 19 * 500000);
    EXPECT_NE(messages.err.find("View storage directory \"" + path + "\" is in use."), std::string::npos)
        << messages.err;
    EXPECT_TRUE(fs::exists(path + "/.view"));
    // The storage and the object entry stay; an empty attribute string means the entry still
    // exists.
    EXPECT_EQ(object_attributes(uuid), "");
}

TEST_F(ViewCreate, ALinkedPrivateStorageIsRemovedOnlyWhenItIsTheViews) {
    const std::string victim = home_ + "/victim";
    // A directory outside every view, whose file must survive both cases.
    fs::create_directories(victim + "/keep");
    std::ofstream(victim + "/keep/file") << "data";
    const struct {
        const char *name;
        bool own;  // the link points to ".s" beside a ".view" of the view
    } cases[] = {{"foreign", false}, {"own", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = storage(c.name);
        const tbs_uuid_t uuid = create(path, 0, 1);
        std::string target = victim;
        // In the "own" case the link points at a ".s" beside a copy of this view's ".view"; in the
        // "foreign" case it points at the victim directory.
        if (c.own) {
            const std::string elsewhere = home_ + "/private-" + c.name;
            fs::create_directories(elsewhere + "/.s/data");
            fs::copy_file(path + "/.view", elsewhere + "/.view");
            target = elsewhere + "/.s";
        }
        fs::remove_all(path + "/.s");
        fs::create_directory_symlink(target, path + "/.s");
        view_clnt_h_t *view = handle(path, uuid);
        ASSERT_NE(view, nullptr);
        hvtest::Messages messages;
        EXPECT_EQ(view_delete(view), TBS_ST_OK);
        view_free_handle(view);
        EXPECT_FALSE(fs::exists(path));
        // Own target: removed. Foreign target: kept, and its path is named in the error output.
        EXPECT_NE(fs::exists(target), c.own);
        EXPECT_EQ(messages.err.find(target) != std::string::npos, !c.own) << messages.err;
    }
    EXPECT_EQ(slurp_file(victim + "/keep/file"), "data");
}

TEST_F(ViewCreate, DeletionByHostPathChecksOwnerUuidAndRights) {
    const std::string path = storage("byhost");
    const tbs_uuid_t uuid = create(path, 0, 1);
    // The view server of this host serves it too.
    control().register_server(VIEW_PROGRAM, uuid, path, "view_server");
    credutl_sid_t me{};
    // me is the effective user; other is a uid 4242 higher, a different user.
    credutl_uid_to_sid(geteuid(), &me);
    credutl_sid_t other{};
    credutl_uid_to_sid(geteuid() + 4242, &other);
    // A uuid that does not match the view's.
    const tbs_uuid_t wrong = view_uuid(0x6d, 1);

    // A caller other than the owner is refused before anything else.
    EXPECT_EQ(view_delete_by_hostpath(&other, nullptr, path.c_str()), TBS_ST_NOT_PRIVILEGED);
    {
        hvtest::Messages messages;
        EXPECT_EQ(view_delete_by_hostpath(&me, &wrong, path.c_str()), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("Invalid view uuid: " + uuid_text(wrong)), std::string::npos) << messages.err;
    }
    // The server names another owner: only a privileged caller may remove the storage.
    credutl_set_privileged_override(0);
    // Refused with the storage kept and no procedure 59 sent.
    EXPECT_EQ(view_delete_by_hostpath(&me, &uuid, path.c_str()), TBS_ST_NOT_PRIVILEGED);
    EXPECT_TRUE(fs::exists(path + "/.view"));
    EXPECT_EQ(calls(59), 0u);

    credutl_set_privileged_override(1);
    // With privilege and the null uuid, the deletion goes through.
    EXPECT_EQ(view_delete_by_hostpath(&me, &TBS_UUID_NULL, path.c_str()), TBS_ST_OK);
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(ViewCreate, RemovePermissionsFollowOwnerAndPrivilege) {
    const std::string path = storage("perms");
    const tbs_uuid_t uuid = create(path, 0, 1);
    view_clnt_h_t *view = handle(path, uuid);
    ASSERT_NE(view, nullptr);
    credutl_set_privileged_override(0);
    // The privilege override decides the outcome for this view in both directions.
    EXPECT_EQ(view_has_remove_perms(view), TBS_ST_NOT_PRIVILEGED);
    credutl_set_privileged_override(1);
    EXPECT_EQ(view_has_remove_perms(view), TBS_ST_OK);
    view_free_handle(view);

    // Without a storage path only the owner may; a handle without any path deletes nothing.
    const tbs_uuid_t elsewhere = view_uuid(0x6e, 1);
    control().register_server(VIEW_PROGRAM, elsewhere, "/views/elsewhere.vws", "view_server");
    view_clnt_h_t *remote = nullptr;
    // VIEW_NO_GPATH gives a handle without a storage path.
    ASSERT_EQ(view_get_handle_config(VIEW_NO_GPATH, kHost, "/views/elsewhere.vws", &elsewhere, 1, &remote), TBS_ST_OK);
    EXPECT_EQ(view_has_remove_perms(remote), TBS_ST_NOT_PRIVILEGED);
    view_free_handle(remote);
    const tbs_uuid_t restricted_uuid = view_uuid(0x6e, 2);
    control().register_server(VIEW_PROGRAM, restricted_uuid, "/views/restricted.vws", "view_server");
    view_clnt_h_t *restricted = nullptr;
    // A null global path gives a restricted handle, which view_delete refuses with a message.
    ASSERT_EQ(view_get_handle_config(nullptr, kHost, "/views/restricted.vws", &restricted_uuid, 1, &restricted),
              TBS_ST_OK);
    hvtest::Messages messages;
    EXPECT_EQ(view_delete(restricted), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Not supported on a view restricted handle"), std::string::npos) << messages.err;
    view_free_handle(restricted);
    // None of the refused deletions sent procedure 59, and the first view's storage is still
    // there.
    EXPECT_EQ(calls(59), 0u);
    EXPECT_TRUE(fs::exists(path + "/.view"));
}

// ---- tags ----

// Each ended program of the view tool wakes the waiting test.
std::mutex g_ended_mutex;
// Waited on by register_tag until every process the tool started has ended.
std::condition_variable g_ended;
// Notifies under the mutex, so the waiter cannot miss a wake between its check and its wait.
void on_process_end() {
    std::lock_guard lock(g_ended_mutex);
    g_ended.notify_all();
}

// Tag tests: the host config gets vvfs_ws_flags=0, and each ended process wakes register_tag.
class ViewTags : public ViewCreateTest {
protected:
    void SetUp() override {
        ViewCreateTest::SetUp();
        std::ofstream(home_ + "/config/host", std::ios::app) << "vvfs_ws_flags=0\n";
        nt_set_process_end_hook(&on_process_end);
    }
    void TearDown() override {
        // The hook is removed before the base teardown.
        nt_set_process_end_hook(nullptr);
        ViewCreateTest::TearDown();
    }
    // The export number item of the tag's entry ("" when none).
    static std::string export_number(const char *tag) {
        rgy_cursor_t cursor = nullptr;
        rgy_entry_t entry = nullptr;
        u_int count = 0;
        // At most one entry is fetched; when the search fails or finds nothing, count stays 0 and
        // "" comes back.
        EXPECT_EQ(rgy_findbystring_entry(RGY_CLASS_VIEW_TAG, nullptr, 0, RGY_ITEM_TAG, tag, &cursor, 1, &entry, &count),
                  TBS_ST_OK);
        std::string number;
        if (count == 1) {
            const char *value = rgy_getstring_from_entry_const(entry, RGY_ITEM_EXPORT_ID);
            number = value != nullptr ? value : "";
            rgy_delete_entry(entry);
        }
        // The cursor is closed whether or not an entry was found.
        rgy_close_cursor(cursor);
        return number;
    }
    // The storage path serves as both global and host path; uuid may be null.
    tbs_status_t make_tag(const char *tag, const std::string &path, const char *host, int replace,
                          const tbs_uuid_t *uuid) {
        return view_create_view_tag_uuid(tag, path.c_str(), "made by a test", host, path.c_str(), nullptr, 0, replace,
                                         0, 1, uuid);
    }
    // Runs the tag's registration with standard input closed (the tool reads it) and waits
    // for the tool to end.
    tbs_status_t register_tag(const char *tag) {
        // Standard input is saved, pointed at /dev/null for the call, and restored afterwards.
        const int saved = dup(0);
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        close(null);
        const tbs_status_t status = view_register_view_tag(tag, 0);
        dup2(saved, 0);
        close(saved);
        std::unique_lock lock(g_ended_mutex);
        // Waits up to 30 seconds; the predicate is checked again on each wake sent by
        // on_process_end.
        g_ended.wait_for(lock, std::chrono::seconds(30), [] { return nt_started_processes_running() == 0; });
        return status;
    }
    // Splits on NUL and keeps only NUL-terminated words; "a\0b\0" gives {"a", "b"}, and any text
    // after the last NUL is dropped.
    static std::vector<std::string> words(const std::string &texts) {
        std::vector<std::string> result;
        size_t start = 0;
        for (size_t end; (end = texts.find('\0', start)) != std::string::npos; start = end + 1) {
            result.push_back(texts.substr(start, end - start));
        }
        return result;
    }
    // Copies TOOL_RECORDER into the product tree under the tool's name and makes it executable;
    // the tests read what it wrote into the tool path plus ".argv".
    std::string install_tool() {
        const std::string tool = home_ + "/product/tool/hvviewtool";
        fs::copy_file(TOOL_RECORDER, tool, fs::copy_options::overwrite_existing);
        chmod(tool.c_str(), 0755);
        return tool;
    }
};

TEST_F(ViewTags, AnExistingTagIsKeptUnlessReplacedAndKeepsItsNumber) {
    const std::string first = storage("first");
    const std::string second = storage("second");
    const tbs_uuid_t first_uuid = create(first, 0, 1);
    const tbs_uuid_t second_uuid = create(second, 0, 1);
    // The first two tags on the host get numbers 1 and 2.
    ASSERT_EQ(make_tag("alpha", first, kHost, 0, nullptr), TBS_ST_OK);
    ASSERT_EQ(make_tag("beta", second, kHost, 0, &second_uuid), TBS_ST_OK);
    EXPECT_EQ(export_number("alpha"), "1");
    EXPECT_EQ(export_number("beta"), "2");
    {
        hvtest::Messages messages;
        EXPECT_EQ(make_tag("alpha", first, kHost, 0, nullptr), TBS_ST_EXISTS);
        EXPECT_NE(messages.err.find("View tag registry entry for tag 'alpha' already exists."), std::string::npos);
    }
    // Replacing the tag keeps its number 1.
    EXPECT_EQ(make_tag("alpha", first, kHost, 1, &first_uuid), TBS_ST_OK);
    EXPECT_EQ(export_number("alpha"), "1");

    char path[1024];
    ASSERT_EQ(view_tag_get_path("alpha", sizeof path, path), TBS_ST_OK);
    EXPECT_EQ(std::string(path), first);
    tbs_uuid_t found{};
    ASSERT_EQ(view_rgy_getinfo("alpha", nullptr, 0, &found, 0, nullptr, 0, nullptr, 0, nullptr), TBS_ST_OK);
    EXPECT_TRUE(tbs_uuid_eq(&found, &first_uuid));

    // Removal deletes the tag entry; a second removal is not found and names the tag.
    EXPECT_EQ(view_rm_view_tag("alpha", nullptr, 0, 0), TBS_ST_OK);
    EXPECT_EQ(export_number("alpha"), "");
    hvtest::Messages messages;
    EXPECT_EQ(view_rm_view_tag("alpha", nullptr, 0, 0), TBS_ST_NOT_FOUND);
    EXPECT_NE(messages.err.find("alpha"), std::string::npos);
}

TEST_F(ViewTags, ExportNumbersRunOutAtTheHostsLimit) {
    // 4095 tags of host hvhost9, number 17 free at first.
    fs::create_directories(home_ + "/rgy");
    // Each line appended is a tag t<number> on hvhost9 carrying its number, for every number from
    // 1 to 4095 except 17.
    std::ofstream entries(home_ + "/rgy/entries", std::ios::app);
    for (int number = 1; number <= 4095; ++number) {
        if (number == 17) continue;
        char uuid[40];
        std::snprintf(uuid, sizeof uuid, "00000000-0000-4000-8000-%012x", number);
        entries << "1 default 3=hvhost9 10=t" << number << " 14=" << uuid << " 19=" << number << "\n";
    }
    entries.close();
    const std::string path = storage("full");
    create(path, 0, 1);
    // The only free number, 17, goes to the first new tag; the next one finds none, fails with a
    // message and adds no entry.
    ASSERT_EQ(make_tag("late", path, "hvhost9", 0, nullptr), TBS_ST_OK);
    EXPECT_EQ(export_number("late"), "17");

    const tbs_uuid_t other = view_uuid(0x7b, 2);
    hvtest::Messages messages;
    EXPECT_EQ(make_tag("later", path, "hvhost9", 0, &other), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Host 'hvhost9' has no free view export ID numbers"), std::string::npos);
    EXPECT_EQ(export_number("later"), "");
}

TEST_F(ViewTags, ConflictsAreRetriedTenTimes) {
    const std::string path = storage("conflict");
    create(path, 0, 1);
    // Nine refused adds still leave a tenth attempt that succeeds; ten refused adds fail with a
    // conflict naming rgy_add_entry.
    rgy_test_refuse_adds(9);
    EXPECT_EQ(make_tag("retried", path, kHost, 0, nullptr), TBS_ST_OK);
    EXPECT_EQ(export_number("retried"), "1");

    const tbs_uuid_t other = view_uuid(0x7b, 3);
    rgy_test_refuse_adds(10);
    hvtest::Messages messages;
    EXPECT_EQ(make_tag("refused", path, kHost, 0, &other), TBS_ST_RGY_CONFLICT);
    EXPECT_NE(messages.err.find("rgy_add_entry"), std::string::npos) << messages.err;
    EXPECT_EQ(export_number("refused"), "");
}

TEST_F(ViewTags, ASnapshotViewIsNotRegisteredWithTheDriver) {
    const std::string path = storage("ws");
    const tbs_uuid_t uuid = create(path, VIEW_CREATE_SNAPSHOT, 1);
    ASSERT_EQ(make_tag("ws", path, kHost, 0, nullptr), TBS_ST_OK);
    // Property 2 makes the view a snapshot view.
    control().set_personality("view.prop.2." + uuid_text(uuid), "1");
    const std::string tool = install_tool();
    hvtest::Messages messages;
    EXPECT_EQ(register_tag("ws"), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("You cannot use a snapshot view with the VVFS."), std::string::npos) << messages.err;
    // Neither register operation reaches the driver, and the tool is never started, so no ".argv"
    // is written.
    EXPECT_EQ(vvfs_standin_calls(VVFS_OP_REGISTER_TAG_EX) + vvfs_standin_calls(VVFS_OP_REGISTER_TAG), 0u);
    EXPECT_FALSE(fs::exists(tool + ".argv"));
}

TEST_F(ViewTags, ADynamicViewIsRegisteredAndTheToolGetsTheTagAsOneWord) {
    const std::string path = storage("dyn");
    create(path, 0, 1);
    // The spaces and quotes must reach the tool as one word.
    const char *tag = "my \"view\" tag";
    ASSERT_EQ(make_tag(tag, path, kHost, 0, nullptr), TBS_ST_OK);
    const std::string tool = install_tool();
    hvtest::Messages messages;
    ASSERT_EQ(register_tag(tag), TBS_ST_OK) << messages.err;
    EXPECT_EQ(vvfs_standin_calls(VVFS_OP_REGISTER_TAG_EX), 1u);
    // The tool gets its name, "/startview" and the tag, each as one argument.
    EXPECT_EQ(words(slurp_file(tool + ".argv")), (std::vector<std::string>{"hvviewtool", "/startview", tag}));

    // The tag is recorded under value "0" of the recent views key.
    EXPECT_EQ(hvtest::registry_value(HKEY_CURRENT_USER, NTREGY_RECENT_VIEWS_KEY, "0"), tag);

    // A dynamic view whose global path is gone is neither registered nor started.
    const std::string moved = storage("dyn-moved");
    // With the storage moved away the registration fails with NO_SUCH_FILE and names the old path;
    // the driver count stays at 1 and the tool is not started. The storage is moved back
    // afterwards.
    fs::rename(path, moved);
    fs::remove(tool + ".argv");
    {
        hvtest::Messages gone;
        EXPECT_EQ(register_tag(tag), TBS_ST_NO_SUCH_FILE);
        EXPECT_NE(gone.err.find(path), std::string::npos) << gone.err;
    }
    EXPECT_EQ(vvfs_standin_calls(VVFS_OP_REGISTER_TAG_EX), 1u);
    EXPECT_FALSE(fs::exists(tool + ".argv"));
    fs::rename(moved, path);

    // A tag with a line end never reaches the tool.
    EXPECT_EQ(register_tag("bad\ntag"), TBS_ST_INVALID_ARG);
    // A missing tool is reported and the registration stands.
    fs::remove(tool);
    hvtest::Messages missing;
    EXPECT_EQ(register_tag(tag), TBS_ST_OK);
    EXPECT_NE(missing.err.find("Unable to invoke \"hvviewtool\""), std::string::npos) << missing.err;
}

}  // namespace
