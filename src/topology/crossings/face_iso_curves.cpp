#include "topology/crossings/face_iso_curves.h"

#include <cmath>
#include <cstddef>

#include "curve/editing/curve_edit.h"
#include "curve/records/curve_records.h"
#include "curve/procedural/iso_curve.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/point_list.h"
#include "object/surface/surface_record.h"
#include "topology/boundary/boundary_rays.h"

namespace {

// The surface's domain as the range of the fixed direction [*lo, *hi] and
// that of the direction the line runs in [*alo, *ahi]; false for anything
// that is not a surface with a domain.
bool ranges(ks_surface *srf, int dir, double *lo, double *hi, double *alo, double *ahi)
{
    if (!srf || srf->id != KS_SURFACE_ID)
        return false;
    double d[4];
    if (ks_domain(srf, d) != 0)
        return false;
    *lo = dir == 0 ? d[0] : d[1];
    *hi = dir == 0 ? d[2] : d[3];
    *alo = dir == 0 ? d[1] : d[0];
    *ahi = dir == 0 ? d[3] : d[2];
    return true;
}

// x moved onto a knot of the fixed direction lying within KS_tol_knot (the
// lower one first), else x.
double snap_to_knot(const ks_surface *srf, int dir, double x)
{
    ks_snode *ks_snode::*next = dir == 0 ? &ks_snode::unext : &ks_snode::vnext;
    double *ks_snode::*knot = dir == 0 ? &ks_snode::u : &ks_snode::v;
    const double *end = srf->noden->*knot;
    for (const ks_snode *c = srf->node0; c && c->*knot; c = c->*next) {
        if (std::fabs(x - *(c->*knot)) < KS_tol_knot)
            return *(c->*knot);
        if (c->*knot == end)
            break;
    }
    return x;
}

// Where a cut at t really falls on [a, b], by the rule of the spline
// trimming: onto an end within the knot tolerance, then into the range.
double cut_point(double t, double a, double b)
{
    if (std::fabs(t - a) <= KS_tol_knot)
        return a;
    if (std::fabs(t - b) <= KS_tol_knot)
        return b;
    return t < a ? a : (t > b ? b : t);
}

// The part of S between t0 and t1 as a new lone spline in *piece: true with
// *piece null when nothing of S lies between them, false when memory was
// refused.
bool piece_of(ks_spline *S, double t0, double t1, ks_spline **piece)
{
    *piece = nullptr;
    const double a = *S->node0->t, b = *S->noden->t;
    const double c0 = cut_point(t0, a, b);
    if (c0 >= b)
        return true;
    const double c1 = cut_point(t1, c0, b);
    if (c1 <= c0)
        return true;
    *piece = ks_bs_trim(c0, c1, S);
    return *piece != nullptr;
}

// The lists of one ray, freed on every path.
struct RayLists {
    ks_cp_list *cross = nullptr;
    ks_cp_list *touch = nullptr;
    ~RayLists()
    {
        if (cross)
            ks_db_cpl(&cross);
        if (touch)
            ks_db_cpl(&touch);
    }
};

// Crosses the line at x with the loops: true with the lists (touch only
// when asked for), false with *err set when a solve was uncertain (1) or
// memory was refused (-1).
bool cross_line(int dir, double x, ks_boundary *bnds, RayLists &rl, bool want_touch, int *err)
{
    int e = 0;
    ks_cp_list **touch = want_touch ? &rl.touch : nullptr;
    const int r = dir == 0 ? ks_x_bnd_rayu(x, bnds, &rl.cross, touch, &e)
                           : ks_x_bnd_rayv(x, bnds, &rl.cross, touch, &e);
    if (r < 0) {
        *err = -1;
        return false;
    }
    if (e != 0) {
        *err = 1;
        return false;
    }
    return true;
}

void delete_spline(ks_spline **bs)
{
    if (*bs)
        ks_db_bs(bs);
}

void delete_curve(ks_curve **crv)
{
    if (*crv)
        ks_db_crv(crv);
}

ks_curve *iso_face(int dir, double x, ks_surface *srf, ks_boundary *bnds, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    *err = 0;
    double lo, hi, alo, ahi;
    if (!std::isfinite(x) || !ranges(srf, dir, &lo, &hi, &alo, &ahi) || x < lo || x > hi)
        return nullptr;
    x = snap_to_knot(srf, dir, x);

    RayLists rl;
    if (!cross_line(dir, x, bnds, rl, false, err) || !rl.cross)
        return nullptr;
    // Crossings computed a little outside the surface's range lie on its
    // border.
    for (ks_cpoint *c = rl.cross->cp1; c; c = c->next)
        c->P[0] = c->P[0] < alo ? alo : (c->P[0] > ahi ? ahi : c->P[0]);
    if (rl.cross->n < 2)
        return nullptr;

    ks_spline *S = ks_bs_srf_u_v(dir, x, srf, nullptr);
    ks_curve *crv = S ? ks_bld_crv(S->dim) : nullptr;
    if (!crv) {
        delete_spline(&S);
        *err = -1;
        return nullptr;
    }
    int count = 0;
    for (ks_cpoint *c = rl.cross->cp1; c && c->next; c = c->next->next) {
        const double va = c->P[0], vb = c->next->P[0];
        if (std::fabs(vb - va) < KS_tol_knot)
            continue;
        ks_spline *piece = nullptr;
        if (!piece_of(S, va, vb, &piece)) {
            delete_spline(&S);
            delete_curve(&crv);
            *err = -1;
            return nullptr;
        }
        if (!piece)
            continue;
        piece->form = -2;
        // Each piece keeps its own parameters on the iso-line.
        if (crv->bs0) {
            ks_bs_app_bsl(crv->bs0, piece);
        } else {
            crv->bs0 = piece;
            crv->bs = piece;
        }
        ++count;
    }
    delete_spline(&S);
    if (count == 0) {
        delete_curve(&crv);
        return nullptr;
    }
    crv->nbs = count;
    crv->form = -2;
    return crv;
}

// A place on the iso-spline where the state of the line changes: the state
// before t and after it, -1 outside the face, 1 inside, 0 along a loop, 2
// beyond the end of the iso-spline.
struct Mark {
    double t;
    int before;
    int after;
};

// The marks in ascending order in a block from the memory hooks.
class Marks {
public:
    explicit Marks(long long capacity) : cap_(capacity)
    {
        if (capacity > 0 &&
            static_cast<unsigned long long>(capacity) < static_cast<size_t>(-1) / sizeof(Mark))
            m_ = static_cast<Mark *>(ks_al_mem(static_cast<size_t>(capacity) * sizeof(Mark)));
    }
    ~Marks()
    {
        if (m_) {
            void *p = m_;
            ks_dal_mem(&p, static_cast<size_t>(cap_) * sizeof(Mark));
        }
    }
    Marks(const Marks &) = delete;
    Marks &operator=(const Marks &) = delete;

    bool ok() const { return m_ != nullptr; }
    long long size() const { return n_; }
    Mark &operator[](long long i) { return m_[i]; }

    // Inserts at index i (room was reserved at construction).
    void insert(long long i, Mark mk)
    {
        for (long long k = n_; k > i; --k)
            m_[k] = m_[k - 1];
        m_[i] = mk;
        ++n_;
    }
    void append(Mark mk) { insert(n_, mk); }

    // The index of a mark within KS_tol_knot of t, or -1.
    long long near(double t) const
    {
        for (long long i = 0; i < n_; ++i)
            if (std::fabs(m_[i].t - t) < KS_tol_knot)
                return i;
        return -1;
    }
    // The index of the first mark after t (n_ when none).
    long long after(double t) const
    {
        long long i = 0;
        while (i < n_ && m_[i].t <= t)
            ++i;
        return i;
    }
    // The state of the line just at t between marks: that of the following
    // mark's before-state, -1 beyond the last mark.
    int state_at(double t) const
    {
        const long long i = after(t);
        return i < n_ ? m_[i].before : -1;
    }

private:
    long long cap_;
    long long n_ = 0;
    Mark *m_ = nullptr;
};

// The marks of the crossings, the stretches along loops and the iso-spline's
// ends [t0, t1].
void fill_marks(Marks &mk, const RayLists &rl, double t0, double t1)
{
    if (rl.cross) {
        int k = 0;
        for (ks_cpoint *c = rl.cross->cp1; c; c = c->next, ++k)
            mk.append(k % 2 == 0 ? Mark{c->P[0], -1, 1} : Mark{c->P[0], 1, -1});
    }
    if (rl.touch) {
        for (ks_cpoint *c = rl.touch->cp1; c && c->next; c = c->next->next) {
            const double b = c->P[0], e = c->next->P[0];
            long long i = mk.near(b);
            if (i >= 0)
                mk[i].after = 0;
            else
                mk.insert(mk.after(b), Mark{b, mk.state_at(b), 0});
            i = mk.near(e);
            if (i >= 0)
                mk[i].before = 0;
            else
                mk.insert(mk.after(e), Mark{e, 0, mk.state_at(e)});
        }
    }
    if (mk.size() == 0 || mk[0].t > t0 + KS_tol_knot) {
        mk.insert(0, Mark{t0, 2, -1});
    } else {
        mk[0].t = t0;
        mk[0].before = 2;
    }
    const long long last = mk.size() - 1;
    if (last == 0 || mk[last].t < t1 - KS_tol_knot) {
        mk.append(Mark{t1, -1, 2});
    } else {
        mk[last].t = t1;
        mk[last].after = 2;
    }
}

} // namespace

extern "C" {

ks_curve *ks_crv_uface(double u, ks_surface *srf, ks_boundary *bnds, int *err)
{
    return iso_face(0, u, srf, bnds, err);
}

ks_curve *ks_crv_vface(double v, ks_surface *srf, ks_boundary *bnds, int *err)
{
    return iso_face(1, v, srf, bnds, err);
}

ks_curve *ks_crv_u_v_face_all(double x, ks_surface *srf, ks_boundary *bnds, int dir, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    *err = 0;
    double lo, hi, alo, ahi;
    if ((dir != 0 && dir != 1) || !std::isfinite(x) || !ranges(srf, dir, &lo, &hi, &alo, &ahi) ||
        x < lo || x > hi)
        return nullptr;

    RayLists rl;
    if (!cross_line(dir, x, bnds, rl, true, err))
        return nullptr;
    ks_spline *S = dir == 0 ? ks_bs_srf_u(x, srf, nullptr) : ks_bs_srf_v(x, srf, nullptr);
    if (!S) {
        *err = -1;
        return nullptr;
    }
    const double t0 = *S->node0->t, t1 = *S->noden->t;

    // Room for every crossing, both ends of every touching stretch and the
    // two ends of the iso-spline.
    const long long nc = rl.cross ? rl.cross->n : 0, nt = rl.touch ? rl.touch->n : 0;
    Marks mk(nc + nt + 2);
    ks_curve *crv = mk.ok() ? ks_bld_crv(S->dim) : nullptr;
    if (!crv) {
        delete_spline(&S);
        *err = -1;
        return nullptr;
    }
    fill_marks(mk, rl, t0, t1);

    const long long n = mk.size();
    for (long long i = 0; i < n;) {
        if (mk[i].after == -1) {
            ++i;
            continue;
        }
        if (mk[i].after == 2)
            break;
        const double start = mk[i].t;
        long long j = i + 1;
        while (j < n && mk[j].after != -1 && mk[j].after != 2)
            ++j;
        const bool to_end = j >= n || mk[j].after == 2;
        const double end = to_end ? t1 : mk[j].t;
        ks_spline *piece = nullptr;
        if (!piece_of(S, start, end, &piece)) {
            delete_spline(&S);
            delete_curve(&crv);
            *err = -1;
            return nullptr;
        }
        if (piece)
            ks_crv_app_bs(crv, piece);
        if (to_end || end >= t1)
            break;
        i = j + 1;
    }
    delete_spline(&S);
    if (crv->nbs == 0) {
        delete_curve(&crv);
        return nullptr;
    }
    return crv;
}

} // extern "C"
