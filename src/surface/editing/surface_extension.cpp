/*
 * Moves the sides of a spline surface's domain, and builds strips that continue a surface across
 * one of its four edges and joins them on. A side is moved in place by extrapolating the boundary
 * span of the control lines and clamping the end at the new value; one small walker lets the same
 * code serve u and v, start and end. A strip is either ruled between the edge curve and a
 * displaced copy of it, or cut from the boundary spans and extrapolated. The join first matches
 * point storage and degrees. It consumes the strip and may replace the caller's surface, so the
 * pointer must be read again afterwards.
 */
#include "surface/editing/surface_extension.h"

#include <cmath>

#include "curve/procedural/iso_curve.h"
#include "curve/analysis/spline_algebra.h"
#include "curve/forms/spline_compat.h"
#include "curve/editing/spline_extend.h"
#include "curve/records/spline_records.h"
#include "eval/curve_eval.h"
#include "numerics/vector.h"
#include "core/hooks.h"
#include "core/scratch_internal.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/surface/surface_attributes.h"
#include "surface/elementary/ruled_surface.h"
#include "surface/editing/sub_surface.h"
#include "surface/control_net/surface_copy.h"
#include "surface/knots/surface_degree_elevation.h"
#include "surface/editing/surface_join.h"
#include "surface/control_net/surface_nodes.h"
#include "surface/editing/surface_orientation.h"
#include "surface/control_net/surface_weights.h"

namespace {

// The largest degree the end-extension window holds.
constexpr int kMaxWindowDegree = 32;

// One side of the grid seen from its end line: `out` steps away from the
// domain across that side, `cross` along the side.
struct side_walk {
    bool along_v;  // the side moves in v
    bool at_start; // the side is the domain start of its direction

    ks_snode *out(ks_snode *n) const
    {
        if (along_v)
            return at_start ? n->vprev : n->vnext;
        return at_start ? n->uprev : n->unext;
    }
    ks_snode *in(ks_snode *n) const
    {
        if (along_v)
            return at_start ? n->vnext : n->vprev;
        return at_start ? n->unext : n->uprev;
    }
    ks_snode *cross(ks_snode *n) const { return along_v ? n->unext : n->vnext; }
    ks_snode *cross_back(ks_snode *n) const { return along_v ? n->uprev : n->vprev; }
    // Returned by reference so that move_side can point a node at another knot value. Nodes
    // sharing a knot hold the same pointer, so a write through it changes the knot for all of
    // them.
    double *&knot(ks_snode *n) const { return along_v ? n->v : n->u; }
    // k steps outwards (inwards for negative k); null past the grid.
    ks_snode *step(ks_snode *n, int k) const
    {
        for (; n && k > 0; --k)
            n = out(n);
        for (; n && k < 0; ++k)
            n = in(n);
        return n;
    }
};

// Moves one side of the domain to x by extrapolating the boundary span of
// every control line; see ks_srf_xtd_u_right.
int move_side(ks_surface *srf, double x, bool along_v, bool at_start)
{
    if (!srf || !srf->node0 || !std::isfinite(x))
        return 0;
    const side_walk w{along_v, at_start};
    const int m = along_v ? srf->mv : srf->mu;
    const int n = along_v ? srf->nv : srf->nu;
    const int lines = along_v ? srf->nu + srf->mu : srf->nv + srf->mv;
    // The degree is capped because the windows below are fixed arrays: m = 32 fills all 64 knot
    // entries and all 33 point pointers.
    if (m < 1 || m > kMaxWindowDegree || n < 1 || srf->dim < 1 || lines < 1)
        return 0;
    // The end node on the first control line.
    ks_snode *e0 = srf->node0;
    // node0 already is the end node at the start of the domain; the opposite end lies n spans
    // further on.
    if (!at_start) {
        for (int i = 0; e0 && i < n; ++i)
            e0 = along_v ? e0->vnext : e0->unext;
    }
    if (!e0)
        return 0;
    ks_snode *inner = w.in(e0);
    // The end line and its neighbour must hold separate knot pointers, since x is finally written
    // through the end line's pointer and would drag a sharing inner line along.
    if (!inner || !w.knot(e0) || !w.knot(inner) || w.knot(e0) == w.knot(inner))
        return 0;
    const double ti = *w.knot(inner);
    if (!std::isfinite(ti))
        return 0;
    // x has to lie beyond the next knot inwards, not beyond the present end. With the inner knot
    // at 0.75 and the end at 1, the values 1.25, 0.9 and 1 are all accepted: they extend the side,
    // shorten it, or just clamp it where it is.
    if (at_start ? !(x < ti - KS_tol_knot) : !(x > ti + KS_tol_knot))
        return 0;

    // The knot window T[-m] .. T[m-1], read outwards; every knot present,
    // finite and ordered, the end span of positive length.
    double Tbuf[2 * kMaxWindowDegree];
    // T0 is set so that index 0 is the end knot; for m = 3 the valid entries are T0[-3] to T0[2].
    // Read outwards, the values fall at a domain start, and the sign in sense lets one order test
    // serve both ends.
    double *T0 = Tbuf + m;
    const double sense = at_start ? -1.0 : 1.0;
    {
        ks_snode *c = w.step(e0, -m);
        for (int i = -m; i < m; ++i, c = c ? w.out(c) : nullptr) {
            if (!c || !w.knot(c) || !std::isfinite(*w.knot(c)))
                return 0;
            T0[i] = *w.knot(c);
            if (i > -m && sense * (T0[i] - T0[i - 1]) < 0.0)
                return 0;
        }
        if (!(sense * (T0[0] - T0[-1]) > 0.0))
            return 0;
    }
    // The window points P[-1] .. P[m-1] sit outwards from the end node at
    // the end of a direction; at its start they are the first m + 1 points,
    // P[m-1] on the end node, so they begin m - 1 lines further in.
    const int shift = at_start ? m - 1 : 0;
    // Every control line holds the m + 1 window points.
    {
        // The points of all lines are checked before any is written. A refusal therefore leaves
        // the surface as it was, and the write loop below can walk the same nodes without null
        // tests.
        ks_snode *e = e0;
        for (int l = 0; l < lines; ++l, e = e ? w.cross(e) : nullptr) {
            if (!e)
                return 0;
            ks_snode *c = w.step(e, -1 - shift);
            for (int i = -1; i < m; ++i, c = c ? w.out(c) : nullptr)
                if (!c || !c->Pw)
                    return 0;
        }
    }
    const int dim = srf->dim;
    const bool rational = srf->ratu || srf->ratv;
    // A flag of -1 in either direction means the points are stored already multiplied by their
    // weights. Only the other rational storage needs the conversion around the extrapolation.
    const bool weighted = rational && srf->ratu != -1 && srf->ratv != -1;
    const int dimh = KS_SRF_DIMH(srf);
    ks::scratch<256> work((m + 1) * dimh);
    if (!work)
        return 0;

    double Tw[2 * kMaxWindowDegree];
    double *P[kMaxWindowDegree + 1];
    ks_snode *e = e0;
    for (int l = 0; l < lines; ++l, e = w.cross(e)) {
        // The knot window is refilled for every line, so each call starts from the original values
        // whatever the previous call left there.
        for (int i = 0; i < 2 * m; ++i)
            Tw[i] = Tbuf[i];
        // For m = 3 at a domain end this runs from one line inside the end node to two lines
        // outside it. At a domain start it runs from the fourth control point back to the first,
        // so both cases deliver the points in outward order.
        ks_snode *c = w.step(e, -1 - shift);
        for (int i = -1; i < m; ++i, c = w.out(c)) {
            double *Q = work.get() + (i + 1) * dimh;
            P[i + 1] = Q;
            for (int k = 0; k < dimh; ++k)
                Q[k] = c->Pw[k];
            // Rational points can only be combined linearly in homogeneous form. A coordinate 2
            // with weight 0.5 goes in as 1 and is divided by its new weight on the way back.
            if (weighted)
                for (int k = 0; k < dim; ++k)
                    Q[k] *= Q[dim];
        }
        // Both arrays are passed from their index 0, which leaves P[-1] and the m inner knots
        // reachable at negative indices.
        ks_xtd_bs_comp(P + 1, Tw + m, x, m, dimh);
        // P[-1] takes part in the window but is not written back; just the m points from P[0]
        // outwards are replaced.
        c = w.step(e, -shift);
        for (int i = 0; i < m; ++i, c = w.out(c)) {
            const double *Q = P[i + 1];
            const double wt = weighted ? Q[dim] : 1.0;
            // A weight that comes out as exactly zero cannot be divided out, so such a point is
            // stored undivided.
            for (int k = 0; k < dim; ++k)
                c->Pw[k] = (weighted && wt != 0.0) ? Q[k] / wt : Q[k];
            if (rational)
                c->Pw[dim] = Q[dim];
        }
    }

    // Knots: the values beyond the end line that it does not share are
    // released (each once, at the first line of its run), then every line
    // beyond takes the end line's value, which becomes x.
    ks_snode *last = e0;
    while (w.out(last))
        last = w.out(last);
    // This has to run before the pointers are redirected, because runs are recognised by comparing
    // neighbouring pointers. With e, e, p, p, q read outwards from the end line, q and then p are
    // released once each, and e survives as the end line's own value.
    for (ks_snode *c = last; c != e0; c = w.in(c)) {
        if (w.knot(c) != w.knot(w.in(c))) {
            if (along_v)
                ks_snode_db_v(c);
            else
                ks_snode_db_u(c);
        }
    }
    double *shared = w.knot(e0);
    // There are m - 1 lines beyond the end line. Sharing its pointer with them gives the end knot
    // multiplicity m, which clamps the end.
    for (ks_snode *c = w.out(e0); c; c = w.out(c)) {
        // The grid is larger than the control region, so the walk first backs up to the border to
        // reach the nodes that carry knots without control points.
        ks_snode *a = c;
        while (w.cross_back(a))
            a = w.cross_back(a);
        for (; a; a = w.cross(a))
            w.knot(a) = shared;
    }
    *shared = x;

    ks_boxdel(reinterpret_cast<ks_ob *>(srf));
    ks_set_poleuv(srf);
    if (along_v && !at_start && srf->formv == 2)
        srf->formv = 1;
    ks_set_formuv(srf);
    return 1;
}

// Accepts null and clears the caller's pointer, so cleanup paths can be run over objects that were
// never built.
void delete_srf(ks_surface *&s)
{
    if (s) {
        ks_ob *o = reinterpret_cast<ks_ob *>(s);
        ks_delete(&o);
        s = nullptr;
    }
}

void delete_bs(ks_spline *&s)
{
    if (s) {
        ks_ob *o = reinterpret_cast<ks_ob *>(s);
        ks_delete(&o);
        s = nullptr;
    }
}

// The domain of the surface from its first and end control nodes.
bool domain(const ks_surface *srf, double *u0, double *u1, double *v0, double *v1)
{
    if (!srf || !srf->node0 || !srf->noden || !srf->node0->u || !srf->node0->v ||
        !srf->noden->u || !srf->noden->v)
        return false;
    *u0 = *srf->node0->u;
    *u1 = *srf->noden->u;
    *v0 = *srf->node0->v;
    *v1 = *srf->noden->v;
    // The outputs are already written here, so after a false result they may hold values that are
    // not finite and must not be used.
    return std::isfinite(*u0) && std::isfinite(*u1) && std::isfinite(*v0) && std::isfinite(*v1);
}

// The run of nodes holding node's knot pointer along its line.
int run_length(ks_snode *node, bool along_v)
{
    // Runs are counted by pointer, not by value: two separately stored knots with equal numbers
    // count as two runs.
    double *k = along_v ? node->v : node->u;
    int count = 1;
    for (ks_snode *c = along_v ? node->vprev : node->uprev; c && (along_v ? c->v : c->u) == k;
         c = along_v ? c->vprev : c->uprev)
        ++count;
    for (ks_snode *c = along_v ? node->vnext : node->unext; c && (along_v ? c->v : c->u) == k;
         c = along_v ? c->vnext : c->unext)
        ++count;
    return count;
}

// 0 when the end (at_start or not) of the direction can be clamped, else 1.
int end_clampable(ks_surface *srf, bool along_v, bool at_start)
{
    const int m = along_v ? srf->mv : srf->mu;
    const side_walk w{along_v, at_start};
    ks_snode *end = at_start ? srf->node0 : srf->noden;
    if (!end)
        return 1;
    ks_snode *inner = w.in(end);
    if (!inner || !w.knot(end) || !w.knot(inner))
        return 1;
    // A run of exactly m nodes is an end that is already clamped; it passes here and ks_srf_mek
    // then leaves it alone. A longer run is refused.
    if (run_length(end, along_v) > m)
        return 1;
    // move_side refuses to clamp an end whose span is no longer than KS_tol_knot. Testing the same
    // limit here reports the problem before either direction has been changed.
    const double len = std::fabs(*w.knot(end) - *w.knot(inner));
    if (!(len > KS_tol_knot))
        return 1;
    return 0;
}

// The first control line at the side (edge line) and its neighbour inwards,
// as start nodes with the step along the line.
struct edge_lines {
    ks_snode *edge = nullptr;
    ks_snode *inner = nullptr;
    bool along_u = true; // the lines run in u (rows)
};

bool find_edge_lines(ks_surface *srf, int edge, edge_lines *out)
{
    if (edge == 0 || edge == 2) {
        ks_snode *row = srf->node0;
        if (edge == 2)
            row = ks_snd_ij(srf, 0, srf->nv + srf->mv - 1);
        if (!row)
            return false;
        out->edge = row;
        out->inner = edge == 0 ? row->vnext : row->vprev;
        out->along_u = true;
    } else {
        ks_snode *col = srf->node0;
        if (edge == 1)
            col = ks_snd_ij(srf, srf->nu + srf->mu - 1, 0);
        if (!col)
            return false;
        out->edge = col;
        out->inner = edge == 3 ? col->unext : col->uprev;
        out->along_u = false;
    }
    return out->inner && out->inner->Pw && out->edge->Pw;
}


// The direction field of a rational surface along an edge, (b A - a B) / a^2
// with A, a the homogeneous points and weights of the edge line and B, b
// those of the inner line, made compatible with the boundary spline (which
// is changed to match).  Null on failure.
ks_spline *rational_field(ks_surface *srf, ks_spline *boundary, const edge_lines &lines)
{
    if (srf->dim != 3)
        return nullptr;
    const bool hom = srf->ratu == -1 || srf->ratv == -1;
    // By the quotient rule the derivative of A / a across the edge has the numerator a A' - A a'.
    // With A - B for A' and a - b for a' this reduces to b A - a B. For A = 4, a = 1, B = 2, b = 2
    // both forms give 6.
    ks_spline *A = ks_bld_bskn(boundary, 3, nullptr, nullptr, 0, 0, 0, KS_tol_knot);
    ks_spline *a = ks_bld_bskn(boundary, 1, nullptr, nullptr, 0, 0, 0, KS_tol_knot);
    ks_spline *B = ks_bld_bskn(boundary, 3, nullptr, nullptr, 0, 0, 0, KS_tol_knot);
    ks_spline *b = ks_bld_bskn(boundary, 1, nullptr, nullptr, 0, 0, 0, KS_tol_knot);
    ks_spline *bA = nullptr, *aB = nullptr, *N = nullptr, *W = nullptr, *F = nullptr;
    bool ok = A && a && B && b;
    if (ok) {
        ks_snode *e = lines.edge;
        ks_snode *i = lines.inner;
        ks_cnode *cA = A->node0, *ca = a->node0, *cB = B->node0, *cb = b->node0;
        // The four splines are built from the boundary, so their nodes are walked in step with the
        // nodes of the two grid lines; a walk that runs out early counts as failure.
        for (; ok && cA; cA = cA->next, ca = ca->next, cB = cB->next, cb = cb->next) {
            ok = e && i && e->Pw && i->Pw && ca && cB && cb;
            if (!ok)
                break;
            const double we = e->Pw[3], wi = i->Pw[3];
            for (int k = 0; k < 3; ++k) {
                // Multiplies the weight in where the surface stores it apart, so A and B are
                // homogeneous for either storage.
                cA->Pw[k] = hom ? e->Pw[k] : we * e->Pw[k];
                cB->Pw[k] = hom ? i->Pw[k] : wi * i->Pw[k];
            }
            ca->Pw[0] = we;
            cb->Pw[0] = wi;
            e = lines.along_u ? e->unext : e->vnext;
            i = lines.along_u ? i->unext : i->vnext;
        }
    }
    // The chain stops at the first failure and leaves the later pointers null, which the common
    // cleanup below accepts.
    if (ok)
        ok = (bA = ks_bs_times_bs(b, A)) && (aB = ks_bs_times_bs(a, B)) &&
             (N = ks_bs_minus_bs(bA, aB)) && (W = ks_bs_times_bs(a, a));
    // Numerator and denominator must share their knots.
    if (ok)
        ok = N->m == W->m && N->n == W->n && N->dim == 3 && W->dim == 1 && !N->rat && !W->rat;
    if (ok)
        ok = (F = ks_bld_bskn(W, 3, nullptr, nullptr, 0, -1, 0, KS_tol_knot)) != nullptr;
    if (ok) {
        ks_cnode *cn = N->node0, *cw = W->node0;
        for (ks_cnode *c = F->node0; ok && c; c = c->next, cn = cn->next, cw = cw->next) {
            ok = cn && cw && c->Pw && cn->Pw && cw->Pw;
            if (!ok)
                break;
            for (int k = 0; k < 3; ++k)
                c->Pw[k] = cn->Pw[k];
            // Storing the denominator as the weight of a homogeneous spline expresses the division
            // by a^2 exactly, without dividing any control points.
            c->Pw[3] = cw->Pw[0];
        }
        F->form = -2;
    }
    // The products have twice the degree of the edge line, so the boundary is raised here too: a
    // cubic edge becomes degree 6. The strip inherits that degree, and ks_srf_srf_merge then has
    // to raise the surface to match.
    if (ok)
        ok = ks_bs_compat_eps(F, KS_tol_knot, boundary, KS_tol_knot) == 0;
    // The array holds copies of the pointers, so the named locals are stale after the loop. F is
    // left out because it is the result.
    ks_spline *aux[] = {A, a, B, b, bA, aB, N, W};
    for (ks_spline *&x : aux)
        delete_bs(x);
    if (!ok)
        delete_bs(F);
    return F;
}

} // namespace

extern "C" {

// Returns 1 when the side was moved and 0 when the move was refused. Each refusal comes before the
// first write, so the surface is then unchanged. The other three directions below follow the same
// contract.
int ks_srf_xtd_u_right(ks_surface *srf, double u)
{
    return move_side(srf, u, false, false);
}

int ks_srf_xtd_u_left(ks_surface *srf, double u)
{
    return move_side(srf, u, false, true);
}

int ks_srf_xtd_v_up(ks_surface *srf, double v)
{
    return move_side(srf, v, true, false);
}

int ks_srf_xtd_v_down(ks_surface *srf, double v)
{
    return move_side(srf, v, true, true);
}

// The fractions follow the edge numbering: f0 for the v start, f1 the u end, f2 the v end, f3 the
// u start. Without copy the result is srf itself. A surface without a usable domain is returned
// unextended, and a side that refuses to move keeps its place, since the four results are not
// checked.
ks_surface *ks_srf_ext_fract(ks_surface *srf, int copy, double f0, double f1, double f2, double f3)
{
    if (!srf)
        return nullptr;
    double ua = 0, ub = 0, va = 0, vb = 0;
    const bool have = domain(srf, &ua, &ub, &va, &vb);
    ks_surface *s = srf;
    if (copy) {
        s = ks_srf_copy(srf, nullptr);
        if (!s)
            return nullptr;
    }
    if (!have)
        return s;
    // The lengths come from the domain read before the first move, so one side does not affect its
    // opposite: on [0, 10], f3 = 0.1 and f1 = 0.2 give [-1, 12]. A fraction of 0 still clamps the
    // end at its present value.
    ks_srf_xtd_u_left(s, ua - f3 * (ub - ua));
    ks_srf_xtd_u_right(s, ub + f1 * (ub - ua));
    ks_srf_xtd_v_down(s, va - f0 * (vb - va));
    ks_srf_xtd_v_up(s, vb + f2 * (vb - va));
    return s;
}

// Clamps ends of the domain where they are. Each selector is -2 for neither end, -1 for the start,
// 0 for both and 1 for the end. Returns 0 when done, 1 for bad arguments or an unusable domain, 2
// when a requested start cannot be clamped and 3 when a requested end cannot.
int ks_srf_mek(ks_surface *srf, int ends_u, int ends_v)
{
    if (ends_u < -2 || ends_u > 1 || ends_v < -2 || ends_v > 1 || !srf || srf->mu <= 0 ||
        srf->mv <= 0)
        return 1;
    // Every requested end is checked before anything changes.
    for (int dir = 0; dir < 2; ++dir) {
        const int ends = dir ? ends_v : ends_u;
        if (ends == -2)
            continue;
        if (ends <= 0 && end_clampable(srf, dir == 1, true))
            return 2;
        if (ends >= 0 && end_clampable(srf, dir == 1, false))
            return 3;
    }
    double u0 = 0, u1 = 0, v0 = 0, v1 = 0;
    if (!domain(srf, &u0, &u1, &v0, &v1))
        return 1;
    if (ends_u >= -1) {
        // A run of mu nodes on one knot pointer is already clamped and is skipped. Otherwise the
        // side is moved to its present value, which recomputes the boundary points for coinciding
        // knots while the shape stays.
        if (ends_u <= 0 && run_length(srf->node0, false) < srf->mu)
            ks_srf_xtd_u_left(srf, u0);
        if (ends_u >= 0 && run_length(srf->noden, false) < srf->mu)
            ks_srf_xtd_u_right(srf, u1);
        if (srf->formu == 2)
            srf->formu = 1;
    }
    if (ends_v == -2)
        return 0;
    if (ends_v <= 0 && run_length(srf->node0, true) < srf->mv)
        ks_srf_xtd_v_down(srf, v0);
    if (ends_v >= 0 && run_length(srf->noden, true) < srf->mv)
        ks_srf_xtd_v_up(srf, v1);
    if (srf->formv == 2)
        srf->formv = 1;
    return 0;
}

// Builds a ruled strip between the edge curve and a copy of it displaced along the outward
// direction field, scaled by d over the field's mean length. The caller owns the result and can
// hand it to ks_srf_srf_merge. Null when the field has no length, or a curve cannot be built or
// evaluated.
ks_surface *ks_srf_edge_dir(ks_surface *srf, int edge, double d)
{
    if (!srf || edge < 0 || edge > 3 || !std::isfinite(d) || srf->dim < 1)
        return nullptr;
    double u0 = 0, u1 = 0, v0 = 0, v1 = 0;
    if (!domain(srf, &u0, &u1, &v0, &v1))
        return nullptr;
    edge_lines lines;
    if (!find_edge_lines(srf, edge, &lines))
        return nullptr;
    const bool rational = srf->ratu || srf->ratv;
    ks_spline *boundary = nullptr;
    switch (edge) {
    case 0: boundary = ks_bs_srf_v(v0, srf, nullptr); break;
    case 1: boundary = ks_bs_srf_u(u1, srf, nullptr); break;
    case 2: boundary = ks_bs_srf_v(v1, srf, nullptr); break;
    default: boundary = ks_bs_srf_u(u0, srf, nullptr); break;
    }
    if (!boundary)
        return nullptr;
    const int dim = srf->dim;
    ks_spline *field = nullptr;
    if (!rational) {
        // The copy supplies the degree and knots that match the boundary; its points are then
        // replaced by edge point minus inner point, a vector that leads out of the surface.
        field = ks_bs_copy(boundary, nullptr, nullptr);
        if (!field) {
            delete_bs(boundary);
            return nullptr;
        }
        ks_snode *a = lines.edge;
        ks_snode *b = lines.inner;
        for (ks_cnode *c = field->node0; c && c->Pw && a && b; c = c->next) {
            for (int k = 0; k < dim; ++k)
                c->Pw[k] = a->Pw[k] - b->Pw[k];
            a = lines.along_u ? a->unext : a->vnext;
            b = lines.along_u ? b->unext : b->vnext;
        }
    } else {
        field = rational_field(srf, boundary, lines);
        if (!field) {
            delete_bs(boundary);
            return nullptr;
        }
    }
    // The mean length of the field over its domain.
    const double t0 = *field->node0->t;
    const double t1 = *field->noden->t;
    ks::scratch<16> val(KS_BS_DIMH(field) + 1);
    double mean = 0.0;
    bool ok = static_cast<bool>(val);
    // Eleven evenly spaced samples including both ends, hence the division by 11 below. A failed
    // evaluation ends the loop and is caught by the test on ok.
    for (int i = 0; ok && i <= 10; ++i) {
        const double t = t0 + i * (t1 - t0) / 10.0;
        if (ks_eval_bs_0(t, reinterpret_cast<ks_ob *>(field), val.get()) != 0)
            ok = false;
        else
            mean += ks_v_len(val.get(), dim);
    }
    mean /= 11.0;
    // A field without length gives no direction to move the edge in.
    if (!ok || !(mean > 0.0) || !std::isfinite(mean)) {
        delete_bs(field);
        delete_bs(boundary);
        return nullptr;
    }
    const double s = d / mean;
    {
        // Each field point moves to the boundary point plus s times itself,
        // in Euclidean terms, keeping the field's weight.
        ks_cnode *b = boundary->node0;
        for (ks_cnode *c = field->node0; c && c->Pw && b && b->Pw; c = c->next, b = b->next) {
            // Weights are divided out where the points are stored multiplied by them. A boundary
            // value 4 with weight 2 is 2, and a field value 3 with weight 0.5 is 6; with s = 0.1
            // the new stored value is (2 + 0.6) * 0.5 = 1.3.
            const double wb = boundary->rat == -1 ? b->Pw[dim] : 1.0;
            const double wf = field->rat == -1 ? c->Pw[dim] : 1.0;
            for (int k = 0; k < dim; ++k) {
                const double B = wb != 0.0 ? b->Pw[k] / wb : b->Pw[k];
                const double F = wf != 0.0 ? c->Pw[k] / wf : c->Pw[k];
                c->Pw[k] = (B + s * F) * wf;
            }
        }
    }
    ks_boxdel(reinterpret_cast<ks_ob *>(field));
    ks_surface *strip = nullptr;
    // The curve with the lower parameter comes first, so the boundary always lies on the side that
    // touches the surface. With v0 = 0 and d = 2, edge 0 gives a strip from -2 to 0 whose second
    // curve is the boundary.
    switch (edge) {
    case 0: strip = ks_srf_rule(field, boundary, v0 - d, v0, 1); break;
    case 1: strip = ks_srf_rule(boundary, field, u1, u1 + d, 0); break;
    case 2: strip = ks_srf_rule(boundary, field, v1, v1 + d, 1); break;
    default: strip = ks_srf_rule(field, boundary, u0 - d, u0, 0); break;
    }
    delete_bs(field);
    delete_bs(boundary);
    return strip;
}

// Builds a strip by extrapolating the boundary spans, keeping position and cross derivatives at
// the edge up to order |k|. A positive k below the cross degree also lowers the strip's cross
// degree to k, while a negative one keeps the original degree. The caller owns the result; null on
// failure or for k = 0.
ks_surface *ks_srf_edge_strip(ks_surface *srf, int edge, int k, double d)
{
    if (k == 0 || !srf || edge < 0 || edge > 3 || !std::isfinite(d) || srf->dim < 1 ||
        srf->mu < 1 || srf->mv < 1 || srf->nu < 1 || srf->nv < 1)
        return nullptr;
    const bool mode_b = k < 0;
    const int kk = k < 0 ? -k : k;
    // The band of boundary spans.
    ks_surface *band = nullptr;
    // ks_srf_sub_copy starts at the surface's cursor, so srf->node is set first and stays moved
    // afterwards. The band is one span deep; at the far edges that is span nu - 1 or nv - 1.
    switch (edge) {
    case 0:
        srf->node = srf->node0;
        band = ks_srf_sub_copy(srf->nu, 1, srf);
        break;
    case 1:
        srf->node = ks_snd_ij(srf, srf->nu - 1, 0);
        band = srf->node ? ks_srf_sub_copy(1, srf->nv, srf) : nullptr;
        break;
    case 2:
        srf->node = ks_snd_ij(srf, 0, srf->nv - 1);
        band = srf->node ? ks_srf_sub_copy(srf->nu, 1, srf) : nullptr;
        break;
    default:
        srf->node = srf->node0;
        band = ks_srf_sub_copy(1, srf->nv, srf);
        break;
    }
    if (!band)
        return nullptr;
    // The edge becomes the band's u end.
    if (edge == 0) {
        // Transposing turns the v start into the u start, and reversing then brings it to the u
        // end. The steps below thus deal with u alone, and the turn is undone before returning.
        ks_srf_trns(band);
        ks_srf_rev_dir_u(band);
    } else if (edge == 2) {
        ks_srf_trns(band);
    } else if (edge == 3) {
        ks_srf_rev_dir_u(band);
    }
    double a = 0, c = 0, v0 = 0, v1 = 0;
    const int m = band->mu;
    // The band is a single span, say [0.75, 1]. Below, its end moves to 1.25 and then its start to
    // 1, leaving [1, 1.25] on the same polynomial with the first control line on the edge. The
    // order matters: move_side refuses to put the start onto the next knot, which is where 1 lies
    // until the end has moved.
    bool ok = domain(band, &a, &c, &v0, &v1) && m <= kMaxWindowDegree;
    // Continue the boundary span beyond the edge over the same length.
    if (ok)
        ok = ks_srf_xtd_u_right(band, c + (c - a)) == 1 && ks_srf_xtd_u_left(band, c) == 1;
    // An order of m or more keeps the whole polynomial and needs no reduction. Otherwise the
    // points are made homogeneous, so that the linear combinations below treat weights and
    // coordinates alike.
    if (ok && kk < m) {
        ks_srf_to_hom(band);
        const int dimh = KS_SRF_DIMH(band);
        ks::scratch<256> row((m + 1) * dimh);
        ok = static_cast<bool>(row);
        // With one span clamped at both ends, each row is a Bezier segment. Undoing a degree raise
        // solves n P[i] = i Q[i-1] + (n - i) Q[i] for Q[i], working away from the edge so that
        // P[i-1] already holds the reduced point. For n = 2 and points 0, 1 the new second point
        // is (2 * 1 - 0) / 1 = 2, and the edge derivative stays 2.
        for (ks_snode *r = band->node0; ok && r; r = r->vnext) {
            double *P = row.get();
            int cnt = 0;
            for (ks_snode *q = r; q && cnt <= m; q = q->unext, ++cnt)
                for (int e = 0; e < dimh; ++e)
                    P[cnt * dimh + e] = q->Pw[e];
            if (cnt != m + 1) {
                ok = false;
                break;
            }
            // Degree reduction from the edge side: position and cross
            // derivatives at the edge up to order kk are kept.
            for (int n = m; n > kk; --n)
                for (int i = 1; i < n; ++i)
                    for (int e = 0; e < dimh; ++e)
                        P[i * dimh + e] =
                            (n * P[i * dimh + e] - i * P[(i - 1) * dimh + e]) / (n - i);
            if (mode_b) {
                // Raises the reduced segment back to degree m, one degree per pass: the degree is
                // restored while the shape remains that of degree kk.
                for (int j = kk; j < m; ++j) {
                    for (int e = 0; e < dimh; ++e)
                        P[(j + 1) * dimh + e] = P[j * dimh + e];
                    // Runs downwards because each point needs the old value of the one before it.
                    // Points 0, 2 of degree 1 become 0, 1, 2: the last is duplicated, then f = 0.5
                    // gives 0.5 * 0 + 0.5 * 2 = 1.
                    for (int i = j; i >= 1; --i) {
                        const double f = static_cast<double>(i) / (j + 1);
                        for (int e = 0; e < dimh; ++e)
                            P[i * dimh + e] =
                                f * P[(i - 1) * dimh + e] + (1.0 - f) * P[i * dimh + e];
                    }
                }
            }
            // Without the raise just the first kk + 1 points are meaningful, and the smaller
            // surface built below copies no others.
            const int keep = mode_b ? m + 1 : kk + 1;
            int i = 0;
            for (ks_snode *q = r; q && i < keep; q = q->unext, ++i)
                for (int e = 0; e < dimh; ++e)
                    q->Pw[e] = P[i * dimh + e];
        }
        if (ok && !mode_b) {
            // A new band of cross degree kk over the same domain.
            const int ratu = band->ratu, ratv = band->ratv;
            // The rational flags are read after the conversion to homogeneous form, so the new
            // surface stores its points as the band does and they can be copied directly.
            ks_surface *low = ks_bld_srf(band->dim, 0, kk, band->mv, 1, band->nv, ratu, ratv, 0,
                                         band->formv);
            ok = low != nullptr;
            if (ok) {
                // v knots copied line by line up the first grid column,
                // shared as the band shares them.
                ks_snode *bl = low->node0;
                while (bl->uprev)
                    bl = bl->uprev;
                while (bl->vprev)
                    bl = bl->vprev;
                ks_snode *ba = band->node0;
                while (ba->uprev)
                    ba = ba->uprev;
                while (ba->vprev)
                    ba = ba->vprev;
                double *prev_src = nullptr;
                double *prev_dst = nullptr;
                for (ks_snode *lr = bl, *br = ba; ok && lr && br; lr = lr->vnext, br = br->vnext) {
                    // Lines that share a knot in the band share one in the new grid too. Separate
                    // values would break the pointer comparisons by which runs are counted and
                    // released.
                    double *p = br->v == prev_src ? prev_dst : ks_snode_bld_v(lr, *br->v);
                    if (!p) {
                        ok = false;
                        break;
                    }
                    for (ks_snode *q = lr; q; q = q->unext)
                        q->v = p;
                    prev_src = br->v;
                    prev_dst = p;
                }
                double *ka = nullptr;
                double *kc = nullptr;
                if (ok) {
                    ka = ks_snode_bld_u(low->node0, *band->node0->u);
                    kc = ks_snode_bld_u(low->noden, *band->noden->u);
                    ok = ka && kc;
                    // At this point the two values have not been spread over the columns, so each
                    // is released at the node it was built on.
                    if (!ok) {
                        if (ka)
                            ks_snode_db_u(low->node0);
                        if (kc)
                            ks_snode_db_u(low->noden);
                        ka = kc = nullptr;
                    }
                }
                if (ok) {
                    // Columns: index from the grid's left; node0 sits at
                    // column kk - 1.
                    int ci = 0;
                    // The grid has 2 * kk columns. For kk = 2, columns 0 and 1 take the start
                    // value and columns 2 and 3 the end value, which clamps both ends.
                    for (ks_snode *col = bl; col; col = col->unext, ++ci)
                        for (ks_snode *q = col; q; q = q->vnext)
                            q->u = ci <= kk - 1 ? ka : kc;
                    // Control points.
                    ks_snode *src = band->node0;
                    for (ks_snode *dr = low->node0; dr; dr = dr->vnext, src = src->vnext) {
                        ks_snode *s = src;
                        for (ks_snode *q = dr; q; q = q->unext, s = s->unext)
                            for (int e = 0; e < dimh; ++e)
                                q->Pw[e] = s->Pw[e];
                    }
                    delete_srf(band);
                    band = low;
                    low = nullptr;
                } else {
                    delete_srf(low);
                }
            }
        }
        if (ok) {
            ks_srf_to_real(band);
            ks_boxdel(reinterpret_cast<ks_ob *>(band));
            ks_set_poleuv(band);
            ks_set_formuv(band);
        }
    }
    // Adjusts the far end until the mean control polygon length of the rows, measured from the
    // edge, comes close to d. For d of zero or below the strip keeps the parameter length of the
    // boundary span.
    if (ok && d > 0.0) {
        const int dim = band->dim;
        const double e = *band->node0->u;
        double lo_len = 0.0, lo_par = e;
        double hi_len = 0.0, hi_par = e;
        bool have_hi = false;
        int rows = 0;
        for (int it = 0; it < 10; ++it) {
            double sum = 0.0;
            rows = 0;
            for (ks_snode *r = band->node0; r; r = r->vnext, ++rows)
                for (ks_snode *q = r; q->unext; q = q->unext)
                    sum += ks_v_dist(q->Pw, q->unext->Pw, dim);
            if (rows == 0)
                break;
            const double mean = sum / rows;
            const double m1 = *band->noden->u;
            if (!(mean > 0.0) || !std::isfinite(mean))
                break;
            // Each measured length becomes one end of a bracket around d, paired with the
            // parameter that produced it. The lower end starts as length 0 at the edge itself.
            if (d <= mean) {
                hi_len = mean;
                hi_par = m1;
                have_hi = true;
            } else {
                lo_len = mean;
                lo_par = m1;
            }
            double next = 0.0;
            if (!have_hi) {
                // Until a length has reached d, the step scales in proportion: from e = 1 with the
                // end at 1.25, length 2 and d = 3, the next end is 1 + 0.25 * 3 / 2 = 1.375.
                next = e + (m1 - e) * d / mean;
            } else {
                // Stops before the interpolation below would divide by a vanishing bracket.
                if (d * 1e-10 > hi_len - lo_len)
                    break;
                // Interpolates linearly inside the bracket: with length 0 at 1 and length 4 at
                // 1.25, d = 1 gives 1.0625.
                next = lo_par + (d - lo_len) * (hi_par - lo_par) / (hi_len - lo_len);
            }
            ks_srf_xtd_u_right(band, next);
            // The ratio uses the length measured before this move, so the last correction is
            // applied without being measured. From the fourth pass on, a deviation below 0.1
            // percent is accepted.
            const double r = std::fabs(1.0 - std::fabs(d / mean));
            if (r < 1e-10 || (it >= 3 && r < 0.001))
                break;
        }
    }
    if (!ok) {
        delete_srf(band);
        return nullptr;
    }
    // Undoes the turn in the opposite order, so that the strip runs in the surface's own
    // directions again.
    if (edge == 0) {
        ks_srf_rev_dir_u(band);
        ks_srf_trns(band);
    } else if (edge == 2) {
        ks_srf_trns(band);
    } else if (edge == 3) {
        ks_srf_rev_dir_u(band);
    }
    return band;
}

// Joins the strip to the given edge and takes ownership of it: on each path it is either deleted
// or absorbed. Returns 0 on success, 1 for a null argument and 2 when the surfaces cannot be
// matched or joined. On success *srf may be a different object, and other pointers to the old
// surface must not be used.
int ks_srf_srf_merge(ks_surface **srf, int edge, ks_surface *strip)
{
    if (!strip)
        return 1;
    if (!srf || !*srf) {
        delete_srf(strip);
        return 1;
    }
    ks_surface *s = *srf;
    const bool s_rat = s->ratu || s->ratv;
    const bool t_rat = strip->ratu || strip->ratv;
    // The flags describe the point storage, so they are only copied between
    // surfaces that store alike.
    if (s_rat != t_rat || s->dim != strip->dim) {
        delete_srf(strip);
        return 2;
    }
    if (s_rat) {
        const bool s_hom = s->ratu == -1 || s->ratv == -1;
        const bool t_hom = strip->ratu == -1 || strip->ratv == -1;
        // The strip is converted rather than the surface, which keeps its storage form.
        if (s_hom && !t_hom)
            ks_srf_to_hom(strip);
        else if (!s_hom && t_hom)
            ks_srf_to_real(strip);
    }
    strip->ratu = s->ratu;
    strip->ratv = s->ratv;
    // Equal degrees: the strip raised first, then the surface (on copies).
    bool ok = true;
    while (ok && (strip->mu < s->mu || strip->mv < s->mv)) {
        // One degree is raised per pass, u before v: a strip of degrees 1 by 3 against a 3 by 3
        // surface takes two passes. Each raise returns a new surface, so the previous strip is
        // deleted.
        ks_surface *up = strip->mu < s->mu ? ks_srf_deg_up_u(strip) : ks_srf_deg_up_v(strip);
        if (!up)
            ok = false;
        else {
            delete_srf(strip);
            strip = up;
        }
    }
    ks_surface *cur = s;
    while (ok && (cur->mu < strip->mu || cur->mv < strip->mv)) {
        ks_surface *up = cur->mu < strip->mu ? ks_srf_deg_up_u(cur) : ks_srf_deg_up_v(cur);
        if (!up)
            ok = false;
        else {
            // Intermediate copies are deleted, but not s, which the caller still holds if a later
            // step fails.
            if (cur != s)
                delete_srf(cur);
            cur = up;
        }
    }
    if (!ok) {
        delete_srf(strip);
        if (cur != s)
            delete_srf(cur);
        return 2;
    }
    // At the end edges the strip follows the surface in parameter, so the surface is the first
    // operand. The join clears the second pointer when it has taken that surface over; a pointer
    // still set means it was refused.
    if (edge == 1 || edge == 2) {
        if (edge == 1)
            ks_srf_mrg_u(cur, &strip);
        else
            ks_srf_mrg_v(cur, &strip);
        if (strip) {
            delete_srf(strip);
            if (cur != s)
                delete_srf(cur);
            return 2;
        }
        if (cur != s) {
            delete_srf(s);
            *srf = cur;
        }
        return 0;
    }
    // At the start edges the strip comes first, so the surface is appended to it and the strip
    // becomes the result. The separate pointer b leaves cur intact for telling whether a raised
    // copy was used.
    ks_surface *b = cur;
    if (edge == 0)
        ks_srf_mrg_v(strip, &b);
    else
        ks_srf_mrg_u(strip, &b);
    if (b) {
        delete_srf(strip);
        if (cur != s)
            delete_srf(cur);
        return 2;
    }
    // When cur is s, the join has already consumed the caller's surface. When a raised copy was
    // joined instead, the original is still there and is deleted here.
    if (cur != s)
        delete_srf(s);
    *srf = strip;
    return 0;
}

// Extends the surface by a ruled strip. Returns 1 when no strip could be built, with the surface
// untouched, and otherwise the result of the join.
int ks_srf_lin_ext_e(ks_surface **srf, int edge, double d)
{
    if (!srf || !*srf)
        return 1;
    ks_surface *strip = ks_srf_edge_dir(*srf, edge, d);
    if (!strip)
        return 1;
    return ks_srf_srf_merge(srf, edge, strip);
}

// The same with an extrapolated strip, where k selects how many cross derivatives are kept. A
// result of 1 means no strip was built; in that case at most the surface's cursor has moved.
int ks_srf_lin_raise_ext_e(ks_surface **srf, int edge, int k, double d)
{
    if (!srf || !*srf)
        return 1;
    ks_surface *strip = ks_srf_edge_strip(*srf, edge, k, d);
    if (!strip)
        return 1;
    return ks_srf_srf_merge(srf, edge, strip);
}

} // extern "C"
