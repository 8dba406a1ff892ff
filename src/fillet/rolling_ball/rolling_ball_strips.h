/* The rolling-ball fillet under construction: a header naming the two
 * surfaces and their offsets by the ball radius, its strips (connected runs
 * of cross-sections along the ball's centre curve) and their cross-sections
 * (the ball at one place: centre on both offsets, touching each surface at
 * a contact point, its plane normal to the centre curve).
 *
 * Strips form a ring in creation order; a strip's sections form a ring
 * that starts at xse0 and runs in rising s, the chord length from the
 * strip's start.  Every record goes through the memory hooks; destructors
 * take the address of the caller's pointer and null it. */
#ifndef KS_FILLET_ROLLING_BALL_STRIPS_H
#define KS_FILLET_ROLLING_BALL_STRIPS_H

#include "core/api.h"

KS_BEGIN_DECLS

struct ks_surface;

typedef struct as_pfi_xse {
    struct as_pfi_xse *next, *prev;
    double s;                /* chord length along the centre curve */
    double uvA[2], uvB[2];   /* contact parameters (the same on the offsets) */
    double PA[3], PB[3];     /* contact points on srfA and srfB */
    double cen[3];           /* ball centre, common to offA and offB */
    double tan[3];           /* unit tangent of the centre curve */
    double duvA[2], duvB[2]; /* contact-curve directions in the parameter planes,
                                of unit length through the offset's partials */
    double TA[3], TB[3];     /* contact-curve tangents on srfA and srfB */
    int flag;                /* always 0 */
} as_pfi_xse;

typedef struct as_pfi_srf {
    struct as_pfi_srf *next, *prev;
    int nxse;          /* sections in the ring */
    double smin, smax; /* s of the first and of the last section */
    as_pfi_xse *xse0;  /* first section */
    int closed;        /* 1 when the centre chain closes on itself */
    int key;           /* chain key: equal keys may merge */
} as_pfi_srf;

typedef struct as_pfi_h {
    int nsrf;                     /* strips in the ring */
    as_pfi_srf *srf0;             /* first strip */
    double eps;                   /* intersection tolerance of the offsets */
    double ctol;                  /* section, fit and check tolerance */
    double ang;                   /* angle tolerance, radians */
    struct ks_surface *srfA;      /* borrowed */
    struct ks_surface *srfB;      /* borrowed */
    struct ks_surface *offA;      /* owned; made by as_pfi_initial */
    struct ks_surface *offB;      /* owned */
    double dA, dB;                /* offset distances (the radius on the normal side) */
} as_pfi_h;

/* A new header with no strips and no offsets; null when memory is
 * refused. */
KS_API as_pfi_h *as_pfi_bld_h(struct ks_surface *srfA, struct ks_surface *srfB, double eps,
                              double ctol, double ang, double dA, double dB);

/* A new strip at the end of the header's ring (nsrf + 1).  With n non-zero
 * it takes over the ring of n sections starting at xse0 (smin from xse0,
 * smax from its predecessor); with n zero it starts empty.  Null for a null
 * header, n non-zero without xse0, or when memory is refused. */
KS_API as_pfi_srf *as_pfi_bld_srf(as_pfi_h *h, int n, int closed, as_pfi_xse *xse0, int key);

/* A new section (flag as given) linked into the strip, nxse + 1: the only
 * section of an empty strip; before xse0 when s < smin (it becomes xse0);
 * after the last when s > smax; otherwise right after prev.  Without prev
 * it goes after the last section whose s is at most s, so a section at the
 * s of the last one is appended at the end.  Any array may be null (zeros
 * then).  Null for a null strip, an s that is not finite, or when memory is
 * refused. */
KS_API as_pfi_xse *as_pfi_bld_xse(as_pfi_srf *strip, as_pfi_xse *prev, double s,
                                  const double *uvA, const double *uvB, const double *PA,
                                  const double *PB, const double *cen, const double *tan,
                                  const double *duvA, const double *duvB, const double *TA,
                                  const double *TB, int flag);

/* Unlinks and frees *xse (a section of the strip), nxse - 1, and nulls
 * *xse; xse0 moves on when it was the first, an only section leaves the
 * strip empty.  Nothing for an empty strip or a null argument. */
KS_API void as_pfi_db_xse(as_pfi_srf *strip, as_pfi_xse **xse);

/* Unlinks *strip from the header's ring, frees its sections and the strip,
 * nsrf - 1, and nulls *strip.  Nothing for a header without strips or a
 * null argument. */
KS_API void as_pfi_db_srf(as_pfi_h *h, as_pfi_srf **strip);

/* Deletes the offsets, frees every strip and the header, nulls *h. */
KS_API void as_pfi_db_h(as_pfi_h **h);

/* Builds the offsets and the initial strips from the intersection of the
 * offsets, cut at creases and unfillable gaps of the surfaces.  0 (also
 * when no strip results); 1 when an offset cannot be made; 2 when the
 * intersection fails (or memory is refused).  Strips already in the ring
 * stay; offsets made stay with the header. */
KS_API int as_pfi_initial(as_pfi_h *h);

/* Solves the section at s and inserts it into the strip.  1 with *cursor on
 * the new section; 0 with *cursor on an existing section within KS_tol_knot
 * of s (nothing added); -1 with *cursor null when s lies outside [smin -
 * KS_tol_knot, smax + KS_tol_knot], is not finite or the solve fails; -1
 * with *cursor on the only section of a one-section strip. */
KS_API int as_pfi_eval_xse(as_pfi_h *h, as_pfi_srf *strip, double s, as_pfi_xse **cursor);

/* Adds sections to the strip and returns how many: mode 1 counts[0] - 1 at
 * equal steps over the strip; 2 every interval cut into counts[0] parts; 3
 * intervals cut in proportion to their length into counts[0] parts over the
 * strip, at least counts[1] each; 4 recursive bisection to depth counts[0]
 * until sections lie within 1% of ctol from the chords; 5 intervals cut
 * into parts of about (smax - smin) / counts[0].  Failed solves are
 * skipped.  0 for a null header, strip or counts, or another mode. */
KS_API int as_pfi_srf_densify(as_pfi_h *h, as_pfi_srf *strip, int mode, int *counts);

KS_END_DECLS

#endif
