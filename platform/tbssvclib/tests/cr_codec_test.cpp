/*
 * Tests the record codec by encoding records to bytes, decoding them and copying them into a
 * caller's storage area, and checks that nothing changes on the way. Records are compared through
 * dump, which turns every field, counted array and identifier into one text, so a single string
 * comparison covers the whole record. FullRecord builds a record with every kind of field set,
 * using edge values, while an all-empty record covers the other extreme. For malformed input,
 * GuardedBytes places the bytes against an unreadable page, so any read past the end crashes the
 * test instead of passing unnoticed. put32 patches single count and length words in the encoded
 * bytes.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "tbssvclib/tbs_cr.h"

namespace cr_codec_test {
namespace {

// Prints all 16 bytes as 32 lowercase hex digits, high nibble first; for example, byte 0x3A
// becomes "3a".
std::string hex(const unsigned char (&id)[16]) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char byte : id) {
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
    }
    return out;
}

// A null pointer and an empty string both print as "", so a null string that decodes to an empty
// one still compares equal.
std::string str(const char *text) { return text != nullptr ? std::string("\"") + text + "\"" : "\"\""; }

// Every field of a record as text, so that two records compare field by field.
std::string dump(const cr_t &cr) {
    // Arrays are printed only up to their count fields, so every count must match the length of
    // the array it describes.
    std::string out = std::to_string(cr.format) + " " + std::to_string(cr.build_time) + " " +
                      std::to_string(cr.uid) + " " + std::to_string(cr.gid) + " " + str(cr.user_name) + " " +
                      str(cr.group_name) + " " + str(cr.host_name) + " " + str(cr.init_dir) + " " +
                      hex(cr.init_dir_oid.bytes) + " " + hex(cr.view_uuid.bytes) + " " + str(cr.view_hint) + " " +
                      std::to_string(cr.ref_time) + " " + str(cr.target) + " " + std::to_string(cr.flags) + "\n";
    out += "scripts " + std::to_string(cr.num_scripts) + ":";
    for (uint32_t i = 0; i < cr.num_scripts; ++i) out += " " + str(cr.scripts[i]);
    out += "\ndeps " + std::to_string(cr.num_vvfs_deps) + ":";
    // Each entry is printed by value through its pointer, so two records match even when their
    // entries live at different addresses.
    for (uint32_t i = 0; i < cr.num_vvfs_deps; ++i) {
        const cr_vvfs_dep_t &d = *cr.vvfs_deps[i];
        out += " {" + str(d.name) + " " + str(d.vpath_name) + " " + std::to_string(d.index) + "}";
    }
    out += "\nnonvvfs " + std::to_string(cr.num_nonvvfs_objs) + ":";
    for (uint32_t i = 0; i < cr.num_nonvvfs_objs; ++i) {
        const cr_nonvvfs_obj_t &o = *cr.nonvvfs_objs[i];
        out += " {" + str(o.name) + " " + str(o.vpath_name) + " " + std::to_string(o.flags) + " " +
               std::to_string(o.ftype) + " " + std::to_string(o.size) + " " + std::to_string(o.checksum) + " " +
               std::to_string(o.coordinator_time) + " " + std::to_string(o.builder_time) + "}";
    }
    out += "\nvars " + std::to_string(cr.num_vars) + ":";
    for (uint32_t i = 0; i < cr.num_vars; ++i) out += " " + str(cr.vars[i]);
    out += "\nvobs " + std::to_string(cr.num_vobs) + ":";
    for (uint32_t i = 0; i < cr.num_vobs; ++i) {
        const cr_vob_t &v = *cr.vobs[i];
        out += " {" + str(v.name) + " " + hex(v.vob_oid.bytes) + " " + hex(v.root_dir_ver_oid.bytes) + "}";
    }
    out += "\nobjs " + std::to_string(cr.num_objs) + ":";
    for (uint32_t i = 0; i < cr.num_objs; ++i) {
        const cr_obj_t &o = *cr.objs[i];
        out += " {" + hex(o.ver_oid.bytes) + " " + std::to_string(o.mtime) + " " + hex(o.parent_dir_ver_oid.bytes) +
               " " + std::to_string(o.vob_index) + " " + std::to_string(o.flags) + " " + std::to_string(o.ftype) +
               " " + std::to_string(o.mtype) + " " + hex(o.elem_oid.bytes) + " " + str(o.name) + "}";
    }
    out += "\ntexts " + std::to_string(cr.num_obj_texts) + ":";
    for (uint32_t i = 0; i < cr.num_obj_texts; ++i) {
        out += " {" + str(cr.obj_texts[i]->text) + " " + std::to_string(cr.obj_texts[i]->obj_index) + "}";
    }
    return out;
}

// The bytes run seed, seed+1 … seed+15. Seeds 0x10 apart, such as 0x30 and 0x40, give identifiers
// that share no byte value, so one identifier's bytes can be searched for in the encoding without
// matching another.
tbs_oid_t oid(unsigned char seed) {
    tbs_oid_t id{};
    for (int i = 0; i < 16; ++i) id.bytes[i] = static_cast<unsigned char>(seed + i);
    return id;
}

// A record with every field kind set; its arrays point into the fixture.
struct FullRecord {
    // The fixed arrays are declared before the pointer tables that point into them, so those
    // tables see them already initialised. cr is declared last and filled in the constructor.
    char script1[32] = "cc -c x.c\n";
    char script2[32] = "ld -o x x.o\n";
    char *scripts[2] = {script1, script2};
    cr_vvfs_dep_t dep{const_cast<char *>("Makefile"), nullptr, 3};
    cr_vvfs_dep_t *deps[1] = {&dep};
    // The size (1<<32)+5 needs more than 32 bits, and the coordinator time is negative, so both
    // wide and signed fields are checked.
    cr_nonvvfs_obj_t big{const_cast<char *>("/usr/lib/big.a"), const_cast<char *>(""), 0x6, 1,
                         (int64_t{1} << 32) + 5, 0xDEADBEEF, -7, int64_t{1} << 40};
    cr_nonvvfs_obj_t *nonvvfs[1] = {&big};
    char *vars[2] = {const_cast<char *>("CC=cc"), const_cast<char *>("")};
    cr_vob_t vob{const_cast<char *>("\\src"), oid(0x10), oid(0x20)};
    cr_vob_t *vobs[1] = {&vob};
    // The first entry carries a null element identifier and a name. The second, viewpriv, carries
    // the no-VOB index, a null parent and a null name.
    cr_obj_t target{oid(0x30), int64_t{1} << 33, oid(0x40), 0, 0x20 | 0x80, 1, 22, TBS_OID_NULL, const_cast<char *>("x.o")};
    cr_obj_t viewpriv{oid(0x50), 12, TBS_OID_NULL, CR_VOB_INDEX_NONE, 0x1000, 5, 19, oid(0x60), nullptr};
    cr_obj_t *objs[2] = {&target, &viewpriv};
    cr_obj_text_t text{const_cast<char *>("link text"), 1};
    cr_obj_text_t *texts[1] = {&text};
    cr_t cr{};

    // Covers the extremes of the scalar fields: a negative build time, a uid with all bits set, a
    // flag word with its top bit set, an empty group name and a null host name.
    FullRecord() {
        cr.format = TBS_CR_FORMAT;
        cr.build_time = -(int64_t{1} << 35);
        cr.uid = 0xFFFFFFFF;
        cr.gid = 20;
        cr.user_name = const_cast<char *>("builder");
        cr.group_name = const_cast<char *>("");
        cr.host_name = nullptr;
        cr.init_dir = const_cast<char *>("\\src\\lib");
        cr.init_dir_oid = oid(0x70);
        cr.view_uuid = tbs_uuid_t{{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6}};
        cr.view_hint = const_cast<char *>("host1:/views/v1.vws");
        cr.ref_time = -1;
        cr.target = const_cast<char *>("all");
        cr.flags = 0x80000001;
        cr.num_scripts = 2;
        cr.scripts = scripts;
        cr.num_vvfs_deps = 1;
        cr.vvfs_deps = deps;
        cr.num_nonvvfs_objs = 1;
        cr.nonvvfs_objs = nonvvfs;
        cr.num_vars = 2;
        cr.vars = vars;
        cr.num_vobs = 1;
        cr.vobs = vobs;
        cr.num_objs = 2;
        cr.objs = objs;
        cr.num_obj_texts = 1;
        cr.obj_texts = texts;
    }
};

// Bytes that end exactly where an unreadable page begins: a read past them faults.
class GuardedBytes {
public:
    // With a 4096-byte page and 100 bytes, size_ = (100+4095)/4096*4096 + 4096 = 8192. The last
    // page is made unreadable, and data_ = base_+3996, so the final byte sits at offset 4095. With
    // no bytes, the whole single page is unreadable and data_ points at its start.
    explicit GuardedBytes(const std::vector<unsigned char> &bytes) {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        size_ = (bytes.size() + page_ - 1) / page_ * page_ + page_;
        base_ = static_cast<unsigned char *>(mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        EXPECT_NE(base_, MAP_FAILED);
        mprotect(base_ + size_ - page_, page_, PROT_NONE);
        data_ = base_ + size_ - page_ - bytes.size();
        if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
    }
    ~GuardedBytes() { munmap(base_, size_); }
    // length is passed separately, so the record can claim a length other than the bytes that were
    // copied.
    tbs_cr_compressed_t record(uint32_t length) const {
        return tbs_cr_compressed_t{TBS_CR_FORMAT, length, reinterpret_cast<char *>(data_)};
    }

private:
    size_t page_ = 0;
    size_t size_ = 0;
    unsigned char *base_ = nullptr;
    unsigned char *data_ = nullptr;
};

// Copies the encoded bytes out of the heap record and frees it. If encoding fails, the failure is
// recorded and an empty vector is returned, so callers still run.
std::vector<unsigned char> compress(const cr_t &cr) {
    tbs_cr_compressed_t *record = nullptr;
    EXPECT_EQ(tbs_cr_to_compressed(&cr, STG_AREA_HEAP, &record), 0);
    if (record == nullptr) return {};
    std::vector<unsigned char> bytes(record->bytes, record->bytes + record->length);
    tbs_cr_free_compressed_stg(STG_AREA_HEAP, record);
    return bytes;
}

TEST(CrCodec, EveryFieldKindSurvivesCompressionAndCopy) {
    FullRecord full;
    cr_t empty{};
    empty.format = TBS_CR_FORMAT;
    // Both the record with every field set and the record with empty strings and no entries must
    // survive encoding, decoding and copying.
    for (const cr_t *original : {&full.cr, &empty}) {
        tbs_cr_compressed_t *record = nullptr;
        ASSERT_EQ(tbs_cr_to_compressed(original, STG_AREA_HEAP, &record), 0);
        EXPECT_EQ(record->format, 1u);
        cr_t *expanded = nullptr;
        ASSERT_EQ(tbs_cr_compressed_to_cr(record, STG_AREA_HEAP, &expanded), 0);
        tbs_cr_free_compressed_stg(STG_AREA_HEAP, record);
        EXPECT_EQ(dump(*expanded), dump(*original));
        EXPECT_NE(expanded->host_name, nullptr);  // absent strings come back empty

        stg_area_t area = stg_create_area(512);
        cr_t *copy = nullptr;
        ASSERT_EQ(tbs_cr_copy_cr(expanded, area, &copy), 0);
        tbs_cr_free_cr_xdr(expanded);
        EXPECT_EQ(dump(*copy), dump(*original));
        tbs_cr_free_cr_xdr(copy);  // a record of a caller's area goes with the area
        // Reading the copy after the free call only works because its storage belongs to the area,
        // which is deleted afterwards.
        EXPECT_EQ(dump(*copy), dump(*original));
        stg_delete_area(area);
    }
    // (1<<32)+5 prints as 4294967301, which checks that dump keeps the full 64-bit size and does
    // not truncate it.
    EXPECT_NE(dump(full.cr).find(" 4294967301 "), std::string::npos);
    EXPECT_NE(dump(full.cr).find(" 65535 "), std::string::npos);
}

TEST(CrCodec, OnlyFormatOneIsSupported) {
    EXPECT_EQ(tbs_cr_is_supported_fmt(1), 1);
    EXPECT_EQ(tbs_cr_is_supported_fmt(2), 0);
    EXPECT_EQ(tbs_cr_is_supported_fmt(0), 0);
    FullRecord full;
    std::vector<unsigned char> bytes = compress(full.cr);
    // The bytes are valid, and only the format word of the record is changed to 2.
    tbs_cr_compressed_t record{2, static_cast<uint32_t>(bytes.size()), reinterpret_cast<char *>(bytes.data())};
    cr_t *expanded = nullptr;
    testing::internal::CaptureStderr();
    // 1001 is the result this test expects for every refused record. The decoder must also report
    // the found and supported formats on stderr and leave the output pointer null.
    EXPECT_EQ(tbs_cr_compressed_to_cr(&record, STG_AREA_HEAP, &expanded), 1001);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("supported up to 1, found 2"), std::string::npos);
    EXPECT_EQ(expanded, nullptr);
}

// Patches the big-endian word at offset.
void put32(std::vector<unsigned char> &bytes, size_t offset, uint32_t value) {
    // Writes the most significant byte first; for example, 0x10000 becomes 00 01 00 00.
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

TEST(CrCodec, MalformedRecordsAreRefusedWithoutReadingPastTheirEnd) {
    cr_t empty{};
    empty.format = TBS_CR_FORMAT;
    const std::vector<unsigned char> base = compress(empty);
    // Offsets in the encoding of a record with empty strings and no entries.
    const size_t user_name = 4 + 8 + 4 + 4;
    // With every array empty, the encoding ends with seven four-byte counts in dump order:
    // scripts, deps, nonvvfs, vars, vobs, objs, texts. The script count is therefore 28 bytes from
    // the end, and the object count 8 bytes from the end.
    const size_t scripts = base.size() - 7 * 4;
    const size_t objects = base.size() - 2 * 4;
    struct Case {
        const char *what;
        size_t offset;
        uint32_t value;
    } cases[] = {
        {"script count beyond the bytes", scripts, 3},
        {"object count beyond the bytes", objects, 2},
        {"object count beyond the limit", objects, TBS_CR_MAX_COUNT + 1},
        {"count of all ones", scripts, 0xFFFFFFFF},
        {"string longer than the bytes", user_name, 64},
        {"string beyond the limit", user_name, TBS_CR_MAX_STRING + 1},
    };
    for (const Case &c : cases) {
        std::vector<unsigned char> bytes = base;
        put32(bytes, c.offset, c.value);
        // Each case gets a fresh guarded copy, so a count or length that points beyond the bytes
        // would fault on the page behind them.
        GuardedBytes guarded(bytes);
        tbs_cr_compressed_t record = guarded.record(static_cast<uint32_t>(bytes.size()));
        cr_t *expanded = nullptr;
        EXPECT_EQ(tbs_cr_compressed_to_cr(&record, STG_AREA_HEAP, &expanded), 1001) << c.what;
        EXPECT_EQ(expanded, nullptr) << c.what;
    }
    // Every truncation fails; trailing bytes too.
    for (size_t length = 0; length < base.size(); ++length) {
        GuardedBytes guarded(std::vector<unsigned char>(base.begin(), base.begin() + static_cast<long>(length)));
        tbs_cr_compressed_t record = guarded.record(static_cast<uint32_t>(length));
        cr_t *expanded = nullptr;
        EXPECT_EQ(tbs_cr_compressed_to_cr(&record, STG_AREA_HEAP, &expanded), 1001) << length;
    }
    std::vector<unsigned char> longer = base;
    // Four zero bytes added after a valid encoding must also be refused, so the decoder must
    // consume exactly the declared length.
    longer.insert(longer.end(), 4, 0);
    tbs_cr_compressed_t record{TBS_CR_FORMAT, static_cast<uint32_t>(longer.size()), reinterpret_cast<char *>(longer.data())};
    cr_t *expanded = nullptr;
    EXPECT_EQ(tbs_cr_compressed_to_cr(&record, STG_AREA_HEAP, &expanded), 1001);
}

TEST(CrCodec, NarrowFieldsAndLimitsAreChecked) {
    FullRecord full;
    std::vector<unsigned char> bytes = compress(full.cr);
    // The first object's VOB index sits 16+8+16 bytes into its entry; widen it past 16 bits.
    const std::string needle(reinterpret_cast<const char *>(oid(0x40).bytes), 16);
    const size_t at = std::string(bytes.begin(), bytes.end()).find(needle) + 16;
    // 0x10000 is one more than fits in 16 bits, so the decoder must reject it instead of
    // truncating it to zero.
    put32(bytes, at, 0x10000);
    tbs_cr_compressed_t record{TBS_CR_FORMAT, static_cast<uint32_t>(bytes.size()), reinterpret_cast<char *>(bytes.data())};
    cr_t *expanded = nullptr;
    EXPECT_EQ(tbs_cr_compressed_to_cr(&record, STG_AREA_HEAP, &expanded), 1001);
    // Padding after a string is zero.
    bytes = compress(full.cr);
    // The length word 3 followed by "x.o" is the first object's name. A 3-byte string is padded to
    // 4, so the byte at +7 is its single padding byte.
    const size_t name = std::string(bytes.begin(), bytes.end()).find(std::string("\0\0\0\3x.o", 7));
    bytes[name + 7] = 1;
    // The new encoding has the same length as the first, so record.length can stay as it is.
    record.bytes = reinterpret_cast<char *>(bytes.data());
    EXPECT_EQ(tbs_cr_compressed_to_cr(&record, STG_AREA_HEAP, &expanded), 1001);

    // A record the reader would refuse is not written either.
    std::string long_name(TBS_CR_MAX_STRING + 1, 'n');
    // long_name must outlive every use of full.cr.target, which it does here because it lives in
    // the same scope.
    full.cr.target = long_name.data();
    tbs_cr_compressed_t *out = nullptr;
    EXPECT_EQ(tbs_cr_to_compressed(&full.cr, STG_AREA_HEAP, &out), 1001);
    EXPECT_EQ(out, nullptr);
    // Clearing target again leaves the oversized object count as the only thing wrong with the
    // record.
    full.cr.target = nullptr;
    full.cr.num_objs = TBS_CR_MAX_COUNT + 1;
    EXPECT_EQ(tbs_cr_to_compressed(&full.cr, STG_AREA_HEAP, &out), 1001);
    // A script may pass the string limit; the scripts together may not pass theirs.
    full.cr.num_objs = 2;
    // Two scripts of MAX_SCRIPTS/2+1 bytes each together exceed MAX_SCRIPTS by 2. Swapping one for
    // the short script2 brings the total back under the limit.
    std::string script(TBS_CR_MAX_SCRIPTS / 2 + 1, 's');
    full.scripts[0] = full.scripts[1] = script.data();
    EXPECT_EQ(tbs_cr_to_compressed(&full.cr, STG_AREA_HEAP, &out), 1001);
    full.scripts[1] = full.script2;
    ASSERT_EQ(tbs_cr_to_compressed(&full.cr, STG_AREA_HEAP, &out), 0);
    ASSERT_EQ(tbs_cr_compressed_to_cr(out, STG_AREA_HEAP, &expanded), 0);
    // The long script must decode to its full length and must not be cut.
    EXPECT_EQ(std::strlen(expanded->scripts[0]), script.size());
    tbs_cr_free_cr_xdr(expanded);
    tbs_cr_free_compressed_stg(STG_AREA_HEAP, out);
}

}  // namespace
}  // namespace cr_codec_test
