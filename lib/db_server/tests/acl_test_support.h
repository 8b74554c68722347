// Shared pieces of the access-control and identity-mapping tests: identities, ACLs, the
// identity rules of the test host, and a session inside a write transaction.
#ifndef DBWIRELIB_TESTS_ACL_TEST_SUPPORT_H
#define DBWIRELIB_TESTS_ACL_TEST_SUPPORT_H

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "credmaplib/credmap.h"
#include "db_test_support.h"
#include "dbwirelib/db_credmap.h"
#include "dbwirelib/db_procs.h"
#include "hvtest/sid_acl.h"

namespace acltest {

using dbtest::kHost;

// Local user 1000 and every group have a form of their own on the test host; local user
// 2000 has none, and neither has the remote S-1-5-21-9-5.
constexpr const char *kLocalUser = "S-1-22-1-1000";
constexpr const char *kRemoteUser = "S-1-5-21-7-1-1000";
constexpr const char *kLocalGroup = "S-1-22-2-100";
constexpr const char *kRemoteGroup = "S-1-5-21-7-2-100";
constexpr const char *kUnmappedLocalUser = "S-1-22-1-2000";
constexpr const char *kUnmappedRemoteUser = "S-1-5-21-9-5";

inline std::string rules() {
    return std::string(kHost) + " S-1-22-1-1000 S-1-5-21-7-1-1000\n" + kHost + " S-1-22-2 S-1-5-21-7-2\n";
}

inline credutl_sid_t sid(const std::string &text) {
    credutl_sid_t value{};
    EXPECT_EQ(credutl_str_to_sid(text.c_str(), &value), TBS_ST_OK) << text;
    return value;
}

inline std::string text_of(const credutl_sid_t &value) {
    char text[CREDUTL_SID_STR_SIZE];
    return credutl_sid_to_str(&value, text, sizeof text) == TBS_ST_OK ? text : "<bad>";
}

inline credutl_sid_credentials_t sid_caller(const char *user = kLocalUser) {
    credutl_sid_credentials_t caller{};
    caller.user = sid(user);
    caller.group = sid(kLocalGroup);
    return caller;
}

// Whole credentials that own their group array.
struct WholeCaller {
    explicit WholeCaller(const char *user = kLocalUser) {
        const credutl_sid_credentials_t flat = sid_caller(user);
        EXPECT_EQ(credutl_sid_credentials_to_whole(&flat, &credentials), TBS_ST_OK);
    }
    ~WholeCaller() { credutl_free_whole_credentials(&credentials); }
    WholeCaller(const WholeCaller &) = delete;
    WholeCaller &operator=(const WholeCaller &) = delete;
    credutl_whole_credentials_t credentials{};
};

inline tbs_sid_acl_id_t user_id(const char *sid_text) {
    tbs_sid_acl_id_t id{};
    id.kind = TBS_SID_ACL_KIND_USER;
    id.sid = sid(sid_text);
    return id;
}

inline tbs_sid_acl_id_t group_id(const char *sid_text) {
    tbs_sid_acl_id_t id = user_id(sid_text);
    id.kind = TBS_SID_ACL_KIND_GROUP;
    return id;
}

inline tbs_sid_acl_id_t role_id(const char *role) {
    tbs_sid_acl_id_t id{};
    id.kind = TBS_SID_ACL_KIND_ROLE;
    id.name = const_cast<char *>(role);
    return id;
}

using hvtest::Acl;

// A role map of (role, principal) bindings.
struct Rolemap {
    Rolemap(tbs_dbid_t policy, std::initializer_list<std::pair<const char *, tbs_sid_acl_id_t>> bindings) {
        std::vector<tbs_rolemap_binding_t> list;
        for (const auto &[role, principal] : bindings) {
            list.push_back({const_cast<char *>(role), principal});
        }
        EXPECT_EQ(tbs_rolemap_acl_set_bindings(&handle, static_cast<uint32_t>(list.size()), list.data()), TBS_ST_OK);
        handle->policy = policy;
    }
    ~Rolemap() { tbs_rolemap_acl_free(handle); }
    Rolemap(const Rolemap &) = delete;
    Rolemap &operator=(const Rolemap &) = delete;
    tbs_rolemap_acl_h_t handle = nullptr;
};

// A session of "hvhost1" in a write transaction, with the host's identity rules written,
// a policy and a role map of it. Nothing is committed: closing the session rolls back.
class AclStandinTest : public dbtest::DbStandinTest {
protected:
    void SetUp() override {
        DbStandinTest::SetUp();
        write_rules(rules());
        ASSERT_EQ(db_open_db(kHost, db_path_.c_str(), DB_INTENT_WRITE, 9, &dbh_), DB_OK);
        ASSERT_EQ(db_start_trans_get_info(dbh_, DB_INTENT_WRITE, DB_AREA_MAIN, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr),
                  DB_OK);
        policy_ = create(DB_MTYPE_POLICY, "policy");
        rolemap_ = create(DB_MTYPE_ROLEMAP, "rolemap");
        control().reset_calls();
    }

    void TearDown() override {
        credmap_test_reset();
        if (dbh_ != nullptr) {
            db_close_db(dbh_);
        }
        DbStandinTest::TearDown();
    }

    void write_rules(const std::string &text) {
        const std::string directory = standins().home() + "/config";
        std::filesystem::create_directories(directory);
        std::ofstream(directory + "/credmap", std::ios::trunc) << text;
    }

    db_dbid_t create(vob_mtype_t mtype, const char *name, db_dbid_t rolemap = 0) {
        db_dbid_t object = 0;
        EXPECT_EQ(db_obj_create_with_security(dbh_, nullptr, mtype, name, 0, 0, nullptr, rolemap, &object), DB_OK);
        return object;
    }

    // The policy gives role "reader" 0x3 and local user 1000 0x4 on elements; the role map
    // binds "reader" to the local group; element_ is governed by the role map.
    void govern_element() {
        Acl element_acl{{role_id("reader"), 0x3}, {user_id(kLocalUser), 0x4}};
        db_policy_acl_t entry{VOB_MTYPE_FILE_ELEM, element_acl.handle};
        const db_policy_info_t acls{&entry, 1};
        ASSERT_EQ(db_policy_set_info(dbh_, policy_, &acls, nullptr, nullptr), DB_OK);
        Rolemap bindings(policy_, {{"reader", group_id(kLocalGroup)}});
        const db_rolemap_info_t info{policy_, bindings.handle};
        ASSERT_EQ(db_rolemap_set_info(dbh_, rolemap_, &info, nullptr), DB_OK);
        element_ = create(VOB_MTYPE_FILE_ELEM, "element", rolemap_);
    }

    db_db_h_t dbh_ = nullptr;
    db_dbid_t policy_ = 0;
    db_dbid_t rolemap_ = 0;
    db_dbid_t element_ = 0;
};

}  // namespace acltest

#endif
