// Release of the record arrays that replies hand over.
#ifndef ADMPROPLIB_ADM_RECORDS_H
#define ADMPROPLIB_ADM_RECORDS_H

#include "kssvclib/ks_xdr.h"
#include "kssvclib/stg.h"

namespace admx {

// Frees what each of the count records owns (through its encoder), then the array.
template <class T>
void free_records(int count, T *array, xdrproc_t routine) {
    if (array == nullptr) return;
    for (int i = 0; i < count; ++i) xdr_free(routine, &array[i]);
    stg_free(array);
}

}  // namespace admx

#endif
