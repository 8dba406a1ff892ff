// B-spline basis functions by their recursive (Cox-de Boor) definition,
// from the stored knots alone: an independent truth for the kernel's
// evaluators.
#pragma once

#include <vector>

// The basis of degree m over the stored knots t(-(m-1)) .. t(n+m-1), padded
// by one value at each end, with half-open supports and 0/0 = 0; only for
// parameters strictly inside the domain.
struct CoxDeBoor {
    std::vector<double> t; // t(-m) .. t(n+m)
    int m;

    CoxDeBoor(const std::vector<double> &stored, int degree) : m(degree)
    {
        t.push_back(stored.front());
        t.insert(t.end(), stored.begin(), stored.end());
        t.push_back(stored.back());
    }
    double N(int i, int p, double x) const
    {
        if (p == 0)
            return t[i] <= x && x < t[i + 1] ? 1.0 : 0.0;
        double v = 0.0;
        const double d1 = t[i + p] - t[i];
        const double d2 = t[i + p + 1] - t[i + 1];
        if (d1 > 0)
            v += (x - t[i]) / d1 * N(i, p - 1, x);
        if (d2 > 0)
            v += (t[i + p + 1] - x) / d2 * N(i + 1, p - 1, x);
        return v;
    }
    // Point of a spline with count control points of dimh doubles (storage
    // form; rat as in the record).
    std::vector<double> point(const std::vector<double> &pts, int dim, int rat, double x) const
    {
        const int dimh = rat ? dim + 1 : dim;
        const int count = static_cast<int>(pts.size()) / dimh;
        std::vector<double> acc(static_cast<size_t>(dimh), 0.0);
        for (int i = 0; i < count; ++i) {
            const double b = N(i, m, x);
            const double *P = &pts[static_cast<size_t>(i * dimh)];
            const double w = rat ? P[dim] : 1.0;
            for (int e = 0; e < dim; ++e)
                acc[static_cast<size_t>(e)] += b * (rat == 1 ? P[e] * w : P[e]);
            if (rat)
                acc[static_cast<size_t>(dim)] += b * w;
        }
        acc.resize(static_cast<size_t>(dim));
        if (rat) {
            double W = 0.0;
            for (int i = 0; i < count; ++i)
                W += N(i, m, x) * pts[static_cast<size_t>(i * dimh + dim)];
            for (auto &c : acc)
                c /= W;
        }
        return acc;
    }
};
