// Variable-radius fillets: the check of a fitted fillet surface before it is
// handed out.  Everything is measured on the surface and the supports
// themselves (their own closest points), never taken from the sections that
// the surface was fitted to, and the law is read at the chain parameter of
// the ball the surface shows, found on the spine alone.
#include <cmath>

#include "curve/procedural/iso_curve.h"
#include "fillet/common/fillet_answer_check_internal.h"
#include "fillet/common/fillet_vectors_internal.h"
#include "fillet/variable_radius/variable_radius_internal.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

namespace {

using ks_filv::dot3;

// Samples strictly between two neighbouring sections.
constexpr int kBetween = 3;

double dist(const double *a, const double *b)
{
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(dot3(d, d));
}

// The nearest support of one side among the chain's pieces: the foot F of
// P, the support's unit normal n there turned to the fillet's side, and the
// support surface with the foot's parameters (hint carried from sample to
// sample).  False when no support gives a foot.
struct Side {
    int side = 0;
    ks_surface *srf = nullptr; // the support the last foot lay on
    double uv[2] = {0, 0};
    bool has_uv = false;
    double before[2] = {0, 0}; // the foot before uv along the edge, which leads the next start
    bool has_before = false;
    int sign = 0;       // the fillet's side of srf's normal
    bool sole = false;  // the side has the one support srf

    bool foot(as_vfi_ve *ve, int pieces, const double *P, double F[3], double n[3], double *d)
    {
        // Along a contact edge the foot moves little from sample to sample:
        // followed from the last one by the support's own tangent-plane
        // steps while the side has one support; searched for otherwise.
        if (has_uv && sole) {
            double w[2] = {uv[0], uv[1]}, N[3];
            if (as_vfi_follow_foot_on(srf, P, w, has_before ? before : nullptr, F, N)) {
                *d = dist(P, F);
                for (int c = 0; c < 3; ++c)
                    n[c] = sign * N[c];
                before[0] = uv[0];
                before[1] = uv[1];
                has_before = true;
                uv[0] = w[0];
                uv[1] = w[1];
                return true;
            }
        }
        has_before = false;
        bool found = false;
        int supports = 0;
        as_vfi_ve *p = ve;
        do {
            ks_ob *obj = side ? p->objB : p->objA;
            bool seen = false;
            for (as_vfi_ve *q = ve; q != p; q = q->next)
                if ((side ? q->objB : q->objA) == obj)
                    seen = true;
            ks_surface *sup = nullptr;
            const int sg = seen ? 0 : as_vfi_obj_get_fsrf(obj, side ? p->sideB : p->sideA, nullptr, &sup);
            supports += sup && sg != 0;
            if (sup && sg != 0) {
                double w[2], G[3], N[3];
                const bool hinted = has_uv && sup == srf;
                const double e = ks::fillet_foot_distance(sup, P, hinted ? uv : nullptr, w, G);
                if (e >= 0 && (!found || e < *d) && ks_eval2_0normal(w[0], w[1], reinterpret_cast<ks_ob *>(sup), 1, G, N) >= 0) {
                    found = true;
                    *d = e;
                    for (int c = 0; c < 3; ++c) {
                        F[c] = G[c];
                        n[c] = sg * N[c];
                    }
                    sign = sg;
                    srf = sup;
                    uv[0] = w[0];
                    uv[1] = w[1];
                    has_uv = true;
                }
            }
            p = p->next;
        } while (p != ve && --pieces > 0);
        sole = supports == 1;
        return found;
    }
};

// The chain parameter whose spine plane holds X, by Newton steps on the
// spine from t; false when they do not settle.  A step below 1e-9 of the
// parameter's size moves the law's radius by far less than anything the
// check bounds.
bool chain_parameter(as_vfi_ve *ve, const double *X, double *t)
{
    double u = *t;
    for (int it = 0; it < 12; ++it) {
        double S[3], T[3], K[3];
        if (!as_vfi_find_ve_u(ve, u, S, T, K))
            return false;
        const double D[3] = {X[0] - S[0], X[1] - S[1], X[2] - S[2]};
        const double f = dot3(D, T), df = dot3(D, K) - dot3(T, T);
        if (!(std::fabs(df) > 0) || !std::isfinite(f))
            return false;
        const double step = f / df;
        u -= step;
        if (!std::isfinite(u))
            return false;
        if (std::fabs(step) <= 1e-9 * (1 + std::fabs(u))) {
            *t = u;
            return true;
        }
    }
    return false;
}

} // namespace

bool as_vfi_answer_holds(ks_surface *srf, as_vfi_ve *ve, int pieces, ks_ob *law, const as_vfi_xse *first,
                         const as_vfi_xse *last, double bound, as_vfi_answer_figures *fig)
{
    as_vfi_answer_figures f;
    if (fig)
        *fig = f;
    double dom[4];
    if (!srf || !ve || pieces < 1 || !law || !first || !last || ks_domain(reinterpret_cast<ks_ob *>(srf), dom) != 0)
        return false;
    ks_ob *so = reinterpret_cast<ks_ob *>(srf);
    Side a, b;
    b.side = 1;
    // The first foot searched from the first section's contact on its
    // support (a start only: the foot is the support's own).
    Side *sides[2] = {&a, &b};
    for (Side *sd : sides) {
        ks_surface *sup = nullptr;
        const double *w = sd->side ? first->uvB : first->uvA;
        if (as_vfi_obj_get_fsrf(sd->side ? first->objB : first->objA, sd->side ? first->sideB : first->sideA, nullptr,
                                &sup) != 0 &&
            sup && std::isfinite(w[0]) && std::isfinite(w[1])) {
            sd->srf = sup;
            sd->uv[0] = w[0];
            sd->uv[1] = w[1];
            sd->has_uv = true;
        }
    }
    bool held = true;
    double t = first->u, drift = 0;
    const ks_mmbox *box = ks_box(law);
    if (!box || !box->min || !box->max)
        return false;
    const bool constant = box->min[0] == box->max[0];
    const double r_const = box->min[0];
    // The fillet's edges and middle row, read along their iso-curves span
    // by span as the samples rise (by the surface's evaluator where an
    // iso-curve cannot be had).
    const double vs[3] = {dom[1], dom[3], 0.5 * (dom[1] + dom[3])};
    ks_spline *iso[3];
    for (int k = 0; k < 3; ++k)
        iso[k] = ks_bs_srf_v(vs[k], srf, nullptr);
    ks::SplineWalker rows[3] = {ks::SplineWalker(iso[0]), ks::SplineWalker(iso[1]), ks::SplineWalker(iso[2])};
    bool walk[3];
    for (int k = 0; k < 3; ++k)
        walk[k] = iso[k] && iso[k]->dim == 3 && *iso[k]->node0->t == dom[0] && *iso[k]->noden->t == dom[2];
    auto row = [&](int k, double u, double *P) {
        return walk[k] ? rows[k].at(u, P) : ks_eval2_0(u, vs[k], so, P) >= 0;
    };
    // One sample: the iso-curve across at u measured as a section.
    auto sample = [&](double u) -> bool {
        u = u < dom[0] ? dom[0] : (u > dom[2] ? dom[2] : u);
        double PA[3], PB[3], PM[3];
        if (!row(0, u, PA) || !row(1, u, PB) || !row(2, u, PM))
            return false;
        double FA[3], FB[3], nA[3], nB[3], dA = 0, dB = 0;
        if (!a.foot(ve, pieces, PA, FA, nA, &dA) || !b.foot(ve, pieces, PB, FB, nB, &dB))
            return false;
        ++f.samples;
        f.rail = std::fmax(f.rail, std::fmax(dA, dB));
        double C[3], rho = 0, gap = 0;
        if (!ks::fillet_contact_circle(FA, nA, FB, nB, C, &rho, &gap))
            return false;
        // The ball lies on the fillet's side of both supports.
        const double CA[3] = {C[0] - FA[0], C[1] - FA[1], C[2] - FA[2]};
        const double CB[3] = {C[0] - FB[0], C[1] - FB[1], C[2] - FB[2]};
        if (!(dot3(CA, nA) > 0) || !(dot3(CB, nB) > 0))
            return false;
        // The law read where the ball is: at the chain parameter whose
        // spine plane holds its centre (a constant law needs none).
        // The steps start from the surface's parameter moved as far as the
        // last sample's chain parameter lay from its own.
        double r = r_const, dr = 0;
        if (!constant) {
            t = u + drift;
            if (!chain_parameter(ve, C, &t) || as_vfi_get_r(t, law, &r, &dr) != 0)
                return false;
            drift = t - u;
        }
        // The ball's distance from each support: the foot of the centre is
        // the contact's foot, on whose normal line the centre lies.
        const double cA = dist(C, FA), cB = dist(C, FB);
        f.centre = std::fmax(f.centre, std::fmax(std::fabs(cA - r), std::fabs(cB - r)));
        // The circle tangent to each support at its foot through the other
        // edge point: where the supports meet at a small angle it turns
        // far from the ball for an edge a little off its support, which
        // the circle on both normals above does not show.
        const double wA[3] = {PB[0] - FA[0], PB[1] - FA[1], PB[2] - FA[2]};
        const double wB[3] = {PA[0] - FB[0], PA[1] - FB[1], PA[2] - FB[2]};
        const double hA = dot3(nA, wA), hB = dot3(nB, wB);
        if (!(hA > 0) || !(hB > 0))
            return false;
        const double rhoA = 0.5 * dot3(wA, wA) / hA, rhoB = 0.5 * dot3(wB, wB) / hB;
        f.radius = std::fmax(f.radius, std::fmax(std::fabs(rho - r), std::fmax(std::fabs(rhoA - r), std::fabs(rhoB - r))));
        f.middle = std::fmax(f.middle, std::fabs(dist(PM, C) - r));
        return f.rail <= bound && f.centre <= bound && f.radius <= bound && f.middle <= bound;
    };
    auto held_at = [&](double u) {
        if (sample(u))
            return true;
        f.bad_u = u;
        return false;
    };
    for (const as_vfi_xse *s = first;; s = s->next) {
        if (!held_at(s->u)) {
            held = false;
            break;
        }
        if (s == last)
            break;
        for (int j = 1; j <= kBetween && held; ++j)
            held = held_at(s->u + (s->next->u - s->u) * j / (kBetween + 1));
        if (!held)
            break;
    }
    for (int k = 0; k < 3; ++k)
        if (iso[k])
            ks_db_bs(&iso[k]);
    if (fig)
        *fig = f;
    return held;
}
