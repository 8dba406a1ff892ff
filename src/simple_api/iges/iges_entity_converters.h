// The converters of the IGES entity types, one per type.  Each reads the
// entity's parameters (after its type) from fp, nulls nothing itself (the
// caller passes *out null), stores the object it makes in *out and answers
// the check's code (0, 99, -98, -99), 0 when it made nothing to keep, or a
// negative code of its own.  flag: 0 while references may still appear
// (a missing one makes the converter answer 0 without an object), 1 in
// the last pass.
#ifndef KS_SIMPLE_API_IGES_ENTITY_CONVERTERS_H
#define KS_SIMPLE_API_IGES_ENTITY_CONVERTERS_H

#include <cstdio>

#include "core/api.h"
#include "object/model/class_registry.h"
#include "simple_api/iges/iges_directory.h"

namespace ks {

int iges_circular_arc(std::FILE *fp, ks_ob **out);
int iges_composite_curve(std::FILE *fp, int flag, ks_ob **out);
int iges_conic_arc(std::FILE *fp, ks_ob **out);
int iges_copious_data(std::FILE *fp, const ks_iges_de *de, ks_ob **out);
int iges_plane(std::FILE *fp, ks_ob **out);
int iges_line(std::FILE *fp, ks_ob **out);
int iges_parametric_spline_curve(std::FILE *fp, ks_ob **out);
int iges_parametric_spline_surface(std::FILE *fp, ks_ob **out);
int iges_point(std::FILE *fp, ks_ob **out);
int iges_ruled_surface(std::FILE *fp, ks_ob **out);
int iges_surface_of_revolution(std::FILE *fp, int flag, ks_ob **out);
int iges_tabulated_cylinder(std::FILE *fp, ks_ob **out);
int iges_transformation_matrix(std::FILE *fp, const ks_iges_de *de, ks_ob **out);
int iges_rational_bspline_curve(std::FILE *fp, ks_ob **out);
int iges_rational_bspline_surface(std::FILE *fp, ks_ob **out);
int iges_offset_surface(std::FILE *fp, ks_ob **out);
int iges_boundary(std::FILE *fp, ks_ob **out);
int iges_curve_on_surface(std::FILE *fp, int flag, ks_ob **out);
int iges_bounded_surface(std::FILE *fp, int flag, ks_ob **out);
int iges_trimmed_surface(std::FILE *fp, int flag, ks_ob **out);
int iges_manifold_solid(std::FILE *fp, ks_ob **out);
int iges_subfigure_definition(std::FILE *fp, int flag, ks_ob **out);
int iges_group(std::FILE *fp, int flag, ks_ob **out);
int iges_singular_subfigure(std::FILE *fp, ks_ob **out);
int iges_vertex_list(std::FILE *fp, ks_iges_de *de);
int iges_edge_list(std::FILE *fp, ks_iges_de *de);
int iges_loop(std::FILE *fp, ks_ob **out);
int iges_face(std::FILE *fp, int flag, ks_ob **out);
int iges_shell(std::FILE *fp, int flag, ks_ob **out);

// Removes the knots of runs longer than the degree m where that keeps the
// shape (see the curve converter); knots, points (stride doubles each) and
// weights shrink in place.  False when some run cannot be repaired.
bool iges_repair_knots(double *knots, int *nk, double *P, double *W, int *np, int m, int stride);

} // namespace ks

#endif
