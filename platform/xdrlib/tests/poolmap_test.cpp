/*
 * Tests the pool map: poolmap_crack_mntopts extracts every "poolmap=pool:local" item from a
 * comma-separated mount option string into two parallel arrays allocated in a storage area, and
 * the two translate calls map a pool-relative name to a local path using the longest pool that
 * matches a whole leading component. The arrays produced by cracking have the form the translate
 * calls take as input.
 */
#include "xdrlib/poolmap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Poolmap, CracksPoolMapOptionsOnly) {
    // The cracked strings and arrays live in this area until it is deleted at the end.
    stg_area_t area = stg_create_area(8192);
    ASSERT_NE(area, STG_AREA_NULL);
    u_int count = 0;
    char **pools = nullptr;
    char **locals = nullptr;
    // Only the text before the first colon is the pool, so "d/ddft:C:\pools\d" yields pool
    // "d/ddft" and local "C:\pools\d"; rw and nosuid are skipped.
    ASSERT_EQ(poolmap_crack_mntopts("rw,poolmap=s\\sdft:/local/sdft,nosuid,poolmap=d/ddft:C:\\pools\\d", area, &count,
                                    &pools, &locals),
              0);
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(pools[0], "s\\sdft");
    EXPECT_STREQ(locals[0], "/local/sdft");
    EXPECT_STREQ(pools[1], "d/ddft");
    EXPECT_STREQ(locals[1], "C:\\pools\\d");

    // An empty string, a string without poolmap items, or a null string gives a count of 0 and
    // null arrays.
    for (const char *none : {"", "rw,nosuid", static_cast<const char *>(nullptr)}) {
        ASSERT_EQ(poolmap_crack_mntopts(none, area, &count, &pools, &locals), 0);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(pools, nullptr);
        EXPECT_EQ(locals, nullptr);
    }
    // A missing colon, an empty pool or an empty local is refused, and the count is reset to 0.
    for (const char *bad : {"poolmap=nocolon", "poolmap=:/x", "rw,poolmap=s:"}) {
        EXPECT_EQ(poolmap_crack_mntopts(bad, area, &count, &pools, &locals), TBS_ST_INVALID_ARG) << bad;
        EXPECT_EQ(count, 0u);
    }
    stg_delete_area(area);
}

TEST(Poolmap, TranslatesTheLongestWholeComponentPrefix) {
    char s[] = "s", s_sdft[] = "s\\sdft", d_ddft[] = "d/ddft";
    char a[] = "/a", b[] = "/b", c[] = "/c/";
    char *pools[] = {s, s_sdft, d_ddft};
    char *locals[] = {a, b, c};
    struct Case {
        const char *name;
        const char *expected;
    };
    // "/" and "\" are treated as the same separator, and "s\sdftx" matches only the shorter pool
    // "s". When the local path ends in "/", as "/c/" does, the separator that follows the pool is
    // dropped. A name that matches no pool yields an empty string with status 0.
    const Case cases[] = {
        {"s\\sdft\\12\\file", "/b\\12\\file"},
        {"s/sdft", "/b"},
        {"s\\sdftx\\1", "/a\\sdftx\\1"},
        {"d\\ddft\\f", "/c/f"},
        {"sx\\y", ""},
        {"x\\y", ""},
    };
    for (const Case &c : cases) {
        char buffer[64] = "junk";
        EXPECT_EQ(poolmap_translate_pathname(3, pools, locals, c.name, sizeof buffer, buffer), 0) << c.name;
        EXPECT_STREQ(buffer, c.expected) << c.name;
        EXPECT_EQ(poolmap_translate_poolname(3, pools, locals, c.name, sizeof buffer, buffer), 0) << c.name;
        EXPECT_STREQ(buffer, c.expected) << c.name;
    }
    char small[3];
    // "/b" plus its terminator fits in three bytes, but "/b\x" does not, so that translation
    // reports the name as too long.
    EXPECT_EQ(poolmap_translate_poolname(3, pools, locals, "s\\sdft", sizeof small, small), 0);
    EXPECT_EQ(poolmap_translate_poolname(3, pools, locals, "s\\sdft\\x", sizeof small, small), TBS_ST_NAME_TOO_LONG);
    char empty[1];
    // With no pools at all the result is empty, and a one-byte buffer holds it.
    EXPECT_EQ(poolmap_translate_poolname(0, nullptr, nullptr, "s", sizeof empty, empty), 0);
    EXPECT_STREQ(empty, "");
}

}  // namespace
