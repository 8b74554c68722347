// Writing, reading and checking sync-packet headers.
#include "fkinfo/fkinfo_hv_pkt.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "fkinfo_xdr_internal.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/stg.h"
#include "tbssvclib/tbs_msg.h"

namespace {

// Source tag passed to tbs_log_int_error for errors logged from this file.
constexpr const char *kTag = "fkinfo_hv_pkt";

// Message texts indexed by the FKINFO_HV_PKT_MSG_* values. kNumbers holds each text's message
// number at the same position, so the two arrays must change together.
constexpr const char *kTexts[] = {
    "Bad magic number on packet.\n",
    "Unable to decode packet header: unknown packet version %d\n",
    "Bad packet header checksum.  expected 0x%lx, found 0x%lx.\n",
    "Version mismatch, software:%d.%d, packet:%d.%d\n",
    "Error decoding xdr information (%s)\n",
    "Error encoding xdr information (%s)\n",
    "No sync packet header version matches feature level %d.\n",
};
constexpr unsigned short kNumbers[] = {1, 2, 3, 4, 5, 6, 11};
// Ties the table size to the last message index. Adding a message constant without its text, or
// the reverse, stops the build.
static_assert(sizeof kTexts / sizeof kTexts[0] == FKINFO_HV_PKT_MSG_NO_VERSION_FOR_FLEVEL + 1);

// Catalog used by imsg_print and tbs_log_int_error and exported by
// _fkinfo_hv_pkt_fkinfo_msg_table_adr. Its entry count comes from kTexts.
constexpr imsg_msg_table_t kCatalog = {
    "fkinfo_lib", kTag, 3, static_cast<unsigned short>(sizeof kTexts / sizeof kTexts[0]), kTexts, kNumbers,
};

// Failures in the read path go through this, so quiet suppresses the printing but never changes
// the returned status.
template <typename... Args>
void print_unless_quiet(bool quiet, int kind, int index, Args... args) {
    if (!quiet) {
        imsg_print(kind, &kCatalog, index, args...);
    }
}

// Returns a zero-filled array of count elements, or null for a count of zero or less. Callers tell
// a failed allocation from an empty one by also checking count > 0. The zero fill leaves fields an
// older row layout lacks at 0.
template <typename T>
T *allocate_array(int count) {
    if (count <= 0) {
        return nullptr;
    }
    void *block = stg_malloc(sizeof(T) * static_cast<std::size_t>(count));
    if (block != nullptr) {
        std::memset(block, 0, sizeof(T) * static_cast<std::size_t>(count));
    }
    return static_cast<T *>(block);
}

// One header in any of the four layouts. Owns what a decode put in it; the older layouts built
// for writing borrow the caller's targets and own only their rows.
class Layout {
public:
    // type_ selects which of the four header members is used; the others stay value-initialized.
    explicit Layout(int type) : type_(type) {}
    Layout(const Layout &) = delete;
    Layout &operator=(const Layout &) = delete;

    ~Layout() {
        // A borrowed layout points at the caller's targets, strings and, for layouts 3 and 4,
        // rows. So only the row arrays that copy_rows allocated for layouts 2 and 0 are released
        // here.
        if (borrowed_) {
            stg_free(header_2_.epoch_rows);
            stg_free(header_0_.epoch_rows);
            return;
        }
        // Otherwise the member was filled by decoding and is released with its matching XDR
        // routine. Pointers already handed out by take were nulled, so they are not freed here.
        switch (type_) {
        case FKINFO_HV_PKT_HEADER_TYPE_4:
            xdr_ez_free(fkinfo::element_routine<fkinfo_hv_pkt_header_t, xdr_fkinfo_hv_pkt_header_t>(), &header_4_, 0);
            break;
        case FKINFO_HV_PKT_HEADER_TYPE_3:
            xdr_ez_free(fkinfo::element_routine<fkinfo_hv_pkt_header_3_t, xdr_fkinfo_hv_pkt_header_3_t>(), &header_3_,
                        0);
            break;
        case FKINFO_HV_PKT_HEADER_TYPE_2:
            xdr_ez_free(fkinfo::element_routine<fkinfo_hv_pkt_header_2_t, xdr_fkinfo_hv_pkt_header_2_t>(), &header_2_,
                        0);
            break;
        default:
            xdr_ez_free(fkinfo::element_routine<fkinfo_hv_pkt_header_0_t, xdr_fkinfo_hv_pkt_header_0_t>(), &header_0_,
                        0);
            break;
        }
    }

    // The caller's header in this layout, for writing. 0; 1062 when memory runs out; 1001
    // for a row count that cannot be encoded.
    tbs_status_t borrow(const fkinfo_hv_pkt_header_t &from) {
        // Set first, so that even a failed row copy leaves the destructor freeing only the copied
        // rows.
        borrowed_ = true;
        switch (type_) {
        case FKINFO_HV_PKT_HEADER_TYPE_4:
            // Layout 4 is the caller's own type and is copied whole, pointers included.
            header_4_ = from;
            return TBS_ST_OK;
        case FKINFO_HV_PKT_HEADER_TYPE_3:
            // Layout 3 shares layout 4's row type and lacks only aux_enum3. It takes every other
            // field and points at the caller's rows directly.
            copy_leading(from, &header_3_);
            copy_middle(from, &header_3_);
            header_3_.targets = from.targets;
            header_3_.epoch_row_count = from.epoch_row_count;
            header_3_.epoch_rows = from.epoch_rows;
            header_3_.aux_int2 = from.aux_int2;
            header_3_.aux_string = from.aux_string;
            return TBS_ST_OK;
        case FKINFO_HV_PKT_HEADER_TYPE_2:
            // Layouts 2 and 0 have their own row types, so rows are converted into a new array.
            // Layout 2 drops epoch2. Layout 0 keeps only oid and epoch and has no fields after its
            // rows.
            copy_leading(from, &header_2_);
            header_2_.targets = from.targets;
            header_2_.aux_string = from.aux_string;
            return copy_rows(from, &header_2_, [](const fkinfo_hv_pkt_epoch_row_t &row, fkinfo_hv_pkt_epoch_row_2_t *to) {
                to->replica_oid = row.replica_oid;
                to->epoch = row.epoch;
                to->aux_int64 = row.aux_int64;
            });
        default:
            copy_leading(from, &header_0_);
            header_0_.targets = from.targets;
            return copy_rows(from, &header_0_, [](const fkinfo_hv_pkt_epoch_row_t &row, fkinfo_hv_pkt_epoch_row_0_t *to) {
                to->replica_oid = row.replica_oid;
                to->epoch = row.epoch;
            });
        }
    }

    // One routine serves both directions; the direction comes from the stream's mode.
    bool_t encode_or_decode(XDR *xdrs) {
        switch (type_) {
        case FKINFO_HV_PKT_HEADER_TYPE_4:
            return xdr_fkinfo_hv_pkt_header_t(xdrs, &header_4_, 0);
        case FKINFO_HV_PKT_HEADER_TYPE_3:
            return xdr_fkinfo_hv_pkt_header_3_t(xdrs, &header_3_, 0);
        case FKINFO_HV_PKT_HEADER_TYPE_2:
            return xdr_fkinfo_hv_pkt_header_2_t(xdrs, &header_2_, 0);
        default:
            return xdr_fkinfo_hv_pkt_header_0_t(xdrs, &header_0_, 0);
        }
    }

    // Names the record in decode-failure messages.
    const char *decode_item() const {
        switch (type_) {
        case FKINFO_HV_PKT_HEADER_TYPE_4:
            return "sync header";
        case FKINFO_HV_PKT_HEADER_TYPE_3:
            return "sync header(type 3)";
        case FKINFO_HV_PKT_HEADER_TYPE_2:
            return "sync header(type 2)";
        default:
            return "sync header(type 0)";
        }
    }

    // Hands the decoded header over as layout 4; what moves into *to is no longer owned here.
    // 0; 1062 (with *to cleared) when memory runs out.
    tbs_status_t take(fkinfo_hv_pkt_header_t *to) {
        // *to is cleared first, so fields the decoded layout lacks start at 0 and a failure leaves
        // no stale pointers.
        std::memset(to, 0, sizeof *to);
        switch (type_) {
        case FKINFO_HV_PKT_HEADER_TYPE_4:
            *to = header_4_;
            std::memset(&header_4_, 0, sizeof header_4_);
            return TBS_ST_OK;
        case FKINFO_HV_PKT_HEADER_TYPE_3:
            copy_leading(header_3_, to);
            copy_middle(header_3_, to);
            to->aux_enum3 = 0;
            to->epoch_row_count = header_3_.epoch_row_count;
            to->aux_int2 = header_3_.aux_int2;
            // Layout 3 rows already have layout 4's row type, so the arrays move without copying.
            // Nulling them keeps the destructor from freeing them.
            move_pointer(&header_3_.targets, &to->targets);
            move_pointer(&header_3_.epoch_rows, &to->epoch_rows);
            move_pointer(&header_3_.aux_string, &to->aux_string);
            return TBS_ST_OK;
        case FKINFO_HV_PKT_HEADER_TYPE_2:
            return take_older(&header_2_, to, [](const fkinfo_hv_pkt_epoch_row_2_t &row, fkinfo_hv_pkt_epoch_row_t *out) {
                out->replica_oid = row.replica_oid;
                out->epoch = row.epoch;
                out->aux_int64 = row.aux_int64;
            });
        default:
            return take_older(&header_0_, to, [](const fkinfo_hv_pkt_epoch_row_0_t &row, fkinfo_hv_pkt_epoch_row_t *out) {
                out->replica_oid = row.replica_oid;
                out->epoch = row.epoch;
            });
        }
    }

private:
    template <typename From, typename To>
    static void copy_leading(const From &from, To *to) {
        to->minor_version = from.minor_version;
        to->replica_oid = from.replica_oid;
        to->vob_oid = from.vob_oid;
        to->target_count = from.target_count;
        to->sync_type = from.sync_type;
        to->aux_int = from.aux_int;
    }

    template <typename From, typename To>
    static void copy_middle(const From &from, To *to) {
        to->packet_seq = from.packet_seq;
        to->aux_uint1 = from.aux_uint1;
        to->aux_oid1 = from.aux_oid1;
        to->log_pkt_uuid = from.log_pkt_uuid;
        to->aux_oid2 = from.aux_oid2;
        to->aux_enum1 = from.aux_enum1;
        to->aux_uint2 = from.aux_uint2;
        to->aux_uint3 = from.aux_uint3;
        to->aux_enum2 = from.aux_enum2;
    }

    template <typename T>
    static void move_pointer(T **from, T **to) {
        *to = *from;
        *from = nullptr;
    }

    template <typename To, typename Convert>
    static tbs_status_t copy_rows(const fkinfo_hv_pkt_header_t &from, To *to, Convert convert) {
        using Row = std::remove_pointer_t<decltype(to->epoch_rows)>;
        // The row count is checked against FKINFO_COUNT_MAX, and a missing array is caught, before
        // anything is allocated. These failures return TBS_ST_FAILED, which
        // fkinfo_hv_pkt_write_header reports as an encode failure. With 0 rows the array stays
        // null and the call succeeds.
        to->epoch_row_count = from.epoch_row_count;
        if (from.epoch_row_count < 0 || from.epoch_row_count > FKINFO_COUNT_MAX ||
            (from.epoch_row_count > 0 && from.epoch_rows == nullptr)) {
            return TBS_ST_FAILED;
        }
        to->epoch_rows = allocate_array<Row>(from.epoch_row_count);
        if (from.epoch_row_count > 0 && to->epoch_rows == nullptr) {
            return TBS_ST_NO_MEMORY;
        }
        for (int i = 0; i < from.epoch_row_count; ++i) {
            convert(from.epoch_rows[i], &to->epoch_rows[i]);
        }
        return TBS_ST_OK;
    }

    // Layouts 2 and 0 into layout 4, with the values those layouts lack.
    template <typename From, typename Convert>
    static tbs_status_t take_older(From *from, fkinfo_hv_pkt_header_t *to, Convert convert) {
        // Rows are converted into a fresh layout-4 array, leaving the decoded rows to the
        // destructor. Because the array is zero-filled, epoch2, and for layout 0 also aux_int64,
        // read 0.
        fkinfo_hv_pkt_epoch_row_t *rows = allocate_array<fkinfo_hv_pkt_epoch_row_t>(from->epoch_row_count);
        if (from->epoch_row_count > 0 && rows == nullptr) {
            return TBS_ST_NO_MEMORY;
        }
        char *aux_string = nullptr;
        // Layout 2 carries aux_string and hands it over. Layout 0 has none, so a duplicated empty
        // string is stored and the caller always gets a non-null string to free.
        if constexpr (requires { from->aux_string; }) {
            aux_string = from->aux_string;
            from->aux_string = nullptr;
        } else {
            aux_string = stg_strdup("");
            if (aux_string == nullptr) {
                stg_free(rows);
                return TBS_ST_NO_MEMORY;
            }
        }
        copy_leading(*from, to);
        // These are middle fields the older layouts lack. These three are set to 1; the rest stay
        // 0 from the clearing in take.
        to->packet_seq = 1;
        to->aux_uint1 = 1;
        to->aux_enum1 = 1;
        for (int i = 0; i < from->epoch_row_count; ++i) {
            convert(from->epoch_rows[i], &rows[i]);
        }
        to->epoch_row_count = from->epoch_row_count;
        to->epoch_rows = rows;
        to->aux_string = aux_string;
        // Targets move rather than copy, and the decoded pointer is nulled.
        move_pointer(&from->targets, &to->targets);
        return TBS_ST_OK;
    }

    int type_;
    // True once borrow runs. It switches the destructor from full XDR freeing to freeing only the
    // copied rows.
    bool borrowed_ = false;
    // Only the member matching type_ is ever filled.
    fkinfo_hv_pkt_header_t header_4_{};
    fkinfo_hv_pkt_header_3_t header_3_{};
    fkinfo_hv_pkt_header_2_t header_2_{};
    fkinfo_hv_pkt_header_0_t header_0_{};
};

// A memory encode stream of FKINFO_HV_PKT_HEADER_MAX bytes holding the encoded magic, major
// version and record, over which the checksum is taken.
class Image {
public:
    // Both allocations may fail independently. created() reports whether the memory stream could
    // be attached, and the destructor releases whichever part exists.
    Image() : bytes_(static_cast<char *>(stg_malloc(FKINFO_HV_PKT_HEADER_MAX))), stream_(ks_xdr_new()) {
        if (bytes_ != nullptr && stream_ != nullptr) {
            ks_xdrmem_create(stream_, bytes_, FKINFO_HV_PKT_HEADER_MAX, KS_XDR_ENCODE);
        }
    }
    Image(const Image &) = delete;
    Image &operator=(const Image &) = delete;
    ~Image() {
        if (stream_ != nullptr) {
            ks_xdr_destroy(stream_);
            ks_xdr_delete(stream_);
        }
        stg_free(bytes_);
    }

    bool created() const { return bytes_ != nullptr && stream_ != nullptr; }

    // Encodes the three items; names the failing one in *item.
    bool encode(int major, Layout *layout, const char **item) {
        // Encodes the same three items in the same order as the stream write in
        // fkinfo_hv_pkt_write_header, so the checksum covers exactly the bytes that precede the
        // crc there. A header larger than FKINFO_HV_PKT_HEADER_MAX fails here.
        unsigned long magic = FKINFO_HV_PKT_MAGIC;
        if (!ks_xdr_u_long(stream_, &magic)) {
            *item = "magic";
            return false;
        }
        if (!xdr_int(stream_, &major)) {
            *item = "major version";
            return false;
        }
        if (!layout->encode_or_decode(stream_)) {
            *item = "sync header";
            return false;
        }
        return true;
    }

    // Computes a CRC, starting from 0, over the bytes encoded so far, with the length read from
    // the stream position.
    uint32_t checksum() {
        uint32_t crc = 0;
        fileutl_crc_buffer(&crc, bytes_, ks_xdr_getpos(stream_));
        return crc;
    }

private:
    char *bytes_;
    XDR *stream_;
};

}  // namespace

extern "C" {

// Exported so other code can resolve this file's message numbers.
const imsg_msg_table_t *_fkinfo_hv_pkt_fkinfo_msg_table_adr(void) { return &kCatalog; }

tbs_status_t fkinfo_map_flevel_to_protocol_versions(int feature_level, int *major, int *minor) {
    if (major == nullptr || minor == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    *minor = 0;
    if (feature_level < 0 || feature_level > 9) {
        tbs_log_int_error(kTag, &kCatalog, FKINFO_HV_PKT_MSG_NO_VERSION_FOR_FLEVEL, __FILE__, __LINE__, 0,
                          feature_level);
        return TBS_ST_INVALID_ARG;
    }
    // Level 0 gives 0.1 and level 1 gives 1.2. Levels 2 to 9 give major level+1 with minor 0. For
    // example, level 5 gives 6.0, which fkinfo_hv_pkt_major_version_to_header_type maps to layout
    // 3.
    switch (feature_level) {
    case 0:
        *major = 0;
        *minor = 1;
        break;
    case 1:
        *major = 1;
        *minor = 2;
        break;
    default:
        *major = feature_level + 1;
        break;
    }
    return TBS_ST_OK;
}

tbs_status_t fkinfo_hv_pkt_major_version_to_header_type(int major, int quiet, int *type) {
    if (type == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    // Any major above this build's version is unknown. quiet suppresses only the message.
    if (major > FKINFO_HV_PKT_MAJOR_VERSION) {
        print_unless_quiet(quiet != 0, IMSG_ERROR, FKINFO_HV_PKT_MSG_UNKNOWN_VERSION, major);
        return TBS_ST_FAILED;
    }
    // A negative major is logged through tbs_log_int_error with a literal text rather than a
    // catalog entry.
    if (major < 0) {
        if (quiet == 0) {
            tbs_log_int_error(kTag, &kCatalog, IMSG_LITERAL, __FILE__, __LINE__, 0,
                              "No sync packet header version number is specified for sync packet major "
                              "version number %d\n",
                              major);
        }
        return TBS_ST_FAILED;
    }
    // Worked mapping: 0 goes to layout 0, 1 to 5 to layout 2, 6 and 7 to layout 3, and 8 up to
    // FKINFO_HV_PKT_MAJOR_VERSION to layout 4.
    if (major == 0) {
        *type = FKINFO_HV_PKT_HEADER_TYPE_0;
    } else if (major <= 5) {
        *type = FKINFO_HV_PKT_HEADER_TYPE_2;
    } else if (major <= 7) {
        *type = FKINFO_HV_PKT_HEADER_TYPE_3;
    } else {
        *type = FKINFO_HV_PKT_HEADER_TYPE_4;
    }
    return TBS_ST_OK;
}

tbs_status_t fkinfo_hv_pkt_write_header(const fkinfo_hv_pkt_header_t *header, int major, XDR *stream,
                                        u_int *length) {
    // The stream must already be in encode mode; the caller owns it and sets its position.
    if (header == nullptr || stream == nullptr || length == nullptr || ks_xdr_getop(stream) != KS_XDR_ENCODE) {
        return TBS_ST_INVALID_ARG;
    }
    int type = 0;
    // Called with quiet off, so an unusable major always prints.
    tbs_status_t status = fkinfo_hv_pkt_major_version_to_header_type(major, 0, &type);
    if (status != TBS_ST_OK) {
        return status;
    }
    *length = 0;
    // The start position is kept so *length counts only this header's bytes. For example, starting
    // at 40 and ending at 200 gives 160.
    const u_int start = ks_xdr_getpos(stream);

    Layout layout(type);
    // Only TBS_ST_FAILED, a bad row count, is printed here; a memory failure returns without a
    // message.
    status = layout.borrow(*header);
    if (status == TBS_ST_FAILED) {
        imsg_print(IMSG_ERROR, &kCatalog, FKINFO_HV_PKT_MSG_ENCODE_FAILED, "sync header");
    }
    if (status != TBS_ST_OK) {
        return status;
    }
    // The header is first encoded in memory: that checks its size and gives the checksum.
    Image image;
    if (!image.created()) {
        imsg_print(IMSG_ERROR, &kCatalog, FKINFO_HV_PKT_MSG_ENCODE_FAILED, "buffer creation");
        return TBS_ST_NO_MEMORY;
    }
    const char *item = nullptr;
    if (!image.encode(major, &layout, &item)) {
        imsg_print(IMSG_ERROR, &kCatalog, FKINFO_HV_PKT_MSG_ENCODE_FAILED, item);
        return TBS_ST_FAILED;
    }
    unsigned long checksum = image.checksum();

    // The real write repeats the in-memory encoding item for item and then appends the checksum. A
    // failure partway leaves partial output on the stream and *length at 0.
    unsigned long magic = FKINFO_HV_PKT_MAGIC;
    item = nullptr;
    if (!ks_xdr_u_long(stream, &magic)) {
        item = "magic";
    } else if (!xdr_int(stream, &major)) {
        item = "major version";
    } else if (!layout.encode_or_decode(stream)) {
        item = "sync header";
    } else if (major != 0 && !ks_xdr_u_long(stream, &checksum)) {
        item = "header crc";
    }
    if (item != nullptr) {
        imsg_print(IMSG_ERROR, &kCatalog, FKINFO_HV_PKT_MSG_ENCODE_FAILED, item);
        return TBS_ST_FAILED;
    }
    *length = ks_xdr_getpos(stream) - start;
    return TBS_ST_OK;
}

tbs_status_t fkinfo_hv_pkt_read_header(FILE *file, XDR *stream, int quiet, int *major,
                                       fkinfo_hv_pkt_header_t *header) {
    if (file == nullptr || stream == nullptr || major == nullptr || header == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    const bool silent = quiet != 0;
    *major = 0;
    std::memset(header, 0, sizeof *header);
    // The caller's stream is attached to the file for decoding here, so reading begins at the
    // file's current position.
    ks_xdrstdio_create(stream, file, KS_XDR_DECODE);

    unsigned long magic = 0;
    if (!ks_xdr_u_long(stream, &magic)) {
        print_unless_quiet(silent, IMSG_ERROR, FKINFO_HV_PKT_MSG_DECODE_FAILED, "magic");
        return TBS_ST_FAILED;
    }
    // The magic is checked before the version, so an unrelated file fails with the bad-magic
    // message.
    if (magic != FKINFO_HV_PKT_MAGIC) {
        print_unless_quiet(silent, IMSG_ERROR, FKINFO_HV_PKT_MSG_BAD_MAGIC);
        return TBS_ST_FAILED;
    }
    int version = 0;
    if (!xdr_int(stream, &version)) {
        print_unless_quiet(silent, IMSG_ERROR, FKINFO_HV_PKT_MSG_DECODE_FAILED, "major version");
        return TBS_ST_FAILED;
    }
    *major = version;
    int type = 0;
    tbs_status_t status = fkinfo_hv_pkt_major_version_to_header_type(version, quiet, &type);
    if (status != TBS_ST_OK) {
        return status;
    }

    // The decoded data belongs to decoded until take. Every failure below releases it through the
    // destructor and leaves *header zeroed.
    Layout decoded(type);
    if (!decoded.encode_or_decode(stream)) {
        print_unless_quiet(silent, IMSG_ERROR, FKINFO_HV_PKT_MSG_DECODE_FAILED, decoded.decode_item());
        return TBS_ST_FAILED;
    }
    unsigned long stored = 0;
    // The stored checksum is read right after the record, matching the write order. Version 0 has
    // none.
    if (version != 0 && !ks_xdr_u_long(stream, &stored)) {
        print_unless_quiet(silent, IMSG_ERROR, FKINFO_HV_PKT_MSG_DECODE_FAILED, "header checksum");
        return TBS_ST_FAILED;
    }

    // Encoding the header again bounds its size for every version and gives the checksum.
    Image image;
    if (!image.created()) {
        print_unless_quiet(silent, IMSG_ERROR, FKINFO_HV_PKT_MSG_ENCODE_FAILED, "buffer creation");
        return TBS_ST_NO_MEMORY;
    }
    const char *item = nullptr;
    // The checksum is taken over the re-encoded record, not the bytes read, so it matches only
    // when encoding reproduces those bytes.
    if (!image.encode(version, &decoded, &item)) {
        print_unless_quiet(silent, IMSG_ERROR, FKINFO_HV_PKT_MSG_ENCODE_FAILED,
                           std::strcmp(item, "sync header") == 0 ? "sync header for checking" : item);
        return TBS_ST_FAILED;
    }
    // Version 0 has no stored checksum, so it is accepted without one.
    if (version != 0) {
        const unsigned long computed = image.checksum();
        if (computed != stored) {
            print_unless_quiet(silent, IMSG_ERROR, FKINFO_HV_PKT_MSG_BAD_CHECKSUM, computed, stored);
            return TBS_ST_FAILED;
        }
    }

    // Conversion to layout 4 happens only after the checksum passes.
    status = decoded.take(header);
    if (status != TBS_ST_OK) {
        return status;
    }
    // Only the current major warns about a differing minor; older majors are accepted silently.
    // The warning does not change the status.
    if (version == FKINFO_HV_PKT_MAJOR_VERSION && header->minor_version != FKINFO_HV_PKT_MINOR_VERSION) {
        print_unless_quiet(silent, IMSG_WARNING, FKINFO_HV_PKT_MSG_VERSION_MISMATCH, FKINFO_HV_PKT_MAJOR_VERSION,
                           FKINFO_HV_PKT_MINOR_VERSION, version, header->minor_version);
    }
    return TBS_ST_OK;
}

tbs_status_t fkinfo_hv_pkt_read_import_header_no_xdr(FILE *file, int quiet, int *major,
                                                     fkinfo_hv_pkt_header_t *header) {
    // A private stream is created and destroyed here, so the caller needs no XDR stream.
    XDR *stream = ks_xdr_new();
    if (stream == nullptr) {
        if (header != nullptr) {
            std::memset(header, 0, sizeof *header);
        }
        return TBS_ST_NO_MEMORY;
    }
    const tbs_status_t status = fkinfo_hv_pkt_read_header(file, stream, quiet, major, header);
    ks_xdr_destroy(stream);
    ks_xdr_delete(stream);
    // The file is rewound to its start after success and failure alike, so the caller reads the
    // packet again from its first byte.
    if (file != nullptr) {
        std::fseek(file, 0, SEEK_SET);
    }
    return status;
}

// The file is not used; this only frees what the read filled in.
tbs_status_t fkinfo_hv_pkt_finish_import_header_no_xdr(FILE *, fkinfo_hv_pkt_header_t *header) {
    fkinfo_free_hv_pkt_hdr(header);
    return TBS_ST_OK;
}

void fkinfo_free_hv_pkt_hdr(fkinfo_hv_pkt_header_t *header) {
    if (header == nullptr) {
        return;
    }
    // Frees what take hands to a caller: the string, the row array, each target name up to
    // target_count, then the target array. Afterwards all pointers and counts are zero.
    stg_free(header->aux_string);
    stg_free(header->epoch_rows);
    if (header->targets != nullptr) {
        for (int i = 0; i < header->target_count; ++i) {
            stg_free(header->targets[i].replica_name);
        }
        stg_free(header->targets);
    }
    std::memset(header, 0, sizeof *header);
}

size_t fkinfo_hv_pkt_fwrite(const void *data, size_t size, size_t count, FILE *file) {
    return std::fwrite(data, size, count, file);
}

size_t fkinfo_hv_pkt_fread(void *buffer, size_t size, size_t count, FILE *file) {
    return std::fread(buffer, size, count, file);
}

// Seeks relative to the current position and returns the distance actually moved, found from ftell
// before and after. For example, at 100 with offset 20 it returns 20. Any ftell or fseek failure
// gives -1.
long fkinfo_hv_pkt_fseek(long offset, FILE *file) {
    const long before = std::ftell(file);
    if (before < 0 || std::fseek(file, offset, SEEK_CUR) != 0) {
        return -1;
    }
    const long after = std::ftell(file);
    return after < 0 ? -1 : after - before;
}

// Sync types other than update and replica creation become FKINFO_FILE_TYPE_OTHER.
fkinfo_file_type_t fkinfo_hv_pkt_sync_type_to_file_type(int sync_type) {
    switch (sync_type) {
    case FKINFO_HV_PKT_SYNC_UPDATE:
        return FKINFO_FILE_TYPE_UPDATE;
    case FKINFO_HV_PKT_SYNC_REPLICA_CREATION:
        return FKINFO_FILE_TYPE_REPLICA_CREATION;
    default:
        return FKINFO_FILE_TYPE_OTHER;
    }
}

// This is not a full inverse: FKINFO_FILE_TYPE_OTHER and any unknown type map to 0.
int fkinfo_hv_pkt_file_type_to_sync_type(fkinfo_file_type_t file_type) {
    switch (file_type) {
    case FKINFO_FILE_TYPE_REPLICA_CREATION:
        return FKINFO_HV_PKT_SYNC_REPLICA_CREATION;
    case FKINFO_FILE_TYPE_UPDATE:
        return FKINFO_HV_PKT_SYNC_UPDATE;
    default:
        return 0;
    }
}

}  // extern "C"
