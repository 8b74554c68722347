// The replay dispatch as data: which write replays a received entry of an operation code.
// The module that owns a loggable write registers its row beside the write, one line for the
// codes the write replays:
//   VOB_REPLAY_ROW({VOB_OPLOG_OP_RMLABEL}, {.write = [](const vob_replay::Call &call) {
//       return ver_drop_label(call.vobh, 0, 0, nullptr, call.entry, 1); }});
// The write is called with the handle, the entry and (only where the row says so) the data
// pathname, every other argument empty; it answers 0, 1027, 1028, 1034, 1035 or a failure
// it has reported. A code without a row is not replayed (oplog_replay_entry).
#ifndef VOBSTORLIB_SRC_REPLAY_ROW_H
#define VOBSTORLIB_SRC_REPLAY_ROW_H

#include <initializer_list>
#include <vector>

#include "tbs_status.h"
#include "vobstorlib/map.h"
#include "vobstorlib/oplog.h"

namespace vob_replay {

struct Call {
    vob_vob_h_t vobh;
    const vob_oplog_entry_t *entry;
    const char *data_path;  // null unless the row takes it
};

using Write = tbs_status_t (*)(const Call &call);
// A null-terminated array of entries, all of the row's code, in one transaction.
using BatchWrite = tbs_status_t (*)(vob_vob_h_t vobh, vob_oplog_entry_t *const *entries);

struct Row {
    Write write = nullptr;
    BatchWrite batch = nullptr;
    bool data_path = false;  // the write takes the version data from the data pathname
    int below_level = 0;     // only on VOBs below this feature level (0: any)
    int from_level = 0;      // only on VOBs at this feature level or above
};

// One row for each of codes, kept for the life of the process.
class Registration {
public:
    Registration(std::initializer_list<vob_oplog_op_t> codes, const Row &row);
};

// The row that replays code on a VOB at feature_level (with batch: one that has a batch
// write); null for none. Rows a TestRows holds come first.
const Row *find(vob_oplog_op_t code, int feature_level, bool batch);

// Codes of which two registered rows cover one feature level (a table fault).
std::vector<vob_oplog_op_t> overlapping_codes();
// Whether any registered row replays code.
bool has_row(vob_oplog_op_t code);

// Rows that stand before the registered ones while the object lives (tests).
class TestRows {
public:
    TestRows(std::initializer_list<vob_oplog_op_t> codes, const Row &row);
    ~TestRows();
    TestRows(const TestRows &) = delete;
    TestRows &operator=(const TestRows &) = delete;

private:
    std::size_t count_;
};

}  // namespace vob_replay

#define VOB_REPLAY_JOIN2(a, b) a##b
#define VOB_REPLAY_JOIN(a, b) VOB_REPLAY_JOIN2(a, b)
// VOB_REPLAY_ROW({codes...}, {row fields}): the row, registered when the library loads.
#define VOB_REPLAY_ROW(...) \
    [[maybe_unused]] static const vob_replay::Registration VOB_REPLAY_JOIN(vob_replay_row_, __COUNTER__) { __VA_ARGS__ }

#endif
