/* Splitting faces and surfaces at their tangent discontinuities: a face on
 * an untrimmed surface is cut along every interior knot line across which
 * the surface normal turns, into faces that are tangent continuous inside
 * and joined by twin trimming edges along the cuts. */
#ifndef KS_BOOLEAN_SHELL_CONSTRUCTION_TANGENT_SPLIT_H
#define KS_BOOLEAN_SHELL_CONSTRUCTION_TANGENT_SPLIT_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/surface/surface_record.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* The side of srf's parameter domain that the parameter-space curve pedge
 * runs along: 1 v-min, 2 u-max, 3 v-max, 4 u-min.  pedge must be one
 * non-rational line segment (one spline of degree 1 with one span); a
 * segment of constant u (within KS_tol_knot, times the u width when that
 * exceeds 1) lies on side 4 at the domain's u start and 2 at its u end, one
 * of constant v on side 1 at the v start and 3 at the v end.  0 for
 * anything else, a point, or a null argument. */
KS_API int ks_pe_domain_side(ks_curve *pedge, ks_surface *srf);

/* Splits the trimming edge te at the parameter t of its parameter-space
 * curve; te3 is the matching parameter of the 3-D edge and tw that of the
 * twin, both given in te's direction (the 3-D curve is divided at -te3 when
 * te is reversed, the twin's curve at -tw).  te keeps the part before t; a
 * new edge after it in its loop (te's owner, e_tol, revedge, gcon, mono and
 * pe_tol) takes the rest.  A twin is split too: a new twin edge goes before
 * it in its loop (and becomes the loop's first edge when the twin was) and
 * pairs with the new edge; the 3-D pieces stay with whichever of the pair
 * holds the 3-D curve, re-parametrised to match the parameter-space
 * pieces.  1 when t lies within the knot tolerance of the curve's start, 2
 * of its end, both changing nothing; -1 when the curve cannot be divided
 * (also for a null or non-finite argument), -2 when te3 lies at an end of
 * the 3-D edge or it cannot be divided, -3 likewise for the twin; 0 on
 * success.  When memory runs out the code of the step that needed it is
 * answered and nothing is changed. */
KS_API int ks_te_split_at(ks_tedge *te, double t, double te3, double tw);

/* Cuts a face on an untrimmed surface (its outer loop the domain rectangle,
 * as ks_face_srf makes it) at the first interior knot line across which the
 * unit normals on the two sides differ by more than KS_tol_parall in their
 * dot product (lines of constant u first; lines of constant v only when no
 * u line turns), then repeats on both parts.  The face keeps the part below
 * the line; the new face (the face's shell, flip flag and face type) follows
 * it in its shell's ring; the two are joined by a twin pair along the line,
 * the 3-D iso-curve held by the edge of the part below a u line or above a
 * v line.  0 when nothing was to be split or every split succeeded, also for
 * null; -1 when the surface's spans cannot be read; -2 when a split cannot
 * be made (a loop that is not the domain rectangle, or memory runs out):
 * the faces made so far stay sound, the failing one is left whole. */
KS_API int ks_make_face_G1(ks_face *face);

/* A new shell holding the surface's face (ks_face_srf) split by
 * ks_make_face_G1; the shell takes the surface over and *srf becomes null.
 * Outer flag 1 when the surface is closed in both directions (form
 * non-zero, or both domain ends of that direction collapsed to poles), else
 * 0.  Null, leaving *srf alone, for a null address or an object that is not
 * a KS_SURFACE, and when the face cannot be made or split. */
KS_API ks_shell *ks_shell_srf(ks_surface **srf);

KS_END_DECLS

#endif
