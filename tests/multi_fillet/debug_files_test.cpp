// Multi-surface fillet debug files: the header file written and read back
// (every scalar, every sub-record, the stored forms of negative fields as
// they lie in the file), damaged header files refused without leaks, the
// cross-section and centre-rail dumps, member positions, and the curve
// joining the cross-sections.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "curve/records/curve_records.h"
#include "curve/conics/lines_circles.h"
#include "ks_test.h"
#include "msf_fixtures.h"
#include "multi_fillet/records/debug_files.h"
#include "multi_fillet/rails/free_rails.h"
#include "multi_fillet/records/member_positions.h"
#include "multi_fillet/records/msf_records.h"
#include "multi_fillet/sections/section_ring_curve.h"
#include "multi_fillet/tubes/tube_rail_wall_data.h"
#include "object/curve/curve_record.h"
#include "object/file/object_file.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/point/point_list.h"
#include "object/spline/spline_record.h"
#include "print_capture.h"

namespace {

using msftest::ob;
using msftest::plane_patch;

// Names of this process alone: other test processes may run at the same time.
std::string temp_path(const char *name)
{
    return ::testing::TempDir() + "msf_debug_" + std::to_string(getpid()) + "_" + name;
}

bool file_exists(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f)
        std::fclose(f);
    return f != nullptr;
}

std::vector<unsigned char> bytes_of(const std::string &path)
{
    std::vector<unsigned char> out;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    int c;
    while ((c = std::fgetc(f)) != EOF)
        out.push_back(static_cast<unsigned char>(c));
    std::fclose(f);
    return out;
}

void put_bytes(const std::string &path, const unsigned char *b, size_t n)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (n) {
        ASSERT_EQ(std::fwrite(b, 1, n, f), n);
    }
    std::fclose(f);
}

// Every record of a file, in order.
std::vector<ks_ob *> records(const std::string &path)
{
    std::vector<ks_ob *> out;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    while (ks_ob *o = ks_read(f))
        out.push_back(o);
    std::fclose(f);
    return out;
}

bool write_records(const std::string &path, const std::vector<ks_ob *> &recs)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = true;
    for (ks_ob *o : recs)
        ok = ok && ks_write(o, f) == 0;
    return std::fclose(f) == 0 && ok;
}

void free_all(std::vector<ks_ob *> &v)
{
    for (ks_ob *&o : v)
        ks_delete(&o);
    v.clear();
}

// A scalar block's one point, or null for any other record.
double *block_values(ks_ob *o, int dim)
{
    if (!o || ks_id_object(o) != KS_CP_LIST_ID)
        return nullptr;
    ks_cp_list *l = reinterpret_cast<ks_cp_list *>(o);
    return l->n == 1 && l->dim == dim && l->cp1 ? l->cp1->P : nullptr;
}

// The first record that is a block of dim values (after skip of them).
double *find_block(const std::vector<ks_ob *> &recs, int dim, int skip = 0)
{
    for (ks_ob *o : recs)
        if (double *v = block_values(o, dim))
            if (skip-- == 0)
                return v;
    return nullptr;
}

ks_curve *line2(double t0, double t1, double u0, double v0, double u1, double v1)
{
    const double a[2] = {u0, v0}, b[2] = {u1, v1};
    return ks_crv_line_t2pt(t0, t1, a, b, 2);
}

ks_curve *line3(double x0, double y0, double z0, double x1, double y1, double z1)
{
    const double a[3] = {x0, y0, z0}, b[3] = {x1, y1, z1};
    return ks_crv_line_t2pt(0, 1, a, b, 3);
}

ks_spline *law1(double a0, double a1)
{
    const double a[1] = {a0}, b[1] = {a1};
    return ks_bs_line_t2pt(0, 1, a, b, 1);
}

// Control points of section i of the tests' rings: a cubic over a quarter
// of a unit-radius arc around the rail line x = y = 0 at height u.
void section_points(double u, double *ctrl)
{
    const double k = 4.0 / 3.0 * (std::sqrt(2.0) - 1.0);
    const double P[4][3] = {{1, 0, u}, {1, k, u}, {k, 1, u}, {0, 1, u}};
    std::memcpy(ctrl, P, sizeof P);
}

// Appends n cubic sections at u = i / (n - 1) (or 0 for n = 1).
void add_sections(as_msf_header *h, int n, as_msf_multiSrf_srf *m0 = nullptr,
                  as_msf_multiSrf_srf *m1 = nullptr)
{
    as_msf_xsection *after = h->xsections ? h->xsections->first->prev : nullptr;
    for (int i = 0; i < n; ++i) {
        const double u = n > 1 ? static_cast<double>(i) / (n - 1) : 0.0;
        double ctrl[24] = {};
        section_points(u, ctrl);
        const double uv0[2] = {0.1 * i, 0.25}, uv1[2] = {0.5, 0.01 * i}, aux[3] = {u, -u, 2 * u};
        as_msf_xsection *x = as_msf_new_xsection(u, 0.2 + u, 3, m0, m1, uv0, uv1, aux, ctrl);
        ASSERT_NE(x, nullptr);
        ASSERT_EQ(as_msf_add_xsection(h, x, after), x);
        after = x;
    }
}

// A header holding every record the file stores, each scalar set apart
// from its default and the fields that may be negative set negative.  The
// tube record is left out on request: rebuilding its arc on reading costs
// thousands of allocations, too many for the byte-by-byte and allocation
// sweeps, which take it on a header of its own.
as_msf_header *full_header(as_msf_multiSrf_srf *foreign, bool with_tube = true)
{
    const double params[2] = {0.3, 0.7};
    as_msf_header *h = as_msf_header_bld(1, 1e-3, 0.02, 2, params, 2);
    if (!h)
        return nullptr;
    h->ext_ends = 2;
    h->ext_type = 3;
    h->ext_dist = 0.25;
    h->r_mode = 1;
    h->r_const = 0.4;
    h->rail_kind = 2;
    h->radius = 0.5;
    h->fit_type = 4;
    h->fit_mode = -3;
    h->fit_tol = 2e-3;
    h->fit_n_min = 7;
    h->fit_n_max = 55;
    h->fit_deg = 5;
    h->fit_cont = -1;
    const double errs[6] = {0.011, 0.012, 0.021, 0.022, -1.0, 0.032};
    h->max_dist_err[0] = errs[0];
    h->max_dist_err[1] = errs[1];
    h->max_angle_err[0] = errs[2];
    h->max_angle_err[1] = errs[3];
    h->max_curv_err[0] = errs[4];
    h->max_curv_err[1] = errs[5];

    // Side 0: two floor planes side by side, the second flipped; side 1 a
    // plane above them.
    as_msf_add_srf_to_multiSrf(h, ob(plane_patch(0, 1, 0, 1)), 0, 1, 0);
    as_msf_add_srf_to_multiSrf(h, ob(plane_patch(1, 2, 0, 1)), 0, 1, 1);
    as_msf_add_srf_to_multiSrf(h, ob(plane_patch(0, 2, 0, 1, 1)), 1, 1, 0);
    as_msf_multiSrf_srf *s00 = h->multiSrf[0]->head, *s01 = s00->next;
    as_msf_multiSrf_srf *s10 = h->multiSrf[1]->head;

    // Centre rail: a piece between s00 and a member of no list, and one
    // between s01 and s10 with both plane curves.
    as_msf_add_cenRail_piece(h, line3(0, 0.5, 0.5, 1, 0.5, 0.5), line2(0, 1, 0, 0.5, 1, 0.5),
                             nullptr, s00, foreign);
    as_msf_add_cenRail_piece(h, line3(1, 0.5, 0.5, 2, 0.5, 0.5), line2(0, 1, 0, 0.5, 1, 0.5),
                             line2(0, 1, 1, 0.5, 2, 0.5), s01, s10);
    h->cenRail->u0 = 0.1;
    h->cenRail->u1 = 0.9;
    h->cenRail->given = 1.0;

    if (with_tube)
        as_msf_update_tube_data(h, 0.6, 0.8, 3, 2, 10.0, 170.0, 1, 0, 0.2, 0.3);
    ks_spline *angle = law1(20, 40);
    double dir[3] = {0, 0, 2};
    as_msf_update_railWall_data(h, 1, 30.0, angle, dir, -1);
    ks_ob *a = ob(angle);
    ks_delete(&a);

    as_msf_profile_data *p = as_msf_init_profileDat(
        h, 2, ob(ks_bld_crvl(line3(0, 0, 0, 0, 1, 1))), -1, 15.0, 2, -7.5);
    if (p) {
        p->closed = 1;
        p->stations = ks_bld_cpl(nullptr, nullptr, 3, 1);
        int i = 0;
        for (ks_cpoint *c = p->stations->cp1; c; c = c->next)
            c->P[0] = 0.25 * ++i;
    }

    const int req[3] = {1, 0, 1};
    as_msf_freeRail_init(h, 1, 0, 1, req, 1, 2, 0, -1);
    h->freeRail->align_law0 = ob(law1(0, 1));
    as_msf_add_freeRail_piece(h, 0, 0, s00, line2(0, 0.5, 0, 0.5, 1, 0.5));
    as_msf_add_freeRail_piece(h, 0, 0, s01, line2(0.5, 1, 0, 0.5, 1, 0.5));
    as_msf_add_freeRail_piece(h, 1, 0, s10, line2(0, 1, 0, 0.5, 2, 0.5));
    h->freeRail->u0 = 0.05;
    h->freeRail->u1 = 0.95;
    h->freeRail->side0 = 1;
    h->freeRail->side1 = 2;

    h->r_law = law1(0.5, 0.75);
    add_sections(h, 2, s01, s10);
    add_sections(h, 1);
    h->xsections->first->prev->u = 1.5; // the last section, after the others
    h->filSrfs = ks_bld_srfl(plane_patch(0, 2, 0, 1, 0.5));
    h->filMesh = ks_create(KS_TSS_MESH_ID);
    return h;
}

// The 38 scalars of the header, in the order the header block holds them.
void expect_same_scalars(const as_msf_header *a, const as_msf_header *b)
{
    EXPECT_EQ(a->dist_tol, b->dist_tol);
    EXPECT_EQ(a->angle_tol, b->angle_tol);
    EXPECT_EQ(a->one_rail, b->one_rail);
    EXPECT_EQ(a->ext_ends, b->ext_ends);
    EXPECT_EQ(a->ext_type, b->ext_type);
    EXPECT_EQ(a->ext_dist, b->ext_dist);
    EXPECT_EQ(a->r_mode, b->r_mode);
    EXPECT_EQ(a->r_const, b->r_const);
    EXPECT_EQ(a->rail_kind, b->rail_kind);
    EXPECT_EQ(a->radius, b->radius);
    EXPECT_EQ(a->xsect_type, b->xsect_type);
    EXPECT_EQ(a->xsect_params[0], b->xsect_params[0]);
    EXPECT_EQ(a->xsect_params[1], b->xsect_params[1]);
    EXPECT_EQ(a->xsect_variant, b->xsect_variant);
    EXPECT_EQ(a->fit_type, b->fit_type);
    EXPECT_EQ(a->fit_mode, b->fit_mode);
    EXPECT_EQ(a->fit_tol, b->fit_tol);
    EXPECT_EQ(a->fit_n_min, b->fit_n_min);
    EXPECT_EQ(a->fit_n_max, b->fit_n_max);
    EXPECT_EQ(a->fit_deg, b->fit_deg);
    EXPECT_EQ(a->fit_cont, b->fit_cont);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(a->max_dist_err[k], b->max_dist_err[k]);
        EXPECT_EQ(a->max_angle_err[k], b->max_angle_err[k]);
        EXPECT_EQ(a->max_curv_err[k], b->max_curv_err[k]);
        EXPECT_EQ(a->multiSrf[k] != nullptr, b->multiSrf[k] != nullptr);
    }
    const void *pa[] = {a->cenRail, a->tube, a->railWall, a->profile, a->freeRail,
                        a->r_law,   a->xsections, a->filSrfs, a->filMesh};
    const void *pb[] = {b->cenRail, b->tube, b->railWall, b->profile, b->freeRail,
                        b->r_law,   b->xsections, b->filSrfs, b->filMesh};
    for (size_t k = 0; k < sizeof pa / sizeof pa[0]; ++k)
        EXPECT_EQ(pa[k] != nullptr, pb[k] != nullptr) << "presence " << k;
}

void expect_same_object(void *a, void *b, const char *what)
{
    if (!a || !b) {
        EXPECT_EQ(a, b) << what;
        return;
    }
    EXPECT_EQ(ks_compare(ob(a), ob(b)), 0) << what;
}

void expect_same_tube(const as_msf_tube_data *t, const as_msf_tube_data *u)
{
    EXPECT_EQ(std::memcmp(t->dir, u->dir, sizeof t->dir), 0);
    EXPECT_EQ(t->u_axis, u->u_axis);
    EXPECT_EQ(t->arc_deg, u->arc_deg);
    EXPECT_EQ(t->arc_spans, u->arc_spans);
    EXPECT_EQ(t->ang_start, u->ang_start);
    EXPECT_EQ(t->ang_end, u->ang_end);
    EXPECT_EQ(std::memcmp(t->cap_flag, u->cap_flag, sizeof t->cap_flag), 0);
    EXPECT_EQ(std::memcmp(t->cap_value, u->cap_value, sizeof t->cap_value), 0);
    // The arc is fitted: a fit that takes another way after a refused
    // allocation may round differently.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(t->arc_xy[i], u->arc_xy[i], 1e-12) << i;
    expect_same_object(t->arc, u->arc, "tube arc");
}

void expect_same_records(const as_msf_header *a, const as_msf_header *b)
{
    for (int side = 0; side < 2; ++side) {
        ASSERT_TRUE(a->multiSrf[side] && b->multiSrf[side]);
        ASSERT_EQ(a->multiSrf[side]->count, b->multiSrf[side]->count);
        const as_msf_multiSrf_srf *x = a->multiSrf[side]->head, *y = b->multiSrf[side]->head;
        for (int i = 0; i < a->multiSrf[side]->count; ++i, x = x->next, y = y->next) {
            EXPECT_EQ(x->flip, y->flip);
            EXPECT_EQ(y->owned, 1) << "the header owns what it read";
            expect_same_object(x->srf, y->srf, "side object");
        }
    }
    ASSERT_EQ(a->cenRail->count, b->cenRail->count);
    EXPECT_EQ(a->cenRail->u0, b->cenRail->u0);
    EXPECT_EQ(a->cenRail->u1, b->cenRail->u1);
    EXPECT_EQ(a->cenRail->given, b->cenRail->given);
    const as_msf_cenRail_piece *p = a->cenRail->head, *q = b->cenRail->head;
    for (int i = 0; i < a->cenRail->count; ++i, p = p->next, q = q->next) {
        expect_same_object(p->crv, q->crv, "rail curve");
        expect_same_object(p->pcrv0, q->pcrv0, "rail curve 0");
        expect_same_object(p->pcrv1, q->pcrv1, "rail curve 1");
        EXPECT_EQ(as_msf_srf_to_index(q->srf0, b->multiSrf[0]),
                  as_msf_srf_to_index(p->srf0, a->multiSrf[0]));
        EXPECT_EQ(as_msf_srf_to_index(q->srf1, b->multiSrf[1]),
                  as_msf_srf_to_index(p->srf1, a->multiSrf[1]));
    }
    ASSERT_EQ(a->tube != nullptr, b->tube != nullptr);
    if (a->tube)
        expect_same_tube(a->tube, b->tube);
    const as_msf_railWall_data *w = a->railWall, *v = b->railWall;
    EXPECT_EQ(w->kind, v->kind);
    EXPECT_EQ(w->value, v->value);
    EXPECT_EQ(std::memcmp(w->dir, v->dir, sizeof w->dir), 0);
    EXPECT_EQ(w->mode, v->mode);
    expect_same_object(w->law, v->law, "wall law");
    const as_msf_profile_data *pa = a->profile, *pb = b->profile;
    EXPECT_EQ(pa->prof_mode, pb->prof_mode);
    EXPECT_EQ(pa->end_cond[0], pb->end_cond[0]);
    EXPECT_EQ(pa->end_cond[1], pb->end_cond[1]);
    EXPECT_EQ(pa->end_angle[0], pb->end_angle[0]);
    EXPECT_EQ(pa->end_angle[1], pb->end_angle[1]);
    EXPECT_EQ(pa->closed, pb->closed);
    expect_same_object(pa->profiles, pb->profiles, "profiles");
    expect_same_object(pa->stations, pb->stations, "stations");
    expect_same_object(pa->prof_crvs, pb->prof_crvs, "profile curves");
    const as_msf_freeRail_data *fa = a->freeRail, *fb = b->freeRail;
    EXPECT_EQ(fa->u0, fb->u0);
    EXPECT_EQ(fa->u1, fb->u1);
    EXPECT_EQ(fa->side0, fb->side0);
    EXPECT_EQ(fa->side1, fb->side1);
    EXPECT_EQ(fa->arclen0, fb->arclen0);
    EXPECT_EQ(fa->arclen1, fb->arclen1);
    EXPECT_EQ(fa->align, fb->align);
    EXPECT_EQ(std::memcmp(fa->align_req, fb->align_req, sizeof fa->align_req), 0);
    EXPECT_EQ(fa->lead_side, fb->lead_side);
    EXPECT_EQ(fa->close_mode, fb->close_mode);
    EXPECT_EQ(fa->match_ends, fb->match_ends);
    EXPECT_EQ(fa->end_close_mode, fb->end_close_mode);
    expect_same_object(fa->align_law0, fb->align_law0, "alignment law 0");
    expect_same_object(fa->align_law1, fb->align_law1, "alignment law 1");
    for (int side = 0; side < 2; ++side) {
        const int n = side ? fa->count1 : fa->count0;
        ASSERT_EQ(n, side ? fb->count1 : fb->count0);
        const as_msf_freeRail_piece *x = side ? fa->pieces1 : fa->pieces0;
        const as_msf_freeRail_piece *y = side ? fb->pieces1 : fb->pieces0;
        for (int i = 0; i < n; ++i, x = x->next, y = y->next) {
            expect_same_object(x->pcrv, y->pcrv, "free-rail curve");
            EXPECT_EQ(as_msf_srf_to_index(y->srf, b->multiSrf[side]),
                      as_msf_srf_to_index(x->srf, a->multiSrf[side]));
        }
    }
    expect_same_object(a->r_law, b->r_law, "radius law");
    ASSERT_EQ(a->xsections->count, b->xsections->count);
    const as_msf_xsection *x = a->xsections->first, *y = b->xsections->first;
    for (int i = 0; i < a->xsections->count; ++i, x = x->next, y = y->next) {
        EXPECT_EQ(x->u, y->u);
        EXPECT_EQ(x->r, y->r);
        EXPECT_EQ(x->deg, y->deg);
        EXPECT_EQ(as_msf_srf_to_index(y->srf0, b->multiSrf[0]),
                  as_msf_srf_to_index(x->srf0, a->multiSrf[0]));
        EXPECT_EQ(as_msf_srf_to_index(y->srf1, b->multiSrf[1]),
                  as_msf_srf_to_index(x->srf1, a->multiSrf[1]));
        EXPECT_EQ(std::memcmp(x->uv0, y->uv0, sizeof x->uv0), 0);
        EXPECT_EQ(std::memcmp(x->uv1, y->uv1, sizeof x->uv1), 0);
        EXPECT_EQ(std::memcmp(x->aux, y->aux, sizeof x->aux), 0);
        EXPECT_EQ(std::memcmp(x->ctrl, y->ctrl, sizeof x->ctrl), 0);
    }
    expect_same_object(a->filSrfs, b->filSrfs, "fillet surfaces");
    EXPECT_EQ(ks_id_object(b->filMesh), KS_TSS_MESH_ID);
}

struct MsfHeaderFile : BalancedMemoryTest {
    as_msf_multiSrf_srf foreign{};
    as_msf_header *h = nullptr;
    std::string path = temp_path("header.bin");

    void SetUp() override
    {
        foreign.next = foreign.prev = &foreign;
        h = full_header(&foreign);
        ASSERT_NE(h, nullptr);
    }
    void TearDown() override
    {
        as_msf_header_dbl(&h);
        std::remove(path.c_str());
        BalancedMemoryTest::TearDown();
    }
};

TEST_F(MsfHeaderFile, EveryScalarAndRecordComesBack)
{
    ASSERT_EQ(as_msf_write_header_data(path.c_str(), h), 0);
    as_msf_header *r = as_msf_read_header_data(path.c_str());
    ASSERT_NE(r, nullptr);
    expect_same_scalars(h, r);
    expect_same_records(h, r);
    as_msf_header_dbl(&r);
}

TEST_F(MsfHeaderFile, NegativeFieldsTravelWithTheirOffsets)
{
    h->railWall->mode = -1;
    h->profile->end_cond[0] = -1;
    h->profile->end_cond[1] = -2;
    ASSERT_EQ(as_msf_write_header_data(path.c_str(), h), 0);
    std::vector<ks_ob *> recs = records(path);
    ASSERT_FALSE(recs.empty());
    // The header block first: the seam mode -1 lies as 0.001 at 31, the
    // section count of the layout's ints as n + 0.001, flags as 1.001.
    const double *H = block_values(recs[0], 38);
    ASSERT_NE(H, nullptr);
    EXPECT_NEAR(H[31], 0.001, 1e-12);
    EXPECT_NEAR(H[26], -3 + 0.001, 1e-12) << "fit_mode has no offset";
    EXPECT_NEAR(H[10], 1.001, 1e-12);
    const double *W = find_block(recs, 7), *P = find_block(recs, 9);
    ASSERT_TRUE(W && P);
    EXPECT_NEAR(W[5], 1.001, 1e-12);
    EXPECT_NEAR(P[1], 1.001, 1e-12);
    EXPECT_NEAR(P[3], 0.001, 1e-12);
    free_all(recs);

    as_msf_header *r = as_msf_read_header_data(path.c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->fit_cont, -1);
    EXPECT_EQ(r->fit_mode, -3);
    EXPECT_EQ(r->railWall->mode, -1);
    EXPECT_EQ(r->profile->end_cond[0], -1);
    EXPECT_EQ(r->profile->end_cond[1], -2);
    as_msf_header_dbl(&r);
}

TEST_F(MsfHeaderFile, ForeignRailMemberIsWrittenAsNoneAndReadBackNull)
{
    ASSERT_EQ(as_msf_write_header_data(path.c_str(), h), 0);
    std::vector<ks_ob *> recs = records(path);
    const double *first = find_block(recs, 5), *second = find_block(recs, 5, 1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first[0], 0.0);
    EXPECT_EQ(first[1], -1.0);
    EXPECT_EQ(second[0], 1.0);
    EXPECT_EQ(second[1], 0.0);
    free_all(recs);
    as_msf_header *r = as_msf_read_header_data(path.c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->cenRail->head->srf0, r->multiSrf[0]->head);
    EXPECT_EQ(r->cenRail->head->srf1, nullptr);
    EXPECT_EQ(r->cenRail->head->next->srf1, r->multiSrf[1]->head);
    as_msf_header_dbl(&r);
}

TEST_F(MsfHeaderFile, HeaderWithoutRecordsHoldsOnlyItsBlock)
{
    const double params[2] = {0, 0};
    as_msf_header *bare = as_msf_header_bld(0, 0.01, 0.02, 0, params, 0);
    ASSERT_NE(bare, nullptr);
    ASSERT_EQ(as_msf_write_header_data(path.c_str(), bare), 0);
    std::vector<ks_ob *> recs = records(path);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_NE(block_values(recs[0], 38), nullptr);
    free_all(recs);
    as_msf_header *r = as_msf_read_header_data(path.c_str());
    ASSERT_NE(r, nullptr);
    expect_same_scalars(bare, r);
    as_msf_header_dbl(&r);
    as_msf_header_dbl(&bare);
}

TEST_F(MsfHeaderFile, WritesThatCannotBeDoneAnswerFailure)
{
    EXPECT_EQ(as_msf_write_header_data((::testing::TempDir() + "no/such/dir/h.bin").c_str(), h), -1);
    EXPECT_EQ(as_msf_write_header_data(nullptr, h), -1);
    EXPECT_EQ(as_msf_write_header_data(path.c_str(), nullptr), -1);
    // A device that takes no bytes: the writes or the close fail.
    if (file_exists("/dev/full")) {
        EXPECT_EQ(as_msf_write_header_data("/dev/full", h), -1);
    }
    // A free-rail piece on a member of no list could not be rebuilt.
    as_msf_multiSrf_srf *kept = h->freeRail->pieces1->srf;
    h->freeRail->pieces1->srf = &foreign;
    EXPECT_EQ(as_msf_write_header_data(path.c_str(), h), -1);
    h->freeRail->pieces1->srf = kept;
    // A value the object file cannot hold.
    h->fit_tol = std::nan("");
    EXPECT_EQ(as_msf_write_header_data(path.c_str(), h), -1);
}

// Reads of a damaged copy of a good file must answer null and keep nothing.
struct DamagedCopies {
    KsCountingMemory &mem;
    std::string bad = temp_path("bad.bin");
    ~DamagedCopies() { std::remove(bad.c_str()); }

    void expect_refused(const char *what)
    {
        const size_t live = mem.live();
        as_msf_header *r = as_msf_read_header_data(bad.c_str());
        EXPECT_EQ(r, nullptr) << what;
        as_msf_header_dbl(&r);
        EXPECT_EQ(mem.live(), live) << what;
    }
    void every_prefix(const std::string &good_path)
    {
        const std::vector<unsigned char> good = bytes_of(good_path);
        ASSERT_FALSE(good.empty());
        for (size_t n = 0; n < good.size(); ++n) {
            put_bytes(bad, good.data(), n);
            expect_refused("prefix");
        }
    }
    // The good file with value `at` of the skip-th block of dim values
    // changed.
    void with_value(const std::string &good_path, int dim, int skip, int at, double value,
                    const char *what)
    {
        std::vector<ks_ob *> recs = records(good_path);
        double *v = find_block(recs, dim, skip);
        ASSERT_NE(v, nullptr) << what;
        v[at] = value;
        ASSERT_TRUE(write_records(bad, recs)) << what;
        free_all(recs);
        expect_refused(what);
    }
};

TEST_F(MsfHeaderFile, DamagedFilesAreRefusedWithoutLeaks)
{
    as_msf_header_dbl(&h);
    h = full_header(&foreign, false);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(as_msf_write_header_data(path.c_str(), h), 0);
    DamagedCopies bad{mem};
    bad.every_prefix(path);

    // One value changed at a time.
    struct Case {
        const char *what;
        int dim, skip, at;
        double value;
    } cases[] = {
        {"section of degree 9", 36, 0, 4, 9.001},
        {"section of degree -1", 36, 0, 4, -0.999},
        {"section member beyond the list", 36, 0, 0, 2.0},
        {"section member below -1", 36, 1, 1, -2.0},
        {"section count beyond the file", 1, 5, 0, 1e6},
        {"side count beyond the file", 1, 0, 0, 1e9 + 0.001},
        {"centre rail without pieces", 4, 0, 0, 0.001},
        {"rail member beyond the list", 5, 0, 1, 1.0},
        {"flag of 2", 38, 0, 13, 2.001},
        {"negative flag", 38, 0, 23, -0.999},
        {"integer beyond an int", 38, 0, 28, 3e9},
        {"seam mode beyond an int", 38, 0, 31, -3e9},
        {"free-rail piece of no member", 2, 0, 0, -0.999},
        {"free-rail piece without a curve", 2, 0, 1, 0.001},
        {"free-rail count beyond the file", 18, 0, 2, 1e8 + 0.001},
        {"rail-wall mode beyond an int", 7, 0, 5, 3e9},
    };
    for (const Case &c : cases)
        bad.with_value(path, c.dim, c.skip, c.at, c.value, c.what);

    // A file that does not start with the header block of 38 values.
    std::vector<ks_ob *> recs = records(path);
    ks_cp_list *short_block = ks_bld_cpl(nullptr, nullptr, 1, 37);
    ASSERT_NE(short_block, nullptr);
    std::memcpy(short_block->cp1->P, block_values(recs[0], 38), 37 * sizeof(double));
    std::vector<ks_ob *> changed = recs;
    changed[0] = ob(short_block);
    ASSERT_TRUE(write_records(bad.bad, changed));
    bad.expect_refused("header block of 37");
    changed.erase(changed.begin());
    ASSERT_TRUE(write_records(bad.bad, changed));
    bad.expect_refused("no header block");
    ks_ob *s = ob(short_block);
    ks_delete(&s);

    // Records of the wrong class where an object is expected: the first
    // side object swapped for a curve, the radius law (the third spline
    // record, after the wall law and the alignment law) for a surface.
    for (int which = 0; which < 2; ++which) {
        changed = recs;
        ks_ob *intruder = which == 0 ? ob(line3(0, 0, 0, 1, 1, 1)) : ob(plane_patch(0, 1, 0, 1));
        size_t at = 0;
        int seen = 0;
        for (size_t i = 0; i < changed.size(); ++i) {
            const ks_class_id id = ks_id_object(changed[i]);
            if ((which == 0 && id == KS_SURFACE_ID) ||
                (which == 1 && id == KS_SPLINE_ID && ++seen == 3)) {
                at = i;
                break;
            }
        }
        ASSERT_NE(at, 0u);
        changed[at] = intruder;
        ASSERT_TRUE(write_records(bad.bad, changed));
        bad.expect_refused(which == 0 ? "curve as side object" : "surface as radius law");
        ks_delete(&intruder);
    }
    free_all(recs);
    std::remove(bad.bad.c_str());
    EXPECT_EQ(as_msf_read_header_data(bad.bad.c_str()), nullptr) << "no file";
    EXPECT_EQ(as_msf_read_header_data(nullptr), nullptr);
}

TEST_F(MsfHeaderFile, DamagedTubeFilesAreRefusedWithoutLeaks)
{
    as_msf_header *tube = as_msf_header_bld(1, 1e-3, 0.02, 0, nullptr, 0);
    ASSERT_NE(tube, nullptr);
    ASSERT_EQ(as_msf_update_tube_data(tube, 0.6, 0.8, 3, 2, 10.0, 170.0, 1, 0, 0.2, 0.3), 1);
    ASSERT_EQ(as_msf_write_header_data(path.c_str(), tube), 0);
    as_msf_header *r = as_msf_read_header_data(path.c_str());
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->tube, nullptr);
    expect_same_tube(tube->tube, r->tube);
    as_msf_header_dbl(&r);
    as_msf_header_dbl(&tube);
    DamagedCopies bad{mem};
    bad.every_prefix(path);
    // The arc holds at most eight control points, of degree 1 at least.
    bad.with_value(path, 10, 0, 3, 6.001, "tube arc of nine points");
    bad.with_value(path, 10, 0, 2, 0.001, "tube arc of degree 0");
    bad.with_value(path, 10, 0, 3, -0.999, "tube arc of no span");
    bad.with_value(path, 10, 0, 6, 5e9, "cap flag beyond an int");
}

TEST(MsfHeaderFileMemory, RefusedAllocationsAreReportedAndFreed)
{
    const std::string path = temp_path("refusals.bin");
    as_msf_multiSrf_srf foreign{};
    foreign.next = foreign.prev = &foreign;
    // The writer: each of its own allocations refused in turn.
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        as_msf_header *h = full_header(&foreign, false);
        ASSERT_NE(h, nullptr);
        mem.fail_once(k);
        const int r = as_msf_write_header_data(path.c_str(), h);
        const long refused = mem.refusals();
        as_msf_header_dbl(&h);
        EXPECT_EQ(mem.live(), 0u) << "writer, allocation " << k;
        if (refused == 0) {
            EXPECT_EQ(r, 0);
            break;
        }
        EXPECT_EQ(r, -1) << "writer, allocation " << k;
    }
    // The reader: null, or a header equal to the one read without refusal.
    // One comparison first, so that what comparing keeps on good's objects
    // (their boxes) is not counted against the reads below.
    as_msf_header *good = as_msf_read_header_data(path.c_str());
    ASSERT_NE(good, nullptr);
    as_msf_header *again = as_msf_read_header_data(path.c_str());
    ASSERT_NE(again, nullptr);
    expect_same_records(good, again);
    as_msf_header_dbl(&again);
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        as_msf_header *r = as_msf_read_header_data(path.c_str());
        const long refused = mem.refusals();
        if (r) {
            expect_same_scalars(good, r);
            expect_same_records(good, r);
        }
        as_msf_header_dbl(&r);
        EXPECT_EQ(mem.live(), 0u) << "reader, allocation " << k;
        if (refused == 0)
            break;
    }
    as_msf_header_dbl(&good);
    std::remove(path.c_str());
}

TEST(MsfHeaderFileMemory, RefusalsWhileTheTubeIsRebuiltAreReportedAndFreed)
{
    // The tube's arc costs thousands of allocations: every 97th is refused.
    const std::string path = temp_path("tube_refusals.bin");
    as_msf_header *tube = as_msf_header_bld(1, 1e-3, 0.02, 0, nullptr, 0);
    ASSERT_NE(tube, nullptr);
    ASSERT_EQ(as_msf_update_tube_data(tube, 0.6, 0.8, 3, 2, 10.0, 170.0, 1, 0, 0.2, 0.3), 1);
    ASSERT_EQ(as_msf_write_header_data(path.c_str(), tube), 0);
    for (long k = 0;; k += 97) {
        KsCountingMemory mem;
        mem.fail_once(k);
        as_msf_header *r = as_msf_read_header_data(path.c_str());
        const long refused = mem.refusals();
        if (r) {
            ASSERT_NE(r->tube, nullptr) << k;
            expect_same_tube(tube->tube, r->tube);
        }
        as_msf_header_dbl(&r);
        EXPECT_EQ(mem.live(), 0u) << "allocation " << k;
        if (refused == 0)
            break;
    }
    as_msf_header_dbl(&tube);
    std::remove(path.c_str());
}

// ------------------------------------------------------------- dumps

// The first n points of a spline, three coordinates each.
std::vector<double> points_of(const ks_spline *bs, int n)
{
    std::vector<double> out;
    const ks_cnode *c = bs->node0;
    for (int i = 0; i < n && c && c->Pw; ++i, c = c->next)
        out.insert(out.end(), c->Pw, c->Pw + 3);
    return out;
}

std::vector<double> section_ctrl(const as_msf_xsection *x)
{
    return std::vector<double>(x->ctrl, x->ctrl + 3 * (x->deg + 1));
}

struct MsfDumps : BalancedMemoryTest {
    as_msf_header *h = nullptr;
    std::string path = temp_path("dump.bin");
    void SetUp() override
    {
        std::remove(path.c_str());
        h = as_msf_header_bld(0, 1e-3, 0.01, 0, nullptr, 0);
        ASSERT_NE(h, nullptr);
    }
    void TearDown() override
    {
        as_msf_header_dbl(&h);
        std::remove(path.c_str());
        BalancedMemoryTest::TearDown();
    }
};

TEST_F(MsfDumps, SectionsAreWrittenInCurvesOfAHundred)
{
    add_sections(h, 250);
    as_msf_write_xses_to_file(path.c_str(), h);
    std::vector<ks_ob *> recs = records(path);
    ASSERT_EQ(recs.size(), 3u);
    const int sizes[3] = {100, 100, 50};
    const as_msf_xsection *x = h->xsections->first;
    for (int r = 0; r < 3; ++r) {
        ASSERT_EQ(ks_id_object(recs[r]), KS_CURVE_ID);
        ks_curve *c = reinterpret_cast<ks_curve *>(recs[r]);
        ASSERT_EQ(c->nbs, sizes[r]);
        // The splines carry the sections' points in ring order, each
        // starting where the one before ends.
        const ks_spline *bs = c->bs0;
        for (int i = 0; i < sizes[r]; ++i, bs = bs->next, x = x->next) {
            expect_near_all(points_of(bs, x->deg + 1), section_ctrl(x), 0.0);
            if (i > 0) {
                EXPECT_EQ(*bs->node0->t, *bs->prev->noden->t);
            }
        }
    }
    free_all(recs);
}

TEST_F(MsfDumps, NothingToDumpIsSaidThroughThePrintHook)
{
    {
        PrintCapture out;
        as_msf_write_xses_to_file(path.c_str(), h);
        EXPECT_EQ(out.text(), "NO XSE FILE WRITTEN\n");
    }
    EXPECT_FALSE(file_exists(path));
    {
        PrintCapture out;
        as_msf_write_cenRail_to_file(path.c_str(), h);
        EXPECT_EQ(out.text(), "NO CENRAIL FILE WRITTEN\n");
    }
    EXPECT_FALSE(file_exists(path));
}

TEST_F(MsfDumps, CentreRailCurvesInRingOrder)
{
    ASSERT_EQ(as_msf_add_cenRail_piece(h, line3(0, 0, 0, 1, 0, 0), nullptr, nullptr, nullptr,
                                       nullptr),
              0);
    ASSERT_EQ(as_msf_add_cenRail_piece(h, line3(1, 0, 0, 1, 2, 0), nullptr, nullptr, nullptr,
                                       nullptr),
              0);
    {
        PrintCapture out;
        as_msf_write_cenRail_to_file(path.c_str(), h);
        EXPECT_EQ(out.text(), "");
    }
    std::vector<ks_ob *> recs = records(path);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(ks_compare(recs[0], ob(h->cenRail->head->crv)), 0);
    EXPECT_EQ(ks_compare(recs[1], ob(h->cenRail->head->next->crv)), 0);
    free_all(recs);
}

TEST(MsfDumpsMemory, RefusedAllocationsLeaveNothingBehind)
{
    // Two curve records' worth of sections, so that a refusal can fall
    // while the first record fills, when the second starts and in it.
    const std::string path = temp_path("dump_refusals.bin");
    as_msf_header *h = as_msf_header_bld(0, 1e-3, 0.01, 0, nullptr, 0);
    ASSERT_NE(h, nullptr);
    add_sections(h, 102);
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        as_msf_write_xses_to_file(path.c_str(), h);
        EXPECT_EQ(mem.live(), 0u) << "allocation " << k;
        if (mem.refusals() == 0)
            break;
    }
    as_msf_header_dbl(&h);
    std::vector<ks_ob *> recs = records(path);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(reinterpret_cast<ks_curve *>(recs[1])->nbs, 2);
    free_all(recs);
    std::remove(path.c_str());
}

// ------------------------------------------------------------- positions

TEST_F(MsfDumps, MembersByPosition)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(as_msf_add_srf_to_multiSrf(h, ob(plane_patch(i, i + 1, 0, 1)), 0, 1, 0), 0);
    as_msf_multiSrf *list = h->multiSrf[0];
    const as_msf_multiSrf_srf *m = list->head;
    for (int i = 0; i < 3; ++i, m = m->next) {
        EXPECT_EQ(as_msf_index_to_srf(i, list), m);
        EXPECT_EQ(as_msf_srf_to_index(m, list), i);
    }
    EXPECT_EQ(as_msf_index_to_srf(5, list), nullptr);
    EXPECT_EQ(as_msf_index_to_srf(3, list), nullptr);
    EXPECT_EQ(as_msf_index_to_srf(-1, list), nullptr);
    EXPECT_EQ(as_msf_index_to_srf(0, nullptr), nullptr);
    as_msf_multiSrf_srf foreign{};
    foreign.next = foreign.prev = &foreign;
    EXPECT_EQ(as_msf_srf_to_index(&foreign, list), -1);
    EXPECT_EQ(as_msf_srf_to_index(nullptr, list), -1);
    EXPECT_EQ(as_msf_srf_to_index(list->head, nullptr), -1);
}

// ------------------------------------------------------------- section curve

TEST_F(MsfDumps, SectionCurveSkipsSectionsThatGiveNoSpline)
{
    add_sections(h, 5);
    h->xsections->first->next->next->deg = -1; // the middle one
    int failed = 0;
    ks_curve *c = as_msf_crv_from_xses(h, &failed);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(failed, 1);
    ASSERT_EQ(c->nbs, 4);
    const as_msf_xsection *x = h->xsections->first;
    const ks_spline *bs = c->bs0;
    for (int i = 0; i < 5; ++i, x = x->next) {
        if (i == 2)
            continue;
        expect_near_all(points_of(bs, x->deg + 1), section_ctrl(x), 0.0);
        bs = bs->next;
    }
    ks_ob *o = ob(c);
    ks_delete(&o);
}

TEST_F(MsfDumps, SectionCurveOfNoSectionsIsNull)
{
    int failed = 77;
    EXPECT_EQ(as_msf_crv_from_xses(h, &failed), nullptr);
    EXPECT_EQ(failed, 77);
    EXPECT_EQ(as_msf_crv_from_xses(nullptr, &failed), nullptr);
    EXPECT_EQ(failed, 77);
    // A ring record holding no section.
    h->xsections = static_cast<as_msf_xsections *>(ks_al_mem(sizeof(as_msf_xsections)));
    ASSERT_NE(h->xsections, nullptr);
    h->xsections->count = 0;
    h->xsections->first = nullptr;
    EXPECT_EQ(as_msf_crv_from_xses(h, &failed), nullptr);
    EXPECT_EQ(failed, 77);
    // Sections that all give none: null, each counted.
    as_msf_xsections_dbl(h);
    add_sections(h, 3);
    as_msf_xsection *x = h->xsections->first;
    for (int i = 0; i < 3; ++i, x = x->next)
        x->deg = 8;
    EXPECT_EQ(as_msf_crv_from_xses(h, &failed), nullptr);
    EXPECT_EQ(failed, 3);
}

TEST(MsfSectionCurveMemory, RefusedAllocationsAreReportedAndFreed)
{
    as_msf_header *h = as_msf_header_bld(0, 1e-3, 0.01, 0, nullptr, 0);
    ASSERT_NE(h, nullptr);
    add_sections(h, 5);
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        int failed = -5;
        ks_curve *c = as_msf_crv_from_xses(h, &failed);
        ks_ob *o = ob(c);
        if (mem.refusals() == 0) {
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(failed, 0);
            EXPECT_EQ(c->nbs, 5);
            ks_delete(&o);
            EXPECT_EQ(mem.live(), 0u);
            break;
        }
        // Reported: no curve, or a curve short of the sections it counts.
        EXPECT_TRUE(!c || (failed > 0 && c->nbs == 5 - failed)) << k;
        ks_delete(&o);
        EXPECT_EQ(mem.live(), 0u) << k;
    }
    as_msf_header_dbl(&h);
}

} // namespace
