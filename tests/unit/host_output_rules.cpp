// ffgl-render's rules that need no GL: what an output name means, option
// forms and suggestions, preset text, the image size limit and the check of
// a library file's ELF headers against its size.
#include "ElfLayout.h"
#include "ImageIO.h"
#include "LibraryFileCheck.h"
#include "OutputFiles.h"
#include "Presets.h"
#include "RenderOptions.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

using namespace ffglhost;

// Puts the program name in argv[0] so each case lists only real arguments; args is a copy, so the
// insert leaves the caller's list alone.
bool Parse(std::vector<const char*> args, RenderOptions& o, std::string& error) {
    args.insert(args.begin(), "ffgl-render");
    return ParseRenderOptions(int(args.size()), args.data(), o, error);
}

TEST(HostOutputRules, OutputNamesMeanWhatTheySay) {
    using Kind = OutputPlan::Kind;
    struct Case {
        const char* out;
        bool ok;
        Kind kind;
        // Empty for kinds that write one file; the loop then skips the FrameName check.
        const char* firstFrame; // FrameName(0) for frame outputs
    };
    // A trailing slash gives no doubled slash, extensions match in any case, stills must be .png,
    // a numbered name needs one printf field and a .png ending, video takes mp4, mov or webm; "-"
    // is refused.
    const Case cases[] = {
        {"frames", true, Kind::Folder, "frames/frame_00000.png"},
        {"frames/", true, Kind::Folder, "frames/frame_00000.png"}, // no doubled slash
        {"take.v2/", true, Kind::Folder, "take.v2/frame_00000.png"},
        {"still.png", true, Kind::Still, ""},
        {"STILL.PNG", true, Kind::Still, ""},
        {"shots/s_%04d.png", true, Kind::Numbered, "shots/s_0000.png"},
        {"clip.mp4", true, Kind::Video, ""},
        {"clip.MOV", true, Kind::Video, ""},
        {"clip.webm", true, Kind::Video, ""},
        {"clip.mpg", false, Kind::Folder, ""},
        {"sheet.jpg", false, Kind::Folder, ""},
        {"-", false, Kind::Folder, ""},
        {"s_%04d.jpg", false, Kind::Folder, ""},
        {"a_%d_%d.png", false, Kind::Folder, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        OutputPlan plan;
        std::string error;
        ASSERT_EQ(PlanOutput(c.out, plan, error), c.ok) << error;
        // A refused name must come with a message; its kind is not checked.
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(plan.kind, c.kind);
        if (*c.firstFrame) {
            EXPECT_EQ(plan.FrameName(0), c.firstFrame);
        }
    }
    // The message for an unknown container names both the given extension and the known ones.
    OutputPlan plan;
    std::string error;
    ASSERT_FALSE(PlanOutput("clip.mpg", plan, error));
    EXPECT_NE(error.find(".mpg"), std::string::npos) << error;
    EXPECT_NE(error.find(".mov"), std::string::npos) << error; // says what is known
    // The temporary name lives in the target's folder, starts with a dot and "<stem>.partial-",
    // and keeps the extension mov.
    EXPECT_EQ(TemporaryNameFor("a/b/clip.mov").rfind("a/b/.clip.partial-", 0), 0u);
    EXPECT_EQ(FileExtension(TemporaryNameFor("a/clip.mov")), "mov");
    // JoinPath adds a slash only when the first part lacks one.
    EXPECT_EQ(JoinPath("a/", "b"), "a/b");
    EXPECT_EQ(JoinPath("a", "b"), "a/b");
}

TEST(HostOutputRules, OptionFormsAndSuggestions) {
    RenderOptions o;
    std::string error;
    // Mixes the "--name=value" and "--name value" forms, the short -y and two --preset options in
    // both forms.
    ASSERT_TRUE(Parse({"p.so", "--frames=2", "--out=dir", "--param=Mix=0.5", "-y", "--start-number=1001",
                       "--codec", "qtrle", "--compare=split", "--preset", "a.json", "--preset=b.ini",
                       "--save-preset", "c.json", "--background=none"},
                      o, error))
        << error;
    EXPECT_EQ(o.frames, 2);
    EXPECT_EQ(o.out, "dir");
    ASSERT_EQ(o.params.size(), 1u);
    // --param=Mix=0.5 splits at the first '=' after the option name into name "Mix" and value
    // "0.5".
    EXPECT_EQ(o.params[0], (std::pair<std::string, std::string>{"Mix", "0.5"}));
    EXPECT_TRUE(o.overwrite);
    EXPECT_EQ(o.startNumber, 1001);
    EXPECT_EQ(o.codec, "qtrle");
    EXPECT_EQ(o.compare, RenderOptions::Compare::Split);
    // Repeated presets accumulate in the order given.
    EXPECT_EQ(o.presets, (std::vector<std::string>{"a.json", "b.ini"}));
    EXPECT_EQ(o.savePreset, "c.json");
    EXPECT_TRUE(o.backgroundGiven);
    EXPECT_EQ(o.background.kind, Background::Kind::None);
    // The same options object is reused; --version parses without a plugin path or --out.
    ASSERT_TRUE(Parse({"--version"}, o, error));
    EXPECT_TRUE(o.version);

    struct Bad {
        std::vector<const char*> args;
        const char* mentions;
    };
    // Near misspellings get a suggestion and far ones point to --help; flags refuse values,
    // --compare accepts only side or split, a negative start number and an empty --out are
    // refused.
    const Bad bad[] = {
        {{"p.so", "--frmes", "2", "--out", "o"}, "did you mean --frames?"},
        {{"p.so", "--out", "o", "--contactsheet", "s.png"}, "did you mean --contact-sheet?"},
        {{"p.so", "--out", "o", "--zebra"}, "unknown option --zebra (see --help)"},
        {{"p.so", "--quiet=yes", "--out", "o"}, "--quiet takes no value"},
        {{"p.so", "--out", "o", "--compare", "over"}, "side or split"},
        {{"p.so", "--out", "o", "--start-number", "-1"}, "--start-number"},
        {{"p.so", "--out="}, "--out needs"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.mentions);
        ASSERT_FALSE(Parse(b.args, o, error));
        EXPECT_NE(error.find(b.mentions), std::string::npos) << error;
    }
    // NearestWord returns an empty string when no candidate is close enough, as for "Volume"
    // against "Gain" and "Mode".
    EXPECT_EQ(NearestWord("Palete", {"Palette", "Lines"}), "Palette");
    EXPECT_EQ(NearestWord("Noen", {"Club", "Neon", "Mono"}), "Neon");
    EXPECT_EQ(NearestWord("Volume", {"Gain", "Mode"}), "");
}

TEST(HostOutputRules, PresetTextBothWays) {
    // Values with blanks, parentheses and embedded quotes check that each format quotes and
    // escapes on the way out and undoes it on the way in.
    const PresetValues values = {
        {"Palette", "Neon"}, {"Lines", "40"}, {"Mask_Source", "Alpha (QelAlpha)"}, {"Note", "say \"hi\""}};
    for (const char* format : {"json", "ini"}) {
        SCOPED_TRACE(format);
        PresetValues back;
        std::string error;
        ASSERT_TRUE(
            ParsePreset(FormatPreset(values, format, "QH07 Qel Halostrands"), format, "p", back, error))
            << error;
        EXPECT_EQ(back, values);
    }
    struct Case {
        const char* text;
        const char* format;
        bool ok;
        PresetValues values;       // when ok
        const char* where = "";    // when not: the file and line the message starts with
        const char* mentions = ""; // and what it says
    };
    // JSON numbers and booleans come back as text (-1.5e-1 as "-0.15"), a UTF-8 byte order mark is
    // skipped, and a "parameters" object is read beside a "plugin" key; INI skips ';' and '#'
    // comments, takes keys before any section as parameters and strips quotes.
    const Case cases[] = {
        {R"({"Lines": 12, "Flow": -1.5e-1, "On": true})",
         "json",
         true,
         {{"Lines", "12"}, {"Flow", "-0.15"}, {"On", "true"}}},
        {"\xEF\xBB\xBF{\"plugin\": \"QH07 Qel Halostrands\",\n \"parameters\": {\"Lines\": 3}}",
         "json",
         true,
         {{"Lines", "3"}}},
        {"; c\n# c\nLines = 12\n[preset]\nplugin = QH07 Qel Halostrands\n[parameters]\nPalette = \"Fire\"\n",
         "ini",
         true,
         {{"Lines", "12"}, {"Palette", "Fire"}}},
        {"\xEF\xBB\xBF[parameters]\nLines = 4\n", "ini", true, {{"Lines", "4"}}},
        {"{\n  \"Lines\": [1, 2]\n}", "json", false, {}, "p.json:2:", "a list"},
        {"{\n\n  \"Lines\": null}", "json", false, {}, "p.json:3:", "null"},
        {"{\"Lines\": \"\\uZZZZ\"}", "json", false, {}, "p.json:1:", "not valid JSON"},
        {"{\"Lines\": 1}\n trailing", "json", false, {}, "p.json:2:", "not valid JSON"},
        {"{\"Lines\" 1}", "json", false, {}, "p.json:1:", "not valid JSON"},
        {"{\n \"plugin\": \"QH07\",\n \"paramters\": {\"Lines\": 1}}",
         "json",
         false,
         {},
         "p.json:3:",
         "did you mean 'parameters'?"},
        {"[1, 2]", "json", false, {}, "p.json:1:", "an object"},
        {"Lines 12\n", "ini", false, {}, "p.ini:1:", "NAME = VALUE"},
        {"[parameters\n", "ini", false, {}, "p.ini:1:", "closing ]"},
        {"; c\nLines = 12\n[other]\nLines = 99\n", "ini", false, {}, "p.ini:3:", "unknown section [other]"},
        {"[paramters]\nLines = 99\n", "ini", false, {}, "p.ini:1:", "did you mean 'parameters'?"},
        {"[preset]\nplugn = QH07\n", "ini", false, {}, "p.ini:2:", "did you mean 'plugin'?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        PresetValues got;
        std::string error;
        ASSERT_EQ(ParsePreset(c.text, c.format, "p." + std::string(c.format), got, error), c.ok) << error;
        if (c.ok) {
            EXPECT_EQ(got, c.values);
        } else {
            // rfind with position 0 checks that the message starts with the file and line prefix.
            EXPECT_EQ(error.rfind(c.where, 0), 0u) << error;
            EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
        }
    }
}

TEST(HostOutputRules, ImageSizeLimit) {
    // The cases agree with a cap of 8192 x 8192 pixels plus a 16384 side limit: 16384x4096 has the
    // same pixel count and passes, 8193x8192 and 16385x1 fail, and a zero side fails.
    for (auto [w, h, ok] : std::vector<std::tuple<long long, long long, bool>>{{1, 1, true},
                                                                               {7680, 4320, true},
                                                                               {8192, 8192, true},
                                                                               {16384, 4096, true},
                                                                               {16384, 16384, false},
                                                                               {8193, 8192, false},
                                                                               {16385, 1, false},
                                                                               {0, 10, false}})
        EXPECT_EQ(ImageSizeAllowed(w, h), ok) << w << "x" << h;
    uint32_t w = 0, h = 0;
    // ParseSize refuses sizes beyond the same limit.
    EXPECT_FALSE(ParseSize("16384x16384", w, h));
    EXPECT_TRUE(ParseSize("16384x2160", w, h));
}

TEST(HostOutputRules, LibraryHeadersMustFitTheFile) {
    // Reads the built plugin library as raw bytes.
    std::ifstream in(std::string(testpaths::kPluginDir) + "/Qel_Halostrands.so", std::ios::binary);
    const std::vector<unsigned char> full((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    // Guards against a missing file, which would read as an empty vector.
    ASSERT_GT(full.size(), 200000u);
    std::string error;
    ASSERT_TRUE(CheckElfImage(full.data(), full.size(), error)) << error;
    struct Case {
        const char* what;
        size_t size;
        const char* mentions;
    };
    // Cutting one byte before the last loadable segment's end must be refused
    // whatever the build type puts after the segments (debug sections, symbols).
    const size_t segmentsEnd = testelf::LoadableSegmentsEnd(full.data());
    ASSERT_GT(segmentsEnd, 100000u);
    // Each cut fails at a different stage: below the ELF identification, inside the 64-byte ELF64
    // header, inside the program headers, and inside a loadable segment.
    const Case cases[] = {
        {"ten bytes", 10, "too short"},
        {"inside the ELF header", 40, "ELF header"},
        {"inside the program headers", 80, "program headers"},
        {"first 100000 bytes", 100000, "segment"},
        {"one byte short of the last segment", segmentsEnd - 1, "segment"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(CheckElfImage(full.data(), c.size, error));
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
    }
    // Text bytes lack the ELF magic number.
    std::vector<unsigned char> text(4096, 'x');
    ASSERT_FALSE(CheckElfImage(text.data(), text.size(), error));
    EXPECT_NE(error.find("not an ELF"), std::string::npos) << error;
    // An executable, not a library.
    std::vector<unsigned char> exec = full;
    // Byte 16 is the low byte of e_type in a little-endian file; 2 is ET_EXEC, which marks the
    // image as an executable instead of a shared object.
    exec[16] = 2;
    ASSERT_FALSE(CheckElfImage(exec.data(), exec.size(), error));
    EXPECT_NE(error.find("not a shared library"), std::string::npos) << error;
}

} // namespace
