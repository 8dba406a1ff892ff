#include "surface/knots/knot_insertion.h"

#include <cmath>
#include <cstring>

#include "eval/span_location.h"
#include "eval/spline_knots.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/derived_data.h"
#include "object/model/node_storage_internal.h"
#include "object/surface/surface_internal.h"
#include "surface/control_net/surface_grid_internal.h"

namespace {

using Axis = ks_grid_axis;

using ks::point_bytes;

// Length of the run of n's knot pointer counted from n backwards (forwards),
// n included.
int run_back(const ks_snode *n, const Axis &a)
{
    int c = 1;
    while (n->*a.prev && (n->*a.prev)->*a.knot == n->*a.knot) {
        n = n->*a.prev;
        ++c;
    }
    return c;
}

int run_forward(const ks_snode *n, const Axis &a)
{
    int c = 1;
    while (n->*a.next && (n->*a.next)->*a.knot == n->*a.knot) {
        n = n->*a.next;
        ++c;
    }
    return c;
}

bool has_domain(const ks_surface *s)
{
    return s && s->node0 && s->noden && s->node0->u && s->node0->v && s->noden->u &&
           s->noden->v;
}

void drop_bezier_type(ks_surface *s)
{
    if (s->stype == 103 || s->stype == 104)
        s->stype = 0;
}

// An unlinked line (column for u, row for v) shaped like the line starting
// at `like`: one node per node, a control point where `like` has one.  Null
// when memory runs out (nothing is left allocated).
ks_snode *new_line(ks_snode *like, const Axis &a, int dimh)
{
    ks_snode *first = nullptr;
    ks_snode *last = nullptr;
    for (ks_snode *l = like; l; l = l->*a.up) {
        double *Pw = nullptr;
        if (l->Pw) {
            Pw = ks::new_point(dimh, nullptr);
            if (!Pw)
                break;
        }
        ks_snode *n = ks_bld_snode(nullptr, nullptr, nullptr, nullptr, Pw, nullptr, nullptr);
        if (!n) {
            ks::free_point(&Pw, dimh);
            break;
        }
        n->*a.down = last;
        if (last)
            last->*a.up = n;
        else
            first = n;
        last = n;
        if (!(l->*a.up))
            return first;
    }
    ks_row_snd(first, &a == &ks_grid_v ? 1 : 0, dimh);
    return nullptr;
}

// Every control point of line x becomes (1 - alpha) x + alpha y.
void combine_lines(ks_snode *x, ks_snode *y, const Axis &a, double alpha, const ks_surface *s)
{
    const int dim = s->dim, dimh = KS_SRF_DIMH(s);
    const bool euclid = ks_grid_euclidean(s);
    for (x = ks_grid_line_start(x, a), y = ks_grid_line_start(y, a); x && y;
         x = x->*a.up, y = y->*a.up)
        if (x->Pw && y->Pw)
            ks_grid_combine(x->Pw, x->Pw, y->Pw, alpha, dim, dimh, euclid);
}

// Same, but line y becomes (1 - alpha) x + alpha y.
void combine_into_second(ks_snode *x, ks_snode *y, const Axis &a, double alpha,
                         const ks_surface *s)
{
    const int dim = s->dim, dimh = KS_SRF_DIMH(s);
    const bool euclid = ks_grid_euclidean(s);
    for (x = ks_grid_line_start(x, a), y = ks_grid_line_start(y, a); x && y;
         x = x->*a.up, y = y->*a.up)
        if (x->Pw && y->Pw)
            ks_grid_combine(y->Pw, x->Pw, y->Pw, alpha, dim, dimh, euclid);
}

double ratio(double x, double lo, double hi)
{
    return hi != lo ? (x - lo) / (hi - lo) : 0.0;
}

// Links the fresh line in front of the line through `before`; its nodes take
// the knot pointer p and the crossing knots of `before`, its points
// (1 - alpha) (line in front) + alpha (line before).
void link_line(ks_snode *fresh, ks_snode *before, const Axis &a, double *p, double alpha,
               const ks_surface *s)
{
    const int dim = s->dim, dimh = KS_SRF_DIMH(s);
    const bool euclid = ks_grid_euclidean(s);
    ks_snode *n = fresh;
    for (ks_snode *b = ks_grid_line_start(before, a); n && b; n = n->*a.up, b = b->*a.up) {
        ks_snode *in_front = b->*a.prev;
        n->*a.prev = in_front;
        n->*a.next = b;
        if (in_front)
            in_front->*a.next = n;
        b->*a.prev = n;
        n->*a.knot = p;
        n->*a.cross_knot = b->*a.cross_knot;
        if (n->Pw) {
            if (in_front && in_front->Pw && b->Pw)
                ks_grid_combine(n->Pw, in_front->Pw, b->Pw, alpha, dim, dimh, euclid);
            else if (b->Pw)
                std::memcpy(n->Pw, b->Pw, point_bytes(dimh));
        }
    }
}

int line_flag(const Axis &a)
{
    return &a == &ks_grid_v ? 1 : 0;
}

// Lines and knot values set aside before a run of insertions, so that the
// run either finds all the memory it needs or changes nothing.  Unused ones
// are freed by release().  Spare lines are chained through the `next` link of
// their first node, which is free until the line is linked into the grid.
struct Reserve {
    ks_snode *lines = nullptr;
    double **values = nullptr;
    int nvalues = 0;
    int capacity = 0;
};

ks_snode *take_line(Reserve &r, const Axis &a)
{
    ks_snode *line = r.lines;
    if (line) {
        r.lines = line->*a.next;
        line->*a.next = nullptr;
    }
    return line;
}

void put_line(Reserve &r, ks_snode *line, const Axis &a)
{
    line->*a.next = r.lines;
    r.lines = line;
}

void release(Reserve &r, const Axis &a, int dimh)
{
    while (ks_snode *line = take_line(r, a))
        ks_row_snd(line, line_flag(a), dimh);
    for (int i = 0; i < r.nvalues; ++i) {
        void *mem = r.values[i];
        ks_dal_mem(&mem, sizeof(double));
    }
    if (r.values) {
        void *mem = r.values;
        ks_dal_mem(&mem, sizeof(double *) * static_cast<size_t>(r.capacity));
    }
    r = Reserve();
}

// Every in-place edit of the net invalidates what was derived from it:
// property records, procedural evaluators and any other cached data.
void drop_derived(ks_surface *s)
{
    ks_sub_str_clr(&s->sub);
}

// Inserts x up to multiplicity mult: the number of lines inserted, 0 when
// none is needed, -1 when memory ran out (the surface is then unchanged).
// With a reserve the lines and the knot value come from it.
int add_knot(double x, int mult, ks_surface *s, const Axis &a, double tol,
             Reserve *reserve = nullptr)
{
    if (!has_domain(s) || !std::isfinite(x) || !std::isfinite(tol))
        return 0;
    const double lo = *(s->node0->*a.knot);
    const double hi = *(s->noden->*a.knot);
    if (x - lo < tol || hi - x < tol)
        return 0;
    const double cross_lo = *(s->node0->*a.cross_knot);
    if (&a == &ks_grid_u)
        ks_find_snode(x, cross_lo, s);
    else
        ks_find_snode(cross_lo, x, s);
    ks_snode *q = s->node;
    if (!q || !(q->*a.next) || !(q->*a.knot) || !((q->*a.next)->*a.knot))
        return 0;

    // The knot, its present multiplicity i, and the cursor r in front of it.
    double knot;
    int i;
    double *p = nullptr;
    ks_snode *r = q;
    const double g = *(q->*a.knot);
    if (x - g < tol) {
        knot = g;
        i = run_back(q, a);
        p = q->*a.knot;
        r = ks_grid_steps(q, a.prev, i);
        s->node = r;
    } else {
        ks_snode *qn = q->*a.next;
        const double g2 = *(qn->*a.knot);
        if (g2 - x < tol) {
            knot = g2;
            i = run_forward(qn, a);
            p = qn->*a.knot;
        } else {
            knot = x;
            i = 0;
        }
    }
    const int m = s->*a.degree;
    const int k = (mult < m ? mult : m) - i;
    if (k <= 0)
        return 0;
    // Everything the insertion needs is taken first, so that running out of
    // memory leaves the surface as it was.
    const int d = m - i;
    ks_snode *after = ks_grid_steps(r, a.next, i + 1);
    ks_snode *left = ks_grid_steps(r, a.prev, d - 1);
    const int dimh = KS_SRF_DIMH(s);
    Reserve taken;
    bool short_of_memory = false;
    for (int j = 0; j < k && !short_of_memory; ++j) {
        ks_snode *line = reserve ? take_line(*reserve, a)
                                 : new_line(ks_grid_line_start(after, a), a, dimh);
        if (line)
            put_line(taken, line, a);
        else
            short_of_memory = true;
    }
    if (i == 0 && !short_of_memory) {
        if (reserve && reserve->nvalues > 0) {
            p = reserve->values[--reserve->nvalues];
        } else if (!reserve) {
            p = static_cast<double *>(ks_al_mem(sizeof(double)));
        } else {
            p = nullptr;
        }
        if (p)
            *p = x;
        else
            short_of_memory = true;
    }
    if (short_of_memory) {
        if (reserve)
            while (ks_snode *line = take_line(taken, a))
                put_line(*reserve, line, a);
        release(taken, a, dimh);
        return -1;
    }

    // Boehm's insertion, one line at a time.  The knot lines read are lines
    // that existed before; each new line goes in just before the line after
    // the knot's run, behind the ones inserted earlier.
    int done = 0;
    for (int j = 0; j < k; ++j) {
        const int pairs = d - j;
        ks_snode *fresh = take_line(taken, a);
        link_line(fresh, after, a, p,
                  ratio(knot, *(left->*a.knot), *(after->*a.knot)), s);
        ks_snode *L = left->*a.next;
        ks_snode *R = after;
        for (int pair = 2; pair <= pairs && L && R && R->*a.next; ++pair) {
            ks_snode *Rn = R->*a.next;
            combine_lines(R, Rn, a, ratio(knot, *(L->*a.knot), *(Rn->*a.knot)), s);
            L = L->*a.next;
            R = Rn;
        }
        left = left->*a.next;
        ++done;
    }
    s->*a.spans += done;
    drop_bezier_type(s);
    drop_derived(s);
    return done;
}

int add_kn_box(double x, int mult, ks_surface *s, const Axis &a, double tol,
               Reserve *reserve = nullptr)
{
    const int k = add_knot(x, mult, s, a, tol, reserve);
    if (k > 0)
        ks__srf_box_stale(s);
    return k;
}

// Periodic in that direction: form 2 and no node of the m - 1 beyond either
// end shares the end's knot.
bool periodic(const ks_surface *s, const Axis &a)
{
    if (!s || s->*a.form != 2 || !s->node0 || !s->noden)
        return false;
    const int m = s->*a.degree;
    const ks_snode *n = s->node0;
    for (int i = 0; i < m - 1 && n->*a.prev; ++i) {
        n = n->*a.prev;
        if (n->*a.knot == s->node0->*a.knot)
            return false;
    }
    n = s->noden;
    for (int i = 0; i < m - 1 && n->*a.next; ++i) {
        n = n->*a.next;
        if (n->*a.knot == s->noden->*a.knot)
            return false;
    }
    return true;
}

// Copies the control points of count lines starting at line `from` onto the
// lines starting at `to` (both indices from node0), over the whole net.
void copy_lines(ks_surface *s, const Axis &a, int from, int to, int count)
{
    const size_t bytes = point_bytes(KS_SRF_DIMH(s));
    ks_snode *f = ks_grid_line(s, a, from);
    ks_snode *t = ks_grid_line(s, a, to);
    for (int c = 0; c < count && f && t; ++c, f = f->*a.next, t = t->*a.next)
        for (ks_snode *x = f, *y = t; x && y; x = x->*a.up, y = y->*a.up)
            if (x->Pw && y->Pw)
                std::memcpy(y->Pw, x->Pw, bytes);
}

// 1 when one knot was inserted, 0 when none, -1 when memory ran out (the
// surface is then unchanged).
int add_knot_periodic(double x, ks_surface *s, const Axis &a, double tol,
                      Reserve *reserve = nullptr)
{
    if (!has_domain(s) || !std::isfinite(x) || !std::isfinite(tol))
        return 0;
    const int m = s->*a.degree;
    const int n_before = s->*a.spans;
    const double lo = *(s->node0->*a.knot);
    const double hi = *(s->noden->*a.knot);
    if (n_before < m || x - lo < tol || hi - x < tol || !periodic(s, a))
        return 0;
    int n = 1;
    ks_snode *c = s->node0->*a.next;
    for (; c && c->*a.knot; c = c->*a.next, ++n)
        if (x < *(c->*a.knot) + tol)
            break;
    if (!c || !(c->*a.knot) || x > *(c->*a.knot) - tol)
        return 0;
    const int inserted = add_kn_box(x, 1, s, a, tol, reserve);
    if (inserted <= 0)
        return inserted;
    if (n < m || n > n_before - m + 1) {
        if (n >= n_before - m + 2)
            copy_lines(s, a, n_before + 1, 0, m + n - n_before - 1);
        if (n < m)
            copy_lines(s, a, n, n + n_before + 1, m - n);
        const double h = hi - lo;
        ks_snode *before0 = s->node0->*a.prev;
        ks_snode *beforen = s->noden->*a.prev;
        for (int i = 0; i < m - 1 && before0 && beforen; ++i) {
            if (before0->*a.knot && beforen->*a.knot)
                *(before0->*a.knot) = *(beforen->*a.knot) - h;
            before0 = before0->*a.prev;
            beforen = beforen->*a.prev;
        }
        ks_snode *aftern = s->noden->*a.next;
        ks_snode *after0 = s->node0->*a.next;
        for (int i = 0; i < m - 1 && aftern && after0; ++i) {
            if (aftern->*a.knot && after0->*a.knot)
                *(aftern->*a.knot) = *(after0->*a.knot) + h;
            aftern = aftern->*a.next;
            after0 = after0->*a.next;
        }
    }
    drop_bezier_type(s);
    drop_derived(s);
    return 1;
}

int add_kn(double t, int mult, ks_surface *s, const Axis &a, double tol,
           Reserve *reserve = nullptr)
{
    if (!s)
        return 0;
    if (periodic(s, a)) {
        const int m = s->*a.degree;
        const ks_snode *first = ks_grid_line(s, a, m - 1);
        const ks_snode *last = ks_grid_line(s, a, s->*a.spans - m + 1);
        const bool window = first && last && first->*a.knot && last->*a.knot &&
                            *(first->*a.knot) <= *(last->*a.knot);
        if (!window || t < *(first->*a.knot) || t > *(last->*a.knot))
            return add_knot_periodic(t, s, a, tol, reserve);
    }
    return add_kn_box(t, mult, s, a, tol, reserve);
}

// Inserts the interior knots of bs into the u (v) direction of s with their
// multiplicities.  Lines and knot values for the most that could be needed
// are set aside first: either every knot goes in, or (-1) nothing changes.
int insert_spline_knots(ks_surface *s, const ks_spline *bs, const Axis &a)
{
    if (!s || !bs || !bs->node0 || !bs->noden)
        return 0;
    if (!has_domain(s))
        return -1;
    const int m = s->*a.degree;
    long long lines = 0;
    long long values = 0;
    for (const ks_cnode *n = bs->node0->next; n && n != bs->noden; n = n->next) {
        if (!n->t || !std::isfinite(*n->t))
            return -1;
        if (n->prev && n->prev->t == n->t)
            continue;
        const int mult = ks_mlt_kn_bs(n);
        lines += mult < m ? mult : m;
        ++values;
    }
    if (values == 0)
        return 0;
    if (lines > 1000000 || values > 1000000)
        return -1;

    const int dimh = KS_SRF_DIMH(s);
    Reserve reserve;
    reserve.capacity = static_cast<int>(values);
    reserve.values = static_cast<double **>(
        ks_al_mem(sizeof(double *) * static_cast<size_t>(reserve.capacity)));
    bool ok = reserve.values != nullptr;
    for (long long i = 0; ok && i < values; ++i) {
        double *v = static_cast<double *>(ks_al_mem(sizeof(double)));
        if (v)
            reserve.values[reserve.nvalues++] = v;
        else
            ok = false;
    }
    ks_snode *shape = ks_grid_line_start(s->node0, a);
    for (long long i = 0; ok && i < lines; ++i) {
        ks_snode *line = new_line(shape, a, dimh);
        if (line)
            put_line(reserve, line, a);
        else
            ok = false;
    }
    if (!ok) {
        release(reserve, a, dimh);
        return -1;
    }
    int result = 0;
    for (const ks_cnode *n = bs->node0->next; n && n != bs->noden; n = n->next) {
        if (n->prev && n->prev->t == n->t)
            continue;
        // The reserve holds enough for every knot; a shortfall would be a
        // fault in the count above, and it still leaves a valid surface.
        if (add_kn(*n->t, ks_mlt_kn_bs(n), s, a, KS_tol_knot, &reserve) < 0)
            result = -1;
    }
    release(reserve, a, dimh);
    return result;
}

// Gives every line from `from` on, walking `link`, that does not hold `keep`
// that pointer in all its nodes; each value it held is freed once.
void take_end_knot(ks_snode *from, ks_snode *ks_snode::*link, const Axis &a, double *keep)
{
    double *freed = nullptr;
    for (ks_snode *line = from; line; line = line->*link) {
        double *old = line->*a.knot;
        if (old == keep)
            continue;
        if (old && old != freed) {
            void *mem = old;
            ks_dal_mem(&mem, sizeof(double));
            freed = old;
        }
        for (ks_snode *n = ks_grid_line_start(line, a); n; n = n->*a.up)
            n->*a.knot = keep;
    }
}

void clamp_ends(double start, double end, ks_surface *s, const Axis &a)
{
    if (!has_domain(s) || !std::isfinite(start) || !std::isfinite(end))
        return;
    const int m = s->*a.degree;
    const int n = s->*a.spans;
    const double lo = *(s->node0->*a.knot);
    const double hi = *(s->noden->*a.knot);
    // A cut inside the first (last) span is a clamp; one beyond the first
    // (before the last) interior knot would need knots removed and would
    // extrapolate the net, so it is refused, as is an empty domain.
    const ks_snode *first_inner = ks_grid_line(s, a, 1);
    const ks_snode *last_inner = ks_grid_line(s, a, n - 1);
    if (n < 1 || !first_inner || !last_inner || !(first_inner->*a.knot) ||
        !(last_inner->*a.knot))
        return;
    if (start > *(first_inner->*a.knot) || end < *(last_inner->*a.knot))
        return;
    if ((start <= lo ? lo : start) >= (end >= hi ? hi : end))
        return;

    // Start.
    double g = start;
    int c = 0;
    if (start <= lo) {
        g = lo;
        c = run_back(s->node0, a);
    }
    int e = m - c;
    for (int rho = 0; rho < e; ++rho) {
        for (int k = 0; k < e - rho; ++k) {
            ks_snode *tl = ks_grid_line(s, a, 1 - m + rho + k);
            ks_snode *tr = ks_grid_line(s, a, 1 + k);
            ks_snode *x = ks_grid_line(s, a, k);
            ks_snode *y = ks_grid_line(s, a, k + 1);
            if (!tl || !tr || !x || !y || !(tl->*a.knot) || !(tr->*a.knot))
                continue;
            combine_lines(x, y, a, ratio(g, *(tl->*a.knot), *(tr->*a.knot)), s);
        }
    }
    *(s->node0->*a.knot) = g;
    take_end_knot(s->node0->*a.prev, a.prev, a, s->node0->*a.knot);

    // End.
    g = end;
    c = 0;
    if (end >= hi) {
        g = hi;
        c = run_forward(s->noden, a);
    }
    e = m - c;
    for (int rho = 0; rho < e; ++rho) {
        for (int k = 0; k < e - rho; ++k) {
            ks_snode *tl = ks_grid_line(s, a, n - 1 - k);
            ks_snode *tr = ks_grid_line(s, a, n + m - 1 - rho - k);
            ks_snode *x = ks_grid_line(s, a, n + m - 2 - k);
            ks_snode *y = ks_grid_line(s, a, n + m - 1 - k);
            if (!tl || !tr || !x || !y || !(tl->*a.knot) || !(tr->*a.knot))
                continue;
            combine_into_second(x, y, a, ratio(g, *(tl->*a.knot), *(tr->*a.knot)), s);
        }
    }
    *(s->noden->*a.knot) = g;
    take_end_knot(s->noden->*a.next, a.next, a, s->noden->*a.knot);
    ks__srf_box_stale(s);
    drop_derived(s);
}

int count_of(int inserted)
{
    return inserted > 0 ? inserted : 0;
}

} // namespace

extern "C" {

// The counts these answer cannot be negative: a run out of memory inserts
// nothing and leaves the surface unchanged, so it answers 0.
int ks_srf_add_uknot(double u, int mult, ks_surface *srf, double tol)
{
    return count_of(add_knot(u, mult, srf, ks_grid_u, tol));
}

int ks_srf_add_vknot(double v, int mult, ks_surface *srf, double tol)
{
    return count_of(add_knot(v, mult, srf, ks_grid_v, tol));
}

int ks_srf_add_knu(double u, int mult, ks_surface *srf, double tol)
{
    return count_of(add_kn_box(u, mult, srf, ks_grid_u, tol));
}

int ks_srf_add_knv(double v, int mult, ks_surface *srf, double tol)
{
    return count_of(add_kn_box(v, mult, srf, ks_grid_v, tol));
}

int ks_srf_add_knu_per(double u, ks_surface *srf, double tol)
{
    return count_of(add_knot_periodic(u, srf, ks_grid_u, tol));
}

int ks_srf_add_knv_per(double v, ks_surface *srf, double tol)
{
    return count_of(add_knot_periodic(v, srf, ks_grid_v, tol));
}

int ks_srf_add_kn(double t, int mult, ks_surface *srf, int along_v, double tol)
{
    return count_of(add_kn(t, mult, srf, along_v ? ks_grid_v : ks_grid_u, tol));
}

int ks_srf_crv_knots(ks_surface *srf, ks_spline *bs, int along_v)
{
    return insert_spline_knots(srf, bs, along_v ? ks_grid_v : ks_grid_u);
}

void ks_srf_knmeu(double start, double end, ks_surface *srf)
{
    clamp_ends(start, end, srf, ks_grid_u);
}

void ks_srf_knmev(double start, double end, ks_surface *srf)
{
    clamp_ends(start, end, srf, ks_grid_v);
}

} // extern "C"
