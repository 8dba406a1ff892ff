// Three tangent contacts a host meets every day, every operation answered
// (a reported failure is a fault here): a half cylinder in a block (the
// box's face y = 0 holds the cylinder's axis, its faces x = -1, x = 1 and
// y = -1 touch the cylinder along lines), a ball on a cylinder's rim (its
// equator on the rim, tangent to the wall there) and a frustum standing on
// a cube's top face with its base disc touching two of the face's edges
// (the union is ONE solid: the two share the disc).  Operands as a host
// builds them and prepared; volumes by Green's theorem over the faces.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../support/ks_test.h"
#include "host_solids.h"

namespace {

constexpr double kTol = 1e-6;

ks_shell *operand(int which, int k)
{
    static const double I[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    if (which == 0) {
        static const double HB[12] = {2, 0, 0, -1, 0, 1, 0, -1, 0, 0, 2, 0};
        return k == 0 ? kss_cyl(1, 2, I) : kss_box(HB);
    }
    if (which == 1) {
        double c[3] = {0, 0, 8};
        int err = 0;
        ks_shell *s = k == 0 ? kss_cyl(4, 8, I) : ks_sh_sph_wop(c, 4, kTol, &err);
        return err ? nullptr : s;
    }
    static const double HA[12] = {4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 4, 0};
    static const double HC[12] = {1, 0, 0, 3, 0, 1, 0, 1, 0, 0, 1, 4};
    return k == 0 ? kss_box(HA) : kss_cone(1, 0.5, 2, HC);
}

void free_ring(ks_shell *r)
{
    while (r) {
        ks_shell *next = r->next != r ? r->next : nullptr;
        if (next) {
            r->prev->next = r->next;
            r->next->prev = r->prev;
            r->next = r->prev = r;
        }
        ks_ob *o = reinterpret_cast<ks_ob *>(r);
        ks_delete(&o);
        r = next;
    }
}

std::string g_trace;
int record(int routine, int location, int, int, int *)
{
    if (g_trace.size() < 200)
        g_trace += (g_trace.empty() ? "" : " ") + std::to_string(routine) + ":" + std::to_string(location);
    return 0;
}

} // namespace

TEST(TangentContacts, HalfCylinderBallOnRimConeOnFaceAnswerEveryOperation)
{
    const double pi = M_PI;
    const char *name[3] = {"half cylinder in a block", "ball on a rim", "frustum standing on a face"};
    const char *opname[4] = {"A u B", "A n B", "A - B", "B - A"};
    const double exact[3][4] = {{4 + pi, pi, pi, 4 - pi},
                                {128 * pi + 128 * pi / 3, 128 * pi / 3, 256 * pi / 3, 128 * pi / 3},
                                {64 + 7 * pi / 6, 0, 64, 7 * pi / 6}};
    for (int prepared = 0; prepared < 2; ++prepared)
        for (int w = 0; w < 3; ++w)
            for (int op = 0; op < 4; ++op) {
                const std::string what = std::string(name[w]) + ", " + opname[op] +
                                         (prepared ? ", prepared" : ", as built");
                ks_shell *A = operand(w, 0), *B = operand(w, 1);
                ASSERT_TRUE(A && B) << what;
                if (prepared) {
                    ASSERT_EQ(kss_prepare(A), 0) << what;
                    ASSERT_EQ(kss_prepare(B), 0) << what;
                }
                const double VA = kss_ring_volume(A, nullptr, nullptr), VB = kss_ring_volume(B, nullptr, nullptr);
                int err = 0;
                g_trace.clear();
                ks_error_init_func(record);
                ks_shell *r = op == 0   ? ks_sh_union(A, B, kTol, &err)
                              : op == 1 ? ks_sh_intsect(A, B, kTol, &err)
                              : op == 2 ? ks_sh_diff(A, B, kTol, &err)
                                        : ks_sh_diff(B, A, kTol, &err);
                ks_error_init_func(nullptr);
                const double want = exact[w][op], slack = 1e-6 * std::max(1.0, want);
                EXPECT_EQ(err, 0) << what << ": refused, " << g_trace;
                if (r) {
                    int open = 0, shells = 0;
                    const double V = kss_ring_volume(r, nullptr, &open);
                    ks_shell *s = r;
                    do {
                        ++shells;
                        EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(s)), 0) << what;
                    } while ((s = s->next) && s != r && shells < 1000);
                    EXPECT_NEAR(V, want, slack) << what;
                    EXPECT_EQ(open, 0) << what;
                    EXPECT_EQ(shells, 1) << what;
                } else if (!err) {
                    // settled as the operations' header says: 2 A inside B,
                    // 1 B inside A, 0 apart (a union settled apart is two
                    // solids, wrong where they share the disc)
                    const int q = ks_q_sh_in_sh(A, B, kTol);
                    double V = 0.0;
                    if (op == 0)
                        V = q == 2 ? VB : q == 1 ? VA : VA + VB;
                    else if (op == 1)
                        V = q == 2 ? VA : q == 1 ? VB : 0.0;
                    else if (op == 2)
                        V = q == 2 ? 0.0 : q == 1 ? VA - VB : VA;
                    else
                        V = q == 1 ? 0.0 : q == 2 ? VB - VA : VB;
                    EXPECT_NEAR(V, want, slack) << what << ": null, settled " << q;
                    EXPECT_FALSE(w == 2 && op == 0) << what << ": two solids kept where they share a disc";
                }
                free_ring(r);
                ks_ob *oa = reinterpret_cast<ks_ob *>(A), *ob = reinterpret_cast<ks_ob *>(B);
                ks_delete(&oa);
                ks_delete(&ob);
            }
}
