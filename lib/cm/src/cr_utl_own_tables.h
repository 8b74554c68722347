// Shared tables of a call's own when the caller gives none: made in a new storage area of the
// given size, destroyed with the area on every road out.
#ifndef CM_CR_UTL_OWN_TABLES_H
#define CM_CR_UTL_OWN_TABLES_H

#include <cstddef>

#include "cm/cr_utl.h"

namespace cr_utl {

class OwnTables {
public:
    OwnTables(cr_utl_shared_tables_t *given, size_t area_size) : tables_(given) {
        if (given != nullptr) return;
        area_ = stg_create_area(area_size);
        if (area_ != nullptr) tables_ = cr_utl_create_shared_tables(area_, nullptr, nullptr, 0, nullptr);
    }
    ~OwnTables() {
        if (area_ == nullptr) return;
        cr_utl_destroy_shared_tables(&tables_);
        stg_delete_area(area_);
    }
    OwnTables(const OwnTables &) = delete;
    OwnTables &operator=(const OwnTables &) = delete;
    cr_utl_shared_tables_t *get() const { return tables_; }

private:
    cr_utl_shared_tables_t *tables_;
    stg_area_t area_ = nullptr;
};

}  // namespace cr_utl

#endif
