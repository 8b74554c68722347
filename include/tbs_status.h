/* Status codes of the library layers (tbs_status_t). Every number a caller
 * compares with comes from here. Texts: tbs_strerror (tbssvclib). */
#ifndef HV_TBS_STATUS_H
#define HV_TBS_STATUS_H

typedef int tbs_status_t;

enum {
    TBS_ST_OK = 0,
    TBS_ST_FAILED = 1001,            /* failure already reported */
    TBS_ST_NOT_FOUND = 1002,
    TBS_ST_NOT_APPLICABLE = 1003,    /* also "no driver" */
    TBS_ST_COMM_FAILURE = 1004,      /* remote call failed */
    TBS_ST_DBID_NOT_FOUND = 1005,
    TBS_ST_VERSION_MISMATCH = 1007,  /* peer too old or too new */
    TBS_ST_NOT_IN_VIEW = 1011,
    TBS_ST_DB_NEEDS_RECOVERY = 1019,
    TBS_ST_DB_WRITE_LOCKED = 1020,
    TBS_ST_1023 = 1023,
    TBS_ST_CSPEC_PARSE = 1025,       /* config-rule parse error */
    TBS_ST_RGY_CONFLICT = 1026,      /* registry entry exists (retry) */
    TBS_ST_OPLOG_APPLIED = 1027,     /* replicated entry already applied */
    TBS_ST_OPLOG_NO_REPLICA = 1028,  /* the entry's origin replica is unknown */
    TBS_ST_DB_TIMEOUT = 1031,
    TBS_ST_SERVER_BUSY = 1033,
    TBS_ST_RETRY = 1034,             /* modified concurrently, try again */
    TBS_ST_RETRY_2 = 1035,
    TBS_ST_VIEW_UNAVAILABLE = 1036,
    TBS_ST_1038 = 1038,
    TBS_ST_1039 = 1039,
    TBS_ST_OBJ_LOCKED = 1040,
    TBS_ST_NOT_MASTER = 1041,
    TBS_ST_FEATURE_LEVEL_LOW = 1043,
    TBS_ST_REPLICA_NOT_CONNECTED = 1044,
    TBS_ST_ALREADY_MASTER = 1047,    /* the requesting replica already masters it */
    TBS_ST_NOT_LATEST = 1048,        /* not the latest version on its branch */
    TBS_ST_1050 = 1050,
    TBS_ST_NOT_PRIVILEGED = 1051,    /* neither the VOB owner nor a privileged user */
    TBS_ST_NO_SUCH_FILE = 1052,
    TBS_ST_IO_ERROR = 1055,          /* a read, write or close of a file failed */
    TBS_ST_NO_MEMORY = 1062,
    TBS_ST_NO_PERMISSION = 1063,
    TBS_ST_EXISTS = 1067,
    TBS_ST_1068 = 1068,
    TBS_ST_IS_DIR = 1071,
    TBS_ST_INVALID_ARG = 1072,
    TBS_ST_TOO_LARGE = 1077,         /* data too large for the VOB or its type manager */
    TBS_ST_NAME_TOO_LONG = 1084,     /* result does not fit the caller's buffer */
    TBS_ST_1087 = 1087,
    TBS_ST_VOBSVR_LOCK_BUSY = 1088,
    TBS_ST_NOT_SUPPORTED_ON_TRANSPORT = 1089,  /* not supported on the connection's transport */
    TBS_ST_1112 = 1112,
    TBS_ST_1113 = 1113
};

#endif
