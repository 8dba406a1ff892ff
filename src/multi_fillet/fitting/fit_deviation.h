/* Deviation of a fitted fillet spline from the cross-sections it was
 * fitted to, span by span: on each side a section touches, the distance of
 * the fitted edge from the contact point, the angle between the fitted
 * surface's normal and the side normal, how far the fitted tangents leave
 * the side's tangent plane, and for curvature-continuous sides the
 * difference of normal curvatures across the rail.  Only distance and
 * angle decide whether a span passes.
 *
 * The ten maxima are, in order: side 0 position, angle, tangent along the
 * rail, tangent across, curvature; then the same five for side 1. */
#ifndef KS_MULTI_FILLET_FIT_DEVIATION_H
#define KS_MULTI_FILLET_FIT_DEVIATION_H

#include "multi_fillet/records/msf_records.h"

KS_BEGIN_DECLS

struct ks_spline;

/* The sections of a run and the settings of their measures.  Arrays are
 * indexed by a section's position in the header's list; N0, N1 hold three
 * doubles per section. */
typedef struct as_msf_fit_data {
    int n;            /* dimension of a section vector, 3 (d + 1) */
    int start, end;   /* the run, inclusive */
    const double *u;  /* rail parameters */
    double *const *X; /* section vectors */
    const int *c;     /* contact codes: -1 none, 0 side 0, 1 side 1, 2 both */
    const double *N0, *N1; /* unit side normals */
    const double *k0, *k1; /* target curvatures (sides with g2 only) */
    int normal_dist;  /* position errors along the side normal */
    int one_sided;    /* only side 0, its edge read on xse_crv at v_edge */
    double v_edge;
    struct ks_spline *xse_crv;
    int g2_0, g2_1;
    double dist_tol, angle_tol; /* angle as a sine */
} as_msf_fit_data;

/* The span (a one-span Bezier of the fitted spline) and the parameter of
 * the point of its side edge nearest section i's contact point, trying
 * span, then prev, then next (either may be null); work is a 3-D Bezier
 * of the fit's degree.  1 with *which and *t, 0 when none qualifies. */
KS_API int as_msf_xse_closest_span(struct ks_spline *span, struct ks_spline *prev,
                                   struct ks_spline *next, struct ks_spline *work,
                                   const as_msf_fit_data *fd, int i, int side,
                                   struct ks_spline **which, double *t);
/* The ten measures of section i (zeros where nothing was measured). */
KS_API void as_msf_xse_deviation(struct ks_spline *span, struct ks_spline *prev,
                                 struct ks_spline *next, struct ks_spline *work,
                                 const as_msf_fit_data *fd, int i, double meas[10]);
/* Measures every section of the run whose parameter lies in the span,
 * raising maxima; *found gets their number.  1 when the span passes. */
KS_API int as_msf_span_deviation(struct ks_spline *span, struct ks_spline *prev,
                                 struct ks_spline *next, struct ks_spline *work,
                                 const as_msf_fit_data *fd, double maxima[10], int *found);

KS_END_DECLS

#endif
