// What the closed-form segment/face crossings on curved surfaces share: a
// surface's fingerprint and the per-thread memo of what was recognised
// under it, the roots of a squared distance that is a quadratic along the
// segment, and the face's verdict on a crossing found on its surface.
#ifndef KS_TOPOLOGY_SEGMENT_CROSSING_SUPPORT_H
#define KS_TOPOLOGY_SEGMENT_CROSSING_SUPPORT_H

#include <algorithm>
#include <cstring>

#include "object/surface/surface_record.h"
#include "object/topology/topology_records.h"
#include "topology/classification/planar_segment_crossing.h"

namespace ks {
namespace crossing_support {

// The least sine of the angle between the segment and the surface at a
// crossing the closed forms answer: flatter crossings are left to the
// general intersection.
constexpr double kMinSine = 1e-2;

inline double dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

inline void cross(const double *a, const double *b, double *r)
{
    r[0] = a[1] * b[2] - a[2] * b[1];
    r[1] = a[2] * b[0] - a[0] * b[2];
    r[2] = a[0] * b[1] - a[1] * b[0];
}

// The control point of a node as a point and weight; false for a node
// outside the control region, a weight that is not positive and finite, or
// a point that is not finite.
bool node_point(const ks_surface *s, const ks_snode *nd, double P[3], double *w);

// The first node of the row through nd (nd itself when it has no -u
// neighbour); null when the row is longer than any surface these forms take.
const ks_snode *row_start(const ks_snode *nd);

// What a surface's shape is found from: its dimension, degrees, spans and
// flags, its domain, every u knot of its first row and v knot of its first
// column, and every control point with its weight, bit for bit.  A surface
// holding the same data is the same surface, whatever its address.
template <int Max> struct Fingerprint {
    double data[Max];
    int n = 0;
    bool same(const Fingerprint &o) const
    {
        return n == o.n && std::memcmp(data, o.data, sizeof(double) * static_cast<std::size_t>(n)) == 0;
    }
};

// Writes the fingerprint of s into data (at most cap values) and its length
// into *n; false when s has no control net or domain, or the data does not
// fit.
bool fingerprint(ks_surface *s, double *data, int cap, int *n);

template <int Max> bool fingerprint(ks_surface *s, Fingerprint<Max> *f)
{
    return fingerprint(s, f->data, Max, &f->n);
}

// The shapes (cylinders, spheres ...) under the surfaces met last on this
// thread, each found by recognise(surface, shape) and kept by the surface's
// fingerprint: a point's segments meet the same few faces again and again,
// and sampling a surface costs far more than reading its control points.
// A surface whose fingerprint does not fit is recognised every time, or
// when unkept is false taken for none.
template <class Shape, int Entries, int Max> struct ShapeMemo {
    Fingerprint<Max> key[Entries];
    Shape shape[Entries];
    bool is_shape[Entries] = {};
    int used = 0, next = 0;

    template <class Recognise> bool find(ks_surface *s, Shape *out, Recognise recognise, bool unkept = true)
    {
        Fingerprint<Max> f;
        if (!fingerprint(s, &f))
            return unkept && recognise(s, out);
        for (int i = 0; i < used; ++i)
            if (key[i].same(f)) {
                if (is_shape[i])
                    *out = shape[i];
                return is_shape[i];
            }
        const bool is = recognise(s, out);
        const int i = next;
        key[i] = f;
        is_shape[i] = is;
        if (is)
            shape[i] = *out;
        next = (i + 1) % Entries;
        used = std::max(used, i + 1);
        return is;
    }
};

// The segment Y(t) = A + t D (t in [0, 1], length L) against the surface
// rho(Y) = R, where rho(Y(t))^2 = (q2 t + 2 q1) t + q0 (the distance from a
// centre or an axis), margin m: none when the segment stays farther than m
// outside it or lies wholly inside it; unsure when the segment starts
// within m of it, ends within m without ending on it, or only comes near
// it; otherwise found with the two roots in rising order (*end_on when B
// lies on the surface, the root at B then exactly 1).
ClosedForm radial_roots(double q0, double q1, double q2, double R, double m, double L, double roots[2],
                        bool *end_on);

// The sine of the angle between the segment and the surface rho = R at the
// root t of radial_roots: the rate of rho against the segment's length.
inline double radial_sine(double q1, double q2, double R, double L, double t)
{
    const double r = (q2 * t + q1) / (R * L);
    return r < 0.0 ? -r : r;
}

// What the face makes of the crossing X of the segment along D (length L)
// with its surface, X found on the surface at (u, v).
enum class Landing { outside, inside, unsure };

// outside or inside the face's loops when X lies farther than 2 m from
// every boundary edge and the segment crosses the surface at a clear angle
// (*side_in then 1 when it comes from the side the face's normal points to,
// -1 from the other); unsure otherwise.
Landing face_landing(ks_face *face, double u, double v, const double X[3], const double D[3], double L, double m,
                     int *side_in);

} // namespace crossing_support
} // namespace ks

#endif
