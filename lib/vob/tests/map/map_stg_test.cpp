// Storage identity files and storage items.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "hvtest/messages.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/map.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own new temporary directory, which stands as the VOB storage directory.
class StorageIdentity : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX in place, so the string's own buffer is passed and
        // then holds the created path.
        std::string pattern = (fs::temp_directory_path() / "hv_stg_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // Some tests strip the directory's permissions. Adding the owner's rights back first lets
        // remove_all delete the contents.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir_);
    }
    // Reads a whole file under the directory. A missing file yields an empty string because the
    // stream buffer stays empty.
    std::string read(const std::string &leaf) const {
        std::ifstream in(dir_ + "/" + leaf);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // A new random oid, made by generating a uuid and converting it.
    static tbs_oid_t fresh_oid() {
        tbs_uuid_t uuid;
        tbs_uuid_gen(&uuid);
        tbs_oid_t oid;
        tbs_uuid_to_oid(&uuid, &oid);
        return oid;
    }
    std::string dir_;
};

TEST_F(StorageIdentity, VobOidRoundTripsAsReadOnlyTextLine) {
    const tbs_oid_t oid = fresh_oid();
    ASSERT_EQ(map_make_vob_oid_file(dir_.c_str(), &oid), TBS_ST_OK);
    char text[TBS_ID_STR_SIZE];
    // The file holds the oid's text form and one newline. Its permission bits, masked with 07777
    // so the file-type bits drop out, must be exactly 0444.
    EXPECT_EQ(read("vob_oid"), std::string(tbs_oid_to_str(&oid, text)) + "\n");
    struct stat status {};
    ASSERT_EQ(stat((dir_ + "/vob_oid").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0444u);
    tbs_oid_t back{};
    EXPECT_EQ(map_read_vob_oid(dir_.c_str(), 0, &back), TBS_ST_OK);
    EXPECT_TRUE(tbs_oid_eq(&back, &oid));
    // Rewriting replaces the read-only file; nothing else is left in the directory.
    const tbs_oid_t other = fresh_oid();
    // Writing a new oid over the read-only file succeeds and reads back as the new value. The
    // directory still has one entry, so no working file is left behind.
    ASSERT_EQ(map_make_vob_oid_file(dir_.c_str(), &other), TBS_ST_OK);
    EXPECT_EQ(map_read_vob_oid(dir_.c_str(), 1, &back), TBS_ST_OK);
    EXPECT_TRUE(tbs_oid_eq(&back, &other));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

    tbs_uuid_t replica;
    tbs_uuid_gen(&replica);
    // The replica uuid file round-trips through the storage-path lookup.
    ASSERT_EQ(map_make_replica_uuid_file(dir_.c_str(), &replica), TBS_ST_OK);
    tbs_uuid_t replica_back{};
    EXPECT_EQ(map_stg_pname_to_replica_uuid(dir_.c_str(), &replica_back), TBS_ST_OK);
    EXPECT_TRUE(tbs_uuid_eq(&replica, &replica_back));
}

TEST_F(StorageIdentity, AFileThatCannotBeWrittenLeavesNothingBehind) {
    // The final name is taken by a directory, so the finished file cannot be put in place.
    fs::create_directory(dir_ + "/vob_oid");
    const tbs_oid_t oid = fresh_oid();
    hvtest::Messages messages;
    // The write fails, and the directory still holds only the blocking directory, so any partly
    // written file was removed.
    EXPECT_EQ(map_make_vob_oid_file(dir_.c_str(), &oid), TBS_ST_FAILED);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::is_directory(dir_ + "/vob_oid"));

    // Root is not held back by permission bits, so the write-permission case runs only for other
    // users.
    if (geteuid() != 0) {
        fs::remove(dir_ + "/vob_oid");
        // With read and search rights but no write, making the replica file fails with the owner
        // message. Once rights are restored the directory is empty.
        fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(map_make_replica_uuid_file(dir_.c_str(), reinterpret_cast<const tbs_uuid_t *>(&oid)),
                  TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("Must be VOB owner to make replica file."), std::string::npos);
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
        EXPECT_TRUE(fs::is_empty(dir_));
    }
}

TEST_F(StorageIdentity, MissingOrBrokenFilesGiveTheirStatusesAndMessages) {
    const std::string not_vob = "Not a versioned object base: \"" + dir_ + "\".\n";
    const std::string not_found = "Versioned object base not found: \"" + dir_ + "\".\n";
    {
        hvtest::Messages messages;
        tbs_oid_t oid = fresh_oid();
        // A missing vob_oid with the second argument 0 fails and sets the oid, random beforehand,
        // to null. The error gives the not-a-VOB line before the not-found line.
        EXPECT_EQ(map_read_vob_oid(dir_.c_str(), 0, &oid), TBS_ST_FAILED);
        EXPECT_TRUE(tbs_oid_eq(&oid, &TBS_OID_NULL));
        EXPECT_NE(messages.err.find(not_vob), std::string::npos);
        EXPECT_LT(messages.err.find(not_vob), messages.err.find(not_found));
    }
    {
        hvtest::Messages messages;
        tbs_oid_t oid{};
        // With the second argument 1 both missing-file reads write nothing to the error stream.
        // The replica read returns no-such-file rather than plain failure.
        EXPECT_EQ(map_read_vob_oid(dir_.c_str(), 1, &oid), TBS_ST_FAILED);
        tbs_uuid_t uuid{};
        EXPECT_EQ(map_read_replica_uuid(dir_.c_str(), 1, &uuid), TBS_ST_NO_SUCH_FILE);
        EXPECT_EQ(messages.err, "");
    }
    // A vob_oid file with text that is not an oid fails, and the message quotes the bad text.
    std::ofstream(dir_ + "/vob_oid") << "not-an-oid\n";
    hvtest::Messages messages;
    tbs_oid_t oid{};
    EXPECT_EQ(map_read_vob_oid(dir_.c_str(), 0, &oid), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Trouble interpreting versioned object base file: \"not-an-oid\"."),
              std::string::npos);
}

TEST(StorageItems, NamesByNumber) {
    struct Case {
        int item;
        tbs_status_t status;
        const char *leaf;
    };
    // Storage names use backslash as separator. Item numbers without a name, including those
    // beyond each end, return not-found.
    const Case cases[] = {
        {1, TBS_ST_OK, "db"},         {2, TBS_ST_OK, "db\\logs"},
        {5, TBS_ST_OK, "s"},          {13, TBS_ST_OK, "replica_uuid"},
        {28, TBS_ST_OK, "admin\\smsettings.conf"},
        {14, TBS_ST_NOT_FOUND, ""},   {26, TBS_ST_NOT_FOUND, ""},
        {0, TBS_ST_NOT_FOUND, ""},    {29, TBS_ST_NOT_FOUND, ""},
    };
    for (const Case &c : cases) {
        hvtest::Messages messages;
        const char *leaf = nullptr;
        EXPECT_EQ(map_get_stg_item_leaf_name(c.item, &leaf), c.status) << c.item;
        // On not-found the leaf is expected as an empty string, not null, and the message gives
        // the item number.
        EXPECT_STREQ(leaf, c.leaf) << c.item;
        if (c.status != TBS_ST_OK) {
            EXPECT_NE(messages.err.find("vob storage item (" + std::to_string(c.item) + ") has no name."),
                      std::string::npos);
        }
    }
}

TEST_F(StorageIdentity, VerifyingAPathGivesVerdicts) {
    const tbs_oid_t oid = fresh_oid();
    tbs_uuid_t replica;
    tbs_uuid_gen(&replica);
    ASSERT_EQ(map_make_vob_oid_file(dir_.c_str(), &oid), TBS_ST_OK);
    ASSERT_EQ(map_make_replica_uuid_file(dir_.c_str(), &replica), TBS_ST_OK);
    const std::string plain = dir_ + "/plain";
    fs::create_directory(plain);
    const tbs_oid_t other = fresh_oid();

    struct Case {
        std::string path;
        const tbs_oid_t *expected;
        int verdict;
    };
    // A null expected oid matches any VOB, a different oid gives OTHER, and a directory without
    // identity files gives NOT_VOB. Each call returns OK with the result in the verdict.
    const Case cases[] = {
        {dir_, &oid, MAP_STG_VERDICT_MATCH},
        {dir_, nullptr, MAP_STG_VERDICT_MATCH},
        {dir_, &other, MAP_STG_VERDICT_OTHER},
        {plain, &oid, MAP_STG_VERDICT_NOT_VOB},
    };
    for (const Case &c : cases) {
        int verdict = -1;
        tbs_oid_t read_oid{};
        tbs_uuid_t read_uuid{};
        EXPECT_EQ(map_vrfy_stg_path(c.path.c_str(), c.expected, nullptr, &verdict, &read_oid, &read_uuid),
                  TBS_ST_OK);
        EXPECT_EQ(verdict, c.verdict) << c.path;
    }
    if (geteuid() != 0) {
        // With no permissions on the directory, both the path check and the directory check return
        // no-permission instead of a verdict.
        fs::permissions(dir_, fs::perms::none);
        hvtest::Messages messages;
        int verdict = -1;
        tbs_oid_t read_oid{};
        tbs_uuid_t read_uuid{};
        EXPECT_EQ(map_vrfy_stg_path(dir_.c_str(), nullptr, nullptr, &verdict, &read_oid, &read_uuid),
                  TBS_ST_NO_PERMISSION);
        EXPECT_EQ(map_vrfy_stg_dir(dir_.c_str()), TBS_ST_NO_PERMISSION);
    }
}

}  // namespace
