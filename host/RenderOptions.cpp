/*
 * Parses ffgl-render's command line into RenderOptions and builds its help text, both from one
 * table of option rows. MakeTable's rows each hold a long and optional short name, a value kind, a
 * help text with its section, a parse lambda and, for choices, the allowed words.
 * RenderOptionTable builds that table once and caches it. ParseCommandLine walks argv, splits
 * --opt=VALUE, checks choice words and hands each value to its row's lambda, which stores it.
 * ParseRenderOptions then adds the rules that span several options. Unknown names and words get a
 * suggestion from a case-insensitive edit distance.
 */
#include "RenderOptions.h"

#include "ImageIO.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace ffglhost {

// The whole text must be a number: "1.5x" fails on the trailing character, "1e400" on the overflow
// errno, and "inf" or "nan", which strtod accepts, on the isfinite check. `value` is written only
// on success.
bool ParseDouble(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtod sets errno only on error, so a value left over from an earlier call would otherwise
    // fail a good number.
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || !end || *end != '\0' || !std::isfinite(v)) return false;
    value = v;
    return true;
}

// Base 10 only, with the same rules as ParseDouble: empty text, trailing characters and
// out-of-range numbers fail, and `value` is untouched then.
bool ParseInt(const std::string& text, long& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || !end || *end != '\0') return false;
    value = v;
    return true;
}

// Splits at the first lower-case 'x': "320x180" gives 320 and 180, while "320X180" fails. Both
// halves must be whole numbers that ImageSizeAllowed accepts before they are narrowed to uint32_t,
// and neither output changes on failure.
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

char Lower(char c) {
    return char(std::tolower(static_cast<unsigned char>(c)));
}

// Levenshtein distance, ignoring case, kept in a single row of b.size() + 1 cells. For example
// "fsp" against "fps" is 2, "Fit" against "fit" is 0, and an empty `a` gives b.size().
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // `diagonal` carries the previous row's cell at j - 1, which the loop below has already
        // overwritten by the time it is needed.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // The old row[j] is saved so that it becomes the diagonal for j + 1.
            const size_t up = row[j];
            row[j] = std::min(
                {row[j] + 1, row[j - 1] + 1, diagonal + (Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// False when `start` is longer than `text`; an empty `start` matches any text.
bool StartsWithNoCase(const std::string& text, const std::string& start) {
    if (start.size() > text.size()) return false;
    for (size_t i = 0; i < start.size(); ++i)
        if (Lower(text[i]) != Lower(start[i])) return false;
    return true;
}

// Parsers shared by several rows: a whole number or a number within limits,
// with one message form for all of them.
bool WholeIn(const char* option, const std::string& v, long lo, long hi, long& n, std::string& error) {
    if (ParseInt(v, n) && n >= lo && n <= hi) return true;
    // The upper bound is left out of the message when it is a million or more, so --start-number's
    // message reads "from 0". `n` may already hold a parsed but out-of-range number when this
    // fails.
    error = std::string("bad ") + option + " '" + v + "': expected a whole number from " +
            std::to_string(lo) + (hi < 1000000 ? " to " + std::to_string(hi) : std::string());
    return false;
}

// Accepts (0, limit]: --fps allows up to 1000 and --bpm up to 1e9. `out` is written only on
// success.
bool Above(const char* option, const std::string& v, double limit, double& out, std::string& error) {
    double d = 0;
    if (ParseDouble(v, d) && d > 0 && d <= limit) {
        out = d;
        return true;
    }
    error = std::string("bad ") + option + " '" + v + "': expected a number above 0";
    return false;
}

// `out` is written only when the value is not empty.
bool NotEmpty(const char* option, const char* what, const std::string& v, std::string& out,
              std::string& error) {
    if (v.empty()) {
        error = std::string(option) + " needs " + what;
        return false;
    }
    out = v;
    return true;
}

using O = RenderOptions;

// Row order is help order, and a change of section starts a new heading in FormatOptionHelp. Flag
// rows return the assignment of true, and most other rows store a value and then return true
// through the comma operator. Choice lambdas run only after ParseCommandLine has checked the word
// against the row's list.
std::vector<OptionSpec> MakeTable() {
    using K = ValueKind;
    return {
        // Input
        {"--input", nullptr, K::Text, "SOURCE", "Input",
         "demo:dancer (default): a built-in dancing figure with alpha\n"
         "demo:dancer-luma: the same figure on a dark backdrop, no alpha\n"
         "IMAGE.png: a still; frames/%05d.png: a numbered PNG sequence;\n"
         "any other file: a video read through ffmpeg (alpha kept)",
         [](O& o, const std::string& v, std::string& e) {
             // An empty --input is refused here, so --input= cannot silently fall back to the
             // default.
             if (v.empty()) {
                 e = "--input is empty (the default is demo:dancer)";
                 return false;
             }
             o.input = v;
             return true;
         }},
        {"--start-number", nullptr, K::Whole, "N", "Input",
         "first number of a numbered sequence (default: the lowest\n"
         "found); also the first number of numbered output",
         [](O& o, const std::string& v, std::string& e) {
             long n = 0;
             // The accepted range is 0 to 999999999; the default when it is not given lies outside
             // this file.
             if (!WholeIn("--start-number", v, 0, 999999999L, n, e)) return false;
             o.startNumber = int(n);
             return true;
         }},
        {"--fit",
         nullptr,
         K::Choice,
         "MODE",
         "Input",
         "input of another shape than the output: contain (default)\n"
         "shows all of it with transparent bars, cover fills the frame\n"
         "and cuts the overhang, stretch distorts it to the frame",
         [](O& o, const std::string& v, std::string&) {
             // Only "contain", "cover" or "stretch" reach this lambda, so the final branch stands
             // for "contain".
             o.fit = v == "stretch" ? O::Fit::Stretch : v == "cover" ? O::Fit::Cover : O::Fit::Contain;
             return true;
         },
         {"contain", "cover", "stretch"}},
        {"--loop", nullptr, K::Flag, nullptr, "Input",
         "footage that ends before the render starts again (without it\n"
         "the last frame is held, with a warning)",
         [](O& o, const std::string&, std::string&) { return o.loop = true; }},
        {"--seed", nullptr, K::Whole, "N", "Input", "the dancer's variation (clothes, tempo; default 1)",
         [](O& o, const std::string& v, std::string& e) {
             // A negative number fails, and so does one that changes on its way through uint32_t:
             // on a 64-bit long, 4294967296 becomes 0 and no longer equals n.
             long n = 0;
             // Up to 2^32 - 1; written so that it also compiles where long has 32 bits.
             if (!ParseInt(v, n) || n < 0 || uint32_t(n) != static_cast<unsigned long>(n)) {
                 e = "bad --seed '" + v + "': expected a whole number from 0";
                 return false;
             }
             o.seed = uint32_t(n);
             return true;
         }},
        {"--edge-noise", nullptr, K::Number, "A", "Input",
         "keyer-like alpha flicker on the dancer's outline, 0..1",
         [](O& o, const std::string& v, std::string& e) {
             // The value is parsed straight into o.edgeNoise and must lie in [0, 1] inclusive.
             if (!ParseDouble(v, o.edgeNoise) || o.edgeNoise < 0 || o.edgeNoise > 1) {
                 e = "bad --edge-noise '" + v + "': expected a number from 0 to 1";
                 return false;
             }
             return true;
         }},
        // Output
        {"--out", nullptr, K::Text, "DIR|FILE", "Output",
         "DIR: straight alpha PNG frames DIR/frame_00000.png ... (write\n"
         "DIR/ when the name has a dot); NAME_%05d.png: numbered PNG\n"
         "frames; NAME.png: one PNG still (with --frames 1); FILE.mp4:\n"
         "a video: .mp4 .mov .m4v .mkv (H.264), .webm (VP9), .avi, .gif",
         [](O& o, const std::string& v, std::string& e) {
             return NotEmpty("--out", "a folder or file name", v, o.out, e);
         }},
        {"--codec",
         nullptr,
         K::Choice,
         "C",
         "Output",
         "the video encoder: h264, prores (ProRes 4444), qtrle\n"
         "(QuickTime Animation), vp9, mpeg4 or gif; it never decides\n"
         "transparency (see --background)",
         [](O& o, const std::string& v, std::string&) { return o.codec = v, true; },
         {"h264", "prores", "qtrle", "vp9", "mpeg4", "gif"}},
        {"--background", nullptr, K::Text, "B", "Output",
         "none, checker, black, white, grey or #RRGGBB: what shows\n"
         "through transparent parts. PNG frames keep alpha unless it is\n"
         "given. Video is always over black unless it is given; only\n"
         "--background none keeps alpha, in .mov (ProRes 4444 or\n"
         "qtrle) and .webm (VP9)",
         [](O& o, const std::string& v, std::string& e) {
             // backgroundGiven is set only once ParseBackground succeeds, so PNG output keeps
             // alpha unless a valid --background was given.
             if (!ParseBackground(v, o.background, e)) return false;
             return o.backgroundGiven = true;
         }},
        {"--contact-sheet", nullptr, K::Text, "F", "Output",
         "a grid of evenly spaced frames labelled with their time:\n"
         "F.png, or F.jpg through ffmpeg",
         [](O& o, const std::string& v, std::string& e) {
             return NotEmpty("--contact-sheet", "a file name", v, o.contactSheet, e);
         }},
        {"--sheet-frames", nullptr, K::Whole, "N", "Output", "frames on the sheet (default 12)",
         [](O& o, const std::string& v, std::string& e) {
             long n = 0;
             if (!WholeIn("--sheet-frames", v, 1, 256, n, e)) return false;
             // The comma operator stores the count and then returns true; the same pattern is used
             // by the other sheet rows.
             return o.sheetCells = int(n), true;
         }},
        {"--sheet-columns", nullptr, K::Whole, "N", "Output", "columns of the sheet (default 4)",
         [](O& o, const std::string& v, std::string& e) {
             long n = 0;
             if (!WholeIn("--sheet-columns", v, 1, 256, n, e)) return false;
             return o.sheetColumns = int(n), true;
         }},
        {"--sheet-width", nullptr, K::Whole, "PX", "Output", "width of one cell (default 320)",
         [](O& o, const std::string& v, std::string& e) {
             long n = 0;
             if (!WholeIn("--sheet-width", v, 16, 4096, n, e)) return false;
             return o.sheetCellWidth = int(n), true;
         }},
        {"--compare",
         nullptr,
         K::Choice,
         "MODE",
         "Output",
         "side: the input beside the effect (twice as wide);\n"
         "split: the input on the left half, the effect on the right",
         [](O& o, const std::string& v, std::string&) {
             // Only "side" or "split" get here, so every value other than "side" means Split.
             o.compare = v == "side" ? O::Compare::Side : O::Compare::Split;
             return true;
         },
         {"side", "split"}},
        {"--size", nullptr, K::Size, "WxH", "Output",
         "output size (default: the input's, 640x360 for the dancer)",
         [](O& o, const std::string& v, std::string& e) {
             // ParseSize leaves o.width and o.height unchanged on failure.
             if (ParseSize(v, o.width, o.height)) return true;
             e = "bad --size '" + v + "': expected WxH (e.g. 320x180), " + ImageSizeLimitText();
             return false;
         }},
        {"--overwrite", "-y", K::Flag, nullptr, "Output",
         "replace existing outputs; in a frame folder only earlier frames\n"
         "of the output's own naming are removed, never an input",
         [](O& o, const std::string&, std::string&) { return o.overwrite = true; }},
        // Time
        {"--frames", nullptr, K::Whole, "N", "Time",
         "number of frames (default: all of a sequence or video, else 1)",
         [](O& o, const std::string& v, std::string& e) {
             long n = 0;
             // The accepted range is 1 to 1000000 frames.
             if (!ParseInt(v, n) || n < 1 || n > 1000000) {
                 e = "bad --frames '" + v + "': expected a whole number of at least 1";
                 return false;
             }
             return o.frames = int(n), true;
         }},
        {"--duration", nullptr, K::Number, "S", "Time", "seconds to render (frames = S x fps)",
         [](O& o, const std::string& v, std::string& e) {
             // Seconds in (0, 86400]; the exclusive check against --frames is made in
             // ParseRenderOptions.
             if (!ParseDouble(v, o.duration) || o.duration <= 0 || o.duration > 86400) {
                 e = "bad --duration '" + v + "': expected seconds above 0";
                 return false;
             }
             return true;
         }},
        {"--fps", nullptr, K::Number, "F", "Time",
         "frame rate; host time = frame / F + offset (default 30, or a\n"
         "video input's own rate)",
         [](O& o, const std::string& v, std::string& e) {
             // fpsGiven tells a rate given on the command line apart from the default of 30, which
             // the help says a video's own rate can replace.
             if (!Above("--fps", v, 1000, o.fps, e)) return false;
             return o.fpsGiven = true;
         }},
        {"--time-offset", nullptr, K::Number, "S", "Time", "seconds added to the host time (default 0)",
         [](O& o, const std::string& v, std::string& e) {
             // Any finite number is accepted here, negative ones included.
             if (ParseDouble(v, o.timeOffset)) return true;
             e = "bad --time-offset '" + v + "': expected a number";
             return false;
         }},
        {"--bpm", nullptr, K::Number, "B", "Time", "tempo for the bar phase (4 beats a bar, default 120)",
         [](O& o, const std::string& v, std::string& e) { return Above("--bpm", v, 1e9, o.bpm, e); }},
        // Parameters
        {"--param", nullptr, K::Text, "NAME=VALUE", "Parameters",
         "set a parameter before the first frame; NAME is the name or\n"
         "the display name; an option takes its label or index, a\n"
         "boolean true/false/on/off/1/0 (repeatable)",
         [](O& o, const std::string& v, std::string& e) {
             // The split is at the first '=', so "A=b=c" gives name "A" and value "b=c". "=5" is
             // refused, while "A=" passes here with an empty value.
             const size_t eq = v.find('=');
             if (eq == std::string::npos || eq == 0) {
                 e = "bad --param '" + v + "': expected NAME=VALUE";
                 return false;
             }
             o.params.emplace_back(v.substr(0, eq), v.substr(eq + 1));
             return true;
         }},
        {"--param-at", nullptr, K::Text, "T:NAME=VALUE", "Parameters",
         "change a parameter from host time T on (repeatable)",
         [](O& o, const std::string& v, std::string& e) {
             // ParseParamChange does the T:NAME=VALUE parsing and its error messages; changes are
             // kept in command-line order.
             ParamChangeText change;
             if (!ParseParamChange(v, change, e)) return false;
             o.paramChanges.push_back(change);
             return true;
         }},
        {"--preset", nullptr, K::Text, "FILE", "Parameters",
         "values from a .json or .ini preset (repeatable; --param wins)",
         [](O& o, const std::string& v, std::string& e) {
             // Presets are kept in the order they are given, and any number of them may be given.
             std::string path;
             if (!NotEmpty("--preset", "a file name", v, path, e)) return false;
             o.presets.push_back(path);
             return true;
         }},
        {"--save-preset", nullptr, K::Text, "FILE", "Parameters",
         "write the values the render starts with (.json or .ini)",
         [](O& o, const std::string& v, std::string& e) {
             return NotEmpty("--save-preset", "a file name", v, o.savePreset, e);
         }},
        {"--list-params", nullptr, K::Flag, nullptr, "Parameters",
         "print the parameters, their ranges and what they do, and exit",
         [](O& o, const std::string&, std::string&) { return o.listParams = true; }},
        // General
        {"--quiet", "-q", K::Flag, nullptr, "", "no progress bar (it shows only on a terminal anyway)",
         [](O& o, const std::string&, std::string&) { return o.quiet = true; }},
        {"--version", nullptr, K::Flag, nullptr, "", "the program's version",
         [](O& o, const std::string&, std::string&) { return o.version = true; }},
        {"--help", "-h", K::Flag, nullptr, "", "this text",
         [](O& o, const std::string&, std::string&) { return o.help = true; }},
    };
}

// Builds the left column of a help line, for example "  -y, --overwrite" or "  --size WxH".
std::string Left(const OptionSpec& o) {
    std::string left = "  ";
    if (o.shortName) left += std::string(o.shortName) + ", ";
    left += o.name;
    if (o.value) left += std::string(" ") + o.value;
    return left;
}

// Joins words for a message: {"contain", "cover", "stretch"} gives "contain, cover or stretch".
// One word comes back as it is, and an empty list gives "".
std::string JoinChoices(const std::vector<std::string>& words) {
    std::string out;
    for (size_t i = 0; i < words.size(); ++i)
        out += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    return out;
}

} // namespace

// The function-local static is built on the first call, with initialization that C++11 makes
// thread-safe, and the returned reference stays valid for the whole program.
const std::vector<OptionSpec>& RenderOptionTable() {
    static const std::vector<OptionSpec> table = MakeTable();
    return table;
}

// Keeps the table's order rather than the order of `names`; names that are not in the table are
// skipped.
std::vector<OptionSpec> SelectOptions(const std::vector<std::string>& names) {
    std::vector<OptionSpec> rows;
    for (const OptionSpec& o : RenderOptionTable())
        if (std::find(names.begin(), names.end(), o.name) != names.end()) rows.push_back(o);
    return rows;
}

// First the closest known word within the allowed distance, with ties going to the earlier word.
// Failing that, the only known word that starts with `word`.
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
    // The prefix search runs only when no close word was found and `word` has at least two
    // characters.
    if (!best.empty() || word.size() < 2) return best;
    // A beginning shared with one known word only ("Luma" for "Luma Key").
    for (const std::string& k : known) {
        if (!StartsWithNoCase(k, word)) continue;
        // Two different known words sharing the beginning make the answer ambiguous, so nothing is
        // suggested; the same word listed twice does not count.
        if (!best.empty() && best != k) return {};
        best = k;
    }
    return best;
}

// Returns either an empty string or a suffix ready to append to an error message.
std::string DidYouMean(const std::string& word, const std::vector<std::string>& known) {
    const std::string near = NearestWord(word, known);
    return near.empty() ? std::string() : " (did you mean '" + near + "'?)";
}

// The version is fixed when the program is built: with FFGL_RENDER_VERSION defined it is appended,
// otherwise only the name is printed.
std::string RenderVersion() {
#ifdef FFGL_RENDER_VERSION
    return std::string("ffgl-render ") + FFGL_RENDER_VERSION;
#else
    return "ffgl-render";
#endif
}

// Lays out the options in two columns with the help text starting at column 22. Each '\n' in a
// help text starts a continuation line indented 22 spaces. A row with an empty section, like the
// general ones, gets a blank line but no heading.
std::string FormatOptionHelp(const std::vector<OptionSpec>& table) {
    const size_t column = 22;
    std::string out;
    // The starting value matches no shown row's section, so the first row always opens its
    // section.
    std::string section = "\x01";
    for (const OptionSpec& o : table) {
        if (section != o.section) {
            section = o.section;
            out += "\n";
            if (!section.empty()) out += section + "\n";
        }
        std::string left = Left(o);
        // A left part is padded to column 22 only if at least two spaces remain. "  --save-preset
        // FILE" has 20 characters and gets exactly two spaces, while the 25-character "
        // --param-at T:NAME=VALUE" just gets two spaces and its help starts past the column.
        left += left.size() + 2 <= column ? std::string(column - left.size(), ' ') : "  ";
        std::string help = o.help;
        size_t start = 0;
        // `start <= help.size()` lets an empty help, or the final segment after the last '\n',
        // still print one line; the loop ends once start reaches size + 1.
        for (bool first = true; start <= help.size(); first = false) {
            size_t end = help.find('\n', start);
            if (end == std::string::npos) end = help.size();
            out += (first ? left : std::string(column, ' ')) + help.substr(start, end - start) + "\n";
            start = end + 1;
        }
    }
    return out;
}

// Built on the first call, with the option list generated from the same table the parser uses.
const std::string& RenderUsage() {
    static const std::string usage =
        "usage: ffgl-render PLUGIN [--input SOURCE] --out DIR|FILE [--contact-sheet SHEET] [options]\n"
        "       ffgl-render PLUGIN --list-params\n"
        "\n"
        "Loads an FFGL 2.x effect library, feeds it SOURCE frame by frame on a headless\n"
        "OpenGL context and writes the result as PNG frames, one PNG still, a video\n"
        "file and/or a contact sheet. Options take their value as --opt VALUE or\n"
        "--opt=VALUE. The command line and the parameters are checked first, then the\n"
        "input, then every output, all before the first frame is rendered.\n" +
        FormatOptionHelp(RenderOptionTable()) +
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
        "An output is never an input: a render that would write over or clean up a file\n"
        "it reads is refused. One render at a time writes an output (a hidden .lock file\n"
        "beside it). Files are written under a hidden temporary name and renamed when\n"
        "complete, so a failed or interrupted run (Ctrl-C, a closed terminal, kill) leaves\n"
        "no half-written file behind; frames already written to a folder stay.\n"
        "The GL state is checked after every plugin call; a change is reported on stderr.\n"
        "\n"
        "Exit status: 0 success (also when stopping before the end of the input),\n"
        "1 bad command line, input or output, 2 plugin failure (also a plugin file cut\n"
        "short), 3 frames written but the plugin changed the host's GL state,\n"
        "128+N interrupted by signal N.\n";
    return usage;
}

bool ParseCommandLine(const std::vector<OptionSpec>& table, int argc, const char* const* argv,
                      RenderOptions& o, std::string& error) {
    // Resetting first means every option not given keeps its RenderOptions default, whatever `o`
    // held before.
    o = RenderOptions();
    auto find = [&](const std::string& name) -> const OptionSpec* {
        for (const OptionSpec& row : table)
            if (name == row.name || (row.shortName && name == row.shortName)) return &row;
        return nullptr;
    };
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // "--frames=1" is "--frames 1".
        std::string inlineValue;
        bool hasInline = false;
        // Only tokens starting with "--" are split at '=', so "-y=1" is looked up whole and fails
        // as an unknown option.
        if (arg.rfind("--", 0) == 0) {
            const size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                inlineValue = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                hasInline = true;
            }
        }
        // A lone "-" is not treated as an option, so it can serve as the plugin path.
        const bool looksLikeOption = arg.size() > 1 && arg[0] == '-';
        const OptionSpec* option = looksLikeOption ? find(arg) : nullptr;
        if (looksLikeOption && !option) {
            std::vector<std::string> names;
            for (const OptionSpec& k : table)
                names.push_back(k.name);
            // A single-dash typo gets one more dash before matching, so "-fps" becomes "--fps" at
            // distance 0 and is suggested.
            const std::string near = NearestWord(arg.rfind("--", 0) == 0 ? arg : "-" + arg, names);
            error = "unknown option " + arg + (near.empty() ? "" : "; did you mean " + near + "?") +
                    " (see --help)";
            return false;
        }
        // Every token that is not an option is taken as the plugin path, and a second one is
        // refused.
        if (!option) {
            if (!o.plugin.empty()) {
                error = "unexpected argument '" + arg + "' (one plugin path only)";
                return false;
            }
            o.plugin = arg;
            continue;
        }
        std::string value;
        // Flags reject an inline value; other kinds take the inline value, or else the next
        // argument.
        if (option->kind == ValueKind::Flag) {
            if (hasInline) {
                error = std::string(option->name) + " takes no value";
                return false;
            }
        } else if (hasInline) {
            value = inlineValue;
        } else if (i + 1 < argc) {
            // The next argument is used whatever it looks like, so "--time-offset -2" works.
            value = argv[++i];
        } else {
            error = std::string(option->name) + " needs a value";
            return false;
        }
        // Choice words are checked here, before the row's lambda runs, with a suggestion appended
        // when one is close enough.
        if (option->kind == ValueKind::Choice &&
            std::find(option->choices.begin(), option->choices.end(), value) == option->choices.end()) {
            error = std::string("bad ") + option->name + " '" + value + "': expected " +
                    JoinChoices(option->choices) + DidYouMean(value, option->choices);
            return false;
        }
        if (!option->parse(o, value, error)) return false;
        // --help and --version answer at once, whatever follows.
        if (o.help || o.version) return true;
    }
    return true;
}

// Adds rules that involve several options. --help and --version need nothing else, and
// --list-params needs only the plugin. Everything else needs an output, where --save-preset alone
// is enough, at most one of --frames and --duration, and for --loop a length to loop to.
bool ParseRenderOptions(int argc, const char* const* argv, RenderOptions& o, std::string& error) {
    if (!ParseCommandLine(RenderOptionTable(), argc, argv, o, error)) return false;
    if (o.help || o.version) return true;
    if (o.plugin.empty()) {
        error = "no plugin given (see --help)";
        return false;
    }
    if (o.listParams) return true;
    // A render that only saves a preset counts as having an output here.
    if (o.out.empty() && o.contactSheet.empty() && o.savePreset.empty()) {
        error =
            "no --out given (a folder for PNG frames or a video file such as demo.mp4), nor --contact-sheet";
        return false;
    }
    if (o.frames > 0 && o.duration > 0) {
        error = "give --frames or --duration, not both";
        return false;
    }
    if (o.loop && o.frames == 0 && o.duration <= 0) {
        error = "--loop repeats the input until the render ends: give --frames or --duration";
        return false;
    }
    return true;
}

} // namespace ffglhost
