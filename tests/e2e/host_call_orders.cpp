// The orders in which hosts call the plugin, each run by ffgl-order-host in a
// child process so that a crash fails its row and not the runner: scanning
// with no context current, on another thread, with one context and
// instantiating with another, never initialising, and calling with no
// context at all. Each row checks the result of every call, that the
// process ran to its end, and that a drawn frame is exactly the frame the
// headless host renders from the same input in the usual order (context
// current throughout).
//
// With QEL_ORDER_HOST_WINE, QEL_ORDER_HOST_EXE and QEL_ORDER_HOST_PLUGIN set
// (tools/windows_host_orders_test.sh) the same table runs the Windows build
// of the host and the plugin DLL under Wine; the reference frame is still
// rendered here by the Linux build.
#include "GlTest.h"
#include "ProcessRun.h"
#include "TestImages.h"
#include "TestPaths.h"

#include <PluginHost.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using ffglhost::Image;

constexpr int kW = 160, kH = 90;

// An opaque ellipse with a one-pixel soft rim on a transparent surround,
// premultiplied, top row first.
Image Figure() {
    Image im;
    im.width = kW;
    im.height = kH;
    im.rgba.resize(size_t(kW) * kH * 4);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const double dx = (x + 0.5 - kW * 0.5) / (kW * 0.16), dy = (y + 0.5 - kH * 0.55) / (kH * 0.36);
            const double edge = (1.0 - std::sqrt(dx * dx + dy * dy)) * kH * 0.36; // pixels inside the rim
            const double a = std::fmin(1.0, std::fmax(0.0, edge + 0.5));
            uint8_t* p = &im.rgba[(size_t(y) * kW + x) * 4];
            p[0] = uint8_t(std::lround(a * (90 + x)));
            p[1] = uint8_t(std::lround(a * (60 + 2 * y)));
            p[2] = uint8_t(std::lround(a * 200));
            p[3] = uint8_t(std::lround(a * 255));
        }
    return im;
}

void WritePam(const std::string& path, const Image& im) {
    std::ofstream out(path, std::ios::binary);
    out << "P7\nWIDTH " << im.width << "\nHEIGHT " << im.height
        << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    out.write(reinterpret_cast<const char*>(im.rgba.data()), std::streamsize(im.rgba.size()));
}

// An empty image when the file is not an RGBA8 PAM.
Image ReadPam(const std::string& path) {
    const std::string bytes = testrun::ReadFile(path);
    const std::string end = "ENDHDR\n";
    const size_t body = bytes.find(end);
    Image im;
    if (body == std::string::npos) return im;
    std::istringstream header(bytes.substr(0, body));
    std::string word, tupleType;
    int depth = 0, maxval = 0, w = 0, h = 0;
    while (header >> word) {
        if (word == "WIDTH")
            header >> w;
        else if (word == "HEIGHT")
            header >> h;
        else if (word == "DEPTH")
            header >> depth;
        else if (word == "MAXVAL")
            header >> maxval;
        else if (word == "TUPLTYPE")
            header >> tupleType;
    }
    const size_t size = size_t(std::max(w, 0)) * size_t(std::max(h, 0)) * 4;
    if (depth != 4 || maxval != 255 || tupleType != "RGB_ALPHA" || bytes.size() != body + end.size() + size)
        return im;
    im.width = w;
    im.height = h;
    im.rgba.assign(bytes.begin() + std::ptrdiff_t(body + end.size()), bytes.end());
    return im;
}

// Three frames at 30 fps from t = 1 s in the usual order: the headless host
// makes its context current before it loads, initialises and instantiates.
Image ReferenceFrame(const Image& input, std::string& error) {
    ffglhost::PluginHost host; // GL state check on, plugin clock = SET_TIME
    const std::string plugin = std::string(testpaths::kPluginDir) + "/Qel_Halostrands.so";
    ffglhost::InputTexture texture;
    Image frame;
    if (host.Load(plugin, error) && host.Instantiate({0, 0, kW, kH}, error) &&
        texture.Create(input, 0, 0, error)) {
        for (int i = 0; i < 3; ++i) {
            const double t = 1.0 + i / 30.0;
            host.SetTime(t);
            host.SetBeatInfo(120.0f, float(std::fmod(t / 2.0, 1.0)));
            if (!host.ProcessFrame({&texture}, error)) break;
            if (i == 2) frame = host.ReadFrame8();
        }
    }
    texture.Release();
    host.Unload();
    if (!host.Violations().empty()) error = host.Violations().front().ToString();
    return error.empty() ? frame : Image{};
}

// Where the order host runs: natively, or under Wine with the Windows build.
struct Runner {
    std::vector<std::string> prefix; // wine and the .exe, or the Linux host
    std::string plugin;
    bool wine = false;

    static Runner FromEnvironment() {
        Runner r;
        const char* wine = std::getenv("QEL_ORDER_HOST_WINE");
        const char* exe = std::getenv("QEL_ORDER_HOST_EXE");
        const char* dll = std::getenv("QEL_ORDER_HOST_PLUGIN");
        // A hang fails its row too.
        r.prefix = {"timeout", "-k", "10", "300"};
        if (wine && exe && dll) {
            r.wine = true;
            r.prefix.insert(r.prefix.end(), {wine, exe});
            r.plugin = r.Path(dll);
        } else {
            r.prefix.push_back(QEL_ORDER_HOST);
            r.plugin = std::string(testpaths::kPluginDir) + "/Qel_Halostrands.so";
        }
        return r;
    }
    // Wine sees the Unix file system as drive Z:.
    std::string Path(const std::string& unixPath) const {
        if (!wine) return unixPath;
        std::string p = "Z:" + std::filesystem::absolute(unixPath).string();
        for (char& c : p)
            if (c == '/') c = '\\';
        return p;
    }
};

struct Step {
    const char* step;   // an ffgl-order-host step; "[" and "]" start and join a thread
    const char* result; // what it must print; null for "[" and "]"
};

struct Order {
    const char* name;
    std::vector<Step> steps;
};

constexpr const char* kDrawn = "FF_SUCCESS FF_SUCCESS FF_SUCCESS"; // three frames

const std::vector<Order>& Orders() {
    static const std::vector<Order> orders = {
        {"context current throughout",
         {{"context", "ok"},
          {"scan", "FF_SUCCESS"},
          {"instantiate", "ok"},
          {"frames", kDrawn},
          {"deinstantiate", "FF_SUCCESS"},
          {"deinitialise", "FF_SUCCESS"}}},
        {"scan with no context, then instantiate with one; the host's pending error is kept",
         {{"scan", "FF_SUCCESS"},
          {"context", "ok"},
          {"raise-error", "ok"},
          {"instantiate", "ok"},
          {"pending-errors", "0x0501"},
          {"frames", kDrawn},
          {"deinstantiate", "FF_SUCCESS"},
          {"deinitialise", "FF_SUCCESS"}}},
        {"scan on the main thread, GL work on a render thread",
         {{"scan", "FF_SUCCESS"},
          {"[", nullptr},
          {"context", "ok"},
          {"instantiate", "ok"},
          {"frames", kDrawn},
          {"deinstantiate", "FF_SUCCESS"},
          {"destroy", "ok"},
          {"]", nullptr},
          {"deinitialise", "FF_SUCCESS"}}},
        {"scan with context A on a worker thread, instantiate with context B",
         {{"[", nullptr},
          {"context", "ok"},
          {"scan", "FF_SUCCESS"},
          {"destroy", "ok"},
          {"]", nullptr},
          {"context", "ok"},
          {"instantiate", "ok"},
          {"frames", kDrawn},
          {"deinstantiate", "FF_SUCCESS"},
          {"deinitialise", "FF_SUCCESS"}}},
        {"no initialise call before instantiate",
         {{"info", "ok"},
          {"context", "ok"},
          {"instantiate", "ok"},
          {"frames", kDrawn},
          {"deinstantiate", "FF_SUCCESS"},
          {"deinitialise", "FF_SUCCESS"}}},
        {"instantiate with no context fails, then works with one",
         {{"scan", "FF_SUCCESS"},
          {"instantiate", "FF_FAIL"},
          {"context", "ok"},
          {"instantiate", "ok"},
          {"frames", kDrawn},
          {"deinstantiate", "FF_SUCCESS"},
          {"deinitialise", "FF_SUCCESS"}}},
        {"no context at the very first instantiate, not even a scan",
         {{"instantiate", "FF_FAIL"}, {"deinitialise", "FF_SUCCESS"}}},
        {"a frame with no context current is refused and leaves no trace",
         {{"context", "ok"},
          {"scan", "FF_SUCCESS"},
          {"instantiate", "ok"},
          {"release", "ok"},
          {"process", "FF_FAIL"},
          {"current", "ok"},
          {"frames", kDrawn},
          {"deinstantiate", "FF_SUCCESS"},
          {"deinitialise", "FF_SUCCESS"}}},
        {"context released after the first instance",
         {{"context", "ok"},
          {"scan", "FF_SUCCESS"},
          {"instantiate", "ok"},
          {"release", "ok"},
          {"instantiate", "FF_FAIL"},
          {"[", nullptr},
          {"instantiate", "FF_FAIL"},
          {"]", nullptr},
          {"current", "ok"},
          {"frames", kDrawn},
          {"deinstantiate", "FF_SUCCESS"},
          {"deinitialise", "FF_SUCCESS"}}},
    };
    return orders;
}

class HostCallOrders : public GlTest {
  protected:
    static void SetUpTestSuite() {
        dir_ = new std::string(testrun::MakeTempDir("call_orders"));
        input_ = new Image(Figure());
        WritePam(*dir_ + "/input.pam", *input_);
    }
    static void TearDownTestSuite() {
        std::filesystem::remove_all(*dir_);
        delete dir_;
        delete input_;
    }
    static std::string* dir_;
    static Image* input_;
};
std::string* HostCallOrders::dir_ = nullptr;
Image* HostCallOrders::input_ = nullptr;

TEST_F(HostCallOrders, EveryOrderRunsToItsEndWithTheExpectedResultsAndFrame) {
    std::string error;
    const Image reference = ReferenceFrame(*input_, error);
    ASSERT_EQ(reference.width, kW) << error;
    // The reference itself: contour lines light the transparent surround
    // well away from the figure, and the figure's centre shows the input.
    int litOutside = 0;
    for (size_t i = 0; i < reference.rgba.size(); i += 4)
        litOutside += input_->rgba[i + 3] == 0 && reference.rgba[i + 3] > 80;
    EXPECT_GT(litOutside, kW * kH / 50);
    const size_t centre = (size_t(kH * 0.55) * kW + kW / 2) * 4;
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(reference.rgba[centre + c], input_->rgba[centre + c], 20) << "channel " << c;

    const Runner runner = Runner::FromEnvironment();
    int row = 0;
    for (const Order& order : Orders()) {
        SCOPED_TRACE(order.name);
        const std::string output = *dir_ + "/frame" + std::to_string(row++) + ".pam";
        std::filesystem::remove(output);
        std::vector<std::string> args = runner.prefix;
        args.insert(args.end(), {runner.plugin, runner.Path(*dir_ + "/input.pam"), runner.Path(output)});
        std::vector<std::string> expected;
        bool draws = false;
        for (const Step& s : order.steps) {
            args.push_back(s.step);
            if (s.result) expected.push_back(std::string(s.step) + "=" + s.result);
            draws = draws || std::string(s.step) == "frames";
        }
        expected.push_back("done");

        const testrun::Result r = testrun::Run(args);
        EXPECT_EQ(r.exitCode, 0) << (r.signaled ? "crashed\n" : "") << r.err;
        EXPECT_EQ(testrun::Lines(r.out), expected) << r.err;
        if (!draws) continue;
        const Image frame = ReadPam(output);
        if (frame.width != kW)
            ADD_FAILURE() << "no frame written to " << output;
        else
            EXPECT_EQ(testimages::FirstDifference(reference, frame), "");
    }
}

} // namespace
