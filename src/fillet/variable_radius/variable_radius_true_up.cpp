// Variable-radius fillets: moving rail ends, parameter curves and fillet
// corners onto one point of the support.
#include "fillet/variable_radius/variable_radius_true_up.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "curve/editing/curve_edit.h"
#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "curve/procedural/iso_curve.h"
#include "curve/forms/spline_reparam.h"
#include "eval/knot_insertion.h"
#include "eval/surface_normals.h"
#include "fillet/variable_radius/variable_radius_records.h"
#include "mapping/closest/curve_closest_point_map.h"
#include "mapping/closest/surface_closest_point_map.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/curve_domain_internal.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "surface/knots/surface_degree_elevation.h"
#include "object/topology/topology_records.h"

namespace {

double dot(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The full knot vector t_0 .. t_{nc+m} of a chain of nodes whose knots run
// from `first` along `next` (the reduced vector of nc + m - 1 values, the
// two outermost repeated), with the basis functions of degree m at x as
// left-hand limits at knots (right-hand at the domain start).  N gets the
// nc values; false when memory is refused or x lies outside.
struct Basis {
    // One block holds both arrays: the nc basis values first, then the count + 2 knots of T, so
    // the destructor frees them together, also after a refused evaluation.
    double *N = nullptr;
    int nc = 0;
    size_t bytes = 0;

    ~Basis()
    {
        if (N)
            ks_dal_mem(reinterpret_cast<void **>(&N), bytes);
    }

    // The result depends on count and m agreeing: a one-span clamped cubic has the reduced knots
    // 0,0,0,1,1,1, so count = 6, nc = 6 - 3 + 1 = 4, and T becomes 0,0,0,0,1,1,1,1.
    bool eval(const double *const *knots, int count, int m, double x)
    {
        // count reduced knots; standard T has count + 2.
        nc = count - m + 1;
        // The degree limit keeps every index of the triangle within the 32-entry work arrays
        // below.
        if (nc < 1 || m < 1 || m > 30)
            return false;
        const int L = count + 2;
        bytes = sizeof(double) * static_cast<size_t>(nc + L);
        N = static_cast<double *>(ks_al_mem(bytes));
        if (!N)
            return false;
        double *T = N + nc;
        T[0] = *knots[0];
        for (int i = 0; i < count; ++i)
            T[i + 1] = *knots[i];
        T[L - 1] = *knots[count - 1];
        std::memset(N, 0, sizeof(double) * static_cast<size_t>(nc));
        if (x < T[m] || x > T[nc])
            return false;
        // T[m] and T[nc] bound the domain, so the search starts at span m. With T =
        // 0,0,0,0,1,2,2,2,2 and m = 3, x = 1 stops at k = 3, the span ending there, while x = 0
        // takes the half-open test and also gets k = 3.
        int k = m;
        if (x > T[m])
            while (k < nc - 1 && !(T[k] < x && x <= T[k + 1]))
                ++k;
        else
            while (k < nc - 1 && !(T[k] <= x && x < T[k + 1]))
                ++k;
        // Cox - de Boor triangle for N_{k-m} .. N_k.
        double b[32], left[32], right[32];
        b[0] = 1;
        for (int j = 1; j <= m; ++j) {
            left[j] = x - T[k + 1 - j];
            right[j] = T[k + j] - x;
            double saved = 0;
            for (int r = 0; r < j; ++r) {
                const double den = right[r + 1] + left[j - r];
                // Repeated knots can make the denominator zero; the term then counts as zero
                // instead of becoming 0/0.
                const double tmp = den != 0 ? b[r] / den : 0;
                b[r] = saved + right[r + 1] * tmp;
                saved = left[j - r] * tmp;
            }
            b[j] = saved;
        }
        for (int j = 0; j <= m; ++j)
            if (k - m + j >= 0 && k - m + j < nc)
                N[k - m + j] = b[j];
        return true;
    }
};

// The knot pointers of one direction, gathered into a hook-allocated array.
struct KnotList {
    // Points at the nodes' own knots rather than copying them, so the list is usable only while
    // those nodes exist.
    const double **k = nullptr;
    int count = 0;
    size_t bytes = 0;
    ~KnotList()
    {
        if (k)
            ks_dal_mem(reinterpret_cast<void **>(&k), bytes);
    }
    // Leaves count at zero; the callers use it as the fill position and must not add more than n
    // entries.
    bool reserve(int n)
    {
        bytes = sizeof(double *) * static_cast<size_t>(n);
        k = static_cast<const double **>(ks_al_mem(bytes));
        return k != nullptr;
    }
};

// The least-change move of the spline's point at x onto Q.
bool move_spline_point(ks_spline *bs, double x, const double *Q)
{
    if (!bs || !bs->node0)
        return false;
    // Knots may sit on nodes ahead of node0. The basis needs them all, while the poles are counted
    // from node0, so the two walks start at different nodes.
    ks_cnode *first = bs->node0;
    while (first->prev)
        first = first->prev;
    int count = 0;
    for (ks_cnode *n = first; n; n = n->next)
        ++count;
    KnotList kl;
    if (!kl.reserve(count))
        return false;
    for (ks_cnode *n = first; n; n = n->next)
        kl.k[kl.count++] = n->t;
    Basis b;
    if (!b.eval(kl.k, kl.count, bs->m, x))
        return false;
    double C[4] = {0, 0, 0, 0};
    // The dimension is tested first because C has room for four coordinates only.
    if (bs->dim > 4 || ks_eval1_0(x, bs, C) < 0)
        return false;
    // Each pole moves by N_i / s times the gap, with s the sum of the squared basis values;
    // without weights the point at x then moves by sum(N_i * N_i) / s = 1 times the gap. In the
    // middle of a cubic Bezier N is 1/8, 3/8, 3/8, 1/8, s is 0.3125 and the factors are 0.4, 1.2,
    // 1.2, 0.4.
    double s = 0;
    for (int i = 0; i < b.nc; ++i)
        s += b.N[i] * b.N[i];
    if (!(s > 0))
        return false;
    int i = 0;
    for (ks_cnode *n = bs->node0; n && n->Pw && i < b.nc; n = n->next, ++i) {
        const double f = b.N[i] / s;
        // On a rational spline the shift is scaled by the pole's weight, because the stored
        // coordinates are already multiplied by it; the weight itself stays as it is.
        const double w = (bs->rat == -1) ? n->Pw[bs->dim] : 1.0;
        for (int c = 0; c < bs->dim; ++c)
            n->Pw[c] += f * w * (Q[c] - C[c]);
    }
    ks_boxdel(bs);
    return true;
}

// m single knots above x and m below it, evenly towards the domain ends.
void refine_around(ks_spline *bs, double x)
{
    if (!bs || !bs->node0 || !bs->noden)
        return;
    const double t0 = *bs->node0->t, t1 = *bs->noden->t;
    // At a domain end one side has no length to divide, so no knots are added. On a clamped spline
    // only the end pole has a nonzero basis value there, so the move is local already.
    if (std::fabs(x - t0) < KS_tol_mach10 || std::fabs(t1 - x) < KS_tol_mach10)
        return;
    const int m = bs->m;
    // Knot insertion keeps the shape but narrows the reach of the move that follows. For m = 3 and
    // x = 0.4 on [0, 1] the knots are 0.55, 0.7, 0.85 above and 0.3, 0.2, 0.1 below. A single span
    // then has ten poles, of which only the middle four act at x, so both ends keep their position
    // and first two derivatives.
    for (int i = 1; i <= m; ++i) {
        ks_bs_add_kn_eps(x + (static_cast<double>(i) / (m + 1)) * (t1 - x), 1, bs, KS_tol_mach10);
        ks_bs_add_kn_eps(x - (static_cast<double>(i) / (m + 1)) * (x - t0), 1, bs, KS_tol_mach10);
    }
}

// The surface move of the point at (x, edge v) onto Q: the boundary row and
// the next one inward move alike, keeping the cross derivative.
bool move_surface_edge(ks_surface *srf, double x, bool vmax, const double *Q)
{
    ks_snode *first = srf->node0;
    while (first->uprev)
        first = first->uprev;
    int count = 0;
    for (ks_snode *n = first; n; n = n->unext)
        ++count;
    KnotList kl;
    if (!kl.reserve(count))
        return false;
    for (ks_snode *n = first; n; n = n->unext)
        kl.k[kl.count++] = n->u;
    Basis b;
    if (!b.eval(kl.k, kl.count, srf->mu, x))
        return false;
    double dom[4], S[3];
    // The gap is measured on the boundary line itself, so x must be a u parameter of the surface
    // and S is taken as a 3-D point.
    if (ks_domain(srf, dom) != 0 || ks_eval2_0(x, vmax ? dom[3] : dom[1], srf, S) < 0)
        return false;
    double s = 0;
    for (int i = 0; i < b.nc; ++i)
        s += b.N[i] * b.N[i];
    if (!(s > 0))
        return false;
    ks_snode *edge = srf->node0, *inner = nullptr;
    // Nodes past the last row carry knots but no pole, so the walk stops at the last node that has
    // one.
    if (vmax)
        while (edge->vnext && edge->vnext->Pw)
            edge = edge->vnext;
    inner = vmax ? edge->vprev : edge->vnext;
    const bool rat = srf->ratu == -1 || srf->ratv == -1;
    // Both rows get the same shifts, taken from the gap measured once before either moves; without
    // weights their difference, and so the derivative across the edge, is unchanged.
    for (ks_snode *row : {edge, inner}) {
        if (!row || !row->Pw)
            continue;
        int i = 0;
        for (ks_snode *n = row; n && n->Pw && i < b.nc; n = n->unext, ++i) {
            const double f = b.N[i] / s;
            const double w = rat ? n->Pw[srf->dim] : 1.0;
            for (int c = 0; c < 3; ++c)
                n->Pw[c] += f * w * (Q[c] - S[c]);
        }
    }
    ks_boxdel(srf);
    return true;
}

// New 3-D curves for the face's outer edges that run along the moved
// boundary line v.
void refresh_face_edges(ks_face *face, double v)
{
    if (!face || !face->ob || !face->ob->te0)
        return;
    ks_tedge *te = face->ob->te0;
    do {
        ks_tedge *next = te->next;
        ks_mmbox *b = te->pedge ? ks_box(te->pedge) : nullptr;
        if (!b || !b->min || !b->max)
            return;
        // A box with no extent in v that sits at v means the parameter curve runs along the moved
        // line; other edges are left alone.
        if (std::fabs(b->min[1] - v) <= KS_tol_mach10 && std::fabs(b->max[1] - v) <= KS_tol_mach10) {
            double pd[2], a[2], c[2];
            ks_spline *bs = ks_bs_srf_v(v, face->srf, nullptr);
            ks_curve *iso = bs ? ks_crv_bs(bs) : nullptr;
            // When no curve could be made around the spline, it still has to be freed here.
            if (!iso && bs)
                ks_db_bs(&bs);
            if (iso && ks::curve_domain(te->pedge, pd) == 0 && ks_eval1_0(pd[0], te->pedge, a) >= 0 &&
                ks_eval1_0(pd[1], te->pedge, c) >= 0) {
                // The parameter curve may run towards smaller u. From u = 0.8 to 0.2 the iso-curve
                // is cut to [0.2, 0.8] and then reversed so that it starts at 0.8.
                const double lo = a[0] < c[0] ? a[0] : c[0], hi = a[0] < c[0] ? c[0] : a[0];
                double id[2];
                ks_curve *part = iso;
                if (ks_domain(iso, id) == 0 &&
                    (lo > id[0] + KS_tol_knot || hi < id[1] - KS_tol_knot)) {
                    part = ks_crv_trim(iso, lo, hi);
                    ks_db_crv(&iso);
                }
                if (part) {
                    if (c[0] < a[0])
                        ks_crv_dir_rev(part);
                    // The new edge takes over the parameter curve's range, so equal parameters
                    // keep meaning corresponding points; this comes before the reversal that
                    // revedge asks for.
                    ks_crv_chv_ln(part, pd[0], pd[1]);
                    if (te->revedge)
                        ks_crv_rev_dir(part);
                    // The old edge is released only once its replacement is ready, so a failed cut
                    // leaves it in place.
                    if (te->edge)
                        ks_db_crv(&te->edge);
                    te->edge = part;
                }
            } else if (iso) {
                ks_db_crv(&iso);
            }
        }
        te = next;
    } while (te != face->ob->te0);
    ks_boxdel(face);
}

// Borrowed pointers, never freed here; face stays null when there are no face edges to refresh.
struct Fillet {
    ks_face *face = nullptr;
    ks_surface *srf = nullptr;
};

} // namespace

int as_vfi_true_up(ks_ob *filA, ks_ob *filB, ks_ob *support, ks_curve *pcrvA, ks_curve *pcrvB,
                   ks_curve *crvA, ks_curve *crvB, double uA, double uB, double *uv, double *P)
{
    if (!filA || !support || !pcrvA || !crvA || !uv || !P || !std::isfinite(uA) ||
        (filB && (!pcrvB || !crvB || !std::isfinite(uB))))
        return -1;
    ks_surface *sup = nullptr;
    as_vfi_obj_get_fsrf(support, 1, nullptr, &sup);
    Fillet fa, fb;
    as_vfi_obj_get_fsrf(filA, 1, &fa.face, &fa.srf);
    if (filB)
        as_vfi_obj_get_fsrf(filB, 1, &fb.face, &fb.srf);
    if (!sup || !fa.srf || (filB && !fb.srf) || ks_dim(crvA) != 3 || (filB && ks_dim(crvB) != 3))
        return -1;
    // Degree 3 across, so that the edge row and its neighbour can move
    // without the opposite edge.
    for (ks_surface *s : {fa.srf, fb.srf})
        if (s && s->mv == 2)
            ks_srf_deg_up(s, 1);
    double PA[3], TA[3], PB[3], TB[3], X[3];
    if (ks_eval1_1(uA, crvA, PA, TA) < 0)
        return -1;
    // The target starts from the rail's end, or midway between the two ends when two fillets meet,
    // and is then projected onto the support, so the corner lies on the support even if the rails
    // miss it slightly.
    std::memcpy(X, PA, sizeof X);
    if (filB) {
        if (ks_eval1_1(uB, crvB, PB, TB) < 0)
            return -1;
        for (int i = 0; i < 3; ++i)
            X[i] = 0.5 * (PA[i] + PB[i]);
    }
    double n[3], c[2] = {0, 0};
    if (rma_clspt_srf(sup, X, 0, c) < 0 || ks_eval_srf_0_n(c[0], c[1], sup, P, n) < 0)
        return -1;
    uv[0] = c[0];
    uv[1] = c[1];
    // Removes the part of the tangent along the support's normal and asks whether anything
    // measurable is left.
    auto along = [&](const double *T) {
        const double k = dot(T, n);
        const double t[3] = {T[0] - k * n[0], T[1] - k * n[1], T[2] - k * n[2]};
        return std::sqrt(dot(t, t)) >= KS_tol_mach10;
    };
    // The last test that can return -1; the curves are changed only after it.
    if (!along(TA) || (filB && !along(TB)))
        return -1;

    struct Side {
        ks_curve *crv, *pcrv;
        double u;
        Fillet f;
    } sides[2] = {{crvA, pcrvA, uA, fa}, {crvB, pcrvB, uB, fb}};
    for (int k = 0; k < (filB ? 2 : 1); ++k) {
        Side &s = sides[k];
        ks_spline *bs = s.crv->bs0;
        refine_around(bs, s.u);
        move_spline_point(bs, s.u, P);
        ks_boxdel(s.crv);
        double t = 0;
        ks_spline *pb = s.pcrv->bs0;
        // The parameter curve need not share the rail's parameter, so the corner is located on it
        // by projection.
        if (pb && rma_clspt_crv(s.pcrv, uv, 0, &t) == 0) {
            refine_around(pb, t);
            move_spline_point(pb, t, uv);
            const double t0 = *pb->node0->t, t1 = *pb->noden->t;
            // Shifts the corner's parameter from t to the rail's u, so both curves reach it at the
            // same value. Both must lie inside the domain, since at an end one of the two pieces
            // would have no length.
            if (std::fabs(t - s.u) >= KS_tol_knot && t > t0 + KS_tol_dist && t < t1 - KS_tol_dist &&
                s.u > t0 + KS_tol_dist && s.u < t1 - KS_tol_dist)
                ks_bs_s_to_t(pb, t, s.u);
            ks_boxdel(s.pcrv);
        }
        // The rail's parameter serves as the surface's u. If the corner cannot be evaluated there,
        // this surface is left alone and the loop goes on to the other side.
        double dom[4], Smin[3], Smax[3];
        if (ks_domain(s.f.srf, dom) != 0 || ks_eval2_0(s.u, dom[1], s.f.srf, Smin) < 0 ||
            ks_eval2_0(s.u, dom[3], s.f.srf, Smax) < 0)
            continue;
        const double e0[3] = {Smin[0] - P[0], Smin[1] - P[1], Smin[2] - P[2]};
        const double e1[3] = {Smax[0] - P[0], Smax[1] - P[1], Smax[2] - P[2]};
        // The edge whose point lies nearer to P is the one on this support; a tie goes to the v
        // maximum.
        const bool vmax = !(dot(e0, e0) < dot(e1, e1));
        move_surface_edge(s.f.srf, s.u, vmax, P);
        // Must follow the surface move, because the new edges are cut from the moved surface; dom
        // still holds, as moving poles changes no knots.
        if (s.f.face)
            refresh_face_edges(s.f.face, vmax ? dom[3] : dom[1]);
    }
    return 0;
}
