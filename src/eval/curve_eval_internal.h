/* The span evaluator's workspace and kernels, shared by the curve and
 * power-basis evaluators.  Not installed. */
#ifndef KS_EVAL_CURVE_EVAL_INTERNAL_H
#define KS_EVAL_CURVE_EVAL_INTERNAL_H

#include "core/api.h"
#include "object/point/point_list.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* Doubles and pointers kept inside the workspace record itself; larger
 * tables come from the ks_alloca hook. */
#define KS_SPAN_WS_STACK_DOUBLES 1024
#define KS_SPAN_WS_STACK_POINTERS 64

/* Workspace of the span evaluators: rows homogeneous rows (one per
 * derivative order) of width doubles, a knot window of 2 (rows - 1) doubles,
 * the row pointers and as many output pointers.  Declare it on the stack,
 * open it for the order, degree and dimension at hand, and close it on every
 * way out. */
typedef struct ks_span_ws {
    int rows;
    int width;
    double *table;
    double *knots;
    double **row;
    double **out;
    void *list; /* ks_alloca blocks */
    double stack[KS_SPAN_WS_STACK_DOUBLES];
    double *stack_pointers[KS_SPAN_WS_STACK_POINTERS];
} ks_span_ws;

/* Sizes the workspace for order n, degree m and dimension dim: max(n, m, 6) + 1
 * rows of max(dim, 4) + 1 doubles.  0, or -1 when the memory hook fails (the
 * workspace then needs no closing, though closing does no harm). */
int ks__span_ws_open(ks_span_ws *ws, int n, int m, int dim);
/* Releases what ks__span_ws_open took from the ks_alloca hook. */
void ks__span_ws_close(ks_span_ws *ws);

/* The span evaluation on an opened workspace; results as ks_eval_span_n, and
 * -1 when the workspace is too small for the spline. */
int ks_eval_span_ws(double t, int n, ks_spline *bs, double **out, ks_span_ws *ws);
/* ks_eval_span_n at the cursor's span for the coordinates sel[0 ..
 * nsel-1] (at most 24) alone: out[k][i] is coordinate sel[i] of order k,
 * with the bits ks_eval_span_n gives it.  0, -1 or -4 as ks_eval_span_n;
 * 1 when the span is not evaluated here (a rational or procedural spline,
 * up to three coordinates, one the span table serves, order or degree
 * above 7): ks_eval_span_n then answers. */
int ks_eval_span_sel(double t, int n, ks_spline *bs, const int *sel, int nsel, double **out);
/* Collects the point arrays of the first n + 1 cells into the workspace's
 * output pointers, then ks_eval_span_ws. */
int ks_eval_span_ws_cpl(double t, int n, ks_spline *bs, ks_cpoint *chain, ks_span_ws *ws);
/* The power-basis evaluation of ks_eval_pow on an opened workspace. */
int ks_eval_pow_ws(double t, int n, ks_spline *bs, ks_cpoint *chain, ks_span_ws *ws);
/* Rational correction of homogeneous rows 0 .. n (dim coordinates followed by
 * the weight) into Euclidean derivatives; 0, or -1 when the weight of row 0
 * is exactly 0 (rows unchanged). */
int ks_rat_correct(int n, double **rows, int dim);

/* Taylor coefficients about mid of the homogeneous span polynomial whose
 * window is K (2m knots, t_j-m+1 .. t_j+m) and whose m + 1 rows R (dimh
 * doubles each, already homogeneous) are its control points: afterwards row
 * k holds the k-th derivative at mid divided by k!.  The rows are
 * overwritten. */
void ks__span_taylor(double mid, int m, const double *K, double **R, int dimh);

/* A promise by the calling thread that every spline it evaluates through
 * ks__eval_bs_promised (its chain, knots and control points) does not
 * change until the matching ks__curve_promise_close: a span's kept
 * polynomial is then proved current once in that time instead of at every
 * evaluation.  Answers are the same bits either way.  A number to hand to
 * ks__curve_promise_close; 0 when a promise is open already (it stays the
 * one in force). */
unsigned long long ks__curve_promise_open(void);
/* Ends the promise opened as number; 0 does nothing. */
void ks__curve_promise_close(unsigned long long number);
/* ks_eval1_n(t, bs, 1, n, out) of a kernel spline (class KS_SPLINE) for n
 * <= 2 and every out[0 .. n] set, with its bits and its cursor, where t
 * lies in the domain strictly inside a span, farther than the domain's
 * share of the machine precision from the span's knots, and the span table
 * serves the spline (2 or 3 coordinates, no derived data).  Anywhere else
 * nothing is written, the cursor stays, and the answer is 2: the caller
 * asks ks_eval1_n. */
int ks__eval_bs_promised(double t, int n, ks_spline *bs, double **out);

KS_END_DECLS

#endif
