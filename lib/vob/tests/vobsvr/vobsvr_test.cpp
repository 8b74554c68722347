// The VOB-server client against the stand-in: handles over UDP and TCP, contact answers,
// the owner, the lock, and the exit of a VOB's server through its handle.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "hvtest/messages.h"
#include "kssvclib/clock.h"
#include "kssvclib/credutl.h"
#include "kssvclib/ks_rpc.h"
#include "vob_standin_test.h"
#include "vobstorlib/map.h"
#include "vobstorlib/vobsvr.h"

namespace {

using vobtest::VobStandinTest;

class VobServer : public VobStandinTest {
protected:
    tbs_status_t open(int use_tcp, vobsvr_handle_t **handle) {
        return vobsvr_get_handle(host_.c_str(), replica().stg.c_str(), &replica().uuid, use_tcp, handle);
    }
};

// UDP first, then TCP: each open makes one contact call (sequence 1) and the explicit re-contact
// makes the second (sequence 2).
TEST_F(VobServer, HandlesOverUdpAndTcpContactTheServer) {
    for (const int use_tcp : {0, 1}) {
        vobsvr_handle_t *handle = nullptr;
        ASSERT_EQ(open(use_tcp, &handle), TBS_ST_OK) << use_tcp;
        EXPECT_EQ(vobsvr_get_protocol(handle), use_tcp ? VOBSVR_PROTOCOL_TCP : VOBSVR_PROTOCOL_UDP);
        EXPECT_EQ(handle->server_version, 5);
        // 120 is the time-out when the client time-out variable is not set.
        EXPECT_EQ(handle->timeout_seconds, 120);
        EXPECT_EQ(vobsvr_geterror(handle), TBS_ST_OK);
        EXPECT_EQ(handle->sequence, 1u);
        EXPECT_EQ(vobsvr_contact_call(handle), TBS_ST_OK);
        EXPECT_EQ(handle->sequence, 2u);
        vobsvr_free_handle(handle);
    }
    // Two contacts for each of the two rounds gives 4.
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_contact), 4u);
    // A null handle reports VOBSVR_PROTOCOL_NONE.
    EXPECT_EQ(vobsvr_get_protocol(nullptr), VOBSVR_PROTOCOL_NONE);
}

// The owner reported is expected to be the effective user of the test process, which made the
// storage directory.
TEST_F(VobServer, TheOwnerIsTheStorageDirectorysOwner) {
    vobsvr_handle_t *handle = nullptr;
    ASSERT_EQ(open(1, &handle), TBS_ST_OK);
    credutl_sid_credentials_t owner{};
    EXPECT_EQ(vobsvr_get_vob_owner(handle, &owner), TBS_ST_OK);
    credutl_sid_t me;
    credutl_uid_to_sid(geteuid(), &me);
    EXPECT_TRUE(credutl_sid_eq(&owner.user, &me));
    vobsvr_free_handle(handle);
}

TEST_F(VobServer, ServerAndTransportFailuresOfACall) {
    vobsvr_handle_t *handle = nullptr;
    ASSERT_EQ(open(1, &handle), TBS_ST_OK);
    // The first owner call is answered with a failing status and the second is dropped, so the two
    // kinds of failure can be told apart.
    control().inject(standin::Fault::status(VOBSVR_PROGRAM, VOBSVR_PROC_get_vob_owner, TBS_ST_NO_PERMISSION, 1));
    control().inject(standin::Fault::drop(VOBSVR_PROGRAM, VOBSVR_PROC_get_vob_owner, 2));
    credutl_sid_credentials_t owner{};
    {
        hvtest::Messages messages;
        // A failing status from the server is returned and reported as a failed operation, but
        // leaves the handle's error at OK.
        EXPECT_EQ(vobsvr_get_vob_owner(handle, &owner), TBS_ST_NO_PERMISSION);
        EXPECT_NE(messages.err.find("Vob server operation \"Get Vob Owner\" failed."), std::string::npos);
        EXPECT_EQ(vobsvr_geterror(handle), TBS_ST_OK);
    }
    hvtest::Messages messages;
    // A dropped call is a transport failure: it is reported differently and is kept on the handle
    // as COMM_FAILURE.
    EXPECT_EQ(vobsvr_get_vob_owner(handle, &owner), TBS_ST_COMM_FAILURE);
    EXPECT_NE(messages.err.find("vobsvr_get_vob_owner call failed"), std::string::npos);
    EXPECT_EQ(vobsvr_geterror(handle), TBS_ST_COMM_FAILURE);
    vobsvr_free_handle(handle);
}

TEST_F(VobServer, TheLockIsHeldUntilItsConnectionCloses) {
    vobsvr_handle_t *first = nullptr;
    vobsvr_handle_t *second = nullptr;
    vobsvr_handle_t *datagram = nullptr;
    ASSERT_EQ(open(1, &first), TBS_ST_OK);
    ASSERT_EQ(open(1, &second), TBS_ST_OK);
    // The third handle is UDP, to show the lock is refused over datagrams.
    ASSERT_EQ(open(0, &datagram), TBS_ST_OK);
    ASSERT_EQ(vobsvr_lock_server(first), TBS_ST_OK);
    // The lock over UDP is refused on the client: the count below shows only first's lock call
    // reached the server.
    EXPECT_EQ(vobsvr_lock_server(datagram), TBS_ST_INVALID_ARG);
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_lock_server), 1u);

    // A bare lock call, so that the busy answer is seen without the client's wait.
    auto try_lock = [&](vobsvr_handle_t *handle) {
        vobsvr_null_req_t request{};
        request.hdr.replica_uuid = handle->replica_uuid;
        vobsvr_null_reply_t reply{};
        EXPECT_EQ(ks_clnt_call(handle->client, VOBSVR_PROC_lock_server,
                               reinterpret_cast<xdrproc_t>(xdr_vobsvr_null_req_t), &request,
                               reinterpret_cast<xdrproc_t>(xdr_vobsvr_null_reply_t), &reply, {10, 0}),
                  KS_RPC_SUCCESS);
        // The server's status from the reply header, not the RPC result, which the call above
        // checks.
        return reply.hdr.status;
    };
    // first holds the lock, so second is told the server is busy.
    EXPECT_EQ(try_lock(second), TBS_ST_VOBSVR_LOCK_BUSY);
    // The holder asking again is answered OK.
    EXPECT_EQ(try_lock(first), TBS_ST_OK);
    vobsvr_free_handle(first);
    // Freeing first closes its connection, which releases the lock for second.
    EXPECT_EQ(try_lock(second), TBS_ST_OK);
    vobsvr_free_handle(second);
    vobsvr_free_handle(datagram);
}

TEST_F(VobServer, UnknownHostsAndUnregisteredStorageFail) {
    hvtest::Messages messages;
    // The handle starts non-null so the test can see that a failed open clears it.
    vobsvr_handle_t *handle = reinterpret_cast<vobsvr_handle_t *>(1);
    // An unknown host fails with NOT_FOUND and prints nothing.
    EXPECT_EQ(vobsvr_get_handle("nosuchhost", replica().stg.c_str(), &replica().uuid, 1, &handle), TBS_ST_NOT_FOUND);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(messages.err, "");
    tbs_uuid_t stranger;
    tbs_uuid_gen(&stranger);
    // A storage path and uuid with no registration also give NOT_FOUND, but with messages naming
    // the host and the path.
    EXPECT_EQ(vobsvr_get_handle(host_.c_str(), "/nowhere", &stranger, 1, &handle), TBS_ST_NOT_FOUND);
    EXPECT_NE(messages.err.find("Problem starting vob_server for vob " + host_ + ":/nowhere"), std::string::npos);
    EXPECT_NE(messages.err.find("See locd or vob error logs on host " + host_), std::string::npos);
}

class WrongReplica : public VobStandinTest {
protected:
    std::map<std::string, std::string> switches() const override { return {{"vobsvr.wrong_replica", "1"}}; }
};

// Both transports refuse the wrong replica's server and give back no handle.
TEST_F(WrongReplica, AServerOfAnotherReplicaIsRefused) {
    for (const int use_tcp : {0, 1}) {
        hvtest::Messages messages;
        vobsvr_handle_t *handle = nullptr;
        EXPECT_EQ(vobsvr_get_handle(host_.c_str(), replica().stg.c_str(), &replica().uuid, use_tcp, &handle),
                  TBS_ST_FAILED);
        EXPECT_EQ(handle, nullptr);
        EXPECT_NE(messages.err.find("Connected to wrong vob_server '"), std::string::npos);
    }
}

class OlderServer : public VobStandinTest {
protected:
    std::map<std::string, std::string> switches() const override { return {{"vobsvr.protocol", "4"}}; }
};

// At protocol 4 the open succeeds after a second contact call, while the lock is refused with
// VERSION_MISMATCH; protocols 3 and 6 are refused at open.
TEST_F(OlderServer, ProtocolFourIsOfferedAgainAndOthersAreRefused) {
    vobsvr_handle_t *handle = nullptr;
    ASSERT_EQ(vobsvr_get_handle(host_.c_str(), replica().stg.c_str(), &replica().uuid, 1, &handle), TBS_ST_OK);
    EXPECT_EQ(handle->server_version, 4);
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_contact), 2u);
    EXPECT_EQ(vobsvr_lock_server(handle), TBS_ST_VERSION_MISMATCH);
    vobsvr_free_handle(handle);

    for (const char *protocol : {"3", "6"}) {
        control().set_personality("vobsvr.protocol", protocol);
        EXPECT_EQ(vobsvr_get_handle(host_.c_str(), replica().stg.c_str(), &replica().uuid, 1, &handle),
                  TBS_ST_VERSION_MISMATCH);
        // A refused open leaves the handle null.
        EXPECT_EQ(handle, nullptr);
    }
}

// map_vobsvr_exit on the fake clock: how long it waited tells how many polls it made.
class VobServerExit : public VobStandinTest {
protected:
    // The clock goes back to real time, even when a test fails while using the fake one.
    void TearDown() override {
        ks_clock_use_real();
        VobStandinTest::TearDown();
    }
    // Registers the fixture's replica and returns the VOB handle kept by the fixture.
    vob_vob_h_t &registered() {
        vob_vob_h_t &vobh = keep();
        EXPECT_EQ(map_long_register_replica(&replica().uuid, &vob_oid_, nullptr, replica().stg.c_str(), host_.c_str(),
                                            replica().stg.c_str(), 0, 0, &vobh),
                  TBS_ST_OK);
        return vobh;
    }
};

// Starting the fake clock at 5000 makes the seconds that pass during exit readable from its final
// time.
TEST_F(VobServerExit, StopsPollingOnceTheServerLeaves) {
    vob_vob_h_t vobh = registered();
    ks_clock_use_fake(5000);
    EXPECT_EQ(map_vobsvr_exit(vobh), TBS_ST_OK);
    struct timeval now {};
    ks_clock_now(&now);
    // Two seconds pass when the server leaves at once; the next test, where it stays, reaches 1 +
    // 10, so the time tells the polls apart.
    EXPECT_EQ(now.tv_sec, 5000 + 1 + 1);
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_exit), 1u);
    // After exit the VOB handle no longer holds its server handle.
    EXPECT_EQ(vobh->vobsvr, nullptr);
}

TEST_F(VobServerExit, GivesUpAfterTenPollsWhenTheServerStays) {
    control().set_personality("vobsvr.exit_leaves", "0");
    vob_vob_h_t vobh = registered();
    ks_clock_use_fake(5000);
    EXPECT_EQ(map_vobsvr_exit(vobh), TBS_ST_OK);
    struct timeval now {};
    ks_clock_now(&now);
    // 1 + 10 seconds: exit gave up after ten polls and still returned OK.
    EXPECT_EQ(now.tv_sec, 5000 + 1 + 10);
    // The exit request itself was sent once; the polls do not send it again.
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_exit), 1u);
}

}  // namespace
