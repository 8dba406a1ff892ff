// Class KS_MESH: the check of its rings, the comparison of two meshes and
// the printout that classifies vertices and edges.
#include "object/model/messages.h"
#include "object/file/print_internal.h"
#include "object/file/object_file.h"
#include "object/mesh/mesh.h"
#include "object/mesh/mesh_class_internal.h"
#include "object/model/check_rules_internal.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "object/topology/topology_ring_internal.h"

namespace ks {

// Checks a mesh by running the check of each member of its three rings, compares two meshes ring
// by ring, and prints a summary of how vertices and edges are connected. The check and the
// comparison return numbers that index the two message tables, so codes and tables must change
// together. Both check entry points run the same rules and differ only in the report they hand
// over. Ring walks are bounded by a member count taken beforehand, not by a return to the first
// member.
const char *const mesh_check_messages[] = {
    "0: 4 (number of valid KS_MESH ks_check() messages)",
    "1: The KS_MESH object class record is corrupt.",
    "2: mesh contains a bad vertex",
    "3: mesh contains a bad edge",
    "4: mesh contains a bad face",
};

// A code is the index of its text, and entry 0 states how many codes there are. Codes 4 to 6 are
// the length mismatches of the same rings as 1 to 3, so the vertex ring yields 1 or 4.
const char *const mesh_compare_messages[] = {
    "0: 6 (number of valid KS_MESH ks_compare() messages)",
    "1: vertices differ",
    "2: edges differ",
    "3: faces differ",
    "4: different number of vertices",
    "5: different number of edges",
    "6: different number of faces",
};

} // namespace ks

namespace {

using ks::as_mesh;

// Each member of a ring once, even in a broken ring.
template <class T, class Op> void each(T *first, Op op)
{
    bool closed = false;
    const long long n = ks::ring_members(first, &closed);
    T *x = first;
    // The next link is read after op returns, so op must leave the member alive and linked.
    for (long long i = 0; i < n && x; ++i, x = x->next)
        op(x);
}

int check_rules(KS_MESH *m, ks::rule_report &report)
{
    // The elements are checked after a bad class record only if fail returns false, which lets the
    // run go on.
    if (ks_check_class_rec(KS_MESH_ID, KS_GOB_ID, "KS_MESH", static_cast<int>(sizeof(KS_MESH))) != 0 &&
        report.fail(1))
        return report.result();
    // One failure per failing element: the check with messages prints one
    // line for each.
    bool stop = false;
    // Once fail returns true, the later elements are still walked but no longer checked.
    auto rule = [&](ks_ob *x, int r) {
        if (!stop && ks_check(x) != 0 && report.fail(r))
            stop = true;
    };
    each(m->vertex0, [&](KS_MESHVERTEX *v) { rule(v, 2); });
    each(m->edge0, [&](KS_MESHEDGE *e) { rule(e, 3); });
    each(m->face0, [&](KS_MESHFACE *f) { rule(f, 4); });
    return report.result();
}

// Walks two rings in step: 'differ' at the first pair that compares
// unequal, 'count' when only one ring has members or one ends first.
template <class T> int compare_rings(T *a, T *b, int differ, int count)
{
    if (!a)
        return b ? count : 0;
    if (!b)
        return count;
    bool closed = false;
    const long long na = ks::ring_members(a, &closed);
    const long long nb = ks::ring_members(b, &closed);
    // Pairs are matched by position, so equal members in a different order can compare as
    // different. A differing pair wins over unequal lengths: with 3 and 5 members, a mismatch at
    // the second pair returns 'differ', and 'count' is returned only when all three pairs agree.
    for (long long i = 0; i < na && i < nb; ++i, a = a->next, b = b->next)
        if (ks_compare(a, b) != 0)
            return differ;
    return na == nb ? 0 : count;
}

} // namespace

namespace ks {

int mesh_check(ks_ob *ob)
{
    rule_report report(ob, false, 0);
    return check_rules(as_mesh(ob), report);
}

int mesh_check_debug(ks_ob *ob, int indent)
{
    rule_report report(ob, true, indent);
    return check_rules(as_mesh(ob), report);
}

int mesh_compare(ks_ob *oa, ks_ob *ob)
{
    // The first ring that differs decides the code. If both vertices and edges differ, the result
    // is 1 or 4 and the edges are never compared.
    KS_MESH *a = as_mesh(oa), *b = as_mesh(ob);
    if (int r = compare_rings(a->vertex0, b->vertex0, 1, 4))
        return r;
    if (int r = compare_rings(a->edge0, b->edge0, 2, 5))
        return r;
    return compare_rings(a->face0, b->face0, 3, 6);
}

int mesh_print(ks_ob *ob, int level)
{
    // Level 0 prints nothing, level 1 the summary, and level 2 or more also prints each member at
    // one level less.
    if (level == 0)
        return 0;
    KS_MESH *m = as_mesh(ob);
    // The box is printed only if it is already cached; printing does not compute it.
    if (m->box)
        ks_box_print(m->box, 3);
    const int nv = ks_count_mesh(m, 0), ne = ks_count_mesh(m, 1), nf = ks_count_mesh(m, 2);

    print_text("%u vertices\n", static_cast<unsigned>(nv));
    if (nv > 0) {
        // The enumerators index both the counters and the format lines below, so the two lists
        // must stay in the same order; the last one is the array size.
        enum { isolated, start, end, bad1, in_out, out_out, in_in, bad2, three, more, kinds };
        int n[kinds] = {};
        each(m->vertex0, [&](KS_MESHVERTEX *v) {
            const unsigned c = ks_mv_edgecnt(v);
            // A null edge array leaves e0 and e1 null, which puts a vertex with one or two edges
            // among the bad ones instead of dereferencing it.
            const KS_MESHEDGE *e0 = c >= 1 && v->edge ? v->edge[0] : nullptr;
            const KS_MESHEDGE *e1 = c >= 2 && v->edge ? v->edge[1] : nullptr;
            if (c == 0) {
                ++n[isolated];
            } else if (c == 1) {
                // The vertex's place in its edge gives the direction: vertex[0] means the edge
                // leaves here, vertex[1] that it arrives.
                if (e0 && e0->vertex[0] == v)
                    ++n[start];
                else if (e0 && e0->vertex[1] == v)
                    ++n[end];
                else
                    ++n[bad1];
            } else if (c == 2) {
                // One arriving and one leaving edge make a run through the vertex. A loop edge
                // stored in both entries also lands there, since e0 starts at v and e1, the same
                // edge, ends at v.
                if (!e0 || !e1)
                    ++n[bad2];
                else if (e0->vertex[0] == v)
                    ++n[e1->vertex[1] == v ? in_out : e1->vertex[0] == v ? out_out : bad2];
                else if (e0->vertex[1] == v)
                    ++n[e1->vertex[0] == v ? in_out : e1->vertex[1] == v ? in_in : bad2];
                else
                    ++n[bad2];
            } else if (c == 3) {
                ++n[three];
            } else {
                ++n[more];
            }
        });
        static const char *const line[kinds] = {
            "  %3d isolated   *\n",
            "  %3d start  *--->---\n",
            "  %3d end    --->---*\n",
            "  %3d bad vertices with edgecnt = 1\n",
            "  %3d middle --->---*--->---\n",
            "  %3d middle ---<---*--->---\n",
            "  %3d middle --->---*---<---\n",
            "  %3d bad vertices with edgecnt = 2\n",
            "  %3d vertices with three edges.\n",
            "  %3d vertices with four or more edges.\n",
        };
        for (int k = 0; k < kinds; ++k)
            if (n[k])
                print_text(line[k], n[k]);
    }

    print_text("%u edges\n", static_cast<unsigned>(ne));
    if (ne > 0) {
        enum { bad, wire, boundary, oriented, unoriented, three, more, kinds };
        int n[kinds] = {};
        // The reverse bit of the slot of f that holds e; -1 when none does.
        auto bit_of = [](const KS_MESHFACE *f, const KS_MESHEDGE *e) {
            if (f)
                for (int k = 0; k < 3; ++k)
                    if (f->edge[k] == e)
                        return static_cast<int>(ks_mf_reverse(f, k));
            return -1;
        };
        each(m->edge0, [&](KS_MESHEDGE *e) {
            const unsigned c = ks_me_facecnt(e);
            if (c == 0) {
                ++n[wire];
            } else if (c == 1) {
                ++n[boundary];
            } else if (c == 2) {
                // A face that is null or does not hold the edge gives -1, which sends the edge to
                // the bad count before the bits are compared.
                const int r0 = e->face ? bit_of(e->face[0], e) : -1;
                const int r1 = e->face ? bit_of(e->face[1], e) : -1;
                if (r0 < 0 || r1 < 0)
                    ++n[bad];
                else
                    ++n[r0 != r1 ? oriented : unoriented];
            } else if (c == 3) {
                ++n[three];
            } else {
                ++n[more];
            }
        });
        static const char *const line[kinds] = {
            "  %3d edges with a bad face attached.\n",
            "  %3d wire edges.\n",
            "  %3d manifold boundary edges (one face)\n",
            "  %3d oriented manifold interior edges (two faces)\n",
            "  %3d non-oriented manifold interior edges (two faces)\n",
            "  %3d edges with three faces.\n",
            "  %3d edges with four or more faces.\n",
        };
        // Kinds that did not occur are left out of the printout.
        for (int k = 0; k < kinds; ++k)
            if (n[k])
                print_text(line[k], n[k]);
    }

    // Vertices minus edges plus faces, with isolated vertices and wire edges included. A closed
    // tetrahedron gives 4 - 6 + 4 = 2.
    print_text("%u faces\nEuler Number: %d\n", static_cast<unsigned>(nf), nv - ne + nf);
    if (level < 2)
        return 0;

    auto members = [&](ks_ob *first, int count, const char *heading) {
        ks_ob *x = first;
        // Numbering starts at 1, and the count keeps the walk from going round the ring again.
        for (int i = 1; i <= count && x; ++i, x = ks_next(x)) {
            print_text(heading, i);
            ks_print(x, level - 1);
        }
    };
    members(m->vertex0, nv, "Mesh Vertex #%3d ");
    members(m->edge0, ne, "Mesh Edge #%3d ");
    members(m->face0, nf, "Mesh Face #%3d ");
    return 0;
}

} // namespace ks
