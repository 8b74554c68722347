// The protection of objects: the mode rules (trimmed set masks, the set-ID rules, owner and
// group changes), the modmaster bit of label types, derived objects, the event comment, and
// what a replica applies and logs by its preserve mode.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dbwirelib/db_derived_procs.h"
#include "dbwirelib/db_directory_procs.h"
#include "dbwirelib/db_label_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "hvtest/messages.h"
#include "kssvclib/credutl.h"
#include "obj/replicated_version_fixture.h"
#include "ver/version_tree.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/vob_obj_w.h"

namespace {

constexpr uint32_t kModmasterFlag = 0x2000000;
// Passed as a clear or set mask to mean the mode is not changed through that mask.
constexpr int kNoChange = -1;

vob_event_info_t test_event(const char *comment = "") {
    vob_event_info_t event{};
    event.area = STG_AREA_HEAP;
    // The fixed time comes back as the element's ctime in the chown test, which shows the event
    // time is the one stored.
    event.time.tv_sec = 1'800'000'000;
    event.login_name = const_cast<char *>("ann");
    event.full_name = const_cast<char *>("Ann");
    event.group_name = const_cast<char *>("dev");
    event.host_name = const_cast<char *>("hvhost1");
    event.comment = const_cast<char *>(comment);
    return event;
}

// Test fixture over a version tree with an extra directory element, a source container for
// \main\1, and both label types mastered by the local replica.
class ObjProtect : public vobtest::VersionTree {
protected:
    void SetUp() override {
        VersionTree::SetUp();
        dir_ = create(VOB_MTYPE_DIR_ELEM, "dir");
        tbs_fstat_db_t dir_fstat = element_fstat_;
        dir_fstat.type = TBS_FTYPE_DIR;
        dir_fstat.mode = 0750;
        set_fstat(dir_, dir_fstat);
        // \main\1's source container, for the container phase of the element.
        const std::string sources = replica().stg + "/s/sdft/a";
        std::filesystem::create_directories(sources);
        std::ofstream(sources + "/hello.c.1") << "data";
        tbs_dbid_t local = 0;
        // rel1_ and rel2_ get the local replica as master before the modmaster tests change their
        // protection.
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
        for (const tbs_dbid_t type : {rel1_, rel2_}) {
            write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, type, local); });
        }
    }
    void TearDown() override {
        // Resets the privileged override so a test that set it does not pass it on to later tests.
        credutl_set_privileged_override(-1);
        VersionTree::TearDown();
    }
    tbs_fstat_db_t stored(tbs_dbid_t object, vob_vob_h_t vobh = nullptr) {
        tbs_fstat_db_t fstat{};
        EXPECT_EQ(obj_get_stored_fstat_db(vobh != nullptr ? vobh : vobh_, object, &fstat), TBS_ST_OK);
        return fstat;
    }
    // The mode and owner are written directly, then the status cache is flushed so the next
    // protect and read see the new values.
    void set_mode(tbs_dbid_t object, tbs_fmode_t mode, uid_t owner) {
        tbs_fstat_db_t fstat = stored(object);
        fstat.mode = mode;
        fstat.owner = user_sid(owner);
        set_fstat(object, fstat);
        map_fstat_cache_action(vobh_, MAP_CACHE_FLUSH);
    }
    // Every call uses the same names "ann" and "dev", the mode text "u+s" and a fresh event with
    // an empty comment; only owner, group, masks and modmaster vary.
    tbs_status_t protect(tbs_dbid_t object, const credutl_sid_t &owner, const credutl_sid_t &group, int clear_mask,
                         int set_mask, int modmaster = 0) {
        const vob_event_info_t event = test_event();
        return obj_protect(vobh_, object, "ann", "dev", "u+s", &owner, &group, clear_mask, set_mask, &event, modmaster,
                           nullptr, 1);
    }
    // Reads the comment of the object's metadata-change event, copies it, and only then frees the
    // event fields.
    std::string protect_comment(tbs_dbid_t object) {
        vob_event_info_t info{};
        tbs_dbid_t found = 0;
        EXPECT_EQ(obj_find_event(vobh_, object, VOB_EVKIND_MODIFY_MD, STG_AREA_HEAP, &found, &info), TBS_ST_OK);
        std::string comment = info.comment != nullptr ? info.comment : "";
        event_info_free(vobh_, &info);
        return comment;
    }

    tbs_dbid_t dir_ = 0;
};

// The set mask as the caller may apply it and the set-ID rules, on a file element (0640) and
// a directory element (0750).
TEST_F(ObjProtect, TheSetMaskIsTrimmedAndSetIdNeedsFilesAndExecute) {
    const credutl_sid_t me = user_sid(getuid());
    const credutl_sid_t same = CREDUTL_SID_DONTCARE;
    constexpr uid_t kOther = 4242;
    struct Case {
        const char *name;
        bool directory;
        tbs_fmode_t mode_before;
        uid_t owner_before;
        credutl_sid_t owner;
        int clear_mask;
        int set_mask;
        tbs_status_t status;
        tbs_fmode_t mode_after;
        const char *message;
    };
    const uid_t uid = getuid();
    const Case cases[] = {
        {"owner change clears both set-ID bits", false, 06750, uid, me, kNoChange, kNoChange, TBS_ST_OK, 0750, ""},
        {"non-owner's set-UID dropped silently", false, 0750, kOther, same, kNoChange, 0x800, TBS_ST_OK, 0750, ""},
        {"set-UID without owner execute", false, 0640, uid, same, kNoChange, 0x800, TBS_ST_FAILED, 0640,
         "Execute permission required for set-ID on execution.\n"},
        {"set-UID already set without execute", false, 04640, uid, same, kNoChange, 0x804, TBS_ST_OK, 0644,
         "Corresponding set-ID also disabled since set-ID requires execute permission.\n"},
        {"set-UID with owner execute", false, 0740, uid, same, kNoChange, 0x800, TBS_ST_OK, 04740, ""},
        {"owner's set-GID on a directory", true, 0750, uid, same, kNoChange, 0x400, TBS_ST_FAILED, 0750,
         "Set-ID supported for files only.\n"},
        {"non-owner's set-GID on a directory dropped", true, 0750, kOther, same, kNoChange, 0x400, TBS_ST_OK, 0750,
         ""},
        {"write bits ignored on a file", false, 0640, uid, same, kNoChange, 0022, TBS_ST_OK, 0640, ""},
        {"write bits applied on a directory", true, 0750, uid, same, kNoChange, 0022, TBS_ST_OK, 0772, ""},
        {"clear then set", false, 0640, uid, same, 0040, 0004, TBS_ST_OK, 0604, ""},
    };
    // Runs every case as privileged, so the result depends only on the mode rules.
    credutl_set_privileged_override(1);
    for (const Case &c : cases) {
        const tbs_dbid_t object = c.directory ? dir_ : element_;
        set_mode(object, c.mode_before, c.owner_before);
        hvtest::Messages messages;
        EXPECT_EQ(protect(object, c.owner, same, c.clear_mask, c.set_mask), c.status) << c.name;
        // The actual mode is printed in octal so a mismatch can be read against the case table.
        EXPECT_EQ(stored(object).mode, c.mode_after) << c.name << " " << std::oct << stored(object).mode;
        if (c.message[0] == '\0') {
            EXPECT_EQ(messages.err, "") << c.name;
        } else {
            EXPECT_NE(messages.err.find(c.message), std::string::npos) << c.name << ": " << messages.err;
        }
        // A failed case must still close its transaction.
        EXPECT_FALSE(map_db_trans_in_progress(vobh_)) << c.name;
    }
}

// Containers of an owner other than the VOB's owner stay readable by the group; the comment
// names each part that changed.
TEST_F(ObjProtect, AnotherOwnerGetsGroupReadAndTheCommentNamesTheChanges) {
    credutl_set_privileged_override(1);
    // Starting from 0600, the new owner would have no read access through the group, so 0040 is
    // added and the result is 0640.
    set_mode(element_, 0600, getuid());
    const credutl_sid_t other = user_sid(4242);
    const credutl_sid_t group = group_sid(getgid());
    hvtest::Messages messages;
    ASSERT_EQ(protect(element_, other, group, kNoChange, kNoChange), TBS_ST_OK);
    EXPECT_NE(messages.err.find("Adding group read rights so owner will have read access to data containers.\n"), std::string::npos) << messages.err;
    const tbs_fstat_db_t after = stored(element_);
    EXPECT_EQ(after.mode, 0640u);
    EXPECT_TRUE(credutl_sid_eq(&after.owner, &other));
    EXPECT_EQ(after.ctime.tv_sec, 1'800'000'000);
    // Only the owner changed, so the comment names the chown and no group change.
    EXPECT_EQ(protect_comment(element_), "CHOWN ann") << "the group did not change";
}

TEST_F(ObjProtect, ArgumentsAndKindsAreChecked) {
    const credutl_sid_t same = CREDUTL_SID_DONTCARE;
    {
        hvtest::Messages messages;
        // A null event is refused as an invalid argument before any check on the object.
        EXPECT_EQ(obj_protect(vobh_, element_, nullptr, nullptr, nullptr, &same, &same, 0, kNoChange, nullptr, 0,
                              nullptr, 1),
                  TBS_ST_INVALID_ARG)
            << "no event";
        // A version has no mode of its own, so protect refuses it by its object type.
        EXPECT_EQ(protect(v1_, same, same, 0, kNoChange), TBS_ST_FAILED) << "no mode on a version";
        EXPECT_NE(messages.err.find("not supported for object of type \"version\""), std::string::npos)
            << messages.err;
    }
    db_db_h_t token = nullptr;
    // While a read transaction is open, protect refuses to start its own; the transaction is ended
    // before the message is checked.
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
    hvtest::Messages messages;
    EXPECT_EQ(protect(element_, same, same, 0, kNoChange), TBS_ST_FAILED);
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    EXPECT_NE(messages.err.find("Can't perform operation \"obj_protect\" while transaction in progress"),
              std::string::npos)
        << messages.err;
}

// Modmaster needs it enabled for the VOB and is refused on a label type of a checkout
// before anything is written.
TEST_F(ObjProtect, ModmasterOfALabelType) {
    const credutl_sid_t same = CREDUTL_SID_DONTCARE;
    tbs_dbid_t vob_object = 0;
    // The object with well-known index 1 is the one whose flag enables modmaster for the VOB.
    ASSERT_EQ(map_get_wk_obj(vobh_, 1, &vob_object), TBS_ST_OK);
    {
        hvtest::Messages messages;
        // Asking for modmaster is refused until the VOB object carries kModmasterFlag.
        EXPECT_EQ(protect(rel1_, same, same, kNoChange, kNoChange, 1), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("Can't specify modmaster options until modmaster is enabled for VOB.\n"), std::string::npos) << messages.err;
    }
    ASSERT_EQ(obj_set_flag(vobh_, vob_object, kModmasterFlag, 1), TBS_ST_OK);
    // A modmaster value of 1 sets 0x40000000 in the stored mode and kModmasterFlag in the label
    // type's flags; 2 clears the mode bit again.
    ASSERT_EQ(protect(rel1_, same, same, kNoChange, kNoChange, 1), TBS_ST_OK);
    EXPECT_EQ(stored(rel1_).mode & 0x40000000u, 0x40000000u);
    vob_object_flags_t flags = 0;
    ASSERT_EQ(map_obj_get_flags(vobh_, rel1_, &flags), TBS_ST_OK);
    EXPECT_NE(flags & kModmasterFlag, 0u);
    ASSERT_EQ(protect(rel1_, same, same, kNoChange, kNoChange, 2), TBS_ST_OK);
    EXPECT_EQ(stored(rel1_).mode & 0x40000000u, 0u);

    // Applying rel2_ to the checked-out version is what makes the modmaster request below invalid.
    write([&](db_db_h_t dbh) { return db_label_apply(dbh, rel2_, checkedout_); });
    const tbs_fstat_db_t before = stored(rel2_);
    control().reset_calls();
    hvtest::Messages messages;
    EXPECT_EQ(protect(rel2_, same, same, kNoChange, kNoChange, 1), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Can't specify -modmaster for a label type attached to checked out versions.\n"), std::string::npos) << messages.err;
    // The refusal comes before any write: the mode is unchanged and no transaction is open.
    EXPECT_EQ(stored(rel2_).mode, before.mode);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(ObjProtect, AnUnsharedDerivedObjectIsRefused) {
    const tbs_dbid_t derived = create(VOB_MTYPE_DERIVED_OBJECT, "a.o");
    set_fstat(derived, element_fstat_);
    tbs_dbid_t pool = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, kWkSourcePool, &pool), TBS_ST_OK);
    // The derived object is tied to view_ with the sharing argument 0, which makes it unshared.
    write([&](db_db_h_t dbh) { return db_do_set_info(dbh, derived, nullptr, nullptr, 0, 0, view_, pool, 0); });
    const credutl_sid_t same = CREDUTL_SID_DONTCARE;
    hvtest::Messages messages;
    EXPECT_EQ(protect(derived, same, same, kNoChange, 0004), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Can't reprotect unshared derived object.\n"), std::string::npos) << messages.err;
    // The refused reprotect leaves the mode as set_fstat stored it.
    EXPECT_EQ(stored(derived).mode, element_fstat_.mode);
}

// The public call's identifier test: a second byte of 0 is refused with a message.
TEST_F(ObjProtect, AnInvalidIdentifierIsRefusedWithAMessage) {
    // A value-initialized identifier is used as the owner, so the public call's check on the
    // identifier fails first.
    credutl_sid_t invalid{};
    const credutl_sid_t same = CREDUTL_SID_DONTCARE;
    const vob_event_info_t event = test_event();
    hvtest::Messages messages;
    EXPECT_EQ(vob_obj_protect_sid(vobh_, element_, nullptr, nullptr, nullptr, &invalid, &same, kNoChange, kNoChange,
                                  nullptr, &event),
              TBS_ST_FAILED);
    // The error names the internal function that refused it, and the mode stays unchanged.
    EXPECT_NE(messages.err.find("vob_obj_protect_sid_flags_int"), std::string::npos) << messages.err;
    EXPECT_EQ(stored(element_).mode, element_fstat_.mode);
}

// --- Replicas ---

// A directory element "d" under one oid in the original and the second replica; the original
// logs, the second replays.
class ObjProtectReplicated : public vobtest::ReplicatedVersion {
protected:
    // Preserve-mode flag words written to the local replica object: everything preserved, or
    // permissions only.
    static constexpr uint32_t kPreservesAll = 0x100;
    static constexpr uint32_t kPreservesPerms = 0x10000;

    void SetUp() override {
        ReplicatedVersion::SetUp();
        tbs_uuid_t uuid{};
        // One freshly generated oid is shared by "d" in both replicas, so an entry from the
        // original names the same object at the second replica.
        tbs_uuid_gen(&uuid);
        tbs_uuid_to_oid(&uuid, &dir_oid_);
        fstat_.type = TBS_FTYPE_DIR;
        fstat_.mode = 0750;
        credutl_uid_to_sid(getuid(), &fstat_.owner);
        credutl_gid_to_sid(getgid(), &fstat_.group);
        for (std::size_t i = 0; i < 2; ++i) {
            ASSERT_NO_FATAL_FAILURE(in_database(replica(i), [&](db_db_h_t dbh) {
                db_dbid_t made = 0;
                db_dbid_t original = 0;
                ASSERT_EQ(db_obj_create(dbh, &dir_oid_, VOB_MTYPE_DIR_ELEM, "d", 0, 0, nullptr, &made), DB_OK);
                // In both replicas "d" is mastered by the original replica, matching an entry that
                // comes from the original.
                ASSERT_EQ(db_obj_oid_to_dbid(dbh, &replica(0).replica_oid, &original), DB_OK);
                ASSERT_EQ(db_obj_set_master(dbh, made, original), DB_OK);
                ASSERT_EQ(db_obj_set_fstat_db(dbh, made, &fstat_), DB_OK);
                (i == 0 ? original_dir_ : second_dir_) = made;
            }));
        }
    }
    // Writes the preserve flags on the replica's local replica object, then flushes the
    // preserve-mode cache so the next replay or write uses the new flags.
    void set_preserve(std::size_t index, vob_vob_h_t vobh, uint32_t flags) {
        tbs_dbid_t local = 0;
        ASSERT_EQ(map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
        ASSERT_NO_FATAL_FAILURE(in_database(replica(index), [&](db_db_h_t dbh) {
            ASSERT_EQ(db_obj_set_info(dbh, local, flags), DB_OK);
        }));
        ASSERT_EQ(map_fk_preserve_mode_cache_action(vobh, MAP_CACHE_FLUSH), TBS_ST_OK);
    }
    tbs_fstat_db_t stored_at(vob_vob_h_t vobh, tbs_dbid_t object) {
        // Flushes the status cache first so the read reflects what the replay or write actually
        // stored.
        map_fstat_cache_action(vobh, MAP_CACHE_FLUSH);
        tbs_fstat_db_t fstat{};
        EXPECT_EQ(obj_get_stored_fstat_db(vobh, object, &fstat), TBS_ST_OK);
        return fstat;
    }
    // A received protect entry (149, or 54 with the older file status) from the original
    // replica carrying fstat for the directory.
    oplogtest::ReceivedEntry protect_entry(const tbs_fstat_db_t &fstat, vob_oplog_id_t id,
                                           vob_oplog_op_t op = VOB_OPLOG_OP_PROTECT) {
        // The entry carries the status both as stored and as converted by tbs_fstat_cvt_from_db,
        // so either form can be applied when it is replayed.
        vob_oplog_data_t body{};
        body.op = op;
        body.body.protect.obj_oid = dir_oid_;
        body.body.protect.obj_fstat_db = fstat;
        tbs_fstat_cvt_from_db(&fstat, 0, &body.body.protect.obj_fstat);
        char *bytes = nullptr;
        u_int length = 0;
        XDR *stream = nullptr;
        EXPECT_EQ(oplog_encode_data(&body, &bytes, &length, &stream), TBS_ST_OK);
        oplogtest::ReceivedEntry sent;
        sent.op = op;
        sent.replica_oid = replica(0).replica_oid;
        sent.oplog_id = id;
        // The encoded bytes are copied into the entry before oplog_encode_free releases the stream
        // that owns them.
        sent.body.assign(bytes, length);
        oplog_encode_free(&stream);
        return sent;
    }
    std::vector<oplogtest::ReceivedEntry> log_of(std::size_t index) {
        std::vector<oplogtest::ReceivedEntry> entries;
        oplogtest::read_log(host_, replica(index), &entries);
        return entries;
    }

    tbs_oid_t dir_oid_{};
    tbs_fstat_db_t fstat_{};
    tbs_dbid_t original_dir_ = 0;
    tbs_dbid_t second_dir_ = 0;
};

// A received entry applies by the second replica's preserve mode and is kept in its log in
// every case.
TEST_F(ObjProtectReplicated, AReceivedEntryAppliesByThePreserveMode) {
    tbs_fstat_db_t sent = fstat_;
    // Owner 4242 differs from the directory's owner, so the owner comparison shows whether
    // identities were taken.
    sent.mode = 04705;  // set-UID, rwx for the owner, r-x for others
    credutl_uid_to_sid(4242, &sent.owner);
    credutl_gid_to_sid(getgid(), &sent.group);  // a group of the VOB's list
    struct Case {
        const char *name;
        uint32_t flags;
        tbs_fmode_t mode_before;
        tbs_fmode_t mode_after;
        bool identities_taken;
        vob_oplog_op_t op = VOB_OPLOG_OP_PROTECT;
    };
    const Case cases[] = {
        {"identities and permissions preserved", kPreservesAll, 0750, 04705, true},
        {"non-preserving: nothing", 0, 0750, 0750, false},
        {"permissions only: rwx bits, identities kept", kPreservesPerms, 0750, 0705, false},
        {"permissions only, no rwx change: skipped", kPreservesPerms, 02705, 02705, false},
        {"the older entry, preserved", kPreservesAll, 0750, 04705, true, VOB_OPLOG_OP_PROTECT_V3},
    };
    vob_oplog_id_t id = 0;
    for (const Case &c : cases) {
        ASSERT_NO_FATAL_FAILURE(set_preserve(1, second_, c.flags));
        tbs_fstat_db_t before = fstat_;
        // Each case resets the directory to its own starting mode, because the replay in the
        // previous case changed it.
        before.mode = c.mode_before;
        ASSERT_NO_FATAL_FAILURE(in_database(replica(1), [&](db_db_h_t dbh) {
            ASSERT_EQ(db_obj_set_fstat_db(dbh, second_dir_, &before), DB_OK);
        }));
        // Ids count up from 1, so after case n the second replica's log must hold n entries,
        // whether or not the entry was applied.
        oplogtest::ReceivedEntry entry = protect_entry(sent, ++id, c.op);
        ASSERT_NO_FATAL_FAILURE(replay_at_second(entry));
        EXPECT_EQ(vob_oplog_replay_entry(second_, const_cast<vob_oplog_entry_t *>(entry.entry()), nullptr, nullptr),
                  TBS_ST_OK)
            << c.name;
        ASSERT_NO_FATAL_FAILURE(end_replay());
        const tbs_fstat_db_t after = stored_at(second_, second_dir_);
        EXPECT_EQ(after.mode, c.mode_after) << c.name << " " << std::oct << after.mode;
        EXPECT_EQ(credutl_sid_eq(&after.owner, &sent.owner) != 0, c.identities_taken) << c.name;
        EXPECT_EQ(log_of(1).size(), id) << c.name << ": every received entry is kept";
    }
}

// A local change is logged as far as the replica preserves: all of it, nothing, or only a
// changed rwx part with the identities left out.
TEST_F(ObjProtectReplicated, ALocalChangeIsLoggedByThePreserveMode) {
    credutl_set_privileged_override(1);
    struct Case {
        const char *name;
        uint32_t flags;
        int clear_mask;
        int set_mask;
        bool logged;
        tbs_fmode_t logged_mode;
    };
    const Case cases[] = {
        {"preserving: logged", kPreservesAll, 0007, kNoChange, true, 0750},
        {"non-preserving: not logged", 0, 0070, kNoChange, false, 0},
        {"permissions: the rwx bits only", kPreservesPerms, kNoChange, 0007, true, 0707},
        {"permissions, no rwx change: not logged", kPreservesPerms, kNoChange, 0007, false, 0},
    };
    std::size_t expected_entries = 0;
    const credutl_sid_t same = CREDUTL_SID_DONTCARE;
    const vob_event_info_t event = test_event();
    for (const Case &c : cases) {
        ASSERT_NO_FATAL_FAILURE(set_preserve(0, original_, c.flags));
        // The last argument 0, unlike the 1 in protect(), is used for every write at the original
        // replica here.
        EXPECT_EQ(obj_protect(original_, original_dir_, nullptr, nullptr, "o-rwx", &same, &same, c.clear_mask,
                              c.set_mask, &event, 0, nullptr, 0),
                  TBS_ST_OK)
            << c.name;
        const std::vector<oplogtest::ReceivedEntry> entries = log();
        expected_entries += c.logged ? 1 : 0;
        ASSERT_EQ(entries.size(), expected_entries) << c.name;
        if (!c.logged) continue;
        vob_oplog_data_t body{};
        vob_oplog_data_t *decoded = nullptr;
        ASSERT_EQ(oplog_decode_data(entries.back().body.data(), static_cast<u_int>(entries.back().body.size()), &body,
                                    &decoded),
                  TBS_ST_OK);
        EXPECT_EQ(body.op, VOB_OPLOG_OP_PROTECT);
        EXPECT_EQ(body.body.protect.obj_fstat_db.mode, c.logged_mode) << c.name;
        // Only in the permissions-only case does the logged group carry the marker checked here
        // instead of the real group.
        EXPECT_EQ(body.body.protect.obj_fstat_db.group.bytes[1] == 1, c.flags == kPreservesPerms)
            << c.name << ": identities left out";
        oplog_decode_free(&decoded);
    }
}

TEST_F(ObjProtectReplicated, ADerivedObjectIsNeverLogged) {
    credutl_set_privileged_override(1);
    tbs_dbid_t derived = 0;
    tbs_dbid_t pool = 0;
    tbs_dbid_t container = 0;
    ASSERT_NO_FATAL_FAILURE(in_database(replica(0), [&](db_db_h_t dbh) {
        ASSERT_EQ(db_obj_create(dbh, nullptr, VOB_MTYPE_DERIVED_OBJECT, "a.o", 0, 0, nullptr, &derived), DB_OK);
        ASSERT_EQ(db_obj_set_fstat_db(dbh, derived, &fstat_), DB_OK);
        ASSERT_EQ(db_get_wk_obj(dbh, 14, &pool), DB_OK);
        ASSERT_EQ(db_container_create(dbh, "x\\a.o", &container), DB_OK);
        // Unlike the unshared object above, this derived object is given a container and the
        // sharing argument 1.
        ASSERT_EQ(db_do_set_info(dbh, derived, nullptr, nullptr, 0, 1, container, pool, 0), DB_OK);
    }));
    const credutl_sid_t same = CREDUTL_SID_DONTCARE;
    const vob_event_info_t event = test_event();
    hvtest::Messages messages;
    // The status is not checked; the test checks only the stored mode and that the log stays
    // empty.
    obj_protect(original_, derived, nullptr, nullptr, nullptr, &same, &same, 0007, kNoChange, &event, 0, nullptr, 0);
    EXPECT_EQ(stored_at(original_, derived).mode, 0750u) << "stored before the container phase";
    // The derived object's change is not logged, although the original replica is the one that
    // writes the log.
    EXPECT_TRUE(log().empty());
}

}  // namespace
