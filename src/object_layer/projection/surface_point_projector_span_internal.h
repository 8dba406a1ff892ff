// Test entry points of the surface point projector's span search: each runs
// one form of a kernel that has a register form, so that tests can hold the
// forms side by side.  C++ only, not installed.
#ifndef KS_OBJECT_LAYER_SURFACE_POINT_PROJECTOR_SPAN_INTERNAL_H
#define KS_OBJECT_LAYER_SURFACE_POINT_PROJECTOR_SPAN_INTERNAL_H

// The forms a kernel comes in: the portable reference, and the SSE2 road
// where it is built.  Each entry point answers -1 for a form that is not
// built or a size it does not hold.
enum { ks__spp_portable = 0, ks__spp_sse2 = 1 };

// The homogeneous point and partials (before the domain's scaling) of a
// Bezier patch of degrees mu x mv, 1 to 3, from the Bernstein values of the
// parameters: control points of stride doubles (3, or 4 with the weight
// fourth, counted when rational), u fastest from cvs, rows vstride apart;
// order 0, 1 or 2.  A gets 1, 3 or 6 rows of 3 (4 when rational) doubles.
int ks__spp_bezier_sums(int mu, int mv, int stride, int rational, int order, const double *cvs,
                        int vstride, const double *bu, const double *du, const double *ddu,
                        const double *bv, const double *dv, const double *ddv, int form,
                        double *A);

// De Casteljau halving of a line of n 3-D points, n from 2 to 4.
int ks__spp_halve_line(int n, const double *in, int inStep, double *lo, double *hi, int outStep,
                       int form);

// The lower bound of the distance from q to the hull of a net of n 3-D
// points, n 2, 4 or 16, into *bound (dir may be null).
int ks__spp_net_bound(int n, const double *q, const double *net, double enough,
                      const double *dir, int form, double *bound);

// De Casteljau halving of a line of n pairs, n from 2 to 7.
int ks__spp_halve_pairs(int n, const double *in, int inStep, double *lo, double *hi,
                        int outStep, int form);

// Whether some (any != 0) or none (any == 0) of the count values
// A[2 m] - s A[2 m + 1] is below 0: 1 or 0.
int ks__spp_below_zero(int any, const double *A, double s, int count, int form);

// g[k] = A[2 k] - s A[2 k + 1] for count values.
int ks__spp_pair_gaps(const double *A, double s, int count, double *g, int form);

#endif
