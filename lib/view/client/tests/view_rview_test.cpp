// View records as self-contained byte strings: round trips, sizes and refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kssvclib/stg.h"
#include "viewclilib/view_rview.h"

namespace {

// Each builder sets a few fields to distinct values, so a decode that drops or shifts a field
// shows up in the checks; this pname uses backslash separators.
rview_vstat_t a_vstat() {
    rview_vstat_t r{};
    r.vstat.mtype = 5;
    r.vstat.fstat.size = 77;
    r.vstat.ver_oid.bytes[1] = 0x42;
    r.vstat.ver_time = {3, 4};
    r.flag = 1;
    std::strcpy(r.pname, "\\vobs\\src\\main.c");
    return r;
}
// name_length is the full RVIEW_NAME_ROOM and the name fills it with no zero, so the encoder must
// go by name_length rather than by a terminator.
rview_dirent_t a_dirent() {
    rview_dirent_t r{};
    r.inode = 9;
    r.offset = 0x20;
    r.name_state = 2;
    r.word = 3;
    r.uuid.bytes[0] = 1;
    r.kind = 4;
    r.second_uuid.bytes[15] = 2;
    r.second_kind = 6;
    r.name_length = RVIEW_NAME_ROOM;
    std::memset(r.name, 'x', RVIEW_NAME_ROOM);  // a full name without a terminating zero
    r.flag = 1;
    return r;
}
rview_scope_t a_scope() {
    rview_scope_t r{};
    r.uuid.bytes[2] = 3;
    r.second_uuid.bytes[4] = 5;
    // Filling all but the last byte leaves one zero to end the scope, which makes it the longest
    // text the field holds.
    std::memset(r.scope, 's', sizeof r.scope - 1);  // the longest scope that fits
    r.value = 11;
    return r;
}
rview_synceleminfo_t a_synceleminfo() {
    rview_synceleminfo_t r{};
    std::strcpy(r.pname, "\\a");
    r.uuid.bytes[0] = 1;
    r.second_uuid.bytes[0] = 2;
    r.third_uuid.bytes[0] = 3;
    std::memset(r.second_pname, 'p', sizeof r.second_pname - 1);
    std::memset(r.third_pname, 'q', sizeof r.third_pname - 1);
    return r;
}

// Encodes, checks the buffer's use and decodes back: the record decoded.
template <class Record>
Record round_trip(tbs_status_t (*enc)(const Record *, u_int *, char **), tbs_status_t (*dec)(u_int, const char *, Record *),
                  const Record &record, u_int fixed_size) {
    // enc allocates the buffer, and it is released with stg_free only after every decode has used
    // it.
    u_int length = 0;
    char *buffer = nullptr;
    EXPECT_EQ(enc(&record, &length, &buffer), TBS_ST_OK);
    EXPECT_GT(length, 0u);
    // fixed_size is an upper bound for the encoded record; text fields go by their used length, so
    // an encoding may be much shorter.
    EXPECT_LE(length, fixed_size);
    Record back{};
    EXPECT_EQ(dec(length, buffer, &back), TBS_ST_OK);
    // Dropping the last four bytes must fail, because the cut lands inside string data the decoder
    // cannot complete; records of four bytes or fewer skip this check.
    if (length > 4) {
        Record cut{};
        EXPECT_EQ(dec(length - 4, buffer, &cut), TBS_ST_FAILED) << "a truncated string";
    }
    Record none{};
    // Zero input bytes fail as malformed data, while a null output record is an argument error, so
    // the two cases give different statuses.
    EXPECT_EQ(dec(0, nullptr, &none), TBS_ST_FAILED);
    EXPECT_EQ(dec(length, buffer, nullptr), TBS_ST_INVALID_ARG);
    stg_free(buffer);
    // A null record to encode is refused with TBS_ST_INVALID_ARG.
    EXPECT_EQ(enc(nullptr, &length, &buffer), TBS_ST_INVALID_ARG);
    return back;
}

TEST(ViewRview, EveryRecordRoundTrips) {
    // 1368, 444, 1188 and 3248 are the ceilings each record's encoding must stay under.
    const rview_vstat_t vstat = round_trip(rview_vstat_encode, rview_vstat_decode, a_vstat(), 1368);
    EXPECT_EQ(vstat.vstat.fstat.size, 77u);
    EXPECT_EQ(vstat.vstat.ver_oid.bytes[1], 0x42);
    EXPECT_EQ(vstat.vstat.ver_time.tv_usec, 4);
    EXPECT_EQ(vstat.flag, 1);
    EXPECT_STREQ(vstat.pname, "\\vobs\\src\\main.c");

    const rview_dirent_t dirent = round_trip(rview_dirent_encode, rview_dirent_decode, a_dirent(), 444);
    // The name comes back as RVIEW_NAME_ROOM bytes with no terminator, so it is compared by
    // name_length.
    EXPECT_EQ(dirent.name_length, RVIEW_NAME_ROOM);
    EXPECT_EQ(std::string(dirent.name, dirent.name_length), std::string(RVIEW_NAME_ROOM, 'x'));
    EXPECT_EQ(dirent.inode, 9u);
    EXPECT_EQ(dirent.offset, 0x20u);
    EXPECT_EQ(dirent.name_state, 2u);
    EXPECT_EQ(dirent.second_kind, 6);
    EXPECT_EQ(dirent.second_uuid.bytes[15], 2);
    EXPECT_EQ(dirent.flag, 1);

    const rview_scope_t scope = round_trip(rview_scope_encode, rview_scope_decode, a_scope(), 1188);
    EXPECT_EQ(std::strlen(scope.scope), sizeof scope.scope - 1);
    EXPECT_EQ(scope.value, 11u);

    const rview_synceleminfo_t sync =
        round_trip(rview_synceleminfo_encode, rview_synceleminfo_decode, a_synceleminfo(), 3248);
    EXPECT_STREQ(sync.pname, "\\a");
    EXPECT_EQ(sync.third_uuid.bytes[0], 3);
    EXPECT_EQ(std::strlen(sync.third_pname), sizeof sync.third_pname - 1);
}

TEST(ViewRview, AnEmptyScopeTakesLessThanItsBuffer) {
    rview_scope_t scope{};
    u_int length = 0;
    char *buffer = nullptr;
    ASSERT_EQ(rview_scope_encode(&scope, &length, &buffer), TBS_ST_OK);
    // An all-zero scope encodes to 16 + 16 + 4 + 4 = 40 bytes, far below its 1188 ceiling, because
    // the empty scope text takes none of its field's room.
    EXPECT_EQ(length, 16u + 16u + 4u + 4u);
    stg_free(buffer);
}

TEST(ViewRview, ANameLongerThanItsFieldIsRefusedBeforeCopying) {
    rview_dirent_t dirent = a_dirent();
    u_int length = 0;
    char *buffer = nullptr;
    ASSERT_EQ(rview_dirent_encode(&dirent, &length, &buffer), TBS_ST_OK);
    // The same entry claiming 259 bytes of name (the bytes are there: the stream is longer).
    std::string bytes(buffer, length);
    stg_free(buffer);
    bytes[3] = static_cast<char>(RVIEW_NAME_ROOM + 1);
    bytes[2] = static_cast<char>((RVIEW_NAME_ROOM + 1) >> 8);
    rview_dirent_t out{};
    // Prefilling out.name with '-' shows that the decoder refused before copying any name byte.
    std::memset(out.name, '-', sizeof out.name);
    EXPECT_EQ(rview_dirent_decode(static_cast<u_int>(bytes.size()), bytes.data(), &out), TBS_ST_FAILED);
    EXPECT_EQ(std::string(out.name, sizeof out.name), std::string(sizeof out.name, '-'));

    // The encoder refuses the same oversized length with TBS_ST_NO_MEMORY, and it does the same
    // for a scope whose field has no terminating zero.
    dirent.name_length = RVIEW_NAME_ROOM + 1;
    EXPECT_EQ(rview_dirent_encode(&dirent, &length, &buffer), TBS_ST_NO_MEMORY);

    // A pathname field without its terminating zero does not encode either.
    rview_scope_t scope = a_scope();
    std::memset(scope.scope, 's', sizeof scope.scope);
    EXPECT_EQ(rview_scope_encode(&scope, &length, &buffer), TBS_ST_NO_MEMORY);
}

}  // namespace
