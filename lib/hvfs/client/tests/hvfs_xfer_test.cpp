// File transfers through the file-server stand-in (store, retrieve, file status) and the
// bulk stream itself between two loopback sockets.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "fsrvclilib/hvfs.h"
#include "hvfs_internal.h"
#include "hvtest/messages.h"
#include "kssvclib/pfm.h"
#include "kssvclib/stg.h"
#include "standin/fixture.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    // A missing file opens in a failed state and reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates or truncates the file. An empty string leaves an empty file.
void spill(const std::string &path, const std::string &bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Bytes that differ from one position to the next.
std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    // i*7 alone would repeat every 256 bytes, and the i/251 term shifts later runs. For example, i
    // = 1 gives 7, and i = 251 gives (1757 + 1) & 0xFF = 222.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// Both programs are registered for one replica and storage directory. SetUp opens a shared handle
// and then resets the call counts, so each test counts only its own calls.
class FileTransfer : public standin::StandinTest {
protected:
    standin::StandinOptions standin_options() const override {
        standin::StandinOptions options;
        options.programs = {"hvfs", "hvfs_unshared"};
        return options;
    }

    void SetUp() override {
        standin::StandinTest::SetUp();
        hvfs_internal::reload_settings_for_tests();
        storage_ = standins().home() + "/stg.vbs";
        // Creates the s/pool directory that the remote paths below point into.
        fs::create_directories(storage_ + "/s/pool");
        tbs_uuid_gen(&replica_);
        control().register_server(HVFS_PROGRAM_SHARED, replica_, storage_, "hvfs_server");
        control().register_server(HVFS_PROGRAM_UNSHARED, replica_, storage_, "hvfs_server");
        ASSERT_EQ(hvfs_get_handle("hvhost1", &replica_, storage_.c_str(), 0, &handle_), TBS_ST_OK);
        // Clears the counts so that the contact made by hvfs_get_handle is not included.
        control().reset_calls();
    }
    void TearDown() override {
        hvfs_free_handle(handle_);
        unsetenv("HELVANE_HVFS_XFER_BUFSIZE");
        hvfs_internal::reload_settings_for_tests();
        // Restores the one-second wait unit that some tests lower.
        hvfs_internal::set_wait_unit_for_tests(1000);
        standin::StandinTest::TearDown();
    }

    void set_param(int number, int value) {
        fs::create_directories(standins().home() + "/config");
        std::ofstream(standins().home() + "/config/params", std::ios::app) << number << "=" << value << "\n";
        hvfs_internal::reload_settings_for_tests();
    }
    // A fresh handle in handle_, to the unshared server when asked (and allowed).
    void reopen(bool unshared) {
        hvfs_free_handle(handle_);
        handle_ = nullptr;
        ASSERT_EQ(hvfs_get_handle_flags("hvhost1", &replica_, storage_.c_str(), unshared ? HVFS_FLAG_UNSHARED : 0, 0,
                                        &handle_),
                  TBS_ST_OK);
    }
    // The status of a local file as a store sends it.
    tbs_fstat_db_t status_of(const std::string &path) {
        tbs_fstat_db_t status{};
        // tbs_get_fstat_db returns 0 when it succeeds.
        EXPECT_EQ(tbs_get_fstat_db(path.c_str(), 0, &status, nullptr), 0);
        return status;
    }

    std::uint32_t calls(u_int procedure) { return control().calls(HVFS_PROGRAM_SHARED, procedure); }
    std::string local(const std::string &leaf) { return standins().home() + "/" + leaf; }

    std::string storage_;
    tbs_uuid_t replica_{};
    hvfs_h_t *handle_ = nullptr;
};

TEST_F(FileTransfer, StoreAndRetrieveCarryEveryByteOnOneHandle) {
    // Around the first block (the marker shares it) and across several blocks.
    const std::size_t sizes[] = {0, 1, 32764, 32765, 100000};
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string bytes = pattern(size);
        const std::string leaf = "s/pool/c" + std::to_string(size);
        spill(storage_ + "/" + leaf, "");  // the store fills a container that exists
        spill(local("out"), bytes);
        tbs_fstat_db_t sent{};
        ASSERT_EQ(tbs_get_fstat_db(local("out").c_str(), 0, &sent, nullptr), 0);
        // The store is given a backslash-separated remote path, while the status and retrieve
        // calls below use slashes for the same file.
        ASSERT_EQ(hvfs_store_file(handle_, local("out").c_str(), ("s\\pool\\c" + std::to_string(size)).c_str(), &sent),
                  TBS_ST_OK);
        EXPECT_EQ(slurp(storage_ + "/" + leaf), bytes);

        tbs_fstat_db_t status{};
        ASSERT_EQ(hvfs_get_fstat(handle_, leaf.c_str(), 1, &status), TBS_ST_OK);
        EXPECT_EQ(status.size, size);
        EXPECT_EQ(status.type, TBS_FTYPE_FILE);

        tbs_fstat_db_t got{};
        ASSERT_EQ(hvfs_retrieve_file(handle_, leaf.c_str(), local("in").c_str(), &got), TBS_ST_OK);
        EXPECT_EQ(slurp(local("in")), bytes);
        EXPECT_EQ(got.size, size);
    }
    // One call of each kind per size, five sizes, all on one handle.
    EXPECT_EQ(calls(HVFS_PROC_store), 5u);
    EXPECT_EQ(calls(HVFS_PROC_retrieve), 5u);
    EXPECT_EQ(calls(HVFS_PROC_get_fstat), 5u);
    // Fifteen calls and their streams went over one connection that is still open.
    EXPECT_EQ(handle_->socket_open, 1);
}

TEST_F(FileTransfer, RefusalsComeBackAndLeaveTheHandleUsable) {
    spill(storage_ + "/s/pool/there", "abc");
    spill(local("out"), "xyz");
    tbs_fstat_db_t sent{};
    ASSERT_EQ(tbs_get_fstat_db(local("out").c_str(), 0, &sent, nullptr), 0);
    tbs_fstat_db_t status{};
    EXPECT_EQ(hvfs_get_fstat(handle_, "s/pool/missing", 1, &status), TBS_ST_NO_SUCH_FILE);
    // A path that climbs out of the storage is refused as an invalid argument.
    EXPECT_EQ(hvfs_get_fstat(handle_, "s/../../etc/passwd", 1, &status), TBS_ST_INVALID_ARG);
    EXPECT_EQ(hvfs_retrieve_file(handle_, "s/pool/missing", local("in").c_str(), &status), TBS_ST_NO_SUCH_FILE);
    EXPECT_EQ(hvfs_store_file(handle_, local("out").c_str(), "s/pool/missing", &sent), TBS_ST_NO_SUCH_FILE);
    control().inject(standin::Fault::status(HVFS_PROGRAM_SHARED, HVFS_PROC_store, TBS_ST_SERVER_BUSY, 1));
    EXPECT_EQ(hvfs_store_file(handle_, local("out").c_str(), "s/pool/there", &sent), TBS_ST_SERVER_BUSY);
    EXPECT_EQ(slurp(storage_ + "/s/pool/there"), "abc");
    // Nothing of a stream was left on the connection: the next call goes through.
    EXPECT_EQ(hvfs_store_file(handle_, local("out").c_str(), "s/pool/there", &sent), TBS_ST_OK);
    EXPECT_EQ(slurp(storage_ + "/s/pool/there"), "xyz");
    EXPECT_EQ(hvfs_get_fstat(nullptr, "s/pool/there", 1, &status), TBS_ST_INVALID_ARG);
    EXPECT_EQ(hvfs_retrieve_file(handle_, "s/pool/there", "", &status), TBS_ST_INVALID_ARG);  // no call made
    EXPECT_EQ(handle_->counter, 7u);  // the contact and every call since, refused or not
    EXPECT_EQ(handle_->socket_open, 1);
}

// The largest socket operation of the data in trace lines of the form "... data (N bytes)".
std::size_t largest_operation(const std::string &traces) {
    std::size_t largest = 0;
    // Skips the 6 characters of "data (" and lets stoul read the leading digits. For example,
    // "data (1464 bytes)" gives 1464. Each search resumes one character past the last match.
    for (std::size_t at = traces.find("data ("); at != std::string::npos; at = traces.find("data (", at + 1)) {
        largest = std::max<std::size_t>(largest, std::stoul(traces.substr(at + 6)));
    }
    return largest;
}

TEST_F(FileTransfer, SharedAndUnsharedServersMoveIdenticalBytesInTheirOperationSizes) {
    set_param(43, 1);
    struct Case {
        bool unshared;
        std::size_t size;
        bool untyped;  // end-of-stream mode both ways
        std::size_t operation;
    };
    // Shared servers move at most 1460 bytes per operation, unshared ones 32768. The expected
    // largest store operation is min(size + 4, operation): 4 for an empty file, 5 for one byte,
    // and the full operation size for 1 MiB.
    const Case cases[] = {
        {false, 0, false, 1460},    {false, 1, false, 1460},           {false, 1 << 20, false, 1460},
        {false, 5000, true, 1460},  {true, 0, false, 32768},        {true, 1, false, 32768},
        {true, 1 << 20, false, 32768}, {true, 70000, true, 32768},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(std::to_string(test.size) + (test.unshared ? " unshared" : " shared") +
                     (test.untyped ? " untyped" : ""));
        reopen(test.unshared);
        const std::string bytes = pattern(test.size);
        spill(storage_ + "/s/pool/c", "");
        spill(local("out"), bytes);
        tbs_fstat_db_t sent = status_of(local("out"));
        // A zero type selects the end-of-stream mode, after which the handle's connection is
        // closed, as the check below expects.
        if (test.untyped) sent.type = 0;
        {
            hvtest::Traces traces("hvfs/sockutl", 6);
            ASSERT_EQ(hvfs_store_file(handle_, local("out").c_str(), "s/pool/c", &sent), TBS_ST_OK);
            // The first operation carries the marker too.
            EXPECT_EQ(largest_operation(traces.text), std::min(test.size + 4, test.operation));
        }
        EXPECT_EQ(slurp(storage_ + "/s/pool/c"), bytes);
        EXPECT_EQ(handle_->socket_open, test.untyped ? 0 : 1);
        if (test.untyped) {
            reopen(test.unshared);
            control().set_personality("hvfs.stream", "untyped");
        }
        const u_int counter = handle_->counter;
        tbs_fstat_db_t got{};
        {
            hvtest::Traces traces("hvfs/sockutl", 6);
            ASSERT_EQ(hvfs_retrieve_file(handle_, "s/pool/c", local("in").c_str(), &got), TBS_ST_OK);
            // The bound is loose because the receiving side may read less per operation. The
            // maximum with 4 covers an empty file, where only the marker moves.
            EXPECT_LE(largest_operation(traces.text), std::max<std::size_t>(test.operation, 4));
        }
        control().set_personality("hvfs.stream", "none");
        // A retrieve is exactly one call on the handle, whatever the stream mode.
        EXPECT_EQ(handle_->counter, counter + 1);
        EXPECT_EQ(slurp(local("in")), bytes);
        EXPECT_EQ(got.size, test.size);
        EXPECT_EQ(handle_->socket_open, test.untyped ? 0 : 1);
        // Received data is never made executable.
        EXPECT_EQ(fs::status(local("in")).permissions() & (fs::perms::owner_exec | fs::perms::group_exec |
                                                             fs::perms::others_exec),
                  fs::perms::none);
    }
}

TEST_F(FileTransfer, TheUnsharedBufferSizeHasAFloor) {
    set_param(43, 1);
    spill(storage_ + "/s/pool/c", "abc");
    // A buffer setting of 535 is refused before any stream, and the handle's connection is closed.
    // A setting of 536 works and the connection stays open.
    for (const auto &[size, status] : {std::pair{"535", TBS_ST_INVALID_ARG}, std::pair{"536", TBS_ST_OK}}) {
        SCOPED_TRACE(size);
        setenv("HELVANE_HVFS_XFER_BUFSIZE", size, 1);
        hvfs_internal::reload_settings_for_tests();
        reopen(true);
        tbs_fstat_db_t got{};
        EXPECT_EQ(hvfs_retrieve_file(handle_, "s/pool/c", local("in").c_str(), &got), status);
        EXPECT_EQ(handle_->socket_open, status == TBS_ST_OK ? 1 : 0);
    }
    // A shared server always takes 1460, whatever the setting says.
    setenv("HELVANE_HVFS_XFER_BUFSIZE", "535", 1);
    hvfs_internal::reload_settings_for_tests();
    reopen(false);
    tbs_fstat_db_t got{};
    EXPECT_EQ(hvfs_retrieve_file(handle_, "s/pool/c", local("in").c_str(), &got), TBS_ST_OK);
}

TEST_F(FileTransfer, ABrokenStreamFailsTheCallAndRetiresTheHandle) {
    spill(storage_ + "/s/pool/c", pattern(3000));
    spill(local("out"), pattern(3000));
    const tbs_fstat_db_t sent = status_of(local("out"));
    hvfs_internal::set_wait_unit_for_tests(20);  // the 480-second data time-out lasts 9.6 s
    set_param(34, 2);                            // and 2 seconds 40 ms
    struct Case {
        const char *fault;
        bool store;
        tbs_status_t status;
        const char *message;
    };
    // "short" sends 2999 of 3000 bytes, "bad_marker" corrupts the marker, "bad_ack" acknowledges
    // 3001, and "stall" stops sending. Stalls end with COMM_FAILURE once the shortened time-out
    // runs out.
    const Case cases[] = {
        {"short", false, TBS_ST_FAILED, "Unexpected file size 2999 for "},
        {"bad_marker", false, tbs_errno2status(EINVAL), "Did not receive the synchronization marker"},
        {"bad_ack", true, tbs_errno2status(EINVAL), "Unexpected ACK 3001 (3000 expected)"},
        {"stall", false, TBS_ST_COMM_FAILURE, nullptr},
        {"stall", true, TBS_ST_COMM_FAILURE, nullptr},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(std::string(test.fault) + (test.store ? " store" : " retrieve"));
        reopen(false);
        control().set_personality("hvfs.stream", test.fault);
        hvtest::Messages messages;
        tbs_fstat_db_t got{};
        EXPECT_EQ(test.store ? hvfs_store_file(handle_, local("out").c_str(), "s/pool/c", &sent)
                             : hvfs_retrieve_file(handle_, "s/pool/c", local("in").c_str(), &got),
                  test.status);
        if (test.message != nullptr) {
            EXPECT_NE(messages.err.find(test.message), std::string::npos) << messages.err;
        }
        // Every broken stream closes the handle's connection, so the next case reopens it.
        EXPECT_EQ(handle_->socket_open, 0);
        control().set_personality("hvfs.stream", "none");
    }
}

TEST_F(FileTransfer, ContactExitAndTheLastErrorOfAHandle) {
    struct Case {
        const char *version;
        tbs_status_t status;
        u_int attributes;
    };
    // A level-2 server's attribute word is kept; a level-1 server sends none.
    const Case cases[] = {{"3", TBS_ST_OK, 5}, {"2", TBS_ST_VERSION_MISMATCH, 5}, {"1", TBS_ST_VERSION_MISMATCH, 0}};
    for (const Case &test : cases) {
        SCOPED_TRACE(test.version);
        control().set_personality("hvfs.version", test.version);
        control().set_personality("hvfs.attributes", "5");
        EXPECT_EQ(hvfs_contact(handle_, 0), test.status);
        EXPECT_EQ(handle_->attributes, test.attributes);
    }
    control().set_personality("hvfs.version", "3");
    // A failed call is kept until a call goes through again.
    handle_->last_rpc_error = 5;
    u_int attributes = 0;
    EXPECT_EQ(hvfs_get_attribute(handle_, &attributes), TBS_ST_FAILED);
    // A successful exit is a call that goes through, so it clears the recorded error.
    EXPECT_EQ(hvfs_exit(handle_), TBS_ST_OK);
    EXPECT_EQ(hvfs_get_attribute(handle_, &attributes), TBS_ST_OK);
    EXPECT_EQ(calls(HVFS_PROC_exit), 1u);
    EXPECT_EQ(hvfs_exit(nullptr), TBS_ST_INVALID_ARG);
}

TEST_F(FileTransfer, CredentialsThatDoNotMapAreRefused) {
    credutl_sid_credentials_t mine{};
    ASSERT_EQ(credutl_get_sid_credentials(&mine), TBS_ST_OK);
    EXPECT_EQ(hvfs_handle_set_credentials(handle_, &mine), TBS_ST_OK);
    spill(storage_ + "/s/pool/c", "abc");
    tbs_fstat_db_t status{};
    EXPECT_EQ(hvfs_get_fstat(handle_, "s/pool/c", 1, &status), TBS_ST_OK);

    // The host maps only another user: these credentials would run as nobody.
    fs::create_directories(standins().home() + "/config");
    // The map names only user 99999 on hvhost1, so the running user's credentials no longer map to
    // a user.
    std::ofstream(standins().home() + "/config/credmap") << "hvhost1 S-1-22-1-99999 S-1-22-1-99999\n";
    // Captures level-2 traces under HVFS_TAG, where the refused call logs the credentials it
    // tried.
    hvtest::Traces traces(HVFS_TAG, 2);
    EXPECT_EQ(hvfs_handle_set_credentials(handle_, &mine), TBS_ST_NO_PERMISSION);
    EXPECT_NE(traces.text.find("hvfs_handle_set_credentials(S-1-22-1-"), std::string::npos) << traces.text;
    EXPECT_EQ(hvfs_handle_set_credentials(nullptr, &mine), TBS_ST_INVALID_ARG);
}

// Two ends of one loopback TCP connection.
class BulkStream : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("hvfs_stream_" + std::to_string(getpid()));
        fs::create_directories(dir_);
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(listener, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // The port stays 0 so the kernel picks one, and getsockname reads it back for the connect.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener, 1), 0);
        ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
        near_ = socket(AF_INET, SOCK_STREAM, 0);
        // The connect succeeds before accept because the listener's backlog holds the connection.
        ASSERT_EQ(connect(near_, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        far_ = accept(listener, nullptr, nullptr);
        close(listener);
        ASSERT_GE(far_, 0);
    }
    void TearDown() override {
        close(near_);
        close(far_);
        fs::remove_all(dir_);
    }

    std::string path(const char *leaf) const { return (dir_ / leaf).string(); }
    // Writes raw bytes from the far end, then ends its sending side.
    void far_sends(const std::string &bytes) {
        ASSERT_EQ(send(far_, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        shutdown(far_, SHUT_WR);
    }
    // What the near end sent: an acknowledgement is 80 bytes.
    std::string far_reads() {
        std::string got(80, '\0');
        // MSG_WAITALL waits for all 80 bytes. If the sender closes early the result is shorter, or
        // empty on error.
        const ssize_t n = recv(far_, got.data(), got.size(), MSG_WAITALL);
        got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return got;
    }

    fs::path dir_;
    int near_ = -1;
    int far_ = -1;
};

TEST_F(BulkStream, TheReceiverTakesTheExpectedBytesAndAcknowledgesWhatItWrote) {
    struct Case {
        const char *what;
        std::string stream;  // sent by the far end
        ks_uint64_t expected;
        int until_end;
        int result;
        std::string file;
        const char *message;
    };
    // Every stream starts with the 4-byte marker "HVFS". With an expected size of 0 and no
    // end-of-stream mode, only the marker is read. Surplus bytes after the expected count stay
    // unread.
    const Case cases[] = {
        {"exact", "HVFSabcdef", 6, 0, 0, "abcdef", nullptr},
        {"nothing expected reads only the marker", "HVFS", 0, 0, 0, "", nullptr},
        {"surplus bytes are not taken", "HVFSabcdefXYZ", 6, 0, 0, "abcdef", nullptr},
        {"until the sender's end", "HVFSabcdefXYZ", 0, 1, 0, "abcdefXYZ", nullptr},
        {"the stream ends early", "HVFSabc", 6, 0, EINVAL, "abc", "Unexpected file size 3 for "},
        {"no marker", "HVFXabcdef", 6, 0, EINVAL, "", "Did not receive the synchronization marker"},
        {"the stream ends inside the marker", "HV", 6, 0, EINVAL, "", nullptr},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        // Rebuilds the connection and directory, since each case ends the far side's sending.
        TearDown();
        SetUp();
        far_sends(test.stream);
        hvtest::Messages messages;
        // Preset to 99 so the test shows the count is written.
        ks_uint64_t count = 99;
        EXPECT_EQ(hvfs_sockutl_recvfile(near_, path("got").c_str(), test.until_end, test.expected, 0, &count),
                  test.result);
        EXPECT_EQ(slurp(path("got")), test.file);
        if (test.message != nullptr) {
            EXPECT_NE(messages.err.find(test.message), std::string::npos) << messages.err;
        }
        if (test.result == 0) {
            EXPECT_EQ(count, test.file.size());
            std::string ack(80, '\0');
            // Acknowledgement layout: the low 32 bits of the count in bytes 0 to 3, most
            // significant byte first, then the high 32 bits in bytes 4 to 7, then the marker in
            // bytes 8 to 11, then zeros. Sizes below 256 use byte 3 only.
            ack[3] = static_cast<char>(test.file.size());
            ack.replace(8, 4, "HVFS");
            EXPECT_EQ(far_reads(), ack);
        }
    }
}

TEST_F(BulkStream, TheSenderWaitsForTheMarkerAndChecksTheAcknowledgement) {
    spill(path("out"), "hello");
    std::string seen;
    std::thread receiver([&] {
        // The receiver sends the marker first, and the sender waits for it before sending any
        // data.
        ASSERT_EQ(send(far_, "HVFS", 4, 0), 4);
        char buffer[64];
        // 9 bytes are expected: the 4-byte marker and the 5 bytes of the file.
        while (seen.size() < 9) {
            const ssize_t n = recv(far_, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            seen.append(buffer, static_cast<std::size_t>(n));
        }
        // An acknowledgement of 2^32 + 5 bytes: the sender's file has 5.
        std::string ack(80, '\0');
        ack[3] = 5;
        // The low word matches the file and the high word does not, so the check fails even though
        // the printed message shows only the low word, 5.
        ack[7] = 1;
        ack.replace(8, 4, "HVFS");
        (void)send(far_, ack.data(), ack.size(), 0);
    });
    hvtest::Messages messages;
    ks_uint64_t count = 0;
    // The handshake flag is 1 here, so the sender waits for the marker. The acknowledgement
    // mismatch gives EINVAL, while the count still shows the 5 bytes sent.
    EXPECT_EQ(hvfs_sockutl_sendfile(near_, path("out").c_str(), 0, 1, &count), EINVAL);
    receiver.join();
    EXPECT_EQ(seen, "HVFShello");
    EXPECT_EQ(count, 5u);
    EXPECT_NE(messages.err.find("Unexpected ACK 5 (5 expected)"), std::string::npos) << messages.err;
}

}  // namespace

namespace {

struct Outcome {
    // -1 marks a callback that never ran.
    tbs_status_t status = -1;
    ks_uint64_t count = 0;
    int calls = 0;
};

void record(tbs_status_t status, u_int low, u_int high, void *user) {
    auto *outcome = static_cast<Outcome *>(user);
    outcome->status = status;
    // Joins the two halves that report split, for example high 1 and low 5 giving 2^32 + 5.
    outcome->count = static_cast<ks_uint64_t>(high) << 32 | low;
    ++outcome->calls;
}

// F_GETFD fails on a descriptor that has been closed.
bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

// The acknowledgement of size bytes.
std::string ack_of(std::uint64_t size) {
    std::string ack(80, '\0');
    for (int i = 0; i < 4; ++i) {
        // For example, 50000 (0xC350) puts 0xC3 in byte 2 and 0x50 in byte 3, and leaves bytes 4
        // to 7 zero.
        ack[3 - i] = static_cast<char>(size >> (8 * i));
        ack[7 - i] = static_cast<char>(size >> (32 + 8 * i));
    }
    ack.replace(8, 4, "HVFS");
    return ack;
}

}  // namespace

TEST_F(BulkStream, TheDriverWaitsOnADescriptorBeyondWhatASelectSetHolds) {
    // A descriptor of 1500 or more is above the 1024 that an fd_set commonly holds, so only a
    // poll-based wait can handle it.
    const int high = fcntl(near_, F_DUPFD_CLOEXEC, 1500);
    if (high < 0) GTEST_SKIP() << "descriptor limit below 1500";
    const std::string bytes = pattern(50000);
    std::thread sender([&] {
        char marker[4];
        ASSERT_EQ(recv(far_, marker, 4, MSG_WAITALL), 4);  // the handshake
        ASSERT_EQ(send(far_, ("HVFS" + bytes).data(), bytes.size() + 4, 0), static_cast<ssize_t>(bytes.size() + 4));
    });
    tbs_fstat_db_t fstat{};
    fstat.type = TBS_FTYPE_FILE;
    fstat.size = bytes.size();
    Outcome outcome;
    // Receives with the handshake on, a buffer of 0 (so 1460 is used) and a 10-second wait. The
    // far thread reads the marker before sending its own marker and the data.
    EXPECT_EQ(hvfs_xfer_file(high, path("got").c_str(), 0, 1, &fstat, 0, 10, record, &outcome), TBS_ST_OK);
    sender.join();
    EXPECT_EQ(far_reads(), ack_of(bytes.size()));
    EXPECT_EQ(slurp(path("got")), bytes);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.status, TBS_ST_OK);
    EXPECT_EQ(outcome.count, bytes.size());
    EXPECT_TRUE(is_open(high));  // left to the caller after success
    close(high);
}

TEST_F(BulkStream, AStalledPeerEndsTheTransferAfterTheTimeOut) {
    hvfs_internal::set_wait_unit_for_tests(20);  // a second of the time-out lasts 20 ms
    // The marker and 10 of the 100 announced bytes arrive, then nothing more. With the handshake
    // off, the receiver reads them at once.
    ASSERT_EQ(send(far_, "HVFS0123456789", 14, 0), 14);
    tbs_fstat_db_t fstat{};
    fstat.type = TBS_FTYPE_FILE;
    fstat.size = 100;
    Outcome outcome;
    // A duplicate is passed because the driver closes the socket on failure, and near_ must stay
    // valid for TearDown.
    const int sock = dup(near_);
    // A 2-second time-out with the 20 ms unit makes the stall end after about 40 ms.
    EXPECT_EQ(hvfs_xfer_file(sock, path("got").c_str(), 0, 0, &fstat, 0, 2, record, &outcome), TBS_ST_COMM_FAILURE);
    hvfs_internal::set_wait_unit_for_tests(1000);
    EXPECT_EQ(outcome.status, TBS_ST_COMM_FAILURE);
    EXPECT_EQ(outcome.count, 10u);
    EXPECT_FALSE(is_open(sock));  // closed after the failure
}

TEST_F(BulkStream, AStepOnABlockingSocketIsOneSocketOperation) {
    hvfs_sockutl_xfer_t *xfer = nullptr;
    // A buffer of 535 is refused and the output stays null. The store and retrieve tests show 536
    // as the lowest accepted size.
    EXPECT_EQ(hvfs_sockutl_xfer_allocate(near_, "x", 0, 0, 0, 0, 535, &xfer), TBS_ST_INVALID_ARG);
    EXPECT_EQ(xfer, nullptr);

    const std::string bytes = pattern(100000);
    const std::string out = path("out");  // borrowed by the object
    spill(out, bytes);
    ASSERT_EQ(hvfs_sockutl_xfer_allocate(near_, out.c_str(), 0, 0, 0, 0, 1460, &xfer), TBS_ST_OK);
    std::string seen;
    std::thread receiver([&] {
        std::string buffer(65536, '\0');
        while (seen.size() < bytes.size() + 4) {
            const ssize_t n = recv(far_, buffer.data(), buffer.size(), 0);
            if (n <= 0) break;
            seen.append(buffer.data(), static_cast<std::size_t>(n));
        }
        const std::string ack = ack_of(bytes.size());
        (void)send(far_, ack.data(), ack.size(), 0);
    });
    int event = 0;
    ks_uint64_t count = 0;
    ks_uint64_t before = 0;
    int sends = 0;
    while (event != HVFS_XFER_DONE && event != HVFS_XFER_FAILED) {
        ASSERT_EQ(hvfs_sockutl_sendfile_nonblock(xfer, &event, &count), TBS_ST_OK);
        // On a blocking socket each step makes one send of at most the 1460-byte buffer.
        EXPECT_LE(count - before, 1460u);
        if (count != before) ++sends;
        before = count;
        if (event == HVFS_XFER_SENDING) {
            // The socket of a transfer in progress cannot be replaced.
            EXPECT_EQ(hvfs_sockutl_xfer_set_socket(xfer, far_), TBS_ST_INVALID_ARG);
        }
    }
    receiver.join();
    EXPECT_EQ(event, HVFS_XFER_DONE);
    EXPECT_GE(sends, 68);  // 100004 bytes, 1460 a step
    EXPECT_EQ(seen, "HVFS" + bytes);
    EXPECT_EQ(hvfs_sockutl_xfer_get_state(xfer, &count), HVFS_XFER_DONE);
    EXPECT_EQ(count, bytes.size());
    EXPECT_EQ(hvfs_sockutl_sendfile_nonblock(xfer, &event, &count), TBS_ST_INVALID_ARG);  // after the end
    EXPECT_EQ(hvfs_sockutl_xfer_free(xfer), TBS_ST_OK);
    EXPECT_EQ(hvfs_sockutl_recvfile_nonblock(nullptr, &event, &count), TBS_ST_INVALID_ARG);
    // A null object still sets event to FAILED.
    EXPECT_EQ(event, HVFS_XFER_FAILED);
    EXPECT_EQ(hvfs_sockutl_xfer_get_state(nullptr, &count), HVFS_XFER_FAILED);
}

TEST_F(BulkStream, AWrongAcknowledgementFailsWithoutResettingTheConnection) {
    spill(path("out"), "hello");
    std::thread receiver([&] {
        char buffer[9];
        (void)recv(far_, buffer, sizeof buffer, MSG_WAITALL);
        const std::string ack = ack_of(6);
        (void)send(far_, ack.data(), ack.size(), 0);
    });
    hvtest::Messages messages;
    ks_uint64_t count = 0;
    // The acknowledgement says 6 where 5 bytes were sent, giving EINVAL.
    EXPECT_EQ(hvfs_sockutl_sendfile(near_, path("out").c_str(), 0, 0, &count), EINVAL);
    receiver.join();
    EXPECT_NE(messages.err.find("Unexpected ACK 6 (5 expected)"), std::string::npos) << messages.err;
    struct linger setting {};
    socklen_t length = sizeof setting;
    ASSERT_EQ(getsockopt(near_, SOL_SOCKET, SO_LINGER, &setting, &length), 0);
    // The failure leaves SO_LINGER off, so the connection is not reset.
    EXPECT_EQ(setting.l_onoff, 0);
}

TEST(HvfsSockets, LocalPortsRunFrom49152To65535) {
    hvfs_internal::set_next_local_port_for_tests(65535);
    // The counter wraps from 65535 back to 49152.
    EXPECT_EQ(hvfs_internal::next_local_port(), 65535);
    EXPECT_EQ(hvfs_internal::next_local_port(), 49152);
    EXPECT_EQ(hvfs_internal::next_local_port(), 49153);

    int *listeners = nullptr;
    int count = 0;
    int error = 0;
    ASSERT_EQ(hvfs_sockutl_listen(&listeners, &count, &error), TBS_ST_OK);
    ASSERT_EQ(count, 1);
    ks_sockaddr_storage_t address{};
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(listeners[0], &address.sa, &length), 0);
    const int sock = hvfs_sockutl_connect(&address, &error);
    ASSERT_GE(sock, 0) << error;
    ks_sockaddr_storage_t local{};
    length = sizeof local;
    ASSERT_EQ(getsockname(sock, &local.sa, &length), 0);
    EXPECT_GE(ks_sockaddr_port(&local), 49152);
    int flag = 0;
    length = sizeof flag;
    // Connections made by hvfs_sockutl_connect have TCP_NODELAY set.
    ASSERT_EQ(getsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &flag, &length), 0);
    EXPECT_NE(flag, 0);
    ks_sockaddr_storage_t peer{};
    const int accepted = hvfs_sockutl_accept(listeners[0], &peer, &error);
    ASSERT_GE(accepted, 0);
    // The peer that accept reports is the connecting socket, whose local port came from the range
    // above.
    EXPECT_EQ(ks_sockaddr_port(&peer), ks_sockaddr_port(&local));
    hvfs_sockutl_close(accepted);
    hvfs_sockutl_close(sock);
    hvfs_sockutl_close(listeners[0]);
    stg_free(listeners);
}

TEST(HvfsSockets, BufferSizesAreRaisedToTheWantedSizeAndAtLeast32768) {
    struct Case {
        int initial;  // as set; the system reports twice as much
        int wanted;
        int reported;
        bool adjusted;
    };
    // 32768 already meets the wanted size, so nothing is adjusted. 4096 is raised to the 32768
    // floor, which Linux reports as 65536. A wanted 100000 is set as asked and reported as 200000.
    const Case cases[] = {{32768, 32768, 65536, false}, {4096, 4096, 65536, true}, {32768, 100000, 200000, true}};
    for (const Case &test : cases) {
        SCOPED_TRACE(test.initial);
        const int sock = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &test.initial, sizeof test.initial), 0);
        hvtest::Traces traces(HVFS_SOCK_TAG, 4);
        hvfs_sockutl_set_bufsize(sock, SO_SNDBUF, test.wanted);
        int size = 0;
        socklen_t length = sizeof size;
        ASSERT_EQ(getsockopt(sock, SOL_SOCKET, SO_SNDBUF, &size, &length), 0);
        EXPECT_EQ(size, test.reported);
        EXPECT_EQ(traces.text.find("Adjusted SNDBUF size") != std::string::npos, test.adjusted) << traces.text;
        close(sock);
    }
}

TEST(HvfsSockets, AFileOverAConnectionOfItsOwnFromTheExpectedPeerOnly) {
    const fs::path dir = fs::temp_directory_path() / ("hvfs_conn_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string bytes = pattern(200000);
    spill((dir / "out").string(), bytes);
    tbs_fstat_db_t fstat{};
    ASSERT_EQ(tbs_get_fstat_db((dir / "out").c_str(), 0, &fstat, nullptr), 0);
    int *listeners = nullptr;
    int count = 0;
    int error = 0;
    ASSERT_EQ(hvfs_sockutl_listen(&listeners, &count, &error), TBS_ST_OK);
    ks_sockaddr_storage_t address{};
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(listeners[0], &address.sa, &length), 0);

    // The listening address doubles as the expected peer. Only hosts are compared, so its port
    // does not matter.
    ks_sockaddr_storage_t peer = address;  // the loopback host
    Outcome received;
    std::thread acceptor([&] {
        (void)hvfs_xfer_file_accept(listeners[0], &peer, (dir / "in").c_str(), 0, &fstat, 0, 10, 10, record, &received);
    });
    Outcome sent;
    EXPECT_EQ(hvfs_xfer_file_connect(&address, (dir / "out").c_str(), 1, &fstat, 0, 10, 10, record, &sent), TBS_ST_OK);
    acceptor.join();
    EXPECT_EQ(sent.status, TBS_ST_OK);
    EXPECT_EQ(received.status, TBS_ST_OK);
    EXPECT_EQ(received.count, bytes.size());
    EXPECT_EQ(slurp((dir / "in").string()), bytes);

    // A connection from another host is closed; the accept waits on and times out.
    hvfs_internal::set_wait_unit_for_tests(20);
    peer.in.sin_addr.s_addr = htonl(0x7F000002);
    hvtest::Messages quiet;
    Outcome refused;
    std::thread other([&] {
        (void)hvfs_xfer_file_accept(listeners[0], &peer, (dir / "in2").c_str(), 0, &fstat, 0, 10, 10, record, &refused);
    });
    Outcome dropped;
    // The connecting side fails because the refused connection is closed by the acceptor.
    EXPECT_NE(hvfs_xfer_file_connect(&address, (dir / "out").c_str(), 1, &fstat, 0, 10, 10, record, &dropped),
              TBS_ST_OK);
    other.join();
    // After the refusal, a new wait of 10 seconds at 20 ms (about 200 ms) runs out. The callback
    // reports COMM_FAILURE with a count of 0.
    EXPECT_EQ(refused.status, TBS_ST_COMM_FAILURE);
    EXPECT_EQ(refused.count, 0u);
    // The transfer never started, so no output file was created.
    EXPECT_FALSE(fs::exists(dir / "in2"));

    // Nothing listens: the pending error of the connect.
    hvfs_sockutl_close(listeners[0]);
    stg_free(listeners);
    Outcome nobody;
    EXPECT_EQ(hvfs_xfer_file_connect(&address, (dir / "out").c_str(), 1, &fstat, 0, 10, 10, record, &nobody),
              tbs_errno2status(ECONNREFUSED));
    // The early end reports once, with a count of 0.
    EXPECT_EQ(nobody.calls, 1);
    EXPECT_EQ(nobody.count, 0u);
    hvfs_internal::set_wait_unit_for_tests(1000);
    fs::remove_all(dir);
}

TEST(HvfsSockets, AWaitHoldsOneInhibitLevelAndRestoresTheCallers) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The byte written makes the read end ready, so each wait returns OK at once.
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    for (int level : {0, 1, 3}) {
        SCOPED_TRACE(level);
        for (int i = 0; i < level; ++i) pfm_inhibit();
        struct pollfd wait {fds[0], POLLIN, 0};
        EXPECT_EQ(hvfs_xfer_select_inhibited(&wait, 1, 1), TBS_ST_OK);
        // Whatever inhibit level the caller held before the wait is the level after it, including
        // 0.
        EXPECT_EQ(pfm_inhibit_level(), level);
        for (int i = 0; i < level; ++i) pfm_enable();
    }
    close(fds[0]);
    close(fds[1]);
}
