/* Small value types of linear algebra shared by the object layer's
 * utilities: an axis-aligned box in three dimensions and the tolerance under
 * which lengths and speeds count as zero. */
#ifndef KS_BASE_LINEAR_VALUES_H
#define KS_BASE_LINEAR_VALUES_H

#include <math.h>

namespace zmLinear {

// Lengths and speed differences below this count as zero.  A pure
// round-off guard, well below any modelling tolerance.
constexpr double epsilonTol = 1e-12;

// An axis-aligned box; empty until set or extended with a first point.
class Range3d {
public:
    double min[3] = {0, 0, 0};
    double max[3] = {0, 0, 0};
    bool valid = false;

    void set(const double *p)
    {
        for (int k = 0; k < 3; ++k)
            min[k] = max[k] = p[k];
        valid = true;
    }
    void extend(const double *p)
    {
        if (!valid) {
            set(p);
            return;
        }
        for (int k = 0; k < 3; ++k) {
            if (p[k] < min[k])
                min[k] = p[k];
            if (p[k] > max[k])
                max[k] = p[k];
        }
    }
    // Squared distance from p to the box, 0 inside it.
    double distance2(const double *p) const
    {
        double d2 = 0;
        for (int k = 0; k < 3; ++k) {
            double d = 0;
            if (p[k] < min[k])
                d = min[k] - p[k];
            else if (p[k] > max[k])
                d = p[k] - max[k];
            d2 += d * d;
        }
        return d2;
    }
    double distance(const double *p) const { return sqrt(distance2(p)); }
};

} // namespace zmLinear

#endif
