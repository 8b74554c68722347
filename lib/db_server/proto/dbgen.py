#!/usr/bin/env python3
"""Makes the database protocol's records, encoders, call wrappers and procedure table from
the declarations (*.dbproto, form explained in connection.dbproto).

    dbgen.py --out DIR FAMILY.dbproto...

Writes, for each family, DIR/include/dbwirelib/db_<family>_procs.h (records, encoders,
exported calls) and DIR/<family>_procs.cpp; DIR/include/dbwirelib/db_procs.h (every
family), DIR/include/dbwirelib/db_procedure.h (the traits of a procedure by number),
DIR/include/dbwirelib/db_proc_table.h (the procedure list for servers and tools) and
DIR/db_procs_internal.h (calls that are not exported). A top-level line
"include <header>.h" makes the family's header include the header that declares the
records its fields name. A procedure line "results by hand" leaves the result
record, its encoder and the call to a hand-written header (named by an "include" line):
only the argument record and its encoder are made.
"""

import argparse
import os
import re
import sys

# Scalars whose C type or encoder is not the type name itself.
SCALARS = {
    "int": ("int", "xdr_int"),
    "u_int": ("u_int", "xdr_u_int"),
    "long": ("long", "ks_xdr_long"),
    "u_long": ("unsigned long", "ks_xdr_u_long"),
    "enum": ("int32_t", "xdr_enum"),
    "char": ("char", "xdr_char"),
    "bool": ("bool_t", "xdr_bool"),
    "double": ("double", "xdr_double"),
    "timeval": ("struct timeval", "xdr_timeval"),
    "time_t": ("int64_t", "xdr_time_t"),
    "size_t": ("uint64_t", "xdr_size_t"),
    "tbs_byte_t": ("tbs_byte_t", "xdr_u_int"),
}

NAME = re.compile(r"^[a-z_][a-z0-9_]*$")

# Argument types whose identities a mapping call maps to the server host's form (dbx::Remote).
MAPPED_TYPES = ("credutl_sid_credentials_t", "credutl_whole_credentials_t", "tbs_fstat_db_t", "tbs_sid_acl_id_t",
                "db_eacl_query_t", "db_eacl_query_whole_t", "db_policy_info_t", "db_rolemap_info_t")

# Forms a count or maximum may take, and those of a hoisted result (a byte length may be a
# size_t).
COUNT_FIELDS = (("scalar", "int"), ("pointer", "int"),
                ("scalar", "size_t"), ("pointer", "size_t"), ("optional", "size_t"),
                ("scalar", "u_int"), ("pointer", "u_int"))
HOISTED_RESULTS = (("pointer", "int"), ("optional", "size_t"), ("pointer", "size_t"))
HEADER = re.compile(r"^[A-Za-z0-9_./-]+\.h$")

# Headers named by "include" lines, in the order first named, and by family.
INCLUDES = []
FAMILY_INCLUDES = {}


class DeclError(Exception):
    pass


def c_type(type_name):
    return SCALARS.get(type_name, (type_name, None))[0]


def encoder(type_name):
    found = SCALARS.get(type_name)
    return found[1] if found else "xdr_" + type_name


class Field:
    def __init__(self, name, form, type_name, options, where):
        self.name = name
        self.form = form  # scalar string pathname optional pointer array bytes
        self.type = type_name
        self.hoisted = options.pop("hoisted", False)
        self.hidden = options.pop("hidden", False)
        self.handed = options.pop("handed over", False)
        self.count = options.pop("count", None)
        self.max = options.pop("max", None)
        self.size = options.pop("size", None)
        self.room = options.pop("room", None)
        if options:
            raise DeclError("%s: unknown option %s" % (where, ", ".join(options)))
        if self.count and not self.max:
            self.max = self.count


class Release:
    """A release call: "released by <call> <param>, ..." names the result fields it frees, each
    as <field> or <parameter>/<field>, in the call's parameter order."""

    def __init__(self, name, params, where):
        self.name = name
        self.params = params  # (parameter name, field name)
        self.where = where
        self.kind = None  # "info", "records" or "result", set by check


class Declared:
    """An item with argument and result fields."""

    def field(self, side, name):
        for field in self.arguments if side == "arguments" else self.results:
            if field.name == name:
                return field
        return None


class Procedure(Declared):
    def __init__(self, number, name, family, where):
        self.number = number
        self.name = name
        self.family = family
        self.where = where
        self.wrapper = name
        self.on_client = False
        self.internal = False
        self.not_printed = False
        self.results_by_hand = False
        self.call = None
        self.releases = []  # Release objects
        self.exported_as = None  # the exported call that maps identities, then runs this one
        self.mapped = []  # (argument, required) in mapping order
        self.arguments = []
        self.results = []


def parse_field(text, where):
    name, _, rest = text.strip().partition(" ")
    if not NAME.match(name):
        raise DeclError("%s: bad field name %r" % (where, name))
    parts = [part.strip() for part in rest.split(",")]
    form_text = parts[0].split()
    options = {}
    for part in parts[1:]:
        words = part.split()
        if part in ("hoisted", "hidden", "handed over"):
            options[part] = True
        elif len(words) == 2 and words[0] in ("count", "max", "size", "room"):
            options[words[0]] = int(words[1]) if words[1].isdigit() else words[1]
        else:
            raise DeclError("%s: unknown option %r" % (where, part))
    if form_text == ["string"]:
        form, type_name = "string", None
    elif form_text == ["pathname"]:
        form, type_name = "pathname", None
    elif form_text == ["bytes"]:
        form, type_name = "bytes", "char"
    elif len(form_text) == 2 and form_text[0] in ("optional", "pointer"):
        form, type_name = form_text[0], form_text[1]
    elif len(form_text) == 3 and form_text[:2] == ["array", "of"]:
        form, type_name = "array", form_text[2]
    elif len(form_text) == 1:
        form, type_name = "scalar", form_text[0]
    else:
        raise DeclError("%s: cannot read the form %r" % (where, parts[0]))
    return Field(name, form, type_name, options, where)


def read_declarations(path, open_item, set_option, record_type=None):
    """The line grammar of the protocol declarations: text after "#" is a comment; an
    unindented line opens an item (open_item(words, where) returns it, or None for a line that
    opens nothing); a line indented 4 spaces either opens the item's "arguments" or "results"
    section, whose fields are indented 8 spaces, or is an option (set_option(item, words, text,
    where) returns False for one it does not know). Items of record_type take their fields at
    4 spaces. Returns the items opened."""
    items = []
    current = None
    section = None
    with open(path, encoding="utf-8") as source:
        for number, line in enumerate(source, 1):
            where = "%s:%d" % (path, number)
            text = line.split("#", 1)[0].rstrip()
            if not text.strip():
                continue
            indent = len(text) - len(text.lstrip())
            words = text.split()
            if indent == 0:
                section = None
                current = open_item(words, where)
                if current is not None:
                    items.append(current)
            elif current is None:
                raise DeclError("%s: line outside a declaration" % where)
            elif record_type is not None and isinstance(current, record_type):
                if indent != 4:
                    raise DeclError("%s: unexpected indentation" % where)
                current.fields.append(parse_field(text, where))
            elif indent == 4:
                section = None
                if words in (["arguments"], ["results"]):
                    section = words[0]
                elif not set_option(current, words, text, where):
                    raise DeclError("%s: unknown line %r" % (where, text.strip()))
            elif indent == 8 and section:
                field = parse_field(text, where)
                target = current.arguments if section == "arguments" else current.results
                if any(other.name == field.name for other in target):
                    raise DeclError("%s: field %s declared twice" % (where, field.name))
                target.append(field)
            else:
                raise DeclError("%s: unexpected indentation" % where)
    return items


def parse(path):
    family = os.path.splitext(os.path.basename(path))[0]

    def open_item(words, where):
        if words[0] == "include":
            if len(words) != 2 or not HEADER.match(words[1]):
                raise DeclError("%s: expected 'include <header>.h'" % where)
            if words[1] not in INCLUDES:
                INCLUDES.append(words[1])
            named = FAMILY_INCLUDES.setdefault(family, [])
            if words[1] not in named:
                named.append(words[1])
            return None
        if len(words) != 3 or words[0] != "procedure" or not words[1].isdigit():
            raise DeclError("%s: expected 'procedure <number> <name>'" % where)
        return Procedure(int(words[1]), words[2], family, where)

    def set_option(current, words, text, where):
        if words[0] == "wrapper" and len(words) == 2:
            current.wrapper = words[1]
        elif words == ["on", "client"]:
            current.on_client = True
        elif words == ["internal"]:
            current.internal = True
        elif words == ["not", "printed"]:
            current.not_printed = True
        elif words == ["results", "by", "hand"]:
            current.results_by_hand = True
        elif words[:2] == ["exported", "as"] and len(words) >= 5 and words[2].endswith(",") \
                and words[3] == "mapping":
            current.exported_as = words[2][:-1]
            for part in " ".join(words[4:]).split(","):
                mapped = part.split()
                if len(mapped) not in (1, 2) or mapped[1:] not in ([], ["required"]):
                    raise DeclError("%s: expected '<argument> [required]', not %r" % (where, part.strip()))
                current.mapped.append((mapped[0], len(mapped) == 2))
        elif words[:2] == ["released", "by"] and len(words) >= 4:
            params = []
            for part in " ".join(words[3:]).split(","):
                name, _, field = part.strip().partition("/")
                params.append((name, field or name))
            current.releases.append(Release(words[2], params, where))
        elif words[0] == "call":
            current.call = [part.strip() for part in text.strip()[4:].split(",")]
        else:
            return False
        return True

    return read_declarations(path, open_item, set_option)


def wire_order(fields):
    """Hoisted counts first (in the order of their arrays), then the rest as declared."""
    hoisted = []
    for field in fields:
        if field.form in ("array", "bytes") and field.count:
            count = next(f for f in fields if f.name == field.count)
            if count.hoisted and count not in hoisted:
                hoisted.append(count)
    hoisted += [f for f in fields if f.hoisted and f not in hoisted]
    return hoisted, [f for f in fields if not f.hoisted]


def check(procedure):
    where = procedure.where
    for side in ("arguments", "results"):
        fields = procedure.arguments if side == "arguments" else procedure.results
        hoisted, rest = wire_order(fields)
        order = hoisted + rest
        for field in fields:
            if field.hoisted:
                wanted = [("scalar", "int"), ("scalar", "size_t")] if side == "arguments" else HOISTED_RESULTS
                if (field.form, field.type) not in wanted:
                    raise DeclError("%s: hoisted %s must be %s" % (
                        where, field.name, "an int or size_t" if side == "arguments"
                        else "a pointer int, or a pointer or optional size_t"))
            if field.handed and (side != "results" or field.form not in ("optional", "array", "string")):
                raise DeclError("%s: only optional, array and string results are handed over" % where)
            if field.hidden and side != "results":
                raise DeclError("%s: only results are hidden" % where)
            for option in ("count", "max"):
                ref = getattr(field, option)
                if isinstance(ref, str):
                    other = procedure.field(side, ref)
                    if other is None or (other.form, other.type) not in COUNT_FIELDS:
                        raise DeclError("%s: %s %s of %s is not a count field" % (where, option, ref, field.name))
                    if option == "max" and order.index(other) > order.index(field):
                        raise DeclError("%s: max %s travels after %s" % (where, ref, field.name))
            if field.form in ("array", "bytes"):
                if side == "arguments" and not field.count:
                    raise DeclError("%s: argument array %s needs its count" % (where, field.name))
                if side == "results" and not field.handed and not field.hidden and field.room is None:
                    raise DeclError("%s: copied array %s needs the caller's room" % (where, field.name))
            if field.form == "string" and side == "results" and not field.hidden and not field.handed \
                    and field.size is None:
                raise DeclError("%s: copied string %s needs the caller's buffer size" % (where, field.name))
            for option in ("size", "room"):
                ref = getattr(field, option)
                if isinstance(ref, str) and procedure.field("arguments", ref) is None:
                    raise DeclError("%s: %s %s of %s is not an argument" % (where, option, ref, field.name))
    for release in procedure.releases:
        check_release(procedure, release)
    if procedure.exported_as is not None:
        if not procedure.internal or procedure.on_client:
            raise DeclError("%s: a mapping call runs an internal procedure of a database" % where)
        for name, required in procedure.mapped:
            field = procedure.field("arguments", name)
            by_value = field is not None and (field.form, field.type) == ("scalar", "tbs_sid_acl_id_t")
            if not by_value and (field is None or field.form != "optional" or field.type not in MAPPED_TYPES):
                raise DeclError("%s: %s is not an argument whose identities map" % (where, name))
            if required and field.form != "optional":
                raise DeclError("%s: only an optional argument is required" % where)
    if procedure.results_by_hand:
        if procedure.results or procedure.call is not None:
            raise DeclError("%s: results by hand take no results or call lines" % where)
        return
    names = default_call(procedure)
    if procedure.call is not None:
        wanted = sorted(names)
        given = []
        for param in procedure.call:
            given += param.split("/") if "/" in param else [param]
        if sorted(given) != wanted:
            raise DeclError("%s: call order must name %s once each" % (where, ", ".join(wanted)))


def is_count(procedure, field):
    return any(other.count == field.name for other in procedure.results if other.form in ("array", "bytes"))


def check_release(procedure, release):
    where = release.where
    fields = []
    for name, field_name in release.params:
        field = procedure.field("results", field_name)
        if field is None or not NAME.match(name):
            raise DeclError("%s: released field %s is not a result" % (where, field_name))
        fields.append(field)
    if len(fields) == 1 and fields[0].form == "optional" and not fields[0].handed:
        release.kind = "info"
        return
    arrays = [f for f in fields if f.form == "array"]
    counts = [f for f in fields if is_count(procedure, f)]
    if len(fields) == 2 and len(arrays) == 1 and not arrays[0].handed and counts and counts[0].name == arrays[0].count:
        release.kind = "records"
        return
    for field in fields:
        if field.handed or field in counts:
            continue
        raise DeclError("%s: %s is neither handed over nor the count of a released array" % (where, field.name))
    for field in arrays:
        if field.count not in [f.name for f in counts]:
            raise DeclError("%s: the count of %s is not released with it" % (where, field.name))
    release.kind = "result"


def release_param(procedure, name, field_name):
    field = procedure.field("results", field_name)
    if is_count(procedure, field):
        return "%s %s" % (c_type(field.type), name)
    if field.form == "string":
        return "char *%s" % name
    return "%s *%s" % (c_type(field.type), name)


def release_signature(procedure, release):
    handle = "db_db_h_t dbh" if release.kind == "result" else "db_db_h_t"
    params = [handle] + [release_param(procedure, name, field) for name, field in release.params]
    return "db_status_t %s(%s)" % (release.name, ", ".join(params))


def release_declaration(procedure, release):
    fields = ", ".join(field for _, field in release.params)
    what = {"info": "what the info record %s points to (not the record)" % fields,
            "records": "what each record of %s points to (not the array)" % fields,
            "result": "what %s handed over (%s)" % (procedure.wrapper, fields)}[release.kind]
    return ["/* Releases %s; always 0. */" % what,
            release_signature(procedure, release).replace("db_db_h_t)", "db_db_h_t dbh)").replace(
                "db_db_h_t,", "db_db_h_t dbh,") + ";"]


def release_code(procedure, release):
    over, back = record_names(procedure)
    out = [release_signature(procedure, release) + " {"]
    names = dict((field, name) for name, field in release.params)
    if release.kind == "info":
        name, field = release.params[0]
        out.append("    return dbx::release_info_record(%s, %s);" % (
            name, encoder(procedure.field("results", field).type)))
    elif release.kind == "records":
        array = next(procedure.field("results", f) for _, f in release.params
                     if procedure.field("results", f).form == "array")
        out.append("    return dbx::release_info_records(%s, %s, %s);" % (
            names[array.name], names[array.count], encoder(array.type)))
    else:
        out.append("    %s back{};" % back)
        for name, field_name in release.params:
            field = procedure.field("results", field_name)
            if is_count(procedure, field):
                out.append("    back.%s = dbx::cell(%s);" % (field.name, name))
            else:
                out.append("    back.%s = %s;" % (field.name, name))
            if field.form == "array":
                out.append("    back.%s_len = dbx::entries(%s, %s);" % (field.name, name, names[field.count]))
        out.append("    dbx::release_result(dbh, &back, xdr_%s);" % back)
        out.append("    return DB_OK;")
    return out + ["}", ""]


def mapping_signature(procedure):
    return signature(procedure).replace(" %s(" % procedure.wrapper, " %s(" % procedure.exported_as, 1)


def mapping_declaration(procedure):
    fields = ", ".join(name for name, _ in procedure.mapped)
    return ["/* %s with %s in the server host's form (db_credmap.h). */" % (procedure.wrapper, fields),
            mapping_signature(procedure) + ";"]


def mapping_code(procedure):
    out = [mapping_signature(procedure) + " {"]
    for name, required in procedure.mapped:
        if required:
            out += ["    if (%s == nullptr) {" % name, "        return dbx::local_failure(TBS_ST_INVALID_ARG);", "    }"]
    remote = {}
    for name, _ in procedure.mapped:
        remote[name] = "remote_" + name
        out.append("    dbx::Remote<%s> remote_%s;" % (procedure.field("arguments", name).type, name))
        out.append("    if (const db_status_t status = remote_%s.map(dbh, %s); status != DB_OK) {" % (name, name))
        out += ["        return status;", "    }"]
    params = ["dbh"]
    for param in procedure.call or default_call(procedure):
        param = param.split("/")[0]
        params.append(remote[param] + ".get()" if param in remote else param)
    out.append("    return %s(%s);" % (procedure.wrapper, ", ".join(params)))
    return out + ["}", ""]


def default_call(procedure):
    return [f.name for f in procedure.arguments] + [f.name for f in procedure.results if not f.hidden]


def arg_ref(procedure, ref):
    """A size or room: an argument (as the call received it) or a number."""
    return str(ref) if isinstance(ref, int) else "over." + ref


def wide_count(procedure, side, ref, value):
    """A size_t count as a long (larger values as LONG_MAX), for the int-based helpers; a u_int
    count as a long."""
    if procedure.field(side, ref).type == "u_int":
        if procedure.field(side, ref).form == "scalar":
            return "static_cast<long>(%s)" % value
        return "(%s == nullptr ? 0L : static_cast<long>(*%s))" % (value, value)
    if procedure.field(side, ref).form == "scalar":
        return "(%s > LONG_MAX ? LONG_MAX : static_cast<long>(%s))" % (value, value)
    return "(%s == nullptr ? 0L : *%s > LONG_MAX ? LONG_MAX : static_cast<long>(*%s))" % (value, value, value)


def max_expr(ref, record, procedure=None, side=None):
    if ref is None:
        return "dbx::kNoMax"
    if isinstance(ref, int):
        return "%du" % ref
    if procedure is not None and is_wide(procedure, side, ref):
        return "dbx::max_of(%s)" % wide_count(procedure, side, ref, "%s->%s" % (record, ref))
    return "dbx::max_of(%s->%s)" % (record, ref)


def is_wide(procedure, side, ref):
    field = procedure.field(side, ref)
    return field is not None and field.type in ("size_t", "u_int")


def field_decl(field, side):
    name = field.name
    if field.form == "scalar":
        return ["%s %s;" % (c_type(field.type), name)]
    if field.form == "string":
        return ["char *%s;" % name]
    if field.form == "pathname":
        return ["ks_canon_pname_p_t %s;" % name]
    if field.form in ("optional", "pointer"):
        return ["%s *%s;" % (c_type(field.type), name)]
    if field.form == "array":
        return ["u_int %s_len;" % name, "%s *%s;" % (c_type(field.type), name)]
    if field.form == "bytes":
        return ["u_int %s_len;" % name, "char *%s;" % name]
    raise AssertionError(field.form)


def field_code(field, procedure, side):
    name = "r->" + field.name
    if field.form == "scalar":
        return "%s(x, &%s)" % (encoder(field.type), name)
    if field.form == "string":
        return "dbx::string(x, &%s)" % name
    if field.form == "pathname":
        return "xdr_ks_canon_pname_p_t(x, &%s)" % name
    if field.form in ("optional", "pointer"):
        return "dbx::optional(x, &%s, %s)" % (name, encoder(field.type))
    if field.form == "array":
        return "dbx::array(x, &%s, &%s_len, %s, %s)" % (name, name, max_expr(field.max, "r", procedure, side), encoder(field.type))
    if field.form == "bytes":
        return "dbx::bytes(x, &%s, &%s_len, %s)" % (name, name, max_expr(field.max, "r", procedure, side))
    raise AssertionError(field.form)


def record_names(procedure):
    return procedure.name + "_V3_over", procedure.name + "_V3_back"


def records(procedure):
    over, back = record_names(procedure)
    lines = ["/* %d %s */" % (procedure.number, procedure.name), "typedef struct %s {" % over, "    long reserved;"]
    if not procedure.on_client:
        lines.append("    db_db_h_t dbh;")
    for field in procedure.arguments:
        lines += ["    " + decl for decl in field_decl(field, "arguments")]
    if procedure.results_by_hand:
        return lines + ["} %s;" % over, "bool_t xdr_%s(XDR *xdrs, %s *record);" % (over, over), ""]
    lines += ["} %s;" % over, "typedef struct %s {" % back, "    db_status_t status;"]
    for field in procedure.results:
        lines += ["    " + decl for decl in field_decl(field, "results")]
    lines += ["} %s;" % back]
    lines += ["bool_t xdr_%s(XDR *xdrs, %s *record);" % (over, over),
              "bool_t xdr_%s(XDR *xdrs, %s *record);" % (back, back), ""]
    return lines


def param_decl(procedure, param):
    if "/" in param:
        arg_name, result_name = param.split("/")
        field = procedure.field("results", result_name)
        return "%s *%s" % (c_type(field.type), arg_name)
    field = procedure.field("arguments", param)
    if field is not None:
        if field.form == "scalar":
            return "%s %s" % (c_type(field.type), param)
        if field.form in ("string", "pathname"):
            return "const char *%s" % param
        if field.form == "bytes":
            return "const char *%s" % param
        return "const %s *%s" % (c_type(field.type), param)
    field = procedure.field("results", param)
    if field.form == "string" and field.handed:
        return "char **%s" % param
    if field.form in ("string", "pathname", "bytes"):
        return "char *%s" % param
    if field.handed:
        return "%s **%s" % (c_type(field.type), param)
    return "%s *%s" % (c_type(field.type), param)


def signature(procedure):
    params = [] if procedure.on_client else ["db_db_h_t dbh"]
    params += [param_decl(procedure, param) for param in procedure.call or default_call(procedure)]
    if procedure.on_client:
        params.append("CLIENT *client")
    return "db_status_t %s(%s)" % (procedure.wrapper, ", ".join(params))


def encoders_code(procedure):
    over, back = record_names(procedure)
    out = []
    hoisted, rest = wire_order(procedure.arguments)
    parts = [field_code(f, procedure, "arguments") for f in hoisted] + ["xdr_db_reserved(x, &r->reserved)"]
    if not procedure.on_client:
        parts.append("xdr_db_db_h_t(x, &r->dbh)")
    parts += [field_code(f, procedure, "arguments") for f in rest]
    out += ["bool_t xdr_%s(XDR *x, %s *r) {" % (over, over), "    return " + "\n        && ".join(parts) + ";", "}", ""]
    if procedure.results_by_hand:
        return out
    hoisted, rest = wire_order(procedure.results)
    parts = [field_code(f, procedure, "results") for f in hoisted] + ["xdr_db_status_t(x, &r->status)"]
    parts += [field_code(f, procedure, "results") for f in rest]
    out += ["bool_t xdr_%s(XDR *x, %s *r) {" % (back, back), "    return " + "\n        && ".join(parts) + ";", "}", ""]
    return out


def count_expr(procedure, field):
    if not field.count:
        return "dbx::kNoCount"
    if is_wide(procedure, "results", field.count):
        return "dbx::count_of(%s)" % wide_count(procedure, "results", field.count, "back." + field.count)
    return "dbx::count_of(back.%s)" % field.count


def wrapper_code(procedure):
    if procedure.results_by_hand:
        return []
    over, back = record_names(procedure)
    params = procedure.call or default_call(procedure)
    out = [signature(procedure) + " {", "    %s over{};" % over]
    if not procedure.on_client:
        out.append("    over.dbh = dbh;")
    inout_results = {}
    for param in params:
        if "/" in param:
            arg_name, result_name = param.split("/")
            out.append("    over.%s = %s;" % (arg_name, arg_name))
            inout_results[result_name] = arg_name
            continue
        field = procedure.field("arguments", param)
        if field is None:
            continue
        if field.form == "scalar":
            out.append("    over.%s = %s;" % (param, param))
        elif field.form in ("string", "pathname", "bytes"):
            out.append("    over.%s = const_cast<char *>(%s);" % (param, param))
        else:
            out.append("    over.%s = const_cast<%s *>(%s);" % (param, c_type(field.type), param))
    for field in procedure.arguments:
        if field.form in ("array", "bytes"):
            out.append("    over.%s_len = dbx::max_of(over.%s);" % (field.name, field.count))
    out.append("    %s back{};" % back)
    client = "client" if procedure.on_client else "dbx::client_of(dbh)"
    out.append("    dbx::Frame frame(%d, \"%s\", \"%s\", %s);" % (procedure.number, procedure.wrapper, procedure.name,
                                                                 client))
    out.append("    if (!frame.call(&over, dbx::proc(xdr_%s), &back, dbx::proc(xdr_%s))) {" % (over, back))
    out.append("        return frame.status();")
    out.append("    }")
    # Arrays first: their checks read the counts that the other hand-overs clear.
    arrays_first = sorted(procedure.results, key=lambda f: f.form not in ("array", "bytes"))
    for field in arrays_first:
        if field.hidden:
            continue
        target = inout_results.get(field.name, field.name)
        name = "back." + field.name
        if field.form == "scalar":
            out.append("    dbx::give(%s, %s);" % (target, name))
        elif field.form in ("optional", "pointer") or (field.form == "string" and field.handed):
            call = "give_handed" if field.handed else "give_optional"
            out.append("    dbx::%s(%s, %s);" % (call, target, name))
        elif field.form in ("string", "pathname"):
            size = field.size if field.size is not None else 1025
            out.append("    dbx::give_string(frame, %s, %s, %s);" % (target, arg_ref(procedure, size), name))
        elif field.form in ("array", "bytes"):
            if field.handed:
                out.append("    dbx::give_handed_array(frame, %s, %s, %s_len, %s);" % (
                    target, name, name, count_expr(procedure, field)))
            else:
                out.append("    dbx::give_array(frame, %s, %s, %s, %s_len, %s);" % (
                    target, arg_ref(procedure, field.room), name, name, count_expr(procedure, field)))
    out.append("    return frame.finish(&back.status, &back, dbx::proc(xdr_%s));" % back)
    out += ["}", ""]
    return out


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path + ".tmp", "w", encoding="utf-8") as target:
        target.write(text)
    os.replace(path + ".tmp", path)


HEADER_NOTE = "/* Made by dbgen.py from the protocol declarations (lib/db_server/proto); do not edit. */\n"


def guard(name):
    return "DBWIRELIB_" + re.sub(r"[^A-Z0-9]", "_", name.upper())


def family_header(family, procedures):
    name = "db_%s_procs.h" % family
    lines = [HEADER_NOTE.rstrip(),
             "/* Records and encoders of the %s procedures, and their exported calls: each returns" % family,
             " * the procedure's db_status_t; an out-parameter may be null (that result is not wanted);",
             " * copied strings and arrays never pass the caller's buffer size or room (14 for a string,",
             " * 1 with an internal error for an array); handed-over storage is released with the",
             " * matching release call. */",
             "#ifndef " + guard(name), "#define " + guard(name), "",
             "#include \"dbwirelib/db_procedure.h\"", "#include \"dbwirelib/db_types.h\"",
             "#include \"tbssvclib/tbs_xdr.h\""]
    lines += ["#include \"%s\"" % header for header in FAMILY_INCLUDES.get(family, [])]
    # The library is built with hidden visibility: what stands between the pragmas is exported.
    lines += ["",
              "#ifdef __cplusplus", "extern \"C\" {", "#endif", "#pragma GCC visibility push(default)", ""]
    for procedure in procedures:
        lines += records(procedure)
    for procedure in procedures:
        if not procedure.internal and not procedure.results_by_hand:
            lines.append(signature(procedure) + ";")
    for procedure in procedures:
        for release in procedure.releases:
            lines += release_declaration(procedure, release)
    for procedure in procedures:
        if procedure.exported_as is not None:
            lines += mapping_declaration(procedure)
    lines += ["", "#pragma GCC visibility pop", "#ifdef __cplusplus", "}", ""]
    lines += ["DB_PROCEDURE_TRAITS(%d, %s)" % (p.number, p.name) for p in procedures]
    lines += ["#endif", "", "#endif", ""]
    return "\n".join(lines)


def procedure_header():
    lines = [HEADER_NOTE.rstrip(),
             "/* db_procedure<number> names a procedure's records, encoders and name (in C++); each",
             " * family's header defines those of its procedures. */",
             "#ifndef DBWIRELIB_DB_PROCEDURE_H", "#define DBWIRELIB_DB_PROCEDURE_H", "",
             "#include \"dbwirelib/db_types.h\"", "",
             "#ifdef __cplusplus", "template <u_int N>", "struct db_procedure;",
             "#define DB_PROCEDURE_TRAITS(number_, name_) \\",
             "    template <> \\", "    struct db_procedure<number_> { \\",
             "        using over = name_##_V3_over; \\", "        using back = name_##_V3_back; \\",
             "        static constexpr u_int number = number_; \\",
             "        static constexpr const char *name = #name_; \\",
             "        static constexpr bool_t (*encode_over)(XDR *, over *) = xdr_##name_##_V3_over; \\",
             "        static constexpr bool_t (*encode_back)(XDR *, back *) = xdr_##name_##_V3_back; \\",
             "    };", "#else", "#define DB_PROCEDURE_TRAITS(number_, name_)", "#endif", "", "#endif", ""]
    return "\n".join(lines)


def public_header(families):
    lines = [HEADER_NOTE.rstrip(),
             "/* Every family's records, encoders and exported calls, for callers that want them all;",
             " * a module that calls a few families includes their db_<family>_procs.h instead. */",
             "#ifndef DBWIRELIB_DB_PROCS_H", "#define DBWIRELIB_DB_PROCS_H", ""]
    lines += ["#include \"dbwirelib/db_%s_procs.h\"" % family for family, _ in sorted(families)]
    lines += ["", "#endif", ""]
    return "\n".join(lines)


def internal_header(procedures):
    lines = [HEADER_NOTE.rstrip(), "/* Calls that are not exported, and the procedures whose failures are never printed. */",
             "#ifndef DBWIRELIB_DB_PROCS_INTERNAL_H", "#define DBWIRELIB_DB_PROCS_INTERNAL_H", "",
             "#include \"dbwirelib/db_procs.h\"", ""]
    # Declared outside any visibility pragma: hidden, as the library's default is.
    for procedure in procedures:
        if procedure.internal and not procedure.results_by_hand:
            lines.append("extern \"C\" " + signature(procedure) + ";")
    lines += ["", "namespace dbx {", "inline bool not_printed(u_int procedure) {", "    switch (procedure) {"]
    quiet = [p.number for p in procedures if p.not_printed]
    lines += ["    case %d:" % number for number in quiet]
    if quiet:
        lines.append("        return true;")
    lines += ["    default:", "        return false;", "    }", "}", "}  // namespace dbx", "", "#endif", ""]
    return "\n".join(lines)


def table_header(procedures):
    lines = [HEADER_NOTE.rstrip(),
             "/* Every declared procedure, for servers and tools that serve or decode them:",
             " * DB_PROCEDURES(X) expands X(number, name) once per procedure, name giving the records",
             " * name##_V3_over / name##_V3_back and their encoders; in C++, db_procedure<number>",
             " * (dbwirelib/db_procedure.h) names the same. */",
             "#ifndef DBWIRELIB_DB_PROC_TABLE_H", "#define DBWIRELIB_DB_PROC_TABLE_H", "",
             "#include \"dbwirelib/db_procs.h\"", "", "#define DB_PROCEDURES(X) \\"]
    lines += ["    X(%d, %s) \\" % (p.number, p.name) for p in procedures]
    lines += ["", "", "/* DB_PROCEDURE_CALLS(X) expands X(number, call, exported) once per procedure: the",
              " * call's C name, and 1 when it is exported, 0 when it is not. */",
              "#define DB_PROCEDURE_CALLS(X) \\"]
    lines += ["    X(%d, %s, %d) \\" % (p.number, p.wrapper, 0 if p.internal else 1) for p in procedures]
    lines += ["", "", "#define DB_PROCEDURE_COUNT %d" % len(procedures), "", "#endif", ""]
    return "\n".join(lines)


def family_source(family, procedures):
    lines = [HEADER_NOTE.rstrip().replace("/*", "//").replace(" */", ""),
             "#include \"db_release.h\"", "#include \"dbwirelib/db_%s_procs.h\"" % family, "#include \"dbx_frame.h\""]
    if any(p.exported_as is not None for p in procedures):
        lines.insert(1, "#include \"db_credmap_internal.h\"")
    lines += ["", "extern \"C\" {", ""]
    for procedure in procedures:
        lines += encoders_code(procedure)
    for procedure in procedures:
        lines += wrapper_code(procedure)
    for procedure in procedures:
        for release in procedure.releases:
            lines += release_code(procedure, release)
    for procedure in procedures:
        if procedure.exported_as is not None:
            lines += mapping_code(procedure)
    lines += ["}  // extern \"C\"", ""]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True)
    parser.add_argument("declarations", nargs="+")
    options = parser.parse_args()
    procedures = []
    families = []
    try:
        for path in options.declarations:
            declared = parse(path)
            families.append((os.path.splitext(os.path.basename(path))[0], declared))
            procedures += declared
        seen = {}
        for procedure in procedures:
            names = {procedure.number, procedure.name, procedure.wrapper} | {r.name for r in procedure.releases}
            for key in names | ({procedure.exported_as} if procedure.exported_as else set()):
                if key in seen:
                    raise DeclError("%s: %s is declared again (first at %s)" % (procedure.where, key, seen[key]))
                seen[key] = procedure.where
            check(procedure)
    except DeclError as error:
        print("dbgen: %s" % error, file=sys.stderr)
        return 1
    procedures.sort(key=lambda p: p.number)
    include = os.path.join(options.out, "include", "dbwirelib")
    for family, declared in families:
        write(os.path.join(include, "db_%s_procs.h" % family), family_header(family, declared))
    write(os.path.join(include, "db_procedure.h"), procedure_header())
    write(os.path.join(include, "db_procs.h"), public_header(families))
    write(os.path.join(options.out, "include", "dbwirelib", "db_proc_table.h"), table_header(procedures))
    write(os.path.join(options.out, "db_procs_internal.h"), internal_header(procedures))
    for family, declared in families:
        write(os.path.join(options.out, family + "_procs.cpp"), family_source(family, declared))
    return 0


if __name__ == "__main__":
    sys.exit(main())
