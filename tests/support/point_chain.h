// A linear chain of point cells over arrays it owns, to hand to routines
// that fill or read a ks_cpoint chain.
#pragma once

#include <utility>
#include <vector>

#include "object/point/point_list.h"

struct PointChain {
    std::vector<std::vector<double>> v;
    std::vector<ks_cpoint> cells;

    // n + 1 cells of dim doubles, prefilled with 999.
    PointChain(int n, int dim)
        : PointChain(std::vector<std::vector<double>>(
              static_cast<size_t>(n + 1), std::vector<double>(static_cast<size_t>(dim), 999.0)))
    {
    }
    // One cell for each of the given points.
    explicit PointChain(std::vector<std::vector<double>> points)
        : v(std::move(points)), cells(v.size())
    {
        for (size_t k = 0; k < cells.size(); ++k) {
            cells[k].P = v[k].data();
            cells[k].prev = k > 0 ? &cells[k - 1] : nullptr;
            cells[k].next = k + 1 < cells.size() ? &cells[k + 1] : nullptr;
        }
    }
    PointChain(const PointChain &) = delete;
    PointChain &operator=(const PointChain &) = delete;

    ks_cpoint *head() { return cells.data(); }
    const std::vector<double> &operator[](size_t k) const { return v[k]; }
};
