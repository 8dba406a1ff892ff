// Measures of boolean answers for the tests: the area of a face by Green's
// theorem on its trimmed parameter region (evaluators only), and a ring of
// shells' volume by the flux, its net vector area, open edges, unsound
// shells and area; and the freeing of a ring of result shells.
#ifndef KS_TESTS_BOOLEAN_BOOLEAN_MEASURE_H
#define KS_TESTS_BOOLEAN_BOOLEAN_MEASURE_H

#include <algorithm>
#include <cmath>
#include <vector>

#include "host_solids.h"

namespace boolmeasure {

// The area of a face by Green's theorem on its trimmed parameter region:
// along every p-curve the integral over u (from the surface's first u knot)
// of |Su x Sv|, times dv.  Gauss-Legendre inside, split at the surface's u
// knots; Gauss-Legendre on fine pieces along the p-curves.
struct AreaOfFace {
    ks_surface *srf;
    std::vector<double> uk;
    bool fail = false;
    // Pieces per knot span of the inner rule, 8 points each: two keep the
    // length of a rational quadratic arc of 90 or 120 degrees to 1e-14 of
    // it (of 160 degrees to 1e-11), four to 1e-15 up to 160 degrees.  Two
    // serve tolerances from 1e-10 up, four finer ones.
    int pieces = 4;

    double inner(double u, double v)
    {
        static const double gx[8] = {-0.9602898564975363, -0.7966664774136267, -0.5255324099163290,
                                     -0.1834346424956498, 0.1834346424956498,  0.5255324099163290,
                                     0.7966664774136267,  0.9602898564975363};
        static const double gw[8] = {0.1012285362903763, 0.2223810344533745, 0.3137066458778873,
                                     0.3626837833783620, 0.3626837833783620, 0.3137066458778873,
                                     0.2223810344533745, 0.1012285362903763};
        double a = uk.front(), b = u, sg = 1.0, out = 0.0;
        if (b < a)
            std::swap(a, b), sg = -1.0;
        // The pieces from a to b split at the knots between them, walked in
        // place: this runs for every sample of the outer integral, where a
        // list of cuts built each time costs more than the sums.
        double c0 = a;
        for (size_t i = 0; i <= uk.size(); ++i) {
            if (i < uk.size() && !(uk[i] > a && uk[i] < b))
                continue;
            const double c1 = i < uk.size() ? uk[i] : b;
            for (int p = 0; p < pieces; ++p) {
                const double lo = c0 + (c1 - c0) * p / pieces;
                const double hi = c0 + (c1 - c0) * (p + 1) / pieces;
                for (int q = 0; q < 8; ++q) {
                    double S[3], Su[3], Sv[3];
                    const double x = 0.5 * (lo + hi) + 0.5 * (hi - lo) * gx[q];
                    if (ks_eval_srf_1(x, v, srf, S, Su, Sv) < 0) {
                        fail = true;
                        return 0.0;
                    }
                    const double N[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                                         Su[0] * Sv[1] - Su[1] * Sv[0]};
                    out += 0.5 * (hi - lo) * gw[q] * std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
                }
            }
            c0 = c1;
        }
        return sg * out;
    }
};

// Gauss-Kronrod (7, 15) on [a, b] of g(t), halved where the two differ.
template <class G>
double adaptive(const G &g, double a, double b, double tol, int depth = 0)
{
    static const double xk[8] = {0.991455371120812639, 0.949107912342758525, 0.864864423359769073,
                                 0.741531185599394440, 0.586087235467691130, 0.405845151377397167,
                                 0.207784955007898468, 0.0};
    static const double wk[8] = {0.022935322010529225, 0.063092092629978553, 0.104790010322250184,
                                 0.140653259715525919, 0.169004726639267903, 0.190350578064785410,
                                 0.204432940075298892, 0.209482141084727828};
    static const double wg[4] = {0.129484966168869693, 0.279705391489276668, 0.381830050505118945,
                                 0.417959183673469388};
    const double c = 0.5 * (a + b), hl = 0.5 * (b - a);
    double k15 = wk[7] * g(c), g7 = wg[3] * g(c);
    for (int j = 0; j < 7; ++j) {
        const double f = g(c - hl * xk[j]) + g(c + hl * xk[j]);
        k15 += wk[j] * f;
        if (j % 2 == 1)
            g7 += wg[j / 2] * f;
    }
    if (std::fabs(hl * (k15 - g7)) > tol && depth < 30)
        return adaptive(g, a, c, 0.5 * tol, depth + 1) + adaptive(g, c, b, 0.5 * tol, depth + 1);
    return hl * k15;
}

inline double face_area(ks_face *f, double tol = 1e-11)
{
    AreaOfFace F{f->srf, {}};
    F.pieces = tol < 1e-10 ? 4 : 2;
    for (ks_snode *nd = f->srf->node0; nd; nd = nd->unext) {
        if (nd->u && (F.uk.empty() || *nd->u > F.uk.back()))
            F.uk.push_back(*nd->u);
        if (nd == f->srf->noden || (f->srf->noden && nd->u == f->srf->noden->u))
            break;
    }
    if (F.uk.empty())
        return NAN;
    double acc = 0.0;
    bool bad = false;
    ks_boundary *b = f->ob;
    if (b)
        do {
            ks_tedge *te = b->te0;
            if (te)
                do {
                    double dom[4];
                    if (!te->pedge || ks_domain(reinterpret_cast<ks_ob *>(te->pedge), dom) != 0)
                        return NAN;
                    ks_ob *pc = reinterpret_cast<ks_ob *>(te->pedge);
                    // Cut at every knot of the p-curve: its derivative may
                    // jump there (a fitted polyline), which no adaptive rule
                    // resolves below the jump without going to its depth cap.
                    std::vector<double> cuts = {dom[0]};
                    const ks_spline *bs0 = te->pedge->bs0, *bs = bs0;
                    if (bs)
                        do {
                            for (const ks_cnode *nd = bs->node0; nd && nd->t; nd = nd->next) {
                                if (*nd->t > cuts.back() && *nd->t < dom[1])
                                    cuts.push_back(*nd->t);
                                if (nd == bs->noden)
                                    break;
                            }
                            bs = bs->next;
                        } while (bs && bs != bs0);
                    cuts.push_back(dom[1]);
                    auto g = [&](double t) {
                        double P[3] = {0, 0, 0}, D[3] = {0, 0, 0};
                        if (ks_eval_crv_1(t, pc, P, D) < 0) {
                            bad = true;
                            return 0.0;
                        }
                        return F.inner(P[0], P[1]) * D[1];
                    };
                    for (size_t i = 0; i + 1 < cuts.size(); ++i)
                        for (int k = 0; k < 2; ++k)
                            acc += adaptive(g, cuts[i] + (cuts[i + 1] - cuts[i]) * k / 2.0,
                                            cuts[i] + (cuts[i + 1] - cuts[i]) * (k + 1) / 2.0, tol);
                    te = te->next;
                } while (te && te != b->te0);
            b = b->next;
        } while (b && b != f->ob);
    if (F.fail || bad)
        return NAN;
    // The loops run counter-clockwise about the region (outer) in the
    // surface's own orientation, whatever the face's flip flag.
    return std::fabs(acc);
}

struct Measure {
    double volume = 0, area = 0, varea = 0;
    int open = 0, shells = 0, unsound = 0;
};

// The volume of the ring of shells about the point c (the faces' flux of
// x - c), the norm of their net vector area (zero for closed shells), the
// edges without twin, the shells, those failing the check, and the area.
// About a point near the solids, so that what the net vector area leaves
// over (the faces meet within the tolerance) is not magnified by the
// distance to the origin.  tol is the integrals' absolute tolerance per
// trimming edge.
inline Measure measure_ring(ks_shell *r, const double c[3], double tol = 1e-11)
{
    Measure m;
    double A[3] = {0, 0, 0}, V = 0;
    ks_shell *s = r;
    int n = 0;
    do {
        ++m.shells;
        double v = 0, a[3] = {0, 0, 0};
        if (kss_flux(s, tol, &v, a) != 0)
            v = NAN;
        V += v;
        for (int k = 0; k < 3; ++k)
            A[k] += a[k];
        m.open += ks_n_sh_null_twin(s, 0);
        if (ks_check(reinterpret_cast<ks_ob *>(s)) != 0)
            ++m.unsound;
        if (s->face0) {
            ks_face *f = s->face0;
            do {
                m.area += face_area(f, tol);
                f = f->next;
            } while (f && f != s->face0);
        }
        s = s->next;
    } while (s && s != r && ++n < 1000);
    m.volume = V - (c[0] * A[0] + c[1] * A[1] + c[2] * A[2]) / 3.0;
    m.varea = std::sqrt(A[0] * A[0] + A[1] * A[1] + A[2] * A[2]);
    return m;
}

inline void free_ring(ks_shell *r)
{
    while (r) {
        ks_shell *next = r->next != r ? r->next : nullptr;
        if (next) {
            // unlink r from the ring
            r->prev->next = r->next;
            r->next->prev = r->prev;
            r->next = r->prev = r;
        }
        ks_ob *o = reinterpret_cast<ks_ob *>(r);
        ks_delete(&o);
        r = next;
    }
}

} // namespace boolmeasure

#endif
