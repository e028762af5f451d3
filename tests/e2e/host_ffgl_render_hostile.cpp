// ffgl-render against damaged or hostile files, through the real binary: a
// truncated plugin library, PNG headers that declare huge pictures, output
// paths that cannot be written (found before any frame is rendered), and a
// video cut short of the frame count its header announces.
#include "FfmpegPipe.h"
#include "GlTest.h"
#include "ImageIO.h"
#include "ProcessRun.h"
#include "TestImages.h"
#include "ElfLayout.h"
#include "TestPaths.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using testrun::Result;

std::string Tool() {
    return std::string(testpaths::kHostToolsDir) + "/ffgl-render";
}
std::string Pass() {
    return std::string(testpaths::kTestPluginsDir) + "/PassThrough.so";
}

// Computes the reflected CRC-32 with polynomial 0xedb88320 that PNG chunks carry. It starts from
// all ones and inverts at the end, and each input byte is folded in one bit at a time over eight
// shifts.
uint32_t Crc32(const std::string& bytes) {
    uint32_t crc = 0xffffffffu;
    for (unsigned char b : bytes) {
        crc ^= b;
        // 0u - (crc & 1u) is 0xffffffff when the low bit is set and 0 otherwise, so the polynomial
        // is XORed in only on odd values, without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// PNG stores lengths, dimensions and CRCs most significant byte first; each char conversion keeps
// only the low eight bits of its shift.
std::string BigEndian(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// The chunk length counts only the data, while the CRC covers type plus data but not the length
// field.
std::string Chunk(const std::string& type, const std::string& data) {
    return BigEndian(uint32_t(data.size())) + type + data + BigEndian(Crc32(type + data));
}

// A PNG whose header declares width x height RGBA8 pixels, followed by
// `padding` bytes of image data that decode to no rows.
std::string DeclaredPng(uint32_t width, uint32_t height, size_t padding) {
    // After width and height come bit depth 8, colour type 6 (RGBA), then compression, filter and
    // interlace all 0.
    const std::string ihdr = BigEndian(width) + BigEndian(height) + std::string("\x08\x06\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", ihdr) + Chunk("IDAT", std::string(padding, '\0')) +
           Chunk("IEND", "");
}

// Each test gets a fresh temporary folder; when GL setup skips or fails, dir_ stays empty and
// TearDown removes nothing.
class FfglRenderHostile : public GlTest {
  protected:
    void SetUp() override {
        GlTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        dir_ = testrun::MakeTempDir("ffgl_hostile");
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    // The tool path is prepended so callers pass arguments starting with the plugin; args is taken
    // by value so the insert does not touch the caller's list.
    Result Render(std::vector<std::string> args) {
        args.insert(args.begin(), Tool());
        return testrun::Run(args);
    }
    std::string dir_;
};

TEST_F(FfglRenderHostile, TruncatedPluginIsRefusedWithoutACrash) {
    const std::string full = testrun::ReadFile(std::string(testpaths::kPluginDir) + "/Qel_Halostrands.so");
    // Guarantees that the 100000-byte cut below is a real truncation of this file.
    ASSERT_GT(full.size(), 200000u);
    struct Case {
        const char* what;
        size_t bytes;
        const char* mentions;
    };
    // Cutting one byte before the last loadable segment's end must be refused
    // whatever the build type puts after the segments (debug sections, symbols).
    const size_t segmentsEnd = testelf::LoadableSegmentsEnd(full.data());
    // Keeps the segment cut longer than the 100000-byte case, so both probe distinct truncation
    // points.
    ASSERT_GT(segmentsEnd, 100000u);
    const Case cases[] = {
        {"first 100000 bytes", 100000, "cut short"},
        {"one byte short of the last segment", segmentsEnd - 1, "cut short"},
        {"inside the program headers", 100, "cut short"},
        {"inside the ELF header", 32, "cut short"},
        {"eight bytes", 8, "too short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string plugin = dir_ + "/cut.so";
        // Every case overwrites the same cut.so, which is why each error line must name that file.
        std::ofstream(plugin, std::ios::binary | std::ios::trunc) << full.substr(0, c.bytes);
        const Result r = Render({plugin, "--size", "32x18", "--out", dir_ + "/o"});
        EXPECT_FALSE(r.signaled) << r.err;
        // An unloadable plugin ends with code 2; bad inputs and output paths in the other tests
        // end with 1.
        EXPECT_EQ(r.exitCode, 2);
        const std::vector<std::string> lines = testrun::Lines(r.err);
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_NE(lines[0].find("cut.so"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.mentions), std::string::npos) << lines[0];
        // Listing parameters also loads the library, so it must be refused the same way.
        const Result listing = Render({plugin, "--list-params"});
        EXPECT_FALSE(listing.signaled) << listing.err;
        EXPECT_EQ(listing.exitCode, 2);
    }
    // No case may get as far as creating the output folder.
    EXPECT_FALSE(fs::exists(dir_ + "/o"));
}

TEST_F(FfglRenderHostile, HugeDeclaredImagesAreRefusedBeforeAllocating) {
    struct Case {
        const char* what;
        uint32_t width, height;
    };
    // 16384 x 16384 has legal sides but exceeds the pixel budget. 16385 exceeds the longest side.
    // 8193 x 8192 = 67117056 pixels is just over 8192 x 8192 = 67108864.
    const Case cases[] = {
        {"16384 x 16384", 16384, 16384},
        {"wider than 16384", 16385, 16},
        {"just over the pixel budget", 8193, 8192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string png = dir_ + "/huge.png";
        // Only 1 MiB of zero IDAT stands behind a header declaring up to 16384 x 16384 x 4 bytes.
        // The refusal must therefore come from the header, not from trying to decode.
        std::ofstream(png, std::ios::binary | std::ios::trunc) << DeclaredPng(c.width, c.height, 1 << 20);
        // Also as the first frame of a sequence.
        fs::create_directories(dir_ + "/seq");
        // Naming the copy s_0000.png makes it the first frame matched by the s_%04d.png pattern.
        fs::copy_file(png, dir_ + "/seq/s_0000.png", fs::copy_options::overwrite_existing);
        for (const std::string& input : {png, dir_ + "/seq/s_%04d.png"}) {
            const Result r = Render({Pass(), "--input", input, "--out", dir_ + "/o"});
            EXPECT_FALSE(r.signaled) << r.err;
            EXPECT_EQ(r.exitCode, 1);
            const std::vector<std::string> lines = testrun::Lines(r.err);
            ASSERT_EQ(lines.size(), 1u) << r.err;
            // The single line must cite the limit and point to --size.
            EXPECT_NE(lines[0].find("16384"), std::string::npos) << lines[0]; // states the limit
            EXPECT_NE(lines[0].find("--size"), std::string::npos) << lines[0];
        }
    }
    // At the limit a declared picture is read, and fails only for its missing rows.
    const std::string ok = dir_ + "/ok.png";
    // 64 x 32 is well within the limits, so the exit code 1 comes from the missing rows, and the
    // message must not cite 16384.
    std::ofstream(ok, std::ios::binary | std::ios::trunc) << DeclaredPng(64, 32, 16);
    const Result r = Render({Pass(), "--input", ok, "--out", dir_ + "/o"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.find("16384"), std::string::npos) << r.err;
}

TEST_F(FfglRenderHostile, OutputPathsAreCheckedBeforeRendering) {
    // taken is a plain file where a folder is needed, and box.png is a folder where a file is
    // needed.
    std::ofstream(dir_ + "/taken") << "a file";
    fs::create_directories(dir_ + "/box.png");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* mentions;
    };
    const std::string frames = dir_ + "/frames";
    // The last case's output path sits under the file taken, and it also asks for s.png, which
    // must not be written when the preset path fails.
    const Case cases[] = {
        {"contact sheet in a missing folder", {"--contact-sheet", dir_ + "/missing/s.png"}, "missing"},
        {"JPEG sheet in a missing folder", {"--contact-sheet", dir_ + "/missing/s.jpg"}, "missing"},
        {"preset in a missing folder", {"--save-preset", dir_ + "/missing/p.ini"}, "missing"},
        {"sheet over a folder", {"--contact-sheet", dir_ + "/box.png"}, "is a folder"},
        {"preset under a file", {"--contact-sheet", dir_ + "/s.png", "--save-preset", dir_ + "/taken/x.ini"},
         "taken"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A long render whose frames would land in `frames` first.
        std::vector<std::string> args = {Pass(), "--size", "32x18", "--frames", "500", "--out", frames};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = Render(args);
        EXPECT_EQ(r.exitCode, 1);
        const std::vector<std::string> lines = testrun::Lines(r.err);
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_NE(lines[0].find(c.mentions), std::string::npos) << lines[0];
        EXPECT_FALSE(fs::exists(frames)) << "frames were rendered before the check";
        EXPECT_FALSE(fs::exists(dir_ + "/s.png"));
    }
    // Writing an mp4 needs ffmpeg; without it the test ends after the cases above.
    if (ffglhost::FindProgram("ffmpeg").empty()) return;
    // A video target in a missing folder must fail before the contact sheet is written.
    const Result video = Render({Pass(), "--size", "32x18", "--frames", "500", "--out", dir_ + "/missing/v.mp4",
                                 "--contact-sheet", dir_ + "/s.png"});
    EXPECT_EQ(video.exitCode, 1);
    EXPECT_NE(video.err.find("missing"), std::string::npos) << video.err;
    EXPECT_FALSE(fs::exists(dir_ + "/s.png"));
}

TEST_F(FfglRenderHostile, VideoCutShortOfItsHeaderIsReported) {
    if (ffglhost::FindProgram("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
    // 60 frames announced in a Matroska header; cutting the file in half
    // leaves about 30 decodable.
    const std::string whole = dir_ + "/whole.mkv";
    // ffmpeg's lavfi testsrc yields exactly 60 MJPEG frames at 32x18 in a Matroska file.
    const Result made = testrun::Run({ffglhost::FindProgram("ffmpeg"), "-nostdin", "-loglevel", "error", "-f",
                                      "lavfi", "-i", "testsrc=size=32x18:rate=30", "-frames:v", "60", "-c:v",
                                      "mjpeg", whole});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string bytes = testrun::ReadFile(whole);
    // Only the first half of the bytes is kept, so the header still announces 60 frames.
    std::ofstream(dir_ + "/half.mkv", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    struct Case {
        const char* file;
        bool warns;
    };
    for (const Case c : {Case{"whole.mkv", false}, Case{"half.mkv", true}}) {
        SCOPED_TRACE(c.file);
        // The first four characters of the file name give o_whol and o_half as separate output
        // folders.
        const std::string out = dir_ + "/o_" + std::string(c.file, 4);
        const Result r = Render({Pass(), "--input", dir_ + "/" + c.file, "--out", out});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::vector<std::string> lines = testrun::Lines(r.err);
        if (!c.warns) {
            EXPECT_TRUE(lines.empty()) << r.err;
            // The intact file must yield all 60 frames with nothing on stderr.
            EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 60);
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_NE(lines[0].find("warning"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("announces 60 frames"), std::string::npos) << lines[0];
        const auto written = std::distance(fs::directory_iterator(out), fs::directory_iterator());
        // Fewer than 50 frames must survive the cut, and the warning must state the exact count
        // written as only N.
        EXPECT_LT(written, 50);
        EXPECT_NE(lines[0].find("only " + std::to_string(written)), std::string::npos) << lines[0];
    }
}

} // namespace
