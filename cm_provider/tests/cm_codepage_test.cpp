/*
 * Checks the conversions between UTF-16 text and the native multibyte encoding when LC_CTYPE is
 * Latin-1 rather than UTF-8. The locale is compiled once per suite with localedef. Each test sets
 * LOCPATH, switches LC_CTYPE, starts the XML library and resets the native converter, in that
 * order. TearDown undoes these steps in reverse. Every test skips when the locale could not be
 * built.
 */
#include <gtest/gtest.h>
#include <xercesc/util/PlatformUtils.hpp>

#include <clocale>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "jiralinkprov/cm_result.h"
#include "jiralinkprov/cm_tls.h"

namespace {

namespace fs = std::filesystem;

// Runs the conversions under a Latin-1 locale, compiled for the suite into a directory of its own.
class CmCodePageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id in the directory name keeps parallel test processes from sharing, or
        // deleting, one another's locale.
        locale_dir_ = fs::temp_directory_path() / ("hv_locale_" + std::to_string(getpid()));
        fs::create_directories(locale_dir_);
        const std::string command = "localedef -i en_US -f ISO-8859-1 " + (locale_dir_ / kLocale).string() +
                                    " >/dev/null 2>&1";
        // Any localedef failure, whether the tool is missing or it refuses, only marks the suite
        // for skipping.
        have_locale_ = std::system(command.c_str()) == 0;
    }
    static void TearDownTestSuite() { fs::remove_all(locale_dir_); }
    void SetUp() override {
        if (!have_locale_) GTEST_SKIP() << "localedef cannot make a Latin-1 locale here";
        // LOCPATH has to be set before setlocale, which looks the compiled locale up there.
        setenv("LOCPATH", locale_dir_.c_str(), 1);
        ASSERT_NE(nullptr, setlocale(LC_CTYPE, kLocale));
        xercesc::XMLPlatformUtils::Initialize();
        // The reset comes after the locale switch, so the next conversion is set up under Latin-1.
        cm_native_converter_reset();
    }
    void TearDown() override {
        if (!have_locale_) return;
        setlocale(LC_CTYPE, "C");
        unsetenv("LOCPATH");
        // The reset runs again before Terminate, so the next test starts from the same state.
        cm_native_converter_reset();
        xercesc::XMLPlatformUtils::Terminate();
    }
    static constexpr const char *kLocale = "en_US.ISO-8859-1";
    static inline fs::path locale_dir_;
    static inline bool have_locale_ = false;
};

TEST_F(CmCodePageTest, Utf16ToNative) {
    struct Case {
        std::u16string text;
        int status;
        std::string native;
    } cases[] = {
        {u"plain", 0, "plain"},
        {u"caf\u00e9", 0, "caf\xe9"},
        {u"price \u20ac5", CM_REST_FAILURE, ""},  // the euro sign is not in Latin-1
        {u"\u00e9\u4e2d", CM_REST_FAILURE, ""},
        {u"", 0, ""},
    };
    for (const Case &c : cases) {
        // The output starts non-empty, so each case shows it is overwritten rather than appended
        // to.
        std::string out = "stale";
        EXPECT_EQ(c.status, cm_xmlch_to_native(c.text.c_str(), out));
        // On failure the output is cleared rather than left partial or stale, as the euro and
        // mixed cases expect empty text.
        EXPECT_EQ(c.native, out);
    }
    std::string out = "stale";
    // A null input counts as success and yields empty text.
    EXPECT_EQ(0, cm_xmlch_to_native(nullptr, out));
    EXPECT_EQ("", out);
    EXPECT_EQ("ab", cm_xmlch_string(u"ab"));
    // cm_xmlch_string returns empty text when conversion fails, so its callers cannot tell a
    // failure from an empty input.
    EXPECT_EQ("", cm_xmlch_string(u"a\u20ac"));
}

TEST_F(CmCodePageTest, NativeToUtf16) {
    CM_XmlText out;
    ASSERT_EQ(0, cm_native_to_xmlch("abc", out));
    EXPECT_EQ(std::u16string(u"abc"), std::u16string(out.get()));
    // An empty input still yields an allocated buffer that holds only the terminator, not a null
    // pointer.
    ASSERT_EQ(0, cm_native_to_xmlch("", out));
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(u'\0', out.get()[0]);
}

}  // namespace
