// The two kinds of referenced-container cursor, told apart by their tag.
#ifndef VOBSTORLIB_SRC_CK_CK_CURSOR_H
#define VOBSTORLIB_SRC_CK_CK_CURSOR_H

#include <cstdint>

#include "kssvclib/hash.h"
#include "vobstorlib/ck.h"
#include "vobstorlib/ob_cursor.h"

enum ck_cursor_tag : uint32_t { kCkSourceCursor = 0x53504f4cu, kCkDerivedCursor = 0x44504f4cu };

struct ck_db_cont_cursor {
    ck_cursor_tag tag;
    bool done;
    ck_ver_cursor_t *versions;   // source pools
    hash_table_t *handed_out;    // source pools: containers already handed out
    ob_cursor_t *objects;        // derived pools
};

#endif
