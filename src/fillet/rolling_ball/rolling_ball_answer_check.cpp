// The rolling-ball fillet's check of its answer: every strip's fillet
// measured at and between its sections against the surfaces' own closest
// points and the ball they define there.
#include "fillet/rolling_ball/rolling_ball_answer_check_internal.h"

#include <cmath>

#include "core/hooks.h"
#include "core/tolerance.h"
#include "curve/procedural/iso_curve.h"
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

// A spline's point (dim coordinates, its own) at the fraction w of its
// domain, the fractions rising from call to call.
bool curve_at(ks::SplineWalker &walk, ks_spline *c, int dim, double w, double *P)
{
    if (c->dim != dim)
        return false;
    const double t0 = *c->node0->t, t1 = *c->noden->t;
    return walk.at(t0 + w * (t1 - t0), P);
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

// Point and unit normal of srf at uv.
bool point_normal(ks_surface *srf, const double uv[2], double *S, double *N)
{
    double Su[3], Sv[3], c[3];
    if (ks_eval_srf_1(uv[0], uv[1], srf, S, Su, Sv) < 0 || !std::isfinite(S[0] + S[1] + S[2]))
        return false;
    cross3(Su, Sv, c);
    return unit3(c, N, KS_tol_mach10);
}

// Whether row `row` of the surface (0 or the last) holds exactly the control
// points of the 3-D spline c on c's knots: the surface's edge is then that
// curve, and is measured as the curve is.
bool edge_is_curve(ks_surface *s, int row, ks_spline *c)
{
    if (s->dim != 3 || s->ratu || s->ratv || c->dim != 3 || c->rat || s->mu != c->m || !s->node0 ||
        !c->node0 || !s->noden || !c->noden || *s->node0->u != *c->node0->t ||
        *s->noden->u != *c->noden->t)
        return false;
    ks_snode *r = s->node0;
    for (int k = 0; k < row && r; ++k)
        r = r->vnext;
    ks_cnode *a = c->node0;
    for (; r && r->Pw && a && a->Pw; r = r->unext, a = a->next)
        if (r->Pw[0] != a->Pw[0] || r->Pw[1] != a->Pw[1] || r->Pw[2] != a->Pw[2] || *r->u != *a->t)
            return false;
    return (!r || !r->Pw) && (!a || !a->Pw);
}

// The parameters between two sections at which the fillet is measured.
constexpr int kBetween = 3;

// One parameter at which the fillet is measured, with what is evaluated
// there before the measures (each curve and surface over all the samples
// in turn, which keeps the evaluators on one object at a time): the
// contact curves' points C, the parameter curves' points uv, the
// surfaces' points S there and their unit normals N, the fillet's points
// M across (a quarter, half and three quarters of the way: a cubic across
// that stands in for an arc strays most off its middle); hint as
// Measure::at takes it.
constexpr int kAcross = 3;
struct Sample {
    double w;
    double hint[2][2];
    double C[2][3], uv[2][2], S[2][3], N[2][3], M[kAcross][3];
};

struct Measure {
    ks_surface *srf[2];
    const ks_rbf::AnswerParts *f;
    double r, bound;
    bool circular;
    bool edge_curve[2]; // the fillet's edge is the contact curve itself
    ks_rbf::AnswerMeasures worst;

    static void keep(double &w, double e) { w = e > w || !(e == e) ? e : w; }

    // The distance of P from srf at its local foot near the surface point S
    // (unit normal N there, at uv): |P - S| itself where P stands on S's
    // normal line so nearly that the foot's distance differs from it by
    // less than a hundredth of the bound; otherwise the surface's own foot
    // search from uv.  *sign gets the side of N that P lies on.  Negative
    // when no foot is found.
    double distance_near(ks_surface *s, const double *P, const double *S, const double *N,
                         const double uv[2], double *sign)
    {
        const double g[3] = {P[0] - S[0], P[1] - S[1], P[2] - S[2]};
        const double gg = dot3(g, g), gn = dot3(g, N);
        // |g|^2 - (g.N)^2 is the square of P's distance from the normal
        // line; the foot is nearer than |g| by about half its square over
        // |g| (less the surface's curvature, which the ball rolling on it
        // keeps below 1 / r): a hundredth of the bound at most.
        const double off2 = gg - gn * gn;
        if (off2 <= 0.01 * bound * std::fmin(r, std::sqrt(gg)) || gg <= 1e-4 * bound * bound) {
            *sign = gn;
            return std::sqrt(gg);
        }
        double w[2], F[3], Nf[3];
        const double d = ks::fillet_foot_distance(s, P, uv, w, F);
        if (!(d >= 0.0))
            return -1.0;
        double Q[3];
        if (!point_normal(s, w, Q, Nf))
            return -1.0;
        *sign = (P[0] - F[0]) * Nf[0] + (P[1] - F[1]) * Nf[1] + (P[2] - F[2]) * Nf[2];
        return d;
    }

    // The ball through the contacts C, normals NA and NB, the surfaces'
    // points S (at uv) by the contacts: e[0] the radius of the circle
    // through the contacts whose centre lies on both normal lines against
    // r, e[1] its centre's distances from both surfaces against r (on their
    // normal sides), e[2] the points M across against the circle (0 for
    // sections that are not circular).  Where the normals are parallel (contacts at
    // the ends of a diameter, or the surfaces touching) the points at r
    // along the normals stand in for the centre.  False when a foot cannot
    // be found.
    bool ball(double C[2][3], const double *NA, const double *NB, double S[2][3],
              double uv[2][2], const double (*M)[3], double e[3])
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
            double sign = 0.0;
            const double d = distance_near(srf[sd], X, S[sd], sd == 0 ? NA : NB, uv[sd], &sign);
            if (!(d >= 0.0))
                return false;
            // On the normal side (only the sign: a foot on a crease has
            // either side's normal).
            e[1] = std::fmax(e[1], sign > 0.0 || d <= bound ? std::fabs(d - r) : d + r);
        }
        for (int j = 0; circular && j < kAcross; ++j)
            e[2] = std::fmax(e[2], std::fabs(dist3(M[j], X) - r));
        return std::isfinite(e[0] + e[1] + e[2]);
    }

    // The fillet at one sample (its values evaluated, see Sample).  hint:
    // parameters near the contacts on srfA and srfB, where the surfaces'
    // foot searches start when the parameter curves' points are not by the
    // contacts.  inward (null inside the strip): at an end, parameters of
    // the neighbouring section, towards which (and away from which) the
    // contacts' normals are read too: an end on a crease has either side's
    // normal there.
    bool at(Sample &sp, const double *const *inward = nullptr)
    {
        ks_surface *fil = f->srf;
        const double u0 = *fil->node0->u, u1 = *fil->noden->u;
        const double v0 = *fil->node0->v, v1 = *fil->noden->v;
        const double w = sp.w, u = u0 + w * (u1 - u0);
        double(&C)[2][3] = sp.C;
        double(&uv)[2][2] = sp.uv;
        double(&S)[2][3] = sp.S;
        double N[2][2][3];
        const double(*M)[3] = sp.M;
        ks_spline *crv[2] = {f->crvA, f->crvB};
        for (int sd = 0; sd < 2; ++sd) {
            for (int i = 0; i < 3; ++i)
                N[0][sd][i] = sp.N[sd][i];
            // The parameter curve through the surface on the contact curve,
            // whose distance from the surface that point bounds.  Where it
            // lies farther, the contact curve's nearest point to it (the two
            // need not share their parametrisation) and the surface's own
            // foot of the contact.
            const double dq = dist3(S[sd], C[sd]);
            if (dq <= bound) {
                keep(worst.pcurve, dq);
                keep(worst.contact, dq);
            } else {
                const double dc = curve_distance(crv[sd], w, S[sd]);
                if (!(dc >= 0.0))
                    return false;
                keep(worst.pcurve, dc);
                double F[3];
                const double d = ks::fillet_foot_distance(srf[sd], C[sd], sp.hint[sd], uv[sd], F);
                if (!(d >= 0.0) || !point_normal(srf[sd], uv[sd], S[sd], N[0][sd]))
                    return false;
                keep(worst.contact, d);
            }
            // The fillet's edge on the contact curve, and so on the surface.
            if (!edge_curve[sd]) {
                double E[3];
                if (ks_eval_srf_0(u, sd == 0 ? v0 : v1, fil, E) < 0)
                    return false;
                const double e = dist3(E, C[sd]);
                keep(worst.edge, e);
                double sign = 0.0;
                const double de = distance_near(srf[sd], E, S[sd], N[0][sd], uv[sd], &sign);
                if (!(de >= 0.0))
                    return false;
                keep(worst.contact, de);
            }
            // At an end, the normal a hair outside the strip too.
            if (inward) {
                double uvn[2], Q[3];
                for (int i = 0; i < 2; ++i)
                    uvn[i] = uv[sd][i] - 1e-6 * (inward[sd][i] - uv[sd][i]);
                if (!point_normal(srf[sd], uvn, Q, N[1][sd]))
                    return false;
                for (int i = 0; i < 2; ++i)
                    uvn[i] = uv[sd][i] + 1e-6 * (inward[sd][i] - uv[sd][i]);
                if (!point_normal(srf[sd], uvn, Q, N[0][sd]))
                    return false;
            }
        }
        // The ball by the contacts' normals, the best of the ends' choices.
        double best[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, bmax = HUGE_VAL;
        const int choices = inward ? 4 : 1;
        for (int c = 0; c < choices; ++c) {
            double e[3];
            if (!ball(C, N[c & 1][0], N[c >> 1][1], S, uv, M, e))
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
    Measure ms{{srfA, srfB}, &f, r, bound, circular, {false, false}, AnswerMeasures{}};
    if (m)
        *m = ms.worst;
    if (!srfA || !srfB || !st || st->nxse < 1 || !st->xse0 || !f.srf || !f.crvA || !f.crvB ||
        !f.pcrvA || !f.pcrvB || f.srf->mv < 1)
        return false;
    // The sections' parameters as fractions of the strip, which the fit
    // spans; the samples at the sections and kBetween between each two.
    const double s0 = st->xse0->s, s1 = st->xse0->prev->s;
    const double len = s1 - s0;
    const bool spread = len > 0.0 && std::isfinite(len) && st->nxse > 1;
    const long long n = spread ? 1 + static_cast<long long>(st->nxse - 1) * (kBetween + 1) : 2;
    Sample *sp = static_cast<Sample *>(ks_al_mem(static_cast<size_t>(n) * sizeof(Sample)));
    if (!sp)
        return false;
    const as_pfi_xse *x = st->xse0;
    long long k = 0;
    if (spread) {
        for (int i = 0; i + 1 < st->nxse; ++i, x = x->next) {
            const double a = (x->s - s0) / len, b = (x->next->s - s0) / len;
            for (int j = 0; j <= kBetween; ++j, ++k) {
                // The contacts' parameters moved in proportion between the
                // sections.
                const double q = static_cast<double>(j) / (kBetween + 1);
                sp[k].w = a + (b - a) * q;
                for (int c = 0; c < 2; ++c) {
                    sp[k].hint[0][c] = x->uvA[c] + q * (x->next->uvA[c] - x->uvA[c]);
                    sp[k].hint[1][c] = x->uvB[c] + q * (x->next->uvB[c] - x->uvB[c]);
                }
            }
        }
        sp[0].w = 0.0;
    } else {
        sp[0].w = 0.0;
        for (int c = 0; c < 2; ++c) {
            sp[0].hint[0][c] = x->uvA[c];
            sp[0].hint[1][c] = x->uvB[c];
        }
        k = 1;
    }
    sp[k].w = 1.0;
    for (int c = 0; c < 2; ++c) {
        sp[k].hint[0][c] = st->xse0->prev->uvA[c];
        sp[k].hint[1][c] = st->xse0->prev->uvB[c];
    }
    // Each curve and surface over all the samples in turn.
    bool ok = true;
    ks_surface *fil = f.srf;
    const double u0 = *fil->node0->u, u1 = *fil->noden->u;
    // The points across along the fillet's iso-curves in u (each read
    // span by span); the surface's own evaluator where one cannot be had.
    const double v0 = *fil->node0->v, v1 = *fil->noden->v;
    for (int j = 0; ok && j < kAcross; ++j) {
        const double v = v0 + (v1 - v0) * (j + 1) / (kAcross + 1);
        ks_spline *iso = ks_bs_srf_v(v, fil, nullptr);
        if (iso && iso->dim == 3) {
            ks::SplineWalker walk(iso);
            const double t0 = *iso->node0->t, t1 = *iso->noden->t;
            for (long long i = 0; ok && i < n; ++i)
                ok = walk.at(t0 + sp[i].w * (t1 - t0), sp[i].M[j]);
        } else {
            for (long long i = 0; ok && i < n; ++i)
                ok = ks_eval_srf_0(u0 + sp[i].w * (u1 - u0), v, fil, sp[i].M[j]) >= 0;
        }
        if (iso)
            ks_db_bs(&iso);
    }
    for (int sd = 0; ok && sd < 2; ++sd) {
        ks_spline *c = sd == 0 ? f.crvA : f.crvB, *pc = sd == 0 ? f.pcrvA : f.pcrvB;
        ks::SplineWalker walk_c(c), walk_pc(pc);
        for (long long i = 0; ok && i < n; ++i)
            ok = curve_at(walk_c, c, 3, sp[i].w, sp[i].C[sd]);
        for (long long i = 0; ok && i < n; ++i)
            ok = curve_at(walk_pc, pc, 2, sp[i].w, sp[i].uv[sd]);
        for (long long i = 0; ok && i < n; ++i)
            ok = point_normal(sd == 0 ? srfA : srfB, sp[i].uv[sd], sp[i].S[sd], sp[i].N[sd]);
    }
    if (ok) {
        ms.edge_curve[0] = edge_is_curve(fil, 0, f.crvA);
        ms.edge_curve[1] = edge_is_curve(fil, fil->nv + fil->mv - 1, f.crvB);
        const as_pfi_xse *e = st->xse0->prev;
        const double *i0[2] = {st->xse0->next->uvA, st->xse0->next->uvB};
        const double *i1[2] = {e->prev->uvA, e->prev->uvB};
        const bool ends = st->nxse > 1;
        for (long long i = 0; ok && i < n; ++i)
            ok = ms.at(sp[i], !ends ? nullptr : (i == 0 ? i0 : (i == n - 1 ? i1 : nullptr)));
    }
    ks_dal_mem(reinterpret_cast<void **>(&sp), static_cast<size_t>(n) * sizeof(Sample));
    if (m)
        *m = ms.worst;
    return ok && ms.within();
}

} // namespace ks_rbf
