// Trigger programs for the trigger tests: copies of the recording stand-in program under names
// of their own, what each copy was started with, and trigger types that run them.
#ifndef VOBSTORLIB_TESTS_TRIG_TRIG_RECORDER_H
#define VOBSTORLIB_TESTS_TRIG_TRIG_RECORDER_H

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_policy_procs.h"
#include "tbssvclib/tbs_acl.h"
#include "vobstorlib/map_obj.h"

#include "trig/trigger_type.h"

namespace trigtest {

// What a recorder copy was started with.
struct Recording {
    bool ran = false;
    std::vector<std::string> argv;
    std::vector<std::string> env;

    std::optional<std::string> variable(const std::string &name) const {
        for (const std::string &entry : env) {
            if (entry.compare(0, name.size() + 1, name + "=") == 0) return entry.substr(name.size() + 1);
        }
        return std::nullopt;
    }
};

inline std::vector<std::string> split_nul(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> parts;
    for (std::string part; std::getline(in, part, '\0');) parts.push_back(part);
    return parts;
}

// Recorder copies in a folder of their own.
class Recorders {
public:
    void open(const std::string &folder) {
        bin_ = folder + "/";
        std::filesystem::create_directories(bin_);
    }
    // A copy of the recorder named name exiting with status; its path.
    std::string recorder(const std::string &name, int status = 0) const {
        const std::string target = bin_ + name;
        std::filesystem::copy_file(TOOL_RECORDER, target, std::filesystem::copy_options::overwrite_existing);
        chmod(target.c_str(), 0755);
        std::ofstream(target + ".status") << status;
        return target;
    }
    Recording recording(const std::string &name) const {
        Recording result;
        result.ran = std::filesystem::exists(bin_ + name + ".argv");
        result.argv = split_nul(bin_ + name + ".argv");
        result.env = split_nul(bin_ + name + ".env");
        return result;
    }
    // Forgets what the copy named name was started with.
    void forget(const std::string &name) const {
        std::filesystem::remove(bin_ + name + ".argv");
        std::filesystem::remove(bin_ + name + ".env");
    }

private:
    std::string bin_;
};

// Lets everyone read the policies and role maps of vobh (the default policy's ACLs for them,
// through the default role map), so that setups can name them.
template <class Write>
void readable_policies(Write &&write, vob_vob_h_t vobh) {
    constexpr int kWkDefaultPolicy = 80;
    constexpr int kWkDefaultRolemap = 81;
    constexpr tbs_acl_permission_set_t kRead = 0x26000;
    tbs_dbid_t policy = 0;
    tbs_dbid_t rolemap = 0;
    ASSERT_EQ(map_get_wk_obj(vobh, kWkDefaultPolicy, &policy), TBS_ST_OK);
    ASSERT_EQ(map_get_wk_obj(vobh, kWkDefaultRolemap, &rolemap), TBS_ST_OK);
    tbs_sid_acl_h_t acl = nullptr;
    ASSERT_EQ(tbs_sid_acl_create(&acl), TBS_ST_OK);
    tbs_sid_acl_entry_t everyone{};
    everyone.id.kind = TBS_SID_ACL_KIND_EVERYONE;
    everyone.id.sid = CREDUTL_SID_NOBODY;
    everyone.mask = kRead;
    ASSERT_EQ(tbs_sid_acl_set_entry(acl, &everyone), TBS_ST_OK);
    db_policy_acl_t entries[] = {{VOB_MTYPE_POLICY, acl}, {VOB_MTYPE_ROLEMAP, acl}};
    const db_policy_info_t acls{entries, 2};
    tbs_rolemap_acl_h_t bindings = nullptr;
    ASSERT_EQ(tbs_rolemap_acl_set_bindings(&bindings, 0, nullptr), TBS_ST_OK);
    const db_rolemap_info_t info{policy, bindings};
    write([&](db_db_h_t dbh) { return db_policy_set_info(dbh, policy, &acls, nullptr, nullptr); });
    write([&](db_db_h_t dbh) { return db_rolemap_set_info(dbh, rolemap, &info, nullptr); });
    tbs_sid_acl_free(acl);
    tbs_rolemap_acl_free(bindings);
}

}  // namespace trigtest

#endif
