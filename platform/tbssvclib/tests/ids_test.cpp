/*
 * Exercises the identifier helpers: writing identifiers in a dashed form and a 32-digit undashed
 * form, parsing with strict rejection, hashing, byte ordering, random generation and reading words
 * from a stream. Most tests build their inputs through oid_of and the shared kSample, so the
 * undashed parser must work before the other checks mean anything. The parse test also checks that
 * each accepted text parses back to the same identifier, both after the dashed writer and through
 * the uuid type.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tbssvclib/tbs_ids.h"

namespace {

// Identifier from its file-name form; all 0xFF bytes when the text does not parse.
tbs_oid_t oid_of(const char *hex32) {
    // Zero-initialised for the success path. On failure the memset turns it into all 0xFF bytes,
    // so a broken parser shows up as a distinct value rather than a zero identifier that could
    // pass for TBS_OID_NULL.
    tbs_oid_t oid{};
    if (tbs_dstr_to_oid(hex32, &oid) != TBS_ST_OK) std::memset(&oid, 0xFF, sizeof oid);
    return oid;
}

// Built during static initialisation through the undashed parser. Every dashed expectation below
// spells these same 32 digits with dashes after the 8th, 12th, 16th and 20th digit.
const tbs_oid_t kSample = oid_of("0123456789abcdeffedcba9876543210");

TEST(IdText, WritesLowerCaseDashedFormAndNullAsZeros) {
    // The buffer must hold the 36-character dashed text. The null identifier is written in the
    // same layout, all zeros.
    char buffer[TBS_ID_STR_SIZE];
    EXPECT_STREQ(tbs_oid_to_str(&kSample, buffer), "01234567-89ab-cdef-fedc-ba9876543210");
    EXPECT_STREQ(tbs_oid_to_str(&TBS_OID_NULL, buffer), "00000000-0000-0000-0000-000000000000");
    tbs_uuid_t uuid;
    // Converting to the uuid type keeps the byte order, so both types write the same text.
    tbs_oid_to_uuid(&kSample, &uuid);
    EXPECT_STREQ(tbs_uuid_to_str(&uuid, buffer), "01234567-89ab-cdef-fedc-ba9876543210");
}

TEST(IdText, ParsesAcceptedFormsAndRejectsOthers) {
    struct Case {
        const char *text;
        bool valid;
        const char *expected_hex; // file-name form of the result
    };
    // Accepted texts are either case, with or without dashes, and always come back lower-case in
    // the undashed form. Wrong length, a wrong separator, a non-hex digit and any leading or
    // trailing whitespace are all rejected.
    const Case cases[] = {
        {"01234567-89ab-cdef-fedc-ba9876543210", true, "0123456789abcdeffedcba9876543210"},
        {"01234567-89AB-CDEF-FEDC-BA9876543210", true, "0123456789abcdeffedcba9876543210"},
        {"0123456789ABCDEFfedcba9876543210", true, "0123456789abcdeffedcba9876543210"},
        {"00000000-0000-0000-0000-000000000000", true, "00000000000000000000000000000000"},
        {"00000000000000000000000000000000", true, "00000000000000000000000000000000"},
        {"", false, nullptr},
        {"01234567-89ab-cdef-fedc-ba987654321", false, nullptr},   // 35 characters
        {"01234567-89ab-cdef-fedc-ba98765432100", false, nullptr}, // 37 characters
        {"01234567+89ab-cdef-fedc-ba9876543210", false, nullptr},  // wrong separator
        {"0123456789abcdeffedcba987654321g", false, nullptr},      // not hex
        {"0123456789abcdeffedcba987654321", false, nullptr},       // 31 digits
        {" 0123456789abcdeffedcba9876543210", false, nullptr},     // surrounding space
        {"0123456789abcdeffedcba9876543210\n", false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        tbs_oid_t oid;
        // Pre-filled with 0xAA so that a rejected parse must actively reset the output to
        // TBS_OID_NULL, not merely leave it untouched.
        std::memset(&oid, 0xAA, sizeof oid);
        tbs_status_t status = tbs_str_to_oid(c.text, &oid);
        if (!c.valid) {
            EXPECT_EQ(status, TBS_ST_INVALID_ARG);
            EXPECT_TRUE(tbs_oid_eq(&oid, &TBS_OID_NULL)) << "a rejected text leaves no partial result";
            continue;
        }
        // ASSERT ends the whole test here, since the round-trip checks below would be meaningless
        // on a failed parse.
        ASSERT_EQ(status, TBS_ST_OK);
        char dstr[TBS_ID_DSTR_SIZE];
        EXPECT_STREQ(tbs_oid_to_dstr(&oid, dstr), c.expected_hex);

        // The written form parses back to the same identifier, as a uuid too.
        char text[TBS_ID_STR_SIZE];
        tbs_oid_t again;
        ASSERT_EQ(tbs_str_to_oid(tbs_oid_to_str(&oid, text), &again), TBS_ST_OK);
        EXPECT_TRUE(tbs_oid_eq(&oid, &again));
        tbs_uuid_t uuid;
        // The uuid parser gets the original text, so it must accept the same forms, dashless and
        // upper-case included, and agree byte for byte once converted back.
        ASSERT_EQ(tbs_str_to_uuid(c.text, &uuid), TBS_ST_OK);
        tbs_oid_t from_uuid;
        tbs_uuid_to_oid(&uuid, &from_uuid);
        EXPECT_TRUE(tbs_oid_eq(&oid, &from_uuid));
    }
    tbs_oid_t oid;
    // A null text must come back as an invalid-argument status.
    EXPECT_EQ(tbs_str_to_oid(nullptr, &oid), TBS_ST_INVALID_ARG);
}

TEST(IdText, FileNameFormRoundTripsAndRefusesDashedForm) {
    char dstr[TBS_ID_DSTR_SIZE];
    EXPECT_STREQ(tbs_oid_to_dstr(&kSample, dstr), "0123456789abcdeffedcba9876543210");
    tbs_uuid_t uuid;
    ASSERT_EQ(tbs_dstr_to_uuid(dstr, &uuid), TBS_ST_OK);
    EXPECT_STREQ(tbs_uuid_to_dstr(&uuid, dstr), "0123456789abcdeffedcba9876543210");
    // The undashed reader accepts only the 32-digit form: both the dashed text and a 30-digit text
    // are refused.
    EXPECT_EQ(tbs_dstr_to_uuid("01234567-89ab-cdef-fedc-ba9876543210", &uuid), TBS_ST_INVALID_ARG);
    EXPECT_EQ(tbs_dstr_to_uuid("0123456789abcdeffedcba98765432", &uuid), TBS_ST_INVALID_ARG);
}

TEST(IdHash, Fnv1aGoldenValues) {
    // FNV-1a 32 of sixteen zero bytes and of the bytes 00 01 .. 0f.
    EXPECT_EQ(tbs_oid_to_hash32(&TBS_OID_NULL), 0x69691905u);
    EXPECT_EQ(tbs_uuid_to_hash32(&TBS_UUID_NULL), 0x69691905u);
    const tbs_oid_t counting = oid_of("000102030405060708090a0b0c0d0e0f");
    EXPECT_EQ(tbs_oid_to_hash32(&counting), 0xc8fff215u);
}

TEST(IdCompare, OrdersByBytes) {
    // The two values differ first at byte 0 (00 against 01), while every later byte favours low.
    // The ordering must therefore come from the first differing byte, not from later bytes or a
    // sum.
    const tbs_oid_t low = oid_of("00ffffffffffffffffffffffffffffff");
    const tbs_oid_t high = oid_of("01000000000000000000000000000000");
    EXPECT_LT(tbs_oid_cmp(&low, &high), 0);
    EXPECT_GT(tbs_oid_cmp(&high, &low), 0);
    EXPECT_EQ(tbs_oid_cmp(&low, &low), 0);
    EXPECT_FALSE(tbs_oid_eq(&low, &high));
    EXPECT_TRUE(tbs_oid_eq(&high, &high));
}

TEST(IdGen, RandomVersion4) {
    tbs_uuid_t a, b;
    // Two draws must differ. Only a is then checked: the high nibble of byte 6 holds the version
    // and the top two bits of byte 8 the variant, as in RFC 4122 version 4.
    tbs_uuid_gen(&a);
    tbs_uuid_gen(&b);
    EXPECT_FALSE(tbs_uuid_eq(&a, &b));
    EXPECT_EQ(a.bytes[6] >> 4, 4);           // version
    EXPECT_EQ(a.bytes[8] & 0xC0, 0x80);      // variant
}

TEST(IdScan, ReadsWordsFromStream) {
    FILE *stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    // There are three lines: a dashed identifier with leading spaces and mixed case, a word that
    // is not an identifier, then an over-long word followed by x.
    std::fputs("  01234567-89AB-cdef-fedc-ba9876543210\nnot-an-id\n"
               "0123456789abcdeffedcba9876543210-and-far-too-long-to-be-an-identifier x\n",
               stream);
    std::rewind(stream);

    tbs_oid_t oid{};
    // Each call reads one whitespace-separated word: 1 means an identifier was stored, 0 a word
    // that is not one, and EOF that nothing is left.
    EXPECT_EQ(tbs_fscanf_oid(stream, &oid, TBS_ID_STR_MAX), 1);
    EXPECT_TRUE(tbs_oid_eq(&oid, &kSample));
    EXPECT_EQ(tbs_fscanf_oid(stream, &oid, TBS_ID_STR_MAX), 0);
    // An over-long word is refused whole; reading goes on after it.
    tbs_uuid_t uuid{};
    // If the long word were cut at the width limit, its tail would be read as the next word. The 0
    // expected for x shows the tail was consumed along with the rest of the word.
    EXPECT_EQ(tbs_fscanf_uuid(stream, &uuid, TBS_ID_STR_MAX), 0);
    EXPECT_EQ(tbs_fscanf_uuid(stream, &uuid, TBS_ID_STR_MAX), 0); // "x"
    EXPECT_EQ(tbs_fscanf_uuid(stream, &uuid, TBS_ID_STR_MAX), EOF);
    std::fclose(stream);
}

}  // namespace
