#!/usr/bin/env python3
"""Makes the administration protocol's records, encoders, call wrappers and procedure table
from its declaration (admin.admproto, form explained there).

    admgen.py --out DIR admin.admproto

Lines and fields are read by the database protocol generator's reader (dbgen.py in
lib/db_server/proto); records and procedures are this protocol's own. Writes
DIR/include/admproplib/adm_protocol.h (records, encoders, exported calls),
DIR/include/admproplib/adm_proc_table.h (the procedure list for the stand-in and tools),
DIR/adm_protocol_internal.h (the calls that are not exported) and DIR/adm_protocol.cpp.
"""

import argparse
import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), *[os.pardir] * 3, "db_server", "proto"))
import dbgen  # noqa: E402 (the line reader, field grammar and writer are the database protocol's)

HANDLE_SLOT = "adm_handle_slot"
NAME = dbgen.NAME

DeclError = dbgen.DeclError


def c_type(type_name):
    if type_name == HANDLE_SLOT:
        return "adm_handle_t *"
    return dbgen.c_type(type_name)


encoder = dbgen.encoder


class Record:
    def __init__(self, name, where):
        self.name = name
        self.where = where
        self.fields = []


class Procedure(dbgen.Declared):
    def __init__(self, number, name, where):
        self.number = number
        self.name = name
        self.where = where
        self.errors = None
        self.handle = True
        self.printed = name
        self.wrapper = name + "_V1"
        self.exported = False
        self.arguments = []
        self.results = []


def parse(path):
    def open_item(words, where):
        if len(words) == 2 and words[0] == "record" and NAME.match(words[1]):
            return Record(words[1], where)
        if len(words) == 3 and words[0] == "procedure" and words[1].isdigit() and NAME.match(words[2]):
            return Procedure(int(words[1]), words[2], where)
        raise DeclError("%s: expected 'record <name>' or 'procedure <number> <name>'" % where)

    def set_option(current, words, text, where):
        if words[0] == "errors" and len(words) == 2 and words[1] in ("once", "retry"):
            current.errors = words[1]
        elif words == ["no", "handle"]:
            current.handle = False
        elif words[0] == "printed" and len(words) == 2:
            current.printed = words[1]
        elif words[0] == "wrapper" and len(words) == 2:
            current.wrapper = words[1]
        elif words == ["exported"]:
            current.exported = True
        else:
            return False
        return True

    items = dbgen.read_declarations(path, open_item, set_option, record_type=Record)
    return [item for item in items if isinstance(item, Record)], \
        [item for item in items if isinstance(item, Procedure)]


def field_of(fields, name):
    return next((f for f in fields if f.name == name), None)


def check_fields(fields, side, where, record=False):
    for field in fields:
        if field.form not in ("scalar", "string", "optional", "pointer", "array", "bytes"):
            raise DeclError("%s: %s: form %s is not used by this protocol" % (where, field.name, field.form))
        if field.hoisted or field.room is not None:
            raise DeclError("%s: %s: hoisted and room are not used by this protocol" % (where, field.name))
        if field.form == "array":
            count = field_of(fields, field.count) if field.count else None
            wanted = ("scalar", "u_int") if record else ("pointer", "int")
            if count is None or (count.form, count.type) != wanted:
                raise DeclError("%s: array %s needs a %s count before it" % (where, field.name, " ".join(wanted)))
            if fields.index(count) != fields.index(field) - 1:
                raise DeclError("%s: the count of %s must come just before it" % (where, field.name))
            if not record and not field.handed:
                raise DeclError("%s: result array %s must be handed over" % (where, field.name))
        if field.form == "bytes":
            count = field_of(fields, field.count) if field.count else None
            if count is None or count.type != "size_t" or fields.index(count) > fields.index(field):
                raise DeclError("%s: characters %s need a size_t count before them" % (where, field.name))
            if field.max != field.count:
                limit = field_of(fields, field.max)
                if limit is None or (limit.form, limit.type) != ("scalar", "size_t") \
                        or fields.index(limit) > fields.index(field):
                    raise DeclError("%s: max %s of %s is not a size_t before it" % (where, field.max, field.name))
        if field.hidden and side != "results":
            raise DeclError("%s: only results are hidden" % where)
        if field.size is not None and side == "results" and field.form not in ("bytes", "string"):
            raise DeclError("%s: only texts take a size" % where)


def check(procedure, records):
    if procedure.errors is None:
        raise DeclError("%s: say 'errors once' or 'errors retry'" % procedure.where)
    check_fields(procedure.arguments, "arguments", procedure.where)
    check_fields(procedure.results, "results", procedure.where)
    for field in procedure.results:
        if field.size is not None:
            announced = procedure.field("arguments", field.size)
            if announced is None or (announced.form, announced.type) != ("scalar", "size_t"):
                raise DeclError("%s: size %s of %s is not a size_t argument" % (procedure.where, field.size,
                                                                              field.name))
        elif field.form == "bytes" and not field.hidden:
            raise DeclError("%s: copied characters %s need the announced size" % (procedure.where, field.name))


# ---- records ---------------------------------------------------------------------------

def field_decl(field):
    name = field.name
    if field.form == "scalar":
        if field.type == HANDLE_SLOT:
            return ["adm_handle_t *%s;" % name]
        return ["%s %s;" % (c_type(field.type), name)]
    if field.form in ("string", "bytes"):
        return ["char *%s;" % name]
    if field.form == "optional":
        return ["%s *%s;" % (c_type(field.type), name), "%s %s_store; /* what %s points to once decoded */" % (
            c_type(field.type), name, name)]
    if field.form in ("pointer", "array"):
        return ["%s *%s;" % (c_type(field.type), name)]
    raise AssertionError(field.form)


def length_expr(fields, name):
    return "admx::length_of(r->%s)" % name


def field_code(field, fields, record=False):
    """Statements that run the field's encoder; each returns 0 from the routine on failure."""
    name = "r->" + field.name
    if field.form == "scalar":
        if field.type == HANDLE_SLOT:
            return ["if (!admx::handle_slot(x, &%s)) return 0;" % name]
        if record and any(f.form == "array" and f.count == field.name for f in fields):
            return []  # the array's own count
        return ["if (!%s(x, &%s)) return 0;" % (encoder(field.type), name)]
    if field.form == "string":
        return ["if (!xdr_ez_string8(x, &%s, XDR_EZ_NO_BOUND)) return 0;" % name]
    if field.form == "optional":
        return ["if (!admx::optional(x, &%s, &%s_store, admx::proc(%s))) return 0;" % (
            name, name, encoder(field.type))]
    if field.form == "pointer":
        lines = []
        if any(f.form == "array" and f.count == field.name for f in fields):
            # Freeing releases the count before its array: keep the value it held.
            lines.append("const int %s_before = admx::count_of(%s);" % (field.name, name))
        return lines + ["if (!xdr_pointer(x, reinterpret_cast<char **>(&%s), sizeof *%s, admx::proc(%s))) "
                        "return 0;" % (name, name, encoder(field.type))]
    if field.form == "array":
        if record:
            return ["if (!admx::record_array(x, &%s, &r->%s, admx::proc(%s))) return 0;" % (
                name, field.count, encoder(field.type))]
        return ["if (!admx::counted(x, r->%s, %s_before, &%s, admx::proc(%s))) return 0;" % (
            field.count, field.count, name, encoder(field.type))]
    if field.form == "bytes":
        limit = "admx::kNoMax" if field.max == field.count else "admx::max_of(r->%s)" % field.max
        return ["if (!admx::chars(x, &%s, %s, %s)) return 0;" % (name, length_expr(fields, field.count), limit)]
    raise AssertionError(field.form)


def record_decl(record):
    lines = ["typedef struct %s {" % record.name]
    for field in record.fields:
        lines += ["    " + decl for decl in field_decl(field)]
    lines += ["} %s;" % record.name, "bool_t xdr_%s(XDR *xdrs, %s *record);" % (record.name, record.name), ""]
    return lines


def record_code(record):
    out = ["bool_t xdr_%s(XDR *x, %s *r) {" % (record.name, record.name)]
    for field in record.fields:
        out += ["    " + line for line in field_code(field, record.fields, record=True)]
    return out + ["    return 1;", "}", ""]


def names(procedure):
    return procedure.name + "_V1_over", procedure.name + "_V1_back"


def procedure_decl(procedure):
    over, back = names(procedure)
    lines = ["/* %d %s */" % (procedure.number, procedure.name), "typedef struct %s {" % over,
             "    long header;"]
    if procedure.handle:
        lines.append("    adm_handle_t *handle;")
    for field in procedure.arguments:
        lines += ["    " + decl for decl in field_decl(field)]
    lines += ["} %s;" % over, "typedef struct %s {" % back, "    tbs_status_t status;"]
    for field in procedure.results:
        lines += ["    " + decl for decl in field_decl(field)]
    lines += ["} %s;" % back, "bool_t xdr_%s(XDR *xdrs, %s *record);" % (over, over),
              "bool_t xdr_%s(XDR *xdrs, %s *record);" % (back, back), ""]
    return lines


def procedure_code(procedure):
    over, back = names(procedure)
    out = ["bool_t xdr_%s(XDR *x, %s *r) {" % (over, over),
           "    if (!admx::header(x, &r->header)) return 0;"]
    if procedure.handle:
        out.append("    if (!admx::handle_slot(x, &r->handle)) return 0;")
    for field in procedure.arguments:
        out += ["    " + line for line in field_code(field, procedure.arguments)]
    out += ["    return 1;", "}", "",
            "bool_t xdr_%s(XDR *x, %s *r) {" % (back, back),
            "    if (!xdr_tbs_status_t(x, &r->status)) return 0;"]
    for field in procedure.results:
        out += ["    " + line for line in field_code(field, procedure.results)]
    return out + ["    return 1;", "}", ""]


# ---- wrappers ----------------------------------------------------------------------------

def argument_param(field):
    if field.form == "scalar":
        return "%s %s" % (c_type(field.type), field.name)
    if field.form in ("string", "bytes"):
        return "const char *%s" % field.name
    if field.form in ("optional", "pointer"):
        return "const %s *%s" % (c_type(field.type), field.name)
    raise AssertionError(field.form)


def result_param(field):
    name = "out_" + field.name
    if field.form in ("scalar", "optional", "pointer"):
        return "%s *%s" % (c_type(field.type), name)
    if field.form == "array":
        return "%s **%s" % (c_type(field.type), name)
    if field.form == "bytes" or (field.form == "string" and field.size is not None):
        return "char *%s" % name
    if field.form == "string":
        return "char **%s" % name
    raise AssertionError(field.form)


def signature(procedure):
    params = ["adm_handle_t *handle"]
    params += [argument_param(f) for f in procedure.arguments]
    params += [result_param(f) for f in procedure.results if not f.hidden]
    return "tbs_status_t %s(%s)" % (procedure.wrapper, ", ".join(params))


def wrapper_code(procedure):
    over, back = names(procedure)
    out = [signature(procedure) + " {", "    %s over{};" % over, "    over.header = 0;"]
    if procedure.handle:
        out.append("    over.handle = handle;")
    for field in procedure.arguments:
        if field.form == "scalar":
            out.append("    over.%s = %s;" % (field.name, field.name))
        elif field.form in ("string", "bytes"):
            out.append("    over.%s = const_cast<char *>(%s);" % (field.name, field.name))
        else:
            out.append("    over.%s = const_cast<%s *>(%s);" % (field.name, c_type(field.type), field.name))
    out += ["    %s back{};" % back,
            "    admx::Call call(handle, %d, \"%s\", admx::Errors::%s);" % (procedure.number, procedure.printed,
                                                                          procedure.errors),
            "    if (!call.run(admx::proc(xdr_%s), &over, admx::proc(xdr_%s), &back, sizeof back)) {" % (over, back),
            "        return call.status();", "    }"]
    results = [f for f in procedure.results if not f.hidden]
    # Texts copied into the caller's buffers are checked against the sizes the request
    # announced before anything is copied.
    for field in results:
        if field.size is None:
            continue
        if field.form == "bytes":
            out.append("    call.check_chars(back.%s, admx::length_of(back.%s), over.%s);" % (
                field.name, field.count, field.size))
        else:
            out.append("    call.check_string(back.%s, over.%s);" % (field.name, field.size))
    out.append("    if (call.accepted()) {")
    for field in results:
        target = "out_" + field.name
        source = "back." + field.name
        if field.form == "scalar":
            out.append("        admx::give(%s, %s);" % (target, source))
        elif field.form in ("optional", "pointer"):
            call = "give_handed" if field.handed else "give_copy"
            out.append("        admx::%s(%s, %s);" % (call, target, source))
        elif field.form == "array":
            out.append("        admx::give_array(%s, %s);" % (target, source))
        elif field.form == "bytes":
            out.append("        admx::copy_chars(%s, %s, admx::length_of(back.%s));" % (target, source, field.count))
        elif field.size is not None:
            out.append("        admx::copy_string(%s, %s);" % (target, source))
        else:
            out.append("        admx::give_string(%s, %s);" % (target, source))
    out += ["    }", "    return call.finish(&back.status, admx::proc(xdr_%s), &back);" % back, "}", ""]
    return out


NOTE = "/* Made by admgen.py from the protocol declaration (lib/adm/client/proto); do not edit. */"


def public_header(records, procedures):
    lines = [NOTE,
             "/* Records and encoders of the administration protocol, and its exported calls. Every",
             " * call returns the server's status, or after a transport failure the status its error",
             " * routine chose; an out-parameter may be null (that result is not wanted); a text",
             " * copied into the caller's buffer never passes the size the request announced (1084,",
             " * nothing copied); handed-over storage belongs to the caller. */",
             "#ifndef ADMPROPLIB_ADM_PROTOCOL_H", "#define ADMPROPLIB_ADM_PROTOCOL_H", "",
             "#include <stdint.h>", "#include <sys/types.h>", "",
             "#include \"admproplib/adm_handle.h\"", "#include \"kssvclib/credutl_string.h\"",
             "#include \"rpcrtlib/xdr_ez.h\"", "#include \"tbssvclib/tbs_fstat.h\"",
             "#include \"tbssvclib/tbs_names.h\"", "#include \"tbssvclib/tbs_xdr.h\"",
             "#include \"tbssvclib/vob_records.h\"", "",
             "#ifdef __cplusplus", "extern \"C\" {", "#endif", "",
             "enum { ADM_PROGRAM = 390523, ADM_VERSION = 1 };", ""]
    for record in records:
        lines += record_decl(record)
    for procedure in procedures:
        lines += procedure_decl(procedure)
    for procedure in procedures:
        if procedure.exported:
            lines.append(signature(procedure) + ";")
    lines += ["", "#ifdef __cplusplus", "}", "#endif", "", "#endif", ""]
    return "\n".join(lines)


def internal_header(procedures):
    lines = [NOTE, "/* The calls of every procedure that the library does not export. */",
             "#ifndef ADMPROPLIB_ADM_PROTOCOL_INTERNAL_H", "#define ADMPROPLIB_ADM_PROTOCOL_INTERNAL_H", "",
             "#include \"admproplib/adm_protocol.h\"", "", "extern \"C\" {"]
    for procedure in procedures:
        if not procedure.exported:
            lines.append(signature(procedure) + ";")
    return "\n".join(lines + ["}", "", "#endif", ""])


def table_header(procedures):
    lines = [NOTE,
             "/* Every procedure, for the stand-in and tools: ADM_PROCEDURES(X) expands X(number, name)",
             " * once per procedure, name giving the records name##_V1_over / name##_V1_back and their",
             " * encoders; in C++, adm_procedure<number> names the same. */",
             "#ifndef ADMPROPLIB_ADM_PROC_TABLE_H", "#define ADMPROPLIB_ADM_PROC_TABLE_H", "",
             "#include \"admproplib/adm_protocol.h\"", "", "#define ADM_PROCEDURES(X) \\"]
    lines += ["    X(%d, %s) \\" % (p.number, p.name) for p in procedures]
    lines += ["", "", "#define ADM_PROCEDURE_COUNT %d" % len(procedures), "",
              "#ifdef __cplusplus", "template <u_int N>", "struct adm_procedure;",
              "#define ADM_PROCEDURE_TRAITS(number_, name_) \\", "    template <> \\",
              "    struct adm_procedure<number_> { \\", "        using over = name_##_V1_over; \\",
              "        using back = name_##_V1_back; \\", "        static constexpr u_int number = number_; \\",
              "        static constexpr const char *name = #name_; \\",
              "        static constexpr bool_t (*encode_over)(XDR *, over *) = xdr_##name_##_V1_over; \\",
              "        static constexpr bool_t (*encode_back)(XDR *, back *) = xdr_##name_##_V1_back; \\",
              "    };", "ADM_PROCEDURES(ADM_PROCEDURE_TRAITS)", "#undef ADM_PROCEDURE_TRAITS", "#endif", "",
              "#endif", ""]
    return "\n".join(lines)


def source(records, procedures):
    lines = [NOTE.replace("/*", "//").replace(" */", ""), "#include \"adm_protocol_internal.h\"",
             "#include \"adm_call.h\"", "", "extern \"C\" {", ""]
    for record in records:
        lines += record_code(record)
    for procedure in procedures:
        lines += procedure_code(procedure)
    for procedure in procedures:
        lines += wrapper_code(procedure)
    return "\n".join(lines + ["}  // extern \"C\"", ""])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True)
    parser.add_argument("declaration")
    options = parser.parse_args()
    try:
        records, procedures = parse(options.declaration)
        seen = {}
        for item in records + procedures:
            keys = {item.name} | ({item.number, item.wrapper} if isinstance(item, Procedure) else set())
            for key in keys:
                if key in seen:
                    raise DeclError("%s: %s is declared again (first at %s)" % (item.where, key, seen[key]))
                seen[key] = item.where
        for record in records:
            check_fields(record.fields, "record", record.where, record=True)
        for procedure in procedures:
            check(procedure, records)
    except DeclError as error:
        print("admgen: %s" % error, file=sys.stderr)
        return 1
    procedures.sort(key=lambda p: p.number)
    dbgen.write(os.path.join(options.out, "include", "admproplib", "adm_protocol.h"), public_header(records, procedures))
    dbgen.write(os.path.join(options.out, "include", "admproplib", "adm_proc_table.h"), table_header(procedures))
    dbgen.write(os.path.join(options.out, "adm_protocol_internal.h"), internal_header(procedures))
    dbgen.write(os.path.join(options.out, "adm_protocol.cpp"), source(records, procedures))
    return 0


if __name__ == "__main__":
    sys.exit(main())
