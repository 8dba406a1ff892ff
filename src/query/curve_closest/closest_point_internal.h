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

#endif
