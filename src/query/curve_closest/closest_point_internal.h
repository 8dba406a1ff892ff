// Candidate callbacks shared by the curve and spline closest-point entries.
// C++ only, not installed.
#ifndef KS_QUERY_CLOSEST_POINT_INTERNAL_H
#define KS_QUERY_CLOSEST_POINT_INTERNAL_H

#include "query/curve_closest/spline_closest_point.h"

// Largest span degree the fixed work areas hold: f = (c - P).c' has degree
// 2m - 1 for a polynomial span and 3m - 1 for a rational one.
constexpr int kClsMaxDeg = 50;
constexpr int kClsMaxDegRat = 32;
constexpr int kClsMaxRoots = 3 * kClsMaxDegRat + 4; // >= 2 kClsMaxDeg + 2, >= 99

// The plain nearest point: always the default candidates.
int ks__cls_point_cand(ks_spline *pw, void *data, double **roots);

// Feet of the perpendiculars from Q, the candidates of the foot search.
struct ks__cls_foot_data {
    const double *Q;
    int dim;
    double roots[kClsMaxRoots];
};
int ks__cls_foot_cand(ks_spline *pw, void *data, double **roots);

// Forget the span tables the calling thread keeps for repeated queries;
// tests use it to compare answers from a fresh search with reused ones.
void ks__cls_span_table_clear();
// How many queries of the calling thread a span table has answered.
unsigned long ks__cls_span_table_answers();
// Whether span tables of three doubles a control point are proved current
// in 256-bit steps (processors with AVX2; the same bits compared either
// way): sets it (on only where AVX2 runs) and answers the previous setting,
// so tests can run both forms.
int ks__cls_wide(int on);
// Span solves of common shapes (cubic and linear 3-D, rational quadratic
// 3-D) run fixed-length loops when on (the default), the general loops when
// off; the answers are the same bits either way.  Returns the previous
// setting.
int ks__cls_fixed_shapes(int on);

// A one-span polynomial 3-D spline of degree 1 to 5 read once for many
// nearest-point queries: its Bezier points in power form and, for a cubic,
// the point-free terms of its distance derivative, as the span table of a
// query keeps them, without the table's look-up, proof and bounds (the
// answer of a one-span table is its one span's solve).
struct ks__cls_one_span {
    const ks_spline *bs; // the spline read; null when the road does not serve it
    ks_cnode *span;      // its span (the cursor a query leaves on it)
    int m;
    int c3;              // 1 for a cubic (the cubic solve), else the general one
    double t0, t1;       // the span's knots
    double pow[18];      // (m + 1) x 3 power coefficients over [0, 1]
    double fdot[9], fmag[9], end1[3];
};
// Reads bs into S: 1 when the road serves it (a polynomial 3-D spline of
// degree 1 to 5 with one span of its own knot pointers, every point and
// coefficient finite), else 0 with S->bs null.
int ks__cls_one_span_read(ks_spline *bs, ks__cls_one_span *S);
// The nearest point of the spline S was read from (bs, its knots and
// control points unchanged since) to P: 1 with *t and the span cursor of bs
// as ks_cls_pt_bs sets them, bit for bit.  0, nothing written, when S does
// not serve bs or P is not finite: ks_cls_pt_bs answers then.
int ks__cls_one_span_point(const ks__cls_one_span *S, ks_spline *bs, const double *P, double *t);

// The kernels of the span-table search that have register forms, each run
// in the form named, so that tests can pin every register form to the
// portable one bit for bit.  Forms: 0 the portable one, 1 the 128-bit
// (SSE2) one, 2 the 256-bit (AVX2) one.
struct ks__cls_kernel_out {
    int spans;            // spans of the table
    int sweep;            // 1 when the sweeps ran (cubic 3-D spans, finite P)
    double tight[32];     // the box bound of each span, spans of them
    unsigned close;       // the spans no farther than the nearest sample
    unsigned kept;        // the spans other than probe not beyond best (0 when
                          // probe is not a span of the table)
    int split;            // 1 when the split bounds ran (sweep, and their terms kept)
    double bound[32];     // the split bound of each span, spans of them
    int same;             // the proof of any table: 1 current, 0 not, -1 not run
    int same3;            // the proof of a table of three doubles a point, the same
};
// Runs the kernels in the form given on the calling thread's table of bs
// (copied from bs first when it has none): the sweeps at P, the kept spans
// with probe and best, and the proofs against bs as it is now (only once
// its shape and first node are found as copied, as a query does; 0 without
// running them otherwise).  1 when they ran, 0 when the form is not built
// here or the processor does not run it, -1 when bs has no table.  The
// table is found by the address of bs alone (the proofs are what is
// tested): a caller that frees a spline clears the tables
// (ks__cls_span_table_clear) before another spline may take its address.
int ks__cls_kernels(ks_spline *bs, const double *P, int probe, double best, int form,
                    ks__cls_kernel_out *out);
// The spans other than probe whose bound tight[k], k < n <= 32, is not
// beyond best, as bits, in the form given.  1, or 0 when the form is not
// built here or the processor does not run it.
int ks__cls_kept_spans(const double *tight, int n, int probe, double best, int form,
                       unsigned *kept);
// The signs of six Bernstein coefficients b[0 .. 5] in the form given: bit i
// of *neg for b[i] < 0, of *zeros for b[i] == 0.  1, or 0 when the form has
// no such kernel here.
int ks__cls_sign_bits(const double *b, int form, unsigned *neg, unsigned *zeros);

#endif
