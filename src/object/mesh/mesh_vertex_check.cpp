// Class KS_MESHVERTEX: the check, the check with messages, the comparison,
// the print and the object-file body.
#include <cmath>
#include <cstdint>

#include "object/file/print_internal.h"
#include "core/tolerance_predicates.h"
#include "object/file/file_io.h"
#include "object/mesh/mesh_vertex_class.h"
#include "object/mesh/mesh_vertex_internal.h"
#include "object/model/check_rules_internal.h"
#include "object/model/generic.h"
#include "object/parametric/curve_domain_internal.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_predicates.h"
#include "object/surface/surface_record.h"

namespace ks {
namespace mesh {

namespace {

// Validates, compares, prints, reads and writes a single mesh vertex. Both checks run the same
// sequence of rules, from the edge array through the ring links to the object the vertex lies on.
// Code here must look at the type bits before touching object or param, because a free vertex is
// allocated without them. The stored body is the label, three coordinates and the packed word, so
// only free vertices can be written or read. Edge pointers are not stored; reading leaves an array
// of the right size to be filled.
KS_MESHVERTEX *as_mv(ks_ob *ob) { return static_cast<KS_MESHVERTEX *>(ob); }

// Entries of an edge array may be null, as after a read, so null is tested before the class.
bool is_edge(const ks_ob *ob) { return ob && ks_child(ks_id_object(ob), KS_MESHEDGE_ID) != 0; }

// Each broken rule passes its number to fail; a true result ends the run at once, a false one lets
// the later rules be tested too. Later steps must therefore cope with a vertex that has already
// failed an earlier one.
int run_check(ks_ob *ob, rule_report &s)
{
    KS_MESHVERTEX *v = as_mv(ob);
    // The size compared is that of the short form, without object and param.
    if (ks_check_class_rec(KS_MESHVERTEX_ID, KS_GOB_ID, "KS_MESHVERTEX",
                           static_cast<int>(KS_MESHVERTEX_SHORT_SIZE)) != 0 &&
        s.fail(1))
        return s.result();
    const unsigned n = ks_mv_edgecnt(v);
    if (n > 0 && !v->edge && s.fail(3))
        return s.result();
    if (n == 0 && v->edge && s.fail(4))
        return s.result();
    // Both conditions are tested again because the run may have gone on after rule 3 or 4 failed.
    if (n > 0 && v->edge) {
        bool failed5 = false, failed6 = false;
        // Rules 5 and 6 are reported at most once per vertex, however many entries break them.
        for (unsigned i = n; i-- > 0;) {
            KS_MESHEDGE *e = v->edge[i];
            if (!is_edge(e)) {
                if (!failed5) {
                    failed5 = true;
                    if (s.fail(5))
                        return s.result();
                }
                continue;
            }
            if (e->vertex[0] != v && e->vertex[1] != v && !failed6) {
                failed6 = true;
                if (s.fail(6))
                    return s.result();
            }
        }
        bool failed7 = false, failed8 = false;
        for (unsigned i = 0; i < n; ++i) {
            KS_MESHEDGE *e = v->edge[i];
            if (!is_edge(e))
                continue;
            // Counts how often this edge occurs in the array. An ordinary edge belongs there once,
            // a loop twice, once for each end. With entries {a, b, a}, a is counted twice, which
            // breaks rule 7 unless a is a loop.
            unsigned times = 0;
            for (unsigned k = 0; k < n; ++k)
                if (v->edge[k] == e)
                    ++times;
            const bool loop = e->vertex[0] == e->vertex[1];
            if (!loop && times > 1 && !failed7) {
                failed7 = true;
                if (s.fail(7))
                    return s.result();
            }
            if (loop && times != 2 && !failed8) {
                failed8 = true;
                if (s.fail(8))
                    return s.result();
            }
        }
    }
    if (!v->prev && s.fail(9))
        return s.result();
    if (!v->next && s.fail(10))
        return s.result();
    if (v->prev && v->prev->next != v && s.fail(11))
        return s.result();
    if (v->next && v->next->prev != v && s.fail(12))
        return s.result();

    const unsigned type = ks_mv_type(v);
    // A free vertex has no object field in its allocation, so the run must end before the next
    // read.
    if (type == 0)
        return s.result();
    ks_ob *o = v->object;
    const ks_class_id oid = ks_id_object(o);
    if (type == 3) {
        if (s.fail(15))
            return s.result();
    } else if (type == 1) {
        double dom[2];
        if (!ks_child(oid, KS_POB1_ID)) {
            // Only the existence of a domain is tested; the vertex's parameter is not compared
            // with it.
            if (s.fail(13))
                return s.result();
        } else if (ks::curve_domain(o, dom) != 0 && s.fail(16)) {
            return s.result();
        }
    } else {
        // A surface has two parameter intervals, hence four numbers instead of two.
        double dom[4];
        if (!ks_child(oid, KS_POB2_ID)) {
            if (s.fail(14))
                return s.result();
        } else if (ks_domain(o, dom) != 0 && s.fail(17)) {
            return s.result();
        }
    }
    const bool on_surface = oid != 0 && ks_child(oid, KS_SURFACE_ID);
    const bool on_tedge = oid != 0 && ks_child(oid, KS_TEDGE_ID);
    const unsigned k = ks_mv_singular(v);
    // The field has three bits and could hold 5 to 7; only 1 to 4 name a side.
    if (k > 4) {
        if (s.fail(23))
            return s.result();
    } else if (k != 0) {
        bool fine = false;
        // Sides are numbered from 0 in the query and from 1 in the field, where 0 means not
        // singular.
        if (on_surface)
            fine = ks_q_srf_sing(static_cast<const ks_surface *>(o), static_cast<int>(k) - 1) != 0;
        else if (on_tedge)
            fine = !ks_index(o, 0) && !ks_index(o, 2);
        // Codes 19 to 22 stand for singular values 1 to 4. An object that is neither a surface nor
        // a trimming edge fails here for any of them.
        if (!fine && s.fail(18 + static_cast<int>(k)))
            return s.result();
    }
    if (ks_mv_on_seam(v) != 0 && !on_surface && !on_tedge && s.fail(18))
        return s.result();
    return s.result();
}

bool finite3(const double *P) { return std::isfinite(P[0]) && std::isfinite(P[1]) && std::isfinite(P[2]); }

} // namespace

int vertex_check(ks_ob *ob)
{
    rule_report s(ob, false, 0);
    return run_check(ob, s);
}

int vertex_check_debug(ks_ob *ob, int indent)
{
    rule_report s(ob, true, indent);
    run_check(ob, s);
    return s.result();
}

int vertex_compare(ks_ob *oa, ks_ob *ob_b)
{
    // Returns the number of the first difference in a fixed order. The object, its parameters and
    // the edge pointers take no part, so vertices on different objects can compare equal.
    KS_MESHVERTEX *a = as_mv(oa), *b = as_mv(ob_b);
    if (!ks_q_V_equal(a->coord, b->coord, 3))
        return 1;
    if (ks_mv_edgecnt(a) != ks_mv_edgecnt(b))
        return 2;
    if (a->label != b->label)
        return 3;
    if (ks_mv_type(a) != ks_mv_type(b))
        return 4;
    if (ks_mv_flag(a) != ks_mv_flag(b))
        return 5;
    if (ks_mv_on_seam(a) != ks_mv_on_seam(b))
        return 6;
    if (ks_mv_singular(a) != ks_mv_singular(b))
        return 7;
    return 0;
}

int vertex_print(ks_ob *ob, int level)
{
    if (level == 0)
        return 0;
    KS_MESHVERTEX *v = as_mv(ob);
    print_text("vertex label: %6u  pointer: %p", static_cast<unsigned>(v->label), static_cast<void *>(v));
    print_text(ks_mv_flag(v) ? " FLAG=1\n" : "\n");
    print_text("  coordinates:    [ %g %g %g ]\n", v->coord[0], v->coord[1], v->coord[2]);
    const unsigned type = ks_mv_type(v);
    if (type != 0) {
        const char *name = ks_name(ks_id_object(v->object));
        print_text("  object: %p ( %s )  parameter: ( %g", v->object, name ? name : "(null)", v->param[0]);
        // The second parameter is shown only where it has a meaning: v on a surface, or the
        // parameter of the trimming edge's own curve. For other curves just t is printed.
        if (type == 2)
            print_text(", %g", v->param[1]);
        else if (type == 1 && v->object && ks_child(ks_id_object(v->object), KS_TEDGE_ID))
            print_text(" ) ( pedge parameter: %g", v->param[1]);
        print_text(" )\n");
    }
    static const char *const singular_text[] = {
        nullptr,
        "  singular = 1: bottom singular point\n",
        "  singular = 2: right singular point\n",
        "  singular = 3: top singular point\n",
        "  singular = 4: left singular point\n",
    };
    const unsigned k = ks_mv_singular(v);
    // This test also keeps the index inside the five-entry table; entry 0 is null and is not
    // reached.
    if (k > 4)
        print_text("  singular = ILLEGAL VALUE\n");
    else if (k != 0)
        print_text("%s", singular_text[k]);
    switch (ks_mv_on_seam(v)) {
    case 0:
        break;
    case 1:
        print_text("  on_seam = 1: possible double point\n");
        break;
    case 2:
        print_text("  on_seam = 2: resolved double point\n");
        break;
    default:
        print_text("  on_seam = ILLEGAL VALUE\n");
        break;
    }
    const unsigned n = ks_mv_edgecnt(v);
    print_text("  %d edges in vertex's ->edge[] array\n", static_cast<int>(n));
    if (n == 0)
        return 0;
    print_text("    {");
    if (!v->edge) {
        print_text(" NULL ->edge[] array!");
    } else {
        for (unsigned i = 0; i < n; ++i) {
            KS_MESHEDGE *e = v->edge[i];
            if (!e) {
                print_text(" ?NULL!");
                continue;
            }
            // A minus marks an edge that starts at this vertex, a plus one that ends here, a
            // question mark one that does neither. A loop shows a minus both times.
            const char sign = e->vertex[0] == v ? '-' : e->vertex[1] == v ? '+' : '?';
            // Label 0 means unset, so the pointer identifies the edge instead.
            if (e->label != 0)
                print_text(" %ce%d", sign, e->label);
            else
                print_text(" %ce(%p)", sign, static_cast<void *>(e));
        }
    }
    print_text(" }\n");
    return 0;
}

int vertex_read(FILE *stream, ks_ob *ob)
{
    KS_MESHVERTEX *v = as_mv(ob);
    int label = 0;
    double P[3];
    int word = 0;
    // Everything is read into locals and tested first, so a refused body leaves the vertex as it
    // was.
    if (ks_fread_ints(&label, 1, stream) != 1 || ks_fread_doubles(P, 3, stream) != 3 || !finite3(P) ||
        ks_fread_ints(&word, 1, stream) != 1)
        return -1;
    // The body has no room for an object: a word that claims one is refused
    // rather than letting the short record pass for the long one.
    const uint32_t bits = static_cast<uint32_t>(word);
    if (ks_mesh_bits_get(bits, KS_MV_TYPE_SHIFT, KS_MV_TYPE_MASK) != 0)
        return -1;
    // For example, the word 0x00040003 has edge count 3, type 0 and singular 1, and asks for one
    // block of 8 entries.
    const unsigned n = ks_mesh_bits_get(bits, KS_MV_EDGECNT_SHIFT, KS_MV_EDGECNT_MASK);
    bool ok = true;
    KS_MESHEDGE **edges = null_array<KS_MESHEDGE>(n, KS_MESHVERTEX_EDGE_BLOCK, &ok);
    if (!ok)
        return -1;
    // The old capacity is worked out from the old count and mark, so this must come before the new
    // word is stored.
    free_array(&v->edge, stored_capacity(v->edge, ks_mv_edgecnt(v), vertex_oversized(v),
                                         KS_MESHVERTEX_EDGE_BLOCK));
    v->label = label;
    ks_set_meshvertex_coord(P, v);
    v->bits = bits;
    // This has to follow the assignment of the word, which could bring in a set mark from the
    // file.
    set_vertex_oversized(v, false); // the new array is exact
    v->edge = edges;
    return 0;
}

int vertex_write(ks_ob *ob, FILE *stream)
{
    KS_MESHVERTEX *v = as_mv(ob);
    // What the reader refuses is refused before the first byte: the body
    // cannot carry the object a vertex lies on.
    if (ks_mv_type(v) != 0 || !finite3(v->coord))
        return -1;
    const int label = v->label;
    // The mark of an oversized edge array belongs to this record alone.
    const int word = static_cast<int>(ks_mesh_bits_put(v->bits, kVertexOversizedShift, 1u, 0u));
    // The order of label, coordinates and word must match vertex_read. A failure here may leave
    // part of the body in the stream.
    if (ks_fwrite_ints(&label, 1, stream) != 1 || ks_fwrite_doubles(v->coord, 3, stream) != 3 ||
        ks_fwrite_ints(&word, 1, stream) != 1)
        return -1;
    return 0;
}

} // namespace mesh
} // namespace ks
