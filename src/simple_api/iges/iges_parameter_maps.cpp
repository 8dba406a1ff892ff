#include "simple_api/iges/iges_parameter_maps.h"

#include <cmath>
#include <new>

#include "curve/curve_edit.h"
#include "eval/surface_eval.h"
#include "mapping/cubic_fitter.h"
#include "object/core/hooks.h"
#include "object/core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "simple_api/iges/iges_state_internal.h"
#include "simple_api/settings.h"

namespace ks {

namespace {

constexpr double kTwoPi = 6.283185307179586;

double dot(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void cross(const double *a, const double *b, double *c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

double lo_of(const ks_surface *s, int d)
{
    return d == 0 ? *s->node0->u : *s->node0->v;
}

double hi_of(const ks_surface *s, int d)
{
    return d == 0 ? *s->noden->u : *s->noden->v;
}

// A table of the angle turned at 17 evenly spaced parameters over
// [lo, hi], from which the parameter at any angle is found by Newton steps
// kept inside the bracketing samples.  The derived class D says what angle
// it has turned at a parameter (turned(x, k, &angle, &rate), k the sample
// at or below x).
template <class D> class AngleTable {
public:
    static constexpr int kSteps = 16;

    // The parameter at which the angle phi is reached, and d(parameter)/d(phi)
    // there.  False when it cannot be had.
    bool param(double phi, double *s, double *ds) const
    {
        if (!std::isfinite(phi))
            return false;
        if (closed_) {
            double turns = std::floor(phi / sweep_);
            double rest = phi - turns * sweep_;
            if (rest >= sweep_) {
                rest -= sweep_;
                turns += 1.0;
            }
            if (rest < 0.0)
                rest = 0.0;
            if (!inside(rest, s, ds))
                return false;
            *s += turns * (hi_ - lo_);
            return true;
        }
        if (phi < 0.0 || phi > sweep_) {
            const int k = phi < 0.0 ? 0 : kSteps - 1;
            const double slope = (s_[k + 1] - s_[k]) / (phi_[k + 1] - phi_[k]);
            *s = phi < 0.0 ? lo_ + phi * slope : hi_ + (phi - sweep_) * slope;
            *ds = slope;
            return true;
        }
        return inside(phi, s, ds);
    }

protected:
    // Ends a build once phi_ is filled: at most one full turn.
    bool finish()
    {
        sweep_ = phi_[kSteps];
        closed_ = std::fabs(sweep_ - kTwoPi) <= 1e-6 * kTwoPi;
        return sweep_ <= kTwoPi * (1.0 + 1e-6);
    }

    // Newton steps from the table's interpolation, kept inside the
    // bracketing samples (a step leaving it bisects instead), so the
    // search ends whatever the curve or surface does.
    bool inside(double phi, double *s, double *ds) const
    {
        int k = 0;
        while (k + 1 < kSteps && phi_[k + 1] <= phi)
            ++k;
        double a = s_[k], b = s_[k + 1];
        double x = a + (phi - phi_[k]) / (phi_[k + 1] - phi_[k]) * (b - a);
        double f = 0.0, rate = 0.0;
        const double eps = 4.0 * KS_tol_mach * std::fmax(1.0, std::fabs(phi));
        for (int it = 0; it < 100; ++it) {
            if (!static_cast<const D *>(this)->turned(x, k, &f, &rate))
                return false;
            const double e = f - phi;
            if (std::fabs(e) <= eps || b - a <= 4.0 * KS_tol_mach * std::fmax(1.0, std::fabs(a)))
                break;
            if (e < 0.0)
                a = x;
            else
                b = x;
            double next = rate > 0.0 ? x - e / rate : 0.5 * (a + b);
            if (!(next > a && next < b))
                next = 0.5 * (a + b);
            x = next;
        }
        if (!(rate > 0.0))
            return false;
        *s = x;
        *ds = 1.0 / rate;
        return true;
    }

    double lo_ = 0.0, hi_ = 0.0;
    double s_[kSteps + 1] = {}, phi_[kSteps + 1] = {};
    double sweep_ = 0.0;
    bool closed_ = false;
};

// How a surface goes round its axis in direction d: the axis, taken from
// the circle through three points of the parameter line farthest from it,
// and the angle turned from the start edge at 16 evenly spaced parameters,
// from which a parameter is found for any angle by bisection.
class Turn : public AngleTable<Turn> {
public:

    // False when the surface does not go round an axis in direction d.
    bool build(ks_surface *srf, int d) { return build(srf, d, lo_of(srf, d), hi_of(srf, d)); }

    // The same over the parameters [lo, hi] of direction d only: the angle
    // is measured from the parameter line at lo.
    bool build(ks_surface *srf, int d, double lo, double hi)
    {
        srf_ = srf;
        d_ = d;
        lo_ = lo;
        hi_ = hi;
        if (!std::isfinite(lo) || !std::isfinite(hi))
            return false;
        const double olo = lo_of(srf, 1 - d), ohi = hi_of(srf, 1 - d);
        if (!(hi_ > lo_))
            return false;
        double best = 0.0;
        for (int k = 0; k <= 4; ++k) {
            const double w = olo + (ohi - olo) * k / 4.0;
            double p[3][3];
            for (int i = 0; i < 3; ++i)
                if (!point(w, lo_ + (hi_ - lo_) * i / 3.0, p[i]))
                    return false;
            double a[3], b[3], ab[3];
            for (int x = 0; x < 3; ++x) {
                a[x] = p[1][x] - p[0][x];
                b[x] = p[2][x] - p[0][x];
            }
            cross(a, b, ab);
            const double ab2 = dot(ab, ab);
            if (!(ab2 > 0.0) || !std::isfinite(ab2))
                continue;
            double t1[3], t2[3], C[3];
            cross(b, ab, t1);
            cross(ab, a, t2);
            const double a2 = dot(a, a), b2 = dot(b, b);
            for (int x = 0; x < 3; ++x)
                C[x] = p[0][x] + (a2 * t1[x] + b2 * t2[x]) / (2.0 * ab2);
            const double r[3] = {p[0][0] - C[0], p[0][1] - C[1], p[0][2] - C[2]};
            const double rad = std::sqrt(dot(r, r));
            if (rad > best && std::isfinite(rad)) {
                best = rad;
                w_ = w;
                const double l = std::sqrt(ab2);
                for (int x = 0; x < 3; ++x) {
                    C_[x] = C[x];
                    n_[x] = ab[x] / l;
                }
            }
        }
        if (!(best > 100.0 * KS_tol_dist))
            return false;
        phi_[0] = 0.0;
        for (int k = 0; k <= kSteps; ++k) {
            s_[k] = k == kSteps ? hi_ : lo_ + (hi_ - lo_) * k / kSteps;
            if (!radial(s_[k], r_[k]))
                return false;
            if (k > 0) {
                const double step = angle(r_[k - 1], r_[k]);
                if (!(step > 0.0))
                    return false; // not going round monotonically
                phi_[k] = phi_[k - 1] + step;
            }
        }
        return finish();
    }

private:
    friend class AngleTable<Turn>;

    bool point(double w, double s, double *P) const
    {
        const double u = d_ == 0 ? s : w, v = d_ == 0 ? w : s;
        return ks_eval_srf_0(u, v, srf_, P) >= 0 && std::isfinite(dot(P, P));
    }

    // The point at s minus its foot on the axis.
    bool radial(double s, double *r) const
    {
        double P[3];
        if (!point(w_, s, P))
            return false;
        for (int x = 0; x < 3; ++x)
            r[x] = P[x] - C_[x];
        const double h = dot(r, n_);
        for (int x = 0; x < 3; ++x)
            r[x] -= h * n_[x];
        return dot(r, r) > 0.0;
    }

    // Signed angle from a to b about the axis.
    double angle(const double *a, const double *b) const
    {
        double c[3];
        cross(a, b, c);
        return std::atan2(dot(c, n_), dot(a, b));
    }

    // The angle turned at s and its rate d(angle)/ds (the angle from the
    // table's sample k, which lies less than half a turn away).
    bool turned(double s, int k, double *phi, double *rate) const
    {
        double P[3], Su[3], Sv[3], r[3], c[3];
        const double u = d_ == 0 ? s : w_, v = d_ == 0 ? w_ : s;
        if (ks_eval_srf_1(u, v, srf_, P, Su, Sv) < 0)
            return false;
        for (int x = 0; x < 3; ++x)
            r[x] = P[x] - C_[x];
        const double h = dot(r, n_);
        for (int x = 0; x < 3; ++x)
            r[x] -= h * n_[x];
        const double r2 = dot(r, r);
        if (!(r2 > 0.0))
            return false;
        *phi = phi_[k] + angle(r_[k], r);
        // d(phi)/ds = n . (r x dS/ds) / |r|^2.
        cross(r, d_ == 0 ? Su : Sv, c);
        *rate = dot(c, n_) / r2;
        return std::isfinite(*phi) && std::isfinite(*rate);
    }

    ks_surface *srf_ = nullptr;
    int d_ = 0;
    double w_ = 0.0;
    double C_[3] = {0, 0, 0}, n_[3] = {0, 0, 1};
    double r_[kSteps + 1][3] = {};
};

// How an ellipse piece's plane curve goes round its centre: the eccentric
// angle turned from the start at 16 evenly spaced parameters, from which a
// parameter is found for any angle within a bracket.
class EllipseTurn : public AngleTable<EllipseTurn> {
public:

    bool build(const IgesCurvePiece &q)
    {
        crv_ = q.plane;
        for (int i = 0; i < 4; ++i)
            e_[i] = q.ellipse[i];
        lo_ = q.pk0;
        hi_ = q.pk1;
        if (!crv_ || !(e_[2] > 0.0) || !(e_[3] > 0.0) || !(hi_ > lo_))
            return false;
        phi_[0] = 0.0;
        for (int k = 0; k <= kSteps; ++k) {
            s_[k] = k == kSteps ? hi_ : lo_ + (hi_ - lo_) * k / kSteps;
            double rate = 0.0;
            if (!eccentric(s_[k], &h_[k], &rate))
                return false;
            if (k > 0) {
                const double step = wrap(h_[k] - h_[k - 1]);
                if (!(step > 0.0))
                    return false; // not going round counter-clockwise
                phi_[k] = phi_[k - 1] + step;
            }
        }
        return finish();
    }

private:
    friend class AngleTable<EllipseTurn>;

    static double wrap(double a)
    {
        while (a > kTwoPi / 2)
            a -= kTwoPi;
        while (a <= -kTwoPi / 2)
            a += kTwoPi;
        return a;
    }

    // The eccentric angle at s in (-pi, pi] and its rate d(angle)/ds.
    bool eccentric(double s, double *h, double *rate) const
    {
        double P[kMaxCurveDim] = {}, D[kMaxCurveDim] = {};
        if (ks_eval1_1(s, crv_, P, D) < 0)
            return false;
        const double X = (P[0] - e_[0]) / e_[2], Y = (P[1] - e_[1]) / e_[3];
        const double Xd = D[0] / e_[2], Yd = D[1] / e_[3];
        const double r2 = X * X + Y * Y;
        if (!(r2 > 0.0))
            return false;
        *h = std::atan2(Y, X);
        *rate = (X * Yd - Y * Xd) / r2;
        return std::isfinite(*h) && std::isfinite(*rate);
    }

    // The angle turned at x, from the sample k at or below it, and its rate.
    bool turned(double x, int k, double *phi, double *rate) const
    {
        double h = 0.0;
        if (!eccentric(x, &h, rate))
            return false;
        *phi = phi_[k] + wrap(h - h_[k]);
        return true;
    }

    static constexpr int kMaxCurveDim = 4;
    ks_spline *crv_ = nullptr;
    double e_[4] = {0, 0, 1, 1};
    double h_[kSteps + 1] = {};
};

// A direction whose file values are a curve entity's parameter (the
// generatrix of a surface of revolution): the pieces its record gives, each
// carried onto the surface's parameters, an angle piece through a Turn over
// its part of the domain.
class CurveAxis {
public:
    CurveAxis() = default;
    CurveAxis(const CurveAxis &) = delete;
    CurveAxis &operator=(const CurveAxis &) = delete;
    ~CurveAxis()
    {
        if (turns_) {
            void *mem = turns_;
            ks_dal_mem(&mem, sizeof(Turn) * size_t(n_));
        }
        if (ellipses_) {
            void *mem = ellipses_;
            ks_dal_mem(&mem, sizeof(EllipseTurn) * size_t(n_));
        }
    }

    // False when the record is missing or unusable, the map not affine
    // onto the surface, an angle piece does not go round an axis on the
    // surface, or memory runs out.
    bool build(ks_surface *srf, int d, const IgesAxisMap &m)
    {
        const IgesCurvePiece *pieces = nullptr;
        const IgesState &st = iges_state();
        if (!st.curve_maps || m.curve < 0 || m.curve >= st.count)
            return false;
        const IgesCurveMap &rec = st.curve_maps[m.curve];
        n_ = rec.n;
        pieces = rec.n == 1 ? &rec.one : rec.many;
        if (n_ < 1 || !pieces || !(m.b > 0.0) || !std::isfinite(m.a) || !std::isfinite(m.b))
            return false;
        p_ = pieces;
        a_ = m.a;
        b_ = m.b;
        bool angles = false, ellipses = false;
        for (int i = 0; i < n_; ++i) {
            const IgesCurvePiece &q = p_[i];
            if (!(q.f1 > q.f0) || !(q.k1 > q.k0) || !std::isfinite(q.f1 - q.f0) || !std::isfinite(q.k1 - q.k0) ||
                (q.plane && !(q.pk1 > q.pk0)))
                return false;
            angles = angles || (q.angle && !q.plane);
            ellipses = ellipses || q.plane;
        }
        if (ellipses) {
            ellipses_ = static_cast<EllipseTurn *>(ks_al_mem(sizeof(EllipseTurn) * size_t(n_)));
            if (!ellipses_)
                return false;
            for (int i = 0; i < n_; ++i)
                new (&ellipses_[i]) EllipseTurn();
            for (int i = 0; i < n_; ++i)
                if (p_[i].plane && !ellipses_[i].build(p_[i]))
                    return false;
        }
        if (angles) {
            turns_ = static_cast<Turn *>(ks_al_mem(sizeof(Turn) * size_t(n_)));
            if (!turns_)
                return false;
            for (int i = 0; i < n_; ++i)
                new (&turns_[i]) Turn();
            for (int i = 0; i < n_; ++i)
                if (p_[i].angle && !p_[i].plane &&
                    !turns_[i].build(srf, d, a_ + b_ * p_[i].k0, a_ + b_ * p_[i].k1))
                    return false;
        }
        // The pieces cover a closed direction: values continue by periods.
        const double lo = lo_of(srf, d), hi = hi_of(srf, d);
        const double span = b_ * (p_[n_ - 1].k1 - p_[0].k0);
        period_ = p_[n_ - 1].f1 - p_[0].f0;
        closed_ = (d == 0 ? srf->formu : srf->formv) >= 1 && std::fabs(span - (hi - lo)) <= 1e-9 * (hi - lo) &&
                  period_ > 0.0 && std::isfinite(period_);
        return true;
    }

    // The surface parameter for the file's value x and its derivative.
    bool param(double x, double *s, double *ds) const
    {
        if (!std::isfinite(x))
            return false;
        double shift = 0.0;
        if (closed_) {
            const double k = std::floor((x - p_[0].f0) / period_);
            x -= k * period_;
            if (x >= p_[n_ - 1].f1) {
                x -= period_;
                shift = b_ * (p_[n_ - 1].k1 - p_[0].k0);
            }
            if (x < p_[0].f0)
                x = p_[0].f0;
            shift += k * b_ * (p_[n_ - 1].k1 - p_[0].k0);
        }
        int i = 0;
        while (i + 1 < n_ && x > p_[i].f1)
            ++i;
        const IgesCurvePiece &q = p_[i];
        if (q.plane) {
            double p = 0.0, dp = 0.0;
            if (!ellipses_[i].param(x - q.f0, &p, &dp))
                return false;
            const double e = (q.k1 - q.k0) / (q.pk1 - q.pk0);
            *s = a_ + b_ * (q.k0 + (p - q.pk0) * e);
            *ds = b_ * dp * e;
        } else if (q.angle) {
            if (!turns_[i].param(x - q.f0, s, ds))
                return false;
        } else {
            const double e = (q.k1 - q.k0) / (q.f1 - q.f0);
            *s = a_ + b_ * (q.k0 + (x - q.f0) * e);
            *ds = b_ * e;
        }
        *s += shift;
        return std::isfinite(*s) && std::isfinite(*ds);
    }

private:
    const IgesCurvePiece *p_ = nullptr;
    int n_ = 0;
    double a_ = 0.0, b_ = 1.0, period_ = 0.0;
    bool closed_ = false;
    Turn *turns_ = nullptr;
    EllipseTurn *ellipses_ = nullptr;
};

struct FitData {
    ks_ob *crv;        // one spline of the loop
    const IgesUvMap *map;
    const Turn *turn[2];
    const CurveAxis *curve[2];
    ks_surface *srf;
    double tol2;
};

constexpr int kMaxDim = 8;

// The mapped point and its unit tangent at t, the tangent the limit from
// side (+1 after t, -1 before: a piece ends at a corner of the loop).
bool mapped_sample(const FitData *f, double t, int side, double *P, double *T)
{
    double X[kMaxDim], D[kMaxDim];
    if (ks_eval1_0tk(t, f->crv, side, X, D, nullptr) < 0)
        return false;
    for (int i = 0; i < 2; ++i) {
        const IgesAxisMap &m = f->map->d[i];
        double dx = m.b;
        if (m.turn) {
            double ds = 0.0;
            if (!f->turn[i]->param(m.b * (X[i] - m.a), &P[i], &ds))
                return false;
            dx = m.b * ds;
        } else if (f->curve[i]) {
            if (!f->curve[i]->param(X[i], &P[i], &dx))
                return false;
        } else {
            P[i] = m.a + m.b * X[i];
        }
        T[i] = dx * D[i];
    }
    const double l = std::sqrt(T[0] * T[0] + T[1] * T[1]);
    if (!(l > 0.0) || !std::isfinite(l) || !std::isfinite(P[0]) || !std::isfinite(P[1]))
        return false;
    T[0] /= l;
    T[1] /= l;
    return true;
}

int fit_eval(int, int, void *data, int, const int *, const double *, const double *, const double *,
             const double *, const double *, const double *, const double *t_s, double *P_s, double *T_s)
{
    return mapped_sample(static_cast<const FitData *>(data), t_s[0], 1, P_s, T_s) ? 0 : -1;
}

// A fitted sample passes when it lands on the surface within the fit's
// tolerance of the true image.
int fit_accept(int, int, void *data, int, const int *, const double *P_true, const double *P_fit)
{
    const auto *f = static_cast<const FitData *>(data);
    double A[3], B[3];
    if (ks_eval_srf_0(P_true[0], P_true[1], f->srf, A) < 0 || ks_eval_srf_0(P_fit[0], P_fit[1], f->srf, B) < 0)
        return 1;
    const double d[3] = {A[0] - B[0], A[1] - B[1], A[2] - B[2]};
    return !(dot(d, d) <= f->tol2);
}

// The image of bs over [t0, t1] fitted by cubic pieces appended to out.
// A piece whose image closes on itself is fitted in halves, so that the
// fitter always has a chord to start from.
bool fit_piece(FitData *f, double t0, double t1, ks_curve *out, int depth = 0)
{
    const double tm = 0.5 * (t0 + t1);
    double P0[2], T0[2], Pm[2], Tm[2], P1[2], T1[2];
    if (!mapped_sample(f, t0, 1, P0, T0) || !mapped_sample(f, tm, 1, Pm, Tm) || !mapped_sample(f, t1, -1, P1, T1))
        return false;
    const double chord = std::hypot(P1[0] - P0[0], P1[1] - P0[1]);
    const double span = std::hypot(Pm[0] - P0[0], Pm[1] - P0[1]) + std::hypot(P1[0] - Pm[0], P1[1] - Pm[1]);
    if (chord <= 0.25 * span) {
        if (depth >= 4)
            return false;
        return fit_piece(f, t0, tm, out, depth + 1) && fit_piece(f, tm, t1, out, depth + 1);
    }
    const int dims[1] = {2};
    ks_spline *fit = nullptr;
    const int r = rma_fitter(fit_accept, fit_eval, f, 1, dims, nullptr, nullptr, &t0, P0, T0, &tm, Pm, Tm, &t1,
                             P1, T1, 12, 0, &fit);
    if (r != 0 || !fit) {
        ks_db_bs(&fit);
        return false;
    }
    fit->next = fit->prev = fit;
    ks_crv_app_bs(out, fit);
    return true;
}

// The image of the spline, span by span (each is smooth, the spline may
// not be at its knots), appended to out.
bool fit_spline(FitData *f, ks_spline *bs, ks_curve *out)
{
    const double t0 = *bs->node0->t, t1 = *bs->noden->t;
    if (!(t1 > t0))
        return false;
    f->crv = bs;
    double a = t0;
    for (ks_cnode *nd = bs->node0; nd; nd = nd->next) {
        const double t = *nd->t;
        if (t > a && t <= t1) {
            if (!fit_piece(f, a, t, out))
                return false;
            a = t;
        }
        if (nd == bs->noden)
            break;
    }
    return a >= t1 || fit_piece(f, a, t1, out);
}

} // namespace

bool IgesUvMap::identity() const
{
    for (const IgesAxisMap &m : d)
        if (m.turn || m.curve >= 0 || m.a != 0.0 || m.b != 1.0)
            return false;
    return true;
}

bool iges_set_uv_map(const IgesUvMap &map)
{
    IgesState &s = iges_state();
    ks_iges_de *de = nullptr;
    if (ks_iges_find_de(s.entity_ptr, &de) != 0 || de->Did != s.entity_ptr)
        return false;
    const int at = s.entity_ptr / 2;
    if (at < 0 || at >= s.count)
        return false;
    if (!s.uv_maps) {
        if (map.identity())
            return true;
        s.uv_maps = static_cast<IgesUvMap *>(ks_al_mem(sizeof(IgesUvMap) * size_t(s.count)));
        if (!s.uv_maps)
            return false;
        for (int i = 0; i < s.count; ++i)
            s.uv_maps[i] = IgesUvMap{};
    }
    s.uv_maps[at] = map;
    return true;
}

IgesUvMap iges_uv_map(const ks_iges_de *de)
{
    const IgesState &s = iges_state();
    if (!de || !s.uv_maps)
        return IgesUvMap{};
    const int at = de->Did / 2;
    if (at < 0 || at >= s.count)
        return IgesUvMap{};
    return s.uv_maps[at];
}

namespace {

void free_planes(const IgesCurvePiece *p, int n)
{
    for (int i = 0; i < n; ++i)
        if (p[i].owns_plane && p[i].plane) {
            ks_spline *bs = p[i].plane;
            ks_db_bs(&bs);
        }
}

void free_pieces(IgesCurveMap &m)
{
    if (m.n == 1)
        free_planes(&m.one, 1);
    else if (m.many)
        free_planes(m.many, m.n);
    m.one = IgesCurvePiece{};
    if (m.many) {
        void *mem = m.many;
        ks_dal_mem(&mem, sizeof(IgesCurvePiece) * size_t(m.n));
    }
    m.many = nullptr;
    m.n = 0;
}

} // namespace

void iges_free_uv_maps(IgesState &s)
{
    if (s.uv_maps) {
        void *mem = s.uv_maps;
        ks_dal_mem(&mem, sizeof(IgesUvMap) * size_t(s.count));
        s.uv_maps = nullptr;
    }
    if (s.curve_maps) {
        for (int i = 0; i < s.count; ++i)
            free_pieces(s.curve_maps[i]);
        void *mem = s.curve_maps;
        ks_dal_mem(&mem, sizeof(IgesCurveMap) * size_t(s.count));
        s.curve_maps = nullptr;
    }
}

bool iges_set_curve_map(const IgesCurvePiece *pieces, int n)
{
    IgesState &s = iges_state();
    ks_iges_de *de = nullptr;
    if (!pieces || n < 1)
        return false;
    // Outside a read's directory there is no entry to record under.
    const int at = s.entity_ptr / 2;
    if (ks_iges_find_de(s.entity_ptr, &de) != 0 || de->Did != s.entity_ptr || at < 0 || at >= s.count) {
        free_planes(pieces, n);
        return true;
    }
    if (!s.curve_maps) {
        s.curve_maps = static_cast<IgesCurveMap *>(ks_al_mem(sizeof(IgesCurveMap) * size_t(s.count)));
        if (!s.curve_maps) {
            free_planes(pieces, n);
            return false;
        }
        for (int i = 0; i < s.count; ++i)
            new (&s.curve_maps[i]) IgesCurveMap();
    }
    IgesCurveMap &m = s.curve_maps[at];
    free_pieces(m);
    if (n == 1) {
        m.one = pieces[0];
        m.n = 1;
        return true;
    }
    m.many = static_cast<IgesCurvePiece *>(ks_al_mem(sizeof(IgesCurvePiece) * size_t(n)));
    if (!m.many) {
        free_planes(pieces, n);
        return false;
    }
    for (int i = 0; i < n; ++i)
        m.many[i] = pieces[i];
    m.n = n;
    return true;
}

int iges_curve_map_index(const ks_iges_de *de)
{
    const IgesState &s = iges_state();
    if (!de || !s.curve_maps)
        return -1;
    const int at = de->Did / 2;
    if (at < 0 || at >= s.count || s.curve_maps[at].n < 1)
        return -1;
    return at;
}

int iges_curve_map(const ks_iges_de *de, const IgesCurvePiece **pieces)
{
    const int at = iges_curve_map_index(de);
    if (at < 0)
        return 0;
    const IgesCurveMap &m = iges_state().curve_maps[at];
    *pieces = m.n == 1 ? &m.one : m.many;
    return m.n;
}

IgesUvMap iges_offset_uv_map(const IgesUvMap &base_map, const ks_surface *base, const ks_surface *off)
{
    IgesUvMap m = base_map;
    for (int d = 0; d < 2; ++d) {
        if (m.d[d].turn)
            continue;
        const double b0 = lo_of(base, d), b1 = hi_of(base, d), o0 = lo_of(off, d), o1 = hi_of(off, d);
        if ((b0 == o0 && b1 == o1) || !(b1 > b0))
            continue;
        const double e = (o1 - o0) / (b1 - b0);
        m.d[d].a = o0 + (m.d[d].a - b0) * e;
        m.d[d].b *= e;
    }
    return m;
}

bool iges_map_loop(ks_surface *srf, const IgesUvMap &map, ks_curve **loop)
{
    ks_curve *crv = *loop;
    if (map.identity() || !crv || !crv->bs0)
        return true;
    if (crv->dim < 2 || crv->dim > kMaxDim)
        return false;
    if (!map.d[0].turn && !map.d[1].turn && map.d[0].curve < 0 && map.d[1].curve < 0) {
        ks_spline *bs = crv->bs0;
        for (int i = 0; i < crv->nbs && bs; ++i, bs = bs->next) {
            for (ks_cnode *nd = bs->node0; nd; nd = nd->next) {
                const double w = bs->rat < 0 ? nd->Pw[bs->dim] : 1.0;
                for (int d = 0; d < 2; ++d)
                    nd->Pw[d] = map.d[d].a * w + map.d[d].b * nd->Pw[d];
            }
            ks_boxdel(bs);
        }
        ks_boxdel(crv);
        return true;
    }
    Turn turns[2];
    CurveAxis curves[2];
    FitData f{};
    f.map = &map;
    f.srf = srf;
    const double tol = 0.1 * [] {
        double t = 0.001;
        Ks_get_object_tolerance(&t);
        return t;
    }();
    f.tol2 = tol * tol;
    for (int d = 0; d < 2; ++d) {
        if (map.d[d].turn) {
            if (!turns[d].build(srf, d))
                return false;
            f.turn[d] = &turns[d];
        } else if (map.d[d].curve >= 0) {
            if (!curves[d].build(srf, d, map.d[d]))
                return false;
            f.curve[d] = &curves[d];
        }
    }
    ks_curve *out = ks_bld_crv(2);
    if (!out)
        return false;
    ks_spline *bs = crv->bs0;
    for (int i = 0; i < crv->nbs && bs; ++i, bs = bs->next) {
        if (!fit_spline(&f, bs, out)) {
            ks_ob *gone = out;
            ks_delete(&gone);
            return false;
        }
    }
    ks_ob *gone = crv;
    ks_delete(&gone);
    *loop = out;
    return true;
}

} // namespace ks
