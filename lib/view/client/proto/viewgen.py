#!/usr/bin/env python3
"""Makes the view-server protocol's records, encoders and procedure table from its
declaration (view.viewproto, form explained there).

    viewgen.py --out DIR view.viewproto

Lines and fields are read by the database protocol generator's reader (dbgen.py in
lib/db_server/proto), which also writes the files; the forms and the options of the fields
are this protocol's own. Writes DIR/include/viewclilib/view_protocol.h (records and
encoders), DIR/include/viewclilib/view_proc_table.h (the procedure list for the stand-in,
tools and the calls) and DIR/view_protocol.cpp.
"""

import argparse
import os
import re
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), *[os.pardir] * 3, "db_server", "proto"))
import dbgen  # noqa: E402 (the line reader, field grammar and writer are the database protocol's)

DeclError = dbgen.DeclError
NAME = dbgen.NAME

# Scalars whose C type or encoder is not the type name itself.
SCALARS = {
    "int": ("int", "xdr_int"),
    "u_int": ("u_int", "xdr_u_int"),
    "u_long": ("u_int", "xdr_u_int"),  # "unsigned long" of the protocol: 32 bits
    "enum": ("int32_t", "xdr_enum"),
    "bool": ("bool_t", "xdr_bool"),
    "u_short": ("u_short", "xdr_u_short"),
    "timeval": ("struct timeval", "xdr_timeval"),
    "int64": ("int64_t", "ostrel_xdr_int64"),
}

# Options this protocol adds to the field grammar; the rest are dbgen's.
OWN_OPTIONS = ("always", "on 1063", "bare")

FORMS = ("scalar", "string", "pathname", "optional", "pointer", "array")
FORMS_LINE = {"FORMS": FORMS}

REPLY_HEADER = "view_hdr_reply_t"
REQUEST_HEADER = "view_hdr_req_t"
STATUS_1063 = 1063

# Default most elements an array decoder allocates when the declaration names none.
ARRAY_CAP = 65536


def c_type(type_name):
    return SCALARS.get(type_name, (type_name, None))[0]


def encoder(type_name):
    found = SCALARS.get(type_name)
    return found[1] if found else "xdr_" + type_name


BASE_PARSE_FIELD = dbgen.parse_field


def read_field(text, where):
    """dbgen's field parser, after taking off this protocol's own options."""
    head, *parts = [part.strip() for part in text.split(",")]
    own = set()
    rest = []
    for part in parts:
        if part in OWN_OPTIONS:
            own.add(part)
        else:
            rest.append(part)
    field = BASE_PARSE_FIELD(", ".join([head] + rest), where)
    field.always = "always" in own
    field.on_1063 = "on 1063" in own
    field.bare = "bare" in own
    return field


class Record:
    def __init__(self, name, where, declared_in=None):
        self.name = name
        self.where = where
        self.declared_in = declared_in  # a header that declares the struct already
        self.fields = []

    def is_reply(self):
        return bool(self.fields) and self.fields[0].type == REPLY_HEADER


class Alias:
    """type <name> [optional] <type>: a one-line encoder of a scalar or record, or of a
    pointer to an optional record."""

    def __init__(self, name, base, where, optional=False):
        self.name = name
        self.base = base
        self.where = where
        self.optional = optional


class External:
    """external <name> <header>: a record declared and encoded by hand."""

    def __init__(self, name, header, where):
        self.name = name
        self.header = header
        self.where = where


class Prefix:
    """prefix <name> of <record> first <n> [clear]: the first n fields of a record, as a form
    of its own in the same memory; clear resets the other fields when decoding."""

    def __init__(self, name, record, count, clear, where):
        self.name = name
        self.record = record
        self.count = count
        self.clear = clear
        self.where = where


class Procedure:
    def __init__(self, number, name, where):
        self.number = number
        self.name = name
        self.where = where
        self.form = None
        self.request = None
        self.reply = None
        self.prefix = None
        self.call = None
        self.version = 0
        self.timeout = 0
        self.arguments = []
        self.results = []


FORM_WORDS = {"v8": "V8", "cur": "CUR", "v9plus": "V9PLUS", "only": "ONLY"}


def parse(path):
    def open_item(words, where):
        if len(words) == 2 and words[0] == "record" and NAME.match(words[1]):
            return Record(words[1], where)
        if len(words) == 4 and words[0] == "record" and words[2] == "in" and NAME.match(words[1]):
            return Record(words[1], where, words[3])
        if len(words) == 3 and words[0] == "type" and NAME.match(words[1]) and NAME.match(words[2]):
            return Alias(words[1], words[2], where)
        if len(words) == 4 and words[0] == "type" and words[2] == "optional" and NAME.match(words[1]) \
                and NAME.match(words[3]):
            return Alias(words[1], words[3], where, optional=True)
        if len(words) == 3 and words[0] == "external" and NAME.match(words[1]):
            return External(words[1], words[2], where)
        if len(words) in (6, 7) and words[0] == "prefix" and words[2] == "of" and words[4] == "first" \
                and words[5].isdigit() and words[6:] in ([], ["clear"]):
            return Prefix(words[1], words[3], int(words[5]), len(words) == 7, where)
        if len(words) == 3 and words[0] == "procedure" and words[1].isdigit() and NAME.match(words[2]):
            return Procedure(int(words[1]), words[2], where)
        raise DeclError("%s: expected a record, type, external, prefix or procedure line" % where)

    def set_option(current, words, text, where):
        if not isinstance(current, Procedure):
            return False
        if words[0] == "form" and len(words) == 2 and words[1] in FORM_WORDS:
            current.form = FORM_WORDS[words[1]]
        elif words[0] == "request" and len(words) == 2:
            current.request = words[1]
        elif words[0] == "reply" and len(words) == 2:
            current.reply = words[1]
        elif words[0] == "prefix" and len(words) >= 2:
            current.prefix = text.strip()[len("prefix"):].strip()
        elif words[0] == "call" and len(words) == 2:
            current.call = words[1]
        elif words[0] == "version" and len(words) == 2 and words[1].isdigit():
            current.version = int(words[1])
        elif words[0] == "timeout" and len(words) == 2 and words[1].isdigit():
            current.timeout = int(words[1])
        else:
            return False
        return True

    # The reader calls the module's field parser: ours stands in while it reads.
    dbgen.parse_field = read_field
    try:
        items = dbgen.read_declarations(path, open_item, set_option, record_type=Record)
    finally:
        dbgen.parse_field = BASE_PARSE_FIELD
    return items


def check(items):
    known = set(SCALARS)
    records = {}
    seen = {}
    for item in items:
        keys = [item.name] + ([item.number] if isinstance(item, Procedure) else [])
        for key in keys:
            if key in seen:
                raise DeclError("%s: %s is declared again (first at %s)" % (item.where, key, seen[key]))
            seen[key] = item.where
        if isinstance(item, Procedure):
            continue
        if isinstance(item, Record):
            records[item.name] = item
            check_record(item, known)
        if isinstance(item, Alias) and item.base not in known:
            raise DeclError("%s: %s is not declared before" % (item.where, item.base))
        if isinstance(item, Prefix):
            record = records.get(item.record)
            if record is None or item.count < 1 or item.count > len(record.fields):
                raise DeclError("%s: %s is not a record with %d fields" % (item.where, item.record, item.count))
        known.add(item.name)
    for item in items:
        if isinstance(item, Procedure):
            for attr in ("form", "request", "reply", "prefix"):
                if getattr(item, attr) is None:
                    raise DeclError("%s: procedure %d needs its %s" % (item.where, item.number, attr))
            for attr in ("request", "reply"):
                if getattr(item, attr) not in known:
                    raise DeclError("%s: %s is not declared" % (item.where, getattr(item, attr)))


def check_record(record, known):
    names = [f.name for f in record.fields]
    for field in record.fields:
        if field.form in ("string", "pathname"):
            names.append(field.name + "_size")
        elif field.form == "array":
            names += [field.name + "_room"] + ([field.name + "_count"] if field.count is None else [])
    if len(set(names)) != len(names):
        raise DeclError("%s: a field is declared twice, or clashes with the room of another" % record.where)
    for index, field in enumerate(record.fields):
        if field.form not in FORMS:
            raise DeclError("%s: %s: form %s is not used by this protocol" % (record.where, field.name, field.form))
        if field.form in ("scalar", "optional", "pointer", "array") and field.type not in known:
            if not (field.form == "scalar" and field.type == "chars"):
                raise DeclError("%s: %s: type %s is not declared before" % (record.where, field.name, field.type))
        if field.type == "chars" and not isinstance(field.size, int):
            raise DeclError("%s: chars %s need their field size" % (record.where, field.name))
        if field.count is not None:
            count = next((f for f in record.fields[:index] if f.name == field.count), None)
            if count is None or (count.form, count.type) != ("scalar", "u_int"):
                raise DeclError("%s: count %s of %s is not a u_int before it" % (record.where, field.count,
                                                                                  field.name))
        if field.bare and field.count is None:
            raise DeclError("%s: a bare array needs its count" % record.where)
        if (field.always or field.on_1063) and not record.is_reply():
            raise DeclError("%s: only reply fields are sent whatever the status" % record.where)


# ---- records ---------------------------------------------------------------------------

def field_decl(field):
    name = field.name
    if field.form == "scalar":
        if field.type == "chars":
            return ["char %s[%d];" % (name, field.size)]
        if isinstance(field.size, int):
            return ["%s %s[%d];" % (c_type(field.type), name, field.size)]
        return ["%s %s;" % (c_type(field.type), name)]
    if field.form in ("string", "pathname"):
        return ["char *%s;" % name, "u_int %s_size; /* room of a preset %s (0: the field's own) */" % (name, name)]
    if field.form in ("optional", "pointer"):
        return ["%s *%s;" % (c_type(field.type), name)]
    if field.form == "array":
        lines = ["%s *%s;" % (c_type(field.type), name)]
        if field.count is None:
            lines.append("u_int %s_count;" % name)
        lines.append("u_int %s_room; /* elements a preset %s holds */" % (name, name))
        return lines
    raise AssertionError(field.form)


def string_max(field):
    if field.form == "pathname":
        return "KS_CANON_PNAME_MAX"
    return str(field.max) if isinstance(field.max, int) else "KS_XDR_UNBOUNDED_CAP"


def field_code(field, record):
    """Statements that run the field's encoder; each returns 0 from the routine on failure."""
    name = "r->" + field.name
    if field.form == "scalar":
        if field.type == "chars":
            return ["if (!viewx::chars(x, %s, sizeof %s)) return 0;" % (name, name)]
        if isinstance(field.size, int):
            return ["if (!xdr_vector(x, reinterpret_cast<char *>(%s), %d, sizeof %s[0], viewx::proc(%s))) "
                    "return 0;" % (name, field.size, name, encoder(field.type))]
        return ["if (!%s(x, &%s)) return 0;" % (encoder(field.type), name)]
    if field.form == "string":
        return ["if (!viewx::text(x, &%s, %s_size, %s)) return 0;" % (name, name, string_max(field))]
    if field.form == "pathname":
        return ["if (!viewx::pathname(x, &%s, %s_size)) return 0;" % (name, name)]
    if field.form == "optional":
        return ["if (!viewx::optional(x, &%s, viewx::proc(%s))) return 0;" % (name, encoder(field.type))]
    if field.form == "pointer":
        return ["if (!xdr_ez_reference(x, reinterpret_cast<char **>(&%s), sizeof *%s, viewx::proc(%s))) "
                "return 0;" % (name, name, encoder(field.type))]
    if field.form == "array":
        cap = field.max if isinstance(field.max, int) else ARRAY_CAP
        proc = "viewx::proc(%s)" % encoder(field.type)
        if field.count is None:
            return ["if (!viewx::array(x, &%s, &%s_count, %s_room, %d, %s)) return 0;" % (
                name, name, name, cap, proc)]
        if field.bare:
            return ["if (!viewx::vector(x, &%s, r->%s, %s_room, %d, %s)) return 0;" % (
                name, field.count, name, cap, proc)]
        index = record.fields.index(field)
        count = next(f for f in record.fields if f.name == field.count)
        # The first array of a count that does not travel by itself brings it.
        sets = count.hidden and not any(f.count == field.count for f in record.fields[:index] if f.form == "array")
        return ["if (!viewx::counted(x, &%s, &r->%s, %s, %s_room, %d, %s)) return 0;" % (
            name, field.count, "true" if sets else "false", name, cap, proc)]
    raise AssertionError(field.form)


def record_decl(record):
    lines = []
    if record.declared_in is None:
        lines.append("typedef struct %s_s {" % record.name)
        for field in record.fields:
            lines += ["    " + decl for decl in field_decl(field)]
            if field.hidden:
                lines[-1] += " /* not sent */"
        lines.append("} %s;" % record.name)
    lines += ["bool_t xdr_%s(XDR *xdrs, %s *record);" % (record.name, record.name), ""]
    return lines


def sent(fields):
    return [f for f in fields if not f.hidden]


def record_code(record, fields=None, name=None, clear=()):
    name = name or record.name
    fields = sent(fields if fields is not None else record.fields)
    out = ["bool_t xdr_%s(XDR *x, %s *r) {" % (name, record.name)]
    if record.is_reply():
        header, rest = fields[0], fields[1:]
        out += ["    " + line for line in field_code(header, record)]
        always = [f for f in rest if f.always]
        on_1063 = [f for f in rest if f.on_1063]
        later = [f for f in rest if not f.always]
        for field in always:
            out += ["    " + line for line in field_code(field, record)]
        if on_1063:
            out.append("    if (r->%s.status == %d) {" % (header.name, STATUS_1063))
            for field in on_1063:
                out += ["        " + line for line in field_code(field, record)]
            out += ["        return 1;", "    }"]
        if later:
            out.append("    if (r->%s.status != 0) return 1;" % header.name)
        for field in later:
            out += ["    " + line for line in field_code(field, record)]
    else:
        for field in fields:
            out += ["    " + line for line in field_code(field, record)]
    if clear:
        out.append("    if (ks_xdr_getop(x) == KS_XDR_DECODE) {")
        out += ["        r->%s = {};" % f.name for f in clear]
        out.append("    }")
    return out + ["    return 1;", "}", ""]


def prefix_code(prefix, records):
    record = records[prefix.record]
    fields = record.fields[:prefix.count]
    clear = [f for f in record.fields[prefix.count:] if not f.hidden] if prefix.clear else []
    return record_code(record, fields, prefix.name, clear)


NOTE = "/* Made by viewgen.py from the protocol declaration (lib/view/client/proto); do not edit. */"


def public_header(items):
    lines = [NOTE,
             "/* Records and encoders of the view-server protocol, program 390513 version 4. Every",
             " * encoder encodes, decodes or frees according to the stream and returns 0 as soon as",
             " * a field fails. A text, pathname or array whose pointer is preset decodes into that",
             " * memory, bounded by its _size (bytes) or _room (elements): a reply that does not fit",
             " * fails to decode; a null pointer is allocated by the decoder and freed by the free",
             " * direction. */",
             "#ifndef VIEWCLILIB_VIEW_PROTOCOL_H", "#define VIEWCLILIB_VIEW_PROTOCOL_H", "",
             "#include <stdint.h>", "#include <sys/time.h>", "#include <sys/types.h>", ""]
    headers = ["kssvclib/credutl.h", "kssvclib/credutl_string.h", "kssvclib/ks_xdr.h", "tbssvclib/tbs_acl.h",
               "tbssvclib/tbs_xdr.h"]
    for item in items:
        header = getattr(item, "header", None) or getattr(item, "declared_in", None)
        if header and header not in headers:
            headers.append(header)
    lines += ["#include \"%s\"" % header for header in headers]
    lines += ["", "#ifdef __cplusplus", "extern \"C\" {", "#endif", "",
              "enum { VIEW_PROGRAM = 390513, VIEW_VERSION = 4 };", ""]
    for item in items:
        if isinstance(item, Alias):
            lines += ["typedef %s %s%s;" % (c_type(item.base), "*" if item.optional else "", item.name),
                      "bool_t xdr_%s(XDR *xdrs, %s *value);" % (item.name, item.name)]
        elif isinstance(item, Record):
            lines += record_decl(item)
        elif isinstance(item, Prefix):
            lines += ["/* The first %d fields of %s. */" % (item.count, item.record),
                      "typedef %s %s;" % (item.record, item.name),
                      "bool_t xdr_%s(XDR *xdrs, %s *record);" % (item.name, item.record), ""]
    lines += ["", "#ifdef __cplusplus", "}", "#endif", "", "#endif", ""]
    return "\n".join(lines)


def table_header(procedures, items):
    lines = [NOTE,
             "/* Every procedure of the view-server protocol: VIEW_PROCEDURES(X) expands",
             " * X(number, name, call, request, reply, form, prefix, version) once per procedure: a name",
             " * of its own, the exported call that sends it, the request and reply record names, the form (VIEW_FORM_V8, _CUR, _V9PLUS, _ONLY), the",
             " * prefix printed when the call fails in transport and the least server version that",
             " * has it (0: every version); in C++, view_procedure<number> names the same. */",
             "#ifndef VIEWCLILIB_VIEW_PROC_TABLE_H", "#define VIEWCLILIB_VIEW_PROC_TABLE_H", "",
             "#include \"viewclilib/view_protocol.h\"", "",
             "enum view_proc_form { VIEW_FORM_V8, VIEW_FORM_CUR, VIEW_FORM_V9PLUS, VIEW_FORM_ONLY };", "",
             "#define VIEW_PROCEDURES(X) \\"]
    for p in procedures:
        lines.append("    X(%d, %s, %s, %s, %s, VIEW_FORM_%s, \"%s\", %d) \\" % (
            p.number, p.name, p.call or p.name, p.request, p.reply, p.form, p.prefix.replace('"', '\\"'), p.version))
    lines += ["", "", "#define VIEW_PROCEDURE_COUNT %d" % len(procedures), "",
              "/* Every record made from the declaration, in declared order: VIEW_RECORDS(X) expands",
              " * X(record) once per record; those of view_wire.h are not listed. */",
              "#define VIEW_RECORDS(X) \\"]
    lines += ["    X(%s) \\" % item.name for item in items if isinstance(item, (Record, Prefix))]
    lines += ["", "",
              "#ifdef __cplusplus", "#include <cstring>", "", "template <u_int N>", "struct view_procedure;",
              "#define VIEW_PROCEDURE_TRAITS(number_, name_, call_, request_, reply_, form_, prefix_, version_) \\",
              "    template <> \\",
              "    struct view_procedure<number_> { \\",
              "        using request = request_; \\",
              "        using reply = reply_; \\",
              "        static constexpr u_int number = number_; \\",
              "        static constexpr const char *name = #name_; \\",
              "        static constexpr const char *call = #call_; \\",
              "        static constexpr view_proc_form form = form_; \\",
              "        static constexpr const char *prefix = prefix_; \\",
              "        static constexpr int version = version_; \\",
              "        static constexpr bool_t (*encode_request)(XDR *, request *) = xdr_##request_; \\",
              "        static constexpr bool_t (*encode_reply)(XDR *, reply *) = xdr_##reply_; \\",
              "    };",
              "VIEW_PROCEDURES(VIEW_PROCEDURE_TRAITS)", "#undef VIEW_PROCEDURE_TRAITS", ""]
    lines += v8_forms(procedures, items)
    lines += ["#endif", "", "#endif", ""]
    return "\n".join(lines)


def members(field):
    """The struct members field_decl makes of a field: (name, assignable)."""
    name = field.name
    if field.form == "scalar":
        return [(name, not (field.type == "chars" or isinstance(field.size, int)))]
    if field.form in ("string", "pathname"):
        return [(name, True), (name + "_size", True)]
    if field.form == "array":
        extra = [(name + "_count", True)] if field.count is None else []
        return [(name, True)] + extra + [(name + "_room", True)]
    return [(name, True)]


def v8_counterpart(name, records):
    """The current record of a version-8 record (its name without "_v8"), or None."""
    if "_v8" not in name:
        return None
    return records.get(name.replace("_v8", "", 1))


def v8_forms(procedures, items):
    """view_v8_form<N>: the version-8 procedure of the call whose current form is N; and
    view_v8_convert(from, to) for every version-8 record that has a current one: fields of
    the same name copied (pointers handed over), version-8 records inside converted the same
    way, the fields the current record adds left as they were."""
    records = {item.name: item for item in items if isinstance(item, Record)}
    lines = ["/* The version-8 form of the call whose current form is N (number), for the calls",
             " * that have one; view_v8_convert moves a version-8 reply into the current record. */",
             "template <u_int N>", "struct view_v8_form;"]
    current = {p.call or p.name: p for p in procedures if p.form == "CUR"}
    for p in procedures:
        if p.form != "V8":
            continue
        cur = current.get(p.call or p.name)
        if cur is None or cur.request != p.request:
            raise DeclError("%s: a version-8 form needs a current form with its request" % p.name)
        lines.append("template <> struct view_v8_form<%d> { static constexpr u_int number = %d; };" % (
            cur.number, p.number))
    lines.append("")
    lines += ["/* The wait of procedure N in seconds when the declaration gives one (0: the handle's). */",
              "template <u_int N>", "struct view_timeout {", "    static constexpr long seconds = 0;", "};"]
    for p in procedures:
        if p.timeout:
            lines.append("template <> struct view_timeout<%d> { static constexpr long seconds = %d; };" % (
                p.number, p.timeout))
    lines.append("")
    for record in records.values():
        target = v8_counterpart(record.name, records)
        if target is None:
            continue
        names = {field.name for field in target.fields}
        for field in record.fields:
            if field.name not in names:
                raise DeclError("%s: field %s is not in %s" % (record.name, field.name, target.name))
        # Moves a decoded reply into the current record, and hands the current record's
        # presets (caller memory and its room) to the version-8 one before decoding.
        for function, source, destination in (("view_v8_convert", record.name, target.name),
                                               ("view_v8_preset", target.name, record.name)):
            lines.append("inline void %s(const %s &from, %s &to) {" % (function, source, destination))
            for field in record.fields:
                if field.type in records and v8_counterpart(field.type, records) is not None:
                    lines.append("    %s(from.%s, to.%s);" % (function, field.name, field.name))
                    continue
                for member, whole in members(field):
                    if whole:
                        lines.append("    to.%s = from.%s;" % (member, member))
                    else:
                        lines.append("    std::memcpy(to.%s, from.%s, sizeof to.%s);" % (member, member, member))
            lines += ["}", ""]
    return lines


def source(items):
    records = {item.name: item for item in items if isinstance(item, Record)}
    lines = [NOTE.replace("/*", "//").replace(" */", ""), "#include \"viewclilib/view_protocol.h\"",
             "#include \"rpcrtlib/xdr_ez.h\"", "#include \"view_xdr.h\"", "", "extern \"C\" {", ""]
    for item in items:
        if isinstance(item, Alias) and item.optional:
            lines += ["bool_t xdr_%s(XDR *x, %s *v) { return viewx::optional(x, v, viewx::proc(%s)); }" % (
                item.name, item.name, encoder(item.base)), ""]
        elif isinstance(item, Alias):
            lines += ["bool_t xdr_%s(XDR *x, %s *v) { return %s(x, v); }" % (item.name, item.name,
                                                                         encoder(item.base)), ""]
        elif isinstance(item, Record):
            lines += record_code(item)
        elif isinstance(item, Prefix):
            lines += prefix_code(item, records)
    return "\n".join(lines + ["}  // extern \"C\"", ""])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True)
    parser.add_argument("declaration")
    options = parser.parse_args()
    try:
        items = parse(options.declaration)
        check(items)
    except DeclError as error:
        print("viewgen: %s" % error, file=sys.stderr)
        return 1
    procedures = sorted((item for item in items if isinstance(item, Procedure)), key=lambda p: p.number)
    dbgen.write(os.path.join(options.out, "include", "viewclilib", "view_protocol.h"), public_header(items))
    dbgen.write(os.path.join(options.out, "include", "viewclilib", "view_proc_table.h"), table_header(procedures, items))
    dbgen.write(os.path.join(options.out, "view_protocol.cpp"), source(items))
    return 0


if __name__ == "__main__":
    sys.exit(main())
