// Container names and the container life cycle through the VOB server.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "acc/acc_acl_fixture.h"
#include "dbwirelib/db_trigger_procs.h"
#include "hvtest/messages.h"
#include "pool/pool_internal.h"
#include "tbssvclib/tbs_ids.h"
#include "ver/ver_data_fixture.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/vobsvr.h"

namespace {

namespace fs = std::filesystem;
using vobtest::VerDataTest;
using PoolContainers = VerDataTest;

tbs_oid_t new_oid() {
    tbs_uuid_t uuid;
    tbs_uuid_gen(&uuid);
    tbs_oid_t oid{};
    tbs_uuid_to_oid(&uuid, &oid);
    return oid;
}

// Pool pathnames separate directories with backslashes; turning them into slashes lets them be
// joined to pool_dir on the local filesystem, so "1f\3\tmp_4711.1" becomes "1f/3/tmp_4711.1".
std::string host(std::string path) {
    for (char &c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

// Permission bits including the setuid, setgid and sticky bits; a file that stat cannot reach
// reads as 0.
unsigned mode_of(const std::string &path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// The file's bytes unchanged; an empty string when the file cannot be opened.
std::string text_of(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each search resumes one character after the last match, so overlapping matches count: "aa"
// occurs twice in "aaa". The tests use it to check that a message is printed exactly once.
std::size_t occurrences(const std::string &text, const std::string &part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The oid in the string form used inside container names.
std::string oid_text(const tbs_oid_t &oid) {
    char text[TBS_ID_STR_SIZE];
    return tbs_oid_to_dstr(&oid, text);
}

TEST(PoolNames, BucketsAndTemporaryCountersAreFunctionsOfTheirInputs) {
    struct Bucket {
        uint32_t hash;
        const char *dirs;
    };
    // The first directory is the hash mod 67 and the second the hash shifted right by 6, mod 67,
    // both in hex: 66 gives 66 = 0x42 and 66 >> 6 = 1, so "42\1"; 67 gives 0 and 1.
    for (const Bucket &c : {Bucket{0, "0\\0"}, Bucket{66, "42\\1"}, Bucket{67, "0\\1"},
                            Bucket{0xffffffffu, "20\\37"}}) {
        EXPECT_EQ(pool_mod::pool_bucket_dirs(c.hash), c.dirs) << c.hash;
    }
    struct Counter {
        int current;
        int next;
    };
    // The temporary counter counts up by one and wraps from 65535 back to 0.
    for (const Counter &c : {Counter{0, 1}, Counter{1, 2}, Counter{65534, 65535}, Counter{65535, 0}}) {
        EXPECT_EQ(pool_mod::pool_next_tmp_counter(c.current), c.next) << c.current;
    }
}

TEST(PoolNames, ContainerNamesAreRecognisedByTheirLeaves) {
    const std::string forty(40, 'a');
    struct Case {
        std::string pathname;
        int is_container;
        int is_source;
    };
    // A source name needs an identifier of 40 characters and a tag of at least two after the last
    // "-"; 31 characters or a one-character tag make no container, and a leaf without "-" is a
    // derived object's data.
    const Case cases[] = {
        {"1f\\3\\tmp_4711.1", 1, 0},
        {"..bogus-temporary-relocate-container..", 1, 1},
        {"1f\\3\\0-" + forty + "-xx", 1, 1},
        {"1f\\3\\3ab-" + forty + "-x7q", 1, 1},
        {"1f\\3\\0-" + std::string(31, 'a') + "-xx", 0, 0},  // an identifier too short
        {"1f\\3\\0-" + forty + "-x", 0, 0},                  // a tag too short
        {"1f\\3\\" + forty, 0, 0},                           // no "-": a derived object's data
        {"1f\\3\\" + forty + ".msdos", 0, 0},
    };
    for (const Case &c : cases) {
        int is_container = -1;
        int is_source = -1;
        // No handle or pool is given, so the answer rests on the pathname alone.
        EXPECT_EQ(pool_check_source_container_pname(nullptr, 0, c.pathname.c_str(), &is_container, &is_source),
                  TBS_ST_OK);
        EXPECT_EQ(is_container, c.is_container) << c.pathname;
        EXPECT_EQ(is_source, c.is_source) << c.pathname;
    }
}

TEST_F(PoolContainers, CleartextNamesAreBucketedByTheVersionAndMakeNoDirectory) {
    const tbs_oid_t oid = new_oid();
    const uint32_t hash = tbs_oid_to_hash32(&oid);
    char text[TBS_ID_STR_SIZE];
    char buckets[32];
    // The expected directories, each followed by a backslash, computed the same way as in the
    // bucket test above.
    std::snprintf(buckets, sizeof buckets, "%x\\%x\\", hash % 67, (hash >> 6) % 67);
    const std::string leaf = tbs_oid_to_dstr(&oid, text);
    struct Case {
        const char *extension;
        std::string leaf;
    };
    // A null and an empty extension both give the bare leaf; any other extension is appended after
    // a dot.
    const Case cases[] = {{nullptr, leaf}, {"", leaf}, {"msdos", leaf + ".msdos"}};
    for (const Case &c : cases) {
        char name[POOL_PNAME_SIZE] = "";
        ASSERT_EQ(pool_gen_cltxt_container_pname(vobh_, cltxt_pool_, &oid, c.extension, sizeof name, name), TBS_ST_OK);
        EXPECT_EQ(name, buckets + c.leaf);
    }
    // Generating a cleartext name asks the server for nothing, so no directory is made.
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_create_container), 0u);
    hvtest::Messages messages;
    char small[8] = "";
    // Eight bytes cannot hold the name, so the call returns NAME_TOO_LONG; the Messages object
    // captures whatever it prints.
    EXPECT_EQ(pool_gen_cltxt_container_pname(vobh_, cltxt_pool_, &oid, nullptr, sizeof small, small),
              TBS_ST_NAME_TOO_LONG);
}

TEST_F(PoolContainers, SourceNamesAreTakenApartAndTheirDirectoryDerived) {
    const tbs_oid_t oid = new_oid();
    const std::string dirs = pool_mod::pool_bucket_dirs(tbs_oid_to_hash32(&oid));
    char directory[POOL_PNAME_SIZE] = "";
    // The directory is the element's bucket directories without a trailing separator, which is why
    // the pathname below adds "\0-".
    ASSERT_EQ(pool_get_related_source_container_dir(vobh_, source_pool_, &oid, sizeof directory, directory),
              TBS_ST_OK);
    EXPECT_EQ(directory, dirs);
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_create_container), 0u);

    // Manager id, identifier and tag joined by "-"; the test expects id 0 to crack to the manager
    // "text_file_delta".
    const std::string pathname = dirs + "\\0-" + oid_text(oid) + "-k2";
    char manager[64] = "";
    char tag[8] = "";
    tbs_oid_t cracked{};
    ASSERT_EQ(pool_crack_source_cont_pname(vobh_, source_pool_, pathname.c_str(), sizeof manager, manager, &cracked,
                                           sizeof tag, tag),
              TBS_ST_OK);
    EXPECT_STREQ(manager, "text_file_delta");
    EXPECT_EQ(std::memcmp(&cracked, &oid, sizeof oid), 0);
    EXPECT_STREQ(tag, "k2");

    struct Bad {
        std::string pathname;
        const char *out;  // what the plain output holds
    };
    // Each name must fail to crack; only the unknown manager must mention the manager name in the
    // plain output, while the empty expected text matches any output, because find("") returns 0.
    const Bad bad[] = {
        {dirs + "\\zzzzz-" + oid_text(oid) + "-k2", "type manager name"},  // no such manager
        {dirs + "\\0", ""},                                                // no identifier
        {dirs + "\\0-nothex-k2", ""},
        {dirs + "\\0-" + oid_text(oid), ""},                               // a tag asked for, none there
    };
    for (const Bad &c : bad) {
        hvtest::Messages messages;
        tbs_oid_t untouched{};
        EXPECT_NE(pool_crack_source_cont_pname(vobh_, source_pool_, c.pathname.c_str(), sizeof manager, manager,
                                               &untouched, sizeof tag, tag),
                  TBS_ST_OK)
            << c.pathname;
        EXPECT_NE(messages.out.find(c.out), std::string::npos) << messages.out;
    }
}

TEST_F(PoolContainers, TemporaryContainersAreMadeAndRemovedThroughTheServer) {
    const tbs_oid_t element_oid = new_oid();
    const tbs_fstat_db_t fstat = own_fstat();
    char first[POOL_PNAME_SIZE] = "";
    char second[POOL_PNAME_SIZE] = "";
    // Two temporaries for the same element must get different names, so the server creates
    // distinct files.
    ASSERT_EQ(pool_create_tmp_source_container(vobh_, source_pool_, &element_oid, &fstat, sizeof first, first),
              TBS_ST_OK);
    ASSERT_EQ(pool_create_tmp_source_container(vobh_, source_pool_, &element_oid, &fstat, sizeof second, second),
              TBS_ST_OK);
    EXPECT_STRNE(first, second) << "each temporary name is new";
    EXPECT_NE(std::string(first).find("\\tmp_"), std::string::npos) << first;
    EXPECT_TRUE(std::filesystem::is_regular_file(pool_dir(source_pool_) + "/" + host(first)));
    // The test expects a temporary container to be writable by owner and group but never by
    // others.
    EXPECT_EQ(mode_of(pool_dir(source_pool_) + "/" + host(first)), 0664u) << "never writable by others";

    control().reset_calls();
    // An empty name deletes nothing and a null new name replaces nothing; neither reaches the
    // server.
    EXPECT_EQ(pool_delete_container(vobh_, source_pool_, ""), TBS_ST_OK);
    EXPECT_EQ(pool_replace_container(vobh_, source_pool_, first, nullptr), TBS_ST_OK);
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_remove_container) + vobsvr_calls(VOBSVR_PROC_replace_container), 0u);
    EXPECT_EQ(pool_delete_container(vobh_, source_pool_, first), TBS_ST_OK);
    EXPECT_FALSE(std::filesystem::exists(pool_dir(source_pool_) + "/" + host(first)));
    hvtest::Messages messages;
    // The second removal finds no file: NOT_FOUND, printed as a warning on the error stream.
    EXPECT_EQ(pool_delete_container(vobh_, source_pool_, first), TBS_ST_NOT_FOUND);
    EXPECT_NE(messages.err, "") << "a failed removal is a warning";
    EXPECT_EQ(pool_delete_container(vobh_, source_pool_, second), TBS_ST_OK);

    hvtest::Messages refused;
    // An empty manager name has no id, so making the container permanent is refused with FAILED.
    EXPECT_EQ(pool_make_source_container_permanent(vobh_, source_pool_, &element_oid, &element_oid, 0, &fstat, "",
                                                   second, sizeof first, first),
              TBS_ST_FAILED)
        << "a manager without an id";
}

// Source, derived and cleartext data made permanent on a VOB that does not enforce ACLs:
// the server leaves ownership and mode alone, so the client takes the write bits away.
TEST_F(PoolContainers, PermanentContainersAreReadOnlyWhereTheServerLeavesTheModeAlone) {
    const tbs_oid_t element_oid = new_oid();
    const tbs_oid_t version_oid = new_oid();
    const tbs_fstat_db_t fstat = own_fstat();
    // Writes the data straight through the filesystem into the container at its local pathname.
    const auto fill = [&](tbs_dbid_t pool, const char *pathname, const std::string &data) {
        std::ofstream(pool_dir(pool) + "/" + host(pathname), std::ios::binary) << data;
    };

    char tmp[POOL_PNAME_SIZE] = "";
    char permanent[POOL_PNAME_SIZE] = "";
    ASSERT_EQ(pool_create_tmp_source_container(vobh_, source_pool_, &element_oid, &fstat, sizeof tmp, tmp), TBS_ST_OK);
    fill(source_pool_, tmp, "source data");
    ASSERT_EQ(pool_make_source_container_permanent(vobh_, source_pool_, &version_oid, &element_oid, 0, &fstat,
                                                   "text_file_delta", tmp, sizeof permanent, permanent),
              TBS_ST_OK);
    // Asked for as manager id and identifier, named with the server's tag after them.
    const std::string dirs = pool_mod::pool_bucket_dirs(tbs_oid_to_hash32(&element_oid));
    // The name asked for is the element's bucket, manager id 0 and the version's identifier; the
    // server adds "-" and a tag, so the tests check only the prefix.
    const std::string asked = dirs + "\\0-" + oid_text(version_oid);
    EXPECT_EQ(std::string(permanent).rfind(asked + "-", 0), 0u) << permanent;
    const auto is_source_name = [&](const char *pathname) {
        int is_container = 0;
        int is_source = 0;
        EXPECT_EQ(pool_check_source_container_pname(vobh_, source_pool_, pathname, &is_container, &is_source),
                  TBS_ST_OK);
        return is_container == 1 && is_source == 1;
    };
    EXPECT_TRUE(is_source_name(permanent)) << permanent;
    const std::string taken = permanent;
    EXPECT_EQ(text_of(pool_dir(source_pool_) + "/" + host(permanent)), "source data");
    EXPECT_EQ(mode_of(pool_dir(source_pool_) + "/" + host(permanent)), 0444u);
    // The temporary container is gone once its data stands under the permanent name.
    EXPECT_FALSE(fs::exists(pool_dir(source_pool_) + "/" + host(tmp)));

    // The well-known object at index 15 serves as the derived pool.
    const tbs_dbid_t derived_pool = wk(15);
    const tbs_oid_t do_oid = new_oid();
    ASSERT_EQ(pool_create_tmp_derived_container(vobh_, derived_pool, &do_oid, &fstat, sizeof tmp, tmp), TBS_ST_OK);
    fill(derived_pool, tmp, "12345");
    ks_uint64_t size = 0;
    struct timeval time {};
    ASSERT_EQ(pool_make_derived_container_permanent(vobh_, derived_pool, &do_oid, tmp, sizeof permanent, permanent,
                                                    &size, &time),
              TBS_ST_OK);
    // A derived container is named by its bucket and oid alone, with no manager or tag; its size
    // is 5, the length of "12345".
    EXPECT_EQ(std::string(permanent), pool_mod::pool_bucket_dirs(tbs_oid_to_hash32(&do_oid)) + "\\" + oid_text(do_oid));
    EXPECT_EQ(size, 5u);
    EXPECT_NE(time.tv_sec, 0);
    EXPECT_EQ(mode_of(pool_dir(derived_pool) + "/" + host(permanent)), 0444u);

    char cltxt[POOL_PNAME_SIZE] = "";
    ASSERT_EQ(pool_gen_cltxt_container_pname(vobh_, cltxt_pool_, &version_oid, nullptr, sizeof cltxt, cltxt),
              TBS_ST_OK);
    ASSERT_EQ(pool_create_tmp_cltxt_container(vobh_, cltxt_pool_, &version_oid, &fstat, sizeof tmp, tmp), TBS_ST_OK);
    ASSERT_EQ(pool_make_cltxt_container_permanent(vobh_, cltxt_pool_, &version_oid, tmp, cltxt), TBS_ST_OK);
    EXPECT_EQ(mode_of(pool_dir(cltxt_pool_) + "/" + host(cltxt)), 0444u);

    // Made again by another process: a cleartext says nothing; a source container takes a fresh tag.
    ASSERT_EQ(pool_create_tmp_cltxt_container(vobh_, cltxt_pool_, &version_oid, &fstat, sizeof tmp, tmp), TBS_ST_OK);
    {
        hvtest::Messages messages;
        EXPECT_EQ(pool_make_cltxt_container_permanent(vobh_, cltxt_pool_, &version_oid, tmp, cltxt), TBS_ST_EXISTS);
        EXPECT_EQ(messages.err, "");
    }
    // The temporary the refused call left behind is removed by the caller.
    EXPECT_EQ(pool_delete_container(vobh_, cltxt_pool_, tmp), TBS_ST_OK);
    ASSERT_EQ(pool_create_tmp_source_container(vobh_, source_pool_, &element_oid, &fstat, sizeof tmp, tmp), TBS_ST_OK);
    fill(source_pool_, tmp, "rewritten");
    {
        hvtest::Messages messages;
        ASSERT_EQ(pool_make_source_container_permanent(vobh_, source_pool_, &version_oid, &element_oid, 0, &fstat,
                                                       "text_file_delta", tmp, sizeof permanent, permanent),
                  TBS_ST_OK);
        EXPECT_EQ(messages.err, "");
    }
    // The second source container gets a new tag under the same prefix, and the first keeps its
    // data.
    EXPECT_NE(std::string(permanent), taken);
    EXPECT_EQ(std::string(permanent).rfind(asked + "-", 0), 0u) << permanent;
    EXPECT_TRUE(is_source_name(permanent)) << permanent;
    EXPECT_EQ(text_of(pool_dir(source_pool_) + "/" + host(taken)), "source data");
    EXPECT_EQ(text_of(pool_dir(source_pool_) + "/" + host(permanent)), "rewritten");

    // Every name taken: five fresh tags after the plain name, then one message.
    ASSERT_EQ(pool_create_tmp_source_container(vobh_, source_pool_, &element_oid, &fstat, sizeof tmp, tmp), TBS_ST_OK);
    control().reset_calls();
    // From here the server answers EXISTS to every make-permanent call.
    control().inject(standin::Fault::status(VOBSVR_PROGRAM, VOBSVR_PROC_make_container_permanent, TBS_ST_EXISTS));
    hvtest::Messages messages;
    EXPECT_EQ(pool_make_source_container_permanent(vobh_, source_pool_, &version_oid, &element_oid, 0, &fstat,
                                                   "text_file_delta", tmp, sizeof permanent, permanent),
              TBS_ST_EXISTS);
    control().clear_faults();
    // Six calls are the plain name followed by five fresh tags; only the last failure is printed,
    // and the temporary is left in place.
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_make_container_permanent), 6u);
    EXPECT_EQ(occurrences(messages.err, "vobsvr_make_container_permanent"), 1u) << messages.err;
    EXPECT_TRUE(fs::exists(pool_dir(source_pool_) + "/" + host(tmp))) << "left for the caller";
}

TEST_F(PoolContainers, ServerWorkIsRefusedInsideATransactionExceptTemporarySourceContainers) {
    const tbs_oid_t oid = new_oid();
    const tbs_fstat_db_t fstat = own_fstat();
    char made[POOL_PNAME_SIZE] = "";
    ASSERT_EQ(pool_create_tmp_source_container(vobh_, source_pool_, &oid, &fstat, sizeof made, made), TBS_ST_OK);
    db_db_h_t token = nullptr;
    // A read transaction is open during the calls below, so every server operation except creating
    // a temporary source container must be refused.
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
    control().reset_calls();
    char out[POOL_PNAME_SIZE];
    struct Case {
        const char *operation;
        std::function<tbs_status_t()> call;
    };
    const Case cases[] = {
        {"pool_create_tmp_derived_container",
         [&] { return pool_create_tmp_derived_container(vobh_, wk(15), &oid, &fstat, sizeof out, out); }},
        {"pool_create_tmp_cltxt_container",
         [&] { return pool_create_tmp_cltxt_container(vobh_, cltxt_pool_, &oid, &fstat, sizeof out, out); }},
        {"pool_make_derived_container_permanent",
         [&] {
             return pool_make_derived_container_permanent(vobh_, wk(15), &oid, made, sizeof out, out, nullptr,
                                                          nullptr);
         }},
        {"pool_make_cltxt_container_permanent",
         [&] { return pool_make_cltxt_container_permanent(vobh_, cltxt_pool_, &oid, made, "x"); }},
        {"pool_laf_adopt_container", [&] { return pool_laf_adopt_container(vobh_, source_pool_, made, 0, sizeof out, out); }},
        {"pool_rename_source_container",
         [&] {
             return pool_rename_source_container(vobh_, source_pool_, &oid, &oid, "text_file_delta", made, sizeof out,
                                                 out);
         }},
    };
    for (const Case &c : cases) {
        hvtest::Messages messages;
        // Each refusal returns FAILED and names the refused operation in the message.
        EXPECT_EQ(c.call(), TBS_ST_FAILED) << c.operation;
        EXPECT_NE(messages.err.find(std::string("Can't perform operation \"") + c.operation +
                                    "\" while transaction in progress."),
                  std::string::npos)
            << messages.err;
    }
    // No refused call reached the server.
    EXPECT_EQ(control().calls(VOBSVR_PROGRAM, VOBSVR_PROC_create_container) +
                  vobsvr_calls(VOBSVR_PROC_make_container_permanent) + vobsvr_calls(VOBSVR_PROC_rename_container),
              0u);
    // Creating a temporary source container is still allowed inside the transaction, and the
    // transaction is then ended.
    EXPECT_EQ(pool_create_tmp_source_container(vobh_, source_pool_, &oid, &fstat, sizeof out, out), TBS_ST_OK);
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
}

TEST_F(PoolContainers, ALockedPoolRefusesEveryWriteBeforeTheServerIsAsked) {
    const tbs_oid_t oid = new_oid();
    const tbs_fstat_db_t fstat = own_fstat();
    char made[POOL_PNAME_SIZE] = "";
    ASSERT_EQ(pool_create_tmp_source_container(vobh_, source_pool_, &oid, &fstat, sizeof made, made), TBS_ST_OK);
    const vob_lock_info_t lock{0, nullptr, 0};
    // Locks the source pool in the database, so every pool write below finds it locked.
    write([&](db_db_h_t dbh) { return db_obj_set_lock(dbh, source_pool_, &lock, 0); });
    control().reset_calls();
    char out[POOL_PNAME_SIZE];
    const std::function<tbs_status_t()> calls[] = {
        [&] { return pool_create_tmp_source_container(vobh_, source_pool_, &oid, &fstat, sizeof out, out); },
        [&] {
            return pool_make_source_container_permanent(vobh_, source_pool_, &oid, &oid, 0, &fstat, "text_file_delta",
                                                        made, sizeof out, out);
        },
        [&] { return pool_delete_container(vobh_, source_pool_, made); },
        [&] { return pool_replace_container(vobh_, source_pool_, made, made); },
        [&] { return pool_laf_adopt_container(vobh_, source_pool_, made, 0, sizeof out, out); },
        [&] {
            return pool_rename_source_container(vobh_, source_pool_, &oid, &oid, "text_file_delta", made, sizeof out,
                                                out);
        },
    };
    // Each call returns OBJ_LOCKED; the index i labels a failure.
    for (std::size_t i = 0; i < std::size(calls); ++i) {
        hvtest::Messages messages;
        EXPECT_EQ(calls[i](), TBS_ST_OBJ_LOCKED) << i;
    }
    std::uint32_t server_calls = 0;
    for (const u_int procedure : {VOBSVR_PROC_create_container, VOBSVR_PROC_make_container_permanent,
                                  VOBSVR_PROC_remove_container, VOBSVR_PROC_replace_container,
                                  VOBSVR_PROC_rename_container}) {
        // The refusals happen before the server is asked, so none of its container procedures was
        // called.
        server_calls += vobsvr_calls(procedure);
    }
    EXPECT_EQ(server_calls, 0u);
    // The refusals left the existing temporary container in place.
    EXPECT_TRUE(fs::exists(pool_dir(source_pool_) + "/" + host(made)));
}

TEST_F(PoolContainers, SourceContainersAreRenamedToAFreshTagFiveTimesAtMost) {
    const tbs_oid_t element_oid = new_oid();
    const tbs_oid_t version_oid = new_oid();
    const tbs_fstat_db_t fstat = own_fstat();
    char tmp[POOL_PNAME_SIZE] = "";
    char renamed[POOL_PNAME_SIZE] = "";
    ASSERT_EQ(pool_create_tmp_source_container(vobh_, source_pool_, &element_oid, &fstat, sizeof tmp, tmp), TBS_ST_OK);
    // The server now answers EXISTS to every rename, so each try with a fresh tag fails.
    control().inject(standin::Fault::status(VOBSVR_PROGRAM, VOBSVR_PROC_rename_container, TBS_ST_EXISTS));
    {
        hvtest::Messages messages;
        EXPECT_EQ(pool_rename_source_container(vobh_, source_pool_, &element_oid, &version_oid, "text_file_delta", tmp,
                                               sizeof renamed, renamed),
                  TBS_ST_EXISTS);
        // Five tries, then EXISTS; one message, naming the temporary container.
        EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_rename_container), 5u);
        EXPECT_EQ(occurrences(messages.err, "tmp_"), 1u) << messages.err;
    }
    control().clear_faults();
    ASSERT_EQ(pool_rename_source_container(vobh_, source_pool_, &element_oid, &version_oid, "text_file_delta", tmp,
                                           sizeof renamed, renamed),
              TBS_ST_OK);
    // With the answers back to normal, the rename gives a source name under the element's bucket
    // with the version's identifier and a new tag.
    int is_container = 0;
    int is_source = 0;
    ASSERT_EQ(pool_check_source_container_pname(vobh_, source_pool_, renamed, &is_container, &is_source), TBS_ST_OK);
    EXPECT_EQ(is_source, 1) << renamed;
    EXPECT_EQ(std::string(renamed).rfind(pool_mod::pool_bucket_dirs(tbs_oid_to_hash32(&element_oid)) + "\\0-" +
                                             oid_text(version_oid) + "-",
                                         0),
              0u)
        << renamed;
    EXPECT_TRUE(fs::exists(pool_dir(source_pool_) + "/" + host(renamed)));
}

TEST_F(PoolContainers, AdoptionRenamesIntoLostAndFoundOrCopiesWhenTheRenameFails) {
    const tbs_fstat_db_t fstat = own_fstat();
    // Makes a temporary source container holding data and returns its pool-relative name.
    const auto make = [&](const std::string &data) {
        const tbs_oid_t oid = new_oid();
        char tmp[POOL_PNAME_SIZE] = "";
        EXPECT_EQ(pool_create_tmp_source_container(vobh_, source_pool_, &oid, &fstat, sizeof tmp, tmp), TBS_ST_OK);
        std::ofstream(pool_dir(source_pool_) + "/" + host(tmp), std::ios::binary) << data;
        return std::string(tmp);
    };
    const std::string lost = pool_dir(source_pool_) + "/lost+found/";
    const std::string renamed = make("renamed");
    char adopted[POOL_PNAME_SIZE] = "";
    // Adoption moves the container under lost+found with the same relative pathname, so its old
    // place is empty.
    ASSERT_EQ(pool_laf_adopt_container(vobh_, source_pool_, renamed.c_str(), 0, sizeof adopted, adopted), TBS_ST_OK);
    EXPECT_EQ(std::string(adopted), renamed);
    EXPECT_EQ(text_of(lost + host(renamed)), "renamed");
    EXPECT_FALSE(fs::exists(pool_dir(source_pool_) + "/" + host(renamed)));

    const std::string copied = make("copied");
    // With the rename refused, adoption copies the data into lost+found instead, makes the copy
    // read-only and removes the original.
    control().inject(standin::Fault::status(VOBSVR_PROGRAM, VOBSVR_PROC_rename_container, TBS_ST_FAILED));
    ASSERT_EQ(pool_laf_adopt_container(vobh_, source_pool_, copied.c_str(), 0, sizeof adopted, adopted), TBS_ST_OK);
    EXPECT_EQ(std::string(adopted), copied) << "the pathname the server gave the copy";
    EXPECT_EQ(text_of(lost + host(adopted)), "copied");
    EXPECT_EQ(mode_of(lost + host(adopted)), 0444u);
    EXPECT_FALSE(fs::exists(pool_dir(source_pool_) + "/" + host(copied))) << "the old container removed";

    // A copy that fails (a directory has no bytes to copy) is removed again.
    const tbs_oid_t oid = new_oid();
    tbs_fstat_db_t dir_fstat = fstat;
    // A directory has no bytes to copy, so the copy fails, nothing stays in lost+found, and the
    // directory stays where it was.
    dir_fstat.type = TBS_FTYPE_DIR;
    char directory[POOL_PNAME_SIZE] = "";
    ASSERT_EQ(pool_create_tmp_source_container(vobh_, source_pool_, &oid, &dir_fstat, sizeof directory, directory),
              TBS_ST_OK);
    hvtest::Messages messages;
    EXPECT_NE(pool_laf_adopt_container(vobh_, source_pool_, directory, 0, sizeof adopted, adopted), TBS_ST_OK);
    EXPECT_NE(messages.err.find("Unable to copy container"), std::string::npos) << messages.err;
    EXPECT_FALSE(fs::exists(lost + host(directory)));
    EXPECT_TRUE(fs::is_directory(pool_dir(source_pool_) + "/" + host(directory)));
}

TEST_F(PoolContainers, DeferredDeletionIsTheServersAnswer) {
    const tbs_oid_t oid = new_oid();
    const tbs_fstat_db_t fstat = own_fstat();
    char tmp[POOL_PNAME_SIZE] = "";
    ASSERT_EQ(pool_create_tmp_source_container(vobh_, source_pool_, &oid, &fstat, sizeof tmp, tmp), TBS_ST_OK);
    // The server's answer is set for each case; its first character, '0' or '1', becomes the
    // expected flag.
    for (const char *answer : {"0", "1"}) {
        control().set_personality("vobsvr.preserving", answer);
        int preserving = -1;
        EXPECT_EQ(pool_is_deferred_deletion_container(vobh_, source_pool_, tmp, &preserving), TBS_ST_OK);
        EXPECT_EQ(preserving, answer[0] - '0');
    }
    // When the server call fails, the flag is reset to 0 and the failure is printed.
    control().inject(standin::Fault::status(VOBSVR_PROGRAM, VOBSVR_PROC_preserving_container, TBS_ST_FAILED));
    hvtest::Messages messages;
    int preserving = -1;
    EXPECT_EQ(pool_is_deferred_deletion_container(vobh_, source_pool_, tmp, &preserving), TBS_ST_FAILED);
    EXPECT_EQ(preserving, 0);
    EXPECT_NE(messages.err.find("Unable to check if preserving"), std::string::npos) << messages.err;
}

// A VOB below feature level 8 never sends an ACL or a mode to apply, even when given.
class PoolContainersLevel7 : public VerDataTest {
protected:
    // Feature level 7 keeps everything else of VerDataTest's options.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = VerDataTest::vob_options();
        options.feature_level = 7;
        return options;
    }
};

TEST_F(PoolContainersLevel7, MakePermanentSendsNoAclNorMode) {
    const tbs_oid_t oid = new_oid();
    const tbs_fstat_db_t fstat = own_fstat();
    char tmp[POOL_PNAME_SIZE] = "";
    ASSERT_EQ(pool_create_tmp_source_container(vobh_, source_pool_, &oid, &fstat, sizeof tmp, tmp), TBS_ST_OK);
    pool_mod::OwnedAcl acl;
    ASSERT_EQ(tbs_sid_acl_create(&acl.record.acl), TBS_ST_OK);
    acl.record.kind = VOB_MTYPE_FILE_ELEM;
    credutl_sid_credentials_t identity{};
    identity.user = fstat.owner;
    identity.group = fstat.group;
    char permanent[POOL_PNAME_SIZE] = "";
    // An ACL and mode 0600 are passed with the flag set to 1, yet below level 8 neither is sent,
    // so the client makes the container 0444.
    ASSERT_EQ(pool_mod::pool_make_container_permanent(vobh_, source_pool_, tmp, (std::string(tmp) + "p").c_str(),
                                                      &identity, &acl.record, 1, 0600, sizeof permanent, permanent,
                                                      nullptr, nullptr),
              TBS_ST_OK);
    EXPECT_EQ(mode_of(pool_dir(source_pool_) + "/" + host(permanent)), 0444u)
        << "0600 would have been applied with the ACL enforced";
}

// The test VOB with its version tree, its default policy and ACLs enforced (level 2).
class PoolAclContainers : public vobtest::AclTest {
protected:
    void SetUp() override {
        AclTest::SetUp();
        // TMPDIR points into the test's own home, so the problem log is written there; TearDown
        // restores or unsets the earlier value.
        tmpdir_ = standins().home() + "/tmp";
        fs::create_directories(tmpdir_);
        const char *saved = std::getenv("TMPDIR");
        saved_tmpdir_ = saved != nullptr ? saved : "";
        setenv("TMPDIR", tmpdir_.c_str(), 1);
        ASSERT_EQ(map_get_wk_obj(vobh_, kWkSourcePool, &pool_), TBS_ST_OK);
        ASSERT_EQ(map_obj_get_oid(vobh_, element_, &element_oid_), TBS_ST_OK);
        ASSERT_EQ(map_obj_get_oid(vobh_, v1_, &version_oid_), TBS_ST_OK);
        char path[POOL_PNAME_SIZE] = "";
        ASSERT_EQ(pool_get_pname(vobh_, pool_, POOL_PNAME_CLIENT, sizeof path, path), TBS_ST_OK);
        pool_dir_ = host(path);
        // Each test starts with one temporary source container of the element; the call counts are
        // reset so tests count only their own server calls.
        ASSERT_EQ(pool_create_tmp_source_container(vobh_, pool_, &element_oid_, &element_fstat_, sizeof tmp_, tmp_),
                  TBS_ST_OK);
        control().reset_calls();
    }
    void TearDown() override {
        if (saved_tmpdir_.empty()) {
            unsetenv("TMPDIR");
        } else {
            setenv("TMPDIR", saved_tmpdir_.c_str(), 1);
        }
        AclTest::TearDown();
    }
    // A dbid that no rolemap has, so looking up the effective ACL fails.
    static constexpr tbs_dbid_t kNoSuchRolemap = 0x7ffffff0;
    tbs_status_t make_permanent(tbs_dbid_t rolemap = 0) {
        return pool_make_source_container_permanent(vobh_, pool_, &version_oid_, &element_oid_, rolemap,
                                                    &element_fstat_, "text_file_delta", tmp_, sizeof permanent_,
                                                    permanent_);
    }
    // One log per effective user id in TMPDIR.
    std::string problem_log() const { return tmpdir_ + "/err_elem_oid_log." + std::to_string(geteuid()); }

    tbs_dbid_t pool_ = 0;
    tbs_oid_t element_oid_{};
    tbs_oid_t version_oid_{};
    std::string pool_dir_;
    std::string tmpdir_;
    char tmp_[POOL_PNAME_SIZE] = "";
    char permanent_[POOL_PNAME_SIZE] = "";

private:
    std::string saved_tmpdir_;
};

TEST_F(PoolAclContainers, SourceContainersTakeTheElementsIdentityAndReadOnlyMode) {
    ASSERT_EQ(make_permanent(), TBS_ST_OK);
    // The server applied the element's mode with the write bits removed; no separate removal of
    // rights was needed.
    EXPECT_EQ(mode_of(pool_dir_ + "/" + host(permanent_)), 0440u) << "0640 less write bits, owner read";
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_make_container_permanent), 1u);
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_remove_container_rights), 0u) << "the server applied the mode";
}

TEST_F(PoolAclContainers, CleartextContainersTakeTheirVersionsElementAcl) {
    constexpr int kWkCleartextPool = 16;
    tbs_dbid_t cleartext = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, kWkCleartextPool, &cleartext), TBS_ST_OK);
    char name[POOL_PNAME_SIZE] = "";
    char tmp[POOL_PNAME_SIZE] = "";
    ASSERT_EQ(pool_gen_cltxt_container_pname(vobh_, cleartext, &version_oid_, "c", sizeof name, name), TBS_ST_OK);
    ASSERT_EQ(pool_create_tmp_cltxt_container(vobh_, cleartext, &version_oid_, &element_fstat_, sizeof tmp, tmp),
              TBS_ST_OK);
    control().reset_calls();
    ASSERT_EQ(pool_make_cltxt_container_permanent(vobh_, cleartext, &version_oid_, tmp, name), TBS_ST_OK);
    char path[POOL_PNAME_SIZE] = "";
    ASSERT_EQ(pool_get_pname(vobh_, cleartext, POOL_PNAME_CLIENT, sizeof path, path), TBS_ST_OK);
    // The cleartext container has no write bit for anyone, and no removal of rights was needed.
    EXPECT_EQ(mode_of(host(path) + "/" + host(name)) & 0222u, 0u);
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_remove_container_rights), 0u) << "protected by the server with the ACL";
}

TEST_F(PoolAclContainers, AnAclTooLargeForUdpIsSentOnceMoreOverTcpAndTheHandleDropped) {
    vobsvr_handle_t *server = nullptr;
    ASSERT_EQ(map_get_vobsvrh(vobh_, &server), TBS_ST_OK);
    // The handle uses UDP at the start, which is the case the retry applies to.
    ASSERT_EQ(vobsvr_get_protocol(server), VOBSVR_PROTOCOL_UDP);
    // Only the first call gets 1113; the retry sends the ACL once more over TCP and succeeds, so
    // two calls in all.
    control().inject(standin::Fault::status(VOBSVR_PROGRAM, VOBSVR_PROC_make_container_permanent, TBS_ST_1113, 1));
    ASSERT_EQ(make_permanent(), TBS_ST_OK);
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_make_container_permanent), 2u);
    // The TCP handle is dropped, so the next server call opens one of the usual transport.
    EXPECT_EQ(vobh_->vobsvr, nullptr) << "the next call opens a handle of the usual transport";

    // A second 1113 is not retried again.
    ASSERT_EQ(pool_create_tmp_source_container(vobh_, pool_, &element_oid_, &element_fstat_, sizeof tmp_, tmp_),
              TBS_ST_OK);
    control().reset_calls();
    // Now every call answers 1113; the single retry fails as well and the status is returned after
    // two calls.
    control().inject(standin::Fault::status(VOBSVR_PROGRAM, VOBSVR_PROC_make_container_permanent, TBS_ST_1113));
    hvtest::Messages messages;
    EXPECT_EQ(make_permanent(), TBS_ST_1113);
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_make_container_permanent), 2u);
}

TEST_F(PoolAclContainers, DuringReplayAnAclTheServerCannotApplyLeavesTheContainerToTheOwner) {
    // Replay is switched off before the asserts, so a failed assert does not leave the handle in
    // replay mode.
    ASSERT_EQ(map_set_replay(vobh_, 1, &replica().replica_oid), TBS_ST_OK);
    control().inject(standin::Fault::status(VOBSVR_PROGRAM, VOBSVR_PROC_make_container_permanent, TBS_ST_1112, 1));
    hvtest::Messages messages;
    const tbs_status_t status = make_permanent();
    ASSERT_EQ(map_set_replay(vobh_, 0, nullptr), TBS_ST_OK);
    ASSERT_EQ(status, TBS_ST_OK);
    // The ACL the server could not apply leaves the container readable by its owner only, with a
    // warning.
    EXPECT_EQ(mode_of(pool_dir_ + "/" + host(permanent_)), 0400u);
    EXPECT_NE(messages.err.find("will only be accessible to VOB owner"), std::string::npos) << messages.err;
}

TEST_F(PoolAclContainers, AnUnreadableEffectiveAclIsLoggedAndTheTemporaryContainerLeft) {
    hvtest::Messages messages;
    // The failure happens before the server is asked, so the temporary container stays and the
    // version's oid is logged.
    EXPECT_NE(make_permanent(kNoSuchRolemap), TBS_ST_OK);
    EXPECT_NE(messages.err.find("Unable to retrieve effective ACL for object, container path="), std::string::npos)
        << messages.err;
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_make_container_permanent), 0u);
    EXPECT_TRUE(fs::exists(pool_dir_ + "/" + host(tmp_)));
    EXPECT_EQ(text_of(problem_log()), "Problematic element oid: " + oid_text(version_oid_) + "\n");
    // The log is created readable and writable by its owner only.
    EXPECT_EQ(mode_of(problem_log()), 0600u);
}

// The log is per user and never followed through a link planted in the temporary directory.
TEST_F(PoolAclContainers, AProblemLogPlantedAsALinkIsNotWrittenThrough) {
    const std::string victim = tmpdir_ + "/victim";
    std::ofstream(victim) << "precious";
    // A file that must not be written through sits behind a symbolic link placed at the log's
    // path.
    fs::create_symlink(victim, problem_log());
    hvtest::Messages messages;
    EXPECT_NE(make_permanent(kNoSuchRolemap), TBS_ST_OK);
    EXPECT_EQ(text_of(victim), "precious");
    // Either the link is skipped with a warning that names the log, or the link is replaced by a
    // new file of mode 0600; in both cases the linked file keeps its text.
    if (fs::is_symlink(problem_log())) {
        EXPECT_NE(messages.err.find(problem_log()), std::string::npos) << "skipped with a warning: " << messages.err;
    } else {
        // The process's first write replaces whatever stood there by a file of its own.
        EXPECT_EQ(text_of(problem_log()), "Problematic element oid: " + oid_text(version_oid_) + "\n");
        EXPECT_EQ(mode_of(problem_log()), 0600u);
    }
}

}  // namespace
