/*
 * Builds test splines from plain lists and reads their knots, points and derivatives back as plain
 * vectors. A spline is one chain of nodes: knot work starts at the chain's first node,
 * control-point work at node0, which lies m - 1 nodes further on. Both make_spline forms create
 * the chain, set its knots, then fill the points, and the Bezier and random builders end in the
 * flat-list form. clamped_spline instead lets the kernel number the knots and replaces those
 * numbers with the breaks. A spline that cannot be built comes back as null.
 */
#include "spline_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "object/parametric/parametric.h"
#include "object/point/box.h"

namespace {

// Walks back from node0 to the chain's start, where the full knot vector begins; null if there is
// no node0.
ks_cnode *first_node(const ks_spline *bs)
{
    ks_cnode *c = bs->node0;
    while (c && c->prev)
        c = c->prev;
    return c;
}

// Gives the chain its knots: a new double for each value, shared by a run of
// equal ones.
void set_knots(ks_spline *bs, const std::vector<double> &knots)
{
    // The chain must have at least as many nodes as there are knots. Sharing is decided by exact
    // equality with the previous value, so repeats must be adjacent and identical.
    ks_cnode *c = first_node(bs);
    for (size_t i = 0; i < knots.size(); ++i, c = c->next) {
        if (i > 0 && knots[i] == knots[i - 1])
            ks_cnode_merge_t(c, c->prev);
        else
            ks_cnode_bld_t(c, knots[i]);
    }
}

} // namespace

ks_spline *make_spline(int dim, int m, const std::vector<double> &knots,
                       const std::vector<std::vector<double>> &points, int rat)
{
    // Solves count = n + 2m - 1 for the spans: degree 2 with knots 0 0 1 2 2 gives n = 5 - 4 + 1 =
    // 2, which needs 4 points.
    const int n = static_cast<int>(knots.size()) - 2 * m + 1;
    if (n < 1 || static_cast<int>(points.size()) != n + m)
        return nullptr;
    ks_spline *bs = ks_bld_bs(dim, nullptr, nullptr, 0, m, n, rat, -2);
    if (!bs)
        return nullptr;
    set_knots(bs, knots);
    const int dimh = dim + (rat ? 1 : 0);
    ks_cnode *c = bs->node0;
    for (const auto &p : points) {
        // A point shorter than dimh is filled up with zeros, the weight included, so rational
        // points must carry their own weight.
        for (int i = 0; i < dimh; ++i)
            c->Pw[i] = i < static_cast<int>(p.size()) ? p[i] : 0.0;
        c = c->next;
    }
    return bs;
}

// Sizes are not checked here: pts must hold (n + m) * dimh doubles, already in the storage form
// that rat names.
ks_spline *make_spline(int dim, int m, int rat, int form, const std::vector<double> &knots,
                       const std::vector<double> &pts, int ctype)
{
    const int n = static_cast<int>(knots.size()) - 2 * m + 1;
    ks_spline *bs = ks_bld_bs(dim, nullptr, nullptr, ctype, m, n, rat, form);
    if (!bs)
        return nullptr;
    set_knots(bs, knots);
    const int dimh = KS_BS_DIMH(bs);
    ks_cnode *c = bs->node0;
    for (int i = 0; i < n + m; ++i, c = c->next)
        for (int e = 0; e < dimh; ++e)
            c->Pw[e] = pts[static_cast<size_t>(i * dimh + e)];
    return bs;
}

ks_spline *clamped_spline(int m, const std::vector<double> &breaks,
                          const std::vector<std::vector<double>> &points)
{
    // There must be at least one point, since the first one sets the dimension.
    const int n = static_cast<int>(breaks.size()) - 1;
    const int dim = static_cast<int>(points[0].size());
    ks_spline *bs = ks_bld_bs_kn(dim, nullptr, nullptr, 0, m, n, 0, 0, 1);
    if (!bs)
        return nullptr;
    // The builder numbers the knots 0 .. n; each stored value once.
    const double *last = nullptr;
    // Compares addresses, not values, so a double shared by several nodes is replaced once. With
    // breaks 0, 2, 5 the knot numbered 1 becomes 2; a second visit would take that 2 for an index
    // and turn it into 5.
    for (ks_cnode *c = first_node(bs); c; c = c->next) {
        if (c->t != last)
            *c->t = breaks[static_cast<size_t>(std::lround(*c->t))];
        last = c->t;
    }
    ks_cnode *c = bs->node0;
    for (const auto &P : points) {
        for (int k = 0; k < dim; ++k)
            c->Pw[k] = P[static_cast<size_t>(k)];
        c = c->next;
    }
    return bs;
}

// Overwrites the box pointer without freeing, so the spline should not have a box yet.
void add_box(ks_spline *bs)
{
    bs->box = ks_bld_mmbox(bs->dim);
    for (int i = 0; i < bs->dim; ++i) {
        bs->box->min[i] = -1.0;
        bs->box->max[i] = 1.0;
    }
}

// A node without a knot reads as 0.
std::vector<double> spline_knots(const ks_spline *bs)
{
    std::vector<double> out;
    for (const ks_cnode *c = first_node(bs); c; c = c->next)
        out.push_back(c->t ? *c->t : 0.0);
    return out;
}

std::vector<std::vector<double>> control_points(const ks_spline *bs)
{
    std::vector<std::vector<double>> out;
    const int dimh = KS_BS_DIMH(bs);
    for (const ks_cnode *c = bs->node0; c; c = c->next)
        out.emplace_back(c->Pw, c->Pw + dimh);
    return out;
}

// The sign of k lets only one of the two loops move.
ks_cnode *node_at(const ks_spline *bs, int k)
{
    ks_cnode *c = bs->node0;
    for (; c && k > 0; --k)
        c = c->next;
    for (; c && k < 0; ++k)
        c = c->prev;
    return c;
}

// For P = (2, 4) and w = 0.5, rat 1 appends 2, 4, 0.5, rat -1 appends 1, 2, 0.5, and rat 0 appends
// 2, 4.
void push_point(std::vector<double> &pts, std::initializer_list<double> P, double w, int rat)
{
    for (double x : P)
        pts.push_back(rat == -1 ? x * w : x);
    if (rat == 1 || rat == -1)
        pts.push_back(w);
}

ks_spline *plain_bezier(int dim, const std::vector<std::vector<double>> &P, double a, double b)
{
    // Each end value repeated m times gives 2m knots, hence 2m - 2m + 1 = 1 span.
    const int m = static_cast<int>(P.size()) - 1;
    std::vector<double> knots;
    for (int i = 0; i < m; ++i)
        knots.push_back(a);
    for (int i = 0; i < m; ++i)
        knots.push_back(b);
    std::vector<double> pts;
    for (const auto &p : P)
        for (int e = 0; e < dim; ++e)
            pts.push_back(p[static_cast<size_t>(e)]);
    return make_spline(dim, m, 0, 0, knots, pts, KS_BEZIER);
}

// The evaluator fills one row per order from 0 up, and only the last row is returned: for dim 3
// and order 2, doubles 6 to 8 of 9. A negative result marks the test as failed but does not stop
// it.
std::vector<double> spline_derivative(ks_spline *bs, double t, int order, int side)
{
    const int dim = bs->dim;
    std::vector<double> out(static_cast<size_t>(dim * (order + 1)));
    std::vector<double *> rows;
    for (int i = 0; i <= order; ++i)
        rows.push_back(out.data() + i * dim);
    EXPECT_GE(ks_eval1_n(t, static_cast<ks_ob *>(static_cast<void *>(bs)), side, order,
                         rows.data()),
              0);
    return std::vector<double>(out.begin() + order * dim, out.end());
}

std::vector<double> distinct_domain_knots(const ks_spline *bs)
{
    std::vector<double> u;
    for (ks_cnode *c = bs->node0;; c = c->next) {
        if (u.empty() || *c->t != u.back())
            u.push_back(*c->t);
        // Tested after the push, so the knot at noden is included.
        if (c == bs->noden)
            break;
    }
    return u;
}

ks_curve *curve_of_spline(ks_spline *bs)
{
    if (!bs)
        return nullptr;
    bs->form = -2;
    ks_curve *c = ks_bld_crv(bs->dim);
    if (!c) {
        ks_db_bs(&bs);
        return nullptr;
    }
    // A lone spline is its own neighbour, which closes a ring of one.
    bs->next = bs->prev = bs;
    c->bs0 = c->bs = bs;
    c->nbs = 1;
    return c;
}

// With m = 2, steps 1, 2, 3 and start 0 the result is -3, 0, 1, 3, 6, 7: the domain runs from 0 to
// 6, the last step is repeated before it and the first after it. steps must not be empty.
std::vector<double> periodic_knot_vector(int m, const std::vector<double> &steps, double start)
{
    const int n = static_cast<int>(steps.size());
    std::vector<double> k(static_cast<size_t>(n + 2 * m - 1));
    const size_t z = static_cast<size_t>(m - 1);
    k[z] = start;
    for (int i = 1; i < n + m; ++i)
        k[z + i] = k[z + i - 1] + steps[static_cast<size_t>((i - 1) % n)];
    // The second modulo keeps the index non-negative when m - 1 exceeds n: for n = 2 and i = 3, -1
    // becomes 1.
    for (int i = 1; i < m; ++i)
        k[z - i] = k[z - i + 1] - steps[static_cast<size_t>(((n - i) % n + n) % n)];
    return k;
}

ks_spline *random_form_spline(std::mt19937 &rng, int dim, int m, int rat, int form, int most_spans)
{
    std::uniform_real_distribution<double> U(0.0, 1.0);
    // Gives 1 to most_spans, which must be positive.
    const int n = 1 + static_cast<int>(rng() % static_cast<unsigned>(most_spans));
    std::vector<double> knots;
    if (form == 2) {
        const double h = 0.5 + U(rng);
        // Yields n + 2m - 1 uniform knots with the domain from 0 to n * h.
        for (int i = -(m - 1); i <= n + m - 1; ++i)
            knots.push_back(h * i);
    } else {
        std::vector<double> inner;
        for (int i = 0; i < n - 1; ++i)
            inner.push_back(U(rng) * 4.0);
        // Sorting comes first so that lowering inner[1] to inner[0] keeps the knots ascending.
        std::sort(inner.begin(), inner.end());
        if (m >= 2 && inner.size() >= 2 && rng() % 3 == 0)
            inner[1] = inner[0];
        for (int i = 0; i < m; ++i)
            knots.push_back(0.0);
        knots.insert(knots.end(), inner.begin(), inner.end());
        for (int i = 0; i < m; ++i)
            knots.push_back(4.0);
    }
    const int count = n + m;
    std::vector<std::vector<double>> P(static_cast<size_t>(count));
    std::vector<double> w(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        for (int e = 0; e < dim; ++e)
            P[i].push_back(U(rng) * 10.0 - 5.0);
        w[i] = rat ? 0.3 + 2.7 * U(rng) : 1.0;
    }
    // The clamped ends pass through the first and last points, so making these equal closes the
    // curve.
    if (form == 1) {
        P[count - 1] = P[0];
        w[count - 1] = w[0];
    }
    // Point n + i repeats point i, wrapping the net by m points. Ascending order matters when n <
    // m: for n = 1 and m = 2, P[1] takes P[0] and then P[2] takes the new P[1].
    if (form == 2)
        for (int i = 0; i < m; ++i) {
            P[count - m + i] = P[i];
            w[count - m + i] = w[i];
        }
    std::vector<double> flat;
    for (int i = 0; i < count; ++i) {
        for (int e = 0; e < dim; ++e)
            flat.push_back(rat == -1 ? P[i][e] * w[i] : P[i][e]);
        if (rat)
            flat.push_back(w[i]);
    }
    return make_spline(dim, m, rat, form, knots, flat);
}
