/* Branches of a surface/surface intersection leaving a pole.
 *
 * At a pole (a domain side collapsed to one point) the normal of a surface
 * is undefined and an intersection curve may leave the point in several
 * directions; the branch analysis answers them as an open list of
 * ks_xss_sing_pt records (null at both ends).
 *
 * Not available in this build: ks_xss_at_singA and ks_xss_at_singAB are
 * declared with their failure results (null, err 3: the search for branch
 * directions failed) so that their callers can be built and tested. */
#ifndef KS_SURFACE_INTERSECT_POLE_BRANCHES_H
#define KS_SURFACE_INTERSECT_POLE_BRANCHES_H

#include "object/core/api.h"
#include "surface_intersect/surface_pair_records.h"

KS_BEGIN_DECLS

/* The branches along which srfB's intersection with srfA leaves srfA's pole
 * on side (0 v-min, 1 u-max, 2 v-max, 3 u-min), for the point (u, v) of
 * srfB in srfB's current span.  First record of the list, or null; *err
 * gets 0 or a code (5 point outside B's span, 1 side not collapsed, 3 B's
 * normal vanishes).  In this build: null with *err = 3. */
KS_API ks_xss_sing_pt *ks_xss_at_singA(struct ks_surface *srfA, int side, struct ks_surface *srfB,
                                       double u, double v, int *err);

/* The same at a point that is a pole of srfA on sideA and of srfB on sideB;
 * *err gets 0 or a code (1 sideA not collapsed, 2 sideB not collapsed, 3 the
 * search for common directions failed).  In this build: null with *err = 3. */
KS_API ks_xss_sing_pt *ks_xss_at_singAB(struct ks_surface *srfA, int sideA, struct ks_surface *srfB,
                                        int sideB, int *err);

/* Unlinks the record at *p from its neighbours and frees it (nulling *p);
 * 0, or 1 when *p is null. */
KS_API int ks_db_xss_sing_pt(ks_xss_sing_pt **p);

/* Frees the whole list holding *p (walking back to its first record) and
 * nulls *p; 0, or 1 when *p is null. */
KS_API int ks_db_xss_sing_pt_lst(ks_xss_sing_pt **p);

KS_END_DECLS

#endif
