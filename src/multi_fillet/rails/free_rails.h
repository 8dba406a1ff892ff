/* Free rails of a multi-surface fillet: rails the caller draws on the
 * surfaces of one side as chains of parameter-plane curves.  Adding a piece
 * (with its orientation check), arc-length parametrisation of such a curve,
 * the nearest point on a rail, whether a rail follows parameter lines, and
 * the centre-rail piece at a rail parameter. */
#ifndef KS_MULTI_FILLET_FREE_RAILS_H
#define KS_MULTI_FILLET_FREE_RAILS_H

#include "multi_fillet/records/msf_records.h"

KS_BEGIN_DECLS

struct ks_curve;

/* Appends a piece on side (0 or 1) carried by member srf and taking pcrv
 * over (a 2-D curve in srf's parameter plane); with arclen non-zero pcrv is
 * first given the 3-D arc length of its image as parameter.  Then the new
 * piece is matched against the rail: 0 it continues the rail as drawn (or
 * it is the first piece), 1 it was reversed, 2 the first piece was
 * reversed, 3 it fits neither end (it stays in the ring all the same).
 * -1, with pcrv left with the caller, for a missing free-rail record, a bad
 * side, a null member or curve, or when memory is refused. */
KS_API int as_msf_add_freeRail_piece(as_msf_header *hdr, int side, int arclen,
                                     as_msf_multiSrf_srf *srf, struct ks_curve *pcrv);

/* Re-parametrises the curve in place so that its parameter runs from 0 and
 * grows like the arc length of its image: the image on srf (a surface or
 * face) of the 2-D curve, or the 3-D curve itself when srf is null.  A
 * spline whose 100 sample chords differ by tol or more, or whose halves
 * differ as much, is halved, at most six times over.  Every spline's
 * special-form code ends as 0 and the forms and boxes are marked stale.
 * 0; -1 for a bad argument, a failed evaluation or refused memory (the
 * curve's shape is kept and its splines still follow each other). */
KS_API int as_msf_pcrv_arclen_3d(struct ks_curve *pcrv, ks_ob *srf, double tol);

/* The rail parameter *u of the point of side's free rail nearest P; with
 * D (a unit vector) the point is sought in the plane through P normal to
 * D.  1 when a piece yields a point; 0 otherwise (*u unchanged). */
KS_API int as_msf_freeRail_close_pt(as_msf_header *hdr, int side, const double P[3],
                                    const double *D, double *u);

/* 1 when side's free rail runs along parameter lines of its surfaces with
 * junctions (and, for a closed rail, a seam) turning by at most 0.1 degree
 * or exactly reversing; else 0. */
KS_API int as_msf_freeRail_collinear(as_msf_header *hdr, int side);

/* The centre-rail piece holding rail parameter u with the position, first
 * and second derivative of its 3-D curve there (zeroed first; beyond the
 * piece's ends the tangent line's point and a zero second derivative; all
 * zero for a piece without 3-D curve).  Null without a centre rail or when
 * a domain or an evaluation fails. */
KS_API as_msf_cenRail_piece *as_msf_find_railpiece_u(as_msf_header *hdr, double u, double P[3],
                                                     double D1[3], double D2[3]);

KS_END_DECLS

#endif
