// Derivative grids over arrays the test owns, and a smooth closed-form
// surface whose partial derivatives of every order are known exactly.
#pragma once

#include <cmath>
#include <vector>

#include "object/point/point_grid.h"

namespace dgrid {

constexpr int kSide = 6; // cells per parameter: orders 0 .. 5

// A 6 x 6 square of linked ks_spoint cells, cell (i, j) holding dim doubles;
// a grid to any orders up to 5 is read from its root.
struct Grid {
    ks_spoint cell[kSide * kSide];
    std::vector<double> data;
    int dim;
    explicit Grid(int d = 3) : data(static_cast<size_t>(kSide * kSide * d), 0.0), dim(d)
    {
        for (int i = 0; i < kSide; ++i)
            for (int j = 0; j < kSide; ++j) {
                ks_spoint &c = cell[i * kSide + j];
                c.unext = i + 1 < kSide ? &cell[(i + 1) * kSide + j] : nullptr;
                c.uprev = i > 0 ? &cell[(i - 1) * kSide + j] : nullptr;
                c.vnext = j + 1 < kSide ? &cell[i * kSide + j + 1] : nullptr;
                c.vprev = j > 0 ? &cell[i * kSide + j - 1] : nullptr;
                c.P = &data[static_cast<size_t>((i * kSide + j) * d)];
            }
    }
    Grid(const Grid &) = delete;
    Grid &operator=(const Grid &) = delete;
    ks_spoint *root() { return &cell[0]; }
    double *at(int i, int j) { return cell[i * kSide + j].P; }
    const double *at(int i, int j) const { return cell[i * kSide + j].P; }
};

// A 5 x 5 scalar grid with row pointers.
struct Scalar {
    double v[5][5] = {};
    double *row[5];
    Scalar()
    {
        for (int i = 0; i < 5; ++i)
            row[i] = v[i];
    }
    Scalar(const Scalar &) = delete;
    Scalar &operator=(const Scalar &) = delete;
};

// S(u, v) = (u + 0.3 sin v, v + 0.2 cos u, exp(0.5 u) sin(1.3 v)): the
// partial d^(i+j) S / du^i dv^j in closed form.
inline void wavy(double u, double v, int i, int j, double *out)
{
    const double h = M_PI / 2;
    out[0] = (i == 0 && j == 0) ? u + 0.3 * std::sin(v)
             : (i == 1 && j == 0) ? 1.0
             : (i == 0)           ? 0.3 * std::sin(v + j * h)
                                  : 0.0;
    out[1] = (i == 0 && j == 0) ? v + 0.2 * std::cos(u)
             : (i == 0 && j == 1) ? 1.0
             : (j == 0)           ? 0.2 * std::cos(u + i * h)
                                  : 0.0;
    out[2] = std::pow(0.5, i) * std::exp(0.5 * u) * std::pow(1.3, j) * std::sin(1.3 * v + j * h);
}

// The grid of the wavy surface at (u, v), every cell with i + j <= 5.
inline void fill_wavy(Grid &g, double u, double v)
{
    for (int i = 0; i < kSide; ++i)
        for (int j = 0; i + j < kSide; ++j)
            wavy(u, v, i, j, g.at(i, j));
}

} // namespace dgrid
