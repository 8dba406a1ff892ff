#include "spline_fixtures.h"

#include <cstring>

ks_spline *make_spline(int dim, int m, const std::vector<double> &knots,
                       const std::vector<std::vector<double>> &points, int rat)
{
    const int n = static_cast<int>(knots.size()) - 2 * m + 1;
    if (n < 1 || static_cast<int>(points.size()) != n + m)
        return nullptr;
    ks_spline *bs = ks_bld_bs(dim, nullptr, nullptr, 0, m, n, rat, -2);
    if (!bs)
        return nullptr;
    ks_cnode *c = bs->node0;
    while (c->prev)
        c = c->prev;
    for (size_t i = 0; i < knots.size(); ++i, c = c->next) {
        if (i > 0 && knots[i] == knots[i - 1])
            c->t = c->prev->t;
        else
            ks_cnode_bld_t(c, knots[i]);
    }
    const int dimh = dim + (rat ? 1 : 0);
    c = bs->node0;
    for (const auto &p : points) {
        for (int i = 0; i < dimh; ++i)
            c->Pw[i] = i < static_cast<int>(p.size()) ? p[i] : 0.0;
        c = c->next;
    }
    return bs;
}

std::vector<double> spline_knots(const ks_spline *bs)
{
    std::vector<double> out;
    const ks_cnode *c = bs->node0;
    while (c && c->prev)
        c = c->prev;
    for (; c; c = c->next)
        out.push_back(c->t ? *c->t : 0.0);
    return out;
}
