// IGES B-rep entities: manifold solid (186), vertex list (502), edge list
// (504), loop (508), face (510) and shell (514).
#include "simple_api/iges/iges_entity_converters.h"

#include <algorithm>

#include "boolean/records/orientation_edits.h"
#include "topology/edits/shell_from_face.h"
#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/list/object_list.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "simple_api/conversions.h"
#include "simple_api/curve_trims.h"
#include "simple_api/iges/iges_boundaries.h"
#include "simple_api/iges/iges_check.h"
#include "simple_api/iges/iges_converter_support.h"
#include "simple_api/iges/iges_messages.h"
#include "simple_api/iges/iges_parameters.h"
#include "simple_api/iges/iges_state_internal.h"
#include "simple_api/settings.h"
#include "topology/records/shell_joining.h"
#include "object/topology/topology_records.h"

namespace ks {

namespace {

void free_ob(void *ob)
{
    ks_ob *gone = ob;
    ks_delete(&gone);
}

// The piece of crv between its points nearest to P and Q, or null.
ks_curve *piece_between(ks_curve *crv, const double *P, const double *Q)
{
    ks_curve *piece = nullptr;
    if (Ks_trim_crv_2pt(crv, P, Q, 0.0, 0.0, &piece) != 0 && piece)
        free_ob(piece), piece = nullptr;
    return piece;
}

// Says why loop i (counting from 1) of the face being converted, entity
// ptr, gives the face no boundary.
void report_dropped_loop(int i, int ptr, int flag)
{
    const int face = iges_current_entity();
    const ks_iges_de *de = iges_entry(ptr);
    if (!de) {
        ks_iges_log("WARNING: (IGES type 510) Loop %d of the face ID %d, entity %d, names no entity ... left out.\n", i,
                    face, ptr);
    } else if (de->ob && ks_id_object(de->ob) == KS_BOUNDARY_ID) {
        ks_iges_log("ERROR: (IGES type 510) Loop %d of the face ID %d, entity %d, cannot be copied ... left out.\n", i,
                    face, ptr);
    } else if (de->typ == 508) {
        // A loop entity holds its curves as a list, not a boundary.
        ks_iges_log("WARNING: (IGES type 510) Loop %d of the face ID %d, entity %d, is a loop entity (TYPE 508), "
                    "which does not bound a face ... left out.\n",
                    i, face, ptr);
    } else if (de->ob) {
        ks_iges_log("WARNING: (IGES type 510) Loop %d of the face ID %d, entity %d, is no boundary (TYPE %d %s) ... "
                    "left out.\n",
                    i, face, ptr, de->typ, ks_iges_type_name(de->typ));
    } else if (iges_lost(ptr)) {
        // Its last conversion failed; a later pass may convert it again,
        // but this face is built now.
        ks_iges_log("ERROR: (IGES type 510) Loop %d of the face ID %d, entity %d, failed ... left out.\n", i, face,
                    ptr);
    } else if (iges_member(ptr, flag) == IgesMember::waiting) {
        ks_iges_log("WARNING: (IGES type 510) Loop %d of the face ID %d, entity %d, is not converted yet ... left "
                    "out.\n",
                    i, face, ptr);
    } else {
        ks_iges_log("WARNING: (IGES type 510) Loop %d of the face ID %d, entity %d, holds no boundary ... left out.\n",
                    i, face, ptr);
    }
}

} // namespace

int iges_vertex_list(std::FILE *fp, ks_iges_de *de)
{
    const int n = ks_iges_int(fp);
    if (n <= 0 || !iges_fields_fit(3LL * n))
        return -2;
    auto *v = static_cast<double *>(ks_al_mem(3 * static_cast<size_t>(n) * sizeof(double)));
    if (!v)
        return -2;
    if (!iges_text_reals(fp, v, 3LL * n)) {
        void *mem = v;
        ks_dal_mem(&mem, 3 * static_cast<size_t>(n) * sizeof(double));
        return -2;
    }
    de->vert = v;
    de->nvert = n;
    return 0;
}

int iges_edge_list(std::FILE *fp, ks_iges_de *de)
{
    const int n = ks_iges_int(fp);
    if (n <= 0 || !iges_fields_fit(5LL * n))
        return -2;
    auto **edges = static_cast<ks_ob **>(ks_al_mem(static_cast<size_t>(n) * sizeof(ks_ob *)));
    if (!edges)
        return -2;
    std::fill(edges, edges + n, nullptr);
    // The entry owns the array from here on: a failure frees it with it.
    de->edges = edges;
    de->nedge = n;
    for (int i = 0; i < n; ++i) {
        const int curv = ks_iges_int(fp);
        const int svp = ks_iges_int(fp);
        const int sv = ks_iges_int(fp);
        const int tvp = ks_iges_int(fp);
        const int tv = ks_iges_int(fp);
        ks_curve *crv = iges_curve_of(iges_object(curv));
        if (!crv)
            continue;
        ks_iges_de *s = iges_entry(svp);
        ks_iges_de *t = tvp == svp ? s : iges_entry(tvp);
        ks_curve *piece = nullptr;
        // A vertex index outside its list skips the edge.
        if (s && t && s->vert && t->vert && sv >= 1 && sv <= s->nvert && tv >= 1 && tv <= t->nvert)
            piece = piece_between(crv, s->vert + 3 * (sv - 1), t->vert + 3 * (tv - 1));
        free_ob(crv);
        edges[i] = piece;
    }
    return 0;
}

int iges_loop(std::FILE *fp, ks_ob **out)
{
    const int n = ks_iges_int(fp);
    if (n <= 0 || !iges_fields_fit(5LL * n))
        return -2;
    ks_curve *loop3 = nullptr, *loop2 = nullptr;
    auto chain = [](ks_curve **loop, ks_curve *c) {
        if (!*loop) {
            *loop = c;
            return;
        }
        ks_curve *joined = ks_crv_chain_up(loop, &c);
        if (joined)
            *loop = joined;
        else
            free_ob(c);
    };
    for (int i = 0; i < n; ++i) {
        const int type = ks_iges_int(fp);
        const int edge = ks_iges_int(fp);
        const int ndx = ks_iges_int(fp);
        const int of = ks_iges_int(fp);
        const int k = ks_iges_int(fp);
        if (k < 0 || !iges_fields_fit(2LL * k)) {
            free_ob(loop3);
            free_ob(loop2);
            return -2;
        }
        ks_iges_de *list = iges_entry(edge);
        if (type == 0 && list && list->edges && ndx >= 1 && ndx <= list->nedge && list->edges[ndx - 1]) {
            ks_curve *c = iges_curve_of(list->edges[ndx - 1]);
            if (c) {
                if (of)
                    ks_crv_dir_rev(c);
                chain(&loop3, c);
                // An edge serves the first loop that takes it.
                ks_delete(&list->edges[ndx - 1]);
            }
        }
        for (int j = 0; j < k; ++j) {
            const int isop = ks_iges_int(fp);
            ks_ob *ob = iges_object_of(ks_iges_int(fp), KS_CURVE_ID);
            if (isop && ob) {
                auto *c = static_cast<ks_curve *>(ks_copy(ob));
                if (c)
                    chain(&loop2, c);
            }
        }
    }
    auto *result = static_cast<ks_list *>(ks_create(KS_LIST_ID));
    if (!result) {
        free_ob(loop3);
        free_ob(loop2);
        return -2;
    }
    // Each curve belongs to the list once it is linked in; a link refused
    // for want of memory leaves it with us.
    ks_add_link(result, loop2, 1);
    if (result->length == 1) {
        loop2 = nullptr;
        ks_add_link(result, loop3, 1);
        if (result->length == 2)
            loop3 = nullptr;
    }
    if (result->length != 2) {
        free_ob(loop3);
        free_ob(loop2);
        free_ob(result);
        return -2;
    }
    *out = result;
    return 0;
}

int iges_face(std::FILE *fp, int flag, ks_ob **out)
{
    const int srf_ptr = ks_iges_int(fp);
    // A surface written after the face is waited for, not reported missing.
    if (iges_member(srf_ptr, flag) == IgesMember::waiting)
        return 0;
    ks_ob *srf_ob = iges_object_of(srf_ptr, KS_SURFACE_ID);
    const int n = ks_iges_int(fp);
    const int of = ks_iges_int(fp);
    if (n < 0 || (n > 0 && !iges_fields_fit(n)))
        return -2;
    ks_boundary *outer = nullptr, *inners = nullptr;
    for (int i = 0; i < n; ++i) {
        const int ptr = ks_iges_int(fp);
        ks_boundary *b = iges_boundary_copy(ptr);
        if (!b) {
            // Without its surface the face is not built: its failure is
            // the message then.
            if (srf_ob)
                report_dropped_loop(i + 1, ptr, flag);
            continue;
        }
        if (i == 0 && of == 0 && !outer)
            outer = b;
        else
            iges_ring_append(&inners, b);
    }
    ks_surface *srf = srf_ob ? static_cast<ks_surface *>(ks_copy(srf_ob)) : nullptr;
    if (!srf) {
        iges_free_boundaries(outer);
        iges_free_boundaries(inners);
        return -3;
    }
    ks_face *face = iges_assemble_face(srf, outer, inners);
    if (!face)
        return -3;
    *out = face;
    return ks_iges_check(out, 510);
}

int iges_shell(std::FILE *fp, int flag, ks_ob **out)
{
    const int n = ks_iges_int(fp);
    if (n <= 0 || !iges_fields_fit(2LL * n))
        return n <= 0 ? 0 : -2;
    // The pairs are read first: a face a later pass may still convert is
    // waited for before anything is built or reported (a shell built now
    // would keep the faces made so far and never take the rest, and each
    // pass would report the same members again).
    IgesDoubles pairs;
    if (!pairs.allocate(2LL * n))
        return -2;
    for (int i = 0; i < 2 * n; ++i)
        pairs[i] = ks_iges_int(fp);
    for (int i = 0; i < n; ++i)
        if (iges_member(static_cast<int>(pairs[2 * i]), flag) == IgesMember::waiting)
            return 0;
    double tol = 0.001;
    Ks_get_object_tolerance(&tol);
    ks_shell *shell = nullptr;
    for (int i = 0; i < n; ++i) {
        const int ptr = static_cast<int>(pairs[2 * i]);
        const int orient = static_cast<int>(pairs[2 * i + 1]);
        switch (iges_member(ptr, flag)) {
        case IgesMember::waiting: // none is left after the test above
        case IgesMember::lost:
            ks_iges_log("ERROR: (IGES type 514) Face %d of the shell ID %d, entity %d, failed ... left out.\n", i + 1,
                        iges_current_entity(), ptr);
            continue;
        case IgesMember::absent:
        case IgesMember::none:
            ks_iges_log("WARNING: (IGES type 514) Face %d of the shell ID %d, entity %d, names no face ... left out.\n",
                        i + 1, iges_current_entity(), ptr);
            continue;
        case IgesMember::object:
            break;
        }
        ks_ob *ob = iges_object(ptr);
        ks_face *face = nullptr;
        const int converted = Ks_convert_to_face(ob, &face);
        if (converted != 0 || !face) {
            free_ob(face);
            ks_iges_log("ERROR: (IGES type 514) Face %d of the shell ID %d, entity %d, cannot be made a sound "
                        "face (%d) ... left out.\n",
                        i + 1, iges_current_entity(), ptr, converted);
            continue;
        }
        face->flipnorm = orient == 0 ? 1 : 0;
        if (!shell) {
            shell = ks_sh_face(face);
            if (!shell) {
                free_ob(face);
                return -2;
            }
            continue;
        }
        if (ks_sh_join_face_e(shell, face, tol, tol, 10, 5, nullptr) == 0) {
            free_ob(face);
            ks_iges_log("WARNING: (IGES type 514) Face %d of the shell ID %d, entity %d, shares no edge with it "
                        "... left out.\n",
                        i + 1, iges_current_entity(), ptr);
        }
    }
    if (!shell)
        return 0;
    *out = shell;
    return ks_iges_check(out, 514);
}

int iges_manifold_solid(std::FILE *fp, ks_ob **out)
{
    ks_ob *ob = iges_object(ks_iges_int(fp));
    const int sof = ks_iges_int(fp);
    if (!ob)
        return 0;
    ks_shell *sh = nullptr;
    if (Ks_convert_to_sh(ob, &sh) != 0 || !sh) {
        free_ob(sh);
        return 0;
    }
    if (sof == 0)
        ks_sh_flipnrm(sh);
    *out = sh;
    return ks_iges_check(out, 186);
}

} // namespace ks
