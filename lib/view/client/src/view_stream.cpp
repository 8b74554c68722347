// The four replies that stream directory and inventory entries: the packed layouts in the
// caller's buffer and the wire stream (entries announced by their name length, a zero
// length, the end flag).
#include <cstring>

#include "kssvclib/stg.h"
#include "viewclilib/view_protocol.h"

namespace {

// Offset of the name inside a packed entry, indexed by the stream kind. The kinds must therefore
// be 0 to 3 in the order READDIR, READDIR_EXT, READDIR_PLUS, INVENTORY. Each offset follows the
// last fixed field that put_fields writes.
constexpr u_int kNameOffset[] = {12, 58, 58, 60};
// Names and texts longer than this are refused, since the readdir layouts keep their lengths in
// 16-bit fields.
constexpr u_int kMaxShort = 0xffff;
constexpr u_int kPlusPart = 208;  // a packed status record with its padding

// Both round down. Callers add the extra bytes first, so align4(n + 16) is n + 13 rounded up to a
// multiple of 4.
u_int align4(u_int value) { return value & ~3u; }
u_int align8(u_int value) { return value & ~7u; }

// Bytes a packed entry with a name of n bytes takes (the first part of a readdir_plus one).
u_int packed_length(view_stream_kind_t kind, u_int n) {
    // Header, name and a NUL, rounded up. For n = 5, READDIR gives align4(21) = 20 (12 + 5 + 1 =
    // 18, rounded to 20). READDIR_EXT gives 64, READDIR_PLUS gives align8(71) = 64 and INVENTORY
    // gives 68.
    switch (kind) {
    case VIEW_STREAM_READDIR: return align4(n + 16);
    case VIEW_STREAM_READDIR_EXT: return align4(n + 62);
    case VIEW_STREAM_READDIR_PLUS: return align8(n + 66);
    case VIEW_STREAM_INVENTORY: return align4(n + 64);
    }
    return 0;
}
// 438 fixed bytes, the text and its NUL, rounded up to 8. A text of 0 bytes gives 440; one of 10
// bytes gives 456.
u_int plus_second_part(u_int text_length) { return align8(text_length + 446); }

// What the budget test charges an entry before it is sent.
u_int budget_charge(view_stream_kind_t kind, u_int n) {
    // For READDIR, n + 12 rounded up to 4; for READDIR_EXT, n + 60; for all others, n + 64. With n
    // = 5 that is 20, 68 and 72.
    return kind == VIEW_STREAM_READDIR ? align4(n + 15) : kind == VIEW_STREAM_READDIR_EXT ? align4(n + 63)
                                                                                       : align4(n + 67);
}

// memcpy allows unaligned offsets and keeps the host byte order, so packed buffers are meant for
// this host only.
void put32(char *at, uint32_t value) { std::memcpy(at, &value, 4); }
void put16(char *at, u_int value) {
    const uint16_t narrow = static_cast<uint16_t>(value);
    std::memcpy(at, &narrow, 2);
}
uint32_t get32(const char *at) {
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}
u_int get16(const char *at) {
    uint16_t value;
    std::memcpy(&value, at, 2);
    return value;
}

// Both halves are cut to 32 bits. get_time sign-extends them back, so negative values survive the
// round trip.
void put_time(char *at, const struct timeval &time) {
    put32(at, static_cast<uint32_t>(time.tv_sec));
    put32(at + 4, static_cast<uint32_t>(time.tv_usec));
}
struct timeval get_time(const char *at) {
    struct timeval time{};
    time.tv_sec = static_cast<int32_t>(get32(at));
    time.tv_usec = static_cast<int32_t>(get32(at + 4));
    return time;
}

// A status record in 204 bytes: the file status without its unused word after the group,
// the size as low and high words, times as two words.
void put_vstat(char *at, const view_vstat_t &vstat) {
    const tbs_fstat_db_t &f = vstat.fstat;
    put32(at, f.type);
    put32(at + 4, f.mode);
    put32(at + 8, f.nlink);
    put32(at + 12, f.spare1);
    // The offsets 16, 50 and 84 leave 34 bytes for each SID, so the layout holds only while
    // CREDUTL_SID_SIZE is at most 34.
    std::memcpy(at + 16, f.owner.bytes, CREDUTL_SID_SIZE);
    std::memcpy(at + 50, f.group.bytes, CREDUTL_SID_SIZE);
    put32(at + 84, static_cast<uint32_t>(f.size));
    put32(at + 88, static_cast<uint32_t>(f.size >> 32));
    put32(at + 92, f.first_time_word);
    put_time(at + 96, f.first_time);
    put32(at + 104, f.spare3);
    put32(at + 108, f.spare4);
    put_time(at + 112, f.atime);
    put_time(at + 120, f.mtime);
    put_time(at + 128, f.ctime);
    put32(at + 136, vstat.mtype);
    std::memcpy(at + 140, vstat.elem_oid.bytes, 16);
    std::memcpy(at + 156, vstat.obj_oid.bytes, 16);
    put_time(at + 172, vstat.event_time);
    std::memcpy(at + 180, vstat.ver_oid.bytes, 16);
    put_time(at + 196, vstat.ver_time);
}
void get_vstat(const char *at, view_vstat_t *vstat) {
    *vstat = view_vstat_t{};
    tbs_fstat_db_t &f = vstat->fstat;
    f.type = get32(at);
    f.mode = get32(at + 4);
    f.nlink = get32(at + 8);
    f.spare1 = get32(at + 12);
    std::memcpy(f.owner.bytes, at + 16, CREDUTL_SID_SIZE);
    std::memcpy(f.group.bytes, at + 50, CREDUTL_SID_SIZE);
    f.size = get32(at + 84) | static_cast<uint64_t>(get32(at + 88)) << 32;
    f.first_time_word = get32(at + 92);
    f.first_time = get_time(at + 96);
    f.spare3 = get32(at + 104);
    f.spare4 = get32(at + 108);
    f.atime = get_time(at + 112);
    f.mtime = get_time(at + 120);
    f.ctime = get_time(at + 128);
    vstat->mtype = get32(at + 136);
    std::memcpy(vstat->elem_oid.bytes, at + 140, 16);
    std::memcpy(vstat->obj_oid.bytes, at + 156, 16);
    vstat->event_time = get_time(at + 172);
    std::memcpy(vstat->ver_oid.bytes, at + 180, 16);
    vstat->ver_time = get_time(at + 196);
}

// The fixed fields of an entry, at their offsets (the name and text are placed apart).
void put_fields(view_stream_kind_t kind, char *at, const view_stream_entry_t &e) {
    // Writes only the fixed fields and never touches the name slot at kNameOffset. That is why
    // decode can read the name into place before calling this.
    put32(at, e.inode);
    if (kind == VIEW_STREAM_INVENTORY) {
        std::memcpy(at + 4, e.uuid.bytes, 16);
        std::memcpy(at + 20, e.second_uuid.bytes, 16);
        put32(at + 36, e.word);
        std::memcpy(at + 40, e.third_uuid.bytes, 16);
        put32(at + 56, e.name_length);
        return;
    }
    put32(at + 4, e.offset);
    if (kind == VIEW_STREAM_READDIR) {
        // READDIR also stores the entry's packed length. view_stream_unpack takes it as the stride
        // when it is at least the computed length.
        put16(at + 8, packed_length(kind, e.name_length));
        put16(at + 10, e.name_length);
        return;
    }
    put32(at + 8, e.word);
    put32(at + 12, e.second_word);
    std::memcpy(at + 16, e.uuid.bytes, 16);
    put32(at + 32, static_cast<uint32_t>(e.kind));
    std::memcpy(at + 36, e.second_uuid.bytes, 16);
    put32(at + 52, static_cast<uint32_t>(e.second_kind));
    put16(at + 56, e.name_length);
}
// The second part of a READDIR_PLUS entry. It holds two status records at 0 and 208, the third
// uuid at 416, a word at 432, the 16-bit text length at 436 and the text from 438.
void put_plus_part(char *at, const view_stream_entry_t &e) {
    put_vstat(at, e.vstat);
    put_vstat(at + kPlusPart, e.second_vstat);
    std::memcpy(at + 416, e.third_uuid.bytes, 16);
    put32(at + 432, e.third_word);
    put16(at + 436, e.text_length);
}

bool decoding(XDR *x) { return ks_xdr_getop(x) == KS_XDR_DECODE; }

// The wire fields of an entry after its name; words not sent by the layout are skipped.
bool_t entry_fields(XDR *x, view_stream_kind_t kind, view_stream_entry_t &e) {
    // The name length is absent here because it goes on the wire before the name. Inventory
    // entries carry no offset.
    if (kind == VIEW_STREAM_INVENTORY) {
        return xdr_u_int(x, &e.inode) && xdr_tbs_uuid_t(x, &e.uuid) && xdr_tbs_uuid_t(x, &e.second_uuid) &&
               xdr_u_int(x, &e.word) && xdr_tbs_uuid_t(x, &e.third_uuid);
    }
    // The readdir layouts send one word that is always zero. On decode its value is read and
    // dropped.
    int zero = 0;
    if (!xdr_u_int(x, &e.inode) || !xdr_ks_off32_t(x, &e.offset) || !xdr_int(x, &zero)) return 0;
    if (kind == VIEW_STREAM_READDIR) return 1;
    return xdr_u_int(x, &e.word) && xdr_u_int(x, &e.second_word) && xdr_tbs_uuid_t(x, &e.uuid) &&
           xdr_enum(x, &e.kind) && xdr_tbs_uuid_t(x, &e.second_uuid) && xdr_enum(x, &e.second_kind);
}
bool_t plus_fields(XDR *x, view_stream_entry_t &e) {
    return xdr_u_int(x, &e.text_length) && xdr_view_vstat_t(x, &e.vstat) && xdr_view_vstat_t(x, &e.second_vstat) &&
           xdr_tbs_uuid_t(x, &e.third_uuid) && xdr_u_int(x, &e.third_word);
}

// Walks the packed entries in r->buffer through view_stream_unpack. Each is sent as name length,
// name, fixed fields and, for READDIR_PLUS, the second part and text. A zero length and the end
// flag close the stream. An unreadable packed entry fails the whole encode.
bool_t encode(XDR *x, view_stream_reply_t *r, view_stream_kind_t kind) {
    u_int sent = 0;  // bytes of entries written so far
    if (r->buffer != nullptr) {
        for (u_int pos = 0; pos < r->bytes_used;) {
            view_stream_entry_t e;
            const u_int length = view_stream_unpack(kind, r->buffer + pos, r->bytes_used - pos, &e);
            if (length == 0) return 0;
            // READDIR_PLUS is never held back. For the others, an entry whose charge would pass
            // VIEW_STREAM_BUDGET stops the stream early with end cleared. Entries already sent
            // stay sent.
            if (kind != VIEW_STREAM_READDIR_PLUS && sent + budget_charge(kind, e.name_length) > VIEW_STREAM_BUDGET) {
                r->end = 0;
                break;
            }
            u_int n = e.name_length;
            if (!xdr_u_int(x, &n) || !xdr_opaque(x, const_cast<char *>(e.name), n) || !entry_fields(x, kind, e)) {
                return 0;
            }
            if (kind == VIEW_STREAM_READDIR_PLUS &&
                (!plus_fields(x, e) || !xdr_opaque(x, const_cast<char *>(e.text), e.text_length))) {
                return 0;
            }
            // Wire bytes of the entry: the 4-byte length, the name padded to 4, and the fixed
            // words (12 for READDIR, 56 for INVENTORY, 60 otherwise). For READDIR with n = 5 that
            // is 4 + 8 + 12 = 24. The READDIR_PLUS second part is not counted.
            sent += 4 + ((n + 3) & ~3u) + (kind == VIEW_STREAM_READDIR ? 12 : kind == VIEW_STREAM_INVENTORY ? 56 : 60);
            pos += length;
        }
    }
    u_int zero = 0;
    return xdr_u_int(x, &zero) && xdr_bool(x, &r->end);
}

// Rebuilds the packed layout in r->buffer so that view_stream_unpack can read the entries back. A
// missing buffer is allocated at buffer_size and released by the XDR free operation. last_offset
// keeps its old value when no entry fits.
bool_t decode(XDR *x, view_stream_reply_t *r, view_stream_kind_t kind) {
    if (r->buffer == nullptr) {
        r->buffer = static_cast<char *>(stg_malloc(r->buffer_size));
        if (r->buffer == nullptr) return 0;
    }
    const u_int room = r->buffer_size;
    u_int used = 0;
    u_int last = r->last_offset;
    r->bytes_used = 0;
    for (;;) {
        u_int n = 0;
        if (!xdr_u_int(x, &n)) return 0;
        if (n == 0) {
            if (!xdr_bool(x, &r->end)) return 0;
            break;
        }
        // A name over 65535 bytes fails the decode instead of being stored.
        if (n > kMaxShort) return 0;
        const u_int first = packed_length(kind, n);
        // used never exceeds room, so room - used cannot wrap.
        if (first > room - used) {
            r->end = 0;  // the buffer is full: the rest stays unread
            break;
        }
        char *at = r->buffer + used;
        // Zeroed so the padding and the name's NUL are in place before anything is written.
        std::memset(at, 0, first);
        view_stream_entry_t e{};
        e.name_length = n;
        // The name goes straight into its packed slot; the fixed fields arrive after it on the
        // wire.
        if (!xdr_opaque(x, at + kNameOffset[kind], n) || !entry_fields(x, kind, e)) return 0;
        u_int length = first;
        if (kind == VIEW_STREAM_READDIR_PLUS) {
            if (!plus_fields(x, e) || e.text_length > kMaxShort) return 0;
            // Whole entry: the first part rounded to 8, then the second part. With n = 5 and a
            // 10-byte text that is 64 + 456 = 520.
            length = align8(n + 66) + plus_second_part(e.text_length);
            if (length > room - used) {
                r->end = 0;  // the first part was read; the entry is dropped
                break;
            }
            const u_int a = align8(n + 66);
            std::memset(at + a, 0, length - a);
            put_plus_part(at + a, e);
            if (!xdr_opaque(x, at + a + 438, e.text_length)) return 0;
            // There is room for this NUL because plus_second_part always leaves at least one byte
            // after the text.
            at[a + 438 + e.text_length] = '\0';
        }
        put_fields(kind, at, e);
        at[kNameOffset[kind] + n] = '\0';
        used += length;
        // Records where the last stored entry stands: its inode for inventories, its offset
        // otherwise.
        last = kind == VIEW_STREAM_INVENTORY ? e.inode : e.offset;
        r->bytes_used = used;
        r->last_offset = last;
    }
    return 1;
}

// Shared by the four reply types. The free operation only releases the buffer. A reply header with
// a non-zero status carries no entries, so nothing more is read or written.
bool_t stream(XDR *x, view_stream_reply_t *r, view_stream_kind_t kind) {
    if (ks_xdr_getop(x) == KS_XDR_FREE) {
        stg_free(r->buffer);
        r->buffer = nullptr;
        return 1;
    }
    if (!xdr_view_hdr_reply_t(x, &r->hdr)) return 0;
    if (r->hdr.status != 0) return 1;
    return decoding(x) ? decode(x, r, kind) : encode(x, r, kind);
}

}  // namespace

extern "C" {

// Returns the bytes used, or 0 when the name is empty, a length exceeds 65535, or the entry does
// not fit in room. For READDIR with a 5-byte name the result is 20.
u_int view_stream_pack(view_stream_kind_t kind, char *buffer, u_int room, const view_stream_entry_t *entry) {
    const u_int n = entry->name_length;
    if (n == 0 || n > kMaxShort) return 0;
    u_int length = packed_length(kind, n);
    if (kind == VIEW_STREAM_READDIR_PLUS) {
        if (entry->text_length > kMaxShort) return 0;
        length += plus_second_part(entry->text_length);
    }
    if (length > room) return 0;
    // Zeroing the whole length also supplies the NUL after the name and after the text.
    std::memset(buffer, 0, length);  // the padding too
    put_fields(kind, buffer, *entry);
    std::memcpy(buffer + kNameOffset[kind], entry->name, n);
    if (kind == VIEW_STREAM_READDIR_PLUS) {
        const u_int a = align8(n + 66);
        put_plus_part(buffer + a, *entry);
        if (entry->text_length > 0) std::memcpy(buffer + a + 438, entry->text, entry->text_length);
    }
    return length;
}

// Returns the bytes the entry takes, or 0 when used cannot hold it or its lengths are bad. name
// and text point into buffer and are not copied, so they stay valid only while buffer does.
u_int view_stream_unpack(view_stream_kind_t kind, const char *buffer, u_int used, view_stream_entry_t *entry) {
    view_stream_entry_t &e = *entry;
    e = view_stream_entry_t{};
    // The name length is 16 bits at 10 for READDIR, 16 bits at 56 for the two other readdir kinds,
    // and 32 bits at 56 for inventories.
    const u_int name_field = kind == VIEW_STREAM_READDIR ? 10 : 56;
    if (used < kNameOffset[kind]) return 0;
    const u_int n = kind == VIEW_STREAM_INVENTORY ? get32(buffer + 56) : get16(buffer + name_field);
    if (n == 0 || n > kMaxShort) return 0;
    u_int length = packed_length(kind, n);
    if (kind == VIEW_STREAM_READDIR) {
        const u_int record = get16(buffer + 8);
        if (record < length) return 0;  // a record length that cannot hold its entry
        // A larger stored record length is honoured, so the next entry starts where the writer put
        // it.
        length = record;
    }
    if (length > used) return 0;
    e.inode = get32(buffer);
    e.name_length = n;
    e.name = buffer + kNameOffset[kind];
    if (kind == VIEW_STREAM_INVENTORY) {
        std::memcpy(e.uuid.bytes, buffer + 4, 16);
        std::memcpy(e.second_uuid.bytes, buffer + 20, 16);
        e.word = get32(buffer + 36);
        std::memcpy(e.third_uuid.bytes, buffer + 40, 16);
        return length;
    }
    e.offset = get32(buffer + 4);
    if (kind == VIEW_STREAM_READDIR) return length;
    e.word = get32(buffer + 8);
    e.second_word = get32(buffer + 12);
    std::memcpy(e.uuid.bytes, buffer + 16, 16);
    e.kind = static_cast<int32_t>(get32(buffer + 32));
    std::memcpy(e.second_uuid.bytes, buffer + 36, 16);
    e.second_kind = static_cast<int32_t>(get32(buffer + 52));
    if (kind != VIEW_STREAM_READDIR_PLUS) return length;
    const char *part = buffer + length;
    // The 438 fixed bytes of the second part must be present before its text length can be read.
    if (used - length < 438) return 0;
    e.text_length = get16(part + 436);
    const u_int second = plus_second_part(e.text_length);
    if (second > used - length) return 0;
    get_vstat(part, &e.vstat);
    get_vstat(part + kPlusPart, &e.second_vstat);
    std::memcpy(e.third_uuid.bytes, part + 416, 16);
    e.third_word = get32(part + 432);
    e.text = part + 438;
    return length + second;
}

// The four reply types share one coder; only the layout kind differs.
bool_t xdr_view_readdir_reply_t(XDR *x, view_readdir_reply_t *r) { return stream(x, r, VIEW_STREAM_READDIR); }
bool_t xdr_view_readdir_ext_reply_t(XDR *x, view_readdir_ext_reply_t *r) {
    return stream(x, r, VIEW_STREAM_READDIR_EXT);
}
bool_t xdr_view_readdir_plus_reply_t(XDR *x, view_readdir_plus_reply_t *r) {
    return stream(x, r, VIEW_STREAM_READDIR_PLUS);
}
bool_t xdr_view_inventory_reply_t(XDR *x, view_inventory_reply_t *r) { return stream(x, r, VIEW_STREAM_INVENTORY); }

}  // extern "C"
