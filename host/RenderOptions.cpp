#include "RenderOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace ffglhost {

const char* RenderUsage() {
    return "usage: ffgl-render PLUGIN --input IMAGE.png --out DIR [options]\n"
           "       ffgl-render PLUGIN --list-params\n"
           "\n"
           "Loads an FFGL 2.x effect library, feeds it IMAGE.png for N frames and writes\n"
           "DIR/frame_00000.png, frame_00001.png, ...\n"
           "\n"
           "  --input IMAGE.png   input picture (PNG, straight alpha; premultiplied for the plugin)\n"
           "  --out DIR           output folder (created when missing)\n"
           "  --size WxH          output viewport size (default: the input's size)\n"
           "  --frames N          number of frames (default 1)\n"
           "  --fps F             frame rate; host time = frame / F + offset (default 30)\n"
           "  --time-offset S     seconds added to the host time (default 0)\n"
           "  --bpm B             tempo for the bar phase (4 beats a bar, default 120)\n"
           "  --param NAME=VALUE  set a parameter before the first frame; NAME is the name or\n"
           "                      the display name; an option takes its label or index, a\n"
           "                      boolean true/false/on/off/1/0 (repeatable)\n"
           "  --list-params       print the parameters as a host shows them and exit\n"
           "  --help              this text\n"
           "\n"
           "FX_CLOCK=host is set before the plugin is loaded, so the plugin's time follows\n"
           "the host time and renders are repeatable. The plugin's output is premultiplied;\n"
           "frames are written un-premultiplied as straight-alpha RGBA PNGs.\n"
           "The GL state is checked after every plugin call; a change is reported on stderr.\n"
           "\n"
           "Exit status: 0 success, 1 bad command line or input, 2 plugin failure,\n"
           "3 frames written but the plugin changed the host's GL state.\n";
}

bool ParseDouble(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || !end || *end != '\0' || !std::isfinite(v)) return false;
    value = v;
    return true;
}

bool ParseInt(const std::string& text, long& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || !end || *end != '\0') return false;
    value = v;
    return true;
}

bool ParseSize(const std::string& text, uint32_t& width, uint32_t& height) {
    const size_t x = text.find('x');
    if (x == std::string::npos) return false;
    long w = 0, h = 0;
    if (!ParseInt(text.substr(0, x), w) || !ParseInt(text.substr(x + 1), h)) return false;
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return false;
    width = uint32_t(w);
    height = uint32_t(h);
    return true;
}

bool ParseRenderOptions(int argc, const char* const* argv, RenderOptions& o, std::string& error) {
    o = RenderOptions();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            o.help = true;
            return true;
        } else if (arg == "--list-params") {
            o.listParams = true;
        } else if (arg == "--input") {
            if (!value(o.input)) return false;
        } else if (arg == "--out") {
            if (!value(o.outDir)) return false;
        } else if (arg == "--size") {
            if (!value(v)) return false;
            if (!ParseSize(v, o.width, o.height)) {
                error = "bad --size '" + v + "': expected WxH with both at least 1 (e.g. 320x180)";
                return false;
            }
        } else if (arg == "--frames") {
            long n = 0;
            if (!value(v)) return false;
            if (!ParseInt(v, n) || n < 1 || n > 1000000) {
                error = "bad --frames '" + v + "': expected a whole number of at least 1";
                return false;
            }
            o.frames = int(n);
        } else if (arg == "--fps") {
            if (!value(v)) return false;
            if (!ParseDouble(v, o.fps) || o.fps <= 0) {
                error = "bad --fps '" + v + "': expected a number above 0";
                return false;
            }
        } else if (arg == "--bpm") {
            if (!value(v)) return false;
            if (!ParseDouble(v, o.bpm) || o.bpm <= 0) {
                error = "bad --bpm '" + v + "': expected a number above 0";
                return false;
            }
        } else if (arg == "--time-offset") {
            if (!value(v)) return false;
            if (!ParseDouble(v, o.timeOffset)) {
                error = "bad --time-offset '" + v + "': expected a number";
                return false;
            }
        } else if (arg == "--param") {
            if (!value(v)) return false;
            const size_t eq = v.find('=');
            if (eq == std::string::npos || eq == 0) {
                error = "bad --param '" + v + "': expected NAME=VALUE";
                return false;
            }
            o.params.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (!arg.empty() && arg[0] == '-') {
            error = "unknown option " + arg + " (see --help)";
            return false;
        } else if (o.plugin.empty()) {
            o.plugin = arg;
        } else {
            error = "unexpected argument '" + arg + "' (one plugin path only)";
            return false;
        }
    }
    if (o.plugin.empty()) {
        error = "no plugin given (see --help)";
        return false;
    }
    if (o.listParams) return true;
    if (o.input.empty()) {
        error = "no --input image given";
        return false;
    }
    if (o.outDir.empty()) {
        error = "no --out folder given";
        return false;
    }
    return true;
}

} // namespace ffglhost
