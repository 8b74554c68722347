/*
 * Tests the storage-location library against a fresh home whose hosts file names this machine.
 * stgloc_create writes a read-only ".stgloc" marker ("stgloc: <kind> <uuid>") in the directory and
 * adds a registry entry. The fixture's create helper builds every call from one directory and the
 * host name. entries and entry_count read the registry back page by page. Later tests cover
 * refusals, registry conflicts, strict marker reading, listing and removal, and
 * rgy_test_refuse_adds makes registry adds fail on purpose.
 */
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "admproplib/stgloc.h"
#include "adm_test_support.h"
#include "hvtest/fresh_home.h"
#include "kssvclib/sysutl.h"
#include "tbssvclib/tbs_ids.h"
#include "xdrlib/rgy.h"

namespace {

class StglocTest : public FreshHome {
protected:
    void SetUp() override {
        FreshHome::SetUp();
        host_ = sysutl_myhostname();
        // Lists this machine in locd/hosts as reachable and as its own registry host, before any
        // stgloc or registry call is made.
        write_file("locd/hosts", "host=" + host_ + " os=Linux registry=" + host_ + " reachable=1 broker=1\n");
        store_ = path("stg");
        std::filesystem::create_directories(store_);
    }
    void TearDown() override {
        // Clears the forced add refusals so a count set by one test does not carry into the next.
        rgy_test_refuse_adds(0);
        // The markers are read-only; their directories are not.
        FreshHome::TearDown();
    }

    tbs_status_t create(const std::string &directory, const char *name, const char *kind = "view",
                        int may_exist = 0, int is_private = 0) {
        // The directory is passed both as the storage path and as the local path, and "//" + host
        // + directory as the global path, all in region "default".
        return stgloc_create(0, "default", name, "some text", kind, is_private, directory.c_str(), host_.c_str(),
                             directory.c_str(), ("//" + host_ + directory).c_str(), may_exist, 0);
    }

    // Every class-8 entry.
    std::vector<rgy_entry_t> entries() {
        std::vector<rgy_entry_t> all;
        rgy_cursor_t cursor = nullptr;
        // Reads the registry 32 entries at a time; the cursor comes back null after the last
        // batch.
        do {
            rgy_entry_t batch[32];
            u_int count = 0;
            EXPECT_EQ(rgy_get_entry(RGY_CLASS_STGLOC, nullptr, &cursor, 32, batch, &count), TBS_ST_OK);
            all.insert(all.end(), batch, batch + count);
        } while (cursor != nullptr);
        return all;
    }
    size_t entry_count() {
        std::vector<rgy_entry_t> all = entries();
        // rgy_delete_entry frees only the caller's copy. The registry record stays, as later reads
        // that still find "bare" and "views1" show.
        for (rgy_entry_t entry : all) rgy_delete_entry(entry);
        return all.size();
    }

    std::string host_;
    std::string store_;
};

TEST_F(StglocTest, CreateWritesAReadOnlyMarkerAndRegistersTheEntry) {
    const std::string directory = store_ + "/views";
    Messages messages;
    ASSERT_EQ(create(directory, "views1"), TBS_ST_OK) << messages.err();

    std::ifstream marker(directory + "/.stgloc");
    std::string word, kind, uuid_text;
    marker >> word >> kind >> uuid_text;
    EXPECT_EQ(word, "stgloc:");
    EXPECT_EQ(kind, "view");
    tbs_uuid_t uuid{};
    ASSERT_EQ(tbs_str_to_uuid(uuid_text.c_str(), &uuid), TBS_ST_OK);
    struct stat info{};
    ASSERT_EQ(stat((directory + "/.stgloc").c_str(), &info), 0);
    // The marker must carry exactly mode 0444, with no setuid, setgid or sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0444u);

    std::vector<rgy_entry_t> all = entries();
    ASSERT_EQ(all.size(), 1u);
    // Each of these items must be set on the entry; the private item is absent because is_private
    // was 0.
    for (int item : {10, 11, 4, 21, 3, 5, 9, 2}) {
        EXPECT_NE(rgy_getstring_from_entry_const(all[0], item), nullptr) << item;
    }
    EXPECT_EQ(rgy_getstring_from_entry_const(all[0], RGY_ITEM_PRIVATE), nullptr);
    rgy_delete_entry(all[0]);

    // The kind matches without regard to case; the entry carries the marker's uuid.
    stgloc_entry_t entry{};
    ASSERT_EQ(stgloc_get_entry(0, "default", "views1", "VIEW", &entry), TBS_ST_OK);
    EXPECT_STREQ(entry.kind, "view");
    EXPECT_STREQ(entry.text, "some text");
    EXPECT_STREQ(entry.local_path, directory.c_str());
    EXPECT_TRUE(tbs_uuid_eq(&entry.uuid, &uuid));
    EXPECT_EQ(entry.is_private, 0);
    stgloc_entry_t copy{};
    ASSERT_EQ(stgloc_entry_copy(&entry, &copy), TBS_ST_OK);
    stgloc_entry_dtor(&entry);
    EXPECT_STREQ(copy.name, "views1");
    stgloc_entry_dtor(&copy);
    // The destructor clears the freed fields, so a destroyed entry can be told apart from a live
    // one.
    EXPECT_EQ(copy.name, nullptr);
    // A kind that differs from the entry's gives NOT_FOUND, while an empty region fails outright.
    EXPECT_EQ(stgloc_get_entry(0, "default", "views1", "vob", &entry), TBS_ST_NOT_FOUND);
    EXPECT_EQ(stgloc_get_entry(0, "", "views1", "view", &entry), TBS_ST_FAILED);

    // The marker is found from three levels down.
    std::filesystem::create_directories(directory + "/a/b/c");
    tbs_uuid_t found{};
    char found_kind[16] = "";
    // Passing a/b/c finds the marker three levels up, in the views directory.
    EXPECT_EQ(stgloc_is_or_under_stgloc((directory + "/a/b/c").c_str(), &found, sizeof found_kind, found_kind),
              TBS_ST_OK);
    EXPECT_TRUE(tbs_uuid_eq(&found, &uuid));
    EXPECT_STREQ(found_kind, "view");
    // No directory at or above store_ holds a marker, so NOT_FOUND is expected here.
    EXPECT_EQ(stgloc_is_or_under_stgloc(store_.c_str(), &found, sizeof found_kind, found_kind), TBS_ST_NOT_FOUND);
}

TEST_F(StglocTest, RefusedCreationsLeaveTheRegistryUnchanged) {
    const std::string views = store_ + "/views";
    ASSERT_EQ(create(views, "views1"), TBS_ST_OK);
    {
        // Kind "vob" over a "view" marker.
        Messages messages;
        // Even with may_exist set to 1, an existing "view" marker refuses kind "vob".
        EXPECT_EQ(stgloc_create(0, "default", "vobs1", "", "vob", 0, views.c_str(), host_.c_str(), "", "<no-gpath>",
                                1, 0),
                  TBS_ST_FAILED);
        EXPECT_NE(messages.err().find("doesn't match the requested kind vob"), std::string::npos) << messages.err();
        EXPECT_NE(messages.err().find("Unable to create server storage location."), std::string::npos);
    }
    {
        // A name taken by another entry.
        Messages messages;
        // Names match without regard to case, so "VIEWS1" conflicts with "views1". Its directory
        // must not be created either.
        EXPECT_EQ(create(store_ + "/other", "VIEWS1"), TBS_ST_FAILED);
        EXPECT_NE(messages.err().find("conflicts with an existing entry"), std::string::npos) << messages.err();
        EXPECT_FALSE(std::filesystem::exists(store_ + "/other"));
    }
    EXPECT_EQ(entry_count(), 1u);

    // An existing directory without a marker is adopted only when allowed.
    const std::string plain = store_ + "/plain";
    std::filesystem::create_directories(plain);
    {
        Messages messages;
        // With may_exist set to 0, a directory that has no marker is refused, and no marker is
        // written into it.
        EXPECT_EQ(create(plain, "plain"), TBS_ST_FAILED);
        EXPECT_NE(messages.err().find("exists but isn't a Server Storage Location"), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(plain + "/.stgloc"));
    EXPECT_EQ(entry_count(), 1u);
    // With may_exist set to 1 the directory is adopted, and is_private 1 reads back as 1.
    EXPECT_EQ(create(plain, "plain", "vob", 1, 1), TBS_ST_OK);
    stgloc_entry_t entry{};
    ASSERT_EQ(stgloc_get_entry(0, "default", "plain", "vob", &entry), TBS_ST_OK);
    EXPECT_EQ(entry.is_private, 1);
    stgloc_entry_dtor(&entry);
}

TEST_F(StglocTest, RegistrationRetriesTenTimesOnConflictAndThenFails) {
    // Nine forced refusals still succeed, because the tenth try goes through. Ten refusals use up
    // every try, and nothing is registered.
    rgy_test_refuse_adds(9);
    EXPECT_EQ(create(store_ + "/nine", "nine"), TBS_ST_OK);
    EXPECT_EQ(entry_count(), 1u);

    rgy_test_refuse_adds(10);
    Messages messages;
    EXPECT_EQ(create(store_ + "/ten", "ten"), TBS_ST_FAILED);
    EXPECT_NE(messages.err().find("Unable to create server storage location."), std::string::npos);
    EXPECT_EQ(entry_count(), 1u);

    rgy_test_refuse_adds(10);
    // With every add refused, stgloc_register_obsolete returns the registry's conflict status
    // rather than TBS_ST_FAILED.
    EXPECT_EQ(stgloc_register_obsolete(0, "default", "view", host_.c_str(), "//old/path"), TBS_ST_RGY_CONFLICT);
    rgy_test_refuse_adds(0);
    EXPECT_EQ(stgloc_register_obsolete(0, "default", "view", host_.c_str(), "//old/path"), TBS_ST_OK);
    // A second registration of the same global path is reported as TBS_ST_EXISTS.
    EXPECT_EQ(stgloc_register_obsolete(0, "default", "view", host_.c_str(), "//old/path"), TBS_ST_EXISTS);
    int found = 0;
    EXPECT_EQ(stgloc_is_old_stgloc(0, "default", "//old/path", &found), TBS_ST_OK);
    EXPECT_EQ(found, 1);
    // The lookup succeeds even when no entry has the path, and it reports the result only through
    // found.
    EXPECT_EQ(stgloc_is_old_stgloc(0, "default", "//other", &found), TBS_ST_OK);
    EXPECT_EQ(found, 0);
}

TEST_F(StglocTest, EntriesWithMissingItemsReadAsMissing) {
    // Builds an entry holding only a tag and a region, then adds it, to show how unset items are
    // read.
    rgy_entry_t object = nullptr;
    ASSERT_EQ(rgy_create_entry(RGY_CLASS_STGLOC, &object), TBS_ST_OK);
    ASSERT_EQ(rgy_setstring_in_entry(object, RGY_ITEM_TAG, "bare"), TBS_ST_OK);
    ASSERT_EQ(rgy_setstring_in_entry(object, RGY_ITEM_REGION, "default"), TBS_ST_OK);
    ASSERT_EQ(rgy_add_entry(object, "default"), TBS_ST_OK);
    rgy_delete_entry(object);
    ASSERT_EQ(create(store_ + "/v", "v"), TBS_ST_OK);
    ASSERT_EQ(create(store_ + "/o", "o", "vob"), TBS_ST_OK);

    stgloc_entry_t *array = nullptr;
    uint32_t count = 0;
    // "def*" matches region "default"; all three entries come back, with the bare one first.
    ASSERT_EQ(stgloc_get_entries(0, "def*", "", &array, &count), TBS_ST_OK);
    ASSERT_EQ(count, 3u);
    EXPECT_STREQ(array[0].name, "bare");
    // An unset text item reads as "<missing>" and an unset uuid reads as TBS_UUID_NULL.
    EXPECT_STREQ(array[0].kind, "<missing>");
    EXPECT_STREQ(array[0].host, "<missing>");
    EXPECT_TRUE(tbs_uuid_eq(&array[0].uuid, &TBS_UUID_NULL));
    stgloc_free_entries(&array, count);
    // stgloc_free_entries also clears the caller's array pointer.
    EXPECT_EQ(array, nullptr);
    // An empty region matches every region, and the kind filter "VOB" ignores case, leaving only
    // "o".
    ASSERT_EQ(stgloc_get_entries(0, "", "VOB", &array, &count), TBS_ST_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(array[0].name, "o");
    stgloc_free_entries(&array, count);
    // A region with no entries is not an error; it gives a count of 0.
    ASSERT_EQ(stgloc_get_entries(0, "elsewhere", "", &array, &count), TBS_ST_OK);
    EXPECT_EQ(count, 0u);

    Messages messages;
    EXPECT_EQ(stgloc_dump_entries(0, "", "vob"), TBS_ST_OK);
    // The dump prints one "<item>: <value>" line per item: item 10 carries the name and item 21
    // the kind, and only vob entries appear.
    EXPECT_NE(messages.out().find("10: o\n"), std::string::npos) << messages.out();
    EXPECT_NE(messages.out().find("21: vob\n"), std::string::npos);
    EXPECT_EQ(messages.out().find("10: v\n"), std::string::npos);
}

TEST_F(StglocTest, MarkersAreReadStrictly) {
    const std::string directory = store_ + "/m";
    std::filesystem::create_directories(directory);
    char uuid_text[TBS_ID_STR_SIZE];
    tbs_uuid_t uuid{};
    tbs_uuid_gen(&uuid);
    tbs_uuid_to_str(&uuid, uuid_text);
    const struct {
        std::string text;
        tbs_status_t status;
        const char *message;
    } cases[] = {
        {"# comment\nstgloc: vob " + std::string(uuid_text) + "\n", TBS_ST_OK, nullptr},
        {"stgloc: view not-a-uuid\nstgloc: view " + std::string(uuid_text) + "\n", TBS_ST_FAILED,
         "Corrupt Server Storage Location config file"},
        {"stgloc: view\n", TBS_ST_FAILED, "Corrupt Server Storage Location config file"},
        {"# only a comment\n", TBS_ST_FAILED, "Premature EOF"},
    };
    for (const auto &c : cases) {
        std::ofstream(directory + "/.stgloc") << c.text;
        Messages messages;
        tbs_uuid_t found{};
        // Eight bytes are enough for "vob" and its terminator.
        char kind[8] = "";
        EXPECT_EQ(stgloc_is_stgloc(directory.c_str(), &found, sizeof kind, kind), c.status) << c.text;
        if (c.message != nullptr) {
            EXPECT_NE(messages.err().find(c.message), std::string::npos) << messages.err();
        } else {
            EXPECT_TRUE(tbs_uuid_eq(&found, &uuid));
            EXPECT_STREQ(kind, "vob");
        }
    }
    std::filesystem::remove(directory + "/.stgloc");
    // Output pointers may be null with a size of 0. A directory without a marker gives NOT_FOUND,
    // and one that does not exist gives NO_SUCH_FILE.
    EXPECT_EQ(stgloc_is_stgloc(directory.c_str(), nullptr, 0, nullptr), TBS_ST_NOT_FOUND);
    EXPECT_EQ(stgloc_is_stgloc((store_ + "/none").c_str(), nullptr, 0, nullptr), TBS_ST_NO_SUCH_FILE);
}

TEST_F(StglocTest, RemovalByStorageAndByTag) {
    ASSERT_EQ(create(store_ + "/a", "a"), TBS_ST_OK);
    ASSERT_EQ(create(store_ + "/b", "b"), TBS_ST_OK);
    Messages messages;
    // Removing by storage path deletes only the registry entry. It warns about this and leaves the
    // marker in place.
    EXPECT_EQ(stgloc_remove_by_storage(0, "default", (store_ + "/a").c_str()), TBS_ST_OK);
    EXPECT_NE(messages.err().find("only been removed from the Helvane registry"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(store_ + "/a/.stgloc"));
    EXPECT_EQ(stgloc_remove_by_tag(0, "default", "b"), TBS_ST_OK);
    EXPECT_EQ(entry_count(), 0u);
    // A second removal of the same tag gives NOT_FOUND and prints an error naming the tag.
    EXPECT_EQ(stgloc_remove_by_tag(0, "default", "b"), TBS_ST_NOT_FOUND);
    EXPECT_NE(messages.err().find("Unable to remove server storage location \"b\" from registry"), std::string::npos);
    EXPECT_EQ(stgloc_remove_by_storage(0, "default", (store_ + "/a").c_str()), TBS_ST_NOT_FOUND);
}

TEST(StglocKind, KindValue) {
    const char *kind = nullptr;
    // Flags (1, 1) give "view" and (0, 1) give "vob"; (0, 0) fails, and its message is captured by
    // messages.
    EXPECT_EQ(stgloc_rgy_kind_val(1, 1, &kind), TBS_ST_OK);
    EXPECT_STREQ(kind, "view");
    EXPECT_EQ(stgloc_rgy_kind_val(0, 1, &kind), TBS_ST_OK);
    EXPECT_STREQ(kind, "vob");
    Messages messages;
    EXPECT_EQ(stgloc_rgy_kind_val(0, 0, &kind), TBS_ST_FAILED);
}

}  // namespace
