// The descriptor table of operation-log entry bodies: for every operation code its record,
// field by field in wire order, or no record. The codec (oplog_xdr.cpp) encodes, decodes and
// releases bodies by walking it; the text dump prints from it.
#ifndef VOBSTORLIB_SRC_OPLOG_TABLE_H
#define VOBSTORLIB_SRC_OPLOG_TABLE_H

#include <cstdint>

#include "vobstorlib/oplog.h"

// How a field travels.
enum class oplog_field_kind : uint8_t {
    value,    // routine(stream, field)
    string,   // xdr_ez_string8 without a bound; may be null
    optional, // xdr_ez_ppointer over a pointer to one element; decoding allocates
    array,    // xdr_ez_parray of the count field's number of elements; decoding allocates
};

// How the dump prints a field (besides its name).
enum class oplog_dump_form : uint8_t {
    plain,     // by its type
    with_mtype, // an identifier with its object's meta type
    signed_number,
    unsigned_number,
    word,      // the vocabulary's word for the value
    lines,     // a text over several lines
    hidden,    // not printed
    incarnation_last, // a replica identity: its host string in place, its incarnation last
};

using oplog_field_routine = bool_t (*)(XDR *, void *);

struct oplog_field_desc {
    const char *name;             // the field's name as the dump prints it
    const char *type;             // the type's name in the record tables ("oid", "fstat_db", ...)
    oplog_field_kind kind;
    oplog_field_routine routine;  // of the field, or of one element (optional, array)
    uint32_t offset;              // in the record
    uint32_t size;                // of the field, or of one element (optional, array)
    int32_t count_offset;         // array: offset of its count (a 32-bit integer); -1 else
    oplog_dump_form dump;
    const char *note;             // what else the dump does with it, or null
    const char *element;          // array: the label of each element printed alone, or null
    const char *after;            // printed right after the field of this name ("" first); null: in order
};

struct oplog_record_desc {
    vob_oplog_op_t op;
    const char *word;             // the vocabulary's display word; null for none
    const char *tag;              // the release tag ("V2"), null for none
    const oplog_field_desc *fields; // null: no record, the code neither encodes nor decodes
    uint32_t field_count;
    bool printed;                 // false: the dump reports the operation as not supported
};

// The row of op, or null outside 1 to VOB_OPLOG_OP_MAX. A row without a record has null fields.
const oplog_record_desc *oplog_record_of(vob_oplog_op_t op);

#endif
