// Derived objects: the id string and the data path name by kind and location.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "dbwirelib/db_derived_procs.h"
#include "hvtest/messages.h"
#include "ver/version_tree.h"
#include "ver/whole_copy_element.h"
#include "vobstorlib/do.h"
#include "vobstorlib/map_pool.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/utl.h"

namespace {

using vobtest::VersionTree;

// Derived objects built straight into the version-tree VOB's database, with their modification
// time and pool set by hand.
class DoData : public VersionTree {
protected:
    // The index passed to map_get_wk_obj to find the pool that a shared object is put in.
    static constexpr int kWkDerivedPool = 15;

    // A derived object built at modification time 0x6543210f; shared in the derived pool
    // with a container when shared is set.
    tbs_dbid_t derived_object(bool shared) {
        // The type is created first, then given a file fstat whose mtime reappears, in hex, in the
        // id string.
        const tbs_dbid_t object = create(VOB_MTYPE_DERIVED_OBJECT);
        tbs_fstat_db_t fstat{};
        fstat.type = TBS_FTYPE_FILE;
        fstat.mtime.tv_sec = 0x6543210f;
        set_fstat(object, fstat);
        tbs_dbid_t pool = 0;
        EXPECT_EQ(map_get_wk_obj(vobh_, kWkDerivedPool, &pool), TBS_ST_OK);
        tbs_dbid_t container = 0;
        // Only a shared object gets a container, named "7\\hello.o". An unshared one keeps
        // container 0.
        if (shared) write([&](db_db_h_t dbh) { return db_container_create(dbh, "7\\hello.o", &container); });
        write([&](db_db_h_t dbh) {
            // Shared: flag 1, the new container and the derived pool. Unshared: flag 0, container
            // 0 and pool 0, which is why do_get_data later finds no data for it.
            return db_do_set_info(dbh, object, nullptr, nullptr, 0, shared ? 1 : 0, container, shared ? pool : 0, 0);
        });
        return object;
    }
};

TEST_F(DoData, TheIdStringNamesTheDbidAndTheModificationTime) {
    const tbs_dbid_t object = derived_object(false);
    char buffer[1024] = "";
    ASSERT_EQ(do_get_idstr(vobh_, object, sizeof buffer, buffer), TBS_ST_OK);
    char expected[64];
    // The expected form is "do.", the dbid in decimal, then the mtime in hex; dbid 42 would give
    // "do.42.6543210f".
    std::snprintf(expected, sizeof expected, "do.%u.6543210f", static_cast<unsigned>(object));
    EXPECT_STREQ(buffer, expected);
    char name[1024] = "";
    ASSERT_EQ(obj_get_name_ext(vobh_, object, sizeof name, name), TBS_ST_OK);
    EXPECT_STREQ(name, expected);
    hvtest::Messages messages;
    // Five bytes cannot hold "do." plus the digits, so the call fails with NAME_TOO_LONG, while
    // Messages keeps its error output off the console.
    EXPECT_EQ(do_get_idstr(vobh_, object, 5, buffer), TBS_ST_NAME_TOO_LONG);
    // Neither the success path nor the too-long failure leaves a database transaction open.
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(DoData, DataPathNamesByKindAndLocation) {
    write([&](db_db_h_t dbh) { return vobtest::make_whole_copy_element(vobh_, dbh, element_); });
    const tbs_dbid_t shared = derived_object(true);
    char buffer[1024] = "";
    // The name from do_get_data is relative to the pool: the "d\\ddft" prefix, then the container
    // name.
    ASSERT_EQ(do_get_data(vobh_, shared, 1, sizeof buffer, buffer), TBS_ST_OK);
    EXPECT_STREQ(buffer, "d\\ddft\\7\\hello.o");
    char pool[1024] = "";
    // The full pool path, joined to the container name, must equal what obj_get_data_pname gives,
    // so both calls agree on where the data lies.
    ASSERT_EQ(map_get_pool_pname(vobh_, 2, "ddft", 0, sizeof pool, pool), TBS_ST_OK);
    char expected[1024] = "";
    ASSERT_EQ(utl_concat_pname(pool, "7\\hello.o", sizeof expected, expected), TBS_ST_OK);
    ASSERT_EQ(obj_get_data_pname(vobh_, shared, nullptr, 0, 0, sizeof buffer, buffer), TBS_ST_OK);
    EXPECT_STREQ(buffer, expected);

    // Without a container or a pool the object's data is not in the VOB, so the answer is
    // NOT_FOUND rather than a path.
    EXPECT_EQ(do_get_data(vobh_, derived_object(false), 1, sizeof buffer, buffer), TBS_ST_NOT_FOUND)
        << "data still in a view";

    // A derived-object version has no container until one is attached to it, so the first lookup
    // fails.
    const tbs_dbid_t do_version = add_version(main_, 2, VOB_MTYPE_DO_VERSION);
    EXPECT_EQ(do_get_data(vobh_, do_version, 1, sizeof buffer, buffer), TBS_ST_NOT_FOUND) << "no container";
    tbs_dbid_t container = 0;
    write([&](db_db_h_t dbh) { return db_container_create(dbh, "b\\hello.c.2", &container); });
    write([&](db_db_h_t dbh) { return db_ver_set_container(dbh, do_version, container); });
    ASSERT_EQ(do_get_data(vobh_, do_version, 1, sizeof buffer, buffer), TBS_ST_OK);
    // Once the container is set, the path is in the "s\\sdft" pool instead of the derived one.
    EXPECT_STREQ(buffer, "s\\sdft\\b\\hello.c.2") << "the version's data path name";

    hvtest::Messages messages;
    // An element is not a kind do_get_data handles: FAILED, with the type named in the error text.
    EXPECT_EQ(do_get_data(vobh_, element_, 1, sizeof buffer, buffer), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("not supported for object of type"), std::string::npos) << messages.err;
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

}  // namespace
