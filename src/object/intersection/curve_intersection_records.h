/* Result records of curve/curve and curve/surface intersection.
 *
 * Both headers are objects (classes KS_XCC_HEADER and KS_XCS_HEADER): they
 * own their circular ring of point records but never the curves and surfaces
 * they name. */
#ifndef KS_OBJECT_CURVE_INTERSECTION_RECORDS_H
#define KS_OBJECT_CURVE_INTERSECTION_RECORDS_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

struct ks_curve;
struct ks_surface;

/* One curve/curve intersection point or overlap end; a ring member (a lone
 * record points to itself). */
typedef struct ks_ccxd_eps {
    struct ks_ccxd_eps *next, *prev;
    double s;    /* parameter on crvA */
    double t;    /* parameter on crvB */
    double A[3]; /* point of crvA at s */
    double B[3]; /* point of crvB at t */
    double dist; /* |A - B| */
    int at_s_knot;
    int at_t_knot;
    int md_A_to_B;
    int md_B_to_A;
    int parallel;
    int from;
    int to;
} ks_ccxd_eps;

/* Curve/curve intersection result. */
typedef struct ks_xcc_header {
    ks_class_id id; /* 14 */
    double eps;     /* -1 until an intersection sets it */
    struct ks_curve *crvA, *crvB; /* not owned */
    ks_ccxd_eps *ccxd0;           /* owned ring, null when empty */
} KS_XCC_HEADER;

/* One curve/surface intersection point; a ring member. */
typedef struct ks_csxd_eps {
    struct ks_csxd_eps *next, *prev;
    double t;     /* parameter on the curve */
    double uv[2]; /* parameters on the surface */
    double C[3];  /* curve point */
    double S[3];  /* surface point */
    double dist;  /* |C - S| */
    int at_t_knot;
    int at_u_knot;
    int at_v_knot;
    int md_C_to_su; /* direction flags */
    int md_C_to_sv;
    int md_S_to_C;
    int parallel;
    int from; /* -2 curve start, -1 below, 0 within, 1 above the surface */
    int to;   /* -2 curve end, -1 below, 0 within, 1 above */
} ks_csxd_eps;

/* Curve/surface intersection result. */
typedef struct ks_xcs_header {
    ks_class_id id; /* 22 */
    double eps;
    struct ks_curve *crv;   /* not owned */
    struct ks_surface *srf; /* not owned */
    ks_csxd_eps *csxd0;     /* owned ring, null when empty */
} KS_XCS_HEADER;

KS_END_DECLS

#endif
