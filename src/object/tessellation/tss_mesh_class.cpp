// Class KS_TSS_MESH: the class record, comparison, copy, creation, deletion
// and the box of the vertex positions.
#include "object/tessellation/tss_mesh_class.h"

#include "core/hooks.h"
#include "object/model/cached_box_internal.h"
#include "object/model/class_registration_internal.h"
#include "object/point/box.h"
#include "object/model/layer_operations.h"
#include "object/tessellation/tss_mesh_internal.h"

namespace {

// An entry's position is the rule number that the check reports, so entries can't be reordered:
// end_rule's 21 belongs to "Edge uv is outside surface domain". Entry 0 holds the count, 25, and
// must change when a rule is added.
const char *const check_msgs[] = {
    "0: 25 (number of valid KS_TSS_MESH ks_check() messages)",
    "1: The KS_TSS_MESH object class record is corrupt",
    "2: Polygon list is not a loop",
    "3: Polygon loop is corrupted",
    "4: Polygon has no edges",
    "5: Polygon edge list is not a loop",
    "6: Polygon edge loop is corrupted",
    "7: Edge has incorrect owner",
    "8: Polygon edge loop has wrong size",
    "9: Polygon loop has wrong size",
    "10: Edge list is not a loop",
    "11: Edge loop is corrupted",
    "12: Edge has no owner",
    "13: Edge twin relationship is corrupted",
    "14: Edge twin has different vertices",
    "15: Polygon edges don't meet (polygon may have multiple components)",
    "16: Cannot get domain of pedge",
    "17: Edge s is outside pedge curve domain",
    "18: Cannot get domain of edge",
    "19: Edge t is outside edge curve domain",
    "20: Cannot get domain of surface",
    "21: Edge uv is outside surface domain",
    "22: Vertex list is not a loop",
    "23: Vertex loop is corrupted",
    "24: Vertex has no incident edges",
    "25: Vertex is not present in incident edge",
};

// Indexed by the return value of mesh_compare, with the count in entry 0.
const char *const compare_msgs[] = {
    "0: 4 (number of valid KS_TSS_MESH ks_compare() messages)",
    "1: Meshes have different numbers of polygons",
    "2: Meshes have different numbers of edges",
    "3: Meshes have different numbers of vertices",
    "4: Meshes have different maximum subdivision levels",
};

const ks_class_messages messages = {check_msgs, compare_msgs};

// Static storage, because the registry keeps a pointer to this record after registration returns.
ks_class_record g_record;

using ks::as_tss_mesh;

// Compares three counts and the subdivision level, and the first difference decides the result.
// Positions and links are not examined, so 0 does not mean equal geometry: two meshes with 2
// polygons, 6 edges, 4 vertices and the same level compare equal wherever their vertices lie.
int mesh_compare(ks_ob *oa, ks_ob *ob)
{
    const KS_TSS_MESH *a = as_tss_mesh(oa), *b = as_tss_mesh(ob);
    if (a->num_poly != b->num_poly)
        return 1;
    if (a->num_edge != b->num_edge)
        return 2;
    if (a->num_vert != b->num_vert)
        return 3;
    if (a->max_level != b->max_level)
        return 4;
    return 0;
}

// The copy is an empty mesh whose pools grow as the source's do; the
// records are not copied.
ks_ob *mesh_copy(ks_ob *ob)
{
    // The block sizes come from the pool, so a mesh without one cannot be copied.
    const ks_tss_pool *pool = as_tss_mesh(ob)->pool;
    if (!pool)
        return nullptr;
    return ks__layer_operations()->ks_tss_fetch_mesh(pool->poly_block, pool->edge_block, pool->vert_block);
}

// Block sizes in the order polygons, edges, vertices, as in mesh_copy.
ks_ob *mesh_create() { return ks__layer_operations()->ks_tss_fetch_mesh(20, 40, 20); }

int mesh_destroy(ks_ob **ob)
{
    KS_TSS_MESH *m = as_tss_mesh(*ob);
    // The call receives the address of the local pointer, so the caller's own pointer has to be
    // cleared separately.
    ks__layer_operations()->ks_tss_return_mesh(&m);
    *ob = nullptr;
    return 0;
}

// Returns the mesh's own cached box, not a copy. A box with min[0] > max[0] counts as stale and is
// recomputed in place; only x is tested.
ks_mmbox *mesh_box(ks_ob *ob)
{
    KS_TSS_MESH *m = as_tss_mesh(ob);
    if (m->box && m->box->min[0] <= m->box->max[0])
        return m->box;
    if (!m->box) {
        m->box = ks_bld_mmbox(3);
        if (!m->box)
            return nullptr;
    }
    ks_tss_vert *v = m->vert;
    // The first vertex is joined to null instead of m->box, which keeps stale bounds out of the
    // result; later vertices extend the box. Without vertices the loop leaves the box as it was.
    for (int i = 0; i < m->num_vert && v; ++i, v = v->next)
        ks_box_V_join(i == 0 ? nullptr : m->box, v->xyz, m->box, 3);
    return m->box;
}

// Needed after vertex positions change, since mesh_box otherwise keeps returning the cached
// bounds.
int mesh_boxdel(ks_ob *ob)
{
    ks::mark_box_stale(as_tss_mesh(ob)->box);
    return 0;
}

int mesh_box_get(ks_ob *ob, double *min, double *max) { return ks::copy_box_out(ob, 3, min, max); }

int mesh_box_set(ks_ob *ob, const double *min, const double *max)
{
    // Bounds stored here with min[0] <= max[0] are what mesh_box returns from then on, without
    // looking at the vertices.
    return ks::copy_box_in(&as_tss_mesh(ob)->box, 3, min, max);
}

int mesh_dim(ks_ob *) { return 3; }

// A mesh is the image of its faces at one moment; it is not moved itself.
int mesh_mirror(ks_ob *, const double *, const double *) { return -1; }
int mesh_scale(ks_ob *, const double *, double) { return -1; }
int mesh_transform(ks_ob *, double **) { return -1; }
int mesh_translate(ks_ob *, const double *) { return -1; }

} // namespace

extern "C" ks_class_record *ks__register_TSS_MESH_ID(ks_class_record **registry)
{
    // A copy by value: slots not assigned below keep the parent's entries, and the parent's record
    // stays unchanged.
    ks_class_record r = *ks__base_class_record(KS_GOB_ID);
    r.parent = KS_GOB_ID;
    r.name = "KS_TSS_MESH";
    r.size = static_cast<int>(sizeof(KS_TSS_MESH));
    r.messages = &messages;
    r.check = ks::tss_mesh_check;
    r.check_debug = ks::tss_mesh_check_debug;
    r.compare = mesh_compare;
    r.copy = mesh_copy;
    r.create = mesh_create;
    r.destroy = mesh_destroy;
    r.print = ks::tss_mesh_print;
    r.read = ks::tss_mesh_read;
    r.write = ks::tss_mesh_write;
    // Explicit nulls here replace whatever the parent's record held in these slots.
    r.next = nullptr;
    r.prev = nullptr;
    r.owner = nullptr;
    r.index = nullptr;
    r.count = nullptr;
    r.size_of = nullptr;
    r.display = nullptr;
    r.box = mesh_box;
    r.boxdel = mesh_boxdel;
    r.box_get = mesh_box_get;
    r.box_set = mesh_box_set;
    r.dim = mesh_dim;
    r.mirror = mesh_mirror;
    r.scale = mesh_scale;
    r.transform = mesh_transform;
    r.translate = mesh_translate;
    // The record is complete before its address goes into the registry. Registering again rewrites
    // the same record, so earlier pointers stay valid.
    g_record = r;
    if (registry)
        registry[KS_TSS_MESH_ID] = &g_record;
    return &g_record;
}
