/*
 * Converts 16-byte object and universal identifiers between their binary form and two text forms,
 * and compares, hashes, copies and generates them. The C entry points for oids and uuids come in
 * pairs over shared helpers in the anonymous namespace, which work on raw 16-byte arrays, so both
 * types behave identically. Parsing takes hyphenated uuid text of exactly TBS_ID_STR_LEN
 * characters through libuuid, or exactly 32 bare hex digits at any other length, and printing
 * always writes lowercase. Parsers zero the output on bad text and report TBS_ST_INVALID_ARG,
 * while the stream reader consumes a whole whitespace-delimited word before parsing it.
 */
#include <uuid/uuid.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "tbssvclib/tbs_ids.h"

extern "C" const tbs_oid_t TBS_OID_NULL = {};
extern "C" const tbs_uuid_t TBS_UUID_NULL = {};

namespace {

// Size of every identifier; the helpers below read or write exactly this many bytes.
constexpr std::size_t kIdBytes = 16;

// 32-bit FNV-1a over the 16 bytes: each byte is xored into the running hash, which is then
// multiplied modulo 2^32, so equal identifiers always hash equal.
uint32_t fnv1a32(const unsigned char *bytes) {
    uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < kIdBytes; ++i) {
        hash ^= bytes[i];
        hash *= 16777619u;
    }
    return hash;
}

// Value of one hex digit in either case, or -1 for any other character, which parse_bare_hex
// treats as failure.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes exactly 32 hex digits, two per byte with the high nibble first, so text starting "0aff"
// gives out[0]=0x0a and out[1]=0xff; any other length or a non-hex character returns false,
// possibly after some bytes of out were already written.
bool parse_bare_hex(std::string_view text, unsigned char *out) {
    if (text.size() != 2 * kIdBytes) return false;
    for (std::size_t i = 0; i < kIdBytes; ++i) {
        int high = hex_value(text[2 * i]);
        int low = hex_value(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        out[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}

// Writes 32 lowercase hex digits and a terminating NUL, so buffer needs at least 33 bytes; a byte
// 0xA7 becomes "a7".
void write_bare_hex(const unsigned char *bytes, char *buffer) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < kIdBytes; ++i) {
        buffer[2 * i] = kDigits[bytes[i] >> 4];
        buffer[2 * i + 1] = kDigits[bytes[i] & 0xF];
    }
    buffer[2 * kIdBytes] = '\0';
}

// Parses into a local array first so out changes only as a whole: copied on success, zeroed on
// failure. A null out is rejected only after the text is checked, and gives TBS_ST_INVALID_ARG in
// either case.
tbs_status_t parse_id(const char *text, unsigned char *out) {
    unsigned char parsed[kIdBytes];
    bool ok = false;
    if (text != nullptr) {
        std::string_view view(text);
        // Length alone picks the form: hyphenated uuid text goes to libuuid, anything else must be
        // bare hex.
        if (view.size() == TBS_ID_STR_LEN) {
            ok = uuid_parse(text, parsed) == 0;
        } else {
            ok = parse_bare_hex(view, parsed);
        }
    }
    if (!ok) {
        if (out != nullptr) std::memset(out, 0, kIdBytes);
        return TBS_ST_INVALID_ARG;
    }
    if (out == nullptr) return TBS_ST_INVALID_ARG;
    std::memcpy(out, parsed, kIdBytes);
    return TBS_ST_OK;
}

// Bare-hex-only parser: unlike parse_id, hyphenated text is rejected, and a null out is rejected
// before anything is parsed.
tbs_status_t parse_dstr(const char *text, unsigned char *out) {
    unsigned char parsed[kIdBytes];
    if (out == nullptr) return TBS_ST_INVALID_ARG;
    if (text == nullptr || !parse_bare_hex(text, parsed)) {
        std::memset(out, 0, kIdBytes);
        return TBS_ST_INVALID_ARG;
    }
    std::memcpy(out, parsed, kIdBytes);
    return TBS_ST_OK;
}

// Reads one identifier word for the fscanf-style entry points: EOF if only whitespace remains, 1
// for a valid identifier, 0 otherwise. limit caps the kept characters when it is between 1 and
// TBS_ID_STR_MAX-1; any other value uses TBS_ID_STR_MAX.
int fscanf_id(FILE *stream, unsigned char *out, int limit) {
    int c;
    do {
        c = std::getc(stream);
    } while (c != EOF && std::isspace(c));
    if (c == EOF) return EOF;

    char word[TBS_ID_STR_SIZE];
    int max = limit > 0 && limit < TBS_ID_STR_MAX ? limit : TBS_ID_STR_MAX;
    int length = 0;
    bool too_long = false;
    // The whole word is consumed, so a reader that goes on starts after it.
    for (; c != EOF && !std::isspace(c); c = std::getc(stream)) {
        if (length < max) {
            word[length++] = static_cast<char>(c);
        } else {
            too_long = true;
        }
    }
    // Puts the terminating whitespace back so the next read still sees it.
    if (c != EOF) std::ungetc(c, stream);
    word[length] = '\0';
    // A word longer than max is rejected even if its leading part would parse.
    if (too_long) return 0;
    return parse_id(word, out) == TBS_ST_OK ? 1 : 0;
}

}  // namespace

// Byte-wise equality, yielding 1 or 0.
extern "C" int tbs_oid_eq(const tbs_oid_t *a, const tbs_oid_t *b) {
    return std::memcmp(a->bytes, b->bytes, kIdBytes) == 0;
}

extern "C" int tbs_uuid_eq(const tbs_uuid_t *a, const tbs_uuid_t *b) {
    return std::memcmp(a->bytes, b->bytes, kIdBytes) == 0;
}

// Orders by unsigned byte values through memcmp, so callers may rely on the sign only, not the
// magnitude.
extern "C" int tbs_oid_cmp(const tbs_oid_t *a, const tbs_oid_t *b) {
    return std::memcmp(a->bytes, b->bytes, kIdBytes);
}

extern "C" int tbs_uuid_cmp(const tbs_uuid_t *a, const tbs_uuid_t *b) {
    return std::memcmp(a->bytes, b->bytes, kIdBytes);
}

extern "C" uint32_t tbs_oid_to_hash32(const tbs_oid_t *oid) { return fnv1a32(oid->bytes); }

extern "C" uint32_t tbs_uuid_to_hash32(const tbs_uuid_t *uuid) { return fnv1a32(uuid->bytes); }

// libuuid's lowercase hyphenated form is 36 characters plus NUL, so buffer needs 37 bytes; buffer
// is returned for use inside expressions.
extern "C" char *tbs_oid_to_str(const tbs_oid_t *oid, char *buffer) {
    uuid_unparse_lower(oid->bytes, buffer);
    return buffer;
}

extern "C" char *tbs_uuid_to_str(const tbs_uuid_t *uuid, char *buffer) {
    uuid_unparse_lower(uuid->bytes, buffer);
    return buffer;
}

// Accepts either text form; parse_id's length rule decides which.
extern "C" tbs_status_t tbs_str_to_oid(const char *text, tbs_oid_t *out) {
    return parse_id(text, out != nullptr ? out->bytes : nullptr);
}

extern "C" tbs_status_t tbs_str_to_uuid(const char *text, tbs_uuid_t *out) {
    return parse_id(text, out != nullptr ? out->bytes : nullptr);
}

extern "C" int tbs_fscanf_oid(FILE *stream, tbs_oid_t *out, int limit) { return fscanf_id(stream, out->bytes, limit); }

extern "C" int tbs_fscanf_uuid(FILE *stream, tbs_uuid_t *out, int limit) {
    return fscanf_id(stream, out->bytes, limit);
}

// Bare 32-digit form, the counterpart of tbs_dstr_to_oid.
extern "C" char *tbs_oid_to_dstr(const tbs_oid_t *oid, char *buffer) {
    write_bare_hex(oid->bytes, buffer);
    return buffer;
}

extern "C" char *tbs_uuid_to_dstr(const tbs_uuid_t *uuid, char *buffer) {
    write_bare_hex(uuid->bytes, buffer);
    return buffer;
}

extern "C" tbs_status_t tbs_dstr_to_oid(const char *text, tbs_oid_t *out) {
    return parse_dstr(text, out != nullptr ? out->bytes : nullptr);
}

extern "C" tbs_status_t tbs_dstr_to_uuid(const char *text, tbs_uuid_t *out) {
    return parse_dstr(text, out != nullptr ? out->bytes : nullptr);
}

// Plain 16-byte copy; both types hold the same bytes.
extern "C" void tbs_oid_to_uuid(const tbs_oid_t *in, tbs_uuid_t *out) { std::memcpy(out->bytes, in->bytes, kIdBytes); }

extern "C" void tbs_uuid_to_oid(const tbs_uuid_t *in, tbs_oid_t *out) { std::memcpy(out->bytes, in->bytes, kIdBytes); }

// Fills out with a random (version 4) uuid from libuuid.
extern "C" void tbs_uuid_gen(tbs_uuid_t *out) { uuid_generate_random(out->bytes); }
