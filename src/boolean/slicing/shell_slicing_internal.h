// The steps of one slice of a shell by a horizontal plane, kept inside the
// library: choosing the faces that reach the height, sectioning each of
// them with the cutting face, regrouping the pieces into chains, and
// peeling the split cutting face into material regions.
#ifndef KS_BOOLEAN_SHELL_SLICING_INTERNAL_H
#define KS_BOOLEAN_SHELL_SLICING_INTERNAL_H

#include "object/intersection/face_intersection_records.h"
#include "boolean/slicing/shell_slicing.h"
#include "object/curve/curve_record.h"
#include "object/list/curve_surface_lists.h"
#include "object/list/object_list.h"
#include "object/spline/spline_record.h"
#include "object/topology/topology_records.h"

namespace ks_shz {

// ---------------------------------------------------------------- rings

// Appends the lone record rec at the end of the ring *ring (rec becomes the
// ring when it is empty).  Nothing for a null address or record.
void ks_tedl_push(KS_TEDL **ring, KS_TEDL *rec);

// Unlinks the first record of *ring and hands it back as a ring of its
// own; *ring moves to the next record, or null when it was the last.  Null
// for a null address or an empty ring.
KS_TEDL *ks_tedl_pop(KS_TEDL **ring);

// ------------------------------------------------------ curve helpers

// Length of the polygon of n chords between n + 1 equally spaced
// parameters of crv's domain; -1 for a null curve, n < 1, a domain that
// cannot be read or an evaluation that fails.
double ks_crv_poly_len(ks_curve *crv, int n);

// Moves the start (end 0) or the end (end non-zero) of bs exactly onto the
// point P (bs's dimension): the end's knots are clamped, a knot goes in at
// 0.9 of the way through the end span from its inner side, and the end
// control point becomes P.  0 on success; -1 for null arguments, a
// non-finite P, or when clamping or the insertion is refused (bs is then
// unchanged as a curve).
int ks_bs_end_to_pt(ks_spline *bs, int end, const double *P);

// The 3-D curve of te: its own, else its twin's; null for neither.
ks_curve *te_curve(ks_tedge *te);

// ------------------------------------------------------ edge checks

// -1 for a null or invalid edge (ks_check negative) or one without
// parameter-space curve; 0 when ks_check reports a fault; 1 without 3-D
// curve, loop or face, 11 without surface.  Else, at n + 1 equally spaced
// parameters of the parameter-space curve, the surface point must lie
// within tol of the 3-D curve, and at the middle the surface derivative
// along the pcurve must point with the 3-D tangent (against it for a
// reversed edge): 1, else 0.  An evaluation that fails ends with 1.
int al_shz_q_te_ok(ks_tedge *te, double tol, int n);

// 1 when te's 3-D curve lies within tol of height z along its whole length
// (its control hull does), else 0 (also without curve).
int al_shz_q_te_at_z(ks_tedge *te, double z, double tol);

// 1 when some record of the ring list has a 3-D curve of about crv's
// parameter length (both end parameters within 4/3 of each other) whose
// first spline coincides with crv's within max(tol, 0.01 L), either way.
int al_shz_q_dup(ks_curve *crv, KS_TEDL *list, double tol);

// Newton steps (at most 5, clamped to the domain) from *t on crv for the
// parameter where its z equals z; 1 with *t and P (3 doubles) on success,
// 0 when the search did not settle (nothing written), 2 when the start is
// already within 0.1 KS_tol_dist of the height (*t and P written).
int al_shz_crv_at_z(ks_curve *crv, double z, double *t, double *P);

// Moves the start (end 0) or end of rec's 3-D curve onto the point at
// height z of the existing trimming edge that end lies on.  1 when moved,
// 0 when nothing moved (no such edge, already at height, search failed);
// -1 when the move was refused (memory).
int al_shz_snap_end(KS_TEDL *rec, double z, int end);

// ------------------------------------------------------ one slice

// The index order to visit (ctx->by_zmin or ctx->by_zmax) in *order and the
// last position in it to visit; -1 for an empty context.
int al_shz_candidates(ks_shell *sh, double z, al_shz_ctx *ctx, const int **order);

// The last position of the order (ascending zmin when by_zmin, else
// descending zmax) whose face still reaches z; -1 for an empty context.
int al_shz_find_last(ks_shell *sh, double z, int by_zmin, al_shz_ctx *ctx);

// Moves the context's cutting face to height z: its surface's control
// points and its edges' 3-D curves, boxes and derived data dropped.
void al_shz_plane_at(al_shz_ctx *ctx, double z);

// Appends to *out the section records of face with the cutting face at
// height z; the number appended, or -1 when memory is refused (what was
// appended stays on *out).
int al_shz_face_section(ks_face *face, al_shz_ctx *ctx, double z, double tol, double tol2,
                        KS_TEDL **out);

// Splits the splines of crv into chains whose ends meet within tol, each
// merged into one curve appended to *list (made when null).  0, or -1 when
// memory is refused (*list then holds the chains made before).
int al_shz_chains(ks_curve *crv, double tol, ks_crvs_list **list);

// The 3-D curves of the slot edges of shell's faces as connected curves
// appended to *list (made when null); their number, or -1 when memory is
// refused.
int al_shz_open_curves(ks_shell *shell, ks_crvs_list **list);

// The face of shell whose box starts lowest in x; null for an empty shell.
ks_face *al_shz_leftmost_face(ks_shell *shell);

// 1 when some trimming edge of face has a 3-D curve and no twin.
int al_shz_q_island(ks_face *face);

// One curve from the 3-D curves of the non-slot edges of bnd, in loop
// order; null when it has none or memory is refused (*failed set then).
ks_curve *al_shz_loop_curve(ks_boundary *bnd, bool *failed);

// A curve list with one curve per loop of face; null when memory is
// refused (or the face has no loop curve: *failed tells).
ks_crvs_list *al_shz_region_curves(ks_face *face, bool *failed);

// Removes the island faces of shell level by level from depth, adding the
// loops of those removed at odd depths as regions.  0, or -1 on refusal.
int al_shz_peel(ks_shell *shell, int depth, int *n_loops, int *n_regions, ks_list *regions);

// The material regions of the split cutting face's shell.  0, or -1 when
// memory is refused.
int al_shz_regions(ks_shell *shell, int *n_loops, int *n_regions, ks_list **regions);

// 1 when every inner control point of the span (Bezier control points
// P[0..m], 2 coordinates read of stride dimh) lies within tol of the chord
// and within ratio times its length, or, for a chord shorter than
// max(tol, KS_tol_dist), every control point within tol of both ends.
int al_shz_q_span_flat(const double *const *P, int m, double tol, double ratio);

// A degree-1 polyline at the span ends of crv after up to n rounds of
// halving the spans that are not flat; null on failure.
ks_curve *al_shz_polyline(ks_curve *crv, double tol, double ratio, int n);

// One slice at height z; 0, or -1 on failure with every output cleared.
int al_shz_once(double z, ks_shell *sh, al_shz_ctx *ctx, int mode, int simplify,
                double flat_ratio, double tol, double tol2, int *n_loops, int *n_regions,
                ks_list **regions, int *n_open, ks_crvs_list **open);

} // namespace ks_shz

#endif
