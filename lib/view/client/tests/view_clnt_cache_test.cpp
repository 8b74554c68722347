#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "hvtest/messages.h"
#include "kssvclib/clock.h"
#include "standin/journal.h"
#include "tbssvclib/tbs_ids.h"
#include "view_standin_test.h"
#include "viewclilib/view_clnt_cache.h"
#include "viewclilib/view_mfs.h"
#include "viewclilib/view_names.h"
#include "vvfsclilib/vvfs_standin.h"
#include "xdrlib/rgy.h"
#include "vobstorlib/vob_map.h"

namespace {

TEST(ViewClntCache, PushesAndPopsRestoreTheStateBelow) {
    // OFF resets to off. Each PUSH sets a new state over the current one and each POP restores the
    // state below it: on, then off, back to on, back to off. A third POP has nothing left to
    // restore and fails, and action 9 is not an action.
    ASSERT_EQ(view_clnt_cache_all_action(VIEW_CLNT_CACHE_OFF), 0);
    EXPECT_EQ(view_clnt_cache_all_action(VIEW_CLNT_CACHE_PUSH_ON), 0);
    EXPECT_EQ(view_clnt_cache_is_on(), 1);
    EXPECT_EQ(view_clnt_cache_all_action(VIEW_CLNT_CACHE_PUSH_OFF), 0);
    EXPECT_EQ(view_clnt_cache_is_on(), 0);
    EXPECT_EQ(view_clnt_cache_all_action(VIEW_CLNT_CACHE_POP), 0);
    EXPECT_EQ(view_clnt_cache_is_on(), 1);
    EXPECT_EQ(view_clnt_cache_all_action(VIEW_CLNT_CACHE_POP), 0);
    EXPECT_EQ(view_clnt_cache_is_on(), 0);
    EXPECT_EQ(view_clnt_cache_all_action(VIEW_CLNT_CACHE_POP), TBS_ST_FAILED);
    EXPECT_EQ(view_clnt_cache_all_action(9), TBS_ST_INVALID_ARG);
}

TEST(ViewClntCache, OnIsIgnoredWhileTheEnvironmentSaysNoCache) {
    ASSERT_EQ(view_clnt_cache_all_action(VIEW_CLNT_CACHE_OFF), 0);
    // The variable only has to exist: even an empty value keeps ON from taking effect.
    setenv("HVANE_VCNC_NOCACHE", "", 1);
    EXPECT_EQ(view_clnt_cache_all_action(VIEW_CLNT_CACHE_ON), 0);
    EXPECT_EQ(view_clnt_cache_is_on(), 0);
    unsetenv("HVANE_VCNC_NOCACHE");
}

// The VOB library's all-handle action reaches the view client's caches when both are loaded.
TEST(ViewClntCache, FollowsTheVobLibrarysGlobalCacheAction) {
    // Enabling through the VOB library sets its map default and turns the view cache on. A flush
    // leaves the cache on, and disabling turns both off.
    ASSERT_EQ(vob_ob_all_cache_action(nullptr, MAP_CACHE_ENABLE, 1), 0);
    EXPECT_EQ(map_cache_default(), 1);
    EXPECT_EQ(view_clnt_cache_is_on(), 1);
    EXPECT_EQ(vob_ob_all_cache_action(nullptr, MAP_CACHE_FLUSH, 0), 0);
    EXPECT_EQ(view_clnt_cache_is_on(), 1);
    EXPECT_EQ(vob_ob_all_cache_action(nullptr, MAP_CACHE_DISABLE, 1), 0);
    EXPECT_EQ(map_cache_default(), 0);
    EXPECT_EQ(view_clnt_cache_is_on(), 0);
}

}  // namespace

namespace {

// Lookups through the cache against the view-server stand-in, on the fake clock.
class NameCache : public ViewStandinTest {
protected:
    // Views in these tests come from 0x3c, apart from the admin tests' 0x3d.
    static constexpr unsigned char kFamily = 0x3c;
    void SetUp() override {
        ViewStandinTest::SetUp();
        for (const char *variable : {"HVANE_VCNC_NOCACHE", "HVANE_VCNC_TIMEOUT", "HVANE_VCNC_ENTRY_LIMIT"}) {
            unsetenv(variable);
        }
        // Timestamps come from the fake clock, so ks_clock_advance decides when entries expire.
        ks_clock_use_fake(1'800'000'000);
        ASSERT_EQ(view_clnt_cache_all_action(VIEW_CLNT_CACHE_OFF), 0);
    }
    void TearDown() override {
        view_clnt_cache_all_action(VIEW_CLNT_CACHE_OFF);
        for (const char *variable : {"HVANE_VCNC_NOCACHE", "HVANE_VCNC_TIMEOUT", "HVANE_VCNC_ENTRY_LIMIT"}) {
            unsetenv(variable);
        }
        ViewStandinTest::TearDown();
    }
    // A directory whose handle the server gives back for any one-letter name in it.
    static view_fhandle_t directory() {
        view_fhandle_t handle{};
        handle.uuid.bytes[0] = 0xd1;
        handle.uuid.bytes[1] = 0x55;
        handle.words[0] = 1;
        return handle;
    }
    // The VOB whose uuid the objects found below the directory carry.
    static tbs_oid_t vob_oid() {
        const view_fhandle_t dir = directory();
        tbs_oid_t oid{};
        // The directory's uuid turned into an oid is what the invalidations pass as the VOB.
        tbs_uuid_to_oid(&dir.uuid, &oid);
        return oid;
    }
    // Every lookup must return value 7. A success must also give a handle whose words[0] is the
    // name's length, echo flags in second and give time 400. So "a.c" gives words[0] 3, and "d"
    // gives 1, the same as the directory's own words[0].
    static tbs_status_t lookup(view_clnt_h_t *view, const char *name, int flags = 0) {
        const view_fhandle_t dir = directory();
        view_fhandle_t out{};
        view_vstat_t vstat{};
        unsigned int second = 0;
        unsigned int value = 0;
        int flag = 0;
        struct timeval time{};
        const tbs_status_t status =
            view_clnt_cache_name_lookup(view, &dir, name, flags, nullptr, &out, &vstat, &second, &flag, &value, &time);
        EXPECT_EQ(value, 7u) << name;  // the leading value, whatever the status
        if (status == TBS_ST_OK) {
            EXPECT_EQ(out.words[0], std::strlen(name));
            EXPECT_EQ(second, static_cast<unsigned int>(flags));
            EXPECT_EQ(time.tv_sec, 400);
        }
        return status;
    }
    // The extended lookup is counted separately, as procedure 121, and cached under its own key.
    static tbs_status_t lookup_ext(view_clnt_h_t *view, const char *name) {
        const view_fhandle_t dir = directory();
        view_fhandle_t out{};
        view_vstat_t vstat{};
        view_name_state_t state = 0;
        char returned[64] = "";
        return view_clnt_cache_name_lookup_ext(view, &dir, name, &out, &vstat, &state, nullptr, nullptr,
                                               sizeof returned, returned);
    }
};

// Each case turns the cache on with its setting and uses a new view so no earlier entry can
// answer. It looks up one found and one missing name twice, with the clock advanced between
// rounds. A count of 2 means the second round was answered locally; 4 means nothing was kept. With
// the defaults, 7 seconds still hits and 8 expires. Entry limits 0 to 2 keep neither answer and 3
// keeps both. A time-out of 0 keeps entries even after 100000 seconds.
TEST_F(NameCache, RepeatedLookupsReachTheServerAsTheSettingsSay) {
    const struct Case {
        const char *name;
        const char *variable;  // set before "on", or null
        const char *value;
        time_t advance;  // fake seconds between the two rounds
        std::uint32_t calls;  // lookups of "a.c" and "missing" that reach the server, of 4
    } cases[] = {
        {"defaults", nullptr, nullptr, 7, 2},
        {"expired", nullptr, nullptr, 8, 4},
        {"no cache", "HVANE_VCNC_NOCACHE", "", 0, 4},
        {"entry limit 0", "HVANE_VCNC_ENTRY_LIMIT", "0", 0, 4},
        {"entry limit 1", "HVANE_VCNC_ENTRY_LIMIT", "1", 0, 4},
        {"entry limit 2", "HVANE_VCNC_ENTRY_LIMIT", "2", 0, 4},
        {"entry limit 3", "HVANE_VCNC_ENTRY_LIMIT", "3", 0, 2},
        {"timeout 0", "HVANE_VCNC_TIMEOUT", "0", 100'000, 2},
        {"timeout 30", "HVANE_VCNC_TIMEOUT", "30", 29, 2},
    };
    unsigned char last = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.variable != nullptr) setenv(c.variable, c.value, 1);
        ASSERT_EQ(view_clnt_cache_all_action(VIEW_CLNT_CACHE_ON), 0);
        view_clnt_h_t *view = view_at(kFamily, last++);
        ASSERT_NE(view, nullptr);
        control().reset_calls();
        EXPECT_EQ(lookup(view, "a.c"), TBS_ST_OK);
        EXPECT_EQ(lookup(view, "missing"), TBS_ST_NOT_FOUND);
        ks_clock_advance(c.advance, 0);
        EXPECT_EQ(lookup(view, "a.c"), TBS_ST_OK);
        EXPECT_EQ(lookup(view, "missing"), TBS_ST_NOT_FOUND);
        EXPECT_EQ(calls(107), c.calls);
        view_free_handle(view);
        ASSERT_EQ(view_clnt_cache_all_action(VIEW_CLNT_CACHE_OFF), 0);
        if (c.variable != nullptr) unsetenv(c.variable);
    }
}

TEST_F(NameCache, BadSettingsWarnAndTakeTheDefault) {
    const struct {
        const char *variable;
        const char *value;
        const char *warning;
    } cases[] = {
        {"HVANE_VCNC_TIMEOUT", "abc", "getting value for EV (HVANE_VCNC_TIMEOUT) using default (8)\n"},
        {"HVANE_VCNC_TIMEOUT", "-4", "EV HVANE_VCNC_TIMEOUT (-4) < 0, using default (8)\n"},
        {"HVANE_VCNC_ENTRY_LIMIT", "99999999999",
         "getting value for EV (HVANE_VCNC_ENTRY_LIMIT) using default (200)\n"},
    };
    // A value that is not a number or is too large gets the "getting value" warning, and a
    // negative value gets its own. Both fall back to 8 seconds or 200 entries.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        setenv(c.variable, c.value, 1);
        hvtest::Messages messages;
        EXPECT_EQ(view_clnt_cache_all_action(VIEW_CLNT_CACHE_ON), 0);
        EXPECT_NE(messages.err.find(c.warning), std::string::npos) << messages.err;
        unsetenv(c.variable);
        ASSERT_EQ(view_clnt_cache_all_action(VIEW_CLNT_CACHE_OFF), 0);
    }
    // The default time-out: a lookup is answered locally for 8 seconds.
    setenv("HVANE_VCNC_TIMEOUT", "abc", 1);
    {
        // Absorbs the warning that ON prints for the bad time-out.
        hvtest::Messages quiet;
        ASSERT_EQ(view_clnt_cache_all_action(VIEW_CLNT_CACHE_ON), 0);
    }
    view_clnt_h_t *view = view_at(kFamily, 20);
    control().reset_calls();
    // At 7 seconds the entry still answers (1 call). One more second reaches the 8-second default
    // and the server is asked again (2 calls).
    lookup(view, "a.c");
    ks_clock_advance(7, 0);
    lookup(view, "a.c");
    EXPECT_EQ(calls(107), 1u);
    ks_clock_advance(1, 0);
    lookup(view, "a.c");
    EXPECT_EQ(calls(107), 2u);
    view_free_handle(view);
}

// A removed name must not be found through any key it was cached under; other names, other
// views and other directories keep their entries.
TEST_F(NameCache, NameInvalidationReachesEveryKeyOfTheName) {
    ASSERT_EQ(view_clnt_cache_all_action(VIEW_CLNT_CACHE_ON), 0);
    view_clnt_h_t *view = view_at(kFamily, 30);
    view_clnt_h_t *other = view_at(kFamily, 31);
    // "d" brings the directory's own handle back, so the directory becomes known (oid 0x0b...).
    ASSERT_EQ(lookup(view, "d"), TBS_ST_OK);
    // Five lookups under separate keys: main.c with flags 0 and with flags 5, the extended main.c,
    // other.c, and main.c through the other view.
    const auto fill = [&] {
        lookup(view, "main.c", 0);
        lookup(view, "main.c", 5);
        lookup_ext(view, "main.c");
        lookup(view, "other.c");
        lookup(other, "main.c");
    };
    fill();
    control().reset_calls();
    // The second fill must be answered entirely from the cache.
    fill();
    EXPECT_EQ(calls(107) + calls(121), 0u);

    const tbs_oid_t vob = vob_oid();
    tbs_oid_t not_the_directory{};
    not_the_directory.bytes[0] = 0x77;
    // Naming the right VOB but a different directory oid drops nothing.
    EXPECT_EQ(view_clnt_cache_all_inval(view, VIEW_CLNT_CACHE_INVAL_NAME, &vob, &not_the_directory, "main.c", 0), 0);
    fill();
    EXPECT_EQ(calls(107) + calls(121), 0u) << "a known directory that is not the one named keeps its names";

    tbs_oid_t dir_oid{};
    dir_oid.bytes[0] = 0x0b;
    // With the directory's oid 0x0b, exactly this view's three main.c entries go: two plain
    // lookups (flags 0 and 5) and one extended. other.c and the other view's main.c stay cached.
    EXPECT_EQ(view_clnt_cache_all_inval(view, VIEW_CLNT_CACHE_INVAL_NAME, &vob, &dir_oid, "main.c", 0), 0);
    fill();
    EXPECT_EQ(calls(107), 2u);
    EXPECT_EQ(calls(121), 1u);
    view_free_handle(view);
    view_free_handle(other);
}

TEST_F(NameCache, ObjectViewAndWholeInvalidations) {
    ASSERT_EQ(view_clnt_cache_all_action(VIEW_CLNT_CACHE_ON), 0);
    view_clnt_h_t *view = view_at(kFamily, 40);
    const tbs_oid_t vob = vob_oid();
    tbs_oid_t found{};
    found.bytes[0] = 0x0b;  // the oid of every object the server finds
    tbs_oid_t unrelated{};
    unrelated.bytes[0] = 0x42;
    const struct {
        const char *name;
        std::function<tbs_status_t()> inval;
        std::uint32_t calls;  // of the two lookups after it
    } cases[] = {
        {"unrelated object", [&] { return view_clnt_cache_all_inval(view, 3, &vob, &unrelated, nullptr, 0); }, 0},
        {"found object", [&] { return view_clnt_cache_all_inval(view, 3, &vob, &found, nullptr, 0); }, 2},
        {"view", [&] { return view_clnt_cache_all_inval(view, 1, nullptr, nullptr, nullptr, 0); }, 2},
        {"vob", [&] { return view_clnt_cache_all_inval(view, 2, &vob, nullptr, nullptr, 0); }, 2},
        {"everything", [&] { return view_clnt_cache_all_inval(view, 9, nullptr, nullptr, nullptr, 0); }, 2},
        {"invalidate action", [&] { return view_clnt_cache_all_action(VIEW_CLNT_CACHE_INVALIDATE); }, 2},
    };
    // Each case first fills the cache with "d" and "missing", which may reach the server, and only
    // then resets the count. A count of 0 means both answers survived the invalidation; 2 means
    // both were dropped.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        lookup(view, "d");
        lookup(view, "missing");
        control().reset_calls();
        ASSERT_EQ(c.inval(), 0);
        lookup(view, "d");
        lookup(view, "missing");
        // "d" brings back the directory itself (oid 0x0b...), so both entries lie in a known one.
        EXPECT_EQ(calls(107), c.calls);
    }
    view_free_handle(view);
}

TEST_F(NameCache, StatisticsCountWhatHappenedAndDumpTheTables) {
    ASSERT_EQ(view_clnt_cache_all_action(VIEW_CLNT_CACHE_ON), 0);
    view_clnt_h_t *view = view_at(kFamily, 50);
    // One found name is looked up twice and one missing name once. The second a.c is the only hit,
    // giving 1 hit and 2 misses. The tables then hold 2 reply entries, 2 string entries and 1
    // handle-to-oid entry, and the time-out shown is the 8-second default.
    lookup(view, "a.c");
    lookup(view, "a.c");
    lookup(view, "missing");
    hvtest::Messages messages;
    EXPECT_EQ(view_clnt_cache_all_action(VIEW_CLNT_CACHE_DUMP_STATS), 0);
    EXPECT_NE(messages.out.find("name: 1 hits, 2 misses, "), std::string::npos) << messages.out;
    EXPECT_NE(messages.out.find(", 0 flen dup, 2 flen new, 1 str dup, 2 str new, 0 fhoid dup, 1 fhoid new, "),
              std::string::npos)
        << messages.out;
    EXPECT_NE(messages.out.find("8 tout secs"), std::string::npos);
    for (const char *heading : {"request to reply (flen) name cache hash table stats:\n\t2 entries",
                                "string (str) name cache hash table stats:\n\t2 entries",
                                "fh to oid (flen) name cache hash table stats:\n\t1 entries"}) {
        EXPECT_NE(messages.out.find(heading), std::string::npos) << heading;
    }
    view_free_handle(view);
}

// Without the driver, invalidating an object changed by a policy redefinition falls back to
// the view server and the name cache, both with kind 6.
TEST_F(NameCache, InvalidationWithoutTheDriverReachesTheServerAndTheCache) {
    const std::filesystem::path home(standins().home());
    std::filesystem::create_directories(home / "config");
    std::filesystem::create_directories(home / "vvfs");
    std::ofstream(home / "config" / "host") << "vvfs_ws_flags=0\n";
    std::ofstream(home / "vvfs" / "absent");
    vvfs_standin_reset();
    view_clnt_h_t *view = view_at(kFamily, 60);
    const tbs_uuid_t uuid = view_uuid(kFamily, 60);
    char region[RGY_REGION_LEN];
    ASSERT_EQ(rgy_get_default_region(sizeof region, region), TBS_ST_OK);
    // The registry gets a view tag "fallen" and a view object, both carrying this view's uuid and
    // host, so the tag passed to view_inval_obj leads to this view.
    for (const int rgy_class : {RGY_CLASS_VIEW_TAG, RGY_CLASS_VIEW_OBJECT}) {
        rgy_entry_t entry = nullptr;
        ASSERT_EQ(rgy_create_entry(rgy_class, &entry), TBS_ST_OK);
        rgy_setuuid_in_entry(entry, RGY_ITEM_VIEW_UUID, &uuid);
        rgy_setstring_in_entry(entry, RGY_ITEM_HOST, "hvhost1");
        // The tag entry gets the tag name and the object entry its host path; only the tag entry
        // also gets a global path.
        rgy_setstring_in_entry(entry, RGY_CLASS_VIEW_TAG == rgy_class ? RGY_ITEM_TAG : RGY_ITEM_HOST_PATH,
                               RGY_CLASS_VIEW_TAG == rgy_class ? "fallen" : "/views/v60-60.vws");
        if (rgy_class == RGY_CLASS_VIEW_TAG) rgy_setstring_in_entry(entry, RGY_ITEM_GLOBAL_PATH, "/views/v60-60.vws");
        ASSERT_EQ(rgy_add_entry(entry, region), TBS_ST_OK);
        rgy_delete_entry(entry);
    }
    ASSERT_EQ(view_clnt_cache_all_action(VIEW_CLNT_CACHE_ON), 0);
    lookup(view, "a.c");
    control().reset_calls();
    // The second lookup must be answered from the cache, which proves the entry is there before
    // the invalidation.
    lookup(view, "a.c");
    EXPECT_EQ(calls(107), 0u);

    tbs_uuid_t replica{};
    replica.bytes[0] = 0x9e;
    tbs_oid_t oid{};
    oid.bytes[0] = 0x44;
    int snapshot = -1;
    // The call must report snapshot 0, make no driver call, call procedure 19 once with a
    // journaled request starting "6 ", and drop the cached answer.
    EXPECT_EQ(view_inval_obj("fallen", &replica, &oid, 130, 0, &snapshot), TBS_ST_OK);
    EXPECT_EQ(snapshot, 0);
    EXPECT_EQ(vvfs_standin_calls(VVFS_OP_INVALIDATE), 0u) << "the driver is absent";
    EXPECT_EQ(calls(19), 1u);
    EXPECT_EQ(standin::read_journal("view_server", "invalidate").rfind("6 ", 0), 0u);
    lookup(view, "a.c");
    EXPECT_EQ(calls(107), 1u) << "the cached answer is gone";
    // The marker is removed so it does not affect later tests.
    std::filesystem::remove(home / "vvfs" / "absent");
    view_free_handle(view);
}

}  // namespace
