// Golden bytes of the view-server records, one table per record family.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "hvtest/xdr_hex.h"
#include "tbssvclib/tbs_ids.h"
#include "viewclilib/view_proc_table.h"

namespace {

using hvtest::decode;
using hvtest::encode;

// The uuid goes on the wire as its 16 raw bytes with no length word, so kViewHex is just those
// bytes in order.
const tbs_uuid_t kView = {{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e,
                           0x1f}};
const std::string kViewHex = "101112131415161718191a1b1c1d1e1f";

// Every request test starts from this header: client_id and xid as given, the fixed uuid, and then
// the two build-handle words 0x21 and 0x22 that close the 32-byte header.
view_hdr_req_t header(int64_t client_id, xid_t xid) {
    view_hdr_req_t hdr{};
    hdr.client_id = client_id;
    hdr.xid = xid;
    hdr.view_uuid = kView;
    hdr.bhandle = {0x21, 0x22};
    return hdr;
}

// 0x100000005 loses its high word and goes out as 00000005, and the header is 4+4+16+4+4 = 32
// bytes. Decoding reads the first word as signed, so ffffffff becomes -1 and 80000000 becomes
// -2147483648, while 7fffffff stays positive.
TEST(ViewWireHeader, RequestHeaderSendsTheLow32BitsOfTheClientAndSignExtendsThem) {
    view_hdr_req_t hdr = header(0x100000005LL, 7);
    const std::string hex = encode(xdr_view_hdr_req_t, &hdr);
    EXPECT_EQ(hex, "00000005" "00000007" + kViewHex + "00000021" "00000022");
    EXPECT_EQ(hex.size() / 2, 32u);

    struct Case {
        const char *first_word;
        int64_t client_id;
    } cases[] = {{"00000005", 5}, {"ffffffff", -1}, {"80000000", -2147483648LL}, {"7fffffff", 0x7fffffff}};
    for (const Case &c : cases) {
        view_hdr_req_t decoded{};
        ASSERT_TRUE(decode(xdr_view_hdr_req_t, c.first_word + std::string("00000007") + kViewHex + "0000002100000022",
                           &decoded))
            << c.first_word;
        EXPECT_EQ(decoded.client_id, c.client_id) << c.first_word;
        EXPECT_EQ(decoded.xid, 7u);
        EXPECT_EQ(decoded.bhandle.session, 0x21u);
    }
}

// A reply header is two words, here 3 and then the status. The text-mode reply adds one word, and
// the contact request adds its version, 10 as 0000000a, after the 32-byte request header.
TEST(ViewWireHeader, ReplyHeadersAndTheirAlwaysSentFields) {
    view_contact_reply_t contact{};
    contact.hdr = {3, TBS_ST_VERSION_MISMATCH};
    contact.version = 9;
    contact.view_uuid = kView;
    EXPECT_EQ(encode(xdr_view_contact_reply_t, &contact), "00000003" "000003ef" "00000009" + kViewHex)
        << "the version and the uuid travel whatever the status";

    view_get_text_mode_reply_t mode{};
    mode.hdr = {4, 0};
    mode.text_mode = 3;
    EXPECT_EQ(encode(xdr_view_get_text_mode_reply_t, &mode), "00000004" "00000000" "00000003");

    view_contact_req_t request{};
    request.hdr = header(1, 0);
    request.version = 10;
    EXPECT_EQ(encode(xdr_view_contact_req_t, &request), "00000001" "00000000" + kViewHex + "0000002100000022" "0000000a");
}

// Every case sets owner and group to the same sid, so the mask alone decides whether each goes out
// as that sid or as the don't-care sid. Mode 0644 is 000001a4, and the 64-bit size 0x100000002
// goes out as the low word 00000002 before the high word 00000001.
TEST(ViewWireSetAttr, IdentitiesTravelOnlyUnderTheirMaskBitsAndTheSizeLowWordFirst) {
    credutl_sid_t owner{};
    ASSERT_EQ(credutl_getusid(5, 0, &owner), TBS_ST_OK);
    const std::string owner_hex = encode(xdr_credutl_sid_t, &owner);
    credutl_sid_t dontcare = CREDUTL_SID_DONTCARE;
    const std::string dontcare_hex = encode(xdr_credutl_sid_t, &dontcare);
    // If the two encodings matched, the cases could not tell a masked field from a sent one.
    ASSERT_NE(owner_hex, dontcare_hex);

    struct Case {
        u_int mask;
        std::string owner, group;
    } cases[] = {{0, dontcare_hex, dontcare_hex},
                 {VIEW_SET_ATTR_OWNER, owner_hex, dontcare_hex},
                 {VIEW_SET_ATTR_GROUP, dontcare_hex, owner_hex},
                 {VIEW_SET_ATTR_OWNER | VIEW_SET_ATTR_GROUP | 0x1, owner_hex, owner_hex}};
    for (const Case &c : cases) {
        view_set_attr_t attr{};
        attr.mask = c.mask;
        attr.mode = 0644;
        attr.flags = 9;
        attr.owner = owner;
        attr.group = owner;
        attr.size = 0x100000002ULL;
        attr.atime = {5, 6};
        attr.mtime = {7, 8};
        // Eight hex digits plus the terminating zero.
        char mask_hex[9];
        std::snprintf(mask_hex, sizeof mask_hex, "%08x", c.mask);
        const std::string hex = encode(xdr_view_set_attr_t, &attr);
        EXPECT_EQ(hex, std::string(mask_hex) + "000001a4" "00000009" + c.owner + c.group +
                           "00000002" "00000001" "00000005" "00000006" "00000007" "00000008")
            << "mask " << c.mask;
        // Decoding puts the split size back together and keeps the extra mask bit 0x1.
        view_set_attr_t back{};
        ASSERT_TRUE(decode(xdr_view_set_attr_t, hex, &back));
        EXPECT_EQ(back.size, 0x100000002ULL);
        EXPECT_EQ(back.mask, c.mask);
    }
}

// The 32-byte header is 64 hex characters, so everything after it is the session word 0x77. Cut
// off at the header, the decode still succeeds and fills session with 0x21, the header's first
// build word.
TEST(ViewWireBuildSession, AFreeRequestEndingAfterItsHeaderTakesTheHeadersSession) {
    view_bld_session_free_req_t request{};
    request.hdr = header(5, 1);
    request.session = 0x77;
    const std::string whole = encode(xdr_view_bld_session_free_req_t, &request);
    EXPECT_EQ(whole.substr(64), "00000077");

    view_bld_session_free_req_t short_one{};
    ASSERT_TRUE(decode(xdr_view_bld_session_free_req_t, whole.substr(0, 64), &short_one));
    EXPECT_EQ(short_one.session, 0x21u) << "the header's first build word";
}

// The full form is 48 bytes longer than the v8 form. Decoding the v8 bytes over a copy whose
// ver_oid and ver_time are set resets both to null and zero, while obj_oid is kept.
TEST(ViewWireVstat, TheVersion8FormLacksTheSelectedVersionAndDecodesItAsNull) {
    view_vstat_t vstat{};
    vstat.mtype = 4;
    vstat.elem_oid.bytes[0] = 1;
    vstat.obj_oid.bytes[0] = 2;
    vstat.event_time = {3, 4};
    vstat.ver_oid.bytes[0] = 5;
    vstat.ver_time = {6, 7};
    const std::string full = encode(xdr_view_vstat_t, &vstat);
    const std::string v8 = encode(xdr_view_vstat_v8_t, &vstat);
    // encode yields the text FAIL when encoding fails, so this check guards the prefix comparisons
    // that follow.
    ASSERT_NE(full, "FAIL");
    EXPECT_EQ(full.substr(0, v8.size()), v8);
    EXPECT_EQ(full.size() - v8.size(), 2u * (16 + 8));

    view_vstat_t back = vstat;
    ASSERT_TRUE(decode(xdr_view_vstat_v8_t, v8, &back));
    EXPECT_EQ(back.obj_oid.bytes[0], 2);
    EXPECT_TRUE(tbs_oid_eq(&back.ver_oid, &TBS_OID_NULL));
    EXPECT_EQ(back.ver_time.tv_sec, 0);
    EXPECT_EQ(back.ver_time.tv_usec, 0);
}

}  // namespace

namespace {

// Replies carry their fields only with status 0, but for those sent whatever the status and
// the one field a 1063 still brings.
// The bytes of a reply with the status and one field set.
template <class Reply, class Field>
std::string failed(bool_t (*proc)(XDR *, Reply *), tbs_status_t status, Field Reply::*field, Field value) {
    // The first header word is 9 and the second is the given status; every other field stays zero
    // except the one named by the member pointer, which lets one helper serve every reply type.
    Reply reply{};
    reply.hdr = {9, status};
    reply.*field = value;
    return encode(proc, &reply);
}

// The status words are 00000427 = 1063, 000003ea = 1002, 0000042b = 1067, 000003e9 = 1001 and
// 000003ef = 1007. Under 1063 getattr keeps its value, but under 1002 it sends only the header,
// while lookup and lookup_v8 still send theirs. create under 1067 sends nothing more, and
// setwork's cookie -2 goes out as fffffffe.
TEST(ViewWireReplies, WhatAFailedReplyStillCarries) {
    struct Case {
        const char *label;
        std::string hex, expected;
    } cases[] = {
        {"getattr 1063", failed(xdr_view_getattr_reply_t, TBS_ST_NO_PERMISSION, &view_getattr_reply_t::value, 0x55u),
         "00000009" "00000427" "00000055"},
        {"getattr_v9plus 1063",
         failed(xdr_view_getattr_v9plus_reply_t, TBS_ST_NO_PERMISSION, &view_getattr_v9plus_reply_t::name_state, 0x66u),
         "00000009" "00000427" "00000066"},
        {"getattr 1002", failed(xdr_view_getattr_reply_t, TBS_ST_NOT_FOUND, &view_getattr_reply_t::value, 0x55u),
         "00000009" "000003ea"},
        {"lookup 1002", failed(xdr_view_lookup_reply_t, TBS_ST_NOT_FOUND, &view_lookup_reply_t::value, 0x77u),
         "00000009" "000003ea" "00000077"},
        {"lookup_v8 1002", failed(xdr_view_lookup_v8_reply_t, TBS_ST_NOT_FOUND, &view_lookup_v8_reply_t::value, 0x78u),
         "00000009" "000003ea" "00000078"},
        {"create 1067", failed(xdr_view_create_reply_t, TBS_ST_EXISTS, &view_create_reply_t::value, 1u),
         "00000009" "0000042b"},
        {"setwork_set_vobs 1001",
         failed(xdr_view_setwork_set_vobs_reply_t, TBS_ST_FAILED, &view_setwork_set_vobs_reply_t::cookie, -2),
         "00000009" "000003e9" "fffffffe"},
        {"getprop 1007", failed(xdr_view_getprop_reply_t, TBS_ST_VERSION_MISMATCH, &view_getprop_reply_t::value, 1u),
         "00000009" "000003ef" "00000001"},
    };
    for (const Case &c : cases) EXPECT_EQ(c.hex, c.expected) << c.label;

    // Decoding follows the same rule and reads the field back after a non-zero status.
    view_getattr_reply_t decoded{};
    ASSERT_TRUE(decode(xdr_view_getattr_reply_t, "00000009" "00000427" "00000055", &decoded));
    EXPECT_EQ(decoded.value, 0x55u);
    view_lookup_reply_t looked{};
    ASSERT_TRUE(decode(xdr_view_lookup_reply_t, "00000009" "000003ea" "00000077", &looked));
    EXPECT_EQ(looked.value, 0x77u);
}

TEST(ViewWireRequests, OptionalAndCountedFields) {
    // The two-byte pname goes out as the length 00000002 followed by 5c61 padded to a full word,
    // and then comes the optional info's presence word.
    char pname[] = "\\a";
    view_ws_is_modified_wso_ext_req_t modified{};
    modified.hdr = header(1, 2);
    modified.pname = pname;
    const std::string head = "00000001" "00000002" + kViewHex + "0000002100000022";
    EXPECT_EQ(encode(xdr_view_ws_is_modified_wso_ext_req_t, &modified), head + "00000002" "5c610000" "00000000")
        << "a null optional record is one word 0";
    view_ws_wso_info_t info{};
    info.cksum = 0xabc;
    // With info present, the presence word 16 hex characters past the header becomes 1, and the
    // record follows, ending in cksum 0xabc and a zero word.
    modified.info = &info;
    const std::string with_info = encode(xdr_view_ws_is_modified_wso_ext_req_t, &modified);
    EXPECT_EQ(with_info.substr(head.size() + 16, 8), "00000001");
    EXPECT_EQ(with_info.substr(with_info.size() - 16), "00000abc" "00000000");

    // Two arrays sharing a count each carry it; a decoder refuses them disagreeing.
    tbs_uuid_t dos[2] = {kView, kView};
    tbs_uuid_t oids[1] = {kView};
    tbs_cr_compressed_t cr{};
    view_cr_save_req_t save{};
    save.hdr = header(1, 2);
    save.do_count = 2;
    save.dos = dos;
    save.replicas = dos;
    save.oid_count = 1;
    save.oids = oids;
    save.cr = &cr;
    const std::string saved = encode(xdr_view_cr_save_req_t, &save);
    ASSERT_NE(saved, "FAIL");
    EXPECT_EQ(saved.substr(head.size(), 8), "00000002");
    // do_count sits right after the header. The replicas' count comes after that 8-hex count word
    // and the two 16-byte uuids of dos, which take 64 hex characters.
    EXPECT_EQ(saved.substr(head.size() + 8 + 64, 8), "00000002");
    view_cr_save_req_t back{};
    ASSERT_TRUE(decode(xdr_view_cr_save_req_t, saved, &back));
    EXPECT_EQ(back.do_count, 2u);
    EXPECT_EQ(back.oid_count, 1u);
    // The decode allocated the arrays, so they are released through the same filter.
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_view_cr_save_req_t), &back);
    std::string disagreeing = saved;
    // Setting the second count to 1 makes the two counts disagree.
    disagreeing.replace(head.size() + 8 + 64, 8, "00000001");
    view_cr_save_req_t refused{};
    EXPECT_FALSE(decode(xdr_view_cr_save_req_t, disagreeing, &refused));
    // The refused record, which may be partly decoded, is freed as well.
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_view_cr_save_req_t), &refused);
}

}  // namespace

namespace {

// The ordinary forms of the update answer and of the unvisited entries are prefixes of the
// full forms held in the same memory.
TEST(ViewWireForms, CompatFormsArePrefixesOfTheFullRecords) {
    // Every field gets its own value, so the prefix comparison and the decode below show which
    // fields each form carries.
    view_ws_wso_upd_info_t info{};
    info.flags = 0x11;
    info.action = 2;
    std::strcpy(info.cltxt_pname, "\\tmp\\cltxt");
    std::strcpy(info.rename_leaf, "leaf");
    info.skip_unreadable = 1;
    info.status = 5;
    info.vstat.mtype = 3;
    info.generation = 9;
    const std::string full = encode(xdr_view_ws_wso_upd_info_t, &info);
    const std::string compat = encode(xdr_view_ws_wso_upd_info_compat_t, &info);
    ASSERT_NE(compat, "FAIL");
    EXPECT_EQ(full.substr(0, compat.size()), compat);
    EXPECT_EQ(compat.substr(compat.size() - 8), "00000005") << "the status ends it; the in-memory flag is not sent";

    view_ws_wso_upd_info_t back{};
    // These presets must survive the compat decode unchanged.
    back.skip_unreadable = 7;
    back.generation = 42;
    ASSERT_TRUE(decode(xdr_view_ws_wso_upd_info_compat_t, compat, &back));
    EXPECT_STREQ(back.cltxt_pname, "\\tmp\\cltxt");
    EXPECT_EQ(back.status, 5);
    EXPECT_EQ(back.skip_unreadable, 7) << "not on the wire";
    EXPECT_EQ(back.generation, 42u) << "the ordinary form leaves the further fields alone";

    // An unvisited entry of either form decodes into a whole record.
    char pname[] = "\\src";
    char name[] = "x.c";
    view_ws_unvisited_wso_t entry{};
    entry.pname = pname;
    entry.name = name;
    entry.vob_replica = kView;
    view_ws_unvisited_wso_t *entries[1] = {&entry};
    view_ws_get_unvisited_wsos_reply_t reply{};
    reply.cursor = 3;
    reply.count = 1;
    reply.wsos = entries;
    const std::string hex = encode(xdr_view_ws_get_unvisited_wsos_reply_t, &reply);
    ASSERT_NE(hex, "FAIL");
    EXPECT_EQ(hex.find(kViewHex), std::string::npos) << "the compat form has no VOB replica";
    view_ws_get_unvisited_wsos_reply_t got{};
    ASSERT_TRUE(decode(xdr_view_ws_get_unvisited_wsos_reply_t, hex, &got));
    ASSERT_EQ(got.count, 1u);
    ASSERT_NE(got.wsos[0], nullptr);
    EXPECT_STREQ(got.wsos[0]->name, "x.c");
    // A replica that is absent from the bytes decodes as the null uuid.
    EXPECT_TRUE(tbs_uuid_eq(&got.wsos[0]->vob_replica, &TBS_UUID_NULL));
    // xdr_free releases the decoded entries and sets wsos back to null.
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_view_ws_get_unvisited_wsos_reply_t), &got);
    EXPECT_EQ(got.wsos, nullptr);
}

// Texts held in fixed fields of a record: the field bounds them both ways.
TEST(ViewWireForms, TextsInFixedFields) {
    // namelen goes out as its own word 5, and then name as a counted string: the length 5 and
    // abcde padded to 8 bytes.
    view_dirent_t dirent{};
    dirent.inode = 1;
    dirent.offset = 2;
    dirent.reclen = 3;
    dirent.namelen = 5;
    std::strcpy(dirent.name, "abcde");
    EXPECT_EQ(encode(xdr_view_dirent_t, &dirent),
              "00000001" "00000002" "00000003" "00000005" "00000005" "6162636465000000");
    // Filling all of name leaves no terminating zero, so encoding fails.
    std::memset(dirent.name, 'n', sizeof dirent.name);
    EXPECT_EQ(encode(xdr_view_dirent_t, &dirent), "FAIL") << "no terminating zero in the field";

    // The string length word 00000100 claims 256 bytes, supplied as 512 hex characters.
    const std::string too_long = "00000001" "00000002" "00000003" "00000005" "00000100" + std::string(512, '6');
    view_dirent_t refused{};
    EXPECT_FALSE(decode(xdr_view_dirent_t, too_long, &refused)) << "256 bytes do not fit a 256-byte field";
}

}  // namespace

namespace {

// One input claims 0x01000000 elements and the other claims 0x400 with only one word after it.
// Both fail to decode and leave values null after xdr_free.
TEST(ViewWireForms, ArraysTheLibraryAllocatesAreCapped) {
    struct Case {
        const char *label;
        std::string hex;
    } cases[] = {
        {"a count past the cap", "00000001" "00000000" "01000000"},
        {"a count past the data", "00000001" "00000000" "00000400" "00000001"},
    };
    for (const Case &c : cases) {
        view_statistics_reply_t reply{};
        EXPECT_FALSE(decode(xdr_view_statistics_reply_t, c.hex, &reply)) << c.label;
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_view_statistics_reply_t), &reply);
        EXPECT_EQ(reply.values, nullptr) << c.label;
    }
    view_statistics_reply_t reply{};
    // A count of 2 followed by the words 7 and 8 decodes into values_count 2 and values {7, 8}.
    ASSERT_TRUE(decode(xdr_view_statistics_reply_t, "00000001" "00000000" "00000002" "00000007" "00000008", &reply));
    ASSERT_EQ(reply.values_count, 2u);
    EXPECT_EQ(reply.values[1], 8u);
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_view_statistics_reply_t), &reply);
}

}  // namespace
