/*
 * Checks that the default authenticator follows the mapping of the process's credentials, and that
 * an injected failure for one host affects only that host.
 */
#include <gtest/gtest.h>

#include "credmaplib/credmap.h"
#include "credmaplib/credmap_auth.h"
#include "hvtest/fresh_home.h"

namespace {

class CredmapAuthTest : public FreshHome {
protected:
    void TearDown() override {
        credmap_test_reset();
        FreshHome::TearDown();
    }
};

TEST_F(CredmapAuthTest, AnAuthenticatorOfTheMappedIdentity) {
    AUTH *auth = credmap_auth_create_default("hvhost1");
    ASSERT_NE(auth, nullptr);
    ks_auth_destroy(auth);
    // The hook is keyed by credmap_local_to_remote_sid, the operation the default authenticator
    // calls.
    credmap_test_fail("credmap_local_to_remote_sid", "hvhost1", TBS_ST_NOT_FOUND);
    EXPECT_EQ(credmap_auth_create_default("hvhost1"), nullptr);
    AUTH *other = credmap_auth_create_default("hvhost2");
    EXPECT_NE(other, nullptr);
    ks_auth_destroy(other);
}

}  // namespace
