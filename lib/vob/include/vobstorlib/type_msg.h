/* The "vob/type" catalog shared by the type modules. */
#ifndef VOBSTORLIB_TYPE_MSG_H
#define VOBSTORLIB_TYPE_MSG_H

#include "vobstorlib/type.h" /* _type_vob_msg_table_adr, TYPE_MSG_OBSOLETE */

/* Further indexes of the "vob/type" catalog. */
enum {
    TYPE_MSG_GLOBAL_TROUBLE = 9,       /* name */
    TYPE_MSG_GLOBAL_TOO_MANY = 10,     /* name */
    TYPE_MSG_GLOBAL_DUPLICATE = 22,    /* name */
    TYPE_MSG_AUTO_NOT_FOUND = 11       /* meta-type word, name, VOB name */
};

#endif
