/* Small value types of linear algebra shared by the object layer: points,
 * vectors and unit normals in two and three dimensions, planes, parameter
 * lines, intervals and boxes, affine and projective matrices, and the
 * tolerance under which lengths and speeds count as zero.
 *
 * C++ only, header only; plain values with no allocation. */
#ifndef KS_BASE_LINEAR_VALUES_H
#define KS_BASE_LINEAR_VALUES_H

#ifndef __cplusplus
#error "linear_values.h is a C++ header"
#endif

#include <math.h>

namespace zmLinear {


// Lengths and speed differences below this count as zero.  A pure
// round-off guard, well below any modelling tolerance.
constexpr double epsilonTol = 1e-12;


// A direction or displacement in three dimensions.
struct Vector {
    double x = 0, y = 0, z = 0;
    Vector() = default;
    Vector(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
    explicit Vector(const double *p) : x(p[0]), y(p[1]), z(p[2]) {}
    double &operator[](int i) { return (&x)[i]; }
    double operator[](int i) const { return (&x)[i]; }
    double *data() { return &x; }
    const double *data() const { return &x; }
    Vector operator+(const Vector &o) const { return Vector(x + o.x, y + o.y, z + o.z); }
    Vector operator-(const Vector &o) const { return Vector(x - o.x, y - o.y, z - o.z); }
    Vector operator-() const { return Vector(-x, -y, -z); }
    Vector operator*(double s) const { return Vector(x * s, y * s, z * s); }
    double dot(const Vector &o) const { return x * o.x + y * o.y + z * o.z; }
    Vector cross(const Vector &o) const
    {
        return Vector(y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x);
    }
    double length2() const { return dot(*this); }
    double length() const { return sqrt(length2()); }
    // Scales to unit length; a vector shorter than epsilonTol is left as it
    // is and false answered.
    bool normalize();
};

// A position in three dimensions.
struct Point {
    double x = 0, y = 0, z = 0;
    Point() = default;
    Point(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
    explicit Point(const double *p) : x(p[0]), y(p[1]), z(p[2]) {}
    double &operator[](int i) { return (&x)[i]; }
    double operator[](int i) const { return (&x)[i]; }
    double *data() { return &x; }
    const double *data() const { return &x; }
    Vector operator-(const Point &o) const { return Vector(x - o.x, y - o.y, z - o.z); }
    Point operator+(const Vector &v) const { return Point(x + v.x, y + v.y, z + v.z); }
    Point operator-(const Vector &v) const { return Point(x - v.x, y - v.y, z - v.z); }
};

// A direction or displacement in a parameter plane.
struct Vector2 {
    double x = 0, y = 0;
    Vector2() = default;
    Vector2(double x_, double y_) : x(x_), y(y_) {}
    double &operator[](int i) { return (&x)[i]; }
    double operator[](int i) const { return (&x)[i]; }
    double *data() { return &x; }
    const double *data() const { return &x; }
    Vector2 operator+(const Vector2 &o) const { return Vector2(x + o.x, y + o.y); }
    Vector2 operator-(const Vector2 &o) const { return Vector2(x - o.x, y - o.y); }
    Vector2 operator*(double s) const { return Vector2(x * s, y * s); }
    double dot(const Vector2 &o) const { return x * o.x + y * o.y; }
    double length() const { return sqrt(x * x + y * y); }
    bool normalize()
    {
        double l = length();
        if (!(l >= epsilonTol))
            return false;
        x /= l;
        y /= l;
        return true;
    }
};

// A point of a parameter plane, (u, v) as (x, y).
struct Point2 {
    double x = 0, y = 0;
    Point2() = default;
    Point2(double x_, double y_) : x(x_), y(y_) {}
    double &operator[](int i) { return (&x)[i]; }
    double operator[](int i) const { return (&x)[i]; }
    double *data() { return &x; }
    const double *data() const { return &x; }
    Vector2 operator-(const Point2 &o) const { return Vector2(x - o.x, y - o.y); }
    Point2 operator+(const Vector2 &v) const { return Point2(x + v.x, y + v.y); }
};

inline bool Vector::normalize()
{
    double l = length();
    if (!(l >= epsilonTol))
        return false;
    x /= l;
    y /= l;
    z /= l;
    return true;
}

// A unit direction.  Setting it from a vector normalises; a vector too short
// to give a direction leaves the normal zero (and set answers false).
struct Normal : Vector {
    Normal() = default;
    Normal(double x_, double y_, double z_) { set(Vector(x_, y_, z_)); }
    explicit Normal(const Vector &v) { set(v); }
    bool set(const Vector &v)
    {
        Vector u = v;
        if (!u.normalize()) {
            x = y = z = 0;
            return false;
        }
        x = u.x;
        y = u.y;
        z = u.z;
        return true;
    }
    Normal operator-() const
    {
        Normal n;
        n.x = -x;
        n.y = -y;
        n.z = -z;
        return n;
    }
};

// The plane through a point with a unit normal.
struct Plane {
    Point point;
    Normal normal;
    Plane() = default;
    Plane(const Point &p, const Normal &n) : point(p), normal(n) {}
    Plane(const Point &p, const Vector &n) : point(p), normal(n) {}
    // Signed distance of q from the plane, positive on the normal's side.
    double signedDistance(const Point &q) const { return (q - point).dot(normal); }
};

// The line through an origin along a direction (not necessarily unit).
struct ParamLine {
    Point origin;
    Vector direction;
    ParamLine() = default;
    ParamLine(const Point &o, const Vector &d) : origin(o), direction(d) {}
    void reset() { *this = ParamLine(); }
    Point at(double t) const { return origin + direction * t; }
};

// A closed interval; empty until set.
struct Range1d {
    double min = 0, max = 0;
    bool valid = false;
    void set(double a, double b)
    {
        min = a;
        max = b;
        valid = true;
    }
    double length() const { return max - min; }
};

// An affine map as four columns of three: the images of the x, y and z axes,
// then the translation.  Row i of the map is (m[i], m[i + 3], m[i + 6], m[i + 9]).
struct AffineMatrix {
    double m[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    Point apply(const Point &p) const
    {
        return Point(m[0] * p.x + m[3] * p.y + m[6] * p.z + m[9],
                     m[1] * p.x + m[4] * p.y + m[7] * p.z + m[10],
                     m[2] * p.x + m[5] * p.y + m[8] * p.z + m[11]);
    }
};
inline Point operator*(const Point &p, const AffineMatrix &a) { return a.apply(p); }

// A projective map of homogeneous points, stored by columns: element (i, j)
// is m[4 j + i].
struct ProjMatrix {
    double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    double at(int i, int j) const { return m[4 * j + i]; }
};

inline double distance2(const Point &a, const Point &b) { return (a - b).length2(); }
inline double distance(const Point &a, const Point &b) { return sqrt(distance2(a, b)); }
inline double distance2(const Point2 &a, const Point2 &b)
{
    double dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}
inline double distance(const Point2 &a, const Point2 &b) { return sqrt(distance2(a, b)); }

// The foot of q on the plane.
inline Point project(const Point &q, const Plane &pl)
{
    return q - pl.normal * pl.signedDistance(q);
}

// The weighted combination wa·a + wb·b (wa = wb = 0.5: the midpoint).
inline Point2 combine(const Point2 &a, double wa, const Point2 &b, double wb)
{
    return Point2(wa * a.x + wb * b.x, wa * a.y + wb * b.y);
}
inline Point combine(const Point &a, double wa, const Point &b, double wb)
{
    return Point(wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z);
}

// Points within tol of each other.
inline bool equivalent(const Point &a, const Point &b, double tol)
{
    return distance2(a, b) <= tol * tol;
}

inline double max(double a, double b) { return a > b ? a : b; }
inline double max(double a, double b, double c, double d) { return max(max(a, b), max(c, d)); }

// An axis-aligned box; empty until set or extended with a first point.
class Range3d {
public:
    double min[3] = {0, 0, 0};
    double max[3] = {0, 0, 0};
    bool valid = false;
    // The box spans all of space (queries see nothing outside it).
    bool unbounded = false;

    void set(const double *p)
    {
        for (int k = 0; k < 3; ++k)
            min[k] = max[k] = p[k];
        valid = true;
        unbounded = false;
    }
    void set(const Point &lo, const Point &hi)
    {
        for (int k = 0; k < 3; ++k) {
            min[k] = lo[k];
            max[k] = hi[k];
        }
        valid = true;
        unbounded = false;
    }
    void setUnbounded()
    {
        for (int k = 0; k < 3; ++k) {
            min[k] = -HUGE_VAL;
            max[k] = HUGE_VAL;
        }
        valid = true;
        unbounded = true;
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
    double distance2(const Point &p) const { return distance2(p.data()); }
    double distance(const Point &p) const { return distance(p.data()); }
};

inline double distance2(const Point &p, const Range3d &box) { return box.distance2(p); }
inline double distance(const Point &p, const Range3d &box) { return box.distance(p); }

} // namespace zmLinear

#endif
