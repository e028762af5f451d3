#include "RenderOptions.h"

#include "ImageIO.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <cctype>
#include <vector>

namespace ffglhost {

const char* RenderUsage() {
    return "usage: ffgl-render PLUGIN [--input SOURCE] --out DIR|FILE [--contact-sheet SHEET] [options]\n"
           "       ffgl-render PLUGIN --list-params\n"
           "\n"
           "Loads an FFGL 2.x effect library, feeds it SOURCE frame by frame on a headless\n"
           "OpenGL context and writes the result as PNG frames, one PNG still, a video\n"
           "file and/or a contact sheet. Options take their value as --opt VALUE or\n"
           "--opt=VALUE.\n"
           "\n"
           "Input\n"
           "  --input SOURCE      demo:dancer (default): a built-in dancing figure with alpha\n"
           "                      demo:dancer-luma: the same figure on a dark backdrop, no alpha\n"
           "                      IMAGE.png: a still; frames/%05d.png: a numbered PNG sequence;\n"
           "                      any other file: a video read through ffmpeg (alpha kept)\n"
           "  --start-number N    first number of a numbered sequence (default: the lowest\n"
           "                      found); also the first number of numbered output\n"
           "  --seed N            the dancer's variation (clothes, tempo; default 1)\n"
           "  --edge-noise A      keyer-like alpha flicker on the dancer's outline, 0..1\n"
           "\n"
           "Output (checked before rendering; existing outputs are kept unless -y)\n"
           "  --out DIR           straight alpha PNG frames DIR/frame_00000.png ... (write DIR/\n"
           "                      when the name has a dot)\n"
           "  --out NAME_%05d.png numbered PNG frames\n"
           "  --out NAME.png      one PNG still (with --frames 1)\n"
           "  --out FILE.mp4      a video: .mp4 .mov .m4v .mkv (H.264), .webm (VP9), .avi, .gif\n"
           "  --codec C           h264, prores (ProRes 4444), qtrle (QuickTime Animation), vp9,\n"
           "                      mpeg4 or gif; prores and qtrle keep alpha\n"
           "  --contact-sheet F   a grid of evenly spaced frames labelled with their time:\n"
           "                      F.png, or F.jpg through ffmpeg\n"
           "  --sheet-frames N    frames on the sheet (default 12)\n"
           "  --sheet-columns N   columns of the sheet (default 4)\n"
           "  --sheet-width PX    width of one cell (default 320)\n"
           "  --background B      none, checker, black, white, grey or #RRGGBB: what shows\n"
           "                      through transparent parts. PNG frames keep alpha unless\n"
           "                      given; video is over black unless given; --background none\n"
           "                      keeps alpha in .mov (ProRes 4444) and .webm (VP9) video\n"
           "  --compare MODE      side: the input beside the effect (twice as wide);\n"
           "                      split: the input on the left half, the effect on the right\n"
           "  --size WxH          output size (default: the input's, 640x360 for the dancer)\n"
           "  -y, --overwrite     replace existing files and earlier frames of the same name\n"
           "\n"
           "Time\n"
           "  --frames N          number of frames (default: all of a sequence or video, else 1)\n"
           "  --duration S        seconds to render (frames = S x fps)\n"
           "  --fps F             frame rate; host time = frame / F + offset (default 30, or a\n"
           "                      video input's own rate)\n"
           "  --time-offset S     seconds added to the host time (default 0)\n"
           "  --bpm B             tempo for the bar phase (4 beats a bar, default 120)\n"
           "\n"
           "Parameters\n"
           "  --param NAME=VALUE  set a parameter before the first frame; NAME is the name or\n"
           "                      the display name; an option takes its label or index, a\n"
           "                      boolean true/false/on/off/1/0 (repeatable)\n"
           "  --param-at T:NAME=VALUE  change a parameter from host time T on (repeatable)\n"
           "  --preset FILE       values from a .json or .ini preset (repeatable; --param wins)\n"
           "  --save-preset FILE  write the values the render starts with (.json or .ini)\n"
           "  --list-params       print the parameters, their ranges and what they do, and exit\n"
           "\n"
           "  --quiet             no progress bar (it shows only on a terminal anyway)\n"
           "  --version           the program's version\n"
           "  --help              this text\n"
           "\n"
           "Examples\n"
           "  ffgl-render Qel_Halostrands.so --duration 6 --fps 24 --out demo.mp4 \\\n"
           "      --contact-sheet sheet.png\n"
           "  ffgl-render Qel_Halostrands.so --param Palette=Neon --param \"Render Scale=50%\" \\\n"
           "      --param-at 3:Palette=Fire --duration 6 --out frames/\n"
           "  ffgl-render Qel_Halostrands.so --input demo:dancer-luma --param \"Mask Source=Luma Key\" \\\n"
           "      --frames 48 --out luma.mp4\n"
           "  ffgl-render Qel_Halostrands.so --input clip.mov --size 640x360 --out clip_fx.mp4\n"
           "  ffgl-render Qel_Halostrands.so --preset presets/neon_tight.ini --background none \\\n"
           "      --duration 4 --out overlay.mov\n"
           "  ffgl-render Qel_Halostrands.so --input shot.%04d.png --start-number 1001 \\\n"
           "      --compare side --out compare.mp4\n"
           "\n"
           "FX_CLOCK=host is set before the plugin is loaded, so the plugin's time follows\n"
           "the host time and renders are repeatable. The plugin's output is premultiplied;\n"
           "frames are written un-premultiplied as straight-alpha RGBA PNGs.\n"
           "Files are written under a hidden temporary name and renamed when complete, so\n"
           "a failed or interrupted run (Ctrl-C) leaves no half-written file behind.\n"
           "The GL state is checked after every plugin call; a change is reported on stderr.\n"
           "\n"
           "Exit status: 0 success (also when stopping before the end of the input),\n"
           "1 bad command line, input or output, 2 plugin failure (also a damaged plugin\n"
           "file), 3 frames written but the plugin changed the host's GL state,\n"
           "128+N interrupted by signal N.\n";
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
    if (!ImageSizeAllowed(w, h)) return false;
    width = uint32_t(w);
    height = uint32_t(h);
    return true;
}

namespace {

struct OptionSpec {
    const char* name;
    bool takesValue;
};

const OptionSpec kOptions[] = {
    {"--help", false},          {"--version", false},      {"--list-params", false},  {"--quiet", false},
    {"--overwrite", false},     {"--input", true},         {"--out", true},           {"--size", true},
    {"--frames", true},         {"--duration", true},      {"--fps", true},           {"--bpm", true},
    {"--time-offset", true},    {"--param", true},         {"--param-at", true},      {"--contact-sheet", true},
    {"--sheet-frames", true},   {"--sheet-columns", true}, {"--sheet-width", true},   {"--background", true},
    {"--seed", true},           {"--edge-noise", true},    {"--start-number", true},  {"--codec", true},
    {"--preset", true},         {"--save-preset", true},   {"--compare", true},
};

const OptionSpec* FindOption(const std::string& name) {
    for (const OptionSpec& o : kOptions)
        if (name == o.name) return &o;
    return nullptr;
}

char Lower(char c) {
    return char(std::tolower(static_cast<unsigned char>(c)));
}

size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

} // namespace

std::string NearestWord(const std::string& word, const std::vector<std::string>& known) {
    std::string best;
    // Up to a third of the letters, and two slips (e.g. swapped letters) in words of four or more.
    size_t bestDistance = (word.size() >= 4 ? std::max<size_t>(2, word.size() / 3) : 1) + 1;
    for (const std::string& k : known) {
        const size_t d = EditDistance(word, k);
        if (d < bestDistance) {
            bestDistance = d;
            best = k;
        }
    }
    return best;
}

std::string RenderVersion() {
#ifdef FFGL_RENDER_VERSION
    return std::string("ffgl-render ") + FFGL_RENDER_VERSION;
#else
    return "ffgl-render";
#endif
}

bool ParseRenderOptions(int argc, const char* const* argv, RenderOptions& o, std::string& error) {
    o = RenderOptions();
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Short forms.
        if (arg == "-h") arg = "--help";
        if (arg == "-q") arg = "--quiet";
        if (arg == "-y") arg = "--overwrite";
        // "--frames=1" is "--frames 1".
        std::string inlineValue;
        bool hasInline = false;
        if (arg.rfind("--", 0) == 0) {
            const size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                inlineValue = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                hasInline = true;
            }
        }
        const OptionSpec* option = arg.size() > 1 && arg[0] == '-' ? FindOption(arg) : nullptr;
        if (arg.size() > 1 && arg[0] == '-' && !option) {
            std::vector<std::string> names;
            for (const OptionSpec& k : kOptions)
                names.push_back(k.name);
            const std::string near = NearestWord(arg.rfind("--", 0) == 0 ? arg : "-" + arg, names);
            error = "unknown option " + arg + (near.empty() ? "" : "; did you mean " + near + "?") + " (see --help)";
            return false;
        }
        if (option && !option->takesValue && hasInline) {
            error = arg + " takes no value";
            return false;
        }
        std::string v;
        auto value = [&](std::string& out) {
            if (hasInline) {
                out = inlineValue;
                return true;
            }
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        if (arg == "--help") {
            o.help = true;
            return true;
        } else if (arg == "--version") {
            o.version = true;
            return true;
        } else if (arg == "--list-params") {
            o.listParams = true;
        } else if (arg == "--overwrite") {
            o.overwrite = true;
        } else if (arg == "--input") {
            if (!value(o.input)) return false;
        } else if (arg == "--out") {
            if (!value(o.out)) return false;
            if (o.out.empty()) {
                error = "--out needs a folder or file name";
                return false;
            }
        } else if (arg == "--size") {
            if (!value(v)) return false;
            if (!ParseSize(v, o.width, o.height)) {
                error = "bad --size '" + v + "': expected WxH (e.g. 320x180), " + ImageSizeLimitText();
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
        } else if (arg == "--duration") {
            if (!value(v)) return false;
            if (!ParseDouble(v, o.duration) || o.duration <= 0 || o.duration > 86400) {
                error = "bad --duration '" + v + "': expected seconds above 0";
                return false;
            }
        } else if (arg == "--fps") {
            if (!value(v)) return false;
            if (!ParseDouble(v, o.fps) || o.fps <= 0 || o.fps > 1000) {
                error = "bad --fps '" + v + "': expected a number above 0";
                return false;
            }
            o.fpsGiven = true;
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
        } else if (arg == "--param-at") {
            if (!value(v)) return false;
            ParamChangeText change;
            if (!ParseParamChange(v, change, error)) return false;
            o.paramChanges.push_back(change);
        } else if (arg == "--contact-sheet") {
            if (!value(o.contactSheet)) return false;
            if (o.contactSheet.empty()) {
                error = "--contact-sheet needs a file name";
                return false;
            }
        } else if (arg == "--sheet-frames" || arg == "--sheet-columns" || arg == "--sheet-width") {
            long n = 0;
            if (!value(v)) return false;
            const long lo = arg == "--sheet-width" ? 16 : 1, hi = arg == "--sheet-width" ? 4096 : 256;
            if (!ParseInt(v, n) || n < lo || n > hi) {
                error = "bad " + arg + " '" + v + "': expected a whole number from " + std::to_string(lo) + " to " +
                        std::to_string(hi);
                return false;
            }
            (arg == "--sheet-frames" ? o.sheetCells : arg == "--sheet-columns" ? o.sheetColumns : o.sheetCellWidth) =
                int(n);
        } else if (arg == "--background") {
            if (!value(v)) return false;
            if (!ParseBackground(v, o.background, error)) return false;
            o.backgroundGiven = true;
        } else if (arg == "--seed") {
            long n = 0;
            if (!value(v)) return false;
            // Up to 2^32 - 1; written so that it also compiles where long has 32 bits.
            if (!ParseInt(v, n) || n < 0 || uint32_t(n) != static_cast<unsigned long>(n)) {
                error = "bad --seed '" + v + "': expected a whole number from 0";
                return false;
            }
            o.seed = uint32_t(n);
        } else if (arg == "--edge-noise") {
            if (!value(v)) return false;
            if (!ParseDouble(v, o.edgeNoise) || o.edgeNoise < 0 || o.edgeNoise > 1) {
                error = "bad --edge-noise '" + v + "': expected a number from 0 to 1";
                return false;
            }
        } else if (arg == "--start-number") {
            long n = 0;
            if (!value(v)) return false;
            if (!ParseInt(v, n) || n < 0 || n > 999999999L) {
                error = "bad --start-number '" + v + "': expected a whole number from 0";
                return false;
            }
            o.startNumber = int(n);
        } else if (arg == "--codec") {
            if (!value(o.codec)) return false;
        } else if (arg == "--preset") {
            if (!value(v)) return false;
            o.presets.push_back(v);
        } else if (arg == "--save-preset") {
            if (!value(o.savePreset)) return false;
        } else if (arg == "--compare") {
            if (!value(v)) return false;
            if (v == "side")
                o.compare = RenderOptions::Compare::Side;
            else if (v == "split")
                o.compare = RenderOptions::Compare::Split;
            else {
                error = "bad --compare '" + v + "': expected side or split";
                return false;
            }
        } else if (arg == "--quiet") {
            o.quiet = true;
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
        error = "--input is empty (the default is demo:dancer)";
        return false;
    }
    if (o.out.empty() && o.contactSheet.empty() && o.savePreset.empty()) {
        error = "no --out given (a folder for PNG frames or a video file such as demo.mp4), nor --contact-sheet";
        return false;
    }
    if (o.frames > 0 && o.duration > 0) {
        error = "give --frames or --duration, not both";
        return false;
    }
    return true;
}

} // namespace ffglhost
