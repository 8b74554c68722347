/* Usage meters of command tools: a program's run and named regions inside it. Nothing is
 * measured or sent; every call is counted, so that callers can be checked. */
#ifndef CLIENTMETERSLIB_CLIENT_METERS_H
#define CLIENTMETERSLIB_CLIENT_METERS_H

#include "tbs_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A region: a small number naming one region created by name (the same name gives the
 * same region); 0 is no region. */
typedef int client_meters_region_t;

/* Starts the meters of program (argc words of argv; flags reserved, 0). 0, or the status
 * set with client_meters_fail_start. */
tbs_status_t client_meters_start_program(const char *program, int argc, char **argv, int flags);
/* The region of name; 0 for a null or empty name. */
client_meters_region_t client_meters_create_region(const char *name);
void client_meters_enter_region(client_meters_region_t region);
void client_meters_exit_region(client_meters_region_t region);
void client_meters_finish_program(void);

/* Calls counted since the process started or the last client_meters_reset. */
typedef struct client_meters_counts {
    int starts;
    int regions_created; /* distinct names */
    int enters;
    int exits;
    int finishes;
} client_meters_counts_t;
void client_meters_get_counts(client_meters_counts_t *counts);
/* Enters of the region of name (0 for a name never created). */
int client_meters_region_enters(const char *name);
/* Test hooks: forget counts and regions; make the next starts answer status (0: succeed). */
void client_meters_reset(void);
void client_meters_fail_start(tbs_status_t status);

#ifdef __cplusplus
}
#endif

#endif
