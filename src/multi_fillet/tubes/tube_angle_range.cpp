// Angle ranges of a tube's bumps and grooves, and the section parameter of
// a tube at a given angle.
#include "multi_fillet/tubes/tube_angle_range.h"

#include <cmath>

#include "curve/conics/circular_arcs.h"
#include "curve_intersect/curve_surface/curve_surface_crossings.h"
#include "object/intersection/curve_intersection_records.h"
#include "curve_intersect/curve_surface/surface_crossing_ring.h"
#include "mapping/closest/curve_closest_point_map.h"
#include "multi_fillet/common/fillet_laws.h"
#include "multi_fillet/common/msf_vectors_internal.h"
#include "multi_fillet/rails/rail_evaluation.h"
#include "multi_fillet/common/surface_access.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"

namespace {

using msf::as_ob;
using msf::cross;
using msf::dot;

constexpr int kSamples = 40;
constexpr double kNoHit = -1000.0;

// A hit of the section circle with a side-0 member, kept from one rail
// sample to the next so that the following sample can start from it.
struct Hit {
    as_msf_multiSrf_srf *node = nullptr;
    double t = 0.0;
    double uv[2] = {0.0, 0.0};
};

// The circle placed at one rail sample.
struct Frame {
    double M[3], X[3], Y[3], r;
};

// Angle of the circle point H around M, in [0, 180]; *positive tells the
// half: true where (H - M) . Y > 0.
double hit_angle(const Frame &f, const double H[3], bool *positive)
{
    const double d[3] = {H[0] - f.M[0], H[1] - f.M[1], H[2] - f.M[2]};
    double c = dot(d, f.X) / f.r;
    c = c > 1.0 ? 1.0 : (c < -1.0 ? -1.0 : c);
    *positive = dot(d, f.Y) > 0.0;
    return std::acos(c) * 180.0 / M_PI;
}

bool on_member(const as_msf_header *hdr, const as_msf_multiSrf_srf *node, const double uv[2],
               ks_surface **srf)
{
    ks_face *face = nullptr;
    *srf = nullptr;
    as_msf_get_fsrf(node, &face, srf);
    if (!*srf)
        return false;
    return !face || as_msf_f_uv_act(face, uv, hdr->dist_tol) != 0;
}

// The hit angles of the placed circle on the positive and negative half
// (kNoHit where none).  The remembered hits are tried first; the members
// are intersected only for a half still missing.  False when memory is
// refused.
bool section_hits(const as_msf_header *hdr, ks_curve *circle, const Frame &f, Hit rem[2],
                  double ang[2])
{
    ang[0] = ang[1] = kNoHit;
    for (int h = 0; h < 2; ++h) {
        if (!rem[h].node)
            continue;
        ks_face *face = nullptr;
        ks_surface *srf = nullptr;
        as_msf_get_fsrf(rem[h].node, &face, &srf);
        if (!srf)
            continue;
        double t = rem[h].t, uv[2] = {rem[h].uv[0], rem[h].uv[1]};
        if (as_msf_crv_srf_it(as_ob(circle), srf, &t, uv, KS_tol_dist, 0.05, 5) <= 0)
            continue;
        if (face && !as_msf_f_uv_act(face, uv, hdr->dist_tol))
            continue;
        double H[3];
        if (ks_eval1_0(t, as_ob(circle), H) < 0)
            continue;
        bool positive = false;
        const double a = hit_angle(f, H, &positive);
        if ((h == 0) == positive) {
            ang[h] = a;
            rem[h].t = t;
            rem[h].uv[0] = uv[0];
            rem[h].uv[1] = uv[1];
        }
    }
    const as_msf_multiSrf *side = hdr->multiSrf[0];
    as_msf_multiSrf_srf *node = side ? side->head : nullptr;
    for (int i = 0; node && i < side->count && (ang[0] <= -500.0 || ang[1] <= -500.0);
         ++i, node = node->next) {
        ks_face *face = nullptr;
        ks_surface *srf = nullptr;
        as_msf_get_fsrf(node, &face, &srf);
        if (!srf)
            continue;
        KS_XCS_HEADER *xh = ks_bld_csxh_eps(circle, srf, KS_tol_dist, nullptr);
        if (!xh)
            return false;
        int err = 0;
        ks_x_crv_srf_eps(xh, &err);
        const ks_csxd_eps *x = xh->csxd0;
        while (x) {
            ks_surface *s = nullptr;
            if (x->dist < KS_tol_dist && on_member(hdr, node, x->uv, &s)) {
                bool positive = false;
                const double a = hit_angle(f, x->C, &positive);
                const int h = positive ? 0 : 1;
                ang[h] = a;
                rem[h].node = node;
                rem[h].t = x->t;
                rem[h].uv[0] = x->uv[0];
                rem[h].uv[1] = x->uv[1];
                if (ang[0] > -500.0 && ang[1] > -500.0)
                    break;
            }
            x = x->next;
            if (x == xh->csxd0)
                break;
        }
        ks_db_csxh_eps(&xh);
    }
    for (int h = 0; h < 2; ++h)
        if (ang[h] <= -500.0)
            rem[h].node = nullptr;
    return true;
}

// Moves every control point (x, y) of the unit circle `unit` to
// M + r x X + r y Y in `work` (same structure), weights unchanged.
void place_circle(const ks_curve *unit, ks_curve *work, const Frame &f)
{
    const ks_spline *a = unit->bs0;
    ks_spline *b = work->bs0;
    for (int k = 0; k < unit->nbs && a && b; ++k, a = a->next, b = b->next) {
        const ks_cnode *na = a->node0;
        ks_cnode *nb = b->node0;
        for (; na && na->Pw && nb && nb->Pw; na = na->next, nb = nb->next) {
            // Weighted coordinates carry the weight into the placement.
            const double w = a->rat < 0 ? na->Pw[3] : 1.0;
            const double x = na->Pw[0] / w, y = na->Pw[1] / w;
            for (int i = 0; i < 3; ++i)
                nb->Pw[i] = w * (f.M[i] + f.r * (x * f.X[i] + y * f.Y[i]));
            if (a->rat)
                nb->Pw[3] = na->Pw[3];
        }
        ks_boxdel(as_ob(b));
    }
    ks_boxdel(as_ob(work));
}

using msf::unit3;

} // namespace

extern "C" int as_msf_tube_bump_groove(as_msf_header *hdr, int bump_mode, double dir_c,
                                       double dir_s, double *ang_start, double *ang_end)
{
    if (bump_mode == 0)
        return 0;
    if (!hdr || !hdr->freeRail || !ang_start || !ang_end || !std::isfinite(dir_c) ||
        !std::isfinite(dir_s))
        return -1;
    const double Z[3] = {0.0, 0.0, 0.0}, A[3] = {0.0, 0.0, 1.0}, R[3] = {1.0, 0.0, 0.0};
    ks_curve *unit = ks_crv_carc_ang(Z, A, 1.0, R, 0.0, 6.283185307179586, 3);
    ks_ob *copy = unit ? ks_copy(as_ob(unit)) : nullptr;
    ks_curve *work = static_cast<ks_curve *>(static_cast<void *>(copy));
    bool ok = unit && work;
    double pmin = 1000.0, pmax = -1000.0, nmin = 1000.0, nmax = -1000.0;
    Hit rem[2];
    const double u0 = hdr->freeRail->u0, u1 = hdr->freeRail->u1;
    for (int i = 0; ok && i <= kSamples; ++i) {
        const double u = i == kSamples ? u1 : u0 + i * ((u1 - u0) / kSamples);
        int where = 0;
        double uc = 0.0, uv[2], duv[2], d2uv[2], P[3], D1[3], D2[3], N[3];
        if (!as_msf_find_srfRail_u(hdr, 0, u, &where, &uc, uv, duv, d2uv, P, D1, D2, N))
            continue;
        double r = 0.0, dr = 0.0;
        if (as_msf_get_r(hdr, u, &r, &dr) != 0 || !(r > 0.0) || !std::isfinite(r))
            continue;
        Frame f;
        f.r = r;
        double T[3] = {D1[0], D1[1], D1[2]};
        if (!unit3(T))
            continue;
        for (int k = 0; k < 3; ++k)
            f.X[k] = -N[k];
        cross(T, f.X, f.Y);
        for (int k = 0; k < 3; ++k)
            f.M[k] = P[k] + r * dir_c * N[k] + r * dir_s * f.Y[k];
        place_circle(unit, work, f);
        double ang[2];
        if (!section_hits(hdr, work, f, rem, ang)) {
            ok = false;
            break;
        }
        if (ang[0] > -500.0) {
            pmin = std::fmin(pmin, ang[0]);
            pmax = std::fmax(pmax, ang[0]);
        }
        if (ang[1] > -500.0) {
            nmin = std::fmin(nmin, ang[1]);
            nmax = std::fmax(nmax, ang[1]);
        }
    }
    ks_ob *o = as_ob(unit);
    ks_delete(&o);
    ks_delete(&copy);
    if (!ok)
        return -1;
    if (bump_mode == 1) {
        if (nmin > 500.0 || pmin > 500.0)
            return -1;
        *ang_start = nmin - 10.0;
        *ang_end = 360.0 - (pmin - 10.0);
    } else if (bump_mode == 2) {
        if (nmax < -500.0 || pmax < -500.0)
            return -1;
        *ang_start = -(pmax + 10.0);
        *ang_end = nmax + 10.0;
    }
    return 1;
}

extern "C" int as_msf_tube_v_at_angle(as_msf_header *hdr, double angle, double *v)
{
    if (!hdr || !v || !std::isfinite(angle))
        return -1;
    *v = -1.0;
    ks_spline *arc = hdr->tube ? hdr->tube->arc : nullptr;
    if (!arc)
        return 0;
    // The section curve may have been moved by the fit; the stored section
    // points are the tube's own.
    int i = 0;
    for (ks_cnode *n = arc->node0; n && n->Pw && i < 8; n = n->next, ++i) {
        n->Pw[0] = hdr->tube->arc_xy[2 * i];
        n->Pw[1] = hdr->tube->arc_xy[2 * i + 1];
        if (arc->dim > 2)
            n->Pw[2] = 0.0;
    }
    ks_boxdel(as_ob(arc));
    const double a = angle * M_PI / 180.0;
    const double Q[3] = {std::cos(a), std::sin(a), 0.0};
    double t = 0.0;
    if (rma_clspt_crv(as_ob(arc), Q, 0, &t) == 0 && std::isfinite(t))
        *v = t;
    return 0;
}
