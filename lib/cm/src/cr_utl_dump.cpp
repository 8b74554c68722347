// The text dump of a config record and of a dependency-hash array, and the words of object
// flags.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "cm/cr_utl.h"
#include "cr_utl_own_tables.h"
#include "kssvclib/date.h"
#include "kssvclib/pfm.h"
#include "tbssvclib/tbs_fstat.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/do.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/vob_obj.h"

namespace {

// Only an object of this ftype that is both in the makefile and written gets the directory word.
constexpr uint8_t kDirectory = 2;

const char *str(const char *text) { return text != nullptr ? text : ""; }

void line(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The text is measured first and then formatted. The va_copy is needed because the measuring call
// consumes its list. A negative length from a bad format prints an empty line, and printing
// through "%s" keeps percent signs in the text literal.
void line(const char *format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    imsg_print(IMSG_TRACE, nullptr, IMSG_LITERAL, "%s", text.c_str());
}

std::string oid_str(const tbs_oid_t &oid) {
    char buffer[TBS_ID_STR_SIZE];
    // The text is copied into the string before the stack buffer goes out of scope.
    return tbs_oid_to_str(&oid, buffer);
}

std::string time_str(int64_t time) {
    char buffer[DATE_FMT_TOKEN_DATE_TIME_SIZE];
    return date_fmt_token_date_time(time, buffer);
}

// A flag word of the catalog, formatted once.
const char *word(int index) {
    static char words[CR_UTL_MSG_COUNT][40];
    // Each index is formatted into its 40-byte slot on first use and cached. An index must be
    // below CR_UTL_MSG_COUNT.
    if (words[index][0] == '\0') imsg_snprintf(words[index], sizeof words[index], _cr_utl_cm_msg_table_adr(), index);
    return words[index];
}


}  // namespace

extern "C" const char *cr_utl_obj_flags_to_str(uint8_t ftype, const uint32_t *obj_flags_p, int verbose) {
    if (obj_flags_p == nullptr) pfm_assert_fail("obj_flags_p != NULL", __FILE__, __LINE__);
    // The result lives in this static buffer, so each call overwrites the last. Text longer than
    // 511 bytes is cut.
    static char buffer[512];
    const uint32_t flags = *obj_flags_p;
    std::string out;
    auto add = [&out](int index) {
        if (!out.empty()) out += ", ";
        out += word(index);
    };
    auto finish = [&out]() {
        std::snprintf(buffer, sizeof buffer, "%s", out.c_str());
        return buffer;
    };
    if (flags & CR_OBJ_NEW_DO) add(CR_UTL_MSG_WORD_NEW_DO);
    if (flags & CR_OBJ_REFERENCED_DO) add(CR_UTL_MSG_WORD_REFERENCED_DO);
    const bool dir_in_makefile =
        ftype == kDirectory && (flags & CR_OBJ_IN_MAKEFILE) != 0 && (flags & CR_OBJ_WRITTEN) != 0;
    if (dir_in_makefile) {
        add(CR_UTL_MSG_WORD_DIR_IN_MAKEFILE);
    } else if (flags & CR_OBJ_IN_MAKEFILE) {
        add(CR_UTL_MSG_WORD_IN_MAKEFILE);
    }
    if (flags & CR_OBJ_PRIMARY_DEP) add(CR_UTL_MSG_WORD_PRIMARY_DEP);
    if (flags & CR_OBJ_NONCRITICAL) add(CR_UTL_MSG_WORD_NONCRITICAL);
    if (flags & CR_OBJ_INCR_REPOSITORY) add(CR_UTL_MSG_WORD_INCR_REPOSITORY);
    if (flags & CR_OBJ_INCR_TARGET) add(CR_UTL_MSG_WORD_INCR_TARGET);
    if (flags & CR_OBJ_MERGED) add(CR_UTL_MSG_WORD_MERGED);
    // In terse mode the list stops early. A new derived object that was created stops before the
    // created word. Any other created object stops right after it. Everything else stops after the
    // written word. Example: NEW_DO|CREATED|WRITTEN gives only the new-DO word terse, but new-DO,
    // created and written verbose.
    if (verbose || (flags & CR_OBJ_NEW_DO) == 0) {
        if (flags & CR_OBJ_CREATED) {
            add(CR_UTL_MSG_WORD_CREATED);
            if (!verbose) return finish();
        }
    } else if (flags & CR_OBJ_CREATED) {
        return finish();
    }
    if ((flags & CR_OBJ_WRITTEN) && !dir_in_makefile) add(CR_UTL_MSG_WORD_WRITTEN);
    if (!verbose) return finish();
    if (flags & CR_OBJ_ACCESSED) add(CR_UTL_MSG_WORD_ACCESSED);
    if (flags & CR_OBJ_READ) add(CR_UTL_MSG_WORD_READ);
    if (flags & CR_OBJ_OVERWRITTEN_BY_RENAME) add(CR_UTL_MSG_WORD_OVERWRITTEN);
    if (flags & CR_OBJ_IN_INITIAL_WD_PATH) add(CR_UTL_MSG_WORD_IN_INITIAL_WD);
    if (flags & CR_OBJ_VERSION_EXTENDED) add(CR_UTL_MSG_WORD_VERSION_EXTENDED);
    return finish();
}

extern "C" void cr_utl_dump_cr(const cr_t *cr, cr_utl_shared_tables_t *tables) {
    cr_utl::OwnTables own(tables, 1024);
    char uuid[TBS_ID_STR_SIZE];
    line("CR format: %d, Target: \"%s\"\n", cr->format, str(cr->target));
    line("CR flags: 0x%lx, Ref Time: %s\n", static_cast<unsigned long>(cr->flags), time_str(cr->ref_time).c_str());
    line("Build started: %s on host \"%s\" by \"%s.%s\" (%u.%u)\n", time_str(cr->build_time).c_str(),
         str(cr->host_name), str(cr->user_name), str(cr->group_name), cr->uid, cr->gid);
    line("Initial dir pn: \"%s\" (OID: %s)\n", str(cr->init_dir), oid_str(cr->init_dir_oid).c_str());
    line("View hint pn: \"%s\" (View UUID: %s)\n", str(cr->view_hint), tbs_uuid_to_str(&cr->view_uuid, uuid));

    line("Number of non-vvfs predefined dependencies: %d\n", static_cast<int>(cr->num_nonvvfs_objs));
    for (uint32_t i = 0; i < cr->num_nonvvfs_objs; ++i) {
        const cr_nonvvfs_obj_t *obj = cr->nonvvfs_objs[i];
        // The VPATH name is shown only when it differs from the object name.
        if (obj->vpath_name != nullptr && std::strcmp(obj->vpath_name, str(obj->name)) != 0) {
            line("\"%s\" (via VPATH \"%s\")\n", str(obj->name), obj->vpath_name);
        } else {
            line("\"%s\"\n", str(obj->name));
        }
        // Each call to cr_utl_obj_flags_to_str sits in its own line call, so its static buffer is
        // printed before it is reused.
        line("\tFile type: %s, Flags: %s, Size: %" PRId64 ", CRC: 0x%08lx\n", str(tbs_ftype_to_str(obj->ftype)),
             cr_utl_obj_flags_to_str(obj->ftype, &obj->flags, 1), obj->size,
             static_cast<unsigned long>(obj->checksum));
        line("\tCoordinator DTM: %s, Builder DTM: %s\n", time_str(obj->coordinator_time).c_str(),
             time_str(obj->builder_time).c_str());
    }

    line("Number of VOBs: %d\n", static_cast<int>(cr->num_vobs));
    for (uint32_t i = 0; i < cr->num_vobs; ++i) {
        const cr_vob_t *vob = cr->vobs[i];
        line("VOB[%d]: \"%s\" (VOBOID: %s)\n", static_cast<int>(i), str(vob->name), oid_str(vob->vob_oid).c_str());
        line("\tvob root dir version oid: %s\n", oid_str(vob->root_dir_ver_oid).c_str());
    }

    line("Number of vvfs objects: %d\n", static_cast<int>(cr->num_objs));
    for (uint32_t i = 0; i < cr->num_objs; ++i) {
        const cr_obj_t *obj = cr->objs[i];
        line("%2d:\t\"%s\", vob: %d, ftype: %s, mtype: %s\n", static_cast<int>(i), str(obj->name),
             static_cast<int>(obj->vob_index), str(tbs_ftype_to_str(obj->ftype)),
             str(vob_utl_mtype_to_str(obj->mtype)));
        line("\tFlags: %s, DTM: %s\n", cr_utl_obj_flags_to_str(obj->ftype, &obj->flags, 1),
             time_str(obj->mtime).c_str());
        line("\tVersion OID: %s\n", oid_str(obj->ver_oid).c_str());
        line("\tElement OID: %s\n", oid_str(obj->elem_oid).c_str());
        line("\tParent Dir Ver OID: %s\n", oid_str(obj->parent_dir_ver_oid).c_str());
    }

    line("Number of vvfs predefined dependencies: %d\n", static_cast<int>(cr->num_vvfs_deps));
    for (uint32_t i = 0; i < cr->num_vvfs_deps; ++i) {
        const cr_vvfs_dep_t *dep = cr->vvfs_deps[i];
        // Unlike the non-vvfs list, an empty VPATH name is also treated as absent here.
        if (dep->vpath_name != nullptr && dep->vpath_name[0] != '\0' &&
            std::strcmp(dep->vpath_name, str(dep->name)) != 0) {
            line("%2d: \"%s\" (via VPATH \"%s\")\n", static_cast<int>(dep->index), str(dep->name), dep->vpath_name);
        } else {
            line("%2d: \"%s\"\n", static_cast<int>(dep->index), str(dep->name));
        }
    }

    line("Number of variables: %d\n", static_cast<int>(cr->num_vars));
    for (uint32_t i = 0; i < cr->num_vars; ++i) line("%s\n", str(cr->vars[i]));

    line("Number of build scripts: %d\n", static_cast<int>(cr->num_scripts));
    for (uint32_t i = 0; i < cr->num_scripts; ++i) {
        line("-----------Script %d----------\n", static_cast<int>(i));
        line("%s", str(cr->scripts[i]));
        line("------------------------------\n");
    }
}

extern "C" void cr_utl_dump_dep_hash_array(const cr_utl_dep_hash_array_t *array) {
    line("Max deps = %d\n", static_cast<int>(array->max_num_deps));
    line("Curr deps = %d\n", static_cast<int>(array->num_deps));
    line("----- dep hashes -----\n");
    for (uint32_t i = 0; i < array->num_deps; ++i) {
        const cr_utl_dep_desc_t &desc = array->descs[i];
        const tbs_cr_dep_hash_t &hash = array->dep_hashes[i];
        tbs_dbid_t dbid = 0;
        // The version OID is looked up only when a VOB handle is present. The extended-name lines
        // below are printed only when both this lookup and the name fetch succeed.
        const bool resolves =
            desc.vobh != nullptr && vob_obj_oid_to_dbid(desc.vobh, &desc.ver_oid, &dbid) == TBS_ST_OK;
        // Descriptions of any other kind are printed as element versions.
        if (desc.kind == CR_UTL_DEP_DO) {
            line("%03d. derived object\n", static_cast<int>(i));
            line("  elem hash=%u\n", hash.elem_hash);
            line("   ver hash=%u\n", hash.ver_hash);
            line("  name: %s\n", str(desc.name));
            line("   OID: %s\n", oid_str(desc.ver_oid).c_str());
            char idstr[256];
            if (resolves && vob_do_get_idstr(desc.vobh, dbid, sizeof idstr, idstr) == TBS_ST_OK) {
                line("  extended name: %s@@%s\n", str(desc.name), idstr);
            }
        } else {
            line("%03d. version\n", static_cast<int>(i));
            line("  elem hash=%u\n", hash.elem_hash);
            line("   ver hash=%u\n", hash.ver_hash);
            line("  elem OID: %s\n", oid_str(desc.elem_oid).c_str());
            line("   ver OID: %s\n", oid_str(desc.ver_oid).c_str());
            char name[1024];
            if (resolves && vob_obj_get_name_ext(desc.vobh, dbid, sizeof name, name) == TBS_ST_OK) {
                line("  version: %s@@%s\n", str(desc.name), name);
            }
        }
    }
}
