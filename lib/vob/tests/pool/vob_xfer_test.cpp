// Container transfer through the file-server stand-in: the no-wait and unshared forms, the
// cached handle, credentials, and the temporary file of a failed receive.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fsrvclilib/hvfs.h"
#include "hvtest/messages.h"
#include "kssvclib/clock.h"
#include "map/vob_session_fixture.h"
#include "pool/pool_internal.h"
#include "vobstorlib/vob_xfer.h"

/* The file-server client's test hook: its settings are read again on next use. */
namespace hvfs_internal {
void reload_settings_for_tests();
}

namespace {

namespace fs = std::filesystem;

class ContainerTransfer : public vobtest::VobSessionTest {
protected:
    // Both programs are started here, but SetUp registers only the shared one; the unshared
    // program gets a server only in the test that registers it.
    standin::StandinOptions standin_options() const override {
        standin::StandinOptions options = VobSessionTest::standin_options();
        options.programs.push_back("hvfs");
        options.programs.push_back("hvfs_unshared");
        return options;
    }
    void SetUp() override {
        VobSessionTest::SetUp();
        control().register_server(HVFS_PROGRAM_SHARED, replica().uuid, replica().stg, "hvfs_server");
        // Both settings caches are read again, so each test starts from the configuration on disk
        // rather than whatever an earlier test loaded.
        pool_mod::pool_xfer_reload_settings_for_tests();
        hvfs_internal::reload_settings_for_tests();
        tmpdir_ = standins().home() + "/tmp";
        fs::create_directories(tmpdir_);
        // The old TMPDIR is kept for TearDown. An unset variable and an empty one are both saved
        // as "", so either way TearDown leaves it unset.
        const char *saved = std::getenv("TMPDIR");
        saved_tmpdir_ = saved != nullptr ? saved : "";
        setenv("TMPDIR", tmpdir_.c_str(), 1);
        fs::create_directories(replica().stg + "/s/xfer");
        std::ofstream(replica().stg + "/s/xfer/there", std::ios::binary) << "container bytes";
        std::ofstream(local("out"), std::ios::binary) << "new bytes";
        // Counts are cleared after setup, so every count a test checks covers only that test's own
        // calls.
        control().reset_calls();
    }
    void TearDown() override {
        hvfs_free_handle(cached_);
        // The params file is written only by the unshared test. Removing it and reloading keeps
        // its setting out of the next test.
        fs::remove(standins().home() + "/config/params");
        hvfs_internal::reload_settings_for_tests();
        if (saved_tmpdir_.empty()) {
            unsetenv("TMPDIR");
        } else {
            setenv("TMPDIR", saved_tmpdir_.c_str(), 1);
        }
        VobSessionTest::TearDown();
    }

    std::string local(const std::string &leaf) { return standins().home() + "/" + leaf; }
    std::string stored(const std::string &leaf) {
        std::ifstream in(replica().stg + "/s/xfer/" + leaf, std::ios::binary);
        // A missing file leaves the stream failed and the iterator range empty, so this returns ""
        // rather than throwing.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::uint32_t calls(u_int procedure, u_int program = HVFS_PROGRAM_SHARED) {
        return control().calls(program, procedure);
    }
    // The receive is expected to write its temporary files under TMPDIR, which SetUp pointed at
    // this directory.
    bool no_temporary_files() const { return fs::is_empty(tmpdir_); }
    // Milliseconds from the library clock, for example tv_sec 2 and tv_usec 500999 give 2500. The
    // tests compare elapsed times exactly, so the clock may advance only by the retry pauses.
    static long long now_ms() {
        struct timeval now {};
        ks_clock_now(&now);
        return static_cast<long long>(now.tv_sec) * 1000 + now.tv_usec / 1000;
    }

    std::string tmpdir_;
    std::string saved_tmpdir_;
    hvfs_h_t *cached_ = nullptr;
};

// Every store answers busy. One first try plus 60 retries makes 61 calls, and 60 pauses of 500 ms
// make 30000 ms. The busy status comes back as TBS_ST_COMM_FAILURE, no handle is cached, and the
// stored bytes are unchanged.
TEST_F(ContainerTransfer, ANoWaitSendAsksABusyServer61TimesHalfASecondApart) {
    control().inject(standin::Fault::status(HVFS_PROGRAM_SHARED, HVFS_PROC_store, TBS_ST_SERVER_BUSY));
    hvtest::Messages messages;
    const long long before = now_ms();
    EXPECT_EQ(vob_xfer_sendfile_nowait(vobh_, local("out").c_str(), "s/xfer/there", nullptr, &cached_),
              TBS_ST_COMM_FAILURE);
    EXPECT_EQ(now_ms() - before, 60 * 500);
    EXPECT_EQ(calls(HVFS_PROC_store), 61u);
    EXPECT_NE(messages.err.find("Unable to transfer a file: "), std::string::npos) << messages.err;
    EXPECT_EQ(cached_, nullptr);
    EXPECT_EQ(stored("there"), "container bytes");

    // Busy twice, then through: the handle is left for the next transfer.
    control().clear_faults();
    control().inject(standin::Fault::status(HVFS_PROGRAM_SHARED, HVFS_PROC_store, TBS_ST_SERVER_BUSY, 1));
    control().inject(standin::Fault::status(HVFS_PROGRAM_SHARED, HVFS_PROC_store, TBS_ST_SERVER_BUSY, 2));
    // The counts are cleared together with the faults, so the elapsed time and stored bytes below
    // describe only this second send.
    control().reset_calls();
    const long long again = now_ms();
    EXPECT_EQ(vob_xfer_sendfile_nowait(vobh_, local("out").c_str(), "s/xfer/there", nullptr, &cached_), TBS_ST_OK);
    // Two busy answers mean two pauses, 2 * 500 = 1000 ms, before the third store succeeds.
    EXPECT_EQ(now_ms() - again, 2 * 500);
    EXPECT_EQ(stored("there"), "new bytes");
    EXPECT_NE(cached_, nullptr);
}

TEST_F(ContainerTransfer, AFailedReceiveIntoAnEmptyBufferLeavesNoTemporaryFile) {
    // The buffer starts empty, and each failure must leave it empty, so no temporary path is
    // handed back.
    char buffer[256] = "";
    hvtest::Messages messages;
    EXPECT_EQ(vob_xfer_recvfile(vobh_, "s/xfer/missing", sizeof buffer, buffer, &cached_), TBS_ST_NO_SUCH_FILE);
    EXPECT_STREQ(buffer, "");
    EXPECT_TRUE(no_temporary_files());
    EXPECT_EQ(cached_, nullptr);
    EXPECT_NE(messages.err.find("Unable to transfer a file: "), std::string::npos) << messages.err;

    // A broken stream too, after the file was partly written.
    control().set_personality("hvfs.stream", "short");
    // This is the no-wait form with no credentials and no cache. The "short" stream breaks after a
    // partial write, yet the partly written file must still be gone.
    EXPECT_EQ(vob_xfer_recvfile_nowait(vobh_, "s/xfer/there", sizeof buffer, buffer, nullptr, nullptr),
              TBS_ST_FAILED);
    EXPECT_STREQ(buffer, "");
    EXPECT_TRUE(no_temporary_files());
    // The stream is restored so that the receive below succeeds.
    control().set_personality("hvfs.stream", "none");

    // A success leaves the named temporary file to the caller, readable by its owner only.
    ASSERT_EQ(vob_xfer_recvfile(vobh_, "s/xfer/there", sizeof buffer, buffer, nullptr), TBS_ST_OK);
    std::ifstream in(buffer, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "container bytes");
    // The caller gets the path in buffer. Every group and other permission bit must be clear.
    EXPECT_EQ(fs::status(buffer).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    // A successful receive leaves the file to its caller, so the test removes it itself.
    fs::remove(buffer);
}

TEST_F(ContainerTransfer, ACachedHandleThatStoppedAnsweringIsReplacedQuietly) {
    ASSERT_EQ(vob_xfer_sendfile(vobh_, local("out").c_str(), "s/xfer/there", &cached_), TBS_ST_OK);
    ASSERT_NE(cached_, nullptr);
    // The next contact on the held connection finds it dropped.
    control().reset_calls();
    // The drop applies to the first contact after the count reset, which is the check of the
    // handle cached by the send.
    control().inject(standin::Fault::drop(HVFS_PROGRAM_SHARED, HVFS_PROC_contact, 1));
    hvtest::Messages messages;
    char buffer[256] = "";
    ASSERT_EQ(vob_xfer_recvfile(vobh_, "s/xfer/there", sizeof buffer, buffer, &cached_), TBS_ST_OK);
    EXPECT_EQ(messages.err, "");
    EXPECT_EQ(calls(HVFS_PROC_contact), 2u);  // the failed check and the new handle's
    EXPECT_NE(cached_, nullptr);
    fs::remove(buffer);

    // A held handle that still answers is used as it is.
    control().reset_calls();
    ASSERT_EQ(vob_xfer_sendfile(vobh_, local("out").c_str(), "s/xfer/there", &cached_), TBS_ST_OK);
    // Only the held handle's check is counted, so no new handle was made.
    EXPECT_EQ(calls(HVFS_PROC_contact), 1u);
}

TEST_F(ContainerTransfer, CredentialsAreSetOnANewHandleAndMustMap) {
    credutl_sid_credentials_t mine{};
    ASSERT_EQ(credutl_get_sid_credentials(&mine), TBS_ST_OK);
    // No cache is passed, so a new handle is made and the credentials are set on it. The caller's
    // own credentials map by default.
    EXPECT_EQ(vob_xfer_sendfile_nowait(vobh_, local("out").c_str(), "s/xfer/there", &mine, nullptr), TBS_ST_OK);
    EXPECT_EQ(stored("there"), "new bytes");

    // The host maps only another user: the transfer is refused, not run as someone else.
    fs::create_directories(standins().home() + "/config");
    // The host's only mapping names a different account from the caller's.
    std::ofstream(standins().home() + "/config/credmap") << host_ << " S-1-22-1-99999 S-1-22-1-99999\n";
    std::ofstream(local("out"), std::ios::binary) << "other bytes";
    hvtest::Messages messages;
    EXPECT_EQ(vob_xfer_sendfile_nowait(vobh_, local("out").c_str(), "s/xfer/there", &mine, nullptr),
              TBS_ST_NO_PERMISSION);
    EXPECT_EQ(stored("there"), "new bytes");
    // The counts date from SetUp, so this single store is the first send's. The refused send never
    // reached the store procedure.
    EXPECT_EQ(calls(HVFS_PROC_store), 1u);
    EXPECT_NE(messages.err.find("Unable to transfer a file: "), std::string::npos) << messages.err;
}

TEST_F(ContainerTransfer, TheUnsharedFormsUseAnUnsharedServerWhenOneIsGranted) {
    struct Case {
        bool allowed;  // numbered parameter 43
        u_int program;
    };
    control().register_server(HVFS_PROGRAM_UNSHARED, replica().uuid, replica().stg, "hvfs_server");
    // The order matters. The params line appended in the allowed case is never removed inside the
    // loop, so the not-allowed case must run first.
    for (const Case &test : {Case{false, HVFS_PROGRAM_SHARED}, Case{true, HVFS_PROGRAM_UNSHARED}}) {
        SCOPED_TRACE(test.allowed);
        if (test.allowed) {
            fs::create_directories(standins().home() + "/config");
            std::ofstream(standins().home() + "/config/params", std::ios::app) << "43=1\n";
            hvfs_internal::reload_settings_for_tests();
        }
        control().reset_calls();
        ASSERT_EQ(vob_xfer_sendfile_unshared(vobh_, local("out").c_str(), "s/xfer/there", nullptr), TBS_ST_OK);
        char buffer[256] = "";
        ASSERT_EQ(vob_xfer_recvfile_unshared(vobh_, "s/xfer/there", sizeof buffer, buffer, nullptr), TBS_ST_OK);
        fs::remove(buffer);
        // Each pass clears the counts first, so exactly one store and one retrieve must reach the
        // program that the case expects.
        EXPECT_EQ(calls(HVFS_PROC_store, test.program), 1u);
        EXPECT_EQ(calls(HVFS_PROC_retrieve, test.program), 1u);
    }
}

}  // namespace
