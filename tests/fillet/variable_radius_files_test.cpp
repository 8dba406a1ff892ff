// Variable-radius fillet input files and the section display curve: the
// records as they lie in the file (read back one by one with the object
// reader), shared supports written once and restored as one object, and
// readers that refuse damaged files (huge counts, forward references,
// every truncation) without leaking.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "curve/records/curve_records.h"
#include "curve/conics/lines_circles.h"
#include "fillet/variable_radius/variable_radius_files.h"
#include "fillet/variable_radius/variable_radius_records.h"
#include "ks_test.h"
#include "object/curve/curve_record.h"
#include "object/file/object_file.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/point_list.h"
#include "surface/elementary/plane_constructors.h"

namespace {

// The process id keeps two runs of the suite at once (two checkouts on one
// machine) from writing the same files.
std::string temp_path(const char *name)
{
    return ::testing::TempDir() + "vfi_" + std::to_string(getpid()) + "_" + name;
}

// The caller owns the plane. Distinct z values give distinct objects, which the sharing checks
// compare by address.
ks_surface *plane_z(double z)
{
    const double P0[3] = {0, 0, z}, P1[3] = {4, 0, z}, P2[3] = {0, 4, z};
    return ks_srf_pln(P0, P1, P2);
}

// The point at parameter t is (0, t, 0), so segments built over adjoining ranges join up along the
// y axis.
ks_curve *seg3(double t0, double t1)
{
    const double P[3] = {0, t0, 0}, Q[3] = {0, t1, 0};
    return ks_crv_line_t2pt(t0, t1, P, Q, 3);
}

// The range alone changes with t0 and t1; the segment always runs from (0.5, 0.1) to (0.5, 0.9).
// The last argument makes it two-dimensional, as a parameter curve on a support must be.
ks_curve *seg2(double t0, double t1)
{
    const double P[2] = {0.5, 0.1}, Q[2] = {0.5, 0.9};
    return ks_crv_line_t2pt(t0, t1, P, Q, 2);
}

// One-dimensional law rising from 1 to 2 over [0, 3], the range that the three spine segments of
// ThreePieces cover together.
ks_curve *law_curve()
{
    const double a[1] = {1}, b[1] = {2};
    return ks_crv_line_t2pt(0, 3, a, b, 1);
}

// Every record of a file, in order.
std::vector<ks_ob *> records(const std::string &path)
{
    std::vector<ks_ob *> out;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    // A null from the reader ends the loop, whether at the end of the file or at a record it can't
    // read. Callers therefore compare the number of records with the one they expect.
    while (ks_ob *o = ks_read(f))
        out.push_back(o);
    std::fclose(f);
    return out;
}

void free_all(std::vector<ks_ob *> &v)
{
    for (ks_ob *&o : v)
        ks_delete(&o);
    v.clear();
}

// Gives an empty vector for a null or any record that isn't a point list, so the size check made
// by a caller also catches a record of the wrong kind. Only the first point of the list is copied.
std::vector<double> point_of(ks_ob *o)
{
    if (!o || ks_id_object(o) != KS_CP_LIST_ID)
        return {};
    const ks_cp_list *l = static_cast<const ks_cp_list *>(o);
    return std::vector<double>(l->cp1->P, l->cp1->P + l->dim);
}

std::vector<unsigned char> bytes_of(const std::string &path)
{
    std::vector<unsigned char> b;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return b;
    // An int keeps a data byte of 0xFF apart from EOF.
    int c;
    while ((c = std::fgetc(f)) != EOF)
        b.push_back(static_cast<unsigned char>(c));
    std::fclose(f);
    return b;
}

// Opening with "wb" empties the file first, so a shorter prefix leaves no tail of the previous
// one, and n = 0 leaves an empty file. A failed ASSERT returns from this helper only; the calling
// test carries on.
void put_bytes(const std::string &path, const unsigned char *p, size_t n)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    if (n) {
        ASSERT_EQ(std::fwrite(p, 1, n, f), n);
    }
    std::fclose(f);
}

// Three pieces sharing support A; the middle one has A on both sides, the
// last one has parameter curves; side codes -1 and 1.
struct ThreePieces {
    ks_surface *A = plane_z(0), *B = plane_z(1), *C = plane_z(2);
    ks_curve *law = law_curve();
    as_vfi_ve *h = nullptr;
    ThreePieces()
    {
        // Each call gets the previous piece as its first argument and is linked in behind it, so
        // the spine runs through y = 0..1, 1..2 and 2..3. The third result isn't kept because the
        // piece can be reached from h.
        h = as_vfi_ve_bld(nullptr, A, B, -1, 1, seg3(0, 1), nullptr, nullptr);
        as_vfi_ve *p = as_vfi_ve_bld(h, A, A, -1, 1, seg3(1, 2), nullptr, nullptr);
        as_vfi_ve_bld(p, A, C, -1, 1, seg3(2, 3), seg2(2, 3), seg2(2, 3));
    }
    ~ThreePieces()
    {
        // The flag 1 releases the supports along with the pieces, which is why A, B and C aren't
        // deleted here although A serves three pieces. The law isn't part of the chain and goes
        // separately.
        as_vfi_db_ve_loop(&h, 1);
        ks_ob *o = law;
        ks_delete(&o);
    }
};

} // namespace

struct VfiFiles : BalancedMemoryTest {};

TEST_F(VfiFiles, ChainFileSharesSupportsAndSideCodes)
{
    const std::string path = temp_path("chain.bin");
    {
        // The inner scope destroys this chain before the file is read back, so the objects
        // examined later come from the file alone.
        ThreePieces t;
        t.h->next->crv->form = 1; // a cached closed form stays as it is
        ::testing::internal::CaptureStdout();
        ASSERT_EQ(as_vfi_write_input_to_file(path.c_str(), t.h, t.law, 7, 3, 0.5, 1e-3, 0.01), 0);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(t.h->next->crv->form, 1);
        // Piece 0: A full, B full; piece 1: A ref, B ref (0, 0); piece 2: A
        // ref, C full.
        EXPECT_EQ(out, "from ve_obj_index: venum = 0 aorb = 0\n"
                       "from ve_obj_index: venum = 0 aorb = 1\n"
                       "from ve_obj_index: venum = 0 aorb = 0\n"
                       "from ve_obj_index: venum = 0 aorb = 0\n"
                       "from ve_obj_index: venum = 0 aorb = 0\n"
                       "from ve_obj_index: venum = 2 aorb = 1\n");
    }
    // The records as stored.
    std::vector<ks_ob *> r = records(path);
    // The header and the law make 2 records. Piece 0 has flags, two surfaces and a spine; piece 1
    // has flags, two references and a spine; piece 2 has flags, a reference, a surface, a spine
    // and two parameter curves.
    ASSERT_EQ(r.size(), 2u + 4 + 4 + 6);
    const std::vector<double> head = point_of(r[0]);
    ASSERT_EQ(head.size(), 6u);
    // Whole numbers are stored with 0.001 added, so cutting off the fraction gives the number back
    // even after a slight rounding error: 3 pieces become 3.001, and the arguments 7 and 3 become
    // 7.001 and 3.001. Real values such as 0.01 are stored unchanged.
    EXPECT_DOUBLE_EQ(head[0], 3.001);
    EXPECT_DOUBLE_EQ(head[1], 7.001);
    EXPECT_DOUBLE_EQ(head[2], 3.001);
    EXPECT_EQ(head[5], 0.01);
    const std::vector<double> flags = point_of(r[2]);
    ASSERT_EQ(flags.size(), 4u);
    // A side code is stored as code + 1 + 0.001, so -1 becomes 0.001 and 1 becomes 2.001. The
    // third value is 0.001 here, where the piece has no parameter curves.
    EXPECT_NEAR(flags[0], 0.001, 1e-12);
    EXPECT_NEAR(flags[1], 2.001, 1e-12);
    EXPECT_NEAR(flags[2], 0.001, 1e-12);
    EXPECT_EQ(ks_id_object(r[3]), KS_SURFACE_ID);
    EXPECT_EQ(ks_id_object(r[4]), KS_SURFACE_ID);
    // Records 7 and 8 are both sides of the middle piece, and 11 is side A of the last. Each
    // reference is a pair of piece index and side, and all three name piece 0, side 0, where A was
    // written in full.
    const std::vector<double> refs[] = {point_of(r[7]), point_of(r[8]), point_of(r[11])};
    for (const std::vector<double> &ref : refs) {
        ASSERT_EQ(ref.size(), 2u);
        EXPECT_DOUBLE_EQ(ref[0], 0.001);
        EXPECT_DOUBLE_EQ(ref[1], 0.001);
    }
    EXPECT_EQ(ks_id_object(r[12]), KS_SURFACE_ID);
    free_all(r);

    as_vfi_ve *ve = nullptr;
    ks_ob *law = nullptr;
    int i1 = 0, i2 = 0;
    double x1 = 0, x2 = 0, x3 = 0;
    ASSERT_EQ(as_vfi_read_input_from_file(path.c_str(), &ve, &law, &i1, &i2, &x1, &x2, &x3), 0);
    EXPECT_EQ(i1, 7);
    EXPECT_EQ(i2, 3);
    EXPECT_EQ(x1, 0.5);
    EXPECT_EQ(x3, 0.01);
    ASSERT_TRUE(ve && law);
    as_vfi_ve *p1 = ve->next, *p2 = p1->next;
    EXPECT_EQ(p2->next, ve);
    // Comparing addresses shows that a reference is restored as the very object read for piece 0,
    // not as an equal copy. B and C must still come back as objects of their own.
    EXPECT_EQ(p1->objA, ve->objA);
    EXPECT_EQ(p1->objB, ve->objA);
    EXPECT_EQ(p2->objA, ve->objA);
    EXPECT_NE(ve->objB, ve->objA);
    EXPECT_NE(p2->objB, ve->objA);
    EXPECT_EQ(ve->sideA, -1);
    EXPECT_EQ(ve->sideB, 1);
    EXPECT_EQ(ve->pcrvA, nullptr);
    EXPECT_TRUE(p2->pcrvA && p2->pcrvB);
    as_vfi_db_ve_loop(&ve, 1);
    ks_delete(&law);
    std::remove(path.c_str());
}

TEST_F(VfiFiles, DamagedChainFilesAreRefusedWithoutLeaks)
{
    const std::string path = temp_path("chain2.bin"), bad = temp_path("bad.bin");
    {
        ThreePieces t;
        ::testing::internal::CaptureStdout();
        ASSERT_EQ(as_vfi_write_input_to_file(path.c_str(), t.h, t.law, 0, 0, 0, 0, 0), 0);
        ::testing::internal::GetCapturedStdout();
    }
    const std::vector<unsigned char> good = bytes_of(path);
    ASSERT_FALSE(good.empty());
    auto expect_refused = [&](const char *what) {
        const size_t live = mem.live();
        // The outputs start as non-null dummy addresses, so the null checks below pass only if the
        // reader clears them itself, even when it fails at the first step.
        as_vfi_ve *ve = reinterpret_cast<as_vfi_ve *>(1);
        ks_ob *law = reinterpret_cast<ks_ob *>(1);
        int i1 = 0, i2 = 0;
        double x = 0;
        EXPECT_EQ(as_vfi_read_input_from_file(bad.c_str(), &ve, &law, &i1, &i2, &x, &x, &x), -1) << what;
        EXPECT_EQ(ve, nullptr);
        EXPECT_EQ(law, nullptr);
        EXPECT_EQ(mem.live(), live) << what;
    };
    // Every proper prefix.
    for (size_t n = 0; n < good.size(); ++n) {
        put_bytes(bad, good.data(), n);
        expect_refused("prefix");
    }
    // A count of 10^9 and a reference to a later piece, written as records.
    ks_curve *law = law_curve();
    ks_surface *A = plane_z(0);
    ks_curve *c = seg3(0, 1);
    struct Case {
        // The name isn't just a label: the loop below compares it to choose the layout of piece 0,
        // so renaming a case can change the file it writes.
        const char *what;
        double count;
        // Piece index and side, each with 0.001 added. In piece 0, (1.001, 0.001) points ahead to
        // piece 1, (0.001, 1.001) on side B points at the entry being read, and (0.001, 2.001)
        // names a side beyond 0 and 1.
        double ref[2];
    } cases[] = {{"huge count", 1e9 + 0.001, {0.001, 0.001}},
                 {"later piece", 1.001, {1.001, 0.001}},
                 {"own side B", 1.001, {0.001, 1.001}},
                 {"side 2", 2.001, {0.001, 2.001}},
                 {"zero count", 0.001, {0.001, 0.001}}};
    for (const Case &k : cases) {
        FILE *f = std::fopen(bad.c_str(), "wb");
        ASSERT_TRUE(f);
        ks_cp_list *l = ks_bld_cpl(nullptr, nullptr, 1, 6);
        const double h[6] = {k.count, 0.001, 0.001, 0, 0, 0};
        std::memcpy(l->cp1->P, h, sizeof h);
        ks_write(l, f);
        ks_db_cpl(&l);
        ks_write(law, f);
        // Two pieces are written whatever the header claims, so the count of 10^9 promises far
        // more than the file holds.
        for (int piece = 0; piece < 2; ++piece) {
            l = ks_bld_cpl(nullptr, nullptr, 1, 4);
            // Side code 1 on both sides and no parameter curves, so the piece ends with its spine
            // curve.
            const double fl[4] = {2.001, 2.001, 0.001, 0.001};
            std::memcpy(l->cp1->P, fl, sizeof fl);
            ks_write(l, f);
            ks_db_cpl(&l);
            // The two cases aimed at side B need a valid side A before it, so they write the
            // surface in full there. The others put the bad reference on side A of piece 0. Piece
            // 1 has a full side A in every case.
            if (piece == 0 && std::strcmp(k.what, "own side B") != 0 &&
                std::strcmp(k.what, "side 2") != 0) {
                l = ks_bld_cpl(nullptr, nullptr, 1, 2);
                std::memcpy(l->cp1->P, k.ref, sizeof k.ref);
                ks_write(l, f);
                ks_db_cpl(&l);
            } else {
                ks_write(A, f);
            }
            l = ks_bld_cpl(nullptr, nullptr, 1, 2);
            std::memcpy(l->cp1->P, k.ref, sizeof k.ref);
            ks_write(l, f);
            ks_db_cpl(&l);
            ks_write(c, f);
        }
        std::fclose(f);
        expect_refused(k.what);
    }
    // ks_delete takes the address of a base pointer, so each object is first copied into o.
    // Writing left law, A and c with the test, which is why they could be reused for every case.
    ks_ob *o = law;
    ks_delete(&o);
    o = A;
    ks_delete(&o);
    o = c;
    ks_delete(&o);
    // A missing file and an unwritable path.
    std::remove(bad.c_str());
    // The outputs must be cleared even when the file can't be opened.
    expect_refused("missing");
    {
        ThreePieces t;
        EXPECT_EQ(as_vfi_write_input_to_file("/nonexistent-dir/x.bin", t.h, t.law, 0, 0, 0, 0, 0), -1);
    }
    std::remove(path.c_str());
}

TEST_F(VfiFiles, TrueUpFileWithAndWithoutSecondFillet)
{
    const std::string path = temp_path("trueup.bin");
    ks_surface *sup = plane_z(0), *fa = plane_z(1), *fb = plane_z(2);
    ks_curve *pa = seg2(0, 1), *ca = seg3(0, 1), *pb = seg2(0, 2), *cb = seg3(0, 2);
    // Without filB: four objects and a one-dimensional point.
    ASSERT_EQ(as_vfi_true_up_write_input(path.c_str(), fa, nullptr, sup, pa, nullptr, ca, nullptr, 0.75, 9), 0);
    std::vector<ks_ob *> r = records(path);
    // The uB argument 9 isn't stored when there is no second fillet: the final point holds uA
    // alone.
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(ks_id_object(r[0]), KS_SURFACE_ID);
    EXPECT_EQ(point_of(r[4]), std::vector<double>{0.75});
    free_all(r);
    ks_ob *A = nullptr, *B = nullptr, *S = nullptr;
    ks_curve *PA = nullptr, *PB = nullptr, *CA = nullptr, *CB = nullptr;
    // uB starts at 5 so that the 0.0 expected below proves the reader sets it even without a
    // second fillet.
    double uA = 0, uB = 5;
    ASSERT_EQ(as_vfi_true_up_read_input(path.c_str(), &A, &B, &S, &PA, &PB, &CA, &CB, &uA, &uB), 0);
    EXPECT_TRUE(A && S && PA && CA);
    EXPECT_EQ(B, nullptr);
    EXPECT_EQ(PB, nullptr);
    EXPECT_EQ(uA, 0.75);
    EXPECT_EQ(uB, 0.0);
    // The loop deletes through copies, so A, S, PA and CA keep stale addresses until the next read
    // overwrites them.
    for (ks_ob *o : {A, S, static_cast<ks_ob *>(PA), static_cast<ks_ob *>(CA)})
        ks_delete(&o);
    // With filB.
    ASSERT_EQ(as_vfi_true_up_write_input(path.c_str(), fa, fb, sup, pa, pb, ca, cb, 0.75, 1.5), 0);
    ASSERT_EQ(as_vfi_true_up_read_input(path.c_str(), &A, &B, &S, &PA, &PB, &CA, &CB, &uA, &uB), 0);
    EXPECT_TRUE(A && B && S && PA && PB && CA && CB);
    EXPECT_EQ(uA, 0.75);
    EXPECT_EQ(uB, 1.5);
    for (ks_ob *o : {A, B, S, static_cast<ks_ob *>(PA), static_cast<ks_ob *>(PB), static_cast<ks_ob *>(CA),
                     static_cast<ks_ob *>(CB)})
        ks_delete(&o);
    // Every proper prefix is refused, nothing kept.
    const std::vector<unsigned char> good = bytes_of(path);
    const size_t live = mem.live();
    for (size_t n = 0; n < good.size(); ++n) {
        put_bytes(path, good.data(), n);
        EXPECT_EQ(as_vfi_true_up_read_input(path.c_str(), &A, &B, &S, &PA, &PB, &CA, &CB, &uA, &uB), -1) << n;
        EXPECT_EQ(A, nullptr);
        EXPECT_EQ(mem.live(), live) << n;
    }
    for (ks_ob *o : {static_cast<ks_ob *>(sup), static_cast<ks_ob *>(fa), static_cast<ks_ob *>(fb),
                     static_cast<ks_ob *>(pa), static_cast<ks_ob *>(ca), static_cast<ks_ob *>(pb),
                     static_cast<ks_ob *>(cb)})
        ks_delete(&o);
    std::remove(path.c_str());
}

TEST_F(VfiFiles, SectionDisplayCurve)
{
    // Two quarter-circle sections of radius 1 about (1, y, 1).
    as_vfi_xse *h = nullptr;
    for (double y : {0.0, 1.0}) {
        const double uv[2] = {0, 0}, PA[3] = {1, y, 0}, PB[3] = {0, y, 1}, cen[3] = {1, y, 1},
                     T[3] = {0, 1, 0};
        // Passing h->prev, the last section of the ring, appends the new one at the end; the null
        // on the first pass starts the ring.
        as_vfi_xse *x = as_vfi_bld_xse(h ? h->prev : nullptr, y, 1, nullptr, nullptr, 1, 1, uv, uv,
                                       PA, PB, cen, uv, uv, T, T);
        if (!h)
            h = x;
    }
    int nf = -1;
    ks_curve *c = as_vfi_crv_from_xses(h, 2, &nf);
    ASSERT_TRUE(c);
    EXPECT_EQ(nf, 0);
    // Three curves for each of the two sections.
    EXPECT_EQ(c->nbs, 6);
    // The arc's middle lies near the circle (a cubic approximation).
    double d[2], P[3];
    ASSERT_EQ(ks_domain(c->bs0, d), 0);
    // The first curve is the arc; its distance from the axis is measured in the xz plane, where
    // the centre is (1, 1).
    ASSERT_GE(ks_eval1_0(0.5 * (d[0] + d[1]), c->bs0, P), 0);
    EXPECT_NEAR(std::hypot(P[0] - 1, P[2] - 1), 1, 1e-3);
    ks_ob *o = c;
    ks_delete(&o);
    // A degenerate section counts as failures.
    h->PB[0] = h->PA[0];
    // The y values are equal already, so copying x and z makes PB coincide with PA at (1, 0, 0)
    // and leaves no arc to draw.
    h->PB[2] = h->PA[2];
    h->TB[1] = 0;
    c = as_vfi_crv_from_xses(h, 1, &nf);
    // Of the three curves for this single section, two fail and one remains, and the call still
    // returns a curve.
    EXPECT_EQ(nf, 2);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->nbs, 1);
    o = c;
    ks_delete(&o);
    as_vfi_db_xse_loop(&h);
}

// Every allocation of a chain read refused in turn: -1 and nothing kept,
// until the read needs no more.
TEST_F(VfiFiles, RefusedAllocationsWhileReadingAChain)
{
    const std::string path = temp_path("chain3.bin");
    {
        ThreePieces t;
        ::testing::internal::CaptureStdout();
        ASSERT_EQ(as_vfi_write_input_to_file(path.c_str(), t.h, t.law, 1, 2, 3, 4, 5), 0);
        ::testing::internal::GetCapturedStdout();
    }
    for (long k = 0;; ++k) {
        const size_t live = mem.live();
        // Refuses allocation number k, counted from 0. If a full read made 20 allocations, k = 0
        // to 19 would each fail once and k = 20 would succeed and end the loop.
        mem.fail_once(k);
        as_vfi_ve *ve = nullptr;
        ks_ob *law = nullptr;
        int i1, i2;
        double x;
        const int rc = as_vfi_read_input_from_file(path.c_str(), &ve, &law, &i1, &i2, &x, &x, &x);
        // The refusal count is taken before the next call disarms the failure, so it belongs to
        // this read alone.
        const long refused = mem.refusals();
        mem.fail_once(-1);
        // No refusal means that k lies past the last allocation, so the read must have succeeded,
        // and freeing its results must bring the live count back.
        if (refused == 0) {
            ASSERT_EQ(rc, 0);
            as_vfi_db_ve_loop(&ve, 1);
            ks_delete(&law);
            EXPECT_EQ(mem.live(), live);
            break;
        }
        EXPECT_EQ(rc, -1) << k;
        EXPECT_EQ(ve, nullptr);
        EXPECT_EQ(mem.live(), live) << k;
    }
    std::remove(path.c_str());
}
