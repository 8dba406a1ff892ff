// Flat faces on z = 0 joined into shells through twin edges, and chains of
// new straight trimming edges on them, for the tests of chain combination
// and face trimming.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "boolean/new_edges/new_edge_segments.h"
#include "topology/records/new_edge_records.h"
#include "core/hooks.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "topology/records/topology_builders.h"
#include "topology_fixtures.h"

namespace shops {

using Pt = std::vector<double>;

// Faces on the plane z = 0, each over its own parameter box with (u, v)
// mapped to (u, v, 0), one straight edge per polygon side.  A side met
// before in the opposite direction becomes the twin of the edge built then
// (no 3-D curve of its own, revedge 1, pedge over [-1, 0]).
struct FlatShell {
    ks_shell *shell = nullptr;
    std::vector<ks_face *> faces;
    std::map<std::pair<Pt, Pt>, ks_tedge *> held;

    // Adds a face (put at the end of the shell's ring).  Answers it.
    ks_face *add(const std::vector<Pt> &corners, double u0, double u1, double v0, double v1, int flip = 0)
    {
        ks_tedge *te0 = nullptr;
        const size_t n = corners.size();
        for (size_t i = 0; i < n; ++i) {
            const Pt &A = corners[i], &B = corners[(i + 1) % n];
            auto it = held.find({B, A});
            ks_tedge *te;
            if (it == held.end()) {
                te = ks_bld_te(te0, nullptr, nullptr, topotest::line({A[0], A[1], 0}, {B[0], B[1], 0}), 0.0, 0, -1,
                               1, topotest::line(A, B), 0.0, nullptr);
                held[{A, B}] = te;
            } else {
                te = ks_bld_te(te0, nullptr, nullptr, nullptr, 0.0, 1, -1, 1, topotest::line(A, B, -1.0, 0.0), 0.0,
                               it->second);
                it->second->twin = te;
            }
            if (!te0)
                te0 = te;
        }
        ks_boundary *bnd = ks_bld_bnd(nullptr, nullptr, nullptr, 0, te0);
        ks_face *f = ks_bld_face(faces.empty() ? nullptr : faces.front(), nullptr, nullptr,
                                 topotest::plane(u0, u1, v0, v1), flip, 0, bnd);
        faces.push_back(f);
        if (!shell)
            shell = ks_bld_sh(nullptr, nullptr, nullptr, 0, f);
        else
            f->owner = shell;
        return f;
    }
    // The edge of the side from A to B (own or twin).
    ks_tedge *side(const Pt &A, const Pt &B) const { return held.count({A, B}) ? held.at({A, B}) : held.at({B, A})->twin; }
    ~FlatShell()
    {
        ks_ob *s = shell;
        if (s)
            ks_delete(&s);
    }
};

// A new straight edge from uv P to Q on a flat face, with its 3-D line.
inline ks_tedge *new_edge(const Pt &P, const Pt &Q)
{
    return ks_bld_te(nullptr, nullptr, nullptr, topotest::line({P[0], P[1], 0}, {Q[0], Q[1], 0}), 0.0, 0, -1, 0,
                     topotest::line(P, Q), 0.0, nullptr);
}

// One edge of a chain: its corners and vertex ids.
struct Step {
    Pt P, Q;
    int v0, v1;
};

// A chain of new edges through the steps; the end references are left to
// the caller.
inline ks_tesegl *chain(const std::vector<Step> &steps)
{
    auto *c = static_cast<ks_tesegl *>(ks_al_mem(sizeof(ks_tesegl)));
    c->next = c->prev = nullptr;
    c->tedl0 = c->tedl1 = nullptr;
    for (const Step &s : steps) {
        KS_TEDL *d = ks_bld_tedl_data(nullptr, nullptr, s.v0, s.v1, new_edge(s.P, s.Q), 0, 0, 1, -1);
        d->next = d->prev = nullptr;
        if (c->tedl1) {
            c->tedl1->next = d;
            d->prev = c->tedl1;
            c->tedl1->te->next = d->te;
            d->te->prev = c->tedl1->te;
        } else {
            c->tedl0 = d;
        }
        c->tedl1 = d;
    }
    return c;
}

// A face entry holding the chains in list order; with a previous entry it
// joins that entry's ring.
inline ks_ftes *entry(ks_face *f, const std::vector<ks_tesegl *> &chains, ks_ftes *ring = nullptr)
{
    auto *e = static_cast<ks_ftes *>(ks_al_mem(sizeof(ks_ftes)));
    e->face = f;
    e->tesegl = nullptr;
    ks_tesegl *last = nullptr;
    for (ks_tesegl *c : chains) {
        c->prev = last;
        c->next = nullptr;
        if (last)
            last->next = c;
        else
            e->tesegl = c;
        last = c;
    }
    if (ring) {
        e->next = ring;
        e->prev = ring->prev;
        ring->prev->next = e;
        ring->prev = e;
    } else {
        e->next = e->prev = e;
    }
    return e;
}

inline std::vector<ks_tesegl *> chains_of(const ks_ftes *e)
{
    std::vector<ks_tesegl *> out;
    for (ks_tesegl *c = e->tesegl; c; c = c->next)
        out.push_back(c);
    return out;
}

// The uv point at the start of an edge's pedge.
inline Pt start_uv(ks_tedge *te)
{
    double d[2] = {NAN, NAN}, P[2] = {NAN, NAN};
    EXPECT_EQ(ks_domain(reinterpret_cast<ks_ob *>(te->pedge), d), 0);
    EXPECT_GE(ks_eval1_0(d[0], reinterpret_cast<ks_ob *>(te->pedge), P), 0);
    return {P[0], P[1]};
}
inline Pt end_uv(ks_tedge *te)
{
    double d[2] = {NAN, NAN}, P[2] = {NAN, NAN};
    EXPECT_EQ(ks_domain(reinterpret_cast<ks_ob *>(te->pedge), d), 0);
    EXPECT_GE(ks_eval1_0(d[1], reinterpret_cast<ks_ob *>(te->pedge), P), 0);
    return {P[0], P[1]};
}

// The loops of a face: for each, its corners (pedge starts) in loop order,
// with every edge checked to name the loop as owner, to be linked both ways
// and to end where the next one starts.
inline std::vector<std::vector<Pt>> loops_of(ks_face *f)
{
    std::vector<std::vector<Pt>> out;
    ks_boundary *b = f->ob;
    if (!b)
        return out;
    do {
        EXPECT_EQ(b->owner, f);
        std::vector<Pt> pts;
        ks_tedge *te = b->te0;
        int guard = 0;
        do {
            EXPECT_EQ(te->owner, b);
            EXPECT_EQ(te->next->prev, te);
            const Pt e = end_uv(te), s = start_uv(te->next);
            EXPECT_NEAR(e[0], s[0], 1e-9);
            EXPECT_NEAR(e[1], s[1], 1e-9);
            pts.push_back(start_uv(te));
            te = te->next;
        } while (te != b->te0 && ++guard < 100);
        out.push_back(pts);
        b = b->next;
    } while (b != f->ob);
    return out;
}

// Signed area of a polygon (positive counter-clockwise).
inline double area(const std::vector<Pt> &p)
{
    double a = 0.0;
    for (size_t i = 0; i < p.size(); ++i) {
        const Pt &A = p[i], &B = p[(i + 1) % p.size()];
        a += A[0] * B[1] - B[0] * A[1];
    }
    return 0.5 * a;
}

inline int faces_in(const ks_shell *s)
{
    if (!s || !s->face0)
        return 0;
    int n = 0;
    const ks_face *f = s->face0;
    do {
        ++n;
        f = f->next;
    } while (f != s->face0 && n < 1000);
    return n;
}

} // namespace shops
