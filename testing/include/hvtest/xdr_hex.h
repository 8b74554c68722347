/* Golden-byte helpers for encoder tests: records to and from hex text through our XDR
 * streams. */
#ifndef HVTEST_XDR_HEX_H
#define HVTEST_XDR_HEX_H

#include <string>

#include "kssvclib/ks_xdr.h"

namespace hvtest {

inline std::string to_hex(const char *bytes, u_int length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (u_int i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xF];
    }
    return hex;
}

inline std::string from_hex(const std::string &hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

/* The record's wire bytes as hex; "FAIL" when the encoder refuses it. */
template <class T>
std::string encode(bool_t (*proc)(XDR *, T *), T *value) {
    XDR *xdrs = ks_xdr_new();
    xdrstg_create(xdrs, 64);
    std::string hex = "FAIL";
    if (proc(xdrs, value)) {
        u_int length = 0;
        const char *bytes = xdrstg_bytes(xdrs, &length);
        hex = to_hex(bytes, length);
    }
    xdrstg_destroy(xdrs);
    ks_xdr_delete(xdrs);
    return hex;
}

template <class T>
std::string encode(bool_t (*proc)(XDR *, T *), T value) {
    return encode(proc, &value);
}

/* Decodes hex into *out: the decoder's verdict; *whole (when given) tells whether it read
 * all of the input. */
template <class T>
bool decode_prefix(bool_t (*proc)(XDR *, T *), const std::string &hex, T *out, bool *whole) {
    std::string bytes = from_hex(hex);
    XDR *xdrs = ks_xdr_new();
    ks_xdrmem_create(xdrs, bytes.data(), static_cast<u_int>(bytes.size()), KS_XDR_DECODE);
    const bool ok = proc(xdrs, out) != 0;
    if (whole != nullptr) {
        *whole = ks_xdr_getpos(xdrs) == bytes.size();
    }
    ks_xdr_destroy(xdrs);
    ks_xdr_delete(xdrs);
    return ok;
}

/* Decodes hex into *out; true when the decoder accepted all of it. */
template <class T>
bool decode(bool_t (*proc)(XDR *, T *), const std::string &hex, T *out) {
    bool whole = false;
    return decode_prefix(proc, hex, out, &whole) && whole;
}

}  // namespace hvtest

#endif
