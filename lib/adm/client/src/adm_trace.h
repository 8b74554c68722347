// Tracing of the library's entry points.
#ifndef ADMPROPLIB_ADM_TRACE_H
#define ADMPROPLIB_ADM_TRACE_H

namespace admx {

// "Entering: <name>" at trace level under the tag "adm", when "adm" is traced at level 3.
void trace_entry(const char *name);

}  // namespace admx

#endif
