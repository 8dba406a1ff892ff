// The doubles that spline and surface nodes hold: stored knots (one double
// per run of equal knots, shared by the nodes of the run) and control
// points of dimh doubles, all through the memory hooks.  C++ only, not
// exported.
#ifndef KS_OBJECT_NODE_STORAGE_INTERNAL_H
#define KS_OBJECT_NODE_STORAGE_INTERNAL_H

#include <cstddef>
#include <cstring>

#include "core/hooks.h"

namespace ks {

// A new stored knot holding value; null when memory runs out.
inline double *new_knot(double value)
{
    auto *t = static_cast<double *>(ks_al_mem(sizeof(double)));
    if (t)
        *t = value;
    return t;
}

// Frees a stored knot and nulls the pointer; nothing for a null knot.
inline void free_knot(double **t)
{
    if (!*t)
        return;
    void *mem = *t;
    ks_dal_mem(&mem, sizeof(double));
    *t = nullptr;
}

// Bytes of a control point of dimh doubles (0 for dimh <= 0).
inline size_t point_bytes(int dimh)
{
    return dimh > 0 ? sizeof(double) * static_cast<size_t>(dimh) : 0;
}

// A new control point of dimh doubles, a copy of P when P is not null, else
// zero: builders hand out points for the caller to fill, and one read before
// it is filled (a box, a tolerance test) must give the same answer on every
// run; null when memory runs out.
inline double *new_point(int dimh, const double *P)
{
    auto *Pw = static_cast<double *>(ks_al_mem(point_bytes(dimh)));
    if (Pw) {
        if (P)
            std::memcpy(Pw, P, point_bytes(dimh));
        else
            std::memset(Pw, 0, point_bytes(dimh));
    }
    return Pw;
}

// Frees a control point of dimh doubles taken from the memory hooks and
// nulls the pointer; nothing for a null point.
inline void free_point(double **Pw, int dimh)
{
    if (!*Pw)
        return;
    void *mem = *Pw;
    ks_dal_mem(&mem, point_bytes(dimh));
    *Pw = nullptr;
}

} // namespace ks

#endif
