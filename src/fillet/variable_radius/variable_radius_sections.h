/* Variable-radius fillets: one cross-section at a spine parameter (the ball
 * of the law's radius touching both supports with its centre in the plane
 * through the spine point normal to the spine), the motion of its contact
 * points along the spine, and densification of a section ring.  None of
 * these calls the error hook. */
#ifndef KS_FILLET_VARIABLE_RADIUS_SECTIONS_H
#define KS_FILLET_VARIABLE_RADIUS_SECTIONS_H

#include "fillet/variable_radius/variable_radius_records.h"

KS_BEGIN_DECLS

/* The section at spine parameter u of the chain ve under the radius law,
 * written into *xse (its links untouched): 1 when found, else 0.  Support
 * pairs are tried piece by piece from the piece holding u (side A from one
 * piece with side B from it and every later one); a section whose contact
 * curve on A runs against the spine is rejected. */
KS_API int as_vfi_xse_calc_u(as_vfi_ve *ve, ks_ob *law, double u, as_vfi_xse *xse);

/* Unit parameter directions duvA, duvB and unit 3-D tangents TA, TB of the
 * two contact curves at the contacts uvA, uvB (side signs sideA, sideB)
 * for radius r with derivative dr, spine point S, derivative T and second
 * derivative K.  0, or -1 (outputs left at (1, 0) and (1, 0, 0)) when a
 * normal cannot be evaluated or a system is singular. */
KS_API int as_vfi_set_duv_dV(struct ks_surface *srfA, int sideA, const double *uvA,
                             struct ks_surface *srfB, int sideB, const double *uvB, double r,
                             double dr, const double *S, const double *T, const double *K,
                             double *duvA, double *TA, double *duvB, double *TB);

/* Refreshes r and dr from the law and scales the section's derivatives so
 * that the centre moves at the given speed: dcen from side A, duvA and TA,
 * then duvB and TB by side B's own centre speed.  1, or 0 when a support
 * cannot be evaluated, the radius fails or a centre speed vanishes. */
KS_API int as_vfi_xse_set_derivs(as_vfi_xse *xse, ks_ob *law, double speed);

/* Adds sections to the ring from head (increasing u, *count sections) and
 * returns how many were added, raising *count for each.  mode 1: *param
 * uniform parts over the ring's span; mode 2: every interval bisected until
 * the middle section's contacts and centre lie within tol of the chords,
 * at most *param levels deep; mode 3: intervals cut into parts no longer
 * than the span / *param.  Sections that cannot be made are skipped; a
 * parameter within KS_tol_knot of a present section adds nothing. */
KS_API int as_vfi_xse_densify(as_vfi_ve *ve, ks_ob *law, int *count, as_vfi_xse *head, int mode,
                              double tol, int *param);

KS_END_DECLS

#endif
