/*
 * Checks the encoders against hand-built wire bytes and against hostile input. Golden cases encode
 * a value, compare the bytes, then decode those bytes in a callback that checks and frees the
 * result; refusal cases expect encode or decode to fail, and decode tests install a recording
 * allocator to show nothing of an announced size was requested. holder gathers the field shapes
 * that the wrappers below pass to each encoder.
 */
#include "rpcrtlib/xdr_ez.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kssvclib/stg.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Casts a typed record routine to the generic xdrproc_t the encoders call with the stream and the
// element's address.
template <typename F>
xdrproc_t proc(F *function) {
    return reinterpret_cast<xdrproc_t>(function);
}

// A record with one bounded string and one number, small enough to spell out its wire bytes by
// hand.
struct item {
    char *name;
    u_int number;
};

// The name is bounded at 16 bytes, so a 17-byte name makes the record fail to decode.
bool_t xdr_item(XDR *x, item *record) {
    return xdr_ez_string8(x, &record->name, 16) && xdr_u_int(x, &record->number);
}

// Fields as a protocol declaration would hold them.
struct holder {
    item *optional;  // xdr_ez_pointer / xdr_ez_ppointer / xdr_ez_reference
    item *items;     // xdr_ez_parray
    u_int count;
    int signed_count; // xdr_ez_p2array
    u_int numbers[4]; // xdr_ez_array / xdr_ez_vector
    u_int numbers_count;
};

// Each wrapper binds one encoder to one holder field, giving it the routine(stream, record) shape
// that xdr_ez_free and the golden cases call.
bool_t xdr_optional_item(XDR *x, holder *h) {
    return xdr_ez_pointer(x, reinterpret_cast<char **>(&h->optional), sizeof(item), proc(xdr_item), 0);
}
bool_t xdr_handed_item(XDR *x, holder *h) {
    return xdr_ez_ppointer(x, reinterpret_cast<char **>(&h->optional), sizeof(item), proc(xdr_item), 0);
}
bool_t xdr_reference_item(XDR *x, holder *h) {
    return xdr_ez_reference(x, reinterpret_cast<char **>(&h->optional), sizeof(item), proc(xdr_item));
}
bool_t xdr_numbers(XDR *x, holder *h) {
    // numbers is an inline array, so its address goes through a local pointer; xdr_ez_array never
    // writes *array, so nothing needs copying back.
    char *array = reinterpret_cast<char *>(h->numbers);
    return xdr_ez_array(x, &array, &h->numbers_count, 4, sizeof(u_int), proc(xdr_u_int), 0);
}
bool_t xdr_numbers_vector(XDR *x, holder *h) {
    // The count 2 is fixed here, so only the two elements are on the wire.
    return xdr_ez_vector(x, reinterpret_cast<char *>(h->numbers), 2, sizeof(u_int), proc(xdr_u_int));
}
bool_t xdr_items(XDR *x, holder *h) {
    return xdr_ez_parray(x, reinterpret_cast<char **>(&h->items), &h->count, 4, sizeof(item), proc(xdr_item), 0);
}
bool_t xdr_items2(XDR *x, holder *h) {
    return xdr_ez_p2array(x, &h->signed_count, reinterpret_cast<char **>(&h->items), 4, sizeof(item),
                          proc(xdr_item), 0);
}
bool_t xdr_unlimited_numbers(XDR *x, holder *h) {
    // Max UINT_MAX leaves only the 16 MiB cap to bound a decoded array.
    return xdr_ez_parray(x, reinterpret_cast<char **>(&h->items), &h->count, UINT_MAX, sizeof(u_int),
                         proc(xdr_u_int), 0);
}
// Bound 3: "abc" encodes, "abcd" does not.
bool_t xdr_bounded_string(XDR *x, char **s) { return xdr_ez_string8(x, s, 3); }
bool_t xdr_unbounded_string(XDR *x, char **s) { return xdr_ez_string8(x, s, XDR_EZ_NO_BOUND); }

Bytes word(uint32_t value) {
    // Most significant byte first, the XDR word order; word(2) is 00 00 00 02.
    return {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
            static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
}

// Concatenates the parts in order.
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Wire form of an item {name, number}: present name of one to four characters.
Bytes item_bytes(const std::string &name, uint32_t number) {
    Bytes text(name.begin(), name.end());
    // Rounds the name up to whole four-byte words: "x" and "abc" both take four bytes.
    text.resize((name.size() + 3) / 4 * 4, 0);
    // "abc" with number 9 becomes 1, 3, 'a' 'b' 'c' 0, 9: present flag, length, padded text,
    // number.
    return join({word(1), word(static_cast<uint32_t>(name.size())), text, word(number)});
}

bool run_encode(const std::function<bool(XDR *)> &encoder, Bytes *out) {
    XDR *xdrs = ks_xdr_new();
    // Encodes into stream-owned storage; the bytes are copied out before it is destroyed, even
    // when the encoder failed.
    xdrstg_create(xdrs, 16);
    const bool ok = encoder(xdrs);
    u_int length = 0;
    const char *bytes = xdrstg_bytes(xdrs, &length);
    out->assign(bytes, bytes + length);
    xdrstg_destroy(xdrs);
    ks_xdr_delete(xdrs);
    return ok;
}

bool run_decode(const Bytes &bytes, const std::function<bool(XDR *)> &decoder) {
    XDR *xdrs = ks_xdr_new();
    // Decodes straight from the vector's bytes; the stream does not outlive this call.
    xdrstg_create_decode_buf(xdrs, reinterpret_cast<const char *>(bytes.data()), static_cast<u_int>(bytes.size()));
    const bool ok = decoder(xdrs);
    xdrstg_destroy(xdrs);
    ks_xdr_delete(xdrs);
    return ok;
}

// Writable arrays because item::name and the string routines take char *.
char name_x[] = "x";
char name_abc[] = "abc";
char name_empty[] = "";

struct GoldenCase {
    const char *name;
    std::function<bool(XDR *)> encode;
    Bytes bytes;
    // Decodes the bytes, checks the value and releases it.
    std::function<void(XDR *)> decode_check_free;
};

TEST(XdrEzTest, GoldenEncodings) {
    // Static so the capture-free lambdas below can name them.
    static item x7{name_x, 7};
    static item abc9{name_abc, 9};
    const GoldenCase cases[] = {
        {"null string", [](XDR *x) { char *s = nullptr; return xdr_bounded_string(x, &s) != 0; }, word(0),
         [](XDR *x) {
             // Starts non-null to show that an absent string clears the pointer.
             char *s = name_x;
             ASSERT_TRUE(xdr_bounded_string(x, &s));
             EXPECT_EQ(s, nullptr);
         }},
        {"empty string", [](XDR *x) { char *s = name_empty; return xdr_bounded_string(x, &s) != 0; },
         join({word(1), word(0)}),
         [](XDR *x) {
             char *s = nullptr;
             ASSERT_TRUE(xdr_bounded_string(x, &s));
             ASSERT_NE(s, nullptr);
             EXPECT_STREQ(s, "");
             // Free mode through the same wrapper releases the string and nulls the pointer.
             xdr_ez_free(proc(xdr_bounded_string), &s, 0);
             EXPECT_EQ(s, nullptr);
         }},
        {"string at its bound", [](XDR *x) { char *s = name_abc; return xdr_bounded_string(x, &s) != 0; },
         join({word(1), word(3), {'a', 'b', 'c', 0}}),
         [](XDR *x) {
             char *s = nullptr;
             ASSERT_TRUE(xdr_bounded_string(x, &s));
             EXPECT_STREQ(s, "abc");
             xdr_ez_free(proc(xdr_bounded_string), &s, 0);
         }},
        {"pointer present",
         [](XDR *x) {
             holder h{};
             h.optional = &x7;
             return xdr_optional_item(x, &h) != 0;
         },
         join({word(1), item_bytes("x", 7)}),
         [](XDR *x) {
             item mine{};
             holder h{};
             // The caller's own record is the storage xdr_ez_pointer fills.
             h.optional = &mine;
             ASSERT_TRUE(xdr_optional_item(x, &h));
             EXPECT_EQ(h.optional, &mine) << "decoded into the caller's record";
             EXPECT_STREQ(mine.name, "x");
             EXPECT_EQ(mine.number, 7u);
             // Frees the name inside mine but leaves mine itself, which lives on the stack.
             xdr_ez_free(proc(xdr_optional_item), &h, 0);
             EXPECT_EQ(mine.name, nullptr) << "contents freed, record kept";
         }},
        {"pointer absent",
         [](XDR *x) {
             holder h{};
             return xdr_optional_item(x, &h) != 0;
         },
         word(0),
         [](XDR *x) {
             item mine{};
             holder h{};
             // Storage is given, yet an absent flag still nulls the pointer.
             h.optional = &mine;
             ASSERT_TRUE(xdr_optional_item(x, &h));
             EXPECT_EQ(h.optional, nullptr);
         }},
        {"handed-over pointer",
         [](XDR *x) {
             holder h{};
             h.optional = &abc9;
             return xdr_handed_item(x, &h) != 0;
         },
         join({word(1), item_bytes("abc", 9)}),
         [](XDR *x) {
             holder h{};
             // h.optional is null on entry, so the decoder allocates the record.
             ASSERT_TRUE(xdr_handed_item(x, &h));
             ASSERT_NE(h.optional, nullptr);
             EXPECT_STREQ(h.optional->name, "abc");
             xdr_ez_free(proc(xdr_handed_item), &h, 0);
             EXPECT_EQ(h.optional, nullptr) << "contents and record freed";
         }},
        {"reference",
         [](XDR *x) {
             holder h{};
             // A reference is written without a present flag, only the item.
             h.optional = &x7;
             return xdr_reference_item(x, &h) != 0;
         },
         item_bytes("x", 7),
         [](XDR *x) {
             holder h{};
             // A null pointer makes xdr_ez_reference allocate; the free below releases it.
             ASSERT_TRUE(xdr_reference_item(x, &h));
             ASSERT_NE(h.optional, nullptr);
             EXPECT_EQ(h.optional->number, 7u);
             xdr_ez_free(proc(xdr_reference_item), &h, 0);
             EXPECT_EQ(h.optional, nullptr);
         }},
        {"array",
         [](XDR *x) {
             holder h{};
             h.numbers[0] = 1;
             h.numbers[1] = 2;
             h.numbers_count = 2;
             return xdr_numbers(x, &h) != 0;
         },
         join({word(2), word(1), word(2)}),
         [](XDR *x) {
             holder h{};
             // A marker past the decoded count.
             h.numbers[2] = 99;
             ASSERT_TRUE(xdr_numbers(x, &h));
             EXPECT_EQ(h.numbers_count, 2u);
             EXPECT_EQ(h.numbers[1], 2u);
             EXPECT_EQ(h.numbers[2], 99u) << "slots past the count are left alone";
         }},
        {"vector",
         [](XDR *x) {
             holder h{};
             h.numbers[0] = 1;
             h.numbers[1] = 2;
             return xdr_numbers_vector(x, &h) != 0;
         },
         join({word(1), word(2)}),
         [](XDR *x) {
             holder h{};
             ASSERT_TRUE(xdr_numbers_vector(x, &h));
             EXPECT_EQ(h.numbers[0], 1u);
             EXPECT_EQ(h.numbers[1], 2u);
         }},
        {"handed-over array",
         [](XDR *x) {
             // Stack items: encoding only reads them.
             item items[2] = {x7, abc9};
             holder h{};
             h.items = items;
             h.count = 2;
             return xdr_items(x, &h) != 0;
         },
         join({word(2), item_bytes("x", 7), item_bytes("abc", 9)}),
         [](XDR *x) {
             holder h{};
             ASSERT_TRUE(xdr_items(x, &h));
             ASSERT_EQ(h.count, 2u);
             EXPECT_STREQ(h.items[1].name, "abc");
             xdr_ez_free(proc(xdr_items), &h, 0);
             EXPECT_EQ(h.items, nullptr);
             EXPECT_EQ(h.count, 0u);
         }},
        {"handed-over array with an int count",
         [](XDR *x) {
             item items[1] = {abc9};
             holder h{};
             h.items = items;
             h.signed_count = 1;
             return xdr_items2(x, &h) != 0;
         },
         join({word(1), item_bytes("abc", 9)}),
         [](XDR *x) {
             holder h{};
             ASSERT_TRUE(xdr_items2(x, &h));
             ASSERT_EQ(h.signed_count, 1);
             EXPECT_EQ(h.items[0].number, 9u);
             // Frees the item and the array, and sets the int count back to 0.
             xdr_ez_free(proc(xdr_items2), &h, 0);
             EXPECT_EQ(h.items, nullptr);
             EXPECT_EQ(h.signed_count, 0);
         }},
        {"empty handed-over array",
         [](XDR *x) {
             holder h{};
             return xdr_items(x, &h) != 0;
         },
         word(0),
         [](XDR *x) {
             // A count of 0 allocates nothing and leaves the pointer null.
             holder h{};
             ASSERT_TRUE(xdr_items(x, &h));
             EXPECT_EQ(h.items, nullptr);
             EXPECT_EQ(h.count, 0u);
         }},
    };
    // Each case is encoded and compared with its wire form, then decoded from that wire form
    // rather than from the encoder's output.
    for (const GoldenCase &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes encoded;
        ASSERT_TRUE(run_encode(c.encode, &encoded));
        EXPECT_EQ(encoded, c.bytes);
        // run_decode's result is ignored; the callback's own assertions do the checking.
        run_decode(c.bytes, [&](XDR *x) {
            c.decode_check_free(x);
            return true;
        });
    }
}

TEST(XdrEzTest, EncodeRefusesWhatDoesNotFitItsField) {
    struct Case {
        const char *name;
        std::function<bool(XDR *)> encode;
    };
    const Case cases[] = {
        {"string above its bound",
         [](XDR *x) {
             // Four characters against a bound of 3.
             char text[] = "abcd";
             char *s = text;
             return xdr_bounded_string(x, &s) != 0;
         }},
        {"count above the maximum",
         [](XDR *x) {
             holder h{};
             // 5 against a maximum of 4, with no storage either.
             h.numbers_count = 5;
             return xdr_numbers(x, &h) != 0;
         }},
        {"null reference",
         [](XDR *x) {
             holder h{};
             return xdr_reference_item(x, &h) != 0;
         }},
        {"negative int count",
         [](XDR *x) {
             holder h{};
             // A negative int count has no wire form, so encode fails.
             h.signed_count = -1;
             return xdr_items2(x, &h) != 0;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes ignored;
        EXPECT_FALSE(run_encode(c.encode, &ignored));
    }
}

// Largest block requested from the storage layer since the last reset.
size_t largest_request = 0;
// Keeps the largest size asked for, so a test can show how much a decoder requested.
void *recording_allocator(size_t size) {
    largest_request = std::max(largest_request, size);
    return std::malloc(size);
}

// Each decode test installs the recording allocator and removes it again in TearDown.
class XdrEzDecodeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        largest_request = 0;
        stg_set_allocator(recording_allocator);
    }
    void TearDown() override { stg_set_allocator(nullptr); }
};

TEST_F(XdrEzDecodeTest, RefusesOversizedFieldsBeforeAllocating) {
    // 64 filler bytes: enough to read a few words, far short of any announced size.
    const Bytes no_data(64, 'x');
    struct Case {
        const char *name;
        Bytes bytes;
        std::function<bool(XDR *)> decode;
    };
    const auto string_with = [](bool_t (*decoder)(XDR *, char **)) {
        return [decoder](XDR *x) {
            char *s = nullptr;
            const bool ok = decoder(x, &s) != 0;
            // Every refusal must leave the string null.
            EXPECT_EQ(s, nullptr);
            return ok;
        };
    };
    const auto holder_with = [](bool_t (*decoder)(XDR *, holder *)) {
        return [decoder](XDR *x) {
            holder h{};
            const bool ok = decoder(x, &h) != 0;
            // Every refused handed-over array must leave items null.
            EXPECT_EQ(h.items, nullptr);
            return ok;
        };
    };
    const Case cases[] = {
        {"string above its bound", join({word(1), word(4), {'a', 'b', 'c', 'd'}}), string_with(xdr_bounded_string)},
        {"unbounded string announcing 4 GiB", join({word(1), word(0xFFFFFFFF), no_data}),
         string_with(xdr_unbounded_string)},
        {"unbounded string one past 16 MiB", join({word(1), word(KS_XDR_UNBOUNDED_CAP + 1), no_data}),
         string_with(xdr_unbounded_string)},
        {"count above the maximum", join({word(5), no_data}), holder_with(xdr_items)},
        {"int count above the maximum", join({word(5), no_data}), holder_with(xdr_items2)},
        {"unlimited array announcing 4 GiB elements", join({word(0xFFFFFFFF), no_data}),
         holder_with(xdr_unlimited_numbers)},
        {"handed-over array announcing a million elements it does not send", join({word(1000000), no_data}),
         holder_with(xdr_unlimited_numbers)},
        {"caller's array count above the maximum", join({word(5), no_data}),
         [](XDR *x) {
             // The count 5 is refused before the inline storage is touched.
             holder h{};
             return xdr_numbers(x, &h) != 0;
         }},
        {"present record without the caller's storage", join({word(1), item_bytes("x", 7)}),
         [](XDR *x) {
             // No storage for a present record, so decode fails without allocating.
             holder h{};
             return xdr_optional_item(x, &h) != 0;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        largest_request = 0;
        EXPECT_FALSE(run_decode(c.bytes, c.decode));
        // In the million-element case the first growth step asks for 256 four-byte elements, 1024
        // bytes; the 64 filler bytes give 16 of them before the data runs out.
        EXPECT_LT(largest_request, 4096u) << "nothing of the announced size was allocated";
    }
}

TEST_F(XdrEzDecodeTest, FailedDecodeOfAHandedOverArrayFreesWhatItMade) {
    // Second item's name is longer than its bound of 16: the first item is freed again.
    const Bytes bytes = join({word(2), item_bytes("x", 7), word(1), word(17), Bytes(20, 'n'), word(1)});
    // items is null on entry; the failed decode must leave it null and the count 0 rather than a
    // partial array.
    holder h{};
    // The first item and the block are freed inside xdr_ez_parray; h keeps its entry values.
    EXPECT_FALSE(run_decode(bytes, [&](XDR *x) { return xdr_items(x, &h) != 0; }));
    EXPECT_EQ(h.items, nullptr);
    EXPECT_EQ(h.count, 0u);
}

TEST_F(XdrEzDecodeTest, UnboundedStringUpToTheCapDecodes) {
    // Far below the 16 MiB cap, so the unbounded string decodes.
    std::string text(70000, 'q');
    Bytes bytes = join({word(1), word(static_cast<uint32_t>(text.size()))});
    bytes.insert(bytes.end(), text.begin(), text.end());
    char *s = nullptr;
    ASSERT_TRUE(run_decode(bytes, [&](XDR *x) { return xdr_unbounded_string(x, &s) != 0; }));
    EXPECT_EQ(std::string(s), text);
    // One block of the length plus one for the terminator: 70001.
    EXPECT_EQ(largest_request, text.size() + 1);
    // Free mode releases the string and nulls s.
    xdr_ez_free(proc(xdr_unbounded_string), &s, 0);
}

}  // namespace
