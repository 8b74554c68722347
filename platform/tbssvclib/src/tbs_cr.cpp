/*
 * Converts a config record (cr_t) to and from a flat big-endian byte form, and copies records
 * through that form. Writer appends 32-bit words, 64-bit values as two words, 16-byte ids raw,
 * strings as a length plus bytes zero-padded to 4, and arrays as a count followed by their
 * elements. It notes failure in its ok flag instead of stopping. Reader walks the same layout with
 * bounds checks and places every string and element in one storage area. decode must consume the
 * input exactly. expand picks that area, and a heap request gets a private area that later frees
 * the whole record at once.
 */
#include "tbssvclib/tbs_cr.h"

#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "tbssvclib/tbs_msg.h"

// Named so that its helpers stay apart from other sources compiled with it.
namespace tbs_cr_codec {
namespace {

// Smallest encoded size of each array element, for checking counts against the bytes left.
constexpr size_t kMinString = 4;
// Each minimum counts an element whose strings are all empty (4 bytes each). Here that is two
// empty strings plus the index word, giving 12.
constexpr size_t kMinVvfsDep = 4 + 4 + 4;
// Two empty strings plus flags, ftype, an 8-byte size, checksum and two 8-byte times:
// 4+4+4+4+8+4+8+8 = 44.
constexpr size_t kMinNonvvfs = 4 + 4 + 4 + 4 + 8 + 4 + 8 + 8;
// Empty name plus two 16-byte ids = 36.
constexpr size_t kMinVob = 4 + 16 + 16;
// Three 16-byte ids, the 8-byte mtime, four words and the empty name string = 76.
constexpr size_t kMinObj = 16 + 8 + 16 + 4 + 4 + 4 + 4 + 16 + 4;
// Empty text plus the obj_index word = 8.
constexpr size_t kMinObjText = 4 + 4;

// ok stays false once any check fails. The bytes written after that are never used, because the
// callers discard them when ok is false.
class Writer {
public:
    bool ok = true;
    std::vector<unsigned char> bytes;

    // Most significant byte first, e.g. 0x01020304 appends 01 02 03 04.
    void u32(uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<unsigned char>(value >> shift));
    }
    void u64(uint64_t value) {
        u32(static_cast<uint32_t>(value >> 32));
        u32(static_cast<uint32_t>(value));
    }
    void fixed(const unsigned char (&id)[16]) { bytes.insert(bytes.end(), id, id + 16); }
    // A null text encodes as an empty string. A text longer than bound clears ok and writes
    // nothing. The padding brings the total to a multiple of 4: 5 bytes get 3 zeros, 8 bytes get
    // none.
    void string(const char *text, uint32_t bound) {
        std::string_view view = text != nullptr ? std::string_view(text) : std::string_view();
        if (view.size() > bound) {
            ok = false;
            return;
        }
        u32(static_cast<uint32_t>(view.size()));
        bytes.insert(bytes.end(), view.begin(), view.end());
        bytes.resize(bytes.size() + (4 - view.size() % 4) % 4, 0);
    }
    // The count word is written even when it is refused. A nonzero count with a null array is
    // refused, because the element loops would read through that array.
    void count(uint32_t n, const void *array) {
        if (n > TBS_CR_MAX_COUNT || (n != 0 && array == nullptr)) ok = false;
        u32(n);
    }
};

// A cursor over [data, data+size). Every allocation goes into area_ and is never freed one by one,
// so a failed decode leaves its pieces to be dropped with the area.
class Reader {
public:
    Reader(const unsigned char *data, size_t size, stg_area_t area) : pos_(data), end_(data + size), area_(area) {}

    bool u32(uint32_t *value) {
        if (left() < 4) return false;
        *value = (uint32_t{pos_[0]} << 24) | (uint32_t{pos_[1]} << 16) | (uint32_t{pos_[2]} << 8) | pos_[3];
        pos_ += 4;
        return true;
    }
    bool i32(int32_t *value) {
        uint32_t raw = 0;
        if (!u32(&raw)) return false;
        *value = static_cast<int32_t>(raw);
        return true;
    }
    // Takes two words, high word first, and returns the raw bit pattern as int64_t.
    bool u64(int64_t *value) {
        uint32_t high = 0, low = 0;
        if (!u32(&high) || !u32(&low)) return false;
        *value = static_cast<int64_t>((uint64_t{high} << 32) | low);
        return true;
    }
    // For fields held narrower in memory. Values above max are rejected rather than truncated,
    // e.g. 0x100 is refused when max is 0xFF.
    bool narrow(uint32_t max, uint32_t *value) { return u32(value) && *value <= max; }
    bool fixed(unsigned char (&id)[16]) {
        if (left() < 16) return false;
        std::memcpy(id, pos_, 16);
        pos_ += 16;
        return true;
    }
    // A string of at most bound bytes, with no NUL inside and zero padding within the bytes.
    bool string(char **text, uint32_t bound, uint32_t *length = nullptr) {
        uint32_t n = 0;
        if (!u32(&n) || n > bound) return false;
        size_t padded = size_t{n} + (4 - n % 4) % 4;
        if (left() < padded || std::memchr(pos_, 0, n) != nullptr) return false;
        for (size_t i = n; i < padded; ++i) {
            if (pos_[i] != 0) return false;
        }
        char *copy = static_cast<char *>(stg_alloc(area_, size_t{n} + 1));
        if (copy == nullptr) return false;
        std::memcpy(copy, pos_, n);
        copy[n] = '\0';
        pos_ += padded;
        *text = copy;
        if (length != nullptr) *length = n;
        return true;
    }
    // A count no larger than the limit nor than the bytes left can hold; the pointer array.
    template <typename T>
    bool array(uint32_t *n, T ***items, size_t min_size) {
        if (!u32(n) || *n > TBS_CR_MAX_COUNT || size_t{*n} > left() / min_size) return false;
        *items = static_cast<T **>(stg_alloc(area_, sizeof(T *) * (*n == 0 ? 1 : *n)));
        return *items != nullptr;
    }
    template <typename T>
    T *item() {
        T *item = static_cast<T *>(stg_alloc(area_, sizeof(T)));
        if (item != nullptr) std::memset(item, 0, sizeof(T));
        return item;
    }
    // decode ends with this check, so trailing bytes after a valid record make the whole decode
    // fail.
    bool at_end() const { return pos_ == end_; }

private:
    size_t left() const { return static_cast<size_t>(end_ - pos_); }

    const unsigned char *pos_;
    const unsigned char *end_;
    stg_area_t area_;
};

// The field order here is the wire order. It must match decode step for step, or the two sides
// read each other's fields as the wrong type. Each loop stops as soon as ok turns false.
void encode(Writer &w, const cr_t &cr) {
    w.u32(static_cast<uint32_t>(cr.format));
    w.u64(static_cast<uint64_t>(cr.build_time));
    w.u32(cr.uid);
    w.u32(cr.gid);
    w.string(cr.user_name, TBS_CR_MAX_STRING);
    w.string(cr.group_name, TBS_CR_MAX_STRING);
    w.string(cr.host_name, TBS_CR_MAX_STRING);
    w.string(cr.init_dir, TBS_CR_MAX_STRING);
    w.fixed(cr.init_dir_oid.bytes);
    w.fixed(cr.view_uuid.bytes);
    w.string(cr.view_hint, TBS_CR_MAX_STRING);
    w.u32(static_cast<uint32_t>(cr.ref_time));
    w.string(cr.target, TBS_CR_MAX_STRING);
    w.u32(cr.flags);
    w.count(cr.num_scripts, cr.scripts);
    // Scripts are limited one by one and also in total to TBS_CR_MAX_SCRIPTS. A null script counts
    // as 0 bytes and is written as an empty string.
    size_t script_bytes = 0;
    for (uint32_t i = 0; w.ok && i < cr.num_scripts; ++i) {
        if (cr.scripts[i] != nullptr) script_bytes += std::strlen(cr.scripts[i]);
        if (script_bytes > TBS_CR_MAX_SCRIPTS) w.ok = false;
        w.string(cr.scripts[i], TBS_CR_MAX_SCRIPTS);
    }
    w.count(cr.num_vvfs_deps, cr.vvfs_deps);
    for (uint32_t i = 0; w.ok && i < cr.num_vvfs_deps; ++i) {
        const cr_vvfs_dep_t *dep = cr.vvfs_deps[i];
        // A null element is refused instead of being written as empty, so the encoding never holds
        // an element that decode would fill with defaults.
        if (dep == nullptr) {
            w.ok = false;
            break;
        }
        w.string(dep->name, TBS_CR_MAX_STRING);
        w.string(dep->vpath_name, TBS_CR_MAX_STRING);
        w.u32(dep->index);
    }
    w.count(cr.num_nonvvfs_objs, cr.nonvvfs_objs);
    for (uint32_t i = 0; w.ok && i < cr.num_nonvvfs_objs; ++i) {
        const cr_nonvvfs_obj_t *obj = cr.nonvvfs_objs[i];
        if (obj == nullptr) {
            w.ok = false;
            break;
        }
        w.string(obj->name, TBS_CR_MAX_STRING);
        w.string(obj->vpath_name, TBS_CR_MAX_STRING);
        w.u32(obj->flags);
        w.u32(obj->ftype);
        w.u64(static_cast<uint64_t>(obj->size));
        w.u32(obj->checksum);
        w.u64(static_cast<uint64_t>(obj->coordinator_time));
        w.u64(static_cast<uint64_t>(obj->builder_time));
    }
    w.count(cr.num_vars, cr.vars);
    for (uint32_t i = 0; w.ok && i < cr.num_vars; ++i) w.string(cr.vars[i], TBS_CR_MAX_STRING);
    w.count(cr.num_vobs, cr.vobs);
    for (uint32_t i = 0; w.ok && i < cr.num_vobs; ++i) {
        const cr_vob_t *vob = cr.vobs[i];
        if (vob == nullptr) {
            w.ok = false;
            break;
        }
        w.string(vob->name, TBS_CR_MAX_STRING);
        w.fixed(vob->vob_oid.bytes);
        w.fixed(vob->root_dir_ver_oid.bytes);
    }
    w.count(cr.num_objs, cr.objs);
    for (uint32_t i = 0; w.ok && i < cr.num_objs; ++i) {
        const cr_obj_t *obj = cr.objs[i];
        if (obj == nullptr) {
            w.ok = false;
            break;
        }
        w.fixed(obj->ver_oid.bytes);
        w.u64(static_cast<uint64_t>(obj->mtime));
        w.fixed(obj->parent_dir_ver_oid.bytes);
        w.u32(obj->vob_index);
        w.u32(obj->flags);
        w.u32(obj->ftype);
        w.u32(obj->mtype);
        w.fixed(obj->elem_oid.bytes);
        w.string(obj->name, TBS_CR_MAX_STRING);
    }
    w.count(cr.num_obj_texts, cr.obj_texts);
    for (uint32_t i = 0; w.ok && i < cr.num_obj_texts; ++i) {
        const cr_obj_text_t *text = cr.obj_texts[i];
        if (text == nullptr) {
            w.ok = false;
            break;
        }
        w.string(text->text, TBS_CR_MAX_STRING);
        w.u32(text->obj_index);
    }
}

// The mirror of encode. On false, cr may be partly filled, with the filled parts living in the
// reader's area, and the caller discards it.
bool decode(Reader &r, cr_t &cr) {
    uint32_t narrow = 0;
    // One short-circuit chain: the first short or malformed field stops the decode.
    if (!r.i32(&cr.format) || !r.u64(&cr.build_time) || !r.u32(&cr.uid) || !r.u32(&cr.gid) ||
        !r.string(&cr.user_name, TBS_CR_MAX_STRING) || !r.string(&cr.group_name, TBS_CR_MAX_STRING) ||
        !r.string(&cr.host_name, TBS_CR_MAX_STRING) || !r.string(&cr.init_dir, TBS_CR_MAX_STRING) ||
        !r.fixed(cr.init_dir_oid.bytes) || !r.fixed(cr.view_uuid.bytes) ||
        !r.string(&cr.view_hint, TBS_CR_MAX_STRING) || !r.i32(&cr.ref_time) ||
        !r.string(&cr.target, TBS_CR_MAX_STRING) || !r.u32(&cr.flags)) {
        return false;
    }
    if (!r.array(&cr.num_scripts, &cr.scripts, kMinString)) return false;
    size_t script_bytes = 0;
    // The running total repeats encode's script limit, so a hand-made input cannot bring in more
    // script text than encode would write.
    for (uint32_t i = 0; i < cr.num_scripts; ++i) {
        uint32_t length = 0;
        if (!r.string(&cr.scripts[i], TBS_CR_MAX_SCRIPTS, &length)) return false;
        script_bytes += length;
        if (script_bytes > TBS_CR_MAX_SCRIPTS) return false;
    }
    if (!r.array(&cr.num_vvfs_deps, &cr.vvfs_deps, kMinVvfsDep)) return false;
    for (uint32_t i = 0; i < cr.num_vvfs_deps; ++i) {
        cr_vvfs_dep_t *dep = cr.vvfs_deps[i] = r.item<cr_vvfs_dep_t>();
        if (dep == nullptr || !r.string(&dep->name, TBS_CR_MAX_STRING) ||
            !r.string(&dep->vpath_name, TBS_CR_MAX_STRING) || !r.u32(&dep->index)) {
            return false;
        }
    }
    if (!r.array(&cr.num_nonvvfs_objs, &cr.nonvvfs_objs, kMinNonvvfs)) return false;
    for (uint32_t i = 0; i < cr.num_nonvvfs_objs; ++i) {
        cr_nonvvfs_obj_t *obj = cr.nonvvfs_objs[i] = r.item<cr_nonvvfs_obj_t>();
        if (obj == nullptr || !r.string(&obj->name, TBS_CR_MAX_STRING) ||
            !r.string(&obj->vpath_name, TBS_CR_MAX_STRING) || !r.u32(&obj->flags) || !r.narrow(0xFF, &narrow)) {
            return false;
        }
        obj->ftype = static_cast<uint8_t>(narrow);
        if (!r.u64(&obj->size) || !r.u32(&obj->checksum) || !r.u64(&obj->coordinator_time) ||
            !r.u64(&obj->builder_time)) {
            return false;
        }
    }
    if (!r.array(&cr.num_vars, &cr.vars, kMinString)) return false;
    for (uint32_t i = 0; i < cr.num_vars; ++i) {
        if (!r.string(&cr.vars[i], TBS_CR_MAX_STRING)) return false;
    }
    if (!r.array(&cr.num_vobs, &cr.vobs, kMinVob)) return false;
    for (uint32_t i = 0; i < cr.num_vobs; ++i) {
        cr_vob_t *vob = cr.vobs[i] = r.item<cr_vob_t>();
        if (vob == nullptr || !r.string(&vob->name, TBS_CR_MAX_STRING) || !r.fixed(vob->vob_oid.bytes) ||
            !r.fixed(vob->root_dir_ver_oid.bytes)) {
            return false;
        }
    }
    if (!r.array(&cr.num_objs, &cr.objs, kMinObj)) return false;
    for (uint32_t i = 0; i < cr.num_objs; ++i) {
        cr_obj_t *obj = cr.objs[i] = r.item<cr_obj_t>();
        if (obj == nullptr || !r.fixed(obj->ver_oid.bytes) || !r.u64(&obj->mtime) ||
            !r.fixed(obj->parent_dir_ver_oid.bytes) || !r.narrow(0xFFFF, &narrow)) {
            return false;
        }
        obj->vob_index = static_cast<uint16_t>(narrow);
        if (!r.u32(&obj->flags) || !r.narrow(0xFF, &narrow)) return false;
        obj->ftype = static_cast<uint8_t>(narrow);
        if (!r.narrow(0xFF, &narrow)) return false;
        obj->mtype = static_cast<uint8_t>(narrow);
        if (!r.fixed(obj->elem_oid.bytes) || !r.string(&obj->name, TBS_CR_MAX_STRING)) return false;
    }
    if (!r.array(&cr.num_obj_texts, &cr.obj_texts, kMinObjText)) return false;
    for (uint32_t i = 0; i < cr.num_obj_texts; ++i) {
        cr_obj_text_t *text = cr.obj_texts[i] = r.item<cr_obj_text_t>();
        if (text == nullptr || !r.string(&text->text, TBS_CR_MAX_STRING) || !r.u32(&text->obj_index)) return false;
    }
    return r.at_end();
}

// The area a new record is built in: the caller's, or a private one for area 1.
stg_area_t record_area(stg_area_t area, stg_area_t *own) {
    *own = STG_AREA_NULL;
    // A caller's own area is used as given, and own stays STG_AREA_NULL so expand records no
    // private area.
    if (area != STG_AREA_HEAP) return area;
    *own = stg_create_area(4096);
    return *own;
}

// Decodes into the chosen area. On failure only a private area is deleted. In a caller's area the
// partial allocations remain until that area goes. own_area is set only after success, so the
// returned record is the only holder of its private area.
tbs_status_t expand(const unsigned char *data, size_t size, stg_area_t area, cr_t **out) {
    stg_area_t own = STG_AREA_NULL;
    stg_area_t target = record_area(area, &own);
    if (target == STG_AREA_NULL) return TBS_ST_FAILED;
    Reader reader(data, size, target);
    cr_t *cr = reader.item<cr_t>();
    if (cr == nullptr || !decode(reader, *cr)) {
        stg_delete_area(own);
        return TBS_ST_FAILED;
    }
    cr->own_area = own;
    *out = cr;
    return TBS_ST_OK;
}

}  // namespace

// *out is nulled first, so every failure after the argument check leaves it null. Only
// TBS_CR_FORMAT is accepted. Any other format prints TBS_MSG_CR_FORMAT with the supported and the
// found value. A nonzero length needs bytes to read.
extern "C" tbs_status_t tbs_cr_compressed_to_cr(const tbs_cr_compressed_t *in, stg_area_t area, cr_t **out) {
    if (in == nullptr || out == nullptr || area == STG_AREA_NULL) return TBS_ST_FAILED;
    *out = nullptr;
    if (!tbs_cr_is_supported_fmt(in->format)) {
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CR_FORMAT, TBS_CR_FORMAT,
                   static_cast<int>(in->format));
        return TBS_ST_FAILED;
    }
    if (in->length != 0 && in->bytes == nullptr) return TBS_ST_FAILED;
    return expand(reinterpret_cast<const unsigned char *>(in->bytes), in->length, area, out);
}

// Growth of the byte vector can throw bad_alloc, and that is turned into a failure. The length
// field is 32 bits, so larger encodings are refused.
extern "C" tbs_status_t tbs_cr_to_compressed(const cr_t *cr, stg_area_t area, tbs_cr_compressed_t **out) {
    if (cr == nullptr || out == nullptr || area == STG_AREA_NULL) return TBS_ST_FAILED;
    *out = nullptr;
    Writer writer;
    try {
        encode(writer, *cr);
    } catch (const std::bad_alloc &) {
        return TBS_ST_FAILED;
    }
    if (!writer.ok || writer.bytes.size() > UINT32_MAX) return TBS_ST_FAILED;
    // One block holds the header followed by the bytes, and record->bytes points just past the
    // header. A single stg_free therefore releases both, as tbs_cr_free_compressed_stg relies on.
    auto *record = static_cast<tbs_cr_compressed_t *>(stg_alloc(area, sizeof(tbs_cr_compressed_t) + writer.bytes.size()));
    if (record == nullptr) return TBS_ST_FAILED;
    record->format = TBS_CR_FORMAT;
    record->length = static_cast<uint32_t>(writer.bytes.size());
    record->bytes = reinterpret_cast<char *>(record + 1);
    if (!writer.bytes.empty()) std::memcpy(record->bytes, writer.bytes.data(), writer.bytes.size());
    *out = record;
    return TBS_ST_OK;
}

// The result follows expand's rules. A heap request gets a record with its own area, which
// tbs_cr_free_cr_xdr releases.
extern "C" tbs_status_t tbs_cr_copy_cr(const cr_t *cr, stg_area_t area, cr_t **out) {
    if (cr == nullptr || out == nullptr || area == STG_AREA_NULL) return TBS_ST_FAILED;
    *out = nullptr;
    // The copy goes through the encoding, so it is as deep and as checked as an expansion.
    Writer writer;
    try {
        encode(writer, *cr);
    } catch (const std::bad_alloc &) {
        return TBS_ST_FAILED;
    }
    if (!writer.ok) return TBS_ST_FAILED;
    return expand(writer.bytes.data(), writer.bytes.size(), area, out);
}

// Deleting the private area also releases the cr_t itself, since expand allocated it there.
extern "C" void tbs_cr_free_cr_xdr(cr_t *cr) {
    if (cr == nullptr) return;
    stg_area_t own = cr->own_area;
    stg_delete_area(own);
}

// Only heap records are freed here. Records in another area stay until that area is deleted.
extern "C" void tbs_cr_free_compressed_stg(stg_area_t area, tbs_cr_compressed_t *record) {
    if (area == STG_AREA_HEAP) stg_free(record);
}

extern "C" int tbs_cr_is_supported_fmt(uint32_t format) { return format == TBS_CR_FORMAT ? 1 : 0; }

}  // namespace tbs_cr_codec
