// Container protection through the VOB server: one container now, arrays in list requests
// or one by one, the pending lists of equal protection, and the server's comparison.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dbwirelib/db_admin_procs.h"
#include "dbwirelib/db_policy_procs.h"
#include "hvtest/messages.h"
#include "kssvclib/credutl.h"
#include "kssvclib/stg.h"
#include "pool/pool_internal.h"
#include "tbssvclib/tbs_acl.h"
#include "ver/ver_data_fixture.h"
#include "vobstorlib/map.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/vobsvr.h"

namespace {

namespace fs = std::filesystem;

// Returns the permission bits of path (rwx plus setuid, setgid and sticky, masked by 07777), or 0
// when stat fails, so a removed container reads as mode 0 and never matches a mode the tests
// expect.
unsigned mode_of(const std::string &path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// A VOB at feature level 8 (list requests) that does not enforce ACLs; elements whose
// containers lie in the source pool.
class PoolProtection : public vobtest::VerDataTest {
protected:
    // Keeps every base option and raises only the feature level to 8, the level at which the
    // server takes list requests; PoolProtectionLevel7 overrides this again.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = VerDataTest::vob_options();
        options.feature_level = 8;
        return options;
    }
    void SetUp() override {
        VerDataTest::SetUp();
        // Every container path in the tests is dir_ + "/" + a name relative to the source pool
        // directory.
        dir_ = pool_dir(source_pool_);
    }
    // An element of mode 0640 owned by uid (this process's user by default).
    tbs_dbid_t element(uid_t uid = getuid()) {
        // elements_ is incremented before use, so the elements are named e1, e2, ... and stay
        // distinct within one test's VOB.
        const Element made = make_element(kWkTextFileType, ("e" + std::to_string(++elements_)).c_str());
        tbs_fstat_db_t fstat = own_fstat();
        // The expected container mode follows from this: 0640 with the write bits removed is 0440,
        // the read-only mode the tests check after protection.
        fstat.mode = 0640;
        // A different uid gives the element a different owner, and so a protection unequal to that
        // of this process's elements.
        credutl_uid_to_sid(uid, &fstat.owner);
        // The fstat is stored through a database write; the lambda captures made and fstat by
        // reference, and both outlive the call.
        write([&](db_db_h_t dbh) { return db_obj_set_fstat_db(dbh, made.element, &fstat); });
        return made.element;
    }
    // count containers "b/<n>-<oid text>" of mode 0666 in the source pool; their pathnames.
    std::vector<std::string> containers(int count) {
        std::vector<std::string> made;
        fs::create_directories(dir_ + "/b");
        for (int i = 0; i < count; ++i) {
            char oid[33];
            // containers_ keeps counting across calls within a test, so every oid text is unique;
            // %032x pads to 32 hex digits, filling oid[33] with its terminator; the third
            // container made gets 29 zeros followed by 003.
            std::snprintf(oid, sizeof oid, "%032x", ++containers_);
            // The index i restarts at 0 on each call; only the oid part keeps names unique, and
            // the tests later take the oid as the text after the first '-'.
            const std::string name = "b/" + std::to_string(i) + "-" + oid;
            // The temporary stream is closed at the end of this statement, so the file exists and
            // holds its data before its permissions are set.
            std::ofstream(dir_ + "/" + name) << "data";
            // The mode is set explicitly so it does not depend on the umask; 0666 is distinct from
            // the 0440 that protection gives.
            fs::permissions(dir_ + "/" + name, fs::perms(0666));
            made.push_back(name);
        }
        return made;
    }
    // Both counters read the server calls recorded so far; PoolProtectionAcls::SetUp resets them
    // so that its own setup traffic is not counted.
    std::uint32_t list_calls() { return vobsvr_calls(VOBSVR_PROC_protect_container_list); }
    std::uint32_t single_calls() { return vobsvr_calls(VOBSVR_PROC_protect_container); }
    // The problem log is named per effective uid; tests search its text for the oid of each
    // container that failed.
    std::string problem_log() { return read(tmpdir_ + "/err_elem_oid_log." + std::to_string(geteuid())); }

    std::string dir_;
    int elements_ = 0;
    unsigned containers_ = 0;
};

TEST_F(PoolProtection, OneContainerTakesItsObjectsModeReadOnly) {
    const tbs_dbid_t object = element();
    const auto names = containers(1);
    // A null ACL argument protects the container by mode alone, in one protect_container call and
    // no list request.
    ASSERT_EQ(pool_fix_container_protection(vobh_, source_pool_, object, nullptr, names[0].c_str()), TBS_ST_OK);
    EXPECT_EQ(mode_of(dir_ + "/" + names[0]), 0440u);
    EXPECT_EQ(single_calls(), 1u);
    EXPECT_EQ(list_calls(), 0u);
}

TEST_F(PoolProtection, EqualDeferralsGoInListsOfFifty) {
    const tbs_dbid_t object = element();
    const auto names = containers(51);
    pool_prot_array_t *pending = nullptr;
    for (int i = 0; i < 51; ++i) {
        ASSERT_EQ(pool_fix_container_protection_defer(vobh_, source_pool_, object, nullptr, names[i].c_str(), &pending),
                  TBS_ST_OK);
        // At i == 48 only 49 containers are pending and no list has gone out; the fiftieth
        // deferral (i == 49) sends the list of fifty, so names[49] is protected and names[50]
        // starts a new pending list.
        if (i == 48) {
            EXPECT_EQ(list_calls(), 0u) << "nothing applied before the fiftieth";
        }
    }
    EXPECT_EQ(list_calls(), 1u);
    EXPECT_EQ(mode_of(dir_ + "/" + names[49]), 0440u);
    EXPECT_EQ(mode_of(dir_ + "/" + names[50]), 0666u) << "the fifty-first is pending";
    ASSERT_NE(pending, nullptr);
    // execute applies what is still pending and resets the pointer to nullptr.
    ASSERT_EQ(pool_fix_container_protection_execute(&pending), TBS_ST_OK);
    EXPECT_EQ(pending, nullptr);
    EXPECT_EQ(mode_of(dir_ + "/" + names[50]), 0440u);
    // The remaining list holds only names[50], and a list of one is sent as a single
    // protect_container call.
    EXPECT_EQ(single_calls(), 1u) << "a list of one goes alone";
}

TEST_F(PoolProtection, AnotherOwnerAppliesThePendingListFirst) {
    const tbs_dbid_t mine = element();
    const tbs_dbid_t theirs = element(getuid() + 1);
    const auto names = containers(3);
    pool_prot_array_t *pending = nullptr;
    ASSERT_EQ(pool_fix_container_protection_defer(vobh_, source_pool_, mine, nullptr, names[0].c_str(), &pending),
              TBS_ST_OK);
    ASSERT_EQ(pool_fix_container_protection_defer(vobh_, source_pool_, mine, nullptr, names[1].c_str(), &pending),
              TBS_ST_OK);
    EXPECT_EQ(list_calls(), 0u);
    // theirs has another owner, so this deferral first sends the two pending containers of mine as
    // one list and then starts a new pending list holding names[2].
    ASSERT_EQ(pool_fix_container_protection_defer(vobh_, source_pool_, theirs, nullptr, names[2].c_str(), &pending),
              TBS_ST_OK);
    EXPECT_EQ(list_calls(), 1u);
    EXPECT_EQ(mode_of(dir_ + "/" + names[0]), 0440u);
    EXPECT_EQ(mode_of(dir_ + "/" + names[2]), 0666u);
    // Aborting discards the pending list without any server call and resets the pointer.
    pool_fix_container_protection_abort(&pending);
    EXPECT_EQ(pending, nullptr);
    EXPECT_EQ(mode_of(dir_ + "/" + names[2]), 0666u) << "an aborted list is never applied";
}

TEST_F(PoolProtection, AServerWithoutListsProtectsOneByOne) {
    const tbs_dbid_t object = element();
    const auto names = containers(3);
    // With the list procedure withheld, execute falls back to one protect_container call per
    // container, three here.
    control().inject(standin::Fault::withhold(VOBSVR_PROGRAM, VOBSVR_PROC_protect_container_list));
    pool_prot_array_t *pending = nullptr;
    for (const std::string &name : names) {
        ASSERT_EQ(pool_fix_container_protection_defer(vobh_, source_pool_, object, nullptr, name.c_str(), &pending),
                  TBS_ST_OK);
    }
    ASSERT_EQ(pool_fix_container_protection_execute(&pending), TBS_ST_OK);
    EXPECT_EQ(single_calls(), 3u);
    for (const std::string &name : names) EXPECT_EQ(mode_of(dir_ + "/" + name), 0440u) << name;
}

// The server fails some containers of an array: each failure is reported and logged, the
// others are protected, and the status is the failure's (1001 when they differ).
TEST_F(PoolProtection, FailingContainersAreReportedAndTheRestProtected) {
    // Each case gives a label, the indices of containers removed before deferral, and the status
    // execute must return.
    struct Case {
        const char *what;
        std::vector<std::size_t> missing;
        tbs_status_t status;
    };
    for (const Case &c :
         {Case{"one failure", {1}, TBS_ST_NO_SUCH_FILE}, Case{"two alike", {0, 2}, TBS_ST_NO_SUCH_FILE}}) {
        SCOPED_TRACE(c.what);
        const tbs_dbid_t object = element();
        const auto names = containers(4);
        // A removed file makes the server fail that entry with no-such-file while the other
        // entries are still protected.
        for (const std::size_t index : c.missing) fs::remove(dir_ + "/" + names[index]);
        pool_prot_array_t *pending = nullptr;
        for (const std::string &name : names) {
            ASSERT_EQ(pool_fix_container_protection_defer(vobh_, source_pool_, object, nullptr, name.c_str(), &pending),
                      TBS_ST_OK);
        }
        // messages is created just before execute, so only the reports from execute are counted
        // below.
        hvtest::Messages messages;
        EXPECT_EQ(pool_fix_container_protection_execute(&pending), c.status);
        std::size_t reported = 0;
        // Restarting the search at at + 1 counts every occurrence of the phrase in the captured
        // error output.
        for (std::size_t at = messages.err.find("Unable to change"); at != std::string::npos;
             at = messages.err.find("Unable to change", at + 1)) {
            ++reported;
        }
        EXPECT_EQ(reported, c.missing.size()) << messages.err;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const bool failed = std::find(c.missing.begin(), c.missing.end(), i) != c.missing.end();
            // The oid text after the first '-' is what containers() wrote, and it must appear in
            // the problem log only for containers that failed.
            const std::string oid = names[i].substr(names[i].find('-') + 1);
            EXPECT_EQ(problem_log().find(oid) != std::string::npos, failed) << names[i];
            if (!failed) {
                EXPECT_EQ(mode_of(dir_ + "/" + names[i]), 0440u) << names[i];
            }
        }
    }
    // Two different failures: 1001.
    const tbs_dbid_t object = element();
    const auto names = containers(3);
    fs::remove(dir_ + "/" + names[0]);
    // Together with the removed names[0], this injected no-permission status gives execute two
    // different failure statuses, so the combined result is TBS_ST_FAILED rather than either
    // failure's own status.
    control().inject(
        standin::Fault::status(VOBSVR_PROGRAM, VOBSVR_PROC_protect_container_list, TBS_ST_NO_PERMISSION, 2));
    pool_prot_array_t *pending = nullptr;
    for (const std::string &name : names) {
        ASSERT_EQ(pool_fix_container_protection_defer(vobh_, source_pool_, object, nullptr, name.c_str(), &pending),
                  TBS_ST_OK);
    }
    hvtest::Messages messages;
    EXPECT_EQ(pool_fix_container_protection_execute(&pending), TBS_ST_FAILED);
}

TEST_F(PoolProtection, TheServerComparesAContainerWithItsObject) {
    const tbs_dbid_t object = element();
    const auto names = containers(1);
    // state is a bit set filled by the server's comparison; report receives text that the caller
    // frees.
    u_int state = 0;
    char *report = nullptr;
    ASSERT_EQ(pool_check_container_protections(vobh_, source_pool_, names[0].c_str(), object, &state, &report),
              TBS_ST_OK);
    // Bit 2 is set here because the container is still 0666 while its object calls for 0440.
    EXPECT_NE(state & 2u, 0u) << "mode 0666 is not the object's 0440";
    // The report is freed after each comparison, and report is reset to nullptr before the pointer
    // is passed again.
    stg_free(report);
    ASSERT_EQ(pool_fix_container_protection(vobh_, source_pool_, object, nullptr, names[0].c_str()), TBS_ST_OK);
    report = nullptr;
    ASSERT_EQ(pool_check_container_protections(vobh_, source_pool_, names[0].c_str(), object, &state, &report),
              TBS_ST_OK);
    // After the fix no difference bit remains; the report is printed only if the expectation
    // fails.
    EXPECT_EQ(state, 0u) << (report != nullptr ? report : "");
    stg_free(report);
}

// Below feature level 8 the server has no list requests: arrays go one by one.
class PoolProtectionLevel7 : public PoolProtection {
protected:
    // Inherits PoolProtection's options and lowers only the feature level, so the same fixture
    // runs against a server without list requests.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = PoolProtection::vob_options();
        options.feature_level = 7;
        return options;
    }
};

TEST_F(PoolProtectionLevel7, ArraysAreProtectedOneByOne) {
    const tbs_dbid_t object = element();
    const auto names = containers(3);
    pool_prot_array_t *pending = nullptr;
    for (const std::string &name : names) {
        ASSERT_EQ(pool_fix_container_protection_defer(vobh_, source_pool_, object, nullptr, name.c_str(), &pending),
                  TBS_ST_OK);
    }
    ASSERT_EQ(pool_fix_container_protection_execute(&pending), TBS_ST_OK);
    EXPECT_EQ(list_calls(), 0u);
    EXPECT_EQ(single_calls(), 3u);
    for (const std::string &name : names) EXPECT_EQ(mode_of(dir_ + "/" + name), 0440u) << name;
}

// The same VOB enforcing ACLs, its default role map bound to the default policy; acl_ is an
// ACL for the calls that take one from the caller.
class PoolProtectionAcls : public PoolProtection {
protected:
    // Well-known object numbers, passed to wk() to name the default policy and the default role
    // map.
    static constexpr int kWkDefaultPolicy = 80;
    static constexpr int kWkDefaultRolemap = 81;
    void SetUp() override {
        PoolProtection::SetUp();
        // ACL enforcement is written to the database first, and then the enforcement cache is
        // flushed so the VOB handle sees the new setting.
        write([&](db_db_h_t dbh) { return db_vob_set_acl_enforcement(dbh, 2); });
        ASSERT_EQ(map_acl_enforcement_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
        // The default role map under the default policy, which gives file elements no ACL.
        tbs_rolemap_acl_h_t bindings = nullptr;
        // Zero bindings: the role map binds no ACLs, so file elements get none from the policy.
        ASSERT_EQ(tbs_rolemap_acl_set_bindings(&bindings, 0, nullptr), TBS_ST_OK);
        const db_rolemap_info_t rolemap{wk(kWkDefaultPolicy), bindings};
        write([&](db_db_h_t dbh) { return db_rolemap_set_info(dbh, wk(kWkDefaultRolemap), &rolemap, nullptr); });
        // The bindings are freed only after the database write that uses them has completed.
        tbs_rolemap_acl_free(bindings);
        // acl_ owns the created ACL; its kind marks it as a file element ACL for the calls that
        // take one from the caller.
        ASSERT_EQ(tbs_sid_acl_create(&acl_.record.acl), TBS_ST_OK);
        acl_.record.kind = VOB_MTYPE_FILE_ELEM;
        // Resets the call counters so that no setup call is counted by the tests.
        control().reset_calls();
    }
    // More entries than one datagram carries.
    void grow_acl() {
        // 64 entries, each with a 200-character domain (for example "domain7" padded with 'd'),
        // give about 12800 bytes of domain text alone.
        for (int i = 0; i < 64; ++i) {
            std::string domain = "domain" + std::to_string(i);
            domain.resize(200, 'd');
            tbs_sid_acl_entry_t entry{};
            entry.id.kind = TBS_SID_ACL_KIND_DOMAIN;
            // domain lives only for this iteration, and its pointer is used only by the set_entry
            // call below within that iteration.
            entry.id.domain = domain.data();
            entry.mask = 1;
            ASSERT_EQ(tbs_sid_acl_set_entry(acl_.record.acl, &entry), TBS_ST_OK);
        }
    }
    int protocol() {
        vobsvr_handle_t *server = nullptr;
        EXPECT_EQ(map_get_vobsvrh(vobh_, &server), TBS_ST_OK);
        // Returns -1 when no server handle is obtained; after the handle is dropped, this call is
        // how the tests see a newly opened one.
        return server != nullptr ? vobsvr_get_protocol(server) : -1;
    }

    pool_mod::OwnedAcl acl_;
};

// An ACL the datagram transport cannot carry: the container goes once more over TCP, and the
// VOB's handle is dropped afterwards so that the next call opens one of the usual transport.
TEST_F(PoolProtectionAcls, AnAclTooLongForADatagramSwitchesToTcpOnce) {
    const tbs_dbid_t object = element();
    const auto names = containers(2);
    // The VOB's handle starts on the datagram transport, so the switch that follows can be
    // observed.
    ASSERT_EQ(protocol(), VOBSVR_PROTOCOL_UDP);
    ASSERT_NO_FATAL_FAILURE(grow_acl());
    ASSERT_EQ(pool_fix_container_protection(vobh_, source_pool_, object, &acl_.record, names[0].c_str()), TBS_ST_OK);
    // Only one call is counted although the container went out over TCP, since the datagram
    // attempt never reached the server.
    EXPECT_EQ(single_calls(), 1u) << "the datagram never left";
    EXPECT_EQ(mode_of(dir_ + "/" + names[0]), 0440u);
    // The TCP handle is dropped after use, so the next call to protocol() opens a handle of the
    // usual transport.
    EXPECT_EQ(vobh_->vobsvr, nullptr);
    EXPECT_EQ(protocol(), VOBSVR_PROTOCOL_UDP);

    // Still too long over TCP: no second switch; the container is reported.
    control().reset_calls();
    // The injected 1113 status stands for the ACL still being too long over TCP; no second
    // transport switch follows.
    control().inject(standin::Fault::status(VOBSVR_PROGRAM, VOBSVR_PROC_protect_container, TBS_ST_1113));
    hvtest::Messages messages;
    EXPECT_EQ(pool_fix_container_protection(vobh_, source_pool_, object, &acl_.record, names[1].c_str()),
              TBS_ST_1113);
    EXPECT_EQ(single_calls(), 1u) << "over TCP; the datagram again never left";
    EXPECT_NE(messages.err.find("Unable to change protection on container"), std::string::npos) << messages.err;
    // The reported container keeps its original mode 0666.
    EXPECT_EQ(mode_of(dir_ + "/" + names[1]), 0666u);
}

// With ACLs enforced the comparison goes over TCP, where an ACL of any length fits.
TEST_F(PoolProtectionAcls, TheComparisonGoesOverTcp) {
    const tbs_dbid_t object = element();
    const auto names = containers(1);
    ASSERT_EQ(protocol(), VOBSVR_PROTOCOL_UDP);
    u_int state = 0;
    char *report = nullptr;
    ASSERT_EQ(pool_check_container_protections(vobh_, source_pool_, names[0].c_str(), object, &state, &report),
              TBS_ST_OK);
    stg_free(report);
    // The comparison leaves the VOB holding a TCP handle, unlike protection, which drops it
    // afterwards.
    ASSERT_NE(vobh_->vobsvr, nullptr);
    EXPECT_EQ(vobsvr_get_protocol(vobh_->vobsvr), VOBSVR_PROTOCOL_TCP);
}

// A list the server refuses with a too-long answer: while a replication log is replayed the
// container is left readable by the VOB owner alone and the rest go on; otherwise, or when
// even that fails, it is reported.
TEST_F(PoolProtectionAcls, DuringReplayAContainerRefusingItsAclIsLeftToTheOwner) {
    // Each case gives a label, whether a replay is active, whether the owner-only fallback is
    // refused too, and the expected status, mode of names[0] and warning.
    struct Case {
        const char *what;
        bool replaying;
        bool owner_only_fails;
        tbs_status_t status;
        unsigned first_mode;
        bool warned;
    };
    const Case cases[] = {
        {"replaying", true, false, TBS_ST_OK, 0400, true},
        {"replaying, owner-only refused", true, true, TBS_ST_1112, 0666, false},
        {"not replaying", false, false, TBS_ST_1112, 0666, false},
    };
    const tbs_dbid_t object = element();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto names = containers(3);
        control().clear_faults();
        control().reset_calls();
        // The list request is refused with the too-long status 1112; this is the path that leads
        // to the owner-only fallback.
        control().inject(standin::Fault::status(VOBSVR_PROGRAM, VOBSVR_PROC_protect_container_list, TBS_ST_1112, 1));
        if (c.owner_only_fails) {
            // The owner-only fallback goes out as a protect_container call, so failing that call
            // covers the case where even the fallback is refused.
            control().inject(standin::Fault::status(VOBSVR_PROGRAM, VOBSVR_PROC_protect_container, TBS_ST_1112, 1));
        }
        pool_prot_array_t *pending = nullptr;
        for (const std::string &name : names) {
            ASSERT_EQ(
                pool_fix_container_protection_defer(vobh_, source_pool_, object, &acl_.record, name.c_str(), &pending),
                TBS_ST_OK);
        }
        // Replay is marked with this replica's oid as the originator; outside a replay no
        // originator is given.
        const tbs_oid_t *originator = c.replaying ? &replica().replica_oid : nullptr;
        ASSERT_EQ(map_set_replay(vobh_, c.replaying ? 1 : 0, originator), TBS_ST_OK);
        hvtest::Messages messages;
        const tbs_status_t status = pool_fix_container_protection_execute(&pending);
        // Replay is turned off right after execute and before the expectations, so the next case
        // starts outside a replay.
        ASSERT_EQ(map_set_replay(vobh_, 0, nullptr), TBS_ST_OK);
        EXPECT_EQ(status, c.status);
        // 0400 means the container was left readable by the VOB owner alone; 0666 means it was
        // left untouched and reported.
        EXPECT_EQ(mode_of(dir_ + "/" + names[0]), c.first_mode);
        EXPECT_EQ(messages.err.find("will only be accessible to VOB owner") != std::string::npos, c.warned)
            << messages.err;
        EXPECT_EQ(messages.err.find("Unable to change protection on container") != std::string::npos, !c.warned)
            << messages.err;
        // The single call is the owner-only attempt, made only during a replay, whether or not it
        // then fails.
        EXPECT_EQ(single_calls(), c.replaying ? 1u : 0u) << "owner-only is tried during a replay only";
        // In every case the other containers of the list are still protected to 0440.
        for (std::size_t i = 1; i < names.size(); ++i) {
            EXPECT_EQ(mode_of(dir_ + "/" + names[i]), 0440u) << names[i];
        }
    }
}

}  // namespace
