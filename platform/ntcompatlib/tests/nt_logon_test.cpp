/*
 * Tests the logon calls: the logon identifier and user SID of the process, scans over the
 * registered logon credentials, and the bounded copy of the domain name. The scan test collects
 * the tick of each entry before and after registering two users. It also checks that a scan
 * started between the adds sees only what existed at its start.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ntcompatlib/nt_logon.h"

namespace {

TEST(NtLogon, TheSessionAndTheUserOfTheProcess) {
    const pid_t session = getsid(0);
    // The expected identifier is the session id, or, when getsid gives none, the effective uid
    // with bit 32 set.
    const uint64_t expected_luid =
        session > 0 ? static_cast<uint64_t>(session) : (uint64_t{1} << 32 | geteuid());
    EXPECT_EQ(nt_get_logon_luid(), expected_luid);
    credutl_sid_t sid{};
    ASSERT_EQ(nt_get_user_sid(&sid), TBS_ST_OK);
    credutl_sid_t expected{};
    // The process's SID must equal the one credutl builds from the effective uid.
    credutl_uid_to_sid(geteuid(), &expected);
    EXPECT_TRUE(credutl_sid_eq(&sid, &expected));
    // A null output is reported as a failure, not an invalid argument.
    EXPECT_EQ(nt_get_user_sid(nullptr), TBS_ST_FAILED);
}

// A scan sees the list as it was at its start; a user registered again replaces its entry.
TEST(NtLogon, ScansWalkTheRegisteredLogons) {
    // This runs one full scan and returns each entry's tick in order. A complete scan ends with
    // TBS_ST_NOT_FOUND.
    const auto users = [] {
        std::vector<uint32_t> ticks;
        ntlogon_cred_scan_t *scan = nullptr;
        EXPECT_EQ(ntlogon_cred_start_scan(&scan), TBS_ST_OK);
        ntlogon_cred_entry_t entry{};
        tbs_status_t status;
        while ((status = ntlogon_cred_next_entry(scan, &entry)) == TBS_ST_OK) ticks.push_back(entry.tick);
        EXPECT_EQ(status, TBS_ST_NOT_FOUND);
        ntlogon_cred_end_scan(scan);
        return ticks;
    };
    const std::vector<uint32_t> before = users();
    credutl_sid_credentials_t first{};
    credutl_uid_to_sid(70001, &first.user);
    credutl_sid_credentials_t second{};
    credutl_uid_to_sid(70002, &second.user);
    // The third argument is what a scan reports as tick, which the expected list below relies on.
    ASSERT_EQ(ntlogon_cred_add_entry(&first, 1, 501), TBS_ST_OK);
    ntlogon_cred_scan_t *early = nullptr;
    ASSERT_EQ(ntlogon_cred_start_scan(&early), TBS_ST_OK);
    ASSERT_EQ(ntlogon_cred_add_entry(&second, 0, 502), TBS_ST_OK);
    // Registering the first user again replaces its entry in place, so the list ends with 503 then
    // 502 and 501 is gone.
    ASSERT_EQ(ntlogon_cred_add_entry(&first, 3, 503), TBS_ST_OK);
    std::vector<uint32_t> expected = before;
    expected.insert(expected.end(), {503, 502});
    EXPECT_EQ(users(), expected);
    size_t seen = 0;
    ntlogon_cred_entry_t entry{};
    while (ntlogon_cred_next_entry(early, &entry) == TBS_ST_OK) ++seen;
    // The scan started after only the first add sees the earlier entries plus one, unaffected by
    // the adds that followed.
    EXPECT_EQ(seen, before.size() + 1);
    ntlogon_cred_end_scan(early);
    EXPECT_EQ(ntlogon_cred_add_entry(nullptr, 0, 0), TBS_ST_INVALID_ARG);
}

}  // namespace

namespace {

TEST(NtLogon, TheDomainNameFitsTheBufferOrIsRefused) {
    char name[128];
    ASSERT_EQ(nt_get_domain_name(name, sizeof name), TBS_ST_OK);
    EXPECT_STREQ(name, credutl_get_domain());
    char tiny[1] = {'x'};
    // This is checked only for a non-empty domain, since an empty name fits a one-byte buffer. The
    // refused copy leaves an empty string.
    if (credutl_get_domain()[0] != '\0') {
        EXPECT_EQ(nt_get_domain_name(tiny, sizeof tiny), TBS_ST_NAME_TOO_LONG);
        EXPECT_EQ(tiny[0], '\0');
    }
    EXPECT_EQ(nt_get_domain_name(nullptr, 8), TBS_ST_INVALID_ARG);
}

}  // namespace
