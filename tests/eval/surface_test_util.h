// Test surfaces and an independent reference for surface derivatives: the
// basis functions by their recursive definition, the rational quotient by
// the Leibniz rule, from the stored knots and control points alone.
#pragma once

#include <cmath>
#include <random>
#include <vector>

#include "object/surface/surface_record.h"
#include "owned_objects.h"
#include "surface_fixtures.h"

namespace srfref {

using SurfacePtr = ::SurfacePtr;

// k-th derivative of N_i,p at x over the padded knot vector of a Basis;
// half-open supports, so x must not lie on a knot.
inline double dN(const srftest::Basis &B, int i, int p, int k, double x)
{
    if (k == 0)
        return B.N(i, p, x);
    if (p == 0)
        return 0.0;
    double v = 0.0;
    const double d1 = B.t[i + p] - B.t[i];
    const double d2 = B.t[i + p + 1] - B.t[i + 1];
    if (d1 > 0)
        v += p / d1 * dN(B, i, p - 1, k - 1, x);
    if (d2 > 0)
        v -= p / d2 * dN(B, i + 1, p - 1, k - 1, x);
    return v;
}

inline double binom(int n, int k)
{
    double r = 1.0;
    for (int i = 1; i <= k; ++i)
        r = r * (n - k + i) / i;
    return r;
}

// Derivatives of a surface from its stored data.
struct Reference {
    srftest::Basis bu, bv;
    int dim, dimh;
    bool rational;
    int ncu = 0, ncv = 0;
    std::vector<std::vector<double>> H; // homogeneous control points, row by row

    explicit Reference(const ks_surface *s)
        : bu(srftest::u_knots(s), s->mu), bv(srftest::v_knots(s), s->mv), dim(s->dim),
          dimh(KS_SRF_DIMH(s)), rational(KS_SRF_DIMH(s) > s->dim)
    {
        const bool hom = s->ratu == -1 || s->ratv == -1;
        for (ks_snode *r = s->node0; r; r = r->vnext, ++ncv) {
            ncu = 0;
            for (ks_snode *n = r; n; n = n->unext, ++ncu) {
                std::vector<double> h(n->Pw, n->Pw + dimh);
                if (rational && !hom)
                    for (int c = 0; c < dim; ++c)
                        h[c] *= h[dim];
                H.push_back(h);
            }
        }
    }

    // The (a, b) partial of the homogeneous surface.
    std::vector<double> hom(double u, double v, int a, int b) const
    {
        std::vector<double> out(dimh, 0.0);
        for (int j = 0; j < ncv; ++j) {
            const double nv = dN(bv, j, bv.m, b, v);
            if (nv == 0.0)
                continue;
            for (int i = 0; i < ncu; ++i) {
                const double f = dN(bu, i, bu.m, a, u) * nv;
                if (f == 0.0)
                    continue;
                const std::vector<double> &h = H[static_cast<size_t>(j * ncu + i)];
                for (int c = 0; c < dimh; ++c)
                    out[c] += f * h[c];
            }
        }
        return out;
    }

    // The (a, b) partial of the surface.
    std::vector<double> deriv(double u, double v, int a, int b) const
    {
        if (!rational) {
            std::vector<double> h = hom(u, v, a, b);
            h.resize(dim);
            return h;
        }
        std::vector<std::vector<std::vector<double>>> Hd(a + 1), S(a + 1);
        for (int i = 0; i <= a; ++i) {
            Hd[i].resize(b + 1);
            S[i].resize(b + 1);
            for (int j = 0; j <= b; ++j)
                Hd[i][j] = hom(u, v, i, j);
        }
        const double w = Hd[0][0][dim];
        for (int i = 0; i <= a; ++i)
            for (int j = 0; j <= b; ++j) {
                std::vector<double> s(Hd[i][j].begin(), Hd[i][j].begin() + dim);
                for (int k = 0; k <= i; ++k)
                    for (int l = 0; l <= j; ++l) {
                        if (k == 0 && l == 0)
                            continue;
                        const double f = binom(i, k) * binom(j, l) * Hd[k][l][dim];
                        for (int c = 0; c < dim; ++c)
                            s[c] -= f * S[i - k][j - l][c];
                    }
                for (double &x : s)
                    x /= w;
                S[i][j] = s;
            }
        return S[a][b];
    }
};

inline double norm(const std::vector<double> &a)
{
    double s = 0;
    for (double x : a)
        s += x * x;
    return std::sqrt(s);
}

inline double dist(const double *a, const std::vector<double> &b)
{
    double s = 0;
    for (size_t i = 0; i < b.size(); ++i)
        s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}

// A surface of the given degrees and stored knot vectors with control points
// drawn at random (weights in [0.5, 2] for rat != 0, stored as rat says).
inline ks_surface *random_surface(int dim, int mu, int mv, const std::vector<double> &uk,
                                  const std::vector<double> &vk, int rat, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> coord(-2.0, 2.0), weight(0.5, 2.0);
    const int nu = static_cast<int>(uk.size()) - 2 * mu + 1;
    const int nv = static_cast<int>(vk.size()) - 2 * mv + 1;
    const int npts = (nu + mu) * (nv + mv);
    std::vector<double> pts;
    for (int k = 0; k < npts; ++k) {
        const double w = rat ? weight(gen) : 1.0;
        for (int c = 0; c < dim; ++c)
            pts.push_back(rat == -1 ? coord(gen) * w : coord(gen));
        if (rat)
            pts.push_back(w);
    }
    return srftest::make_surface(dim, mu, mv, uk, vk, pts, rat, rat);
}

// The unit sphere about (0, 0, 1) as a biquadratic NURBS surface: u runs
// once around the z axis (four quarter arcs, closed), v from the south pole
// at the origin (v = 0) to the north pole (v = 1).  rat 1 stores coordinates
// and weight, -1 weighted coordinates.  With swap the roles of u and v are
// exchanged.
inline ks_surface *sphere(int rat, bool swap = false)
{
    const double s = std::sqrt(0.5);
    const double cx[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1};
    const double cy[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
    const double cw[9] = {1, s, 1, s, 1, s, 1, s, 1};
    const double pr[5] = {0, 1, 1, 1, 0};
    const double pz[5] = {-1, -1, 0, 1, 1};
    const double pw[5] = {1, s, 1, s, 1};
    const std::vector<double> ck = {0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1};
    const std::vector<double> pk = {0, 0, 0.5, 0.5, 1, 1};
    std::vector<double> pts;
    auto push = [&](int i, int j) {
        const double w = cw[i] * pw[j];
        const double P[3] = {pr[j] * cx[i], pr[j] * cy[i], pz[j] + 1.0};
        for (double c : P)
            pts.push_back(rat == -1 ? c * w : c);
        pts.push_back(w);
    };
    if (!swap) {
        for (int j = 0; j < 5; ++j)
            for (int i = 0; i < 9; ++i)
                push(i, j);
        return srftest::make_surface(3, 2, 2, ck, pk, pts, rat, rat, 1, 0);
    }
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 5; ++j)
            push(i, j);
    return srftest::make_surface(3, 2, 2, pk, ck, pts, rat, rat, 0, 1);
}

} // namespace srfref
