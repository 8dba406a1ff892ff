// The rolling-ball fillet's check of its answer: every strip's fillet
// measured at and between its sections against the surfaces' own closest
// points and the ball they define there.
#include "fillet/rolling_ball/rolling_ball_answer_check_internal.h"

#include <cmath>

#include "core/tolerance.h"
#include "eval/curve_eval.h"
#include "eval/surface_eval.h"
#include "fillet/common/fillet_answer_check_internal.h"
#include "fillet/common/fillet_vectors_internal.h"
#include "object/model/generic.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

namespace {

using ks_filv::cross3;
using ks_filv::dist3;
using ks_filv::dot3;
using ks_filv::unit3;

// Parameters between two sections at which the fillet is measured.
constexpr int kBetween = 3;

// A spline's point (dim coordinates, its own) at the fraction w of its
// domain.
bool curve_at(ks_spline *c, int dim, double w, double *P)
{
    if (c->dim != dim)
        return false;
    const double t0 = *c->node0->t, t1 = *c->noden->t;
    double Q[4]; // room for a weight
    if (ks_eval_bs_0(t0 + w * (t1 - t0), reinterpret_cast<ks_ob *>(c), Q) < 0)
        return false;
    for (int i = 0; i < dim; ++i) {
        P[i] = Q[i];
        if (!std::isfinite(P[i]))
            return false;
    }
    return true;
}

// The distance of Q from the spline c (3-D) near the fraction w of its
// domain: Newton's steps on the foot condition from there, kept inside the
// domain.  Negative when the curve cannot be evaluated.
double curve_distance(ks_spline *c, double w, const double *Q)
{
    const double t0 = *c->node0->t, t1 = *c->noden->t;
    double t = t0 + w * (t1 - t0), best = -1.0;
    ks_ob *o = reinterpret_cast<ks_ob *>(c);
    for (int it = 0; it < 12; ++it) {
        double P[4], D1[4], D2[4];
        if (ks_eval_bs_2(t, o, P, D1, D2) < 0)
            return best;
        const double e[3] = {P[0] - Q[0], P[1] - Q[1], P[2] - Q[2]};
        const double d = std::sqrt(dot3(e, e));
        if (!std::isfinite(d))
            return best;
        best = best < 0.0 || d < best ? d : best;
        const double f = dot3(e, D1), g = dot3(D1, D1) + dot3(e, D2);
        const double a = dot3(D1, D1);
        // A Gauss-Newton step where the curvature term would turn it away.
        const double step = -(g > 0.5 * a ? f / g : f / a);
        if (!std::isfinite(step))
            return best;
        double nt = t + step;
        nt = nt < t0 ? t0 : (nt > t1 ? t1 : nt);
        if (std::fabs(nt - t) <= 1e-12 * (t1 - t0))
            break;
        t = nt;
    }
    return best;
}

// The unit normal of srf at uv.
bool normal_at(ks_surface *srf, const double uv[2], double *N)
{
    double P[3], Su[3], Sv[3], c[3];
    if (ks_eval_srf_1(uv[0], uv[1], srf, P, Su, Sv) < 0)
        return false;
    cross3(Su, Sv, c);
    return unit3(c, N, KS_tol_mach10);
}

struct Measure {
    ks_surface *srf[2];
    const ks_rbf::AnswerParts *f;
    double r, bound;
    bool circular;
    ks_rbf::AnswerMeasures worst;

    static void keep(double &w, double e) { w = e > w || !(e == e) ? e : w; }

    // The ball through the contacts C with normals NA, NB (feet at uvf):
    // e[0] the circle's radius against r, e[1] its centre's distances from
    // both surfaces against r (on their normal sides), e[2] the middle M
    // against the circle (0 for sections that are not circular).  The
    // circle's centre lies on both normal lines; where the normals are
    // parallel (contacts at the ends of a diameter, or the surfaces
    // touching) the points at r along the normals stand in for it.  False
    // when a foot cannot be found.
    bool ball(double C[2][3], const double *NA, const double *NB, double uvf[2][2], const double *M,
              double e[3])
    {
        double X[3], rho = 0.0;
        e[0] = e[1] = e[2] = 0.0;
        if (ks::fillet_contact_circle(C[0], NA, C[1], NB, X, &rho, nullptr)) {
            e[0] = std::fabs(rho - r);
        } else {
            for (int i = 0; i < 3; ++i)
                X[i] = 0.5 * (C[0][i] + r * NA[i] + C[1][i] + r * NB[i]);
        }
        for (int sd = 0; sd < 2; ++sd) {
            double uvc[2], Fc[3], Nc[3];
            const double d = ks::fillet_foot_distance(srf[sd], X, uvf[sd], uvc, Fc);
            if (!(d >= 0.0) || !normal_at(srf[sd], uvc, Nc))
                return false;
            // On the normal side (only the sign: a foot on a crease has
            // either side's normal).
            const double g[3] = {X[0] - Fc[0], X[1] - Fc[1], X[2] - Fc[2]};
            const double ec = dot3(g, Nc) > 0.0 || d <= bound ? std::fabs(d - r) : d + r;
            e[1] = std::fmax(e[1], ec);
        }
        if (circular)
            e[2] = std::fabs(dist3(M, X) - r);
        return std::isfinite(e[0] + e[1] + e[2]);
    }

    // The fillet at the fraction w of its domain (also the fraction of the
    // curves' domains: all are made on the fit's parameter).
    // hint: parameters near the contacts on srfA and srfB, where the
    // surfaces' foot searches start (they are searched globally when the
    // foot found there is no true foot).
    // inward (null inside the strip): at an end, parameters of the
    // neighbouring section, towards which the contacts' normals are read
    // (an end on a crease has either side's normal there; the fillet's is
    // the side it runs on).
    bool at(double w, const double *const hint[2], const double *const *inward = nullptr)
    {
        ks_surface *fil = f->srf;
        const double u0 = *fil->node0->u, u1 = *fil->noden->u;
        const double v0 = *fil->node0->v, v1 = *fil->noden->v;
        const double u = u0 + w * (u1 - u0);
        double C[2][3], E[2][3], M[3], uvp[2][2], foot[2][3], uvf[2][2], N[2][2][3];
        ks_spline *crv[2] = {f->crvA, f->crvB}, *pcrv[2] = {f->pcrvA, f->pcrvB};
        if (ks_eval_srf_0(u, v0, fil, E[0]) < 0 || ks_eval_srf_0(u, v1, fil, E[1]) < 0 ||
            ks_eval_srf_0(u, 0.5 * (v0 + v1), fil, M) < 0)
            return false;
        for (int sd = 0; sd < 2; ++sd) {
            double Q[3];
            if (!curve_at(crv[sd], 3, w, C[sd]) || !curve_at(pcrv[sd], 2, w, uvp[sd]) ||
                ks_eval_srf_0(uvp[sd][0], uvp[sd][1], srf[sd], Q) < 0)
                return false;
            // The parameter curve through the surface on the contact curve
            // (the two need not share their parametrisation).
            double dq = dist3(Q, C[sd]);
            if (dq > KS_tol_dist) {
                dq = curve_distance(crv[sd], w, Q);
                if (!(dq >= 0.0))
                    return false;
            }
            keep(worst.pcurve, dq);
            // The contact on its surface: the surface's own foot.
            // The surface's own foot, from the parameter curve's point when
            // that lies by the contact (the answer's parameters for it), else
            // from the sections' parameters.
            const double *start = dist3(Q, C[sd]) <= bound ? uvp[sd] : hint[sd];
            const double d = ks::fillet_foot_distance(srf[sd], C[sd], start, uvf[sd], foot[sd]);
            if (!(d >= 0.0))
                return false;
            keep(worst.contact, d);
            // The fillet's edge on the contact curve, and so on the surface.
            const double e = dist3(E[sd], C[sd]);
            keep(worst.edge, e);
            if (e > KS_tol_mach10 * (1.0 + std::sqrt(dot3(C[sd], C[sd])))) {
                double uve[2], Fe[3];
                const double de = ks::fillet_foot_distance(srf[sd], E[sd], uvf[sd], uve, Fe);
                if (!(de >= 0.0))
                    return false;
                keep(worst.contact, de);
            }
            // The contact's normal; at an end, read a hair inside the strip
            // and a hair outside it too (an end on a crease has the normal
            // of either side there).
            for (int o = 0; o < (inward ? 2 : 1); ++o) {
                double uvn[2] = {uvf[sd][0], uvf[sd][1]};
                const double hair = o == 0 ? 1e-6 : -1e-6;
                if (inward)
                    for (int i = 0; i < 2; ++i)
                        uvn[i] += hair * (inward[sd][i] - uvf[sd][i]);
                if (!normal_at(srf[sd], uvn, N[o][sd]))
                    return false;
            }
        }
        // The ball by the contacts' normals, the best of the ends' choices.
        double best[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, bmax = HUGE_VAL;
        const int choices = inward ? 4 : 1;
        for (int c = 0; c < choices; ++c) {
            double e[3];
            if (!ball(C, N[c & 1][0], N[c >> 1][1], uvf, M, e))
                return false;
            const double em = std::fmax(e[0], std::fmax(e[1], e[2]));
            if (em < bmax || c == 0) {
                bmax = em;
                for (int i = 0; i < 3; ++i)
                    best[i] = e[i];
            }
        }
        keep(worst.circle, best[0]);
        keep(worst.centre, best[1]);
        keep(worst.middle, best[2]);
        return true;
    }

    bool within() const
    {
        const ks_rbf::AnswerMeasures &m = worst;
        return m.contact <= bound && m.pcurve <= bound && m.edge <= bound && m.centre <= bound &&
               m.circle <= bound && m.middle <= bound;
    }
};

} // namespace

namespace ks_rbf {

bool answer_holds(ks_surface *srfA, ks_surface *srfB, const as_pfi_srf *st, const AnswerParts &f,
                  double r, bool circular, double bound, AnswerMeasures *m)
{
    Measure ms{{srfA, srfB}, &f, r, bound, circular, AnswerMeasures{}};
    bool ok = srfA && srfB && st && st->nxse >= 1 && st->xse0 && f.srf && f.crvA && f.crvB &&
              f.pcrvA && f.pcrvB;
    // The sections' parameters as fractions of the strip, which the fit
    // spans.
    const double s0 = ok ? st->xse0->s : 0.0, s1 = ok ? st->xse0->prev->s : 0.0;
    const double len = s1 - s0;
    const bool spread = len > 0.0 && std::isfinite(len);
    const as_pfi_xse *x = ok ? st->xse0 : nullptr;
    if (ok) {
        const as_pfi_xse *e = x->prev;
        const double *h0[2] = {x->uvA, x->uvB}, *h1[2] = {e->uvA, e->uvB};
        const double *i0[2] = {x->next->uvA, x->next->uvB}, *i1[2] = {e->prev->uvA, e->prev->uvB};
        ok = ms.at(0.0, h0, st->nxse > 1 ? i0 : nullptr) && ms.at(1.0, h1, st->nxse > 1 ? i1 : nullptr);
    }
    for (int k = 0; ok && spread && k + 1 < st->nxse; ++k, x = x->next) {
        const double a = (x->s - s0) / len, b = (x->next->s - s0) / len;
        const double *hl[2] = {x->uvA, x->uvB};
        if (k > 0)
            ok = ms.at(a, hl);
        for (int j = 1; ok && j <= kBetween; ++j) {
            // The contacts' parameters moved in proportion between the
            // sections.
            const double q = static_cast<double>(j) / (kBetween + 1);
            double uvA[2], uvB[2];
            for (int i = 0; i < 2; ++i) {
                uvA[i] = x->uvA[i] + q * (x->next->uvA[i] - x->uvA[i]);
                uvB[i] = x->uvB[i] + q * (x->next->uvB[i] - x->uvB[i]);
            }
            const double *hm[2] = {uvA, uvB};
            ok = ms.at(a + (b - a) * q, hm);
        }
        // Stop at the first disagreement: the call refuses whatever else.
        ok = ok && ms.within();
    }
    if (m)
        *m = ms.worst;
    return ok && ms.within();
}

} // namespace ks_rbf
