/*
 * Each test gets a fresh home, with a handle and a permissions object for replica rep1 made in
 * SetUp and freed in TearDown. One test stores an ACL, reads it back and checks that every refused
 * write leaves it unchanged. It also checks that malformed files are rejected with a null result.
 * The other test checks which replica names give a handle, the default permission map, and the
 * process-wide counters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fkadmlib/fkadmlib.h"
#include "hvtest/fresh_home.h"
#include "tbssvclib/tbs_ids.h"

namespace {

// SetUp runs the FreshHome setup first, so the home exists before any handle is made. TearDown
// frees the permissions object before the handle, then tears down the home.
class FkadmRfm : public FreshHome {
protected:
    void SetUp() override {
        FreshHome::SetUp();
        ASSERT_EQ(tbs_dstr_to_oid("0123456789abcdef0123456789abcdef", &oid_), TBS_ST_OK);
        ASSERT_EQ(fkadm_get_handle("rep1", &oid_, &admin_), TBS_ST_OK);
        ASSERT_EQ(fkadm_rfm_get_handle(admin_, &rfm_), TBS_ST_OK);
    }
    void TearDown() override {
        fkadm_rfm_free_handle(admin_, rfm_);
        fkadm_free_handle(&admin_);
        EXPECT_EQ(admin_, nullptr);
        FreshHome::TearDown();
    }

    // The ACL stored for rep1 as "kind:domain\name=mask" texts.
    std::vector<std::string> stored() {
        // Reads through the fixture's handle. The entry {1,"my dom","a user",0xFFFF} becomes "1:my
        // dom\a user=65535".
        tbs_acl_h_t_struct *acl = nullptr;
        EXPECT_EQ(fkadm_vob_rfm_get_acl(admin_, rfm_, oid_, &acl), TBS_ST_OK);
        std::vector<std::string> texts;
        uint32_t cursor = 0;
        while (const tbs_acl_entry_t *entry = tbs_acl_next_entry(acl, &cursor)) {
            texts.push_back(std::to_string(entry->kind) + ":" + entry->domain + "\\" + entry->name + "=" +
                            std::to_string(entry->mask));
        }
        tbs_acl_free(&acl);
        return texts;
    }

    tbs_oid_t oid_{};
    fkadm_handle_t admin_ = nullptr;
    fkadm_rfm_handle_t rfm_ = nullptr;
};

TEST_F(FkadmRfm, TheStoredAclReadsBackAndAFailedWriteKeepsTheOldOne) {
    EXPECT_TRUE(stored().empty()) << "nothing stored yet";
    tbs_acl_h_t_struct *acl = tbs_acl_create();
    // The entries cover spaces in a field, an empty name, and both domain and name empty.
    const tbs_acl_entry_t entries[] = {{1, "my dom", "a user", 0xFFFF}, {3, "dom", "", 0x1}, {4, "", "", 0x3}};
    for (const tbs_acl_entry_t &entry : entries) ASSERT_EQ(tbs_acl_set_entry(acl, &entry, entry.mask), TBS_ST_OK);
    ASSERT_EQ(fkadm_vob_rfm_set_acl(admin_, rfm_, oid_, 1, acl), TBS_ST_OK);
    const std::vector<std::string> expected = {"1:my dom\\a user=65535", "3:dom\\=1", "4:\\=3"};
    EXPECT_EQ(stored(), expected);

    // The tab exists only in the in-memory ACL. Every write that follows must be refused.
    const tbs_acl_entry_t tabbed{2, "dom", "bad\tname", 0};
    ASSERT_EQ(tbs_acl_set_entry(acl, &tabbed, 0x1), TBS_ST_OK);
    tbs_oid_t other = oid_;
    other.bytes[0] ^= 1;
    // The "set_acl 0" line is skipped, so the second line makes the write return 1001 and print
    // "Refused.".
    write_file(FKADM_SCRIPT, "set_acl 0\nset_acl 1001 Refused.\n");
    const struct {
        const char *what;
        tbs_oid_t replica;
        int kind;
        tbs_status_t status;
    } cases[] = {
        {"scripted failure", oid_, 1, 1001},
        {"another replica", other, 1, TBS_ST_INVALID_ARG},
        {"kind other than 1", oid_, 2, TBS_ST_INVALID_ARG},
    };
    // The other-replica and kind cases are refused by the argument checks before the script is
    // read.
    for (const auto &c : cases) {
        EXPECT_EQ(fkadm_vob_rfm_set_acl(admin_, rfm_, c.replica, c.kind, acl), c.status) << c.what;
    }
    // With the script emptied, the tab in "bad\tname" is what refuses the write.
    write_file(FKADM_SCRIPT, "");
    EXPECT_EQ(fkadm_vob_rfm_set_acl(admin_, rfm_, oid_, 1, acl), TBS_ST_INVALID_ARG) << "a tab cannot be stored";
    // After every refusal, the file still holds the three entries stored first.
    EXPECT_EQ(stored(), expected);
    tbs_acl_free(&acl);

    tbs_acl_h_t_struct *read = nullptr;
    EXPECT_EQ(fkadm_vob_rfm_get_acl(admin_, rfm_, other, &read), TBS_ST_INVALID_ARG);
    // Each text is malformed: a wrong oid in the header, no header at all, a line other than a
    // header, and an empty first line.
    for (const char *text : {"replica 0\n", "", "x\n", "\n4\t0x1\t\t\n"}) {
        write_file("fkadm/rep1.acl", text);
        EXPECT_EQ(fkadm_vob_rfm_get_acl(admin_, rfm_, oid_, &read), TBS_ST_IO_ERROR) << text;
        EXPECT_EQ(read, nullptr);
    }
}

TEST_F(FkadmRfm, HandlesNameOnlyFilesOfTheirFolderAndAreCounted) {
    fkadm_counts_t before{};
    fkadm_get_counts(&before);
    fkadm_handle_t handle = nullptr;
    for (const char *name : {"", ".", "..", "a/b", "a\\b"}) {
        EXPECT_EQ(fkadm_get_handle(name, &oid_, &handle), TBS_ST_INVALID_ARG) << name;
        EXPECT_EQ(handle, nullptr);
    }
    ASSERT_EQ(fkadm_get_handle("rep2", &oid_, &handle), TBS_ST_OK);
    fkadm_rfm_handle_t rfm = nullptr;
    ASSERT_EQ(fkadm_rfm_get_handle(handle, &rfm), TBS_ST_OK);

    uint32_t words[2] = {7, 7};
    tbs_acl_generic_map map{};
    EXPECT_EQ(fkadm_rfm_get_app_perms(handle, nullptr, &words[0], &words[1], &map), TBS_ST_OK);
    EXPECT_EQ(map.read, 0x1u);
    EXPECT_EQ(map.change, 0x3u);
    EXPECT_EQ(map.full, 0xFFFFu);
    // This call fails on the null handle but is still counted, which makes two reads in all.
    EXPECT_EQ(fkadm_rfm_get_app_perms(nullptr, rfm, &words[0], &words[1], &map), TBS_ST_INVALID_ARG);

    fkadm_rfm_free_handle(handle, rfm);
    fkadm_free_handle(&handle);
    fkadm_free_handle(&handle);  // cleared: a second free does nothing
    fkadm_counts_t after{};
    fkadm_get_counts(&after);
    // Differences are taken because the counters are process-wide and other tests raise them too.
    EXPECT_EQ(after.handles_made - before.handles_made, 1u);
    EXPECT_EQ(after.handles_freed - before.handles_freed, 1u);
    EXPECT_EQ(after.rfm_handles_made - before.rfm_handles_made, 1u);
    EXPECT_EQ(after.rfm_handles_freed - before.rfm_handles_freed, 1u);
    EXPECT_EQ(after.app_perms_reads - before.app_perms_reads, 2u);
}

}  // namespace
