/*
 * Tests the property calls of admproplib against the fixture's server and, in AdmPropLocalTest,
 * against a product tree built in a fresh home. The remote tests cover length limits on string
 * fields, the vvfs settings record, and refusal of replies longer than the size the caller
 * announced. They also cover the product version and component texts with their parsers, admin
 * access bits, and adm_prop_get_properties, which fills one adm_prop_t from many reads. An empty
 * or null host name selects this host's own properties; the local tests show the empty host
 * reading files under HELVANE_PRODUCT_HOME.
 */
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "admproplib/adm_prop.h"
#include "adm_test_support.h"
#include "hvtest/fresh_home.h"

namespace {

class AdmPropTest : public AdmStandinTest {};

TEST_F(AdmPropTest, RegionNamesAreBoundedAndANullPeerIsSentEmpty) {
    // A region of 32 'r' characters is accepted and comes back whole. One more character, in
    // either the region or the peer, gives TBS_ST_INVALID_ARG. The single count for procedure 31
    // shows those refusals never reach the server.
    const std::string longest(32, 'r');
    ASSERT_EQ(adm_prop_set_region_names("hvhost1", longest.c_str(), nullptr), TBS_ST_OK);
    char region[ADM_PROP_REGION_SIZE] = "";
    // peer starts as "stale", so reading back "" proves the get overwrote it and the null peer was
    // stored as the empty string.
    char peer[ADM_PROP_REGION_SIZE] = "stale";
    ASSERT_EQ(adm_prop_get_region_names("hvhost1", sizeof region, region, peer), TBS_ST_OK);
    EXPECT_EQ(region, longest);
    EXPECT_STREQ(peer, "");
    EXPECT_EQ(adm_prop_set_region_names("hvhost1", (longest + "r").c_str(), "peer"), TBS_ST_INVALID_ARG);
    EXPECT_EQ(adm_prop_set_region_names("hvhost1", "r", (longest + "r").c_str()), TBS_ST_INVALID_ARG);
    EXPECT_EQ(control().calls(ADM_PROGRAM, 31), 1u);
    // A null region buffer is refused even though peer is given.
    EXPECT_EQ(adm_prop_get_region_names("hvhost1", sizeof region, nullptr, peer), TBS_ST_INVALID_ARG);
}

TEST_F(AdmPropTest, RegistryHostNamesRemoteAndLocal) {
    // 63 characters are accepted as a host name and 64 are refused.
    const std::string longest(63, 'h');
    EXPECT_EQ(adm_prop_set_registry_hostnames("hvhost1", longest.c_str(), "backup"), TBS_ST_OK);
    EXPECT_EQ(adm_prop_set_registry_hostnames("hvhost1", (longest + "h").c_str(), "backup"), TBS_ST_INVALID_ARG);
    char server[ADM_PROP_HOSTNAME_SIZE] = "";
    char backup[ADM_PROP_HOSTNAME_SIZE] = "";
    ASSERT_EQ(adm_prop_get_registry_hostnames("hvhost1", sizeof server, server, backup), TBS_ST_OK);
    EXPECT_EQ(server, longest);
    EXPECT_STREQ(backup, "backup");
    // The empty host is this host's registry properties.
    ASSERT_EQ(adm_prop_set_registry_hostnames("", "rgyhost", nullptr), TBS_ST_OK);
    ASSERT_EQ(adm_prop_get_registry_hostnames("", sizeof server, server, backup), TBS_ST_OK);
    EXPECT_STREQ(server, "rgyhost");
    // A null backup on set reads back as the empty string, like a null peer for regions.
    EXPECT_STREQ(backup, "");
    ASSERT_EQ(adm_prop_set_region_names(nullptr, "here", "there"), TBS_ST_OK);
    char region[ADM_PROP_REGION_SIZE] = "";
    char peer[ADM_PROP_REGION_SIZE] = "";
    ASSERT_EQ(adm_prop_get_region_names(nullptr, sizeof region, region, peer), TBS_ST_OK);
    EXPECT_STREQ(region, "here");
    EXPECT_STREQ(peer, "there");
    // Procedure 30 is the region-names read in the oversize test's table. No call to it here shows
    // the null-host set and get were answered without it.
    EXPECT_EQ(control().calls(ADM_PROGRAM, 30), 0u);
}

TEST_F(AdmPropTest, DriverSettingsAreTheServersRecord) {
    // The size is pinned so that the memcmp below compares the whole record.
    static_assert(sizeof(adm_vvfs_settings_t) == 68);
    ks_uint32_t word = 0;
    adm_vvfs_settings_t settings{};
    ASSERT_EQ(adm_prop_get_vvfs_settings("hvhost1", &word, &settings), TBS_ST_OK);
    EXPECT_EQ(word, 7u);
    EXPECT_EQ(settings.word0, 1u);
    // word0 reads 1 and word16 reads 17 from the server's initial record. word16 is checked again
    // after the null set below.
    EXPECT_EQ(settings.word16, 17u);
    adm_vvfs_settings_t changed = settings;
    changed.word5 = 500;
    ASSERT_EQ(adm_prop_set_vvfs_settings("hvhost1", 9, &changed), TBS_ST_OK);
    ASSERT_EQ(adm_prop_get_vvfs_settings("hvhost1", &word, &settings), TBS_ST_OK);
    EXPECT_EQ(word, 9u);
    EXPECT_EQ(std::memcmp(&settings, &changed, sizeof settings), 0);
    // Setting with a null record leaves word16 at 0 on the next read.
    ASSERT_EQ(adm_prop_set_vvfs_settings("hvhost1", 1, nullptr), TBS_ST_OK);
    ASSERT_EQ(adm_prop_get_vvfs_settings("hvhost1", nullptr, &settings), TBS_ST_OK);
    EXPECT_EQ(settings.word16, 0u);
    // With both outputs null the get returns TBS_ST_OK without calling procedure 47, as the
    // unchanged count shows.
    const std::uint32_t calls = control().calls(ADM_PROGRAM, 47);
    EXPECT_EQ(adm_prop_get_vvfs_settings("hvhost1", nullptr, nullptr), TBS_ST_OK);
    EXPECT_EQ(control().calls(ADM_PROGRAM, 47), calls);
}

TEST_F(AdmPropTest, AReplyLongerThanAnnouncedIsRefusedWithoutCopying) {
    struct Case {
        u_int procedure;
        const char *what;
    };
    // Each case makes one procedure send an oversize reply: 34 for the executables directory, 30
    // for region names, 38 for host names. The call then reads with an announced size of 16 into
    // 64-byte buffers filled with '#'.
    for (const Case &c : {Case{34, "executables directory"}, Case{30, "region names"}, Case{38, "host names"}}) {
        // Faults are cleared for each case, so only the current procedure's fault is active.
        control().clear_faults();
        control().inject(standin::Fault::oversize(ADM_PROGRAM, c.procedure));
        std::vector<char> first(64, '#');
        std::vector<char> second(64, '#');
        const uint32_t size = 16;
        tbs_status_t status = TBS_ST_OK;
        {
            // Messages collects the call's error output for this scope only, so it does not reach
            // the later checks.
            Messages messages;
            switch (c.procedure) {
            case 34:
                status = adm_prop_get_executables_directory("hvhost1", size, first.data());
                break;
            case 30:
                status = adm_prop_get_region_names("hvhost1", size, first.data(), second.data());
                break;
            default:
                status = adm_prop_get_alternate_hostnames("hvhost1", size, first.data());
                break;
            }
        }
        // The status must be TBS_ST_NAME_TOO_LONG, and both buffers must still hold all 64 '#'. So
        // nothing from the reply was copied, not even a terminator.
        EXPECT_EQ(status, TBS_ST_NAME_TOO_LONG) << c.what;
        EXPECT_EQ(std::string(first.begin(), first.end()), std::string(64, '#')) << c.what;
        EXPECT_EQ(std::string(second.begin(), second.end()), std::string(64, '#')) << c.what;
    }
    // With no faults the directory comes back whole into a buffer of ADM_PROP_PATH_SIZE.
    control().clear_faults();
    char directory[ADM_PROP_PATH_SIZE] = "";
    ASSERT_EQ(adm_prop_get_executables_directory("hvhost1", sizeof directory, directory), TBS_ST_OK);
    EXPECT_STREQ(directory, "\\opt\\helvane\\tool");
    // A conforming server refuses what does not fit the announced size itself.
    Messages messages;
    // A size of 4 cannot hold the directory. The server refuses it, and the client reports a
    // failure naming the host.
    EXPECT_EQ(adm_prop_get_executables_directory("hvhost1", 4, directory), TBS_ST_NAME_TOO_LONG);
    EXPECT_NE(messages.err().find("An operation on \"hvhost1\" failed"), std::string::npos) << messages.err();
}

TEST_F(AdmPropTest, ProductVersionsAndComponentsFromTheServer) {
    adm_prop_text_t versions{};
    ASSERT_EQ(adm_prop_get_product_versions("hvhost1", &versions), TBS_ST_OK);
    // length counts the terminator: a raw text of n characters has length n + 1.
    EXPECT_EQ(versions.length, static_cast<int32_t>(std::strlen(versions.raw) + 1));
    adm_product_version_t entries[4];
    int count = 0;
    // The parser fills at most 4 entries and sets count to the number found. The fixture's text
    // yields 2, and the second has no version.
    ASSERT_EQ(adm_prop_parse_product_versions(&versions, 4, entries, &count), TBS_ST_OK);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(entries[0].name, "Helvane");
    EXPECT_STREQ(entries[0].version, "8.0.1");
    // A missing version is a null pointer, not an empty string.
    EXPECT_EQ(entries[1].version, nullptr);
    // Freeing releases raw and sets it to null in the record.
    EXPECT_EQ(adm_prop_free_product_versions(&versions), TBS_ST_OK);
    EXPECT_EQ(versions.raw, nullptr);

    adm_prop_text_t components{};
    ASSERT_EQ(adm_prop_get_product_components("hvhost1", &components), TBS_ST_OK);
    adm_product_component_t parts[4];
    ASSERT_EQ(adm_prop_parse_product_components(&components, 4, parts, &count), TBS_ST_OK);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(parts[1].m_value, "word");
    adm_prop_free_product_components(&components);
    // A null record pointer gives TBS_ST_FAILED for both get and free.
    EXPECT_EQ(adm_prop_get_product_versions("hvhost1", nullptr), TBS_ST_FAILED);
    EXPECT_EQ(adm_prop_free_product_versions(nullptr), TBS_ST_FAILED);
}

TEST_F(AdmPropTest, AdminAccessByBits) {
    // Access 4 passes and 2 is refused until the remote_configuration personality is set. The
    // local test further down shows the same split, decided by the params file.
    EXPECT_EQ(adm_prop_check_admin_access("hvhost1", 4), TBS_ST_OK);
    EXPECT_EQ(adm_prop_check_admin_access("hvhost1", 2), TBS_ST_NO_PERMISSION);
    control().set_personality("admin.remote_configuration", "1");
    EXPECT_EQ(adm_prop_check_admin_access("hvhost1", 2), TBS_ST_OK);
}

TEST_F(AdmPropTest, TheBundleSucceedsWhenOnlyTheLastPropertyCouldBeRead) {
    // Seven property reads are made to fail. The bundle still returns TBS_ST_OK, with each failed
    // field empty or null and only product_components read.
    for (u_int procedure : {32u, 30u, 34u, 37u, 47u, 38u, 39u}) {
        control().inject(standin::Fault::status(ADM_PROGRAM, procedure, TBS_ST_NO_PERMISSION));
    }
    adm_prop_t properties;
    // The 0x5a fill shows every field below was written: failed strings come back empty and
    // pointers null rather than keeping the fill.
    std::memset(&properties, 0x5a, sizeof properties);
    {
        Messages messages;
        ASSERT_EQ(adm_prop_get_properties("hvhost1", &properties), TBS_ST_OK);
    }
    EXPECT_STREQ(properties.host_name, "hvhost1");
    EXPECT_STREQ(properties.registry_host, "");
    EXPECT_STREQ(properties.region, "");
    EXPECT_STREQ(properties.executables_directory, "");
    EXPECT_EQ(properties.vvfs_word, 0u);
    EXPECT_EQ(properties.alternate_hostnames, nullptr);
    EXPECT_EQ(properties.product_versions.raw, nullptr);
    ASSERT_NE(properties.product_components.raw, nullptr);
    EXPECT_NE(std::strstr(properties.product_components.raw, "hvclient"), nullptr);
    // Freeing the bundle releases its owned texts and nulls product_components.raw.
    adm_prop_free_properties(&properties);
    EXPECT_EQ(properties.product_components.raw, nullptr);

    // Once procedure 40 fails too, the whole call fails with that status and host_name is left
    // empty, even though the previous call had filled it.
    control().inject(standin::Fault::status(ADM_PROGRAM, 40, TBS_ST_NO_PERMISSION));
    Messages messages;
    EXPECT_EQ(adm_prop_get_properties("hvhost1", &properties), TBS_ST_NO_PERMISSION);
    EXPECT_STREQ(properties.host_name, "");
    // A 64-character host name is refused as an invalid argument, matching the 63-character limit
    // above.
    EXPECT_EQ(adm_prop_get_properties(std::string(64, 'h').c_str(), &properties), TBS_ST_INVALID_ARG);
}

TEST_F(AdmPropTest, TheWholeBundle) {
    // With no faults every property is read from the fixture's server.
    adm_prop_t properties{};
    ASSERT_EQ(adm_prop_get_properties("hvhost1", &properties), TBS_ST_OK);
    EXPECT_STREQ(properties.registry_host, "hvhost1");
    EXPECT_STREQ(properties.region, "default");
    EXPECT_STREQ(properties.automount_prefix, "/view");
    EXPECT_EQ(properties.vvfs_settings.word3, 4u);
    // The alternate names arrive as one text separated by spaces, the form
    // adm_prop_parse_alternate_hostnames splits.
    EXPECT_STREQ(properties.alternate_hostnames, "hvhost1-alt hvhost1.example.com");
    EXPECT_NE(properties.product_versions.raw, nullptr);
    adm_prop_free_properties(&properties);
}

// ---- parsers ---------------------------------------------------------------------------

adm_prop_text_t text_record(const std::string &text) {
    // Builds a record the way the getters return one: raw comes from stg_malloc so the product
    // free calls can release it, and length counts the terminator.
    adm_prop_text_t record{};
    record.raw = static_cast<char *>(stg_malloc(text.size() + 1));
    std::memcpy(record.raw, text.c_str(), text.size() + 1);
    record.length = static_cast<int32_t>(text.size() + 1);
    return record;
}

// Maps null to "(null)" so the expected tables can tell a missing field from an empty one.
auto text_or_null(const char *text) { return text != nullptr ? std::string(text) : std::string("(null)"); }

TEST(AdmPropParseTest, ProductVersions) {
    struct Case {
        const char *text;
        tbs_status_t status;
        std::vector<std::vector<std::string>> entries;  // name, version, second, third
    };
    const std::string long_name(99, 'n');
    // A version line is a name followed by parenthesised fields. A first field like 1.2 or 2
    // becomes the version, while one like abc becomes the second field and leaves version null. A
    // missing later field reads as "", not null. A version with nothing after it, empty
    // parentheses, an unclosed parenthesis or a bare name fails. Empty text succeeds with no
    // entries.
    const std::vector<Case> cases = {
        {"Prod (1.2) (x) (y)", TBS_ST_OK, {{"Prod", "1.2", "x", "y"}}},
        {"Tool (abc) (d)", TBS_ST_OK, {{"Tool", "(null)", "abc", "d"}}},
        {"Tool (abc)\nProd (2) (b)\n", TBS_ST_OK, {{"Tool", "(null)", "abc", ""}, {"Prod", "2", "b", ""}}},
        {"Prod (1.2)", TBS_ST_FAILED, {}},
        {"Prod ()", TBS_ST_FAILED, {}},
        {"Prod (1.2", TBS_ST_FAILED, {}},
        {"Prod", TBS_ST_FAILED, {}},
        {"", TBS_ST_OK, {}},
    };
    for (const Case &c : cases) {
        adm_prop_text_t record = text_record(c.text);
        adm_product_version_t entries[4];
        // count starts at -1, so a parse that never sets it fails the size check.
        int count = -1;
        EXPECT_EQ(adm_prop_parse_product_versions(&record, 4, entries, &count), c.status) << c.text;
        if (c.status == TBS_ST_OK) {
            ASSERT_EQ(count, static_cast<int>(c.entries.size())) << c.text;
            for (size_t i = 0; i < c.entries.size(); ++i) {
                EXPECT_EQ(text_or_null(entries[i].name), c.entries[i][0]) << c.text;
                EXPECT_EQ(text_or_null(entries[i].version), c.entries[i][1]) << c.text;
                EXPECT_EQ(text_or_null(entries[i].second), c.entries[i][2]) << c.text;
                EXPECT_EQ(text_or_null(entries[i].third), c.entries[i][3]) << c.text;
            }
        }
        // The record is freed in every case, including failed parses.
        adm_prop_free_product_versions(&record);
    }
}

TEST(AdmPropParseTest, ProductComponents) {
    struct Case {
        const char *text;
        tbs_status_t status;
        std::vector<std::vector<std::string>> entries;  // name, installed version, R, M
    };
    // A component line is name:rest. rest is either I=, R= and M= fields, where the installed
    // version may itself contain colons, or a bare word that becomes the M value with the other
    // fields "". A line with no colon, or with nothing after the colon, fails.
    const std::vector<Case> cases = {
        {"n:I=1.2:3,R=a,M=b", TBS_ST_OK, {{"n", "1.2:3", "a", "b"}}},
        {"n:word", TBS_ST_OK, {{"n", "", "", "word"}}},
        {"a:I=1.2:3,R=r,M=m\nb:w\n", TBS_ST_OK, {{"a", "1.2:3", "r", "m"}, {"b", "", "", "w"}}},
        {"nocolon", TBS_ST_FAILED, {}},
        {"n:", TBS_ST_FAILED, {}},
    };
    for (const Case &c : cases) {
        adm_prop_text_t record = text_record(c.text);
        adm_product_component_t entries[4];
        int count = -1;
        EXPECT_EQ(adm_prop_parse_product_components(&record, 4, entries, &count), c.status) << c.text;
        if (c.status == TBS_ST_OK) {
            ASSERT_EQ(count, static_cast<int>(c.entries.size())) << c.text;
            for (size_t i = 0; i < c.entries.size(); ++i) {
                EXPECT_EQ(text_or_null(entries[i].name), c.entries[i][0]) << c.text;
                EXPECT_EQ(text_or_null(entries[i].installed_version), c.entries[i][1]) << c.text;
                EXPECT_EQ(text_or_null(entries[i].r_value), c.entries[i][2]) << c.text;
                EXPECT_EQ(text_or_null(entries[i].m_value), c.entries[i][3]) << c.text;
            }
        }
        adm_prop_free_product_components(&record);
    }
}

TEST(AdmPropParseTest, FieldsOfAHundredCharactersEndTheParse) {
    const std::string fits(99, 'f');
    const std::string too_long(100, 'f');
    struct Case {
        std::string text;
        bool versions;
        tbs_status_t status;
    };
    // 99 characters fit, as in the name and word of the fifth case. A 100-character field fails
    // the whole parse, whether it is a version name, a parenthesised field, a component name, a
    // bare word, an R value or an M value.
    const std::vector<Case> cases = {
        {fits.substr(1) + " (1) (x)", true, TBS_ST_OK},
        {too_long + " (1) (x)", true, TBS_ST_FAILED},
        {"P (1) (" + too_long + ")", true, TBS_ST_FAILED},
        {"P (" + too_long + ")", true, TBS_ST_FAILED},
        {fits + ":" + fits, false, TBS_ST_OK},
        {too_long + ":w", false, TBS_ST_FAILED},
        {"n:" + too_long, false, TBS_ST_FAILED},
        {"n:I=1.2:3,R=" + too_long + ",M=b", false, TBS_ST_FAILED},
        {"n:I=1.2:3,R=a,M=" + too_long, false, TBS_ST_FAILED},
    };
    for (const Case &c : cases) {
        adm_prop_text_t record = text_record(c.text);
        int count = 0;
        if (c.versions) {
            adm_product_version_t entries[2];
            EXPECT_EQ(adm_prop_parse_product_versions(&record, 2, entries, &count), c.status) << c.text;
        } else {
            adm_product_component_t entries[2];
            EXPECT_EQ(adm_prop_parse_product_components(&record, 2, entries, &count), c.status) << c.text;
        }
        // The raw text is never cut.
        EXPECT_EQ(std::string(record.raw), c.text);
        adm_prop_free_product_versions(&record);
    }
}

TEST(AdmPropParseTest, AlternateHostNames) {
    // Spaces, tabs and a trailing newline all separate names. Leading and trailing blanks add no
    // empty names, so each text yields alpha and beta.
    for (const char *text : {"alpha beta", "alpha beta \n", "  alpha\tbeta"}) {
        std::string copy = text;
        char *names[4] = {};
        int count = 0;
        // The parser takes a writable char*, so it is given a copy of the literal.
        ASSERT_EQ(adm_prop_parse_alternate_hostnames(0, copy.data(), 4, names, &count), TBS_ST_OK) << text;
        ASSERT_EQ(count, 2) << text;
        EXPECT_STREQ(names[0], "alpha");
        EXPECT_STREQ(names[1], "beta");
    }
    std::string three = "a b c";
    char *names[2] = {};
    int count = 0;
    // With room for 2 names the third is dropped, and the call still succeeds with count 2.
    EXPECT_EQ(adm_prop_parse_alternate_hostnames(0, three.data(), 2, names, &count), TBS_ST_OK);
    EXPECT_EQ(count, 2);
    // Null text is TBS_ST_INVALID_ARG.
    EXPECT_EQ(adm_prop_parse_alternate_hostnames(0, nullptr, 2, names, &count), TBS_ST_INVALID_ARG);
}

// ---- local forms over a product tree ----------------------------------------------------

class AdmPropLocalTest : public FreshHome {
protected:
    // Points HELVANE_PRODUCT_HOME at a product directory inside the fresh home and creates the
    // etc, var, install and tool subdirectories the tests fill.
    void SetUp() override {
        FreshHome::SetUp();
        product_ = path("product");
        setenv("HELVANE_PRODUCT_HOME", product_.c_str(), 1);
        for (const char *dir : {"etc", "var", "install", "tool"}) {
            std::filesystem::create_directories(product_ + "/" + dir);
        }
    }
    void TearDown() override {
        // The variable is unset before FreshHome tears down, so it does not outlive the test.
        unsetenv("HELVANE_PRODUCT_HOME");
        FreshHome::TearDown();
    }
    void product_file(const std::string &relative, const std::string &text) {
        // Writes the text exactly, adding no newline, relative to the product directory.
        std::ofstream(product_ + "/" + relative) << text;
    }
    std::string product_;
};

TEST_F(AdmPropLocalTest, AutomountPrefixIsTheFirstWordOfItsFile) {
    // Leading blanks are skipped and the word ends at whitespace: "  /auto  rest\n" gives /auto,
    // and length 6 counts the terminator.
    product_file("etc/automount_prefix", "  /auto  rest\n");
    char buffer[64] = "";
    uint32_t length = 0;
    ASSERT_EQ(adm_prop_get_automount_prefix_local(sizeof buffer, &length, buffer), TBS_ST_OK);
    EXPECT_STREQ(buffer, "/auto");
    EXPECT_EQ(length, 6u);
    // A buffer of 5 cannot hold those 6 bytes, so the call fails.
    EXPECT_EQ(adm_prop_get_automount_prefix_local(5, &length, buffer), TBS_ST_FAILED);
    // The empty host gives the same word through the general call.
    ASSERT_EQ(adm_prop_get_automount_prefix("", sizeof buffer, buffer), TBS_ST_OK);
    EXPECT_STREQ(buffer, "/auto");
    std::filesystem::remove(product_ + "/etc/automount_prefix");
    // With the file gone the local read fails.
    EXPECT_EQ(adm_prop_get_automount_prefix_local(sizeof buffer, &length, buffer), TBS_ST_FAILED);
    product_file("etc/alternate_hostnames", "one two\n");
    ASSERT_EQ(adm_prop_get_alternate_hostnames("", sizeof buffer, buffer), TBS_ST_OK);
    // Unlike the prefix, the alternate host names come back as the whole file, newline included.
    EXPECT_STREQ(buffer, "one two\n");
    ASSERT_EQ(adm_prop_get_executables_directory("", sizeof buffer, buffer), TBS_ST_OK);
    // The local executables directory lies under the product's tool directory.
    EXPECT_NE(std::string(buffer).find("tool"), std::string::npos) << buffer;
}

TEST_F(AdmPropLocalTest, ProductVersionsConcatenateTheVersionFiles) {
    // a_version and version are read; a_b_version and versions are not.
    product_file("install/a_version", "A (1) (x)\n");
    product_file("install/version", "B (2) (y)\n");
    product_file("install/a_b_version", "ignored\n");
    product_file("install/versions", "ignored\n");
    adm_prop_text_t record{};
    ASSERT_EQ(adm_prop_get_product_versions("", &record), TBS_ST_OK);
    const std::string text = record.raw;
    // Two 10-character lines make 20 characters, so neither ignored file added anything, and
    // length 21 counts the terminator.
    EXPECT_EQ(text.size(), 20u) << text;
    EXPECT_NE(text.find("A (1) (x)\n"), std::string::npos);
    EXPECT_NE(text.find("B (2) (y)\n"), std::string::npos);
    EXPECT_EQ(record.length, 21);
    adm_prop_free_product_versions(&record);

    std::filesystem::remove(product_ + "/install/a_version");
    std::filesystem::remove(product_ + "/install/version");
    // Forty one-character files would give length 41 if all were read. The call reports 33, so not
    // all of them go in, and an 8-byte buffer fails.
    for (int i = 0; i < 40; ++i) {
        product_file("install/p" + std::to_string(i) + "_version", "v");
    }
    char buffer[ADM_PROP_VERSIONS_SIZE];
    ASSERT_EQ(adm_prop_get_product_versions_local(sizeof buffer, &record, buffer), TBS_ST_OK);
    EXPECT_EQ(record.length, 33);
    EXPECT_EQ(adm_prop_get_product_versions_local(8, &record, buffer), TBS_ST_FAILED);

    // The components come from var/host.dat, returned verbatim.
    product_file("var/host.dat", "n:I=1.2:3,R=a,M=b\n");
    ASSERT_EQ(adm_prop_get_product_components("", &record), TBS_ST_OK);
    EXPECT_STREQ(record.raw, "n:I=1.2:3,R=a,M=b\n");
    adm_prop_free_product_components(&record);
}

TEST_F(AdmPropLocalTest, AdminAccessFollowsParameter44) {
    struct Case {
        const char *params;  // null: no file
        unsigned long access;
        tbs_status_t status;
    };
    // With no params file, access 0 and 4 pass and 2 is refused. With 44=0, access 2 and 6 pass.
    // 44=1 or a non-numeric value refuses 2, and bits 1 or 8 are refused even with 44=0.
    const std::vector<Case> cases = {
        {nullptr, 0, TBS_ST_OK},           {nullptr, 4, TBS_ST_OK},           {nullptr, 2, TBS_ST_NO_PERMISSION},
        {"44=0\n", 2, TBS_ST_OK},          {"44=0\n", 6, TBS_ST_OK},          {"44=1\n", 2, TBS_ST_NO_PERMISSION},
        {"44=zero\n", 2, TBS_ST_NO_PERMISSION}, {"44=0\n", 1, TBS_ST_NO_PERMISSION}, {"44=0\n", 8, TBS_ST_NO_PERMISSION},
    };
    for (const Case &c : cases) {
        // The file is removed each time, so a row with null params really runs with no file.
        std::filesystem::remove(path("config/params"));
        if (c.params != nullptr) {
            std::filesystem::create_directories(path("config"));
            std::ofstream(path("config/params")) << c.params;
        }
        EXPECT_EQ(adm_prop_check_admin_access("", c.access), c.status)
            << (c.params ? c.params : "(none)") << " access " << c.access;
    }
}

}  // namespace
