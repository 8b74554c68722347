// The version-tree VOB of the derived-object tests: derived objects cataloged in directory
// elements, unshared or shared with a real container in the derived pool, and their oids.
#ifndef VOBSTORLIB_TESTS_DO_DO_FIXTURE_H
#define VOBSTORLIB_TESTS_DO_DO_FIXTURE_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "dbwirelib/db_derived_procs.h"
#include "dbwirelib/db_directory_procs.h"
#include "do/cataloged_do.h"
#include "ver/version_tree.h"
#include "vobstorlib/do.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/pool.h"

namespace vobtest {

// The fixture gives tests helpers to make oids and uuids, to build a shared derived object whose
// data is a real file in the derived pool, and to check that an object still exists.
class DoTest : public VersionTree {
protected:
    // The index passed to map_get_wk_obj to find the pool that shared objects are moved into.
    static constexpr int kWkDerivedPool = 15;

    using Names = std::vector<std::pair<tbs_dbid_t, std::string>>;

    tbs_oid_t oid_of(tbs_dbid_t object) {
        tbs_oid_t oid{};
        EXPECT_EQ(map_obj_get_oid(vobh_, object, &oid), TBS_ST_OK);
        return oid;
    }
    static tbs_uuid_t new_uuid() {
        tbs_uuid_t uuid{};
        tbs_uuid_gen(&uuid);
        return uuid;
    }
    // A fresh oid is derived from a freshly generated uuid, so no two calls share one.
    static tbs_oid_t new_oid() {
        const tbs_uuid_t uuid = new_uuid();
        tbs_oid_t oid{};
        tbs_uuid_to_oid(&uuid, &oid);
        return oid;
    }
    // The size of 5 matches the five bytes "12345" that shared_do writes, and owner and group come
    // from this process's uid and gid.
    static tbs_fstat_db_t own_fstat() {
        tbs_fstat_db_t fstat{};
        fstat.type = TBS_FTYPE_FILE;
        fstat.mode = 0644;
        fstat.size = 5;
        fstat.mtime.tv_sec = 0x6543210f;
        fstat.owner = user_sid(getuid());
        fstat.group = group_sid(getgid());
        return fstat;
    }
    tbs_dbid_t derived_pool() {
        tbs_dbid_t pool = 0;
        EXPECT_EQ(map_get_wk_obj(vobh_, kWkDerivedPool, &pool), TBS_ST_OK);
        return pool;
    }
    // A shared derived object whose data ("12345") is a permanent container of the derived
    // pool; the container's file into *file.
    tbs_dbid_t shared_do(const Names &names, std::string *file) {
        // Steps, in order: catalog the object, create a temporary container in the pool keyed by
        // its oid, write its file, make it permanent, then record the container and move the
        // object there.
        const tbs_dbid_t object = cataloged_do(vobh_, names);
        const tbs_oid_t oid = oid_of(object);
        const tbs_fstat_db_t fstat = own_fstat();
        const tbs_dbid_t pool = derived_pool();
        char tmp[POOL_PNAME_SIZE] = "";
        char permanent[POOL_PNAME_SIZE] = "";
        EXPECT_EQ(pool_create_tmp_derived_container(vobh_, pool, &oid, &fstat, sizeof tmp, tmp), TBS_ST_OK);
        // The data must be on disk before the container is made permanent, which takes the
        // temporary name; host() turns the pool-relative name into a local path.
        std::ofstream(pool_dir() + "/" + host(tmp), std::ios::binary) << "12345";
        EXPECT_EQ(pool_make_derived_container_permanent(vobh_, pool, &oid, tmp, sizeof permanent, permanent, nullptr,
                                                        nullptr),
                  TBS_ST_OK);
        tbs_dbid_t container = 0;
        // The container row uses the permanent name; db_do_move then attaches the object to that
        // container and pool.
        write([&](db_db_h_t dbh) { return db_container_create(dbh, permanent, &container); });
        write([&](db_db_h_t dbh) {
            return db_do_move(dbh, object, 1, container, pool);
        });
        *file = pool_dir() + "/" + host(permanent);
        return object;
    }
    // Whether the object is still in the VOB.
    bool exists(tbs_dbid_t object) {
        int found = 0;
        // obj_exists reports presence through found, and the call's status is checked separately.
        EXPECT_EQ(obj_exists(vobh_, object, &found), TBS_ST_OK);
        return found != 0;
    }

private:
    // Takes a copy and turns every backslash into a forward slash, so the names the VOB uses work
    // as local paths.
    static std::string host(std::string path) {
        for (char &c : path) {
            if (c == '\\') c = '/';
        }
        return path;
    }
    std::string pool_dir() {
        char path[POOL_PNAME_SIZE] = "";
        // The client form of the derived pool's path is used as the base for container files.
        EXPECT_EQ(pool_get_pname(vobh_, derived_pool(), POOL_PNAME_CLIENT, sizeof path, path), TBS_ST_OK);
        return host(path);
    }
};

}  // namespace vobtest

#endif
