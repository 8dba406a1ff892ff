/* Boundaries of the region where two surfaces coincide.
 *
 * The four domain sides of each surface are built as 3D iso-curves with a
 * parallel two-dimensional uv line on the same parameter range (slots 0
 * v-min, 1 u-max, 2 v-max, 3 u-min; a slot is null where the side collapses
 * to a pole or the domain is not wider than KS_tol_knot across it).  The
 * sides are cut where corners of the other surface lie on them and where
 * they cross the other surface's sides, so that shared pieces become whole
 * splines; the pieces that lie on the other surface bound the overlap. */
#ifndef KS_SURFACE_INTERSECT_OVERLAP_REGIONS_H
#define KS_SURFACE_INTERSECT_OVERLAP_REGIONS_H

#include "core/api.h"
#include "surface_intersect/records/intersection_records.h"

KS_BEGIN_DECLS

struct ks_spline;
struct ks_curve;
struct ks_surface;

/* A boundary piece shared by both surfaces; a ring through next and prev.
 * The splines belong to the boundary curves, not to the record. */
typedef struct ks_exe {
    struct ks_exe *next, *prev;
    int edgeA;               /* side slot of A's boundary curve */
    struct ks_spline *bsA;   /* the spline of A's boundary curve */
    struct ks_spline *pbsA;  /* its uv spline */
    int edgeB;
    struct ks_spline *bsB;
    struct ks_spline *pbsB;
    int dir;                 /* 1 same direction, -1 opposite */
} ks_exe;

/* Appends to the header's x_crvs_ov the pieces of both surfaces' domain
 * boundaries that lie on the other surface within tol (each a new curve of
 * one spline), and to x_pts the points where a boundary piece of srfA ends
 * on the end of a boundary piece of srfB, unless an overlap curve the
 * header held before the call starts or ends there.  1; 0 with *err set
 * when a routine called fails or memory runs out (what was appended before
 * stays). */
KS_API int ks_xss_ovl_cvs(KS_XSS_3D_HEADER *hdr, double tol, int *err);

/* Builds the boundary curves (edgesA, edgesB, four slots each) and uv lines
 * (uvA, uvB) of both surfaces into the caller's arrays, cuts them at the
 * other surface's corners and at their crossings, and answers the ring of
 * shared pieces (null when there is none or on failure, *err then set).
 * A's boundary runs counter-clockwise; B's runs clockwise, and *reversed is
 * 1, when the two surfaces cannot be told to face the same way.  The caller
 * frees the curves (also after a failure). */
KS_API ks_exe *ks_xss_ovl_exe(struct ks_surface *srfA, struct ks_surface *srfB,
                              struct ks_curve **edgesA, struct ks_curve **edgesB,
                              struct ks_curve **uvA, struct ks_curve **uvB, double tol,
                              int *reversed, int *err);

/* Frees every record of the ring (not the splines) and nulls the head.
 * Null does nothing. */
KS_API void ks_db_srf_exel(ks_exe **list);

/* The first record whose spline on side 0 (bsA) or side 1 (bsB) is bs and
 * whose dir is dir; null when there is none, the ring is empty or side is
 * neither 0 nor 1. */
KS_API ks_exe *ks_exe_f_bs(ks_exe *list, struct ks_spline *bs, int side, int dir);

/* 1 when P (three coordinates) is within tol of the end point of a spline
 * of one of the four curves crvs (null slots skipped): Q receives that end
 * point and R the end point of the matching spline of the parallel curve of
 * pcrvs (two coordinates).  0 otherwise. */
KS_API int ks_q_pt_cvs_bse(const double *P, double tol, struct ks_curve **crvs,
                           struct ks_curve **pcrvs, double *Q, double *R);

KS_END_DECLS

#endif
