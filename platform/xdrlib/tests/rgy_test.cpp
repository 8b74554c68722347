/*
 * Tests the registry library on the FreshHome fixture. The tests add entries by class, region and
 * item, search them in cursor batches and remove them. They also check key conflicts, region
 * rules, adds racing across processes, bounded copies, the escaping in the entries file, the
 * default region, and attribute parsing. The RgyTest helpers wrap the create, set, add and delete
 * calls and the batched search loop, so each test can compare an entry as a map from item number
 * to string.
 */
#include "xdrlib/rgy.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "hvtest/fresh_home.h"
#include "tbssvclib/tbs_ids.h"

namespace {

// The text is built in a stack buffer and copied into the returned std::string before that buffer
// goes out of scope.
std::string uuid_string(const tbs_uuid_t &uuid) {
    char text[TBS_ID_STR_SIZE];
    return tbs_uuid_to_str(&uuid, text);
}

// A newly generated uuid keeps each key unique, so entries from different cases never collide by
// accident.
tbs_uuid_t new_uuid() {
    tbs_uuid_t uuid;
    tbs_uuid_gen(&uuid);
    return uuid;
}

class RgyTest : public FreshHome {
protected:
    // Adds an entry of the class with the items in the region.
    tbs_status_t add(int rgy_class, const char *region, const std::map<int, std::string> &items) {
        // Items are set in ascending item order because std::map is ordered. The first failing
        // status from a set or from the add is returned. The local entry is deleted on every path
        // once it was created, and the later searches still find the added entry, so the registry
        // does not depend on this object.
        rgy_entry_t entry = nullptr;
        tbs_status_t status = rgy_create_entry(rgy_class, &entry);
        if (status != 0) return status;
        for (const auto &[item, value] : items) {
            status = rgy_setstring_in_entry(entry, item, value.c_str());
            if (status != 0) break;
        }
        // The entry is added only when every item was set; a failed set skips the add and returns
        // that status.
        if (status == 0) status = rgy_add_entry(entry, region);
        rgy_delete_entry(entry);
        return status;
    }

    // Every entry of a search, as its items; the cursor must come back null.
    std::vector<std::map<int, std::string>> find_all(int rgy_class, const char *region, int key_item,
                                                     const char *key, u_int batch = 50) {
        std::vector<std::map<int, std::string>> found;
        rgy_cursor_t cursor = nullptr;
        // The batch slots are reused on every round; each returned entry is copied into a map and
        // then freed before the next call.
        std::vector<rgy_entry_t> entries(batch);
        do {
            u_int count = 99;
            const tbs_status_t status =
                rgy_findbystring_entry(rgy_class, region, 0, key_item, key, &cursor, batch, entries.data(), &count);
            EXPECT_EQ(status, 0);
            if (status != 0) break;
            for (u_int i = 0; i < count; ++i) {
                std::map<int, std::string> items;
                // Every item number up to RGY_ITEM_MAX is probed, and absent items give null and
                // are skipped, so the map holds exactly the items the entry has. That lets tests
                // compare it with the map they passed to add.
                for (int item = 0; item <= RGY_ITEM_MAX; ++item) {
                    if (const char *value = rgy_getstring_from_entry_const(entries[i], item)) items[item] = value;
                }
                found.push_back(items);
                // Search results belong to the caller, so each one is freed once its items are
                // copied.
                rgy_delete_entry(entries[i]);
            }
        } while (cursor != nullptr);
        return found;
    }
};

// Each case adds an entry, finds exactly that entry by its key item and checks that a second add
// conflicts. Removal runs in a second loop, once all five entries exist; after a removal the key
// finds nothing and a repeat removal gives TBS_ST_NOT_FOUND.
TEST_F(RgyTest, AddFindRemoveByClassKey) {
    // The same view uuid appears as item 14 in classes 0 and 1 and as item 15 in class 2, and all
    // those adds succeed, so keys conflict only within one class.
    const std::string view = uuid_string(new_uuid());
    const std::string replica = uuid_string(new_uuid());
    const std::string stgloc = uuid_string(new_uuid());
    struct Case {
        int rgy_class;
        const char *region;
        int key_item;
        std::string key;
        std::map<int, std::string> items;
    };
    const Case cases[] = {
        {0, nullptr, 14, view, {{14, view}, {3, "alpha"}, {5, "/stg/v.vws"}, {18, "snapshot"}}},
        {1, "site", 10, "\\tag_v", {{10, "\\tag_v"}, {14, view}, {3, "alpha"}, {2, "/net/v.vws"}, {19, "1"}}},
        {2, nullptr, 16, replica, {{16, replica}, {15, view}, {3, "alpha"}, {5, "/stg/x.vbs"}, {18, "replicated"}}},
        {3, "site", 10, "\\vob_x", {{10, "\\vob_x"}, {16, replica}, {2, "/net/x.vbs"}, {12, "poolmap=s:/p"}}},
        {8, "site", 10, "views_here", {{10, "views_here"}, {2, "/net/stg"}, {4, stgloc}, {21, "view"}}},
    };
    for (const Case &c : cases) {
        // The class number is printed with any failure inside this iteration.
        SCOPED_TRACE(c.rgy_class);
        ASSERT_EQ(add(c.rgy_class, c.region, c.items), 0);
        const auto found = find_all(c.rgy_class, c.region, c.key_item, c.key.c_str());
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0], c.items);
        // The key is taken: the same entry again conflicts.
        EXPECT_EQ(add(c.rgy_class, c.region, c.items), TBS_ST_RGY_CONFLICT);
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rgy_class);
        EXPECT_EQ(rgy_remove_by_string(c.rgy_class, 0, c.region, c.key_item, c.key.c_str()), 0);
        EXPECT_TRUE(find_all(c.rgy_class, c.region, c.key_item, c.key.c_str()).empty());
        EXPECT_EQ(rgy_remove_by_string(c.rgy_class, 0, c.region, c.key_item, c.key.c_str()), TBS_ST_NOT_FOUND);
    }
}

// For class 1, both item 10 (the tag) and item 14 (the view uuid) are unique keys within a region.
TEST_F(RgyTest, KeysConflictPerRegionAndOnEveryKeyItem) {
    const std::string view = uuid_string(new_uuid());
    // The same tag and uuid in a second region succeed, so regional keys are unique per region,
    // not globally.
    ASSERT_EQ(add(1, "east", {{10, "\\v"}, {14, view}}), 0);
    EXPECT_EQ(add(1, "west", {{10, "\\v"}, {14, view}}), 0);
    // Another tag for the same view uuid, or the same tag for another view, conflicts.
    EXPECT_EQ(add(1, "east", {{10, "\\w"}, {14, view}}), TBS_ST_RGY_CONFLICT);
    EXPECT_EQ(add(1, "east", {{10, "\\v"}, {14, uuid_string(new_uuid())}}), TBS_ST_RGY_CONFLICT);
    // A uuid in another text form is the same uuid.
    tbs_uuid_t parsed;
    // The uuid is parsed and written again in the tbs_uuid_to_dstr form, so the conflict below
    // proves keys compare as uuids, not as text.
    ASSERT_EQ(tbs_str_to_uuid(view.c_str(), &parsed), 0);
    char bare[TBS_ID_DSTR_SIZE];
    tbs_uuid_to_dstr(&parsed, bare);
    EXPECT_EQ(add(1, "east", {{10, "\\x"}, {14, bare}}), TBS_ST_RGY_CONFLICT);
    // Regionless classes conflict whatever region is passed.
    const std::string replica = uuid_string(new_uuid());
    ASSERT_EQ(add(2, "east", {{16, replica}}), 0);
    EXPECT_EQ(add(2, "west", {{16, replica}}), TBS_ST_RGY_CONFLICT);
    // An entry without any key item is refused.
    EXPECT_EQ(add(1, "east", {{3, "alpha"}}), TBS_ST_INVALID_ARG);
    // Item 10 counts as a key for classes 1, 3 and 8 above but not for class 7, so this entry has
    // no key and is refused.
    EXPECT_EQ(add(7, "east", {{10, "x"}}), TBS_ST_INVALID_ARG);
}

// Six child processes each add ten distinct class 3 tags and then all race for the tag
// "\\contested". A child returns 2 when a distinct add failed, 1 when it lost the contested add,
// and 0 when it won.
TEST_F(RgyTest, ConcurrentAddsFromSeveralProcesses) {
    constexpr int kProcesses = 6;
    constexpr int kEach = 10;
    // Distinct tags are all kept; one contested tag goes to exactly one process.
    const auto statuses = run_children(kProcesses, [&](int index) {
        for (int i = 0; i < kEach; ++i) {
            const std::string tag = "\\t" + std::to_string(index) + "_" + std::to_string(i);
            if (add(3, "site", {{10, tag}, {16, uuid_string(new_uuid())}}) != 0) return 2;
        }
        return add(3, "site", {{10, "\\contested"}, {16, uuid_string(new_uuid())}}) == 0 ? 0 : 1;
    });
    int winners = 0;
    for (const int status : statuses) {
        // No status above 1 means every distinct add in every child succeeded.
        EXPECT_LE(status, 1);
        winners += status == 0;
    }
    EXPECT_EQ(winners, 1);

    rgy_cursor_t cursor = nullptr;
    std::vector<rgy_entry_t> entries(100);
    u_int count = 0;
    // One listing of up to 100 entries covers the whole class in "site": 6 × 10 distinct tags + 1
    // contested tag = 61 entries. The null cursor shows nothing was left over.
    ASSERT_EQ(rgy_get_entry(3, "site", &cursor, 100, entries.data(), &count), 0);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(count, static_cast<u_int>(kProcesses * kEach + 1));
    for (u_int i = 0; i < count; ++i) rgy_delete_entry(entries[i]);
}

// An entry added under class 10 with tag item 10 and uuid item 14 is visible to lookups through
// both class 1 and class 10.
TEST_F(RgyTest, Class10IsTheViewTagClass) {
    const tbs_uuid_t view = new_uuid();
    rgy_entry_t entry = nullptr;
    ASSERT_EQ(rgy_create_entry(10, &entry), 0);
    ASSERT_EQ(rgy_setstring_in_entry(entry, 10, "\\my_view"), 0);
    ASSERT_EQ(rgy_setuuid_in_entry(entry, 14, &view), 0);
    ASSERT_EQ(rgy_add_entry(entry, "site"), 0);
    rgy_delete_entry(entry);

    for (const int rgy_class : {1, 10}) {
        SCOPED_TRACE(rgy_class);
        tbs_uuid_t uuid{};
        // The view's uuid comes back for the tag with item 14 passed here, and with item 10 passed
        // further down under class 10.
        ASSERT_EQ(rgy_getuuid_by_string(rgy_class, "site", 14, "\\my_view", &uuid), 0);
        EXPECT_TRUE(tbs_uuid_eq(&uuid, &view));
        char tag[64];
        // The entry is found by its uuid in item 14, and its item 10 (the tag) is copied into a
        // 64-byte buffer.
        ASSERT_EQ(rgy_getstring_by_uuid(rgy_class, "site", 14, &view, 10, sizeof tag, tag), 0);
        EXPECT_STREQ(tag, "\\my_view");
    }
    tbs_uuid_t uuid{};
    EXPECT_EQ(rgy_getuuid_by_string(10, "site", 10, "\\my_view", &uuid), 0);
    EXPECT_TRUE(tbs_uuid_eq(&uuid, &view));
    // A lookup in another region misses, so class 10 entries stay regional.
    EXPECT_EQ(rgy_getuuid_by_string(10, "other", 14, "\\my_view", &uuid), TBS_ST_NOT_FOUND);
    char tag[64];
    const tbs_uuid_t stranger = new_uuid();
    EXPECT_EQ(rgy_getstring_by_uuid(10, "site", 14, &stranger, 10, sizeof tag, tag), TBS_ST_NOT_FOUND);
    // The entry is found, but it has no item 11, which also gives TBS_ST_NOT_FOUND.
    EXPECT_EQ(rgy_getstring_by_uuid(10, "site", 14, &view, 11, sizeof tag, tag), TBS_ST_NOT_FOUND);
}

TEST_F(RgyTest, BatchesOverMoreEntriesThanTheBatch) {
    const std::string family = uuid_string(new_uuid());
    // Seven replicas share one family uuid in item 15, and an eighth replica has another family,
    // so a search by family must skip exactly one entry.
    for (int i = 0; i < 7; ++i) ASSERT_EQ(add(2, nullptr, {{16, uuid_string(new_uuid())}, {15, family}}), 0);
    ASSERT_EQ(add(2, nullptr, {{16, uuid_string(new_uuid())}, {15, uuid_string(new_uuid())}}), 0);

    tbs_uuid_t key;
    ASSERT_EQ(tbs_str_to_uuid(family.c_str(), &key), 0);
    rgy_cursor_t cursor = nullptr;
    rgy_entry_t entries[3];
    std::vector<u_int> batches;
    std::set<std::string> replicas;
    do {
        u_int count = 0;
        // A batch of 3 over 7 matches gives batch counts 3, 3 and 1.
        ASSERT_EQ(rgy_findbyuuid_entry(2, nullptr, 0, 15, &key, &cursor, 3, entries, &count), 0);
        batches.push_back(count);
        for (u_int i = 0; i < count; ++i) {
            // Replica uuids are distinct, so a set of size 7 shows that no entry was returned
            // twice across batches.
            replicas.insert(rgy_getstring_from_entry_const(entries[i], 16));
            rgy_delete_entry(entries[i]);
        }
    } while (cursor != nullptr);
    EXPECT_EQ(batches, (std::vector<u_int>{3, 3, 1}));
    EXPECT_EQ(replicas.size(), 7u);

    // The walk of a class sees every entry; a cursor closed early releases what is left.
    EXPECT_EQ(find_all(2, nullptr, 15, family.c_str(), 2).size(), 7u);
    u_int count = 0;
    // A listing of class 2 (8 entries) with a batch of 3 leaves the cursor open after its first
    // batch; closing it early must still succeed.
    ASSERT_EQ(rgy_get_entry(2, nullptr, &cursor, 3, entries, &count), 0);
    EXPECT_EQ(count, 3u);
    for (u_int i = 0; i < count; ++i) rgy_delete_entry(entries[i]);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(rgy_close_cursor(cursor), 0);
    cursor = nullptr;

    // A search that finds nothing succeeds with no cursor.
    const tbs_uuid_t stranger = new_uuid();
    // The count starts at 99, so reading 0 afterwards proves the call wrote it.
    count = 99;
    ASSERT_EQ(rgy_findbyuuid_entry(2, nullptr, 0, 15, &stranger, &cursor, 3, entries, &count), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(cursor, nullptr);
    // A batch size of 0 is refused even for a search that would find nothing.
    EXPECT_EQ(rgy_findbyuuid_entry(2, nullptr, 0, 15, &stranger, &cursor, 0, entries, &count), TBS_ST_INVALID_ARG);
}

TEST_F(RgyTest, ViewObjectsCarryOwnerAndAttributesAndAreNotReplaced) {
    const tbs_uuid_t view = new_uuid();
    const credutl_string_credentials_t owner{"S-1-22-1-1000", "S-1-22-2-100", 0};
    const char *const attributes[] = {"snapshot", "", "webview"};
    // The empty attribute is dropped and the rest are joined with commas, and the owner's user and
    // group SIDs are stored blank-separated in item 7, as checked below.
    ASSERT_EQ(rgy_add_view_object(nullptr, &owner, &view, "alpha", "/stg/v.vws", 3, attributes), 0);
    // A second view object with the same uuid conflicts even with another host and path, and the
    // stored entry keeps its first values.
    EXPECT_EQ(rgy_add_view_object(nullptr, &owner, &view, "beta", "/stg/w.vws", 0, nullptr), TBS_ST_RGY_CONFLICT);
    const auto found = find_all(0, nullptr, 14, uuid_string(view).c_str());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].at(3), "alpha");
    EXPECT_EQ(found[0].at(5), "/stg/v.vws");
    EXPECT_EQ(found[0].at(7), "S-1-22-1-1000 S-1-22-2-100");
    EXPECT_EQ(found[0].at(18), "snapshot,webview");
    // A view object must have an owner; null credentials are refused.
    EXPECT_EQ(rgy_add_view_object(nullptr, nullptr, &view, "alpha", "/stg/v.vws", 0, nullptr), TBS_ST_INVALID_ARG);
}

TEST_F(RgyTest, VobObjectsReplaceAndAddinfoRefusesExisting) {
    const tbs_uuid_t replica = new_uuid();
    const tbs_uuid_t family = new_uuid();
    // rgy_addinfo refuses a replica that is already registered and answers TBS_ST_EXISTS.
    ASSERT_EQ(rgy_addinfo(&replica, "alpha", "/stg/a.vbs", &family), 0);
    EXPECT_EQ(rgy_addinfo(&replica, "alpha", "/stg/a.vbs", &family), TBS_ST_EXISTS);

    const char *const attributes[] = {"pvob", "replicated=managed"};
    // rgy_add_vob_object replaces instead of conflicting: both calls succeed, and a single entry
    // remains with the host "beta" in place of the "alpha" that addinfo stored.
    ASSERT_EQ(rgy_add_vob_object(nullptr, &replica, "beta", "/stg/b.vbs", &family, 2, attributes), 0);
    ASSERT_EQ(rgy_add_vob_object(nullptr, &replica, "beta", "/stg/b.vbs", &family, 2, attributes), 0);
    const auto found = find_all(2, nullptr, 16, uuid_string(replica).c_str());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].at(3), "beta");
    EXPECT_EQ(found[0].at(18), "pvob,replicated=managed");

    char host[64] = "";
    char path[1024] = "";
    char family_text[64] = "";
    char attrs[1024] = "";
    // The host, path, family uuid as text, and attribute list are copied into caller buffers, each
    // bounded by the size passed before it.
    ASSERT_EQ(rgy_getinfo_by_uuid(2, nullptr, 0, 16, &replica, sizeof host, host, sizeof path, path,
                                  sizeof family_text, family_text, sizeof attrs, attrs),
              0);
    EXPECT_STREQ(host, "beta");
    EXPECT_STREQ(path, "/stg/b.vbs");
    EXPECT_EQ(family_text, uuid_string(family));
    int replicated = -1;
    // "replicated=managed" reads as 1; only the false forms tested in FindAttrval read as 0.
    EXPECT_EQ(rgy_find_attrval(attrs, "replicated", &replicated), 0);
    EXPECT_EQ(replicated, 1);

    // Removing by uuid with no region clears the VOB's tags in every region.
    ASSERT_EQ(add(3, "east", {{10, "\\a"}, {16, uuid_string(replica)}}), 0);
    ASSERT_EQ(add(3, "west", {{10, "\\a"}, {16, uuid_string(replica)}}), 0);
    EXPECT_EQ(rgy_remove_by_uuid(3, 0, nullptr, 16, &replica), 0);
    EXPECT_TRUE(find_all(3, nullptr, 16, uuid_string(replica).c_str()).empty());
}

TEST_F(RgyTest, BoundedCopiesNeverOverrun) {
    const tbs_uuid_t view = new_uuid();
    ASSERT_EQ(add(0, nullptr, {{14, uuid_string(view)}, {3, "alpha"}, {5, "/stg/long_path"}}), 0);

    char host[6] = "xxxxx";
    char small[4] = "old";
    // The host buffer has room for "alpha" (5 + 1 bytes), but "/stg/long_path" (14 + 1 bytes) does
    // not fit in 4 bytes, so the call fails as a whole.
    EXPECT_EQ(rgy_getinfo_by_uuid(0, nullptr, 0, 14, &view, sizeof host, host, sizeof small, small, 0, nullptr, 0,
                                  nullptr),
              TBS_ST_NAME_TOO_LONG);
    EXPECT_STREQ(host, "xxxxx");  // nothing is written unless everything fits
    char path[15];
    // 15 bytes hold exactly the 14-character path and its NUL.
    ASSERT_EQ(rgy_getinfo_by_uuid(0, nullptr, 0, 14, &view, sizeof host, host, sizeof path, path, 0, nullptr, 0,
                                  nullptr),
              0);
    EXPECT_STREQ(host, "alpha");
    EXPECT_STREQ(path, "/stg/long_path");
    // Asking for an item the entry lacks (global path) is "not found".
    char global[64];
    // A zero size and a null buffer mean an item is not requested; only the global path is asked
    // for here, and the entry has none.
    EXPECT_EQ(rgy_getinfo_by_uuid(0, nullptr, 0, 14, &view, 0, nullptr, 0, nullptr, sizeof global, global, 0,
                                  nullptr),
              TBS_ST_NOT_FOUND);

    rgy_cursor_t cursor = nullptr;
    rgy_entry_t entry = nullptr;
    u_int count = 0;
    ASSERT_EQ(rgy_getinfo_by_string(0, nullptr, 0, 3, "alpha", sizeof host, host, 0, nullptr, 0, nullptr, 0,
                                    nullptr),
              0);
    ASSERT_EQ(rgy_findbyuuid_entry(0, nullptr, 0, 14, &view, &cursor, 1, &entry, &count), 0);
    ASSERT_EQ(count, 1u);
    char exact[6];
    // "alpha" needs 6 bytes; a size of 5 is one byte short.
    EXPECT_EQ(rgy_getstring_from_entry(entry, 3, sizeof exact, exact), 0);
    EXPECT_EQ(rgy_getstring_from_entry(entry, 3, 5, exact), TBS_ST_NAME_TOO_LONG);
    EXPECT_EQ(rgy_getstring_from_entry(entry, 9, sizeof exact, exact), TBS_ST_NOT_FOUND);
    tbs_uuid_t uuid{};
    EXPECT_EQ(rgy_getuuid_from_entry(entry, 14, &uuid), 0);
    EXPECT_TRUE(tbs_uuid_eq(&uuid, &view));
    // Item 3 holds a host name, not a uuid, so reading it as a uuid is refused as an argument
    // error, while item 2 is simply absent.
    EXPECT_EQ(rgy_getuuid_from_entry(entry, 3, &uuid), TBS_ST_INVALID_ARG);
    EXPECT_EQ(rgy_getuuid_from_entry(entry, 2, &uuid), TBS_ST_NOT_FOUND);
    // Removing through the entry object deletes the stored entry, and a second removal finds
    // nothing. The object itself must still be freed afterwards.
    EXPECT_EQ(rgy_remove_entry(entry), 0);
    EXPECT_EQ(rgy_remove_entry(entry), TBS_ST_NOT_FOUND);
    rgy_delete_entry(entry);
}

TEST_F(RgyTest, ValuesThatCouldBreakTheFileRoundTrip) {
    // The value mixes a blank, tab, newline, percent sign, equals sign, carriage return and
    // asterisk, and the region name contains a blank.
    const std::string awkward = "a b\tc\nd%41=e\r*";
    ASSERT_EQ(add(3, "my region", {{10, "\\v"}, {16, uuid_string(new_uuid())}, {11, awkward}}), 0);
    const auto found = find_all(3, "my region", 11, awkward.c_str());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].at(11), awkward);
    const std::string text = read_file("rgy/entries");
    // The entries file holds one line for the one entry, so the newline inside the value must be
    // encoded.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

TEST_F(RgyTest, DefaultRegionIsTheFirstLineOfRegions) {
    char region[RGY_REGION_LEN];
    // The fresh home has no regions file yet, and the default region reads as "default".
    ASSERT_EQ(rgy_get_default_region(sizeof region, region), 0);
    EXPECT_STREQ(region, "default");

    write_file("rgy/regions", "site_a\nsite_b\n");
    ASSERT_EQ(rgy_get_default_region(sizeof region, region), 0);
    EXPECT_STREQ(region, "site_a");
    char tiny[4];
    // "site_a" needs 7 bytes, so a 4-byte buffer is too short.
    EXPECT_EQ(rgy_get_default_region(sizeof tiny, tiny), TBS_ST_NAME_TOO_LONG);

    // Adding a regional entry without a region puts it in the default region.
    ASSERT_EQ(add(1, nullptr, {{10, "\\v"}, {14, uuid_string(new_uuid())}}), 0);
    EXPECT_EQ(find_all(1, "site_a", 10, "\\v").size(), 1u);
    EXPECT_TRUE(find_all(1, "site_b", 10, "\\v").empty());
}

TEST(RgyAttributes, FindAttrval) {
    struct Case {
        const char *text;
        const char *name;
        tbs_status_t status;
        int value;
    };
    // A name counts only as a whole word among entries separated by commas, blanks, or both. A
    // bare name reads as 1, and "=0" or "=FALSE" read as 0. On a miss the value stays -1,
    // untouched.
    const Case cases[] = {
        {"replicated", "replicated", 0, 1},
        {"pvob,replicated", "replicated", 0, 1},
        {"pvob replicated=managed", "replicated", 0, 1},
        {"replicated=0", "replicated", 0, 0},
        {"sumvob, replicated=FALSE", "replicated", 0, 0},
        {"pvob,sumvob", "replicated", TBS_ST_NOT_FOUND, -1},
        {"replicatedx,xreplicated", "replicated", TBS_ST_NOT_FOUND, -1},
        {"", "replicated", TBS_ST_NOT_FOUND, -1},
    };
    for (const Case &c : cases) {
        int value = -1;
        EXPECT_EQ(rgy_find_attrval(c.text, c.name, &value), c.status) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(RgyAttributes, ValidateString) {
    // A string of RGY_STRING_MAX - 1 characters still fits with its NUL, and one character more is
    // refused.
    const std::string longest(RGY_STRING_MAX - 1, 'x');
    const std::string too_long(RGY_STRING_MAX, 'x');
    EXPECT_TRUE(rgy_validate_string("\\vob_tag"));
    EXPECT_TRUE(rgy_validate_string(longest.c_str()));
    EXPECT_FALSE(rgy_validate_string(too_long.c_str()));
    EXPECT_FALSE(rgy_validate_string("two\nlines"));
    EXPECT_FALSE(rgy_validate_string(nullptr));
}

}  // namespace
