/* Preparing runs of trimming edges to serve as face boundaries: the gaps
 * between consecutive pedges are closed and every pedge spline is divided
 * where its control polygon stops being monotone in u or in v, so that the
 * ray tests of the parameter plane may count on monotone pedges (mono = 1).
 *
 * Splines of degree 3 and more are divided where a span's Bezier form turns
 * (a knot of full multiplicity at the derivative's first zero); spans that
 * are monotone in Bezier form only are refined by midpoint knots (at most 32
 * passes per run) until their B-spline polygons are monotone.  A refinement
 * that cannot succeed, or memory refused on the way, is a failure: 6085 and
 * 6077 report it, then 6156 at location 2. */
#ifndef KS_TOPOLOGY_BOUNDARY_PREPARATION_H
#define KS_TOPOLOGY_BOUNDARY_PREPARATION_H

#include "core/api.h"
#include "object/spline/spline_record.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

struct ks_surface;

/* Prepares the tedges from te_first to te_last inclusive (following next):
 * closes the pedge gaps at the inner joints, clamps and divides every pedge
 * spline into monotone pieces and marks each tedge mono whose splines all
 * became monotone.  srf (the face's surface) serves the pole tests.  *err 0,
 * or non-zero after a failure reported through the error hook (a missing
 * pedge at an inner joint, a division or a clamping that failed, memory
 * refused); tedges prepared before the failure stay prepared, and no
 * tedge's geometry is changed beyond the closing of gaps.  The result is
 * the error hook's answer after a failure, else 0. */
KS_API int ks_tes_pre_bnd(ks_tedge *te_first, ks_tedge *te_last, struct ks_surface *srf, int *err);

/* Closes the pedge gaps at the joints between consecutive tedges of the run
 * (inner joints); type 1 adds the joint before te_first, 2 the joint after
 * te_last, 3 both, 0 neither.  Answers the largest gap code: 0 none, 1
 * below 10 machine epsilons, 2 below the knot tolerance, 3 below the
 * distance tolerance, 10 larger, 20 a degenerate tedge inserted between two
 * pole points on one collapsed side; -1 when either tedge is null, -2 when an
 * inner joint lacks a pedge, -3 when the degenerate tedge could not be
 * made (memory refused). */
KS_API int ks_tes_pe_g0(ks_tedge *te_first, ks_tedge *te_last, struct ks_surface *srf, int type);

/* 1 when the spline stays monotone across the knot at node (also for null
 * arguments, degree 1, the first or last domain node, or a knot whose
 * multiplicity is not the degree), 0 when the polygon before or after is
 * not monotone or a coordinate turns back across the knot. */
KS_API int ks_mono_poly_multi_internal_knot(ks_spline *bs, ks_cnode *node);

KS_END_DECLS

#endif
