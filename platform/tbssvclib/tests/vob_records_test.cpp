/*
 * These are golden-byte tests for the XDR routines of the VOB record types, with every expected
 * encoding spelled out as hex text. Each Golden case pairs a record built here with its wire hex,
 * assembled from the W, H, S and OID helpers. It carries three closures: plain encoding, decoding
 * into a garbage-filled record and encoding again, and decoding a prefix then freeing.
 * golden_cases rebuilds the table on each call, but the records point into static arrays and
 * literals that all calls share. Further tests check that decode and encode refuse counts,
 * lengths, masks and value kinds beyond their bounds, and that the tbs_free_* routines release
 * what decode allocated and zero the record.
 */
#include "tbssvclib/vob_records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "hvtest/xdr_hex.h"

namespace {

// xdr_free takes the generic xdrproc_t, so each typed routine is cast to that type before it is
// passed in.
template <class T>
xdrproc_t as_proc(bool_t (*routine)(XDR *, T *)) {
    return reinterpret_cast<xdrproc_t>(routine);
}

// ---- Wire text helpers: expected bytes as hex ----------------------------------------------

std::string W(uint32_t value) {
    // Renders one XDR word as eight lowercase hex digits, most significant first. For example,
    // W(0x10) gives 00000010. The buffer holds eight digits plus the NUL.
    char text[9];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

std::string H(int64_t value) {
    // Renders a 64-bit value as its high word then its low word. H(0x100000002) gives 00000001
    // followed by 00000002, and H(-1) gives sixteen f's. Going through uint64_t keeps the shift
    // well defined for negative values.
    return W(static_cast<uint32_t>(static_cast<uint64_t>(value) >> 32)) + W(static_cast<uint32_t>(value));
}

// Hex of the raw bytes, padded with zero bytes to a four-byte boundary as XDR opaque data
// requires. For example, "xyz" becomes 78797a00.
std::string bytes_hex(const std::string &bytes) {
    std::string hex;
    char pair[3];
    for (unsigned char byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    while (hex.size() % 8 != 0) hex += "00";
    return hex;
}

// A string that may be null: present flag, then length and padded bytes.
std::string S(const char *text) {
    if (text == nullptr) return W(0);
    // A non-null string travels as a present word of 1, then its length, then its padded bytes. So
    // S("") is W(1)+W(0), which differs from the single zero word of S(nullptr).
    return W(1) + W(static_cast<uint32_t>(std::strlen(text))) + bytes_hex(text);
}

tbs_oid_t oid(unsigned char first) {
    tbs_oid_t value;
    // Fills 16 bytes counting up from first. oid(0xF0) runs from F0 to FF, the highest start that
    // needs no wrap-around.
    for (int i = 0; i < 16; ++i) value.bytes[i] = static_cast<unsigned char>(first + i);
    return value;
}

tbs_uuid_t uuid(unsigned char first) {
    tbs_uuid_t value;
    // Uses the same byte pattern as oid, so OID(first) is the expected hex for both ids.
    std::memcpy(value.bytes, oid(first).bytes, 16);
    return value;
}

std::string OID(unsigned char first) {
    std::string hex;
    char pair[3];
    // Sixteen bytes make four whole words, so no padding follows.
    for (int i = 0; i < 16; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned>(static_cast<unsigned char>(first + i)));
        hex += pair;
    }
    return hex;
}

// Record fields are char *. The records built from literals with this helper are only passed to
// encode, and xdr_free is applied only to decoded copies.
char *text(const char *value) { return const_cast<char *>(value); }

using hvtest::decode;
using hvtest::decode_prefix;
using hvtest::encode;
using hvtest::from_hex;
using hvtest::to_hex;

// A record whose words and pointers hold garbage, as a caller's uninitialised one would.
template <class T>
T garbage() {
    T record;
    // Every byte becomes 0x5A, so stale pointers and counts are nonzero. Any field that decode
    // fails to set then shows up in the re-encoded bytes or in the zero check.
    std::memset(static_cast<void *>(&record), 0x5A, sizeof record);
    return record;
}

struct Golden {
    std::string name;
    std::string hex;
    // Gives the hex of the encoded record. The refusal tests expect the text FAIL when encoding is
    // refused. The other two closures also take hex text.
    std::function<std::string()> encode;
    // Decodes the hex into a garbage-filled record, encodes what was decoded, frees it.
    std::function<std::string(const std::string &)> reencode;
    // Decodes the hex and frees what was decoded; a failed decode must have released what it
    // had allocated and left the record all zero.
    std::function<bool(const std::string &)> decode_then_free;
};

// scalar: a one-word type, which a failed decode leaves as it was.
template <class T>
Golden golden(std::string name, bool_t (*proc)(XDR *, T *), T value, std::string hex, bool scalar = false) {
    // The closures copy proc and the record by value. The record's pointers still refer to
    // literals and static arrays, which outlive every case.
    return {std::move(name), std::move(hex), [=] { return encode(proc, value); },
            [=](const std::string &bytes) {
                T decoded = garbage<T>();
                // A marker that can never equal valid hex, so the round-trip comparison fails
                // visibly instead of comparing an empty string.
                if (!decode(proc, bytes, &decoded)) return std::string("DECODE FAILED");
                std::string again = encode(proc, decoded);
                // The decoded copy owns its allocations, so it is freed here for the leak checker
                // to see.
                xdr_free(as_proc(proc), &decoded);
                return again;
            },
            [=](const std::string &bytes) {
                T decoded = garbage<T>();
                bool whole = false;
                // decode_prefix succeeds when a record decodes from the start of the input, and
                // sets whole when nothing is left over. A prefix that decodes completely therefore
                // returns true, and the truncation test flags it.
                if (decode_prefix(proc, bytes, &decoded, &whole)) {
                    xdr_free(as_proc(proc), &decoded);
                    return whole;
                }
                // After a failed decode, every byte of the record must be zero, garbage included.
                const std::string zeros(sizeof(T), '\0');
                // The event order key is the only case passed as scalar. A failed decode leaves
                // its one word as garbage, so the zero check is skipped for it.
                if (!scalar) {
                    EXPECT_EQ(std::memcmp(static_cast<const void *>(&decoded), zeros.data(), sizeof(T)), 0)
                        << "record not cleared after a failed decode";
                }
                return false;
            }};
}

// ---- The records ---------------------------------------------------------------------------

std::vector<Golden> golden_cases() {
    std::vector<Golden> cases;

    // Events. The storage-area word never travels.
    vob_event_info_t event{};
    // area never travels, so the decoded copy's area differs from this one. The re-encoded bytes
    // still match.
    event.area = STG_AREA_HEAP;
    event.kind = VOB_EVKIND_CHECKOUT;
    event.time.tv_sec = 1000;
    event.time.tv_usec = 999999;
    event.login_name = text("ann");
    event.group_name = text("dev");
    event.full_name = text("Ann Bee");
    event.host_name = text("host1");
    event.comment = nullptr;
    event.further_dbid = 0x10;
    event.op = 7;
    const std::string event_tail = S("ann") + S("dev") + S("Ann Bee") + S("host1");
    // The event layout is kind, seconds, microseconds, the four names, the comment, further_dbid
    // and op. VOB_EVKIND_CHECKOUT travels as 3.
    const std::string event_hex = W(3) + W(1000) + W(999999) + event_tail + S(nullptr) + W(0x10) + W(7);
    cases.push_back(golden("event, null comment", xdr_vob_event_info_t, event, event_hex));
    vob_event_info_t commented = event;
    // An empty comment encodes as present with length 0, unlike the single zero word of the null
    // comment.
    commented.comment = text("");
    cases.push_back(golden("event, empty comment", xdr_vob_event_info_t, commented,
                           W(3) + W(1000) + W(999999) + event_tail + S("") + W(0x10) + W(7)));
    commented.comment = text("fix it");
    cases.push_back(golden("event, comment", xdr_vob_event_info_t, commented,
                           W(3) + W(1000) + W(999999) + event_tail + S("fix it") + W(0x10) + W(7)));

    vob_event_legacy_info_t legacy{};
    legacy.area = STG_AREA_HEAP;
    legacy.kind = VOB_EVKIND_CREATE;
    // The legacy time is one 64-bit value sent as two words, high first. It is not a seconds and
    // microseconds pair.
    legacy.time = 0x100000002;
    legacy.login_name = text("ann");
    legacy.group_name = text("dev");
    legacy.full_name = text("Ann Bee");
    legacy.host_name = text("host1");
    legacy.comment = text("c");
    legacy.further_dbid = 0;
    legacy.op = 1;
    const std::string legacy_hex = W(1) + H(0x100000002) + event_tail + S("c") + W(0) + W(1);
    cases.push_back(golden("legacy event", xdr_vob_event_legacy_info_t, legacy, legacy_hex));

    vob_event_long_info_t long_event{};
    long_event.event_dbid = 0x501;
    long_event.obj_dbid = 0x502;
    long_event.mtype = VOB_MTYPE_VERSION;
    long_event.event = event;
    // The long event is three words followed by the full event encoding. VOB_MTYPE_VERSION travels
    // as 8.
    cases.push_back(golden("long event", xdr_vob_event_long_info_t, long_event,
                           W(0x501) + W(0x502) + W(8) + event_hex));

    vob_event_legacy_long_info_t legacy_long{};
    legacy_long.event_dbid = 0x501;
    legacy_long.obj_dbid = 0x502;
    legacy_long.mtype = VOB_MTYPE_BRANCH;
    legacy_long.event = legacy;
    // The two spare words travel after the embedded legacy event.
    legacy_long.spare[0] = 0xA;
    legacy_long.spare[1] = 0xB;
    cases.push_back(golden("legacy long event", xdr_vob_event_legacy_long_info_t, legacy_long,
                           W(0x501) + W(0x502) + W(11) + legacy_hex + W(0xA) + W(0xB)));

    // This is the one case marked scalar: a single word with no pointers.
    cases.push_back(golden("event order key", xdr_vob_event_order_key_t, vob_event_order_key_t{0x8000FFFF},
                           W(0x8000FFFF), true));

    // The opvec is eight words with no count. Bit 31 of the last word travels unchanged.
    vob_opvec_t opvec{{0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0x80000000}};
    cases.push_back(golden("opvec", xdr_vob_opvec_t, opvec,
                           W(1) + W(2) + W(3) + W(4) + W(5) + W(6) + W(7) + W(0x80000000)));
    // The legacy opvec is four words. 0x1FFFF in word 3 sets bits 0 to 16, while a word 3 of
    // 0x20000 is refused on decode.
    vob_opvec_legacy_t legacy_opvec{{0xF, 0x0, 0xFFFFFFFF, 0x1FFFF}};
    cases.push_back(golden("legacy opvec", xdr_vob_opvec_legacy_t, legacy_opvec,
                           W(0xF) + W(0) + W(0xFFFFFFFF) + W(0x1FFFF)));

    // Locks, pools, replicas.
    static char *lock_users[] = {text("bob")};
    // A lock travels as a count, then one S per name, then the record's last word. A zero count
    // sends no name words, so a null array is fine.
    cases.push_back(golden("lock, no excluded users", xdr_vob_lock_info_t, vob_lock_info_t{0, nullptr, 1},
                           W(0) + W(1)));
    cases.push_back(golden("lock, one excluded user", xdr_vob_lock_info_t, vob_lock_info_t{1, lock_users, 0},
                           W(1) + S("bob") + W(0)));

    cases.push_back(golden("pool, no alert command", xdr_vob_pool_info_t,
                           vob_pool_info_t{VOB_POOLKIND_DERIVED, -1, 100, 96, nullptr},
                           W(2) + W(0xFFFFFFFF) + W(100) + W(96) + S(nullptr)));
    cases.push_back(golden("pool, alert command", xdr_vob_pool_info_t,
                           vob_pool_info_t{VOB_POOLKIND_SOURCE, 0, 0, 1, text("mail admin")},
                           W(1) + W(0) + W(0) + W(1) + S("mail admin")));

    cases.push_back(golden("replica info", xdr_vob_replica_info_t,
                           vob_replica_info_t{text("host1:/vobs/a"), 0x123456789}, S("host1:/vobs/a") + H(0x123456789)));
    cases.push_back(golden("replica info v2", xdr_vob_replica_info_v2_t, vob_replica_info_v2_t{text("h")}, S("h")));

    static vob_rptype_filter_entry_db_t filter[] = {{2, 0x77}};
    // A leading word, then a count, then each filter entry inline as two words. A zero count
    // allows a null array.
    cases.push_back(golden("replica type, no filter", xdr_vob_rptype_info_t, vob_rptype_info_t{0, 0, nullptr},
                           W(0) + W(0)));
    cases.push_back(golden("replica type, one filter entry", xdr_vob_rptype_info_t,
                           vob_rptype_info_t{0x99, 1, filter}, W(0x99) + W(1) + W(2) + W(0x77)));
    cases.push_back(golden("replica type filter entry (log)", xdr_vob_rptype_filter_entry_t,
                           vob_rptype_filter_entry_t{3, oid(0x10)}, W(3) + OID(0x10)));
    cases.push_back(golden("epoch row entry", xdr_vob_epoch_row_entry_t,
                           vob_epoch_row_entry_t{0x21, VOB_OPLOG_ID_RESERVED}, W(0x21) + W(0xFFFFFFFF)));
    cases.push_back(golden("oplog replica id", xdr_vob_oplog_replica_id_t,
                           vob_oplog_replica_id_t{oid(0xF0), 42}, OID(0xF0) + W(42)));

    // Trigger types.
    static vob_trtype_action_t actions[] = {{1, text("echo $COMMENT")}};
    static char *trigger_users[] = {text("root")};
    static vob_trtype_restriction_t restrictions[] = {{VOB_MTYPE_ELEM_TYPE, 0}};
    vob_trtype_info_t trtype{};
    trtype.all = 1;
    trtype.debug = 0;
    trtype.kind = 1;
    trtype.trclass = 2;
    trtype.opvec = opvec;
    // The four head words come from all, debug, kind and trclass, in that order.
    const std::string trtype_head = W(1) + W(0) + W(1) + W(2);
    const std::string opvec_hex = W(1) + W(2) + W(3) + W(4) + W(5) + W(6) + W(7) + W(0x80000000);
    cases.push_back(golden("trigger type, empty lists", xdr_vob_trtype_info_t, trtype,
                           trtype_head + opvec_hex + W(0) + W(0) + W(0)));
    trtype.action_count = 1;
    trtype.actions = actions;
    trtype.nusers_count = 1;
    trtype.nusers = trigger_users;
    trtype.restriction_count = 1;
    trtype.restrictions = restrictions;
    // Each list is a count followed by its entries. The action is a word and a string, the user is
    // a string, and the restriction is two words. VOB_MTYPE_ELEM_TYPE travels as 13.
    const std::string trtype_lists = W(1) + W(1) + S("echo $COMMENT") + W(1) + S("root") + W(1) + W(13) + W(0);
    cases.push_back(golden("trigger type, one of each", xdr_vob_trtype_info_t, trtype,
                           trtype_head + opvec_hex + trtype_lists));

    vob_trtype_legacy_info_t legacy_trtype{};
    legacy_trtype.all = 1;
    legacy_trtype.kind = 1;
    legacy_trtype.trclass = 2;
    legacy_trtype.opvec = legacy_opvec;
    legacy_trtype.action_count = 1;
    legacy_trtype.actions = actions;
    legacy_trtype.nusers_count = 1;
    legacy_trtype.nusers = trigger_users;
    legacy_trtype.restriction_count = 1;
    legacy_trtype.restrictions = restrictions;
    // The legacy trigger type shares the head and the list encoding. Only its opvec is the
    // four-word legacy form.
    cases.push_back(golden("legacy trigger type", xdr_vob_trtype_legacy_info_t, legacy_trtype,
                           trtype_head + W(0xF) + W(0) + W(0xFFFFFFFF) + W(0x1FFFF) + trtype_lists));

    // Activity types, activities, users.
    cases.push_back(golden("activity type", xdr_vob_actype_info_t,
                           vob_actype_info_t{VOB_NAMEGEN_GENERATED_IF_NONE, text("%n%Nd"), 7, 0x40, text("/main/0")},
                           W(3) + S("%n%Nd") + W(7) + W(0x40) + S("/main/0")));
    cases.push_back(golden("activity type, no process", xdr_vob_actype_info_t,
                           vob_actype_info_t{VOB_NAMEGEN_ALWAYS_SUPPLIED, nullptr, 0, 0, nullptr},
                           W(2) + S(nullptr) + W(0) + W(0) + S(nullptr)));

    static tbs_dbid_t activity_users[] = {0x3001};
    vob_activity_info_t activity{};
    activity.title = text("Fix bug");
    activity.parent = 0x11;
    activity.procdef_uuid = uuid(0x40);
    // planned_effort and actual_effort are one word each. planned_start, planned_end, actual_start
    // and actual_end are 64-bit values sent through H. For example, 0x1FFFFFFFF becomes 00000001
    // ffffffff.
    activity.planned_effort = -1;
    activity.planned_start = 0;
    activity.planned_end = 0x1FFFFFFFF;
    activity.actual_effort = 28800;
    activity.actual_start = -1;
    activity.actual_end = 5;
    activity.priority = 50;
    activity.role = 0x22;
    activity.state = 0x33;
    activity.config_spec = nullptr;
    activity.view = text("%USER%_view");
    activity.flags = 0x10;
    const std::string activity_head = S("Fix bug") + W(0x11) + OID(0x40) + W(0xFFFFFFFF) + H(0) + H(0x1FFFFFFFF) +
                                      W(28800) + H(-1) + H(5) + W(50);
    const std::string activity_tail = W(0x22) + W(0x33) + S(nullptr) + S("%USER%_view") + W(0x10);
    cases.push_back(golden("activity, no users", xdr_vob_activity_info_t, activity,
                           activity_head + W(0) + activity_tail));
    activity.users_count = 1;
    activity.users = activity_users;
    cases.push_back(golden("activity, one user", xdr_vob_activity_info_t, activity,
                           activity_head + W(1) + W(0x3001) + activity_tail));

    static vob_user_domain_entry_t domains[] = {{0x34, text("ann"), text("S-1-22-1-1000")}};
    cases.push_back(golden("user, no domains", xdr_vob_user_info_t, vob_user_info_t{text("Ann Bee"), nullptr, 0, nullptr},
                           S("Ann Bee") + S(nullptr) + W(0)));
    // A user is two strings and a domain count, then each domain entry as a word and two strings.
    cases.push_back(golden("user, one domain", xdr_vob_user_info_t,
                           vob_user_info_t{text("Ann Bee"), text("ann@example.org"), 1, domains},
                           S("Ann Bee") + S("ann@example.org") + W(1) + W(0x34) + S("ann") + S("S-1-22-1-1000")));
    cases.push_back(golden("user identity", xdr_vob_user_identity_t,
                           vob_user_identity_t{oid(0x01), text("ann"), text("S-1-22-1-1000")},
                           OID(0x01) + S("ann") + S("S-1-22-1-1000")));
    cases.push_back(golden("domain", xdr_vob_domain_info_t, vob_domain_info_t{text("corp")}, S("corp")));
    cases.push_back(golden("domain, null", xdr_vob_domain_info_t, vob_domain_info_t{nullptr}, S(nullptr)));
    cases.push_back(golden("work item", xdr_vob_work_item_t, vob_work_item_t{0x32, uuid(0x80), 0x28},
                           W(0x32) + OID(0x80) + W(0x28)));

    // Process definitions.
    vob_procdef_rec_t procdef{};
    procdef.format_version = 2;
    procdef.id = uuid(0);
    procdef.help_text = text("Default process");
    procdef.process_flags = 1;
    // The head is format_version, the uuid, help_text and spare. In the empty case the six
    // following words are the pvar count, the state count, process_flags, both spare2 words and
    // the rule count.
    const std::string procdef_head = W(2) + OID(0) + S("Default process") + W(0);
    cases.push_back(golden("process definition, empty lists", xdr_vob_procdef_rec_t, procdef,
                           procdef_head + W(0) + W(0) + W(1) + W(0) + W(0) + W(0)));

    // The pvar travels as three words, two strings and a word. VOB_PVAR_TYPE_OBJREF travels as 2
    // and VOB_MTYPE_ACTIVITY as 28. The null initial value is one zero word.
    static vob_procdef_pvar_t pvars[] = {{9, VOB_PVAR_TYPE_OBJREF, VOB_MTYPE_ACTIVITY, text("owner"), nullptr, 0x2}};
    static tbs_oid_t successors[] = {oid(0x20)};
    // The state's fourth field is -1, which travels as ffffffff. The release test reads it back as
    // -1 through y.
    static vob_procdef_state_t states[] = {{0, oid(0x10), 1, -1, 1, successors}};
    static tbs_oid_t first_objs[] = {oid(0x30)};
    static tbs_oid_t action_objs[] = {oid(0x50)};
    static vob_procdef_rule_action_t rule_actions[] = {{{12, 13, 14, 15}, 1, action_objs, {16, 17}}};
    static vob_procdef_rule_t rules[] = {
        {{1, 2, 3, 4, 5, 6, 7, 8, 9}, 1, first_objs, {10, 11}, 0, nullptr, 1, rule_actions}};
    procdef.spare = 0xEE;
    procdef.pvar_count = 1;
    procdef.pvars = pvars;
    procdef.state_count = 1;
    procdef.states = states;
    procdef.spare2[0] = 0xAB;
    procdef.spare2[1] = 0xCD;
    procdef.rule_count = 1;
    procdef.rules = rules;
    std::string rule_hex;
    for (uint32_t word = 1; word <= 9; ++word) rule_hex += W(word);
    rule_hex += W(1) + OID(0x30) + W(10) + W(11) + W(0) + W(1) + W(12) + W(13) + W(14) + W(15) + W(1) + OID(0x50) +
                W(16) + W(17);
    // The pvar list, the state list, process_flags, spare2 and the rule list follow the head in
    // that order.
    cases.push_back(golden("process definition, one of each", xdr_vob_procdef_rec_t, procdef,
                           W(2) + OID(0) + S("Default process") + W(0xEE) +
                               W(1) + W(9) + W(2) + W(28) + S("owner") + S(nullptr) + W(2) +
                               W(1) + W(0) + OID(0x10) + W(1) + W(0xFFFFFFFF) + W(1) + OID(0x20) +
                               W(1) + W(0xAB) + W(0xCD) + W(1) + rule_hex));
    cases.push_back(golden("item selector", xdr_vob_procdef_item_sel_t,
                           vob_procdef_item_sel_t{1, VOB_MTYPE_STATE, text("Ready")}, W(1) + W(30) + S("Ready")));
    cases.push_back(golden("subroutine library", xdr_vob_procdef_subr_library_t,
                           vob_procdef_subr_library_t{2, text("sub f { 1 }")}, W(2) + S("sub f { 1 }")));

    // Checkpoints, timelines, baselines.
    cases.push_back(golden("checkpoint", xdr_vob_checkpoint_info_t,
                           vob_checkpoint_info_t{0x28, text(""), VOB_CONFIG_KIND_LABEL, text("REL1")},
                           W(0x28) + S("") + W(1) + S("REL1")));
    cases.push_back(golden("checkpoint change-set entry", xdr_vob_checkpoint_cset_list_t,
                           vob_checkpoint_cset_list_t{0, 17}, W(0) + W(17)));
    cases.push_back(golden("timeline entry, hash in the time", xdr_vob_timeline_t,
                           vob_timeline_t{-2, VOB_TIMELINE_REMOVE, 0}, H(-2) + W(2) + W(0)));
    cases.push_back(golden("baseline entry", xdr_vob_baseline_t, vob_baseline_t{1700000000, 0x41},
                           H(1700000000) + W(0x41)));

    // Process-layer infos.
    cases.push_back(golden("pfl activity", xdr_vob_pfl_activity_info_t,
                           vob_pfl_activity_info_t{text("headline"), 0x39, 3, 0x30}, S("headline") + W(0x39) + W(3) + W(0x30)));
    cases.push_back(golden("pfl activity, null headline", xdr_vob_pfl_activity_info_t,
                           vob_pfl_activity_info_t{nullptr, 0, 0, 0}, S(nullptr) + W(0) + W(0) + W(0)));
    cases.push_back(golden("pfl activity mod count", xdr_vob_pfl_activity_modcount_t,
                           vob_pfl_activity_modcount_t{0x38, 9}, W(0x38) + W(9)));
    cases.push_back(golden("pfl stream", xdr_vob_pfl_stream_info_t,
                           vob_pfl_stream_info_t{nullptr, 0x37, VOB_MTYPE_PROJECT, 1}, S(nullptr) + W(0x37) + W(37) + W(1)));
    cases.push_back(golden("pfl baseline", xdr_vob_pfl_baseline_info_t,
                           vob_pfl_baseline_info_t{0x40, VOB_MTYPE_BASELINE, nullptr, text("first")},
                           W(0x40) + W(41) + S(nullptr) + S("first")));
    cases.push_back(golden("pfl project", xdr_vob_pfl_project_info_t, vob_pfl_project_info_t{0x36, 0xDEAD, 1},
                           W(0x36) + W(0xDEAD) + W(1)));
    cases.push_back(golden("pfl folder", xdr_vob_pfl_folder_info_t, vob_pfl_folder_info_t{0}, W(0)));
    cases.push_back(golden("pfl timeline", xdr_vob_pfl_timeline_info_t, vob_pfl_timeline_info_t{0x39}, W(0x39)));
    cases.push_back(golden("pfl view association", xdr_vob_pfl_view_assoc_t, vob_pfl_view_assoc_t{0x90, 0x91},
                           W(0x90) + W(0x91)));

    // Tasks, evil twins, containers.
    cases.push_back(golden("task", xdr_vob_task_info_t, vob_task_info_t{0, 1, text("TASK-12")}, W(0) + W(1) + S("TASK-12")));
    cases.push_back(golden("task, null text", xdr_vob_task_info_t, vob_task_info_t{1, 1, nullptr}, W(1) + W(1) + S(nullptr)));
    cases.push_back(golden("evil twin", xdr_vob_evil_twin_info_t,
                           vob_evil_twin_info_t{VOB_EVIL_TWIN_WARNING, 1}, W(2) + W(1)));
    cases.push_back(golden("DO container", xdr_vob_do_container_info_t, vob_do_container_info_t{3, 128, 40},
                           W(3) + W(128) + W(40)));

    // Attribute values.
    vob_value_t value{};
    // A value is its kind word followed by the matching arm. The golden cases use kinds 1 to 5.
    value.vtype = VOB_VTYPE_INTEGER;
    value.value.integer = -5;
    // -5 travels in two's complement as fffffffb.
    cases.push_back(golden("value integer", xdr_vob_value_t, value, W(1) + W(0xFFFFFFFB)));
    value = {};
    value.vtype = VOB_VTYPE_REAL;
    value.value.real = 1.5;
    // A real is an eight-byte IEEE double, most significant byte first. 1.5 gives
    // 3ff8000000000000.
    cases.push_back(golden("value real", xdr_vob_value_t, value, W(2) + "3ff8000000000000"));
    value = {};
    value.vtype = VOB_VTYPE_TIME;
    value.value.time.tv_sec = 10;
    value.value.time.tv_usec = 20;
    // A time is two words, seconds then microseconds. A seconds value beyond 32 bits is refused on
    // encode.
    cases.push_back(golden("value time", xdr_vob_value_t, value, W(3) + W(10) + W(20)));
    value = {};
    value.vtype = VOB_VTYPE_STRING;
    value.value.string = text("ab");
    cases.push_back(golden("value string", xdr_vob_value_t, value, W(4) + S("ab")));
    value.value.string = nullptr;
    cases.push_back(golden("value string, null", xdr_vob_value_t, value, W(4) + S(nullptr)));
    value = {};
    value.vtype = VOB_VTYPE_OPAQUE;
    // Empty opaque data is a zero length with no bytes.
    cases.push_back(golden("value opaque, empty", xdr_vob_value_t, value, W(5) + W(0)));
    value.value.opaque.bytes = text("xyz");
    value.value.opaque.length = 3;
    // Three bytes are padded to one word: 78797a00.
    cases.push_back(golden("value opaque", xdr_vob_value_t, value, W(5) + W(3) + "78797a00"));

    // These are static so the records can point at single elements as optional values.
    static vob_value_t bounds[3] = {};
    bounds[0].vtype = VOB_VTYPE_INTEGER;
    bounds[0].value.integer = 5;
    bounds[1].vtype = VOB_VTYPE_INTEGER;
    bounds[1].value.integer = 0;
    bounds[2].vtype = VOB_VTYPE_INTEGER;
    bounds[2].value.integer = 10;
    static vob_value_t enumerated[1] = {};
    enumerated[0].vtype = VOB_VTYPE_STRING;
    enumerated[0].value.string = text("red");
    cases.push_back(golden("attribute type, nothing optional", xdr_vob_attype_vinfo_t,
                           vob_attype_vinfo_t{VOB_VTYPE_REAL, nullptr, nullptr, 0, nullptr, 0, nullptr, 0},
                           W(2) + W(0) + W(0) + W(0) + W(0) + W(0) + W(0)));
    cases.push_back(golden("attribute type, default and range", xdr_vob_attype_vinfo_t,
                           vob_attype_vinfo_t{VOB_VTYPE_INTEGER, &bounds[0], &bounds[1], 1, &bounds[2], 0, nullptr, 0},
                           W(1) + W(1) + W(1) + W(5) + W(1) + W(1) + W(0) + W(1) + W(1) + W(1) + W(10) + W(0) + W(0)));
    cases.push_back(golden("attribute type, one enumerated value", xdr_vob_attype_vinfo_t,
                           vob_attype_vinfo_t{VOB_VTYPE_STRING, nullptr, nullptr, 0, nullptr, 0, enumerated, 1},
                           W(4) + W(0) + W(0) + W(0) + W(0) + W(0) + W(1) + W(4) + S("red")));

    return cases;
}

TEST(VobRecordsGolden, EncodesToTheWireBytes) {
    for (const Golden &c : golden_cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.encode(), c.hex);
    }
}

// Decoding into a garbage-filled record and encoding again gives the same bytes, so decode
// fills every field that travels and never uses what the record held before.
TEST(VobRecordsGolden, DecodeRoundTrips) {
    for (const Golden &c : golden_cases()) {
        SCOPED_TRACE(c.name);
        // Comparing with the original hex shows that no field that travels was dropped or left as
        // garbage.
        EXPECT_EQ(c.reencode(c.hex), c.hex);
    }
}

// Every shorter input fails, releasing what it had allocated (the leak checker sees any
// block left behind) and leaving the record clear; trailing bytes are refused too.
TEST(VobRecordsGolden, TruncatedInputFailsWithoutLeaks) {
    for (const Golden &c : golden_cases()) {
        SCOPED_TRACE(c.name);
        // The length grows in steps of eight hex characters, which is whole words. It starts at
        // zero, so empty input is tried, and it stops short of the full encoding.
        for (std::size_t length = 0; length < c.hex.size(); length += 8) {
            // The trace reports the prefix length in bytes, half the hex length.
            SCOPED_TRACE(length / 2);
            EXPECT_FALSE(c.decode_then_free(c.hex.substr(0, length)));
        }
        // A record followed by a spare word decodes but is not whole, so it must still count as a
        // failure.
        EXPECT_FALSE(c.decode_then_free(c.hex + W(0)));
    }
}

// ---- Refusals ------------------------------------------------------------------------------

std::string counted_names(uint32_t count) {
    // A count followed by that many one-letter names, for driving a list exactly to a bound.
    std::string hex = W(count);
    for (uint32_t i = 0; i < count; ++i) hex += S("u");
    return hex;
}

TEST(VobRecordsBounds, DecodeRefusesCountsAndLengthsOverTheBound) {
    // One character over the name bound, with a companion that sits exactly at it.
    const std::string long_name(VOB_REC_NAME_MAX + 1, 'a');
    const std::string fitting_name(VOB_REC_NAME_MAX, 'a');
    struct Case {
        const char *name;
        std::string hex;
        std::function<bool(const std::string &)> decode;
        bool accepted;
    };
    auto lock = [](const std::string &hex) {
        // It starts from garbage and is always freed, even when decode fails. The free routine
        // must therefore cope with whatever a failed decode leaves behind.
        vob_lock_info_t info = garbage<vob_lock_info_t>();
        bool ok = decode(xdr_vob_lock_info_t, hex, &info);
        tbs_free_vob_lock_info(&info);
        return ok;
    };
    auto rptype = [](const std::string &hex) {
        vob_rptype_info_t info = garbage<vob_rptype_info_t>();
        bool ok = decode(xdr_vob_rptype_info_t, hex, &info);
        tbs_free_vob_rptype_info(&info);
        return ok;
    };
    auto domain = [](const std::string &hex) {
        vob_domain_info_t info = garbage<vob_domain_info_t>();
        bool ok = decode(xdr_vob_domain_info_t, hex, &info);
        tbs_free_vob_domain_info(&info);
        return ok;
    };
    auto opaque = [](const std::string &hex) {
        vob_value_t value = garbage<vob_value_t>();
        bool ok = decode(xdr_vob_value_t, hex, &value);
        tbs_free_vob_value(&value);
        return ok;
    };
    const Case cases[] = {
        {"excluded users at the bound", counted_names(VOB_REC_USERS_MAX) + W(0), lock, true},
        {"excluded users over the bound", W(VOB_REC_USERS_MAX + 1) + S("u"), lock, false},
        {"filter over the bound", W(0) + W(VOB_REC_FILTER_MAX + 1) + W(1) + W(2), rptype, false},
        {"name at the bound", S(fitting_name.c_str()), domain, true},
        {"name over the bound", S(long_name.c_str()), domain, false},
        {"opaque bytes over the cap", W(VOB_VTYPE_OPAQUE) + W(KS_XDR_UNBOUNDED_CAP + 1), opaque, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.decode(c.hex), c.accepted);
    }
}

TEST(VobRecordsBounds, EncodeRefusesWhatThePeerCouldNotDecode) {
    const std::string long_name(VOB_REC_NAME_MAX + 1, 'a');
    vob_event_info_t event{};
    event.login_name = const_cast<char *>(long_name.c_str());

    // A count of 2 with a null array.
    vob_lock_info_t no_array{2, nullptr, 0};

    vob_trtype_legacy_info_t wide_mask{};
    // Word 3 holds VOB_TRTYPE_LEGACY_WORD3_LIMIT. The golden legacy opvec, with 0x1FFFF there,
    // still encodes.
    wide_mask.opvec.words[3] = VOB_TRTYPE_LEGACY_WORD3_LIMIT;

    vob_value_t unknown_kind{};
    // Kind 6 is one past the opaque kind, which travels as 5. The zero-initialised value below has
    // kind 0.
    unknown_kind.vtype = 6;
    vob_value_t null_kind{};

    vob_value_t late_time{};
    late_time.vtype = VOB_VTYPE_TIME;
    // 2 to the 32nd seconds does not fit in the single word a time travels as.
    late_time.value.time.tv_sec = int64_t{1} << 32;

    vob_attype_vinfo_t negative_count{};
    // enum_count is signed, and a negative count is refused.
    negative_count.enum_count = -1;

    struct Case {
        const char *name;
        std::string hex;
    };
    const Case cases[] = {
        {"name over the bound", encode(xdr_vob_event_info_t, event)},
        {"count without an array", encode(xdr_vob_lock_info_t, no_array)},
        {"legacy mask with bit 17 of word 3", encode(xdr_vob_trtype_legacy_info_t, wide_mask)},
        {"value of an unknown kind", encode(xdr_vob_value_t, unknown_kind)},
        {"value of the null kind", encode(xdr_vob_value_t, null_kind)},
        {"time beyond 32-bit seconds", encode(xdr_vob_value_t, late_time)},
        {"negative enumeration count", encode(xdr_vob_attype_vinfo_t, negative_count)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The encode helper gives FAIL when the encode routine is refused.
        EXPECT_EQ(c.hex, "FAIL");
    }
}

TEST(VobRecordsBounds, DecodeRefusesAWideLegacyMaskAndUnknownValueKinds) {
    vob_trtype_legacy_info_t legacy = garbage<vob_trtype_legacy_info_t>();
    // A zero head, a four-word legacy opvec with 0x20000 in word 3, then three zero counts.
    EXPECT_FALSE(decode(xdr_vob_trtype_legacy_info_t,
                        W(0) + W(0) + W(1) + W(2) + W(0) + W(0) + W(0) + W(0x20000) + W(0) + W(0) + W(0), &legacy));
    // The garbage-started record is freed after the failed decode, so that path is exercised too.
    tbs_free_vob_trtype_legacy_info(&legacy);

    // These are the kinds just outside the 1 to 5 used by the golden cases. Each is followed by
    // two zero words.
    for (uint32_t kind : {0u, 6u}) {
        vob_value_t value = garbage<vob_value_t>();
        EXPECT_FALSE(decode(xdr_vob_value_t, W(kind) + W(0) + W(0), &value)) << kind;
        tbs_free_vob_value(&value);
    }
}

// ---- Release -------------------------------------------------------------------------------

TEST(VobRecordsFree, ReleasesWhatTheRecordPointsToAndClearsIt) {
    // A decoded process definition with every list holding one element.
    std::string procdef_hex;
    for (const Golden &c : golden_cases()) {
        // The hex is taken from the golden table by name. The assertion below catches a renamed
        // case.
        if (c.name == "process definition, one of each") procdef_hex = c.hex;
    }
    ASSERT_FALSE(procdef_hex.empty());
    vob_procdef_rec_t procdef = garbage<vob_procdef_rec_t>();
    ASSERT_TRUE(decode(xdr_vob_procdef_rec_t, procdef_hex, &procdef));
    ASSERT_EQ(procdef.state_count, 1u);
    // A signed field that traveled as ffffffff reads back as -1.
    EXPECT_EQ(procdef.states[0].y, -1);
    ASSERT_EQ(procdef.states[0].successor_count, 1u);
    EXPECT_EQ(std::memcmp(procdef.states[0].successors[0].bytes, oid(0x20).bytes, 16), 0);
    ASSERT_EQ(procdef.rule_count, 1u);
    // A zero count on the wire yields a null array, not an empty allocation.
    EXPECT_EQ(procdef.rules[0].second_objs, nullptr);
    EXPECT_STREQ(procdef.pvars[0].name, "owner");
    EXPECT_EQ(procdef.pvars[0].initial_value, nullptr);
    tbs_free_vob_procdef_rec(&procdef);
    // Freeing nulls every pointer and zeroes every count, but scalar fields such as format_version
    // keep their values.
    EXPECT_EQ(procdef.help_text, nullptr);
    EXPECT_EQ(procdef.pvars, nullptr);
    EXPECT_EQ(procdef.states, nullptr);
    EXPECT_EQ(procdef.rules, nullptr);
    EXPECT_EQ(procdef.pvar_count + procdef.state_count + procdef.rule_count, 0u);
    EXPECT_EQ(procdef.format_version, 2u);
    tbs_free_vob_procdef_rec(&procdef); // a second release finds nothing to free

    vob_attype_vinfo_t vinfo = garbage<vob_attype_vinfo_t>();
    // Kind 4 (string), a present default "dflt", no lower bound, word 0, no upper bound, word 0,
    // and two enumerated values. The second value is opaque bc, padded to 62630000. Decode accepts
    // enumerated values whose kind differs from vtype.
    ASSERT_TRUE(decode(xdr_vob_attype_vinfo_t,
                       W(4) + W(1) + W(4) + S("dflt") + W(0) + W(0) + W(0) + W(0) + W(2) + W(4) + S("a") + W(5) +
                           W(2) + "62630000",
                       &vinfo));
    ASSERT_NE(vinfo.default_value, nullptr);
    EXPECT_STREQ(vinfo.default_value->value.string, "dflt");
    EXPECT_EQ(vinfo.lower_bound, nullptr);
    ASSERT_EQ(vinfo.enum_count, 2);
    EXPECT_EQ(std::string(vinfo.enum_values[1].value.opaque.bytes, vinfo.enum_values[1].value.opaque.length), "bc");
    tbs_free_vob_attype_vinfo(&vinfo);
    EXPECT_EQ(vinfo.default_value, nullptr);
    EXPECT_EQ(vinfo.enum_values, nullptr);
    EXPECT_EQ(vinfo.enum_count, 0);

    // Decoded events carry storage area 0: their strings belong to whoever decoded them.
    vob_event_info_t event = garbage<vob_event_info_t>();
    ASSERT_TRUE(decode(xdr_vob_event_info_t,
                       W(1) + W(5) + W(6) + S("a") + S("b") + S("c") + S("d") + S(nullptr) + W(0) + W(0), &event));
    // The area word never travels, so decode leaves it at STG_AREA_NULL.
    EXPECT_EQ(event.area, STG_AREA_NULL);
    EXPECT_EQ(event.time.tv_sec, 5);
    EXPECT_EQ(event.time.tv_usec, 6);
    EXPECT_STREQ(event.host_name, "d");
    tbs_free_vob_event_info(&event);
    EXPECT_EQ(event.login_name, nullptr);
    // A null record pointer is accepted.
    tbs_free_vob_event_info(nullptr);
}

}  // namespace
