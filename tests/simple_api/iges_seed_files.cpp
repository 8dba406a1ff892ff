/*
 * Builds small IGES files as text from lists of entities, and gives the names they are stored
 * under. The seed table spells out each entity's parameters, with references to other entities
 * written as directory pointers worked out from their place in the list. The text is then made by
 * handing the entities to the file builder in that same order, which is what makes the pointers
 * come out right. A caller may alter entities on the way, and no state is kept between calls.
 */
#include "iges_seed_files.h"

#include <cstdio>

namespace {

// Entry for an entity that another one in the same file uses: subordinate switch 1 marks it as
// physically dependent on its parent. In the 118 seed the two lines carry it and the ruled surface
// does not, so a read answers one object, not three.
IgesEntry sub(int form = 0)
{
    IgesEntry e;
    e.sub = 1;
    e.form = form;
    return e;
}

// Sets the form number alone and leaves the subordinate switch at its default, so it suits the
// entity a seed is built around. A dependent entity that needs a form takes it through sub
// instead.
IgesEntry form(int f)
{
    IgesEntry e;
    e.form = f;
    return e;
}

// The argument is a directory pointer, not an index. In the 124 seed moved_by(3) names index 1,
// the matrix listed after the point, and that matrix takes (1, 2, 3) to (8, 21, 33).
IgesEntry moved_by(int matrix)
{
    IgesEntry e;
    e.trans = matrix;
    return e;
}

// Directory pointer of the entity at index i (0-based) of a seed.
std::string de(int i)
{
    return std::to_string(2 * i + 1);
}

// The plane z = 0 over [0, 10] x [0, 10] as a bilinear B-spline surface on
// [0, 1] x [0, 1].
const char *kPlane128 = "128,1,1,1,1,0,0,1,0,0,0.,0.,1.,1.,0.,0.,1.,1.,1.,1.,1.,1.,"
                        "0.,0.,0.,10.,0.,0.,0.,10.,0.,10.,10.,0.,0.,1.,0.,1.;";
// The square (2, 2)-(8, 8) in z = 0, counter-clockwise, as a closed polyline.
const char *kSquare106 = "106,2,5,2.,2.,0.,8.,2.,0.,8.,8.,0.,2.,8.,0.,2.,2.,0.;";

} // namespace

std::string IgesSeed::text(const std::function<void(int, IgesSeedEntity &)> &edit) const
{
    IgesFileBuilder b;
    b.s = {"seed of the IGES reader's fuzz target"};
    for (size_t i = 0; i < entities.size(); ++i) {
        // The edit works on a copy, so the seed stays as it was and the next call starts from the
        // unedited entities.
        IgesSeedEntity e = entities[i];
        // The default nullptr makes an empty std::function, and calling that would throw.
        if (edit)
            edit(int(i), e);
        // One entity goes in for each one listed, whatever the edit did, so the pointers in the
        // other entities still hit their targets.
        b.entity(e.type, e.params, e.entry);
    }
    return b.text();
}

// The name comes from the type alone, as in type_128.igs, so two seeds of one type would share a
// file.
std::string IgesSeed::file_name() const
{
    return "type_" + std::to_string(type) + ".igs";
}

std::string iges_seed_dir()
{
    // The path is as the compiler was given it; if that was relative, the result depends on the
    // working directory.
    std::string f = __FILE__; // <checkout>/tests/simple_api/iges_seed_files.cpp
    const size_t slash = f.rfind('/');
    // The closing slash lets a file name be appended directly.
    return (slash == std::string::npos ? std::string(".") : f.substr(0, slash)) + "/data/iges_seeds/";
}

std::vector<IgesSeed> iges_seeds()
{
    // Two cubic segments of P(t) = (t, t^2, 0) on [0, 1] and [1, 2].
    const std::string spline112 = "112,3,1,3,2,0.,1.,2.,0.,1.,0.,0.,0.,0.,1.,0.,0.,0.,0.,0.,1.,1.,0.,0.,1.,2.,1.,"
                                  "0.,0.,0.,0.,0.,2.,1.,0.,0.,4.,4.,2.,0.,0.,0.,0.,0.;";
    // One bilinear patch x = u, y = v as bicubic power coefficients, then
    // the terminal patches.
    std::string patch, zeros;
    {
        // Entry 4 * j + i is the coefficient of u^i v^j, so index 1 is u and index 4 is v.
        double x[16] = {}, y[16] = {}, z[16] = {};
        x[1] = 1.0;
        y[4] = 1.0;
        // Any nonzero coefficient is written as 1., so the arrays may hold only 0 and 1.
        for (double *a : {x, y, z})
            for (int i = 0; i < 16; ++i)
                patch += (a[i] == 0.0 ? std::string("0.") : std::string("1.")) + ",";
        // 48 is one patch: 16 coefficients for each of x, y and z.
        for (int i = 0; i < 48; ++i)
            zeros += "0.,";
    }
    const std::string spline114 = "114,3,1,1,1,0.,1.,0.,1.," + patch + zeros + zeros + "0.;";

    // The B-rep of the unit-ten square face: vertices, edges, loop, face,
    // shell; indices as listed.
    const std::vector<IgesSeedEntity> brep = {
        {128, kPlane128, sub()},                                                      // 0
        {502, "502,4,0.,0.,0.,10.,0.,0.,10.,10.,0.,0.,10.,0.;", sub(1)},               // 1
        {110, "110,0.,0.,0.,10.,0.,0.;", sub()},                                      // 2
        {110, "110,10.,0.,0.,10.,10.,0.;", sub()},                                    // 3
        {110, "110,10.,10.,0.,0.,10.,0.;", sub()},                                    // 4
        {110, "110,0.,10.,0.,0.,0.,0.;", sub()},                                      // 5
        {504, "504,4," + de(2) + "," + de(1) + ",1," + de(1) + ",2," + de(3) + "," + de(1) + ",2," + de(1) + ",3," +
                  de(4) + "," + de(1) + ",3," + de(1) + ",4," + de(5) + "," + de(1) + ",4," + de(1) + ",1;",
         sub(1)},                                                                     // 6
        {110, "110,0.,0.,0.,1.,0.,0.;", sub()},                                       // 7: parameter-space sides
        {110, "110,1.,0.,0.,1.,1.,0.;", sub()},                                       // 8
        {110, "110,1.,1.,0.,0.,1.,0.;", sub()},                                       // 9
        {110, "110,0.,1.,0.,0.,0.,0.;", sub()},                                       // 10
        {508, "508,4,0," + de(6) + ",1,1,1,1," + de(7) + ",0," + de(6) + ",2,1,1,1," + de(8) + ",0," + de(6) +
                  ",3,1,1,1," + de(9) + ",0," + de(6) + ",4,1,1,1," + de(10) + ";",
         sub(1)},                                                                     // 11
        {510, "510," + de(0) + ",1,1," + de(11) + ";", sub(1)},                        // 12
        {514, "514,1," + de(12) + ",1;", sub(1)},                                     // 13
    };
    // Entities here refer only to lower indices, so any leading part of the list is complete in
    // itself. The last one's whole entry is replaced, which drops its subordinate switch but also
    // its form, so callers pass form 1 again. last must be a valid index, 0 to 13.
    auto brep_up_to = [&](int last, IgesEntry top) {
        std::vector<IgesSeedEntity> es(brep.begin(), brep.begin() + last + 1);
        es.back().entry = top;
        return es;
    };

    return {
        {100, 1, {{100, "100,0.,0.,0.,1.,0.,0.,1.;", {}}}},
        {102, 1,
         {{110, "110,0.,0.,0.,1.,0.,0.;", sub()},
          {100, "100,0.,1.,1.,2.,1.,1.,2.;", sub()},
          {102, "102,2," + de(0) + "," + de(1) + ";", {}}}},
        {104, 1,
         {{104, "104,4.,0.,9.,0.,-54.,45.,0.,-2.1213203435596424,1.5857864376269049,2.598076211353316,4.;", form(1)}}},
        {106, 1, {{106, kSquare106, form(12)}}},
        {108, 1, {{106, kSquare106, sub(12)}, {108, "108,0.,0.,1.,0.," + de(0) + ",5.,5.,0.,1.;", form(1)}}},
        {110, 1, {{110, "110,1.,2.,3.,4.,6.,3.;", {}}}},
        {112, 1, {{112, spline112, {}}}},
        {114, 1, {{114, spline114, {}}}},
        {116, 1, {{116, "116,1.,2.,3.,0;", {}}}},
        {118, 1,
         {{110, "110,0.,0.,0.,1.,0.,0.;", sub()},
          {110, "110,0.,1.,1.,1.,1.,1.;", sub()},
          {118, "118," + de(0) + "," + de(1) + ",0,0;", {}}}},
        {120, 1,
         {{110, "110,0.,0.,0.,0.,0.,1.;", sub()},
          {110, "110,1.,0.,0.,1.,0.,1.;", sub()},
          {120, "120," + de(0) + "," + de(1) + ",0.,1.5707963267948966;", {}}}},
        {122, 1, {{100, "100,0.,0.,0.,1.,0.,0.,1.;", sub()}, {122, "122," + de(0) + ",1.,0.,2.;", {}}}},
        {124, 1,
         {{116, "116,1.,2.,3.,0;", moved_by(3)}, {124, "124,0.,-1.,0.,10.,1.,0.,0.,20.,0.,0.,1.,30.;", {}}}},
        {126, 1, {{126, "126,1,1,0,0,1,0,0.,0.,4.,4.,1.,1.,0.,0.,0.,4.,0.,0.,1.,3.,0.,0.,1.;", {}}}},
        {128, 1, {{128, kPlane128, {}}}},
        {140, 1, {{128, kPlane128, sub()}, {140, "140,0.,0.,1.,0.5," + de(0) + ";", {}}}},
        {141, 1, {{128, kPlane128, sub()}, {106, kSquare106, sub(12)}, {141, "141,0,2," + de(0) + ",1," + de(1) + ",1,0;", {}}}},
        {142, 1,
         {{128, kPlane128, sub()},
          {106, kSquare106, sub(12)},
          {142, "142,0," + de(0) + ",0," + de(1) + ",2;", {}}}},
        {143, 1,
         {{128, kPlane128, sub()},
          {106, kSquare106, sub(12)},
          {141, "141,0,2," + de(0) + ",1," + de(1) + ",1,0;", sub()},
          {143, "143,0," + de(0) + ",1," + de(2) + ";", {}}}},
        {144, 1,
         {{128, kPlane128, sub()},
          {106, kSquare106, sub(12)},
          {106, "106,2,5,4.,4.,0.,4.,6.,0.,6.,6.,0.,6.,4.,0.,4.,4.,0.;", sub(12)},
          {142, "142,0," + de(0) + ",0," + de(1) + ",2;", sub()},
          {142, "142,0," + de(0) + ",0," + de(2) + ",2;", sub()},
          {144, "144," + de(0) + ",1,1," + de(3) + "," + de(4) + ";", {}}}},
        {186, 1, [&] {
             std::vector<IgesSeedEntity> es = brep;
             es.push_back({186, "186," + de(13) + ",1,0;", {}});
             return es;
         }()},
        {308, 2,
         {{116, "116,1.,2.,3.,0;", sub()},
          {110, "110,0.,0.,0.,1.,0.,0.;", sub()},
          {308, "308,0,4HPAIR,2," + de(0) + "," + de(1) + ";", {}}}},
        {402, 2,
         {{116, "116,1.,2.,3.,0;", sub()},
          {110, "110,0.,0.,0.,1.,0.,0.;", sub()},
          {402, "402,2," + de(0) + "," + de(1) + ";", form(1)}}},
        {408, 2,
         {{116, "116,1.,2.,3.,0;", sub()},
          {110, "110,0.,0.,0.,1.,0.,0.;", sub()},
          {308, "308,0,4HPAIR,2," + de(0) + "," + de(1) + ";", sub()},
          {408, "408," + de(2) + ",1.,2.,3.,2.;", {}}}},
        {502, 0, {{502, "502,2,0.,0.,0.,1.,0.,0.;", form(1)}}},
        {504, 0, brep_up_to(6, form(1))},
        {508, 2, brep_up_to(11, form(1))},
        {510, 1, brep_up_to(12, form(1))},
        {514, 1, brep_up_to(13, form(1))},
    };
}
