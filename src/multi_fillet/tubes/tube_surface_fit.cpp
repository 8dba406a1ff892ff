// Tube surfaces with ruled end caps.
#include "multi_fillet/tubes/tube_surface_fit.h"

#include <cmath>
#include <cstring>

#include "curve/procedural/iso_curve.h"
#include "multi_fillet/fitting/fillet_surface_fit.h"
#include "multi_fillet/previews/msf_preview_internal.h"
#include "multi_fillet/common/msf_vectors_internal.h"
#include "core/refusal_watch_internal.h"
#include "core/tolerance.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "surface/elementary/ruled_surface.h"
#include "surface/knots/surface_degree_elevation.h"
#include "surface/editing/surface_join.h"

namespace {

using msf::as_ob;

// The first node of the net's row along u at v index 1 (second row, start)
// or the last two rows (end): *edge the edge row, *inner its neighbour.
bool edge_rows(ks_surface *F, int end, ks_snode **edge, ks_snode **inner)
{
    ks_snode *r0 = F->node0;
    if (!r0 || !r0->vnext || !r0->vnext->Pw)
        return false;
    if (end == 0) {
        *edge = r0;
        *inner = r0->vnext;
        return true;
    }
    // The walk stops at the last node that has a control point, since the list may run on past it
    // with nodes whose Pw is null.
    ks_snode *last = r0;
    while (last->vnext && last->vnext->Pw)
        last = last->vnext;
    *edge = last;
    *inner = last->vprev;
    // A net with a single row has no neighbour to give a leg, so both ends need at least two rows.
    return *inner != nullptr;
}

} // namespace

// Averages the length of Sv over samples along one v edge of the whole chain. Surfaces without a
// domain and samples that fail to evaluate are left out of both the sum and the count, so they do
// not pull the mean down.
extern "C" double as_msf_mean_v_speed(as_msf_header *hdr, int end)
{
    if (!hdr || !hdr->filSrfs)
        return 0.0;
    double sum = 0.0;
    int n = 0;
    for (const ks_srfs *c = hdr->filSrfs->srfs0; c; c = c->next) {
        double dom[4];
        if (!c->srf || ks_domain(as_ob(c->srf), dom) != 0)
            continue;
        const double v = end == 0 ? dom[1] : dom[3];
        // A surface with a successor leaves out its far end, where the next one starts, so a joint
        // is not counted twice: two surfaces give 10 + 11 = 21 samples.
        const int last = c->next ? 9 : 10;
        for (int j = 0; j <= last; ++j) {
            // The last sample takes dom[2] itself, so rounding cannot carry u past the domain.
            const double u = j == 10 ? dom[2] : dom[0] + j * (dom[2] - dom[0]) / 10.0;
            double P[3], Su[3], Sv[3];
            if (ks_eval2_1(u, v, as_ob(c->srf), P, Su, Sv) < 0)
                continue;
            sum += std::sqrt(Sv[0] * Sv[0] + Sv[1] * Sv[1] + Sv[2] * Sv[2]);
            ++n;
        }
    }
    return n ? sum / n : 0.0;
}

extern "C" ks_surface *as_msf_tube_cap_srf(ks_surface *F, ks_spline *arc, int end, double k,
                                           double t0, double t1)
{
    // The leg is formed below by subtracting Pw values as plain x, y, z, which holds only for a
    // non-rational net. Writing the range test as !(t1 > t0) also turns away NaN.
    if (!F || !arc || F->dim != 3 || F->ratu || F->ratv || arc->rat || arc->dim < 1 ||
        !std::isfinite(k) || !(t1 > t0))
        return nullptr;
    double dom[4];
    if (ks_domain(as_ob(F), dom) != 0)
        return nullptr;
    const double v = end == 0 ? dom[1] : dom[3];
    // The weight of the edge leg in the v-derivative at the edge: the
    // arc's derivative there with one unit control value at the leg's
    // inner point (the arc is only a template for the section curves).
    ks_cnode *lastc = arc->node0;
    while (lastc && lastc->next && lastc->next->Pw)
        lastc = lastc->next;
    for (ks_cnode *c = arc->node0; c && c->Pw; c = c->next)
        std::memset(c->Pw, 0, static_cast<size_t>(arc->dim) * sizeof(double));
    // Start takes the second control point and end the last one. Each is the point with the
    // positive weight in the end derivative, which matches a leg G that runs toward increasing v.
    ks_cnode *unit = end == 0 ? arc->node0->next : lastc;
    if (!unit || !unit->Pw)
        return nullptr;
    unit->Pw[0] = 1.0;
    ks_boxdel(as_ob(arc));
    double Pa[8] = {0}, Da[8] = {0};
    // Pa and Da hold eight values, so the dimension is tested before the evaluation writes to
    // them.
    if (arc->dim > 8 || ks_eval1_1(v, as_ob(arc), Pa, Da) < 0)
        return nullptr;
    // With one control value 1 and the rest 0, the derivative is that basis function's slope. A
    // clamped cubic with one span over [0, 1] gives e = 3, and 3 G is then Sv at the edge.
    const double e = Da[0];

    ks_snode *edge = nullptr, *inner = nullptr;
    if (!edge_rows(F, end, &edge, &inner))
        return nullptr;
    ks_spline *B = ks_bs_srf_v(v, F, nullptr);
    if (!B)
        return nullptr;
    ks_spline *X = ks_bld_bskn(B, 3, nullptr, nullptr, 0, 0, 0, KS_tol_knot);
    if (!X) {
        ks_db_bs(&B);
        return nullptr;
    }
    if (!X->next)
        X->next = X->prev = X;
    // X = B + (e k) G, G the edge leg of the net (second row minus the
    // first at the start, last minus the one before at the end).
    bool ok = true;
    ks_cnode *b = B->node0, *x = X->node0;
    ks_snode *pe = edge, *pi = inner;
    // The curve's control points and the net's edge row are walked in step, so they must be
    // equally many. A net that ends early fails here, and curves of unequal length fail after the
    // loop.
    for (; b && b->Pw && x && x->Pw; b = b->next, x = x->next, pe = pe->unext, pi = pi->unext) {
        if (!pe || !pi || !pe->Pw || !pi->Pw) {
            ok = false;
            break;
        }
        for (int c = 0; c < 3; ++c) {
            const double G = end == 0 ? pi->Pw[c] - pe->Pw[c] : pe->Pw[c] - pi->Pw[c];
            x->Pw[c] = b->Pw[c] + e * k * G;
        }
    }
    if ((b && b->Pw) || (x && x->Pw))
        ok = false;
    ks_surface *Q = nullptr;
    // The ruling runs toward increasing v, so the shared edge B lies at t1 for a start cap and at
    // t0 for an end cap, where it meets F.
    if (ok)
        Q = end == 0 ? ks_srf_rule(X, B, t0, t1, 1) : ks_srf_rule(B, X, t0, t1, 1);
    ks_db_bs(&B);
    ks_db_bs(&X);
    // A ruled surface starts at degree 1 in v. A failed raise frees Q, which ends the loop and
    // makes the answer null.
    while (Q && Q->mv < F->mv)
        if (ks_srf_deg_up(Q, 1) != 0)
            ks_db_srf(&Q);
    return Q;
}

extern "C" int as_msf_fit_tube(as_msf_header *hdr, int fit_type, int fit_mode, double fit_tol,
                               int passes, int max_spans, int deg, int cont, int *at_limit)
{
    int lim_local = 0;
    if (!at_limit)
        at_limit = &lim_local;
    *at_limit = 0;
    if (!hdr)
        return -1;
    // Watches the whole job for refused memory, so a result that looks complete is still dropped
    // at the end if a refusal happened on the way.
    ks_mem::RefusalWatch watch;
    const bool preview = fit_type == 5;
    ks_srfs_list *kept = nullptr; // fitted surfaces kept aside by a preview
    if (preview) {
        if (hdr->filMesh)
            return 0;
        // The preview surface stands in for the fitted ones while the caps
        // are added; it is tessellated and dropped at the end.
        ks_surface *srf = as_msf_linear_xse_srf(hdr);
        if (!srf)
            return -1;
        ks_srfs_list *l = ks_bld_srfl(srf);
        if (!l) {
            ks_db_srf(&srf);
            return -1;
        }
        // From here to the restore near the end there must be no early return, or the header would
        // keep the preview list and lose the fitted surfaces.
        kept = hdr->filSrfs;
        hdr->filSrfs = l;
    } else {
        if (hdr->filSrfs)
            return 0;
        if (as_msf_fit_srf(hdr, fit_type, fit_mode, fit_tol, passes, max_spans, deg, 1, cont,
                           at_limit) == -1)
            return -1;
    }
    as_msf_tube_data *tube = hdr->rail_kind == 1 ? hdr->tube : nullptr;
    bool ok = hdr->filSrfs != nullptr;
    // The arc length below uses the one constant radius, so a tube with a radius law gets no caps.
    if (ok && tube && tube->arc && !hdr->r_law) {
        // Arc length is angle times radius: 0 to 90 degrees at radius 10 gives L = 15.71. A cap of
        // length 3 then widens the v range by 3 / 15.71 = 0.19.
        const double L = (tube->ang_end - tube->ang_start) * M_PI / 180.0 * hdr->radius;
        for (int end = 0; end < 2 && ok; ++end) {
            if (!tube->cap_flag[end])
                continue;
            const double cap = tube->cap_value[end];
            const double S = as_msf_mean_v_speed(hdr, end);
            if (!(L > 0.0) || !(S > 0.0) || !std::isfinite(cap)) {
                ok = false;
                break;
            }
            // Sv points toward increasing v, so the start needs a negative factor to move outward.
            // With cap 2 and S = 4, k is -0.5, and an edge point where Sv has length 4 moves by 2.
            // One k serves all surfaces of the chain.
            const double k = end == 0 ? -cap / S : cap / S;
            for (ks_srfs *c = hdr->filSrfs->srfs0; c && ok; c = c->next) {
                double dom[4];
                if (ks_domain(as_ob(c->srf), dom) != 0) {
                    ok = false;
                    break;
                }
                // A cap whose flag is set must be above zero: otherwise t1 is not greater than t0,
                // no cap is made and the whole call fails.
                const double t0 = end == 0 ? dom[1] - cap / L : dom[3];
                const double t1 = end == 0 ? dom[1] : dom[3] + cap / L;
                ks_surface *Q = as_msf_tube_cap_srf(c->srf, tube->arc, end, k, t0, t1);
                if (!Q) {
                    ok = false;
                    break;
                }
                if (end == 0) {
                    // The start cap comes first in v, so F is merged into Q. A merge that succeeds
                    // clears its second argument; if F is still set, c->srf still owns it and only
                    // Q is freed.
                    ks_surface *F = c->srf;
                    ks_srf_mrg_v(Q, &F);
                    if (F) {
                        ks_db_srf(&Q);
                        ok = false;
                        break;
                    }
                    c->srf = Q;
                } else {
                    // Here the surface comes first and takes in the cap, so c->srf stays in place
                    // and a Q left over means failure.
                    ks_srf_mrg_v(c->srf, &Q);
                    if (Q) {
                        ks_db_srf(&Q);
                        ok = false;
                        break;
                    }
                }
            }
        }
    }
    if (ok && preview)
        ok = hdr->filSrfs->srfs0 && hdr->filSrfs->srfs0->srf &&
             msf::preview_mesh(hdr, hdr->filSrfs->srfs0->srf);
    // Runs on failure as well, so the surfaces set aside always return to the header.
    if (preview) {
        ks_db_srfl(&hdr->filSrfs);
        hdr->filSrfs = kept;
    }
    // Partly capped surfaces or a partial mesh must not remain, because the next call would find
    // them at entry and answer 0 as if the work were done.
    if (!ok || watch.refused()) {
        if (preview)
            ks_delete(&hdr->filMesh);
        else
            ks_db_srfl(&hdr->filSrfs);
        return -1;
    }
    return (preview ? hdr->filMesh != nullptr : hdr->filSrfs != nullptr) ? 1 : -1;
}
