// Round-preparation records: rings, sorted profile insertion, the face
// lists of a side, oriented trimming edges against their faces, and
// builders and destructors under refused allocations.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "curve/conics/circular_arcs.h"
#include "curve/conics/lines_circles.h"
#include "fillet/rounds/round_records.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "topology_fixtures.h"

namespace {

using topotest::CubeShell;

std::vector<double> at(ks_ob *ob, double t, int dim)
{
    std::vector<double> P(static_cast<size_t>(dim), NAN);
    EXPECT_GE(ks_eval1_0(t, ob, P.data()), 0);
    return P;
}

std::vector<double> on_surface(ks_face *f, const std::vector<double> &uv)
{
    std::vector<double> P(3, NAN);
    EXPECT_GE(ks_eval2_0(uv[0], uv[1], f->srf, P.data()), 0);
    return P;
}

template <class R> std::vector<R *> ring(R *head)
{
    std::vector<R *> out;
    if (!head)
        return out;
    R *r = head;
    do {
        EXPECT_EQ(r->next->prev, r);
        out.push_back(r);
        r = r->next;
    } while (r != head && out.size() < 1000);
    return out;
}

TEST(RoundRecords, HeaderBuiltEmptyAndFreed)
{
    KsCountingMemory mem;
    al_rnd_rnd_h *h = al_rnd_bld_rnd_h(nullptr, 0.01, 0.99);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->n_vis_ed, 0);
    EXPECT_EQ(h->n_corner, 0);
    EXPECT_EQ(h->vis_ed, nullptr);
    EXPECT_EQ(h->corner, nullptr);
    EXPECT_EQ(h->obj0, nullptr);
    EXPECT_EQ(h->obj1, nullptr);
    EXPECT_EQ(h->tol, 0.01);
    EXPECT_EQ(h->tol2, 0.99);
    al_rnd_dbl_rnd_h(&h);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

// Extraction from rings of one to four records, taking out each position.
TEST(RoundRecords, ExtractionFromRings)
{
    for (int n = 1; n <= 4; ++n) {
        for (int k = 0; k < n; ++k) {
            KsCountingMemory mem;
            std::vector<al_rnd_corner *> recs;
            al_rnd_corner *head = nullptr;
            for (int i = 0; i < n; ++i) {
                // Corners are bare ring records: built by hand as a host would.
                auto *c = static_cast<al_rnd_corner *>(ks_al_mem(sizeof(al_rnd_corner)));
                ASSERT_NE(c, nullptr);
                c->bl_ftd = nullptr;
                if (!head) {
                    c->next = c->prev = c;
                    head = c;
                } else {
                    c->next = head;
                    c->prev = head->prev;
                    head->prev->next = c;
                    head->prev = c;
                }
                recs.push_back(c);
            }
            al_rnd_corner *rec = recs[static_cast<size_t>(k)];
            al_rnd_corner *h = head;
            al_rnd_corner *r = al_rnd_corner_extract_from_loop(rec, &h);
            if (n == 1) {
                EXPECT_EQ(r, rec);
                EXPECT_EQ(h, nullptr);
            } else {
                EXPECT_EQ(r, recs[static_cast<size_t>((k + n - 1) % n)]);
                EXPECT_EQ(h, k == 0 ? recs[1] : recs[0]);
                EXPECT_EQ(rec->next, rec);
                EXPECT_EQ(rec->prev, rec);
                std::vector<al_rnd_corner *> rest = ring(h);
                std::vector<al_rnd_corner *> want;
                for (int i = 0; i < n; ++i)
                    if (i != k)
                        want.push_back(recs[static_cast<size_t>(i)]);
                EXPECT_EQ(rest, want) << n << " " << k;
            }
            al_rnd_dbl_corner(&rec);
            EXPECT_EQ(rec, nullptr);
            al_rnd_dbl_corner_loop(&h);
            EXPECT_EQ(h, nullptr);
            EXPECT_EQ(mem.live(), 0u) << n << " " << k;
        }
    }
}

// Profiles inserted before a given one keep the ring sorted when the caller
// picks the place: before the head with a smaller t the new one becomes the
// head, with a larger t it goes to the tail.
TEST(RoundRecords, ProfileInsertionAtHead)
{
    KsCountingMemory mem;
    al_rnd_bl_def *def = al_rnd_bld_bl_def(nullptr, 1, 0, 0);
    ASSERT_NE(def, nullptr);
    const double P[3] = {1, 2, 3}, T[3] = {0, 0, 1};
    al_rnd_profil *mid = al_rnd_bld_profil(nullptr, def, 0.5, P, T, 0.1, 0.2, nullptr, nullptr, nullptr, nullptr,
                                           nullptr, nullptr, nullptr, T);
    ASSERT_NE(mid, nullptr);
    EXPECT_EQ(def->prof, mid);
    EXPECT_EQ(def->n_prof, 1);
    EXPECT_EQ(mid->P[1], 2.0);
    EXPECT_EQ(mid->val1, 0.2);
    al_rnd_profil *low = al_rnd_bld_profil(def->prof, def, 0.2, P, T, 0.1, 0.2, nullptr, nullptr, nullptr,
                                           nullptr, nullptr, nullptr, nullptr, T);
    EXPECT_EQ(def->prof, low);
    al_rnd_profil *high = al_rnd_bld_profil(def->prof, def, 0.9, P, T, 0.1, 0.2, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, nullptr, T);
    EXPECT_EQ(def->prof, low);
    EXPECT_EQ(def->n_prof, 3);
    const std::vector<al_rnd_profil *> want = {low, mid, high};
    EXPECT_EQ(ring(def->prof), want);
    // A profile owns its section: freed with the definition.
    const double Q[3] = {1, 2, 4};
    al_rnd_profil *q = al_rnd_bld_profil(mid, def, 0.3, P, T, 0, 0, ks_bs_line_2pt(P, Q, 3), nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, T);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->next, mid);
    EXPECT_EQ(def->n_prof, 4);
    al_rnd_dbl_bl_def(&def);
    EXPECT_EQ(def, nullptr);
    EXPECT_EQ(mem.live(), 0u);
}

// A face already on a side gives its cell back and the count stays.
TEST(RoundRecords, SideFaceListsHoldEachFaceOnce)
{
    CubeShell c;
    KsCountingMemory mem;
    ks_tedge *te = c.faces[0]->ob->te0;
    al_rnd_ori_te *o = al_rnd_bld_ori_te(nullptr, te);
    ASSERT_NE(o, nullptr);
    al_rnd_vis_ed *ve = al_rnd_bld_vis_ed(nullptr, 2, o);
    ASSERT_NE(ve, nullptr);
    struct Step {
        int face;
        int side;
        int n0, n1;
        bool fresh;
    };
    const Step steps[] = {
        {0, 0, 1, 0, true}, {1, 0, 2, 0, true}, {0, 0, 2, 0, false}, {0, 1, 2, 1, true},
        {2, 1, 2, 2, true}, {1, 0, 2, 2, false}, {2, 1, 2, 2, false}, {3, 5, 2, 3, true},
    };
    std::vector<al_rnd_vise_f *> cells[2];
    for (const Step &s : steps) {
        al_rnd_vise_f *head = s.side == 0 ? ve->face0 : ve->face1;
        const std::vector<al_rnd_vise_f *> before = ring(head);
        al_rnd_vise_f *cell = al_rnd_bld_vise_f(ve, c.faces[static_cast<size_t>(s.face)], s.side);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->face, c.faces[static_cast<size_t>(s.face)]);
        EXPECT_EQ(ve->n_face0, s.n0);
        EXPECT_EQ(ve->n_face1, s.n1);
        const std::vector<al_rnd_vise_f *> after = ring(s.side == 0 ? ve->face0 : ve->face1);
        if (s.fresh) {
            // Appended at the tail, the head kept.
            ASSERT_EQ(after.size(), before.size() + 1);
            EXPECT_EQ(after.back(), cell);
            if (!before.empty()) {
                EXPECT_EQ(after.front(), before.front());
            }
        } else {
            EXPECT_EQ(after, before);
        }
    }
    // Counts follow the rings.
    EXPECT_EQ(ring(ve->face0).size(), 2u);
    EXPECT_EQ(ring(ve->face1).size(), 3u);
    al_rnd_dbl_vis_ed(&ve);
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

// Oriented trimming edges on the cube: ori from the reversal flag and the
// face's flipnorm, and the three copies, mapped onto [0, length], running
// together: at every t the 3-D copy, the face surface at the pedge copy and
// the twin's surface at the twin's pedge copy are one point.
TEST(RoundRecords, OrientedEdgeCopiesRunTogether)
{
    for (int flip = 0; flip < 2; ++flip) {
        CubeShell c;
        for (ks_face *f : c.faces)
            f->flipnorm = flip;
        for (ks_face *f : c.faces) {
            ks_tedge *te = f->ob->te0;
            do {
                {
                    // Built and freed alone it gives every block back.
                    KsCountingMemory mem;
                    al_rnd_ori_te *o = al_rnd_bld_ori_te(nullptr, te);
                    ASSERT_NE(o, nullptr);
                    al_rnd_dbl_ori_te(&o);
                    EXPECT_EQ(o, nullptr);
                    EXPECT_EQ(mem.live(), 0u);
                    EXPECT_EQ(mem.wrong_sizes(), 0);
                }
                al_rnd_ori_te *o = al_rnd_bld_ori_te(nullptr, te);
                ASSERT_NE(o, nullptr);
                EXPECT_EQ(o->te, te);
                EXPECT_EQ(o->ori, te->revedge == flip ? 1 : -1);
                EXPECT_EQ(o->next, o);
                EXPECT_EQ(o->t0, 0.0);
                EXPECT_NEAR(o->t1, 1.0, 1e-12);
                ASSERT_NE(o->pcrv_tw, nullptr);
                // ori +1 keeps the 3-D edge's direction, -1 turns it.
                ks_curve *edge = te->edge ? te->edge : te->twin->edge;
                const std::vector<double> E0 = at(edge, 0.0, 3), E1 = at(edge, 1.0, 3);
                const std::vector<double> start = at(o->crv, 0.0, 3);
                expect_near_all(start, o->ori > 0 ? E0 : E1, 1e-12);
                for (double t : {0.0, 0.3, 0.75, 1.0}) {
                    const std::vector<double> X = at(o->crv, t, 3);
                    expect_near_all(on_surface(f, at(o->pcrv, t, 2)), X, 1e-12);
                    expect_near_all(on_surface(te->twin->owner->owner, at(o->pcrv_tw, t, 2)), X, 1e-12);
                }
                al_rnd_dbl_ori_te(&o);
                te = te->next;
            } while (te != f->ob->te0);
        }
    }
}

// A curved edge: the range is the arc length (the quarter circle of radius
// 2 as a rational quadratic), measured to a hundredth of the box diagonal
// at worst.
TEST(RoundRecords, OrientedEdgeRangeIsArcLength)
{
    const double A[3] = {2, 0, 0}, M[3] = {std::sqrt(2.0), std::sqrt(2.0), 0}, B[3] = {0, 2, 0};
    int err = 0;
    ks_curve *arc = ks_crv_carc_3pt(A, M, B, 3, &err);
    ASSERT_NE(arc, nullptr);
    ks_tedge *te = topotest::tedge(topotest::line({0, 0}, {1, 0}), arc);
    KsCountingMemory mem;
    al_rnd_ori_te *o = al_rnd_bld_ori_te(nullptr, te);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->ori, 1);
    EXPECT_EQ(o->pcrv_tw, nullptr);
    EXPECT_NEAR(o->t1, M_PI, 0.01 * 2 * std::sqrt(2.0));
    // Still the same circle after the change of parameter.
    for (double t : {0.0, 0.4, 1.3, o->t1}) {
        const std::vector<double> X = at(o->crv, t, 3);
        EXPECT_NEAR(std::hypot(X[0], X[1]), 2.0, 1e-12);
    }
    al_rnd_dbl_ori_te(&o);
    EXPECT_EQ(mem.live(), 0u);
    ks_ob *ob = te;
    ks_delete(&ob);
}

// Freeing a header whose counts are 0 frees neither ring, even with the
// ring pointers set; the destructor nulls the caller's pointer.
TEST(RoundRecords, HeaderWithZeroCountsLeavesRings)
{
    CubeShell c;
    KsCountingMemory mem;
    al_rnd_rnd_h *h = al_rnd_bld_rnd_h(c.shell, 0.01, 0.99);
    ASSERT_NE(h, nullptr);
    al_rnd_ori_te *o = al_rnd_bld_ori_te(nullptr, c.faces[0]->ob->te0);
    al_rnd_vis_ed *ve = al_rnd_bld_vis_ed(nullptr, 2, o);
    ASSERT_NE(ve, nullptr);
    auto *corner = static_cast<al_rnd_corner *>(ks_al_mem(sizeof(al_rnd_corner)));
    ASSERT_NE(corner, nullptr);
    corner->next = corner->prev = corner;
    corner->bl_ftd = nullptr;
    const size_t before = mem.live();
    h->vis_ed = ve;
    h->corner = corner;
    size_t header_blocks = 1;
    al_rnd_dbl_rnd_h(&h);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(mem.live(), before - header_blocks);
    // Both rings are intact and still the caller's.
    EXPECT_EQ(ve->ori_te, o);
    EXPECT_EQ(ve->n_ori_te, 1);
    al_rnd_dbl_vis_ed_loop(&ve);
    al_rnd_dbl_corner_loop(&corner);
    EXPECT_EQ(ve, nullptr);
    EXPECT_EQ(mem.live(), 0u);

    // With the counts set the header takes its rings along.
    h = al_rnd_bld_rnd_h(c.shell, 0.01, 0.99);
    o = al_rnd_bld_ori_te(nullptr, c.faces[0]->ob->te0);
    h->vis_ed = al_rnd_bld_vis_ed(nullptr, 2, o);
    h->n_vis_ed = 1;
    ks_ob *spare = ks_copy(c.faces[0]->srf);
    h->obj0 = spare;
    al_rnd_dbl_rnd_h(&h);
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

// Every builder under each of its allocations refused in turn: null with
// nothing linked and nothing left allocated, or (when the refusal fell into
// a cache that does without) a right record.
TEST(RoundRecords, BuildersUnderRefusedAllocations)
{
    CubeShell c;
    ks_tedge *te = c.faces[0]->ob->te0;
    struct Builder {
        const char *name;
        std::function<bool(al_rnd_vis_ed *host)> run; // true when built
    };
    const double P[3] = {0, 0, 0}, T[3] = {1, 0, 0};
    const std::vector<Builder> builders = {
        {"header",
         [&](al_rnd_vis_ed *) {
             al_rnd_rnd_h *h = al_rnd_bld_rnd_h(c.shell, 1, 1);
             const bool built = h != nullptr;
             al_rnd_dbl_rnd_h(&h);
             return built;
         }},
        {"oriented edge",
         [&](al_rnd_vis_ed *host) {
             al_rnd_ori_te *o = al_rnd_bld_ori_te(host->ori_te, te->next);
             if (!o) {
                 EXPECT_EQ(host->ori_te->next, host->ori_te);
                 return false;
             }
             EXPECT_NEAR(o->t1, 1.0, 1e-12);
             al_rnd_ori_te_extract_from_loop(o, &host->ori_te);
             al_rnd_dbl_ori_te(&o);
             return true;
         }},
        {"visual edge",
         [&](al_rnd_vis_ed *host) {
             al_rnd_vis_ed *v = al_rnd_bld_vis_ed(host, 1, host->ori_te);
             if (!v) {
                 EXPECT_EQ(host->next, host);
                 return false;
             }
             EXPECT_EQ(host->prev, v);
             al_rnd_vis_ed *h = host;
             al_rnd_vis_ed_extract_from_loop(v, &h);
             // The oriented edge stays the host's.
             v->ori_te = nullptr;
             v->n_ori_te = 0;
             al_rnd_dbl_vis_ed(&v);
             return true;
         }},
        {"side face",
         [&](al_rnd_vis_ed *host) {
             al_rnd_vise_f *f = al_rnd_bld_vise_f(host, c.faces[3], 1);
             if (!f) {
                 EXPECT_EQ(host->n_face1, 0);
                 EXPECT_EQ(host->face1, nullptr);
                 return false;
             }
             EXPECT_EQ(host->n_face1, 1);
             al_rnd_dbl_vise_f_loop(&host->face1);
             host->n_face1 = 0;
             return true;
         }},
        {"blend definition",
         [&](al_rnd_vis_ed *host) {
             al_rnd_bl_def *d = al_rnd_bld_bl_def(host, 1, 0, 1);
             const bool built = d != nullptr;
             if (d) {
                 EXPECT_EQ(d->t1, host->t1);
                 EXPECT_EQ(d->sect_type, 1);
             }
             al_rnd_dbl_bl_def(&d);
             return built;
         }},
        {"profile",
         [&](al_rnd_vis_ed *host) {
             al_rnd_bl_def *d = host->bl_def;
             const int n = d->n_prof;
             al_rnd_profil *head = d->prof;
             al_rnd_profil *p = al_rnd_bld_profil(d->prof, d, 0.1, P, T, 1, 1, nullptr, nullptr, nullptr, nullptr,
                                                  nullptr, nullptr, nullptr, T);
             if (!p) {
                 EXPECT_EQ(d->n_prof, n);
                 EXPECT_EQ(d->prof, head);
                 EXPECT_EQ(head->next, head);
                 return false;
             }
             EXPECT_EQ(d->prof, p);
             al_rnd_profil_extract_from_loop(p, &d->prof);
             --d->n_prof;
             al_rnd_dbl_profil(&p);
             return true;
         }},
    };
    for (const Builder &b : builders) {
        // A host visual edge with a blend definition holding one profile.
        al_rnd_vis_ed *host = al_rnd_bld_vis_ed(nullptr, 2, al_rnd_bld_ori_te(nullptr, te));
        ASSERT_NE(host, nullptr);
        host->bl_def = al_rnd_bld_bl_def(host, 1, 0, 0);
        ASSERT_NE(al_rnd_bld_profil(nullptr, host->bl_def, 0.5, P, T, 1, 1, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, T),
                  nullptr);
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            mem.fail_once(k);
            const bool built = b.run(host);
            EXPECT_EQ(mem.live(), 0u) << b.name << " " << k;
            EXPECT_EQ(mem.wrong_sizes(), 0) << b.name << " " << k;
            if (mem.refusals() == 0) {
                EXPECT_TRUE(built) << b.name;
                break;
            }
            ASSERT_LT(k, 200) << b.name;
        }
        al_rnd_dbl_vis_ed(&host);
    }
}

} // namespace
