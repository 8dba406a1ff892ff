/* The results of point-on tests against a curve and a surface patch. */
#ifndef KS_OBJECT_POINT_ON_PATCH_RESULT_H
#define KS_OBJECT_POINT_ON_PATCH_RESULT_H

#include "core/api.h"

KS_BEGIN_DECLS

/* Point-on result against a curve: the nearer end first, then the foot of
 * a perpendicular. */
typedef struct ks_pt_on_res {
    int end_ok;       /* the nearer end point lies within the tolerance */
    double end_t;     /* its parameter */
    double end_P[3];  /* the nearer end point */
    double end_d;     /* its distance from the point */
    int foot_ok;      /* a perpendicular foot (or a point the curve passes) */
    double foot_t;
    double foot_P[3];
    double foot_d;
} ks_pt_on_res;

/* Point-on result against a surface patch. */
typedef struct ks_pt_on_srf_res {
    int u_hit;          /* a boundary of constant u carries the point */
    double u_val;       /* the u value of that boundary */
    ks_pt_on_res u_res; /* the test along that boundary (parameter v) */
    int v_hit;          /* a boundary of constant v carries the point */
    double v_val;
    ks_pt_on_res v_res; /* (parameter u) */
    int on;             /* the point lies on the patch within the tolerance */
    double uv[2];       /* parameters of the foot */
    double S[3];        /* the foot point */
    double d;           /* signed distance of the point from the foot */
} ks_pt_on_srf_res;

KS_END_DECLS

#endif
