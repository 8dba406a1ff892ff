/* One Bezier span of a curve against an analytic surface (plane, planar
 * patch, cylinder, cone, sphere or torus) in closed form: the surface's
 * implicit equation along the span becomes one polynomial in the span
 * parameter; its zeros (list A) are the candidate crossings and the zeros of
 * its derivative (list B) the candidate touching points.  The candidates,
 * the surface's knot lines and the span's ends are confirmed by a
 * point-on-surface test and become curve/surface records, and the side of
 * the surface on which the curve runs before and after each of them is
 * decided.
 *
 * A list count of -1 marks a polynomial that vanishes identically (the span
 * lies on the surface); such a list holds no candidates.  List parameters
 * are span parameters in the span's knot range [ta, tb], ascending within
 * each list.  Spans have 2 or 3 coordinates and a degree of 1 to
 * KS_X_BEZ_SPEC_MAX_DEG.
 *
 * Nothing here calls the error hook; failures are reported through the
 * error flags described with each routine. */
#ifndef KS_CURVE_INTERSECT_ANALYTIC_SPAN_CROSSINGS_H
#define KS_CURVE_INTERSECT_ANALYTIC_SPAN_CROSSINGS_H

#include "object/intersection/curve_intersection_records.h"
#include "core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* Highest span degree the closed forms take. */
#define KS_X_BEZ_SPEC_MAX_DEG 32
/* Room every candidate list needs: enough for the torus of a rational span
 * of the highest degree (8 m values and a spare). */
#define KS_X_BEZ_SPEC_LIST 264

/* ---- the closed forms proper: they only fill the lists ---------------- */

/* The plane through O with unit normal N.  Return 0; -1 (both counts 0)
 * for a null or non-finite argument, a span beyond the limits, or refused
 * scratch memory of the root finder. */
KS_API int ks_x_Bez_ipln_eps(ks_spline *Bez, const double *O, const double *N, double *listA,
                             int *countA, double *listB, int *countB);
/* The cylinder of axis point A, unit axis direction a and radius r. */
KS_API int ks_x_Bez_icyl_eps(ks_spline *Bez, const double *A, const double *a, double r,
                             double *listA, int *countA, double *listB, int *countB);
/* The cone between the end circles of centres B0 (radius r0) and B1 (radius
 * r1), unit axis a from B0 to B1 and height h between them.  Radii within
 * eps of each other give the cylinder of axis point B0, axis a and radius
 * r0; otherwise the apex lies beyond the smaller circle. */
KS_API int ks_x_Bez_icne_eps(ks_spline *Bez, const double *B0, const double *B1, const double *a,
                             double r0, double r1, double h, double eps, double *listA,
                             int *countA, double *listB, int *countB);
/* The torus of centre Z, unit axis a, major radius R and minor radius rho.
 * Every list-B parameter is refined by Newton's method towards an extremum
 * of the distance to the torus's spine circle. */
KS_API int ks_x_Bez_itor_eps(ks_spline *Bez, const double *Z, const double *a, double R,
                             double rho, double *listA, int *countA, double *listB,
                             int *countB);

/* ---- one surface type: property record, lists, confirmation ---------- */

/* Each fetches hdr->srf's property record, computes the two lists (room
 * KS_X_BEZ_SPEC_LIST each) and confirms their candidates into hdr's ring
 * through ks_Bez_iconic_eps.  *err 0; 1 when the surface has no property
 * record or the closed form cannot be computed (lists then empty); 2 when
 * the confirmation failed (the records made before stay).  Return 0. */
KS_API int ks_x_Bez_pln_eps(ks_spline *Bez, KS_XCS_HEADER *hdr, double *listA, int *countA,
                            double *listB, int *countB, int *err);
KS_API int ks_x_Bez_cyl_eps(ks_spline *Bez, KS_XCS_HEADER *hdr, double *listA, int *countA,
                            double *listB, int *countB, int *err);
KS_API int ks_x_Bez_cne_eps(ks_spline *Bez, KS_XCS_HEADER *hdr, double *listA, int *countA,
                            double *listB, int *countB, int *err);
KS_API int ks_x_Bez_sph_eps(ks_spline *Bez, KS_XCS_HEADER *hdr, double *listA, int *countA,
                            double *listB, int *countB, int *err);
KS_API int ks_x_Bez_tor_eps(ks_spline *Bez, KS_XCS_HEADER *hdr, double *listA, int *countA,
                            double *listB, int *countB, int *err);

/* ---- confirmation, knot lines, ends and the whole span --------------- */

/* Confirms the candidates of list A, then of list B: the span point at each
 * parameter that lies within hdr->eps of hdr->srf (ks_pnt_on_srf_eps)
 * becomes a record (side codes -2) inserted into hdr's ring; a record
 * merged away is freed.  *err 0; 1 when the point-on-surface test or the
 * record builder failed (refused memory; the record is then not made), the
 * other candidates are still tried.  A count of -1 or 0 gives nothing.
 * Returns 0. */
KS_API int ks_Bez_iconic_eps(ks_spline *Bez, KS_XCS_HEADER *hdr, int countA, const double *listA,
                             int countB, const double *listB, int *err);
/* The span against every distinct u knot line of hdr->srf from the first to
 * the last (not at a collapsed u side), then every v knot line: each
 * iso-curve is taken as a line (degree 1) or a circle and intersected with
 * the span within hdr->eps by ks_x_bs_bs_spec_eps; every crossing that lies
 * on the surface becomes a record at the knot.  *err 0; 1 when a temporary
 * object cannot be made, an iso-curve intersection or a confirmation
 * fails (the other knot lines are still tried).  Returns 0. */
KS_API int ks_x_Bez_knt_eps(ks_spline *Bez, KS_XCS_HEADER *hdr, int *err);
/* The span's first and last knot confirmed as candidates.  *err as for
 * ks_Bez_iconic_eps.  Returns 0. */
KS_API int ks_Bez_srf_ends_eps(ks_spline *Bez, KS_XCS_HEADER *hdr, int *err);

/* Intersects the one-span Bezier spline Bez (a span of hdr->crv) with
 * hdr->srf within hdr->eps when the surface is a plane, planar patch,
 * cylinder, cone, sphere or torus; any other surface returns at once with
 * nothing done.  The points of the span are gathered and given their side
 * codes in a header of their own, then inserted into hdr's ring, which is
 * cleaned against the span and surface.  *err 0; 1 the closed form or the
 * confirmation of its candidates failed (also when the span's own header
 * cannot be made: then nothing else is done), 2 the knot-line stage, 3 the
 * end-point stage, 4 the side decisions or the cleaning; later stages still
 * run after an earlier one failed, the last failing stage's code remains,
 * and the points found are kept.  Returns 0. */
KS_API int ks_x_Bez_srf_spec_eps(ks_spline *Bez, KS_XCS_HEADER *hdr, int *err);

KS_END_DECLS

#endif
