// Fitting of a run of intersection points into the three curves of a piece.
#include "surface_intersect/curves/piece_chain_fit.h"

#include <algorithm>

#include "mapping/fitting/face_piece_fit.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/surface/surface_record.h"
#include "curve/editing/curve_edit.h"
#include "curve/editing/curve_merge.h"

namespace {

void drop(ks_curve **c)
{
    if (*c)
        ks_delete(reinterpret_cast<ks_ob **>(c));
    *c = nullptr;
}

// The domain of srf (umin, vmin, umax, vmax), narrowed per direction by the
// record's uv box where it lies strictly inside.
bool fit_domain(ks_surface *srf, const ks_srfd *sd, double box[4])
{
    if (ks_domain(reinterpret_cast<ks_ob *>(srf), box) != 0)
        return false;
    const ks_mmbox *lim = sd ? static_cast<const ks_mmbox *>(sd->aux) : nullptr;
    if (lim && lim->min && lim->max) {
        for (int d = 0; d < 2; ++d) {
            const double lo = lim->min[d], hi = lim->max[d];
            if (lo > box[d] && lo <= hi && hi < box[d + 2]) {
                box[d] = lo;
                box[d + 2] = hi;
            }
        }
    }
    return true;
}

// Moves piece to start where acc ends and joins it on, so that the three
// curves share one parametrisation even where one of them does not close
// up within the joining tolerance.
void append(ks_curve *acc, ks_curve *piece)
{
    double a[2], p[2];
    if (ks_domain(reinterpret_cast<ks_ob *>(acc), a) == 0 &&
        ks_domain(reinterpret_cast<ks_ob *>(piece), p) == 0)
        ks_crv_chv_ln(piece, a[1], a[1] + (p[1] - p[0]));
    ks_crv_combine(acc, piece);
}

} // namespace

extern "C" int ks_xff_fit_piece(ks_srfd *sdA, ks_srfd *sdB, ks_surface *srfA, ks_surface *srfB,
                                double tol, ks_xssd *first, ks_xssd *last, ks_curve **crv,
                                ks_curve **pcA, ks_curve **pcB, double *dev, double *devA,
                                double *devB)
{
    ks_curve *c3 = nullptr, *cA = nullptr, *cB = nullptr;
    double d3 = 0.0, dA = 0.0, dB = 0.0;
    auto hand_out = [&](int ok) {
        if (!ok) {
            drop(&c3);
            drop(&cA);
            drop(&cB);
            d3 = dA = dB = 0.0;
        }
        if (crv)
            *crv = c3;
        else
            drop(&c3);
        if (pcA)
            *pcA = cA;
        else
            drop(&cA);
        if (pcB)
            *pcB = cB;
        else
            drop(&cB);
        if (dev)
            *dev = d3;
        if (devA)
            *devA = dA;
        if (devB)
            *devB = dB;
        return ok;
    };
    hand_out(1); // every output starts null and zero
    if (!first)
        return 1;
    ks_surface *SA = srfA ? srfA : (sdA ? sdA->srf : nullptr);
    ks_surface *SB = srfB ? srfB : (sdB ? sdB->srf : nullptr);
    double boxA[4], boxB[4];
    if (!last || !SA || !SB || !fit_domain(SA, sdA, boxA) || !fit_domain(SB, sdB, boxB))
        return hand_out(0);

    ks_xssd *h = first;
    for (;;) {
        // An interior point (code 0) after the first step continues the run.
        if (h->s_e_i > 0 || (h->s_e_i == 0 && h == first))
            return hand_out(0);
        ks_xssd *g = h->next;
        if (!g || g == h || g == first || g->s_e_i < 0)
            return hand_out(0);
        ks_curve *p3 = nullptr, *pA = nullptr, *pB = nullptr;
        double e3 = 0.0, eA = 0.0, eB = 0.0;
        const int r = rma_xff_fit_piece(h->V, h->dV, g->V, g->dV, h->a.pV, h->a.dpV, g->a.pV,
                                        g->a.dpV, h->b.pV, h->b.dpV, g->b.pV, g->b.dpV, SA, SB,
                                        boxA, boxB, tol, &p3, &pA, &pB, &e3, &eA, &eB);
        // 2: no point between the ends lies on both surfaces, and the
        // straight lines the fitter leaves are no fit of the run (their
        // deviation is not known).
        if (r == -1 || r == 2 || !p3 || !pA || !pB) {
            drop(&p3);
            drop(&pA);
            drop(&pB);
            return hand_out(0);
        }
        // The uv curves take the 3-D curve's range where the fitter left
        // them on another.
        double r3[2];
        if (ks_domain(reinterpret_cast<ks_ob *>(p3), r3) == 0) {
            ks_crv_chv_ln(pA, r3[0], r3[1]);
            ks_crv_chv_ln(pB, r3[0], r3[1]);
        }
        if (!c3) {
            c3 = p3, cA = pA, cB = pB;
            d3 = e3, dA = eA, dB = eB;
        } else {
            append(c3, p3);
            append(cA, pA);
            append(cB, pB);
            drop(&p3);
            drop(&pA);
            drop(&pB);
            d3 = std::max(d3, e3);
            dA = std::max(dA, eA);
            dB = std::max(dB, eB);
        }
        if (g == last)
            return hand_out(1);
        h = g->s_e_i > 0 ? g->next : g;
        if (!h || h == first)
            return hand_out(0);
    }
}
