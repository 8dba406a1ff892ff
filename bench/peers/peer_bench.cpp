// Side-by-side figures: this kernel and a public peer kernel (Open CASCADE
// Technology, installed into a scratch prefix by install_peers.sh) on the
// same inputs in one process, so one run with random interleaving gives
// both sides under the same load.  Built by hand (see README.md), never by
// the project's CMake.
//
// Cases, each with an Ours_ and a Peer_ benchmark:
//   RollingBallCylinder  cylinder of radius 2 crossing the plane z = 0,
//                        constant radius 0.2 on the circle where they meet;
//   RollingBallSphere    sphere of radius 2 about (0, 0, 1) crossing z = 0,
//                        radius 0.2;
//   VariableRadiusCylinder  the cylinder pair through the variable-radius
//                        road with the radius held at 0.2;
//   MeshSphere/10, /1    the unit sphere at face tolerance (linear
//                        deflection) 0.01 and 0.001;
//   IgesFusedBoxCylinder, IgesSurfacesOfRevolution  read and convert;
//   BoxCylinderUnion/0, /1  the unit cube united with a cylinder of radius
//                        0.3, height 2, through it along z (0) or x (1);
//   BoxBoxUnion          the unit cube united with itself moved by
//                        (0.5, 0.3, 0.2);
//   BallBallUnion        the unit ball about the origin united with the
//                        ball of radius 0.8 about (0.9, 0.3, 0.2).
//
// Each side checks its own answer once before timing against the exact
// geometry (the ball's centre circle, the sphere, the face count) and
// publishes the result as counters, so the figures are known to compare
// like with like.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// This kernel.
#include "boolean/shell_construction/sphere_shells.h"
#include "boolean/shell_ops/shell_booleans.h"
#include "host_solids.h"
#include "fillet/common/fillets_list.h"
#include "fillet/rolling_ball/rolling_ball_fillet.h"
#include "fillet/variable_radius/variable_radius_fillet.h"
#include "multi_fillet/entry_points/msf_entry_points.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/model/startup.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "object/tessellation/tss_mesh_record.h"
#include "simple_api/iges/iges_reader.h"
#include "surface_construction/quadric_constructors.h"
#include "surface/editing/surface_orientation.h"
#include "surface/elementary/plane_constructors.h"
#include "tessellate/setup/tss_setup.h"
#include "tessellate/shell/tss_shell.h"
#include "tessellate/tss_mesh.h"

// The peer.
#include <BRepAdaptor_Surface.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepGProp.hxx>
#include <GProp_GProps.hxx>
#include <BRepFilletAPI_MakeFillet.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepTools.hxx>
#include <FilletSurf_Builder.hxx>
#include <Geom_Surface.hxx>
#include <BRep_Tool.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <IGESControl_Reader.hxx>
#include <Message.hxx>
#include <Message_Gravity.hxx>
#include <Message_Messenger.hxx>
#include <Message_Printer.hxx>
#include <Poly_Triangulation.hxx>
#include <Standard_Failure.hxx>
#include <TColgp_Array1OfPnt2d.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
#include <BRepAdaptor_Curve.hxx>
#include <gp_Ax2.hxx>
#include <gp_Circ.hxx>
#include <gp_Pnt.hxx>
#include <gp_Pnt2d.hxx>

namespace {

constexpr double kBall = 0.2;    // fillet radius
constexpr double kBig = 2.0;     // cylinder and sphere radius
constexpr double kSphereZ = 1.0; // sphere centre above the plane

// The ball's centre runs on a circle about the z axis at height kBall:
// radius 2.2 by the cylinder, sqrt(2.2^2 - 0.8^2) by the sphere.
const double kCentreCyl = kBig + kBall;
const double kCentreSph = std::sqrt((kBig + kBall) * (kBig + kBall) - (kSphereZ - kBall) * (kSphereZ - kBall));

// Distance from P to the ball of radius kBall about the centre circle of
// radius rc: 0 on the exact round.
double off_round(const double *P, double rc)
{
    return std::fabs(std::hypot(std::hypot(P[0], P[1]) - rc, P[2] - kBall) - kBall);
}

// The radii about the z axis at which a fillet's samples lie on the plane
// z = 0: the reach of its contact with the plane, 2 + the ball's radius
// wherever the fillet touches the cylinder and the plane.
struct Contact {
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    void add(const double *P)
    {
        if (std::fabs(P[2]) > 1e-6)
            return;
        const double r = std::hypot(P[0], P[1]);
        lo = std::min(lo, r);
        hi = std::max(hi, r);
    }
    void publish(benchmark::State &state) const
    {
        state.counters["contact_lo"] = lo;
        state.counters["contact_hi"] = hi;
    }
};

// Distance from the origin to the triangle abc: how far the triangle comes
// inside the unit sphere is 1 minus this (the sphere is convex, so that is
// the triangle's largest departure from it).
double origin_to_triangle(const double *a, const double *b, const double *c)
{
    auto dot = [](const double *x, const double *y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
    double ab[3], ac[3], ap[3], Q[3];
    for (int q = 0; q < 3; ++q) {
        ab[q] = b[q] - a[q];
        ac[q] = c[q] - a[q];
        ap[q] = -a[q];
    }
    // Barycentric regions of the closest point (vertex, edge or inside).
    const double d1 = dot(ab, ap), d2 = dot(ac, ap);
    auto at = [&](double v, double w) {
        for (int q = 0; q < 3; ++q)
            Q[q] = a[q] + v * ab[q] + w * ac[q];
        return std::sqrt(dot(Q, Q));
    };
    if (d1 <= 0 && d2 <= 0)
        return at(0, 0);
    double bp[3], cp[3];
    for (int q = 0; q < 3; ++q) {
        bp[q] = -b[q];
        cp[q] = -c[q];
    }
    const double d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3)
        return at(1, 0);
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0)
        return at(d1 / (d1 - d3), 0);
    const double d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6)
        return at(0, 1);
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0)
        return at(0, d2 / (d2 - d6));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) {
        const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        return at(1 - w, w);
    }
    const double den = 1.0 / (va + vb + vc);
    return at(vb * den, vc * den);
}

// ------------------------------------------------------------ our inputs

ks_ob *ob(void *p)
{
    return static_cast<ks_ob *>(p);
}

void drop(ks_surface *s)
{
    ks_ob *o = ob(s);
    ks_delete(&o);
}

// The plane z = 0 over [-4, 4]^2, normal +z.
ks_surface *our_plane()
{
    const double P0[3] = {-4, -4, 0}, P1[3] = {4, -4, 0}, P2[3] = {-4, 4, 0};
    return ks_srf_pln(P0, P1, P2);
}

// Turns the surface's normal away from the point C (the centre of the
// cylinder's axis or of the sphere) by sampling inside the domain.
void outward_from(ks_surface *s, const double *C)
{
    double d[4], P[3], N[3];
    if (ks_domain(ob(s), d) != 0)
        return;
    if (ks_eval2_0normal(d[0] + 0.37 * (d[2] - d[0]), d[1] + 0.41 * (d[3] - d[1]), ob(s), 1, P, N) < 0)
        return;
    if ((P[0] - C[0]) * N[0] + (P[1] - C[1]) * N[1] + (P[2] - C[2]) * N[2] < 0)
        ks_srf_rev_dir_u(s);
}

// The cylinder of radius 2 about the z axis from z = -1 to 3, normal outward.
ks_surface *our_cylinder()
{
    const double P0[3] = {0, 0, -1}, P1[3] = {0, 0, 3};
    int err = 0;
    ks_surface *c = ks_srf_cyl(P0, P1, kBig, &err);
    if (c) {
        double d[4], P[3];
        if (ks_domain(ob(c), d) == 0 && ks_eval2_0(d[0] + 0.37 * (d[2] - d[0]), d[1] + 0.41 * (d[3] - d[1]), ob(c), P) >= 0) {
            const double C[3] = {0, 0, P[2]};
            outward_from(c, C);
        }
    }
    return c;
}

// The sphere of radius 2 about (0, 0, 1), normal outward.
ks_surface *our_sphere()
{
    const double C[3] = {0, 0, kSphereZ};
    int err = 0;
    ks_surface *s = ks_srf_sph(C, kBig, &err);
    if (s)
        outward_from(s, C);
    return s;
}

// Largest departure from the exact round over 21 x 21 samples of a surface.
double surface_off_round(ks_ob *s, double rc, Contact *contact = nullptr)
{
    double d[4], worst = 0.0;
    if (ks_domain(s, d) != 0)
        return HUGE_VAL;
    for (int i = 0; i <= 20; ++i)
        for (int j = 0; j <= 20; ++j) {
            double P[3];
            if (ks_eval2_0(d[0] + (d[2] - d[0]) * i / 20.0, d[1] + (d[3] - d[1]) * j / 20.0, s, P) < 0)
                return HUGE_VAL;
            worst = std::max(worst, off_round(P, rc));
            if (contact)
                contact->add(P);
        }
    return worst;
}

double list_off_round(const as_fillets_list *l, double rc)
{
    double worst = 0.0;
    for (const as_fillets_cell *c = l ? l->first : nullptr; c; c = c->next)
        worst = std::max(worst, surface_off_round(ob(c->fillet->srf), rc));
    return l && l->count ? worst : HUGE_VAL;
}

// ------------------------------------------------------------ peer inputs

// Silences the peer's messenger (the IGES transfer prints its progress).
void quiet_peer()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const Handle(Message_Messenger) &m = Message::DefaultMessenger();
    for (Message_SequenceOfPrinters::Iterator it(m->Printers()); it.More(); it.Next())
        it.Value()->SetTraceLevel(Message_Fail);
}

// A box [-4, 4]^2 x [-1, 0] fused with `top`; the solid and the circular
// edge at z = 0 of the given radius where they meet.
struct PeerSolid {
    TopoDS_Shape solid;
    TopoDS_Edge edge;
    bool ok = false;
};

PeerSolid peer_solid(const TopoDS_Shape &top, double edge_radius)
{
    PeerSolid r;
    try {
        TopoDS_Shape box = BRepPrimAPI_MakeBox(gp_Pnt(-4, -4, -1), gp_Pnt(4, 4, 0)).Shape();
        BRepAlgoAPI_Fuse fuse(box, top);
        if (!fuse.IsDone())
            return r;
        r.solid = fuse.Shape();
        for (TopExp_Explorer ex(r.solid, TopAbs_EDGE); ex.More(); ex.Next()) {
            const TopoDS_Edge &e = TopoDS::Edge(ex.Current());
            BRepAdaptor_Curve c(e);
            if (c.GetType() != GeomAbs_Circle)
                continue;
            const gp_Circ circ = c.Circle();
            if (std::fabs(circ.Location().Z()) < 1e-9 && std::fabs(circ.Radius() - edge_radius) < 1e-6) {
                r.edge = e;
                r.ok = true;
                break;
            }
        }
    } catch (const Standard_Failure &) {
        r.ok = false;
    }
    return r;
}

PeerSolid peer_cylinder_solid()
{
    return peer_solid(BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, -1), gp_Dir(0, 0, 1)), kBig, 4.0).Shape(), kBig);
}

PeerSolid peer_sphere_solid()
{
    return peer_solid(BRepPrimAPI_MakeSphere(gp_Pnt(0, 0, kSphereZ), kBig).Shape(), std::sqrt(kBig * kBig - kSphereZ * kSphereZ));
}

// Largest departure from the exact round over 21 x 21 samples of the faces
// the fillet made from the edge.
double peer_off_round(BRepFilletAPI_MakeFillet &mk, const TopoDS_Edge &e, double rc, int *faces,
                      Contact *contact)
{
    double worst = 0.0;
    *faces = 0;
    for (TopTools_ListOfShape::Iterator it(mk.Generated(e)); it.More(); it.Next()) {
        if (it.Value().ShapeType() != TopAbs_FACE)
            continue;
        ++*faces;
        const TopoDS_Face &f = TopoDS::Face(it.Value());
        double u0, u1, v0, v1;
        BRepTools::UVBounds(f, u0, u1, v0, v1);
        BRepAdaptor_Surface s(f);
        for (int i = 0; i <= 20; ++i)
            for (int j = 0; j <= 20; ++j) {
                const gp_Pnt p = s.Value(u0 + (u1 - u0) * i / 20.0, v0 + (v1 - v0) * j / 20.0);
                const double P[3] = {p.X(), p.Y(), p.Z()};
                worst = std::max(worst, off_round(P, rc));
                contact->add(P);
            }
    }
    return *faces ? worst : HUGE_VAL;
}

// The peer's kind of surface for the first face the fillet made (the
// number of GeomAbs_SurfaceType: 4 a torus, 6 a B-spline, ...).
int peer_fillet_kind(BRepFilletAPI_MakeFillet &mk, const TopoDS_Edge &e)
{
    for (TopTools_ListOfShape::Iterator it(mk.Generated(e)); it.More(); it.Next())
        if (it.Value().ShapeType() == TopAbs_FACE)
            return static_cast<int>(BRepAdaptor_Surface(TopoDS::Face(it.Value())).GetType());
    return -1;
}

// How the peer's fillet is asked for.
enum class Radius {
    Constant, // kBall
    Held,     // the variable-radius law held at kBall
    Rising    // kBall to 0.3 halfway along the edge and back
};

// One fillet of the solid's edge.
bool peer_fillet(const PeerSolid &ps, Radius law, BRepFilletAPI_MakeFillet **keep = nullptr)
{
    try {
        BRepFilletAPI_MakeFillet *mk = new BRepFilletAPI_MakeFillet(ps.solid);
        if (law == Radius::Rising) {
            // On a closed edge the peer keeps the law periodic: asked for
            // kBall to 0.3 it makes the constant kBall.  So it rises to 0.3
            // halfway and comes back.
            TColgp_Array1OfPnt2d ur(1, 3);
            ur(1) = gp_Pnt2d(0.0, kBall);
            ur(2) = gp_Pnt2d(0.5, 0.3);
            ur(3) = gp_Pnt2d(1.0, kBall);
            mk->Add(ur, ps.edge);
        } else if (law == Radius::Held) {
            TColgp_Array1OfPnt2d ur(1, 3);
            ur(1) = gp_Pnt2d(0.0, kBall);
            // The peer takes a law whose radii agree within its confusion
            // distance (1e-7) for a constant radius and writes the exact
            // round; 1e-6 in the middle keeps it on the variable road.
            ur(2) = gp_Pnt2d(0.5, kBall + 1e-6);
            ur(3) = gp_Pnt2d(1.0, kBall);
            mk->Add(ur, ps.edge);
        } else {
            mk->Add(kBall, ps.edge);
        }
        mk->Build();
        const bool ok = mk->IsDone();
        if (keep)
            *keep = mk;
        else
            delete mk;
        return ok;
    } catch (const Standard_Failure &) {
        return false;
    }
}

// ------------------------------------------------------------ fillets: ours

// Argument k: distance and fit tolerance 10^-k.
void ours_rolling_ball(benchmark::State &state, ks_surface *other, double rc)
{
    const double tol = std::pow(10.0, -static_cast<double>(state.range(0)));
    ks_surface *pl = our_plane();
    if (!pl || !other) {
        state.SkipWithError("inputs not made");
        drop(pl);
        drop(other);
        return;
    }
    {
        int st = 0;
        as_fillets_list *l = as_rbf_srf_srf(pl, other, kBall, tol, 0.01, tol, &st);
        state.counters["fillets"] = l ? l->count : 0;
        state.counters["status"] = st;
        state.counters["off_round"] = list_off_round(l, rc);
        as_db_fillets_list(&l, 0);
        if (!l && st != 0)
            state.counters["failed"] = 1;
    }
    for (auto _ : state) {
        int st = 0;
        as_fillets_list *l = as_rbf_srf_srf(pl, other, kBall, tol, 0.01, tol, &st);
        benchmark::DoNotOptimize(l);
        as_db_fillets_list(&l, 0);
    }
    drop(pl);
    drop(other);
}

void Ours_RollingBallCylinder(benchmark::State &state)
{
    ours_rolling_ball(state, our_cylinder(), kCentreCyl);
}

void Ours_RollingBallSphere(benchmark::State &state)
{
    ours_rolling_ball(state, our_sphere(), kCentreSph);
}

void ours_variable_radius(benchmark::State &state, double r1)
{
    ks_surface *pl = our_plane(), *cy = our_cylinder();
    if (!pl || !cy) {
        state.SkipWithError("inputs not made");
        drop(pl);
        drop(cy);
        return;
    }
    // The plane's normal side and the cylinder's (turned outward) normal side;
    // fit mode 1 (exact patches), fit tolerance 1e-3 and angle 0.01 as the
    // project's own variable-radius benchmark.
    auto run = [&](ks_ob **res) {
        as_vfi_rail_piece *rA = nullptr, *rB = nullptr;
        as_vfi_srf_srf(pl, 1, cy, 1, kBall, r1, 0, 1, 1e-3, 0.01, 0, res, &rA, &rB);
        as_vfi_db_rail_loop(&rA);
        as_vfi_db_rail_loop(&rB);
    };
    {
        ks_ob *res = nullptr;
        run(&res);
        Contact contact;
        state.counters["surfaces"] = res ? 1 : 0;
        const double off = res && ks_id_object(res) == KS_SURFACE_ID ? surface_off_round(res, kCentreCyl, &contact) : HUGE_VAL;
        if (r1 == kBall)
            state.counters["off_round"] = off;
        contact.publish(state);
        if (res)
            ks_delete(&res);
    }
    for (auto _ : state) {
        ks_ob *res = nullptr;
        run(&res);
        benchmark::DoNotOptimize(res);
        if (res)
            ks_delete(&res);
    }
    drop(pl);
    drop(cy);
}

// The cylinder pair through the multi-surface fillet (centre rail, circular
// sections, fitted surfaces), a fresh header each run.
void Ours_MultiSurfaceCylinder(benchmark::State &state)
{
    ks_surface *pl = our_plane(), *cy = our_cylinder();
    if (!pl || !cy) {
        state.SkipWithError("inputs not made");
        drop(pl);
        drop(cy);
        return;
    }
    ks_ob *s0[1] = {ob(pl)}, *s1[1] = {ob(cy)};
    const int flips[1] = {0};
    auto run = [&](as_msf_header **h) {
        // Distance tolerance 1e-4, fit tolerance 1e-3 (a fit held to 1e-4
        // misses and answers -3), least-squares cubic fit, up to 100 spans.
        return as_msf(1, s0, flips, 1, s1, flips, 0, 1e-4, 0.01, kBall, nullptr, 0, 0.0, 0, nullptr, 0, 0, 0,
                      1e-3, 10, 100, 3, 1, 0, h);
    };
    {
        as_msf_header *h = nullptr;
        const int code = run(&h);
        double worst = 0.0;
        int n = 0;
        for (const ks_srfs *c = h && h->filSrfs ? h->filSrfs->srfs0 : nullptr; c; c = c->next, ++n)
            worst = std::max(worst, surface_off_round(ob(c->srf), kCentreCyl));
        state.counters["status"] = code;
        state.counters["fillets"] = n;
        state.counters["off_round"] = n ? worst : HUGE_VAL;
        as_msf_header_dbl(&h);
        if (code < 0)
            state.SkipWithError("multi-surface fillet failed");
    }
    for (auto _ : state) {
        as_msf_header *h = nullptr;
        benchmark::DoNotOptimize(run(&h));
        as_msf_header_dbl(&h);
    }
    drop(pl);
    drop(cy);
}

void Ours_VariableRadiusCylinder(benchmark::State &state)
{
    ours_variable_radius(state, kBall);
}

// The radius from 0.2 to 0.3 along the intersection; on this closed edge the
// fillet comes back as an open ring with a step where the radius jumps back.
void Ours_VariableRadiusRisingCylinder(benchmark::State &state)
{
    ours_variable_radius(state, 0.3);
}

// ------------------------------------------------------------ fillets: peer

void peer_fillet_bench(benchmark::State &state, const PeerSolid &ps, Radius law, double rc)
{
    if (!ps.ok) {
        state.SkipWithError("peer solid or edge not made");
        return;
    }
    {
        BRepFilletAPI_MakeFillet *mk = nullptr;
        const bool ok = peer_fillet(ps, law, &mk);
        int faces = 0;
        Contact contact;
        state.counters["status"] = ok ? 0 : 1;
        const double off = ok ? peer_off_round(*mk, ps.edge, rc, &faces, &contact) : HUGE_VAL;
        if (law != Radius::Rising)
            state.counters["off_round"] = off;
        if (law != Radius::Constant)
            contact.publish(state);
        state.counters["fillets"] = faces;
        state.counters["kind"] = ok ? peer_fillet_kind(*mk, ps.edge) : -1;
        delete mk;
        if (!ok) {
            state.SkipWithError("peer fillet failed");
            return;
        }
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(peer_fillet(ps, law));
}

// The peer's surfaces-only road: the fillet surfaces and contact curves of
// the edge, the solid left as it is (the closer match to ours).  Argument
// k: 3-D and 2-D approximation tolerances 10^-k, angle 0.01.
void peer_surfaces_bench(benchmark::State &state, const PeerSolid &ps, double rc)
{
    if (!ps.ok) {
        state.SkipWithError("peer solid or edge not made");
        return;
    }
    TopTools_ListOfShape edges;
    edges.Append(ps.edge);
    const double tol = std::pow(10.0, -static_cast<double>(state.range(0)));
    auto run = [&](FilletSurf_Builder **keep) {
        try {
            FilletSurf_Builder *b = new FilletSurf_Builder(ps.solid, edges, kBall, 0.01, tol, tol);
            b->Perform();
            const bool ok = b->IsDone() == FilletSurf_IsOk;
            if (keep)
                *keep = b;
            else
                delete b;
            return ok;
        } catch (const Standard_Failure &) {
            return false;
        }
    };
    {
        FilletSurf_Builder *b = nullptr;
        const bool ok = run(&b);
        double worst = 0.0;
        const int n = ok ? b->NbSurface() : 0;
        for (int k = 1; k <= n; ++k) {
            const Handle(Geom_Surface) &g = b->SurfaceFillet(k);
            double u0, u1, v0, v1;
            g->Bounds(u0, u1, v0, v1);
            for (int i = 0; i <= 20; ++i)
                for (int j = 0; j <= 20; ++j) {
                    const gp_Pnt p = g->Value(u0 + (u1 - u0) * i / 20.0, v0 + (v1 - v0) * j / 20.0);
                    const double P[3] = {p.X(), p.Y(), p.Z()};
                    worst = std::max(worst, off_round(P, rc));
                }
        }
        state.counters["status"] = b ? static_cast<int>(b->IsDone()) : -1;
        state.counters["fillets"] = n;
        state.counters["off_round"] = n ? worst : HUGE_VAL;
        delete b;
        if (!ok) {
            state.SkipWithError("peer fillet surfaces failed");
            return;
        }
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(run(nullptr));
}

void PeerSurfaces_RollingBallCylinder(benchmark::State &state)
{
    static const PeerSolid ps = peer_cylinder_solid();
    peer_surfaces_bench(state, ps, kCentreCyl);
}

void PeerSurfaces_RollingBallSphere(benchmark::State &state)
{
    static const PeerSolid ps = peer_sphere_solid();
    peer_surfaces_bench(state, ps, kCentreSph);
}

void Peer_RollingBallCylinder(benchmark::State &state)
{
    static const PeerSolid ps = peer_cylinder_solid();
    peer_fillet_bench(state, ps, Radius::Constant, kCentreCyl);
}

void Peer_RollingBallSphere(benchmark::State &state)
{
    static const PeerSolid ps = peer_sphere_solid();
    peer_fillet_bench(state, ps, Radius::Constant, kCentreSph);
}

void Peer_VariableRadiusCylinder(benchmark::State &state)
{
    static const PeerSolid ps = peer_cylinder_solid();
    peer_fillet_bench(state, ps, Radius::Held, kCentreCyl);
}

void Peer_VariableRadiusRisingCylinder(benchmark::State &state)
{
    static const PeerSolid ps = peer_cylinder_solid();
    peer_fillet_bench(state, ps, Radius::Rising, kCentreCyl);
}

// ------------------------------------------------------------ sphere meshing

// Argument: the tolerance in thousandths.
void Ours_MeshSphere(benchmark::State &state)
{
    ks_shell *shell = ks_sh_sph(nullptr, 1.0);
    const double ftol = 0.001 * static_cast<double>(state.range(0));
    if (!shell) {
        state.SkipWithError("sphere shell not made");
        return;
    }
    auto run = [&](KS_TSS_MESH **mesh) {
        ks_tss_setup *setup = ks_tss_fetch_setup();
        ks_tss_setup_output_type(setup, 0);
        ks_tss_setup_subd_crit_ftol(setup, ftol);
        const int code = ks_tss_shell(shell, setup, mesh);
        ks_tss_return_setup(&setup);
        return code;
    };
    {
        KS_TSS_MESH *mesh = nullptr;
        const int code = run(&mesh);
        // Vertices on the sphere, and how far each polygon (fanned into
        // triangles from its first vertex) comes inside it.
        double on = 0.0, sag = 0.0;
        const ks_tss_vert *v = mesh ? mesh->vert : nullptr;
        for (int i = 0; mesh && i < mesh->num_vert; ++i, v = v->next)
            on = std::max(on, std::fabs(std::hypot(v->xyz[0], std::hypot(v->xyz[1], v->xyz[2])) - 1.0));
        const ks_tss_poly *p = mesh ? mesh->poly : nullptr;
        for (int i = 0; mesh && i < mesh->num_poly; ++i, p = p->next) {
            const ks_tss_edge *e = p->edge->pnext;
            for (int k = 2; k < p->num_edge; ++k, e = e->pnext)
                sag = std::max(sag, 1.0 - origin_to_triangle(p->edge->vert[0]->xyz, e->vert[0]->xyz, e->vert[1]->xyz));
        }
        state.counters["status"] = code;
        state.counters["triangles"] = mesh ? mesh->num_poly : 0;
        state.counters["nodes"] = mesh ? mesh->num_vert : 0;
        state.counters["vertex_off"] = on;
        state.counters["sag"] = sag;
        ks_tss_return_mesh(&mesh);
        if (code != 0) {
            state.SkipWithError("tessellation failed");
            ks_ob *o = ob(shell);
            ks_delete(&o);
            return;
        }
    }
    for (auto _ : state) {
        KS_TSS_MESH *mesh = nullptr;
        run(&mesh);
        benchmark::DoNotOptimize(mesh);
        ks_tss_return_mesh(&mesh);
    }
    ks_ob *o = ob(shell);
    ks_delete(&o);
}

// The peer's incremental mesher, sequential, absolute linear deflection and
// its default angular deflection (0.5 rad).  The triangulation is stored on
// the shape, so it is cleaned outside the timed region before each run.
void Peer_MeshSphere(benchmark::State &state)
{
    const double defl = 0.001 * static_cast<double>(state.range(0));
    TopoDS_Shape sphere = BRepPrimAPI_MakeSphere(1.0).Shape();
    {
        BRepMesh_IncrementalMesh mesh(sphere, defl, Standard_False, 0.5, Standard_False);
        long tri = 0, nodes = 0;
        double on = 0.0, sag = 0.0;
        for (TopExp_Explorer ex(sphere, TopAbs_FACE); ex.More(); ex.Next()) {
            TopLoc_Location loc;
            Handle(Poly_Triangulation) t = BRep_Tool::Triangulation(TopoDS::Face(ex.Current()), loc);
            if (t.IsNull())
                continue;
            tri += t->NbTriangles();
            nodes += t->NbNodes();
            for (int i = 1; i <= t->NbNodes(); ++i)
                on = std::max(on, std::fabs(t->Node(i).Transformed(loc.Transformation()).XYZ().Modulus() - 1.0));
            for (int i = 1; i <= t->NbTriangles(); ++i) {
                int a, b, c;
                t->Triangle(i).Get(a, b, c);
                const gp_XYZ A = t->Node(a).Transformed(loc.Transformation()).XYZ(),
                             B = t->Node(b).Transformed(loc.Transformation()).XYZ(),
                             C = t->Node(c).Transformed(loc.Transformation()).XYZ();
                const double pa[3] = {A.X(), A.Y(), A.Z()}, pb[3] = {B.X(), B.Y(), B.Z()},
                             pc[3] = {C.X(), C.Y(), C.Z()};
                sag = std::max(sag, 1.0 - origin_to_triangle(pa, pb, pc));
            }
        }
        state.counters["status"] = mesh.IsDone() ? 0 : 1;
        state.counters["triangles"] = static_cast<double>(tri);
        state.counters["nodes"] = static_cast<double>(nodes);
        state.counters["vertex_off"] = on;
        state.counters["sag"] = sag;
    }
    for (auto _ : state) {
        state.PauseTiming();
        BRepTools::Clean(sphere);
        state.ResumeTiming();
        BRepMesh_IncrementalMesh mesh(sphere, defl, Standard_False, 0.5, Standard_False);
        benchmark::DoNotOptimize(mesh.IsDone());
    }
}

// ------------------------------------------------------------ IGES

std::string fused_box_cyl_path()
{
    std::string f = __FILE__; // <checkout>/bench/peers/<this file>
    f.erase(f.rfind('/'));
    f.erase(f.rfind('/'));
    return f + "/data/fused_box_cyl.igs";
}

// Two half cones written as surfaces of revolution whose loops sit a turn
// away from their angles (bench/data/half_cones.igs).
std::string half_cones_path()
{
    std::string f = fused_box_cyl_path();
    return f.substr(0, f.rfind('/')) + "/half_cones.igs";
}

// Any file named by PEER_IGS (a corpus file, a part), skipped without one.
std::string named_file_path()
{
    const char *p = std::getenv("PEER_IGS");
    return p ? p : "";
}

std::string surfaces_of_revolution_path()
{
    const char *p = std::getenv("PEER_SOR_IGS");
    return p ? p : "/tmp/peer_data/surfaces_of_revolution.igs";
}

int our_read(const std::string &path)
{
    std::FILE *fp = std::fopen(path.c_str(), "rb");
    if (!fp)
        return -100;
    ks_ob *o = nullptr;
    const int n = Ks_read_iges(fp, &o);
    std::fclose(fp);
    if (o)
        ks_delete(&o);
    return n;
}

// Read, transfer every root, and the faces of the one shape that results.
int peer_read(const std::string &path)
{
    try {
        IGESControl_Reader r;
        if (r.ReadFile(path.c_str()) != IFSelect_RetDone)
            return -100;
        r.TransferRoots();
        const TopoDS_Shape s = r.OneShape();
        int faces = 0;
        for (TopExp_Explorer ex(s, TopAbs_FACE); ex.More(); ex.Next())
            ++faces;
        return faces;
    } catch (const Standard_Failure &) {
        return -101;
    }
}

void iges_bench(benchmark::State &state, const std::string &path, int (*read)(const std::string &))
{
    quiet_peer();
    const int n = read(path);
    state.counters["faces"] = n;
    if (n <= 0) {
        state.SkipWithError(("nothing read from " + path).c_str());
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(read(path));
}

void Ours_IgesFusedBoxCylinder(benchmark::State &state)
{
    iges_bench(state, fused_box_cyl_path(), our_read);
}
void Peer_IgesFusedBoxCylinder(benchmark::State &state)
{
    iges_bench(state, fused_box_cyl_path(), peer_read);
}
void Ours_IgesSurfacesOfRevolution(benchmark::State &state)
{
    iges_bench(state, surfaces_of_revolution_path(), our_read);
}
void Peer_IgesSurfacesOfRevolution(benchmark::State &state)
{
    iges_bench(state, surfaces_of_revolution_path(), peer_read);
}
void Ours_IgesHalfCones(benchmark::State &state)
{
    iges_bench(state, half_cones_path(), our_read);
}
void Peer_IgesHalfCones(benchmark::State &state)
{
    iges_bench(state, half_cones_path(), peer_read);
}
void Ours_IgesNamedFile(benchmark::State &state)
{
    iges_bench(state, named_file_path(), our_read);
}
void Peer_IgesNamedFile(benchmark::State &state)
{
    iges_bench(state, named_file_path(), peer_read);
}

// Unions of primitives built as a host builds them (our shells from the
// host builders of the boolean tests, the peer's from its primitive
// makers), made afresh for every run outside the timing; only the union is
// timed.  Both sides report the faces and the volume of their answer.
const double kIdentity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
const double kCylZ[12] = {1, 0, 0, 0.5, 0, 1, 0, 0.5, 0, 0, 1, -0.5};
const double kCylX[12] = {0, 0, 1, -0.5, 0, 1, 0, 0.5, -1, 0, 0, 0.5};
const double kMoved[12] = {1, 0, 0, 0.5, 0, 1, 0, 0.3, 0, 0, 1, 0.2};

template <class Make> void ours_union(benchmark::State &state, Make make)
{
    long faces = 0, failed = 0;
    double volume = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        ks_shell *A = nullptr, *B = nullptr;
        make(A, B);
        int err = 0;
        state.ResumeTiming();
        ks_shell *r = ks_sh_union(A, B, 1e-6, &err);
        state.PauseTiming();
        if (r) {
            faces = 0;
            ks_face *f = r->face0;
            do {
                ++faces;
                f = f->next;
            } while (f && f != r->face0);
            double a[3];
            if (kss_flux(r, 1e-9, &volume, a) != 0)
                volume = -1.0;
            ks_ob *o = r;
            ks_delete(&o);
        } else {
            ++failed;
        }
        ks_ob *a = A, *b = B;
        ks_delete(&a);
        ks_delete(&b);
        state.ResumeTiming();
    }
    state.counters["faces"] = static_cast<double>(faces);
    state.counters["volume"] = volume;
    state.counters["failed"] = static_cast<double>(failed);
}

template <class Make> void peer_union(benchmark::State &state, Make make)
{
    quiet_peer();
    long faces = 0, failed = 0;
    double volume = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        TopoDS_Shape A, B;
        make(A, B);
        state.ResumeTiming();
        try {
            BRepAlgoAPI_Fuse fuse(A, B);
            state.PauseTiming();
            if (fuse.IsDone()) {
                faces = 0;
                for (TopExp_Explorer ex(fuse.Shape(), TopAbs_FACE); ex.More(); ex.Next())
                    ++faces;
                GProp_GProps g;
                BRepGProp::VolumeProperties(fuse.Shape(), g);
                volume = g.Mass();
            } else {
                ++failed;
            }
        } catch (const Standard_Failure &) {
            state.PauseTiming();
            ++failed;
        }
        state.ResumeTiming();
    }
    state.counters["faces"] = static_cast<double>(faces);
    state.counters["volume"] = volume;
    state.counters["failed"] = static_cast<double>(failed);
}

void Ours_BoxCylinderUnion(benchmark::State &state)
{
    const bool along_x = state.range(0) != 0;
    ours_union(state, [along_x](ks_shell *&A, ks_shell *&B) {
        A = kss_box(kIdentity);
        B = kss_cyl(0.3, 2.0, along_x ? kCylX : kCylZ);
    });
}
void Peer_BoxCylinderUnion(benchmark::State &state)
{
    const bool along_x = state.range(0) != 0;
    peer_union(state, [along_x](TopoDS_Shape &A, TopoDS_Shape &B) {
        A = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 1, 1, 1).Shape();
        const gp_Ax2 axis = along_x ? gp_Ax2(gp_Pnt(-0.5, 0.5, 0.5), gp_Dir(1, 0, 0))
                                    : gp_Ax2(gp_Pnt(0.5, 0.5, -0.5), gp_Dir(0, 0, 1));
        B = BRepPrimAPI_MakeCylinder(axis, 0.3, 2.0).Shape();
    });
}
void Ours_BoxBoxUnion(benchmark::State &state)
{
    ours_union(state, [](ks_shell *&A, ks_shell *&B) {
        A = kss_box(kIdentity);
        B = kss_box(kMoved);
    });
}
void Peer_BoxBoxUnion(benchmark::State &state)
{
    peer_union(state, [](TopoDS_Shape &A, TopoDS_Shape &B) {
        A = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 1, 1, 1).Shape();
        B = BRepPrimAPI_MakeBox(gp_Pnt(0.5, 0.3, 0.2), 1, 1, 1).Shape();
    });
}

// Ours: both balls as ks_sh_sph_wop makes them (eight rational patches).
void Ours_BallBallUnion(benchmark::State &state)
{
    ours_union(state, [](ks_shell *&A, ks_shell *&B) {
        double C0[3] = {0, 0, 0}, C1[3] = {0.9, 0.3, 0.2};
        int err = 0;
        A = ks_sh_sph_wop(C0, 1.0, 1e-6, &err);
        B = ks_sh_sph_wop(C1, 0.8, 1e-6, &err);
    });
}
void Peer_BallBallUnion(benchmark::State &state)
{
    peer_union(state, [](TopoDS_Shape &A, TopoDS_Shape &B) {
        A = BRepPrimAPI_MakeSphere(gp_Pnt(0, 0, 0), 1.0).Shape();
        B = BRepPrimAPI_MakeSphere(gp_Pnt(0.9, 0.3, 0.2), 0.8).Shape();
    });
}

// The fastest repetition beside the median, for --benchmark_repetitions.
double fastest(const std::vector<double> &v)
{
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

} // namespace

BENCHMARK(Ours_RollingBallCylinder)->Arg(4)->Arg(3)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(Peer_RollingBallCylinder)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(PeerSurfaces_RollingBallCylinder)->Arg(4)->Arg(3)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(Ours_RollingBallSphere)->Arg(4)->Arg(3)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(Peer_RollingBallSphere)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(PeerSurfaces_RollingBallSphere)->Arg(4)->Arg(3)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(Ours_MultiSurfaceCylinder)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(Ours_VariableRadiusCylinder)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(Peer_VariableRadiusCylinder)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(Ours_VariableRadiusRisingCylinder)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(Peer_VariableRadiusRisingCylinder)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(Ours_MeshSphere)->Arg(10)->Arg(1)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(Peer_MeshSphere)->Arg(10)->Arg(1)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(Ours_IgesFusedBoxCylinder)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(Peer_IgesFusedBoxCylinder)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(Ours_IgesSurfacesOfRevolution)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(Peer_IgesSurfacesOfRevolution)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(Ours_IgesHalfCones)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(Peer_IgesHalfCones)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(Ours_BoxCylinderUnion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(Peer_BoxCylinderUnion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(Ours_BoxBoxUnion)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(Peer_BoxBoxUnion)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(Ours_BallBallUnion)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(Peer_BallBallUnion)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(Ours_IgesNamedFile)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(Peer_IgesNamedFile)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

int main(int argc, char **argv)
{
    ks_init();
    quiet_peer();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
