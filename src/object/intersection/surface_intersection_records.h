/* Result records of surface/surface intersection.
 *
 * KS_XSS_3D_HEADER holds the intersection as lists of 3-D curves and points;
 * KS_XSS_HEADER holds it as segments: rings of point segments (traced runs of
 * intersection points), of curve segments (a 3-D curve with one
 * parameter-space curve per surface) and of reference points.  Both are
 * objects; neither owns its surfaces. */
#ifndef KS_OBJECT_SURFACE_INTERSECTION_RECORDS_H
#define KS_OBJECT_SURFACE_INTERSECTION_RECORDS_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

struct ks_curve;
struct ks_surface;
struct ks_snode;
struct ks_xss_spAspB;

/* Surface/surface intersection as lists. */
typedef struct ks_xss_3d_header {
    ks_class_id id;               /* 23 */
    struct ks_surface *srfA, *srfB; /* not owned */
    double ftol;                  /* fitting tolerance */
    ks_ob *x_crvs;                /* owned KS_CRVS_LIST of 3-D curves */
    ks_ob *x_pts;                 /* owned KS_CP_LIST of isolated points */
    ks_ob *x_crvs_ov;             /* owned KS_CRVS_LIST bounding overlaps */
} KS_XSS_3D_HEADER;

/* What an intersection point knows of one of the two surfaces. */
typedef struct ks_xssd_side {
    struct ks_snode *node; /* node starting the bispan holding the point */
    double pV[2];          /* (u, v) of the point */
    double dpV[2];         /* parameter-space direction */
    int sing;
    int udir, vdir;
    int pc_on_s;
    int lhs, rhs;
} ks_xssd_side;

/* One intersection point of a traced run; a ring member. */
typedef struct ks_xssd {
    struct ks_xssd *next, *prev;
    struct ks_xss_spAspB *spAspB;
    int V_id;
    int ss_tan;
    int s_e_i;
    double V[3];
    double dV[3];
    int m_seg;
    ks_xssd_side a, b;
} ks_xssd;

/* A traced run of intersection points: xssd0 .. xssd1 of one ring. */
typedef struct ks_xss_ptseg {
    struct ks_xss_ptseg *next, *prev;
    ks_xssd *xssd0, *xssd1;
    int lhsA, rhsA, lhsB, rhsB;
} ks_xss_ptseg;

/* A fitted curve segment; owns its three curves. */
typedef struct ks_xss_crvseg {
    struct ks_xss_crvseg *next, *prev;
    int V_id0, V_id1;
    struct ks_curve *crv;   /* 3-D curve */
    struct ks_curve *pcrvA; /* on srfA, may be null */
    struct ks_curve *pcrvB; /* on srfB, may be null */
    int tan0, tan1;
    int lhsA, rhsA, lhsB, rhsB;
} ks_xss_crvseg;

/* A reference point: a near point of the two surfaces. */
typedef struct ks_xss_refpt {
    struct ks_xss_refpt *next, *prev;
    int V_id;
    double Va[3], Vb[3];
    double pVa[2], pVb[2];
    double dist;
    int ptype;
} ks_xss_refpt;

/* Surface/surface intersection as segments; owns its three rings. */
typedef struct ks_xss_header {
    ks_class_id id;                 /* 24 */
    struct ks_surface *srfA, *srfB; /* not owned */
    double eps;
    double ftol;
    ks_xss_ptseg *pseg0;
    ks_xss_crvseg *cseg0;
    ks_xss_refpt *refpt0;
} KS_XSS_HEADER;

KS_END_DECLS

#endif
