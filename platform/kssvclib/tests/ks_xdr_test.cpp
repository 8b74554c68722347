/*
 * Checks the XDR layer of kssvclib: fixed byte encodings of the shared types, and refusal of
 * values and bytes outside their wire form. It also checks the growable xdrstg stream and the
 * memory stream. Each case goes through encode, which writes into a growable stream starting at 16
 * bytes and copies its bytes out. It then goes through decode, which reads a fixed buffer. Each
 * golden case pairs an encoder with a decoder that compares the decoded value with the encoded
 * one. Streams come from ks_xdr_new and are released by Stream at scope end.
 */
#include "kssvclib/ks_xdr.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Casts a typed XDR routine to the generic xdrproc_t that the C interfaces take.
template <typename F>
xdrproc_t proc(F *function) {
    return reinterpret_cast<xdrproc_t>(function);
}

// A stream owned by the test: ks_xdr_new storage, destroyed and freed at scope end.
class Stream {
  public:
    Stream() : xdrs_(ks_xdr_new()) {}
    ~Stream() {
        ks_xdr_destroy(xdrs_);
        ks_xdr_delete(xdrs_);
    }
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;
    XDR *get() { return xdrs_; }

  private:
    XDR *xdrs_;
};

// Encodes with an xdrstg stream; false when the encoder refuses.
bool encode(const std::function<bool(XDR *)> &encoder, Bytes *out) {
    Stream stream;
    xdrstg_create(stream.get(), 16);
    if (!encoder(stream.get())) {
        return false;
    }
    u_int length = 0;
    const char *bytes = xdrstg_bytes(stream.get(), &length);
    // The stream's position must equal its byte count, so no written byte lies beyond the reported
    // length.
    EXPECT_EQ(length, ks_xdr_getpos(stream.get()));
    out->assign(bytes, bytes + length);
    return true;
}

// Returns only the decoder's verdict; bytes left over after decoding are not checked.
bool decode(const Bytes &bytes, const std::function<bool(XDR *)> &decoder) {
    Stream stream;
    xdrstg_create_decode_buf(stream.get(), reinterpret_cast<const char *>(bytes.data()),
                             static_cast<u_int>(bytes.size()));
    return decoder(stream.get());
}

struct GoldenCase {
    const char *name;
    std::function<bool(XDR *)> encode;
    Bytes bytes;
    std::function<bool(XDR *)> decode_and_check; // decodes and compares with the encoded value
};

// The encode lambda is mutable because the encoder takes a non-const pointer to its copy of value.
// The check compares raw object bytes with memcmp, so decoding must set every byte of T; decoded
// is zero-initialised first.
template <typename T, typename F>
GoldenCase golden(const char *name, F *encoder, T value, Bytes bytes) {
    return {name, [=](XDR *x) mutable { return encoder(x, &value) != 0; }, std::move(bytes),
            [=](XDR *x) {
                T decoded{};
                return encoder(x, &decoded) != 0 && std::memcmp(&decoded, &value, sizeof value) == 0;
            }};
}

TEST(KsXdrTest, GoldenEncodingsOfSharedTypes) {
    // Worked values: off64 -2 is two's complement FF to FE, and time_t 2^40 sets byte 2 of 8. long
    // min -2^31 is 0x80000000. timeval {-1, 999999} gives the seconds word FFFFFFFF and 999999 as
    // 0x000F423F. The pname a\b is a length word of 3, its three bytes, and one pad byte to reach
    // a four-byte boundary.
    const GoldenCase cases[] = {
        golden<ks_uint32_t>("uint32", xdr_ks_uint32_t, 0xDEADBEEFu, {0xDE, 0xAD, 0xBE, 0xEF}),
        golden<ks_uint64_t>("uint64", xdr_ks_uint64_t, 0x0102030405060708ull, {1, 2, 3, 4, 5, 6, 7, 8}),
        golden<ks_boolean_t>("boolean", xdr_ks_boolean_t, 1, {0, 0, 0, 1}),
        golden<ks_off32_t>("off32", xdr_ks_off32_t, 0x80000000u, {0x80, 0, 0, 0}),
        golden<ks_off64_t>("off64", xdr_ks_off64_t, -2, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}),
        golden<int64_t>("time_t", xdr_time_t, int64_t{1} << 40, {0, 0, 1, 0, 0, 0, 0, 0}),
        golden<uint64_t>("size_t", xdr_size_t, ~uint64_t{0}, Bytes(8, 0xFF)),
        golden<long>("long -1", ks_xdr_long, -1L, {0xFF, 0xFF, 0xFF, 0xFF}),
        golden<long>("long min", ks_xdr_long, -2147483648L, {0x80, 0, 0, 0}),
        golden<unsigned long>("u_long max", ks_xdr_u_long, 0xFFFFFFFFul, {0xFF, 0xFF, 0xFF, 0xFF}),
        golden<struct timeval>("timeval", xdr_timeval, timeval{-1, 999999},
                               {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x0F, 0x42, 0x3F}),
        {"canon pname",
         [](XDR *x) {
             char text[] = "a\\b";
             char *p = text;
             return xdr_ks_canon_pname_p_t(x, &p) != 0;
         },
         {0, 0, 0, 3, 'a', '\\', 'b', 0},
         [](XDR *x) {
             char *p = nullptr;
             const bool ok = xdr_ks_canon_pname_p_t(x, &p) && p != nullptr && std::string(p) == "a\\b";
             xdr_free(proc(xdr_ks_canon_pname_p_t), &p);
             return ok;
         }},
    };
    for (const GoldenCase &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes encoded;
        ASSERT_TRUE(encode(c.encode, &encoded));
        EXPECT_EQ(encoded, c.bytes);
        EXPECT_TRUE(decode(c.bytes, c.decode_and_check));
    }
}

TEST(KsXdrTest, RefusesValuesOutsideTheirWireForm) {
    struct Case {
        const char *name;
        std::function<bool(XDR *)> encoder;
    };
    // Each encoder must fail. long must lie in -2^31 to 2^31-1, and u_long must be at most 2^32-1.
    // timeval microseconds must lie in 0 to 999999, and seconds of 2^32 do not fit the word. 1025
    // bytes is over the pname limit.
    const Case encodes[] = {
        {"long above 32 bits", [](XDR *x) { long v = 1L << 31; return ks_xdr_long(x, &v) != 0; }},
        {"long below 32 bits", [](XDR *x) { long v = -(1L << 31) - 1; return ks_xdr_long(x, &v) != 0; }},
        {"u_long above 32 bits", [](XDR *x) { unsigned long v = 1UL << 32; return ks_xdr_u_long(x, &v) != 0; }},
        {"timeval µs 1000000", [](XDR *x) { timeval v{0, 1000000}; return xdr_timeval(x, &v) != 0; }},
        {"timeval seconds above 32 bits", [](XDR *x) { timeval v{1L << 32, 0}; return xdr_timeval(x, &v) != 0; }},
        {"pname of 1025 bytes",
         [](XDR *x) {
             std::string text(1025, 'x');
             char *p = text.data();
             return xdr_ks_canon_pname_p_t(x, &p) != 0;
         }},
    };
    for (const Case &c : encodes) {
        SCOPED_TRACE(c.name);
        Bytes ignored;
        EXPECT_FALSE(encode(c.encoder, &ignored));
    }

    const auto timeval_decoder = [](XDR *x) { timeval v{}; return xdr_timeval(x, &v) != 0; };
    const auto pname_decoder = [](XDR *x) {
        char *p = nullptr;
        const bool ok = xdr_ks_canon_pname_p_t(x, &p) != 0;
        xdr_free(proc(xdr_ks_canon_pname_p_t), &p);
        return ok;
    };
    // The length word 0x401 announces 1025 bytes and is followed by 1028 bytes, the data padded to
    // a multiple of four, so only the length is out of range.
    Bytes long_pname = {0, 0, 0x04, 0x01};
    long_pname.resize(4 + 1028, 'x');
    struct DecodeCase {
        const char *name;
        Bytes bytes;
        std::function<bool(XDR *)> decoder;
    };
    // The 4 GiB announcement is followed by only 4 bytes, and the truncated hyper has 4 of its 8
    // bytes.
    const DecodeCase decodes[] = {
        {"timeval µs 1000000", {0, 0, 0, 1, 0x00, 0x0F, 0x42, 0x40}, timeval_decoder},
        {"timeval negative µs", {0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF}, timeval_decoder},
        {"pname of 1025 bytes", long_pname, pname_decoder},
        {"pname announcing 4 GiB", {0xFF, 0xFF, 0xFF, 0xFF, 'x', 0, 0, 0}, pname_decoder},
        {"truncated hyper", {0, 0, 0, 1}, [](XDR *x) { int64_t v = 0; return xdr_time_t(x, &v) != 0; }},
    };
    for (const DecodeCase &c : decodes) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(decode(c.bytes, c.decoder));
    }
}

TEST(KsXdrTest, CanonPnameDecodesIntoAPresetBuffer) {
    const Bytes bytes = {0, 0, 0, 2, 'a', 'b', 0, 0};
    // With p already pointing at a buffer, decoding writes into it rather than allocating. The '#'
    // fill means the check only passes if the terminator was written.
    std::vector<char> buffer(KS_CANON_PNAME_MAX + 1, '#');
    char *p = buffer.data();
    ASSERT_TRUE(decode(bytes, [&](XDR *x) { return xdr_ks_canon_pname_p_t(x, &p) != 0; }));
    EXPECT_EQ(p, buffer.data());
    EXPECT_STREQ(buffer.data(), "ab");
}

TEST(KsXdrTest, GrowableStreamKeepsEveryByteAndRepositions) {
    Stream stream;
    // Starts at 4 bytes, so writing 5000 words, 20000 bytes, makes the stream grow many times.
    xdrstg_create(stream.get(), 4);
    EXPECT_EQ(ks_xdr_getop(stream.get()), KS_XDR_ENCODE);
    for (u_int i = 0; i < 5000; ++i) {
        u_int v = i;
        ASSERT_TRUE(xdr_u_int(stream.get(), &v));
    }
    // Rewrite the first word in place; the length stays.
    ASSERT_TRUE(ks_xdr_setpos(stream.get(), 0));
    u_int first = 0xABCDEF01u;
    ASSERT_TRUE(xdr_u_int(stream.get(), &first));
    // 20001 lies past the 20000 written bytes and is refused.
    EXPECT_FALSE(ks_xdr_setpos(stream.get(), 20001));

    u_int length = 0;
    const char *bytes = xdrstg_bytes(stream.get(), &length);
    ASSERT_EQ(length, 20000u);
    Stream reader;
    xdrstg_create_decode_buf(reader.get(), bytes, length);
    EXPECT_EQ(ks_xdr_getop(reader.get()), KS_XDR_DECODE);
    for (u_int i = 0; i < 5000; ++i) {
        u_int v = 0;
        ASSERT_TRUE(xdr_u_int(reader.get(), &v));
        ASSERT_EQ(v, i == 0 ? 0xABCDEF01u : i);
    }
    u_int past_end = 0;
    // The reader ends at the written length.
    EXPECT_FALSE(xdr_u_int(reader.get(), &past_end));
}

TEST(KsXdrTest, OpaqueAndArraysRunOverTheGrowableStream) {
    // libtirpc's composite primitives go through the stream's byte operations and inline path.
    u_int numbers[3] = {7, 8, 9};
    char *array = reinterpret_cast<char *>(numbers);
    u_int count = 3;
    Bytes encoded;
    ASSERT_TRUE(encode(
        [&](XDR *x) { return xdr_array(x, &array, &count, 3, sizeof(u_int), proc(xdr_u_int)) != 0; }, &encoded));
    EXPECT_EQ(encoded, (Bytes{0, 0, 0, 3, 0, 0, 0, 7, 0, 0, 0, 8, 0, 0, 0, 9}));

    // A null pointer makes xdr_array allocate the array, which is released with free; the maximum
    // count is 3.
    char *decoded = nullptr;
    u_int decoded_count = 0;
    EXPECT_TRUE(decode(encoded, [&](XDR *x) {
        return xdr_array(x, &decoded, &decoded_count, 3, sizeof(u_int), proc(xdr_u_int)) != 0;
    }));
    ASSERT_EQ(decoded_count, 3u);
    EXPECT_EQ(reinterpret_cast<u_int *>(decoded)[2], 9u);
    std::free(decoded);
}

TEST(KsXdrTest, MemoryStreamReportsOperationAndPosition) {
    char buffer[8] = {};
    Stream stream;
    // An 8-byte buffer holds two 32-bit longs, so the third write fails.
    ks_xdrmem_create(stream.get(), buffer, sizeof buffer, KS_XDR_ENCODE);
    EXPECT_EQ(ks_xdr_getop(stream.get()), KS_XDR_ENCODE);
    long value = -5;
    ASSERT_TRUE(ks_xdr_long(stream.get(), &value));
    EXPECT_EQ(ks_xdr_getpos(stream.get()), 4u);
    ASSERT_TRUE(ks_xdr_long(stream.get(), &value));
    EXPECT_FALSE(ks_xdr_long(stream.get(), &value)) << "the buffer is full";

    Stream reader;
    ks_xdrmem_create(reader.get(), buffer, sizeof buffer, KS_XDR_DECODE);
    // Position 4 skips the first word, so the second word is read.
    ASSERT_TRUE(ks_xdr_setpos(reader.get(), 4));
    long decoded = 0;
    ASSERT_TRUE(ks_xdr_long(reader.get(), &decoded));
    EXPECT_EQ(decoded, -5) << "decode sign-extends the 32-bit word";
}

}  // namespace
