// IGES curve entities: circular arc (100), composite curve (102), conic arc
// (104), copious data (106), line (110), parametric spline curve (112),
// point (116) and rational B-spline curve (126).
#include "object/parametric/curve_domain_internal.h"
#include "simple_api/iges/iges_entity_converters.h"

#include <algorithm>
#include <cmath>

#include "curve/conics/circular_arcs.h"
#include "curve/conics/conic_arcs.h"
#include "curve/conics/conic_equations.h"
#include "curve/editing/curve_edit.h"
#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "curve/conics/lines_circles.h"
#include "eval/span_conversion.h"
#include "curve/records/spline_records.h"
#include "eval/knot_insertion.h"
#include "core/hooks.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "object/curve/curve_record.h"
#include "object/model/array_layouts.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/point.h"
#include "object/point/point_list.h"
#include "object/spline/spline_record.h"
#include "simple_api/conversions.h"
#include "simple_api/settings.h"
#include "simple_api/iges/iges_check.h"
#include "simple_api/iges/iges_converter_support.h"
#include "simple_api/iges/iges_messages.h"
#include "simple_api/iges/iges_messages_internal.h"
#include "simple_api/iges/iges_parameter_maps.h"
#include "simple_api/iges/iges_parameters.h"

namespace ks {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Wraps a spline in a curve; the spline is freed when that fails.
ks_ob *curve_of(ks_spline *bs)
{
    if (!bs)
        return nullptr;
    ks_curve *crv = ks_crv_bs(bs);
    if (!crv)
        ks_db_bs(&bs);
    return crv;
}

// The spline's last control point.
double *last_point(ks_spline *bs)
{
    ks_cnode *nd = bs->noden;
    while (nd->next)
        nd = nd->next;
    return nd->Pw;
}

double dist3(const double *a, const double *b)
{
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// Records that the file's parameter runs over [f0, f1] along the whole of
// the converted curve ob: affinely, or as the angle turned about its
// centre.  Nothing to record without a curve.  False when memory runs out,
// with ob freed.
bool record_parameter(ks_ob **ob, double f0, double f1, bool angle)
{
    double dom[2];
    if (!*ob || ks::curve_domain(*ob, dom) != 0)
        return true;
    IgesCurvePiece p;
    p.f0 = f0;
    p.f1 = f1;
    p.k0 = dom[0];
    p.k1 = dom[1];
    p.angle = angle;
    if (iges_set_curve_map(&p, 1))
        return true;
    ks_delete(ob);
    return false;
}

// The pieces of a composite curve's parameter, gathered member by member.
class CompositePieces {
public:
    CompositePieces() = default;
    CompositePieces(const CompositePieces &) = delete;
    CompositePieces &operator=(const CompositePieces &) = delete;
    ~CompositePieces()
    {
        if (p_) {
            void *mem = p_;
            ks_dal_mem(&mem, sizeof(IgesCurvePiece) * size_t(cap_));
        }
    }

    // Adds the member of entry de whose curve, of domain dom, starts at the
    // composite's parameter k: its own pieces (the curve's whole domain in
    // its own parameter when it recorded none) moved to follow the file
    // parameter so far and onto the composite's parameter.  False when
    // memory runs out.
    bool add(const ks_iges_de *de, const double *dom, double k)
    {
        const IgesCurvePiece *mp = nullptr;
        IgesCurvePiece own;
        own.f0 = own.k0 = dom[0];
        own.f1 = own.k1 = dom[1];
        int mn = iges_curve_map(de, &mp);
        if (mn < 1) {
            mp = &own;
            mn = 1;
        }
        const double K0 = mp[0].k0, K1 = mp[mn - 1].k1;
        if (!(K1 > K0) || !(dom[1] > dom[0]))
            return true; // nothing the file's parameter can reach
        const double e = (dom[1] - dom[0]) / (K1 - K0);
        const double shift = n_ == 0 ? 0.0 : end_ - mp[0].f0;
        if (n_ + mn > cap_ && !grow(n_ + mn))
            return false;
        for (int i = 0; i < mn; ++i) {
            IgesCurvePiece q = mp[i];
            q.f0 += shift;
            q.f1 += shift;
            // The member's record keeps what its pieces own; along the
            // composite the member's parameter rises from its start.
            q.owns = false;
            q.reversed = false;
            q.k0 = k + (mp[i].k0 - K0) * e;
            q.k1 = k + (mp[i].k1 - K0) * e;
            p_[n_++] = q;
        }
        end_ = mp[mn - 1].f1 + shift;
        return true;
    }

    const IgesCurvePiece *pieces() const { return p_; }
    int count() const { return n_; }

private:
    bool grow(int need)
    {
        int cap = cap_ < 4 ? 4 : cap_;
        while (cap < need)
            cap *= 2;
        auto *p = static_cast<IgesCurvePiece *>(ks_al_mem(sizeof(IgesCurvePiece) * size_t(cap)));
        if (!p)
            return false;
        for (int i = 0; i < n_; ++i)
            p[i] = p_[i];
        if (p_) {
            void *mem = p_;
            ks_dal_mem(&mem, sizeof(IgesCurvePiece) * size_t(cap_));
        }
        p_ = p;
        cap_ = cap;
        return true;
    }

    IgesCurvePiece *p_ = nullptr;
    int n_ = 0, cap_ = 0;
    double end_ = 0.0;
};

// The breakpoints of a polyline's file parameter, the index of its points
// as the file lists them, counted from 0.  The kernel drops each point
// within the distance tolerance of the last one it kept; along such a
// run the file's curve stands still at the kept point.
class PolylineSteps {
public:
    PolylineSteps() = default;
    PolylineSteps(const PolylineSteps &) = delete;
    PolylineSteps &operator=(const PolylineSteps &) = delete;
    ~PolylineSteps()
    {
        if (v_) {
            void *mem = v_;
            ks_dal_mem(&mem, sizeof(double) * 2 * size_t(n_));
        }
    }

    // Takes the file values of the breakpoints from the points as read,
    // before the duplicates go: each kept point's index, and the index of
    // the last point dropped after it.  False when memory runs out.
    bool read(const ks_cp_list *cpl)
    {
        const int n = walk(cpl, nullptr);
        if (n < 2)
            return true;
        v_ = static_cast<double *>(ks_al_mem(sizeof(double) * 2 * size_t(n)));
        if (!v_)
            return false;
        n_ = n;
        walk(cpl, v_);
        return true;
    }

    // Records the breakpoints for the polyline crv built from the kept
    // points, at its knots.  Nothing to record when the curve is not one
    // spline through them.  False when memory runs out.
    bool record(ks_curve *crv)
    {
        double dom[2];
        if (!v_ || !crv || crv->nbs != 1 || !crv->bs0 || ks_domain(crv, dom) != 0)
            return true;
        const ks_spline *bs = crv->bs0;
        const int kept = static_cast<int>(v_[2 * n_ - 1]) + 1;
        if (bs->m != 1 || bs->n + 1 != kept)
            return true;
        // The kept points' knots, one node each from node0.
        const ks_cnode *nd = bs->node0;
        int j = 0;
        for (int i = 0; i < n_ && nd; ++i) {
            while (j < static_cast<int>(v_[2 * i + 1]) && nd) {
                nd = nd->next;
                ++j;
            }
            if (!nd)
                return true;
            v_[2 * i + 1] = *nd->t;
        }
        IgesCurvePiece p;
        p.f0 = v_[0];
        p.f1 = v_[2 * n_ - 2];
        p.pk0 = v_[1];
        p.pk1 = v_[2 * n_ - 1];
        p.k0 = dom[0];
        p.k1 = dom[1];
        if (!(p.f1 > p.f0) || !(p.pk1 > p.pk0))
            return true;
        p.steps = v_;
        p.nsteps = n_;
        p.owns = true;
        v_ = nullptr; // the record owns them now, or freed them
        return iges_set_curve_map(&p, 1);
    }

private:
    // The breakpoints (file value, ordinal of the kept point) into out when
    // given; their number.
    static int walk(const ks_cp_list *cpl, double *out)
    {
        int nb = 0;
        auto emit = [&](int f, int j) {
            if (out) {
                out[2 * nb] = f;
                out[2 * nb + 1] = j;
            }
            ++nb;
        };
        if (!cpl || !cpl->cp1)
            return 0;
        const ks_cpoint *ref = cpl->cp1;
        int at = 0, last = 0, j = 0, i = 1;
        emit(0, 0);
        for (const ks_cpoint *c = ref->next; c; c = c->next, ++i) {
            if (ks_q_dist2(ref->P, c->P, KS_tol_dist2, cpl->dim)) {
                last = i;
                continue;
            }
            if (last > at)
                emit(last, j);
            emit(i, ++j);
            ref = c;
            at = last = i;
        }
        if (last > at)
            emit(last, j);
        return nb;
    }

    double *v_ = nullptr;
    int n_ = 0;
};

// Kinds of ks_coef_type.
constexpr int kConicCircle = 3;
constexpr int kConicEllipse = 4;

// The arc of the ellipse (or circle) about Z with semi-axis a along the
// unit Q1 and b across it, from P0 counter-clockwise to P1 in its plane,
// the whole ellipse from P0 when the two meet: a 104 runs counter-clockwise
// whatever the angles of its ends, as a 100 does.  The arc's ends are the
// points of the ellipse at the eccentric angles of P0 and P1; a file end
// further than the object tolerance from its point (an end off the conic)
// refuses the arc: its neighbours would not meet it where the file says.
// True with *bs set; false with a message, or when memory runs out.
bool ellipse_arc(const double *Z, const double *Q1, double a, double b, const double *P0, const double *P1,
                 ks_spline **bs)
{
    *bs = nullptr;
    const double n = std::hypot(Q1[0], Q1[1]);
    if (!(a > KS_tol_dist) || !(b > KS_tol_dist) || !(n > 0.0) || !std::isfinite(a + b + n))
        return false;
    const double U1[2] = {Q1[0] / n, Q1[1] / n}, U2[2] = {-U1[1], U1[0]};
    double tol = 0.001;
    Ks_get_object_tolerance(&tol);
    const double *P[2] = {P0, P1};
    double th[2];
    for (int i = 0; i < 2; ++i) {
        const double dx = P[i][0] - Z[0], dy = P[i][1] - Z[1];
        const double x = dx * U1[0] + dy * U1[1], y = dx * U2[0] + dy * U2[1];
        th[i] = std::atan2(y / b, x / a);
        const double ex = a * std::cos(th[i]) - x, ey = b * std::sin(th[i]) - y;
        const double off = std::hypot(ex, ey);
        if (!(off <= tol)) {
            ks_iges_log("ERROR: (IGES type 104) The %s point (%.15g, %.15g) lies %g from the conic, beyond the "
                        "tolerance %g ... no arc.\n",
                        i == 0 ? "start" : "end", P[i][0], P[i][1], off, tol);
            return false;
        }
    }
    // Counter-clockwise from the start's angle: the same sweep the file's
    // parameter is recorded with (iges_conic_piece).
    if (th[0] < 0.0)
        th[0] += kTwoPi;
    double sweep = th[1] - th[0];
    while (sweep <= KS_tol_machsqrt)
        sweep += kTwoPi;
    while (sweep > kTwoPi + KS_tol_machsqrt)
        sweep -= kTwoPi;
    const double Zc[2] = {Z[0], Z[1]};
    const double X[2] = {a * U1[0], a * U1[1]}, Y[2] = {b * U2[0], b * U2[1]};
    int err = 0;
    *bs = ks_bs_ell(Zc, X, Y, th[0], th[0] + sweep, 2, &err);
    if (*bs && err != 0)
        ks_db_bs(bs);
    return *bs != nullptr;
}

} // namespace

int iges_circular_arc(std::FILE *fp, ks_ob **out)
{
    double v[7];
    if (!iges_reals(fp, v, 7))
        return -2;
    const double zt = v[0];
    const double M[3] = {v[1], v[2], zt}, S[3] = {v[3], v[4], zt}, E[3] = {v[5], v[6], zt};
    const double sx = S[0] - M[0], sy = S[1] - M[1];
    const double big = std::max(std::fabs(sx), std::fabs(sy));
    const double small = std::min(std::fabs(sx), std::fabs(sy));
    const double r = big > 0.0 ? big * std::sqrt(1.0 + (small / big) * (small / big)) : 0.0;
    if (!(r > KS_tol_dist) || !std::isfinite(r))
        return -1;
    const double w = std::max(KS_tol_dist, KS_tol_machsqrt * r);
    const double ex = E[0] - M[0], ey = E[1] - M[1];
    const double cross = sx * ey - sy * ex, dot = sx * ex + sy * ey;
    const double re = std::hypot(ex, ey);
    bool full = dist3(S, E) <= w;
    if (!full && re > 0.0)
        full = std::fabs(cross / (r * re)) <= KS_tol_machsqrt && dot >= 0.0;
    int err = 0;
    ks_spline *bs = nullptr;
    // The file's parameter is the angle about the centre, starting in
    // [0, 2 pi) and rising counter-clockwise.
    double t0 = std::atan2(sy, sx), sweep = kTwoPi;
    if (t0 < 0.0)
        t0 += kTwoPi;
    if (!(t0 < kTwoPi))
        t0 = 0.0;
    if (full) {
        iges_trace("CARC is a full circle, C: %g,%g,%g  r = %g\n", M[0], M[1], M[2], r);
        const double Q[3] = {M[0] - sy, M[1] + sx, zt}, O[3] = {M[0] - sx, M[1] - sy, zt};
        bs = ks_bs_cir_3pt(S, Q, O, 3, &err);
    } else {
        double a = std::atan2(cross, dot);
        if (a < 0.0)
            a += kTwoPi;
        iges_trace("CARC of angle %.15g radians\n", a);
        iges_trace("  Center C: %g,%g,%g  P0: %g %g %g  P2: %g %g %g\n", M[0], M[1], M[2], S[0], S[1],
                    S[2], E[0], E[1], E[2]);
        const double c = std::cos(a / 2.0), s = std::sin(a / 2.0);
        const double H[3] = {M[0] + c * sx - s * sy, M[1] + s * sx + c * sy, zt};
        bs = ks_bs_carc_3pt(S, H, E, 3, &err);
        sweep = a;
    }
    *out = curve_of(bs);
    if (!record_parameter(out, t0, t0 + sweep, true))
        return -2;
    return ks_iges_check(out, 100);
}

int iges_composite_curve(std::FILE *fp, int flag, ks_ob **out)
{
    const int n = ks_iges_int(fp);
    if (!iges_fields_fit(n))
        return -2;
    ks_curve *all = nullptr;
    auto give_up = [&all]() {
        ks_ob *gone = all;
        ks_delete(&gone);
        all = nullptr;
    };
    // The file runs the composite's parameter over its members' own
    // parameters laid end to end, from the first member's start.
    CompositePieces pieces;
    bool recorded = true;
    for (int i = 0; i < n; ++i) {
        const int ptr = ks_iges_int(fp);
        // A member a later pass may still convert is waited for, and one
        // whose conversion failed fails the composite: a composite with a
        // segment missing is not the file's curve.  Members that name no
        // entry or make no curve are left out.
        switch (iges_member(ptr, flag)) {
        case IgesMember::waiting:
            give_up();
            return 0;
        case IgesMember::lost:
            give_up();
            ks_iges_log("ERROR: (IGES type 102) Member %d failed: no composite curve without it.\n", ptr);
            return -2;
        case IgesMember::absent:
        case IgesMember::none:
            ks_iges_log("WARNING: (IGES type 102) Member %d has no curve; left out.\n", ptr);
            continue;
        case IgesMember::object:
            break;
        }
        ks_curve *c = nullptr;
        const int code = Ks_convert_to_crv(iges_object(ptr), &c);
        if (code != 0 || !c) {
            if (c) {
                ks_ob *gone = c;
                ks_delete(&gone);
            }
            // A member of a class that makes no curve (a point, say) adds
            // nothing to the path; any other failure loses a segment.
            if (code == 0 || code == -3) {
                ks_iges_log("WARNING: (IGES type 102) Member %d is no curve; left out.\n", ptr);
                continue;
            }
            give_up();
            ks_iges_log("ERROR: (IGES type 102) Member %d could not be converted: no composite curve "
                        "without it.\n", ptr);
            return -2;
        }
        double dom[2], whole[2];
        const bool known = ks_domain(c, dom) == 0;
        // Appended splines continue from the composite's end.
        double k = dom[0];
        if (all && ks_domain(all, whole) == 0)
            k = whole[1];
        if (known && recorded)
            recorded = pieces.add(iges_entry(ptr), dom, k);
        if (!all) {
            all = c;
            continue;
        }
        ks_spline *ring = c->bs0;
        c->bs0 = nullptr;
        c->bs = nullptr;
        c->nbs = 0;
        ks_ob *gone = c;
        ks_delete(&gone);
        ks_crv_app_bs(all, ring);
    }
    *out = all;
    if (all && (!recorded || (pieces.count() > 0 && !iges_set_curve_map(pieces.pieces(), pieces.count())))) {
        ks_delete(out);
        return -2;
    }
    return ks_iges_check(out, 102);
}

int iges_conic_arc(std::FILE *fp, ks_ob **out)
{
    double v[11];
    if (!iges_reals(fp, v, 11))
        return -2;
    const double P0[2] = {v[7], v[8]}, P1[2] = {v[9], v[10]};
    ks_spline *bs = nullptr;
    double Z[2] = {0, 0}, Q1[2] = {0, 0}, Q2[2] = {0, 0}, s1 = 0.0, s2 = 0.0;
    const int kind = ks_coef_type(v[0], v[1], v[2], v[3], v[4], v[5], 2, Z, Q1, &s1, Q2, &s2);
    if (kind == kConicCircle || kind == kConicEllipse) {
        if (!ellipse_arc(Z, Q1, s1, kind == kConicCircle ? s1 : s2, P0, P1, &bs))
            return -2;
    } else {
        int status = 0;
        bs = ks_bs_conic_coef(v[0], v[1], v[2], v[3], v[4], v[5], P0, P1, 2, &status);
        if (!bs || status != 0) {
            ks_db_bs(&bs);
            return -2;
        }
    }
    // The file runs its parameter as the conic's in standard position (an
    // ellipse's eccentric angle, a hyperbola's t of (a sec t, b tan t), a
    // parabola's coordinate along its vertex tangent); the curve in its own
    // plane keeps what relates that to the curve's parameter, whatever
    // later moves the curve.
    IgesCurvePiece piece;
    double dom[2];
    if (ks_domain(bs, dom) == 0 && iges_conic_piece(v, P0, P1, dom, &piece)) {
        ks_spline *plane = ks_bs_copy(bs, nullptr, nullptr);
        if (!plane) {
            ks_db_bs(&bs);
            return -2;
        }
        plane->next = plane->prev = plane;
        piece.plane = plane;
        piece.owns = true;
    }
    if (ks_bs_dim_up(bs, v[6]) != 0) {
        ks_db_bs(&bs);
        if (piece.plane)
            ks_db_bs(&piece.plane);
        return -2;
    }
    *out = curve_of(bs);
    if (piece.plane && (!*out || !iges_set_curve_map(&piece, 1))) {
        if (!*out)
            ks_db_bs(&piece.plane);
        ks_delete(out);
        return -2;
    }
    return ks_iges_check(out, 104);
}

int iges_copious_data(std::FILE *fp, const ks_iges_de *de, ks_ob **out)
{
    const int form = de ? de->form : 0;
    const bool points = form == 1 || form == 2;
    const bool polyline = form == 11 || form == 12 || form == 63;
    const int ip = ks_iges_int(fp);
    const int n = ks_iges_int(fp);
    if (!points && !polyline)
        return -2;
    if (n <= 0)
        return -3;
    if (ip < 1 || ip > 3)
        return -4;
    const long long per = ip == 1 ? 2 : ip == 2 ? 3 : 6;
    if (!iges_fields_fit(per * n + (ip == 1 ? 1 : 0)))
        return -3;
    ks_cp_list *cpl = ks_bld_cpl(nullptr, nullptr, 0, 3);
    if (!cpl)
        return -2;
    ks_ob *list = cpl;
    double z = 0.0;
    if (ip == 1 && !iges_reals(fp, &z, 1)) {
        ks_delete(&list);
        return -2;
    }
    for (int i = 0; i < n; ++i) {
        double v[6] = {0, 0, z, 0, 0, 0};
        if (!iges_text_reals(fp, v, ip == 1 ? 2 : per)) {
            ks_delete(&list);
            return -2;
        }
        const int before = cpl->n;
        ks_cpl_app_pt(cpl, v, 3);
        if (ip == 3)
            ks_cpl_app_pt(cpl, v + 3, 3);
        if (cpl->n != before + (ip == 3 ? 2 : 1)) {
            ks_delete(&list);
            return -2;
        }
    }
    if (points) {
        *out = list;
        return ks_iges_check(out, 106);
    }
    // A polyline of points (not of points and vectors) runs the file's
    // parameter over its points' indices.
    PolylineSteps steps;
    if (ip != 3 && !steps.read(cpl)) {
        ks_delete(&list);
        return -2;
    }
    ks_cpl_rem_dup(cpl);
    if (cpl->n < 2) {
        *out = list;
        return ks_iges_check(out, 106);
    }
    ks_curve *crv = ks_crv_linear(cpl);
    ks_delete(&list);
    // A polyline back to its first point is closed.
    if (crv) {
        ks_spline *bs = crv->bs0;
        for (int i = 0; i < crv->nbs && bs; ++i, bs = bs->next) {
            ks_set_form_bs_invalid(bs);
            ks_set_form_bs(bs);
        }
        ks_set_form_crv_invalid(crv);
        ks_set_form_crv(crv);
    }
    *out = crv;
    if (crv && !steps.record(crv)) {
        ks_delete(out);
        return -2;
    }
    return ks_iges_check(out, 106);
}

int iges_line(std::FILE *fp, ks_ob **out)
{
    double v[6];
    if (!iges_reals(fp, v, 6))
        return -2;
    *out = curve_of(ks_bs_line_2pt(v, v + 3, 3));
    if (!record_parameter(out, 0.0, 1.0, false))
        return -2;
    return ks_iges_check(out, 110);
}

int iges_parametric_spline_curve(std::FILE *fp, ks_ob **out)
{
    const int ctype = ks_iges_int(fp);
    ks_iges_int(fp); // H
    ks_iges_int(fp); // NDIM
    const int n = ks_iges_int(fp);
    if (n <= 0 || !iges_fields_fit(13LL * n + 1))
        return -2;
    const int m = ctype >= 1 && ctype <= 3 ? ctype : 3;
    IgesDoubles t;
    if (!t.allocate(n + 1LL) || !iges_text_reals(fp, t.data(), n + 1LL))
        return -2;
    ks_curve *crv = nullptr;
    for (int i = 0; i < n; ++i) {
        double c[12];
        const double dt = t[i + 1] - t[i];
        if (!iges_text_reals(fp, c, 12) || !(dt > 0.0)) {
            ks_ob *gone = crv;
            ks_delete(&gone);
            return -2;
        }
        ks_spline *bs = ks_Bez_get(m, 0, KS_POWER_STD, 3);
        if (!bs) {
            ks_ob *gone = crv;
            ks_delete(&gone);
            return -2;
        }
        ks_cnode *nd = bs->node0;
        for (int k = 0; k <= m && nd; ++k, nd = nd->next)
            for (int x = 0; x < 3; ++x)
                nd->Pw[x] = c[4 * x + k];
        *bs->node0->t = 0.0;
        *bs->noden->t = dt;
        bs->ctype = KS_POWER_STD;
        ks_bs_pow_std_to_pow(bs);
        ks_spline *bz = ks_bs_pow_to_Bez(bs);
        if (!bz) {
            ks_db_bs(&bs);
            ks_ob *gone = crv;
            ks_delete(&gone);
            return -2;
        }
        bs = bz;
        if (!crv) {
            crv = ks_bld_crv(3);
            if (!crv) {
                ks_db_bs(&bs);
                return -2;
            }
            ks_crv_app_bs(crv, bs);
            continue;
        }
        double *first = bs->node0->Pw, *last = last_point(bs);
        double *crv_last = last_point(crv->bs0->prev), *crv_first = crv->bs0->node0->Pw;
        if (dist3(first, crv_last) <= 10.0 * KS_tol_dist)
            std::copy(first, first + 3, crv_last);
        if (dist3(last, crv_first) <= 10.0 * KS_tol_dist)
            std::copy(crv_first, crv_first + 3, last);
        ks_crv_app_bs(crv, bs);
    }
    ks_crv_merge_bs_G1(crv);
    ks_spline *bs = crv->bs0;
    for (int i = 0; i < crv->nbs && bs; ++i, bs = bs->next)
        ks_bs_rem_kn_red(bs, KS_tol_knot);
    *out = crv;
    // Each segment keeps its own span of the breakpoints.
    if (!record_parameter(out, t[0], t[n], false))
        return -2;
    return ks_iges_check(out, 112);
}

int iges_point(std::FILE *fp, ks_ob **out)
{
    double v[3];
    if (!iges_reals(fp, v, 3))
        return -2;
    ks_point *p = ks_bld_pt(3, nullptr);
    if (p)
        std::copy(v, v + 3, p->array);
    *out = p;
    return ks_iges_check(out, 116);
}

// Removes the knots of a run longer than the degree where that keeps the
// shape: a surplus end knot takes the control point whose basis function
// vanishes on the domain, an interior one the second of two coincident
// control points.  knots (nk values) and the points (np of stride doubles,
// weights parallel) shrink in place.  False when some run cannot be
// repaired.
bool iges_repair_knots(double *knots, int *nk, double *P, double *W, int *np, int m, int stride)
{
    auto drop = [&](int knot, int point) {
        std::copy(knots + knot + 1, knots + *nk, knots + knot);
        --*nk;
        std::copy(P + (point + 1) * stride, P + *np * stride, P + point * stride);
        std::copy(W + point + 1, W + *np, W + point);
        --*np;
    };
    // Leading run longer than m + 1.
    while (*nk > 2 * m + 2 && knots[m + 1] == knots[0] && *np > m + 1)
        drop(0, 0);
    while (*nk > 2 * m + 2 && knots[*nk - m - 2] == knots[*nk - 1] && *np > m + 1)
        drop(*nk - 1, *np - 1);
    for (int i = m + 1; i < *nk - m - 1;) {
        int run = 1;
        while (i + run < *nk && knots[i + run] == knots[i])
            ++run;
        if (run <= m || i + run > *nk - m - 1) {
            i += run;
            continue;
        }
        if (*np <= m + 1)
            return false;
        // A run longer than m + 1 holds a basis function that vanishes
        // everywhere: its knot and control point go.  A run of m + 1 splits
        // the curve at control points i - 1 and i, which must coincide.
        if (run == m + 1) {
            bool same = std::fabs(W[i - 1] - W[i]) <= KS_tol_knot;
            for (int x = 0; x < stride && same; ++x)
                same = std::fabs(P[(i - 1) * stride + x] - P[i * stride + x]) <= KS_tol_dist;
            if (!same)
                return false;
        }
        drop(i, i);
    }
    return true;
}

int iges_rational_bspline_curve(std::FILE *fp, ks_ob **out)
{
    const int k = ks_iges_int(fp);
    const int m = ks_iges_int(fp);
    ks_iges_int(fp); // PROP1 planar
    const int closed = ks_iges_int(fp);
    ks_iges_int(fp); // PROP3 polynomial
    const int periodic = ks_iges_int(fp);
    const long long nk = static_cast<long long>(k) + m + 2, np = static_cast<long long>(k) + 1;
    if (k < 1 || m < 1 || m > k || !iges_fields_fit(nk + 4 * np + 2))
        return -2;
    IgesDoubles knots, w, p;
    if (!knots.allocate(nk) || !w.allocate(np) || !p.allocate(3 * np))
        return -2;
    if (!iges_text_reals(fp, knots.data(), nk) || !iges_text_reals(fp, w.data(), np) ||
        !iges_text_reals(fp, p.data(), 3 * np))
        return -2;
    double v[2];
    if (!iges_reals(fp, v, 2))
        return -2;
    for (long long i = 0; i + 1 < nk; ++i)
        if (knots[i] > knots[i + 1])
            return -2;
    int nki = static_cast<int>(nk), npi = static_cast<int>(np);
    if (!iges_repair_knots(knots.data(), &nki, p.data(), w.data(), &npi, m, 3)) {
        ks_iges_log("  knot multiplicity above the degree cannot be removed\n");
        return -2;
    }
    bool rat = false;
    for (int i = 0; i < npi; ++i) {
        if (!(w[i] > 0.0))
            return -2;
        rat = rat || w[i] != 1.0;
    }
    const int form = periodic ? 2 : closed ? 1 : 0;
    ks_spline *bs = ks_bs_from_array(0, 0, m, npi - m, rat ? 1 : 0, p.data(), w.data(), form, knots.data() + 1);
    if (!bs)
        return -2;
    const double t0 = *bs->node0->t, t1 = *bs->noden->t;
    if ((std::fabs(v[0] - t0) > KS_tol_knot || std::fabs(v[1] - t1) > KS_tol_knot) && v[0] < v[1]) {
        ks_spline *piece = ks_bs_trim(v[0], v[1], bs);
        if (piece) {
            ks_db_bs(&bs);
            bs = piece;
        }
    }
    ks_set_type_bs(bs);
    if (ks_check(bs) == 20)
        ks_bs_rem_kn_mult(bs);
    const bool g1 = ks_q_G1(bs) != 0;
    ks_curve *crv = ks_crv_bs(bs);
    if (!crv) {
        ks_db_bs(&bs);
        return -2;
    }
    if (m > 1 && !g1)
        ks_crv_split_bs_G1(crv);
    *out = crv;
    return ks_iges_check(out, 126);
}

} // namespace ks
