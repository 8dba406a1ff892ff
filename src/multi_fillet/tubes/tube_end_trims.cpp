// Tube ends that run off their surfaces: trimming curves and the side of a
// tube contact point.
#include "multi_fillet/tubes/tube_end_trims.h"

#include <cmath>

#include "multi_fillet/ends/fillet_end_extension.h"
#include "multi_fillet/common/fillet_laws.h"
#include "multi_fillet/common/msf_vectors_internal.h"
#include "multi_fillet/rails/rail_evaluation.h"
#include "multi_fillet/ends/strip_boundary_crossing_internal.h"
#include "multi_fillet/common/surface_access.h"
#include "multi_fillet/tubes/tube_end_walls_internal.h"
#include "core/refusal_watch_internal.h"
#include "object/curve/curve_record.h"
#include "object/list/curve_surface_lists.h"
#include "object/parametric/curve_domain_internal.h"
#include "object/surface/surface_record.h"
#include "topology/crossings/point_face_classification.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"

using msf::as_ob;
using msf::cross;
using msf::dot;

namespace {

// The section's curve for evaluation.  A tube section whose arc is one plain
// Bezier span is evaluated straight from the section's control points;
// any other (and any parameter outside the arc's range) goes through the
// section's own spline, built on first use.
class SectionCurve {
public:
    SectionCurve(as_msf_header *hdr, as_msf_xsection *x) : hdr_(hdr), x_(x)
    {
        const ks_spline *arc = hdr->rail_kind == 1 && hdr->tube ? hdr->tube->arc : nullptr;
        if (arc && !arc->rat && arc->dim == 3 && arc->n == 1 && arc->m == x->deg &&
            x->deg >= 0 && x->deg <= 7 && arc->node0 && arc->node0->t && arc->noden &&
            arc->noden->t && *arc->noden->t > *arc->node0->t) {
            direct_ = true;
            a_ = *arc->node0->t;
            b_ = *arc->noden->t;
        }
    }
    ~SectionCurve() { ks_delete(reinterpret_cast<ks_ob **>(&bs_)); }
    SectionCurve(const SectionCurve &) = delete;
    SectionCurve &operator=(const SectionCurve &) = delete;

    // The range [a, b]; false when it cannot be had.
    bool range(double *a, double *b)
    {
        if (direct_) {
            *a = a_;
            *b = b_;
            return true;
        }
        if (!built() || !bs_->node0 || !bs_->node0->t || !bs_->noden || !bs_->noden->t)
            return false;
        *a = *bs_->node0->t;
        *b = *bs_->noden->t;
        return true;
    }

    // Point P and, when D is given, derivative at t; false on failure.
    bool eval(double t, double P[3], double *D)
    {
        if (direct_ && t >= a_ && t <= b_) {
            bezier(t, P, D);
            return true;
        }
        if (!built())
            return false;
        return D ? ks_eval1_1(t, as_ob(bs_), P, D) >= 0 : ks_eval1_0(t, as_ob(bs_), P) >= 0;
    }

private:
    bool built()
    {
        if (!bs_)
            bs_ = as_msf_bs_from_xse(hdr_, x_);
        return bs_ && bs_->dim == 3;
    }

    // De Casteljau on the section's control points: the last two points of
    // the scheme give the point and the derivative.
    void bezier(double t, double P[3], double *D) const
    {
        const int m = x_->deg;
        const double s = (t - a_) / (b_ - a_), r = 1.0 - s;
        double Q[24];
        for (int i = 0; i < 3 * (m + 1); ++i)
            Q[i] = x_->ctrl[i];
        for (int level = m; level > 1; --level)
            for (int i = 0; i < level; ++i)
                for (int k = 0; k < 3; ++k)
                    Q[3 * i + k] = r * Q[3 * i + k] + s * Q[3 * (i + 1) + k];
        for (int k = 0; k < 3; ++k) {
            if (m == 0) {
                P[k] = Q[k];
                if (D)
                    D[k] = 0.0;
                continue;
            }
            P[k] = r * Q[k] + s * Q[3 + k];
            if (D)
                D[k] = m * (Q[3 + k] - Q[k]) / (b_ - a_);
        }
    }

    as_msf_header *hdr_;
    as_msf_xsection *x_;
    ks_spline *bs_ = nullptr;
    bool direct_ = false;
    double a_ = 0.0, b_ = 1.0;
};

} // namespace

extern "C" int as_msf_non_tan_tube_pt_LR(as_msf_header *hdr, const double *uv,
                                         as_msf_xsection *section)
{
    if (!hdr || !uv || !section || !std::isfinite(uv[0]) || !std::isfinite(uv[1]))
        return -1;
    // The side-0 rail at the section: its tangent and the member's normal
    // give the binormal B that tells the two sides of the section apart.
    int where = 0;
    double uc = 0.0, ruv[2], duv[2], d2uv[2], P[3], T[3], D2[3], N[3];
    if (!as_msf_find_srfRail_u(hdr, 0, uv[0], &where, &uc, ruv, duv, d2uv, P, T, D2, N))
        return -1;
    double B[3];
    cross(N, T, B);
    SectionCurve sc(hdr, section);
    double a = 0.0, b = 0.0;
    if (!sc.range(&a, &b))
        return -1;
    double K1[3], K2[3], G[3], S[3], D1[3], D2b[3], t1[3], t2[3];
    // The centre of the circle through the section: the chord between two
    // points either side of the middle, the angle between their tangents,
    // and the middle point give its distance and direction.
    if (!sc.eval(0.4 * a + 0.6 * b, K1, D1) || !sc.eval(0.6 * a + 0.4 * b, K2, D2b) ||
        !sc.eval(0.5 * (a + b), G, nullptr) || !sc.eval(uv[1], S, nullptr) ||
        !ks_V_unit_eps(D1, t1, 3, KS_tol_mach10) || !ks_V_unit_eps(D2b, t2, 3, KS_tol_mach10))
        return -1;
    const double l = std::sqrt(std::fabs(1.0 - dot(t1, t2)) / 2.0);
    double M[3], m[3], Z[3];
    for (int k = 0; k < 3; ++k)
        M[k] = 0.5 * (K1[k] + K2[k]) - G[k];
    const double chord = msf::dist3(K1, K2);
    if (ks_V_unit_eps(M, m, 3, KS_tol_mach10) && l > KS_tol_mach10) {
        for (int k = 0; k < 3; ++k)
            Z[k] = G[k] + chord / (2.0 * l) * m[k];
    } else {
        // A straight middle: the centre lies at infinity; the middle point
        // itself still separates the two ends.
        for (int k = 0; k < 3; ++k)
            Z[k] = G[k];
    }
    double d[3];
    for (int k = 0; k < 3; ++k)
        d[k] = S[k] - Z[k];
    return dot(d, B) > 0.0 ? 0 : 1;
}

namespace msf {

bool msf_rail_runs_off(as_msf_header *hdr, int side, int end, double x)
{
    if (!hdr || !hdr->freeRail || !std::isfinite(x) || x <= 0.0)
        return false;
    as_msf_freeRail_piece *head = side == 0 ? hdr->freeRail->pieces0 : hdr->freeRail->pieces1;
    const int count = side == 0 ? hdr->freeRail->count0 : hdr->freeRail->count1;
    if (!head || count < 1)
        return false;
    as_msf_freeRail_piece *p = end == 0 ? head : head->prev;
    double d[2], c[2], dc[2];
    if (!p->pcrv || ks::curve_domain(as_ob(p->pcrv), d) != 0 ||
        ks_eval1_1(end == 0 ? d[0] : d[1], as_ob(p->pcrv), c, dc) < 0)
        return false;
    if (end == 0) {
        dc[0] = -dc[0];
        dc[1] = -dc[1];
    }
    ks_face *f = nullptr;
    ks_surface *s = nullptr;
    as_msf_get_fsrf(p->srf, &f, &s);
    double P[3], Su[3], Sv[3], W[3], T[3];
    if (!s || ks_eval2_1(c[0], c[1], as_ob(s), P, Su, Sv) < 0)
        return false;
    for (int k = 0; k < 3; ++k)
        W[k] = dc[0] * Su[k] + dc[1] * Sv[k];
    if (!ks_V_unit_eps(W, T, 3, KS_tol_mach10))
        return false;
    // Only an end at the edge of its member can run off it.
    if (f) {
        int code = 3;
        ks_act_pt_face(f, c, x, &code, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (code == 3)
            return false;
    } else {
        double dom[4];
        if (ks_domain(as_ob(s), dom) != 0)
            return false;
        const double edge[4][2] = {{dom[0], c[1]}, {dom[2], c[1]}, {c[0], dom[1]}, {c[0], dom[3]}};
        bool near = false;
        for (int e = 0; e < 4 && !near; ++e) {
            double Q[3];
            near = ks_eval2_0(edge[e][0], edge[e][1], as_ob(s), Q) >= 0 && msf::dist3(P, Q) <= x;
        }
        if (!near)
            return false;
    }
    double M[3];
    const double step = x * 10.0 / 3.0;
    for (int k = 0; k < 3; ++k)
        M[k] = P[k] + step * T[k];
    as_msf_multiSrf_srf *node = nullptr;
    double uv[2];
    return as_msf_pt_to_multiSrf(hdr, side, M, x, 2.0 * x, 0, &node, uv) == 0;
}

bool msf_rail_edge_reach(as_msf_header *hdr, ks_surface *strip, int end, int side, double x,
                         double max_dist, double *u, as_msf_multiSrf_srf **node, double uv[2])
{
    double dom[4];
    if (!hdr || !strip || ks_domain(as_ob(strip), dom) != 0)
        return false;
    const double v = side == 0 ? dom[1] : dom[3];
    const double joint = end == 1 ? dom[0] : dom[2], far = end == 1 ? dom[2] : dom[0];
    auto found_at = [&](double t, as_msf_multiSrf_srf **nd, double w[2]) {
        double P[3];
        return ks_eval2_0(t, v, as_ob(strip), P) >= 0 &&
               as_msf_pt_to_multiSrf(hdr, side, P, x, max_dist, 0, nd, w) != 0;
    };
    as_msf_multiSrf_srf *nd = nullptr;
    double w[2] = {0.0, 0.0};
    if (!found_at(joint, &nd, w))
        return false;
    *u = joint;
    *node = nd;
    uv[0] = w[0];
    uv[1] = w[1];
    if (found_at(far, &nd, w)) {
        *u = far;
        *node = nd;
        uv[0] = w[0];
        uv[1] = w[1];
        return true;
    }
    double in = joint, out = far;
    for (int i = 0; i < 20; ++i) {
        const double mid = 0.5 * (in + out);
        if (found_at(mid, &nd, w)) {
            in = mid;
            *u = mid;
            *node = nd;
            uv[0] = w[0];
            uv[1] = w[1];
        } else {
            out = mid;
        }
    }
    return true;
}

} // namespace msf

namespace {

ks_srfs *last_cell(ks_srfs *first)
{
    ks_srfs *c = first;
    while (c && c->next && c->next != first)
        c = c->next;
    return c;
}

void drop(ks_surface **s)
{
    if (*s)
        ks_db_srf(s);
    *s = nullptr;
}

void drop(ks_curve **c)
{
    if (*c)
        ks_db_crv(c);
    *c = nullptr;
}

// Puts *s in the cell in place of the surface it held, which is deleted.
void put_back(ks_srfs *cell, ks_surface **s)
{
    ks_surface *old = cell->srf;
    cell->srf = *s;
    *s = nullptr;
    drop(&old);
}

// Whether the trimming curve stays within the unextended surface's domain
// (a missing curve does): then the extension is not needed.
bool inside(ks_curve *c, const double dom[4])
{
    if (!c)
        return true;
    ks_spline *b = c->bs0;
    if (!b)
        return true;
    const double e = KS_tol_mach10;
    do {
        double lo[2], hi[2];
        if (ks_box_get(as_ob(b), lo, hi) != 0)
            return false;
        if (lo[0] < dom[0] - e || hi[0] > dom[2] + e || lo[1] < dom[1] - e || hi[1] > dom[3] + e)
            return false;
        b = b->next;
    } while (b && b != c->bs0);
    return true;
}

bool same_crossing(const msf::msf_boundary_hit &a, const msf::msf_boundary_hit &b)
{
    return a.node == b.node && a.edge == b.edge && a.side_index == b.side_index;
}

// The crossings of one running-off end and the trimming curve cut there.
struct TubeEnd {
    bool off = false;
    msf::msf_boundary_hit hit[2] = {};
    bool found[2] = {false, false};
    ks_surface *half = nullptr;
    ks_curve *curve = nullptr;
    int tidy = 0;
    bool any() const { return found[0] || found[1]; }
};

// The half of S on the side of end e of its split at u: the lower part for
// end 0, the upper part for end 1.  Null when it cannot be made.
ks_surface *half_of(ks_surface *S, double u, int e)
{
    ks_surface *lo = reinterpret_cast<ks_surface *>(ks_copy(as_ob(S))), *hi = nullptr;
    if (!lo)
        return nullptr;
    if (ks_srf_div(u, 1, &lo, &hi) != 0) {
        drop(&lo);
        drop(&hi);
        return nullptr;
    }
    if (e == 0) {
        drop(&hi);
        return lo;
    }
    drop(&lo);
    return hi;
}

// Walls along every edge the end crosses, cut with the end's half.  False
// when a wall's intersection fails.
bool cut_with_walls(as_msf_header *hdr, TubeEnd &end, double d)
{
    for (int c = 0; c < 2; ++c) {
        if (!end.found[c] || (c == 1 && end.found[0] && same_crossing(end.hit[0], end.hit[1])))
            continue;
        const msf::msf_boundary_hit &h = end.hit[c];
        ks_surface *W = msf::msf_end_wall(hdr, d, h.node, h.edge, h.side_index);
        if (!W)
            continue;
        const int n = msf::msf_wall_trim_curves(hdr, end.half, W, &end.curve);
        drop(&W);
        if (n < 0)
            return false;
    }
    return true;
}

} // namespace

extern "C" void as_msf_non_tan_tube_end_trim(as_msf_header *hdr, ks_curve **start_curve,
                                             ks_curve **end_curve, int *start_status,
                                             int *end_status)
{
    if (start_curve)
        *start_curve = nullptr;
    if (end_curve)
        *end_curve = nullptr;
    if (start_status)
        *start_status = -1;
    if (end_status)
        *end_status = -1;
    if (!hdr || !start_curve || !end_curve || !start_status || !end_status || !hdr->filSrfs ||
        !hdr->filSrfs->srfs0 || !hdr->filSrfs->srfs0->srf || hdr->rail_kind != 1 || !hdr->tube ||
        hdr->tube->u_axis > -1.0)
        return;
    // Services deep below may take a refused allocation for "no crossing"
    // or "no wall": any refusal makes the whole call fail.
    ks_mem::RefusalWatch watch;
    TubeEnd ends[2];
    const double x = 10.0 * hdr->dist_tol;
    ends[0].off = msf::msf_rail_runs_off(hdr, 0, 0, x);
    ends[1].off = msf::msf_rail_runs_off(hdr, 0, 1, x);
    if (watch.refused()) {
        *start_status = *end_status = -3;
        return;
    }
    *start_status = *end_status = -2;
    if (!ends[0].off && !ends[1].off)
        return;
    // A stop is reported at both ends; no usable curve only where the rail
    // runs off.
    auto failed = [&](int code) {
        *start_status = ends[0].off || code == -10 ? code : -2;
        *end_status = ends[1].off || code == -10 ? code : -2;
    };
    if (as_msf_check_abort()) {
        *start_status = *end_status = -10;
        return;
    }
    // Copies of the end surfaces, so that every way out can leave the
    // fillet as it was.
    ks_srfs *fc = hdr->filSrfs->srfs0, *lc = last_cell(fc);
    const bool one = fc == lc;
    if (!lc->srf) {
        failed(-3);
        return;
    }
    ks_surface *keep0 = reinterpret_cast<ks_surface *>(ks_copy(as_ob(fc->srf)));
    ks_surface *keep1 = one ? nullptr : reinterpret_cast<ks_surface *>(ks_copy(as_ob(lc->srf)));
    double dom0[4], dom1[4];
    if (!keep0 || (!one && !keep1) || ks_domain(as_ob(keep0), dom0) != 0 ||
        ks_domain(as_ob(one ? keep0 : keep1), dom1) != 0) {
        drop(&keep0);
        drop(&keep1);
        failed(-3);
        return;
    }
    const double u_s = dom0[0], u_e = dom1[2];
    const double mid0 = 0.5 * (dom0[0] + dom0[2]), mid1 = 0.5 * (dom1[0] + dom1[2]);
    // The extension reaches about one tube radius past the end: the arc
    // length round the tube over its angle.
    double beta = (hdr->tube->ang_end - hdr->tube->ang_start) * 3.14159265358979323846 / 180.0;
    beta = std::fmin(std::fmax(beta, 1.0), 6.0);
    double lu = 0.0, lv0 = 0.0, lv1 = 0.0;
    as_msf_get_srf_len(keep0, &lu, &lv0);
    as_msf_get_srf_len(one ? keep0 : keep1, &lu, &lv1);
    const int saved = hdr->ext_ends;
    const int deg = keep0->mu;
    auto extend = [&](int mode, double len) {
        hdr->ext_ends = mode;
        int lim = 0;
        as_msf_extend_and_refit(hdr, 0, 0, 0, len, deg, hdr->dist_tol, hdr->angle_tol,
                                hdr->fit_type, hdr->fit_mode, hdr->fit_tol, hdr->fit_n_min,
                                hdr->fit_n_max, &lim);
        hdr->ext_ends = saved;
    };
    if (one) {
        extend(1, lv0 / beta);
    } else {
        if (ends[0].off)
            extend(2, lv0 / beta);
        if (ends[1].off)
            extend(3, lv1 / beta);
    }
    // Every way out that keeps nothing: the unextended surfaces go back and
    // everything made here is freed.
    auto restore = [&](int code) {
        ks_srfs *f = hdr->filSrfs ? hdr->filSrfs->srfs0 : nullptr, *l = last_cell(f);
        if (f) {
            put_back(f, &keep0);
            if (!one && l != f)
                put_back(l, &keep1);
            ks_boxdel(as_ob(hdr->filSrfs));
        }
        drop(&keep0);
        drop(&keep1);
        for (TubeEnd &e : ends) {
            drop(&e.half);
            drop(&e.curve);
        }
        failed(code);
    };
    if (as_msf_check_abort()) {
        restore(-10);
        return;
    }
    fc = hdr->filSrfs ? hdr->filSrfs->srfs0 : nullptr;
    lc = last_cell(fc);
    if (!fc || !fc->srf || !lc->srf || (fc == lc) != one) {
        restore(-3);
        return;
    }
    ks_surface *F = fc->srf, *L = lc->srf;
    // Where the extended ends cross the boundary of the side-0 members, on
    // either side of the section's centre.
    for (int e = 0; e < 2; ++e)
        if (ends[e].off)
            for (int c = 0; c < 2; ++c)
                ends[e].found[c] = msf::msf_srf_boundary_crossing(hdr, e == 0 ? F : L, c, e,
                                                                  &ends[e].hit[c]);
    if ((!ends[0].any() && !ends[1].any()) || watch.refused()) {
        restore(-3);
        return;
    }
    if (as_msf_check_abort()) {
        restore(-10);
        return;
    }
    // Walls along the crossed edges cut the trimming curves from the end
    // halves; every wall is about one tube radius high.
    const double d = lv0 / beta;
    bool ok = true;
    for (int e = 0; e < 2 && ok; ++e) {
        if (!ends[e].any())
            continue;
        ends[e].half = half_of(e == 0 ? F : L, e == 0 ? mid0 : mid1, e);
        ok = ends[e].half && cut_with_walls(hdr, ends[e], d);
        drop(&ends[e].half);
    }
    if (!ok || watch.refused()) {
        restore(-3);
        return;
    }
    if (as_msf_check_abort()) {
        restore(-10);
        return;
    }
    for (int e = 0; e < 2; ++e) {
        TubeEnd &t = ends[e];
        t.tidy = t.curve ? msf::msf_tidy_trim_curve(e == 0 ? F : L, e, e == 0 ? u_s : u_e,
                                                    &t.curve)
                         : 0;
        if (t.tidy != 1)
            drop(&t.curve);
    }
    // Keep an extension only where its trimming curve reaches into it.
    const bool in0 = inside(ends[0].curve, dom0), in1 = inside(ends[1].curve, dom1);
    ks_surface *trimmed = nullptr;
    if (one && in0 != in1) {
        // One end's extension stays, the other's is cut off.
        ks_surface *lo = reinterpret_cast<ks_surface *>(ks_copy(as_ob(F))), *hi = nullptr;
        if (lo && ks_srf_div(in0 ? u_s : u_e, 1, &lo, &hi) == 0) {
            ks_surface **part = in0 ? &hi : &lo;
            trimmed = *part;
            *part = nullptr;
        }
        drop(&lo);
        drop(&hi);
        if (!trimmed) {
            restore(-3);
            return;
        }
    }
    if (watch.refused()) {
        drop(&trimmed);
        restore(-3);
        return;
    }
    if (one) {
        if (in0 && in1)
            put_back(fc, &keep0);
        else if (trimmed)
            put_back(fc, &trimmed);
    } else {
        if (in0)
            put_back(fc, &keep0);
        if (in1)
            put_back(lc, &keep1);
    }
    drop(&keep0);
    drop(&keep1);
    ks_boxdel(as_ob(hdr->filSrfs));
    int *status[2] = {start_status, end_status};
    ks_curve **out[2] = {start_curve, end_curve};
    for (int e = 0; e < 2; ++e) {
        TubeEnd &t = ends[e];
        *status[e] = !t.off ? -2 : (t.tidy == 1 ? 1 : (t.tidy == 2 ? 0 : -3));
        if (*status[e] == 1) {
            *out[e] = t.curve;
            t.curve = nullptr;
        }
        drop(&t.curve);
    }
}
