// Command line of ffgl-render: parsing only (no plugin, no GL), so it can be
// tested on its own and reused by other programs of the host.
//
// Every option is one row of a table (RenderOptionTable()): its name, the
// kind of value it takes, its help text and its parser. The usage text, the
// did-you-mean suggestions and the parsing all read that one table; a
// program that accepts only some of the options parses with a selection of
// rows (SelectOptions) and prints their help (FormatOptionHelp).
#pragma once

#include "Automation.h"
#include "Background.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ffglhost {

struct RenderOptions {
    std::string plugin;
    std::string input = "demo:dancer"; // demo:dancer[-luma], PNG, PNG sequence pattern or video file
    uint32_t width = 0;                // 0: the input's size (640x360 for the dancer)
    uint32_t height = 0;
    int frames = 0;      // 0: all of a sequence or video, else 1 (see duration)
    double duration = 0; // seconds; frames = round(duration * fps) when > 0
    double fps = 30.0;
    bool fpsGiven = false; // without --fps a video input keeps its own rate
    double bpm = 120.0;
    double timeOffset = 0.0;                                 // seconds added to frame / fps
    std::vector<std::pair<std::string, std::string>> params; // name or display name, value text
    std::vector<ParamChangeText> paramChanges;               // --param-at
    std::string out;          // folder, NAME.png, NAME_%05d.png or a video file (see OutputFiles.h)
    std::string contactSheet; // .png, or .jpg/.jpeg through ffmpeg; empty: none
    bool overwrite = false;   // -y: replace existing outputs
    int startNumber = -1;     // first number of a numbered input sequence and of numbered output; -1: auto
    std::string codec;        // video codec name (see VideoIO.h); empty: by extension
    std::vector<std::string> presets; // --preset files, applied in order before --param
    std::string savePreset;           // where to write the values the render used
    enum class Compare { None, Side, Split };
    Compare compare = Compare::None;
    // How input of another aspect than the output is fitted (see FitPicture).
    enum class Fit { Stretch, Contain, Cover };
    Fit fit = Fit::Contain;
    bool loop = false; // footage that ends before the render starts again
    int sheetCells = 12;
    int sheetColumns = 4;
    int sheetCellWidth = 320;
    Background background; // Kind::None: PNG frames keep alpha, video and sheet use black
    bool backgroundGiven = false;
    uint32_t seed = 1;
    double edgeNoise = 0.0;
    bool quiet = false;
    bool listParams = false;
    bool help = false;
    bool version = false;
};

// What an option's value is; the usage text and the messages follow it.
enum class ValueKind { Flag, Text, Whole, Number, Size, Choice };

struct OptionSpec {
    const char* name;      // "--frames"
    const char* shortName; // "-y", or nullptr
    ValueKind kind;
    const char* value;   // the value as the usage shows it ("N", "WxH"); nullptr for flags
    const char* section; // usage heading: "Input", "Output", "Time", "Parameters" or "" (general)
    const char* help;    // lines separated by '\n'
    // Stores `value` (empty for flags) into the options; false with one line.
    bool (*parse)(RenderOptions& options, const std::string& value, std::string& error);
    std::vector<std::string> choices = {}; // the words a Choice takes (for suggestions)
};

// Every option of ffgl-render, in usage order.
const std::vector<OptionSpec>& RenderOptionTable();
// The rows of `names` ("--input", ...), in the table's order.
std::vector<OptionSpec> SelectOptions(const std::vector<std::string>& names);

// Fills `options` from argv with the options of `table`; the first word that
// is not an option is the plugin. On a bad command line returns false with
// one line in `error` (no trailing newline). Checks only the options
// themselves; see ParseRenderOptions for ffgl-render's rules between them.
bool ParseCommandLine(const std::vector<OptionSpec>& table, int argc, const char* const* argv,
                      RenderOptions& options, std::string& error);

// ffgl-render's whole command line: ParseCommandLine with every option, then
// the rules between options (a plugin, an output, not both --frames and
// --duration).
bool ParseRenderOptions(int argc, const char* const* argv, RenderOptions& options, std::string& error);

// "  --frames N          number of frames ..." for every row, under the
// rows' section headings.
std::string FormatOptionHelp(const std::vector<OptionSpec>& table);

// "WxH" with both > 0.
bool ParseSize(const std::string& text, uint32_t& width, uint32_t& height);

// Strict number parsing: the whole text, finite.
bool ParseDouble(const std::string& text, double& value);
bool ParseInt(const std::string& text, long& value);

const std::string& RenderUsage();
// "ffgl-render 1.0"
std::string RenderVersion();

// The known word nearest to `word` (at most a third of its letters
// different, ignoring case), else the only known word that starts with it;
// empty when none is that close.
std::string NearestWord(const std::string& word, const std::vector<std::string>& known);

// " (did you mean 'X'?)" for the nearest known word; empty when none is near.
std::string DidYouMean(const std::string& word, const std::vector<std::string>& known);

} // namespace ffglhost
