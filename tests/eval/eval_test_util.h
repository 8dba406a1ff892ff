// Builders and independent reference evaluators for the evaluation tests.
#pragma once

#include <cmath>
#include <random>
#include <vector>

#include "curve/procedural_spline.h"
#include "object/derived_data.h"
#include "object/hooks.h"
#include "object/spline_record.h"

namespace evaltest {

// A spline of degree m over the full stored knot vector t(-(m-1)) ..
// t(n+m-1) (n + 2m - 1 values); consecutive equal values share one double.
// pts holds n + m control points of dimh doubles each, in storage form.
inline ks_spline *make_spline(int dim, int m, int rat, int form, const std::vector<double> &knots,
                              const std::vector<double> &pts, int ctype = 0)
{
    const int n = static_cast<int>(knots.size()) - 2 * m + 1;
    ks_spline *bs = ks_bld_bs(dim, nullptr, nullptr, ctype, m, n, rat, form);
    if (!bs)
        return nullptr;
    ks_cnode *c = bs->node0;
    for (int i = 1; i < m; ++i)
        c = c->prev;
    ks_cnode *prev = nullptr;
    for (size_t i = 0; i < knots.size(); ++i, c = c->next) {
        if (prev && knots[i] == knots[i - 1])
            ks_cnode_merge_t(c, prev);
        else
            ks_cnode_bld_t(c, knots[i]);
        prev = c;
    }
    const int dimh = KS_BS_DIMH(bs);
    c = bs->node0;
    for (int i = 0; i < n + m; ++i, c = c->next)
        for (int e = 0; e < dimh; ++e)
            c->Pw[e] = pts[static_cast<size_t>(i * dimh + e)];
    return bs;
}

// The node k places after node0 (k may be negative).
inline ks_cnode *node_at(const ks_spline *bs, int k)
{
    ks_cnode *c = bs->node0;
    for (; k > 0; --k)
        c = c->next;
    for (; k < 0; ++k)
        c = c->prev;
    return c;
}

// Cox-de Boor by the recursive definition over a padded knot vector, with
// 0/0 = 0 and half-open support intervals; only for t strictly inside the
// domain.
struct CoxDeBoor {
    std::vector<double> u; // t(-m) .. t(n+m)
    int m;

    CoxDeBoor(const std::vector<double> &stored, int degree) : m(degree)
    {
        u.push_back(stored.front());
        u.insert(u.end(), stored.begin(), stored.end());
        u.push_back(stored.back());
    }
    double N(int i, int p, double t) const
    {
        if (p == 0)
            return u[i] <= t && t < u[i + 1] ? 1.0 : 0.0;
        double v = 0.0;
        const double d1 = u[i + p] - u[i];
        const double d2 = u[i + p + 1] - u[i + 1];
        if (d1 > 0)
            v += (t - u[i]) / d1 * N(i, p - 1, t);
        if (d2 > 0)
            v += (u[i + p + 1] - t) / d2 * N(i + 1, p - 1, t);
        return v;
    }
    // Point of a spline with count control points of dimh doubles (storage
    // form; rat as in the record).
    std::vector<double> point(const std::vector<double> &pts, int dim, int rat, double t) const
    {
        const int dimh = rat ? dim + 1 : dim;
        const int count = static_cast<int>(pts.size()) / dimh;
        std::vector<double> acc(static_cast<size_t>(dimh), 0.0);
        for (int i = 0; i < count; ++i) {
            const double b = N(i, m, t);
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
                W += N(i, m, t) * pts[static_cast<size_t>(i * dimh + dim)];
            for (auto &x : acc)
                x /= W;
        }
        return acc;
    }
};

// Hangs a procedural evaluator with the given evaluation callback on the
// spline (released with the spline's derived data).
inline bool attach_procedural(ks_spline *bs, int (*fn)(double, int, ks_spline *, double **))
{
    auto *ops = static_cast<ks_prc_bs_ops *>(ks_al_mem(sizeof(ks_prc_bs_ops)));
    auto *rec = static_cast<ks_prc_bs *>(ks_al_mem(sizeof(ks_prc_bs)));
    if (!ops || !rec)
        return false;
    *ops = ks_prc_bs_ops{};
    ops->eval_fn = fn;
    *rec = ks_prc_bs{};
    rec->bs = bs;
    rec->owner = rec;
    rec->ops = ops;
    return ks_sub_str_add(&bs->sub, rec, KS_SUB_PRC_SPLINE, 0, 0) == 1;
}

inline double max_abs(const std::vector<double> &v)
{
    double a = 0.0;
    for (double x : v)
        a = std::fmax(a, std::fabs(x));
    return a;
}

} // namespace evaltest
