// Insertion into the ordered lists of the process layer (a timeline's entries, a component's
// baselines): a new entry at a position with chosen earlier entries moved right behind it.
#ifndef VOBSTORLIB_SRC_PFL_PFL_LIST_H
#define VOBSTORLIB_SRC_PFL_PFL_LIST_H

#include <algorithm>
#include <vector>

#include "kssvclib/ks_xdr.h"

namespace pfl_list {

// Where the new entry goes in a list of count entries, and the entries moved behind it.
struct Insertion {
    u_int head = 0;            // entries before the new one, the moved ones included
    std::vector<u_int> moved;  // indices below head, each once, in the order given
    bool skipped = false;      // a replayed index was left out
};

// The insertion at position (-1, or anything past the end: the end) with the moved indices.
// A moved index must name an entry before the insertion point, once; a live caller's index
// that does not is refused (false), a replayed one is skipped and noted.
inline bool plan(u_int count, int position, int move_count, const int *moves, bool replaying,
                 Insertion *insertion) {
    insertion->head = position < 0 || static_cast<u_int>(position) > count ? count : static_cast<u_int>(position);
    for (int i = 0; i < move_count; ++i) {
        const int index = moves[i];
        const bool fits = index >= 0 && static_cast<u_int>(index) < insertion->head &&
                          std::find(insertion->moved.begin(), insertion->moved.end(),
                                    static_cast<u_int>(index)) == insertion->moved.end();
        if (fits) {
            insertion->moved.push_back(static_cast<u_int>(index));
        } else if (replaying) {
            insertion->skipped = true;
        } else {
            return false;
        }
    }
    return true;
}

// The new list handed to put entry by entry: the entries before the insertion point that do
// not move, the new entry, the moved ones, the rest. Every present entry comes once. False as
// soon as put is.
template <class Entry, class Put>
bool lay_out(const Entry *present, u_int count, const Insertion &insertion, const Entry &added, Put &&put) {
    for (u_int i = 0; i < insertion.head; ++i) {
        if (std::find(insertion.moved.begin(), insertion.moved.end(), i) != insertion.moved.end()) continue;
        if (!put(present[i])) return false;
    }
    if (!put(added)) return false;
    for (const u_int index : insertion.moved) {
        if (!put(present[index])) return false;
    }
    for (u_int i = insertion.head; i < count; ++i) {
        if (!put(present[i])) return false;
    }
    return true;
}

}  // namespace pfl_list

#endif
