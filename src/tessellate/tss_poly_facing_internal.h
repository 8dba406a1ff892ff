// Which way a polygon of a tessellation mesh faces: its vector area by the
// order of its vertices (Newell's sum), whether that area is too small to
// give a normal, and whether the polygon turns the way its face does.
#ifndef KS_TESSELLATE_TSS_POLY_FACING_INTERNAL_H
#define KS_TESSELLATE_TSS_POLY_FACING_INTERNAL_H

#include "tessellate/tss_mesh.h"

namespace tss_facing {

// Twice the vector area of the ring of vertex positions v[0 .. n) (Newell's
// sum, taken about v[0] so that the coordinates' size does not swamp a
// small polygon far from the origin) in N, the ring's perimeter, and the
// largest coordinate (in size) of its vertices.
void newell(const double *const *v, int n, double N[3], double *perimeter, double *scale);

// The same for the polygon's ring of num_edge edges, from each edge's start
// vertex (the ring must be sound: edges chained, vertices present).
void newell(const ks_tss_poly *p, double N[3], double *perimeter, double *scale);

// Whether a ring with Newell vector N, perimeter L and largest coordinate
// M has an area too small to give it a normal:
//   |N| / 2 <= max(kZeroArea L^2, kRounding eps M L)   (eps: DBL_EPSILON).
// The first bound is the ring's width against its length, free of scale:
// a triangle of base b and height h meets it when h / b is below about
// 8 kZeroArea.  The polygons a mesher makes on purpose are far wider: a
// split line keeps off every vertex by at least 1e-6 of its cell, and the
// meshes of the test spheres and unions hold none below 2e-5 of its
// perimeter squared; a ring as thin as 1e-12 has no normal to speak of
// (the rounding of its coordinates alone tilts it).  The second bound is
// that rounding: points of one line, each stored within eps M of where it
// lies, give an area of up to a few eps M L, which the first bound misses
// on a polygon smaller than about 1e-4 of its distance from the origin.
constexpr double kZeroArea = 1e-12;
constexpr double kRounding = 16.0;
bool negligible(const double N[3], double perimeter, double scale);

// Where a polygon lies: the surface of its face (a trimming edge's face, a
// face, or a bare surface, as its first edge's start record names it),
// the sign that turns the surface's normal Su x Sv into the face's (-1 for
// a face whose normals are flipped), and the periods of the surface's
// closed directions (0 for an open one): the records of one vertex on a
// periodic seam may name either side of it.
struct Side {
    ks_ob *srf = nullptr;
    double sign = 1.0;
    double period[2] = {0.0, 0.0};
    double lo[2] = {0.0, 0.0}; // the domain's low ends
};
// False when the record names none of these.
bool side_of(const ks_tss_poly *p, Side *side);

// Whether the polygon, of Newell vector N, faces the side of its face: 1
// it does (N and the face's normal at the centre of the polygon's
// parameters make an acute angle), 0 it is turned against it; 2 when that
// cannot be judged: its records name no surface, or the surface has no
// normal at the centre (a singular point: a sphere's pole, a cone's apex;
// a polygon's centre lies there only when all its vertices do), or the
// surface cannot be evaluated there.
int facing(const ks_tss_poly *p, const Side &side, const double N[3]);
// The same judgement with the centre's parameters (u, v) given.
int facing_at(const Side &side, double u, double v, const double N[3]);
// The cosine of the angle between N and the face's normal at (u, v); 2
// when facing_at cannot judge.
double cosine_at(const Side &side, double u, double v, const double N[3]);
// The centre of the polygon's own parameters: the mean of its edges' start
// records (each the (u, v) of that vertex on the polygon's face), each
// taken across a periodic seam to the period of the first record's, and
// the mean then to the domain's period.
void centre_uv(const ks_tss_poly *p, const Side &side, double *u, double *v);

// Whether the polygon (a sound ring) has no normal (negligible) or is
// turned against its face where that can be judged (facing 0).
bool improper(const ks_tss_poly *p);

// (u, v) moved by whole periods into the domain's along closed directions.
void into_domain(const Side &side, double *u, double *v);

// x moved by whole periods (none for period 0) to within half a period of
// ref.
double near_period(double x, double ref, double period);

} // namespace tss_facing

#endif
