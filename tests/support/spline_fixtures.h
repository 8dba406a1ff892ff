// Building splines for tests from plain knot and control-point lists.
#pragma once

#include <vector>

#include "object/spline_record.h"

// A spline of degree m from its full knot vector (n + 2m - 1 values, first
// node first; consecutive equal values share one stored double) and its
// n + m control points of dimh doubles each (dim, + weight when rat != 0).
ks_spline *make_spline(int dim, int m, const std::vector<double> &knots,
                       const std::vector<std::vector<double>> &points, int rat = 0);

// The knot values along the chain, first node first.
std::vector<double> spline_knots(const ks_spline *bs);
