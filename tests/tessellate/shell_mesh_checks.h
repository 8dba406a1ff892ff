// Checks of a shell mesh shared by the tests that mesh boolean results:
// the shells of a result's ring, the faults of a mesh's polygons, its
// untwinned and mismatched edges, the whole check of a stitched mesh, and
// the meshes of a shell's faces one by one, and a mesh's area and
// enclosed volume.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "object/model/generic.h"
#include "object/topology/topology_records.h"
#include "tessellate/face/tss_face.h"
#include "tessellate/tss_mesh.h"
#include "tessellate/tss_mesh_polygon_check_internal.h"
#include "tss_holders.h"

namespace tsstest {

// The shells of a result: the first and those that follow it in its ring
// (a result of several components keeps them in new shells after it).
inline std::vector<ks_shell *> shells_of(ks_shell *r)
{
    std::vector<ks_shell *> out;
    ks_shell *s = r;
    while (s && out.size() < 16) {
        out.push_back(s);
        s = s->next;
        if (s == r)
            break;
    }
    return out;
}

// What is wrong with the mesh's polygons, polygon by polygon: fewer than
// three edges, an edge from a vertex to itself, a vertex passed twice, an
// edge whose end is not the next one's start; empty when none is.
inline std::string polygon_faults(KS_TSS_MESH *m)
{
    std::string why;
    int count = 0;
    std::vector<const ks_tss_vert *> verts;
    ks_tss_poly *p = m->poly;
    for (int i = 0; i < m->num_poly; ++i, p = p->next) {
        verts.clear();
        std::string here;
        ks_tss_edge *e = p->edge;
        for (int k = 0; k < p->num_edge; ++k, e = e->pnext) {
            verts.push_back(e->vert[0]);
            if (e->vert[0] == e->vert[1])
                here += " an edge from a vertex to itself;";
            if (e->pnext->vert[0] != e->vert[1])
                here += " an edge that does not end where the next starts;";
        }
        if (p->num_edge < 3)
            here += " fewer than three edges;";
        // few edges, as most have, are compared pair by pair
        bool twice = false;
        if (verts.size() <= 8) {
            for (size_t a = 0; a < verts.size() && !twice; ++a)
                for (size_t b = a + 1; b < verts.size() && !twice; ++b)
                    twice = verts[a] == verts[b];
        } else {
            std::sort(verts.begin(), verts.end());
            twice = std::adjacent_find(verts.begin(), verts.end()) != verts.end();
        }
        if (twice)
            here += " a vertex passed twice;";
        if (!here.empty()) {
            ++count;
            if (count <= 4)
                why += "polygon " + std::to_string(i) + ":" + here + " ";
        }
    }
    return why;
}

// Edges without twin, and twins that do not run back between the same two
// vertices.
inline void count_twins(KS_TSS_MESH *m, int *open, int *mismatched)
{
    *open = *mismatched = 0;
    ks_tss_edge *e = m->edge;
    for (int i = 0; i < m->num_edge; ++i, e = e->next) {
        if (!e->twin)
            ++*open;
        else if (e->twin->twin != e || e->twin->vert[0] != e->vert[1] || e->twin->vert[1] != e->vert[0])
            ++*mismatched;
    }
}

// A stitched shell mesh: proper polygons, every edge twinned both ways
// between the same two vertices, and the library's own check passed.
inline void expect_closed_and_proper(KS_TSS_MESH *m, const std::string &what)
{
    EXPECT_EQ(polygon_faults(m), "") << what;
    int open = 0, mismatched = 0;
    count_twins(m, &open, &mismatched);
    EXPECT_EQ(open, 0) << what;
    EXPECT_EQ(mismatched, 0) << what;
    EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(m)), 0) << what;
}

// Area (polygons fanned from their first vertex) and enclosed volume
// (signed, the divergence theorem) of the mesh.
inline void area_and_volume(KS_TSS_MESH *m, double *area, double *volume)
{
    *area = *volume = 0.0;
    ks_tss_poly *p = m->poly;
    for (int i = 0; i < m->num_poly; ++i, p = p->next) {
        ks_tss_edge *e = p->edge;
        const double *O = e->vert[0]->xyz;
        for (int k = 0; k < p->num_edge; ++k, e = e->pnext) {
            const double *A = e->vert[0]->xyz, *B = e->vert[1]->xyz;
            const double u[3] = {A[0] - O[0], A[1] - O[1], A[2] - O[2]}, v[3] = {B[0] - O[0], B[1] - O[1], B[2] - O[2]};
            const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
            *area += 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            *volume += (O[0] * (A[1] * B[2] - A[2] * B[1]) - O[1] * (A[0] * B[2] - A[2] * B[0]) +
                        O[2] * (A[0] * B[1] - A[1] * B[0])) / 6.0;
        }
    }
}

// Every face of the shell meshed alone with the setup: code 0 and proper
// polygons by the library's check.
inline void expect_faces_mesh(ks_shell *s, ks_tss_setup *setup, const std::string &what)
{
    ks_face *f = s->face0;
    int i = 0;
    do {
        Mesh m;
        EXPECT_EQ(ks_tss_face(reinterpret_cast<ks_ob *>(f), setup, &m.m), 0) << what << ", face " << i;
        if (m.m) {
            EXPECT_EQ(ks_tss_mesh_check_polygons(m.m), 0) << what << ", face " << i;
        }
        f = f->next;
        ++i;
    } while (f && f != s->face0);
}

} // namespace tsstest
