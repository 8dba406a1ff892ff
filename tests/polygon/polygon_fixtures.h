// Polygons for the polygon kit's tests, built from literal vertex lists and
// freed with the test.
#ifndef PNKS_TESTS_POLYGON_FIXTURES_H
#define PNKS_TESTS_POLYGON_FIXTURES_H

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

#include "polygon/polygon_records.h"

struct PgonDeleter {
    void operator()(aa_pgon *g) const { aa_db_pgon(&g, 1); }
};
using Pgon = std::unique_ptr<aa_pgon, PgonDeleter>;

// A polygon owning a copy of the vertices (dim coordinates each), derived
// fields set.
inline Pgon make_pgon(int dim, std::initializer_list<std::vector<double>> vs)
{
    aa_pgon *g = aa_pgn_bld(static_cast<int>(vs.size()), dim, 1);
    EXPECT_NE(g, nullptr);
    if (!g)
        return Pgon();
    int i = 0;
    for (const auto &v : vs) {
        for (int k = 0; k < dim; ++k)
            g->vertices[i][k] = v[k];
        ++i;
    }
    aa_pgn_set_fields(g);
    return Pgon(g);
}

// The unit square [0, 1]^2 in z = 0, counter-clockwise about +z.
inline Pgon unit_square3()
{
    return make_pgon(3, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
}

// A square of side 2 about (cx, cy, cz) in the plane spanned by the unit
// axes e1 and e2 (indices 0..2), counter-clockwise about e1 x e2.
inline Pgon axis_square(double cx, double cy, double cz, int e1, int e2, double h1 = 1.0,
                        double h2 = 1.0)
{
    const double c[3] = {cx, cy, cz};
    std::vector<std::vector<double>> v(4, std::vector<double>(c, c + 3));
    const double s1[4] = {-h1, h1, h1, -h1}, s2[4] = {-h2, -h2, h2, h2};
    for (int i = 0; i < 4; ++i) {
        v[i][e1] += s1[i];
        v[i][e2] += s2[i];
    }
    return make_pgon(3, {v[0], v[1], v[2], v[3]});
}

// Frees every record of a ring.
inline void free_ring(aa_sAxpB **head)
{
    if (!*head)
        return;
    aa_sAxpB *r = *head;
    r->prev->next = nullptr;
    while (r) {
        aa_sAxpB *next = r->next;
        aa_db_sAxpB(&r);
        r = next;
    }
    *head = nullptr;
}

inline std::vector<aa_sAxpB *> ring_members(aa_sAxpB *head)
{
    std::vector<aa_sAxpB *> out;
    if (!head)
        return out;
    aa_sAxpB *r = head;
    do {
        out.push_back(r);
        r = r->next;
    } while (r != head && out.size() < 10000);
    return out;
}

#endif
