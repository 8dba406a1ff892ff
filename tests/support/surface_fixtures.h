// Building, reading and evaluating surfaces for tests, independently of the
// kernel's own evaluation.
#pragma once

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "cox_de_boor.h"
#include "object/surface/surface_record.h"
#include "owned_objects.h"

namespace srftest {

using Rows = std::vector<std::vector<ks_snode *>>;

// The grid row by row from its lower-left node, each row from the left.
inline Rows rows(const ks_surface *s)
{
    Rows out;
    if (!s || !s->node0)
        return out;
    ks_snode *c = s->node0;
    while (c->uprev)
        c = c->uprev;
    while (c->vprev)
        c = c->vprev;
    for (ks_snode *r = c; r; r = r->vnext) {
        out.emplace_back();
        for (ks_snode *n = r; n; n = n->unext)
            out.back().push_back(n);
    }
    return out;
}

// A surface from its full knot vectors (nu + 2mu - 1 and nv + 2mv - 1 values;
// consecutive equal values share one double) and its control points row by
// row from node0 (u fastest), dimh doubles each.
inline ks_surface *make_surface(int dim, int mu, int mv, const std::vector<double> &uk,
                                const std::vector<double> &vk, const std::vector<double> &pts,
                                int ratu = 0, int ratv = 0, int formu = 0, int formv = 0)
{
    const int nu = static_cast<int>(uk.size()) - 2 * mu + 1;
    const int nv = static_cast<int>(vk.size()) - 2 * mv + 1;
    ks_surface *s = ks_bld_srf(dim, 0, mu, mv, nu, nv, ratu, ratv, formu, formv);
    if (!s)
        return nullptr;
    Rows g = rows(s);
    for (size_t i = 0; i < uk.size(); ++i) {
        double *p = (i > 0 && uk[i] == uk[i - 1]) ? g[0][i - 1]->u : ks_snode_bld_u(g[0][i], uk[i]);
        for (auto &row : g)
            row[i]->u = p;
    }
    for (size_t j = 0; j < vk.size(); ++j) {
        double *p = (j > 0 && vk[j] == vk[j - 1]) ? g[j - 1][0]->v : ks_snode_bld_v(g[j][0], vk[j]);
        for (ks_snode *n : g[j])
            n->v = p;
    }
    const int dimh = KS_SRF_DIMH(s);
    size_t k = 0;
    for (ks_snode *r = s->node0; r; r = r->vnext)
        for (ks_snode *n = r; n; n = n->unext)
            for (int e = 0; e < dimh; ++e) {
                // Too few coordinates for the net: no surface rather than
                // one made of whatever lies past the data.
                if (k >= pts.size()) {
                    ks_db_srf(&s);
                    return nullptr;
                }
                n->Pw[e] = pts[k++];
            }
    return s;
}

// The same, owned.
inline SurfacePtr surface(int dim, int mu, int mv, const std::vector<double> &uk,
                          const std::vector<double> &vk, const std::vector<double> &pts,
                          int ratu = 0, int ratv = 0, int formu = 0, int formv = 0)
{
    return SurfacePtr(make_surface(dim, mu, mv, uk, vk, pts, ratu, ratv, formu, formv));
}

// The control point at (i, j) from node0: i steps along u, j along v.
inline double *control_point(const ks_surface *s, int i, int j)
{
    ks_snode *n = s->node0;
    for (int k = 0; k < j; ++k)
        n = n->vnext;
    for (int k = 0; k < i; ++k)
        n = n->unext;
    return n->Pw;
}

// A bilinear grid of nu x nv unit spans over [0, nu] x [0, nv]: its point at
// (u, v) is (x0 + u, y0 + v, h + slope * u).
inline SurfacePtr unit_grid(int nu, int nv, double h = 0.0, double x0 = 0.0, double y0 = 0.0,
                            double slope = 0.0)
{
    std::vector<double> pts, uk, vk;
    for (int i = 0; i <= nu; ++i)
        uk.push_back(i);
    for (int j = 0; j <= nv; ++j)
        vk.push_back(j);
    for (int j = 0; j <= nv; ++j)
        for (int i = 0; i <= nu; ++i)
            pts.insert(pts.end(), {x0 + i, y0 + j, h + slope * i});
    return surface(3, 1, 1, uk, vk, pts);
}

// A cylinder of radius 1 and height 1: a rational quadratic circle in u
// (four arcs, starting and ending at (1, 0), ratu 1) swept linearly in v.
inline SurfacePtr cylinder()
{
    const double w = std::sqrt(0.5);
    const double circle[9][3] = {{1, 0, 1},  {1, 1, w},   {0, 1, 1},  {-1, 1, w}, {-1, 0, 1},
                                 {-1, -1, w}, {0, -1, 1}, {1, -1, w}, {1, 0, 1}};
    std::vector<double> pts;
    for (int z = 0; z < 2; ++z)
        for (const auto &c : circle)
            pts.insert(pts.end(), {c[0], c[1], double(z), c[2]});
    return surface(3, 2, 1, {0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1}, {0, 1}, pts, 1, 0);
}

// A quadratic ring, periodic in u (uniform knots -1 .. 4, the first two
// control points of every row repeated), swept linearly in v over [0, 1].
inline SurfacePtr periodic_ring()
{
    const double ring[3][2] = {{1, 0}, {-0.5, 0.8}, {-0.5, -0.8}};
    std::vector<double> pts;
    for (int z = 0; z < 2; ++z)
        for (int i = 0; i < 5; ++i)
            pts.insert(pts.end(), {ring[i % 3][0], ring[i % 3][1], double(z)});
    return surface(3, 2, 1, {-1, 0, 1, 2, 3, 4}, {0, 1}, pts, 0, 0, 2, 0);
}

inline std::vector<double> u_knots(const ks_surface *s)
{
    std::vector<double> out;
    Rows g = rows(s);
    if (!g.empty())
        for (ks_snode *n : g[0])
            out.push_back(n->u ? *n->u : NAN);
    return out;
}

inline std::vector<double> v_knots(const ks_surface *s)
{
    std::vector<double> out;
    for (auto &row : rows(s))
        out.push_back(row[0]->v ? *row[0]->v : NAN);
    return out;
}

// The control points row by row from node0, dimh doubles each.
inline std::vector<double> points(const ks_surface *s)
{
    std::vector<double> out;
    const int dimh = KS_SRF_DIMH(s);
    for (ks_snode *r = s->node0; r; r = r->vnext)
        for (ks_snode *n = r; n; n = n->unext)
            for (int e = 0; e < dimh; ++e)
                out.push_back(n->Pw ? n->Pw[e] : NAN);
    return out;
}

// B-spline basis by the recursive definition over the stored knots padded by
// one value at each end, half-open supports, 0/0 = 0.
using Basis = CoxDeBoor;

// The surface point at (u, v) strictly inside the domain, from the stored
// knots and control points alone.
inline std::vector<double> eval(const ks_surface *s, double u, double v)
{
    const Basis bu(u_knots(s), s->mu), bv(v_knots(s), s->mv);
    const int dim = s->dim, dimh = KS_SRF_DIMH(s);
    const bool rational = dimh > dim;
    const bool homogeneous = s->ratu == -1 || s->ratv == -1;
    std::vector<double> acc(static_cast<size_t>(dim) + 1, 0.0);
    int j = 0;
    for (ks_snode *r = s->node0; r; r = r->vnext, ++j) {
        int i = 0;
        for (ks_snode *n = r; n; n = n->unext, ++i) {
            const double b = bu.N(i, s->mu, u) * bv.N(j, s->mv, v);
            const double w = rational ? n->Pw[dim] : 1.0;
            for (int e = 0; e < dim; ++e)
                acc[e] += b * (rational && !homogeneous ? n->Pw[e] * w : n->Pw[e]);
            acc[dim] += b * w;
        }
    }
    std::vector<double> P(acc.begin(), acc.begin() + dim);
    for (double &x : P)
        x /= acc[dim];
    return P;
}

inline double dist(const std::vector<double> &a, const std::vector<double> &b)
{
    double s = 0.0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}

// Structural soundness of the grid: shape, links, knot sharing, control
// points exactly in the control region, node0 and noden in place.  Empty when
// sound, else what is wrong.
inline std::string grid_fault(const ks_surface *s)
{
    std::ostringstream why;
    Rows g = rows(s);
    const size_t cols = static_cast<size_t>(s->nu + 2 * s->mu - 1);
    const size_t nrows = static_cast<size_t>(s->nv + 2 * s->mv - 1);
    if (g.size() != nrows)
        return "rows " + std::to_string(g.size()) + " != " + std::to_string(nrows);
    for (size_t j = 0; j < nrows; ++j) {
        if (g[j].size() != cols)
            return "row " + std::to_string(j) + " has " + std::to_string(g[j].size()) + " nodes";
        for (size_t i = 0; i < cols; ++i) {
            ks_snode *n = g[j][i];
            if (n->uprev != (i ? g[j][i - 1] : nullptr) || n->vprev != (j ? g[j - 1][i] : nullptr))
                why << "prev links at " << i << "," << j << "; ";
            if (n->vnext != (j + 1 < nrows ? g[j + 1][i] : nullptr))
                why << "vnext at " << i << "," << j << "; ";
            if (n->u != g[0][i]->u || n->v != g[j][0]->v)
                why << "knot sharing at " << i << "," << j << "; ";
            const bool control = i + 1 >= static_cast<size_t>(s->mu) &&
                                 j + 1 >= static_cast<size_t>(s->mv);
            if ((n->Pw != nullptr) != control)
                why << "control point presence at " << i << "," << j << "; ";
        }
    }
    if (g[s->mv - 1][s->mu - 1] != s->node0)
        why << "node0 misplaced; ";
    if (g[s->mv - 1 + s->nv][s->mu - 1 + s->nu] != s->noden)
        why << "noden misplaced; ";
    return why.str();
}

} // namespace srftest
