/*
 * Tests cm_set_tls_options on a real curl easy handle and reads back what it applied through
 * cm_tls_last_settings. The cases are the defaults, refusing schemes other than http and https,
 * the three environment switches, and web-interface mode, which a second argument of 1 selects.
 * Warnings go through imsg to collect, which appends them to the global warnings string. SetUp and
 * TearDown unset the switches and call cm_tls_reset, so each test sees the module's state afresh
 * and warnings can be counted per test.
 */
#include "jiralinkprov/cm_tls.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "hvtest/fresh_home.h"
#include "kssvclib/imsg.h"

namespace {

// Global because the imsg callback is a plain function; it is cleared in SetUp.
std::string warnings;
void collect(void *, const char *text) { warnings += text; }

class CmTlsTest : public FreshHome {
protected:
    void SetUp() override {
        FreshHome::SetUp();
        for (const char *name : kSwitches) unsetenv(name);
        cm_tls_reset();
        warnings.clear();
        // Only the third output channel is redirected, so the warnings text reaches collect.
        imsg_redirect_output(nullptr, nullptr, collect, nullptr);
        handle_ = curl_easy_init();
        ASSERT_NE(nullptr, handle_);
    }
    void TearDown() override {
        curl_easy_cleanup(handle_);
        imsg_redirect_output(nullptr, nullptr, nullptr, nullptr);
        for (const char *name : kSwitches) unsetenv(name);
        unsetenv("HELVANE_PRODUCT_HOME");
        cm_tls_reset();
        FreshHome::TearDown();
    }
    // Every switch is unset around each test so one test's environment cannot change the next.
    static constexpr const char *kSwitches[] = {"HVANE_NOVERIFY_PEER", "HVANE_NOVERIFY_HOST", "HVANE_ENABLE_SSLV3"};
    CURL *handle_ = nullptr;
};

TEST_F(CmTlsTest, DefaultsVerifyEverythingAndAllowOnlyHttpAndHttps) {
    ASSERT_EQ(CURLE_OK, cm_set_tls_options(handle_, 0));
    const CM_TlsSettings settings = cm_tls_last_settings();
    EXPECT_EQ(1, settings.verify_peer);
    // verify_host 2 is curl's full host-name check; no CA file is set, and the TLS floor and
    // cipher list are fixed.
    EXPECT_EQ(2, settings.verify_host);
    EXPECT_EQ("", settings.ca_file);
    EXPECT_EQ(CURL_SSLVERSION_TLSv1, settings.ssl_version);
    EXPECT_EQ("DEFAULT:!LOW:!RC4", settings.cipher_list);
    EXPECT_EQ("http,https", settings.protocols);
    EXPECT_EQ("http,https", settings.redirect_protocols);
    EXPECT_EQ("", warnings);
}

TEST_F(CmTlsTest, OtherSchemesAreRefused) {
    ASSERT_EQ(CURLE_OK, cm_set_tls_options(handle_, 0));
    const std::string file = path("secret.txt");
    std::ofstream(file) << "secret";
    curl_easy_setopt(handle_, CURLOPT_URL, ("file://" + file).c_str());
    // The unary plus turns the captureless lambda into the plain function pointer that the
    // variadic curl_easy_setopt needs; it just discards data.
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, +[](char *, size_t size, size_t count, void *) {
        return size * count;
    });
    EXPECT_EQ(CURLE_UNSUPPORTED_PROTOCOL, curl_easy_perform(handle_));
}

TEST_F(CmTlsTest, EmptyNoVerifyPeerSwitchesVerificationOffWithOneWarning) {
    // An empty value still counts as set: peer verification goes off while host verification stays
    // at 2.
    setenv("HVANE_NOVERIFY_PEER", "", 1);
    ASSERT_EQ(CURLE_OK, cm_set_tls_options(handle_, 0));
    EXPECT_EQ(0, cm_tls_last_settings().verify_peer);
    EXPECT_EQ(2, cm_tls_last_settings().verify_host);
    ASSERT_EQ(CURLE_OK, cm_set_tls_options(handle_, 0));
    const auto count = [](const std::string &text, const std::string &what) {
        size_t found = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++found;
        return found;
    };
    // Two calls with the switch set produce its warning only once.
    EXPECT_EQ(1u, count(warnings, "HVANE_NOVERIFY_PEER is set")) << warnings;
    EXPECT_NE(std::string::npos, warnings.find("Warning:"));

    // Adding the host switch turns host checking off and warns once, without repeating the peer
    // warning.
    setenv("HVANE_NOVERIFY_HOST", "1", 1);
    ASSERT_EQ(CURLE_OK, cm_set_tls_options(handle_, 0));
    ASSERT_EQ(CURLE_OK, cm_set_tls_options(handle_, 0));
    EXPECT_EQ(0, cm_tls_last_settings().verify_host);
    EXPECT_EQ(1u, count(warnings, "HVANE_NOVERIFY_HOST is set")) << warnings;
    EXPECT_EQ(1u, count(warnings, "HVANE_NOVERIFY_PEER is set")) << warnings;
}

TEST_F(CmTlsTest, EnableSslv3OnlyLeavesTheCipherListUnsetAndSaysSo) {
    setenv("HVANE_ENABLE_SSLV3", "yes", 1);
    ASSERT_EQ(CURLE_OK, cm_set_tls_options(handle_, 0));
    ASSERT_EQ(CURLE_OK, cm_set_tls_options(handle_, 0));
    const CM_TlsSettings settings = cm_tls_last_settings();
    EXPECT_EQ("", settings.cipher_list);
    // With this switch the cipher list is left unset and ssl_version reads -1, while verification
    // and protocols stay at their defaults.
    EXPECT_EQ(-1, settings.ssl_version);
    EXPECT_EQ(1, settings.verify_peer);
    EXPECT_EQ("http,https", settings.protocols);
    EXPECT_NE(std::string::npos, warnings.find("SSL 3.0 is not available"));
    // The variable's name appears only once over both calls, next to a note that SSL 3.0 is not
    // available.
    EXPECT_EQ(warnings.find("HVANE_ENABLE_SSLV3"), warnings.rfind("HVANE_ENABLE_SSLV3"));
}

TEST_F(CmTlsTest, WebInterfaceServerUsesTheKeyDatabaseOfItsConfigurationDirectory) {
    setenv("HELVANE_PRODUCT_HOME", path("product").c_str(), 1);
    // The stash file sits under etc/rwix of the product home; the CA file is taken as the .kdb
    // beside it, and a key password is set.
    write_file("product/etc/rwix/rwix_pfltw_key.sth", "stashed\n");
    ASSERT_EQ(CURLE_OK, cm_set_tls_options(handle_, 1));
    const CM_TlsSettings settings = cm_tls_last_settings();
    EXPECT_EQ(path("product") + "/etc/rwix/rwix_pfltw_key.kdb", settings.ca_file);
    EXPECT_TRUE(settings.key_password);
    EXPECT_EQ(1, settings.verify_peer);

    // A product directory too long for the key-store paths gives 2.
    cm_tls_reset();
    setenv("HELVANE_PRODUCT_HOME", ("/" + std::string(1000, 'p')).c_str(), 1);
    EXPECT_EQ(2, cm_set_tls_options(handle_, 1));
}

}  // namespace
