// The debug-drawing bridge: without a viewer's interface the functions do
// nothing and look again next time; once an interface is found each function
// reaches its own operation with its object, and the interface is kept.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "object_layer/checks/debug_drawing.h"

namespace {

// A viewer that records which operation got which object.
struct RecordingViewer final : zmDebugDraw::KSIFace {
    std::vector<std::pair<std::string, const void *>> calls;
    void viewerInfo() override { calls.emplace_back("viewerInfo", nullptr); }
    void note(const char *op, const void *p) { calls.emplace_back(op, p); }
    void drawSpline(const ks_spline *p) override { note("drawSpline", p); }
    void drawAddSpline(const ks_spline *p) override { note("drawAddSpline", p); }
    void drawAddSplinePtr(const ks_spline *p) override { note("drawAddSplinePtr", p); }
    void drawSurface(const ks_surface *p) override { note("drawSurface", p); }
    void drawAddSurface(const ks_surface *p) override { note("drawAddSurface", p); }
    void drawAddSurfacePtr(const ks_surface *p) override { note("drawAddSurfacePtr", p); }
    void drawFace(const ks_face *p) override { note("drawFace", p); }
    void drawAddFace(const ks_face *p) override { note("drawAddFace", p); }
    void drawAddFacePtr(const ks_face *p) override { note("drawAddFacePtr", p); }
    void drawShell(const ks_shell *p) override { note("drawShell", p); }
    void drawAddShell(const ks_shell *p) override { note("drawAddShell", p); }
    void drawAddShellPtr(const ks_shell *p) override { note("drawAddShellPtr", p); }
};

RecordingViewer g_viewer;
bool g_viewer_present = false;
int g_lookups = 0;

} // namespace

// The viewer's interface function, found by name in the running process.
extern "C" __attribute__((visibility("default"))) zmDebugDraw::BaseIFace *getKSIFace()
{
    ++g_lookups;
    return g_viewer_present ? &g_viewer : nullptr;
}

TEST(DebugDrawing, ForwardsEachObjectToItsOperationOnceAViewerIsThere)
{
    // Stand-in records: the bridge passes pointers on without reading them.
    char records[4];
    const auto *bs = reinterpret_cast<const ks_spline *>(&records[0]);
    const auto *srf = reinterpret_cast<const ks_surface *>(&records[1]);
    const auto *face = reinterpret_cast<const ks_face *>(&records[2]);
    const auto *shell = reinterpret_cast<const ks_shell *>(&records[3]);

    // No viewer: nothing happens, and every call looks again.
    zmDebugDraw::drawSpline(bs);
    zmDebugDraw::drawShell(nullptr);
    EXPECT_EQ(g_lookups, 2);
    EXPECT_TRUE(g_viewer.calls.empty());

    g_viewer_present = true;
    zmDebugDraw::drawSpline(bs);
    zmDebugDraw::drawAddSpline(bs);
    zmDebugDraw::drawAddSplinePtr(nullptr);
    zmDebugDraw::drawSurface(srf);
    zmDebugDraw::drawAddSurface(srf);
    zmDebugDraw::drawAddSurfacePtr(srf);
    zmDebugDraw::drawFace(face);
    zmDebugDraw::drawAddFace(face);
    zmDebugDraw::drawAddFacePtr(face);
    zmDebugDraw::drawShell(shell);
    zmDebugDraw::drawAddShell(shell);
    zmDebugDraw::drawAddShellPtr(shell);
    // Found once and kept.
    EXPECT_EQ(g_lookups, 3);
    const std::vector<std::pair<std::string, const void *>> expected = {
        {"drawSpline", bs},         {"drawAddSpline", bs},   {"drawAddSplinePtr", nullptr},
        {"drawSurface", srf},       {"drawAddSurface", srf}, {"drawAddSurfacePtr", srf},
        {"drawFace", face},         {"drawAddFace", face},   {"drawAddFacePtr", face},
        {"drawShell", shell},       {"drawAddShell", shell}, {"drawAddShellPtr", shell},
    };
    EXPECT_EQ(g_viewer.calls, expected);

    // Kept even when the viewer would no longer answer.
    g_viewer_present = false;
    zmDebugDraw::drawFace(face);
    EXPECT_EQ(g_lookups, 3);
    EXPECT_EQ(g_viewer.calls.size(), expected.size() + 1);
}
