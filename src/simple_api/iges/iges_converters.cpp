/*
 * Routes one entity's parameter text to the converter for its type number and passes back that
 * converter's code and object. The type field is consumed here, so a converter's first read is the
 * field after it. A second switch says which types can yield an object; iges_member uses it to
 * choose between waiting for a reference and giving it up, so a new type that makes objects must
 * go into both switches.
 */
#include "simple_api/iges/iges_converters_internal.h"

#include "simple_api/iges/iges_entity_converters.h"
#include "simple_api/iges/iges_parameters.h"

namespace ks {

int iges_convert(std::FILE *fp, int type, ks_iges_de *de, int flag, ks_ob **out)
{
    if (!out)
        return -1;
    *out = nullptr;
    // Each converter starts at the entity's first field, its type: the
    // dispatch's consistency test.
    if (ks_iges_int(fp) != type)
        return type == 308 || type == 402 || type == 408 ? -2 : -1;
    switch (type) {
    case 100: return iges_circular_arc(fp, out);
    case 102: return iges_composite_curve(fp, flag, out);
    case 104: return iges_conic_arc(fp, out);
    // A null entry counts as form 0 here, which the converter refuses with -2.
    case 106: return iges_copious_data(fp, de, out);
    case 108: return iges_plane(fp, out);
    case 110: return iges_line(fp, out);
    case 112: return iges_parametric_spline_curve(fp, out);
    case 114: return iges_parametric_spline_surface(fp, out);
    case 116: return iges_point(fp, out);
    case 118: return iges_ruled_surface(fp, out);
    case 120: return iges_surface_of_revolution(fp, flag, out);
    case 122: return iges_tabulated_cylinder(fp, out);
    case 124: return iges_transformation_matrix(fp, de, out);
    case 126: return iges_rational_bspline_curve(fp, out);
    case 128: return iges_rational_bspline_surface(fp, out);
    case 140: return iges_offset_surface(fp, out);
    case 141: return iges_boundary(fp, out);
    case 142: return iges_curve_on_surface(fp, flag, out);
    case 143: return iges_bounded_surface(fp, flag, out);
    case 144: return iges_trimmed_surface(fp, flag, out);
    case 186: return iges_manifold_solid(fp, out);
    case 308: return iges_subfigure_definition(fp, flag, out);
    case 402: return iges_group(fp, flag, out);
    case 408: return iges_singular_subfigure(fp, out);
    case 502: return de ? iges_vertex_list(fp, de) : -1;
    case 504: return de ? iges_edge_list(fp, de) : -1;
    case 508: return iges_loop(fp, out);
    case 510: return iges_face(fp, flag, out);
    case 514: return iges_shell(fp, flag, out);
    // Not an error: 0 with *out still null, just as when a converter waits for a member.
    default: return 0;
    }
}

bool iges_makes_object(int type)
{
    switch (type) {
    case 100: case 102: case 104: case 106: case 108: case 110: case 112: case 114: case 116: case 118:
    case 120: case 122: case 124: case 126: case 128: case 140: case 141: case 142: case 143: case 144:
    case 186: case 308: case 402: case 408: case 508: case 510: case 514:
        return true;
    // 502 and 504 land here too: they leave *out null, so listing them could make iges_member
    // answer waiting on every flag 0 pass.
    default:
        return false;
    }
}

} // namespace ks
