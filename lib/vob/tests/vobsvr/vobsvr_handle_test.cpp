// The VOB-server handle against the stand-in: its time-out, the contact tries, the address
// it settles on, the lock wait, and the re-contact and owner answers that must be checked.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "credmaplib/credmap.h"
#include "hvtest/dead_address.h"
#include "hvtest/messages.h"
#include "kssvclib/credutl.h"
#include "kssvclib/rt.h"
#include "map/vob_session_fixture.h"
#include "vob_standin_test.h"
#include "vobstorlib/map.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/vobsvr.h"
#include "vobsvr/vobsvr_internal.h"
#include "xdrlib/locd.h"

namespace {

using vobtest::VobStandinTest;

// True when part occurs anywhere in text; the tests use it to look for a message inside everything
// captured on a stream, so extra surrounding text never fails a check.
bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

class VobServerHandle : public VobStandinTest {
protected:
    void TearDown() override {
        // Tests shorten the contact wait (first argument) or the lock wait (second argument); both
        // are reset here, whichever test changed them.
        vobsvr::set_waits_for_tests(0, 0);
        // The time-out variable is read on every open, so leaving it set would change the handles
        // of every later test in the process.
        unsetenv("HELVANE_VOBSVR_CLNT_TIMEOUT");
        // Drops the mapping failure injected by the owner test, which would otherwise make later
        // owner lookups fail too.
        credmap_test_reset();
        VobStandinTest::TearDown();
    }
    // use_tcp 1 gives a TCP handle and 0 a UDP one; the handle is for the fixture's replica, named
    // by its storage path and uuid.
    tbs_status_t open(int use_tcp, vobsvr_handle_t **handle) {
        return vobsvr_get_handle(host_.c_str(), replica().stg.c_str(), &replica().uuid, use_tcp, handle);
    }
};

// Each value is set before its own open, so the expected seconds show the variable is read at
// every open: unset, non-numeric, zero and negative values give 120, 5000 is held at 1200, and 30
// and 1200 are taken as they stand.
TEST_F(VobServerHandle, TheClientTimeOutIsReadOnEveryOpen) {
    struct Case {
        const char *value;  // null: unset
        int seconds;
    };
    const Case cases[] = {{nullptr, 120}, {"abc", 120}, {"0", 120}, {"-5", 120},
                          {"5000", 1200}, {"30", 30},   {"1200", 1200}};
    for (const Case &test : cases) {
        // Setting or unsetting before every round keeps one round's value from carrying into the
        // next open.
        if (test.value != nullptr) {
            setenv("HELVANE_VOBSVR_CLNT_TIMEOUT", test.value, 1);
        } else {
            unsetenv("HELVANE_VOBSVR_CLNT_TIMEOUT");
        }
        vobsvr_handle_t *handle = nullptr;
        ASSERT_EQ(open(1, &handle), TBS_ST_OK);
        EXPECT_EQ(handle->timeout_seconds, test.seconds) << (test.value != nullptr ? test.value : "unset");
        vobsvr_free_handle(handle);
    }
}

// Make-permanent waits at least ten minutes; a longer client time-out stands.
TEST_F(VobServerHandle, MakePermanentWaitsAtLeastTenMinutes) {
    // With 120 the make-permanent call must use 600 (the ten-minute floor); with 900 the longer
    // client time-out stands, as the std::max below works out.
    for (const int seconds : {120, 900}) {
        setenv("HELVANE_VOBSVR_CLNT_TIMEOUT", std::to_string(seconds).c_str(), 1);
        vobsvr_handle_t *handle = nullptr;
        ASSERT_EQ(open(1, &handle), TBS_ST_OK);
        // The call's status and result text are not checked; only the time-out it used matters
        // here, read afterwards through last_timeout_for_tests.
        char result[1024] = "";
        credutl_sid_credentials_t owner{};
        owner.user = CREDUTL_SID_DONTCARE;
        owner.group = CREDUTL_SID_DONTCARE;
        hvtest::Messages messages;
        (void)vobsvr_make_container_permanent(handle, "s\\none", "s\\other", 1, 0, 1024, 0, &owner, 0,
                                              &vob_eacl_obj_mappable_t_NULL, sizeof result, result, nullptr, nullptr);
        // Traced: seconds 120 gives max(120, 600) = 600; seconds 900 gives max(900, 600) = 900.
        EXPECT_EQ(vobsvr::last_timeout_for_tests(), std::max(seconds, 600)) << seconds;
        vobsvr_free_handle(handle);
    }
}

// Twelve unanswered contacts give up; an answer on the twelfth gives a handle.
TEST_F(VobServerHandle, TwelveContactTriesOverUdp) {
    // Only the wait between contact tries is shortened, so twelve tries stay quick; the lock wait
    // is left at zero.
    vobsvr::set_waits_for_tests(100, 0);
    // 12 drops every try the client makes; 11 leaves the last try to be answered.
    for (const int dropped : {12, 11}) {
        // Counts and faults from the previous round are cleared, so each round sees only its own
        // drops and calls.
        control().reset_calls();
        control().clear_faults();
        // Drops contact calls 1 to dropped, counted from the reset above.
        for (int nth = 1; nth <= dropped; ++nth) {
            control().inject(standin::Fault::drop(VOBSVR_PROGRAM, VOBSVR_PROC_contact, static_cast<u_int>(nth)));
        }
        hvtest::Messages messages;
        vobsvr_handle_t *handle = nullptr;
        const tbs_status_t status = open(0, &handle);
        // Twelve calls in both rounds: with 12 dropped the client stops after its twelfth try, and
        // with 11 dropped the twelfth is answered and no more are needed.
        EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_contact), 12u) << dropped;
        if (dropped == 12) {
            EXPECT_EQ(status, TBS_ST_FAILED);
            EXPECT_EQ(handle, nullptr);
            EXPECT_TRUE(contains(messages.err, "Timed out trying to start vob_server for vob " + host_ + ":"))
                << messages.err;
            EXPECT_TRUE(contains(messages.err, "See locd or vob error logs on host " + host_)) << messages.err;
        } else {
            EXPECT_EQ(status, TBS_ST_OK);
            EXPECT_NE(handle, nullptr);
        }
        vobsvr_free_handle(handle);
    }
}

// A registration whose first address refuses: the client settles on the second.
TEST_F(VobServerHandle, TheSecondAddressServesWhenTheFirstIsDead) {
    locd_handle_t broker = nullptr;
    ASSERT_EQ(locd_get_handle(host_.c_str(), &broker), TBS_ST_OK);
    const locd_server_spec_t spec{VOBSVR_PROGRAM, VOBSVR_VERSION, LOCD_TRANSPORT_TCP};
    locd_server_addrs_t live{};
    ASSERT_EQ(locd_find_server(broker, &spec, &replica().uuid, replica().stg.c_str(), &live), TBS_ST_OK);
    // Only the found address is kept; the broker handle is not needed past the lookup.
    locd_free_handle(broker);
    control().unregister_server(VOBSVR_PROGRAM, replica().uuid, replica().stg);
    // A dead address first and the live one second: the client must try the first, fail, and go
    // on.
    locd_sockvec_t two{};
    two.count = 2;
    two.addrs[0] = hvtest::dead_address();
    two.addrs[1] = live.addrs[0];
    locd_server_entry_t registered{};
    ASSERT_EQ(locd_register_server_sockvec(&two, &spec, host_.c_str(), &registered, &replica().uuid,
                                           replica().stg.c_str()),
              TBS_ST_OK);
    vobsvr_handle_t *handle = nullptr;
    // The open must succeed even though the first registered address refuses.
    ASSERT_EQ(open(1, &handle), TBS_ST_OK);
    ks_sockaddr_storage_t used{};
    vobsvr_get_addr(handle, &used);
    // The port of the address the handle uses matches the live address, and addr_index 1 is the
    // second entry of the registration.
    EXPECT_EQ(ks_sockaddr_port(&used), ks_sockaddr_port(&live.addrs[0]));
    EXPECT_EQ(handle->addr_index, 1u);
    vobsvr_free_handle(handle);
    // Removes the registration made here so it does not outlive the test.
    locd_unregister_server(&registered);
}

// The waiter asks again after each wait and gets the lock once the holder's connection closes.
TEST_F(VobServerHandle, ALockIsTakenOnceItsHolderLeaves) {
    // Only the lock wait is shortened; contact waits are left at zero.
    vobsvr::set_waits_for_tests(0, 100);
    vobsvr_handle_t *holder = nullptr;
    ASSERT_EQ(open(1, &holder), TBS_ST_OK);
    // The holder takes the lock first, so the waiter's lock call below meets a busy server.
    ASSERT_EQ(vobsvr_lock_server(holder), TBS_ST_OK);
    vobsvr_handle_t *waiter = nullptr;
    ASSERT_EQ(open(1, &waiter), TBS_ST_OK);
    // Counts from here on are the waiter's lock calls only.
    control().reset_calls();
    // The holder's handle is freed after 450 ms on another thread; closing its connection releases
    // the lock, which the waiter is then expected to get.
    std::thread leave([holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(450));
        vobsvr_free_handle(holder);
    });
    hvtest::Messages messages;
    // Blocks, asking again after each wait, until the lock is free.
    EXPECT_EQ(vobsvr_lock_server(waiter), TBS_ST_OK);
    leave.join();
    const std::string all = messages.out + messages.err;
    const std::string busy = "Vob_server is busy to handle other client's request.";
    // find and rfind give the same position only when the busy message appears at most once; the
    // next line checks that it appears at all.
    EXPECT_EQ(all.find(busy), all.rfind(busy)) << all;
    EXPECT_TRUE(contains(all, busy)) << all;
    EXPECT_TRUE(contains(all, "Vob_server is available now.")) << all;
    // At least three lock calls: the first busy answer, at least one more ask after a wait, and
    // the one that takes the lock.
    EXPECT_GE(vobsvr_calls(VOBSVR_PROC_lock_server), 3u);
    vobsvr_free_handle(waiter);
}

// The owner mapped back must succeed or the caller gets nothing.
TEST_F(VobServerHandle, AnOwnerThatCannotBeMappedBackIsRefused) {
    vobsvr_handle_t *handle = nullptr;
    ASSERT_EQ(open(1, &handle), TBS_ST_OK);
    // Mapping the remote owner to a local sid is made to fail for this host only.
    credmap_test_fail("credmap_remote_to_local_sid", host_.c_str(), TBS_ST_FAILED);
    credutl_sid_credentials_t owner;
    // The record is filled with a non-zero byte pattern so the check below can see that the
    // failing call cleared it.
    std::memset(&owner, 0x5A, sizeof owner);
    hvtest::Messages messages;
    EXPECT_EQ(vobsvr_get_vob_owner(handle, &owner), TBS_ST_FAILED);
    const credutl_sid_credentials_t cleared{};
    // On failure every byte of the owner must be zero, as in the value-initialized record.
    EXPECT_EQ(std::memcmp(&owner, &cleared, sizeof owner), 0);
    vobsvr_free_handle(handle);
}

// Re-contact looks at the answer: a failing status or another replica marks the handle.
TEST_F(VobServerHandle, ReContactChecksTheAnswer) {
    vobsvr_handle_t *handle = nullptr;
    ASSERT_EQ(open(1, &handle), TBS_ST_OK);
    // A first re-contact on a fresh handle succeeds.
    EXPECT_EQ(vobsvr_contact_call(handle), TBS_ST_OK);
    // The next contact is answered with a NOT_FOUND status.
    control().inject(standin::Fault::status(VOBSVR_PROGRAM, VOBSVR_PROC_contact, TBS_ST_NOT_FOUND, 1));
    EXPECT_EQ(vobsvr_contact_call(handle), TBS_ST_NOT_FOUND);
    // The failing status is kept on the handle, where vobsvr_geterror reads it.
    EXPECT_EQ(vobsvr_geterror(handle), TBS_ST_NOT_FOUND);
    vobsvr_free_handle(handle);

    ASSERT_EQ(open(1, &handle), TBS_ST_OK);
    control().set_personality("vobsvr.wrong_replica", "1");
    hvtest::Messages messages;
    EXPECT_EQ(vobsvr_contact_call(handle), TBS_ST_FAILED);
    EXPECT_EQ(vobsvr_geterror(handle), TBS_ST_FAILED);
    EXPECT_TRUE(contains(messages.err, "Connected to wrong vob_server")) << messages.err;
    vobsvr_free_handle(handle);
}

// The VOB layer replaces a kept handle whose re-contact fails.
class KeptVobServerHandle : public vobtest::VobSessionTest {};

// A kept handle whose re-contact fails is replaced, not handed back with its error.
TEST_F(KeptVobServerHandle, AFailingReContactGivesANewHandle) {
    vobsvr_handle_t *first = nullptr;
    ASSERT_EQ(map_get_vobsvrh(vobh_, &first), TBS_ST_OK);
    // Only the sequence is read now, since the kept handle may be replaced by the next fetch.
    const u_int first_sequence = first->sequence;
    control().inject(standin::Fault::status(VOBSVR_PROGRAM, VOBSVR_PROC_contact, TBS_ST_FAILED, 1));
    // Moves the clock on, so the next fetch re-contacts the kept handle, which meets the injected
    // failure.
    rt_advance(121);
    vobsvr_handle_t *again = nullptr;
    ASSERT_EQ(map_get_vobsvrh(vobh_, &again), TBS_ST_OK);
    ASSERT_NE(again, nullptr);
    // The handle handed back carries no error.
    EXPECT_EQ(vobsvr_geterror(again), TBS_ST_OK);
    // A fresh handle starts its sequence over: one contact so far.
    EXPECT_EQ(again->sequence, 1u) << "first handle was at " << first_sequence;
}

}  // namespace
