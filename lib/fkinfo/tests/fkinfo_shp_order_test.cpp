// Shipping orders: the exact file, round trips, the reader's refusals, the create operations'
// rules, and the texts that must be refused because they would not read back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "fkinfo/fkinfo_shp_order.h"
#include "fkinfo_test_util.h"
#include "tbssvclib/tbs_ids.h"

namespace {

using fkinfo_test::CapturedOutput;
using ::testing::HasSubstr;

// The identifier text used twice: parsed into the order by fill_full, and spliced into the
// expected %IDENTIFIER line so that the written text can be compared whole.
constexpr const char *kId = "01234567-89ab-cdef-0123-456789abcdef";
// The file name handed to every read, write and create call; it comes back in each message as
// order file "f", which is what the substring checks look for.
constexpr const char *kFile = "f";

// An order destroyed at the end of the scope.
struct Order {
    // Starts null so that a reader refusal, which leaves the pointer null, still gives a
    // destructor call that the tests can rely on.
    fkinfo_shp_order_t *o = nullptr;
    Order() = default;
    // Copying is deleted so that only one holder ever passes this pointer to
    // fkinfo_shp_destroy_order.
    Order(const Order &) = delete;
    Order &operator=(const Order &) = delete;
    ~Order() { fkinfo_shp_destroy_order(&o); }
    // Lets the tests write read->field on the order.
    fkinfo_shp_order_t *operator->() const { return o; }
};

// Streaming a null const char* into an ostream is undefined, so absent texts are mapped to ""
// before printing.
std::string text_or_empty(const char *text) { return text != nullptr ? text : ""; }

// Every field of an order, times cut to their low 32 bits and absent texts as "".
std::string describe(const fkinfo_shp_order_t &order) {
    std::ostringstream out;
    char id[TBS_ID_STR_SIZE];
    // The file keeps only the low 32 bits of a time; fill_full sets creation_time to (5 << 32) |
    // 1000, which is written as 1000. Cutting both sides here keeps a written order and its
    // read-back copy equal.
    auto low = [](int64_t time) { return static_cast<uint32_t>(time); };
    out << "id " << tbs_uuid_to_str(&order.identifier, id) << "\ncreation " << low(order.creation_time) << " ["
        << text_or_empty(order.creation_date) << "]\n";
    // A null expiration date means there is no expiration at all, so its time is left out as well;
    // written and read orders must agree on that.
    if (order.expiration_date != nullptr) {
        out << "expiration " << low(order.expiration_time) << " [" << order.expiration_date << "]\n";
    }
    if (order.storage_class != nullptr) out << "class [" << order.storage_class << "]\n";
    out << "paths [" << text_or_empty(order.original_data_path) << "] [" << text_or_empty(order.local_data_path)
        << "]\n";
    out << "destinations " << order.destination_count << "\n";
    for (llist_d_link_t *l = order.destinations.head; l != nullptr; l = l->next) {
        auto *d = reinterpret_cast<fkinfo_shp_destination_t *>(l);
        out << "  [" << d->name << "] failed " << d->failed;
        // Only a delivered destination has a date, so the time and route are printed only in that
        // case.
        if (d->delivery_date != nullptr) {
            out << " delivered " << low(d->delivery_time) << " [" << d->delivery_date << "] via [" << d->delivery_route
                << "]";
        }
        out << "\n";
    }
    // Both hop lists share one layout, so a single lambda prints the arrival route and the return
    // route.
    auto hops = [&](const char *what, int count, const llist_d_t &list) {
        out << what << " " << count << "\n";
        for (llist_d_link_t *l = list.head; l != nullptr; l = l->next) {
            auto *h = reinterpret_cast<fkinfo_shp_hop_t *>(l);
            out << "  [" << h->hop << "] " << low(h->time) << " [" << text_or_empty(h->date) << "]\n";
        }
    };
    hops("arrival", order.arrival_count, order.arrival_route);
    out << "has return " << order.has_return_route << "\n";
    hops("return", order.return_count, order.return_route);
    out << "failures " << order.failure_count << "\n";
    for (llist_d_link_t *l = order.failed_attempts.head; l != nullptr; l = l->next) {
        auto *f = reinterpret_cast<fkinfo_shp_failure_t *>(l);
        out << "  " << f->kind << " " << low(f->time) << " [" << text_or_empty(f->date) << "] [" << f->hop << "] ["
            << f->destination << "]\n";
    }
    // Notification addresses and comment lines are both plain text lists and print the same way.
    auto texts = [&](const char *what, int count, const llist_d_t &list) {
        out << what << " " << count << "\n";
        for (llist_d_link_t *l = list.head; l != nullptr; l = l->next) {
            out << "  [" << text_or_empty(reinterpret_cast<fkinfo_shp_text_t *>(l)->text) << "]\n";
        }
    };
    texts("notify", order.notification_count, order.notification_addresses);
    texts("comment", order.comment_count, order.comment_lines);
    return out.str();
}

// Writes the order into a temporary file; the bytes, or the status.
tbs_status_t write_text(const fkinfo_shp_order_t *order, std::string *text) {
    // The same stream is written and then read back; the status is returned even on failure, so a
    // test can also check that a refused write left the file empty.
    FILE *file = std::tmpfile();
    const tbs_status_t status = fkinfo_shp_write_order(file, kFile, order);
    // The writer leaves the position at the end of the file; without the rewind the loop below
    // would read nothing.
    std::rewind(file);
    text->clear();
    for (int c; (c = std::fgetc(file)) != EOF;) text->push_back(static_cast<char>(c));
    std::fclose(file);
    return status;
}

tbs_status_t read_text(const std::string &text, fkinfo_shp_order_t **order) {
    FILE *file = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), file);
    // The reader must start at the first byte, so the position is rewound after the fwrite.
    std::rewind(file);
    const tbs_status_t status = fkinfo_shp_read_order(file, kFile, order);
    std::fclose(file);
    return status;
}

// The order of the round-trip tests: every section, two destinations (one delivered), a C
// and an R failure, two comment lines; times with upper halves that the file drops.
void fill_full(fkinfo_shp_order_t *o) {
    // ASSERT_EQ only returns from this void function, so callers go on after a failure here; every
    // call is expected to succeed.
    ASSERT_EQ(TBS_ST_OK, tbs_str_to_uuid(kId, &o->identifier));
    o->creation_time = (int64_t{5} << 32) | 1000;
    o->creation_date = stg_area_strdup(o->area, "12-Dec-26.10:00:00");
    o->expiration_time = 2000;
    o->expiration_date = stg_area_strdup(o->area, "13-Dec-26");
    o->storage_class = stg_area_strdup(o->area, "fast");
    o->original_data_path = stg_area_strdup(o->area, "C:\\pkts\\one pkt");
    o->local_data_path = stg_area_strdup(o->area, "/var/pkts/p1");
    // The last argument is null because the tests do not need the destination that is created.
    ASSERT_EQ(TBS_ST_OK, fkinfo_shp_create_destination(o, kFile, "hostA", 1, nullptr));
    ASSERT_EQ(TBS_ST_OK, fkinfo_shp_create_destination(o, kFile, "hostB", 1, nullptr));
    ASSERT_EQ(TBS_ST_OK, fkinfo_shp_create_arrival(o, kFile, "hop1", 100, 7, "d1"));
    ASSERT_EQ(TBS_ST_OK, fkinfo_shp_create_return(o, kFile, "ret1", 200, 0, "d2"));
    // The delivery is recorded on hostA and the C failure on hostB. The R failure at 500 on the
    // delivered hostA is still accepted, as CreateOperationRules shows for R against C.
    ASSERT_EQ(TBS_ST_OK, fkinfo_shp_record_delivery(o, kFile, "hop1", "hostA", 300, 0, "d3"));
    ASSERT_EQ(TBS_ST_OK, fkinfo_shp_record_failure(o, kFile, FKINFO_SHP_FAILURE_C, "hop2", "hostB", 400, 0, "d4", 1));
    ASSERT_EQ(TBS_ST_OK, fkinfo_shp_record_failure(o, kFile, FKINFO_SHP_FAILURE_R, "hop3", "hostA", 500, 0, "d5", 1));
    ASSERT_EQ(TBS_ST_OK, fkinfo_shp_create_notification(o, kFile, "ops@example.com"));
    ASSERT_EQ(TBS_ST_OK, fkinfo_shp_create_comment(o, kFile, "first comment"));
    ASSERT_EQ(TBS_ST_OK, fkinfo_shp_create_comment(o, kFile, "second line"));
}

std::string header_lines() { return std::string(FKINFO_SHP_HEADER) + "\n" + FKINFO_SHP_VERSION + "\n"; }

TEST(ShippingOrder, FullOrderIsWrittenExactlyAndReadsBackEqual) {
    Order written;
    ASSERT_EQ(TBS_ST_OK, fkinfo_shp_new_order(&written.o));
    fill_full(written.o);
    std::string text;
    ASSERT_EQ(TBS_ST_OK, write_text(written.o, &text));
    // Dates without spaces are written bare and paths are always quoted. The list lines are
    // indented four spaces, while comment lines are not. A delivery line holds time, date, route
    // and host, and creation keeps only its low half, 1000.
    EXPECT_EQ(header_lines() + "%IDENTIFIER " + kId +
                  "\n"
                  "%CREATION-DATE 1000 12-Dec-26.10:00:00\n"
                  "%EXPIRATION-DATE 2000 13-Dec-26\n"
                  "%STORAGE-CLASS fast\n"
                  "%ORIGINAL-DATA-PATH \"C:\\pkts\\one pkt\"\n"
                  "%LOCAL-DATA-PATH \"/var/pkts/p1\"\n"
                  "%DESTINATIONS\n    hostA\n    hostB\n"
                  "%ARRIVAL-ROUTE\n    hop1 100 d1\n"
                  "%RETURN-ROUTE\n    ret1 200 d2\n"
                  "%DELIVERIES\n    300 d3 hop1 hostA\n"
                  "%FAILED-ATTEMPTS\n    C 400 d4 hop2 hostB\n    R 500 d5 hop3 hostA\n"
                  "%NOTIFICATION-ADDRESSES\n    ops@example.com\n"
                  "%COMMENT\nfirst comment\nsecond line\n",
              text);

    // A file from the writer must be read without the reader printing anything.
    CapturedOutput output;
    Order read;
    ASSERT_EQ(TBS_ST_OK, read_text(text, &read.o));
    EXPECT_EQ(describe(*written.o), describe(*read.o));
    EXPECT_EQ("", output.text());
}

TEST(ShippingOrder, AbsentOptionalSectionsStayAbsent) {
    Order written;
    ASSERT_EQ(TBS_ST_OK, fkinfo_shp_new_order(&written.o));
    ASSERT_EQ(TBS_ST_OK, fkinfo_shp_create_destination(written.o, kFile, "hostA", 1, nullptr));
    std::string text;
    ASSERT_EQ(TBS_ST_OK, write_text(written.o, &text));
    EXPECT_EQ(std::string::npos, text.find("%EXPIRATION-DATE"));
    EXPECT_EQ(std::string::npos, text.find("%STORAGE-CLASS"));
    EXPECT_EQ(std::string::npos, text.find("%RETURN-ROUTE"));
    // Creation is written even when unset, as time 0 with a quoted empty date, whereas expiration,
    // storage class and return route are simply left out.
    EXPECT_NE(std::string::npos, text.find("%CREATION-DATE 0 \"\"\n"));
    EXPECT_NE(std::string::npos, text.find("%ORIGINAL-DATA-PATH \"\"\n"));

    Order read;
    ASSERT_EQ(TBS_ST_OK, read_text(text, &read.o));
    EXPECT_EQ(nullptr, read->expiration_date);
    EXPECT_EQ(nullptr, read->storage_class);
    // Leaving %RETURN-ROUTE out must read back as no return route, not as an empty one.
    EXPECT_EQ(0, read->has_return_route);
    EXPECT_EQ(describe(*written.o), describe(*read.o));
}

TEST(ShippingOrder, ReaderRefusals) {
    const std::string id_line = std::string("%IDENTIFIER ") + kId + "\n";
    struct Case {
        std::string text;
        tbs_status_t status;
        // In the cases below, NOT_FOUND with no message is a quiet refusal for files that do not
        // begin with the header: an empty file, a wrong first line, a CRLF header or an overlong
        // first line. Once the header is seen, each refusal prints its reason with the line
        // number. The 2^32 time, 4294967296, does not fit in 32 bits. The 1100-character comment
        // and the unbalanced quote give FAILED rather than NOT_FOUND.
        std::string message;  // "" : nothing printed
    } cases[] = {
        {"", TBS_ST_NOT_FOUND, ""},
        {"foo\n" + std::string(FKINFO_SHP_VERSION) + "\n", TBS_ST_NOT_FOUND, ""},
        {std::string(FKINFO_SHP_HEADER) + "\r\n" + FKINFO_SHP_VERSION + "\n", TBS_ST_NOT_FOUND, ""},
        {std::string(5000, 'x') + "\n", TBS_ST_NOT_FOUND, ""},
        {std::string(FKINFO_SHP_HEADER) + "\n", TBS_ST_NOT_FOUND, "order file \"f\": invalid shipping order"},
        {std::string(FKINFO_SHP_HEADER) + "\n# Version 2.0\n", TBS_ST_NOT_FOUND, "order file \"f\": unknown version\n"},
        {header_lines() + id_line + id_line, TBS_ST_NOT_FOUND, "order file \"f\": extra identifier (line 4)\n"},
        {header_lines() + "%IDENTIFIER nonsense\n", TBS_ST_NOT_FOUND, "invalid identifier (line 3)"},
        {header_lines() + "%DESTINATIONS x\n", TBS_ST_NOT_FOUND, "order file \"f\": syntax error (line 3)\n"},
        {header_lines() + "    hostA\n", TBS_ST_NOT_FOUND, "unknown section type (line 3)"},
        {header_lines() + "%STORAGE-CLASS a\n    b\n", TBS_ST_NOT_FOUND, "missing section keyword (line 4)"},
        {header_lines() + "%CREATION-DATE abc d\n", TBS_ST_NOT_FOUND, "invalid date/time specification (line 3)"},
        {header_lines() + "%CREATION-DATE 4294967296 d\n", TBS_ST_NOT_FOUND, "invalid date/time specification"},
        {header_lines() + "%CREATION-DATE 5\n", TBS_ST_NOT_FOUND, "missing creation string (line 3)"},
        {header_lines() + "%DESTINATIONS\n    a\n%DESTINATIONS\n    b\n", TBS_ST_NOT_FOUND,
         "multiple destination sections (line 6)"},
        {header_lines() + "%DESTINATIONS\n    a\n    a\n", TBS_ST_NOT_FOUND, "duplicate destination (a)"},
        {header_lines() + "%FAILED-ATTEMPTS\n    X 1 d h a\n", TBS_ST_NOT_FOUND, "unknown failure type (line 4)"},
        {header_lines() + "%ARRIVAL-ROUTE\n    h 1\n", TBS_ST_NOT_FOUND, "missing arrival date string (line 4)"},
        {header_lines() + "%RETURN-ROUTE\n%RETURN-ROUTE\n", TBS_ST_NOT_FOUND, "multiple return route sections (line 4)"},
        {header_lines() + "%COMMENT\n" + std::string(1100, 'c') + "\n", TBS_ST_FAILED,
         "Line too long in file \"f\" (line 4)\n"},
        {header_lines() + "%COMMENT\nit's open\n", TBS_ST_FAILED, "internal error: cannot parse file \"f\" (line 4)"},
    };
    for (const Case &c : cases) {
        CapturedOutput output;
        Order order;
        // Only the first 80 characters are shown, because one input is 5000 characters long.
        EXPECT_EQ(c.status, read_text(c.text, &order.o)) << c.text.substr(0, 80);
        // No refusal may hand back a half-built order.
        EXPECT_EQ(nullptr, order.o);
        if (c.message.empty()) {
            EXPECT_EQ("", output.text()) << c.text.substr(0, 80);
        } else {
            EXPECT_THAT(output.text(), HasSubstr(c.message)) << c.text.substr(0, 80);
        }
    }
}

TEST(ShippingOrder, ReaderAcceptsOldHeaderLongestLineAndKeywordComments) {
    Order order;
    // This is the longest line the buffer takes, FKINFO_SHP_LINE_SIZE - 1 characters plus the
    // terminator; the 1100-character comment among the refusals is too long.
    const std::string longest(FKINFO_SHP_LINE_SIZE - 1, 'c');
    ASSERT_EQ(TBS_ST_OK, read_text(std::string(FKINFO_SHP_HEADER_OLD) + "\n" + FKINFO_SHP_VERSION +
                                       "\n%COMMENT\n" + longest + "\n\n%DESTINATIONS\n    h\n",
                                   &order.o));
    // Other sites' files are read as they are: a comment line that begins with a keyword
    // opens that section.
    EXPECT_EQ(2, order->comment_count);
    // The count of two comes from the long line and the blank line before %DESTINATIONS, which the
    // test expects to be kept as a comment line.
    EXPECT_EQ(longest, reinterpret_cast<fkinfo_shp_text_t *>(order->comment_lines.head)->text);
    EXPECT_EQ(1, order->destination_count);
}

TEST(ShippingOrder, CreateOperationRules) {
    CapturedOutput output;
    Order order;
    ASSERT_EQ(TBS_ST_OK, fkinfo_shp_new_order(&order.o));
    fkinfo_shp_order_t *o = order.o;
    // 63 characters is accepted and 64 refused, so the host name limit lies between them.
    const std::string name63(63, 'a');
    const std::string name64(64, 'b');

    fkinfo_shp_destination_t *destination = nullptr;
    EXPECT_EQ(TBS_ST_OK, fkinfo_shp_create_destination(o, kFile, name63.c_str(), 1, &destination));
    EXPECT_EQ(name63, destination->name);
    EXPECT_EQ(TBS_ST_FAILED, fkinfo_shp_create_destination(o, kFile, name64.c_str(), 1, nullptr));
    EXPECT_THAT(output.text(), HasSubstr("order file \"f\": hostname too long (" + name64 + ")"));
    fkinfo_shp_destination_t *again = nullptr;
    // Creating an existing name again, even with 0 as the fourth argument, returns the same
    // destination and adds nothing: the count stays 1.
    EXPECT_EQ(TBS_ST_OK, fkinfo_shp_create_destination(o, kFile, name63.c_str(), 0, &again));
    EXPECT_EQ(destination, again);
    EXPECT_EQ(1, o->destination_count);
    ASSERT_EQ(TBS_ST_OK, fkinfo_shp_create_destination(o, kFile, "hostB", 1, nullptr));

    struct Step {
        tbs_status_t expected;
        std::string message;
        // The lambdas capture nothing and use only the namespace-scope kFile, so they convert to
        // plain function pointers. The steps share the order and run in order. A second delivery
        // and a C failure after the delivery are refused. An R failure is accepted only when the
        // last argument is 1. A failure on an unknown host is refused until a return route exists.
        int (*run)(fkinfo_shp_order_t *);
    } steps[] = {
        {TBS_ST_FAILED, "delivery for unknown destination (nowhere)",
         [](fkinfo_shp_order_t *x) { return fkinfo_shp_record_delivery(x, kFile, "r", "nowhere", 1, 0, "d"); }},
        {TBS_ST_OK, "", [](fkinfo_shp_order_t *x) { return fkinfo_shp_record_delivery(x, kFile, "r", "hostB", 1, 0, "d"); }},
        {TBS_ST_FAILED, "duplicate delivery for destination (hostB)",
         [](fkinfo_shp_order_t *x) { return fkinfo_shp_record_delivery(x, kFile, "r", "hostB", 2, 0, "d"); }},
        {TBS_ST_FAILED, "conflicting delivery/failure for destination (hostB)",
         [](fkinfo_shp_order_t *x) {
             return fkinfo_shp_record_failure(x, kFile, FKINFO_SHP_FAILURE_C, "h", "hostB", 3, 0, "d", 1);
         }},
        {TBS_ST_OK, "",
         [](fkinfo_shp_order_t *x) {
             return fkinfo_shp_record_failure(x, kFile, FKINFO_SHP_FAILURE_R, "h", "hostB", 3, 0, "d", 1);
         }},
        {TBS_ST_FAILED, "conflicting delivery/failure for destination (hostB)",
         [](fkinfo_shp_order_t *x) {
             return fkinfo_shp_record_failure(x, kFile, FKINFO_SHP_FAILURE_R, "h", "hostB", 3, 0, "d", 0);
         }},
        {TBS_ST_FAILED, "failure for unknown destination (elsewhere)",
         [](fkinfo_shp_order_t *x) {
             return fkinfo_shp_record_failure(x, kFile, FKINFO_SHP_FAILURE_C, "h", "elsewhere", 3, 0, "d", 1);
         }},
        {TBS_ST_OK, "", [](fkinfo_shp_order_t *x) { return fkinfo_shp_create_return(x, kFile, "back", 4, 0, "d"); }},
        // With a return route a failure may name a host that is no destination.
        {TBS_ST_OK, "",
         [](fkinfo_shp_order_t *x) {
             return fkinfo_shp_record_failure(x, kFile, FKINFO_SHP_FAILURE_C, "h", "elsewhere", 5, 0, "d", 1);
         }},
    };
    for (const Step &step : steps) {
        // The output is cleared before each step, so each expected message is checked against that
        // step's output alone.
        output.clear();
        EXPECT_EQ(step.expected, step.run(o)) << step.message;
        if (step.message.empty()) {
            EXPECT_EQ("", output.text());
        } else {
            EXPECT_THAT(output.text(), HasSubstr("order file \"f\": " + step.message));
        }
    }
    // Two failures were accepted: the R failure on hostB and the C failure on elsewhere after the
    // return route was added.
    EXPECT_EQ(2, o->failure_count);

    // What the create operations accepted is written and reads back.
    std::string text;
    ASSERT_EQ(TBS_ST_OK, write_text(o, &text));
    Order read;
    ASSERT_EQ(TBS_ST_OK, read_text(text, &read.o));
    EXPECT_EQ(describe(*o), describe(*read.o));
}

// Texts of every kind through every create operation: each is refused at once, or the order
// holding it is written and reads back equal.
TEST(ShippingOrder, EveryAcceptedTextReadsBack) {
    // 16 texts through 7 operations make 112 trials. Each gets a fresh order with destination
    // "dest", so deliveries and failures always name a known host.
    const std::vector<std::string> texts = {
        "",        "two words",  "it's",      "tab\there",       "#hash",         "%COMMENT",
        "%DELIVERIES later", "\"%COMMENT\"", "a\"b", "line\nbreak", "cr\r", std::string(255, 'x'),
        std::string(256, 'y'), "   lead", "trail   ", "C",
    };
    int accepted = 0;
    int refused = 0;
    for (const std::string &text : texts) {
        for (int operation = 0; operation < 7; ++operation) {
            CapturedOutput output;
            Order order;
            ASSERT_EQ(TBS_ST_OK, fkinfo_shp_new_order(&order.o));
            fkinfo_shp_order_t *o = order.o;
            ASSERT_EQ(TBS_ST_OK, fkinfo_shp_create_destination(o, kFile, "dest", 1, nullptr));
            const char *t = text.c_str();
            tbs_status_t status = TBS_ST_OK;
            switch (operation) {
            case 0: status = fkinfo_shp_create_arrival(o, kFile, "hop", 1, 0, t); break;
            case 1: status = fkinfo_shp_create_return(o, kFile, "hop", 1, 0, t); break;
            case 2: status = fkinfo_shp_record_delivery(o, kFile, "route", "dest", 1, 0, t); break;
            case 3: status = fkinfo_shp_record_failure(o, kFile, FKINFO_SHP_FAILURE_C, "hop", "dest", 1, 0, t, 1); break;
            case 4: status = fkinfo_shp_create_notification(o, kFile, t); break;
            case 5: status = fkinfo_shp_create_comment(o, kFile, t); break;
            default:
                // Names longer than FKINFO_SHP_HOSTNAME_MAX are counted as refused without the
                // call, because create_destination's handling of long names is already tested in
                // CreateOperationRules.
                status = text.size() <= FKINFO_SHP_HOSTNAME_MAX ? fkinfo_shp_create_destination(o, kFile, t, 1, nullptr)
                                                                  : TBS_ST_FAILED;
                break;
            }
            // Any refusal must be FAILED. Anything else would mean an operation gave up in a way
            // the round trip cannot account for.
            if (status != TBS_ST_OK) {
                EXPECT_EQ(TBS_ST_FAILED, status);
                ++refused;
                continue;
            }
            ++accepted;
            std::string written;
            ASSERT_EQ(TBS_ST_OK, write_text(o, &written)) << operation << " [" << text << "] " << output.text();
            Order read;
            ASSERT_EQ(TBS_ST_OK, read_text(written, &read.o)) << operation << " [" << text << "] " << output.text();
            EXPECT_EQ(describe(*o), describe(*read.o)) << operation << " [" << text << "]";
        }
    }
    // The lower bounds make sure that neither branch goes unused: texts are both accepted and
    // refused.
    EXPECT_GT(accepted, 40);
    EXPECT_GT(refused, 20);
}

TEST(ShippingOrder, CommentThatWouldOpenASectionIsRefused) {
    CapturedOutput output;
    Order order;
    ASSERT_EQ(TBS_ST_OK, fkinfo_shp_new_order(&order.o));
    // A keyword is refused even after leading spaces or inside quotes, since the test expects
    // either form to open a section when read back.
    for (const char *comment : {"%DESTINATIONS follow", "  %COMMENT", "\"%RETURN-ROUTE\" x"}) {
        output.clear();
        EXPECT_EQ(TBS_ST_FAILED, fkinfo_shp_create_comment(order.o, kFile, comment)) << comment;
        EXPECT_THAT(output.text(), HasSubstr("order file \"f\": text cannot be written in a shipping order"));
    }
    EXPECT_EQ(0, order->comment_count);

    // An order built by hand with such a line: the writer refuses it and writes nothing.
    auto *line = static_cast<fkinfo_shp_text_t *>(stg_alloc(order->area, sizeof(fkinfo_shp_text_t)));
    std::memset(line, 0, sizeof *line);
    line->text = stg_area_strdup(order->area, "%DESTINATIONS follow");
    llist_d_insert(&order->comment_lines, &line->link);
    order->comment_count = 1;
    std::string text;
    EXPECT_EQ(TBS_ST_FAILED, write_text(order.o, &text));
    // The whole write is refused, and not just that line, so no partial file comes out.
    EXPECT_EQ("", text);
}

TEST(ShippingOrder, DateTextsAreQuotedWhenNeededAndRefusedWhenUnwritable) {
    Order order;
    ASSERT_EQ(TBS_ST_OK, fkinfo_shp_new_order(&order.o));
    order->creation_date = stg_area_strdup(order->area, "12 Dec 2026");
    // An empty but present expiration date must stay present: it is written as "" and read back as
    // "", not as null.
    order->expiration_date = stg_area_strdup(order->area, "");
    ASSERT_EQ(TBS_ST_OK, fkinfo_shp_create_arrival(order.o, kFile, "hop", 1, 0, nullptr));
    std::string text;
    ASSERT_EQ(TBS_ST_OK, write_text(order.o, &text));
    EXPECT_NE(std::string::npos, text.find("%CREATION-DATE 0 \"12 Dec 2026\"\n"));
    EXPECT_NE(std::string::npos, text.find("%EXPIRATION-DATE 0 \"\"\n"));
    // A null arrival date is written as a quoted empty date as well.
    EXPECT_NE(std::string::npos, text.find("    hop 1 \"\"\n"));
    Order read;
    ASSERT_EQ(TBS_ST_OK, read_text(text, &read.o));
    EXPECT_STREQ("12 Dec 2026", read->creation_date);
    EXPECT_STREQ("", read->expiration_date);

    CapturedOutput output;
    // A text holding a quote mark cannot be quoted, so the whole write is refused.
    order->storage_class = stg_area_strdup(order->area, "with\"quote");
    EXPECT_EQ(TBS_ST_FAILED, write_text(order.o, &text));
    EXPECT_EQ("", text);
    // The storage class is cleared first so that the next refusal can only come from the newline
    // in the path.
    order->storage_class = nullptr;
    order->local_data_path = stg_area_strdup(order->area, "a\nb");
    EXPECT_EQ(TBS_ST_FAILED, write_text(order.o, &text));
    EXPECT_EQ("", text);
    EXPECT_THAT(output.text(), HasSubstr("text cannot be written in a shipping order"));
}

TEST(ShippingOrder, LineAndWordSteps) {
    FILE *file = std::tmpfile();
    std::fputs("# note\n\n  first \"two words\"\n#\n", file);
    std::rewind(file);
    char buffer[FKINFO_SHP_LINE_SIZE];
    int line_number = 0;
    fkinfo_shp_parsed_line_t line{};
    ASSERT_EQ(TBS_ST_OK, fkinfo_shp_ord_get_next_line(file, kFile, 1, sizeof buffer, buffer, &line_number, &line));
    EXPECT_EQ(3, line_number);
    const char *word = nullptr;
    ASSERT_EQ(TBS_ST_OK, fkinfo_shp_ord_get_token(&line, kFile, line_number, 1, &word));
    EXPECT_STREQ("first", word);
    ASSERT_EQ(TBS_ST_OK, fkinfo_shp_ord_get_token(&line, kFile, line_number, 1, &word));
    // A quoted word comes back as one token without its quote marks.
    EXPECT_STREQ("two words", word);
    EXPECT_EQ(TBS_ST_NOT_FOUND, fkinfo_shp_ord_get_token(&line, kFile, line_number, 1, &word));
    // The last line holds only "#" and is skipped like the first, so the end of the file follows
    // at once.
    EXPECT_EQ(TBS_ST_NOT_FOUND, fkinfo_shp_ord_get_next_line(file, kFile, 1, sizeof buffer, buffer, &line_number, &line));
    fkinfo_shp_ord_free_line(&line);
    std::fclose(file);
}

}  // namespace
