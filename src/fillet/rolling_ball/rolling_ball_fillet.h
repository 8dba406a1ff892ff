/* The constant-radius rolling-ball fillet between two surfaces, returned as
 * a fillets list: one fillet surface per strip of cross-sections along the
 * ball's centre curve, each with its contact curves in space and in the
 * parameter planes of the two surfaces, consecutive fillets of one centre
 * chain merged where they continue each other. */
#ifndef KS_FILLET_ROLLING_BALL_FILLET_H
#define KS_FILLET_ROLLING_BALL_FILLET_H

#include "core/api.h"
#include "fillet/common/fillets_list.h"

KS_BEGIN_DECLS

struct ks_surface;

/* as_rbf_srf_srf_bias with bias mode 0 (circular sections). */
KS_API as_fillets_list *as_rbf_srf_srf(struct ks_surface *srfA, struct ks_surface *srfB,
                                       double radius, double tol, double ang, double fit_tol,
                                       int *status);

/* The fillet of a ball of the given radius rolling on the normal sides of
 * srfA and srfB (only read).  bias_mode 1 shapes the sections by *bias
 * (read only then; null gives circular sections), other modes keep them
 * circular.  tol is the distance tolerance (at least KS_tol_dist, at most
 * half of ang), ang the angle tolerance in radians (at least 0.001), fit_tol
 * the tolerance of the contact curves in the parameter planes.
 *
 * Each fillet surface is bicubic and non-rational, u along the fillet and v
 * across it on [0, 1], from srfA (v = 0) to srfB (v = 1).  Across, one
 * cubic where it holds the widest arc of the chain within half of
 * min(tol, radius ang / 2); otherwise the arcs are cut into the fewest
 * equal pieces that do (triple knots at j / n, 3 n + 1 rows of control
 * points), since one cubic errs from a quarter turn by 2.7e-4 of the
 * radius.  Biased sections are one cubic.
 *
 * Before it answers, every fillet is measured against the two surfaces by
 * their own closest points, at each of its sections, at three parameters
 * between every two and at both ends: the contact curves and the fillet's
 * edges (v = 0, 1) on their surfaces, the parameter curves through the
 * surfaces on the contact curves, the circle through the two contacts
 * whose centre lies on both normal lines of radius `radius`, its centre at
 * `radius` from both surfaces on their normal sides and, for circular
 * sections, the fillet's points a quarter, half and three quarters of the
 * way across (v = 1/4, 1/2, 3/4) on that circle, each within
 * 2 max(tol, fit_tol) (tol as clamped above).
 *
 * A new list (the caller frees it with as_db_fillets_list), or null.
 * *status: -1 for a missing surface, a radius below KS_tol_machsqrt, a
 * value that is not finite, an offset that cannot be made or memory
 * refused; -2 when the offset intersection fails; -3 when a fillet made
 * fails the measures above (null: nothing is handed out, the surfaces are
 * left as they came); otherwise the number of strips that gave no fillet,
 * and of strips whose fillet stops short of an end where no section could
 * be solved (null with 0 when the offsets do not meet). */
KS_API as_fillets_list *as_rbf_srf_srf_bias(struct ks_surface *srfA, struct ks_surface *srfB,
                                            double radius, int bias_mode, double *bias,
                                            double tol, double ang, double fit_tol,
                                            int *status);

KS_END_DECLS

#endif
