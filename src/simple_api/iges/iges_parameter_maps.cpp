#include "simple_api/iges/iges_parameter_maps.h"

#include <cmath>
#include <new>
#include <utility>

#include "curve/conics/conic_equations.h"
#include "curve/conics/lines_circles.h"
#include "curve/editing/curve_edit.h"
#include "curve/procedural/iso_curve.h"
#include "eval/surface_eval.h"
#include "mapping/fitting/cubic_fitter.h"
#include "core/hooks.h"
#include "core/tolerance.h"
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

    // Whole turns to add to the angles [lo, hi] of a loop on a part of a
    // turn (a surface not closed this way) so that they fall on the part,
    // when they lie beyond it by more than rounding: angles a turn apart
    // are the same place, and writers differ on the turn they give a loop
    // (a half turned over [0, pi] trimmed over [2 pi, 3 pi]).  0 otherwise.
    double whole_turns(double lo, double hi) const
    {
        if (closed_ || !std::isfinite(lo) || !std::isfinite(hi))
            return 0.0;
        const double tol = 1e-6 * std::fmax(1.0, sweep_);
        if (lo >= -tol && hi <= sweep_ + tol)
            return 0.0;
        const double k = std::round((0.5 * sweep_ - 0.5 * (lo + hi)) / kTwoPi);
        if (k == 0.0 || !std::isfinite(k))
            return 0.0;
        const double shift = k * kTwoPi;
        return lo + shift >= -tol && hi + shift <= sweep_ + tol ? shift : 0.0;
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
    Turn() = default;
    Turn(const Turn &) = delete;
    Turn &operator=(const Turn &) = delete;
    ~Turn() { ks_db_bs(&line_); }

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
        // The samples and the searches run along the one parameter line at
        // w_: its own spline evaluates far cheaper than the surface (without
        // it, memory refused, the surface is evaluated).
        ks_db_bs(&line_);
        line_ = ks_bs_srf_u_v(1 - d_, w_, srf_, nullptr);
        if (line_ && line_->dim != 3)
            ks_db_bs(&line_);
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
        // Off the table's range (a search thrown out by rounding) the
        // surface answers as it always has.
        if (line_ && s >= lo_ && s <= hi_) {
            if (ks_eval1_1(s, line_, P, d_ == 0 ? Su : Sv) < 0)
                return false;
        } else if (ks_eval_srf_1(u, v, srf_, P, Su, Sv) < 0) {
            return false;
        }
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
    ks_spline *line_ = nullptr; // the parameter line at w_
    int d_ = 0;
    double w_ = 0.0;
    double C_[3] = {0, 0, 0}, n_[3] = {0, 0, 1};
    double r_[kSteps + 1][3] = {};
};

// The conic's own parameter at the point P of the piece's plane (an
// ellipse's in (-pi, pi]) and, with the tangent D, its rate along it.
bool conic_parameter(const IgesCurvePiece &q, const double *P, const double *D, double *h, double *rate)
{
    const double x = P[0] - q.centre[0], y = P[1] - q.centre[1];
    const double X = (x * q.axis1[0] + y * q.axis1[1]) / q.scale[0];
    const double Y = (x * q.axis2[0] + y * q.axis2[1]) / q.scale[1];
    const double Xd = D ? (D[0] * q.axis1[0] + D[1] * q.axis1[1]) / q.scale[0] : 0.0;
    const double Yd = D ? (D[0] * q.axis2[0] + D[1] * q.axis2[1]) / q.scale[1] : 0.0;
    double r = 0.0;
    switch (q.conic) {
    case IgesCurvePiece::kEllipse: {
        const double r2 = X * X + Y * Y;
        if (!(r2 > 0.0))
            return false;
        *h = std::atan2(Y, X);
        r = (X * Yd - Y * Xd) / r2;
        break;
    }
    case IgesCurvePiece::kHyperbola:
        // X = sec t, Y = tan t: t = atan(Y) on the branch X > 0.
        if (X == 0.0)
            return false;
        *h = std::atan(Y) + (X < 0.0 ? kTwoPi / 2 : 0.0);
        r = Yd / (1.0 + Y * Y);
        break;
    case IgesCurvePiece::kParabola:
        *h = Y;
        r = Yd;
        break;
    default:
        return false;
    }
    if (rate)
        *rate = r;
    return std::isfinite(*h) && std::isfinite(r);
}

// How a conic's own parameter runs along a conic piece's plane curve: how
// far it has gone from the start at 16 evenly spaced curve parameters (the
// eccentric angle continued round the ellipse; a parameter that falls
// along the curve counted as it falls), from which a curve parameter is
// found for any distance within a bracket.
class ConicTable : public AngleTable<ConicTable> {
public:

    bool build(const IgesCurvePiece &q)
    {
        q_ = &q;
        lo_ = q.pk0;
        hi_ = q.pk1;
        if (!q.plane || !(q.scale[0] > 0.0) || !(q.scale[1] > 0.0) || !(hi_ > lo_) || q.conic < 1 || q.conic > 3)
            return false;
        phi_[0] = 0.0;
        for (int k = 0; k <= kSteps; ++k) {
            s_[k] = k == kSteps ? hi_ : lo_ + (hi_ - lo_) * k / kSteps;
            double rate = 0.0;
            if (!value(s_[k], &h_[k], &rate))
                return false;
            if (k > 0) {
                double step = q.conic == IgesCurvePiece::kEllipse ? wrap(h_[k] - h_[k - 1]) : h_[k] - h_[k - 1];
                if (k == 1)
                    sign_ = step < 0.0 ? -1.0 : 1.0;
                step *= sign_;
                if (!(step > 0.0))
                    return false; // not running one way
                phi_[k] = phi_[k - 1] + step;
            }
        }
        if (q.conic == IgesCurvePiece::kEllipse)
            return finish();
        sweep_ = phi_[kSteps];
        closed_ = false;
        return std::isfinite(sweep_);
    }

private:
    friend class AngleTable<ConicTable>;

    static double wrap(double a)
    {
        while (a > kTwoPi / 2)
            a -= kTwoPi;
        while (a <= -kTwoPi / 2)
            a += kTwoPi;
        return a;
    }

    // The conic's own parameter at s (an ellipse's in (-pi, pi]) and its
    // rate d(parameter)/ds.
    bool value(double s, double *h, double *rate) const
    {
        double P[kMaxCurveDim] = {}, D[kMaxCurveDim] = {};
        if (ks_eval1_1(s, q_->plane, P, D) < 0)
            return false;
        return conic_parameter(*q_, P, D, h, rate);
    }

    // The value reached at x, from the sample k at or below it, and its
    // rate, both counted the way the table rises.
    bool turned(double x, int k, double *phi, double *rate) const
    {
        double h = 0.0;
        if (!value(x, &h, rate))
            return false;
        const double step = q_->conic == IgesCurvePiece::kEllipse ? wrap(h - h_[k]) : h - h_[k];
        *phi = phi_[k] + sign_ * step;
        *rate *= sign_;
        return true;
    }

    static constexpr int kMaxCurveDim = 4;
    const IgesCurvePiece *q_ = nullptr;
    double sign_ = 1.0;
    double h_[kSteps + 1] = {};
};

// A polyline piece's breakpoints: the curve parameter at a file value, by
// bisection over the breakpoints and linearly between them (at a
// breakpoint, the segment on the given side), the end segments continued
// beyond the ends.
bool polyline_param(const IgesCurvePiece &q, double f, int side, double *p, double *dp)
{
    const double *st = q.steps;
    const int n = q.nsteps;
    if (!st || n < 2)
        return false;
    int lo = 0, hi = n - 1;
    while (hi - lo > 1) {
        const int mid = lo + (hi - lo) / 2;
        if (side > 0 ? st[2 * mid] <= f : st[2 * mid] < f)
            lo = mid;
        else
            hi = mid;
    }
    const double df = st[2 * hi] - st[2 * lo];
    if (!(df > 0.0))
        return false;
    *dp = (st[2 * hi + 1] - st[2 * lo + 1]) / df;
    *p = st[2 * lo + 1] + (f - st[2 * lo]) * *dp;
    return std::isfinite(*p) && std::isfinite(*dp);
}

// A direction whose file values are a curve entity's parameter (the
// generatrix of a surface of revolution): the pieces its record gives, each
// carried onto the surface's parameters, an angle piece through a Turn over
// its part of the domain, a conic piece through its ConicTable, a polyline
// piece through its breakpoints.
class CurveAxis {
public:
    CurveAxis() = default;
    CurveAxis(const CurveAxis &) = delete;
    CurveAxis &operator=(const CurveAxis &) = delete;
    ~CurveAxis()
    {
        if (turns_) {
            for (int i = 0; i < n_; ++i)
                turns_[i].~Turn();
            void *mem = turns_;
            ks_dal_mem(&mem, sizeof(Turn) * size_t(n_));
        }
        if (conics_) {
            void *mem = conics_;
            ks_dal_mem(&mem, sizeof(ConicTable) * size_t(n_));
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
        if (n_ < 1 || !pieces || !(m.b > 0.0) || !std::isfinite(m.a) || !std::isfinite(m.b) || !(m.fb != 0.0) ||
            !std::isfinite(m.fa) || !std::isfinite(m.fb))
            return false;
        p_ = pieces;
        a_ = m.a;
        b_ = m.b;
        bool angles = false, conics = false;
        for (int i = 0; i < n_; ++i) {
            const IgesCurvePiece &q = p_[i];
            if (!(q.f1 > q.f0) || !(q.k1 > q.k0) || !std::isfinite(q.f1 - q.f0) || !std::isfinite(q.k1 - q.k0) ||
                ((q.plane || q.steps) && !(q.pk1 > q.pk0)) || (q.steps && q.nsteps < 2))
                return false;
            angles = angles || (q.angle && !q.plane && !q.steps);
            conics = conics || q.plane;
        }
        if (conics) {
            conics_ = static_cast<ConicTable *>(ks_al_mem(sizeof(ConicTable) * size_t(n_)));
            if (!conics_)
                return false;
            for (int i = 0; i < n_; ++i)
                new (&conics_[i]) ConicTable();
            for (int i = 0; i < n_; ++i)
                if (p_[i].plane && !conics_[i].build(p_[i]))
                    return false;
        }
        if (angles) {
            turns_ = static_cast<Turn *>(ks_al_mem(sizeof(Turn) * size_t(n_)));
            if (!turns_)
                return false;
            for (int i = 0; i < n_; ++i)
                new (&turns_[i]) Turn();
            for (int i = 0; i < n_; ++i)
                if (p_[i].angle && !p_[i].plane && !p_[i].steps &&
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

    // The surface parameter for the file's value x and its derivative, the
    // limit from above (side > 0) or below (side < 0) where the pieces or
    // breakpoints meet.
    bool param(double x, int side, double *s, double *ds) const
    {
        if (!std::isfinite(x))
            return false;
        double shift = 0.0;
        if (closed_) {
            const double span = b_ * (p_[n_ - 1].k1 - p_[0].k0);
            const double k = std::floor((x - p_[0].f0) / period_);
            x -= k * period_;
            if (x >= p_[n_ - 1].f1) {
                x -= period_;
                shift = span;
            }
            if (x < p_[0].f0)
                x = p_[0].f0;
            shift += k * span;
            if (side < 0 && x <= p_[0].f0) {
                // From below the start: the end of the period before.
                x = p_[n_ - 1].f1;
                shift -= span;
            }
        }
        int i = 0;
        while (i + 1 < n_ && (side > 0 ? x >= p_[i].f1 : x > p_[i].f1))
            ++i;
        const IgesCurvePiece &q = p_[i];
        if (q.plane || q.steps) {
            double p = 0.0, dp = 0.0;
            if (q.steps) {
                if (!polyline_param(q, q.steps[0] + (x - q.f0), side, &p, &dp))
                    return false;
            } else if (q.reversed) {
                // The file's value falls along the curve.
                if (!conics_[i].param(q.f1 - x, &p, &dp))
                    return false;
                dp = -dp;
            } else if (!conics_[i].param(x - q.f0, &p, &dp)) {
                return false;
            }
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

    // Whether the map's slope may jump anywhere: where pieces meet, at a
    // polyline's breakpoints, where a closed curve's period repeats or at
    // the ends of a lone arc or conic (continued beyond them along their
    // end slopes).  A lone affine piece is affine everywhere.
    bool has_breaks() const
    {
        return n_ > 1 || closed_ || (n_ == 1 && (p_[0].steps || p_[0].plane || p_[0].angle));
    }

    // Whole turns to add to the file values [lo, hi] of a loop so that they
    // fall on the pieces, when the curve starts with a circular arc and the
    // values lie beyond the pieces by more than rounding: an arc's angles
    // are only fixed up to whole turns, and writers differ on where they
    // start them (one in [0, 2 pi), another in (-pi, pi]).  0 otherwise.
    double whole_turns(double lo, double hi) const
    {
        if (closed_ || n_ < 1 || !p_[0].angle || p_[0].plane || p_[0].steps || !std::isfinite(lo) ||
            !std::isfinite(hi))
            return 0.0;
        const double f0 = p_[0].f0, f1 = p_[n_ - 1].f1;
        const double tol = 1e-6 * std::fmax(1.0, f1 - f0);
        if (lo >= f0 - tol && hi <= f1 + tol)
            return 0.0;
        const double k = std::round((0.5 * (f0 + f1) - 0.5 * (lo + hi)) / kTwoPi);
        if (k == 0.0 || !std::isfinite(k))
            return 0.0;
        const double shift = k * kTwoPi;
        return lo + shift >= f0 - tol && hi + shift <= f1 + tol ? shift : 0.0;
    }

    // The file value nearest to x, strictly between x and y, where pieces
    // or a polyline's breakpoints meet (the map's slope may jump there).
    // False when there is none.
    bool next_break(double x, double y, double *beta) const
    {
        if (!std::isfinite(x) || !std::isfinite(y) || x == y)
            return false;
        const bool up = y > x;
        double shift = 0.0;
        if (closed_) {
            shift = std::floor((x - p_[0].f0) / period_) * period_;
            if (!up && x - shift <= p_[0].f0)
                shift -= period_;
        }
        const double xl = x - shift;
        double best = 0.0;
        bool found = false;
        auto consider = [&](double b) {
            if ((up ? b > xl : b < xl) && (!found || (up ? b < best : b > best))) {
                best = b;
                found = true;
            }
        };
        for (int i = 0; i < n_; ++i) {
            const IgesCurvePiece &q = p_[i];
            consider(q.f0);
            consider(q.f1);
            if (!q.steps)
                continue;
            // The first breakpoint beyond x, in the piece's own values.
            const double *st = q.steps;
            const double local = st[0] + (xl - q.f0);
            int lo = 0, hi = q.nsteps - 1;
            if (up ? !(st[2 * hi] > local) : !(st[0] < local))
                continue;
            while (hi - lo > 1) {
                const int mid = lo + (hi - lo) / 2;
                if (up ? st[2 * mid] > local : st[2 * mid] >= local)
                    hi = mid;
                else
                    lo = mid;
            }
            // up: hi is the first above; down: lo the last below (or 0).
            const int j = up ? (st[2 * lo] > local ? lo : hi) : (st[2 * hi] < local ? hi : lo);
            consider(q.f0 + (st[2 * j] - st[0]));
        }
        if (!found)
            return false;
        const double b = best + shift;
        if (up ? !(b > x && b < y) : !(b < x && b > y))
            return false;
        *beta = b;
        return true;
    }

private:
    const IgesCurvePiece *p_ = nullptr;
    int n_ = 0;
    double a_ = 0.0, b_ = 1.0, period_ = 0.0;
    bool closed_ = false;
    Turn *turns_ = nullptr;
    ConicTable *conics_ = nullptr;
};

struct FitData {
    ks_ob *crv;        // one spline of the loop
    const IgesUvMap *map;
    const Turn *turn[2];
    const CurveAxis *curve[2];
    ks_surface *srf;
    double tol2;
    bool closed; // the loop ends where it starts
};

constexpr int kMaxDim = 8;

// The mapped point and its unit tangent at t, the tangent the limit from
// side (+1 after t, -1 before: a piece ends at a corner of the loop or
// where the map's slope jumps).  1 when both are had; 0 when the point is
// but the image stands still there; -1 when the point cannot be had.
int mapped_point(const FitData *f, double t, int side, double *P, double *T)
{
    double X[kMaxDim], D[kMaxDim];
    if (ks_eval1_0tk(t, f->crv, side, X, D, nullptr) < 0)
        return -1;
    for (int i = 0; i < 2; ++i) {
        const IgesAxisMap &m = f->map->d[i];
        double dx = m.b;
        if (m.turn) {
            double ds = 0.0;
            if (!f->turn[i]->param(m.b * (X[i] - m.a), &P[i], &ds))
                return -1;
            dx = m.b * ds;
        } else if (f->curve[i]) {
            // The side of the loop's t as a side of the curve's parameter.
            if (!f->curve[i]->param(m.fa + m.fb * X[i], D[i] * m.fb < 0.0 ? -side : side, &P[i], &dx))
                return -1;
            dx *= m.fb;
        } else {
            P[i] = m.a + m.b * X[i];
        }
        T[i] = dx * D[i];
    }
    if (!std::isfinite(P[0]) || !std::isfinite(P[1]))
        return -1;
    const double l = std::sqrt(T[0] * T[0] + T[1] * T[1]);
    if (!std::isfinite(l))
        return -1;
    if (!(l > 0.0))
        return 0;
    T[0] /= l;
    T[1] /= l;
    return 1;
}

bool mapped_sample(const FitData *f, double t, int side, double *P, double *T)
{
    return mapped_point(f, t, side, P, T) == 1;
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
    const int r0 = mapped_point(f, t0, 1, P0, T0), rm = mapped_point(f, tm, 1, Pm, Tm);
    const int r1 = mapped_point(f, t1, -1, P1, T1);
    if (r0 < 0 || rm < 0 || r1 < 0)
        return false;
    // A piece along which the map stands still (a polyline's repeated
    // point; its ends found by bisection may lie an ulp outside) adds
    // nothing to the image.
    bool still = true;
    for (int i = 0; i < 2; ++i) {
        const double w = 1e-12 * (1.0 + std::fabs(P0[i]));
        still = still && std::fabs(P1[i] - P0[i]) <= w && std::fabs(Pm[i] - P0[i]) <= w;
    }
    if (still)
        return true;
    if (r0 == 0 || rm == 0 || r1 == 0)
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

// The loop's coordinates at t, those that run over a curve entity's
// parameter taken to it.
bool loop_coords(const FitData *f, double t, double *X)
{
    if (ks_eval1_0(t, f->crv, X) < 0)
        return false;
    for (int d = 0; d < 2; ++d)
        if (f->curve[d])
            X[d] = f->map->d[d].fa + f->map->d[d].fb * X[d];
    return std::isfinite(X[0]) && std::isfinite(X[1]);
}

// The image of the loop over [a, b], cut where a coordinate that runs over
// a curve entity's parameter crosses a value at which the map's slope may
// jump (a composite's joints, a polyline's points): a fitted piece is
// smooth only between them.  The crossings are bracketed between 32
// samples and found by bisection; at most 64 per sample interval.  A
// crossing at a sample is that sample.
bool fit_span(FitData *f, double a, double b, ks_curve *out)
{
    if ((!f->curve[0] || !f->curve[0]->has_breaks()) && (!f->curve[1] || !f->curve[1]->has_breaks()))
        return fit_piece(f, a, b, out);
    constexpr int kSamples = 32, kMaxCuts = 64;
    double from = a, ta = a, Xa[kMaxDim], Xb[kMaxDim], X[kMaxDim];
    if (!loop_coords(f, a, Xa))
        return false;
    for (int i = 1; i <= kSamples; ++i) {
        const double tb = i == kSamples ? b : a + (b - a) * i / kSamples;
        if (!loop_coords(f, tb, Xb))
            return false;
        double cuts[kMaxCuts];
        int n = 0;
        for (int d = 0; d < 2; ++d) {
            if (!f->curve[d])
                continue;
            // Looking past Xb, so that a value met at tb itself counts.
            double x = Xa[d], beta = 0.0;
            const bool rising = Xb[d] > Xa[d];
            while (n < kMaxCuts && f->curve[d]->next_break(x, Xb[d] + (Xb[d] - Xa[d]), &beta)) {
                if (rising ? beta > Xb[d] : beta < Xb[d])
                    break;
                if (beta == Xb[d]) {
                    cuts[n++] = tb;
                    break;
                }
                // Xa - beta and Xb - beta differ in sign.
                double lo = ta, hi = tb;
                for (int it = 0; it < 60 && hi - lo > 0.0; ++it) {
                    const double mid = 0.5 * (lo + hi);
                    if (!loop_coords(f, mid, X))
                        return false;
                    if ((X[d] < beta) == rising)
                        lo = mid;
                    else
                        hi = mid;
                }
                cuts[n++] = 0.5 * (lo + hi);
                x = beta;
            }
        }
        // In order along the loop.
        for (int j = 1; j < n; ++j)
            for (int k = j; k > 0 && cuts[k] < cuts[k - 1]; --k)
                std::swap(cuts[k], cuts[k - 1]);
        const double gap = 64.0 * KS_tol_mach * std::fmax(1.0, std::fabs(b - a));
        for (int j = 0; j < n; ++j) {
            if (cuts[j] - from <= gap || b - cuts[j] <= gap)
                continue;
            if (!fit_piece(f, from, cuts[j], out))
                return false;
            from = cuts[j];
        }
        ta = tb;
        for (int d = 0; d < 2; ++d)
            Xa[d] = Xb[d];
    }
    return fit_piece(f, from, b, out);
}

// The image of the straight span of a plain degree-1 spline from the
// control point P to Q over [a, b] when one coordinate stays put along it:
// each direction's map is monotone and takes a fixed value to a fixed
// value, so the image is the segment between the images of the ends,
// written as a line over [a, b] and appended to out (nothing when the
// image stands still).  1 done, 0 not such a span (or an end whose image
// stands still: left to the fit, which judges it), -1 failure.
int iso_segment(FitData *f, const double *P, const double *Q, double a, double b, ks_curve *out)
{
    if (P[0] != Q[0] && P[1] != Q[1])
        return 0;
    double P0[2], T0[2], P1[2], T1[2];
    const int r0 = mapped_point(f, a, 1, P0, T0), r1 = mapped_point(f, b, -1, P1, T1);
    if (r0 < 0 || r1 < 0)
        return -1;
    bool still = true;
    for (int i = 0; i < 2; ++i)
        still = still && std::fabs(P1[i] - P0[i]) <= 1e-12 * (1.0 + std::fabs(P0[i]));
    if (still)
        return 1;
    if (r0 == 0 || r1 == 0)
        return 0;
    ks_spline *line = ks_bs_line_t2pt(a, b, P0, P1, 2);
    if (!line)
        return -1;
    line->next = line->prev = line;
    ks_crv_app_bs(out, line);
    return 1;
}

// The image of the spline, span by span (each is smooth, the spline may
// not be at its knots), appended to out.
bool fit_spline(FitData *f, ks_spline *bs, ks_curve *out)
{
    const double t0 = *bs->node0->t, t1 = *bs->noden->t;
    if (!(t1 > t0))
        return false;
    f->crv = bs;
    // A plain polyline's spans are straight: those along a parameter line
    // map exactly onto one (the common trimming rectangle).
    // Only in a closed loop: an open one gets its ends drawn together when
    // it is repaired, which collapses a lone segment to a point.
    const bool polyline = f->closed && bs->m == 1 && bs->rat == 0 && bs->dim >= 2;
    double a = t0;
    const double *from = bs->node0->Pw;
    for (ks_cnode *nd = bs->node0; nd; nd = nd->next) {
        const double t = *nd->t;
        if (t > a && t <= t1) {
            const int r = polyline && from && nd->Pw ? iso_segment(f, from, nd->Pw, a, t, out) : 0;
            if (r < 0 || (r == 0 && !fit_span(f, a, t, out)))
                return false;
            a = t;
        }
        if (nd->Pw)
            from = nd->Pw;
        if (nd == bs->noden)
            break;
    }
    return a >= t1 || fit_span(f, a, t1, out);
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

// Frees what the pieces own: plane curves and breakpoints.
void free_owned(const IgesCurvePiece *p, int n)
{
    for (int i = 0; i < n; ++i) {
        if (!p[i].owns)
            continue;
        if (p[i].plane) {
            ks_spline *bs = p[i].plane;
            ks_db_bs(&bs);
        }
        if (p[i].steps) {
            void *mem = p[i].steps;
            ks_dal_mem(&mem, sizeof(double) * 2 * size_t(p[i].nsteps));
        }
    }
}

void free_pieces(IgesCurveMap &m)
{
    if (m.n == 1)
        free_owned(&m.one, 1);
    else if (m.many)
        free_owned(m.many, m.n);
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
        free_owned(pieces, n);
        return true;
    }
    if (!s.curve_maps) {
        s.curve_maps = static_cast<IgesCurveMap *>(ks_al_mem(sizeof(IgesCurveMap) * size_t(s.count)));
        if (!s.curve_maps) {
            free_owned(pieces, n);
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
        free_owned(pieces, n);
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

bool iges_curve_ends(const ks_iges_de *de, double *start, double *end)
{
    const IgesCurvePiece *p = nullptr;
    const int n = iges_curve_map(de, &p);
    if (n < 1)
        return false;
    // Only a lone piece runs against the curve.
    const bool back = n == 1 && p[0].reversed;
    *start = back ? p[0].f1 : p[0].f0;
    *end = back ? p[n - 1].f0 : p[n - 1].f1;
    return std::isfinite(*start) && std::isfinite(*end) && *start != *end;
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

namespace {

// The unit vector along u, pointing to positive x, or to positive y when
// upright (within rounding).
bool point_right(const double *u, double *out)
{
    const double l = std::hypot(u[0], u[1]);
    if (!(l > 0.0) || !std::isfinite(l))
        return false;
    double x = u[0] / l, y = u[1] / l;
    if (std::fabs(x) <= 1e-12 ? y < 0.0 : x < 0.0) {
        x = -x;
        y = -y;
    }
    out[0] = x;
    out[1] = y;
    return true;
}

} // namespace

bool iges_conic_piece(const double *coef, const double *P0, const double *P1, const double *dom,
                      IgesCurvePiece *piece)
{
    IgesCurvePiece q;
    double Z[2] = {0, 0}, Q1[2] = {1, 0}, Q2[2] = {0, 1}, s1 = 0.0, s2 = 0.0;
    const int kind = ks_coef_type(coef[0], coef[1], coef[2], coef[3], coef[4], coef[5], 2, Z, Q1, &s1, Q2, &s2);
    q.centre[0] = Z[0];
    q.centre[1] = Z[1];
    switch (kind) {
    case 3: // a circle: the angle from x
        q.conic = IgesCurvePiece::kEllipse;
        q.scale[0] = q.scale[1] = s1;
        break;
    case 4: {
        q.conic = IgesCurvePiece::kEllipse;
        const bool first = std::fabs(Q1[0]) >= std::fabs(Q2[0]);
        if (!point_right(first ? Q1 : Q2, q.axis1))
            return false;
        q.axis2[0] = -q.axis1[1];
        q.axis2[1] = q.axis1[0];
        q.scale[0] = first ? s1 : s2;
        q.scale[1] = first ? s2 : s1;
        break;
    }
    case 5:
        q.conic = IgesCurvePiece::kHyperbola;
        if (!point_right(Q1, q.axis1) || !point_right(Q2, q.axis2))
            return false;
        q.scale[0] = s1;
        q.scale[1] = s2;
        break;
    case 2:
        q.conic = IgesCurvePiece::kParabola;
        if (!point_right(Q1, q.axis1) || !point_right(Q2, q.axis2))
            return false;
        break;
    default:
        return false;
    }
    if (!(q.scale[0] > 0.0) || !(q.scale[1] > 0.0) || !std::isfinite(q.scale[0] + q.scale[1]) ||
        !std::isfinite(Z[0] + Z[1]))
        return false;
    double t0 = 0.0, t1 = 0.0;
    if (!conic_parameter(q, P0, nullptr, &t0, nullptr) || !conic_parameter(q, P1, nullptr, &t1, nullptr))
        return false;
    if (q.conic == IgesCurvePiece::kEllipse) {
        // Counter-clockwise from the start's angle in [0, 2 pi); the whole
        // ellipse when the ends meet.
        if (t0 < 0.0)
            t0 += kTwoPi;
        if (!(t0 < kTwoPi))
            t0 = 0.0;
        double sweep = t1 - t0;
        while (sweep <= KS_tol_machsqrt)
            sweep += kTwoPi;
        while (sweep > kTwoPi + KS_tol_machsqrt)
            sweep -= kTwoPi;
        q.f0 = t0;
        q.f1 = t0 + sweep;
    } else {
        if (!(t0 != t1))
            return false;
        q.reversed = t1 < t0;
        q.f0 = std::fmin(t0, t1);
        q.f1 = std::fmax(t0, t1);
    }
    if (!dom || !(dom[1] > dom[0]) || !std::isfinite(dom[1] - dom[0]))
        return false;
    q.angle = q.conic == IgesCurvePiece::kEllipse;
    q.k0 = q.pk0 = dom[0];
    q.k1 = q.pk1 = dom[1];
    *piece = q;
    return true;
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
    {
        // Closed within rounding of the loop's extent (its control points'
        // box).
        double mn[2] = {INFINITY, INFINITY}, mx[2] = {-INFINITY, -INFINITY}, ends[2][2] = {{0, 0}, {0, 0}};
        ks_spline *bs = crv->bs0;
        bool plain = true;
        for (int i = 0; i < crv->nbs && bs; ++i, bs = bs->next) {
            plain = plain && bs->rat == 0;
            for (ks_cnode *nd = bs->node0; nd && nd->Pw; nd = nd->next) {
                for (int d = 0; d < 2; ++d) {
                    mn[d] = std::fmin(mn[d], nd->Pw[d]);
                    mx[d] = std::fmax(mx[d], nd->Pw[d]);
                    if (i == 0 && nd == bs->node0)
                        ends[0][d] = nd->Pw[d];
                    ends[1][d] = nd->Pw[d];
                }
            }
        }
        const double extent = std::fmax(mx[0] - mn[0], mx[1] - mn[1]);
        f.closed = plain && std::isfinite(extent) &&
                   std::fmax(std::fabs(ends[0][0] - ends[1][0]), std::fabs(ends[0][1] - ends[1][1])) <= 1e-9 * extent;
    }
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
    // Angles are only fixed up to whole turns: a loop on a part of a turn,
    // or over a generatrix that starts with an arc, may count its angles
    // from another turn than the surface's or the arc's, and whole turns
    // bring it onto them.
    IgesUvMap turned = map;
    for (int d = 0; d < 2; ++d) {
        if (!f.curve[d] && !f.turn[d])
            continue;
        double mn = INFINITY, mx = -INFINITY;
        ks_spline *bs = crv->bs0;
        for (int i = 0; i < crv->nbs && bs; ++i, bs = bs->next)
            for (ks_cnode *nd = bs->node0; nd && nd->Pw; nd = nd->next) {
                const double x = bs->rat < 0 ? nd->Pw[d] / nd->Pw[bs->dim] : nd->Pw[d];
                const double y = f.turn[d] ? map.d[d].b * (x - map.d[d].a) : map.d[d].fa + map.d[d].fb * x;
                mn = std::fmin(mn, y);
                mx = std::fmax(mx, y);
            }
        if (f.curve[d])
            turned.d[d].fa += curves[d].whole_turns(mn, mx);
        else if (map.d[d].b != 0.0)
            turned.d[d].a -= turns[d].whole_turns(mn, mx) / map.d[d].b;
    }
    f.map = &turned;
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
    if (out->nbs < 1 || !out->bs0) {
        // The whole loop stood still on the surface.
        ks_ob *gone = out;
        ks_delete(&gone);
        return false;
    }
    ks_ob *gone = crv;
    ks_delete(&gone);
    *loop = out;
    return true;
}

} // namespace ks
