// Reading IGES files: what other programs wrote, damaged files, and hostile
// ones, which must be refused or read without harm, with every allocation
// given back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "iges_files.h"
#include "ks_test.h"
#include "object/model/generic.h"
#include "simple_api/iges/iges_reader.h"
#include "simple_api/iges/iges_state_internal.h"

namespace {

// Sound files of data/iges/ and their directory entries (half the D count
// of the terminate line).
struct SoundFile {
    const char *name;
    int entries;
};
const SoundFile kSoundFiles[] = {
    {"sample_curves.igs", 14},
    {"face_with_spline_edges.igs", 11},
    {"refused_surfaces_in_group.igs", 4},
    {"face_on_rational_cylinder.igs", 8},
    {"shell_of_one_face.igs", 14},
    {"offset_half_tubes.igs", 22},
    {"dependent_faces_only.igs", 19},
    {"points_with_comments.igs", 3},
    {"face_on_tabulated_plane.igs", 14},
    {"lines_with_drawing_entities.igs", 10},
    {"sphere_crlf.igs", 7},
    {"points_and_attribute_table.igs", 5},
    {"spline_surfaces_114.igs", 4},
};

// Directory pointers named by the "PASS n ID" lines of pass n, in order.
std::vector<int> logged_ids(const std::string &log, int pass)
{
    std::vector<int> ids;
    const std::string key = "PASS " + std::to_string(pass) + " ID ";
    for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1)) {
        if (at >= 7 && log.compare(at - 7, 7, "ERROR: ") == 0)
            continue;
        ids.push_back(std::atoi(log.c_str() + at + key.size()));
    }
    return ids;
}

std::vector<int> odd_pointers(int entries)
{
    std::vector<int> ids;
    for (int i = 0; i < entries; ++i)
        ids.push_back(2 * i + 1);
    return ids;
}

// The lines of a text, each with its line end.
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(at, end - at));
        at = end;
    }
    return lines;
}

std::string joined(const std::vector<std::string> &lines)
{
    std::string text;
    for (const auto &l : lines)
        text += l;
    return text;
}

TEST(IgesCorpus, SoundFilesReadEveryEntry)
{
    for (const SoundFile &f : kSoundFiles) {
        SCOPED_TRACE(f.name);
        KsCountingMemory mem;
        IgesRead r = read_iges(open_iges_data(f.name), nullptr, kIgesLogTrace);
        EXPECT_GE(r.code, 0);
        EXPECT_EQ(r.ob == nullptr, r.code == 0);
        ks_delete(&r.ob);
        EXPECT_EQ(r.pass1_entities(), f.entries);
        // Each entity once (in the order of the parameter section, which
        // need not be the directory's).
        std::vector<int> ids = logged_ids(r.log, 1);
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, odd_pointers(f.entries));
        EXPECT_NE(r.log.find("Read P section\n"), std::string::npos);
        EXPECT_GT(mem.allocations(), f.entries);
        EXPECT_EQ(mem.allocations(), mem.frees());
        EXPECT_EQ(mem.wrong_sizes(), 0);
    }
}

TEST(IgesCorpus, TabulatedPlaneFaceHasFourteenEntries)
{
    IgesRead r = read_iges(open_iges_data("face_on_tabulated_plane.igs"), nullptr, kIgesLogTrace);
    EXPECT_EQ(r.code, 1);
    ks_delete(&r.ob);
    EXPECT_NE(r.log.find("File has S 1  G 3  D 28  P 14\n"), std::string::npos);
    ASSERT_FALSE(r.progress.empty());
    EXPECT_EQ(r.progress.front(), (std::array<int, 3>{1, 14, 0}));
    EXPECT_EQ(r.pass1_entities(), 14);
}

// Files whose layout is broken: the code of the section where it shows,
// no object, nothing kept.
TEST(IgesCorpus, DamagedFilesAreRefusedWithTheirSectionCode)
{
    const struct {
        const char *name;
        int code;
    } cases[] = {
        {"first_line_82_cols.igs", -2}, // no terminate line
        {"no_newlines.igs", -4},        // records run together
        {"bad_header.igs", -5},         // 1 G record promised, 3 present
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        KsCountingMemory mem;
        IgesRead r = read_iges(open_iges_data(c.name));
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.ob, nullptr);
        EXPECT_EQ(mem.allocations(), mem.frees());
    }
}

TEST(IgesCorpus, NoTerminateLineLeavesTheStreamWhereItWas)
{
    std::FILE *fp = open_iges_data("first_line_82_cols.igs");
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(std::fseek(fp, 7, SEEK_SET), 0);
    IgesRead r = read_iges(fp);
    EXPECT_EQ(r.code, -2);
    EXPECT_EQ(r.before, 7);
    EXPECT_EQ(r.after, 7);
}

TEST(IgesCorpus, NullArgumentsAreRefused)
{
    ks_ob *r = reinterpret_cast<ks_ob *>(&r);
    EXPECT_EQ(Ks_read_iges(nullptr, &r), -1);
    EXPECT_EQ(r, nullptr);
    std::FILE *fp = open_iges_data("face_on_tabulated_plane.igs");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(Ks_read_iges(fp, nullptr), -1);
    EXPECT_EQ(std::ftell(fp), 0);
    std::fclose(fp);
}

TEST(IgesCorpus, CrLfAndLfLineEndsReadAlike)
{
    const std::string crlf = iges_data_text("sphere_crlf.igs");
    ASSERT_NE(crlf.find("\r\n"), std::string::npos);
    std::string lf;
    for (char c : crlf)
        if (c != '\r')
            lf += c;
    IgesRead a = read_iges(text_file(crlf));
    IgesRead b = read_iges(text_file(lf));
    EXPECT_EQ(a.code, 1);
    EXPECT_EQ(b.code, 1);
    EXPECT_EQ(ks_compare(a.ob, b.ob), 0);
    ks_delete(&a.ob);
    ks_delete(&b.ob);
    EXPECT_EQ(a.pass1_entities(), 7);
    EXPECT_FALSE(a.log.empty());
    EXPECT_EQ(a.log, b.log);
    EXPECT_EQ(a.progress, b.progress);
}

// face_on_tabulated_plane.igs with its parameter section cut short in several ways.
TEST(IgesCorpus, FileCutInItsParameterSection)
{
    const std::vector<std::string> lines = lines_of(iges_data_text("face_on_tabulated_plane.igs"));
    ASSERT_GT(lines.size(), 40u);
    const std::string last_p = lines[lines.size() - 2];
    const std::string terminate = lines.back();
    ASSERT_EQ(last_p[72], 'P');
    ASSERT_EQ(terminate[72], 'T');

    std::vector<std::string> dropped(lines.begin(), lines.end() - 2);
    dropped.push_back(terminate); // one P record fewer than promised
    std::vector<std::string> halved(lines.begin(), lines.end() - 2);
    halved.push_back(last_p.substr(0, 40) + "\n"); // a record cut in two
    halved.push_back(terminate);
    std::vector<std::string> ended(lines.begin(), lines.end() - 2);
    ended.push_back(last_p.substr(0, 70)); // the file ends inside a record

    const struct {
        const char *what;
        std::string text;
        int code;
    } cases[] = {
        {"record dropped", joined(dropped), -6},
        {"record cut", joined(halved), -6},
        {"file ends in a record", joined(ended), -2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        KsCountingMemory mem;
        IgesRead r = read_iges(text_file(c.text));
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.ob, nullptr);
        EXPECT_EQ(mem.allocations(), mem.frees());
    }
}

TEST(IgesCorpus, EachRefusedAllocationFailsTheReadAndFreesEverything)
{
    for (long k = 0;; ++k) {
        SCOPED_TRACE(k);
        KsCountingMemory mem;
        mem.fail_once(k);
        IgesRead r = read_iges(open_iges_data("face_on_tabulated_plane.igs"));
        EXPECT_EQ(r.ob == nullptr, r.code <= 0);
        ks_delete(&r.ob);
        EXPECT_EQ(mem.allocations(), mem.frees());
        if (mem.refusals() == 0) {
            EXPECT_EQ(r.code, 1);
            break;
        }
        // A refusal inside a converter fails only its entity (and the
        // entities built on it).
        EXPECT_TRUE(r.code == -5 || r.code == -6 || r.code == 0 || r.code == 1) << r.code;
        ASSERT_LT(k, 100000);
    }
}

// A small file of three lines and a point, built record by record.
IgesFileBuilder sound_file()
{
    IgesFileBuilder b;
    b.entity(110, "110,0.,0.,0.,1.,0.,0.;");
    b.entity(110, "110,1.,0.,0.,1.,1.,0.;");
    b.entity(116, "116,1.,2.,3.,0;");
    b.entity(110, "110,1.,1.,0.,0.,0.,0.;");
    return b;
}

TEST(IgesBuilt, SoundFileReadsEveryEntry)
{
    KsCountingMemory mem;
    IgesRead r = read_iges(text_file(sound_file().text()), nullptr, kIgesLogTrace);
    EXPECT_EQ(r.code, 4);
    ks_delete(&r.ob);
    EXPECT_EQ(logged_ids(r.log, 1), odd_pointers(4));
    EXPECT_EQ(logged_ids(r.log, 2), (std::vector<int>{1, 3, 5, 7, 1, 3, 5, 7}));
    EXPECT_NE(r.log.find("PASS 1 ID     5 TYPE 116 point\n"), std::string::npos);
    EXPECT_EQ(mem.allocations(), mem.frees());
}

TEST(IgesBuilt, ProgressCodesFollowTheStages)
{
    IgesRead r = read_iges(text_file(sound_file().text()));
    ASSERT_EQ(r.code, 4);
    ks_delete(&r.ob);
    std::vector<int> codes;
    for (const auto &c : r.progress)
        codes.push_back(c[0]);
    const std::vector<int> expected = {1, 2, 3, 4, 10000, 10110, 10110, 10116, 10110,
                                       20000, 20110, 20110, 20116, 20110,
                                       20000, 20110, 20110, 20116, 20110, 5, 6};
    EXPECT_EQ(codes, expected);
    for (const auto &c : r.progress)
        EXPECT_EQ(c[1], 4);
}

// Hostile or broken files: each is refused with the code of the section
// where the damage shows, or read without harm; never a crash, a hang or a
// leak.
TEST(IgesBuilt, HostileFilesAreRefusedOrReadWithoutHarm)
{
    const IgesFileBuilder sound = sound_file();
    const std::string good = sound.text();
    auto with = [&](auto edit) {
        IgesFileBuilder b = sound;
        edit(b);
        return b.text();
    };
    const std::string long_digits(200, '7');
    std::string s82 = good;
    s82.insert(80, "xx"); // first S record 82 columns
    std::string d82 = good;
    d82.insert(3 * 81 - 1, "xx"); // first D record 82 columns
    std::string p82 = good;
    p82.insert(11 * 81 - 1, "xx"); // first P record 82 columns
    ASSERT_EQ(p82[10 * 81 + 72], 'P');

    const struct {
        const char *what;
        std::string text;
        int code;
    } cases[] = {
        {"empty file", "", -2},
        {"terminate line only", iges_record("S0000000G0000000D0000000P0000000", 'T', 1) + "\n", 0},
        {"terminate line without P count", iges_record("S0000001G0000001D0000008", 'T', 1) + "\n", -2},
        {"count not a number", iges_record("S00x0001G0000001D0000008P0000004", 'T', 1) + "\n", -2},
        {"S record 82 columns", s82, -4}, // shows in the G record after it
        {"D record 82 columns", d82, -5},
        {"P record 82 columns", p82, -6},
        {"S count too large", with([](IgesFileBuilder &b) { b.s_count = 2; }), -3},
        {"G count too large", with([](IgesFileBuilder &b) { b.g_count = 9999999; }), -4},
        {"S count huge", with([](IgesFileBuilder &b) { b.s_count = 9999999; }), -3},
        {"D count huge", with([](IgesFileBuilder &b) { b.d_count = 9999998; }), -5},
        {"D count odd", with([](IgesFileBuilder &b) { b.d_count = 7; }), -6},
        {"P count huge", with([](IgesFileBuilder &b) { b.p_count = 9999999; }), -6},
        {"P count short", with([](IgesFileBuilder &b) { b.p_count = 3; }), -6},
        {"G record where a D record belongs", with([](IgesFileBuilder &b) { b.g.push_back("x"); b.g_count = 1; }), -5},
        // The four entities of the sound file come in; what was added to it
        // gives nothing.
        {"directory pointers out of range",
         with([](IgesFileBuilder &b) {
             b.entity(110, "110,0.,0.,0.,1.,0.,0.;", IgesEntry{0, 0, 0, 0, 0, -1, 99999999});
             b.entity(110, "110,0.,0.,0.,1.,0.,0.;", IgesEntry{0, 0, 0, 0, 0, -1, -5});
             b.entity(110, "110,0.,0.,0.,1.,0.,0.;", IgesEntry{0, 0, 0, 0, 0, -1, 2});
         }),
         4},
        // The lines whose pointers name no matrix come in untransformed.
        {"transformations out of range and self-referencing",
         with([](IgesFileBuilder &b) {
             b.entity(110, "110,0.,0.,0.,1.,0.,0.;", IgesEntry{99999999});
             b.entity(124, "124,1.,0.,0.,0.,0.,1.,0.,0.,0.,0.,1.,0.;", IgesEntry{11});
             b.entity(110, "110,0.,0.,0.,1.,0.,0.;", IgesEntry{-3});
         }),
         6},
        {"huge and negative directory fields",
         with([](IgesFileBuilder &b) {
             b.entity(126, "126,1,1,0,0,1,0;", IgesEntry{0, 99, -9, 99, 99999999, 99999999});
         }),
         4},
        {"200-digit fields", with([&](IgesFileBuilder &b) {
             b.entity(110, long_digits + ",0.,0.;");
             b.entity(110, "110," + long_digits + "," + long_digits + ";");
         }),
         4},
        {"null entries", with([](IgesFileBuilder &b) { b.entity(0, "0;"); }), 4},
        {"parameters without record delimiter", with([](IgesFileBuilder &b) {
             b.entity(110, std::string(300, '1'));
         }),
         4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        KsCountingMemory mem;
        IgesRead r = read_iges(text_file(c.text));
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.ob == nullptr, r.code <= 0);
        ks_delete(&r.ob);
        EXPECT_EQ(mem.allocations(), mem.frees());
        EXPECT_EQ(mem.wrong_sizes(), 0);
    }
}

// Runs of parameter records decide where an entity ends: a comment running
// on into further records of the same entity, a wrong line count in the
// directory, or runs of an entry that come twice do not shift the entities
// that follow.
TEST(IgesBuilt, EntitiesAreTheRunsOfTheirParameterRecords)
{
    IgesFileBuilder b;
    b.entity(116, "116,1.,2.,3.,0;" + std::string(49, ' ') + "a comment that runs on into the next record");
    b.entity(110, "110,0.,0.,0.,1.,0.,0.;", IgesEntry{0, 0, 0, 0, 0, 7});
    b.entity(116, "116,1.,2.,3.,0;");
    // A second run of the first entry, after the others.
    b.p.push_back(std::string(64, ' ') + "       1");
    IgesRead r = read_iges(text_file(b.text()), nullptr, kIgesLogTrace);
    EXPECT_EQ(r.code, 3);
    ks_delete(&r.ob);
    EXPECT_EQ(logged_ids(r.log, 1), (std::vector<int>{1, 3, 5, 1}));
    // Converted once in the pass.
    size_t n = 0;
    for (size_t at = r.log.find("  PASS 1 de->Did 1 "); at != std::string::npos;
         at = r.log.find("  PASS 1 de->Did 1 ", at + 1))
        ++n;
    EXPECT_EQ(n, 1u);
    EXPECT_NE(r.log.find("WARNING: ID 3 has 1 parameter lines, its directory entry 7\n"), std::string::npos);
    EXPECT_EQ(r.pass1_entities(), 3);
}

TEST(IgesBuilt, TypeFieldOutsideTheFirstRecordFailsItsEntity)
{
    IgesFileBuilder b;
    b.entity(110, std::string(64, ' ') + "110,0.,0.,0.,1.,0.,0.;");
    b.entity(116, "116,1.,2.,3.,0;");
    IgesRead r = read_iges(text_file(b.text()));
    EXPECT_EQ(r.code, 1); // the point
    ks_delete(&r.ob);
    EXPECT_NE(r.log.find("ERROR: PASS 1 ID 1 TYPE 110 line\n"), std::string::npos);
    EXPECT_EQ(r.log.find("ERROR: PASS 1 ID 3"), std::string::npos);
}

// Fixed-column fields (directory entries, the pointer of a parameter
// record) read as strtol reads the field's characters, the record ending
// the field early.
TEST(IgesRecords, FixedFieldsReadAsStrtolReadsTheirCharacters)
{
    const std::string record = "     128       1      -7  +00012  -   12 34\t 42 +-5 9x      00010001D      1";
    const std::vector<std::pair<int, int>> fields = {
        {1, 8},  {9, 8},  {17, 8}, {25, 8}, {33, 8}, {41, 8}, {49, 8}, {65, 2}, {67, 2}, {69, 2}, {71, 2},
        {74, 7}, {1, 3},  {4, 5},  {3, 15}, {45, 4}, {46, 2}, {47, 3}, {70, 15}, {78, 8}, {80, 4}, {85, 8},
        {0, 8},  {-3, 8}, {5, 0},  {30, -1}, {1, 40}};
    // The record and shorter copies of it: fields past the record's end
    // read empty.
    for (const size_t len : {record.size(), size_t(60), size_t(27), size_t(3), size_t(0)}) {
        const std::string line = record.substr(0, len);
        for (const auto &[col, width] : fields) {
            std::string chars;
            for (int i = col - 1; i < col - 1 + width && i >= 0 && size_t(i) < line.size() && chars.size() < 15; ++i)
                chars += line[size_t(i)];
            const int want = int(std::strtol(chars.c_str(), nullptr, 10));
            EXPECT_EQ(ks::iges_fixed_int(line.c_str(), col, width), want) << len << " " << col << " " << width;
        }
    }
}

// A record is 73 characters or more with its section letter in column 73
// and no line end before it; CR LF and LF both end it.
TEST(IgesRecords, RecordsKeepTheirLetterOnlyWithSeventyThreeColumns)
{
    const std::string full = iges_record("110,0.,0.,0.,1.,0.,0.;", 'P', 1);
    const struct {
        std::string text;
        char letter;
    } cases[] = {
        {full + "\n", 'P'},
        {full + "\r\n", 'P'},
        {full.substr(0, 73) + "\n", 'P'},
        {full.substr(0, 72) + "\n", 0},
        {full.substr(0, 73), 'P'},
        {full.substr(0, 40) + "\r" + full.substr(41) + "\n", 0},
        {full.substr(0, 72) + "\r" + full.substr(73) + "\n", 0},
        {full.substr(0, 72) + "\nP" + full.substr(73) + "\n", 0},
        {"", 0},
    };
    for (const auto &c : cases) {
        std::FILE *fp = text_file(c.text);
        ASSERT_NE(fp, nullptr);
        char line[ks::kIgesLineSize];
        EXPECT_EQ(ks::iges_read_record(fp, line), c.letter) << c.text;
        std::fclose(fp);
    }
}

} // namespace
