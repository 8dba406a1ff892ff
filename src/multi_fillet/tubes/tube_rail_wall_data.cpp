// Tube and rail-wall data of the fillet header and the tube's arc spline.
#include "multi_fillet/tubes/tube_rail_wall_data.h"

#include <cmath>
#include <cstring>

#include "curve/forms/spline_reparam.h"
#include "least_squares/spline_fit.h"
#include "mapping/closest/curve_closest_point_map.h"
#include "multi_fillet/records/msf_alloc_internal.h"
#include "multi_fillet/common/msf_vectors_internal.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "object/curve/curve_predicates.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"

namespace {

using msf::as_ob;

// Stores the tube and rail-wall settings in a fillet header and discards what the header holds
// from earlier settings once they change. Each update checks its input, compares it with the
// stored record, and makes the new arc or law copy before it touches the header, so a refused
// allocation leaves the old settings in place. A tube change that alters the arc or the direction
// drops cross-sections, surfaces and mesh; a cap change drops only the last two. The tube's arc is
// a spline fitted to the unit circle by a search over one parameter.
constexpr int kSamples = 16; // max(16, 2 (deg + spans)) with deg + spans <= 8

double clamp1(double x) { return x < -1.0 ? -1.0 : (x > 1.0 ? 1.0 : x); }

// Accepts null. The caller's own pointer is passed by value and keeps its old address, so it must
// be reset or overwritten afterwards.
void delete_ob(void *p)
{
    ks_ob *o = static_cast<ks_ob *>(p);
    if (o)
        ks_delete(&o);
}

// The distribution law of the fit parameters: the cubic Bezier function
// with values 0, m/2, 1 - m/2, 1 (m = 2/3 spaces them equally).
double law(double m, double x)
{
    // For m from 0 to 1 the result rises from 0 to 1 and is symmetric about x = 0.5. At x = 0.25,
    // m = 2/3 gives 0.25, while m = 0 gives 0.15625 and so crowds the parameters toward both ends.
    const double y = 1.0 - x;
    return 3.0 * y * y * x * (0.5 * m) + 3.0 * y * x * x * (1.0 - 0.5 * m) + x * x * x;
}

// Largest |1 - 1/|K|| over 2n + 1 samples of the unit-circle fit.
double curvature_deviation(ks_spline *bs)
{
    constexpr int N = 2 * kSamples;
    double worst = 0.0;
    for (int i = 0; i <= N; ++i) {
        double P[3], T[3], K[3];
        if (ks_eval1_0tk(static_cast<double>(i) / N, as_ob(bs), 1, P, T, K) < 0)
            return HUGE_VAL;
        const double k = std::sqrt(K[0] * K[0] + K[1] * K[1] + K[2] * K[2]);
        // A length of 1.25 means a radius of 0.8 and a deviation of 0.2; a zero length gives
        // infinity, so a flat spot loses to any finite fit.
        const double d = std::fabs(1.0 - 1.0 / k);
        if (!(d <= worst))
            worst = d;
    }
    return worst;
}

// The arc spline of degree deg with spans equal spans over [0, 1] fitted to
// the unit circle from a0 to a1 degrees: the parameter law is searched for
// the smallest curvature deviation.  Null when memory is refused or no fit
// succeeds.
ks_spline *build_arc(int deg, int spans, double a0, double a1)
{
    ks_spline *bs = ks_bld_bs_kn(3, nullptr, nullptr, 0, deg, spans, 0, 0, 1);
    if (!bs)
        return nullptr;
    // The fit parameters and the curvature samples both run over [0, 1], so the knots must span
    // that range too.
    ks_bs_chv_ln(bs, 0.0, 1.0);
    constexpr int n = kSamples;
    double pts[n + 1][3], *rows[n + 1], par[n + 1];
    for (int i = 0; i <= n; ++i) {
        // The last sample takes a1 itself, so rounding in the step cannot move the arc's end.
        const double th = (i == n ? a1 : a0 + i * (a1 - a0) / n) * M_PI / 180.0;
        pts[i][0] = std::cos(th);
        pts[i][1] = std::sin(th);
        pts[i][2] = 0.0;
        rows[i] = pts[i];
    }
    const double th0 = a0 * M_PI / 180.0, th1 = a1 * M_PI / 180.0;
    // Derivatives of (cos, sin): the end tangents point toward increasing angle, as the samples
    // run.
    double T0[3] = {-std::sin(th0), std::cos(th0), 0.0};
    double T1[3] = {-std::sin(th1), std::cos(th1), 0.0};
    double P0[3] = {pts[0][0], pts[0][1], 0.0}, P1[3] = {pts[n][0], pts[n][1], 0.0};

    // The number of control points. The caller's limit of 8 is what keeps three doubles per point
    // within the 24 of best_ctrl.
    const int npts = deg + spans;
    double best_ctrl[24] = {0}, best_dev = 0.0, best_m = 2.0 / 3.0;
    bool have = false;
    double lo = 0.0, hi = 1.0;
    // Each pass tries eleven values of m across [lo, hi], then halves the interval around the best
    // one so far. With 0.7 best in [0, 1], the next pass covers [0.35, 0.85] in steps of 0.05.
    for (int pass = 0; pass < 11; ++pass) {
        for (int k = 0; k <= 10; ++k) {
            const double m = ((10 - k) * lo + k * hi) / 10.0;
            par[0] = 0.0;
            par[n] = 1.0;
            for (int i = 1; i < n; ++i)
                par[i] = law(m, static_cast<double>(i) / n);
            if (ks_bs_lsq_fit_1(bs, n + 1, rows, par, P0, T0, P1, T1, 0.2, 0.0) != 0)
                continue;
            const double dev = curvature_deviation(bs);
            // Every fit overwrites the same spline, so the best control points are saved here and
            // written back after the search.
            if (!have || dev < best_dev) {
                have = true;
                best_dev = dev;
                best_m = m;
                int i = 0;
                for (ks_cnode *c = bs->node0; c && c->Pw && i < npts; c = c->next, ++i)
                    std::memcpy(best_ctrl + 3 * i, c->Pw, 3 * sizeof(double));
            }
        }
        lo = 0.5 * (lo + best_m);
        hi = 0.5 * (hi + best_m);
    }
    if (!have) {
        ks_db_bs(&bs);
        return nullptr;
    }
    int i = 0;
    for (ks_cnode *c = bs->node0; c && c->Pw && i < npts; c = c->next, ++i)
        std::memcpy(c->Pw, best_ctrl + 3 * i, 3 * sizeof(double));
    ks_boxdel(as_ob(bs));
    return bs;
}

// The arc parameter of the point at angle 0 (c > 0) or 180 (c < 0) when
// the direction is (+-1, 0) and the arc passes there; else -2.
double axis_parameter(ks_spline *arc, double c, double s, double a0, double a1)
{
    const double e = KS_tol_mach10;
    if (!(std::fabs(s) < e && std::fabs(c) > 1.0 - e))
        return -2.0;
    // Angles measured from the axis angle: 180 - 1e-15 rounds to 180, so
    // the tolerance only tells when applied to the difference.
    const double axis = c > 0.0 ? 0.0 : 180.0;
    // Shifts both angles by whole turns until the start is at or just before the axis angle. For
    // axis 0, an arc from 270 to 450 becomes 990 to 1170 and ends as -90 to 90, which passes the
    // axis.
    a0 += 720.0;
    a1 += 720.0;
    while (a0 - axis > e) { // a0 is finite and at most a few turns away
        a0 -= 360.0;
        a1 -= 360.0;
    }
    // The start is now not past the axis, so the arc reaches it unless its end falls short. For
    // axis 180, an arc from -90 to 90 returns -2, a value outside the arc's [0, 1] range.
    if (!(a1 - axis > -e))
        return -2.0;
    const double Q[3] = {c > 0.0 ? 1.0 : -1.0, 0.0, 0.0};
    double t = 0.0;
    if (rma_clspt_crv(as_ob(arc), Q, 0, &t) != 0)
        return -2.0;
    return t;
}

void drop_results(as_msf_header *hdr)
{
    delete_ob(hdr->filSrfs);
    hdr->filSrfs = nullptr;
    delete_ob(hdr->filMesh);
    hdr->filMesh = nullptr;
}

bool differs(double a, double b) { return std::fabs(a - b) > KS_tol_mach10; }

} // namespace

// Returns -1 for a null header, refused memory or a failed arc, and 1 on success. A 0 has two
// meanings: the input was rejected and nothing changed, or reversed angles were replaced by a full
// circle and the update still went through.
extern "C" int as_msf_update_tube_data(as_msf_header *hdr, double dir_c, double dir_s,
                                       int arc_deg, int arc_spans, double ang_start,
                                       double ang_end, int cap_flag0, int cap_flag1,
                                       double cap_value0, double cap_value1)
{
    if (!hdr)
        return -1;
    if (arc_deg < 1 || arc_spans < 1 || arc_deg + arc_spans > 8 || !std::isfinite(dir_c) ||
        !std::isfinite(dir_s) || !std::isfinite(ang_start) || !std::isfinite(ang_end) ||
        !std::isfinite(cap_value0) || !std::isfinite(cap_value1))
        return 0;
    const double c = clamp1(dir_c), s = clamp1(dir_s);
    int result = 1;
    if (ang_start > ang_end) {
        ang_start = 0.0;
        ang_end = 360.0;
        result = 0;
    }
    as_msf_tube_data *t = hdr->tube;
    const bool made = !t;
    bool rebuild = true, drop = false;
    if (t) {
        // A new direction forces a rebuild although the arc's shape does not depend on it, because
        // u_axis and the cross-sections are renewed on the same path.
        rebuild = !t->arc || differs(c, t->dir[0]) || differs(s, t->dir[1]) ||
                  differs(ang_start, t->ang_start) || differs(ang_end, t->ang_end) ||
                  arc_deg != t->arc_deg || arc_spans != t->arc_spans;
        // A cap value counts only while its flag is set; changing the value of a switched-off cap
        // is stored but discards nothing.
        drop = cap_flag0 != t->cap_flag[0] || cap_flag1 != t->cap_flag[1] ||
               (cap_flag0 && differs(cap_value0, t->cap_value[0])) ||
               (cap_flag1 && differs(cap_value1, t->cap_value[1]));
    } else {
        t = msf::new_record<as_msf_tube_data>();
        if (!t)
            return -1;
    }
    ks_spline *arc = nullptr;
    if (rebuild) {
        arc = build_arc(arc_deg, arc_spans, ang_start, ang_end);
        if (!arc) {
            // Only a record made in this call is freed; an existing one still belongs to the
            // header.
            if (made)
                msf::free_record(&t);
            return -1;
        }
    }
    hdr->tube = t;
    t->dir[0] = c;
    t->dir[1] = s;
    t->arc_deg = arc_deg;
    t->arc_spans = arc_spans;
    t->ang_start = ang_start;
    t->ang_end = ang_end;
    t->cap_flag[0] = cap_flag0;
    t->cap_flag[1] = cap_flag1;
    t->cap_value[0] = cap_value0;
    t->cap_value[1] = cap_value1;
    if (rebuild) {
        as_msf_xsections_dbl(hdr);
        drop_results(hdr);
        // Clears the pairs beyond the new arc's control points, which a previous arc with more
        // points may have filled.
        std::memset(t->arc_xy, 0, sizeof t->arc_xy);
        delete_ob(t->arc);
        t->arc = arc;
        int i = 0;
        for (ks_cnode *n = arc->node0; n && n->Pw && i < 8; n = n->next, ++i) {
            t->arc_xy[2 * i] = n->Pw[0];
            t->arc_xy[2 * i + 1] = n->Pw[1];
        }
        t->u_axis = axis_parameter(arc, c, s, ang_start, ang_end);
    } else if (drop) {
        drop_results(hdr);
    }
    return result;
}

// Returns 0 when the settings are stored or already match, 1 for an unusable value, 2 when kind 1
// lacks a usable direction, and -1 for a null header or refused memory. For a nonzero kind, dir is
// normalised in place, so the caller's array changes.
extern "C" int as_msf_update_railWall_data(as_msf_header *hdr, int kind, double value,
                                           ks_spline *law, double dir[3], int mode)
{
    if (!hdr)
        return -1;
    if (!std::isfinite(value) || (kind == 1 && value > 60.0))
        return 1;
    if (kind != 0 && dir) {
        const bool finite = std::isfinite(dir[0]) && std::isfinite(dir[1]) && std::isfinite(dir[2]);
        if (!finite || !ks_V_unit_eps(dir, dir, 3, KS_tol_mach10)) {
            if (kind == 1)
                return 2;
        }
    } else if (kind == 1) {
        return 2;
    }
    as_msf_railWall_data *w = hdr->railWall;
    if (w && w->kind == kind) {
        bool same;
        if (!law) {
            same = !w->law && !differs(value, w->value);
        } else {
            int res = 0;
            same = w->law && ks_q_bs_same(law, w->law, KS_tol_mach10, &res) == 1;
        }
        // Kind 1 cannot get here without a unit direction, so dir is not null in these
        // comparisons.
        if (same && kind == 1)
            same = !differs(dir[0], w->dir[0]) && !differs(dir[1], w->dir[1]) &&
                   !differs(dir[2], w->dir[2]) && mode == w->mode;
        if (same)
            return 0;
    }
    ks_spline *copy = nullptr;
    if (law) {
        // The copy is taken before the stored law is deleted, so law may even be the header's own
        // spline, and a refusal leaves the header unchanged.
        copy = reinterpret_cast<ks_spline *>(ks_copy(as_ob(law)));
        if (!copy)
            return -1;
    }
    if (!w) {
        w = msf::new_record<as_msf_railWall_data>();
        if (!w) {
            delete_ob(copy);
            return -1;
        }
        hdr->railWall = w;
    }
    w->value = value;
    delete_ob(w->law);
    w->law = copy;
    w->kind = kind;
    for (int k = 0; k < 3; ++k)
        w->dir[k] = kind != 0 && dir ? dir[k] : 0.0;
    w->mode = kind != 0 ? mode : 0;
    as_msf_xsections_dbl(hdr);
    drop_results(hdr);
    return 0;
}
