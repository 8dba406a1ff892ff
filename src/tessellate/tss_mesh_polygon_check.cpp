/*
 * Tests the polygons of a mesh one by one and stops at the first that fails. Each ring is walked
 * once, checking links and twins while its start vertices are gathered into a scratch array;
 * closure and repeats are judged next, and facing last, since the facing code follows the links
 * without testing them.
 */
#include "tessellate/tss_mesh_polygon_check_internal.h"

#include <algorithm>
#include <cstddef>
#include <functional>

#include "core/hooks.h"
#include "tessellate/tss_poly_facing_internal.h"

namespace {

// Polygons of up to this many edges compare their vertices pairwise.
constexpr int kPairwise = 16;

// Whether the vertices v[0 .. n) are n different ones; a larger polygon's
// are sorted (in its scratch array) and neighbours compared.
bool distinct(const ks_tss_vert **v, int n)
{
    if (n <= kPairwise) {
        for (int i = 1; i < n; ++i)
            for (int j = 0; j < i; ++j)
                if (v[i] == v[j])
                    return false;
        return true;
    }
    // Sorting reorders only the scratch array, never the mesh, and brings equal pointers side by
    // side.
    std::sort(v, v + n, std::less<const ks_tss_vert *>());
    for (int i = 1; i < n; ++i)
        if (v[i] == v[i - 1])
            return false;
    return true;
}

} // namespace

int ks_tss_mesh_check_polygons(const KS_TSS_MESH *m)
{
    if (!m)
        return 1;
    const ks_tss_vert *few[kPairwise];
    const ks_tss_vert **many = nullptr;
    size_t capacity = 0;
    int answer = 0;
    const ks_tss_poly *p = m->poly;
    for (int i = 0; i < m->num_poly && answer == 0; ++i, p = p->next) {
        const int n = p ? p->num_edge : 0;
        if (n < 3 || !p->edge) {
            answer = 1;
            break;
        }
        const ks_tss_vert **v = few;
        if (n > kPairwise) {
            if (static_cast<size_t>(n) > capacity) {
                if (many) {
                    void *old = many;
                    ks_dal_mem(&old, capacity * sizeof(*many));
                }
                // Capacity and pointer go to zero and null together on failure, so the release at
                // the end is skipped.
                capacity = 0;
                many = static_cast<const ks_tss_vert **>(ks_al_mem(static_cast<size_t>(n) * sizeof(*many)));
                if (!many) {
                    answer = -1;
                    break;
                }
                capacity = static_cast<size_t>(n);
            }
            v = many;
        }
        // Each edge is met once, in its polygon's ring: its twin is
        // checked there too.
        const ks_tss_edge *e = p->edge;
        for (int k = 0; k < n && answer == 0; ++k, e = e->pnext) {
            const ks_tss_edge *t = e ? e->twin : nullptr;
            // A missing end vertex needs no test of its own: it would have to equal the next
            // edge's start, which is tested for null.
            if (!e || !e->pnext || !e->vert[0] || e->vert[0] == e->vert[1] || e->pnext->vert[0] != e->vert[1] ||
                (t && (t->twin != e || t->vert[0] != e->vert[1] || t->vert[1] != e->vert[0])))
                answer = 1;
            else
                v[k] = e->vert[0];
        }
        // A ring of 3 edges counted as 6 is also back at its start here; only the repeated
        // vertices betray it.
        if (answer == 0 && (e != p->edge || !distinct(v, n)))
            answer = 1;
        if (answer == 0 && tss_facing::improper(p))
            answer = 1;
    }
    if (many) {
        void *old = many;
        ks_dal_mem(&old, capacity * sizeof(*many));
    }
    return answer;
}
