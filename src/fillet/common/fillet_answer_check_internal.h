// What the fillet calls share to check their answers before they give
// them: the measures are taken from the filleted surfaces themselves (their
// own closest points), never from the state of the solver that made the
// sections, so a section the solver got wrong cannot vouch for itself.
#ifndef KS_FILLET_FILLET_ANSWER_CHECK_INTERNAL_H
#define KS_FILLET_FILLET_ANSWER_CHECK_INTERNAL_H

struct ks_surface;
struct ks_spline;
struct ks_cnode;

namespace ks {

// Whether the fillet calls check their answers: always, except in the
// benches that measure what the check costs.
bool fillet_answer_check_on();
void set_fillet_answer_check_for_bench(bool on);

// The foot of P on the surface: its parameters into uv and the surface
// point into F; the distance |P - F| is returned, negative when no foot
// could be found (a surface that cannot be evaluated, P not finite, memory
// refused).  uv_hint (may be null) starts a local foot search from the
// parameters the answer gives for P; its foot is taken only where P - F
// stands along the surface's normal (or P lies on the surface), so it is
// the surface's own foot near the hint, as an offset surface measures;
// otherwise the global search over the whole surface answers.
double fillet_foot_distance(ks_surface *srf, const double P[3], const double *uv_hint, double uv[2], double F[3]);

// Whether S, with partials Su and Sv, is a foot of P: P - S stands along
// the surface's normal (its sines with both partials at most 1e-6, far
// below what the checks measure), or P lies on S within KS_tol_dist.
bool fillet_is_foot(const double P[3], const double S[3], const double Su[3], const double Sv[3]);

// The foot of P on the surface near (*u, *v) by a few Gauss-Newton steps
// on the surface's partials, kept inside its domain: the steps a point on
// or near the surface needs from a good guess, far cheaper than the
// general foot search.  The distance |P - F| with F, the unit normal N and
// (*u, *v) at the foot when P - F stands along the normal (or P lies on
// the surface); negative, with nothing written, when the steps do not get
// there (a guess too far, a foot on the domain's rim, a singular point):
// the caller then asks the general search.
double fillet_quick_foot(ks_surface *srf, const double P[3], double *u, double *v, double F[3], double N[3]);

// The circle through the contacts A and B whose centre lies on the
// surfaces' normal lines there (directions NA and NB, any length): the
// centre midway between the lines' closest points, the radius the mean of
// its distances from A and B, *gap (may be null) the distance between the
// closest points (0 when the lines meet, as they do for a true section).
// False when the normals are parallel or a value is not finite.
bool fillet_contact_circle(const double A[3], const double NA[3], const double B[3], const double NB[3],
                           double centre[3], double *radius, double *gap);

// The points of a spline at rising parameters, span by span: the span's
// knots and homogeneous control points are read once and de Boor's scheme
// evaluates each point, where the general evaluator would search the span
// again at every call.  A parameter below the span in hand starts the walk
// again from the first span; procedural splines, degrees above kMaxDegree
// and chains that do not hold their knots and control points are handed to
// the general evaluator.
class SplineWalker {
public:
    static constexpr int kMaxDegree = 12;
    explicit SplineWalker(ks_spline *bs);
    // The point at t (dim coordinates, the weight divided out) into P;
    // false when it cannot be evaluated or is not finite.
    bool at(double t, double *P);

private:
    bool load(const ks_cnode *nd);
    template <int M> void de_boor(double t, double H[4]) const;
    ks_spline *bs_;
    bool direct_;
    const ks_cnode *span_ = nullptr;
    double t0_ = 0.0, t1_ = 0.0;
    double kn_[2 * kMaxDegree], pts_[kMaxDegree + 1][4];
    double inv_[kMaxDegree + 1][kMaxDegree + 1]; // the knot differences' reciprocals de Boor's levels take
};

} // namespace ks

#endif
