/* Explorer operations.
 *
 * This build carries a stand-in: every call is appended to $HELVANE_HOME/uiopapi/calls as
 * one line, the call's name and its arguments separated by tabs (a null text as "(null)"),
 * and answers what $HELVANE_HOME/uiopapi/config says, read at each call:
 *     result <call name> <number>    the call's result (default 0)
 *     hold <call name> <count>       each call of that name waits until count calls of it
 *                                    have started (at most 10 seconds)
 * Calls on one context may run concurrently. */
#ifndef UIOPAPILIB_DMX_API_H
#define UIOPAPILIB_DMX_API_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dmx_api_context *dmx_api_context_t;

/* Query modes of deliver and rebase. */
enum { DMX_QUERY_NONE = 0, DMX_QUERY = 1, DMX_QUERY_ALL = 2 };
/* Flags of dmx_api_vtree. */
enum { DMX_VTREE_ALL = 0x1, DMX_VTREE_NCO = 0x2, DMX_VTREE_NMERGE = 0x4 };

/* Sets *context to a new context. 0, or non-zero with *context unchanged. */
int dmx_api_initialize(dmx_api_context_t *context);
/* Releases *context and clears it; a null context does nothing. */
void dmx_api_uninitialize(dmx_api_context_t *context);

/* Each operation answers 0 on success, non-zero on failure. Texts may be null where the
 * caller has no value; the library keeps none of them after it returns. */
int dmx_api_deliver(dmx_api_context_t context, const char *directory, const char *stream, const char *target,
                    const char *to, int query_mode);
int dmx_api_find_merge(dmx_api_context_t context);
int dmx_api_history(dmx_api_context_t context, const char *pathname);
int dmx_api_rebase(dmx_api_context_t context, const char *directory, const char *stream, const char *view,
                   int query_mode);
/* pathnames: count absolute pathnames. The reserved arguments are 0. */
int dmx_api_update(dmx_api_context_t context, int reserved, const char *const *pathnames, int count,
                   int reserved2, int reserved3, int reserved4, int reserved5);
int dmx_api_vtree(dmx_api_context_t context, const char *pathname, int flags);

#ifdef __cplusplus
}

/* Trace scope of the operations service: lines "component::module::function::text" in
 * $HVANE_DMXBRIDGE_TRACE_DIR/opsvcd_trace.txt when that variable is set. Thread-safe. */
class DMXAPIS_Tracer {
public:
    DMXAPIS_Tracer(const char *component, const char *module, const char *function);
    /* Writes one line (printf-style; a line end is added). */
    void writeTrace(const char *format, ...) __attribute__((format(printf, 2, 3)));
    /* Closes the trace file; a later line opens it again. */
    static void close_file();

private:
    const char *component_;
    const char *module_;
    const char *function_;
};
#endif

#endif
