/* Shipping orders: the text file that travels beside a replication packet, its in-memory
 * order, the operations that build an order, and the file's writer and reader.
 *
 * An order owns one storage area; the record, every string and every list element live in it,
 * and fkinfo_shp_destroy_order frees them all. Callers set the single-value fields directly,
 * with strings allocated in order->area (stg_area_strdup). Lists are threaded through their
 * elements (llist_d_t, kssvclib/list.h) in insertion order, each with its count beside it.
 *
 * Every refusal prints its message as an error. */
#ifndef FKINFO_FKINFO_SHP_ORDER_H
#define FKINFO_FKINFO_SHP_ORDER_H

#include <stdint.h>
#include <stdio.h>

#include "kssvclib/clp.h"
#include "kssvclib/imsg.h"
#include "kssvclib/list.h"
#include "kssvclib/stg.h"
#include "tbs_status.h"
#include <tbs_ids.h>

/* Host names (destinations, hops, routes) hold at most this many characters. */
#define FKINFO_SHP_HOSTNAME_MAX 63
/* Texts a create operation stores as one word (dates, addresses) hold at most this many
 * characters. */
#define FKINFO_SHP_TEXT_MAX 255
/* Size of the reader's line buffer; a line holds at most FKINFO_SHP_LINE_SIZE - 2 characters
 * before its newline. */
#define FKINFO_SHP_LINE_SIZE 1024

#define FKINFO_SHP_HEADER "# Helvane Farlink Shipping Order"
#define FKINFO_SHP_HEADER_OLD "# Ostrel Shipping Order"
#define FKINFO_SHP_VERSION "# Version 1.0"

/* Failure kinds: written "C" and "R". */
enum { FKINFO_SHP_FAILURE_R = 0, FKINFO_SHP_FAILURE_C = 1 };

/* Catalog indexes of the module (library "fkinfo_lib", tag "fkinfo_shp_order", facility 5). */
enum {
    FKINFO_SHP_MSG_DUPLICATE_DESTINATION = 0,
    FKINFO_SHP_MSG_HOSTNAME_TOO_LONG = 1,
    FKINFO_SHP_MSG_UNKNOWN_DELIVERY = 2,
    FKINFO_SHP_MSG_DUPLICATE_DELIVERY = 3,
    FKINFO_SHP_MSG_CONFLICT = 4,
    FKINFO_SHP_MSG_UNKNOWN_FAILURE = 5,
    FKINFO_SHP_MSG_BAD_TIME = 6,
    FKINFO_SHP_MSG_CANT_WRITE = 7,
    FKINFO_SHP_MSG_SYNTAX = 8,
    FKINFO_SHP_MSG_MISSING_KEYWORD = 9,
    FKINFO_SHP_MSG_INVALID_ORDER = 45,
    FKINFO_SHP_MSG_CANT_PARSE = 46,
    FKINFO_SHP_MSG_CANT_READ = 47,
    FKINFO_SHP_MSG_LINE_TOO_LONG = 48,
    FKINFO_SHP_MSG_COUNT = 50
};

typedef struct fkinfo_shp_destination {
    llist_d_link_t link;
    char name[FKINFO_SHP_HOSTNAME_MAX + 1];
    int failed;
    int64_t delivery_time;
    char *delivery_date; /* set once delivered */
    char delivery_route[FKINFO_SHP_HOSTNAME_MAX + 1];
} fkinfo_shp_destination_t;

typedef struct fkinfo_shp_hop {
    llist_d_link_t link;
    char hop[FKINFO_SHP_HOSTNAME_MAX + 1];
    int64_t time;
    char *date;
} fkinfo_shp_hop_t;

typedef struct fkinfo_shp_failure {
    llist_d_link_t link;
    int kind; /* FKINFO_SHP_FAILURE_* */
    int64_t time;
    char *date;
    char hop[FKINFO_SHP_HOSTNAME_MAX + 1];
    char destination[FKINFO_SHP_HOSTNAME_MAX + 1];
} fkinfo_shp_failure_t;

/* An element of the notification and comment lists. */
typedef struct fkinfo_shp_text {
    llist_d_link_t link;
    char *text;
} fkinfo_shp_text_t;

typedef struct fkinfo_shp_order {
    stg_area_t area;
    tbs_uuid_t identifier; /* null until set */
    int64_t creation_time;
    char *creation_date;
    int64_t expiration_time;
    char *expiration_date; /* null: no expiration */
    char *storage_class;
    char *original_data_path;
    char *local_data_path;
    int destination_count;
    llist_d_t destinations; /* fkinfo_shp_destination_t */
    int arrival_count;
    llist_d_t arrival_route; /* fkinfo_shp_hop_t */
    int has_return_route;
    int return_count;
    llist_d_t return_route; /* fkinfo_shp_hop_t */
    int failure_count;
    llist_d_t failed_attempts; /* fkinfo_shp_failure_t */
    int notification_count;
    llist_d_t notification_addresses; /* fkinfo_shp_text_t */
    int comment_count;
    llist_d_t comment_lines; /* fkinfo_shp_text_t */
} fkinfo_shp_order_t;

/* A line split into words by cl_parse_line, and the position of the next word. Zero it before
 * its first use; fkinfo_shp_ord_free_line frees it. */
typedef struct fkinfo_shp_parsed_line {
    cl_words_t words;
    int position;
} fkinfo_shp_parsed_line_t;

#ifdef __cplusplus
extern "C" {
#endif

/* New empty order in an area of its own. 0; 1001 when memory runs out. */
tbs_status_t fkinfo_shp_new_order(fkinfo_shp_order_t **order);
/* Deletes the order's area when *order is set, and clears *order. Returns 0. */
tbs_status_t fkinfo_shp_destroy_order(fkinfo_shp_order_t **order);

/* The destination of host (exact name). An existing one is returned in *destination, or refused
 * ("duplicate destination") when refuse_duplicates is set; a new host is appended (not failed,
 * not delivered). 0; 1001 for a host longer than FKINFO_SHP_HOSTNAME_MAX characters, or no
 * memory. file_name names the file in messages.
 *
 * The create and record operations also refuse (1001, printed) a text that would not read back
 * from the file as itself: one holding a newline or a double quote, one equal to a section
 * keyword, or a date text or address longer than FKINFO_SHP_TEXT_MAX characters. Null date
 * texts are allowed (written empty). */
tbs_status_t fkinfo_shp_create_destination(fkinfo_shp_order_t *order, const char *file_name, const char *host,
                                           int refuse_duplicates, fkinfo_shp_destination_t **destination);
/* Appends a hop with a copy of date to the arrival (return) route; the return variant also sets
 * has_return_route. The time is given as its low and high 32 bits. 0; 1001 for a hop too long. */
tbs_status_t fkinfo_shp_create_arrival(fkinfo_shp_order_t *order, const char *file_name, const char *hop,
                                       uint32_t time_low, uint32_t time_high, const char *date);
tbs_status_t fkinfo_shp_create_return(fkinfo_shp_order_t *order, const char *file_name, const char *hop,
                                      uint32_t time_low, uint32_t time_high, const char *date);
/* Records the delivery of an existing destination by route. 0; 1001 for an unknown
 * destination, one already delivered or failed, or a route too long. */
tbs_status_t fkinfo_shp_record_delivery(fkinfo_shp_order_t *order, const char *file_name, const char *route,
                                        const char *destination, uint32_t time_low, uint32_t time_high,
                                        const char *date);
/* Records a failed attempt (kind FKINFO_SHP_FAILURE_*). Without a return route the destination
 * must exist, and one already delivered is refused for kind C, or for kind R when strict is 0;
 * a kind C failure marks the destination failed. 0; 1001 for a refusal. */
tbs_status_t fkinfo_shp_record_failure(fkinfo_shp_order_t *order, const char *file_name, int kind, const char *hop,
                                       const char *destination, uint32_t time_low, uint32_t time_high,
                                       const char *date, int strict);
/* Appends a copy of text to the notification addresses (comment lines). 0; 1001 for a text
 * that would not read back (an address as above; a comment line holding a newline, longer than
 * a line, not splitting into words, or whose first word is a section keyword) and when memory
 * runs out. */
tbs_status_t fkinfo_shp_create_notification(fkinfo_shp_order_t *order, const char *file_name, const char *address);
tbs_status_t fkinfo_shp_create_comment(fkinfo_shp_order_t *order, const char *file_name, const char *text);

/* Writes the order to file and forces it to disk. Date texts, host names, the storage class and
 * addresses are written as bare words when they are one word, else in double quotes. Nothing
 * is written when the order holds a text that would not read back (a newline or double quote
 * in a text, a line too long, an item line starting with a section keyword): 1001 with a
 * message. 1001 also for a failed write or sync. */
tbs_status_t fkinfo_shp_write_order(FILE *file, const char *file_name, const fkinfo_shp_order_t *order);

/* Reads an order from file into a new order in *order (destroy it with
 * fkinfo_shp_destroy_order). 0; 1002 when the file is not a shipping order or does not parse
 * (printed, except for a first line that is not a header line or an empty file); 1001 for a
 * read failure, a line too long, or no memory. On failure *order is null. */
tbs_status_t fkinfo_shp_read_order(FILE *file, const char *file_name, fkinfo_shp_order_t **order);

/* Reads the next line into buffer (buffer_size bytes), counts it in *line_number, cuts its
 * newline and splits it into line's words (position 0). With skip_comments, lines without words
 * or whose first word begins with "#" are skipped. 0; 1002 at end of file; 1001 (printed) for a
 * read error, a line that does not fit the buffer, or a line that does not split. */
tbs_status_t fkinfo_shp_ord_get_next_line(FILE *file, const char *file_name, int skip_comments, int buffer_size,
                                          char *buffer, int *line_number, fkinfo_shp_parsed_line_t *line);
/* The next word of line in *word (the line keeps it). 0; 1002 when none is left or, with
 * skip_comments, it begins with "#"; 1072 for a null argument. */
tbs_status_t fkinfo_shp_ord_get_token(fkinfo_shp_parsed_line_t *line, const char *file_name, int line_number,
                                      int skip_comments, const char **word);
/* Frees the words of line and clears it. */
void fkinfo_shp_ord_free_line(fkinfo_shp_parsed_line_t *line);

/* The module's catalog (static). */
const imsg_msg_table_t *_fkinfo_shp_order_fkinfo_msg_table_adr(void);

#ifdef __cplusplus
}
#endif

#endif
