/*
 * Defines ffgl-view's command line. MakeTable takes ffgl-render's shared option rows and adds the
 * viewer's own rows, placing each under its help section. ViewOptionTable builds that table once,
 * and both ParseViewOptions and ViewUsage use it, so the parser and the help text list the same
 * options. The setters write into the ViewOptions fields through a cast of the RenderOptions the
 * shared parser passes them. ParseViewOptions then requires a plugin unless help or version was
 * asked for.
 */
#include "ViewOptions.h"

#include "Presets.h"

#include <string>

namespace ffglview {

namespace {

using ffglhost::OptionSpec;
using ffglhost::RenderOptions;
using K = ffglhost::ValueKind;

// This cast is valid only when o really is a ViewOptions, as the object that ParseViewOptions
// hands to the shared parser is.
ViewOptions& View(RenderOptions& o) {
    return static_cast<ViewOptions&>(o);
}

// Rejects an empty value with an error that names the option. Otherwise it copies the value into
// out and reports success.
bool NotEmpty(const char* option, const std::string& value, std::string& out, std::string& error) {
    if (value.empty()) {
        error = std::string(option) + " is empty";
        return false;
    }
    out = value;
    return true;
}

std::vector<OptionSpec> MakeTable() {
    // The rows ffgl-render has too, parsed exactly as there.
    std::vector<OptionSpec> table =
        ffglhost::SelectOptions({"--input", "--seed", "--edge-noise", "--size", "--fit", "--background",
                                 "--overwrite", "--fps", "--time-offset", "--bpm", "--param", "--preset"});
    // Each row gives the long name, short name, value kind, value placeholder, help section, help
    // text and a setter. The setter returns false and fills the error for a bad value. The flag
    // setters return the value of assigning true, which is true.
    const std::vector<OptionSpec> own = {
        {"--fixed-time", nullptr, K::Flag, nullptr, "Time",
         "host time = frame / fps + offset instead of the clock: every\n"
         "run shows the same frames as ffgl-render with the same options",
         [](RenderOptions& o, const std::string&, std::string&) { return View(o).fixedTime = true; }},
        {"--frames", nullptr, K::Whole, "N", "Time",
         "draw N frames, save a screenshot of the last one and close\n"
         "(for scripts; implies --fixed-time)",
         [](RenderOptions& o, const std::string& v, std::string& e) {
             long n = 0;
             // Only whole numbers from 1 to 1000000 pass. For example, "0", "abc" and "2000000"
             // all give the error below.
             if (!ffglhost::ParseInt(v, n) || n < 1 || n > 1000000) {
                 e = "bad --frames '" + v + "': expected a whole number of at least 1";
                 return false;
             }
             o.frames = int(n);
             // Besides the frame count, this turns on fixed time, so a scripted run shows the same
             // frames every time.
             return View(o).fixedTime = true;
         }},
        {"--shots", nullptr, K::Text, "DIR", "Output",
         "folder of screenshots (S key): shot_00001.png, ... the next\n"
         "free number, never replacing a file (default: this folder)",
         [](RenderOptions& o, const std::string& v, std::string& e) {
             return NotEmpty("--shots", v, View(o).shots, e);
         }},
        {"--record", nullptr, K::Text, "FILE", "Output",
         "what the R key records to: a video file, NAME_%05d.png or a\n"
         "folder, with ffgl-render's rules (-y to replace)",
         [](RenderOptions& o, const std::string& v, std::string& e) {
             return NotEmpty("--record", v, View(o).record, e);
         }},
        {"--save-preset", nullptr, K::Text, "FILE", "Parameters",
         "where P (and the panel's Save) writes the current values\n"
         "(.json or .ini, default preset.json; an existing file only\n"
         "with -y or the panel's replace box)",
         [](RenderOptions& o, const std::string& v, std::string& e) {
             // The file name is stored before its format is checked. A name whose extension
             // PresetFormat does not recognise still ends the parse with the error below.
             if (!NotEmpty("--save-preset", v, o.savePreset, e)) return false;
             if (!ffglhost::PresetFormat(v).empty()) return true;
             e = "--save-preset " + v + ": give a .json or .ini file name";
             return false;
         }},
        {"--presets", nullptr, K::Text, "DIR", "Parameters",
         "presets the number keys 1-9 recall, sorted by name (default:\n"
         "the presets shipped with the plugin)",
         [](RenderOptions& o, const std::string& v, std::string& e) {
             return NotEmpty("--presets", v, View(o).presetDir, e);
         }},
        {"--view",
         nullptr,
         K::Choice,
         "V",
         "Window",
         "effect (default), input, or split: input left, effect right",
         [](RenderOptions& o, const std::string& v, std::string& e) {
             ViewOptions& view = View(o);
             // Only these exact lowercase words are matched. The Choice list at the end of this
             // row names the same three for the help text.
             if (v == "effect")
                 view.view = ViewMode::Effect;
             else if (v == "input")
                 view.view = ViewMode::Input;
             else if (v == "split")
                 view.view = ViewMode::Split;
             else {
                 e = "bad --view '" + v + "'";
                 return false;
             }
             return true;
         },
         {"effect", "input", "split"}},
        {"--window", nullptr, K::Size, "WxH", "Window",
         "window size (default: --size, else 960x540); without --size\n"
         "the effect renders at the window's size and follows it",
         [](RenderOptions& o, const std::string& v, std::string& e) {
             ViewOptions& view = View(o);
             // windowGiven records that the size came from the command line rather than from a
             // default.
             if (ffglhost::ParseSize(v, view.windowWidth, view.windowHeight)) return view.windowGiven = true;
             e = "bad --window '" + v + "': expected WxH (e.g. 960x540)";
             return false;
         }},
        {"--hide-panel", nullptr, K::Flag, nullptr, "Window",
         "start without the parameter panel (H shows it)",
         [](RenderOptions& o, const std::string&, std::string&) { return View(o).hidePanel = true; }},
        {"--fullscreen", nullptr, K::Flag, nullptr, "Window", "start full screen (F toggles)",
         [](RenderOptions& o, const std::string&, std::string&) { return View(o).fullscreen = true; }},
        {"--version", nullptr, K::Flag, nullptr, "", "the program's version",
         [](RenderOptions& o, const std::string&, std::string&) { return o.version = true; }},
        {"--help", "-h", K::Flag, nullptr, "", "this text",
         [](RenderOptions& o, const std::string&, std::string&) { return o.help = true; }},
    };
    // Each of the viewer's rows goes under its heading, after the shared rows there.
    for (const OptionSpec& row : own) {
        // Starting at the end means a row whose section has no shared row yet is appended after
        // all others.
        auto at = table.end();
        for (auto it = table.begin(); it != table.end(); ++it)
            if (std::string(it->section) == row.section) at = it + 1;
        // Inserting can invalidate the vector's iterators, but at is found again for every row, so
        // no iterator is reused.
        table.insert(at, row);
    }
    return table;
}

} // namespace

const std::vector<OptionSpec>& ViewOptionTable() {
    // The table is built on the first call only. Every later call returns the same vector.
    static const std::vector<OptionSpec> table = MakeTable();
    return table;
}

bool ParseViewOptions(int argc, const char* const* argv, ViewOptions& options, std::string& error) {
    if (!ffglhost::ParseCommandLine(ViewOptionTable(), argc, argv, options, error)) return false;
    // Help and version skip the plugin check, so "ffgl-view --help" works with no plugin named.
    if (options.help || options.version) return true;
    if (options.plugin.empty()) {
        error = "no plugin given (see --help)";
        return false;
    }
    return true;
}

const std::string& ViewUsage() {
    // The usage text is built once, and its option list comes from the same table that parsing
    // uses.
    static const std::string usage =
        "usage: ffgl-view PLUGIN [--input SOURCE] [options]\n"
        "\n"
        "Opens a window that hosts an FFGL 2.x effect library live, called as\n"
        "ffgl-render calls it, with every parameter in a panel beside the picture.\n"
        "Options take their value as --opt VALUE or --opt=VALUE. --input also takes\n"
        "cam:/dev/videoN, a camera read through ffmpeg; footage loops.\n" +
        ffglhost::FormatOptionHelp(ViewOptionTable()) +
        "\n"
        "Keys (when the panel is not typing)\n"
        "  Up/Down      choose a parameter     Left/Right  change it\n"
        "  Backspace    reset it               0           reset all\n"
        "  1-9          recall a preset        T           tap tempo\n"
        "  S            screenshot (PNG)       W           the window as a PNG\n"
        "  R            record on/off          I           next input\n"
        "  P            save a preset\n"
        "  V            effect/input/split     B           background\n"
        "  H            hide the panel         F           full screen\n"
        "  Esc, Q       close\n"
        "\n"
        "Exit status: 0 closed normally, 1 bad command line or input, 2 no window or\n"
        "the plugin failed, 3 the plugin changed the GL state or left GL objects.\n";
    return usage;
}

std::string ViewVersion() {
#ifdef FFGL_VIEW_VERSION
    // The version text is supplied at build time. Without it, only the program name is printed.
    return std::string("ffgl-view ") + FFGL_VIEW_VERSION;
#else
    return "ffgl-view";
#endif
}

} // namespace ffglview
