// Trimmed faces from closed loops of boundary curves at the task level.
#include "task_api/faces/faces_from_boundaries.h"

#include <algorithm>
#include <cmath>

#include "topology/edits/face_shell_edits.h"
#include "curve/editing/curve_edit.h"
#include "curve/editing/curve_merge.h"
#include "curve/editing/spline_extend.h"
#include "eval/spline_rational.h"
#include "curve/records/spline_records.h"
#include "growable_vector.h"
#include "mapping/pullback/curve_pullback.h"
#include "mapping/pullback/pushforward.h"
#include "curve/forms/spline_cleanup.h"
#include "mapping/closest/surface_closest_point_map.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/spline/spline_class.h"
#include "object/topology/boundary_class.h"
#include "task_api/common/tolerances.h"
#include "topology/boundary/boundary_preparation.h"
#include "topology/records/topology_builders.h"

namespace {

// Recursion limit of the fitters that map loop pieces between the
// parameter plane and space.
constexpr int kMapDepth = 5;

// The number of splines in the curve's ring walked in order from bs0 (at
// most nbs of them).
int spline_count(const ks_curve *crv)
{
    if (!crv || !crv->bs0)
        return 0;
    const int cap = std::max(crv->nbs, 1);
    int n = 0;
    const ks_spline *bs = crv->bs0;
    do {
        ++n;
        bs = bs->next;
    } while (bs && bs != crv->bs0 && n < cap);
    return n;
}

// The splines of the curve's ring in order (as many as spline_count);
// false, out empty, when memory is refused.
bool splines_of(const ks_curve *crv, zm::vector<ks_spline *> &out)
{
    out.clear();
    const int n = spline_count(crv);
    if (!out.reserve(n))
        return false;
    ks_spline *bs = n > 0 ? crv->bs0 : nullptr;
    for (int i = 0; i < n; ++i, bs = bs->next)
        out.push_back(bs);
    return true;
}

// The curve and every spline of it hold lo to hi coordinates per point.
bool dims_within(const ks_curve *crv, int lo, int hi)
{
    if (crv->dim < lo || crv->dim > hi)
        return false;
    const int n = spline_count(crv);
    const ks_spline *bs = n > 0 ? crv->bs0 : nullptr;
    for (int i = 0; i < n; ++i, bs = bs->next)
        if (bs->dim < lo || bs->dim > hi)
            return false;
    return true;
}

ks_cnode *last_node(ks_spline *bs)
{
    ks_cnode *n = bs->node0;
    while (n && n->next)
        n = n->next;
    return n;
}

// A control point being replaced: its node and the point it had.
struct PointSwap {
    ks_cnode *node;
    double *old;
};

// Keeps the first two coordinates (and the weight) of every control point
// of the splines bss.  The new points are all made before any old one goes,
// so a refusal (false) leaves every spline as it was.
bool cut_to_2d(const zm::vector<ks_spline *> &bss)
{
    int nodes = 0;
    for (int i = 0; i < bss.size(); ++i)
        if (bss[i]->dim > 2)
            for (ks_cnode *n = bss[i]->node0; n; n = n->next)
                if (n->Pw && ++nodes < 0)
                    return false;
    zm::vector<PointSwap> swaps;
    if (!swaps.reserve(nodes))
        return false;
    bool ok = true;
    for (int i = 0; ok && i < bss.size(); ++i) {
        ks_spline *bs = bss[i];
        if (bs->dim <= 2)
            continue;
        const int old_h = KS_BS_DIMH(bs);
        const int new_h = bs->rat ? 3 : 2;
        for (ks_cnode *n = bs->node0; n; n = n->next) {
            if (!n->Pw)
                continue;
            double q[3] = {n->Pw[0], n->Pw[1], bs->rat ? n->Pw[old_h - 1] : 0.0};
            double *keep = n->Pw;
            ks_cnode_bld_Pw(n, new_h, q);
            if (!n->Pw) {
                n->Pw = keep;
                ok = false;
                break;
            }
            swaps.push_back({n, keep}); // room reserved above
        }
    }
    // Free the old points on success, the new ones after a refusal.  The
    // swaps run spline by spline, so the point sizes follow bss in order.
    int w = 0;
    for (int i = 0; i < bss.size() && w < swaps.size(); ++i) {
        ks_spline *bs = bss[i];
        if (bs->dim <= 2)
            continue;
        const int old_h = KS_BS_DIMH(bs);
        const int new_h = bs->rat ? 3 : 2;
        for (ks_cnode *n = bs->node0; n && w < swaps.size(); n = n->next) {
            if (swaps[w].node != n)
                continue;
            double *fresh = n->Pw;
            n->Pw = ok ? swaps[w].old : fresh;
            ks_cnode_db_Pw(n, ok ? old_h : new_h);
            n->Pw = ok ? fresh : swaps[w].old;
            ++w;
        }
    }
    if (!ok)
        return false;
    for (int i = 0; i < bss.size(); ++i) {
        ks_spline *bs = bss[i];
        if (bs->dim > 2) {
            ks_db_mmbox(&bs->box, bs->dim);
            bs->dim = 2;
        }
    }
    return true;
}

// Cleans a closed loop up for use as a boundary: Euclidean weights, ends
// clamped, the gaps between neighbouring splines closed at their average,
// the curve split at tangent breaks and merged across smooth joints.
bool prepare_loop(ks_curve *crv, bool to_2d)
{
    zm::vector<ks_spline *> bss;
    if (!splines_of(crv, bss) || bss.empty())
        return false;
    if (to_2d) {
        if (!cut_to_2d(bss))
            return false;
        if (crv->dim > 2)
            ks_db_mmbox(&crv->box, crv->dim);
        crv->dim = 2;
    }
    for (int i = 0; i < bss.size(); ++i) {
        ks_spline *bs = bss[i];
        if (!bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t)
            return false;
        bs->ctype = 0;
        bs->form = 0;
        ks_bs_to_real(bs);
        if (ks_bs_end_trim(*bs->node0->t, *bs->noden->t, bs) < 0)
            return false;
    }
    const int dim = crv->dim;
    const int nb = bss.size();
    for (int i = 0; i < nb; ++i) {
        ks_cnode *a = last_node(bss[(i + nb - 1) % nb]);
        ks_cnode *b = bss[i]->node0;
        if (!a || !b || !a->Pw || !b->Pw)
            return false;
        for (int k = 0; k < dim; ++k)
            a->Pw[k] = b->Pw[k] = 0.5 * (a->Pw[k] + b->Pw[k]);
    }
    for (int i = 0; i < nb; ++i)
        ks_set_flags_bs(bss[i]);
    crv->form = 1;
    ks_set_box_crv(crv);
    ks_crv_split_bs_G1(crv);
    ks_crv_merge_bs_G1(crv);
    crv->bs = crv->bs0;
    return true;
}

bool domain_of(const ks_spline *bs, double *a, double *b)
{
    if (!bs || !bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t)
        return false;
    *a = *bs->node0->t;
    *b = *bs->noden->t;
    return std::isfinite(*a) && std::isfinite(*b);
}

void drop_curve(ks_curve **crv)
{
    ks_ob *o = *crv;
    *crv = nullptr;
    if (o)
        ks_delete(&o);
}

void drop_spline(ks_spline *bs)
{
    ks_ob *o = bs;
    if (o)
        ks_delete(&o);
}

// Whether the uv loop and the 3D loop, spline by spline, meet at the ends
// of every piece within tol.
// Both rings hold n splines.
bool loops_agree(ks_surface *srf, const ks_curve *uv_crv, const ks_curve *xyz_crv, int n, double tol)
{
    ks_spline *uv = uv_crv->bs0, *xyz = xyz_crv->bs0;
    for (int i = 0; i < n; ++i, uv = uv->next, xyz = xyz->next) {
        double a, b, c, d;
        if (!domain_of(uv, &a, &b) || !domain_of(xyz, &c, &d))
            return false;
        const double ts[2] = {a, b}, ss[2] = {c, d};
        for (int e = 0; e < 2; ++e) {
            double p[3] = {0, 0, 0}, S[3], Q[3];
            if (ks_eval1_0(ts[e], uv, p) < 0 || ks_eval2_0(p[0], p[1], srf, S) < 0 ||
                ks_eval1_0(ss[e], xyz, Q) < 0)
                return false;
            const double dd = std::sqrt((S[0] - Q[0]) * (S[0] - Q[0]) + (S[1] - Q[1]) * (S[1] - Q[1]) +
                                        (S[2] - Q[2]) * (S[2] - Q[2]));
            if (!(dd <= tol))
                return false;
        }
    }
    return true;
}

bool end_point(ks_spline *bs, bool at_end, double *P)
{
    double a, b;
    return domain_of(bs, &a, &b) && ks_eval1_0(at_end ? b : a, bs, P) >= 0;
}

// The 3D loop pushed forward piece by piece from the uv loop; pieces join
// end to start and the last closes onto the first.  Null on failure.
ks_curve *push_loop(ks_surface *srf, const ks_curve *loop, double tol)
{
    ks_curve *out = ks_bld_crv(3);
    if (!out)
        return nullptr;
    const int n = spline_count(loop);
    ks_spline *src = n > 0 ? loop->bs0 : nullptr;
    double first[3], prev_end[3], lone[3];
    for (int i = 0; i < n; ++i, src = src->next) {
        double a, b;
        if (!domain_of(src, &a, &b)) {
            drop_curve(&out);
            return nullptr;
        }
        const double *P0 = nullptr, *P1 = nullptr;
        if (n == 1) {
            double p[2];
            if (ks_eval1_0(a, src, p) >= 0 && ks_eval2_0(p[0], p[1], srf, lone) >= 0)
                P0 = P1 = lone;
        } else {
            if (i > 0)
                P0 = prev_end;
            if (i == n - 1)
                P1 = first;
        }
        ks_spline *piece = nullptr;
        rma_pushforward(src, srf, a, P0, nullptr, b, P1, nullptr, tol, kMapDepth, &piece);
        if (!piece || (i == 0 && !end_point(piece, false, first)) || !end_point(piece, true, prev_end)) {
            drop_spline(piece);
            drop_curve(&out);
            return nullptr;
        }
        ks_crv_app_bs(out, piece);
    }
    out->form = 1;
    out->bs = out->bs0;
    return out;
}

// The uv loop pulled back piece by piece from the 3D loop.  Null on failure.
ks_curve *pull_loop(ks_surface *srf, const ks_curve *loop, double tol)
{
    ks_curve *out = ks_bld_crv(2);
    if (!out)
        return nullptr;
    const int n = spline_count(loop);
    ks_spline *src = n > 0 ? loop->bs0 : nullptr;
    double first[2], prev_end[2], lone[2];
    for (int i = 0; i < n; ++i, src = src->next) {
        double a, b;
        if (!domain_of(src, &a, &b)) {
            drop_curve(&out);
            return nullptr;
        }
        const double *uv0 = nullptr, *uv1 = nullptr;
        if (n == 1) {
            double P[3];
            if (ks_eval1_0(a, src, P) >= 0) {
                lone[0] = lone[1] = 0.0;
                if (rma_clspt_srf(srf, P, 0, lone) >= 0)
                    uv0 = uv1 = lone;
            }
        } else {
            if (i > 0)
                uv0 = prev_end;
            if (i == n - 1)
                uv1 = first;
        }
        ks_spline *piece = nullptr;
        rma_pullback(srf, src, a, uv0, nullptr, b, uv1, nullptr, tol, kMapDepth, &piece);
        if (!piece || (i == 0 && !end_point(piece, false, first)) || !end_point(piece, true, prev_end)) {
            drop_spline(piece);
            drop_curve(&out);
            return nullptr;
        }
        ks_crv_app_bs(out, piece);
    }
    out->form = 1;
    out->bs = out->bs0;
    return out;
}

// Takes the curve's splines out into out (each left a lone spline; out
// has room for them) and deletes the emptied curve.
void take_apart(ks_curve **crv, zm::vector<ks_spline *> &out)
{
    out.clear();
    const int n = spline_count(*crv);
    ks_spline *bs = n > 0 ? (*crv)->bs0 : nullptr;
    for (int i = 0; i < n; ++i, bs = bs->next)
        out.push_back(bs);
    for (int i = 0; i < out.size(); ++i)
        out[i]->next = out[i]->prev = out[i];
    (*crv)->bs0 = (*crv)->bs = nullptr;
    (*crv)->nbs = 0;
    drop_curve(crv);
}

// A curve of the single spline bs (taken over on success).
ks_curve *wrap(ks_spline *bs)
{
    ks_curve *c = ks_bld_crv(bs->dim);
    if (!c)
        return nullptr;
    ks_crv_app_bs(c, bs);
    c->form = 0;
    c->bs = c->bs0;
    return c;
}

// Longest ring walked before a broken one is given up.
constexpr long kRingLimit = 1L << 24;

} // namespace

extern "C" int KSI_makeBoundary(ks_surface *surface, ks_curve **uv, ks_curve **xyz, int prefer3D,
                                ks_boundary **out)
{
    if (out)
        *out = nullptr;
    const bool have_uv = uv && *uv, have_xyz = xyz && *xyz;
    if (!surface || !out || (!have_uv && !have_xyz))
        return -1;
    // Surface points and 3-D curves are read as three coordinates, uv
    // points as two (more are dropped): other dimensions are bad input.
    if (surface->dim != 3 || (have_uv && !dims_within(*uv, 2, KS_BS_MAX_DIM)) ||
        (have_xyz && !dims_within(*xyz, 3, 3)))
        return -1;
    double fit = 0.01, d = 0.001;
    KSI_getFittingTolerance(&fit);
    KSI_getObjectTolerance(&d);
    if (have_uv && !prepare_loop(*uv, true))
        return -3;
    if (have_xyz && !prepare_loop(*xyz, false))
        return -2;

    if (have_uv && have_xyz) {
        const int a = spline_count(*uv), b = spline_count(*xyz);
        bool drop_uv = false, drop_xyz = false;
        if (a == b) {
            if (!loops_agree(surface, *uv, *xyz, a, 2.0 * d))
                (prefer3D ? drop_uv : drop_xyz) = true;
        } else if (a > 2 * b || prefer3D) {
            drop_uv = true;
        } else {
            drop_xyz = true;
        }
        if (drop_uv)
            drop_curve(uv);
        if (drop_xyz)
            drop_curve(xyz);
    }

    const double t3 = std::max(fit, d), tuv = std::max(fit, d);
    bool made_xyz = false, made_uv = false;
    ks_curve *c3 = (xyz && *xyz) ? *xyz : nullptr;
    ks_curve *c2 = (uv && *uv) ? *uv : nullptr;
    if (!c3) {
        c3 = push_loop(surface, c2, t3);
        if (!c3)
            return -2;
        made_xyz = true;
    }
    if (!c2) {
        c2 = pull_loop(surface, c3, d);
        if (!c2)
            return -3;
        made_uv = true;
    }

    // From here on the loops belong to the boundary being built.
    if (uv)
        *uv = nullptr;
    if (xyz)
        *xyz = nullptr;
    zm::vector<ks_spline *> s2, s3;
    if (!s2.reserve(spline_count(c2)) || !s3.reserve(spline_count(c3))) {
        drop_curve(&c2);
        drop_curve(&c3);
        return -4;
    }
    take_apart(&c2, s2);
    take_apart(&c3, s3);
    const int n = std::min(s2.size(), s3.size());
    const double e_tol = made_xyz ? t3 : d, pe_tol = made_uv ? tuv : d;
    ks_tedge *first = nullptr, *last = nullptr;
    bool ok = s2.size() == s3.size() && n > 0;
    // Splines from these indices on are still loose (not held by an edge).
    int loose2 = 0, loose3 = 0;
    for (int i = 0; ok && i < n; ++i) {
        rma_improve_bs(s2[i], 1, 1, 1, d);
        rma_improve_bs(s3[i], 1, 1, 1, d);
        ks_curve *pc = wrap(s2[i]);
        ks_curve *ec = pc ? wrap(s3[i]) : nullptr;
        ks_tedge *te = nullptr;
        if (ec) {
            double a, b;
            if (domain_of(s3[i], &a, &b))
                ks_crv_chv_ln(pc, a, b);
            te = ks_bld_te(nullptr, last, nullptr, ec, e_tol, 0, -1, 0, pc, pe_tol, nullptr);
        }
        loose2 = i + (pc ? 1 : 0);
        loose3 = i + (ec ? 1 : 0);
        if (!te) {
            drop_curve(&pc);
            drop_curve(&ec);
            ok = false;
            break;
        }
        if (!first)
            first = te;
        last = te;
        int err = 0;
        ks_tes_pre_bnd(te, te, surface, &err);
    }
    ks_boundary *bnd = nullptr;
    if (ok)
        bnd = ks_bld_bnd(nullptr, nullptr, nullptr, 0, first);
    if (!bnd) {
        if (first)
            ks_db_te_l(&first);
        if (ok)
            loose2 = loose3 = n;
        for (int i = loose2; i < s2.size(); ++i)
            drop_spline(s2[i]);
        for (int i = loose3; i < s3.size(); ++i)
            drop_spline(s3[i]);
        return -4;
    }
    if (ks_get_bnd_dir(bnd) == -1)
        bnd->btype = 1;
    *out = bnd;
    return 0;
}

extern "C" int KSI_reverseBoundary(ks_boundary *boundary)
{
    if (!boundary || !boundary->te0)
        return 0;
    ks_tedge *const first = boundary->te0;
    ks_tedge *te = first;
    for (long k = 0; te; ++k) {
        ks_tedge *const following = te->next;
        std::swap(te->next, te->prev);
        if (te->pedge)
            ks_crv_rev_dir(te->pedge);
        te->revedge = te->revedge ? 0 : 1;
        if (following == first || k >= kRingLimit)
            break;
        te = following;
    }
    if (boundary->btype == 0)
        boundary->btype = 1;
    else if (boundary->btype == 1)
        boundary->btype = 0;
    return 0;
}

extern "C" int KSI_makeTrimmedSurface(ks_surface *surface, ks_boundary *outer, ks_boundary *inner,
                                      ks_face **out)
{
    if (!out)
        return 0;
    *out = nullptr;
    if (!surface)
        return 0;
    ks_face *face = nullptr;
    if (outer) {
        if (ks_get_bnd_dir(outer) == -1)
            KSI_reverseBoundary(outer);
        outer->next = outer->prev = outer;
        outer->btype = 0;
        face = ks_bld_face(nullptr, nullptr, nullptr, surface, 0, 0, outer);
    } else {
        face = ks_face_srf(surface);
    }
    if (!face)
        return 0;
    if (inner) {
        ks_boundary *tail = inner;
        for (long k = 0;; ++k) {
            if (ks_get_bnd_dir(tail) == 1)
                KSI_reverseBoundary(tail);
            tail->btype = 1;
            tail->owner = face;
            if (!tail->next || tail->next == inner || k >= kRingLimit)
                break;
            tail = tail->next;
        }
        ks_boundary *ob = face->ob;
        ks_boundary *after = ob->next;
        ob->next = inner;
        inner->prev = ob;
        tail->next = after;
        after->prev = tail;
    }
    *out = face;
    return 0;
}
