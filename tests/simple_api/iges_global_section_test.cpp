// The Hollerith counts of the global section: each string field whose
// count does not fit its string is logged once, by its number, and the
// file reads as it does with the counts right (the reader takes nothing
// from the section).  The counts expected are those of the texts written
// here, counted by hand in each case.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "iges_files.h"
#include "iges_input.h"
#include "ks_test.h"
#include "object/model/generic.h"
#include "simple_api/iges/iges_global_section.h"

namespace {

using ks::IgesGlobalFault;

std::vector<IgesGlobalFault> faults_of(const std::string &text, bool whole = true)
{
    std::vector<IgesGlobalFault> out;
    const int n = ks::iges_check_global_counts(
        text.data(), text.size(), whole,
        [](const IgesGlobalFault &f, void *c) { static_cast<std::vector<IgesGlobalFault> *>(c)->push_back(f); },
        &out);
    EXPECT_EQ(n, int(out.size()));
    return out;
}

// A global section of 25 fields with every count right; name and file are
// fields 3 (and 12) and 4.
std::string sound_global(const std::string &name = "13Hfused_box_cyl", const std::string &file = "17Hfused_box_cyl.igs",
                         const std::string &tail = "15H20261215.090000;")
{
    return "1H,,1H;," + name + "," + file + ",10Hpnks bench,10Hpnks bench,32,38,6,308,15," + name +
           ",1.,2,2HMM,1,0.02,15H20261215.090000,1.E-07,3.,4Hpnks,4Hpnks,11,0," + tail;
}

// The section cut into records of 72 columns, as writers cut it.
std::vector<std::string> records_of(const std::string &g)
{
    std::vector<std::string> out;
    for (size_t at = 0; at < g.size(); at += 72)
        out.push_back(g.substr(at, 72));
    return out;
}

// The text the check sees: each record padded to 72 columns.
std::string held(const std::string &g)
{
    std::string t;
    for (const std::string &r : records_of(g))
        t += r + std::string(72 - r.size(), ' ');
    return t;
}

// A count of more digits than any section has characters: read as some
// count past the end.
constexpr long long kHuge = -2;

struct Expected {
    int field;
    long long count; // -1: no count; kHuge
    long long length;
    bool past_end;
};

struct Case {
    const char *what;
    std::string global;
    std::vector<Expected> faults;
};

std::vector<Case> cases()
{
    return {
        {"right counts", sound_global(), {}},
        // A string may hold the delimiters, and run on into the next record.
        {"delimiters inside strings", sound_global("5Ha,b;c", "70Ha file name, with commas, long enough to run on into the second record"), {}},
        {"empty delimiter fields", ",," + sound_global().substr(8), {}},
        {"other delimiters", "1H//1H#/4Hpart/8Hpart.igs/1Hx/1Hy/32/38/6/308/15/4Hpart/1./2/2HMM/1/0.02/1H1/1./"
                             "3./1Ha/1Hb/11/0/1H2#", {}},
        {"blanks after a string", sound_global("13Hfused_box_cyl   "), {}},
        {"an empty string of count 0", sound_global("0H"), {}},
        // The bench file as it was: two counts one too long, one too short.
        {"long and short", sound_global("14Hfused_box_cyl", "16Hfused_box_cyl.igs"),
         {{3, 14, 13, false}, {4, 16, 17, false}, {12, 14, 13, false}}},
        // A count one too long that swallows the delimiter and the start
        // of the next field: the next field is still taken as the fourth.
        {"long alone", sound_global("14Hfused_box_cyl"), {{3, 14, 13, false}, {12, 14, 13, false}}},
        {"short alone", sound_global("13Hfused_box_cyl", "16Hfused_box_cyl.igs"), {{4, 16, 17, false}}},
        {"count 0 before a string", sound_global("0Hfused_box_cyl"), {{3, 0, 13, false}, {12, 0, 13, false}}},
        {"no count", sound_global("fused_box_cyl", "Hfused_box_cyl.igs"),
         {{3, -1, 13, false}, {4, -1, 18, false}, {12, -1, 13, false}}},
        {"a count that is no number", sound_global("13Hfused_box_cyl", "1.7Hfused_box_cyl.igs"), {{4, -1, 21, false}}},
        // Field 4 starts at column 26; its count runs past column 72 into
        // the next record, where the following fields lie.
        {"past the record's end", sound_global("13Hfused_box_cyl", "61Hfused_box_cyl.igs"), {{4, 61, 17, false}}},
        {"past the section's end", sound_global("13Hfused_box_cyl", "17Hfused_box_cyl.igs", "99H20261215.090000;"),
         {{25, 99, 15, true}}},
        {"a count beyond any section", sound_global("13Hfused_box_cyl", "99999999999999999999999Hfused_box_cyl.igs"),
         {{4, kHuge, 17, true}}},
    };
}

void expect_faults(const std::vector<IgesGlobalFault> &got, const std::vector<Expected> &want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].field, want[i].field);
        if (want[i].count == kHuge)
            EXPECT_GT(got[i].count, 1000000000000LL);
        else
            EXPECT_EQ(got[i].count, want[i].count);
        EXPECT_EQ(got[i].length, want[i].length);
        EXPECT_EQ(got[i].past_end, want[i].past_end);
    }
}

TEST(IgesGlobalCounts, EachWrongFieldIsFoundByNumber)
{
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.what);
        expect_faults(faults_of(held(c.global)), c.faults);
    }
}

// A string that runs to the end of the records held, while the section
// goes on beyond them, is not judged.
TEST(IgesGlobalCounts, StringRunningPastTheHeldRecordsIsNotJudged)
{
    EXPECT_TRUE(faults_of("1H,,1H;,20Hshort", false).empty());
    EXPECT_TRUE(faults_of("1H,,1H;,5Hshort", false).empty());
    EXPECT_EQ(faults_of("1H,,1H;,20Hshort", true).size(), 1u);
    // A wrong count whose string ends inside what is held is still found.
    EXPECT_EQ(faults_of("1H,,1H;,3Hshort,", false).size(), 1u);
}

// The file reads as it does with a sound global section: same code, same
// line, and a log that differs only by one warning per wrong field and
// the summary's count of them.
TEST(IgesGlobalCounts, WrongCountsAreLoggedAndTheFileStillReads)
{
    auto file = [](const std::string &global) {
        IgesFileBuilder b;
        b.g = records_of(global);
        b.entity(110, "110,1.,2.,3.,4.,6.,3.;");
        return b.text();
    };
    IgesRead sound = read_iges(text_file(file(sound_global())));
    ASSERT_EQ(sound.code, 1);
    EXPECT_EQ(sound.log, "IGES read: 1 entity, 0 left out, 0 faces made, 1 object returned.\n");
    const std::vector<std::array<double, 3>> line = curve_samples(sound.ob, 4);
    ASSERT_EQ(line.size(), 5u);
    EXPECT_NEAR(line[0][0], 1.0, 1e-12);
    EXPECT_NEAR(line[4][1], 6.0, 1e-12);
    ks_delete(&sound.ob);

    for (const Case &c : cases()) {
        SCOPED_TRACE(c.what);
        IgesRead r = read_iges(text_file(file(c.global)));
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(curve_samples(r.ob, 4), line);
        ks_delete(&r.ob);
        std::istringstream in(r.log);
        std::vector<std::string> warnings;
        std::string summary;
        for (std::string l; std::getline(in, l);)
            if (l.rfind("WARNING: global section field ", 0) == 0)
                warnings.push_back(l);
            else
                summary += l;
        ASSERT_EQ(warnings.size(), c.faults.size()) << r.log;
        for (size_t i = 0; i < c.faults.size(); ++i)
            EXPECT_EQ(warnings[i].rfind("WARNING: global section field " + std::to_string(c.faults[i].field) + " (", 0),
                      0u)
                << warnings[i];
        if (c.faults.empty())
            EXPECT_EQ(summary, "IGES read: 1 entity, 0 left out, 0 faces made, 1 object returned.");
        else
            EXPECT_EQ(summary, "IGES read: 1 entity, 0 left out, 0 faces made, 1 object returned, " +
                                   std::to_string(c.faults.size()) + " global section " +
                                   (c.faults.size() == 1 ? "field" : "fields") + " with a wrong Hollerith count.");
    }
}

TEST(IgesGlobalCounts, MessagesNameTheFieldTheCountAndTheString)
{
    IgesFileBuilder b;
    b.g = records_of(sound_global("14Hfused_box_cyl", "Hfused_box_cyl.igs", "99H20261215.090000;"));
    b.entity(110, "110,1.,2.,3.,4.,6.,3.;");
    IgesRead r = read_iges(text_file(b.text()));
    EXPECT_EQ(r.code, 1);
    ks_delete(&r.ob);
    EXPECT_EQ(r.log,
              "WARNING: global section field 3 (sender's product name) has Hollerith count 14 for 13 characters "
              "before the next delimiter ... read up to the delimiter.\n"
              "WARNING: global section field 4 (file name) is a string without a Hollerith count ... read up to "
              "the next delimiter.\n"
              "WARNING: global section field 12 (receiver's product name) has Hollerith count 14 for 13 characters "
              "before the next delimiter ... read up to the delimiter.\n"
              "WARNING: global section field 25 (date of the model) has Hollerith count 99, past the end of the "
              "section, for 15 characters before the next delimiter ... read up to the delimiter.\n"
              "IGES read: 1 entity, 0 left out, 0 faces made, 1 object returned, 4 global section fields with a "
              "wrong Hollerith count.\n");
}

// A global section of some hundred records (a last field of 20000
// characters): the wrong count near its start is found, the long string
// that runs on beyond the records the check holds is not judged, and the
// line still comes back.
TEST(IgesGlobalCounts, LongSectionIsCheckedAsFarAsItIsHeld)
{
    const std::string protocol(20000, 'x');
    for (const char *name : {"13Hfused_box_cyl", "14Hfused_box_cyl"}) {
        SCOPED_TRACE(name);
        IgesFileBuilder b;
        b.g = records_of(sound_global(name, "17Hfused_box_cyl.igs", "15H20261215.090000,20000H" + protocol + ";"));
        ASSERT_GT(b.g.size(), 250u);
        b.entity(110, "110,1.,2.,3.,4.,6.,3.;");
        IgesRead r = read_iges(text_file(b.text()));
        EXPECT_EQ(r.code, 1);
        ks_delete(&r.ob);
        const bool wrong = name[1] == '4';
        EXPECT_EQ(r.log.find("WARNING: global section field 3 (") != std::string::npos, wrong) << r.log;
        EXPECT_EQ(r.log.find("WARNING: global section field 12 (") != std::string::npos, wrong) << r.log;
        EXPECT_EQ(r.log.find("field 26"), std::string::npos) << r.log;
    }
}

// Global sections a damaged or hostile file may have, through the fuzz
// target's one-input function: each is read without harm, and the line
// still comes back.
TEST(IgesGlobalCounts, HostileGlobalSectionsAreReadWithoutHarm)
{
    const std::vector<std::vector<std::string>> globals = {
        {},
        {""},
        {"99999999999999999999999999999999999999999999999999999999999999999999999H"},
        {"1H", "1H"},
        {"1H,,1H;,72H"},
        {"1H,,1H;,9999H", "abc"},
        {"1H,,1H;,", "1H", ",", ";"},
        {"1H;,1H,;,"},
        {"1H 1H  1H;"},
        {"1HH,1H0,3H123,0H0H0H,H,HHHH,"},
        {std::string(72, ','), std::string(72, ';')},
        {std::string(70, '9') + "H,"},
    };
    for (const auto &g : globals) {
        IgesFileBuilder b;
        b.g = g;
        b.entity(110, "110,1.,2.,3.,4.,6.,3.;");
        const std::string text = b.text();
        KsCountingMemory mem;
        const IgesInputOutcome r = iges_read_bytes(reinterpret_cast<const uint8_t *>(text.data()), text.size());
        EXPECT_EQ(r.broken, "");
        EXPECT_EQ(r.code, 1) << (g.empty() ? std::string() : g[0]);
        EXPECT_EQ(mem.allocations(), mem.frees());
    }
}

// Column 1-72 of the records of the global section of a file.
std::string global_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::string t;
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        if (l.size() >= 73 && l[72] == 'G')
            t += l.substr(0, 72);
    }
    return t;
}

std::vector<std::string> iges_files_in(const std::string &dir)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(dir, ec))
        if (e.path().extension() == ".igs")
            out.push_back(e.path().string());
    return out;
}

// The files the project writes carry right counts: the benchmarks' and
// the examples' and the tests' own files.
TEST(IgesGlobalCounts, FilesOfTheProjectHaveRightCounts)
{
    std::string root = __FILE__; // <checkout>/tests/simple_api/<this file>
    for (int i = 0; i < 3; ++i)
        root.erase(root.rfind('/'));
    int files = 0;
    for (const char *dir : {"/bench/data/", "/examples/data/", "/tests/simple_api/data/iges/",
                            "/tests/simple_api/data/iges_faces/", "/tests/simple_api/data/iges_groups/",
                            "/tests/simple_api/data/iges_messages/", "/tests/simple_api/data/iges_seeds/",
                            "/tests/tessellate/data/iges/"}) {
        for (const std::string &path : iges_files_in(root + dir)) {
            SCOPED_TRACE(path);
            const std::string g = global_text(path);
            EXPECT_TRUE(faults_of(g).empty());
            ++files;
        }
    }
    // The bench files are among them.
    EXPECT_FALSE(global_text(root + "/bench/data/fused_box_cyl.igs").empty());
    EXPECT_GT(files, 3);
}

} // namespace
