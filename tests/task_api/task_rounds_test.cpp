// Round preparation at the task level on the unit cube (twelve sharp
// edges, each its own visual edge) and on hand-built visual edges and
// profiles whose geometry is known exactly; the debug files are looked for
// in scratch directories.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "curve/conics/lines_circles.h"
#include "fillet/rounds/round_records.h"
#include "ks_test.h"
#include "core/hooks.h"
#include "object/list/object_list.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "task_api/fillets/task_rounds.h"
#include "topology_fixtures.h"

namespace {

using Rounds = BalancedMemoryTest;

void free_ob(void *p)
{
    // The deletion works on a local copy of the pointer, so the caller's own pointer keeps its old
    // value and must not be used afterwards.
    ks_ob *o = p;
    ks_delete(&o);
}

// A fresh scratch directory, removed with its files at the end.
struct ScratchDir {
    std::string path;
    ScratchDir()
    {
        // mkdtemp writes the final name over the six X characters, so the template has to be a
        // writable array and not a string literal.
        char tmpl[] = "/tmp/ks_rounds_XXXXXX";
        path = mkdtemp(tmpl);
    }
    // rmdir succeeds only on an empty directory, so the files go first. files() returns a finished
    // set, which means nothing is deleted while the directory is still being read.
    ~ScratchDir()
    {
        for (const std::string &f : files())
            std::remove((path + "/" + f).c_str());
        rmdir(path.c_str());
    }
    std::set<std::string> files() const
    {
        // Names that start with a dot are left out, which drops the "." and ".." entries that
        // readdir reports.
        std::set<std::string> out;
        if (DIR *d = opendir(path.c_str())) {
            while (dirent *e = readdir(d))
                if (e->d_name[0] != '.')
                    out.insert(e->d_name);
            closedir(d);
        }
        return out;
    }
};

// Runs fn with the scratch directory as the current directory.
template <class Fn> void in_dir(const ScratchDir &dir, Fn fn)
{
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    // A fatal assertion returns from in_dir alone: if the change of directory fails, fn is never
    // run, but the calling test carries on.
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    fn();
    ASSERT_EQ(chdir(old), 0);
}

// A round header whose shell holds the faces of the unit cube.
al_rnd_rnd_h *cube_round()
{
    al_rnd_rnd_h *h = nullptr;
    EXPECT_EQ(KSI_buildRound(&h), 0);
    topotest::CubeShell cube;
    ks_shell *sh = cube.release();
    // The faces change hands in three steps: the round's shell takes the ring, each face's owner
    // is pointed at that shell, and the emptied shell drops its link. Without the last step,
    // deleting the temporary shell would take the faces with it.
    h->shell->face0 = sh->face0;
    for (ks_face *f : cube.faces)
        f->owner = h->shell;
    sh->face0 = nullptr;
    free_ob(sh);
    return h;
}

void free_round(al_rnd_rnd_h *h)
{
    // KSI_debuildRound sets h to null and leaves the shell alone, so the shell pointer must be
    // saved before the call to be freed after it.
    ks_shell *sh = h->shell;
    EXPECT_EQ(KSI_debuildRound(&h), 0);
    EXPECT_EQ(h, nullptr);
    free_ob(sh);
}

// Evaluates the curve at t and returns the point. A result of zero or more counts as success; a
// negative one is reported, but a vector of three numbers still comes back, so callers can index
// it.
std::vector<double> at(ks_ob *o, double t)
{
    std::vector<double> P(3);
    EXPECT_GE(ks_eval1_0(t, o, P.data()), 0);
    return P;
}

TEST_F(Rounds, BuildKeepsBothTolerancesAndLeavesTheShellToTheCaller)
{
    al_rnd_rnd_h *h = nullptr;
    ASSERT_EQ(KSI_buildRound(&h), 0);
    EXPECT_EQ(h->tol, 0.01);
    EXPECT_EQ(h->tol2, 0.99);
    ASSERT_NE(h->shell, nullptr);
    EXPECT_EQ(h->shell->outer, 1);
    EXPECT_EQ(h->shell->face0, nullptr);
    EXPECT_EQ(h->n_vis_ed, 0);
    free_round(h); // the shell is freed here, after the header: no double free
    EXPECT_EQ(KSI_buildRound(nullptr), -1);
    EXPECT_EQ(KSI_debuildRound(nullptr), 0);
    EXPECT_EQ(KSI_roundShell(), 0);
}

// Runs the build again and again with the refusal requested at a later k each time, until a run
// finishes without meeting one. That last run must succeed, and it ends the loop, so no count of
// allocations is written down here.
TEST(RoundsRefused, BuildReportsEachRefusalAndFreesTheShell)
{
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        // The non-null start value shows that a failed build itself writes null to the output.
        al_rnd_rnd_h *h = reinterpret_cast<al_rnd_rnd_h *>(1);
        const int r = KSI_buildRound(&h);
        if (mem.refusals() == 0) {
            ASSERT_EQ(r, 0);
            free_round(h);
            EXPECT_EQ(mem.live(), 0u);
            break;
        }
        EXPECT_EQ(r, -1) << k;
        EXPECT_EQ(h, nullptr) << k;
        EXPECT_EQ(mem.live(), 0u) << k;
    }
}

TEST_F(Rounds, CubeEdgesBecomeTwelveVisualEdgesFoundByPosition)
{
    al_rnd_rnd_h *h = cube_round();
    ASSERT_EQ(KSI_buildVisualEdges(h), 0);
    ASSERT_EQ(h->n_vis_ed, 12);
    ks_list *l = nullptr;
    ASSERT_EQ(KSI_getVisualSplines(h, &l), 0);
    ASSERT_EQ(l->length, 12);
    ks_list_link *k = l->link0;
    al_rnd_vis_ed *ve = h->vis_ed;
    // The walk is bounded by the count and compares position by position: entry i of the list,
    // visual edge i of the ring and the answer for index i must agree.
    for (int i = 0; i < 12; ++i, k = k->next, ve = ve->next) {
        EXPECT_EQ(k->ob, ve->bs);
        // The entries are not owned by the list, so freeing it below leaves the splines with their
        // visual edges, which free_round still needs.
        EXPECT_EQ(k->owned, 0);
        // Every cube edge is a unit segment along an axis.
        const std::vector<double> A = at(ve->bs, ve->t0), B = at(ve->bs, ve->t1);
        EXPECT_NEAR(std::hypot(A[0] - B[0], A[1] - B[1], A[2] - B[2]), 1.0, 1e-12);
        al_rnd_vis_ed *found = nullptr;
        EXPECT_EQ(KSI_findVisualEdge(h, i, &found), 0);
        EXPECT_EQ(found, ve);
    }
    free_ob(l);
    al_rnd_vis_ed *found = reinterpret_cast<al_rnd_vis_ed *>(1);
    EXPECT_EQ(KSI_findVisualEdge(h, 12, &found), -1);
    EXPECT_EQ(found, nullptr);
    // Only an index past the end is refused. A negative one gives the first visual edge.
    EXPECT_EQ(KSI_findVisualEdge(h, -3, &found), 0);
    EXPECT_EQ(found, h->vis_ed);
    EXPECT_EQ(KSI_findVisualEdge(nullptr, 0, &found), -1);
    EXPECT_EQ(KSI_getVisualSplines(nullptr, &l), -1);
    EXPECT_EQ(l, nullptr);
    free_round(h);
}

TEST_F(Rounds, MapToVisualEdgeWritesDebugFilesOnlyWhenAsked)
{
    al_rnd_rnd_h *h = cube_round();
    ASSERT_EQ(KSI_buildVisualEdges(h), 0);
    // A host spline along the cube edge from (0, 0, 0) to (1, 0, 0).
    const double A[3] = {0, 0, 0}, B[3] = {1, 0, 0};
    ks_spline *s = ks_bs_line_2pt(A, B, 3);
    ScratchDir cwd, debug;
    int index = -1;
    double param = NAN;
    // Running inside an empty scratch directory exposes any file written to a relative path.
    in_dir(cwd, [&] { EXPECT_EQ(KSI_mapToVisualEdge(h->shell, h->vis_ed, s, 0.25, &index, &param), 0); });
    EXPECT_TRUE(cwd.files().empty()) << "no debug file without the switch";
    al_rnd_vis_ed *ve = nullptr;
    ASSERT_EQ(KSI_findVisualEdge(h, index, &ve), 0);
    // The comparison is between points, not parameters, so it holds whichever way the visual
    // edge's spline runs.
    expect_near_all(at(ve->bs, param), {0.25, 0, 0}, 1e-9);
    // With a debug directory: the same answer, and the files there only.
    ASSERT_EQ(KSI_setRoundDebugDirectory(debug.path.c_str()), 0);
    int index2 = -1;
    double param2 = NAN;
    in_dir(cwd, [&] { EXPECT_EQ(KSI_mapToVisualEdge(h->shell, h->vis_ed, s, 0.25, &index2, &param2), 0); });
    // The directory setting outlives the call, so it is cleared before the results are checked.
    ASSERT_EQ(KSI_setRoundDebugDirectory(nullptr), 0);
    EXPECT_EQ(index2, index);
    // Exact equality is intended: writing the debug files must not change the computed parameter
    // at all.
    EXPECT_EQ(param2, param);
    EXPECT_TRUE(cwd.files().empty());
    const std::set<std::string> written = debug.files();
    for (const char *name : {"shell.ks", "bs.ks", "face10.ks", "face15.ks", "face20.ks", "face24.ks"})
        EXPECT_EQ(written.count(name), 1u) << name;
    // A spline away from every edge; a walk that starts at another visual
    // edge counts from there.
    const double C[3] = {0.2, 0.3, 0.5}, D[3] = {0.6, 0.3, 0.5};
    ks_spline *far = ks_bs_line_2pt(C, D, 3);
    // Even the nearest point of this line, (0.2, 0.3, 0.5), is about 0.36 from the closest cube
    // edge, the one along z at x = y = 0.
    EXPECT_EQ(KSI_mapToVisualEdge(h->shell, h->vis_ed, far, 0.25, &index2, &param2), -1);
    EXPECT_EQ(KSI_mapToVisualEdge(h->shell, ve->next, s, 0.25, &index2, &param2), 0);
    // The ring has twelve visual edges, so a walk that starts just after ve reaches ve last, at
    // index 11, whatever its index from the head was.
    EXPECT_EQ(index2, 11);
    EXPECT_EQ(KSI_mapToVisualEdge(nullptr, h->vis_ed, s, 0.25, &index2, &param2), -1);
    free_ob(far);
    free_ob(s);
    free_round(h);
}

// Three visual edges on three cube edges, the second of kind 0.
struct ThreeEdges {
    topotest::CubeShell cube;
    al_rnd_rnd_h *h = nullptr;
    ThreeEdges()
    {
        EXPECT_EQ(KSI_buildRound(&h), 0);
        const int kinds[3] = {2, 0, 1};
        int made = 0;
        for (ks_tedge *te : cube.edges()) {
            if (!te->edge || made == 3)
                continue;
            // The first call gets a null ring and its result becomes the head; the next two are
            // given that head to join.
            al_rnd_vis_ed *ve = al_rnd_bld_vis_ed(h->vis_ed, kinds[made], al_rnd_bld_ori_te(nullptr, te));
            if (!h->vis_ed)
                h->vis_ed = ve;
            ++made;
        }
        // al_rnd_bld_vis_ed is not given the header, so the count has to be set here.
        h->n_vis_ed = made;
    }
    // The round is freed in the destructor's body, before the member cube is destroyed, so the
    // cube edges still exist while the visual edges built on them go.
    ~ThreeEdges() { free_round(h); }
};

TEST_F(Rounds, SplinesOfVisualEdgesKeepTheirPositions)
{
    ThreeEdges t;
    ks_list *l = nullptr;
    ASSERT_EQ(KSI_getVisualSplines(t.h, &l), 0);
    ASSERT_EQ(l->length, 3);
    EXPECT_EQ(l->link0->ob, t.h->vis_ed->bs);
    EXPECT_EQ(l->link0->next->ob, nullptr) << "kind 0: an empty entry";
    EXPECT_EQ(l->link0->next->next->ob, t.h->vis_ed->next->next->bs);
    free_ob(l);
    ks_list *s = nullptr;
    // With no surface on any visual edge the call still succeeds and hands back an empty list,
    // which the caller frees.
    EXPECT_EQ(KSI_getSurfaces(t.h, &s), 0);
    EXPECT_EQ(s->length, 0);
    free_ob(s);
}

TEST_F(Rounds, ProfilesListedFoundAndRemoved)
{
    ThreeEdges t;
    al_rnd_vis_ed *ve = t.h->vis_ed;
    ks_list *l = nullptr;
    EXPECT_EQ(KSI_getProfiles(ve, &l), -1) << "no blend definition";
    al_rnd_profil *p = nullptr;
    EXPECT_EQ(KSI_findProfile(ve, 0.25, &p), -1);
    ve->bl_def = al_rnd_bld_bl_def(ve, 1, 0, 0);
    ASSERT_NE(ve->bl_def, nullptr);
    // Profiles at a quarter and at three quarters of the edge: the first
    // section starts on the edge, the second runs 0.5 above it.
    const double tq[2] = {ve->t0 + 0.25 * (ve->t1 - ve->t0), ve->t0 + 0.75 * (ve->t1 - ve->t0)};
    std::vector<double> E[2];
    for (int i = 0; i < 2; ++i) {
        E[i] = at(ve->bs, tq[i]);
        const double lift = i == 0 ? 0.0 : 0.5;
        // Without lift S0 equals the edge point, so no connecting line is needed there. With a
        // lift of 0.5 the line from S0 down to the edge is 0.5 long.
        const double S0[3] = {E[i][0], E[i][1], E[i][2] + lift};
        const double S1[3] = {E[i][0] + 0.3, E[i][1] + 0.4, E[i][2] + lift};
        ks_spline *sect = ks_bs_line_2pt(S0, S1, 3);
        ASSERT_NE(al_rnd_bld_profil(ve->bl_def->prof, ve->bl_def, tq[i], E[i].data(), S0, 1.0, 1.0, sect, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, nullptr, S0),
                  nullptr);
    }
    ASSERT_EQ(ve->bl_def->n_prof, 2);
    ASSERT_EQ(KSI_getProfiles(ve, &l), 0);
    // Each profile gives three entries: its section, a line from the section's start to the edge
    // (null if they coincide), and a line from its end to the edge. Two profiles make six.
    ASSERT_EQ(l->length, 6);
    std::vector<ks_ob *> e;
    for (ks_list_link *k = l->link0; e.size() < 6; k = k->next)
        e.push_back(k->ob);
    EXPECT_EQ(e[0], ve->bl_def->prof->sect);
    EXPECT_EQ(e[1], nullptr) << "the section starts on the edge";
    ASSERT_NE(e[2], nullptr);
    expect_near_all(at(e[2], 0), {E[0][0] + 0.3, E[0][1] + 0.4, E[0][2]}, 1e-12);
    // The line from the section's end has length hypot(0.3, 0.4) = 0.5, and its parameter reaches
    // the edge point at 0.5.
    expect_near_all(at(e[2], 0.5), E[0], 1e-12);
    EXPECT_EQ(e[3], ve->bl_def->prof->next->sect);
    ASSERT_NE(e[4], nullptr);
    expect_near_all(at(e[4], 0), {E[1][0], E[1][1], E[1][2] + 0.5}, 1e-12);
    expect_near_all(at(e[4], 0.5), E[1], 1e-12);
    // The connecting lines are the caller's to free. Entries 0 and 3 are the profiles' own
    // sections and must be left alone, and entry 1 is null.
    for (int i : {2, 4, 5})
        free_ob(e[i]);
    free_ob(l);
    // Exact t only.
    EXPECT_EQ(KSI_findProfile(ve, tq[0], &p), 0);
    EXPECT_EQ(p, ve->bl_def->prof);
    // The code -2 means that no profile sits at this t, while -1 above meant that the edge had no
    // blend definition.
    EXPECT_EQ(KSI_findProfile(ve, tq[1] + 1e-12, &p), -2);
    EXPECT_EQ(p, nullptr);
    ASSERT_EQ(KSI_findProfile(ve, tq[1], &p), 0);
    // Removing: first the later one, then the only one left.
    EXPECT_EQ(KSI_removeProfile(ve, p), 0);
    EXPECT_EQ(ve->bl_def->n_prof, 1);
    EXPECT_EQ(KSI_findProfile(ve, tq[1], &p), -2);
    // A return of 0 does not prove that something was removed; the unchanged count below shows
    // that the profile stayed.
    EXPECT_EQ(KSI_removeProfile(t.h->vis_ed->next, ve->bl_def->prof), 0) << "not that edge's profile";
    EXPECT_EQ(ve->bl_def->n_prof, 1);
    EXPECT_EQ(KSI_removeProfile(ve, ve->bl_def->prof), 0);
    EXPECT_EQ(ve->bl_def->n_prof, 0);
    EXPECT_EQ(ve->bl_def->prof, nullptr);
    // The blend definition is still there, but without profiles the listing is refused just as if
    // there were none.
    EXPECT_EQ(KSI_getProfiles(ve, &l), -1);
    EXPECT_EQ(KSI_getProfiles(nullptr, &l), -1);
}

TEST_F(Rounds, SurfacesListedAndWrittenOnlyToTheDebugDirectory)
{
    ThreeEdges t;
    // This is the edge of kind 0: it has no spline to list, yet its surface is listed.
    al_rnd_vis_ed *second = t.h->vis_ed->next;
    void *mem = ks_al_mem(sizeof(al_rnd_bl_ftd));
    ASSERT_NE(mem, nullptr);
    second->bl_ftd = static_cast<al_rnd_bl_ftd *>(mem);
    second->bl_ftd->tedl0 = second->bl_ftd->tedl1 = nullptr;
    second->bl_ftd->obj = topotest::plane();
    ScratchDir cwd, debug;
    ks_list *l = nullptr;
    in_dir(cwd, [&] { EXPECT_EQ(KSI_getSurfaces(t.h, &l), 0); });
    EXPECT_TRUE(cwd.files().empty());
    // Edges without a surface are skipped, not given an empty entry as in the list of splines, so
    // a position here does not identify the visual edge.
    ASSERT_EQ(l->length, 1);
    EXPECT_EQ(l->link0->ob, second->bl_ftd->obj);
    free_ob(l);
    ASSERT_EQ(KSI_setRoundDebugDirectory(debug.path.c_str()), 0);
    in_dir(cwd, [&] { EXPECT_EQ(KSI_getSurfaces(t.h, &l), 0); });
    ASSERT_EQ(KSI_setRoundDebugDirectory(""), 0);
    EXPECT_TRUE(cwd.files().empty());
    // The whole set is compared, so any further file in the debug directory would fail the test.
    EXPECT_EQ(debug.files(), std::set<std::string>{"fillet.ks"});
    EXPECT_EQ(l->length, 1);
    free_ob(l);
    EXPECT_EQ(KSI_setRoundDebugDirectory(std::string(5000, 'x').c_str()), -1);
}

} // namespace
