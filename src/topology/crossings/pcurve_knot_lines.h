/* Knots of pcurves where they cross the knot lines of the surface: a pcurve
 * with a knot (or a spline joint) at each place where it passes from one
 * polynomial patch of the surface into the next keeps every span of the
 * trimming inside one patch. */
#ifndef KS_TOPOLOGY_PCURVE_KNOT_LINES_H
#define KS_TOPOLOGY_PCURVE_KNOT_LINES_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/surface/surface_record.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* Adds to the 2-D pcurve a knot or a joint at every transversal crossing
 * with an inner knot line of srf (u = knot for each inner u knot, then v =
 * knot for each inner v knot, across the whole domain).  A crossing counts
 * when the pcurve meets the line within KS_tol_knot, does not run along it,
 * its one-sided first derivatives at the crossing both cross the line (the
 * component across it above KS_tol_knot in size, with one sign), and it
 * lies more than KS_tol_knot inside the pcurve's domain.  mode 0 divides the
 * spline holding the crossing into two splines there; mode 1 inserts a
 * simple knot; any other mode a knot of multiplicity the spline's degree.
 * The pcurve's shape and domain stay the same.
 *
 * Answers the number of joints or knots added (a crossing at an existing
 * joint, or at a knot already of that multiplicity, adds none).  -1 when
 * srf or pcurve is null or not a surface and a 2-D curve, when an
 * intersection fails, or when memory runs out; the pcurve is then left as
 * it was.  When something was added, the pcurve record keeps its place and
 * its splines are replaced by new ones. */
KS_API int ks_crv_uv_knots_at_srf_knots(ks_surface *srf, ks_curve *pcurve, int mode);

/* ks_crv_uv_knots_at_srf_knots with face->srf on the pcurve of every trimming
 * edge of every loop of the face (edges without a pcurve are passed over):
 * the sum of the counts.  -1 for a null face or one without a surface, or
 * at the first failure; every pcurve is then left as it was. */
KS_API int ks_face_pedges_add_iso_kn(ks_face *face, int mode);

KS_END_DECLS

#endif
