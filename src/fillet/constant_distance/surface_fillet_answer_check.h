/* The check a constant-distance fillet passes before it is handed out:
 * every surface of the answer measured against the two filleted surfaces
 * by their own closest points, never by the state of the fits that made
 * it.  Internal to the surface/surface fillet. */
#ifndef KS_FILLET_SURFACE_FILLET_ANSWER_CHECK_H
#define KS_FILLET_SURFACE_FILLET_ANSWER_CHECK_H

#include "object/list/curve_surface_lists.h"

struct ks_surface;

/* What a fillet surface was found to miss first. */
enum {
    KS_FIL_CHECK_HOLDS = 0,
    KS_FIL_CHECK_EDGE = 1,    /* an edge point off the surface it should lie on */
    KS_FIL_CHECK_CENTRE = 2,  /* the ball centre of one contact off the distance from the other */
    KS_FIL_CHECK_CIRCLE = 3,  /* the middle of a circular section off the ball */
    KS_FIL_CHECK_UNMEASURED = 4, /* a point that could not be evaluated or measured */
    KS_FIL_CHECK_TANGENT = 5     /* the fillet's normal on an edge off its surface's normal */
};

/* The bound every measure is held to: twice the fitting tolerance, and
 * never below ten times the distance tolerance, which the closest-point
 * searches that measure work to. */
double ks_fil_answer_bound(double ftol);

/* Checks every surface of the list (u along the rails; v across from srf1
 * at the first v to srf2 at the last, or back when reverse is non-zero) at
 * each u knot, at three u between each pair of knots and at both u ends:
 * the edge points against their surfaces; the ball centre implied by each
 * contact (its foot plus the signed distance along the surface's unit
 * normal there) at the other distance from the other edge point; and, for
 * |r1| = |r2| within KS_tol_dist, the section's middle point at |r1| from
 * the ball centre.  KS_FIL_CHECK_HOLDS when all are within
 * ks_fil_answer_bound(ftol), else what disagreed first. */
int ks_fil_answer_check(const ks_srfs_list *list, struct ks_surface *srf1, struct ks_surface *srf2,
                        double r1, double r2, int reverse, double ftol);

/* The same measures, and the fillet's tangency to both surfaces along its
 * edges: at every u above, the sine of the angle between the fillet's unit
 * normal on each edge (v first or last; from its partials, or the one-sided
 * limit from inside the domain where the section is too narrow for them,
 * as where the fillet closes to a point) and the surface's unit normal at
 * the edge point's foot at most sintol (KS_FIL_CHECK_TANGENT otherwise);
 * where either of two neighbouring samples comes within half of sintol,
 * also midway between them (the edges on their surfaces there too).  A
 * sintol that is negative or NaN measures nothing (KS_FIL_CHECK_UNMEASURED);
 * an infinite one is ks_fil_answer_check. */
int ks_fil_answer_check_tangent(const ks_srfs_list *list, struct ks_surface *srf1,
                                struct ks_surface *srf2, double r1, double r2, int reverse,
                                double ftol, double sintol);

#endif
