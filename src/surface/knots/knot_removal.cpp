#include "surface/knots/knot_removal.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "object/model/derived_data.h"
#include "object/model/generic.h"
#include "object/model/node_storage_internal.h"
#include "core/tolerance.h"
#include "object/point/box.h"
#include "object/surface/surface_internal.h"
#include "surface/control_net/surface_grid_internal.h"

namespace {

using Axis = ks_grid_axis;

// The work area of one row: Q_-1 and the recomputed points P'_0 .. P'_m-1,
// at most four doubles each (three coordinates and a weight).
constexpr int kWorkPoints = 64;
constexpr int kWorkDoubles = 4;
constexpr int kMaxDegree = kWorkPoints - 2;
constexpr double kNoCandidate = 9999999.99;

bool finite(const double *x, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(x[i]))
            return false;
    return true;
}

// Power-coefficient surfaces hold no B-spline control points.
bool power_form(const ks_surface *s)
{
    return s->stype == 101 || s->stype == 102 || s->stype == 105;
}

// Degree and point size the work area can hold.
bool fits(const ks_surface *s, const Axis &a)
{
    const int m = s->*a.degree;
    const int dimh = KS_SRF_DIMH(s);
    return m >= 1 && m <= kMaxDegree && s->dim >= 1 && dimh <= kWorkDoubles && !power_form(s);
}

// Every knot value and control point of the grid is finite.
bool finite_net(const ks_surface *s)
{
    const int dimh = KS_SRF_DIMH(s);
    for (ks_snode *r = ks__srf_corner(s); r; r = r->vnext)
        for (ks_snode *n = r; n; n = n->unext) {
            if ((n->u && !std::isfinite(*n->u)) || (n->v && !std::isfinite(*n->v)))
                return false;
            if (n->Pw && !finite(n->Pw, dimh))
                return false;
        }
    return true;
}

bool has_domain(const ks_surface *s)
{
    return s && s->node0 && s->noden && s->node0->u && s->node0->v && s->noden->u &&
           s->noden->v;
}

// The knot removed: the bottom node of column (row) s, the first of the
// cursor's knot run, and the knots t_-m .. t_m around it.
struct Site {
    ks_snode *col = nullptr;
    int m = 0;
    int index = 0; // of col, counted from node0's column (row)
    double t[2 * kMaxDegree + 1]; // t_k at t[k + m]
    double knot(int k) const { return t[k + m]; }
};

bool locate(const ks_surface *s, const Axis &a, Site &site)
{
    if (!has_domain(s) || !s->node || !fits(s, a))
        return false;
    ks_snode *c = ks_grid_line_start(s->node, a);
    double *p = c->*a.knot;
    if (!p)
        return false;
    while (c->*a.prev && (c->*a.prev)->*a.knot == p)
        c = c->*a.prev;
    if (p == s->node0->*a.knot || p == s->noden->*a.knot)
        return false;
    // Its index from node0's column: at least 1, and m control columns must
    // follow it (the last control column is spans + m - 1).
    const int m = s->*a.degree;
    int index = 0;
    ks_snode *b = ks_grid_line_start(s->node0, a);
    while (b && b != c) {
        b = b->*a.next;
        ++index;
    }
    if (!b || index < 1 || index > s->*a.spans - 1)
        return false;
    site.col = c;
    site.m = m;
    site.index = index;
    ks_snode *n = c;
    for (int k = 0; k <= m; ++k, n = n->*a.next) {
        if (!n || !(n->*a.knot) || !std::isfinite(*(n->*a.knot)))
            return false;
        site.t[k + m] = *(n->*a.knot);
    }
    n = c->*a.prev;
    for (int k = -1; k >= -m; --k, n = n->*a.prev) {
        if (!n || !(n->*a.knot) || !std::isfinite(*(n->*a.knot)))
            return false;
        site.t[k + m] = *(n->*a.knot);
    }
    // Non-decreasing, and the run starts strictly after its predecessor, so
    // that no divisor t_0 - t_(i-m) vanishes.
    for (int k = -m; k < m; ++k)
        if (site.t[k + m] > site.t[k + m + 1])
            return false;
    return site.knot(-1) < site.knot(0);
}


// The column (row) of the given index from node0's, in node0's row
// (column); null when the grid ends first.
ks_snode *line(const ks_surface *s, const Axis &a, int index)
{
    ks_snode *n = s->node0;
    for (; n && index > 0; --index)
        n = n->*a.next;
    for (; n && index < 0; ++index)
        n = n->*a.prev;
    return n;
}

// A periodic direction: form 2 and the knot steps beyond each end those
// inside the other end.
bool periodic(const ks_surface *s, const Axis &a)
{
    if (s->*a.form != 2)
        return false;
    const int m = s->*a.degree, n = s->*a.spans;
    const double u0 = *(s->node0->*a.knot), un = *(s->noden->*a.knot);
    for (int k = 1; k < m; ++k) {
        const ks_snode *b = line(s, a, -k), *e = line(s, a, n + k);
        const ks_snode *bi = line(s, a, k), *ei = line(s, a, n - k);
        if (!b || !e || !bi || !ei)
            return false;
        if (!(std::fabs((*(e->*a.knot) - un) - (*(bi->*a.knot) - u0)) <= KS_tol_knot) ||
            !(std::fabs((*(b->*a.knot) - u0) - (*(ei->*a.knot) - un)) <= KS_tol_knot))
            return false;
    }
    return true;
}

// Removal from a periodic direction rebuilds the lines beyond the ends from
// those one period away.  That keeps the knot sharing beyond the ends as it
// was, so it serves only where every knot within 2m lines of either end is
// simple, and needs at least m - 1 spans left.
bool periodic_removable(const ks_surface *s, const Axis &a)
{
    const int m = s->*a.degree, n = s->*a.spans;
    if (n - 1 < m - 1)
        return false;
    for (int k = 1 - m; k < n + m - 1; ++k) {
        if (k > m && k < n - m)
            continue;
        const ks_snode *c = line(s, a, k);
        if (!c || !(c->*a.next) || (c->*a.next)->*a.knot == c->*a.knot)
            return false;
    }
    return true;
}

// After removing the line of index r from a periodic direction: the lines
// whose points the removal recomputed (r .. r + m - 2) are copied one
// period on or back, and the knots beyond the ends are made one period away
// from those inside.
void rewrap(ks_surface *s, const Axis &a, int r)
{
    const int m = s->*a.degree, n = s->*a.spans;
    const size_t bytes = sizeof(double) * static_cast<size_t>(KS_SRF_DIMH(s));
    for (int k = 0; k < m; ++k) {
        const bool low = k >= r && k <= r + m - 2;
        const bool high = k + n >= r && k + n <= r + m - 2;
        if (low == high)
            continue;
        const ks_snode *from = line(s, a, low ? k : k + n);
        ks_snode *to = line(s, a, low ? k + n : k);
        for (; from && to; from = from->*a.up, to = to->*a.up)
            if (from->Pw && to->Pw)
                std::memcpy(to->Pw, from->Pw, bytes);
    }
    const double p = *(s->noden->*a.knot) - *(s->node0->*a.knot);
    for (int k = 1; k < m; ++k) {
        ks_snode *e = line(s, a, n + k), *b = line(s, a, -k);
        *(e->*a.knot) = *(line(s, a, k)->*a.knot) + p;
        *(b->*a.knot) = *(line(s, a, n - k)->*a.knot) - p;
    }
}

enum class Row { ok, bad_input, bad_result };

// Recomputes P'_0 .. P'_(count-1) of the row through node r of column s into
// out (stored form, out[i] for P'_i) and, when dev is given, the L1 distance
// of P'_(m-1) from Q_m.
Row work_row(const ks_surface *s, const Axis &a, const Site &site, ks_snode *r, int count,
             double (*out)[kWorkDoubles], double *dev)
{
    const int m = site.m;
    const int dim = s->dim, dimh = KS_SRF_DIMH(s);
    const bool euclid = dimh > dim && ks_grid_euclidean(s);
    ks_snode *q = r->*a.prev;
    if (!q || !q->Pw || !finite(q->Pw, dimh))
        return Row::bad_input;
    double prev[kWorkDoubles];
    std::memcpy(prev, q->Pw, sizeof(double) * static_cast<size_t>(dimh));
    if (euclid)
        for (int e = 0; e < dim; ++e)
            prev[e] *= prev[dim];
    q = r;
    bool good = true;
    for (int i = 0; i < count; ++i, q = q->*a.next) {
        if (!q || !q->Pw || !finite(q->Pw, dimh))
            return Row::bad_input;
        const double alpha =
            (site.knot(i + 1) - site.knot(i - m)) / (site.knot(0) - site.knot(i - m));
        double Q[kWorkDoubles];
        std::memcpy(Q, q->Pw, sizeof(double) * static_cast<size_t>(dimh));
        if (euclid)
            for (int e = 0; e < dim; ++e)
                Q[e] *= Q[dim];
        for (int e = 0; e < dimh; ++e)
            prev[e] = alpha * Q[e] + (1.0 - alpha) * prev[e];
        double *P = out[i];
        std::memcpy(P, prev, sizeof(double) * static_cast<size_t>(dimh));
        if (euclid) {
            const double w = P[dim];
            if (w == 0.0)
                good = false;
            else
                for (int e = 0; e < dim; ++e)
                    P[e] /= w;
        }
        if (!finite(P, dimh))
            good = false;
    }
    if (dev) {
        ks_snode *qm = ks_grid_steps(r, a.next, m);
        if (!qm || qm == r || !qm->Pw || !finite(qm->Pw, dimh))
            return Row::bad_input;
        double d = 0.0;
        for (int e = 0; e < dimh; ++e)
            d += std::fabs(qm->Pw[e] - out[m - 1][e]);
        *dev = d;
    }
    return good ? Row::ok : Row::bad_result;
}

double measure(const ks_surface *s, const Axis &a, const Site &site, int *err)
{
    double work[kWorkPoints][kWorkDoubles];
    double worst = 0.0;
    for (ks_snode *r = site.col; r; r = r->*a.up) {
        if (!r->Pw)
            continue;
        double d = 0.0;
        const Row res = work_row(s, a, site, r, site.m, work, &d);
        if (res == Row::bad_input) {
            *err = 1;
            return 0.0;
        }
        if (res == Row::bad_result)
            return HUGE_VAL;
        if (!(d <= worst))
            worst = d;
    }
    return worst;
}

int remove(ks_surface *s, const Axis &a, const Site &site, bool wrap)
{
    const int m = site.m;
    const int dimh = KS_SRF_DIMH(s);
    double work[kWorkPoints][kWorkDoubles];
    // Every row first, so that a refused removal changes nothing.  The points
    // the removal overwrites unread are held to the same standard as those
    // a measurement reads.
    for (ks_snode *r = site.col; r; r = r->*a.up) {
        if (!r->Pw)
            continue;
        ks_snode *q = r->*a.prev;
        for (int k = -1; k <= m; ++k, q = q ? q->*a.next : nullptr)
            if (!q || !q->Pw || !finite(q->Pw, dimh))
                return 1;
        if (work_row(s, a, site, r, m - 1, work, nullptr) != Row::ok)
            return 1;
    }
    const size_t bytes = sizeof(double) * static_cast<size_t>(dimh);
    for (ks_snode *r = site.col; r; r = r->*a.up) {
        if (!r->Pw)
            continue;
        work_row(s, a, site, r, m - 1, work, nullptr);
        ks_snode *q = r->*a.next;
        for (int i = 0; i < m - 1; ++i, q = q->*a.next)
            std::memcpy(q->Pw, work[i], bytes);
    }

    double *knot = site.col->*a.knot;
    const bool shared = (site.col->*a.next)->*a.knot == knot;
    ks_snode *n = site.col;
    while (n) {
        ks_snode *up = n->*a.up;
        ks_snode *before = n->*a.prev;
        ks_snode *after = n->*a.next;
        if (before)
            before->*a.next = after;
        if (after)
            after->*a.prev = before;
        if (s->node == n)
            s->node = after;
        n->*a.knot = nullptr;
        ks__srf_free_Pw(&n->Pw, dimh);
        ks__srf_free_node(&n);
        n = up;
    }
    if (!shared)
        ks::free_knot(&knot);
    s->*a.spans -= 1;
    if (wrap)
        rewrap(s, a, site.index);
    ks__srf_box_stale(s);
    ks_sub_str_clr(&s->sub);
    return 0;
}

double rem_kn(ks_surface *s, int along_v, int mode, int measure_only, int *err)
{
    *err = 0;
    if (!s || mode != -1) {
        *err = 1;
        return 0.0;
    }
    const Axis &a = along_v ? ks_grid_v : ks_grid_u;
    Site site;
    if (!locate(s, a, site)) {
        *err = 1;
        return 0.0;
    }
    const bool wrap = periodic(s, a);
    if (wrap && !periodic_removable(s, a)) {
        *err = 1;
        return 0.0;
    }
    if (measure_only)
        return measure(s, a, site, err);
    *err = remove(s, a, site, wrap);
    return 0.0;
}

// The first candidate column (row) of a direction in node0's row (column):
// the first whose knot is not node0's.
ks_snode *first_candidate(const ks_surface *s, const Axis &a)
{
    ks_snode *c = s->node0->*a.next;
    while (c && c->*a.knot == s->node0->*a.knot)
        c = c->*a.next;
    return c;
}

bool is_candidate(const ks_surface *s, const Axis &a, const ks_snode *c)
{
    return c && c->*a.knot && c->*a.knot != s->noden->*a.knot;
}

ks_snode *next_run(ks_snode *c, const Axis &a)
{
    while (c->*a.next && (c->*a.next)->*a.knot == c->*a.knot)
        c = c->*a.next;
    return c->*a.next;
}

bool wants(int which, const Axis &a)
{
    return &a == &ks_grid_u ? (which == 1 || which == 3) : (which == 2 || which == 3);
}

} // namespace

extern "C" {

double ks_srf_rem_kn(ks_surface *srf, int along_v, int mode, int measure_only, int *err)
{
    int local = 0;
    return rem_kn(srf, along_v, mode, measure_only, err ? err : &local);
}

double ks_srf_rem_kn_dist(ks_surface *srf, int which, int *dir)
{
    if (!has_domain(srf))
        return kNoCandidate;
    ks_snode *const was = srf->node;
    double best = kNoCandidate;
    ks_snode *best_node = nullptr;
    int best_dir = 0;
    for (const Axis *a : {&ks_grid_u, &ks_grid_v}) {
        if (!wants(which, *a))
            continue;
        const int along_v = a == &ks_grid_v;
        for (ks_snode *c = first_candidate(srf, *a); is_candidate(srf, *a, c);
             c = next_run(c, *a)) {
            srf->node = c;
            int err = 0;
            const double d = rem_kn(srf, along_v, -1, 1, &err);
            if (err)
                continue;
            if (d < best) {
                best = d;
                best_node = c;
                best_dir = along_v;
            }
        }
    }
    srf->node = best_node ? best_node : was;
    if (best_node && dir)
        *dir = best_dir;
    return best;
}

double ks_srf_rem_kn_red(ks_surface *srf, double tol, int which, int *err)
{
    int local = 0;
    int &e = err ? *err : local;
    e = 0;
    if (!has_domain(srf))
        return 0.0;
    if (!std::isfinite(tol)) {
        e = 1;
        return 0.0;
    }
    // Refuse up front what would stop the walk half-way.
    bool any = false;
    for (const Axis *a : {&ks_grid_u, &ks_grid_v}) {
        if (!wants(which, *a) || !is_candidate(srf, *a, first_candidate(srf, *a)))
            continue;
        any = true;
        if (!fits(srf, *a)) {
            e = 1;
            return 0.0;
        }
    }
    if (any && !finite_net(srf)) {
        e = 1;
        return 0.0;
    }
    double last = 0.0;
    for (const Axis *a : {&ks_grid_u, &ks_grid_v}) {
        if (!wants(which, *a))
            continue;
        const int along_v = a == &ks_grid_v;
        ks_snode *q = first_candidate(srf, *a);
        while (is_candidate(srf, *a, q)) {
            // A periodic direction with too few spans or a multiple knot
            // near its seam keeps the knots it has.
            if (periodic(srf, *a) && !periodic_removable(srf, *a))
                break;
            srf->node = q;
            const double d = rem_kn(srf, along_v, -1, 1, &e);
            if (e)
                return 0.0;
            last = d;
            if (!(d < tol)) {
                q = next_run(q, *a);
                continue;
            }
            ks_snode *next = q->*a->next;
            srf->node = q;
            last = rem_kn(srf, along_v, -1, 0, &e);
            if (e)
                return 0.0;
            q = next;
        }
    }
    srf->node = srf->node0;
    return last;
}

int ks_srf_rem_kn_mult(ks_surface *srf)
{
    if (!has_domain(srf) || !finite_net(srf))
        return -1;
    const ks_mmbox *box = ks_box(reinterpret_cast<ks_ob *>(srf));
    if (!box || !box->min || !box->max)
        return -1;
    double D = 0.0;
    for (int i = 0; i < srf->dim; ++i)
        D += (box->max[i] - box->min[i]) * (box->max[i] - box->min[i]);
    D = std::sqrt(D);
    for (;;) {
        int dir = -1;
        const double d = ks_srf_rem_kn_dist(srf, 3, &dir);
        // No candidate at all: the sentinel must not pass for a cost, however
        // large the box.
        if (dir < 0 || !(d < 1e-4 * D) || !(d > -1.0))
            return 0;
        int err = 0;
        ks_srf_rem_kn(srf, dir, -1, 0, &err);
        if (err)
            return -1;
    }
}

} // extern "C"
