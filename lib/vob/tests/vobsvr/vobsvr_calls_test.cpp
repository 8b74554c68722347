// The VOB-server client's container and storage calls against the stand-in: rename, fsync,
// rights, deferred deletion, setup, feature check, protection checks, the list limit over
// both transports; and the records these calls carry.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "hvtest/messages.h"
#include "kssvclib/credutl.h"
#include "kssvclib/ks_xdr.h"
#include "kssvclib/stg.h"
#include "tbssvclib/tbs_acl.h"
#include "vobstorlib/vobsvr.h"
#include "vobsvr_storage_fixture.h"

namespace {

namespace fs = std::filesystem;

using VobServerCalls = vobtest::VobServerStorage;

TEST_F(VobServerCalls, RenameFsyncAndRemoveRights) {
    vobsvr_handle_t *handle = nullptr;
    ASSERT_EQ(open(1, &handle), TBS_ST_OK);
    hvtest::Messages messages;
    // Rename takes paths through rel() while the checks look under dir(); both name the same
    // files, since a is gone and c appears after this call.
    EXPECT_EQ(vobsvr_rename_container(handle, rel("a").c_str(), rel("c").c_str()), TBS_ST_OK);
    EXPECT_TRUE(fs::exists(dir() + "c"));
    EXPECT_FALSE(fs::exists(dir() + "a"));
    // An existing target stays and is answered without a message.
    EXPECT_EQ(vobsvr_rename_container(handle, rel("b").c_str(), rel("c").c_str()), TBS_ST_EXISTS);
    // An empty error text shows TBS_ST_EXISTS comes back quietly, unlike the fsync and replace
    // failures below, which log the operation name.
    EXPECT_EQ(messages.err, "");
    EXPECT_TRUE(fs::exists(dir() + "b"));
    // The refused rename is counted too, so the EXISTS answer came from the server and not from a
    // check in the client.
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_rename_container), 2u);

    EXPECT_EQ(vobsvr_fsync_container(handle, rel("b").c_str()), TBS_ST_OK);
    EXPECT_EQ(vobsvr_fsync_container(handle, rel("gone").c_str()), TBS_ST_NOT_FOUND);
    // Unlike the refused rename, a missing container makes fsync log a message naming "Fsync
    // Container".
    EXPECT_NE(messages.err.find("Fsync Container"), std::string::npos) << messages.err;

    // Removing 0222 clears only the write bits, so the expected 0444 is the read bits that remain.
    EXPECT_EQ(vobsvr_remove_container_rights(handle, rel("b").c_str(), 0222), TBS_ST_OK);
    EXPECT_EQ(mode_of("b"), 0444u);
    // For the same missing leaf, rights removal answers TBS_ST_NO_SUCH_FILE where fsync answered
    // TBS_ST_NOT_FOUND.
    EXPECT_EQ(vobsvr_remove_container_rights(handle, rel("gone").c_str(), 0222), TBS_ST_NO_SUCH_FILE);
    vobsvr_free_handle(handle);
}

// Another status of replace is reported with the operation and the host.
TEST_F(VobServerCalls, AServerFaultNamesTheOperationAndHost) {
    vobsvr_handle_t *handle = nullptr;
    ASSERT_EQ(open(1, &handle), TBS_ST_OK);
    // The injected status makes replace answer TBS_ST_NOT_PRIVILEGED whatever the paths are, so
    // the test checks only how the client reports it.
    control().inject(standin::Fault::status(VOBSVR_PROGRAM, VOBSVR_PROC_replace_container, TBS_ST_NOT_PRIVILEGED));
    hvtest::Messages messages;
    EXPECT_EQ(vobsvr_replace_container(handle, rel("a").c_str(), rel("b").c_str()), TBS_ST_NOT_PRIVILEGED);
    // Both the operation name and the host appear inside double quotes in the error text.
    EXPECT_NE(messages.err.find("\"Replace Container\""), std::string::npos) << messages.err;
    EXPECT_NE(messages.err.find("\"" + host_ + "\""), std::string::npos) << messages.err;
    vobsvr_free_handle(handle);
}

TEST_F(VobServerCalls, PreservingSetupAndFeatures) {
    vobsvr_handle_t *handle = nullptr;
    ASSERT_EQ(open(1, &handle), TBS_ST_OK);
    // Preset to -1 so that a call which left the flag untouched would fail the check.
    int preserving = -1;
    EXPECT_EQ(vobsvr_preserving_container(handle, rel("a").c_str(), &preserving), TBS_ST_OK);
    EXPECT_EQ(preserving, 0);
    // Chosen containers only: a listed pathname matches at a component boundary.
    control().set_personality("vobsvr.preserving_containers", "x;d/a");
    // The list "x;d/a" is split on ';'. "d/a" and "e/d/a" end in the component sequence d/a and
    // answer 1; "dd/a" ends in the same characters but not at a boundary and answers 0; "d/x"
    // answers 1 through the entry x; plain "a" answers 0.
    for (const auto &[name, kept] : {std::pair{"d/a", 1}, {"a", 0}, {"e/d/a", 1}, {"dd/a", 0}, {"d/x", 1}}) {
        EXPECT_EQ(vobsvr_preserving_container(handle, rel(name).c_str(), &preserving), TBS_ST_OK);
        EXPECT_EQ(preserving, kept) << name;
    }
    control().set_personality("vobsvr.preserving_containers", "");
    // With the list cleared, vobsvr.preserving set to 1 makes a answer 1 even though no list names
    // it.
    control().set_personality("vobsvr.preserving", "1");
    EXPECT_EQ(vobsvr_preserving_container(handle, rel("a").c_str(), &preserving), TBS_ST_OK);
    EXPECT_EQ(preserving, 1);
    // A failing status clears the flag.
    control().inject(standin::Fault::status(VOBSVR_PROGRAM, VOBSVR_PROC_preserving_container, TBS_ST_FAILED));
    {
        hvtest::Messages messages;
        EXPECT_EQ(vobsvr_preserving_container(handle, rel("a").c_str(), &preserving), TBS_ST_FAILED);
    }
    // The flag was 1 before the failing call, so 0 shows that the failure overwrote it.
    EXPECT_EQ(preserving, 0);

    // Setup runs once with kind 0 and twice with kind 1, and the gauges count each kind apart: 1
    // and 2.
    for (const int kind : {0, 1, 1}) EXPECT_EQ(vobsvr_setup(handle, kind), TBS_ST_OK) << kind;
    EXPECT_EQ(control().gauge(VOBSVR_PROGRAM, "setup.0"), 1u);
    EXPECT_EQ(control().gauge(VOBSVR_PROGRAM, "setup.1"), 2u);
    // Setup leaves s, d, c and vob_server.conf under the replica's storage directory.
    for (const char *made : {"s", "d", "c", "vob_server.conf"}) {
        EXPECT_TRUE(fs::exists(replica().stg + "/" + made)) << made;
    }

    struct Case {
        const char *feature;
        int argument;
        int answer;
    };
    // checkvob with argument 1 answers 0 and returns the text "checkvob"; argument 2, or another
    // feature, answers 1 with an empty text. The text check keys on whether the answer is 0.
    for (const Case &test : {Case{"checkvob", 1, 0}, Case{"checkvob", 2, 1}, Case{"other", 1, 1}}) {
        int answer = -1;
        // Preset to a non-null literal so that a call which never set the text would not read as
        // null.
        char *text = const_cast<char *>("stale");
        EXPECT_EQ(vobsvr_feature_check(handle, test.feature, test.argument, &answer, &text), TBS_ST_OK);
        EXPECT_EQ(answer, test.answer) << test.feature << test.argument;
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text), test.answer == 0 ? "checkvob" : "");
        stg_free(text);
    }
    // A failing status: the answer is 0 and no text is made.
    control().inject(standin::Fault::status(VOBSVR_PROGRAM, VOBSVR_PROC_feature_check, TBS_ST_FAILED));
    int answer = -1;
    char *text = const_cast<char *>("stale");
    hvtest::Messages messages;
    EXPECT_EQ(vobsvr_feature_check(handle, "other", 1, &answer, &text), TBS_ST_FAILED);
    // Both outputs were preset (-1 and a literal), so 0 and null show that the failed call reset
    // them.
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(text, nullptr);
    EXPECT_NE(messages.err.find("Feature Check"), std::string::npos);
    vobsvr_free_handle(handle);
}

TEST_F(VobServerCalls, ProtectionChecksAgainstTheModeAndTheRecordedProtection) {
    vobsvr_handle_t *handle = nullptr;
    ASSERT_EQ(open(1, &handle), TBS_ST_OK);
    // Records mode 0440 and the fixture ACL on a; the cases below are checked against this record.
    ASSERT_EQ(vobsvr_protect_container(handle, rel("a").c_str(), &owner_, 0440, &acl_), TBS_ST_OK);
    // other_acl differs from the fixture ACL only in its rights, so the third case isolates a
    // rights mismatch.
    vob_eacl_obj_mappable_t other_acl = acl_;
    other_acl.rights = 0x8000;
    struct Case {
        const char *leaf;
        u_int mode;
        const vob_eacl_obj_mappable_t *acl;
        u_int state;
    };
    // An exact match gives state 0. A different mode (0444) or different rights give MISPROTECTED.
    // A missing leaf gives MISSING.
    const Case cases[] = {
        {"a", 0440, &acl_, 0},
        {"a", 0444, &acl_, VOBSVR_PROT_MISPROTECTED},
        {"a", 0440, &other_acl, VOBSVR_PROT_MISPROTECTED},
        {"gone", 0440, &acl_, VOBSVR_PROT_MISSING},
    };
    for (const Case &test : cases) {
        u_int state = 99;
        char *report = const_cast<char *>("stale");
        EXPECT_EQ(vobsvr_check_container_protections(handle, rel(test.leaf).c_str(), &owner_, test.mode, test.acl,
                                                     &state, &report),
                  TBS_ST_OK)
            << test.leaf << test.mode;
        EXPECT_EQ(state, test.state) << test.leaf << test.mode;
        // A report comes back exactly when the state is non-zero.
        EXPECT_EQ(report == nullptr, test.state == 0) << test.leaf << test.mode;
        stg_free(report);
    }
    // Four calls, one for each case, all reached the server.
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_check_container_protections), 4u);

    // A null ACL pointer is refused before any call.
    u_int state = 0;
    char *report = nullptr;
    EXPECT_EQ(vobsvr_check_container_protections(handle, rel("a").c_str(), &owner_, 0440, nullptr, &state, &report),
              TBS_ST_FAILED);
    // The count is still 4, so the null ACL was refused in the client.
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_check_container_protections), 4u);

    // A report the server cut ends with the note naming the host.
    control().set_personality("vobsvr.report_limit", "10");
    ASSERT_EQ(vobsvr_check_container_protections(handle, rel("a").c_str(), &owner_, 0400, &acl_, &state, &report),
              TBS_ST_OK);
    ASSERT_NE(report, nullptr);
    const std::string text = report;
    stg_free(report);
    // rfind at position 0 is a prefix test: the kept part ends in "mode 0440,..." and the note
    // starts on the next line.
    EXPECT_EQ(text.rfind("mode 0440,...\nOutput truncated", 0), 0u) << text;
    EXPECT_NE(text.find("\"" + host_ + "\""), std::string::npos) << text;
    vobsvr_free_handle(handle);
}

TEST_F(VobServerCalls, AnOlderServerChecksWithTheOlderFormOnlyWithoutAnAcl) {
    // Set before open, so the handle learns version 4 as it opens.
    control().set_personality("vobsvr.protocol", "4");
    vobsvr_handle_t *handle = nullptr;
    ASSERT_EQ(open(1, &handle), TBS_ST_OK);
    u_int state = 99;
    char *report = nullptr;
    // With a real ACL, the version-4 server is refused in the client with VERSION_MISMATCH;
    // neither form of the procedure is counted.
    EXPECT_EQ(vobsvr_check_container_protections(handle, rel("a").c_str(), &owner_, 0644, &acl_, &state, &report),
              TBS_ST_VERSION_MISMATCH);
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_check_container_protections_v8) +
                  vobsvr_calls(VOBSVR_PROC_check_container_protections),
              0u);
    // With vob_eacl_obj_mappable_t_NULL the older form is used. The report names 0644, not the
    // 0600 passed, and the state is MISPROTECTED.
    EXPECT_EQ(vobsvr_check_container_protections(handle, rel("a").c_str(), &owner_, 0600,
                                                 &vob_eacl_obj_mappable_t_NULL, &state, &report),
              TBS_ST_OK);
    EXPECT_EQ(state, static_cast<u_int>(VOBSVR_PROT_MISPROTECTED));
    ASSERT_NE(report, nullptr);
    EXPECT_NE(std::string(report).find("0644"), std::string::npos) << report;
    stg_free(report);
    // Exactly one call went to the _v8 procedure.
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_check_container_protections_v8), 1u);
    vobsvr_free_handle(handle);
}

// The list limit lies in the encoder: over UDP the caller learns to retry over TCP; a server
// without the procedure tells the caller to protect one by one.
TEST_F(VobServerCalls, ListProtectLimitAndMissingProcedure) {
    std::vector<std::string> names;
    // Makes one file more than VOBSVR_PROTECT_LIST_MAX, each at 0644, so later checks can tell
    // which files were changed.
    for (int i = 0; i < VOBSVR_PROTECT_LIST_MAX + 1; ++i) {
        names.push_back("f" + std::to_string(i));
        std::ofstream(dir() + names.back()) << i;
        fs::permissions(dir() + names.back(), fs::perms(0644));
    }
    std::vector<std::string> rels;
    for (const std::string &name : names) rels.push_back(rel(name.c_str()));
    std::vector<const char *> all;
    // all holds pointers into the strings owned by rels, so rels must not grow or change once all
    // is built.
    for (const std::string &path : rels) all.push_back(path.c_str());

    struct Case {
        int use_tcp;
        tbs_status_t status;
    };
    // A request that does not encode reaches the server over neither transport.
    for (const Case &test : {Case{0, TBS_ST_1113}, Case{1, TBS_ST_COMM_FAILURE}}) {
        vobsvr_handle_t *handle = nullptr;
        ASSERT_EQ(open(test.use_tcp, &handle), TBS_ST_OK);
        hvtest::Messages messages;
        int index = -1;
        EXPECT_EQ(vobsvr_protect_container_list(handle, static_cast<u_int>(all.size()), all.data(), &owner_, 0400,
                                                &acl_, &index),
                  test.status)
            << test.use_tcp;
        // The same status is also kept as the handle's error.
        EXPECT_EQ(vobsvr_geterror(handle), test.status) << test.use_tcp;
        // index is never written when the request does not encode.
        EXPECT_EQ(index, -1);
        EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_protect_container_list), 0u) << test.use_tcp;
        EXPECT_EQ(messages.err.find("vobsvr_protect_container call failed") != std::string::npos, test.use_tcp == 1)
            << messages.err;
        vobsvr_free_handle(handle);
        // Every file is still 0644, so no part of the oversized list was applied.
        for (const std::string &name : names) EXPECT_EQ(mode_of(name.c_str()), 0644u) << name;
    }

    vobsvr_handle_t *handle = nullptr;
    ASSERT_EQ(open(0, &handle), TBS_ST_OK);
    int index = -1;
    // A list of exactly the limit encodes even over UDP, and index returns the full count.
    EXPECT_EQ(vobsvr_protect_container_list(handle, VOBSVR_PROTECT_LIST_MAX, all.data(), &owner_, 0400, &acl_,
                                            &index),
              TBS_ST_OK);
    EXPECT_EQ(index, VOBSVR_PROTECT_LIST_MAX);
    for (int i = 0; i < VOBSVR_PROTECT_LIST_MAX; ++i) EXPECT_EQ(mode_of(names[i].c_str()), 0400u) << i;
    // The extra file past the limit was not in this call and keeps its mode.
    EXPECT_NE(mode_of(names.back().c_str()), 0400u);
    // The list fills the same record a single protect does: a check finds it in place.
    u_int state = 99;
    char *report = nullptr;
    // Checking with the mode and ACL the list used gives state 0.
    EXPECT_EQ(vobsvr_check_container_protections(handle, all[0], &owner_, 0400, &acl_, &state, &report), TBS_ST_OK);
    EXPECT_EQ(state, 0u) << (report != nullptr ? report : "");
    stg_free(report);

    // Withholding the procedure on the server makes the list call answer VERSION_MISMATCH, which
    // is also stored as the handle's error.
    control().inject(standin::Fault::withhold(VOBSVR_PROGRAM, VOBSVR_PROC_protect_container_list));
    EXPECT_EQ(vobsvr_protect_container_list(handle, 1, all.data(), &owner_, 0440, &acl_, &index),
              TBS_ST_VERSION_MISMATCH);
    EXPECT_EQ(vobsvr_geterror(handle), TBS_ST_VERSION_MISMATCH);
    vobsvr_free_handle(handle);
}

// An ACL too large for one datagram: every call that carries it answers 1113 over UDP without
// reaching the server, and goes through over TCP.
TEST_F(VobServerCalls, AnAclTooLargeForADatagramAsksForTcp) {
    // Copies the fixture's ACL item but gives it a SID-ACL of its own, which is freed at the end.
    vob_eacl_obj_mappable_t large = acl_;
    ASSERT_EQ(tbs_sid_acl_create(&large.acl), TBS_ST_OK);
    // 64 entries of 200 characters each add 12,800 characters of domain names.
    for (int i = 0; i < 64; ++i) {
        std::string domain = "domain" + std::to_string(i);
        // resize pads each "domainN" with 'd' up to 200 characters, and the numbered prefix keeps
        // the names distinct.
        domain.resize(200, 'd');
        tbs_sid_acl_entry_t entry{};
        entry.id.kind = TBS_SID_ACL_KIND_DOMAIN;
        entry.id.domain = domain.data();
        entry.mask = 1;
        ASSERT_EQ(tbs_sid_acl_set_entry(large.acl, &entry), TBS_ST_OK);
    }
    const std::string a = rel("a");
    const char *list[] = {a.c_str()};
    // These outputs are captured by reference in the lambdas, so the results of the TCP calls can
    // be read after the loop.
    char result[1024] = "";
    u_int state = 0;
    char *report = nullptr;
    int index = -1;
    struct Case {
        u_int procedure;
        std::function<tbs_status_t(vobsvr_handle_t *)> call;
    };
    const Case cases[] = {
        {VOBSVR_PROC_make_container_permanent,
         [&](vobsvr_handle_t *handle) {
             return vobsvr_make_container_permanent(handle, rel("b").c_str(), rel("c").c_str(), 1, 0, 1024, 1,
                                                    &owner_, 0444, &large, sizeof result, result, nullptr, nullptr);
         }},
        {VOBSVR_PROC_protect_container,
         [&](vobsvr_handle_t *handle) { return vobsvr_protect_container(handle, a.c_str(), &owner_, 0440, &large); }},
        {VOBSVR_PROC_check_container_protections,
         [&](vobsvr_handle_t *handle) {
             return vobsvr_check_container_protections(handle, a.c_str(), &owner_, 0440, &large, &state, &report);
         }},
        {VOBSVR_PROC_protect_container_list,
         [&](vobsvr_handle_t *handle) {
             return vobsvr_protect_container_list(handle, 1, list, &owner_, 0440, &large, &index);
         }},
    };
    vobsvr_handle_t *udp = nullptr;
    ASSERT_EQ(open(0, &udp), TBS_ST_OK);
    vobsvr_handle_t *tcp = nullptr;
    ASSERT_EQ(open(1, &tcp), TBS_ST_OK);
    // For each call, UDP fails first without reaching the server (count 0), and then TCP goes
    // through (count 1). The count is cumulative, so this order matters.
    for (const Case &test : cases) {
        EXPECT_EQ(test.call(udp), TBS_ST_1113) << test.procedure;
        EXPECT_EQ(vobsvr_geterror(udp), TBS_ST_1113) << test.procedure;
        EXPECT_EQ(vobsvr_calls(test.procedure), 0u) << test.procedure;
        EXPECT_EQ(test.call(tcp), TBS_ST_OK) << test.procedure;
        EXPECT_EQ(vobsvr_calls(test.procedure), 1u) << test.procedure;
    }
    // The check ran after protect_container recorded the same mode 0440 and the same large ACL, so
    // it finds a in place.
    EXPECT_EQ(state, 0u) << (report != nullptr ? report : "");
    stg_free(report);
    // index equals the length of the one-entry list that was protected.
    EXPECT_EQ(index, 1);
    vobsvr_free_handle(udp);
    vobsvr_free_handle(tcp);
    tbs_sid_acl_free(large.acl);
}

TEST_F(VobServerCalls, CreateAppliesTheModeExactly) {
    vobsvr_handle_t *handle = nullptr;
    ASSERT_EQ(open(1, &handle), TBS_ST_OK);
    // Under umask 022, a plain create would drop the group and other write bits. Getting 0666 and
    // 0777 shows the mode is applied exactly.
    const mode_t before = umask(022);
    char result[1024] = "";
    EXPECT_EQ(vobsvr_create_container(handle, rel("new").c_str(), 0, &owner_, 1, 0666, sizeof result, result),
              TBS_ST_OK);
    EXPECT_EQ(vobsvr_create_container(handle, rel("dir").c_str(), 0, &owner_, 2, 0777, sizeof result, result),
              TBS_ST_OK);
    // The umask is restored before the mode checks, whatever they find.
    umask(before);
    EXPECT_EQ(mode_of("new"), 0666u);
    EXPECT_EQ(mode_of("dir"), 0777u);
    vobsvr_free_handle(handle);
}

/* Encodes a record into bytes, then decodes it into a fresh one; false when either fails. */
template <class Record>
bool round_trip(bool_t (*codec)(XDR *, Record *), Record *in, Record *out) {
    // A 256 KiB buffer leaves room for the longest text these tests encode.
    std::vector<char> bytes(256 * 1024);
    XDR *xdrs = ks_xdr_new();
    ks_xdrmem_create(xdrs, bytes.data(), static_cast<u_int>(bytes.size()), KS_XDR_ENCODE);
    const bool encoded = codec(xdrs, in) != 0;
    // The position is read before destroy, so decoding reads only the bytes that were encoded.
    const u_int length = ks_xdr_getpos(xdrs);
    ks_xdr_destroy(xdrs);
    bool decoded = false;
    // Decoding is skipped when encoding failed, and out keeps whatever it held.
    if (encoded) {
        ks_xdrmem_create(xdrs, bytes.data(), length, KS_XDR_DECODE);
        decoded = codec(xdrs, out) != 0;
        ks_xdr_destroy(xdrs);
    }
    // The one XDR from ks_xdr_new serves both passes, with destroy between them, and is released
    // once with ks_xdr_delete.
    ks_xdr_delete(xdrs);
    return encoded && decoded;
}

// Texts stop at their limits; status rules hold for the new replies; the exported-only
// records carry their items.
TEST(VobServerRecords, TextLimitsStatusRulesAndExportedRecords) {
    // VOBSVR_TEXT_MAX characters fit; one more makes the encode fail.
    const std::string longest(VOBSVR_TEXT_MAX, 'x');
    const std::string too_long(VOBSVR_TEXT_MAX + 1, 'x');
    for (const std::string *text : {&longest, &too_long}) {
        vobsvr_check_container_protections_reply_t in{};
        in.state = VOBSVR_PROT_MISPROTECTED;
        in.truncated = 1;
        in.report = const_cast<char *>(text->c_str());
        vobsvr_check_container_protections_reply_t out{};
        EXPECT_EQ(round_trip(xdr_vobsvr_check_container_protections_reply_t, &in, &out), text == &longest);
        if (text == &longest) {
            EXPECT_EQ(out.truncated, 1);
            EXPECT_EQ(std::strlen(out.report), longest.size());
        }
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_vobsvr_check_container_protections_reply_t), &out);
    }

    // With a non-zero status nothing follows it.
    vobsvr_feature_check_reply_t failed{};
    failed.hdr.status = TBS_ST_FAILED;
    failed.answer = 7;
    failed.text = const_cast<char *>("unsent");
    vobsvr_feature_check_reply_t got{};
    // The round trip succeeds, but neither answer 7 nor "unsent" is carried: the decoded reply has
    // 0 and null.
    ASSERT_TRUE(round_trip(xdr_vobsvr_feature_check_reply_t, &failed, &got));
    EXPECT_EQ(got.answer, 0);
    EXPECT_EQ(got.text, nullptr);

    // This reply's text fits at 255 characters and fails to encode at 256.
    for (const size_t length : {size_t{255}, size_t{256}}) {
        const std::string text(length, 'y');
        vobsvr_protect_stg_as_client_reply_t in{};
        in.text = const_cast<char *>(text.c_str());
        vobsvr_protect_stg_as_client_reply_t out{};
        EXPECT_EQ(round_trip(xdr_vobsvr_protect_stg_as_client_reply_t, &in, &out), length == 255) << length;
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_vobsvr_protect_stg_as_client_reply_t), &out);
    }

    // A request record that the client calls never send here, so it is checked only through its
    // codec; every field must come back unchanged.
    vobsvr_create_do_container_req_t request{};
    tbs_uuid_gen(&request.uuid);
    request.kind = 3;
    request.pathname = const_cast<char *>("d\\ddft\\1\\do");
    request.mode = 0444;
    vobsvr_create_do_container_req_t decoded{};
    ASSERT_TRUE(round_trip(xdr_vobsvr_create_do_container_req_t, &request, &decoded));
    EXPECT_TRUE(tbs_uuid_eq(&decoded.uuid, &request.uuid));
    EXPECT_EQ(decoded.kind, 3u);
    EXPECT_STREQ(decoded.pathname, request.pathname);
    EXPECT_EQ(decoded.mode, 0444u);
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_vobsvr_create_do_container_req_t), &decoded);
}

}  // namespace
