// Ideal cross-sections of the constant-distance fillet between the top
// face z = 2 of the box [0, 2]^3 and the cylinder of radius 0.5 about
// x = y = 1 standing out of it, at distance 0.2: the ball's centre runs on
// the circle of radius 0.7 about the axis at height 2.2.  A section at
// angle a around the axis is the cubic Bezier of the quarter circle of
// radius 0.2 from the plane contact (below the centre) to the cylinder
// contact (towards the axis).
#pragma once

#include <cmath>
#include <vector>

namespace msftest {

constexpr double kFilletR = 0.2, kCylR = 0.5;

struct IdealSections {
    int count = 0;
    std::vector<double> u, ctrl, N0, N1; // ctrl: 12 per section
    std::vector<int> c;
    std::vector<double *> X;
    // The contact points on the plane and on the cylinder of section i.
    void contacts(int i, double *P0, double *P3) const
    {
        for (int k = 0; k < 3; ++k) {
            P0[k] = ctrl[12 * i + k];
            P3[k] = ctrl[12 * i + 9 + k];
        }
    }
};

// Sections at rail parameters u (rising in [0, 1]) with angle a = span * u.
inline IdealSections ideal_sections(const std::vector<double> &u, double span = M_PI)
{
    IdealSections s;
    s.count = static_cast<int>(u.size());
    s.u = u;
    s.ctrl.resize(12 * u.size());
    s.N0.resize(3 * u.size());
    s.N1.resize(3 * u.size());
    s.c.assign(u.size(), 2);
    const double kappa = 4.0 / 3.0 * (std::sqrt(2.0) - 1.0);
    for (size_t i = 0; i < u.size(); ++i) {
        const double a = span * u[i];
        const double e[3] = {std::cos(a), std::sin(a), 0};
        const double C[3] = {1 + 0.7 * e[0], 1 + 0.7 * e[1], 2.2};
        double *P = &s.ctrl[12 * i];
        for (int k = 0; k < 3; ++k) {
            const double z = k == 2 ? 1.0 : 0.0;
            P[k] = C[k] - kFilletR * z;                          // on the plane
            P[9 + k] = C[k] - kFilletR * e[k];                   // on the cylinder
            P[3 + k] = P[k] - kappa * kFilletR * e[k];           // along -e from the plane
            P[6 + k] = P[9 + k] - kappa * kFilletR * z;          // along -z to the cylinder
            s.N0[3 * i + k] = z;
            s.N1[3 * i + k] = e[k];
        }
    }
    for (size_t i = 0; i < u.size(); ++i)
        s.X.push_back(&s.ctrl[12 * i]);
    return s;
}

inline std::vector<double> uniform_params(int n)
{
    std::vector<double> u(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        u[static_cast<size_t>(i)] = static_cast<double>(i) / (n - 1);
    return u;
}

} // namespace msftest
