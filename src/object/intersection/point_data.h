/* Point-data record of the analytic face/face intersection. */
#ifndef KS_BOOLEAN_POINT_DATA_H
#define KS_BOOLEAN_POINT_DATA_H

#include "core/api.h"

KS_BEGIN_DECLS

/* A leading field of its owner's, then nine pointers to the data of one
 * intersection point, filled together by ks_pqd_set. */
typedef struct ks_pqd {
    void *tag;
    void *p[9];
} ks_pqd;

KS_END_DECLS

#endif
