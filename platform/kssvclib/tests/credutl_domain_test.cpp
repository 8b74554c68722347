/*
 * Tests the domain lookup, which reads the host configuration inside a fresh home created by
 * `FreshHome::write_file`, and the process-wide force-GUI setting.
 */
#include <gtest/gtest.h>

#include <string>

#include "hvtest/fresh_home.h"
#include "kssvclib/credutl.h"
#include "kssvclib/verid.h"

namespace {

using DomainTest = FreshHome;

TEST_F(DomainTest, TheConfiguredDomainWins) {
    // When `domain=` appears more than once, the last line wins, and its trailing spaces are
    // trimmed.
    write_file("config/host", "domain=first\nadmin_group=wheel\ndomain=corp.example  \n");
    EXPECT_STREQ(credutl_get_domain(), "corp.example");
}

TEST_F(DomainTest, WithoutConfigurationTheHostsDomainOrLocaldomain) {
    // With an empty configured value, the fallback is only checked for shape: it is not empty, has
    // no spaces and does not start with a dot.
    write_file("config/host", "domain=\n");
    const std::string domain = credutl_get_domain();
    EXPECT_FALSE(domain.empty());
    EXPECT_EQ(domain.find(' '), std::string::npos);
    EXPECT_NE(domain.front(), '.');
}

TEST(KsMode, ForceGuiIsRemembered) {
    // This assumes no earlier test in the process left force-GUI set.
    EXPECT_EQ(ks_force_gui(), 0);
    ks_set_force_gui(1);
    EXPECT_EQ(ks_force_gui(), 1);
    ks_set_force_gui(0);
    EXPECT_EQ(ks_force_gui(), 0);
}

}  // namespace
