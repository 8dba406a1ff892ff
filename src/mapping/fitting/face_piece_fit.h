/* Fitting of one piece of the intersection curve of two faces between two
 * known intersection points: the 3-D curve and a parameter-space curve on
 * each face's surface, fitted together so that they share their subdivision
 * and their knots. */
#ifndef KS_MAPPING_FACE_PIECE_FIT_H
#define KS_MAPPING_FACE_PIECE_FIT_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* P0, P1: the end points of the piece (3 doubles each) with unit tangents
 * T0, T1 in the direction of travel; uvA0, uvA1 and uvB0, uvB1 their
 * parameters on srfA and srfB, duvA0 .. duvB1 the parameter-plane
 * directions there (2 doubles each); boxA, boxB the faces' uv boxes (umin,
 * vmin, umax, vmax).  tol is raised to 100 KS_tol_dist when smaller.
 *
 * Writes three new curves, owned by the caller: the 3-D curve into *crv and
 * the uv curves on srfA and srfB into *pcrvA and *pcrvB, each holding one
 * spline, all three over [0, length of the 3-D control polygon]; and the
 * deviation reached by each into *devXYZ, *devA, *devB (0 for one at
 * machine precision, 1.01 KS_tol_dist for one below KS_tol_dist).
 *
 * Samples between the ends lie where the two surfaces meet the plane that
 * bisects the chord of their neighbours.  When that fit misses the
 * tolerance (a piece that turns back on itself, whose bisecting planes also
 * meet the curve outside it), the curve is followed from end to end and
 * the piece fitted again with samples kept in order along it.
 *
 * Answers 0 when the fit met the tolerance; 1 when some piece was kept
 * outside it, or when nothing could be built (no sample, memory refused:
 * then the three curves are null); 2 when no point between the ends was
 * found on both surfaces (the three curves are then straight lines between
 * the end values); -1 for a null or non-finite argument, a surface that is
 * not 3-D or a box that is not ordered (curves null, deviations untouched).
 *
 * Not re-entrant. */
KS_API int rma_xff_fit_piece(const double *P0, const double *T0, const double *P1,
                             const double *T1, const double *uvA0, const double *duvA0,
                             const double *uvA1, const double *duvA1, const double *uvB0,
                             const double *duvB0, const double *uvB1, const double *duvB1,
                             ks_surface *srfA, ks_surface *srfB, const double *boxA,
                             const double *boxB, double tol, ks_curve **crv, ks_curve **pcrvA,
                             ks_curve **pcrvB, double *devXYZ, double *devA, double *devB);

/* As rma_xff_fit_piece, with tol raised only to KS_tol_dist when smaller:
 * the piece fitted to the caller's own tolerance in one fit (more spans
 * where tol lies below 100 KS_tol_dist), rather than to the floor and
 * then cut and fitted again. */
KS_API int rma_xff_fit_piece_at(const double *P0, const double *T0, const double *P1,
                                const double *T1, const double *uvA0, const double *duvA0,
                                const double *uvA1, const double *duvA1, const double *uvB0,
                                const double *duvB0, const double *uvB1, const double *duvB1,
                                ks_surface *srfA, ks_surface *srfB, const double *boxA,
                                const double *boxB, double tol, ks_curve **crv,
                                ks_curve **pcrvA, ks_curve **pcrvB, double *devXYZ,
                                double *devA, double *devB);

KS_END_DECLS

#endif
