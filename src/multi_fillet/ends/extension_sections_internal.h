// Cross-sections of an end extension strip and the refit of an end fillet
// surface from its own iso-curves.  Not exported.
#ifndef KS_MULTI_FILLET_EXTENSION_SECTIONS_INTERNAL_H
#define KS_MULTI_FILLET_EXTENSION_SECTIONS_INTERNAL_H
#include "multi_fillet/records/msf_records.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
namespace msf {
// The control points first .. count - 1 - drop_last of the surface's
// u-iso-curve at u, into P (three doubles each); the iso-curve is built in
// *bs (made when null, reused after).  The number of points copied, or -1
// when the iso-curve cannot be made, a point is not finite or more than
// max points would be written.
int iso_ctrl_points(ks_surface *srf, double u, int first, int drop_last, double *P, int max,
                    ks_spline **bs);
// Moves the end point P_0 (side 0) or P_n (side 1) of the section polygon
// onto side's members and turns the first leg into the member's tangent
// plane, the half of the polygon next to that end moving along.  0, with
// *node and uv, or -1 when the end point is not found on the side.
int snap_section_end(as_msf_header *hdr, int side, double tol, double max_dist, int n,
                     double *P, as_msf_multiSrf_srf **node, double uv[2]);
// The middle proportion of P_k along the polygon's chord, and its restoring
// after the ends moved (nothing when it cannot be measured).
double middle_ratio(int n, int k, const double *P);
void restore_middle_ratio(int n, int k, double *P, double r0);
// 2 within both rail reaches, 0 within side 0's only, 1 within side 1's
// only, -1 beyond both (or an end other than 0, 1).
int reach_class(int end, double u, double o, double m);
// The extension section at u of the strip (a new section record in
// *section); the reference sections at the reaches o and m are built into
// *ref0, *ref1 when missing.  2 when the references were built in this
// call, 1 otherwise, -1 when the section cannot be made.
int extension_section(as_msf_header *hdr, ks_surface *strip, int end, double tol,
                      double max_dist, double u, double o, as_msf_xsection **ref0, double m,
                      as_msf_xsection **ref1, ks_spline **bs, as_msf_xsection **section);
// The cross-section type used to refit a surface of v degree mv.
int refit_section_type(int mv);
// A refitted copy of an end fillet surface, rebuilt from its own
// iso-curves (extra -1: the surface's u degree); null when there is none
// to make (then the caller keeps its surface).  *changed reports whether
// the fit stayed at its span limit.
ks_surface *refit_end_srf(as_msf_header *hdr, ks_surface *srf, int extra, double dist_tol,
                          double angle_tol, int fit_type, int fit_option, double fit_tol,
                          int fit_iterations, int fit_max_spans, int *changed);
} // namespace msf
#endif
