// Client utilities over the registry: VOB-tag prefixes, tag syntax, view host info.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dbwirelib/db_admin_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_trigger_procs.h"
#include "hvtest/messages.h"
#include "map/vob_session_fixture.h"
#include "kssvclib/clock.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/vob_ob.h"
#include "vobstorlib/vob_ob_next.h"
#include "vobstorlib/vob_obj.h"
#include "vobstorlib/vob_ob_vob.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/vob_utl_client.h"
#include "vvfsclilib/vvfs_standin.h"
#include "xdrlib/rgy.h"

namespace {

using vobtest::VobSessionTest;
using vobtest::VobOptions;
using vobtest::VobStandinTest;

// Adds an entry of the class with the string items and the uuid items given.
void add_rgy_entry(int rgy_class, std::initializer_list<std::pair<int, std::string>> texts,
                   std::initializer_list<std::pair<int, const tbs_uuid_t *>> uuids) {
    // The entry pointer starts null so rgy_create_entry has a place to store the entry it
    // allocates.
    rgy_entry_t entry = nullptr;
    // An ASSERT in this void helper returns only from the helper, so every caller wraps the call
    // in ASSERT_NO_FATAL_FAILURE to stop its own test as well.
    ASSERT_EQ(rgy_create_entry(rgy_class, &entry), TBS_ST_OK);
    for (const auto &[item, text] : texts) rgy_setstring_in_entry(entry, item, text.c_str());
    for (const auto &[item, uuid] : uuids) rgy_setuuid_in_entry(entry, item, uuid);
    // The add status is saved and checked only after rgy_delete_entry, so the entry is freed
    // whether the add succeeds or fails.
    const tbs_status_t added = rgy_add_entry(entry, nullptr);
    rgy_delete_entry(entry);
    ASSERT_EQ(added, TBS_ST_OK);
}

// The test VOB on this host with no tag entry of its own, tagged "\src" with a global storage
// pathname other than its host-local one; "/far" names a replica of another host.
class VobPrefix : public VobStandinTest {
protected:
    // With tag set to false the fixture's VOB gets no tag of its own, so the "\src" entry made in
    // SetUp is the one tag that leads to it.
    VobOptions vob_options() const override {
        VobOptions options;
        options.local = true;
        options.tag = false;
        return options;
    }
    void SetUp() override {
        VobStandinTest::SetUp();
        // The VOB oid is turned into a uuid so lookup results can be compared with it and the far
        // replica can be registered under the same VOB.
        tbs_oid_to_uuid(&vob_oid_, &vob_uuid_);
        // The global pathname given here differs from replica().stg, so a test can tell which of
        // the two paths the lookup returned for this host.
        ASSERT_NO_FATAL_FAILURE(add_rgy_entry(RGY_CLASS_VOB_TAG,
                                              {{RGY_ITEM_TAG, "\\src"}, {RGY_ITEM_HOST, host_},
                                               {RGY_ITEM_GLOBAL_PATH, "/net/" + host_ + "/src.vbs"}},
                                              {{RGY_ITEM_REPLICA_UUID, &replica().uuid}}));
        // The far replica is registered as a VOB object on "farhost" with the host-local path
        // /local/far.vbs and the same VOB uuid as the test VOB.
        tbs_uuid_gen(&far_replica_);
        ASSERT_EQ(rgy_add_vob_object(nullptr, &far_replica_, "farhost", "/local/far.vbs", &vob_uuid_, 0, nullptr),
                  TBS_ST_OK);
        // Its tag carries a global path unlike the host-local one, so
        // AnotherHostsVobIsReachedByItsGlobalPathname can see which path comes back for another
        // host.
        ASSERT_NO_FATAL_FAILURE(add_rgy_entry(RGY_CLASS_VOB_TAG,
                                              {{RGY_ITEM_TAG, "/far"}, {RGY_ITEM_HOST, "farhost"},
                                               {RGY_ITEM_GLOBAL_PATH, "/net/farhost/far.vbs"}},
                                              {{RGY_ITEM_REPLICA_UUID, &far_replica_}}));
        // The stray uuid is never given a VOB-object entry, so the "/stray" tag names a replica
        // the registry cannot resolve; Failures expects TBS_ST_NO_SUCH_FILE for it.
        tbs_uuid_t stray;
        tbs_uuid_gen(&stray);
        ASSERT_NO_FATAL_FAILURE(add_rgy_entry(RGY_CLASS_VOB_TAG,
                                              {{RGY_ITEM_TAG, "/stray"}, {RGY_ITEM_HOST, host_},
                                               {RGY_ITEM_GLOBAL_PATH, "/net/stray.vbs"}},
                                              {{RGY_ITEM_REPLICA_UUID, &stray}}));
    }

    // Buffers are fixed arrays so lookup can pass each one with its full sizeof; every output
    // starts empty or zeroed, so anything the call leaves untouched compares as blank.
    struct Answer {
        tbs_status_t status;
        char tag[64] = "";
        tbs_uuid_t vob{};
        tbs_uuid_t replica{};
        char host[64] = "";
        char stg[256] = "";
        char host_stg[256] = "";
        char rest[64] = "";
    };
    // Every output buffer goes in with its full size except rest, whose size the caller may shrink
    // to reach TBS_ST_NAME_TOO_LONG; the status is stored rather than asserted so failure cases
    // can inspect it.
    static Answer lookup(const char *pname, size_t rest_size = sizeof(Answer::rest)) {
        Answer a{};
        a.status = vob_utl_lookup_vob_prefix(pname, sizeof a.tag, a.tag, &a.vob, &a.replica, sizeof a.host, a.host,
                                             sizeof a.stg, a.stg, sizeof a.host_stg, a.host_stg, rest_size, a.rest);
        return a;
    }

    tbs_uuid_t vob_uuid_{};
    tbs_uuid_t far_replica_{};
};

// The tag is matched with or without a leading separator of either kind, repeated separators
// before the remainder are skipped ("/src//dir/x" gives "dir/x"), and the tag always comes back in
// its registered form "\src".
TEST_F(VobPrefix, SplitsAtTheTagWithOrWithoutLeadingSeparators) {
    const struct {
        const char *pname;
        const char *rest;
    } cases[] = {
        {"src\\dir\\file", "dir\\file"},
        {"\\src\\dir", "dir"},
        {"/src//dir/x", "dir/x"},
        {"src", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pname);
        const Answer a = lookup(c.pname);
        ASSERT_EQ(a.status, TBS_ST_OK);
        EXPECT_STREQ(a.tag, "\\src");
        EXPECT_STREQ(a.rest, c.rest);
        EXPECT_TRUE(tbs_uuid_eq(&a.replica, &replica().uuid));
        EXPECT_TRUE(tbs_uuid_eq(&a.vob, &vob_uuid_));
        EXPECT_EQ(a.host, host_);
        // host_ is a std::string, so EXPECT_EQ compares contents here rather than pointers.
        EXPECT_EQ(a.stg, replica().stg) << "this host reaches its own VOB by the host-local pathname";
        EXPECT_EQ(a.host_stg, replica().stg);
    }
}

// For a replica on another host, stg is the tag's global pathname and host_stg is the host-local
// path from the VOB-object entry.
TEST_F(VobPrefix, AnotherHostsVobIsReachedByItsGlobalPathname) {
    const Answer a = lookup("far/x");
    ASSERT_EQ(a.status, TBS_ST_OK);
    EXPECT_STREQ(a.tag, "/far");
    EXPECT_TRUE(tbs_uuid_eq(&a.replica, &far_replica_));
    EXPECT_STREQ(a.host, "farhost");
    EXPECT_STREQ(a.stg, "/net/farhost/far.vbs");
    EXPECT_STREQ(a.host_stg, "/local/far.vbs");
}

// An unknown tag, an empty name and a name made only of separators all give TBS_ST_NO_SUCH_FILE.
TEST_F(VobPrefix, Failures) {
    const struct {
        const char *pname;
        size_t rest_size;
        tbs_status_t status;
    } cases[] = {
        {"nothere\\x", 64, TBS_ST_NO_SUCH_FILE},
        {"", 64, TBS_ST_NO_SUCH_FILE},
        {"\\\\", 64, TBS_ST_NO_SUCH_FILE},
        {"stray\\x", 64, TBS_ST_NO_SUCH_FILE},  // a tag whose replica has no VOB-object entry
        {"src\\dir\\file", 8, TBS_ST_NAME_TOO_LONG},  // "dir\file" and its terminator need 9
        {"src\\dir\\file", 9, TBS_ST_OK},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pname);
        EXPECT_EQ(lookup(c.pname, c.rest_size).status, c.status);
    }
    // A 4-byte tag buffer is one short of the 5 bytes "\src" and its terminator need, so the call
    // gives TBS_ST_NAME_TOO_LONG.
    char tag[4];
    char rest[64];
    EXPECT_EQ(vob_utl_lookup_vob_prefix("src\\x", sizeof tag, tag, nullptr, nullptr, 0, nullptr, 0, nullptr, 0,
                                        nullptr, sizeof rest, rest),
              TBS_ST_NAME_TOO_LONG);
}

// A tag is valid here only as one leading separator followed by a name; single is 1 for one
// component and 0 for more, while invalid tags leave it at the 7 it held before the call.
TEST(VobTagSyntax, ValidTagsAndTheirComponentCount) {
    const struct {
        const char *tag;
        int valid;
        int single;
    } cases[] = {
        {"\\a", 1, 1},       {"/src", 1, 1},     {"\\a\\b", 1, 0},  {"/vobs/test", 1, 0}, {"\\a/", 1, 0},
        {"\\", 0, 7},        {"/", 0, 7},        {"a", 0, 7},       {"ab\\c", 0, 7},      {"\\\\a", 0, 7},
        {"//a", 0, 7},       {"", 0, 7},         {"\\a\nb", 0, 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tag);
        int single = 7;
        EXPECT_EQ(vob_utl_is_valid_vob_tag_syntax(c.tag, &single), c.valid);
        EXPECT_EQ(single, c.single);
    }
}

// The client utilities' messages sit at fixed indexes of the vocabulary catalog; the words
// that were there still come back from every word function.
TEST(ClientMessages, SitBesideTheWordsTheyDisplaced) {
    // The catalog is indexed directly, so each message must stay at exactly the index listed here.
    const imsg_msg_table_t *catalog = _utl_vob_msg_table_adr();
    const struct {
        int index;
        const char *text;
    } messages[] = {
        {291, "Unable to contact VOB object registry: %s\n"},
        {292, "Unable to access VOB, replica uuid \"%s\": %s\n"},
        {341, "Unable to determine view for \"%s\": %s.\n"},
        {485, "This version is in an activity change set which is currently unavailable.\n"},
        {506, "<name unavailable>"},
        {525, "VOB \"%s\" is locked. Waiting %d seconds before rechecking.\n"},
        {544, "A version in the change set of activity \"%s\" is currently unavailable.\n"},
        {782, "VOB lock wait timeout value of %d minutes expired.\n"},
    };
    for (const auto &m : messages) EXPECT_STREQ(catalog->texts[m.index], m.text) << m.index;

    // Property words must round-trip: the number from utl_str_to_property turns back into the same
    // word.
    for (const char *word : {"process", "read_only"}) {
        const int property = utl_str_to_property(word);
        ASSERT_GE(property, 0) << word;
        EXPECT_STREQ(utl_property_to_str(property), word);
    }
    // Op words map to a number above zero, and utl_op_to_str gives back the same word.
    for (const char *word : {"deliver_posted_resume", "mkpolicy"}) {
        const int op = utl_str_to_op(word);
        ASSERT_GT(op, 0) << word;
        EXPECT_STREQ(utl_op_to_str(static_cast<vob_op_t>(op)), word);
    }
    // The long form of an op is found by trying each op value from 0 through 134 and comparing its
    // long string.
    const auto has_long_word = [](const std::string &word) {
        for (int op = 0; op < 135; ++op) {
            if (word == utl_op_to_long_str(static_cast<vob_op_t>(op))) return true;
        }
        return false;
    };
    for (const char *word : {"remove version", "remove baseline", "write info"}) EXPECT_TRUE(has_long_word(word)) << word;
    bool oplog_word = false;
    // The loop ends at the first of the 219 oplog op values whose word is "mkpolicy".
    for (int op = 0; op < 219 && !oplog_word; ++op) oplog_word = std::string(utl_oplog_op_to_str(op)) == "mkpolicy";
    EXPECT_TRUE(oplog_word);
}

// Call numbers handed to db_calls to count how often each database call was made.
constexpr u_int kViewFind = 160;
constexpr u_int kViewGetInfo = 159;

// Each test gets a freshly generated view uuid, so registry entries written by one test do not
// match another test's view.
class ViewHostInfo : public VobSessionTest {
protected:
    void SetUp() override {
        VobSessionTest::SetUp();
        tbs_uuid_gen(&view_);
    }
    // The view's tag entry and object entry.
    void register_view(const std::string &tag, const std::string &host, const std::string &host_stg) {
        // The tag entry and the object entry share view_ as their uuid; the object entry holds the
        // host and the host-local storage path.
        ASSERT_NO_FATAL_FAILURE(add_rgy_entry(RGY_CLASS_VIEW_TAG, {{RGY_ITEM_TAG, tag}, {RGY_ITEM_HOST, host}},
                                              {{RGY_ITEM_VIEW_UUID, &view_}}));
        ASSERT_NO_FATAL_FAILURE(add_rgy_entry(RGY_CLASS_VIEW_OBJECT,
                                              {{RGY_ITEM_HOST, host}, {RGY_ITEM_HOST_PATH, host_stg}},
                                              {{RGY_ITEM_VIEW_UUID, &view_}}));
    }
    // rgy_file and read_rgy expose the registry's entries file, so a test can rewrite it by hand.
    std::string rgy_file() { return standins().home() + "/rgy/entries"; }
    std::string read_rgy() {
        std::ifstream in(rgy_file());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    tbs_uuid_t view_{};
    char host_out_[64] = "";
    char stg_out_[64] = "";
};

// The first cached call has to ask the registry, and the lookup counter shows it did.
TEST_F(ViewHostInfo, TheCacheSparesTheRegistry) {
    ASSERT_NO_FATAL_FAILURE(register_view("alice", "viewhost", "/views/alice.vws"));
    vob_utl_view_host_info_cache_t *cache = vob_utl_new_view_host_info_cache();
    ASSERT_NE(cache, nullptr);

    unsigned before = rgy_test_lookups();
    ASSERT_EQ(vob_utl_get_view_host_info(&view_, cache, nullptr, sizeof host_out_, host_out_, sizeof stg_out_,
                                         stg_out_),
              TBS_ST_OK);
    EXPECT_STREQ(host_out_, "viewhost");
    EXPECT_STREQ(stg_out_, "/views/alice.vws");
    EXPECT_GT(rgy_test_lookups(), before);

    // The counter is reset to the current value, so only the lookups made by the next three calls
    // are counted.
    before = rgy_test_lookups();
    char host[64] = "";
    char stg[64] = "";
    ASSERT_EQ(vob_utl_get_view_host_info(&view_, cache, nullptr, sizeof host, host, sizeof stg, stg), TBS_ST_OK);
    EXPECT_STREQ(host, "viewhost");
    EXPECT_STREQ(stg, "/views/alice.vws");
    // "/views/alice.vws" needs 17 bytes, so the 8-byte buffer gives TBS_ST_NAME_TOO_LONG even when
    // the answer comes from the cache.
    char small[8];
    EXPECT_EQ(vob_utl_get_view_host_info(&view_, cache, nullptr, sizeof host, host, sizeof small, small),
              TBS_ST_NAME_TOO_LONG);
    EXPECT_EQ(rgy_test_lookups(), before) << "cache hits ask the registry nothing";

    // Passing a null cache makes the call ask the registry again, which the growing counter
    // confirms.
    ASSERT_EQ(vob_utl_get_view_host_info(&view_, nullptr, nullptr, sizeof host, host, sizeof stg, stg), TBS_ST_OK);
    EXPECT_GT(rgy_test_lookups(), before) << "without a cache every call asks";

    // Deleting through the pointer's address sets the caller's pointer to null, so the second
    // delete receives a null cache.
    vob_utl_delete_view_host_info_cache(&cache);
    EXPECT_EQ(cache, nullptr);
    vob_utl_delete_view_host_info_cache(&cache);
}

TEST_F(ViewHostInfo, TwoViewObjectsWithOneUuidUseTheFirst) {
    // The registry refuses a second entry with a taken key: write the damaged file by hand.
    ASSERT_NO_FATAL_FAILURE(register_view("alice", "viewhost", "/views/second.vws"));
    // The registry refuses a second object entry for a taken uuid, so the test builds the
    // duplicate by editing the file.
    std::string text = read_rgy();
    // The search starts two characters from the end to skip the file's final newline, so rfind
    // finds the newline before the last line starting with "0 "; adding 1 points at that line's
    // first character, the object entry register_view wrote last.
    const std::size_t second_at = text.rfind("\n0 ", text.size() - 2) + 1;
    const std::string second_line = text.substr(second_at);
    // With the second.vws object entry cut out, the uuid is free again and the registry accepts
    // the first.vws entry below.
    text.erase(second_at);
    {
        std::ofstream out(rgy_file(), std::ios::trunc);
        out << text;
    }
    ASSERT_NO_FATAL_FAILURE(add_rgy_entry(RGY_CLASS_VIEW_OBJECT,
                                          {{RGY_ITEM_HOST, "viewhost"}, {RGY_ITEM_HOST_PATH, "/views/first.vws"}},
                                          {{RGY_ITEM_VIEW_UUID, &view_}}));
    {
        // Appending the saved line afterwards leaves two object entries with one uuid in the file,
        // the first.vws one ahead.
        std::ofstream out(rgy_file(), std::ios::app);
        out << second_line;
    }

    // Messages captures the error stream, so the duplicate warning can be checked after the call.
    hvtest::Messages messages;
    ASSERT_EQ(vob_utl_get_view_host_info(&view_, nullptr, vobh_, sizeof host_out_, host_out_, sizeof stg_out_,
                                         stg_out_),
              TBS_ST_OK);
    EXPECT_STREQ(stg_out_, "/views/first.vws");
    EXPECT_NE(messages.err.find("Multiple object registry entries with the same UUID for view \"alice\", using first."),
              std::string::npos)
        << messages.err;
}

// The view exists only as a record in the VOB database, with no registry entries, so only a call
// that has the VOB handle can find it.
TEST_F(ViewHostInfo, WithoutRegistryEntriesTheVobAnswers) {
    db_dbid_t view = 0;
    ASSERT_NO_FATAL_FAILURE(in_database(replica(), [&](db_db_h_t dbh) {
        tbs_boolean_t created = 0;
        ASSERT_EQ(db_view_create(dbh, &view_, "vobviewhost", "/views/bob.vws", &view, &created), DB_OK);
    }));
    // Counters are zeroed after the setup writes, so db_calls counts only the lookups below.
    control().reset_calls();
    vob_utl_view_host_info_cache_t *cache = vob_utl_new_view_host_info_cache();
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(vob_utl_get_view_host_info(&view_, cache, vobh_, sizeof host_out_, host_out_, sizeof stg_out_,
                                             stg_out_),
                  TBS_ST_OK);
        EXPECT_STREQ(host_out_, "vobviewhost");
        EXPECT_STREQ(stg_out_, "/views/bob.vws");
    }
    // One call of each kind over two rounds shows the second round was answered from the cache.
    EXPECT_EQ(db_calls(kViewFind), 1u);
    EXPECT_EQ(db_calls(kViewGetInfo), 1u);
    vob_utl_delete_view_host_info_cache(&cache);

    // A uuid unknown to both the registry and the VOB gives TBS_ST_NOT_FOUND.
    tbs_uuid_t unknown;
    tbs_uuid_gen(&unknown);
    EXPECT_EQ(vob_utl_get_view_host_info(&unknown, nullptr, vobh_, sizeof host_out_, host_out_, sizeof stg_out_,
                                         stg_out_),
              TBS_ST_NOT_FOUND);
    EXPECT_EQ(vob_utl_get_view_host_info(&view_, nullptr, nullptr, sizeof host_out_, host_out_, sizeof stg_out_,
                                         stg_out_),
              TBS_ST_NOT_FOUND)
        << "without a handle the registry's answer stands";
}

}  // namespace

namespace {

using AclRecovery = VobSessionTest;

// The test VOB starts with ACL recovery mode at 0.
TEST_F(AclRecovery, OffAndOnTraceTheModeNowInForce) {
    ASSERT_EQ(map_get_acl_recovery_mode(vobh_), 0);
    {
        // Traces at level 4 collect the "vob" trace text for the calls inside this block.
        hvtest::Traces traces("vob", 4);
        // Turning ACL mapping off puts recovery mode in force, so the first trace reads "is ON"
        // and the later one, after vob_utl_map_acls_on, reads "is OFF".
        vob_utl_map_acls_off(vobh_);
        EXPECT_NE(map_get_acl_recovery_mode(vobh_), 0);
        vob_utl_map_acls_on(vobh_);
        EXPECT_EQ(map_get_acl_recovery_mode(vobh_), 0);
        EXPECT_NE(traces.text.find("ACLs recovery mode is ON\n"), std::string::npos) << traces.text;
        EXPECT_NE(traces.text.find("ACLs recovery mode is OFF\n"), std::string::npos) << traces.text;
        EXPECT_LT(traces.text.find("is ON"), traces.text.find("is OFF"));
    }
    // At trace level 3 the same call leaves no trace text.
    hvtest::Traces quiet("vob", 3);
    vob_utl_map_acls_off(vobh_);
    EXPECT_EQ(quiet.text.find("ACLs recovery mode"), std::string::npos) << "traced at level 4 only";
    // Mapping is turned back on so the handle ends the test with recovery mode at 0, as it began.
    vob_utl_map_acls_on(vobh_);
}

}  // namespace

namespace {

// The test VOB's object locked for everybody but the caller; with mounted, the driver's mount
// table shows it at $HELVANE_HOME/mnt/src.
class WaitForUnlock : public VobSessionTest {
protected:
    void lock_vob_except_caller() {
        // The excluded name is the login name of the effective user, taken from the password
        // database.
        std::string caller = getpwuid(geteuid())->pw_name;
        // The lock is written straight into the replica's database on the VOB's well-known object.
        ASSERT_NO_FATAL_FAILURE(in_database(replica(), [&](db_db_h_t dbh) {
            db_dbid_t vob = 0;
            ASSERT_EQ(db_get_wk_obj(dbh, MAP_WKOBJ_VOB, &vob), DB_OK);
            char *names[] = {caller.data()};
            const vob_lock_info_t lock{1, names, 0};
            ASSERT_EQ(db_obj_set_lock(dbh, vob, &lock, 0), DB_OK);
        }));
    }
    // The mount table line is tab-separated: mount root, local and global storage paths, host, VOB
    // oid, replica uuid, then a trailing tab.
    std::string mount() {
        const std::string home = std::getenv("HELVANE_HOME");
        const std::string root = home + "/mnt/src";
        std::filesystem::create_directories(root);
        std::filesystem::create_directories(home + "/vvfs");
        std::filesystem::create_directories(home + "/config");
        // The host config file holds vvfs_ws_flags=0.
        std::ofstream(home + "/config/host") << "vvfs_ws_flags=0\n";
        char oid[TBS_ID_STR_SIZE];
        char replica_uuid[TBS_ID_STR_SIZE];
        std::ofstream(home + "/vvfs/mounts")
            << root << "\t" << vobh_->local_stg_pname << "\t" << vobh_->global_stg_pname << "\t" << vobh_->host
            << "\t" << tbs_oid_to_str(&vobh_->vob_oid, oid) << "\t"
            << tbs_uuid_to_str(&vobh_->replica_oid, replica_uuid) << "\t\n";
        // vvfs_standin_reset is called only after both files are written.
        vvfs_standin_reset();
        return root;
    }
    // The next search starts one character past the last match, so overlapping matches are counted
    // too.
    static std::size_t count_of(const std::string &text, const std::string &part) {
        std::size_t count = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
        return count;
    }
    // The time comes from ks_clock_now, so waits in the code under test move this value without
    // real sleeping.
    static time_t now() {
        timeval tv{};
        ks_clock_now(&tv);
        return tv.tv_sec;
    }
};

TEST_F(WaitForUnlock, HonouredExclusionsPassAtOnceOtherwiseTheTimeoutEndsTheWait) {
    const std::string root = mount();
    ASSERT_NO_FATAL_FAILURE(lock_vob_except_caller());
    const vob_vob_h_t vobs[] = {vobh_};
    const time_t start = now();
    {
        hvtest::Messages messages;
        // With the fourth argument 1 the caller's exclusion is honoured, so the call returns at
        // once, prints nothing and leaves the clock unchanged.
        EXPECT_EQ(vob_utl_wait4_unlock_voblist(vobs, 1, 0, 1, 2), TBS_ST_OK);
        EXPECT_EQ(now(), start) << "no waiting";
        EXPECT_EQ(messages.err + messages.out, "");
    }
    hvtest::Messages messages;
    // With exclusions ignored and a 2-minute timeout: checks at 0, 60 and 120 seconds each print
    // "is locked" (three lines), the two waits between them use 120 seconds, and the third check
    // ends with the timeout message.
    EXPECT_EQ(vob_utl_wait4_unlock_voblist(vobs, 1, 0, 0, 2), TBS_ST_FAILED);
    const std::string text = messages.err + messages.out;
    EXPECT_EQ(count_of(text, "VOB \"" + root + "\" is locked. Waiting 60 seconds before rechecking.\n"), 3u) << text;
    EXPECT_EQ(count_of(text, "VOB lock wait timeout value of 2 minutes expired.\n"), 1u) << text;
    EXPECT_EQ(now() - start, 120) << "two waits of 60 seconds on the fake clock";
}

// Without a mount table entry the VOB is named in messages by its tag "/vobs/test".
TEST_F(WaitForUnlock, AVobWithoutMountDirectoryIsNamedAndStillWaitedFor) {
    ASSERT_NO_FATAL_FAILURE(lock_vob_except_caller());
    const vob_vob_h_t vobs[] = {vobh_};
    hvtest::Messages messages;
    // A 1-minute timeout allows checks at 0 and 60 seconds, hence two "is locked" lines.
    EXPECT_EQ(vob_utl_wait4_unlock_voblist(vobs, 1, 0, 0, 1), TBS_ST_FAILED) << "a locked VOB is never unlocked";
    const std::string text = messages.err + messages.out;
    EXPECT_EQ(count_of(text, "VOB \"/vobs/test\" is locked."), 2u) << text;

    hvtest::Messages quiet;
    // With the third argument 1 the "is locked" lines are not printed, yet the wait still ends in
    // TBS_ST_FAILED.
    EXPECT_EQ(vob_utl_wait4_unlock_voblist(vobs, 1, 1, 0, 1), TBS_ST_FAILED);
    EXPECT_EQ(quiet.err.find("is locked"), std::string::npos) << quiet.err;
}

TEST_F(WaitForUnlock, UnlockedVobsEmptyListsAndOpenTransactions) {
    const vob_vob_h_t vobs[] = {vobh_};
    const time_t start = now();
    // An unlocked VOB, a null list and a zero count each return TBS_ST_OK without any wait on the
    // clock.
    EXPECT_EQ(vob_utl_wait4_unlock_voblist(vobs, 1, 0, 0, 0), TBS_ST_OK);
    EXPECT_EQ(vob_utl_wait4_unlock_voblist(nullptr, 1, 0, 0, 0), TBS_ST_OK);
    EXPECT_EQ(vob_utl_wait4_unlock_voblist(vobs, 0, 0, 0, 0), TBS_ST_OK);
    EXPECT_EQ(now(), start);

    db_db_h_t token = nullptr;
    // A read transaction left open on the handle makes the wait refuse to run.
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
    {
        hvtest::Messages messages;
        EXPECT_EQ(vob_utl_wait4_unlock_voblist(vobs, 1, 0, 0, 0), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("Can't perform operation \"vob_utl_wait4_unlock_voblist\" while transaction in "
                                    "progress."),
                  std::string::npos)
            << messages.err;
    }
    // The transaction is ended so the fixture's teardown finds the handle free of it.
    EXPECT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
}

}  // namespace

namespace {

// The test VOB on this host, "gone" on this host with no server, and a replica of another host.
class AllVobs : public VobStandinTest {
protected:
    // unserved_vob adds the "gone" VOB on this host with no server, so the scan meets one replica
    // it cannot open.
    VobOptions vob_options() const override {
        VobOptions options;
        options.local = true;
        options.unserved_vob = true;
        return options;
    }
    void SetUp() override {
        // The far replica gets a freshly generated VOB uuid and a VOB-object entry on "farhost",
        // with no server for it.
        VobStandinTest::SetUp();
        tbs_uuid_t vob;
        tbs_uuid_gen(&vob);
        tbs_uuid_gen(&far_replica_);
        ASSERT_EQ(rgy_add_vob_object(nullptr, &far_replica_, "farhost", "/local/far.vbs", &vob, 0, nullptr),
                  TBS_ST_OK);
        // Handles are returned in this 1024-sized storage area, which TearDown frees after the
        // tests.
        area_ = stg_create_area(1024);
        ASSERT_NE(area_, STG_AREA_NULL);
    }
    void TearDown() override {
        stg_delete_area(area_);
        VobStandinTest::TearDown();
    }
    // The replica uuids of the handles, each kept for unregistering.
    std::vector<std::string> replicas_of(vob_vob_h_t *vobs, int count) {
        std::vector<std::string> uuids;
        for (int i = 0; i < count; ++i) {
            if (kept_.insert(vobs[i]).second) keep(vobs[i]);
            // Every returned handle is expected to have no database session still open.
            EXPECT_EQ(vobs[i]->db_session, nullptr) << "no database session stays open";
            char text[TBS_ID_STR_SIZE];
            uuids.emplace_back(tbs_uuid_to_str(&vobs[i]->replica_oid, text));
        }
        return uuids;
    }
    static std::string text_of(const tbs_uuid_t &uuid) {
        char text[TBS_ID_STR_SIZE];
        return tbs_uuid_to_str(&uuid, text);
    }

    tbs_uuid_t far_replica_{};
    stg_area_t area_ = STG_AREA_NULL;
    std::set<vob_vob_h_t> kept_;
};

TEST_F(AllVobs, UnreachableReplicasAreSkippedAndLocalOnlyTriesNoOtherHost) {
    // Both values must return only the test replica; the far replica's failure is reported only
    // when local_only is 0, which shows it was not tried otherwise.
    for (const int local_only : {1, 0}) {
        SCOPED_TRACE(local_only);
        hvtest::Messages messages;
        vob_vob_h_t *vobs = nullptr;
        int count = -1;
        ASSERT_EQ(vob_utl_get_all_vobs(local_only, area_, &vobs, &count), TBS_ST_OK);
        EXPECT_EQ(replicas_of(vobs, count), std::vector<std::string>{text_of(replica().uuid)});
        const std::string unreachable = "Unable to access VOB, replica uuid \"";
        EXPECT_NE(messages.err.find(unreachable), std::string::npos) << messages.err;
        EXPECT_EQ(messages.err.find(unreachable + text_of(far_replica_)) != std::string::npos, local_only == 0)
            << messages.err;
    }
}

TEST_F(AllVobs, AnUnreadableRegistryIsReportedAndNothingIsReturned) {
    // The registry's readers refuse to follow a link: the entries cannot be read.
    const std::string entries = standins().home() + "/rgy/entries";
    // The entries file is moved aside and replaced by a symlink, which the registry's readers
    // refuse to follow.
    std::filesystem::rename(entries, entries + ".kept");
    std::filesystem::create_symlink(entries + ".kept", entries);
    hvtest::Messages messages;
    vob_vob_h_t *vobs = nullptr;
    int count = -1;
    const tbs_status_t status = vob_utl_get_all_vobs(1, area_, &vobs, &count);
    // The file is restored before the checks, so a failed expectation does not leave the registry
    // broken for teardown.
    std::filesystem::remove(entries);
    std::filesystem::rename(entries + ".kept", entries);
    EXPECT_NE(status, TBS_ST_OK);
    // On failure the count is reset to 0 and the list pointer to null, not left at the -1 and null
    // set before the call.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(vobs, nullptr);
    EXPECT_NE(messages.err.find("Unable to contact VOB object registry: "), std::string::npos) << messages.err;
}

TEST_F(AllVobs, TheAreaMustBeARealOne) {
    // Both the null area and the heap area are refused with TBS_ST_FAILED and no list.
    for (const stg_area_t area : {STG_AREA_NULL, STG_AREA_HEAP}) {
        hvtest::Messages messages;
        vob_vob_h_t *vobs = nullptr;
        int count = 0;
        EXPECT_EQ(vob_utl_get_all_vobs(1, area, &vobs, &count), TBS_ST_FAILED);
        EXPECT_EQ(vobs, nullptr);
    }
}

}  // namespace

namespace {

// Call number counted by db_calls and targeted by the injected fault below.
constexpr u_int kNextObjs = 76;

// A replicated VOB at feature level 7, where every object is visible to the caller.
class ReplicaMasters : public VobSessionTest {
protected:
    // A replicated VOB at feature level 7 is set up here, unlike UnreplicatedMasters, where
    // replication is off.
    VobOptions vob_options() const override {
        VobOptions options;
        options.replicated = true;
        options.feature_level = 7;
        return options;
    }
    // A label type mastered by the replica of well-known object index.
    void label_type_mastered_by(int index) {
        // The handle's database is closed before the direct write and the master cache flushed
        // after, so the handle reads the new master.
        ASSERT_EQ(map_db_close(vobh_), TBS_ST_OK);
        ASSERT_NO_FATAL_FAILURE(in_database(replica(), [&](db_db_h_t dbh) {
            db_dbid_t master = 0;
            ASSERT_EQ(db_get_wk_obj(dbh, static_cast<ks_uint32_t>(index), &master), DB_OK);
            db_dbid_t lbtype = 0;
            // The label type "REL" is created, then its master is set to the well-known replica
            // found at index.
            ASSERT_EQ(db_obj_create(dbh, nullptr, VOB_MTYPE_LABEL_TYPE, "REL", 0, 0, nullptr, &lbtype), DB_OK);
            ASSERT_EQ(db_obj_set_master(dbh, lbtype, master), DB_OK);
        }));
        ASSERT_EQ(map_master_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    }
};

TEST_F(ReplicaMasters, ALocallyMasteredObjectAnswersYes) {
    ASSERT_NO_FATAL_FAILURE(label_type_mastered_by(MAP_WKOBJ_LOCAL_REPLICA));
    // The answer is 1 and every cursor the scan opened is closed again.
    EXPECT_EQ(vob_utl_replica_masters_objects(vobh_), 1);
    EXPECT_EQ(vobh_->open_cursors, 0);
}

TEST_F(ReplicaMasters, NothingMasteredAnswersNoAndAFailureYes) {
    // The seeded VOB's predefined objects, mastered by the local replica, let go.
    ASSERT_EQ(map_db_close(vobh_), TBS_ST_OK);
    ASSERT_NO_FATAL_FAILURE(in_database(replica(), [&](db_db_h_t dbh) {
        // Well-known slots 1 to 99 are tried; slots missing from the database and the local
        // replica itself are skipped, and each object found loses its master.
        for (ks_uint32_t slot = 1; slot < 100; ++slot) {
            db_dbid_t predefined = 0;
            if (slot == MAP_WKOBJ_LOCAL_REPLICA || db_get_wk_obj(dbh, slot, &predefined) != DB_OK) continue;
            if (predefined != 0) ASSERT_EQ(db_obj_set_master(dbh, predefined, 0), DB_OK);
        }
    }));
    ASSERT_EQ(map_master_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    // Counters are zeroed so db_calls shows that the scan really ran.
    control().reset_calls();
    EXPECT_EQ(vob_utl_replica_masters_objects(vobh_), 0);
    EXPECT_GT(db_calls(kNextObjs), 0u);

    hvtest::Messages messages;
    // The injected fault makes one call of kNextObjs return DB_TIMED_OUT.
    control().inject(standin::Fault::status(DB_PROGRAM, kNextObjs, DB_TIMED_OUT, 1));
    // A failed scan answers 1, not 0, and still closes its cursors.
    EXPECT_EQ(vob_utl_replica_masters_objects(vobh_), 1) << "a replica that may master objects is not safe to drop";
    EXPECT_EQ(vobh_->open_cursors, 0);
}

class UnreplicatedMasters : public VobSessionTest {
protected:
    VobOptions vob_options() const override {
        VobOptions options;
        options.feature_level = 7;
        return options;
    }
};

TEST_F(UnreplicatedMasters, AnUnreplicatedVobMastersNothing) {
    // An unreplicated VOB answers 0 without a single kNextObjs call.
    EXPECT_EQ(vob_utl_replica_masters_objects(vobh_), 0);
    EXPECT_EQ(db_calls(kNextObjs), 0u);
}

}  // namespace

namespace {

TEST(StorageHostName, WithoutTheAdministrationClientAnInternalError) {
    hvtest::Messages messages;
    // The call fails with an "Internal error" message.
    EXPECT_EQ(vob_utl_set_hostname("/vobs/src.vbs", "hvhost1"), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Internal error"), std::string::npos) << messages.err;
}

}  // namespace
