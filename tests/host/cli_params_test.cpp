// korvanta-host's parameters by name: every name it lists can be set as listed, every value
// given reaches the render, and a wrong name or value is refused before any work.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/support/cli_images.h"
#include "host/support/cli_run.h"

namespace {

using korv::test::CliTest;
using korv::test::readRgba;

// Feeds the host's own parameter listing back to it as settings, and compares renders reached by
// different spellings of the same choice. settableNames turns the printed listing into Listed
// records, from which one test builds a long command line. The other tests give --set good and bad
// values directly and look at the refusal, the listing or the pixels that come out.
struct Listed {
    std::string name, now;
};

// The settable lines of --list-params: the name as printed and its value now.
std::vector<Listed> settableNames(const std::string& listing) {
    std::vector<Listed> names;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);) {
        // In "Hybrid On/Off  (checkbox; now on)" open is 13 and now is 24. The name is the first
        // 13 characters; the value starts at 30 and is 33 - 24 - 7 = 2 long, which drops the
        // closing bracket.
        const size_t open = line.find("  (");
        const size_t now = line.rfind("; now ");
        // Lines without both marks, such as headings, hold no value to set and are passed over.
        if (open == std::string::npos || now == std::string::npos) continue;
        names.push_back({line.substr(0, open), line.substr(now + 6, line.size() - now - 7)});
    }
    return names;
}

using CliParams = CliTest;

TEST_F(CliParams, ABlankNameIsRefusedNotACrash) {
    // Names that are empty, only blanks or tabs, or have nothing after the group's slash.
    for (const char* set : {" =5", "=5", "\t=on", "/=5", " / =5", "Keying/=5", "Keying/ =5"}) {
        const auto r = run({"--set", set, "-o", "k.png"});
        // The message tells a signal from an ordinary exit, since a crash also ends without
        // output.
        EXPECT_TRUE(r.refused()) << "--set \"" << set << "\": status " << r.status
                                 << (r.exited ? "" : " (signal)") << "\n"
                                 << r.err;
    }
    EXPECT_FALSE(korv::test::fs::exists(at("k.png")));
}

TEST_F(CliParams, EveryListedNameCanBeSetWithTheSpellingPrinted) {
    const auto list = run({"--list-params"});
    ASSERT_TRUE(list.ok()) << list.err;
    const std::vector<Listed> names = settableNames(list.out);
    // Guards the round trip below: if the listing stopped parsing, an empty list would set nothing
    // and still pass.
    ASSERT_GT(names.size(), 50u);
    std::set<std::string> seen;
    std::vector<std::string> args = {"-o", "k.png"};
    for (const Listed& l : names) {
        seen.insert(l.name);
        args.push_back("--set");
        // The value goes back exactly as printed, so the listing's format and the parser for --set
        // must change together.
        args.push_back(l.name + "=" + l.now);
    }
    // The names that hold a '/' of their own are among them.
    for (const char* n : {"Keying/Refinement/Advanced/Hybrid On/Off", "Keying/Adjust Light On/Off",
                          "Keying/Sample On/Off", "Keying/Smart Sample On/Off"})
        EXPECT_TRUE(seen.count(n)) << n;
    // One run takes all the settings together, so a single name or value that is not accepted
    // fails it.
    const auto r = run(args);
    EXPECT_TRUE(r.ok()) << r.err;
    // And each such name alone, and with only its nearest group, reaches its parameter.
    const auto alone =
        run({"--list-params", "--set", "Hybrid On/Off=on", "--set", "Keying/Sample On/Off=off",
             "--set", "Smart Sample On/Off=off", "--set", "Advanced/Grain Amount=7"});
    ASSERT_TRUE(alone.ok()) << alone.err;
    for (const char* line :
         {"Hybrid On/Off  (checkbox; now on)", "Keying/Sample On/Off  (checkbox; now off)",
          "Smart Sample On/Off  (checkbox; now off)"})
        EXPECT_NE(alone.out.find(line), std::string::npos) << line;
    // The value 7 was given through "Advanced/Grain Amount"; the search leaves out the groups
    // printed before the name.
    EXPECT_NE(alone.out.find("Grain Amount  (slider 0..100; now 7)"), std::string::npos);
}

TEST_F(CliParams, ListParamsChecksTheValuesGivenWithIt) {
    struct Case {
        const char* set;
        const char* named;
    };
    // One case each for an unknown name, a number out of range, an unknown choice and a word that
    // is neither on nor off.
    const Case refused[] = {
        {"Bogus=1", "Bogus"},
        {"Spill Killer/Strength=500", "500"},
        {"View=Sideways", "Sideways"},
        {"Inward Defocus=maybe", "maybe"},
    };
    for (const Case& c : refused) {
        const auto r = run({"--list-params", "--set", c.set});
        EXPECT_TRUE(r.refused()) << c.set << "\n" << r.out;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << c.set << "\n" << r.err;
    }
    // --backing is a second way in: its colour must show up in the listing as the value of Base
    // Color Sample.
    const auto shown = run({"--list-params", "--set", "Gamma=2", "--backing", "10,200,30"});
    ASSERT_TRUE(shown.ok()) << shown.err;
    EXPECT_NE(shown.out.find("Numerics/Gamma  (slider 0..5; now 2)"), std::string::npos);
    EXPECT_NE(shown.out.find("Base Color Sample  (colour; now 10,200,30)"), std::string::npos);
}

// The built-in frame in each view, named through --set: the same frame --view gives, and the
// view it names.
TEST_F(CliParams, EachViewNamedThroughSetIsTheViewRendered) {
    const char* views[] = {"Comp",
                           "Matte",
                           "Foreground",
                           "Background",
                           "Processed Foreground",
                           "Adjust Light Foreground",
                           "Hybrid Matte"};
    std::map<std::string, korv::test::Rgba> byView;
    for (const char* v : views) {
        // Both files are overwritten on each pass, so they are read and the picture kept in byView
        // before the next view is rendered.
        const auto set = run({"--set", std::string("View=") + v, "-o", "set.tif"});
        ASSERT_TRUE(set.ok()) << v << "\n" << set.err;
        const auto view = run({"--view", v, "-o", "view.tif"});
        ASSERT_TRUE(view.ok()) << v << "\n" << view.err;
        const auto a = readRgba(at("set.tif").string()), b = readRgba(at("view.tif").string());
        ASSERT_TRUE(a.ok && b.ok) << v;
        EXPECT_EQ(a.img.px, b.img.px) << v;
        byView[v] = a.img;
    }
    // Distinct where the views differ on this frame (the light and hybrid views show their
    // previews even while their stages are off).
    const char* distinct[] = {"Comp",
                              "Matte",
                              "Foreground",
                              "Background",
                              "Processed Foreground",
                              "Adjust Light Foreground",
                              "Hybrid Matte"};
    // The a < b test takes each pair once and never a view with itself: seven names give 21
    // comparisons.
    for (const char* a : distinct)
        for (const char* b : distinct)
            if (std::string(a) < b) {
                EXPECT_NE(byView[a].px, byView[b].px) << a << " vs " << b;
            }

    // These references stay valid because the map is not changed after this point.
    const korv::test::Rgba& comp = byView["Comp"];
    const korv::test::Rgba& matte = byView["Matte"];
    const korv::test::Rgba& fg = byView["Foreground"];
    const korv::test::Rgba& bg = byView["Background"];
    const korv::test::Rgba& proc = byView["Processed Foreground"];
    // A screen pixel (top left) and the red disc's centre.
    const int points[][2] = {{5, 5}, {100, 90}};
    // One point where alpha is near 0 and one where it is near 1, so the relations below are tried
    // at both ends.
    for (const auto& p : points) {
        const float* c = comp.at(p[0], p[1]);
        const float* m = matte.at(p[0], p[1]);
        const float* f = fg.at(p[0], p[1]);
        EXPECT_FLOAT_EQ(m[0], c[3]) << "the matte is the comp's alpha";
        // The matte view is an opaque grey picture: equal red, green and blue, with the matte
        // value in each.
        EXPECT_TRUE(m[0] == m[1] && m[1] == m[2] && m[3] == 1.0f);
        EXPECT_EQ(f[3], 1.0f) << "the foreground is the frame as it came";
        EXPECT_EQ(bg.at(p[0], p[1])[3], 0.0f) << "no background layer: nothing";
        EXPECT_EQ(proc.at(p[0], p[1])[3], 1.0f);
        // The processed foreground is the comp's colour multiplied by its alpha: red 0.8 at alpha
        // 0.5 would give 0.4. Three values each half an 8-bit step off can differ by about 1.5
        // steps, hence the tolerance.
        EXPECT_NEAR(proc.at(p[0], p[1])[0], c[0] * c[3], 1.5 / 255);
    }
    // Loose bounds, so that small changes in the key do not fail the test while a swapped or
    // missing matte does.
    EXPECT_LT(comp.at(5, 5)[3], 0.1f) << "the screen is keyed out";
    EXPECT_GT(comp.at(100, 90)[3], 0.9f) << "the disc stays";
    // 190 / 255 is about 0.745; the foreground view must keep it although the key makes this pixel
    // nearly transparent.
    EXPECT_NEAR(fg.at(5, 5)[1], 190 / 255.0f, 0.5 / 255) << "the screen's own green";
}

}  // namespace
