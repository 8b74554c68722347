// Roles and users of the process model: the uniqueness of login names and identities per
// domain, the changes of a user's entries, the lookups of the calling user, who may register
// whose identity, the writes replayed at a second replica, and the predefined roles and users
// of a new VOB.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_process_model_procs.h"
#include "dbwirelib/db_transaction_procs.h"
#include "hvtest/messages.h"
#include "kssvclib/credutl.h"
#include "live_write_test.h"
#include "oplog/received_entry.h"
#include "tbssvclib/tbs_platform.h"
#include "vobstorlib/domain.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/role.h"
#include "vobstorlib/user.h"

namespace {

using vobtest::error_output;

// Builds the exact text the library writes to the captured error stream for a warning, so tests
// can compare hvtest::Messages::err in full, as they do with error_output for errors.
std::string warning_output(const std::string &text) { return "vobstorlib_tests: Warning: " + text; }

// Helpers shared by the three fixtures below; every write passes the inherited event_, and every
// read of a user record goes through the inherited area_.
class UserBase : public vobtest::LiveWriteTest {
protected:
    // Creates a domain from a name and an identity string and returns its dbid; a failure is only
    // a non-fatal expectation naming the domain, and it leaves 0, so the test continues with a
    // zero dbid.
    tbs_dbid_t domain(vob_vob_h_t vobh, const char *name, const char *id) {
        tbs_dbid_t made = 0;
        EXPECT_EQ(domain_create(vobh, name, id, &event_, nullptr, &made), TBS_ST_OK) << name;
        return made;
    }
    // Wraps user_create so that tests can pass the entries as a braced list, whose data pointer
    // and size become the array and its count; the status is returned rather than asserted, so
    // tests can expect refusals.
    tbs_status_t make_user(vob_vob_h_t vobh, const char *name, std::vector<vob_user_domain_entry_t> entries,
                           const char *email = nullptr, const char *full_name = nullptr, tbs_dbid_t *made = nullptr) {
        tbs_dbid_t user = 0;
        const tbs_status_t status = user_create(vobh, name, full_name, email, entries.data(),
                                                static_cast<int>(entries.size()), &event_, nullptr, &user);
        // made receives whatever user_create left in the local, which starts at 0, so a refused
        // create is reported as 0.
        if (made != nullptr) *made = user;
        return status;
    }
    static vob_user_domain_entry_t entry(tbs_dbid_t domain, const char *login, const char *identity) {
        // The casts only let string literals and the me_ buffer fill the entry's char pointer
        // fields.
        return {domain, const_cast<char *>(login), const_cast<char *>(identity)};
    }
    // The user's entries as "domain:login:identity", and its e-mail address and full name.
    std::vector<std::string> entries_of(vob_vob_h_t vobh, tbs_dbid_t user, std::string *email = nullptr,
                                        std::string *full_name = nullptr) {
        vob_user_info_t info{};
        // A failed read is a non-fatal expectation, and the zeroed info then yields no entries and
        // empty strings.
        EXPECT_EQ(vob_user_get_info(vobh, user, area_, &info), TBS_ST_OK);
        std::vector<std::string> out;
        for (u_int i = 0; i < info.domain_count; ++i) {
            char name[64] = "";
            // The status is ignored, so a domain whose name cannot be read gives an entry that
            // starts with ":".
            map_obj_get_name(vobh, info.domains[i].domain, sizeof name, name);
            out.push_back(std::string(name) + ":" + info.domains[i].login_name + ":" + info.domains[i].identity);
        }
        // A null e-mail address or full name becomes "", so these checks cannot tell an absent
        // value from an empty one.
        if (email != nullptr) *email = info.email != nullptr ? info.email : "";
        if (full_name != nullptr) *full_name = info.full_name != nullptr ? info.full_name : "";
        return out;
    }
    // Tests treat the summed call counts of DB_PROGRAM procedures 334 and 367 as the number of
    // creations; they compare only the difference across a call, so calls made earlier do not
    // matter.
    std::uint32_t creations() { return control().calls(DB_PROGRAM, 334) + control().calls(DB_PROGRAM, 367); }
    // The records the predefined users get at VOB creation, which the seeded VOB lacks.
    void give_predefined_users_records(const vobtest::TestReplica &replica) {
        // Slots 41, 42, 59 and 60 hold the users that UserDefaults names AnyUser, NoUser,
        // EveryUser and SVMap; each gets an info record with the full name "Predefined" and no
        // entries. A failed ASSERT inside the lambda only leaves the lambda, so
        // ASSERT_NO_FATAL_FAILURE is needed to stop the caller.
        ASSERT_NO_FATAL_FAILURE(in_database(replica, [&](db_db_h_t dbh) {
            for (const ks_uint32_t slot : {41u, 42u, 59u, 60u}) {
                db_dbid_t user = 0;
                ASSERT_EQ(db_get_wk_obj(dbh, slot, &user), DB_OK);
                vob_user_info_t info{const_cast<char *>("Predefined"), nullptr, 0, nullptr};
                ASSERT_EQ(db_user_set_info(dbh, user, &info), DB_OK);
            }
        }));
    }
};

// A process VOB with the domains D, E and this host's, HERE.
class Users : public UserBase {
protected:
    // Type 1 is the process VOB of the class comment; TheCurrentUser switches to 2 for a while and
    // back.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.vob_type = 1;
        return options;
    }
    // The records are written into the database before the VOB is opened, so the handle sees them.
    // HERE takes credutl_get_domain's value as its identity, which lets the caller's own identity
    // in me_ be registered there.
    void SetUp() override {
        UserBase::SetUp();
        ASSERT_NO_FATAL_FAILURE(give_predefined_users_records(replica(0)));
        vobh_ = open("/vobs/test");
        d_ = domain(vobh_, "D", "D-id");
        e_ = domain(vobh_, "E", "E-id");
        here_ = domain(vobh_, "HERE", credutl_get_domain());
        // The entries built from me_ point into this member, so it stays valid for the whole test.
        ASSERT_EQ(tbs_get_my_user_identity(me_, sizeof me_), TBS_ST_OK);
    }
    vob_vob_h_t vobh_ = nullptr;
    tbs_dbid_t d_ = 0;
    tbs_dbid_t e_ = 0;
    tbs_dbid_t here_ = 0;
    char me_[128] = "";
};

TEST_F(Users, LoginNamesAndIdentitiesAreUniquePerDomain) {
    tbs_dbid_t u2 = 0;
    // u2 holds login bob and identity S-1-22-1-2001 in D; every case below is measured against it.
    ASSERT_EQ(make_user(vobh_, "u2", {entry(d_, "bob", "S-1-22-1-2001")}, "bob@example.com", "Bob", &u2), TBS_ST_OK);
    struct Case {
        const char *name;
        vob_user_domain_entry_t entry;
        const char *email;
        tbs_status_t status;
        std::string err;
    };
    // A clash of either the login or the identity within one domain is refused, and the message
    // names the holder. The same pair in E is accepted. An empty login with an e-mail address
    // already in use only warns, so u6 is still made.
    const Case cases[] = {
        {"u3", entry(d_, "bob", "S-1-22-1-2002"), nullptr, TBS_ST_FAILED,
         error_output("User \"u2\" already has login name \"bob\" in domain \"D\".\n")},
        {"u4", entry(d_, "robert", "S-1-22-1-2001"), nullptr, TBS_ST_FAILED,
         error_output("User \"u2\" already has identity \"S-1-22-1-2001\" in domain \"D\".\n")},
        {"u5", entry(e_, "bob", "S-1-22-1-2001"), nullptr, TBS_ST_OK, ""},
        {"u6", entry(d_, "", "S-1-22-1-2006"), "bob@example.com", TBS_ST_OK,
         warning_output("User \"u2\" also has email address \"bob@example.com\".\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t made_before = creations();
        // made starts at 7, so a refused create is seen to reset it to 0 and an accepted one to
        // give a nonzero dbid.
        tbs_dbid_t made = 7;
        hvtest::Messages messages;
        EXPECT_EQ(make_user(vobh_, c.name, {c.entry}, c.email, nullptr, &made), c.status);
        EXPECT_EQ(messages.err, c.err);
        // An accepted create must add exactly one creation, and a refused one none.
        EXPECT_EQ(creations() - made_before, c.status == TBS_ST_OK ? 1u : 0u);
        EXPECT_EQ(made != 0, c.status == TBS_ST_OK);
    }
    tbs_dbid_t found = 0;
    // After the loop u5 holds bob in E, so the lookup must find u5 and not u2.
    ASSERT_EQ(vob_user_lookup_login_name(vobh_, e_, "bob", &found), TBS_ST_OK);
    EXPECT_NE(found, u2);
    hvtest::Messages messages;
    // An unknown identity gives NOT_FOUND, clears found to 0, and reports itself on the error
    // stream.
    EXPECT_EQ(user_lookup_identity(vobh_, e_, "S-1-22-1-9999", 0, &found), TBS_ST_NOT_FOUND);
    EXPECT_EQ(found, 0u);
    EXPECT_NE(messages.err.find("User object with identity \"S-1-22-1-9999\" not found in VOB"), std::string::npos)
        << messages.err;
}

TEST_F(Users, UpdatesAddReplaceAndRemoveOneEntry) {
    tbs_dbid_t user = 0;
    ASSERT_EQ(make_user(vobh_, "u2", {entry(d_, "bob", "S-1-22-1-2001")}, "old@example.com", "Bob", &user),
              TBS_ST_OK);
    const vob_user_domain_entry_t in_d = entry(d_, "robert", "S-1-22-1-2002");
    const vob_user_domain_entry_t in_e = entry(e_, "rob", "S-1-22-1-2003");
    // The mask ADD_DOMAIN alone ignores the null full name and e-mail arguments and the zero
    // domain to remove. Since D already has an entry, the new one replaces it, so a user keeps at
    // most one entry per domain.
    ASSERT_EQ(vob_user_update(vobh_, user, USER_UPDATE_ADD_DOMAIN, nullptr, nullptr, &in_d, 0, nullptr, &event_),
              TBS_ST_OK);
    EXPECT_EQ(entries_of(vobh_, user), (std::vector<std::string>{"D:robert:S-1-22-1-2002"})) << "replaced in place";
    // Two bits at once: the entry in E is appended after D's, and the e-mail address is replaced,
    // while the full name is left alone.
    ASSERT_EQ(vob_user_update(vobh_, user, USER_UPDATE_ADD_DOMAIN | USER_UPDATE_EMAIL, nullptr, "new@example.com",
                              &in_e, 0, nullptr, &event_),
              TBS_ST_OK);
    std::string email;
    std::string full_name;
    EXPECT_EQ(entries_of(vobh_, user, &email, &full_name),
              (std::vector<std::string>{"D:robert:S-1-22-1-2002", "E:rob:S-1-22-1-2003"}));
    EXPECT_EQ(email, "new@example.com");
    EXPECT_EQ(full_name, "Bob") << "the full name is not in the mask";
    // Adding and removing E in one call leaves no entry for E, so the removal prevails over the
    // add.
    ASSERT_EQ(vob_user_update(vobh_, user, USER_UPDATE_ADD_DOMAIN | USER_UPDATE_RM_DOMAIN, nullptr, nullptr, &in_e,
                              e_, nullptr, &event_),
              TBS_ST_OK);
    EXPECT_EQ(entries_of(vobh_, user), (std::vector<std::string>{"D:robert:S-1-22-1-2002"}));
    {
        hvtest::Messages messages;
        // Removing a domain the user lacks fails the whole update: the full-name change under the
        // same mask is not applied either, as the check below shows.
        EXPECT_EQ(vob_user_update(vobh_, user, USER_UPDATE_RM_DOMAIN | USER_UPDATE_FULL_NAME, "Robert", nullptr,
                                  nullptr, e_, nullptr, &event_),
                  TBS_ST_FAILED);
        EXPECT_EQ(messages.err, error_output("No entry found for domain \"E\" in user object \"u2\".\n"));
    }
    EXPECT_EQ(entries_of(vobh_, user, &email, &full_name), (std::vector<std::string>{"D:robert:S-1-22-1-2002"}));
    EXPECT_EQ(full_name, "Bob") << "unchanged";

    // Another user's login name in the same domain is refused on update too.
    tbs_dbid_t other = 0;
    ASSERT_EQ(make_user(vobh_, "u3", {entry(e_, "carl", "S-1-22-1-3001")}, nullptr, nullptr, &other), TBS_ST_OK);
    // S-1-22-1-3001 is u3's own identity, so the only clash is the login robert, which u2 holds in
    // D.
    const vob_user_domain_entry_t taken = entry(d_, "robert", "S-1-22-1-3001");
    hvtest::Messages messages;
    EXPECT_EQ(vob_user_update(vobh_, other, USER_UPDATE_ADD_DOMAIN, nullptr, nullptr, &taken, 0, nullptr, &event_),
              TBS_ST_FAILED);
    EXPECT_EQ(messages.err, error_output("User \"u2\" already has login name \"robert\" in domain \"D\".\n"));
}

TEST_F(Users, TheCurrentUser) {
    tbs_dbid_t me = 0;
    // An empty login with the caller's identity in HERE is enough for vob_user_lookup_curr to
    // resolve the caller to this user.
    ASSERT_EQ(make_user(vobh_, "me", {entry(here_, "", me_)}, nullptr, nullptr, &me), TBS_ST_OK);
    tbs_dbid_t found = 0;
    ASSERT_EQ(vob_user_lookup_curr(vobh_, &found), TBS_ST_OK);
    EXPECT_EQ(found, me);

    db_db_h_t token = nullptr;
    // While a transaction is open on the handle, user_lookup_curr refuses to run instead of
    // looking up the user.
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
    {
        hvtest::Messages messages;
        EXPECT_EQ(user_lookup_curr(vobh_, 0, &found), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("Can't perform operation \"user_lookup_curr\" while transaction in progress."),
                  std::string::npos)
            << messages.err;
    }
    // A project VOB answers "EveryUser", transaction or not.
    ASSERT_EQ(map_set_vob_type(vobh_, 2), TBS_ST_OK);
    tbs_dbid_t every = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, 59, &every), TBS_ST_OK);
    EXPECT_EQ(user_lookup_curr(vobh_, 0, &found), TBS_ST_OK);
    EXPECT_EQ(found, every);
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    ASSERT_EQ(map_set_vob_type(vobh_, 1), TBS_ST_OK);

    // After the delete the lookup gives NOT_FOUND, so the earlier answer is not reused for the
    // deleted user.
    ASSERT_EQ(user_delete(vobh_, me, &event_, nullptr), TBS_ST_OK);
    hvtest::Messages messages;
    EXPECT_EQ(vob_user_lookup_curr(vobh_, &found), TBS_ST_NOT_FOUND) << "the cache forgot the deleted user";
    EXPECT_NE(messages.err.find("Unable to get user object for current user.\n"), std::string::npos) << messages.err;
}

// Only the privileged and the VOB owner may enter someone else's identity, or one of another
// domain than this host's.
TEST_F(Users, AStrangerRegistersOnlyHisOwnIdentityHere) {
    // With the privilege override off and the owner personality set to 4242, the caller is checked
    // as neither privileged nor owner; map_clear_vob_owner follows each change of that
    // personality.
    credutl_set_privileged_override(0);
    control().set_personality("vobsvr.owner", "4242");
    map_clear_vob_owner(vobh_);
    struct Case {
        const char *name;
        vob_user_domain_entry_t entry;
        tbs_status_t status;
    };
    // Only the caller's own identity in HERE's domain passes; a foreign identity in HERE, or the
    // caller's own in D, is refused with the permission message and creates nothing.
    const Case cases[] = {
        {"someone else", entry(here_, "", "S-1-22-1-4243"), TBS_ST_FAILED},
        {"himself elsewhere", entry(d_, "", me_), TBS_ST_FAILED},
        {"himself", entry(here_, "", me_), TBS_ST_OK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t made_before = creations();
        hvtest::Messages messages;
        EXPECT_EQ(make_user(vobh_, "claimant", {c.entry}), c.status);
        if (c.status != TBS_ST_OK) {
            EXPECT_NE(messages.err.find("No permission to perform operation \"make user\"."), std::string::npos)
                << messages.err;
            EXPECT_EQ(creations(), made_before);
        }
    }
    // The VOB owner may enter anyone's.
    control().set_personality("vobsvr.owner", "");
    map_clear_vob_owner(vobh_);
    EXPECT_EQ(make_user(vobh_, "registered", {entry(here_, "", "S-1-22-1-4243")}), TBS_ST_OK);
}

// The original replica writes, the second replays what it logged.
class UsersReplicated : public UserBase {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.replicated = true;
        options.two_replicas = true;
        options.vob_type = 1;
        return options;
    }
    // Both replicas get the predefined records before either is opened. The relay reads what
    // replica 0 logs, and second_ is put in replay mode with replica 0's oid, so its writes are
    // taken from logged entries. reset_calls drops the calls made during setup.
    void SetUp() override {
        UserBase::SetUp();
        for (std::size_t i = 0; i < 2; ++i) ASSERT_NO_FATAL_FAILURE(give_predefined_users_records(replica(i)));
        original_ = open("/vobs/test");
        second_ = open("/vobs/test2");
        relay_.emplace(host_, replica(0));
        ASSERT_EQ(map_set_replay(second_, 1, &replica(0).replica_oid), TBS_ST_OK);
        control().reset_calls();
    }
    // Takes the next batch from the relay and expects exactly one entry. An empty batch gives a
    // default entry, so the test fails by expectation rather than by reading past the end.
    oplogtest::ReceivedEntry sent_one() {
        std::vector<oplogtest::ReceivedEntry> sent;
        relay_->next(&sent);
        EXPECT_EQ(sent.size(), 1u);
        return sent.empty() ? oplogtest::ReceivedEntry{} : sent.back();
    }
    // Maps a dbid at the original to the dbid of the same object at the second replica through its
    // oid; a failure leaves 0.
    tbs_dbid_t at_second(tbs_dbid_t dbid) {
        tbs_oid_t oid{};
        EXPECT_EQ(map_obj_get_oid(original_, dbid, &oid), TBS_ST_OK);
        tbs_dbid_t there = 0;
        EXPECT_EQ(map_obj_oid_to_dbid(second_, &oid, &there), TBS_ST_OK);
        return there;
    }
    bool at_second_exists(const tbs_oid_t &oid) {
        // The copy is needed because the lookup takes a non-const pointer; the messages of a
        // failed lookup go to quiet.
        tbs_oid_t copy = oid;
        tbs_dbid_t there = 0;
        hvtest::Messages quiet;
        return map_obj_oid_to_dbid(second_, &copy, &there) == TBS_ST_OK;
    }

    vob_vob_h_t original_ = nullptr;
    vob_vob_h_t second_ = nullptr;
    std::optional<oplogtest::Relay> relay_;
};

TEST_F(UsersReplicated, RolesAndUsersReplayAsLogged) {
    tbs_dbid_t made = 0;
    const tbs_dbid_t d = domain(original_, "D", "D-id");
    // The domain is replayed first because the user entry below refers to D at the second replica.
    ASSERT_EQ(domain_create(second_, nullptr, nullptr, nullptr, sent_one().entry(), &made), TBS_ST_OK);

    tbs_dbid_t role = 0;
    ASSERT_EQ(role_create(original_, "lead", &event_, nullptr, &role), TBS_ST_OK);
    oplogtest::ReceivedEntry role_entry = sent_one();
    EXPECT_EQ(role_entry.op, VOB_OPLOG_OP_MKROLE);
    // The replay passes only the logged entry, and the object it makes must have the original's
    // oid, which at_second checks.
    ASSERT_EQ(role_create(second_, nullptr, nullptr, role_entry.entry(), &made), TBS_ST_OK);
    EXPECT_EQ(made, at_second(role));

    tbs_dbid_t user = 0;
    ASSERT_EQ(make_user(original_, "u2", {entry(d, "bob", "S-1-22-1-2001")}, "bob@example.com", "Bob", &user),
              TBS_ST_OK);
    oplogtest::ReceivedEntry user_entry = sent_one();
    EXPECT_EQ(user_entry.op, VOB_OPLOG_OP_MKUSER);
    ASSERT_EQ(user_create(second_, nullptr, nullptr, nullptr, nullptr, 0, nullptr, user_entry.entry(), &made),
              TBS_ST_OK);
    const tbs_dbid_t user_copy = at_second(user);
    EXPECT_EQ(made, user_copy);
    EXPECT_EQ(entries_of(second_, user_copy), (std::vector<std::string>{"D:bob:S-1-22-1-2001"}));

    const vob_user_domain_entry_t changed = entry(d, "robert", "S-1-22-1-2001");
    ASSERT_EQ(user_update(original_, user, USER_UPDATE_ADD_DOMAIN | USER_UPDATE_FULL_NAME, "Robert", nullptr,
                          &changed, 0, nullptr, &event_, nullptr),
              TBS_ST_OK);
    oplogtest::ReceivedEntry update_entry = sent_one();
    EXPECT_EQ(update_entry.op, VOB_OPLOG_OP_MODUSER);
    // The comment has one line for each change the mask applied, in mask order.
    EXPECT_EQ(update_entry.comment, "Updated definition of user:\n  Added domain\n  Changed full name");
    ASSERT_EQ(user_update(second_, 0, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, update_entry.entry()),
              TBS_ST_OK);
    std::string full_name;
    EXPECT_EQ(entries_of(second_, user_copy, nullptr, &full_name),
              (std::vector<std::string>{"D:robert:S-1-22-1-2001"}));
    EXPECT_EQ(full_name, "Robert");

    tbs_oid_t role_oid{};
    tbs_oid_t user_oid{};
    // The oids are taken while both objects still exist, because at_second_exists needs them after
    // the deletes.
    ASSERT_EQ(map_obj_get_oid(original_, role, &role_oid), TBS_ST_OK);
    ASSERT_EQ(map_obj_get_oid(original_, user, &user_oid), TBS_ST_OK);
    ASSERT_EQ(role_delete(original_, role, &event_, nullptr), TBS_ST_OK);
    oplogtest::ReceivedEntry role_gone = sent_one();
    EXPECT_EQ(role_gone.op, VOB_OPLOG_OP_RMROLE);
    EXPECT_NE(role_gone.comment.find("Destroyed role \""), std::string::npos) << role_gone.comment;
    // Deletions are replayed through the generic vob_oplog_replay_entry; the const_cast only fits
    // its non-const parameter.
    ASSERT_EQ(vob_oplog_replay_entry(second_, const_cast<vob_oplog_entry_t *>(role_gone.entry()), nullptr, nullptr),
              TBS_ST_OK);
    EXPECT_FALSE(at_second_exists(role_oid));
    ASSERT_EQ(user_delete(original_, user, &event_, nullptr), TBS_ST_OK);
    oplogtest::ReceivedEntry user_gone = sent_one();
    EXPECT_EQ(user_gone.op, VOB_OPLOG_OP_RMUSER);
    ASSERT_EQ(vob_oplog_replay_entry(second_, const_cast<vob_oplog_entry_t *>(user_gone.entry()), nullptr, nullptr),
              TBS_ST_OK);
    EXPECT_FALSE(at_second_exists(user_oid));
}

// A VOB being created, without the predefined roles and users.
class UserDefaults : public UserBase {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.vob_type = 1;
        return options;
    }
    // Deletes the seven predefined role and user objects and zeroes their slots, which gives the
    // state of a VOB being created. reset_calls makes creations count only the test's own work.
    void SetUp() override {
        UserBase::SetUp();
        ASSERT_NO_FATAL_FAILURE(in_database(replica(0), [&](db_db_h_t dbh) {
            for (const ks_uint32_t slot : {41u, 42u, 43u, 44u, 54u, 59u, 60u}) {
                db_dbid_t object = 0;
                ASSERT_EQ(db_get_wk_obj(dbh, slot, &object), DB_OK);
                ASSERT_EQ(db_obj_delete(dbh, object), DB_OK);
                ASSERT_EQ(db_set_wk_obj(dbh, slot, 0), DB_OK);
            }
        }));
        vobh_ = open("/vobs/test");
        control().reset_calls();
    }
    // A failed read is a non-fatal expectation and returns 0, which the loop then rejects.
    tbs_dbid_t wk(int index) {
        tbs_dbid_t dbid = 0;
        EXPECT_EQ(map_get_wk_obj(vobh_, index, &dbid), TBS_ST_OK);
        return dbid;
    }
    vob_vob_h_t vobh_ = nullptr;
};

TEST_F(UserDefaults, ANewVobGetsThemInTableOrderAnExistingOneNothing) {
    // The first round of calls must make every predefined role and user; the second round, with
    // the other arguments, must make none.
    ASSERT_EQ(role_define_default(vobh_, -1, 1, &event_), TBS_ST_OK);
    ASSERT_EQ(user_define_default(vobh_, -1, 1, &event_), TBS_ST_OK);
    ASSERT_EQ(user_sum_define_default(vobh_, -1, 2, &event_), TBS_ST_OK);
    struct Expected {
        int wkobj;
        const char *name;
        vob_mtype_t mtype;
        const char *full_name;
    };
    const Expected expected[] = {
        {43, "AnyRole", VOB_MTYPE_ROLE, nullptr},   {44, "NoRole", VOB_MTYPE_ROLE, nullptr},
        {54, "AssigneesRole", VOB_MTYPE_ROLE, nullptr}, {41, "AnyUser", VOB_MTYPE_USER, "Anyone"},
        {42, "NoUser", VOB_MTYPE_USER, "Noone"},    {59, "EveryUser", VOB_MTYPE_USER, "Everyone"},
        {60, "SVMap", VOB_MTYPE_USER, "Stream-View Mapping User"},
    };
    // The dbids must rise in the order listed, all roles before all users, although the slot
    // numbers do not ascend (54 comes before 41).
    tbs_dbid_t previous = 0;
    for (const Expected &e : expected) {
        SCOPED_TRACE(e.name);
        const tbs_dbid_t object = wk(e.wkobj);
        ASSERT_NE(object, 0u);
        EXPECT_GT(object, previous) << "made in table order";
        previous = object;
        char name[64] = "";
        ASSERT_EQ(map_obj_get_name(vobh_, object, sizeof name, name), TBS_ST_OK);
        EXPECT_STREQ(name, e.name);
        vob_mtype_t mtype = 0;
        ASSERT_EQ(map_obj_get_mtype(vobh_, object, &mtype), TBS_ST_OK);
        EXPECT_EQ(mtype, e.mtype);
        if (e.full_name != nullptr) {
            std::string full_name;
            // Predefined users have no domain entries, only a full name.
            EXPECT_TRUE(entries_of(vobh_, object, nullptr, &full_name).empty());
            EXPECT_EQ(full_name, e.full_name);
        }
    }
    // The counted procedures are not called again in the second round, so nothing is recreated
    // over the existing objects.
    const std::uint32_t made_before = creations();
    EXPECT_EQ(role_define_default(vobh_, 1, 2, &event_), TBS_ST_OK);
    EXPECT_EQ(user_define_default(vobh_, 1, 2, &event_), TBS_ST_OK);
    EXPECT_EQ(user_sum_define_default(vobh_, 2, 3, &event_), TBS_ST_OK);
    EXPECT_EQ(creations(), made_before);
}

}  // namespace
