// Shipping orders: building, writing and reading.
#include "fkinfo/fkinfo_shp_order.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "kssvclib/strutl.h"
#include "kssvclib/sysutl.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"

namespace {

// Tag under which the no-memory message is printed; it also names this catalog.
constexpr const char *kTag = "fkinfo_shp_order";

// imsg_print takes an index into this array, and index i pairs with kNumbers[i]. The enum below
// and the FKINFO_SHP_MSG_ constants are such indices, so every text must keep its position.
constexpr const char *kTexts[] = {
    "order file \"%s\": duplicate destination (%s)\n",
    "order file \"%s\": hostname too long (%s)\n",
    "order file \"%s\": delivery for unknown destination (%s)\n",
    "order file \"%s\": duplicate delivery for destination (%s)\n",
    "order file \"%s\": conflicting delivery/failure for destination (%s)\n",
    "order file \"%s\": failure for unknown destination (%s)\n",
    "order file \"%s\": invalid date/time specification (line %d)\n",
    "unable to write to shipping order file \"%s\": %s\n",
    "order file \"%s\": syntax error (line %d)\n",
    "order file \"%s\": missing section keyword (line %d)\n",
    "order file \"%s\": extra identifier (line %d)\n",
    "order file \"%s\": missing identifier (line %d)\n",
    "order file \"%s\": invalid identifier (line %d)\n",
    "order file \"%s\": extra creation date (line %d)\n",
    "order file \"%s\": missing creation date/time (line %d)\n",
    "order file \"%s\": missing creation string (line %d)\n",
    "order file \"%s\": extra expiration date (line %d)\n",
    "order file \"%s\": missing expiration date/time (line %d)\n",
    "order file \"%s\": missing expiration string (line %d)\n",
    "order file \"%s\": extra storage class specification (line %d)\n",
    "order file \"%s\": missing storage class name (line %d)\n",
    "order file \"%s\": extra original data pathname specification (line %d)\n",
    "order file \"%s\": missing data pathname (line %d)\n",
    "order file \"%s\": extra local data pathname specification (line %d)\n",
    "order file \"%s\": missing data pathname (line %d)\n",
    "order file \"%s\": multiple destination sections (line %d)\n",
    "order file \"%s\": missing destination host (line %d)\n",
    "order file \"%s\": multiple arrival route sections (line %d)\n",
    "order file \"%s\": missing arrival hop (line %d)\n",
    "order file \"%s\": missing arrival date/time (line %d)\n",
    "order file \"%s\": missing arrival date string (line %d)\n",
    "order file \"%s\": missing delivery date/time (line %d)\n",
    "order file \"%s\": missing delivery date string (line %d)\n",
    "order file \"%s\": missing delivery route (line %d)\n",
    "order file \"%s\": missing destination (line %d)\n",
    "order file \"%s\": multiple failure sections (line %d)\n",
    "order file \"%s\": missing failure type (line %d)\n",
    "order file \"%s\": unknown failure type (line %d)\n",
    "order file \"%s\": missing failure date/time (line %d)\n",
    "order file \"%s\": missing failure date string (line %d)\n",
    "order file \"%s\": multiple notification sections (line %d)\n",
    "order file \"%s\": missing address (line %d)\n",
    "order file \"%s\": multiple comment sections (line %d)\n",
    "order file \"%s\": unknown version\n",
    "order file \"%s\": unknown section type (line %d)\n",
    "order file \"%s\": invalid shipping order",
    "internal error: cannot parse file \"%s\" (line %d): %s\n",
    "Cannot read file \"%s\" (line %d): %s\n",
    "Line too long in file \"%s\" (line %d)\n",
    "order file \"%s\": multiple return route sections (line %d)\n",
};
static_assert(sizeof kTexts / sizeof kTexts[0] == FKINFO_SHP_MSG_COUNT);

// The numbers run from 1 to 50 in order, each one more than its text's index.
constexpr unsigned short kNumbers[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                                       18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34,
                                       35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50};
static_assert(sizeof kNumbers / sizeof kNumbers[0] == FKINFO_SHP_MSG_COUNT);

constexpr imsg_msg_table_t kCatalog = {"fkinfo_lib", kTag, 5, FKINFO_SHP_MSG_COUNT, kTexts, kNumbers};

// Texts of our own: refusals of what the file could not carry back.
constexpr const char *kUnwritableText = "order file \"%s\": text cannot be written in a shipping order (%s)\n";
// Both texts are printed with IMSG_LITERAL, so they need no slot or number in the catalog. The
// second one takes the section keyword, not the line text.
constexpr const char *kLineTooLongText = "order file \"%s\": line too long to be written (section %s)\n";

// Line messages used by name below.
enum {
    // The values are kTexts indices; for example, kExtraIdentifier is 10, which selects the
    // extra-identifier text. kMultipleReturns jumps to 49 because its text sits at the end of
    // kTexts.
    kExtraIdentifier = 10,
    kMissingIdentifier,
    kInvalidIdentifier,
    kExtraCreation,
    kMissingCreationTime,
    kMissingCreationString,
    kExtraExpiration,
    kMissingExpirationTime,
    kMissingExpirationString,
    kExtraStorageClass,
    kMissingStorageClass,
    kExtraOriginalPath,
    kMissingOriginalPath,
    kExtraLocalPath,
    kMissingLocalPath,
    kMultipleDestinations,
    kMissingDestinationHost,
    kMultipleArrivals,
    kMissingArrivalHop,
    kMissingArrivalTime,
    kMissingArrivalString,
    kMissingDeliveryTime,
    kMissingDeliveryString,
    kMissingDeliveryRoute,
    kMissingDestination,
    kMultipleFailures,
    kMissingFailureType,
    kUnknownFailureType,
    kMissingFailureTime,
    kMissingFailureString,
    kMultipleNotifications,
    kMissingAddress,
    kMultipleComments,
    kUnknownVersion,
    kUnknownSection,
    kMultipleReturns = 49
};

// A Section indexes kKeywords. kNoSection means no keyword line has been seen yet, and an item
// line in that state is an error.
enum Section {
    kNoSection = -1,
    kIdentifier,
    kCreation,
    kExpiration,
    kStorageClass,
    kOriginalPath,
    kLocalPath,
    kDestinations,
    kArrival,
    kReturn,
    kDeliveries,
    kFailures,
    kNotifications,
    kComment,
    kSectionCount
};

// Section keywords in the order the writer writes them.
constexpr const char *kKeywords[kSectionCount] = {
    "%IDENTIFIER",       "%CREATION-DATE", "%EXPIRATION-DATE", "%STORAGE-CLASS", "%ORIGINAL-DATA-PATH",
    "%LOCAL-DATA-PATH",  "%DESTINATIONS",  "%ARRIVAL-ROUTE",   "%RETURN-ROUTE",  "%DELIVERIES",
    "%FAILED-ATTEMPTS",  "%NOTIFICATION-ADDRESSES", "%COMMENT",
};

// Longest line the reader takes, newline not counted.
constexpr std::size_t kLineMax = FKINFO_SHP_LINE_SIZE - 1;

// Looks for an exact, case-sensitive match against each of the 13 keywords in turn.
Section section_of(const char *word) {
    for (int section = 0; section < kSectionCount; ++section) {
        if (std::strcmp(word, kKeywords[section]) == 0) {
            return static_cast<Section>(section);
        }
    }
    return kNoSection;
}

bool is_keyword(const char *word) { return word != nullptr && section_of(word) != kNoSection; }

// Rebuilds a 64-bit time from the two halves the public calls take; for example, low 5 and high 1
// give 4294967301. The writer later keeps only the low half.
int64_t join_time(uint32_t low, uint32_t high) {
    return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

// A word the file can carry: no newline, no double quote (words may be written quoted).
bool carries_as_word(const char *text) {
    // A null text counts as carriable; the writers turn it into an empty quoted word.
    return text == nullptr || (std::strchr(text, '\n') == nullptr && std::strchr(text, '"') == nullptr);
}

// A text written as one word: bare when it is one plain word, else in double quotes.
std::string as_word(const char *text) {
    // Empty texts and texts holding a space, tab, carriage return or single quote are quoted, so a
    // b is written as "a b". Texts with a double quote never get here, because word_ok refuses
    // them first.
    if (text == nullptr || *text == '\0' || std::strpbrk(text, " \t\r'") != nullptr) {
        return std::string("\"") + (text != nullptr ? text : "") + "\"";
    }
    return text;
}

// First word of line, when it splits; false when it does not.
bool first_word_of(const char *line, std::string *first) {
    // Uses the same cl_parse_line the reader uses, so the writer judges a line exactly as it will
    // be parsed back. The words are freed even when parsing fails.
    cl_words_t words{};
    const bool parsed = cl_parse_line(line, &words) == TBS_ST_OK;
    first->assign(parsed && words.count > 0 ? words.words[0] : "");
    cl_free_words(&words);
    return parsed;
}

// A comment line that reads back as itself: no newline, splits into words, does not open a
// section, fits a line.
bool carries_as_comment(const char *text) {
    std::string first;
    // Comment lines are stored verbatim, not quoted, so the whole text must survive as one line. A
    // first word such as %IDENTIFIER would open a section when read back, and a line longer than
    // kLineMax would be refused by the reader.
    return std::strchr(text, '\n') == nullptr && std::strlen(text) <= kLineMax && first_word_of(text, &first) &&
           !is_keyword(first.c_str());
}

tbs_status_t refuse_text(const char *file_name, const char *text) {
    imsg_print(IMSG_ERROR, &kCatalog, IMSG_LITERAL, kUnwritableText, file_name, text);
    return TBS_ST_FAILED;
}

// Both refuse helpers print and then return TBS_ST_FAILED, so a caller can print and return in one
// statement.
tbs_status_t refuse(int index, const char *file_name, const char *text) {
    imsg_print(IMSG_ERROR, &kCatalog, index, file_name, text);
    return TBS_ST_FAILED;
}

// Names longer than FKINFO_SHP_HOSTNAME_MAX characters are refused before the strcpy calls that
// copy hosts into fixed element fields.
bool host_too_long(const char *host) { return std::strlen(host) > FKINFO_SHP_HOSTNAME_MAX; }

// A host name as the first or a later word of an item line.
// The create operations store only texts that write and read back as themselves: one word
// (quoted when needed) of at most FKINFO_SHP_TEXT_MAX characters, never a section keyword.
// The reader does not go through this check: other sites' files are read as they are.
bool refused_as_word(const char *file_name, const char *text) {
    // A null text passes. create_destination and create_hop then reject a null host or hop as an
    // invalid argument, while a null date is stored as null.
    if (text == nullptr ||
        (carries_as_word(text) && std::strlen(text) <= FKINFO_SHP_TEXT_MAX && !is_keyword(text))) {
        return false;
    }
    refuse_text(file_name, text);
    return true;
}

template <typename... Texts>
bool refused_as_words(const char *file_name, Texts... texts) {
    // The fold over || stops at the first refused text, so at most one message is printed and the
    // order is left unchanged.
    return (refused_as_word(file_name, texts) || ...);
}

template <typename T>
T *new_element(stg_area_t area) {
    // Elements come from the order's storage area and are zeroed, so their lists, counts and
    // pointers start empty. No single element is ever freed; they all go when the area is deleted.
    void *block = stg_alloc(area, sizeof(T));
    if (block != nullptr) {
        std::memset(block, 0, sizeof(T));
    }
    return static_cast<T *>(block);
}

// Copy of text in the order's area; true with *copy null for a null text.
bool copy_text(fkinfo_shp_order_t *order, const char *text, char **copy) {
    *copy = nullptr;
    if (text == nullptr) {
        return true;
    }
    *copy = stg_area_strdup(order->area, text);
    return *copy != nullptr;
}

tbs_status_t out_of_memory() {
    // TBS_ST_NO_MEMORY is kept distinct here so that run() and public_status can map it to
    // TBS_ST_FAILED rather than to "not an order".
    imsg_print_shared(IMSG_ERROR, kTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY);
    return TBS_ST_NO_MEMORY;
}

// The public operations report memory exhaustion as 1001; the reader needs it told apart.
tbs_status_t public_status(tbs_status_t status) { return status == TBS_ST_NO_MEMORY ? TBS_ST_FAILED : status; }

// Linear search by exact name. Casting each link to a destination requires the link to be the
// first member of fkinfo_shp_destination_t.
fkinfo_shp_destination_t *find_destination(const fkinfo_shp_order_t *order, const char *name) {
    for (llist_d_link_t *link = order->destinations.head; link != nullptr; link = link->next) {
        auto *destination = reinterpret_cast<fkinfo_shp_destination_t *>(link);
        if (std::strcmp(destination->name, name) == 0) {
            return destination;
        }
    }
    return nullptr;
}

tbs_status_t create_destination(fkinfo_shp_order_t *order, const char *file_name, const char *host,
                                int refuse_duplicates, fkinfo_shp_destination_t **out) {
    if (order == nullptr || host == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    // With refuse_duplicates 0 the existing destination is handed back and nothing is added. The
    // reader passes 1, so a name repeated in a file is refused.
    if (fkinfo_shp_destination_t *found = find_destination(order, host); found != nullptr) {
        if (refuse_duplicates) {
            return refuse(FKINFO_SHP_MSG_DUPLICATE_DESTINATION, file_name, host);
        }
        if (out != nullptr) *out = found;
        return TBS_ST_OK;
    }
    if (host_too_long(host)) {
        return refuse(FKINFO_SHP_MSG_HOSTNAME_TOO_LONG, file_name, host);
    }
    auto *destination = new_element<fkinfo_shp_destination_t>(order->area);
    if (destination == nullptr) {
        return out_of_memory();
    }
    std::strcpy(destination->name, host);
    llist_d_insert(&order->destinations, &destination->link);
    // destination_count also serves the reader as its test for a repeated %DESTINATIONS section.
    ++order->destination_count;
    if (out != nullptr) *out = destination;
    return TBS_ST_OK;
}

tbs_status_t create_hop(fkinfo_shp_order_t *order, const char *file_name, const char *hop, int64_t time,
                        const char *date, bool return_route) {
    if (order == nullptr || hop == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    if (host_too_long(hop)) {
        return refuse(FKINFO_SHP_MSG_HOSTNAME_TOO_LONG, file_name, hop);
    }
    auto *element = new_element<fkinfo_shp_hop_t>(order->area);
    // A null date stays null; copy_text fails only when memory runs out.
    if (element == nullptr || !copy_text(order, date, &element->date)) {
        return out_of_memory();
    }
    std::strcpy(element->hop, hop);
    element->time = time;
    // A return hop also sets has_return_route. That makes the writer emit %RETURN-ROUTE and makes
    // record_failure skip its destination checks.
    if (return_route) {
        llist_d_insert(&order->return_route, &element->link);
        ++order->return_count;
        order->has_return_route = 1;
    } else {
        llist_d_insert(&order->arrival_route, &element->link);
        ++order->arrival_count;
    }
    return TBS_ST_OK;
}

tbs_status_t record_delivery(fkinfo_shp_order_t *order, const char *file_name, const char *route,
                             const char *destination_name, int64_t time, const char *date) {
    if (order == nullptr || route == nullptr || destination_name == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    fkinfo_shp_destination_t *destination = find_destination(order, destination_name);
    if (destination == nullptr) {
        return refuse(FKINFO_SHP_MSG_UNKNOWN_DELIVERY, file_name, destination_name);
    }
    // A non-null delivery_date is what marks a destination delivered, so a second delivery for the
    // same destination is refused.
    if (destination->delivery_date != nullptr) {
        return refuse(FKINFO_SHP_MSG_DUPLICATE_DELIVERY, file_name, destination_name);
    }
    // failed is set only by a C failure, so a destination can still be delivered after an R
    // failure.
    if (destination->failed) {
        return refuse(FKINFO_SHP_MSG_CONFLICT, file_name, destination_name);
    }
    if (host_too_long(route)) {
        return refuse(FKINFO_SHP_MSG_HOSTNAME_TOO_LONG, file_name, route);
    }
    // A set date marks the destination delivered, so an absent date text is kept empty.
    char *copy = stg_area_strdup(order->area, date != nullptr ? date : "");
    if (copy == nullptr) {
        return out_of_memory();
    }
    destination->delivery_date = copy;
    destination->delivery_time = time;
    std::strcpy(destination->delivery_route, route);
    return TBS_ST_OK;
}

tbs_status_t record_failure(fkinfo_shp_order_t *order, const char *file_name, int kind, const char *hop,
                            const char *destination_name, int64_t time, const char *date, int strict) {
    if (order == nullptr || hop == nullptr || destination_name == nullptr ||
        (kind != FKINFO_SHP_FAILURE_C && kind != FKINFO_SHP_FAILURE_R)) {
        return TBS_ST_INVALID_ARG;
    }
    if (host_too_long(hop)) {
        return refuse(FKINFO_SHP_MSG_HOSTNAME_TOO_LONG, file_name, hop);
    }
    if (host_too_long(destination_name)) {
        return refuse(FKINFO_SHP_MSG_HOSTNAME_TOO_LONG, file_name, destination_name);
    }
    // Once the order has a return route, failures are stored without looking up the destination,
    // so they may name hosts that are not in the list.
    if (!order->has_return_route) {
        fkinfo_shp_destination_t *destination = find_destination(order, destination_name);
        if (destination == nullptr) {
            return refuse(FKINFO_SHP_MSG_UNKNOWN_FAILURE, file_name, destination_name);
        }
        // After a delivery, a C failure always conflicts, but an R failure conflicts only when
        // strict is 0. The reader passes 1, so an R failure after a delivery in a file is
        // accepted.
        if (destination->delivery_date != nullptr && (kind == FKINFO_SHP_FAILURE_C || strict == 0)) {
            return refuse(FKINFO_SHP_MSG_CONFLICT, file_name, destination_name);
        }
        // Only C marks the destination failed, which then blocks any later delivery for it.
        if (kind == FKINFO_SHP_FAILURE_C) {
            destination->failed = 1;
        }
    }
    auto *failure = new_element<fkinfo_shp_failure_t>(order->area);
    if (failure == nullptr || !copy_text(order, date, &failure->date)) {
        return out_of_memory();
    }
    failure->kind = kind;
    failure->time = time;
    std::strcpy(failure->hop, hop);
    std::strcpy(failure->destination, destination_name);
    llist_d_insert(&order->failed_attempts, &failure->link);
    ++order->failure_count;
    return TBS_ST_OK;
}

tbs_status_t add_text(fkinfo_shp_order_t *order, llist_d_t *list, int *count, const char *text) {
    // A null text is stored as a null pointer, and the writer emits it as an empty text.
    auto *element = new_element<fkinfo_shp_text_t>(order->area);
    if (element == nullptr || !copy_text(order, text, &element->text)) {
        return out_of_memory();
    }
    llist_d_insert(list, &element->link);
    ++*count;
    return TBS_ST_OK;
}

// ---- writing ----

// The whole file, composed and checked before anything is written.
class OrderText {
public:
    // Only the pointer is kept and it is used in every printed refusal, so the name must outlive
    // the object.
    explicit OrderText(const char *file_name) : file_name_(file_name) {}

    // A keyword or header line.
    bool line(const std::string &text, Section section) { return add(text, section, false); }
    // An item line: it must not read as a keyword line.
    bool item(const std::string &text, Section section) { return add(text, section, true); }
    // A word of a single-value line; false (printed) when it cannot be carried.
    bool word_ok(const char *text) {
        if (carries_as_word(text)) return true;
        refuse_text(file_name_, text);
        return false;
    }
    const std::string &text() const { return text_; }

private:
    bool add(const std::string &text, Section section, bool item_line) {
        // Length is checked first, and an overlong line is reported by its section keyword rather
        // than by its text.
        if (text.size() > kLineMax) {
            imsg_print(IMSG_ERROR, &kCatalog, IMSG_LITERAL, kLineTooLongText, file_name_, kKeywords[section]);
            return false;
        }
        std::string first;
        // Each line is parsed as the reader will parse it. A line that does not split into words
        // is refused, and so is an item line whose first word is a keyword, since it would open a
        // section on reading.
        if (text.find('\n') != std::string::npos || !first_word_of(text.c_str(), &first) ||
            (item_line && is_keyword(first.c_str()))) {
            refuse_text(file_name_, text.c_str());
            return false;
        }
        // Lines are only collected here. Nothing reaches the file until compose has accepted every
        // line, so any refusal leaves the file unwritten.
        text_ += text;
        text_ += '\n';
        return true;
    }

    const char *file_name_;
    std::string text_;
};

// Writes only the low 32 bits, because time_word accepts nothing above UINT32_MAX; for example,
// 4294967301 is written as 5.
std::string time_text(int64_t time) { return std::to_string(static_cast<uint32_t>(time)); }

// The keyword line is written even for an empty route. Each hop becomes an indented line of hop,
// time and date, the order read_hop expects.
bool compose_hops(OrderText &out, const llist_d_t &route, Section section) {
    if (!out.line(kKeywords[section], section)) return false;
    for (llist_d_link_t *link = route.head; link != nullptr; link = link->next) {
        auto *hop = reinterpret_cast<const fkinfo_shp_hop_t *>(link);
        if (!out.word_ok(hop->hop) || !out.word_ok(hop->date) ||
            !out.item("    " + as_word(hop->hop) + " " + time_text(hop->time) + " " + as_word(hop->date), section)) {
            return false;
        }
    }
    return true;
}

bool compose_texts(OrderText &out, const llist_d_t &list, Section section, bool as_words) {
    if (!out.line(kKeywords[section], section)) return false;
    for (llist_d_link_t *link = list.head; link != nullptr; link = link->next) {
        const char *text = reinterpret_cast<const fkinfo_shp_text_t *>(link)->text;
        if (text == nullptr) text = "";
        // Notification addresses are checked and quoted like other words. Comment lines go out
        // verbatim but must still pass item's checks.
        if (as_words ? !out.word_ok(text) || !out.item("    " + as_word(text), section) : !out.item(text, section)) {
            return false;
        }
    }
    return true;
}

bool compose_dated(OrderText &out, Section section, int64_t time, const char *date) {
    return out.word_ok(date) &&
           out.line(std::string(kKeywords[section]) + " " + time_text(time) + " " + as_word(date), section);
}

bool compose_path(OrderText &out, Section section, const char *path) {
    // Paths are always quoted, and a null path is written as "". Both path lines therefore appear
    // in every file, and word_ok has already excluded quotes and newlines.
    return out.word_ok(path) &&
           out.line(std::string(kKeywords[section]) + " \"" + (path != nullptr ? path : "") + "\"", section);
}

bool compose(OrderText &out, const fkinfo_shp_order_t &order) {
    char identifier[TBS_ID_STR_SIZE];
    if (!out.line(FKINFO_SHP_HEADER, kIdentifier) || !out.line(FKINFO_SHP_VERSION, kIdentifier) ||
        !out.line(std::string(kKeywords[kIdentifier]) + " " + tbs_uuid_to_str(&order.identifier, identifier),
                  kIdentifier) ||
        !compose_dated(out, kCreation, order.creation_time, order.creation_date)) {
        return false;
    }
    // Expiration and storage class are optional and written only when set; the reader accepts
    // files without them.
    if (order.expiration_date != nullptr && !compose_dated(out, kExpiration, order.expiration_time, order.expiration_date)) {
        return false;
    }
    if (order.storage_class != nullptr &&
        (!out.word_ok(order.storage_class) ||
         !out.line(std::string(kKeywords[kStorageClass]) + " " + as_word(order.storage_class), kStorageClass))) {
        return false;
    }
    if (!compose_path(out, kOriginalPath, order.original_data_path) ||
        !compose_path(out, kLocalPath, order.local_data_path) || !out.line(kKeywords[kDestinations], kDestinations)) {
        return false;
    }
    for (llist_d_link_t *link = order.destinations.head; link != nullptr; link = link->next) {
        auto *destination = reinterpret_cast<const fkinfo_shp_destination_t *>(link);
        if (!out.word_ok(destination->name) || !out.item("    " + as_word(destination->name), kDestinations)) {
            return false;
        }
    }
    // The return route is written only when has_return_route is set. Deliveries, failures,
    // notifications and comments always get their keyword line, even when empty.
    if (!compose_hops(out, order.arrival_route, kArrival) ||
        (order.has_return_route && !compose_hops(out, order.return_route, kReturn)) ||
        !out.line(kKeywords[kDeliveries], kDeliveries)) {
        return false;
    }
    // Delivery lines are built from the destinations. Each delivered one gives time, date, route
    // and name, matching read_delivery; undelivered ones are skipped.
    for (llist_d_link_t *link = order.destinations.head; link != nullptr; link = link->next) {
        auto *destination = reinterpret_cast<const fkinfo_shp_destination_t *>(link);
        if (destination->delivery_date == nullptr) continue;
        if (!out.word_ok(destination->delivery_date) || !out.word_ok(destination->delivery_route) ||
            !out.item("    " + time_text(destination->delivery_time) + " " + as_word(destination->delivery_date) + " " +
                          as_word(destination->delivery_route) + " " + as_word(destination->name),
                      kDeliveries)) {
            return false;
        }
    }
    if (!out.line(kKeywords[kFailures], kFailures)) return false;
    for (llist_d_link_t *link = order.failed_attempts.head; link != nullptr; link = link->next) {
        auto *failure = reinterpret_cast<const fkinfo_shp_failure_t *>(link);
        // Any kind other than C is written as R; record_failure stores only these two kinds.
        const char *kind = failure->kind == FKINFO_SHP_FAILURE_C ? "C" : "R";
        if (!out.word_ok(failure->date) || !out.word_ok(failure->hop) || !out.word_ok(failure->destination) ||
            !out.item(std::string("    ") + kind + " " + time_text(failure->time) + " " + as_word(failure->date) + " " +
                          as_word(failure->hop) + " " + as_word(failure->destination),
                      kFailures)) {
            return false;
        }
    }
    return compose_texts(out, order.notification_addresses, kNotifications, true) &&
           compose_texts(out, order.comment_lines, kComment, false);
}

// ---- reading ----

class Reader {
public:
    // Fills order as it reads. The caller owns order and destroys it when run() fails.
    Reader(FILE *file, const char *file_name, fkinfo_shp_order_t *order)
        : file_(file), file_name_(file_name), order_(order) {}
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;
    // Frees the parsed words of the last line still held in line_.
    ~Reader() { fkinfo_shp_ord_free_line(&line_); }

    // Status mapping: a missing header gives NOT_FOUND with no message, and a header alone gives
    // the invalid-order message. Bad content gives NOT_FOUND, running out of memory gives FAILED,
    // and reaching end of file after the content gives OK.
    tbs_status_t run() {
        tbs_status_t status = first_line();
        if (status != TBS_ST_OK) {
            return status;
        }
        status = next_line();
        if (status == TBS_ST_NOT_FOUND) {
            imsg_print(IMSG_ERROR, &kCatalog, FKINFO_SHP_MSG_INVALID_ORDER, file_name_);
            return TBS_ST_NOT_FOUND;
        }
        if (status != TBS_ST_OK) {
            return status;
        }
        if (std::strcmp(buffer_, FKINFO_SHP_VERSION) != 0) {
            imsg_print(IMSG_ERROR, &kCatalog, kUnknownVersion, file_name_);
            return TBS_ST_NOT_FOUND;
        }
        while ((status = next_line()) == TBS_ST_OK) {
            status = handle_line();
            if (status != TBS_ST_OK) {
                // A refusal of the order's content means "not a shipping order"; memory does not.
                return status == TBS_ST_NO_MEMORY ? TBS_ST_FAILED : TBS_ST_NOT_FOUND;
            }
        }
        // NOT_FOUND from next_line means end of file, so the whole file was read.
        return status == TBS_ST_NOT_FOUND ? TBS_ST_OK : status;
    }

private:
    tbs_status_t next_line() {
        // skip_comments is 0, so blank lines and lines starting with # also reach handle_line; in
        // the comment section they are stored like any other line.
        return fkinfo_shp_ord_get_next_line(file_, file_name_, 0, sizeof buffer_, buffer_, &line_number_, &line_);
    }

    // Line 1 is compared as it stands, unparsed: any file may be handed to the reader, and
    // whatever is not a header line (also a long or binary one) is silently not an order.
    tbs_status_t first_line() {
        // errno is cleared so that a read error message shows the error from this read.
        errno = 0;
        if (std::fgets(buffer_, sizeof buffer_, file_) == nullptr) {
            if (std::ferror(file_)) {
                imsg_print(IMSG_ERROR, &kCatalog, FKINFO_SHP_MSG_CANT_READ, file_name_, 1, imsg_strerror(errno));
                return TBS_ST_FAILED;
            }
            return TBS_ST_NOT_FOUND;
        }
        line_number_ = 1;
        const std::size_t length = std::strlen(buffer_);
        if (length > 0 && buffer_[length - 1] == '\n') {
            buffer_[length - 1] = '\0';
        }
        // Both the current header and the old one are accepted, while the writer always writes
        // FKINFO_SHP_HEADER.
        if (std::strcmp(buffer_, FKINFO_SHP_HEADER) != 0 && std::strcmp(buffer_, FKINFO_SHP_HEADER_OLD) != 0) {
            return TBS_ST_NOT_FOUND;
        }
        // A header line without its newline must be the end of the file.
        if (length == std::strlen(buffer_)) {
            // If the length is unchanged, no newline was stripped: fgets stopped either at the
            // buffer size or at end of file. One more character tells these apart, and any further
            // byte means the line was longer than the header.
            const int next = std::fgetc(file_);
            if (next != EOF) return TBS_ST_NOT_FOUND;
        }
        return TBS_ST_OK;
    }

    const char *word() {
        const char *found = nullptr;
        // Returns the next word of the current line, or null when none is left, and advances
        // line_.position.
        return fkinfo_shp_ord_get_token(&line_, file_name_, line_number_, 0, &found) == TBS_ST_OK ? found : nullptr;
    }

    tbs_status_t fail(int index) {
        // Prints the indexed message with the file name and current line number, then returns
        // NOT_FOUND so that run() rejects the file.
        imsg_print(IMSG_ERROR, &kCatalog, index, file_name_, line_number_);
        return TBS_ST_NOT_FOUND;
    }

    // The next word as a time (upper 32 bits 0): 0, or the status of the printed message.
    tbs_status_t time_word(int missing, int64_t *time) {
        const char *text = word();
        if (text == nullptr) return fail(missing);
        unsigned long value = 0;
        // Only base 10 up to UINT32_MAX is accepted; for example, 4294967296 is refused as a bad
        // time.
        if (strutl_strtoul(text, 10, &value) != 0 || value > UINT32_MAX) return fail(FKINFO_SHP_MSG_BAD_TIME);
        *time = static_cast<int64_t>(value);
        return TBS_ST_OK;
    }

    tbs_status_t copy(const char *text, char **to) {
        *to = stg_area_strdup(order_->area, text);
        return *to != nullptr ? TBS_ST_OK : out_of_memory();
    }

    tbs_status_t handle_line() {
        // A line whose first word is a section keyword switches the section; any other line is an
        // item of the current section.
        const Section keyword = line_.words.count > 0 ? section_of(line_.words.words[0]) : kNoSection;
        tbs_status_t status;
        if (keyword != kNoSection) {
            section_ = keyword;
            first_item_ = true;
            // Position 1 skips the keyword itself, so read_keyword_line sees only the values after
            // it. Item lines are read from word 0.
            line_.position = 1;
            status = read_keyword_line();
        } else {
            line_.position = 0;
            if (section_ == kNoSection) return fail(kUnknownSection);
            // Comment lines are stored whole from the raw buffer, so the extra-word check below
            // does not apply to them.
            if (section_ == kComment) {
                status = read_comment();
                first_item_ = false;
                return status;
            }
            status = read_item();
            first_item_ = false;
        }
        // A word left over after a line is read is a syntax error; a destination line naming two
        // hosts is one example.
        if (status == TBS_ST_OK && word() != nullptr) {
            return fail(FKINFO_SHP_MSG_SYNTAX);
        }
        return status;
    }

    tbs_status_t read_dated(char **date, int64_t *time, int extra, int missing_time, int missing_string) {
        // A value already set means the keyword appeared twice.
        if (*date != nullptr) return fail(extra);
        int64_t value = 0;
        tbs_status_t status = time_word(missing_time, &value);
        if (status != TBS_ST_OK) return status;
        const char *text = word();
        if (text == nullptr) return fail(missing_string);
        *time = value;
        return copy(text, date);
    }

    tbs_status_t read_single(char **field, int extra, int missing) {
        if (*field != nullptr) return fail(extra);
        const char *text = word();
        if (text == nullptr) return fail(missing);
        return copy(text, field);
    }

    tbs_status_t read_keyword_line() {
        switch (section_) {
        case kIdentifier: {
            // A non-null identifier means an earlier %IDENTIFIER line was already read.
            if (!tbs_uuid_eq(&order_->identifier, &TBS_UUID_NULL)) return fail(kExtraIdentifier);
            const char *text = word();
            if (text == nullptr) return fail(kMissingIdentifier);
            if (tbs_str_to_uuid(text, &order_->identifier) != TBS_ST_OK) return fail(kInvalidIdentifier);
            return TBS_ST_OK;
        }
        case kCreation:
            return read_dated(&order_->creation_date, &order_->creation_time, kExtraCreation, kMissingCreationTime,
                              kMissingCreationString);
        case kExpiration:
            return read_dated(&order_->expiration_date, &order_->expiration_time, kExtraExpiration,
                              kMissingExpirationTime, kMissingExpirationString);
        case kStorageClass:
            return read_single(&order_->storage_class, kExtraStorageClass, kMissingStorageClass);
        case kOriginalPath:
            return read_single(&order_->original_data_path, kExtraOriginalPath, kMissingOriginalPath);
        case kLocalPath:
            return read_single(&order_->local_data_path, kExtraLocalPath, kMissingLocalPath);
        case kReturn:
            // has_return_route is set at the keyword, before any hops, so record_failure skips
            // destination checks for all failures read afterwards.
            if (order_->has_return_route) return fail(kMultipleReturns);
            order_->has_return_route = 1;
            return TBS_ST_OK;
        // Destinations, arrival, deliveries, failures, notifications and comment take their values
        // from item lines, so any word on these keyword lines is a syntax error.
        default:
            return TBS_ST_OK;
        }
    }

    tbs_status_t read_hop(bool return_route) {
        // first_item_ marks the first item after a keyword. If the list already has entries at
        // that point, an earlier section of the same kind was read.
        if (first_item_ && (return_route ? order_->return_count : order_->arrival_count) > 0) {
            return fail(return_route ? kMultipleReturns : kMultipleArrivals);
        }
        const char *hop = word();
        // The return route reports its missing words with the arrival messages.
        if (hop == nullptr) return fail(kMissingArrivalHop);
        int64_t time = 0;
        tbs_status_t status = time_word(kMissingArrivalTime, &time);
        if (status != TBS_ST_OK) return status;
        const char *date = word();
        if (date == nullptr) return fail(kMissingArrivalString);
        return create_hop(order_, file_name_, hop, time, date, return_route);
    }

    // There is no repeated-section check here; record_delivery refuses a second delivery for the
    // same destination instead.
    tbs_status_t read_delivery() {
        int64_t time = 0;
        tbs_status_t status = time_word(kMissingDeliveryTime, &time);
        if (status != TBS_ST_OK) return status;
        const char *date = word();
        if (date == nullptr) return fail(kMissingDeliveryString);
        const char *route = word();
        if (route == nullptr) return fail(kMissingDeliveryRoute);
        const char *destination = word();
        if (destination == nullptr) return fail(kMissingDestination);
        return record_delivery(order_, file_name_, route, destination, time, date);
    }

    tbs_status_t read_failure() {
        if (first_item_ && order_->failure_count > 0) return fail(kMultipleFailures);
        const char *kind = word();
        if (kind == nullptr) return fail(kMissingFailureType);
        // The kind must be exactly C or R, in capitals.
        if (std::strcmp(kind, "C") != 0 && std::strcmp(kind, "R") != 0) return fail(kUnknownFailureType);
        const int kind_value = kind[0] == 'C' ? FKINFO_SHP_FAILURE_C : FKINFO_SHP_FAILURE_R;
        int64_t time = 0;
        tbs_status_t status = time_word(kMissingFailureTime, &time);
        if (status != TBS_ST_OK) return status;
        const char *date = word();
        if (date == nullptr) return fail(kMissingFailureString);
        const char *hop = word();
        // A missing hop is reported with the delivery-route message.
        if (hop == nullptr) return fail(kMissingDeliveryRoute);
        const char *destination = word();
        if (destination == nullptr) return fail(kMissingDestination);
        // Passes strict 1, so an R failure after a delivery is accepted from a file.
        return record_failure(order_, file_name_, kind_value, hop, destination, time, date, 1);
    }

    tbs_status_t read_item() {
        switch (section_) {
        case kDestinations: {
            if (first_item_ && order_->destination_count > 0) return fail(kMultipleDestinations);
            const char *host = word();
            if (host == nullptr) return fail(kMissingDestinationHost);
            // Passes refuse_duplicates 1, so a host listed twice makes the file invalid.
            return create_destination(order_, file_name_, host, 1, nullptr);
        }
        case kArrival:
            return read_hop(false);
        case kReturn:
            return read_hop(true);
        case kDeliveries:
            return read_delivery();
        case kFailures:
            return read_failure();
        case kNotifications: {
            if (first_item_ && order_->notification_count > 0) return fail(kMultipleNotifications);
            const char *address = word();
            if (address == nullptr) return fail(kMissingAddress);
            return add_text(order_, &order_->notification_addresses, &order_->notification_count, address);
        }
        default:
            // Items under the identifier, creation, expiration, storage-class or path keywords
            // have no list to go into and are rejected.
            return fail(FKINFO_SHP_MSG_MISSING_KEYWORD);
        }
    }

    tbs_status_t read_comment() {
        if (first_item_ && order_->comment_count > 0) return fail(kMultipleComments);
        // The raw line is stored, so quoting and spacing come back exactly as written, matching
        // the verbatim writing of comments.
        return add_text(order_, &order_->comment_lines, &order_->comment_count, buffer_);
    }

    FILE *file_;
    const char *file_name_;
    fkinfo_shp_order_t *order_;
    // Holds the current line with its newline stripped. Its size bounds the longest line accepted.
    char buffer_[FKINFO_SHP_LINE_SIZE] = {};
    int line_number_ = 0;
    // The parsed words of the current line and the position of the next word to read.
    fkinfo_shp_parsed_line_t line_{};
    Section section_ = kNoSection;
    // True only while the first item after a keyword line is being read; the repeated-section
    // checks rely on it.
    bool first_item_ = false;
};

}  // namespace

extern "C" {

const imsg_msg_table_t *_fkinfo_shp_order_fkinfo_msg_table_adr(void) { return &kCatalog; }

tbs_status_t fkinfo_shp_new_order(fkinfo_shp_order_t **order) {
    if (order == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    *order = nullptr;
    // The order struct and everything it holds are allocated in this one area.
    stg_area_t area = stg_create_area(4096);
    if (area == STG_AREA_NULL) {
        return public_status(out_of_memory());
    }
    auto *made = new_element<fkinfo_shp_order_t>(area);
    if (made == nullptr) {
        // The area is deleted when the struct itself cannot be allocated, so nothing is left
        // behind.
        stg_delete_area(area);
        return public_status(out_of_memory());
    }
    made->area = area;
    *order = made;
    return TBS_ST_OK;
}

tbs_status_t fkinfo_shp_destroy_order(fkinfo_shp_order_t **order) {
    if (order != nullptr && *order != nullptr) {
        // Deleting the area frees the order and all its lists and texts at once. A null or already
        // cleared order is ignored, and TBS_ST_OK is still returned.
        stg_delete_area((*order)->area);
        *order = nullptr;
    }
    return TBS_ST_OK;
}

tbs_status_t fkinfo_shp_create_destination(fkinfo_shp_order_t *order, const char *file_name, const char *host,
                                           int refuse_duplicates, fkinfo_shp_destination_t **destination) {
    // Texts are checked for write-back before anything changes, so a refused host leaves the order
    // as it was.
    if (refused_as_words(file_name, host)) return TBS_ST_FAILED;
    return public_status(create_destination(order, file_name, host, refuse_duplicates, destination));
}

tbs_status_t fkinfo_shp_create_arrival(fkinfo_shp_order_t *order, const char *file_name, const char *hop,
                                       uint32_t time_low, uint32_t time_high, const char *date) {
    if (refused_as_words(file_name, hop, date)) return TBS_ST_FAILED;
    return public_status(create_hop(order, file_name, hop, join_time(time_low, time_high), date, false));
}

tbs_status_t fkinfo_shp_create_return(fkinfo_shp_order_t *order, const char *file_name, const char *hop,
                                      uint32_t time_low, uint32_t time_high, const char *date) {
    if (refused_as_words(file_name, hop, date)) return TBS_ST_FAILED;
    return public_status(create_hop(order, file_name, hop, join_time(time_low, time_high), date, true));
}

tbs_status_t fkinfo_shp_record_delivery(fkinfo_shp_order_t *order, const char *file_name, const char *route,
                                        const char *destination, uint32_t time_low, uint32_t time_high,
                                        const char *date) {
    // The destination name is not checked here. It must match an existing destination, which
    // passed the check when it was created.
    if (refused_as_words(file_name, route, date)) return TBS_ST_FAILED;
    return public_status(record_delivery(order, file_name, route, destination, join_time(time_low, time_high), date));
}

tbs_status_t fkinfo_shp_record_failure(fkinfo_shp_order_t *order, const char *file_name, int kind, const char *hop,
                                       const char *destination, uint32_t time_low, uint32_t time_high,
                                       const char *date, int strict) {
    if (refused_as_words(file_name, hop, destination, date)) return TBS_ST_FAILED;
    return public_status(
        record_failure(order, file_name, kind, hop, destination, join_time(time_low, time_high), date, strict));
}

tbs_status_t fkinfo_shp_create_notification(fkinfo_shp_order_t *order, const char *file_name, const char *address) {
    if (order == nullptr || address == nullptr) return TBS_ST_INVALID_ARG;
    if (refused_as_words(file_name, address)) return TBS_ST_FAILED;
    return public_status(add_text(order, &order->notification_addresses, &order->notification_count, address));
}

tbs_status_t fkinfo_shp_create_comment(fkinfo_shp_order_t *order, const char *file_name, const char *text) {
    if (order == nullptr || text == nullptr) return TBS_ST_INVALID_ARG;
    // Comments are checked as whole lines, not as words, because they are written verbatim.
    if (!carries_as_comment(text)) return refuse_text(file_name, text);
    return public_status(add_text(order, &order->comment_lines, &order->comment_count, text));
}

tbs_status_t fkinfo_shp_write_order(FILE *file, const char *file_name, const fkinfo_shp_order_t *order) {
    if (file == nullptr || order == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    OrderText text(file_name);
    // The whole file is composed in memory first, so a refusal leaves the file untouched.
    if (!compose(text, *order)) {
        return TBS_ST_FAILED;
    }
    errno = 0;
    // A short write and a stream error are both reported with errno, which was cleared just before
    // the write.
    if (std::fwrite(text.text().data(), 1, text.text().size(), file) != text.text().size() || std::ferror(file)) {
        imsg_print(IMSG_ERROR, &kCatalog, FKINFO_SHP_MSG_CANT_WRITE, file_name, imsg_strerror(errno));
        return TBS_ST_FAILED;
    }
    // A sync failure is reported with the shared tbs write message rather than this catalog's own.
    if (sysutl_fsync_fptr(file) != 0) {
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_WRITE, file_name, imsg_strerror(errno));
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

tbs_status_t fkinfo_shp_read_order(FILE *file, const char *file_name, fkinfo_shp_order_t **order) {
    if (order == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    *order = nullptr;
    // *order is cleared before the file check, so the caller sees null after any failure.
    if (file == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    fkinfo_shp_order_t *made = nullptr;
    tbs_status_t status = fkinfo_shp_new_order(&made);
    if (status != TBS_ST_OK) {
        return status;
    }
    {
        // The block scope makes the Reader destructor free the parsed line before the status is
        // acted on.
        Reader reader(file, file_name, made);
        status = reader.run();
    }
    if (status != TBS_ST_OK) {
        fkinfo_shp_destroy_order(&made);
        return status;
    }
    *order = made;
    return TBS_ST_OK;
}

tbs_status_t fkinfo_shp_ord_get_next_line(FILE *file, const char *file_name, int skip_comments, int buffer_size,
                                          char *buffer, int *line_number, fkinfo_shp_parsed_line_t *line) {
    // A buffer of at least two bytes leaves room for one character plus the terminator.
    if (file == nullptr || buffer == nullptr || buffer_size < 2 || line_number == nullptr || line == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    for (;;) {
        errno = 0;
        if (std::fgets(buffer, buffer_size, file) == nullptr) {
            if (std::ferror(file)) {
                // The failing line is reported as the next line number, because the counter has
                // not yet been advanced.
                imsg_print(IMSG_ERROR, &kCatalog, FKINFO_SHP_MSG_CANT_READ, file_name, *line_number + 1,
                           imsg_strerror(errno));
                return TBS_ST_FAILED;
            }
            return TBS_ST_NOT_FOUND;
        }
        ++*line_number;
        const std::size_t length = std::strlen(buffer);
        // A line without a newline either filled the buffer or is the last line. One more
        // character decides: a newline means it fit exactly, EOF means it was the last line, and
        // anything else means the line is too long.
        if (length > 0 && buffer[length - 1] == '\n') {
            buffer[length - 1] = '\0';
        } else if (const int next = std::fgetc(file); next == '\n') {
            // The line filled the buffer exactly; its newline is taken now.
        } else if (next != EOF) {
            imsg_print(IMSG_ERROR, &kCatalog, FKINFO_SHP_MSG_LINE_TOO_LONG, file_name, *line_number);
            return TBS_ST_FAILED;
        }
        line->position = 0;
        const tbs_status_t parsed = cl_parse_line(buffer, &line->words);
        if (parsed != TBS_ST_OK) {
            // A parse failure reports the parser's own error text, or the status text when memory
            // ran out.
            imsg_print(IMSG_ERROR, &kCatalog, FKINFO_SHP_MSG_CANT_PARSE, file_name, *line_number,
                       parsed == TBS_ST_NO_MEMORY ? tbs_strerror(parsed) : line->words.error);
            return TBS_ST_FAILED;
        }
        // With skip_comments, blank lines and lines whose first word starts with # are read past.
        if (skip_comments && (line->words.count == 0 || line->words.words[0][0] == '#')) {
            continue;
        }
        return TBS_ST_OK;
    }
}

tbs_status_t fkinfo_shp_ord_get_token(fkinfo_shp_parsed_line_t *line, const char * /*file_name*/,
                                      int /*line_number*/, int skip_comments, const char **word) {
    if (line == nullptr || word == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    *word = nullptr;
    // Having no words, or a position past the end, gives NOT_FOUND, the normal end of a line.
    if (line->words.words == nullptr || line->position < 0 || line->position >= line->words.count) {
        return TBS_ST_NOT_FOUND;
    }
    const char *found = line->words.words[line->position];
    // With skip_comments, a word starting with # ends the line, and the position stays on it.
    if (skip_comments && found[0] == '#') {
        return TBS_ST_NOT_FOUND;
    }
    ++line->position;
    *word = found;
    return TBS_ST_OK;
}

void fkinfo_shp_ord_free_line(fkinfo_shp_parsed_line_t *line) {
    if (line != nullptr) {
        cl_free_words(&line->words);
        // The position is reset so the structure can take the next parsed line.
        line->position = 0;
    }
}

}  // extern "C"
