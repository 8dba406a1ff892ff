// Where an intersection point lies on a collapsed side of its surface's
// domain (a pole).  The surface may be smooth there, a sphere's pole for
// one, but its partials give no normal and every point of the side is one
// point of space: a curve through the pole leaves it along the one curve of
// the other parameter (a meridian) that starts in its direction.  C++ only,
// not exported.
#ifndef KS_SURFACE_INTERSECT_POLE_SIDE_INTERNAL_H
#define KS_SURFACE_INTERSECT_POLE_SIDE_INTERNAL_H

#include "object/surface/surface_record.h"

namespace ks {

struct PoleSide {
    int along = -1;            // parameter that runs along the collapsed side: 0 u, 1 v
    double side = 0.0;         // the side's value of the other parameter
    double into = 0.0;         // +1 when the domain lies above it, -1 below
    double lo = 0.0, hi = 0.0; // range of the parameter along the side

    // false, with nothing set, unless uv lies on exactly one collapsed side:
    // within a millionth of the domain's width of it and, in space, within a
    // tenth of the distance tolerance (a traced point may stop a hair short
    // of the side it reached).
    bool find(ks_surface *srf, const double *uv);

    // The point a hair off the pole from uv, where the partials are regular
    // and the surface's shape is the pole's to first order.
    void off(const double *uv, double *out) const;

    // The meridian leaving the pole in the 3-D direction dir: its parameter
    // t along the side and its unit leaving direction.  false when none
    // leaves within a thousandth of a radian of dir (the surface has a cone
    // point there, not a tangent plane) or an evaluation fails.
    bool meridian(ks_surface *srf, const double *dir, double *t, double *leave) const;

    // The start of that meridian as parameters pV and the unit parameter
    // direction dpV that leaves the pole along it.
    bool start(ks_surface *srf, const double *dir, double *pV, double *dpV) const;
};

} // namespace ks

#endif
