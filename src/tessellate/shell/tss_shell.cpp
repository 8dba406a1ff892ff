#include "tessellate/shell/tss_shell.h"

#include <cmath>
#include <cstdint>

#include "core/hooks.h"
#include "object/model/generic.h"
#include "eval/surface_eval.h"
#include "eval/surface_eval_internal.h"
#include "object/point/box.h"
#include "tessellate/face/tss_face.h"
#include "tessellate/face/tss_prepared_pedges_internal.h"
#include "tessellate/shell/tss_mesh_union.h"
#include "tessellate/shell/tss_shell_stitch_internal.h"
#include "tessellate/shell/tss_stitch_by_params.h"
#include "tessellate/tss_unfold_internal.h"
#include "tessellate/tss_eval_direct_internal.h"
#include "tessellate/tss_mesh_polygon_check_internal.h"
#include "object/topology/topology_records.h"

namespace {

// An unpaired trimming edge whose neighbours are both paired, with the
// successor's twin followed at once by the predecessor's twin.
bool skipped_unpaired_edge(ks_shell *shell)
{
    ks_face *f = shell->face0;
    if (!f)
        return false;
    do {
        ks_boundary *b = f->ob;
        if (b) {
            do {
                ks_tedge *te = b->te0;
                if (te) {
                    do {
                        ks_tedge *p = te->prev, *n = te->next;
                        if (!te->twin && p && n && p->twin && n->twin && n->twin->next == p->twin)
                            return true;
                        te = te->next;
                    } while (te && te != b->te0);
                }
                b = b->next;
            } while (b && b != f->ob);
        }
        f = f->next;
    } while (f && f != shell->face0);
    return false;
}

// The number of faces along the ring; *flipped when one has its normals
// negated.
long count_faces(ks_shell *shell, bool *flipped)
{
    *flipped = false;
    long n = 0;
    ks_face *f = shell->face0;
    if (!f)
        return 0;
    do {
        if (f->flipnorm)
            *flipped = true;
        ++n;
        f = f->next;
    } while (f && f != shell->face0 && n < INT32_MAX);
    return n;
}

// The face tolerance in use, if any, is a positive finite number, as the
// face driver requires.
bool usable_face_tolerance(const ks_tss_setup *setup)
{
    return !setup->use_ftol || (setup->ftol > 0.0 && std::isfinite(setup->ftol));
}

KS_TSS_MESH **new_array(long n)
{
    if (n <= 0 || static_cast<uint64_t>(n) > SIZE_MAX / sizeof(KS_TSS_MESH *))
        return nullptr;
    auto **a = static_cast<KS_TSS_MESH **>(ks_al_mem(static_cast<size_t>(n) * sizeof(KS_TSS_MESH *)));
    if (a)
        for (long i = 0; i < n; ++i)
            a[i] = nullptr;
    return a;
}

void free_array(KS_TSS_MESH ***a, long n)
{
    void *p = *a;
    ks_dal_mem(&p, static_cast<size_t>(n) * sizeof(KS_TSS_MESH *));
    *a = nullptr;
}

bool empty_mesh(const KS_TSS_MESH *m)
{
    return !m || m->num_poly <= 0 || m->num_edge <= 0 || m->num_vert <= 0;
}

// The common tail of the two conveniences: each face's mesh from make(face,
// &entry), then alignment and union.
template <class Make> int tessellate_and_unite(ks_shell *shell, ks_tss_setup *setup, KS_TSS_MESH **mesh, Make make)
{
    bool flipped = false;
    const long n = count_faces(shell, &flipped);
    if (n <= 0)
        return -1;
    // The faces' unprepared trimming edges get prepared stand-ins for the
    // faces' meshes and their alignment alike (see ks_tss_shell).
    tss_face::PreparedPedges prepared;
    if (prepared.take(shell) != 0)
        return -1;
    KS_TSS_MESH **arr = new_array(n);
    if (!arr)
        return -1;
    int code = 0;
    ks_face *f = shell->face0;
    for (long i = 0; i < n; ++i, f = f->next) {
        const int c = make(f, &arr[i], n);
        if (c != 0 && code == 0)
            code = c;
        if (empty_mesh(arr[i]))
            ks_tss_return_mesh(&arr[i]);
    }
    int paired = 0;
    ks_tss_stitch_sh_meshes(shell, setup, arr, &paired);
    bool any = false;
    for (long i = 0; i < n; ++i)
        any = any || arr[i];
    KS_TSS_MESH *out = any ? ks_tss_mesh_union(static_cast<int>(n), arr) : nullptr;
    if (any && !out) {
        for (long i = 0; i < n; ++i)
            ks_tss_return_mesh(&arr[i]);
        code = -1;
    }
    free_array(&arr, n);
    *mesh = out;
    return code;
}

// The surfaces of the shell's first faces promised unchanged to the patch
// table (ks__patch_trust_open) while the holder lives.
class FaceSurfacesTrust {
  public:
    FaceSurfacesTrust(ks_shell *shell, long n)
    {
        ks_face *f = shell->face0;
        for (long i = 0; i < n && f && count_ < kMost; ++i, f = f->next)
            if (const unsigned long long k = ks__patch_trust_open(f->srf))
                number_[count_++] = k;
    }
    ~FaceSurfacesTrust()
    {
        for (int i = 0; i < count_; ++i)
            ks__patch_trust_close(number_[i]);
    }
    FaceSurfacesTrust(const FaceSurfacesTrust &) = delete;
    FaceSurfacesTrust &operator=(const FaceSurfacesTrust &) = delete;

  private:
    static constexpr int kMost = 4;
    unsigned long long number_[kMost] = {};
    int count_ = 0;
};

} // namespace

int ks_tss_shell(ks_shell *shell, ks_tss_setup *setup, KS_TSS_MESH **mesh)
{
    if (!shell || !setup || !mesh)
        return -1;
    if (skipped_unpaired_edge(shell))
        return -1;
    bool flipped = false;
    const long n = count_faces(shell, &flipped);
    if (flipped)
        return 1;
    if (n <= 0)
        return -1;
    // A face tolerance that no mesh can meet is refused by the face driver
    // at the first face (its -1); refused here before any edge is prepared
    // or any face looked at, with the same code.
    if (!usable_face_tolerance(setup))
        return -1;
    // Trimming edges not prepared for the ray solves of the parameter plane
    // get prepared stand-ins while the faces are meshed and stitched, so
    // that every face is cut and every border matched as after
    // ks_set_face_mono; the shell gets its own p-curves back at the end.
    tss_face::PreparedPedges prepared;
    if (prepared.take(shell) != 0)
        return -1;
    KS_TSS_MESH **arr = new_array(n);
    if (!arr)
        return -1;
    ks_face *f = shell->face0;
    for (long i = 0; i < n; ++i, f = f->next) {
        const int c = ks_tss_face(reinterpret_cast<ks_ob *>(f), setup, &arr[i]);
        if (c != 0) {
            for (long j = i; j >= 0; --j)
                ks_tss_return_mesh(&arr[j]);
            free_array(&arr, n);
            return c;
        }
    }
    KS_TSS_MESH *out = nullptr;
    int code;
    {
        // Stitching changes no surface of the shell: the faces' surfaces'
        // kept patches need proving once (as many as the table trusts at a
        // time; the others are proved as usual).  Nor does it change a
        // curve: the trimming curves' spans are proved once too.
        const FaceSurfacesTrust trust(shell, n);
        const tss_eval::CurveMemoScope curves;
        code = ks_tss_shell_stitch_run(shell, setup, arr, static_cast<int>(n), &out);
    }
    free_array(&arr, n);
    if (code < 0)
        return -1;
    // A border vertex the stitch puts into an edge can leave a triangle
    // beside it facing away from the surface; a swap with a neighbour in
    // the same face turns it back where one can.
    if (out)
        tss_unfold::swap_folded(out, setup->use_ftol ? setup->ftol : 0.0);
    // Where no swap helps (a row of thin cells along a curve bending into
    // its face), the vertex put into the edge goes onto that edge's chord,
    // within the face tolerance; the swaps then look again.
    if (out && setup->use_ftol && setup->ftol > 0.0) {
        const int moved = ks_tss_shell_chord_moves(out, setup->ftol);
        if (moved < 0) {
            ks_tss_return_mesh(&out);
            return -1;
        }
        if (moved > 0)
            tss_unfold::swap_folded(out, setup->ftol);
    }
    // A mesh handed out holds proper polygons only: one the stitch left
    // otherwise is refused rather than delivered.
    const int check = out ? ks_tss_mesh_check_polygons(out) : 0;
    if (check != 0) {
        ks_tss_return_mesh(&out);
        return check < 0 ? -1 : 9;
    }
    *mesh = out;
    return code;
}

int ks_tss_sh_num_ply(ks_shell *shell, ks_tss_setup *setup, int target, int output_type, KS_TSS_MESH **mesh)
{
    if (!mesh)
        return -1;
    *mesh = nullptr;
    if (!shell || !setup)
        return -1;
    return tessellate_and_unite(shell, setup, mesh, [&](ks_face *f, KS_TSS_MESH **m, long n) {
        return ks_tss_num_tri(reinterpret_cast<ks_ob *>(f), static_cast<int>(target / n), output_type, m);
    });
}

int ks_tss_sh_std_fit(ks_shell *shell, ks_tss_setup *setup, double chord_height_ratio, double rel_ftol,
                      double rel_del3d, int output_type, KS_TSS_MESH **mesh)
{
    if (!mesh)
        return -1;
    *mesh = nullptr;
    if (!shell || !setup || !std::isfinite(chord_height_ratio) || !std::isfinite(rel_ftol) ||
        !std::isfinite(rel_del3d))
        return -1;
    ks_mmbox *box = ks_box(reinterpret_cast<ks_ob *>(shell));
    if (!box)
        return -1;
    double d2 = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double e = box->max[k] - box->min[k];
        d2 += e * e;
    }
    const double D = std::sqrt(d2);
    return tessellate_and_unite(shell, setup, mesh, [&](ks_face *f, KS_TSS_MESH **m, long) {
        return ks_tss_ftol_chr_del3d_mined(reinterpret_cast<ks_ob *>(f), rel_ftol * D, chord_height_ratio,
                                           rel_del3d * D, output_type, m);
    });
}
