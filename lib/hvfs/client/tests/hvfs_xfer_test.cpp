// File transfers through the file-server stand-in (store, retrieve, file status) and the
// bulk stream itself between two loopback sockets.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "fsrvclilib/hvfs.h"
#include "hvfs_internal.h"
#include "hvtest/messages.h"
#include "standin/fixture.h"
#include "tbssvclib/tbs_ids.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void spill(const std::string &path, const std::string &bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Bytes that differ from one position to the next.
std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

class FileTransfer : public standin::StandinTest {
protected:
    standin::StandinOptions standin_options() const override {
        standin::StandinOptions options;
        options.programs = {"hvfs"};
        return options;
    }

    void SetUp() override {
        standin::StandinTest::SetUp();
        hvfs_internal::reload_settings_for_tests();
        storage_ = standins().home() + "/stg.vbs";
        fs::create_directories(storage_ + "/s/pool");
        tbs_uuid_gen(&replica_);
        control().register_server(HVFS_PROGRAM_SHARED, replica_, storage_, "hvfs_server");
        ASSERT_EQ(hvfs_get_handle("hvhost1", &replica_, storage_.c_str(), 0, &handle_), TBS_ST_OK);
        control().reset_calls();
    }
    void TearDown() override {
        hvfs_free_handle(handle_);
        standin::StandinTest::TearDown();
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
    EXPECT_EQ(calls(HVFS_PROC_store), 5u);
    EXPECT_EQ(calls(HVFS_PROC_retrieve), 5u);
    EXPECT_EQ(calls(HVFS_PROC_get_fstat), 5u);
    EXPECT_EQ(handle_->socket_open, 1);
}

TEST_F(FileTransfer, RefusalsComeBackAndLeaveTheHandleUsable) {
    spill(storage_ + "/s/pool/there", "abc");
    spill(local("out"), "xyz");
    tbs_fstat_db_t sent{};
    ASSERT_EQ(tbs_get_fstat_db(local("out").c_str(), 0, &sent, nullptr), 0);
    tbs_fstat_db_t status{};
    EXPECT_EQ(hvfs_get_fstat(handle_, "s/pool/missing", 1, &status), TBS_ST_NO_SUCH_FILE);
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
    EXPECT_EQ(handle_->counter, 7u);  // the contact and every call since, refused or not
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
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener, 1), 0);
        ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
        near_ = socket(AF_INET, SOCK_STREAM, 0);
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
        TearDown();
        SetUp();
        far_sends(test.stream);
        hvtest::Messages messages;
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
        ASSERT_EQ(send(far_, "HVFS", 4, 0), 4);
        char buffer[64];
        while (seen.size() < 9) {
            const ssize_t n = recv(far_, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            seen.append(buffer, static_cast<std::size_t>(n));
        }
        // An acknowledgement of 2^32 + 5 bytes: the sender's file has 5.
        std::string ack(80, '\0');
        ack[3] = 5;
        ack[7] = 1;
        ack.replace(8, 4, "HVFS");
        (void)send(far_, ack.data(), ack.size(), 0);
    });
    hvtest::Messages messages;
    ks_uint64_t count = 0;
    EXPECT_EQ(hvfs_sockutl_sendfile(near_, path("out").c_str(), 0, 1, &count), EINVAL);
    receiver.join();
    EXPECT_EQ(seen, "HVFShello");
    EXPECT_EQ(count, 5u);
    EXPECT_NE(messages.err.find("Unexpected ACK 5 (5 expected)"), std::string::npos) << messages.err;
}

}  // namespace
