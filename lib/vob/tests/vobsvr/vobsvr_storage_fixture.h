// A VOB server with a source pool directory holding files, and the owner and ACL that the
// protection calls take.
#ifndef VOBSTORLIB_TESTS_VOBSVR_STORAGE_FIXTURE_H
#define VOBSTORLIB_TESTS_VOBSVR_STORAGE_FIXTURE_H

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kssvclib/credutl.h"
#include "tbssvclib/tbs_acl.h"
#include "vob_standin_test.h"
#include "vobstorlib/vobsvr.h"

namespace vobtest {

class VobServerStorage : public VobStandinTest {
protected:
    /* The files made at set-up, each holding its name with mode 0644. */
    virtual std::vector<std::string> files() const { return {"a", "b"}; }

    void SetUp() override {
        VobStandinTest::SetUp();
        std::filesystem::create_directories(dir());
        for (const std::string &leaf : files()) {
            std::ofstream(dir() + leaf) << leaf;
            std::filesystem::permissions(dir() + leaf, std::filesystem::perms(0644));
        }
        owner_.user = CREDUTL_SID_DONTCARE;
        owner_.group = CREDUTL_SID_DONTCARE;
        ASSERT_EQ(tbs_sid_acl_create(&acl_.acl), TBS_ST_OK);
        acl_.kind = VOB_MTYPE_FILE_ELEM;
        acl_.rights = 0x4000;
    }
    void TearDown() override {
        tbs_sid_acl_free(acl_.acl);
        VobStandinTest::TearDown();
    }

    /* The pool directory's path on disk, and a file's pathname as the server takes it. */
    std::string dir() const { return replica().stg + "/s/sdft/1/"; }
    static std::string rel(const char *leaf) { return std::string("s\\sdft\\1\\") + leaf; }
    tbs_status_t open(int use_tcp, vobsvr_handle_t **handle) {
        return vobsvr_get_handle(host_.c_str(), replica().stg.c_str(), &replica().uuid, use_tcp, handle);
    }
    /* The permission bits of a file of the directory; 0 when it is missing. */
    unsigned mode_of(const char *leaf) const {
        struct stat status {};
        if (stat((dir() + leaf).c_str(), &status) != 0) return 0;
        return status.st_mode & 07777;
    }

    credutl_sid_credentials_t owner_{};
    vob_eacl_obj_mappable_t acl_{};
};

}  // namespace vobtest

#endif
