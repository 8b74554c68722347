// Calls of the input layer for the config-spec scanner of this library.
#ifndef CM_MF_IO_INT_H
#define CM_MF_IO_INT_H

#include <stddef.h>

#include "tbs_status.h"

// The whole position state: a ring of {line, column} slots and the current and previous
// slot. A reader that pushes back more lines than the ring holds restores a saved state.
struct mf_io_position {
    static constexpr int kSlots = 5;
    int lines[kSlots];
    int columns[kSlots];
    int current;
    int previous;
};

void mf_io_get_position(mf_io_position *out);
void mf_io_set_position(const mf_io_position &position);

// True when the byte read last was the newline that the layer adds at the end of a file
// (also when read again after a pushback): nothing of that file follows it.
bool mf_io_last_was_file_end();

// True once a fault of the text ended the input early (an invalid multibyte sequence, a
// failed read, a file of the list that could not be opened); reset by mf_io_init.
bool mf_io_input_faulty();

// mf_io_init on text in memory read as the file name (name and text stay the caller's until
// mf_io_term; a spec's include files are still read from the file system). Statuses as
// mf_io_init.
tbs_status_t mf_io_init_text(const char *name, const char *text, size_t size);

#endif
