// The wall of a circular cylinder carried by a plain rational surface (no
// stored type): recognised from its control net, so that the closed forms
// of typed cylinders can answer its pairs with planes.  C++ only, not
// exported.
#ifndef KS_BOOLEAN_CYLINDER_WALL_RECOGNITION_H
#define KS_BOOLEAN_CYLINDER_WALL_RECOGNITION_H

#include "object/surface/surface_record.h"
#include "topology/crossings/face_edge_records.h"
#include "surface/recognition/surface_properties.h"

namespace ks {

// True when srf has no stored type and is, within tol, a rational quadratic
// circle swept straight along its axis: degree 1 with one span across, the
// second line of control points the first moved by one vector at right
// angles to the circle's plane with the same weights, and every span of the
// first line an arc of one circle.  Nothing is changed on the surface.
bool plain_cylinder_wall(ks_surface *srf, double tol);

// Whether the plane (record pl) meets the bounded cylinder (record cy) well
// clear of every near-degenerate placement, by margin at least: an axis
// parallel to the plane (as the closed form takes it) at a distance from
// the axis not within margin of the radius (two lines or nothing, never a
// tangent band); a plane across the axis clear of both end circles (a
// whole circle or ellipse inside the wall, or nothing; never a plane
// through or along a rim).
bool clear_plane_section(const ks_pro_cyl *cy, const ks_pro_pln *pl, double margin);

// Whether the pair's crossing records lie apart by more than margin, but
// for the two a seam gives (one on each of the seam's twinned edges): two
// crossings at one point are a boundary that touches the other face, or a
// corner on it.  False for more than 64 records (not worth the search).
bool crossings_apart(const ks_fAfBxd *pair, double margin);

// Whether every trimming edge of the face is a straight polyline whose
// segments neither touch the cylinder (record cy) nor end on it, by margin:
// a boundary along or against the wall, or with a corner on it, is a
// contact the closed forms do not meet as the general route does.  False
// for any other edge.
bool boundary_clear_of_wall(const ks_face *face, const ks_pro_cyl *cy, double margin);

// For the life of the scope the wall is typed a cylinder, so that its
// property record is built and the closed forms take its pair with the
// plane; the type and the record go again at the end.  typed() is false
// (and the wall untouched) when the wall is not a plain cylinder wall
// within tol, the plane is not a typed plane, a record cannot be had, the
// plane does not meet the wall clear of the near-degenerate placements by
// margin, the pair's crossings are not apart by margin, or the plane face's
// boundary is not clear of the wall by margin: those stay with the general
// route.  The pair may be null (no crossings to judge).
class scoped_cylinder_type {
public:
    scoped_cylinder_type(const ks_fAfBxd *pair, ks_surface *wall, const ks_face *plane_face, double tol, double margin);
    ~scoped_cylinder_type();
    scoped_cylinder_type(const scoped_cylinder_type &) = delete;
    scoped_cylinder_type &operator=(const scoped_cylinder_type &) = delete;
    bool typed() const { return srf_ != nullptr; }
    // Ends the typing before the scope does.
    void release();

private:
    ks_surface *srf_ = nullptr;
};

} // namespace ks

#endif
