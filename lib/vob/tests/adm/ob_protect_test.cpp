// Protection of a VOB's storage: the scan and the change under the administrative lock.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hvtest/messages.h"
#include "kssvclib/credutl.h"
#include "kssvclib/server_ids.h"
#include "map/vob_session_fixture.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/ob_w.h"
#include "vobstorlib/vob_ob_w.h"
#include "vobstorlib/vobsvr_protocol.h"

namespace {

namespace fs = std::filesystem;

// Converts a numeric group id into a SID with credutl_gid_to_sid, starting from a
// value-initialised SID, so the tests can name groups by plain numbers.
credutl_sid_t group_sid(unsigned gid) {
    credutl_sid_t sid{};
    credutl_gid_to_sid(gid, &sid);
    return sid;
}

// Builds count SIDs for consecutive group ids. For example, groups(6000, 3) gives the SIDs of
// 6000, 6001 and 6002. A count of zero or less gives an empty vector, which scan calls receive as
// data() with a size of 0.
std::vector<credutl_sid_t> groups(unsigned first, int count) {
    std::vector<credutl_sid_t> sids;
    for (int i = 0; i < count; ++i) sids.push_back(group_sid(first + static_cast<unsigned>(i)));
    return sids;
}

// Masks with 07777 so that only the permission, setuid, setgid and sticky bits remain, which lets
// tests compare against plain octal modes such as 0755. A failed stat is recorded as a non-fatal
// failure naming the path, and the zeroed status then yields 0.
mode_t mode_of(const std::string &path) {
    struct stat status{};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// A VOB served from this host; level 6 keeps the database's owner record out of the change.
class ObProtect : public vobtest::VobSessionTest {
protected:
    // These are the options every test in this file starts from. The subclasses copy them and
    // change a single field: the feature level or whether the VOB is local.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.local = true;
        options.pool_records = true;
        options.feature_level = 6;
        return options;
    }
    // A scan still open when a test ends is abandoned by passing 1 as the second argument, as the
    // tests do explicitly. This frees the handle before the base fixture tears the session down.
    void TearDown() override {
        if (scan_ != nullptr) ob_protectvob(vobh_, 1, 0, &scan_);
        vobtest::VobSessionTest::TearDown();
    }

    // Scans to the end: the pools handed back with whether they were right.
    std::vector<std::pair<std::string, int>> scan_all(const credutl_sid_t *owner = nullptr,
                                                      const credutl_sid_t *group = nullptr,
                                                      const std::vector<credutl_sid_t> &add = {},
                                                      const std::vector<credutl_sid_t> &remove = {}) {
        // Each call continues the scan held in scan_ and hands back one pool, and a null pool ends
        // the walk. The outputs are reset to -1 and null before each call so that a call that
        // leaves them unset is noticed. A failed status also stops the loop, so a broken scan
        // cannot repeat forever. Every pool must report local as 1 because the base options serve
        // the VOB from this host.
        std::vector<std::pair<std::string, int>> pools;
        for (;;) {
            int local = -1;
            int correct = -1;
            const char *pool = nullptr;
            const tbs_status_t status =
                vob_ob_protectvob_scan(vobh_, owner, group, add.data(), static_cast<int>(add.size()), remove.data(),
                                       static_cast<int>(remove.size()), &local, &correct, &pool, &scan_);
            EXPECT_EQ(status, TBS_ST_OK);
            if (status != TBS_ST_OK || pool == nullptr) break;
            EXPECT_EQ(local, 1);
            pools.emplace_back(pool, correct);
        }
        return pools;
    }
    // vob_ob_protectvob; the VOB server it told to exit is registered again (the stand-in's
    // broker starts none on demand).
    tbs_status_t protect(int force) {
        // Passing 0 as the second argument applies the scanned change, while the tests abandon a
        // scan with 1. The returned status is that of the protect call, not of the
        // re-registration, which runs even when the call fails so that later calls in the same
        // test still find a server.
        const tbs_status_t status = vob_ob_protectvob(vobh_, 0, force, &scan_);
        control().register_server(VOBSVR_PROGRAM, replica().uuid, stg(), "vob_server");
        return status;
    }
    std::string stg() const { return replica().stg; }
    // The administrative lock is a file in the storage directory. The tests check it is gone after
    // every run, and one test creates it to pose as another holder.
    std::string lock_file() const { return stg() + "/.pid_admin"; }

    // The open scan handle. Scan calls fill it, and any apply or abandon call sets it back to
    // null, as the tests check after each one.
    ob_protectvob_scan_t *scan_ = nullptr;
};

// A default scan with nothing asked hands back exactly three pools. The names are sorted before
// comparing because the scan order is not asserted, and every pool is reported correct.
TEST_F(ObProtect, ScanHandsBackEveryPoolOnceAndKeepsTheRecord) {
    const auto pools = scan_all();
    ASSERT_EQ(pools.size(), 3u);
    std::vector<std::string> names;
    for (const auto &[name, correct] : pools) {
        names.push_back(name);
        EXPECT_EQ(correct, 1) << name;  // made by this process, as the VOB owner
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"cdft", "ddft", "sdft"}));
    ASSERT_NE(scan_, nullptr);
    int on_filer = -1;
    // Asked with a null pool, the pool-on-filer query answers 0 for this locally stored VOB, and
    // the VOB-wide filer query agrees.
    EXPECT_EQ(vob_ob_protectvob_pool_on_filer(nullptr, &on_filer, scan_), TBS_ST_OK);
    EXPECT_EQ(on_filer, 0);
    int filer = -1;
    EXPECT_EQ(vob_ob_using_filer_stg(vobh_, &filer), TBS_ST_OK);
    EXPECT_EQ(filer, 0);

    // Abandoned: freed without a permission check.
    EXPECT_EQ(vob_ob_protectvob(vobh_, 1, 0, &scan_), TBS_ST_OK);
    EXPECT_EQ(scan_, nullptr);
    // Once the scan is abandoned there is nothing to apply, so both the apply call and the
    // pool-on-filer query fail when given no scan.
    EXPECT_EQ(vob_ob_protectvob(vobh_, 0, 0, &scan_), TBS_ST_FAILED);
    EXPECT_EQ(vob_ob_protectvob_pool_on_filer(nullptr, &on_filer, nullptr), TBS_ST_FAILED);
}

// Each case writes present supplementary groups into the storage's identity record, then scans
// with add and remove lists. The limits shown are 32 groups to add, 32 to delete, and present plus
// added within 32. With 30 present, adding 3 would reach 33, so the message says only 2 more fit.
// The scan must fail before opening a scan or handing back a pool.
TEST_F(ObProtect, GroupCountsAreRefusedBeforeAnyRecordIsMade) {
    struct Case {
        int present;
        int add;
        int remove;
        const char *message;
    };
    const Case cases[] = {
        {0, 33, 0, "Too many groups to add (max is 32)\n"},
        {0, 0, 33, "Too many groups to delete (max is 32)\n"},
        {30, 3, 0, "already has 30 supplementary groups; only 2 more can be added.\n"},
    };
    for (const Case &c : cases) {
        credutl_sid_credentials_t ids{};
        ASSERT_EQ(server_get_ids(stg().c_str(), &ids), 0);
        // group_count is set on every round, so a case with no present groups clears those left by
        // the previous round.
        ids.group_count = static_cast<uint32_t>(c.present);
        for (int i = 0; i < c.present; ++i) ids.groups[i] = group_sid(5000 + static_cast<unsigned>(i));
        ASSERT_EQ(server_set_ids(stg().c_str(), &ids), 0);
        const auto add = groups(6000, c.add);
        const auto remove = groups(7000, c.remove);
        hvtest::Messages messages;
        int local = 0;
        int correct = 0;
        const char *pool = nullptr;
        EXPECT_EQ(vob_ob_protectvob_scan(vobh_, nullptr, nullptr, add.data(), c.add, remove.data(), c.remove, &local,
                                         &correct, &pool, &scan_),
                  TBS_ST_FAILED);
        // hvtest::Messages captures error output for its lifetime, and each case only looks for
        // its own message as a substring.
        EXPECT_NE(messages.err.find(c.message), std::string::npos) << messages.err;
        EXPECT_EQ(scan_, nullptr);
        EXPECT_EQ(pool, nullptr);
    }
}

// The setup stores one supplementary group, gone, narrows the sdft pool to 0700 and vob_oid to
// 0600. The later runs then show what an unforced run changes and what only a forced run changes.
TEST_F(ObProtect, ChangeSetsGroupListAndProtectionsAndReleasesTheLock) {
    const credutl_sid_t staff = group_sid(4242);
    const credutl_sid_t gone = group_sid(4343);
    credutl_sid_credentials_t ids{};
    ASSERT_EQ(server_get_ids(stg().c_str(), &ids), 0);
    ids.group_count = 1;
    ids.groups[0] = gone;
    ASSERT_EQ(server_set_ids(stg().c_str(), &ids), 0);
    fs::permissions(stg() + "/s/sdft", fs::perms(0700));
    ASSERT_EQ(chmod((stg() + "/vob_oid").c_str(), 0600), 0);

    {
        hvtest::Messages messages;
        const std::vector<credutl_sid_t> add = {staff, gone};
        // The current primary group is asked for again and gone is re-added while it is already
        // listed. Both cases only produce warnings, and the scan still succeeds.
        scan_all(nullptr, &ids.group, add, {});
        // The primary group and a listed group asked for again are only warned about.
        EXPECT_NE(messages.err.find("Versioned object base group is already"), std::string::npos) << messages.err;
        EXPECT_NE(messages.err.find("is already in the group list"), std::string::npos) << messages.err;
    }
    // Abandons the warning scan so the next scan_all starts a new scan with a different request.
    ASSERT_EQ(ob_protectvob(vobh_, 1, 0, &scan_), TBS_ST_OK);

    // Adds staff and removes gone in one scan. After the apply, the list holds exactly one entry,
    // staff.
    scan_all(nullptr, nullptr, {staff}, {gone});
    ASSERT_EQ(protect(0), TBS_ST_OK);
    EXPECT_EQ(scan_, nullptr);
    credutl_sid_credentials_t after{};
    ASSERT_EQ(server_get_ids(stg().c_str(), &after), 0);
    ASSERT_EQ(after.group_count, 1u);
    EXPECT_TRUE(credutl_sid_eq(&after.groups[0], &staff));
    // Owner and group of the pool were right: its mode is left to a forced run.
    EXPECT_EQ(mode_of(stg() + "/s/sdft"), 0700u);
    EXPECT_FALSE(fs::exists(lock_file()));

    // Forced, by a caller who cannot take the storage over: every item is protected.
    credutl_set_privileged_override(0);
    scan_all();
    ASSERT_EQ(protect(1), TBS_ST_OK);
    // The forced run restores 0755 on the pool directory and 0444 on vob_oid, and still releases
    // the lock.
    EXPECT_EQ(mode_of(stg() + "/s/sdft"), 0755u);
    EXPECT_EQ(mode_of(stg() + "/vob_oid"), 0444u);
    EXPECT_FALSE(fs::exists(lock_file()));
}

// A privileged forced run that asks for no owner, group or list change must succeed on both
// passes. The second pass runs on storage the first has already taken over, and each pass leaves
// no scan handle and no lock file.
TEST_F(ObProtect, ForcedRunWithNothingAskedTakesOwnershipAndEnds) {
    credutl_set_privileged_override(1);
    for (int run = 0; run < 2; ++run) {
        scan_all();
        ASSERT_EQ(protect(1), TBS_ST_OK) << run;
        EXPECT_EQ(scan_, nullptr);
        EXPECT_FALSE(fs::exists(lock_file())) << run;
    }
}

TEST_F(ObProtect, AnotherHoldersLockRefusesTheRunAndStays) {
    // A lock file holding "1" makes the lock appear held by process id 1, which the error output
    // then names.
    std::ofstream(lock_file()) << "1\n";
    scan_all();
    hvtest::Messages messages;
    // The refused apply still frees the scan, but it leaves the other holder's lock file in place.
    // The test removes that file itself.
    EXPECT_EQ(vob_ob_protectvob(vobh_, 0, 1, &scan_), TBS_ST_FAILED);
    EXPECT_EQ(scan_, nullptr);
    EXPECT_NE(messages.err.find("There is an administrative lock on this versioned object base.\n"),
              std::string::npos)
        << messages.err;
    EXPECT_NE(messages.err.find("The lock is held by process id 1\n"), std::string::npos) << messages.err;
    EXPECT_TRUE(fs::exists(lock_file()));
    fs::remove(lock_file());
}

TEST_F(ObProtect, ItemsStillWrongAfterTheChangeAreNamedAndFail) {
    // An owner this host cannot give files to: nothing can be made right.
    credutl_sid_credentials_t ids{};
    ASSERT_EQ(server_get_ids(stg().c_str(), &ids), 0);
    // Rewrites the owner in the storage's identity record to a SID this host cannot give files to,
    // so every item stays wrong after the change.
    ASSERT_EQ(credutl_str_to_sid("S-1-5-21-1-2-3-500", &ids.user), TBS_ST_OK);
    ASSERT_EQ(server_set_ids(stg().c_str(), &ids), 0);
    scan_all();
    hvtest::Messages messages;
    // The unforced run fails and names each item still wrong, vob_oid among them. The lock is
    // released on this failure path too.
    EXPECT_EQ(protect(0), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("vob_oid\" is not set properly.\n"), std::string::npos) << messages.err;
    EXPECT_NE(messages.err.find("is not set properly.\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(lock_file()));
}

TEST_F(ObProtect, AVobServerThatCannotBeStoppedEndsTheRunWithoutTheLock) {
    const credutl_sid_credentials_t *cached = nullptr;
    // Copies the cached owner before the run, because the pointer handed back may refer to data
    // the run replaces. The comparison after the run needs the old values.
    ASSERT_EQ(map_get_vob_owner(vobh_, &cached), TBS_ST_OK);
    const credutl_sid_credentials_t before = *cached;
    credutl_sid_credentials_t stored{};
    ASSERT_EQ(server_get_ids(stg().c_str(), &stored), 0);
    const credutl_sid_t staff = group_sid(4242);
    scan_all(nullptr, nullptr, {staff}, {});
    // No VOB server the broker knows of: the exit cannot be asked.
    map_vobsvr_free_handle(vobh_);
    control().unregister_server(VOBSVR_PROGRAM, replica().uuid, stg());
    hvtest::Messages messages;
    EXPECT_NE(protect(0), TBS_ST_OK);
    EXPECT_EQ(scan_, nullptr);
    EXPECT_FALSE(fs::exists(lock_file()));
    credutl_sid_credentials_t after{};
    ASSERT_EQ(server_get_ids(stg().c_str(), &after), 0);
    // No change is written when the server cannot be stopped: the stored group count is unchanged,
    // and the cached owner keeps its user and group.
    EXPECT_EQ(after.group_count, stored.group_count) << "nothing changed";
    const credutl_sid_credentials_t *owner = nullptr;
    ASSERT_EQ(map_get_vob_owner(vobh_, &owner), TBS_ST_OK);
    EXPECT_TRUE(credutl_sid_eq(&owner->user, &before.user));
    EXPECT_TRUE(credutl_sid_eq(&owner->group, &before.group));
}

// From feature level 7 the database keeps the VOB owner too.
class ObProtectLevelSeven : public ObProtect {
protected:
    // Same local VOB with pool records, at feature level 7, so the owner record in the database is
    // also written by the change.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = ObProtect::vob_options();
        options.feature_level = 7;
        return options;
    }
};

// The primary group is given again, which is only warned about, and staff is added. The database
// owner record then holds that group and a one-entry list. A second run removing staff leaves a
// count of 0 and the same primary group.
TEST_F(ObProtectLevelSeven, OwnerGroupAndGroupListAreMirroredIntoTheDatabase) {
    credutl_sid_credentials_t ids{};
    ASSERT_EQ(server_get_ids(stg().c_str(), &ids), 0);
    // The group given again is only warned about, yet the owner record is written.
    const credutl_sid_t group = ids.group;
    const credutl_sid_t staff = group_sid(4343);
    scan_all(nullptr, &group, {staff}, {});
    ASSERT_EQ(protect(0), TBS_ST_OK);
    credutl_sid_credentials_t stored{};
    ASSERT_EQ(ob_get_vob_owner_db(vobh_, &stored), TBS_ST_OK);
    EXPECT_TRUE(credutl_sid_eq(&stored.group, &group));
    ASSERT_EQ(stored.group_count, 1u);
    EXPECT_TRUE(credutl_sid_eq(&stored.groups[0], &staff));

    scan_all(nullptr, nullptr, {}, {staff});
    ASSERT_EQ(protect(0), TBS_ST_OK);
    ASSERT_EQ(ob_get_vob_owner_db(vobh_, &stored), TBS_ST_OK);
    EXPECT_EQ(stored.group_count, 0u);
    EXPECT_TRUE(credutl_sid_eq(&stored.group, &group));
}

// The VOB served from another host: no change of owner or group may be asked from here.
class ObProtectRemote : public ObProtect {
protected:
    // Same options with local turned off, so the storage is treated as served from another host.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = ObProtect::vob_options();
        options.local = false;
        return options;
    }
};

TEST_F(ObProtectRemote, ChangesAreRefusedAndPoolsStillScanned) {
    const credutl_sid_t group = group_sid(4242);
    int local = -1;
    int correct = -1;
    const char *pool = nullptr;
    {
        hvtest::Messages messages;
        // A scan that asks for a group change fails at once. It reports local as 0 and opens no
        // scan.
        EXPECT_EQ(vob_ob_protectvob_scan(vobh_, nullptr, &group, nullptr, 0, nullptr, 0, &local, &correct, &pool,
                                         &scan_),
                  TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("Cannot change protection from a remote machine.\n"), std::string::npos)
            << messages.err;
        EXPECT_EQ(local, 0);
        EXPECT_EQ(scan_, nullptr);
    }
    // A plain scan with nothing asked still walks all three pools from the remote side.
    EXPECT_EQ(scan_all().size(), 3u);
    // No lock and no storage item is touched; the pools are checked and found right.
    ASSERT_EQ(chmod((stg() + "/vob_oid").c_str(), 0600), 0);
    // A forced run from the remote side succeeds but leaves vob_oid at the 0600 set just before.
    // This shows that no storage item's mode is touched from here.
    EXPECT_EQ(protect(1), TBS_ST_OK);
    EXPECT_EQ(mode_of(stg() + "/vob_oid"), 0600u);
    EXPECT_EQ(mode_of(stg() + "/s/sdft"), 0755u);
    int filer = -1;
    // The filer query fails for the remote VOB, unlike the local case, which answers 0.
    EXPECT_EQ(vob_ob_using_filer_stg(vobh_, &filer), TBS_ST_FAILED);
}

}  // namespace
