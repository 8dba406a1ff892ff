/* Fitting of a run of intersection points of two surfaces into the three
 * curves of one intersection piece: the 3-D curve and a parameter-space
 * curve on each surface, fitted step by step between consecutive points. */
#ifndef KS_BOOLEAN_PIECE_CHAIN_FIT_H
#define KS_BOOLEAN_PIECE_CHAIN_FIT_H

#include "core/api.h"
#include "object/model/eval_records.h"
#include "surface_intersect/records/intersection_records.h"

KS_BEGIN_DECLS

struct ks_curve;
struct ks_surface;

/* Fits the run first .. last (one ring of intersection points, followed
 * along next) on srfA and srfB; a null surface is replaced by the surface of
 * the matching surface-data record.  Each surface's domain is narrowed by
 * the uv box the record holds in aux (a ks_mmbox of 2-D corners), per
 * direction, where that box lies strictly inside the domain.
 *
 * The run is cut into steps: a step starts at a point with a negative
 * start/end code and ends at the next point, whose code must not be
 * negative; a positive end code is a joint whose successor (a start code)
 * starts the next step, an interior code 0 starts the next step itself.
 * Each step is fitted once by rma_xff_fit_piece_at within tol (no less than
 * KS_tol_dist) and appended; the deviations written are the largest of the
 * steps' (3-D, on A, on B).  A step whose deviations still exceed tol (and
 * 1.01 KS_tol_dist, the least the fitter reports short of 0) is halved at
 * the point of both surfaces in the plane normal to its fit at the middle,
 * and each half fitted alike, up to 6 halvings deep; the halves replace the
 * whole when their worst deviation is smaller.
 *
 * 1 on success with the three new curves (the caller's), also for a null
 * first (null curves, zero deviations); 0 on failure with null curves: a
 * code out of order, a run that never reaches last, a step the piece fitter
 * refuses (-1), finds no point between its ends for (2: the straight lines
 * it leaves then are no fit) or leaves without a curve (memory refused
 * included). */
KS_API int ks_xff_fit_piece(ks_srfd *sdA, ks_srfd *sdB, struct ks_surface *srfA,
                            struct ks_surface *srfB, double tol, ks_xssd *first, ks_xssd *last,
                            struct ks_curve **crv, struct ks_curve **pcA, struct ks_curve **pcB,
                            double *dev, double *devA, double *devB);

KS_END_DECLS

#endif
