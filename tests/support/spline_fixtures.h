// Building splines for tests from plain knot and control-point lists.
#pragma once

#include <initializer_list>
#include <random>
#include <vector>

#include "object/curve/curve_record.h"
#include "object/spline/spline_record.h"

// A spline of degree m from its full knot vector (n + 2m - 1 values, first
// node first; consecutive equal values share one stored double) and its
// n + m control points of dimh doubles each (dim, + weight when rat != 0).
ks_spline *make_spline(int dim, int m, const std::vector<double> &knots,
                       const std::vector<std::vector<double>> &points, int rat = 0);

// The same with the given form and curve type, the n + m control points in
// one flat list of dimh doubles each, in storage form.
ks_spline *make_spline(int dim, int m, int rat, int form, const std::vector<double> &knots,
                       const std::vector<double> &pts, int ctype = 0);

// A clamped, non-rational spline of degree m over the ascending breaks
// (n = breaks - 1 spans) with the given n + m control points.
ks_spline *clamped_spline(int m, const std::vector<double> &breaks,
                          const std::vector<std::vector<double>> &points);

// Gives the spline a box from -1 to 1 in every coordinate, so a test sees
// whether an operation keeps or drops it.
void add_box(ks_spline *bs);

// The knot values along the chain, first node first.
std::vector<double> spline_knots(const ks_spline *bs);

// The control points from node0 on, dimh doubles each, in storage form.
std::vector<std::vector<double>> control_points(const ks_spline *bs);

// The node k places after node0 (before it for negative k); null past
// either end.
ks_cnode *node_at(const ks_spline *bs, int k);

// Appends the point P of weight w in the storage form rat selects: P then w
// (1), P * w then w (-1), else P alone.
void push_point(std::vector<double> &pts, std::initializer_list<double> P, double w, int rat);

// A random spline of degree m and dimension dim with 1 to most_spans spans:
// clamped open over [0, 4] (form 0), closed (1) or periodic with uniform
// knots (2), rational in storage form rat (0, 1, -1) with weights in
// [0.3, 3], coordinates in [-5, 5], and sometimes a repeated interior knot
// (an empty span; never for degree 1, which would break apart there).
ks_spline *random_form_spline(std::mt19937 &rng, int dim, int m, int rat, int form, int most_spans);

// A plain one-span Bezier spline over [a, b] of the given points (dim
// coordinates each, degree one less than their count).
ks_spline *plain_bezier(int dim, const std::vector<std::vector<double>> &P, double a = 0.0,
                        double b = 1.0);

// The derivative of the given order of the spline at t (order 0: the point),
// from the side side selects (1 the right, -1 the left); dim doubles.
std::vector<double> spline_derivative(ks_spline *bs, double t, int order = 0, int side = 1);

// The distinct knot values of the domain, node0 to noden.
std::vector<double> distinct_domain_knots(const ks_spline *bs);

// A new curve owning bs as its only spline (form to be worked out); null,
// with bs freed, when bs is null or the curve cannot be made.
ks_curve *curve_of_spline(ks_spline *bs);

// The full knot vector of a periodic spline of degree m whose n spans have
// the given lengths (steps, n values) repeating beyond both ends, the domain
// starting at start: n + 2m - 1 values.
std::vector<double> periodic_knot_vector(int m, const std::vector<double> &steps,
                                         double start = 0.0);
