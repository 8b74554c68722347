// A test VOB on the stand-ins: the database and VOB-server stand-ins in a child process, a
// storage directory with its identity files and pools, its database (the VOB object with
// the storage's oid and the named predefined objects, the local replica among them, in their
// well-known slots), its registry entries and its VOB-server registration. VOB creation later
// replaces the insides of make_replica.
#ifndef VOBSTORLIB_TESTS_VOB_STANDIN_TEST_H
#define VOBSTORLIB_TESTS_VOB_STANDIN_TEST_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dbwirelib/db_admin_procs.h"
#include "dbwirelib/db_label_procs.h"
#include "dbwirelib/db_credmap.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_procdef_procs.h"
#include "dbwirelib/db_transaction_procs.h"
#include "dbwirelib/db_type_procs.h"
#include "dbwirelib/dbrpc.h"
#include "kssvclib/fileutl.h"
#include "standin/fixture.h"
#include "standin/local_host.h"
#include "tbssvclib/tbs_ids.h"
#include "vobseed/vob_seed.h"
#include "vobstorlib/map.h"
#include "vobstorlib/vobsvr.h"
#include "xdrlib/rgy.h"

namespace vobtest {

struct VobOptions {
    bool local = false;             // the short host name instead of the remote "hvhost1"
    bool replicated = false;        // a "replicated" attribute in the VOB object registry
    // A second replica "replica2" of the same VOB; each replica's database also holds the
    // other replicas' objects under their own oids, as replicas of one family do.
    bool two_replicas = false;
    bool tag = true;                // tag registry entries ("/vobs/test", "/vobs/test2")
    bool replica_uuid_file = true;  // a replica_uuid file in the storage
    bool pool_records = false;      // the predefined pools' information records (their kinds)
    bool type_records = false;      // the predefined element types' records and supertypes
    bool third_replica = false;     // with two_replicas: a third replica "replica3" ("/vobs/test3")
    // A second VOB "other" ("/vobs/other"), the last replica made, administrative VOB of the
    // test VOB through an AdminVOB hyperlink; it holds the global label type "GLOBAL_LABEL"
    // (flag 0x4000), whose local copy in the test VOB (flag 0x8000) a GlobalDefinition
    // hyperlink ties to it.
    bool other_vob = false;
    // A VOB "gone" ("/vobs/gone") in the registry, with a tag and a storage directory holding
    // its identity file, that no server serves: every open of it fails.
    bool unserved_vob = false;
    // The VOB type in the VOB object's flags: 0 ordinary, 1 process VOB (0x20000), 2 project
    // VOB (0x20000 and 0x100000).
    int vob_type = 0;
    // 6 to 9: the feature level each replica's database keeps for itself; 0 leaves the
    // stand-in's default (its db.feature_level switch).
    int feature_level = 0;
    // The bare DefaultPolicy and DefaultRolemap (well-known 80, 81); without them raising the
    // VOB to feature level 8 can create them.
    bool default_policy = true;
    // The predefined state types and states (well-known 37-40, 45 and 46-50); without them
    // the define-default writes can create them.
    bool predefined_states = true;
    // The predefined types of the kinds whose define-default writes exist (vobseed::Contents);
    // without them those writes can make them.
    bool predefined_types = true;
    // The root directory's main branch and its version 0.
    bool root_version = false;
    // With third_replica: "replica3" flagged deleted (0x400) in every replica's database.
    bool third_replica_deleted = false;
    // With two_replicas: the branch types named in sibling_mastered_brtypes, under one oid
    // each in every replica's database, mastered by "replica2".
    std::vector<std::string> sibling_mastered_brtypes;
    // The schema version of each replica's database (the stand-in knows 54 and 80).
    int schema_version = 80;
};

struct TestReplica {
    std::string name;
    tbs_uuid_t uuid{};
    std::string stg;  // storage pathname (the same on the server and here: one machine)
    std::string tag;
    tbs_oid_t replica_oid{};  // the oid of its replica object (its well-known object 21)
};

// Databases this test program has seeded, kept by what their contents depend on: a later
// VOB with the same key copies one instead of seeding its own through some 360 calls. The
// copies live in a directory of the program's own, removed when it ends.
class SeededDatabases {
public:
    struct Seeded {
        std::string dir;          // a copy of the storage's database directory
        tbs_oid_t replica_oid{};  // the replica object's oid in it
    };

    static SeededDatabases &instance() {
        static SeededDatabases databases;
        return databases;
    }

    const Seeded *find(const std::string &key) const {
        const auto found = seeded_.find(key);
        return found != seeded_.end() ? &found->second : nullptr;
    }

    // Copies db_dir, a database no session has open, under key; false when it cannot.
    bool keep(const std::string &key, const std::string &db_dir, const tbs_oid_t &replica_oid) {
        if (root_.empty()) {
            const char *tmp = std::getenv("TMPDIR");
            std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/hvseeded.XXXXXX";
            if (mkdtemp(pattern.data()) == nullptr) return false;
            root_ = pattern;
        }
        Seeded seeded{root_ + "/" + std::to_string(seeded_.size()), replica_oid};
        std::error_code error;
        std::filesystem::copy(db_dir, seeded.dir, std::filesystem::copy_options::recursive, error);
        if (error) return false;
        seeded_.emplace(key, seeded);
        return true;
    }

    SeededDatabases(const SeededDatabases &) = delete;
    SeededDatabases &operator=(const SeededDatabases &) = delete;

private:
    SeededDatabases() = default;
    ~SeededDatabases() {
        if (!root_.empty() && owner_ == getpid()) {
            std::error_code ignored;
            std::filesystem::remove_all(root_, ignored);
        }
    }

    std::string root_;
    const pid_t owner_ = getpid();  // a forked child leaves the copies to the program
    std::map<std::string, Seeded> seeded_;
};

class VobStandinTest : public standin::StandinTest {
protected:
    virtual VobOptions vob_options() const { return {}; }
    virtual std::map<std::string, std::string> switches() const { return {}; }

    standin::StandinOptions standin_options() const override {
        standin::StandinOptions options;
        options.programs = {"db", "vobsvr"};
        options.personality = switches();
        return options;
    }

    void SetUp() override {
        standin::StandinTest::SetUp();
        const VobOptions options = vob_options();
        host_ = options.local ? standin::short_host_name() : "hvhost1";
        // One connection to the database server for the whole set-up: each database opened
        // here shares it instead of connecting anew. Released at the end of this function, so
        // the test finds no connection of the set-up's own.
        const SetupConnection connection(host_);
        tbs_uuid_t family;
        tbs_uuid_gen(&family);
        tbs_uuid_to_oid(&family, &vob_oid_);
        ASSERT_NO_FATAL_FAILURE(make_replica("original", "/vobs/test", options, vob_oid_));
        if (options.two_replicas) {
            ASSERT_NO_FATAL_FAILURE(make_replica("replica2", "/vobs/test2", options, vob_oid_));
        }
        if (options.two_replicas && options.third_replica) {
            ASSERT_NO_FATAL_FAILURE(make_replica("replica3", "/vobs/test3", options, vob_oid_));
        }
        if (options.two_replicas) {
            ASSERT_NO_FATAL_FAILURE(share_replica_objects());
        }
        if (options.two_replicas) {
            ASSERT_NO_FATAL_FAILURE(mark_siblings(options));
        }
        if (options.other_vob) {
            tbs_uuid_t other;
            tbs_uuid_gen(&other);
            tbs_uuid_to_oid(&other, &other_vob_oid_);
            ASSERT_NO_FATAL_FAILURE(make_replica("other", "/vobs/other", options, other_vob_oid_));
            ASSERT_NO_FATAL_FAILURE(link_other_vob());
        }
        if (options.unserved_vob) {
            tbs_uuid_t gone;
            tbs_uuid_gen(&gone);
            tbs_uuid_to_oid(&gone, &unserved_vob_oid_);
            ASSERT_NO_FATAL_FAILURE(register_unserved(options));
        }
        control().reset_calls();
    }

    void TearDown() override {
        for (vob_vob_h_t &vobh : handles_) {
            if (vobh != nullptr) {
                map_unregister_vob(&vobh);
            }
        }
        standin::StandinTest::TearDown();
    }

    // Keeps a handle to unregister at the end.
    vob_vob_h_t &keep(vob_vob_h_t vobh = nullptr) { return handles_.emplace_back(vobh); }

    const TestReplica &replica(std::size_t index = 0) const { return replicas_.at(index); }

    // With other_vob: a kept handle of the administrative VOB "/vobs/other".
    vob_vob_h_t open_other_vob() {
        vob_vob_h_t &other = keep();
        EXPECT_EQ(map_vobtag_to_vobh("/vobs/other", 0, &other), TBS_ST_OK);
        return other;
    }

    std::uint32_t vobsvr_calls(u_int procedure) { return control().calls(VOBSVR_PROGRAM, procedure); }

    std::string host_;
    tbs_oid_t vob_oid_{};
    tbs_oid_t other_vob_oid_{};  // with other_vob
    tbs_oid_t unserved_vob_oid_{};  // with unserved_vob
    // With other_vob: "GLOBAL_LABEL" in the other VOB and its local copy in the test VOB.
    static constexpr const char *kGlobalLabel = "GLOBAL_LABEL";
    tbs_dbid_t global_lbtype_ = 0;
    tbs_dbid_t local_lbtype_ = 0;
    std::vector<TestReplica> replicas_;

private:
    class SetupConnection {
    public:
        explicit SetupConnection(const std::string &host) { (void)db_connect_db(host.c_str(), &connection_); }
        ~SetupConnection() { db_disconnect_db(connection_); }
        SetupConnection(const SetupConnection &) = delete;
        SetupConnection &operator=(const SetupConnection &) = delete;

    private:
        db_connection_t *connection_ = nullptr;
    };

    void make_replica(const std::string &name, const std::string &tag, const VobOptions &options,
                      const tbs_oid_t &vob_oid) {
        namespace fs = std::filesystem;
        TestReplica replica;
        replica.name = name;
        tbs_uuid_gen(&replica.uuid);
        replica.stg = standins().home() + "/vobs/" + name + ".vbs";
        replica.tag = tag;
        fs::create_directories(replica.stg);
        ASSERT_EQ(map_make_vob_oid_file(replica.stg.c_str(), &vob_oid), TBS_ST_OK);
        if (options.replica_uuid_file) {
            ASSERT_EQ(map_make_replica_uuid_file(replica.stg.c_str(), &replica.uuid), TBS_ST_OK);
        }
        ASSERT_TRUE(vobseed::make_pool_dirs(replica.stg, vob_oid, replica.uuid));

        const std::string db_path = replica.stg + "\\db";
        const std::string db_dir = replica.stg + "/db";
        const std::string key = seeding_key(name, options);
        const SeededDatabases::Seeded *seeded = SeededDatabases::instance().find(key);
        if (seeded != nullptr) {
            std::error_code error;
            std::filesystem::copy(seeded->dir, db_dir, std::filesystem::copy_options::recursive, error);
            ASSERT_FALSE(error) << error.message();
        } else {
            ASSERT_EQ(db_create_db_schema(host_.c_str(), db_path.c_str(), 1, options.schema_version), DB_OK);
        }
        db_db_h_t dbh = nullptr;
        ASSERT_EQ(db_open_db(host_.c_str(), db_path.c_str(), DB_INTENT_WRITE, 9, &dbh), DB_OK);
        db_dbid_t vob_object = 0;
        db_status_t status = db_set_intent(dbh, DB_INTENT_WRITE);
        if (status == DB_OK) status = db_start_trans_get_info(dbh, DB_INTENT_WRITE, DB_AREA_MAIN, nullptr, &vob_object,
                                                              nullptr, nullptr, nullptr, nullptr, nullptr);
        if (status == DB_OK) status = db_obj_set_oid(dbh, vob_object, &vob_oid);
        if (seeded != nullptr) {
            replica.replica_oid = seeded->replica_oid;
            if (status == DB_OK) status = db_end_trans(dbh);
            db_close_db(dbh);
            ASSERT_EQ(status, DB_OK);
            ASSERT_NO_FATAL_FAILURE(finish_replica(replica, options, vob_oid));
            return;
        }
        if (status == DB_OK && options.replicated) status = db_obj_set_info(dbh, vob_object, VOB_OBJ_FLAG_REPLICATED);
        if (status == DB_OK && options.feature_level != 0) {
            status = db_ob_raise_feature_level(dbh, static_cast<vob_feature_level_t>(options.feature_level));
        }
        vobseed::Contents contents;
        contents.vob_type = options.vob_type;
        contents.default_policy = options.default_policy;
        contents.predefined_states = options.predefined_states;
        contents.predefined_types = options.predefined_types;
        contents.pool_records = options.pool_records;
        contents.type_records = options.type_records;
        contents.root_version = options.root_version;
        std::map<std::string, db_dbid_t> created;
        if (status == DB_OK) status = vobseed::fill_database(dbh, vob_object, name, contents, &created);
        if (status == DB_OK) status = db_obj_get_oid(dbh, created[name], &replica.replica_oid);
        if (status == DB_OK) status = db_end_trans(dbh);
        db_close_db(dbh);
        ASSERT_EQ(status, DB_OK);
        SeededDatabases::instance().keep(key, db_dir, replica.replica_oid);  // else the next VOB seeds its own
        ASSERT_NO_FATAL_FAILURE(finish_replica(replica, options, vob_oid));
    }

    // What the seeding of a replica's database depends on besides the VOB's oid.
    std::string seeding_key(const std::string &name, const VobOptions &options) const {
        std::ostringstream key;
        key << name << ' ' << options.replicated << ' ' << options.vob_type << ' ' << options.feature_level << ' '
            << options.default_policy << options.predefined_states << options.predefined_types << options.pool_records << options.type_records << options.root_version << ' '
            << options.schema_version;
        for (const auto &entry : switches()) key << ' ' << entry.first << '=' << entry.second;
        return key.str();
    }

    void finish_replica(const TestReplica &replica, const VobOptions &options, const tbs_oid_t &vob_oid) {
        ASSERT_NO_FATAL_FAILURE(register_in_rgy(replica, options, vob_oid));
        control().register_server(VOBSVR_PROGRAM, replica.uuid, replica.stg, "vob_server");
        replicas_.push_back(replica);
    }

    // The registry's object entry of the replica and, with options.tag, its tag entry.
    void register_in_rgy(const TestReplica &replica, const VobOptions &options, const tbs_oid_t &vob_oid) {
        tbs_uuid_t family;
        tbs_oid_to_uuid(&vob_oid, &family);
        const char *attributes[] = {"replicated"};
        ASSERT_EQ(rgy_add_vob_object(nullptr, &replica.uuid, host_.c_str(), replica.stg.c_str(), &family,
                                     options.replicated ? 1 : 0, attributes),
                  TBS_ST_OK);
        if (options.tag) {
            rgy_entry_t entry = nullptr;
            ASSERT_EQ(rgy_create_entry(RGY_CLASS_VOB_TAG, &entry), TBS_ST_OK);
            rgy_setstring_in_entry(entry, RGY_ITEM_TAG, replica.tag.c_str());
            rgy_setstring_in_entry(entry, RGY_ITEM_HOST, host_.c_str());
            rgy_setstring_in_entry(entry, RGY_ITEM_GLOBAL_PATH, replica.stg.c_str());
            rgy_setuuid_in_entry(entry, RGY_ITEM_REPLICA_UUID, &replica.uuid);
            const tbs_status_t added = rgy_add_entry(entry, nullptr);
            rgy_delete_entry(entry);
            ASSERT_EQ(added, TBS_ST_OK);
        }
    }

    // The VOB "gone": a storage directory with its identity file, registry entries, and no
    // database or server registration.
    void register_unserved(const VobOptions &options) {
        TestReplica gone;
        gone.name = "gone";
        tbs_uuid_gen(&gone.uuid);
        gone.stg = standins().home() + "/vobs/gone.vbs";
        gone.tag = "/vobs/gone";
        std::filesystem::create_directories(gone.stg);
        ASSERT_EQ(map_make_vob_oid_file(gone.stg.c_str(), &unserved_vob_oid_), TBS_ST_OK);
        ASSERT_NO_FATAL_FAILURE(register_in_rgy(gone, options, unserved_vob_oid_));
    }

    // Every replica of the family holds the others' replica objects under their oids.
    void share_replica_objects() {
        for (const TestReplica &holder : replicas_) {
            ASSERT_NO_FATAL_FAILURE(in_database(holder, [&](db_db_h_t dbh) {
                for (const TestReplica &other : replicas_) {
                    if (&other == &holder) continue;
                    db_dbid_t dbid = 0;
                    tbs_oid_t oid = other.replica_oid;
                    ASSERT_EQ(db_obj_create(dbh, &oid, VOB_MTYPE_REPLICA, other.name.c_str(), 0, 0, nullptr, &dbid),
                              DB_OK);
                }
            }));
        }
    }

    // The deleted flag of replica3 and the branch types mastered by replica2, in every
    // replica's database.
    void mark_siblings(const VobOptions &options) {
        std::vector<tbs_oid_t> brtype_oids(options.sibling_mastered_brtypes.size());
        for (tbs_oid_t &oid : brtype_oids) {
            tbs_uuid_t uuid;
            tbs_uuid_gen(&uuid);
            tbs_uuid_to_oid(&uuid, &oid);
        }
        for (const TestReplica &holder : replicas_) {
            ASSERT_NO_FATAL_FAILURE(in_database(holder, [&](db_db_h_t dbh) {
                const auto dbid_of = [&](const TestReplica &replica) {
                    tbs_oid_t oid = replica.replica_oid;
                    db_dbid_t dbid = 0;
                    EXPECT_EQ(db_obj_oid_to_dbid(dbh, &oid, &dbid), DB_OK);
                    return dbid;
                };
                if (options.third_replica_deleted && replicas_.size() >= 3) {
                    ASSERT_EQ(db_obj_set_info(dbh, dbid_of(replicas_.at(2)), 0x400), DB_OK);
                }
                const db_dbid_t master = dbid_of(replicas_.at(1));
                for (std::size_t i = 0; i < brtype_oids.size(); ++i) {
                    db_dbid_t brtype = 0;
                    ASSERT_EQ(db_obj_create(dbh, &brtype_oids[i], VOB_MTYPE_BRANCH_TYPE,
                                            options.sibling_mastered_brtypes[i].c_str(), 0, 0, nullptr, &brtype),
                              DB_OK);
                    ASSERT_EQ(db_obj_set_master(dbh, brtype, master), DB_OK);
                }
            }));
        }
    }

protected:
    // Runs body in a write transaction on the replica's database.
    void in_database(const TestReplica &replica, const std::function<void(db_db_h_t)> &body) {
        db_db_h_t dbh = nullptr;
        const std::string db_path = replica.stg + "\\db";
        ASSERT_EQ(db_open_db(host_.c_str(), db_path.c_str(), DB_INTENT_WRITE, 9, &dbh), DB_OK);
        db_dbid_t vob_object = 0;
        db_status_t status = db_set_intent(dbh, DB_INTENT_WRITE);
        if (status == DB_OK) status = db_start_trans_get_info(dbh, DB_INTENT_WRITE, DB_AREA_MAIN, nullptr, &vob_object,
                                                              nullptr, nullptr, nullptr, nullptr, nullptr);
        if (status == DB_OK) body(dbh);
        if (status == DB_OK) status = db_end_trans(dbh);
        db_close_db(dbh);
        ASSERT_EQ(status, DB_OK);
    }

    // A hyperlink of the well-known type wk_index from (from_vob, from) to (to_vob, to): the
    // hyperlink and its arrow in the from side's database, the far arrow in the to side's.
    void hlink(int wk_index, const TestReplica &from_replica, const tbs_oid_t &from_vob, const tbs_oid_t &from,
               const TestReplica &to_replica, const tbs_oid_t &to_vob, const tbs_oid_t &to) {
        tbs_oid_t hlink_oid{};
        for (const TestReplica *side : {&from_replica, &to_replica}) {
            ASSERT_NO_FATAL_FAILURE(in_database(*side, [&](db_db_h_t dbh) {
                db_dbid_t hltype = 0;
                ASSERT_EQ(db_get_wk_obj(dbh, static_cast<ks_uint32_t>(wk_index), &hltype), DB_OK);
                if (side == &from_replica) {
                    db_dbid_t hlink = 0;
                    ASSERT_EQ(db_obj_create(dbh, nullptr, VOB_MTYPE_HLINK, nullptr, hltype, 0, nullptr, &hlink), DB_OK);
                    ASSERT_EQ(db_obj_get_oid(dbh, hlink, &hlink_oid), DB_OK);
                }
                db_dbid_t arrow = 0;
                ASSERT_EQ(db_arrow_create(dbh, hltype, &from_vob, &hlink_oid, &from_vob, &from, &to_vob, &to, &arrow),
                          DB_OK);
            }));
        }
    }

private:
    // The other VOB administers the test VOB and defines the global label type.
    void link_other_vob() {
        const TestReplica &test = replicas_.front();
        const TestReplica &other = replicas_.back();
        constexpr int kWkAdminVob = 35;
        constexpr int kWkGlobalDefinition = 24;
        ASSERT_NO_FATAL_FAILURE(hlink(kWkAdminVob, test, vob_oid_, vob_oid_, other, other_vob_oid_, other_vob_oid_));
        // A label type with the flag word, and its oid.
        const auto lbtype = [&](const TestReplica &replica, vob_object_flags_t flags, tbs_dbid_t *dbid,
                                tbs_oid_t *oid) {
            ASSERT_NO_FATAL_FAILURE(in_database(replica, [&](db_db_h_t dbh) {
                ASSERT_EQ(db_obj_create(dbh, nullptr, VOB_MTYPE_LABEL_TYPE, kGlobalLabel, 0, 0, nullptr, dbid), DB_OK);
                ASSERT_EQ(db_obj_set_info(dbh, *dbid, flags), DB_OK);
                ASSERT_EQ(db_obj_get_oid(dbh, *dbid, oid), DB_OK);
            }));
        };
        tbs_oid_t global_oid{};
        tbs_oid_t local_oid{};
        ASSERT_NO_FATAL_FAILURE(lbtype(other, 0x4000, &global_lbtype_, &global_oid));
        ASSERT_NO_FATAL_FAILURE(lbtype(test, 0x8000, &local_lbtype_, &local_oid));
        ASSERT_NO_FATAL_FAILURE(
            hlink(kWkGlobalDefinition, test, vob_oid_, local_oid, other, other_vob_oid_, global_oid));
    }

    std::deque<vob_vob_h_t> handles_;  // keep() hands out references that must stay valid
};

}  // namespace vobtest

#endif
