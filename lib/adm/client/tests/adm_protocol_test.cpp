/*
 * Tests the admin protocol's XDR records directly, and its client stubs against the fixture's
 * server. The encode, decode and release helpers push a record through an in-memory XDR stream, so
 * the record tests can check header rules, counted arrays, string lengths and freeing without a
 * server. AdmProtocolTest then drives the _V1 and _if_V1 calls on a bound handle. control()
 * withholds, drops or fails procedures to check the status, messages, call count and retry timing
 * each case produces.
 */
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "adm_protocol_internal.h"
#include "adm_test_support.h"
#include "kssvclib/stg.h"
#include "rpcrtlib/err_routine.h"
#include "tbssvclib/tbs_ids.h"

namespace {

// Encodes record with encode; the bytes.
template <class T>
std::string encode(bool_t (*encoder)(XDR *, T *), T &record) {
    XDR *xdrs = ks_xdr_new();
    xdrstg_create(xdrs, 1024);
    std::string bytes;
    // A failed encode returns empty bytes, which the tests use to detect records the encoder
    // refuses.
    if (encoder(xdrs, &record)) {
        u_int length = 0;
        const char *data = xdrstg_bytes(xdrs, &length);
        bytes.assign(data, length);
    }
    xdrstg_destroy(xdrs);
    ks_xdr_delete(xdrs);
    return bytes;
}

template <class T>
bool decode(bool_t (*decoder)(XDR *, T *), const std::string &bytes, T &record) {
    XDR *xdrs = ks_xdr_new();
    xdrstg_create_decode_buf(xdrs, bytes.data(), static_cast<u_int>(bytes.size()));
    // The decoder's result is returned. A failed decode can leave the record partly filled, so
    // callers still release it.
    const bool done = decoder(xdrs, &record) != 0;
    ks_xdr_destroy(xdrs);
    ks_xdr_delete(xdrs);
    return done;
}

template <class T>
void release(bool_t (*encoder)(XDR *, T *), T &record) {
    // xdr_free runs the same routine in free mode, releasing what a decode allocated.
    xdr_free(reinterpret_cast<xdrproc_t>(encoder), &record);
}

TEST(AdmRecordsTest, AnArgumentHeaderWithANonZeroLowByteIsRefused) {
    struct Case {
        long header;
        bool accepted;
    };
    // Headers 0 and 0x100 decode. 1 and 0x1ff, whose low byte is nonzero, encode but are refused
    // on decode.
    for (const Case &c : {Case{0, true}, Case{0x100, true}, Case{1, false}, Case{0x1ff, false}}) {
        adm_prop_check_admin_access_if_V1_over over{};
        over.header = c.header;
        over.access = 4;
        const std::string bytes = encode(xdr_adm_prop_check_admin_access_if_V1_over, over);
        ASSERT_FALSE(bytes.empty());
        adm_prop_check_admin_access_if_V1_over back{};
        EXPECT_EQ(decode(xdr_adm_prop_check_admin_access_if_V1_over, bytes, back), c.accepted) << c.header;
        if (c.accepted) {
            EXPECT_EQ(back.access, 4u);
        }
    }
}

TEST(AdmRecordsTest, TheHandleSlotCarriesNothingOfTheHandle) {
    adm_handle_t handle{};
    handle.address_count = 2;
    // The handle goes out only as a present flag, so what it holds, such as address_count, never
    // reaches the bytes.
    adm_rgy_undo_prep_V1_over with{0, &handle, 9};
    adm_rgy_undo_prep_V1_over without{0, nullptr, 9};
    // Header, present flag, word.
    EXPECT_EQ(encode(xdr_adm_rgy_undo_prep_V1_over, with).size(), 12u);
    adm_rgy_undo_prep_V1_over back{};
    ASSERT_TRUE(decode(xdr_adm_rgy_undo_prep_V1_over, encode(xdr_adm_rgy_undo_prep_V1_over, without), back));
    // Decoding never rebuilds a handle. The record encoded without one comes back with a null
    // handle and its word intact.
    EXPECT_EQ(back.handle, nullptr);
    EXPECT_EQ(back.word, 9u);
}

TEST(AdmRecordsTest, CountedArraysRoundTripAndAreFreedWithTheirDecodedCount) {
    char source[] = "src";
    char line[] = "line";
    // The second entry's null text must come back as null, not as an empty string.
    adm_log_entry_t entries[] = {{10, 1700000000, source, 1, line}, {11, 1700000001, source, 2, nullptr}};
    int two = 2;
    adm_log_get_if_V1_back log_get{};
    log_get.count = &two;
    log_get.entries = entries;
    adm_log_get_if_V1_back log_back{};
    ASSERT_TRUE(decode(xdr_adm_log_get_if_V1_back, encode(xdr_adm_log_get_if_V1_back, log_get), log_back));
    ASSERT_NE(log_back.count, nullptr);
    ASSERT_EQ(*log_back.count, 2);
    EXPECT_EQ(log_back.entries[1].pid, 11);
    EXPECT_STREQ(log_back.entries[0].text, "line");
    EXPECT_EQ(log_back.entries[1].text, nullptr);
    release(xdr_adm_log_get_if_V1_back, log_back);

    char name[] = "admin_log";
    adm_log_desc_t logs[] = {{name, name, 1}};
    int one = 1;
    adm_log_list_if_V1_back list{0, &one, logs};
    adm_log_list_if_V1_back list_back{};
    ASSERT_TRUE(decode(xdr_adm_log_list_if_V1_back, encode(xdr_adm_log_list_if_V1_back, list), list_back));
    EXPECT_STREQ(list_back.logs[0].description, "admin_log");
    release(xdr_adm_log_list_if_V1_back, list_back);

    int64_t times[] = {5, 6, 7};
    int three = 3;
    adm_rinfo_list_V1_back rinfo{0, &three, times};
    adm_rinfo_list_V1_back rinfo_back{};
    ASSERT_TRUE(decode(xdr_adm_rinfo_list_V1_back, encode(xdr_adm_rinfo_list_V1_back, rinfo), rinfo_back));
    EXPECT_EQ(rinfo_back.times[2], 7);
    release(xdr_adm_rinfo_list_V1_back, rinfo_back);

    char key[] = "k";
    adm_rinfo_record_t records[] = {{key, key}, {key, nullptr}};
    adm_rinfo_get_V1_back get{0, &two, records};
    adm_rinfo_get_V1_back get_back{};
    ASSERT_TRUE(decode(xdr_adm_rinfo_get_V1_back, encode(xdr_adm_rinfo_get_V1_back, get), get_back));
    EXPECT_STREQ(get_back.records[1].key, "k");
    // The count's own storage goes first; the array is still freed with two entries.
    release(xdr_adm_rinfo_get_V1_back, get_back);
    // Release nulls both the count and the array pointer.
    EXPECT_EQ(get_back.count, nullptr);
    EXPECT_EQ(get_back.records, nullptr);
}

TEST(AdmRecordsTest, AnArrayWhoseCountDisagreesWithItsCountFieldIsRefused) {
    char key[] = "k";
    adm_rinfo_record_t records[] = {{key, key}, {key, key}};
    int two = 2;
    adm_rinfo_get_V1_back get{0, &two, records};
    std::string bytes = encode(xdr_adm_rinfo_get_V1_back, get);
    // status, present flag, count 2 -> 3
    ASSERT_GE(bytes.size(), 12u);
    // XDR words are big-endian, so byte 11 is the low byte of the count. The array still carries
    // two elements, and the mismatch must fail the decode.
    bytes[11] = 3;
    adm_rinfo_get_V1_back back{};
    EXPECT_FALSE(decode(xdr_adm_rinfo_get_V1_back, bytes, back));
    // The partly decoded record is still released.
    release(xdr_adm_rinfo_get_V1_back, back);
}

TEST(AdmRecordsTest, CharactersMustMatchTheirLength) {
    char text[] = "abc";
    // len 4 for "abc" counts the terminator, and this pair encodes and decodes.
    uint64_t length = 4;
    adm_prop_get_executables_directory_if_V1_back reply{};
    reply.max = 10;
    reply.len = &length;
    reply.text = text;
    const std::string bytes = encode(xdr_adm_prop_get_executables_directory_if_V1_back, reply);
    adm_prop_get_executables_directory_if_V1_back back{};
    ASSERT_TRUE(decode(xdr_adm_prop_get_executables_directory_if_V1_back, bytes, back));
    EXPECT_STREQ(back.text, "abc");
    release(xdr_adm_prop_get_executables_directory_if_V1_back, back);
    uint64_t wrong = 3;
    reply.len = &wrong;
    reply.text = nullptr;
    // A null text of length 3 does not encode; neither does a text past its maximum.
    EXPECT_TRUE(encode(xdr_adm_prop_get_executables_directory_if_V1_back, reply).empty());
    reply.text = text;
    reply.max = 2;
    EXPECT_TRUE(encode(xdr_adm_prop_get_executables_directory_if_V1_back, reply).empty());
}

class AdmProtocolTest : public AdmStandinTest {};

// The fixture view decodes to its uuid, owner, mode, two storage entries, text mode and flags. The
// storage list then belongs to the caller, who frees it with its XDR routine.
TEST_F(AdmProtocolTest, ViewInformationOfTheFixture) {
    adm_handle_t *handle = bind();
    tbs_uuid_t uuid{};
    credutl_string_credentials_t owner{};
    tbs_fmode_t mode = 0;
    adm_view_stg_list_t storage{};
    tbs_text_mode_t text_mode = 0;
    unsigned long flags = 0;
    ASSERT_EQ(adm_view_get_info_V1(handle, nullptr, "\\\\hvhost1\\views\\fixture.vws", &uuid, &owner, &mode,
                                   &storage, &text_mode, &flags),
              TBS_ST_OK);
    EXPECT_EQ(uuid.bytes[0], 0x5a);
    EXPECT_STREQ(owner.user, "S-1-22-1-1000");
    EXPECT_EQ(mode, 0755u);
    ASSERT_EQ(storage.count, 2u);
    EXPECT_EQ(storage.elements[1].flags, 0x20u);
    EXPECT_EQ(text_mode, 1u);
    EXPECT_EQ(flags, 3u);
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_adm_view_stg_list_t), &storage);
    // No out arguments: the reply's own storage list is freed with the rest.
    EXPECT_EQ(adm_view_get_info_V1(handle, nullptr, "\\\\hvhost1\\views\\fixture.vws", nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr),
              TBS_ST_OK);
    // Any other view path gives TBS_ST_NOT_FOUND.
    EXPECT_EQ(adm_view_get_info_V1(handle, nullptr, "\\\\hvhost1\\views\\other.vws", &uuid, nullptr, nullptr,
                                   nullptr, nullptr, nullptr),
              TBS_ST_NOT_FOUND);
    credutl_whole_string_credentials_t whole{};
    ASSERT_EQ(adm_view_get_whole_info_V1(handle, nullptr, "\\\\hvhost1\\views\\fixture.vws", nullptr, &whole,
                                         nullptr, nullptr, nullptr, nullptr),
              TBS_ST_OK);
    // The whole credentials add the group list and are freed with their own credutl call.
    ASSERT_EQ(whole.group_count, 1u);
    EXPECT_STREQ(whole.groups[0], "S-1-22-2-100");
    credutl_free_whole_string_credentials(&whole);
    adm_free_handle(&handle);
}

TEST_F(AdmProtocolTest, AWithheldProcedureGives1007Silently) {
    adm_handle_t *handle = bind();
    // A withheld procedure gives TBS_ST_VERSION_MISMATCH with nothing on stderr and no messages.
    control().inject(standin::Fault::withhold(ADM_PROGRAM, 22));
    Messages messages;
    testing::internal::CaptureStderr();
    EXPECT_EQ(adm_view_get_info_V1(handle, nullptr, "\\\\hvhost1\\views\\fixture.vws", nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr),
              TBS_ST_VERSION_MISMATCH);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(messages.empty()) << messages.err();
    adm_free_handle(&handle);
}

TEST_F(AdmProtocolTest, TheOlderServerLacksWholeViewInformation) {
    // With this personality the whole-information call is missing while the plain one still works.
    control().set_personality("admin.older_server", "1");
    adm_handle_t *handle = bind();
    EXPECT_EQ(adm_view_get_whole_info_V1(handle, nullptr, "\\\\hvhost1\\views\\fixture.vws", nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr),
              TBS_ST_VERSION_MISMATCH);
    EXPECT_EQ(adm_view_get_info_V1(handle, nullptr, "\\\\hvhost1\\views\\fixture.vws", nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr),
              TBS_ST_OK);
    adm_free_handle(&handle);
}

TEST_F(AdmProtocolTest, ADroppedConnectionGives1004NamingTheProcedure) {
    adm_handle_t *handle = bind();
    control().inject(standin::Fault::drop(ADM_PROGRAM, 22));
    Messages messages;
    // A dropped connection gives TBS_ST_COMM_FAILURE and a message naming the stub. The single
    // call shows this procedure is not retried.
    EXPECT_EQ(adm_view_get_info_V1(handle, nullptr, "\\\\hvhost1\\views\\fixture.vws", nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr),
              TBS_ST_COMM_FAILURE);
    EXPECT_NE(messages.err().find("adm_view_get_info_V1"), std::string::npos) << messages.err();
    EXPECT_EQ(control().calls(ADM_PROGRAM, 22), 1u);
    adm_free_handle(&handle);
}

TEST_F(AdmProtocolTest, ARetriedProcedureEndsAfterTheDocumentedNumberOfCalls) {
    adm_handle_t *handle = bind();
    // When procedure 43 always drops, it is called ERR_ROUTINE_MAX_RETRIES + 1 times. The clock
    // moves 1 + 2 + 4 seconds, so the wait doubles before each repeat.
    control().inject(standin::Fault::drop(ADM_PROGRAM, 43));
    struct timeval before{};
    ks_clock_now(&before);
    {
        Messages messages;
        EXPECT_EQ(adm_prop_check_admin_access_if_V1(handle, 4), TBS_ST_COMM_FAILURE);
    }
    EXPECT_EQ(control().calls(ADM_PROGRAM, 43), ERR_ROUTINE_MAX_RETRIES + 1u);
    struct timeval after{};
    ks_clock_now(&after);
    EXPECT_EQ(after.tv_sec - before.tv_sec, 1 + 2 + 4);

    // One lost reply: the repeat over a fresh connection succeeds.
    control().clear_faults();
    control().reset_calls();
    // Dropping only the first call lets the repeat succeed, for two calls in all.
    control().inject(standin::Fault::drop(ADM_PROGRAM, 43, 1));
    {
        Messages messages;
        EXPECT_EQ(adm_prop_check_admin_access_if_V1(handle, 4), TBS_ST_OK);
    }
    EXPECT_EQ(control().calls(ADM_PROGRAM, 43), 2u);
    // The server refuses access bit 1.
    EXPECT_EQ(adm_prop_check_admin_access_if_V1(handle, 1), TBS_ST_NO_PERMISSION);
    adm_free_handle(&handle);
}

TEST_F(AdmProtocolTest, TheExportedWrappersReachTheServer) {
    adm_handle_t *handle = bind();
    EXPECT_EQ(adm_rgy_prep_backup(handle, "one", "two"), TBS_ST_OK);
    EXPECT_EQ(adm_rgy_undo_prep(handle, 42), TBS_ST_OK);
    int32_t mismatch = -1;
    EXPECT_EQ(adm_vrfy_hostname_r(handle, nullptr, "hvhost1", &mismatch), TBS_ST_OK);
    EXPECT_EQ(mismatch, 0);
    // prep_backup records its two arguments joined by '|' in the home's admin/prep_backup file.
    std::ifstream prep(standins().home() + "/admin/prep_backup");
    std::string text;
    std::getline(prep, text);
    EXPECT_EQ(text, "one|two");
    // A failure injected on procedure 21 makes adm_rgy_undo_prep return that status.
    control().inject(standin::Fault::status(ADM_PROGRAM, 21, TBS_ST_NO_PERMISSION));
    EXPECT_EQ(adm_rgy_undo_prep(handle, 42), TBS_ST_NO_PERMISSION);
    adm_free_handle(&handle);
}

}  // namespace

namespace {

TEST_F(AdmProtocolTest, LogSessionsRemoteInformationAndViewStorageRoundTrip) {
    adm_handle_t *handle = bind();
    int32_t kind = 0;
    long session = 0;
    ASSERT_EQ(adm_log_open_session_if_V1(handle, "admin_log", &kind, &session), TBS_ST_OK);
    EXPECT_EQ(kind, 1);
    int count = 0;
    adm_log_entry_t *entries = nullptr;
    ASSERT_EQ(adm_log_get_if_V1(handle, session, 2, 0, &count, &entries), TBS_ST_OK);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(entries[1].text, "admin_log line 2");
    adm_log_get_if_V1_back owned{};
    // The entries from adm_log_get_if_V1 are freed by wrapping them in a reply record. xdr_free
    // releases the count too and sizes the array from it, so the count must be heap storage
    // holding the entry count.
    owned.count = static_cast<int *>(std::malloc(sizeof(int)));
    *owned.count = count;
    owned.entries = entries;
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_adm_log_get_if_V1_back), &owned);
    EXPECT_EQ(adm_log_position_if_V1(handle, session, 0, 1700000000), TBS_ST_OK);
    EXPECT_EQ(adm_log_close_session_if_V1(handle, session), TBS_ST_OK);
    // Closing the same session twice gives TBS_ST_NOT_FOUND.
    EXPECT_EQ(adm_log_close_session_if_V1(handle, session), TBS_ST_NOT_FOUND);
    adm_log_desc_t *logs = nullptr;
    ASSERT_EQ(adm_log_list_if_V1(handle, &count, &logs), TBS_ST_OK);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(logs[1].name, "locd_log");
    adm_log_list_if_V1_back listed{0, static_cast<int *>(std::malloc(sizeof(int))), logs};
    *listed.count = count;
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_adm_log_list_if_V1_back), &listed);

    tbs_uuid_t first{};
    first.bytes[0] = 1;
    tbs_uuid_t second{};
    second.bytes[0] = 2;
    char first_text[64];
    char second_text[64];
    // The rinfo data lives under home/admin/rinfo/views.<first>.<second>, one file per time, named
    // by its seconds. The listing returns 1700000042.
    const std::string dir = standins().home() + "/admin/rinfo/views." + tbs_uuid_to_str(&first, first_text) + "." +
                            tbs_uuid_to_str(&second, second_text);
    std::filesystem::create_directories(dir);
    // After a header line each record is key:length:value, where length is the value's character
    // count: 0005 for alice, 0003 for 755. That gives the two records read back.
    std::ofstream(dir + "/1700000042") << "# Helvane Admin data file\nowner:0005:alice\nmode:0003:755\n";
    int64_t *times = nullptr;
    ASSERT_EQ(adm_rinfo_list_V1(handle, "views", first, second, &count, &times), TBS_ST_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(times[0], 1700000042);
    stg_free(times);
    adm_rinfo_handle_t rinfo{};
    ASSERT_EQ(adm_rinfo_open_V1(handle, "views", first, second, 1700000042, &rinfo), TBS_ST_OK);
    adm_rinfo_record_t *records = nullptr;
    ASSERT_EQ(adm_rinfo_get_V1(handle, rinfo, 10, &count, &records), TBS_ST_OK);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(records[0].key, "owner");
    EXPECT_STREQ(records[0].value, "alice");
    // The records are freed the same way as the log entries above, with a heap count.
    adm_rinfo_get_V1_back got{0, static_cast<int *>(std::malloc(sizeof(int))), records};
    *got.count = count;
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_adm_rinfo_get_V1_back), &got);
    EXPECT_EQ(adm_rinfo_close_V1(handle, rinfo), TBS_ST_OK);

    int32_t verdict = -1;
    tbs_uuid_t found{};
    ASSERT_EQ(adm_view_vrfy_stg_path_V1(handle, nullptr, "\\\\hvhost1\\views\\fixture.vws", nullptr, &verdict, &found),
              TBS_ST_OK);
    EXPECT_EQ(verdict, 0);
    EXPECT_EQ(found.bytes[0], 0x5a);
    // status starts at 9 so the write is visible. A path elsewhere gives 1.
    vob_stg_path_status_t status = 9;
    tbs_oid_t oid{};
    ASSERT_EQ(adm_vob_ob_vrfy_stg_path_V1(handle, nullptr, "\\\\elsewhere", nullptr, nullptr, &status, &oid, nullptr),
              TBS_ST_OK);
    EXPECT_EQ(status, 1u);

    credutl_sid_credentials_t owner{};
    ASSERT_EQ(credutl_get_sid_credentials(&owner), TBS_ST_OK);
    tbs_uuid_t view{};
    view.bytes[15] = 7;
    char path[512] = "";
    uint64_t path_length = 0;
    // Only myview, the part before the space, names the myview.vws path, and path_length equals
    // the string's length.
    ASSERT_EQ(adm_stg_view_create_if_V1(handle, nullptr, "", &owner, &view, "myview rest", 0755, "", sizeof path,
                                        &path_length, path),
              TBS_ST_OK);
    EXPECT_EQ(path_length, std::strlen(path));
    EXPECT_NE(std::string(path).find("myview.vws"), std::string::npos) << path;
    char small[8] = "#######";
    // An 8-byte buffer cannot hold the path. The call gives TBS_ST_NAME_TOO_LONG and leaves the
    // buffer's '#' fill untouched.
    EXPECT_EQ(adm_stg_view_create_if_V1(handle, nullptr, "", &owner, &view, "myview", 0755, "", sizeof small,
                                        nullptr, small),
              TBS_ST_NAME_TOO_LONG);
    EXPECT_STREQ(small, "#######");
    EXPECT_EQ(adm_stg_view_delete_if_V1(handle, nullptr, &view, path), TBS_ST_OK);
    std::ifstream created(standins().home() + "/admin/view_create");
    std::string recorded;
    std::getline(created, recorded);
    char user[CREDUTL_SID_STR_SIZE];
    ASSERT_EQ(credutl_sid_to_str(&owner.user, user, sizeof user), TBS_ST_OK);
    // The recorded create line begins with the owner's SID string.
    EXPECT_EQ(recorded.rfind(user, 0), 0u) << recorded;
    EXPECT_EQ(adm_stg_hostname_create_if_V1(handle, path, "hvhost1"), TBS_ST_OK);
    // A directory that does not exist gives TBS_ST_NOT_FOUND.
    EXPECT_EQ(adm_stg_hostname_create_if_V1(handle, "/no/such/dir", "hvhost1"), TBS_ST_NOT_FOUND);
    adm_free_handle(&handle);
}

}  // namespace
