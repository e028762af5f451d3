/*
 * Decides what the --out text names, checks before rendering that an output can be written without
 * replacing existing files or the render's own inputs, prepares frame folders, and writes finished
 * files under a hidden temporary name that is then renamed into place. The path helpers work on
 * plain strings with the platform's separators. The frame helpers rebuild the numbered naming from
 * a plan's prefix, digits and suffix to find the files the plan would produce, and the overwrite
 * check and the clean-up both use that same matching. The intended call order is PlanOutput, then
 * CheckFrameOutput or CheckNewFile together with CheckSparesInputs, then PrepareFrameOutput, then
 * writing through TemporaryNameFor and CommitFile or WriteFileAtomically. The stop handlers only
 * record a signal number, which the render loop reads through StopRequested.
 */
#include "OutputFiles.h"

#include "InputSource.h"
#include "VideoIO.h"

#include <csignal>
#if defined(_WIN32)
#include <io.h>
#include <process.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace ffglhost {

namespace fs = std::filesystem;

namespace {

// The number of the last stop signal received, 0 while none has arrived. Its type is sig_atomic_t
// because a signal handler writes it.
volatile std::sig_atomic_t g_stopSignal = 0;

int ProcessId() {
#if defined(_WIN32)
    return _getpid();
#else
    return int(::getpid());
#endif
}

bool Writable(const std::string& dir) {
#if defined(_WIN32)
    return _access(dir.c_str(), 2) == 0;
#else
    return ::access(dir.c_str(), W_OK) == 0;
#endif
}

// C linkage, as the signal and sigaction APIs expect. The handler only stores the signal number.
extern "C" void OnStopSignal(int signal) {
    g_stopSignal = signal;
}

#if defined(_WIN32)
const char kSeparators[] = "/\\";
#else
const char kSeparators[] = "/";
#endif

// "a.png" gives ".", "/a.png" gives "/", "out/f.png" gives "out", and "frames/" gives "frames".
std::string Parent(const std::string& path) {
    const size_t slash = path.find_last_of(kSeparators);
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of(kSeparators);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An empty text is not digits, so a name with nothing between its stem and suffix is not a frame.
bool IsDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// The folder of a frame output's files.
std::string FrameFolder(const OutputPlan& plan) {
    // The "x" keeps a prefix that ends in a separator from losing its folder: prefix "frames/"
    // becomes "frames/x", whose parent is "frames"; prefix "shot_" gives ".".
    return plan.kind == OutputPlan::Kind::Folder ? plan.path : Parent(plan.prefix + "x");
}

// True when `name` (no folder) is a frame name of the plan's naming.
bool NamedByPlan(const OutputPlan& plan, const std::string& name) {
    const std::string head = BaseName(plan.prefix + "x");
    // The "x" makes BaseName return "x" rather than "" for a prefix such as "frames/". Dropping it
    // leaves the file-name stem, "" or "shot_".
    const std::string stem = head.substr(0, head.size() - 1);
    // Leaves room for at least one character of number between the stem and the suffix.
    if (name.size() <= stem.size() + plan.suffix.size()) return false;
    if (name.compare(0, stem.size(), stem) != 0) return false;
    if (name.compare(name.size() - plan.suffix.size(), plan.suffix.size(), plan.suffix) != 0) return false;
    const std::string number = name.substr(stem.size(), name.size() - stem.size() - plan.suffix.size());
    // With five digits, "shot_00012.png" and "shot_123456.png" match but "shot_0012.png" does not;
    // a plain %d (0 digits) accepts any length.
    return IsDigits(number) && (plan.digits == 0 || int(number.size()) >= plan.digits);
}

// Files in the pattern's folder whose names the pattern produces.
std::vector<std::string> MatchingFrames(const OutputPlan& plan) {
    std::vector<std::string> found;
    const std::string dir = Parent(plan.prefix + "x");
    std::error_code ec;
    // The error_code overloads end the scan quietly, so a missing or unreadable folder yields an
    // empty list.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (NamedByPlan(plan, name)) found.push_back(JoinPath(dir, name));
    }
    return found;
}

// The real path (links and ".." resolved; a missing tail is kept as written).
fs::path Real(const std::string& path) {
    fs::path named(path);
    if (!named.has_filename() && named.has_parent_path()) named = named.parent_path(); // "frames/" is "frames"
    std::error_code ec;
    // Resolves links and ".." in the part of the path that exists. If resolution fails, the path
    // as written, lexically tidied, is compared instead.
    fs::path real = fs::weakly_canonical(fs::absolute(named, ec), ec);
    return ec ? named.lexically_normal() : real;
}

} // namespace

std::string JoinPath(const std::string& dir, const std::string& name) {
    // An empty or "." folder gives the bare name ("frame_" rather than "./frame_"), and a folder
    // ending in a separator gets no second one.
    if (dir.empty() || dir == ".") return name;
    if (std::string(kSeparators).find(dir.back()) != std::string::npos) return dir + name;
    return dir + "/" + name;
}

std::string FileExtension(const std::string& path) {
    const std::string base = BaseName(path);
    const size_t dot = base.rfind('.');
    // A leading dot marks a hidden name, not an extension: ".png" has none. "clip.MP4" gives "mp4"
    // and "a.tar.gz" gives "gz".
    if (dot == std::string::npos || dot == 0) return {};
    std::string ext = base.substr(dot + 1);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

std::string OutputPlan::FrameName(int number) const {
    return SequenceFileName(prefix, digits, suffix, number);
}

bool PlanOutput(const std::string& out, OutputPlan& plan, std::string& error) {
    // Resets every field, so nothing from an earlier plan remains; plan.path is set even when an
    // error is returned.
    plan = OutputPlan();
    plan.path = out;
    if (out == "-") {
        error =
            "--out - (standard output) is not supported: give a folder, NAME.png, NAME_%05d.png or a video "
            "file such as clip.mp4";
        return false;
    }
    std::error_code ec;
    // An existing folder counts as a folder even when its name has a dot, such as "v1.0".
    const bool folderForm =
        std::string(kSeparators).find(out.back()) != std::string::npos || fs::is_directory(out, ec);
    const std::string ext = FileExtension(out);
    // A '%' inside a folder-form name is not read as a number field.
    if (!folderForm && out.find('%') != std::string::npos) {
        int digits = 0;
        std::string prefix, suffix;
        // "x" is put in front so FileExtension sees a name before the dot: suffix ".png" alone
        // would count as a hidden name with no extension. A '/' in the suffix means the field was
        // in a folder part, as in "run%02d/f.png", which is refused.
        if (!ParseSequencePattern(out, prefix, digits, suffix) || FileExtension("x" + suffix) != "png" ||
            suffix.find('/') != std::string::npos) {
            error = "bad numbered output '" + out +
                    "': expected one %d or %0Nd field in a .png file name, e.g. "
                    "frames/shot_%05d.png";
            return false;
        }
        plan.kind = OutputPlan::Kind::Numbered;
        plan.prefix = prefix;
        plan.digits = digits;
        plan.suffix = suffix;
        return true;
    }
    // For example, "renders" gives frames named "renders/frame_" plus a five-digit number plus
    // ".png".
    if (folderForm || ext.empty()) {
        plan.kind = OutputPlan::Kind::Folder;
        plan.prefix = JoinPath(out, "frame_");
        plan.digits = 5;
        plan.suffix = ".png";
        return true;
    }
    if (ext == "png") {
        plan.kind = OutputPlan::Kind::Still;
        return true;
    }
    if (IsVideoFileName(out)) {
        plan.kind = OutputPlan::Kind::Video;
        return true;
    }
    error = "unknown output type '." + ext + "' of --out " + out +
            ": give a folder (end it with / when its name has a dot), NAME.png, NAME_%05d.png or a video "
            "(.mp4 .mov .mkv .m4v .webm .avi .gif)";
    return false;
}

// The checks run in a fixed order: the parent folder must exist, the path must not be a folder,
// then existence, then permission. symlink_status makes a dangling link count as an existing file.
bool CheckNewFile(const std::string& path, bool overwrite, const std::string& what, std::string& error) {
    std::error_code ec;
    const std::string dir = Parent(path);
    if (!fs::is_directory(dir, ec)) {
        error = "cannot write " + what + " " + path + ": no folder " + dir;
        return false;
    }
    if (fs::is_directory(path, ec)) {
        error = "cannot write " + what + " " + path + ": it is a folder";
        return false;
    }
    if (fs::exists(fs::symlink_status(path, ec)) && !overwrite) {
        error = what + " " + path + " exists; add -y (--overwrite) to replace it";
        return false;
    }
    if (!Writable(dir)) {
        error = "cannot write " + what + " " + path + ": folder " + dir + " is not writable";
        return false;
    }
    return true;
}

// Needs a run of at least two '#'. "shot.####.png" has its run at 5 ending at 9, giving " (for
// frame numbers write shot.%04d.png)".
std::string NumberFieldHint(const std::string& name) {
    const size_t run = name.find("##");
    if (run == std::string::npos) return {};
    const size_t end = name.find_first_not_of('#', run);
    const size_t digits = (end == std::string::npos ? name.size() : end) - run;
    return " (for frame numbers write " + name.substr(0, run) + "%0" + std::to_string(digits) + "d" +
           (end == std::string::npos ? std::string() : name.substr(end)) + ")";
}

bool CheckFrameOutput(const OutputPlan& plan, bool overwrite, std::string& error) {
    std::error_code ec;
    if (plan.kind == OutputPlan::Kind::Folder) {
        const std::string& dir = plan.path;
        if (fs::exists(dir, ec) && !fs::is_directory(dir, ec)) {
            error = "output folder " + dir + " is a file";
            return false;
        }
        fs::path folder(dir);
        // For "frames/" the last component is taken first, so its parent is empty and becomes ".".
        if (!folder.has_filename()) folder = folder.parent_path();
        const std::string parent = folder.parent_path().empty() ? "." : folder.parent_path().string();
        if (!fs::is_directory(parent, ec)) {
            error = "cannot write frames into " + dir + ": no folder " + parent;
            return false;
        }
        // Any file in the folder, frame or not, makes it count as non-empty, though
        // PrepareFrameOutput later removes only matching frames.
        if (fs::is_directory(dir, ec) && !fs::is_empty(dir, ec) && !overwrite) {
            error = "output folder " + dir + " is not empty; add -y (--overwrite) to replace its frames";
            return false;
        }
        return true;
    }
    // Unlike a Folder output, a Numbered pattern's folder must already exist.
    const std::string dir = Parent(plan.prefix + "x");
    if (fs::exists(dir, ec) && !fs::is_directory(dir, ec)) {
        error = "output folder " + dir + " is a file";
        return false;
    }
    if (!fs::is_directory(dir, ec)) {
        error = "cannot write frames " + plan.path + ": no folder " + dir;
        return false;
    }
    const std::vector<std::string> existing = MatchingFrames(plan);
    if (!existing.empty() && !overwrite) {
        error = "frames of " + plan.path + " exist (" + existing.front() +
                "); add -y (--overwrite) to replace them";
        return false;
    }
    return true;
}

bool PrepareFrameOutput(const OutputPlan& plan, std::string& error) {
    const std::string dir = FrameFolder(plan);
    std::error_code ec;
    // create_directories does nothing for an existing folder, so success is judged by is_directory
    // afterwards.
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir, ec)) {
        error = "cannot create output folder " + dir;
        return false;
    }
    // Every file the naming matches is removed, not only the numbers about to be written, so a
    // shorter rerun leaves no frames from the earlier run past its end.
    for (const std::string& old : MatchingFrames(plan)) {
        // remove returns false without an error when the file is already gone, and that is not
        // treated as a failure.
        if (!fs::remove(old, ec) && ec) {
            error = "cannot remove the earlier frame " + old + ": " + ec.message();
            return false;
        }
    }
    return true;
}

bool CheckSparesInputs(const OutputPlan& plan, const std::string& option,
                       const std::vector<std::string>& inputs, std::string& error) {
    const bool frames = plan.kind == OutputPlan::Kind::Folder || plan.kind == OutputPlan::Kind::Numbered;
    // Frame outputs are compared by their folder; file outputs are compared by their own path.
    const fs::path output = Real(frames ? FrameFolder(plan) : plan.path);
    for (const std::string& input : inputs) {
        const fs::path real = Real(input);
        if (!frames && real == output) {
            error = option + " " + plan.path + " is the input " + input +
                    ": a render never writes over what it reads; choose another name";
            return false;
        }
        // An input in the frame folder that the plan's naming matches would be overwritten or
        // removed by PrepareFrameOutput.
        if (frames && real.parent_path() == output && NamedByPlan(plan, real.filename().string())) {
            error = option + " " + plan.path + " would write over or clean up the input " + input +
                    " (it has the output's naming); choose another folder or name";
            return false;
        }
    }
    return true;
}

bool ProbeFolderWritable(const std::string& dir, std::string& error) {
    // The process id in the name keeps two runs that probe the same folder from using one file.
    // Creating a real file catches any cause that makes fopen fail.
    const std::string probe = JoinPath(dir, ".ffgl-render-probe-" + std::to_string(ProcessId()));
    std::FILE* f = std::fopen(probe.c_str(), "wb");
    if (!f) {
        error = "cannot write in folder " + dir + ": " + std::strerror(errno);
        return false;
    }
    std::fclose(f);
    std::remove(probe.c_str());
    return true;
}

// "out/clip.MP4" in process 4242 gives "out/.clip.partial-4242.mp4": the stem keeps its case, but
// the extension comes back lower-case.
std::string TemporaryNameFor(const std::string& path) {
    const std::string base = BaseName(path);
    const std::string ext = FileExtension(path);
    const std::string stem = ext.empty() ? base : base.substr(0, base.size() - ext.size() - 1);
    const std::string name =
        "." + stem + ".partial-" + std::to_string(ProcessId()) + (ext.empty() ? "" : "." + ext);
    const size_t slash = path.find_last_of(kSeparators);
    return slash == std::string::npos ? name : path.substr(0, slash + 1) + name;
}

bool CommitFile(const std::string& temporary, const std::string& path, std::string& error) {
    // POSIX rename replaces the old file in one step; where it refuses to
    // replace (Windows), the old file is removed first.
    std::error_code ec;
    fs::rename(temporary, path, ec);
    // A second try is made only when an existing regular file is in the way. Other failures, such
    // as a folder at `path`, are reported.
    if (ec && fs::is_regular_file(path)) {
        fs::remove(path, ec);
        fs::rename(temporary, path, ec);
    }
    if (!ec) return true;
    error = "cannot move the finished file into place as " + path + ": " + ec.message();
    // The temporary is removed so no hidden partial file is left behind.
    std::remove(temporary.c_str());
    return false;
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string& error) {
    const std::string temporary = TemporaryNameFor(path);
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose runs even after a short write so the handle is always closed. A failure at close,
    // such as a full disk on flush, also counts.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return CommitFile(temporary, path, error);
}

void InstallStopHandlers() {
#if defined(_WIN32)
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
#else
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a blocked read or write returns so the loop can stop
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaction(signal, &action, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
#endif
}

bool StopRequested() {
    return g_stopSignal != 0;
}

// The signal number that asked to stop, or 0 when none did.
int StopSignal() {
    return int(g_stopSignal);
}

} // namespace ffglhost
