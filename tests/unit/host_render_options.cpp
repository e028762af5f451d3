// ffgl-render's command line, parameter values from text, the host clock's
// bar phase, the alpha conversions of the PNG path, and the pieces of the
// render loop that need no GL: automation, backgrounds, contact sheets,
// sequence patterns and the progress line.
#include "Automation.h"
#include "Background.h"
#include "ContactSheet.h"
#include "ImageIO.h"
#include "InputSource.h"
#include "ProgressBar.h"
#include "ParameterText.h"
#include "ProcessRun.h"
#include "RenderLoop.h"
#include "RenderOptions.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace ffglhost;

// Puts the program name in front so the list lines up with argv as main receives it. The vector is
// taken by value, so the caller's list is untouched, and its storage serves as the argv array for
// the length of the call.
bool Parse(std::vector<const char*> args, RenderOptions& o, std::string& error) {
    args.insert(args.begin(), "ffgl-render");
    return ParseRenderOptions(int(args.size()), args.data(), o, error);
}

// Every value-taking option must land in its field. "-0.5" must be read as the value of
// --time-offset rather than as an option. Only the first '=' of a --param splits name from value,
// so "Input Gain=x=y" yields the name "Input Gain" and the value "x=y".
TEST(HostRenderOptions, FullCommandLineIsParsed) {
    RenderOptions o;
    std::string error;
    ASSERT_TRUE(Parse({"p.so", "--input", "a.png", "--size", "320x180", "--frames", "12", "--fps", "29.97",
                       "--bpm", "128", "--time-offset", "-0.5", "--param", "Gain=1.5", "--param",
                       "Input Gain=x=y", "--out", "dir"},
                      o, error))
        << error;
    EXPECT_EQ(o.plugin, "p.so");
    EXPECT_EQ(o.input, "a.png");
    EXPECT_EQ(o.width, 320u);
    EXPECT_EQ(o.height, 180u);
    EXPECT_EQ(o.frames, 12);
    EXPECT_DOUBLE_EQ(o.fps, 29.97);
    EXPECT_DOUBLE_EQ(o.bpm, 128.0);
    EXPECT_DOUBLE_EQ(o.timeOffset, -0.5);
    ASSERT_EQ(o.params.size(), 2u);
    EXPECT_EQ(o.params[0], (std::pair<std::string, std::string>{"Gain", "1.5"}));
    EXPECT_EQ(o.params[1], (std::pair<std::string, std::string>{"Input Gain", "x=y"}));
    EXPECT_EQ(o.out, "dir");
    EXPECT_FALSE(o.listParams);

    // The same RenderOptions is parsed again. A plugin with --list-params is accepted without
    // --input or --out, while a plugin alone is rejected in the next test.
    ASSERT_TRUE(Parse({"p.so", "--list-params"}, o, error)) << error;
    EXPECT_TRUE(o.listParams);
}

// ParseSize takes only "<w>x<h>" with a lowercase x and two positive whole numbers. Spaces, a
// third part, fractions and a capital X fail, and "99999x2" shows that a side also has an upper
// bound.
TEST(HostRenderOptions, SizesAndNumbersAreStrict) {
    uint32_t w = 0, h = 0;
    EXPECT_TRUE(ParseSize("1x1", w, h));
    for (const char* bad :
         {"", "x", "0x5", "5x0", "-3x4", "3x-4", "3 x4", "3x4x5", "3.5x4", "640X480", "99999x2"})
        EXPECT_FALSE(ParseSize(bad, w, h)) << bad;
    // ParseDouble refuses empty or blank text, the words nan and inf, a value that overflows a
    // double (1e999), and trailing characters such as the "s" in "2s".
    double d = 0;
    for (const char* bad : {"", "nan", "inf", "1e999", "2s", " "})
        EXPECT_FALSE(ParseDouble(bad, d)) << bad;
    // Each line breaks one rule: zero fps, negative bpm, fractional frames, a second plugin, edge
    // noise out of range, an unknown background name, a --param-at without a numeric time or
    // without '=', a negative seed, zero duration, both --frames and --duration, --loop, zero
    // sheet columns, a non-numeric sheet width, an empty input, or no output at all.
    RenderOptions o;
    std::string error;
    for (auto args :
         std::vector<std::vector<const char*>>{{"p.so", "--input", "a", "--out", "o", "--fps", "0"},
                                               {"p.so", "--input", "a", "--out", "o", "--bpm", "-1"},
                                               {"p.so", "--input", "a", "--out", "o", "--frames", "2.5"},
                                               {"p.so", "q.so", "--list-params"},
                                               {"p.so", "--out", "o", "--edge-noise", "1.5"},
                                               {"p.so", "--out", "o", "--background", "puce"},
                                               {"p.so", "--out", "o", "--param-at", "soon:Gain=1"},
                                               {"p.so", "--out", "o", "--param-at", "1.5:Gain"},
                                               {"p.so", "--out", "o", "--param-at", "Gain=1"},
                                               {"p.so", "--out", "o", "--seed", "-1"},
                                               {"p.so", "--out", "o", "--duration", "0"},
                                               {"p.so", "--out", "o", "--frames", "3", "--duration", "2"},
                                               {"p.so", "--out", "o", "--loop"},
                                               {"p.so", "--out", "o", "--sheet-columns", "0"},
                                               {"p.so", "--out", "o", "--sheet-width", "big"},
                                               {"p.so", "--input", ""},
                                               {"p.so"}}) {
        // Every rejection must come with a non-empty message on a single line.
        EXPECT_FALSE(Parse(args, o, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
    }
}

// Without --input the demo:dancer source is used. A contact sheet alone counts as output, so --out
// may stay empty.
TEST(HostRenderOptions, DefaultsAndOutputOptions) {
    RenderOptions o;
    std::string error;
    ASSERT_TRUE(Parse({"p.so", "--contact-sheet", "s.png"}, o, error)) << error;
    EXPECT_EQ(o.input, "demo:dancer");
    EXPECT_EQ(o.frames, 0); // decided by the input
    EXPECT_FALSE(o.fpsGiven);
    EXPECT_TRUE(o.out.empty());
    EXPECT_EQ(o.contactSheet, "s.png");
    // No background is applied unless one is asked for.
    EXPECT_EQ(o.background.kind, Background::Kind::None);

    // --param-at takes "time:name=value". The time may be negative (-1 here), and the value may
    // hold further ':' and '=' characters.
    ASSERT_TRUE(Parse({"p.so", "--input", "demo:dancer-luma", "--out", "v.mp4", "--duration", "6.5", "--fps", "24",
                       "--seed", "7", "--edge-noise", "0.4", "--background", "#FF8000", "--sheet-frames", "6",
                       "--sheet-columns", "3", "--sheet-width", "200", "--param-at", "2.5:Palette=Neon",
                       "--param-at", "-1:Render Scale=50%", "--param-at", "3:Note=a:b=c", "--quiet"},
                      o, error))
        << error;
    EXPECT_EQ(o.input, "demo:dancer-luma");
    EXPECT_EQ(o.out, "v.mp4");
    EXPECT_DOUBLE_EQ(o.duration, 6.5);
    EXPECT_TRUE(o.fpsGiven);
    EXPECT_EQ(o.seed, 7u);
    EXPECT_DOUBLE_EQ(o.edgeNoise, 0.4);
    EXPECT_TRUE(o.backgroundGiven);
    EXPECT_EQ(o.background.kind, Background::Kind::Solid);
    // The hex colour is read as three byte pairs: FF is 255, 80 is 128 and 00 is 0.
    EXPECT_EQ(o.background.r, 255);
    EXPECT_EQ(o.background.g, 128);
    EXPECT_EQ(o.background.b, 0);
    EXPECT_EQ(o.sheetCells, 6);
    EXPECT_EQ(o.sheetColumns, 3);
    EXPECT_EQ(o.sheetCellWidth, 200);
    EXPECT_TRUE(o.quiet);
    ASSERT_EQ(o.paramChanges.size(), 3u);
    EXPECT_DOUBLE_EQ(o.paramChanges[0].time, 2.5);
    EXPECT_EQ(o.paramChanges[0].name, "Palette");
    EXPECT_EQ(o.paramChanges[0].value, "Neon");
    // A negative time is kept as given. The automation test below shows that such a change comes
    // due on the first Due call.
    EXPECT_DOUBLE_EQ(o.paramChanges[1].time, -1);
    EXPECT_EQ(o.paramChanges[1].name, "Render Scale");
    EXPECT_EQ(o.paramChanges[1].value, "50%");
    EXPECT_EQ(o.paramChanges[2].name, "Note"); // only the first ':' separates the time
    EXPECT_EQ(o.paramChanges[2].value, "a:b=c");
}

TEST(HostRenderOptions, HelpShowsExamples) {
    // The usage text must carry worked examples, among them a demo input, a %05d.png frame pattern
    // and an .mp4 output.
    const std::string usage = RenderUsage();
    for (const char* text : {"demo:dancer", "--contact-sheet", "--param-at", "--background", "Examples",
                             "Render Scale=50%", "%05d.png", ".mp4"})
        EXPECT_NE(usage.find(text), std::string::npos) << text;
}

TEST(HostRenderOptions, OneTableDrivesUsageSuggestionsAndParsing) {
    const std::string usage = RenderUsage();
    // RenderOptionTable is the single source: each row must show up in the usage, answer
    // misspellings, and for choice rows answer wrong words.
    for (const OptionSpec& row : RenderOptionTable()) {
        SCOPED_TRACE(row.name);
        // In the usage with its value and the first line of its help.
        const std::string help(row.help);
        // The usage shows the option name followed by a space and its value placeholder, or the
        // bare name for a row without a value.
        EXPECT_NE(usage.find(std::string(row.name) + (row.value ? std::string(" ") + row.value : "")),
                  std::string::npos);
        // Help may run over several lines, so only the text up to its first newline is looked for.
        EXPECT_NE(usage.find(help.substr(0, help.find('\n'))), std::string::npos);
        // A slip of one letter is answered with the row's name.
        const std::string slip = std::string(row.name).erase(3, 1);
        RenderOptions o;
        std::string error;
        // The trailing "x" gives a value to rows that expect one, so the failure comes from the
        // name alone.
        EXPECT_FALSE(Parse({"p.so", slip.c_str(), "x"}, o, error));
        EXPECT_NE(error.find("did you mean " + std::string(row.name) + "?"), std::string::npos) << error;
        // A choice names its words, and the nearest one, when given another.
        if (row.kind == ValueKind::Choice) {
            // The first choice with an "x" appended is close enough that the error must quote that
            // choice as the suggestion.
            const std::string near = row.choices.front() + "x";
            EXPECT_FALSE(Parse({"p.so", row.name, near.c_str()}, o, error));
            EXPECT_NE(error.find("did you mean '" + row.choices.front() + "'?"), std::string::npos) << error;
        }
    }
    // A program that takes some of the options parses with those rows only.
    const std::vector<OptionSpec> some = SelectOptions({"--input", "--fit", "--loop"});
    ASSERT_EQ(some.size(), 3u);
    const char* args[] = {"viewer", "p.so", "--fit", "cover", "--loop", "--out", "o"};
    RenderOptions o;
    std::string error;
    // An argc of 5 covers "viewer p.so --fit cover --loop". This subset parses without any output
    // option, and --loop is accepted here although ffgl-render refused it.
    EXPECT_TRUE(ParseCommandLine(some, 5, args, o, error)) << error;
    EXPECT_EQ(o.fit, RenderOptions::Fit::Cover);
    EXPECT_TRUE(o.loop);
    // An argc of 7 adds "--out o". That is not among the selected rows, so it is reported as
    // unknown, and the subset's help leaves it out as well.
    EXPECT_FALSE(ParseCommandLine(some, 7, args, o, error));
    EXPECT_NE(error.find("unknown option --out"), std::string::npos) << error;
    EXPECT_EQ(FormatOptionHelp(some).find("--out"), std::string::npos);
}

TEST(HostParameterText, UnknownNameListsTheParameters) {
    std::vector<ParameterInfo> params(2);
    params[0].name = "Gain";
    params[0].displayName = "Input Gain";
    params[1].index = 1;
    params[1].name = "Render_Scale";
    params[1].displayName = "Render Scale";
    params[1].type = FF_TYPE_OPTION;
    params[1].optionLabels = {"Auto", "Full", "75%", "50%"};
    params[1].optionValues = {0, 1, 2, 3};
    uint32_t index = 0;
    float value = 0;
    std::string error;
    // An unknown name is quoted in the error, which then lists every parameter as "name (display
    // name)", separated by commas.
    ASSERT_FALSE(ResolveParameterValue(params, "Volume", "1", index, value, error));
    EXPECT_NE(error.find("'Volume'"), std::string::npos) << error;
    EXPECT_NE(error.find("Gain (Input Gain), Render_Scale (Render Scale)"), std::string::npos) << error;
    // An option value matching no label makes the error list the "value=label" pairs. A matching
    // label yields the parameter's index and that label's option value: "50%" gives 3.
    ASSERT_FALSE(ResolveParameterValue(params, "Render Scale", "40%", index, value, error));
    EXPECT_NE(error.find("0=Auto, 1=Full, 2=75%, 3=50%"), std::string::npos) << error;
    ASSERT_TRUE(ResolveParameterValue(params, "Render Scale", "50%", index, value, error)) << error;
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(value, 3.0f);
}

TEST(HostAutomation, ChangesComeDueInTimeOrderOnce) {
    std::vector<ParameterInfo> params(1);
    params[0].name = "Gain";
    params[0].displayName = "Gain";
    params[0].type = FF_TYPE_STANDARD;
    params[0].max = 2;
    std::vector<ParamChangeText> texts;
    // The changes are given out of time order, and two share the time 2.
    for (const char* t : {"2:Gain=0.2", "0.5:Gain=0.05", "2:Gain=0.21", "-3:Gain=1"}) {
        ParamChangeText c;
        std::string error;
        ASSERT_TRUE(ParseParamChange(t, c, error)) << error;
        texts.push_back(c);
    }
    Automation automation;
    std::string error;
    // Resolve turns the texts into ParamChanges ordered by time. Equal times keep their given
    // order.
    ASSERT_TRUE(automation.Resolve(texts, params, error)) << error;
    auto values = [](const std::vector<ParamChange>& due) {
        std::vector<float> v;
        for (const ParamChange& c : due)
            v.push_back(c.value);
        return v;
    };
    // Due(t) returns each change not yet returned whose time is at or below t. The change at -3 is
    // due at 0.0, nothing new at 0.49, and 0.5 is included at equality. Once every change is
    // returned, later calls give nothing.
    EXPECT_EQ(values(automation.Due(0.0)), (std::vector<float>{1.0f}));
    EXPECT_EQ(values(automation.Due(0.49)), std::vector<float>{});
    EXPECT_EQ(values(automation.Due(0.5)), (std::vector<float>{0.05f}));
    EXPECT_EQ(values(automation.Due(10)), (std::vector<float>{0.2f, 0.21f})); // equal times keep their order
    EXPECT_EQ(values(automation.Due(20)), std::vector<float>{});

    // The value 3 is above the parameter's max of 2, so Resolve fails and names the range.
    ParamChangeText bad{1.0, "Gain", "3"};
    EXPECT_FALSE(automation.Resolve({bad}, params, error));
    EXPECT_NE(error.find("range"), std::string::npos) << error;
}

TEST(HostBackground, CompositeFollowsTheOverFormula) {
    Background bg;
    std::string error;
    ASSERT_TRUE(ParseBackground("#204060", bg, error)) << error;
    Image im;
    im.width = 4;
    im.height = 1;
    im.rgba = {0, 0, 0, 0, 100, 50, 0, 128, 255, 255, 255, 255, 10, 20, 30, 40};
    // Each pixel becomes opaque with channel = source + background × (255 − alpha) / 255, which is
    // premultiplied source over background. For pixel 1's red: 100 + 32 × 127 / 255 ≈ 115.94, and
    // the 0.51 tolerance allows either rounding.
    const Image out = CompositeOver(im, bg);
    const uint8_t under[3] = {0x20, 0x40, 0x60};
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(out.rgba[size_t(p) * 4 + 3], 255);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(out.rgba[size_t(p) * 4 + c],
                        im.rgba[size_t(p) * 4 + c] + under[c] * (255 - im.rgba[size_t(p) * 4 + 3]) / 255.0, 0.51)
                << p << " " << c;
    }
    // A checkerboard alternates two greys.
    ASSERT_TRUE(ParseBackground("Checker", bg, error));
    Image clear;
    clear.width = 64;
    clear.height = 36;
    clear.rgba.assign(64 * 36 * 4, 0);
    const Image checker = CompositeOver(clear, bg);
    // Squares of 4 pixels at this height.
    EXPECT_NE(checker.rgba[0], checker.rgba[4 * 4]);
    EXPECT_EQ(checker.rgba[0], checker.rgba[4 * 8]);
    // Hex colours need exactly six digits after '#', and unknown words are refused.
    for (const char* bad : {"", "#12345", "#1234567", "purple-ish", "12345g"})
        EXPECT_FALSE(ParseBackground(bad, bg, error)) << bad;
}

TEST(HostContactSheet, FramesSpreadAndCellsTile) {
    // With no more frames than cells, every frame is taken. Otherwise the picks match rounding i ×
    // (frames − 1) / (cells − 1): for 144 frames and 4 cells, 47.67 gives 48 and 95.33 gives 95. A
    // single cell takes frame 0, and zero frames give nothing.
    EXPECT_EQ(SpreadFrames(3, 12), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(SpreadFrames(144, 4), (std::vector<int>{0, 48, 95, 143}));
    EXPECT_EQ(SpreadFrames(10, 1), (std::vector<int>{0}));
    EXPECT_TRUE(SpreadFrames(0, 4).empty());

    // An area average: a 2x2 checker of 0 and 200 becomes 100.
    Image im;
    im.width = 4;
    im.height = 2;
    // Pixel i sits at x = i % 4 and y = i / 4, and (x + y) odd gives 200, which makes a checker on
    // all four channels.
    for (int i = 0; i < 8; ++i)
        for (int c = 0; c < 4; ++c)
            im.rgba.push_back(uint8_t(((i % 4) + i / 4) % 2 ? 200 : 0));
    // Each output pixel of the 2×1 result averages a 2×2 block holding two 0s and two 200s, alpha
    // included.
    const Image half = ScaleDown(im, 2, 1);
    for (uint8_t v : half.rgba)
        EXPECT_EQ(v, 100);

    ContactSheetLayout layout;
    layout.cells = 5;
    layout.columns = 2;
    layout.cellWidth = 32;
    // Nine 64×36 frames spread over 5 cells pick frames 0, 2, 4, 6 and 8. Cells are 32 wide, so 32
    // × 36 / 64 gives 18 high, and 5 cells in 2 columns need 3 rows.
    ContactSheet sheet(layout, 9, 64, 36, Background());
    EXPECT_TRUE(sheet.Wants(0));
    EXPECT_TRUE(sheet.Wants(8));
    EXPECT_FALSE(sheet.Wants(1));
    Image frame;
    frame.width = 64;
    frame.height = 36;
    frame.rgba.assign(64 * 36 * 4, 255); // opaque white
    // Frame 8 is the fifth pick and fills cell 4. Frame 0 is wanted but never added, so its cell
    // stays empty.
    sheet.Add(8, 1.0, frame);
    const Image out = sheet.Compose();
    // 2 columns and 3 rows of 32x18 cells with 2-pixel gaps.
    EXPECT_EQ(out.width, 2 * 32 + 3 * 2);
    EXPECT_EQ(out.height, 3 * 18 + 4 * 2);
    // The last cell (row 2, column 0) shows the white frame below its label; the others stay dark.
    auto at = [&](int x, int y) { return out.rgba[(size_t(y) * out.width + x) * 4]; };
    // Rows start at y = 2, 22 and 42, a pitch of 18 plus a 2-pixel gap. Point (18, 57) lies in the
    // lower half of cell 4, point (52, 17) in the empty cell at row 0, column 1.
    EXPECT_EQ(at(2 + 16, 2 + 2 * 20 + 15), 255);
    EXPECT_EQ(at(2 + 34 + 16, 2 + 15), 24);
}

TEST(HostInputSource, SequencePatterns) {
    struct Case {
        const char* pattern;
        bool ok;
        const char* prefix;
        int digits;
        const char* suffix;
    };
    const Case cases[] = {
        {"frames/%05d.png", true, "frames/", 5, ".png"},
        {"a%db.png", true, "a", 0, "b.png"},
        {"100%%/x_%03d.png", true, "100%/x_", 3, ".png"},
        {"plain.png", false, "", 0, ""},
        {"%d_%d.png", false, "", 0, ""},
        {"%5d.png", false, "", 0, ""},
        {"%s.png", false, "", 0, ""},
        {"x%", false, "", 0, ""},
    };
    // A pattern needs exactly one %d or %0Nd conversion, and "%%" stands for a literal '%'. A bare
    // %d gives 0 digits. Two conversions, a width without a leading zero, other conversions and a
    // trailing lone '%' all fail.
    for (const Case& c : cases) {
        std::string prefix, suffix;
        int digits = -1;
        ASSERT_EQ(ParseSequencePattern(c.pattern, prefix, digits, suffix), c.ok) << c.pattern;
        if (!c.ok) continue;
        EXPECT_EQ(prefix, c.prefix);
        EXPECT_EQ(digits, c.digits);
        EXPECT_EQ(suffix, c.suffix);
    }
    // The number is zero-padded to the given digits, and 0 digits means no padding.
    EXPECT_EQ(SequenceFileName("f/", 5, ".png", 42), "f/00042.png");
    EXPECT_EQ(SequenceFileName("f", 0, ".png", 7), "f7.png");
}

TEST(HostProgressBar, LineShowsFramesRateAndTimeLeft) {
    // The arguments are done, total, seconds elapsed and bar width. 25 of 100 fills 2 of 10 marks,
    // and 5 s gives 5.0 fps with 75 frames left, an ETA of 0:15. At the end, 100 / 65 s gives 1.5
    // fps and "done in 1:05". A total of −1 drops the bar and the ETA, and zero elapsed shows 0.0
    // fps with no ETA.
    EXPECT_EQ(FormatProgress(0, 100, 0.0, 10), "[..........] 0/100 frames  0.0 fps");
    EXPECT_EQ(FormatProgress(25, 100, 5.0, 10), "[##........] 25/100 frames  5.0 fps  ETA 0:15");
    EXPECT_EQ(FormatProgress(100, 100, 65.0, 10), "[##########] 100/100 frames  1.5 fps  done in 1:05");
    EXPECT_EQ(FormatProgress(12, -1, 4.0, 10), "12 frames  3.0 fps"); // unknown length
}

TEST(HostParameterText, ValuesResolveByNameDisplayNameAndLabel) {
    std::vector<ParameterInfo> params(3);
    params[0].index = 0;
    params[0].name = "Gain";
    params[0].displayName = "Input Gain";
    params[0].type = FF_TYPE_STANDARD;
    params[0].min = 0;
    params[0].max = 2;
    params[1].index = 1;
    params[1].name = "Mode";
    params[1].displayName = "Mode";
    params[1].type = FF_TYPE_OPTION;
    params[1].optionLabels = {"Normal", "Invert", "Dim"};
    params[1].optionValues = {0, 1, 2};
    params[2].index = 2;
    params[2].name = "Mirror_X";
    params[2].displayName = "Mirror X";
    params[2].type = FF_TYPE_BOOLEAN;

    struct Case {
        const char* name;
        const char* value;
        bool ok;
        uint32_t index;
        float expected;
    };
    const Case cases[] = {
        {"Gain", "1.5", true, 0, 1.5f},     {"Input Gain", "2", true, 0, 2.0f},
        {"input gain", "0", true, 0, 0.0f}, {"Gain", "2.01", false, 0, 0},
        {"Gain", "-0.1", false, 0, 0},      {"Gain", "nan", false, 0, 0},
        {"Mode", "Invert", true, 1, 1.0f},  {"Mode", "dim", true, 1, 2.0f},
        {"Mode", "2", true, 1, 2.0f},       {"Mode", "3", false, 1, 0},
        {"Mode", "-1", false, 1, 0},        {"Mode", "", false, 1, 0},
        {"Mirror X", "on", true, 2, 1.0f},  {"Mirror_X", "0", true, 2, 0.0f},
        {"Mirror_X", "maybe", false, 2, 0}, {"Volume", "1", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        // The starting values 99 and −1 show that a successful resolve writes both outputs.
        uint32_t index = 99;
        float value = -1;
        std::string error;
        // Names match name or display name without regard to case. Standard values must be finite
        // and within [min, max] inclusive. Options take a label, in any case, or one of their
        // option values, while 3, −1 and empty fail. Booleans accept "on" and "0" but not "maybe".
        ASSERT_EQ(ResolveParameterValue(params, c.name, c.value, index, value, error), c.ok) << error;
        if (c.ok) {
            EXPECT_EQ(index, c.index);
            EXPECT_EQ(value, c.expected);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST(HostRenderClock, FrameTimeAndBarPhase) {
    EXPECT_DOUBLE_EQ(FrameTime(0, 30, 0), 0.0);
    // FrameTime is frame / fps + offset: 45 / 30 + 0.25 = 1.75.
    EXPECT_DOUBLE_EQ(FrameTime(45, 30, 0.25), 1.75);
    // 120 bpm: a 4-beat bar lasts 2 s.
    EXPECT_FLOAT_EQ(BarPhase(0.0, 120), 0.0f);
    // The phase is the fractional part of t × bpm / 240. At 120 bpm, 0.5 s gives 0.25 and 3.0 s
    // gives 1.5, so 0.5. At 128 bpm, 1.875 s gives exactly 1.0, so 0.
    EXPECT_FLOAT_EQ(BarPhase(0.5, 120), 0.25f);
    EXPECT_FLOAT_EQ(BarPhase(3.0, 120), 0.5f);
    EXPECT_FLOAT_EQ(BarPhase(1.875, 128), 0.0f); // exactly one bar at 128 bpm
    // −0.5 × 120 / 240 = −0.25 wraps to 0.75: the remainder is taken toward minus infinity, not
    // truncated as fmod would.
    EXPECT_FLOAT_EQ(BarPhase(-0.5, 120), 0.75f); // before zero the phase still runs forward
    for (double t = 0; t < 10; t += 0.37) {
        const float p = BarPhase(t, 97);
        EXPECT_GE(p, 0.0f);
        EXPECT_LT(p, 1.0f);
    }
}

TEST(HostImageIO, AlphaConversionsFollowTheirFormulas) {
    Image image;
    image.width = 256;
    image.height = 256;
    // Every pair of alpha and red value appears once, with green set to 255 − red. Only the red
    // channel is checked.
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c)
            image.rgba.insert(image.rgba.end(), {uint8_t(c), uint8_t(255 - c), 0, uint8_t(a)});
    Image pm = image;
    Premultiply(pm);
    for (size_t i = 0; i < pm.rgba.size(); i += 4) {
        const int a = image.rgba[i + 3];
        // Premultiply gives round(c × a / 255) and leaves alpha as it was.
        ASSERT_EQ(pm.rgba[i], int(std::lround(image.rgba[i] * a / 255.0))) << i;
        ASSERT_EQ(pm.rgba[i + 3], a);
    }
    Image back = pm;
    Unpremultiply(back);
    for (size_t i = 0; i < back.rgba.size(); i += 4) {
        const int a = pm.rgba[i + 3];
        // Unpremultiply gives round(c × 255 / a), capped at 255, and 0 where alpha is 0.
        const int expected = a == 0 ? 0 : std::min(255, int(std::lround(pm.rgba[i] * 255.0 / a)));
        ASSERT_EQ(back.rgba[i], expected) << i;
        // Round trip: exact when opaque, within 255 / (2a) + 1 otherwise.
        if (a == 255) {
            ASSERT_EQ(back.rgba[i], image.rgba[i]);
        } else if (a > 0) {
            // The bound comes from the rounding step of c × a / 255. At a = 1, red 127
            // premultiplies to 0 and comes back as 0, an error of 127, within 128.5.
            ASSERT_LE(std::abs(back.rgba[i] - image.rgba[i]), 255.0 / (2 * a) + 1) << i;
        }
    }
}

TEST(HostImageIO, PngRoundTripKeepsEveryByte) {
    const std::string dir = testrun::MakeTempDir("png");
    const Image image = testimages::RandomPremultiplied(37, 11, 4);
    std::string error;
    ASSERT_TRUE(SavePng(dir + "/x.png", image, error)) << error;
    Image loaded;
    ASSERT_TRUE(LoadPng(dir + "/x.png", loaded, error)) << error;
    // FirstDifference returns an empty string when the images match, so the saved premultiplied
    // pixels must survive the PNG path byte for byte.
    EXPECT_EQ(testimages::FirstDifference(image, loaded), "");
    // A failed load must name the file in its error.
    EXPECT_FALSE(LoadPng(dir + "/missing.png", loaded, error));
    EXPECT_NE(error.find("missing.png"), std::string::npos);
}

} // namespace
