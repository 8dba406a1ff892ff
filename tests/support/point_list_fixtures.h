// An owning pointer to a point list, a list built from given points, and
// distances between points held as vectors, for the tests of routines that
// read point lists.
#pragma once

#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include "object/point/point_list.h"

struct ListDeleter {
    void operator()(ks_cp_list *l) const { ks_db_cpl(&l); }
};
using ListPtr = std::unique_ptr<ks_cp_list, ListDeleter>;

// A list with one cell for each point (all of the first point's dimension).
inline ListPtr make_list(const std::vector<std::vector<double>> &pts)
{
    const int dim = static_cast<int>(pts.front().size());
    ks_cp_list *l = ks_bld_cpl(nullptr, nullptr, static_cast<int>(pts.size()), dim);
    ks_cpoint *c = l->cp1;
    for (const auto &p : pts) {
        for (int k = 0; k < dim; ++k)
            c->P[k] = p[k];
        c = c->next;
    }
    return ListPtr(l);
}

// The distance of a and b over the coordinates both have.
inline double dist(const std::vector<double> &a, const std::vector<double> &b)
{
    double s = 0.0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}

inline double norm(const std::vector<double> &a)
{
    return dist(a, std::vector<double>(a.size(), 0.0));
}
