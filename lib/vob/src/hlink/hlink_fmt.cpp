// The one-line text forms of a hyperlink that tools print.
#include <cstring>
#include <string>

#include "../ob/ob_internal.h"
#include "hlink_internal.h"
#include "kssvclib/grow_array.h"
#include "vobstorlib/hlink.h"

namespace {

constexpr const char *kTag = hlink_internal::kModule.tag;
constexpr std::size_t kFirstCapacity = 256;
constexpr std::size_t kTextSize = 1024;

// The catalog's text at index.
std::string catalog_text(int index) {
    // The catalog text is formatted into a fixed buffer of kTextSize bytes, then copied into the
    // returned string.
    char text[kTextSize];
    imsg_snprintf(text, sizeof text, _hlink_vob_msg_table_adr(), index);
    return text;
}

// The end's name, or "<object not available>" for an end that exists (or cannot be reached)
// but was given no name; null when there is neither.
const char *end_name(const char *name, bool exists, std::string *replacement) {
    // A name the caller gave always wins; an end that does not exist keeps its null name, so
    // callers leave that end's name out of the line.
    if (name != nullptr || !exists) return name;
    *replacement = catalog_text(HLINK_MSG_OBJECT_NOT_AVAILABLE);
    return replacement->c_str();
}

// Quote characters inside text are copied as they are, with no escaping.
void append_quoted(std::string *line, const char *text) {
    *line += '"';
    *line += text;
    *line += '"';
}

// line as a growable string (element size 1) in area, at least kFirstCapacity long.
tbs_status_t hand_out(const std::string &line, stg_area_t area, char **text) {
    const std::size_t needed = line.size() + 1;
    // The buffer is sized for the text plus its terminator, but never below kFirstCapacity. A
    // 30-character line gets 256 bytes; a 300-character line gets 301.
    auto *out = static_cast<char *>(grow_array_create(area, 1, needed > kFirstCapacity ? needed : kFirstCapacity));
    if (out == nullptr) return TBS_ST_NO_MEMORY;
    // Copying needed bytes brings the terminating null along.
    std::memcpy(out, line.c_str(), needed);
    *text = out;
    return TBS_ST_OK;
}

}  // namespace

extern "C" tbs_status_t hlink_fmt_info(const hlink_info_t *info, const char *from_name, const char *to_name,
                                       stg_area_t area, char **text) {
    ob_trace_called(kTag, "hlink_fmt_info");
    if (info == nullptr || text == nullptr || area == STG_AREA_NULL) {
        return vob_read::invalid_arg(hlink_internal::kModule, "hlink_fmt_info", __LINE__);
    }
    *text = nullptr;
    // These strings must outlive the formatting, because end_name may return pointers into them.
    std::string from_replacement;
    std::string to_replacement;
    // An end counts as existing when it is flagged unavailable or has a nonzero object.
    from_name = end_name(from_name, info->from_unavailable != 0 || info->from_obj != 0, &from_replacement);
    to_name = end_name(to_name, info->to_unavailable != 0 || info->to_obj != 0, &to_replacement);
    std::string line;
    if (info->hlink_unavailable) {
        line = catalog_text(HLINK_MSG_ID_NOT_AVAILABLE);
    } else {
        char idstr[kTextSize];
        // If the id string cannot be built, the status is returned before anything is allocated,
        // so *text stays null.
        if (const tbs_status_t status = hlink_get_idstr(info->hlink_vobh, info->hlink, sizeof idstr, idstr);
            status != TBS_ST_OK) {
            return status;
        }
        line = idstr;
    }
    // With id "T@12@/m", from name "a", from text "x" and to name "b", the line is `T@12@/m  a "x"
    // -> b`.
    line += "  ";
    if (from_name != nullptr) {
        line += from_name;
        line += ' ';
    }
    if (info->from_text != nullptr) {
        append_quoted(&line, info->from_text);
        line += ' ';
    }
    line += "-> ";
    if (to_name != nullptr) line += to_name;
    if (info->to_text != nullptr) {
        line += ' ';
        append_quoted(&line, info->to_text);
    }
    return hand_out(line, area, text);
}

extern "C" tbs_status_t hlink_fmt_single_ended_info(const hlink_info_t *info, int from_side, const char *name,
                                                    stg_area_t area, char **text) {
    ob_trace_called(kTag, "hlink_fmt_single_ended_info");
    if (info == nullptr || text == nullptr || area == STG_AREA_NULL) {
        return vob_read::invalid_arg(hlink_internal::kModule, "hlink_fmt_single_ended_info", __LINE__);
    }
    *text = nullptr;
    const bool exists = from_side ? info->from_unavailable != 0 || info->from_obj != 0
                                  : info->to_unavailable != 0 || info->to_obj != 0;
    std::string replacement;
    name = end_name(name, exists, &replacement);
    // The arrow shows which end is printed: "<- " for the from end, "-> " for the to end.
    std::string line = from_side ? "<- " : "-> ";
    if (name != nullptr) line += name;
    if (const char *end_text = from_side ? info->from_text : info->to_text; end_text != nullptr) {
        line += ' ';
        append_quoted(&line, end_text);
    }
    return hand_out(line, area, text);
}
