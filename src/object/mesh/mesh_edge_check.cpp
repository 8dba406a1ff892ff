// Class KS_MESHEDGE: the check, the check with messages, the comparison,
// the print and the object-file body.
#include <cmath>

#include "object/file/print_internal.h"
#include "core/tolerance_predicates.h"
#include "object/file/file_io.h"
#include "object/mesh/mesh_vertex_internal.h"
#include "object/model/check_rules_internal.h"
#include "object/model/generic.h"

namespace ks {
namespace mesh {

namespace {

// Checks a mesh edge against its numbered rules, compares two edges, prints one, and reads and
// writes its part of an object file. Both check entries run the same rule walk and differ in the
// rule_report they hand it, whose fail() decides whether the walk goes on. The numbers raised by
// the check and returned by the comparison index the message tables in mesh_edge_class.cpp, so
// code and tables must change together. Reader and writer share one field order, the label first
// and then a mark and an optional tangent for either end; vertices and faces are not stored.
KS_MESHEDGE *as_me(ks_ob *ob) { return static_cast<KS_MESHEDGE *>(ob); }

bool is_vertex(const ks_ob *ob) { return ob && ks_child(ks_id_object(ob), KS_MESHVERTEX_ID) != 0; }
bool is_face(const ks_ob *ob) { return ob && ks_child(ks_id_object(ob), KS_MESHFACE_ID) != 0; }

// Rules base .. base + 4 for one end vertex; true when checking stops.
bool check_vertex(const KS_MESHEDGE *e, const KS_MESHVERTEX *v, int base, rule_report &s)
{
    // A missing vertex leaves the other four rules nothing to look at, so this returns whether or
    // not fail() asks to stop. The class test below does the same, because a foreign object must
    // not be read as a vertex.
    if (!v)
        return s.fail(base);
    if (!is_vertex(v))
        return s.fail(base + 1);
    if (!v->edge && s.fail(base + 2))
        return true;
    const unsigned n = ks_mv_edgecnt(v);
    if (n < 1 && s.fail(base + 3))
        return true;
    // An array with a count of 0 skips the search and leaves found false, so with base 2 both rule
    // 5 and rule 6 are raised if fail() lets checking go on.
    if (v->edge) {
        bool found = false;
        for (unsigned i = 0; i < n && !found; ++i)
            found = v->edge[i] == e;
        if (!found && s.fail(base + 4))
            return true;
    }
    return false;
}

int run_check(ks_ob *ob, rule_report &s)
{
    KS_MESHEDGE *e = as_me(ob);
    if (ks_check_class_rec(KS_MESHEDGE_ID, KS_POB1_ID, "KS_MESHEDGE", static_cast<int>(sizeof(KS_MESHEDGE))) !=
            0 &&
        s.fail(1))
        return s.result();
    // The first end uses rules 2 to 6 and the second 7 to 11. If the first end stops the check,
    // the second is not looked at.
    if (check_vertex(e, e->vertex[0], 2, s) || check_vertex(e, e->vertex[1], 7, s))
        return s.result();
    // The count comes back unsigned, so rule 12 of the message table, a negative count, has no
    // test here.
    const unsigned n = ks_me_facecnt(e);
    if (n == 0 && e->face && s.fail(13))
        return s.result();
    if (n > 0 && !e->face && s.fail(14))
        return s.result();
    if (n > 0 && e->face) {
        // Rules 15 and 16 are raised at most once per edge, however many entries break them; the
        // two flags remember that.
        bool failed15 = false, failed16 = false;
        for (unsigned i = n; i-- > 0;) {
            KS_MESHFACE *f = e->face[i];
            if (!is_face(f)) {
                if (!failed15) {
                    failed15 = true;
                    if (s.fail(15))
                        return s.result();
                }
                // A null entry or an object of another class has no edge slots to read, so rule 16
                // is not tried on it.
                continue;
            }
            if (f->edge[0] != e && f->edge[1] != e && f->edge[2] != e && !failed16) {
                failed16 = true;
                if (s.fail(16))
                    return s.result();
            }
        }
    }
    // The marks may be 0, 1 or 2; edge_print gives the meaning of 1 and 2.
    if (ks_me_at_end0(e) == 3 && s.fail(17))
        return s.result();
    if (ks_me_at_end1(e) == 3 && s.fail(18))
        return s.result();
    return s.result();
}

// Vertices are compared by content through ks_compare, so an edge and its copy in another mesh can
// match. Two missing vertices count as equal, one missing vertex as a difference.
bool same_vertex(KS_MESHVERTEX *a, KS_MESHVERTEX *b)
{
    if (!a || !b)
        return !a && !b;
    return ks_compare(a, b) == 0;
}

bool finite3(const double *P) { return std::isfinite(P[0]) && std::isfinite(P[1]) && std::isfinite(P[2]); }

void print_vertex(const KS_MESHVERTEX *v)
{
    if (!v)
        print_text("  NULL vertex!");
    else if (v->label != 0)
        print_text("  v%d", v->label);
    else
        print_text("  v(X%p)", static_cast<const void *>(v));
}

} // namespace

int edge_check(ks_ob *ob)
{
    rule_report s(ob, false, 0);
    return run_check(ob, s);
}

int edge_check_debug(ks_ob *ob, int indent)
{
    rule_report s(ob, true, indent);
    run_check(ob, s);
    return s.result();
}

// Returns the number of the first difference found, or 0 for none. Of the faces only the count is
// compared, not which faces they are.
int edge_compare(ks_ob *oa, ks_ob *ob_b)
{
    KS_MESHEDGE *a = as_me(oa), *b = as_me(ob_b);
    if (!same_vertex(a->vertex[0], b->vertex[0]))
        return 1;
    if (!same_vertex(a->vertex[1], b->vertex[1]))
        return 2;
    if (ks_me_facecnt(a) != ks_me_facecnt(b))
        return 3;
    if (a->label != b->label)
        return 4;
    if (ks_me_radial(a) != ks_me_radial(b))
        return 5;
    if (ks_me_at_end0(a) != ks_me_at_end0(b))
        return 6;
    if (ks_me_at_end1(a) != ks_me_at_end1(b))
        return 7;
    if (ks_me_on_tedge(a) != ks_me_on_tedge(b))
        return 8;
    if (ks_me_tangent0(a) != ks_me_tangent0(b))
        return 9;
    if (ks_me_tangent1(a) != ks_me_tangent1(b))
        return 10;
    // The tangent marks are known to be equal by now, so testing the mark of a covers both edges.
    // An unmarked tangent is ignored, whatever its array holds.
    if (ks_me_tangent0(a) && !ks_q_V_equal(a->tangent[0], b->tangent[0], 3))
        return 11;
    if (ks_me_tangent1(a) && !ks_q_V_equal(a->tangent[1], b->tangent[1], 3))
        return 12;
    return 0;
}

int edge_print(ks_ob *ob, int level)
{
    if (level == 0)
        return 0;
    KS_MESHEDGE *e = as_me(ob);
    print_text("edge label: %6d  pointer: %p", e->label, static_cast<void *>(e));
    print_text(ks_me_flag(e) ? " FLAG=1\n" : "\n");
    print_vertex(e->vertex[0]);
    print_text("  to");
    print_vertex(e->vertex[1]);
    print_text("\n");
    if (ks_me_on_tedge(e))
        print_text("  on_tedge is TRUE\n");
    const unsigned marks[2] = {ks_me_at_end0(e), ks_me_at_end1(e)};
    for (int k = 0; k < 2; ++k) {
        if (marks[k] == 0)
            continue;
        print_text("  at_end%d = %d: ", k, static_cast<int>(marks[k]));
        print_text(marks[k] == 1   ? "(start of one parameter object)\n"
                   : marks[k] == 2 ? "(end of one parameter object)\n"
                                   : "(ILLEGAL VALUE!)\n");
    }
    if (ks_me_tangent0(e) || ks_me_tangent1(e)) {
        if (ks_me_tangent0(e))
            print_text("  tangent0: %g %g %g", e->tangent[0][0], e->tangent[0][1], e->tangent[0][2]);
        if (ks_me_tangent1(e))
            print_text("  tangent1: %g %g %g", e->tangent[1][0], e->tangent[1][1], e->tangent[1][2]);
        print_text("\n");
    }
    const unsigned n = ks_me_facecnt(e);
    print_text("  %d faces in edge's ->face[] array.\n", static_cast<int>(n));
    if (n == 0)
        return 0;
    print_text(ks_me_radial(e) ? "    (radially ordered) {" : "    {");
    for (unsigned i = 0; e->face && i < n; ++i) {
        KS_MESHFACE *f = e->face[i];
        // The sign tells how the face runs along this edge, taken from the first of its three
        // slots that holds the edge. It stays '?' for a null entry, printed as " ?f-1", and for a
        // face that does not refer back to the edge.
        char sign = '?';
        if (f)
            for (int k = 0; k < 3; ++k)
                if (f->edge[k] == e) {
                    sign = ks_mf_reverse(f, k) ? '-' : '+';
                    break;
                }
        if (!f)
            print_text(" %cf%d", sign, -1);
        else if (f->label != 0)
            print_text(" %cf%d", sign, f->label);
        else
            print_text(" %cf(X%p)", sign, static_cast<void *>(f));
    }
    print_text(" }\n");
    return 0;
}

// Everything is read into locals first, so a short or refused input leaves the edge as it was.
int edge_read(FILE *stream, ks_ob *ob)
{
    KS_MESHEDGE *e = as_me(ob);
    int label = 0;
    if (ks_fread_ints(&label, 1, stream) != 1)
        return -1;
    int marks[2] = {0, 0};
    double T[2][3] = {{0, 0, 0}, {0, 0, 0}};
    for (int k = 0; k < 2; ++k) {
        if (ks_fread_ints(&marks[k], 1, stream) != 1 || (marks[k] != 0 && marks[k] != 1))
            return -1;
        // The three numbers follow a mark of 1 and are absent after a 0. Marks 1 and 0 thus give
        // the order label, 1, x, y, z, 0.
        if (marks[k] && (ks_fread_doubles(T[k], 3, stream) != 3 || !finite3(T[k])))
            return -1;
    }
    e->label = label;
    ks_me_set_tangent0(e, static_cast<unsigned>(marks[0]));
    ks_me_set_tangent1(e, static_cast<unsigned>(marks[1]));
    for (int k = 0; k < 2; ++k)
        if (marks[k])
            for (int i = 0; i < 3; ++i)
                e->tangent[k][i] = T[k][i];
    return 0;
}

// Returns -1 on a failed write, which may leave part of the edge in the stream.
int edge_write(ks_ob *ob, FILE *stream)
{
    KS_MESHEDGE *e = as_me(ob);
    const int marks[2] = {ks_me_tangent0(e) ? 1 : 0, ks_me_tangent1(e) ? 1 : 0};
    // A tangent the reader would refuse is refused before the first byte.
    for (int k = 0; k < 2; ++k)
        if (marks[k] && !finite3(e->tangent[k]))
            return -1;
    if (ks_fwrite_ints(&e->label, 1, stream) != 1)
        return -1;
    for (int k = 0; k < 2; ++k) {
        if (ks_fwrite_ints(&marks[k], 1, stream) != 1)
            return -1;
        if (marks[k] && ks_fwrite_doubles(e->tangent[k], 3, stream) != 3)
            return -1;
    }
    return 0;
}

} // namespace mesh
} // namespace ks
