// The global nearest point of a point over the Bezier bispans of a surface.
// C++ only, not exported.
//
// Each bispan is searched with proofs rather than samples.  With S = X / w
// and P the point, the squared distance f = |X - w P|^2 / w^2 and the two
// polynomials whose common zeros are the stationary points of f,
//   Gu = N_s w - 2 N w_s,  Gv = N_t w - 2 N w_t   (N = |X - w P|^2),
// are formed once per bispan as Bernstein nets (for w = 1, Gu and Gv are
// the derivative nets of N).  A sub-rectangle of the bispan is then
//   - dropped when the smallest coefficient of N over the largest of w^2
//     (a lower bound of f there) is no nearer than the best point so far;
//   - dropped when the coefficients of Gu or of Gv have one strict sign:
//     f has no stationary point in the closed rectangle, so its minimum over
//     the rectangle lies on the rectangle's border, which belongs to a
//     neighbour or to the domain's border (searched on its own);
//   - solved by Newton's method when the interval matrix of the derivative
//     nets of (Gu, Gv) is regular: the rectangle holds at most one
//     stationary point, and a Newton limit inside it is that point;
//   - once a query has examined a few dozen rectangles, dropped when the
//     combination of Gu and Gv by the inverse of the rectangle's mean
//     Jacobian has one strict sign (a long narrow valley of f, where Gu and
//     Gv each change sign across the valley far from its minimum);
//   - otherwise split in two.
// A bilinear bispan whose corners lie on one line is a segment, each of
// whose points is reached along a curve of the square: it is answered in
// closed form by the segment's point nearest P, taken on the square's
// border.
// The domain's four sides get the same treatment in one parameter (the
// side rows of N, w and Gu or Gv are the nets of the side curve), and the
// domain's corners are points of their own.  Every point kept is a point of
// the surface, so the answer is never nearer than the truth, and the proofs
// make sure no nearer stationary point is left out.  Near ties (a point on
// an axis of symmetry) are bounded by a depth and a work limit: every
// rectangle still open there holds a point whose distance differs from the
// answer's by rounding only.  A query that has examined a few hundred
// rectangles (a minimum spread along a collapsed side) settles for the
// distance tolerance: it then drops every rectangle none of whose points
// can be nearer than the best distance less a ten-thousandth of
// KS_tol_dist.  A bispan whose nets round by more than a millionth of the
// best squared distance (weights or coordinates many orders apart) cannot
// settle so: past that work it is searched again on nets formed per piece
// from the halved Bernstein points, each coefficient with a bound of its
// rounding that shrinks with the piece.  Past the same work a query also
// settles for the rounding of its nets once that is at most a billionth of
// the best squared distance (a point far from the bispan, whose squared
// distances round by more than they vary over it): it drops every rectangle
// none of whose points can be nearer than the best squared distance less
// twice that rounding, so the answer's distance is right to the relative
// rounding of the nets.
#ifndef KS_QUERY_SURFACE_NEAREST_INTERNAL_H
#define KS_QUERY_SURFACE_NEAREST_INTERNAL_H

namespace ks {
namespace nearest {

constexpr int kMaxDegree = 5;
constexpr int kMaxDim = 3;
// Doubles of one bispan's homogeneous net.
constexpr int kNetSize = (kMaxDegree + 1) * (kMaxDegree + 1) * (kMaxDim + 1);

struct Shape {
    int m, n;  // degrees in u and v, 1 .. kMaxDegree
    int dim;   // 1 .. kMaxDim
    bool rat;  // points carry a positive weight
};

// One bispan as a Bezier patch over the local square (s, t) in [0, 1]^2.
// Point (i, j) (i along u) starts at index (j * (m + 1) + i) * dh, dh = dim
// (+ 1 when rational, the coordinates then multiplied by the weight).
struct Bispan {
    const double *H;   // Bernstein points
    const double *Pow; // the same patch in power form: (i, j) multiplies s^i t^j
    int sides;         // bit k set: the bispan lies on domain side k
                       // (0 v minimum, 1 u maximum, 2 v maximum, 3 u minimum)
    const double *W2;  // rational: the net of w^2 (weight_square), or null
                       // to have the search form it
    const double *Free; // the point-free nets of point_free_nets (rational:
                        // with W2 given), or null to have the search form
                        // the nets of each point from H
};

struct Found {
    int k;         // the bispan, -1 while none
    double s, t;   // local parameters of the point
    double d2;     // its squared distance
    bool foot;     // a converged foot on the surface, a side or a corner
                   // (not a sample kept at the work limit)
    int work;      // rectangles and intervals the search examined
};

// Gives bispan k of a search; false skips it (no point of it is kept).
typedef bool (*FetchFn)(void *ctx, int k, Bispan *out);

// Searches the bispans in the given order (ascending lower bounds of their
// squared distances in bound[]), stopping at the first bound no nearer than
// the best point found.  best->k stays -1 when no bispan gave a point.
void search(const Shape &sh, int count, const int *order, const double *bound, FetchFn fetch,
            void *ctx, const double *P, Found *best);

// Doubles of the net of w^2 of one bispan.
constexpr int kSquareNetSize = (2 * kMaxDegree + 1) * (2 * kMaxDegree + 1);

// The net of w^2 (degrees (2m, 2n)) of a rational bispan's Bernstein
// points H, which does not depend on the point asked: hosts of many queries
// keep it with the bispan.
void weight_square(const Shape &sh, const double *H, double *W2);

// The nets that depend on the point P are affine in P.  About a centre c
// of the bispan (p = P - c, X'_e = X_e - c_e w),
//   N  = A - 2 sum_e p_e B_e + |p|^2 w^2,  A = sum_e X'_e^2,  B_e = X'_e w,
// and, Gu and Gv being linear in N and vanishing for N = w^2,
//   Gu = Gu[A] - 2 sum_e p_e Gu[B_e]  (Gv alike).
// point_free_nets keeps c, the bounds of the rounding and these nets (the
// gradient nets only when rational: for w = 1 they are the derivative nets
// of N), point_free_size doubles; a query then forms its nets with a few
// multiply-adds per coefficient.  The centre keeps the cancellation at the
// scale of the bispan rather than of the whole surface.
int point_free_size(const Shape &sh);
void point_free_nets(const Shape &sh, const double *H, double *out);

// The power form of a Bernstein net of the shape (in place allowed: src may
// equal dst).
void bernstein_to_power(const Shape &sh, const double *src, double *dst);

// Homogeneous point and first partials of a power-form patch at (s, t)
// (dim + 1 doubles each when rational).
void hom_first(const Shape &sh, const double *Pow, double s, double t, double *X, double *Xs, double *Xt);

} // namespace nearest
} // namespace ks

// The kernels of the search that have a register road, on one road, for
// tests that hold the roads to one another bit for bit: road 0 is the
// portable form, 1 the 128-bit one.  Each answers -2 where that road is not
// built (or the kernel has no such form for the input), -3 for an input the
// kernel does not take.
// The halves L and R at 1/2 of the net c of degrees (a, b) (point (i, j) at
// j * (a + 1) + i), along u or, when along_v, along v; road 1 takes degrees
// 4 to 6 along the split.
int ks__nearest_split(const double *c, int a, int b, int along_v, double *L, double *R, int road);
// The least and greatest of c[0 .. n), n >= 5, in four running pairs.
int ks__nearest_range4(const double *c, int n, double *lo, double *hi, int road);
// The steps c[q + off] - c[q], q = 1 .. n - 1 (n >= 3), taken two at a time
// and joined into [*lo, *hi]; answers the first step not taken (-4 for an
// input the kernel does not take).
int ks__nearest_step_pairs(const double *c, int n, int off, double *lo, double *hi, int road);
// 1 when N[q] >= d2 W2[q] for every q < nn, else 0.
int ks__nearest_far(const double *N, const double *W2, int nn, double d2, int road);

#endif
