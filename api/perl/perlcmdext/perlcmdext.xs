/* Helvane::perlcmdext: runs the command tools' commands inside the Perl process. */
#define PERL_NO_GET_CONTEXT
#include "EXTERN.h"
#include "perl.h"
#include "XSUB.h"

#include "perlcmdext_capture.h"

#define PKG_NAME "Helvane::perlcmdext"

/* Status of the last command: 0 success, 1 failure. */
static int last_status = 0;

MODULE = Helvane::perlcmdext    PACKAGE = Helvane::perlcmdext

PROTOTYPES: ENABLE

void
exec(...)
    PROTOTYPE: ;@
    PREINIT:
        U8 context;
        stg_area_t area;
        SV *object = NULL;
        HV *object_hv = NULL;
        int debug = 0;
        int first_word = 0;
        int capture_out = 1;
        int capture_err = 1;
        int count;
        int i;
        int status;
        char **words;
        perlcmdext_output_buffer out_buffer;
        perlcmdext_output_buffer err_buffer;
    PPCODE:
        context = GIMME_V;
        if (items < 1) {
            croak("Usage: " PKG_NAME "::exec([$object,] $command_line | @command_words)");
        }
        if (sv_isobject(ST(0))) {
            object = ST(0);
            first_word = 1;
            if (SvTYPE(SvRV(object)) == SVt_PVHV) {
                object_hv = (HV *)SvRV(object);
            }
            if (object_hv != NULL) {
                SV **debug_sv = hv_fetchs(object_hv, "debug", 0);
                debug = debug_sv != NULL && SvTRUE(*debug_sv);
            }
            if (debug) {
                PerlIO_printf(PerlIO_stdout(), "Object %s\n", SvPV_nolen(object));
            }
            if (sv_derived_from(object, PKG_NAME)) {
                if (debug && !sv_isa(object, PKG_NAME)) {
                    PerlIO_printf(PerlIO_stdout(), "Derived from " PKG_NAME "\n");
                }
                if (object_hv != NULL) {
                    SV **out_sv = hv_fetchs(object_hv, "outfunc", 0);
                    SV **err_sv = hv_fetchs(object_hv, "errfunc", 0);
                    if (out_sv != NULL && !SvTRUE(*out_sv)) {
                        capture_out = 0;
                    }
                    if (err_sv != NULL && !SvTRUE(*err_sv)) {
                        capture_err = 0;
                    }
                }
            } else if (debug) {
                PerlIO_printf(PerlIO_stdout(), "pkg_p: Not " PKG_NAME ": %s\n", SvPV_nolen(object));
            }
        }
        /* Word 0 is empty; the others are the command arguments' string values, which stay
           alive on the argument stack while the command runs. */
        count = items - first_word + 1;
        Newxz(words, count + 1, char *);
        SAVEFREEPV(words); /* freed also when a string value croaks (overloading, tied values) */
        words[0] = (char *)"";
        for (i = 1; i < count; ++i) {
            words[i] = SvPV_nolen(ST(first_word + i - 1));
            if (debug) {
                PerlIO_printf(PerlIO_stdout(), "argv[%d] %s\n", i, words[i]);
            }
        }
        if (perlcmdext_buffer_init(&out_buffer) != 0 || perlcmdext_buffer_init(&err_buffer) != 0) {
            perlcmdext_buffer_free(&out_buffer);
            croak(PKG_NAME "::exec: out of memory");
        }
        area = stg_create_area(2048);
        perlcmdext_caches_on();
        if (count == 2) {
            status = perlcmdext_run_line(words[1], capture_out ? &out_buffer : NULL, capture_err ? &err_buffer : NULL,
                                         area, cmdsyn_get_cmdflags(), cmdsyn_proc_table);
        } else {
            status = perlcmdext_run_words(count, words, capture_out ? &out_buffer : NULL,
                                          capture_err ? &err_buffer : NULL, area, cmdsyn_get_cmdflags(),
                                          cmdsyn_proc_table);
        }
        last_status = status == 0 ? 0 : 1;
        if (object_hv != NULL && hv_exists(object_hv, "status", 6)) {
            (void)hv_stores(object_hv, "status", newSViv(last_status));
        }
        perlcmdext_caches_flush();
        stg_delete_area(area);
        if (context == G_SCALAR) {
            perlcmdext_output_buffer *shown = last_status == 0 ? &out_buffer : &err_buffer;
            if (last_status == 0 ? capture_out : capture_err) {
                XPUSHs(sv_2mortal(newSVpvn(shown->data, shown->length)));
            }
        } else if (context == G_LIST) {
            XPUSHs(sv_2mortal(newSViv(last_status)));
            if (capture_out) {
                XPUSHs(sv_2mortal(newSVpvn(out_buffer.data, out_buffer.length)));
            }
            if (capture_err) {
                XPUSHs(sv_2mortal(newSVpvn(err_buffer.data, err_buffer.length)));
            }
        }
        perlcmdext_buffer_free(&out_buffer);
        perlcmdext_buffer_free(&err_buffer);

int
cmdstat()
    CODE:
        RETVAL = last_status;
    OUTPUT:
        RETVAL

int
version()
    CODE:
        perlcmdext_print_versions();
        RETVAL = 1;
    OUTPUT:
        RETVAL

int
unsetview(...)
    PROTOTYPE: ;@
    CODE:
        if (items == 0 || (items == 1 && sv_isobject(ST(0)))) {
            PerlIO_printf(PerlIO_stderr(), "ERROR: unsetview() not available in Win32\n");
        } else {
            PerlIO_printf(PerlIO_stderr(), "WARNING: View was not unset. Usage: unsetview()\n");
        }
        RETVAL = 1;
    OUTPUT:
        RETVAL

BOOT:
    PL_use_safe_putenv = TRUE;
