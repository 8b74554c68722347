// Attribute values: text forms, copies, comparison, ranges and enumerations.
#include "vobstorlib/val.h"
#include "../db_failure.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "kssvclib/date.h"
#include "kssvclib/strutl.h"
#include "dbwirelib/db_procs.h"
#include "ob_internal.h"
#include "vobstorlib/map_db.h"

namespace {

// Converts attribute values between text, the in-memory vob_value_t union and the database
// attribute form, and also copies, frees, compares and validates them against ranges and
// enumerations. Errors a user can cause are printed from the kCatalog message table, while bad
// arguments and impossible states go through VAL_INT_ERROR. Conversions build into a local value
// and write the caller's value only on success. Equality, the quick check, and the range and
// enumeration checks all reduce to val_cmp_value or to the opaque byte compare in val_eq_value.
constexpr const char *kTag = "vob/val";
constexpr const char *kSource = "lib/vob/val";

// __VA_OPT__ drops the comma when only the message index is given, as in
// VAL_INT_ERROR(TBS_MSG_TOO_LONG).
#define VAL_INT_ERROR(index, ...) OB_INT_ERROR(kTag, kSource, (index)__VA_OPT__(, ) __VA_ARGS__)

// Entries 0 to 5 double as the vtype names. val_vtype_to_str uses a vtype directly as a message
// index, and val_str_to_vtype matches words against kTexts[vtype], so the order of these entries
// must follow the vob_vtype_t values.
constexpr const char *kTexts[VAL_MSG_COUNT] = {
    /*  0 */ "**null value type**",
    /*  1 */ "integer",
    /*  2 */ "real",
    /*  3 */ "time",
    /*  4 */ "string",
    /*  5 */ "opaque",
    /*  6 */ "**unknown vtype value (%ld)**",
    /*  7 */ "Unrecognized value type: \"%s\".\n",
    /*  8 */ "Invalid integer value: \"%s\".\n",
    /*  9 */ "Invalid real value: \"%s\".\n",
    /* 10 */ "Invalid time value: \"%s\".\n",
    /* 11 */ "Invalid string value: \"%s\".\n",
    /* 12 */ "Invalid opaque value: \"%s\".\n",
    /* 13 */ "Can't get buffer of size %d \n",
    /* 14 */ "Can't compare opaque values.\n",
    /* 15 */ "Value \"%s\" is not in range (%s).\n",
    /* 16 */ "Value \"%s\" is not a legal enumerated value.\n",
    /* 17 */ "Value types differ: \"%s\" and \"%s\".\n",
    /* 18 */ "Missing value.\n",
    /* 19 */ "Invalid range: no bound given.\n",
    /* 20 */ "Value of attribute \"%s\" is not valid.\n",
    /* 21 */ "Trouble transferring value of %d bytes.\n",
};
// Each message's number is its index plus one.
constexpr unsigned short kNumbers[VAL_MSG_COUNT] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                                     12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22};
constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vob/val", 36, VAL_MSG_COUNT, kTexts, kNumbers};

// Assumes the vtypes from integer to opaque are contiguous.
bool known_vtype(vob_vtype_t vtype) { return vtype >= VOB_VTYPE_INTEGER && vtype <= VOB_VTYPE_OPAQUE; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Only heap blocks are freed; a block from any other area is left as it is.
void release(stg_area_t area, void *block) {
    if (area == STG_AREA_HEAP) stg_free(block);
}

// Parses hex pairs into bytes allocated in area, skipping newlines that fall where a pair would
// start. For example "0aFF" yields the bytes 0x0a and 0xff. Empty text, a non-hex character or an
// odd count of digits fails; the message shows the offending tail of the text, and the buffer is
// released.
tbs_status_t opaque_from_text(const char *text, stg_area_t area, vob_value_t *value) {
    const std::size_t length = std::strlen(text);
    if (length == 0) {
        imsg_print(IMSG_ERROR, &kCatalog, VAL_MSG_BAD_OPAQUE, text);
        return TBS_ST_FAILED;
    }
    // Half the length rounded up is the most bytes the text can hold, so 5 characters reserve 3
    // bytes. Skipped newlines only leave part of that space unused.
    auto *bytes = static_cast<unsigned char *>(stg_alloc(area, (length + 1) / 2));
    if (bytes == nullptr) {
        imsg_print(IMSG_ERROR, &kCatalog, VAL_MSG_NO_BUFFER, static_cast<int>(length / 2));
        return TBS_ST_FAILED;
    }
    u_int count = 0;
    for (std::size_t i = 0; i < length;) {
        if (text[i] == '\n') {
            ++i;
            continue;
        }
        const int high = hex_value(text[i]);
        // A newline between the two digits of a pair is not skipped and fails the parse.
        const int low = i + 1 < length ? hex_value(text[i + 1]) : -1;
        if (high < 0 || low < 0) {
            // An odd final character is shown itself, not the empty text after it.
            const bool first_bad = high < 0 || i + 1 >= length;
            imsg_print(IMSG_ERROR, &kCatalog, VAL_MSG_BAD_OPAQUE, text + (first_bad ? i : i + 1));
            release(area, bytes);
            return TBS_ST_FAILED;
        }
        bytes[count++] = static_cast<unsigned char>(high * 16 + low);
        i += 2;
    }
    value->value.opaque.bytes = reinterpret_cast<char *>(bytes);
    value->value.opaque.length = count;
    return TBS_ST_OK;
}

// Uses only operator<, so a NaN against any real comes out as 0. That is why val_cmp_value handles
// NaN itself.
template <class T>
int sign_of(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Both present and of one type; else an internal error.
bool comparable(const vob_value_t *a, const vob_value_t *b, const char *routine) {
    if (a == nullptr || b == nullptr || a->vtype != b->vtype) {
        VAL_INT_ERROR(TBS_MSG_INVALID_ARG, routine);
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

const imsg_msg_table_t *_val_vob_msg_table_adr(void) { return &kCatalog; }

// A vtype of 0, or any vtype up to opaque, prints its catalog name; a larger value prints the
// unknown-vtype message with its number. Returns buffer, or null when buffer is null or too small
// for the text.
char *val_vtype_to_str(vob_vtype_t vtype, size_t size, char *buffer) {
    char word[256];
    if (vtype <= VOB_VTYPE_OPAQUE) {
        imsg_snprintf(word, sizeof word, &kCatalog, static_cast<int>(vtype));
    } else {
        imsg_snprintf(word, sizeof word, &kCatalog, VAL_MSG_VTYPE_UNKNOWN, static_cast<long>(vtype));
    }
    if (buffer == nullptr || strutl_cpy_buf(size, buffer, word) != 0) {
        VAL_INT_ERROR(TBS_MSG_TOO_LONG);
        return nullptr;
    }
    return buffer;
}

tbs_status_t val_str_to_vtype(const char *word, vob_vtype_t *vtype) {
    if (vtype == nullptr) {
        VAL_INT_ERROR(TBS_MSG_INVALID_ARG, "val_str_to_vtype");
        return TBS_ST_INVALID_ARG;
    }
    // A missing word means the string type.
    if (word == nullptr) {
        *vtype = VOB_VTYPE_STRING;
        return TBS_ST_OK;
    }
    // Matching is exact and case-sensitive: "real" gives VOB_VTYPE_REAL, but "Real" fails.
    for (vob_vtype_t candidate = VOB_VTYPE_INTEGER; candidate <= VOB_VTYPE_OPAQUE; ++candidate) {
        if (std::strcmp(word, kTexts[candidate]) == 0) {
            *vtype = candidate;
            return TBS_ST_OK;
        }
    }
    imsg_print(IMSG_ERROR, &kCatalog, VAL_MSG_UNKNOWN_VTYPE_WORD, word);
    return TBS_ST_FAILED;
}

// Parses text as the given vtype into a local value and copies it to *value only on success, so
// the caller's value is untouched on failure. area is used only for opaque bytes.
tbs_status_t val_str_to_value(vob_vtype_t vtype, const char *text, stg_area_t area, vob_value_t *value) {
    if (text == nullptr || value == nullptr) {
        VAL_INT_ERROR(TBS_MSG_INVALID_ARG, "val_str_to_value");
        return TBS_ST_FAILED;
    }
    vob_value_t result{};
    result.vtype = vtype;
    switch (vtype) {
    case VOB_VTYPE_INTEGER: {
        long number = 0;
        // The bound check rejects numbers that a wider long can hold but int32 cannot, such as
        // 4294967296.
        if (strutl_strtol(text, 0, &number) != 0 || number < INT32_MIN || number > INT32_MAX) {
            imsg_print(IMSG_ERROR, &kCatalog, VAL_MSG_BAD_INTEGER, text);
            return TBS_ST_FAILED;
        }
        result.value.integer = static_cast<int32_t>(number);
        break;
    }
    case VOB_VTYPE_REAL:
        if (strutl_strtod(text, 0, &result.value.real) != 0) {
            imsg_print(IMSG_ERROR, &kCatalog, VAL_MSG_BAD_REAL, text);
            return TBS_ST_FAILED;
        }
        break;
    case VOB_VTYPE_TIME: {
        int64_t seconds = 0;
        if (date_str_to_time(text, &seconds) != 0) {
            imsg_print(IMSG_ERROR, &kCatalog, VAL_MSG_BAD_TIME, text);
            return TBS_ST_FAILED;
        }
        result.value.time.tv_sec = static_cast<time_t>(seconds);
        // Times parsed from text carry whole seconds only.
        result.value.time.tv_usec = 0;
        break;
    }
    case VOB_VTYPE_STRING:
        if (strutl_cstr_to_str(text, 1, &result.value.string) != 0) {
            imsg_print(IMSG_ERROR, &kCatalog, VAL_MSG_BAD_STRING, text);
            return TBS_ST_FAILED;
        }
        break;
    case VOB_VTYPE_OPAQUE:
        if (opaque_from_text(text, area, &result) != 0) return TBS_ST_FAILED;
        break;
    default:
        VAL_INT_ERROR(TBS_MSG_INTERNAL);
        return TBS_ST_FAILED;
    }
    *value = result;
    return TBS_ST_OK;
}

// Formats the value into a std::string, then duplicates it into area, and the caller owns *text.
// Opaque bytes print as lowercase hex pairs, the form opaque_from_text reads back. Reals use %g
// with six significant digits, so 3.14159265 prints as 3.14159 and does not round-trip exactly.
tbs_status_t val_value_to_str(const vob_value_t *value, int quote, stg_area_t area, char **text) {
    if (value == nullptr || text == nullptr) {
        VAL_INT_ERROR(TBS_MSG_INVALID_ARG, "val_value_to_str");
        return TBS_ST_FAILED;
    }
    std::string out;
    char buffer[64];
    switch (value->vtype) {
    case VOB_VTYPE_INTEGER:
        std::snprintf(buffer, sizeof buffer, "%ld", static_cast<long>(value->value.integer));
        out = buffer;
        break;
    case VOB_VTYPE_REAL:
        std::snprintf(buffer, sizeof buffer, "%g", value->value.real);
        out = buffer;
        break;
    case VOB_VTYPE_TIME:
        // Seconds are read as an unsigned 32-bit count, the same way val_cmp_value compares them.
        out = date_fmt_token_date_time(static_cast<int64_t>(static_cast<uint32_t>(value->value.time.tv_sec)), buffer);
        break;
    case VOB_VTYPE_STRING: {
        const char *string = value->value.string != nullptr ? value->value.string : "";
        // quote only wraps the text in double quotes; quotes inside it are not escaped. A null
        // string prints as empty.
        out = quote ? "\"" + std::string(string) + "\"" : std::string(string);
        break;
    }
    case VOB_VTYPE_OPAQUE:
        for (u_int i = 0; i < value->value.opaque.length; ++i) {
            std::snprintf(buffer, sizeof buffer, "%02x", static_cast<unsigned char>(value->value.opaque.bytes[i]));
            out += buffer;
        }
        break;
    default:
        VAL_INT_ERROR(TBS_MSG_INTERNAL);
        return TBS_ST_FAILED;
    }
    char *copy = stg_area_strdup(area, out.c_str());
    if (copy == nullptr) {
        VAL_INT_ERROR(TBS_MSG_NO_MEMORY);
        return TBS_ST_FAILED;
    }
    *text = copy;
    return TBS_ST_OK;
}

// Starts from a member-wise copy, then gives string and opaque values their own storage in area,
// so the copy shares no data with the source. A null string stays null. *copy is written only
// after every allocation has succeeded.
tbs_status_t val_copy_value(const vob_value_t *source, stg_area_t area, vob_value_t *copy) {
    ob_trace_called(kTag, "val_copy_value");
    if (source == nullptr || copy == nullptr || !known_vtype(source->vtype)) {
        VAL_INT_ERROR(TBS_MSG_INVALID_ARG, "val_copy_value");
        return TBS_ST_FAILED;
    }
    vob_value_t result = *source;
    if (source->vtype == VOB_VTYPE_STRING && source->value.string != nullptr) {
        result.value.string = stg_area_strdup(area, source->value.string);
        if (result.value.string == nullptr) {
            VAL_INT_ERROR(TBS_MSG_NO_MEMORY);
            return TBS_ST_FAILED;
        }
    } else if (source->vtype == VOB_VTYPE_OPAQUE) {
        const u_int length = source->value.opaque.length;
        result.value.opaque.bytes = static_cast<char *>(stg_alloc(area, length));
        if (result.value.opaque.bytes == nullptr) {
            VAL_INT_ERROR(TBS_MSG_NO_MEMORY);
            return TBS_ST_FAILED;
        }
        if (length > 0) std::memcpy(result.value.opaque.bytes, source->value.opaque.bytes, length);
    }
    *copy = result;
    return TBS_ST_OK;
}

// Frees string and opaque storage with stg_free whatever area it came from, then clears the
// pointer. Scalar values need nothing.
tbs_status_t val_free_value(vob_value_t *value) {
    ob_trace_called(kTag, "val_free_value");
    if (value == nullptr) {
        VAL_INT_ERROR(TBS_MSG_INVALID_ARG, "val_free_value");
        return TBS_ST_FAILED;
    }
    switch (value->vtype) {
    case VOB_VTYPE_INTEGER:
    case VOB_VTYPE_REAL:
    case VOB_VTYPE_TIME:
        return TBS_ST_OK;
    case VOB_VTYPE_STRING:
        stg_free(value->value.string);
        value->value.string = nullptr;
        return TBS_ST_OK;
    case VOB_VTYPE_OPAQUE:
        stg_free(value->value.opaque.bytes);
        value->value.opaque.bytes = nullptr;
        return TBS_ST_OK;
    default:
        VAL_INT_ERROR(TBS_MSG_INTERNAL);
        return TBS_ST_FAILED;
    }
}

// Writes -1, 0 or 1 for a against b, and both must share a vtype. Times compare by unsigned 32-bit
// seconds and ignore microseconds. A NaN real sorts after every number and equals another NaN: a
// NaN against 2.0 gives 1 - 0 = 1. Strings use strcoll, so their order follows the current locale,
// and a null string is read as empty. Opaque values cannot be ordered.
tbs_status_t val_cmp_value(const vob_value_t *a, const vob_value_t *b, int *order) {
    ob_trace_called(kTag, "val_cmp_value");
    if (!comparable(a, b, "val_cmp_value") || order == nullptr) return TBS_ST_FAILED;
    switch (a->vtype) {
    case VOB_VTYPE_INTEGER:
        *order = sign_of(a->value.integer, b->value.integer);
        return TBS_ST_OK;
    case VOB_VTYPE_TIME:
        *order = sign_of(static_cast<uint32_t>(a->value.time.tv_sec), static_cast<uint32_t>(b->value.time.tv_sec));
        return TBS_ST_OK;
    case VOB_VTYPE_REAL: {
        const bool a_nan = std::isnan(a->value.real);
        const bool b_nan = std::isnan(b->value.real);
        *order = a_nan || b_nan ? static_cast<int>(a_nan) - static_cast<int>(b_nan) : sign_of(a->value.real, b->value.real);
        return TBS_ST_OK;
    }
    case VOB_VTYPE_STRING: {
        // Reduced to its sign: callers are promised -1, 0 or 1.
        const int raw = std::strcoll(a->value.string != nullptr ? a->value.string : "",
                                     b->value.string != nullptr ? b->value.string : "");
        *order = sign_of(raw, 0);
        return TBS_ST_OK;
    }
    case VOB_VTYPE_OPAQUE:
        imsg_print(IMSG_ERROR, &kCatalog, VAL_MSG_CANT_COMPARE_OPAQUE);
        return TBS_ST_FAILED;
    default:
        VAL_INT_ERROR(TBS_MSG_INTERNAL);
        return TBS_ST_FAILED;
    }
}

// Opaque values are equal when their lengths match and, for a nonzero length, their bytes match,
// so two empty values compare equal without reading either pointer. Any other known vtype is equal
// when val_cmp_value gives 0, so times that differ only in microseconds, or two NaNs, count as
// equal.
tbs_status_t val_eq_value(const vob_value_t *a, const vob_value_t *b, int *equal) {
    ob_trace_called(kTag, "val_eq_value");
    if (!comparable(a, b, "val_eq_value") || equal == nullptr) return TBS_ST_FAILED;
    if (a->vtype == VOB_VTYPE_OPAQUE) {
        const u_int length = a->value.opaque.length;
        *equal = length == b->value.opaque.length &&
                 (length == 0 || std::memcmp(a->value.opaque.bytes, b->value.opaque.bytes, length) == 0);
        return TBS_ST_OK;
    }
    if (!known_vtype(a->vtype)) {
        VAL_INT_ERROR(TBS_MSG_INTERNAL);
        return TBS_ST_FAILED;
    }
    int order = 0;
    const tbs_status_t status = val_cmp_value(a, b, &order);
    if (status != TBS_ST_OK) return status;
    *equal = order == 0;
    return TBS_ST_OK;
}

int val_quickcmp_value(const vob_value_t *a, const vob_value_t *b) {
    // Two null values count as equal; a single null counts as unequal.
    if (a == nullptr || b == nullptr) return a == b ? 1 : 0;
    // Differing vtypes return 0 here, before comparable would report them as an internal error.
    // Any failed comparison also counts as unequal.
    if (a->vtype != b->vtype) return 0;
    int equal = 0;
    return val_eq_value(a, b, &equal) == TBS_ST_OK && equal ? 1 : 0;
}

// Writes a bound description such as "> 1 and <= 10" for a strict low of 1 and an inclusive high
// of 10, with string bounds shown quoted. Either bound may be missing, but not both. A null or too
// small buffer gives TBS_ST_NAME_TOO_LONG.
tbs_status_t val_range_to_str(const vob_value_t *low, int low_strict, const vob_value_t *high, int high_strict,
                              size_t size, char *buffer) {
    if (low == nullptr && high == nullptr) {
        VAL_INT_ERROR(TBS_MSG_INVALID_ARG, "val_range_to_str");
        return TBS_ST_FAILED;
    }
    std::string range;
    for (int side = 0; side < 2; ++side) {
        const vob_value_t *bound = side == 0 ? low : high;
        if (bound == nullptr) continue;
        char *text = nullptr;
        const tbs_status_t status = val_value_to_str(bound, 1, STG_AREA_HEAP, &text);
        if (status != TBS_ST_OK) return status;
        if (side == 1 && low != nullptr) range += " and ";
        const bool strict = side == 0 ? low_strict != 0 : high_strict != 0;
        range += side == 0 ? (strict ? "> " : ">= ") : (strict ? "< " : "<= ");
        range += text;
        stg_free(text);
    }
    if (buffer == nullptr || strutl_cpy_buf(size, buffer, range.c_str()) != 0) {
        VAL_INT_ERROR(TBS_MSG_TOO_LONG);
        return TBS_ST_NAME_TOO_LONG;
    }
    return TBS_ST_OK;
}

// Each bound is compared against the value. A low bound above the value, or equal to it under a
// strict flag, puts the value outside, as with a strict low of 1 and a value of 1. The high check
// is skipped once the value is outside. A missing bound is open, so with both bounds missing every
// value passes and val_range_to_str is never reached with nothing to print. A bound of another
// vtype fails the comparison.
tbs_status_t val_check_in_range(const vob_value_t *low, int low_strict, const vob_value_t *high, int high_strict,
                                const vob_value_t *value) {
    ob_trace_called(kTag, "val_check_in_range");
    if (value == nullptr) {
        VAL_INT_ERROR(TBS_MSG_INVALID_ARG, "val_check_in_range");
        return TBS_ST_FAILED;
    }
    bool outside = false;
    int order = 0;
    if (low != nullptr) {
        const tbs_status_t status = val_cmp_value(low, value, &order);
        if (status != TBS_ST_OK) return status;
        outside = order > 0 || (order == 0 && low_strict);
    }
    if (!outside && high != nullptr) {
        const tbs_status_t status = val_cmp_value(high, value, &order);
        if (status != TBS_ST_OK) return status;
        outside = order < 0 || (order == 0 && high_strict);
    }
    if (!outside) return TBS_ST_OK;
    // A range text longer than this buffer makes the check return TBS_ST_NAME_TOO_LONG instead of
    // printing the out-of-range message.
    char range[128];
    tbs_status_t status = val_range_to_str(low, low_strict, high, high_strict, sizeof range, range);
    if (status != TBS_ST_OK) return status;
    char *text = nullptr;
    status = val_value_to_str(value, 1, STG_AREA_HEAP, &text);
    if (status != TBS_ST_OK) return status;
    imsg_print(IMSG_ERROR, &kCatalog, VAL_MSG_NOT_IN_RANGE, text, range);
    stg_free(text);
    return TBS_ST_FAILED;
}

// Scans values in order and accepts on the first equal one, so a count of 0 rejects every value. A
// comparison failure, such as a different vtype, returns at once. The rejected value is printed
// unquoted.
tbs_status_t val_check_in_enums(const vob_value_t *values, int count, const vob_value_t *value) {
    ob_trace_called(kTag, "val_check_in_enums");
    if (value == nullptr || (values == nullptr && count > 0)) {
        VAL_INT_ERROR(TBS_MSG_INVALID_ARG, "val_check_in_enums");
        return TBS_ST_FAILED;
    }
    for (int i = 0; i < count; ++i) {
        int equal = 0;
        const tbs_status_t status = val_eq_value(&values[i], value, &equal);
        if (status != TBS_ST_OK) return status;
        if (equal) return TBS_ST_OK;
    }
    char *text = nullptr;
    const tbs_status_t status = val_value_to_str(value, 0, STG_AREA_HEAP, &text);
    if (status != TBS_ST_OK) return status;
    imsg_print(IMSG_ERROR, &kCatalog, VAL_MSG_NOT_IN_ENUMS, text);
    stg_free(text);
    return TBS_ST_FAILED;
}

}  // extern "C"

// ---- the database form ----

namespace {

// The library status of a database failure; a broken connection also closes the session.
tbs_status_t db_failure(vob_vob_h_t vobh, db_status_t db_status, int line) {
    return vob_db_failure(vobh, nullptr, db_status, kTag, kSource, line);
}

}  // namespace

extern "C" {

// Scalars are copied into their dbvalue field. String and opaque bytes are handed to the database,
// which returns a handle that the caller must release with val_free_dbvalue. The dbvalue is zeroed
// first, so unused fields and the handle start at 0.
tbs_status_t val_value_to_dbvalue(vob_vob_h_t vobh, const vob_value_t *value, db_attr_value_t *dbvalue) {
    ob_trace_called(kTag, "val_value_to_dbvalue");
    if (value == nullptr || dbvalue == nullptr) {
        VAL_INT_ERROR(TBS_MSG_INVALID_ARG, "val_value_to_dbvalue");
        return TBS_ST_FAILED;
    }
    *dbvalue = db_attr_value_t{};
    switch (value->vtype) {
    case VOB_VTYPE_INTEGER: dbvalue->int_value = value->value.integer; return TBS_ST_OK;
    case VOB_VTYPE_REAL: dbvalue->real_value = value->value.real; return TBS_ST_OK;
    case VOB_VTYPE_TIME: dbvalue->time_value = value->value.time; return TBS_ST_OK;
    case VOB_VTYPE_STRING:
    case VOB_VTYPE_OPAQUE: break;
    default:
        VAL_INT_ERROR(TBS_MSG_INTERNAL);
        return TBS_ST_FAILED;
    }
    db_db_h_t dbh = nullptr;
    const tbs_status_t status = map_get_dbh(vobh, 0, 1, &dbh);
    if (status != TBS_ST_OK) return status;
    const bool string = value->vtype == VOB_VTYPE_STRING;
    const char *bytes = string ? value->value.string : value->value.opaque.bytes;
    // A null string is stored as the one-byte empty string. String lengths include the terminator,
    // so "ab" is stored as 3 bytes.
    if (string && bytes == nullptr) bytes = "";
    const std::size_t length = string ? std::strlen(bytes) + 1 : value->value.opaque.length;
    // The length must fit the int that db_attr_create_value takes.
    if (length > static_cast<std::size_t>(INT32_MAX)) {
        VAL_INT_ERROR(TBS_MSG_TOO_LONG);
        return TBS_ST_FAILED;
    }
    db_attr_value_h_t handle = 0;
    const db_status_t db_status = db_attr_create_value(dbh, bytes, static_cast<int>(length), &handle);
    if (db_status != DB_OK) return db_failure(vobh, db_status, __LINE__);
    dbvalue->value_handle = handle;
    return TBS_ST_OK;
}

// The vtype comes from the caller, since the dbvalue does not carry one. String and opaque bytes
// are read into a heap block that the returned value owns, so val_free_value can release it.
tbs_status_t val_dbvalue_to_value(vob_vob_h_t vobh, vob_vtype_t vtype, const db_attr_value_t *dbvalue,
                                  vob_value_t *value) {
    ob_trace_called(kTag, "val_dbvalue_to_value");
    if (dbvalue == nullptr || value == nullptr) {
        VAL_INT_ERROR(TBS_MSG_INVALID_ARG, "val_dbvalue_to_value");
        return TBS_ST_FAILED;
    }
    vob_value_t result{};
    result.vtype = vtype;
    switch (vtype) {
    case VOB_VTYPE_INTEGER: result.value.integer = dbvalue->int_value; break;
    case VOB_VTYPE_REAL: result.value.real = dbvalue->real_value; break;
    case VOB_VTYPE_TIME: result.value.time = dbvalue->time_value; break;
    case VOB_VTYPE_STRING:
    case VOB_VTYPE_OPAQUE: {
        db_db_h_t dbh = nullptr;
        tbs_status_t status = map_get_dbh(vobh, 0, 1, &dbh);
        if (status != TBS_ST_OK) return status;
        int size = 0;
        db_status_t db_status = db_attr_get_value_size(dbh, dbvalue->value_handle, &size);
        if (db_status != DB_OK) return db_failure(vobh, db_status, __LINE__);
        const bool string = vtype == VOB_VTYPE_STRING;
        // A stored string includes its terminator, so a size of 0 is impossible. INT32_MAX is
        // refused so that size + 1 below cannot overflow.
        if (size < 0 || size == INT32_MAX || (string && size == 0)) {
            VAL_INT_ERROR(TBS_MSG_INTERNAL);
            return TBS_ST_FAILED;
        }
        // Strings ask for one byte more than is stored. For "ab" the size is 3, so 4 bytes are
        // requested; exactly 3 must come back, and the third must be a zero.
        const int wanted = string ? size + 1 : size;
        char *bytes = static_cast<char *>(stg_malloc(static_cast<std::size_t>(wanted)));
        if (bytes == nullptr) {
            VAL_INT_ERROR(TBS_MSG_NO_MEMORY);
            return TBS_ST_FAILED;
        }
        int count = 0;
        // An empty opaque value reads nothing and leaves count at 0, which matches its size.
        db_status = wanted > 0 ? db_attr_next_bytes(dbh, dbvalue->value_handle, 0, wanted, bytes, &count) : DB_OK;
        if (db_status != DB_OK) {
            stg_free(bytes);
            return db_failure(vobh, db_status, __LINE__);
        }
        // A string must come back whole with its terminating zero; opaque bytes whole.
        if (count != size || (string && bytes[size - 1] != '\0')) {
            stg_free(bytes);
            VAL_INT_ERROR(TBS_MSG_INTERNAL);
            return TBS_ST_FAILED;
        }
        if (string) {
            result.value.string = bytes;
        } else {
            result.value.opaque.bytes = bytes;
            result.value.opaque.length = static_cast<u_int>(size);
        }
        break;
    }
    default:
        VAL_INT_ERROR(TBS_MSG_INTERNAL);
        return TBS_ST_FAILED;
    }
    *value = result;
    return TBS_ST_OK;
}

tbs_status_t val_free_dbvalue(vob_vob_h_t vobh, db_attr_value_t *dbvalue) {
    ob_trace_called(kTag, "val_free_dbvalue");
    if (dbvalue == nullptr) {
        VAL_INT_ERROR(TBS_MSG_INVALID_ARG, "val_free_dbvalue");
        return TBS_ST_FAILED;
    }
    // A zero handle means nothing is held, so scalar or already freed dbvalues return at once. The
    // handle is cleared only after a successful free.
    if (dbvalue->value_handle == 0) return TBS_ST_OK;
    db_db_h_t dbh = nullptr;
    const tbs_status_t status = map_get_dbh(vobh, 0, 1, &dbh);
    if (status != TBS_ST_OK) return status;
    const db_status_t db_status = db_attr_free_value(dbh, dbvalue->value_handle);
    if (db_status != DB_OK) return db_failure(vobh, db_status, __LINE__);
    dbvalue->value_handle = 0;
    return TBS_ST_OK;
}

}  // extern "C"
