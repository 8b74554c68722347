// Helpers of the library's tests: captured message output, encoding into bytes, decoding
// from bytes, and hand-made wire input.
#ifndef FKINFO_TESTS_FKINFO_TEST_UTIL_H
#define FKINFO_TESTS_FKINFO_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kssvclib/imsg.h"
#include "kssvclib/ks_xdr.h"

namespace fkinfo_test {

// Captures every message kind while alive; errors and warnings keep their prefixes.
class CapturedOutput {
public:
    CapturedOutput() {
        imsg_get_redirect_procs(IMSG_KIND_COUNT, saved_procs_, &saved_ctx_);
        imsg_out_proc_t procs[IMSG_KIND_COUNT];
        for (auto &proc : procs) proc = &CapturedOutput::append;
        imsg_set_redirect_procs(IMSG_KIND_COUNT, procs, this);
        imsg_set_app_name("fktest");
    }
    ~CapturedOutput() {
        imsg_set_redirect_procs(IMSG_KIND_COUNT, saved_procs_, saved_ctx_);
        imsg_set_app_name(nullptr);
    }
    CapturedOutput(const CapturedOutput &) = delete;
    CapturedOutput &operator=(const CapturedOutput &) = delete;

    const std::string &text() const { return text_; }
    void clear() { text_.clear(); }

private:
    static void append(void *ctx, const char *line) { static_cast<CapturedOutput *>(ctx)->text_ += line; }

    imsg_out_proc_t saved_procs_[IMSG_KIND_COUNT] = {};
    void *saved_ctx_ = nullptr;
    std::string text_;
};

using Bytes = std::vector<unsigned char>;

// Runs encode over an encode stream; the bytes, or nothing when it failed.
inline bool encode_bytes(const std::function<bool_t(XDR *)> &encode, Bytes *out) {
    XDR *xdrs = ks_xdr_new();
    xdrstg_create(xdrs, 256);
    const bool ok = encode(xdrs) != 0;
    u_int length = 0;
    const char *bytes = xdrstg_bytes(xdrs, &length);
    out->assign(bytes, bytes + (ok ? length : 0));
    xdrstg_destroy(xdrs);
    ks_xdr_delete(xdrs);
    return ok;
}

// Runs decode over a decode stream on bytes; *consumed receives the bytes it read.
inline bool decode_bytes(const Bytes &bytes, const std::function<bool_t(XDR *)> &decode, u_int *consumed = nullptr) {
    XDR *xdrs = ks_xdr_new();
    xdrstg_create_decode_buf(xdrs, reinterpret_cast<const char *>(bytes.data()), static_cast<u_int>(bytes.size()));
    const bool ok = decode(xdrs) != 0;
    if (consumed != nullptr) *consumed = ks_xdr_getpos(xdrs);
    xdrstg_destroy(xdrs);
    ks_xdr_delete(xdrs);
    return ok;
}

// Hand-made XDR input.
class Wire {
public:
    Wire &u32(uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) bytes_.push_back(static_cast<unsigned char>(value >> shift));
        return *this;
    }
    Wire &i32(int32_t value) { return u32(static_cast<uint32_t>(value)); }
    Wire &u64(uint64_t value) { return u32(static_cast<uint32_t>(value >> 32)).u32(static_cast<uint32_t>(value)); }
    Wire &id(unsigned char fill) {
        bytes_.insert(bytes_.end(), 16, fill);
        return *this;
    }
    // An XDR string: length, bytes, padding.
    Wire &string(const std::string &text) {
        u32(static_cast<uint32_t>(text.size()));
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        bytes_.insert(bytes_.end(), (4 - text.size() % 4) % 4, 0);
        return *this;
    }
    // A string that may be null: present flag, then the string.
    Wire &ez_string(const std::string &text) { return u32(1).string(text); }
    Wire &append(const Bytes &more) {
        bytes_.insert(bytes_.end(), more.begin(), more.end());
        return *this;
    }
    const Bytes &bytes() const { return bytes_; }

private:
    Bytes bytes_;
};

// Keeps the arrays that test records point into alive for the test's duration.
class Keep {
public:
    template <typename T>
    T *array(std::vector<T> items) {
        if (items.empty()) return nullptr;
        auto held = std::make_shared<std::vector<T>>(std::move(items));
        kept_.push_back(held);
        return held->data();
    }
    char *text(const std::string &value) {
        auto held = std::make_shared<std::string>(value);
        kept_.push_back(held);
        return held->data();
    }

private:
    std::vector<std::shared_ptr<void>> kept_;
};

}  // namespace fkinfo_test

#endif
