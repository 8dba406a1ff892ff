// Owning pointers that free kernel objects when they go.
#pragma once

#include <memory>

#include "object/curve/curve_record.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

struct SplineDeleter {
    // The free routine takes the address of a pointer, so it gets that of the by-value parameter.
    // unique_ptr does not call the deleter when it holds null.
    void operator()(ks_spline *bs) const { ks_db_bs(&bs); }
};
using SplinePtr = std::unique_ptr<ks_spline, SplineDeleter>;

struct CurveDeleter {
    void operator()(ks_curve *c) const { ks_db_crv(&c); }
};
using CurvePtr = std::unique_ptr<ks_curve, CurveDeleter>;

struct SurfaceDeleter {
    void operator()(ks_surface *s) const { ks_db_srf(&s); }
};
using SurfacePtr = std::unique_ptr<ks_surface, SurfaceDeleter>;
