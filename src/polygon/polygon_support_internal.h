// Small vector helpers of the polygon kit, and the checks that keep
// non-finite or half-built polygons out of its tests.
#ifndef KS_POLYGON_SUPPORT_INTERNAL_H
#define KS_POLYGON_SUPPORT_INTERNAL_H

#include <cmath>

#include "polygon/polygon_records.h"

namespace aa_kit {

inline double dot(const double *a, const double *b, int dim)
{
    double s = 0.0;
    for (int i = 0; i < dim; ++i)
        s += a[i] * b[i];
    return s;
}

inline double sqr(const double *a, int dim)
{
    return dot(a, a, dim);
}

// out = a - b over dim coordinates.
inline void sub(const double *a, const double *b, double *out, int dim)
{
    for (int i = 0; i < dim; ++i)
        out[i] = a[i] - b[i];
}

inline double dist(const double *a, const double *b, int dim)
{
    double s = 0.0;
    for (int i = 0; i < dim; ++i) {
        const double d = a[i] - b[i];
        s += d * d;
    }
    return std::sqrt(s);
}

inline void cross(const double *a, const double *b, double *out)
{
    const double x = a[1] * b[2] - a[2] * b[1];
    const double y = a[2] * b[0] - a[0] * b[2];
    const double z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

inline bool finite(const double *a, int dim)
{
    for (int i = 0; i < dim; ++i)
        if (!std::isfinite(a[i]))
            return false;
    return true;
}

inline const double *vtx(const aa_pgon *g, int i)
{
    return g->vertices[i];
}

// The vertex at the end of edge i.
inline const double *vtx_next(const aa_pgon *g, int i)
{
    return g->vertices[i + 1 < g->count ? i + 1 : 0];
}

// A polygon whose vertices can be read: a known dimension, at least one
// vertex, every vertex pointer set and every coordinate finite.
bool readable(const aa_pgon *g);

// A readable polygon whose derived fields are finite too: what every test
// of the kit needs before it classifies anything.
bool usable(const aa_pgon *g);

// Where a caller passes no output, the kit writes to a scratch value.
// aa_pgn_q_seg_x_disk and aa_pgn_x_seg_thru for a polygon that passed
// usable() and finite segment ends, without checking them again: a caller
// that meets every edge of another polygon checks both polygons once rather
// than the whole polygon per edge.  x_seg_thru_known takes S, E and T set as
// aa_pgn_x_seg_thru sets them first (0, -1, 0), none null.
int seg_x_disk_known(aa_pgon *G, double *P, double *Q, double tol);
int x_seg_thru_known(aa_pgon *G, double *P, double *Q, double *S, int *E, double *T);

template <class T> struct Out {
    T scratch{};
    T *p;
    explicit Out(T *q) : p(q ? q : &scratch) {}
    T &operator*() { return *p; }
    operator T *() { return p; }
};

} // namespace aa_kit

#endif
