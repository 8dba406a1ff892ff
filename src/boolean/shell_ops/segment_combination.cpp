// Chains of new trimming edges joined at the vertices of their face: each
// chain end is attached to the old edge it continues on, or joined to
// another chain through the vertex, so that the face trimming finds every
// chain running from an old edge to an old edge or closed.
//
// All directions are taken in the face's parameter plane, where every loop
// keeps its region on the left; the old edge "arriving" at a vertex is the
// one whose pedge ends there in loop order, the "leaving" one starts there.
#include "boolean/shell_ops/segment_combination.h"

#include <cmath>
#include <cstdint>

#include "topology/classification/sector_test.h"
#include "topology/records/topology_queries.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/curve/curve_record.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_predicates.h"
#include "object/surface/surface_record.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/tedge_queries.h"

namespace {

constexpr int kComb = 7732;
constexpr int kPole = 7733;
constexpr int kOrdinary = 7734;
constexpr int kSeam = 7735;
constexpr int kSort = 7737;
constexpr int kPair = 7738;
constexpr int kSortStep = 7740;
constexpr int kRotate = 7741;
constexpr int kCount = 7745;
constexpr int kPoleGroup = 7790;

void report(int routine, int location)
{
    int code = 0;
    ks_error(routine, location, KS_ERR_KIND_FAIL, 2, &code);
}

// One chain end at a vertex: which 0 the chain's start, 1 its end.
struct End {
    int which;
    ks_tesegl *chain;
};

template <class T> T *take(int64_t n)
{
    if (n <= 0 || n > INT32_MAX)
        return nullptr;
    const int64_t bytes = n * static_cast<int64_t>(sizeof(T));
    return static_cast<T *>(ks_al_mem(static_cast<size_t>(bytes)));
}

template <class T> void give(T *&p, int64_t n)
{
    if (!p)
        return;
    void *q = p;
    ks_dal_mem(&q, static_cast<size_t>(n * static_cast<int64_t>(sizeof(T))));
    p = nullptr;
}

// The vertex ids already resolved on the current face, kept sorted.
struct Handled {
    int *ids = nullptr;
    int64_t n = 0, cap = 0;

    bool has(int v) const
    {
        int64_t lo = 0, hi = n;
        while (lo < hi) {
            const int64_t m = (lo + hi) / 2;
            if (ids[m] == v)
                return true;
            if (ids[m] < v)
                lo = m + 1;
            else
                hi = m;
        }
        return false;
    }

    bool add(int v)
    {
        if (has(v))
            return true;
        if (n == cap) {
            const int64_t nc = cap ? 2 * cap : 16;
            int *grown = take<int>(nc);
            if (!grown)
                return false;
            for (int64_t i = 0; i < n; ++i)
                grown[i] = ids[i];
            give(ids, cap);
            ids = grown;
            cap = nc;
        }
        int64_t i = n;
        while (i > 0 && ids[i - 1] > v) {
            ids[i] = ids[i - 1];
            --i;
        }
        ids[i] = v;
        ++n;
        return true;
    }

    void clear()
    {
        give(ids, cap);
        n = cap = 0;
    }
};

KS_TEDL *rec_of(const End &e) { return e.which == 0 ? e.chain->tedl0 : e.chain->tedl1; }

int vid_of(const End &e)
{
    KS_TEDL *r = rec_of(e);
    return e.which == 0 ? r->V_id0 : r->V_id1;
}

bool pdomain(ks_curve *c, double *a, double *b)
{
    double d[2] = {0.0, 0.0};
    if (!c || ks_domain(reinterpret_cast<ks_ob *>(c), d) != 0 || !std::isfinite(d[0]) || !std::isfinite(d[1]))
        return false;
    *a = d[0];
    *b = d[1];
    return true;
}

// The pedge of the new edge at a chain end and its parameter at the vertex.
bool end_curve(const End &e, ks_curve **c, double *t)
{
    KS_TEDL *r = rec_of(e);
    if (!r || !r->te || !r->te->pedge)
        return false;
    double a = 0.0, b = 0.0;
    if (!pdomain(r->te->pedge, &a, &b))
        return false;
    *c = r->te->pedge;
    *t = e.which == 0 ? a : b;
    return true;
}

// The parameter point of a chain end.
bool end_uv(const End &e, double uv[2])
{
    ks_curve *c = nullptr;
    double t = 0.0;
    if (!end_curve(e, &c, &t))
        return false;
    return ks_eval1_0(t, reinterpret_cast<ks_ob *>(c), uv) >= 0 && std::isfinite(uv[0]) && std::isfinite(uv[1]);
}

// The old edges arriving at and leaving the vertex that lies at parameter t
// of the old edge a, in the face's loop order (flip f).  With true_nb the
// neighbours skip edges without 3-D curve.
void arr_leave(ks_tedge *a, double t, int f, bool true_nb, ks_tedge **arr, ks_tedge **lea)
{
    *arr = *lea = nullptr;
    if (!a)
        return;
    auto nx = [&](ks_tedge *x) { return true_nb ? (f ? ks_te_prev_true(x) : ks_te_next_true(x)) : x->next; };
    auto pv = [&](ks_tedge *x) { return true_nb ? (f ? ks_te_next_true(x) : ks_te_prev_true(x)) : x->prev; };
    const int e = ks_at_true_end(t, a);
    if ((e == 1) == (f == 0)) {
        *arr = a;
        *lea = nx(a);
    } else {
        *arr = pv(a);
        *lea = a;
    }
}

bool is_pole_edge(const ks_tedge *te) { return te && !ks_edge_of_te(te) && te->pedge; }

// The state of the work on one face.
struct Face {
    ks_ftes *entry;
    ks_face *face;
    int flip;
    int *open_ends;
    bool open_ok;
};

// The parameter point of te's pedge at its end in loop order.
bool pedge_end(ks_tedge *te, double uv[2])
{
    double a = 0.0, b = 0.0;
    if (!te || !pdomain(te->pedge, &a, &b))
        return false;
    double Q[3] = {0.0, 0.0, 0.0};
    if (ks_evalb1_0(b, reinterpret_cast<ks_ob *>(te->pedge), Q) < 0)
        return false;
    uv[0] = Q[0];
    uv[1] = Q[1];
    return std::isfinite(uv[0]) && std::isfinite(uv[1]);
}

// On a surface closed across a seam a vertex on the seam lies at two
// places of the parameter plane, where different old edges meet (the
// seam's two edges, the pieces of a boundary curve through it), and the
// old edge a chain end was recorded on, with its parameter there, may
// stand at the other place: a chain along the seam itself (a plane
// touching a cylinder along its seam ruling) ends at such a vertex.  Where
// the arriving edge does not end at the chain end's parameter point, the
// edge of its loop that does, and the one after it, take the places of
// arr and lea; otherwise they stay.
void seam_side(Face &fc, const End &e, bool true_nb, ks_tedge **arr, ks_tedge **lea)
{
    ks_surface *srf = ks_srf_of_face(fc.face);
    if (!*arr || !srf)
        return;
    const bool cu = srf->formu > 0 || ks_q_srf_clsd_u(srf) == 1;
    const bool cv = srf->formv > 0 || ks_q_srf_clsd_v(srf) == 1;
    double uv[2], P[2];
    if ((!cu && !cv) || !end_uv(e, uv) || !pedge_end(*arr, P))
        return;
    const double tk = KS_tol_knot;
    auto at = [&](const double *Q) { return std::fabs(Q[0] - uv[0]) + std::fabs(Q[1] - uv[1]) <= tk; };
    if (at(P))
        return;
    int64_t guard = 0;
    for (ks_tedge *x = (*arr)->next; x && x != *arr && ++guard < INT32_MAX; x = x->next)
        if (pedge_end(x, P) && at(P)) {
            *arr = x;
            *lea = true_nb ? (fc.flip ? ks_te_prev_true(x) : ks_te_next_true(x)) : x->next;
            return;
        }
}

// Moves the p-curve c (dimension 2) by du, dv: every control point,
// weighted or not.
void shift_pcurve(ks_curve *c, double du, double dv)
{
    ks_spline *bs0 = c->bs0, *bs = bs0;
    if (!bs)
        return;
    do {
        for (ks_cnode *nd = bs->node0; nd; nd = nd->next) {
            if (!nd->Pw)
                continue;
            const double w = bs->rat == -1 ? nd->Pw[bs->dim] : 1.0;
            nd->Pw[0] += du * w;
            nd->Pw[1] += dv * w;
            if (nd == bs->noden)
                break;
        }
        ks_boxdel(reinterpret_cast<ks_ob *>(bs));
        bs = bs->next;
    } while (bs && bs != bs0);
    ks_boxdel(reinterpret_cast<ks_ob *>(c));
}

// Whether every control point of the p-curve c has coordinate k at x
// (within tk).
bool pcurve_on(ks_curve *c, int k, double x, double tk)
{
    ks_spline *bs0 = c->bs0, *bs = bs0;
    if (!bs || bs->dim != 2)
        return false;
    do {
        for (ks_cnode *nd = bs->node0; nd; nd = nd->next) {
            if (!nd->Pw)
                continue;
            const double w = bs->rat == -1 ? nd->Pw[2] : 1.0;
            if (!(std::fabs(nd->Pw[k] / w - x) <= tk))
                return false;
            if (nd == bs->noden)
                break;
        }
        bs = bs->next;
    } while (bs && bs != bs0);
    return true;
}

// A new edge that runs along a seam of its face (a cylinder touched by a
// plane along its seam ruling, or a run along a seam edge) lies on either
// copy of the seam in the parameter plane, and a fit may take the wrong
// one.  Its face's region lies on its left, so the copy is the one from
// which the left points into the domain: running to increasing v at
// u = umax, to decreasing v at umin, to increasing u at vmin, to
// decreasing u at vmax.  A p-curve on the other copy is moved across.
void seam_copies(Face &fc)
{
    ks_surface *srf = ks_srf_of_face(fc.face);
    if (!srf)
        return;
    const bool cu = srf->formu > 0 || ks_q_srf_clsd_u(srf) == 1;
    const bool cv = srf->formv > 0 || ks_q_srf_clsd_v(srf) == 1;
    double dom[4] = {0.0, 0.0, 0.0, 0.0};
    if ((!cu && !cv) || ks_domain(reinterpret_cast<ks_ob *>(srf), dom) != 0)
        return;
    const double tk = KS_tol_knot;
    for (ks_tesegl *c = fc.entry->tesegl; c; c = c->next)
        for (KS_TEDL *d = c->tedl0; d; d = d == c->tedl1 ? nullptr : d->next) {
            ks_curve *pc = d->te ? d->te->pedge : nullptr;
            double a = 0.0, b = 0.0, P0[3] = {0.0, 0.0, 0.0}, P1[3] = {0.0, 0.0, 0.0};
            if (!pc || !pdomain(pc, &a, &b) || ks_eval1_0(a, reinterpret_cast<ks_ob *>(pc), P0) < 0 ||
                ks_evalb1_0(b, reinterpret_cast<ks_ob *>(pc), P1) < 0)
                continue;
            const double du = P1[0] - P0[0], dv = P1[1] - P0[1];
            for (int k = 0; k < 2; ++k) {
                if (!(k == 0 ? cu : cv))
                    continue;
                const double lo = dom[k], hi = dom[k + 2], run = k == 0 ? dv : -du;
                if (!(std::fabs(run) > tk))
                    continue;
                // Where the left points into the domain.
                const double want = run > 0.0 ? hi : lo, other = run > 0.0 ? lo : hi;
                if (!pcurve_on(pc, k, other, tk) || pcurve_on(pc, k, want, tk))
                    continue;
                shift_pcurve(pc, k == 0 ? want - other : 0.0, k == 1 ? want - other : 0.0);
            }
        }
}

// Joins the chain ending at the vertex (x) to the chain starting there (y):
// x's last edge is linked to y's first, the end references at the joint are
// cleared.  The same chain closes into a ring.  Otherwise the merged run is
// kept in one record (keep, when it is one of the two, else x) and the other
// is unlinked from the face's list and freed; *gone names it (else null).
void join(Face &fc, ks_tesegl *x, ks_tesegl *y, ks_tesegl *keep, ks_tesegl **gone)
{
    *gone = nullptr;
    KS_TEDL *last = x->tedl1, *first = y->tedl0;
    last->next = first;
    first->prev = last;
    if (last->te && first->te) {
        last->te->next = first->te;
        first->te->prev = last->te;
    }
    last->ote1 = nullptr;
    first->ote0 = nullptr;
    if (x == y)
        return;
    ks_tesegl *k = keep == y ? y : x;
    ks_tesegl *g = k == x ? y : x;
    k->tedl0 = x->tedl0;
    k->tedl1 = y->tedl1;
    if (fc.entry->tesegl == g)
        fc.entry->tesegl = g->next;
    if (g->prev)
        g->prev->next = g->next;
    if (g->next)
        g->next->prev = g->prev;
    void *p = g;
    ks_dal_mem(&p, sizeof(ks_tesegl));
    *gone = g;
}

// The ends at vertex v of chain c and the chains after it, in list order,
// the start before the end of each chain.  n counts them; with out given,
// they are stored too (at most cap).  The old edge reference of the first
// start at v (else of the first end) goes into *a, *t.
bool ends_at(ks_tesegl *c, int v, int64_t *n, End *out, int64_t cap, ks_tedge **a, double *t)
{
    *n = 0;
    ks_tedge *as = nullptr, *ae = nullptr;
    double ts = 0.0, te = 0.0;
    for (ks_tesegl *s = c; s; s = s->next) {
        if (!s->tedl0 || !s->tedl1)
            return false;
        for (int w = 0; w < 2; ++w) {
            End e{w, s};
            if (vid_of(e) != v)
                continue;
            KS_TEDL *r = rec_of(e);
            if (w == 0 && !as && r->ote0) {
                as = r->ote0;
                ts = r->t0;
            }
            if (w == 1 && !ae && r->ote1) {
                ae = r->ote1;
                te = r->t1;
            }
            if (out && *n < cap)
                out[*n] = e;
            ++*n;
        }
    }
    *a = as ? as : ae;
    *t = as ? ts : te;
    return true;
}

// Sector test of ray x against the wedge of s (arriving) and u (leaving).
int sector(const End &x, const End &s, const End &u, int *on0, int *on1, int *err)
{
    ks_curve *cx = nullptr, *cs = nullptr, *cu = nullptr;
    double tx = 0.0, ts = 0.0, tu = 0.0;
    if (!end_curve(x, &cx, &tx) || !end_curve(s, &cs, &ts) || !end_curve(u, &cu, &tu)) {
        *err = 1;
        return -1;
    }
    return ks_eA_betw_eB0_eB1(x.which == 1, nullptr, 0, tx, reinterpret_cast<ks_ob *>(cx), s.which == 0, ts,
                              reinterpret_cast<ks_ob *>(cs), u.which == 1, tu, reinterpret_cast<ks_ob *>(cu),
                              on0, on1, err);
}

void insert_at(End *r, int64_t m, int64_t pos, const End &x)
{
    for (int64_t i = m; i > pos; --i)
        r[i] = r[i - 1];
    r[pos] = x;
}

// Sorts the n ends of r into angular order about the vertex (each next one
// clockwise from the one before); false after a failed sector test.
bool sort_ends(End *r, int64_t n)
{
    for (int64_t m = 2; m < n; ++m) {
        const End x = r[m];
        bool placed = false;
        for (int64_t k = 0; k < m && !placed; ++k) {
            const int64_t k1 = (k + 1) % m;
            int on0 = 0, on1 = 0, err = 0;
            const int in = sector(x, r[k], r[k1], &on0, &on1, &err);
            if (in < 0) {
                report(kSortStep, 1);
                return false;
            }
            if (in == 0)
                continue;
            if (on0 && on1) {
                if (r[k].which == 1 && k1 != 0) {
                    const End s = r[k];
                    r[k] = r[k1];
                    r[k1] = s;
                }
                continue;
            }
            int64_t pos;
            if (on0)
                pos = x.which == 1 ? k + 1 : k;
            else if (on1)
                pos = x.which == 1 ? k1 + 1 : k1;
            else
                pos = k + 1;
            if (pos == 0)
                pos = m; // before the first of a ring is after its last
            insert_at(r, m, pos, x);
            placed = true;
        }
        // Left where it stands (the end of the sorted part) when no wedge
        // took it.
    }
    return true;
}

void rotate_to(End *r, int64_t n, int64_t first)
{
    for (int64_t s = 0; s < first; ++s) {
        const End t = r[0];
        for (int64_t i = 0; i + 1 < n; ++i)
            r[i] = r[i + 1];
        r[n - 1] = t;
    }
}

// Rotates the sorted ring so that it begins with the first end after the
// arriving old edge (or as an edge-on-face flag says); without an arriving
// edge, so that it begins with a chain end.  Answers 0, or the failure
// location.
int rotate_ends(End *r, int64_t n, ks_tedge *arr)
{
    if (n < 2)
        return 0;
    for (int64_t i = 0; i < n; ++i) {
        KS_TEDL *d = rec_of(r[i]);
        if (r[i].which == 0 && d->eonf0) {
            rotate_to(r, n, (i + 1) % n);
            return 0;
        }
        if (r[i].which == 1 && d->eonf1) {
            rotate_to(r, n, i);
            return 0;
        }
    }
    if (!arr) {
        for (int64_t i = 0; i < n; ++i)
            if (r[i].which == 1) {
                rotate_to(r, n, i);
                return 0;
            }
        return 3;
    }
    double a = 0.0, b = 0.0;
    if (!pdomain(arr->pedge, &a, &b))
        return 1;
    for (int64_t k = 0; k < n; ++k) {
        const int64_t k1 = (k + 1) % n;
        ks_curve *cs = nullptr, *cu = nullptr;
        double ts = 0.0, tu = 0.0;
        if (!end_curve(r[k], &cs, &ts) || !end_curve(r[k1], &cu, &tu))
            return 1;
        int on0 = 0, on1 = 0, err = 0;
        const int in = ks_eA_betw_eB0_eB1(1, nullptr, 0, b, reinterpret_cast<ks_ob *>(arr->pedge), r[k].which == 0, ts,
                                          reinterpret_cast<ks_ob *>(cs), r[k1].which == 1, tu,
                                          reinterpret_cast<ks_ob *>(cu), &on0, &on1, &err);
        if (in < 0)
            return 1;
        if (in == 0)
            continue;
        if (on0 && on1)
            return 2;
        rotate_to(r, n, on1 ? (k1 + 1) % n : k1);
        return 0;
    }
    return 3;
}

// Attaches a chain start to the arriving old edge or a chain end to the
// leaving one; an end that finds none is counted when open ends are
// permitted, else it fails.
bool attach(Face &fc, const End &e, ks_tedge *arr, ks_tedge *lea)
{
    KS_TEDL *d = rec_of(e);
    ks_tedge *o = e.which == 0 ? arr : lea;
    if (!o) {
        if (!fc.open_ok)
            return false;
        ++*fc.open_ends;
        return true;
    }
    if (e.which == 0)
        d->ote0 = o;
    else
        d->ote1 = o;
    return true;
}

// Pairs the rotated ring: a first start takes the arriving edge, a last end
// the leaving edge, and the ends between join their chains pairwise.  cur is
// the chain being visited, which stays.  Answers 0, 1 (a pair is not an end
// before a start) or 2 (an end without old edge).
int pair_ends(Face &fc, End *r, int64_t n, ks_tedge *arr, ks_tedge *lea, ks_tesegl *cur, End *all, int64_t nall)
{
    int64_t lo = 0, hi = n;
    if (n > 0 && r[0].which == 0) {
        if (!attach(fc, r[0], arr, lea))
            return 2;
        lo = 1;
    }
    if (hi > lo && r[hi - 1].which == 1) {
        if (!attach(fc, r[hi - 1], arr, lea))
            return 2;
        --hi;
    }
    if ((hi - lo) % 2 != 0)
        return 1;
    for (int64_t i = lo; i + 1 < hi; i += 2)
        if (r[i].which != 1 || r[i + 1].which != 0)
            return 1;
    for (int64_t i = lo; i + 1 < hi; i += 2) {
        ks_tesegl *gone = nullptr;
        ks_tesegl *x = r[i].chain, *y = r[i + 1].chain;
        join(fc, x, y, cur, &gone);
        if (!gone)
            continue;
        ks_tesegl *kept = gone == x ? y : x;
        for (int64_t j = i + 2; j < n; ++j)
            if (r[j].chain == gone)
                r[j].chain = kept;
        for (int64_t j = 0; j < nall; ++j)
            if (all[j].chain == gone)
                all[j].chain = kept;
    }
    return 0;
}

// How a chain end leaves the vertex beside the face's corner there,
// between the arriving and the leaving old edge: along (within a slight
// angle of) the arriving edge run back, or of the leaving edge, or neither;
// and whether it points out of the corner.  A new edge runs inside its
// face, so its tangent points out of the corner only where the curve
// touches the old edge: tangent to it within the tolerance, with its end a
// little past the point of contact, the tangent crosses the edge's
// direction by a tiny angle.
struct Lean {
    int along = 0;    // 1 the arriving edge, 2 the leaving one, 0 neither
    bool out = false; // pointing out of the corner (only when along)
};

Lean lean_of(const End &x, ks_tedge *arr, ks_tedge *lea)
{
    Lean l;
    ks_curve *cx = nullptr;
    double tx = 0.0, a0 = 0.0, b0 = 0.0, a1 = 0.0, b1 = 0.0;
    if (!arr || !lea || !end_curve(x, &cx, &tx) || !pdomain(arr->pedge, &a0, &b0) || !pdomain(lea->pedge, &a1, &b1))
        return l;
    ks_ob *A = reinterpret_cast<ks_ob *>(cx), *B0 = reinterpret_cast<ks_ob *>(arr->pedge),
          *B1 = reinterpret_cast<ks_ob *>(lea->pedge);
    // The unit directions leaving the vertex: the end's, back along the
    // arriving edge, on along the leaving one.
    double Tx[3] = {0, 0, 0}, Ta[3] = {0, 0, 0}, Tl[3] = {0, 0, 0};
    if (ks_eval1_0tk(tx, A, x.which == 1 ? -1 : 1, nullptr, Tx, nullptr) < 0 ||
        ks_eval1_0tk(b0, B0, -1, nullptr, Ta, nullptr) < 0 || ks_eval1_0tk(a1, B1, 1, nullptr, Tl, nullptr) < 0)
        return l;
    const double sx = x.which == 1 ? -1.0 : 1.0;
    const double ca = -sx * (Tx[0] * Ta[0] + Tx[1] * Ta[1]), cl = sx * (Tx[0] * Tl[0] + Tx[1] * Tl[1]);
    // cos of the slight angle: sin(0.5 degree) off parallel.
    const double slight = std::sqrt(1.0 - KS_tol_ortho2);
    if (!(std::fmax(ca, cl) >= slight))
        return l;
    l.along = ca >= cl ? 1 : 2;
    int on0 = 0, on1 = 0, err = 0;
    // An end running on the old edge itself (a run along the face's own
    // edge, a line of tangency on a cylinder's seam) is no more inside the
    // corner than one pointing out of it: it lies on the corner's side.
    l.out = ks_eA_betw_eB0_eB1(x.which == 1, nullptr, 0, tx, A, 0, b0, B0, 0, a1, B1, &on0, &on1, &err) == 0 ||
            on0 || on1;
    return l;
}

// Sorts and rotates the n ends of r into the ring that begins after the
// arriving old edge.  Ends along an old edge are not sorted by tangents
// that may cross the edge's direction by a hair:
// - one end and one start, each along its own old edge, are a curve that
//   touches the old edges at the vertex: the ring pairs them, so that the
//   curve runs on through the vertex and the touch does not break the
//   loops (the old edges go on through it as they did);
// - any other end pointing out of the corner goes first when it lies along
//   the arriving edge, last when along the leaving one.
// Answers 0, or 1 (sorting failed or memory refused, reported).
int order_ends(End *r, int64_t n, ks_tedge *arr, ks_tedge *lea)
{
    int64_t nin = n, nfront = 0;
    if (arr && lea) {
        int *side = take<int>(n);
        if (!side) {
            report(kSort, 3);
            return 1;
        }
        nin = nfront = 0;
        int along[3] = {0, 0, 0};
        for (int64_t i = 0; i < n; ++i) {
            const Lean l = lean_of(r[i], arr, lea);
            ++along[l.along];
            side[i] = l.out ? l.along : 0;
            nin += side[i] == 0;
            nfront += side[i] == 1;
        }
        if (n == 2 && along[1] == 1 && along[2] == 1 && r[0].which != r[1].which) {
            give(side, n);
            if (r[0].which == 0)
                rotate_to(r, n, 1);
            return 0;
        }
        // Stable partition: inside ends, then those out beside arr, then
        // those out beside lea.
        int64_t k = 0;
        for (int want = 0; want < 3; ++want)
            for (int64_t i = k; i < n; ++i)
                if (side[i] == want) {
                    const End e = r[i];
                    for (int64_t j = i; j > k; --j) {
                        r[j] = r[j - 1];
                        side[j] = side[j - 1];
                    }
                    r[k] = e;
                    side[k++] = want;
                }
        give(side, n);
    }
    if (nin > 1) {
        if (!sort_ends(r, nin)) {
            report(kSort, 1);
            return 1;
        }
        const int rl = rotate_ends(r, nin, arr);
        if (rl) {
            report(kRotate, rl);
            report(kSort, 2);
            return 1;
        }
    }
    if (nfront > 0)
        rotate_to(r, nin + nfront, nin);
    return 0;
}

// Sorts, rotates and pairs a group of ends; answers 0, or 1 sorting failed,
// 2 pairing failed (each reported).
int resolve_group(Face &fc, End *r, int64_t n, ks_tedge *arr, ks_tedge *lea, ks_tesegl *cur, End *all = nullptr,
                  int64_t nall = 0)
{
    if (n > 1 && order_ends(r, n, arr, lea))
        return 1;
    const int pl = pair_ends(fc, r, n, arr, lea, cur, all, nall);
    if (pl == 1) {
        report(kPair, 1);
        return 2;
    }
    if (pl == 2)
        return 3;
    return 0;
}

// The seam code of the vertex at the pedge end of the arriving edge: 1 on a
// u seam, 2 on a v seam, 3 both, 0 none.
int seam_code(ks_surface *srf, ks_tedge *arr, double dom[4])
{
    if (!srf || !arr || !arr->pedge)
        return 0;
    const bool cu = srf->formu > 0 || ks_q_srf_clsd_u(srf) == 1;
    const bool cv = srf->formv > 0 || ks_q_srf_clsd_v(srf) == 1;
    if (!cu && !cv)
        return 0;
    if (ks_domain(reinterpret_cast<ks_ob *>(srf), dom) != 0)
        return 0;
    double a = 0.0, b = 0.0, uv[2] = {0.0, 0.0};
    if (!pdomain(arr->pedge, &a, &b) || ks_eval1_0(b, reinterpret_cast<ks_ob *>(arr->pedge), uv) < 0)
        return 0;
    const double tk = KS_tol_knot;
    int code = 0;
    if (cu && (std::fabs(uv[0] - dom[0]) <= tk || std::fabs(uv[0] - dom[2]) <= tk))
        code |= 1;
    if (cv && (std::fabs(uv[1] - dom[1]) <= tk || std::fabs(uv[1] - dom[3]) <= tk))
        code |= 2;
    return code;
}

// The arriving and leaving old edges of a group: from its first start's
// old edge, else its first end's.
void group_edges(Face &fc, End *r, int64_t n, bool true_nb, ks_tedge **arr, ks_tedge **lea)
{
    *arr = *lea = nullptr;
    for (int w = 0; w < 2; ++w)
        for (int64_t i = 0; i < n; ++i) {
            if (r[i].which != w)
                continue;
            KS_TEDL *d = rec_of(r[i]);
            ks_tedge *o = w == 0 ? d->ote0 : d->ote1;
            if (!o)
                continue;
            arr_leave(o, w == 0 ? d->t0 : d->t1, fc.flip, true_nb, arr, lea);
            seam_side(fc, r[i], true_nb, arr, lea);
            return;
        }
}

// The seam case: the ends at v are grouped by the side of each seam on
// which their parameter point lies; each group is resolved with the old
// edges of its own side.  Answers 0 or the failure location.
int seam_case(Face &fc, End *r, int64_t n, int code, const double dom[4], ks_tesegl *cur)
{
    End *g = take<End>(n);
    if (!g)
        return 2;
    double *uv = take<double>(2 * n);
    if (!uv) {
        give(g, n);
        return 2;
    }
    int fail = 0;
    for (int64_t i = 0; i < n && !fail; ++i)
        if (!end_uv(r[i], uv + 2 * i))
            fail = 2;
    const double tk = KS_tol_knot;
    // Sides: with one seam its two sides (the other parameter free), with
    // both seams the four corners.
    const int nsides = code == 3 ? 4 : 2;
    int64_t done = 0;
    for (int side = 0; side < nsides && !fail; ++side) {
        const int su = code == 3 ? (side & 1) : side;
        const int sv = code == 3 ? (side >> 1) : side;
        int64_t m = 0;
        for (int64_t i = 0; i < n; ++i) {
            const double *p = uv + 2 * i;
            bool on = true;
            if (code & 1)
                on = on && std::fabs(p[0] - (su ? dom[2] : dom[0])) <= tk;
            if (code & 2)
                on = on && std::fabs(p[1] - (sv ? dom[3] : dom[1])) <= tk;
            if (on)
                g[m++] = r[i];
        }
        if (m == 0)
            continue;
        done += m;
        ks_tedge *arr = nullptr, *lea = nullptr;
        group_edges(fc, g, m, true, &arr, &lea);
        // Joins redirect the ends of the later groups (in r) too.
        const int res = resolve_group(fc, g, m, arr, lea, cur, r, n);
        if (res == 1)
            fail = 2;
        else if (res)
            fail = 3;
    }
    if (!fail && done != n)
        fail = 2;
    give(uv, 2 * n);
    give(g, n);
    return fail;
}

// The pole case: the ends at a vertex where the surface collapses meet at
// one 3-D point but at different parameter points.  The ends are grouped
// by their parameter point (L1 within KS_tol_knot); each group is resolved
// with the old edges met there.  Answers 0 or the location of 7733.
int pole_case(Face &fc, End *r, int64_t n, ks_tesegl *cur)
{
    End *g = take<End>(n);
    double *uv = take<double>(2 * n);
    char *done = take<char>(n);
    int fail = 0;
    if (!g || !uv || !done) {
        report(kPoleGroup, 2);
        fail = 4;
    }
    for (int64_t i = 0; i < n && !fail; ++i) {
        done[i] = 0;
        if (!end_uv(r[i], uv + 2 * i)) {
            report(kPoleGroup, 1);
            fail = 4;
        }
    }
    const double tk = KS_tol_knot;
    for (int64_t i = 0; i < n && !fail; ++i) {
        if (done[i])
            continue;
        int64_t m = 0;
        for (int64_t j = i; j < n; ++j)
            if (!done[j] && std::fabs(uv[2 * j] - uv[2 * i]) + std::fabs(uv[2 * j + 1] - uv[2 * i + 1]) <= tk) {
                done[j] = 1;
                g[m++] = r[j];
            }
        ks_tedge *arr = nullptr, *lea = nullptr;
        group_edges(fc, g, m, false, &arr, &lea);
        if (m == 1) {
            if (!attach(fc, g[0], arr, lea))
                fail = 3;
            continue;
        }
        const int res = resolve_group(fc, g, m, arr, lea, cur, r, n);
        if (res == 1) {
            report(kPoleGroup, 3);
            fail = 4;
        } else if (res == 2) {
            report(kPoleGroup, 4);
            fail = 4;
        } else if (res == 3) {
            fail = 3;
        }
    }
    give(done, n);
    give(uv, 2 * n);
    give(g, n);
    return fail;
}

// Visits the vertex at one end of chain c.  Answers 0 or the location of
// ks_te_segs_comb's report.
int visit(Face &fc, Handled &hv, ks_tesegl *c, int which)
{
    if (!c->tedl0 || !c->tedl1)
        return 1;
    const int v = vid_of(End{which, c});
    if (hv.has(v))
        return 0;
    int64_t n = 0;
    ks_tedge *a = nullptr;
    double t = 0.0;
    if (!ends_at(c, v, &n, nullptr, 0, &a, &t)) {
        report(kCount, 2);
        return 2;
    }
    ks_tedge *arr = nullptr, *lea = nullptr;
    arr_leave(a, t, fc.flip, false, &arr, &lea);
    if (n > 1 && !hv.add(v))
        return 2;
    if (n <= 1) {
        seam_side(fc, End{which, c}, false, &arr, &lea);
        return attach(fc, End{which, c}, arr, lea) ? 0 : 4;
    }

    const bool pole = is_pole_edge(arr) || is_pole_edge(lea);
    End *r = take<End>(n);
    if (!r) {
        report(kOrdinary, 1);
        return 6;
    }
    int64_t m = 0;
    ends_at(c, v, &m, r, n, &a, &t);
    double dom[4] = {0.0, 0.0, 0.0, 0.0};
    const int code = seam_code(ks_srf_of_face(fc.face), arr, dom);
    int loc = 0;
    if (pole) {
        const int pl = pole_case(fc, r, n, c);
        if (pl) {
            report(kPole, pl);
            loc = 3;
        }
    } else if (code > 0) {
        const int sl = seam_case(fc, r, n, code, dom, c);
        if (sl) {
            report(kSeam, sl);
            loc = 5;
        }
    } else if (n == 2 && !a) {
        // Two ends meeting inside the face.
        End s{-1, nullptr}, e{-1, nullptr};
        for (int64_t i = 0; i < n; ++i) {
            if (r[i].which == 0 && !s.chain)
                s = r[i];
            if (r[i].which == 1 && !e.chain)
                e = r[i];
        }
        if (!s.chain || !e.chain) {
            report(kOrdinary, 4);
            loc = 6;
        } else {
            ks_tesegl *gone = nullptr;
            join(fc, e.chain, s.chain, c, &gone);
        }
    } else {
        const int res = resolve_group(fc, r, n, arr, lea, c);
        if (res == 1) {
            report(kOrdinary, 2);
            loc = 6;
        } else if (res == 2) {
            report(kOrdinary, 3);
            loc = 6;
        } else if (res == 3) {
            loc = 4;
        }
    }
    give(r, n);
    return loc;
}

} // namespace

int ks_te_segs_comb(ks_ftes **list, int *open_ends, int *err)
{
    int dummy_err = 0, dummy_open = 0;
    if (!err)
        err = &dummy_err;
    if (!open_ends)
        open_ends = &dummy_open;
    const bool open_ok = *open_ends > 0;
    *open_ends = 0;
    if (!list || !*list)
        return open_ok ? 1 : 0;

    Handled hv;
    ks_ftes *head = *list;
    ks_ftes *en = head;
    do {
        Face fc{en, en->face, en->face ? (en->face->flipnorm & 1) : 0, open_ends, open_ok};
        seam_copies(fc);
        for (ks_tesegl *c = en->tesegl; c; c = c->next) {
            if (!c->tedl0 || !c->tedl1) {
                hv.clear();
                report(kComb, 1);
                *err = 1;
                return 0;
            }
            // Visit the start, then the end; a join that moved either one
            // has it visited again.
            KS_TEDL *seen0 = nullptr, *seen1 = nullptr;
            for (;;) {
                int which;
                if (c->tedl0 != seen0) {
                    seen0 = c->tedl0;
                    which = 0;
                } else if (c->tedl1 != seen1) {
                    seen1 = c->tedl1;
                    which = 1;
                } else {
                    break;
                }
                const int loc = visit(fc, hv, c, which);
                if (loc) {
                    hv.clear();
                    report(kComb, loc);
                    *err = 1;
                    return 0;
                }
            }
        }
        hv.clear();
        en = en->next;
    } while (en != head);
    return 0;
}
