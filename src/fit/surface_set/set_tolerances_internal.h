/* Defaults of the set-fit tolerance record.  Not exported. */
#ifndef KS_FIT_SURFACE_SET_SET_TOLERANCES_INTERNAL_H
#define KS_FIT_SURFACE_SET_SET_TOLERANCES_INTERNAL_H

#include "fit/surface_set/set_tolerances.h"

KS_BEGIN_DECLS

/* Writes the defaults into *tols, in the order srf_dist, srf_ang, bnd_dist,
 * bnd_ang, strip_dist, strip_ang: a field below KS_tol_dist (compared with
 * KS_tol_dist for the angles too) becomes 1000 KS_tol_dist (distances) or
 * 0.017 (angles); a field equal to KS_tol_dist or above stays.  0; 1 for a
 * null record or a field that is not finite (the record is then left as it
 * was). */
int ks_srf_set_tols_default(ks_srf_set_tols *tols);

KS_END_DECLS

#endif
