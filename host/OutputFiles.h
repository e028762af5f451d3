// What an output name means, and writing outputs safely:
//  - the kind of `--out` by its form: a folder (no extension, a trailing
//    '/', or an existing folder) of numbered PNG frames, NAME.png (one
//    still), NAME_%05d.png (numbered PNGs), or a video by its extension;
//    anything else is an error rather than a folder of that name;
//  - checks made before rendering: the folder of a file exists, an existing
//    file or non-empty frame folder is replaced only when asked (-y);
//  - files are written under a hidden temporary name beside the final one
//    and renamed into place when complete, so a failed or interrupted run
//    never leaves a half-written file under the final name;
//  - SIGINT, SIGTERM, SIGHUP and SIGQUIT set a stop request the render loop
//    polls, so every ending but a kill cleans up; SIGPIPE is ignored (a
//    closed pipe is an error of the write, not the end of the process).
#pragma once

#include <string>
#include <vector>

namespace ffglhost {

struct OutputPlan {
    enum class Kind { Folder, Still, Numbered, Video };
    Kind kind = Kind::Folder;
    std::string path; // the folder, the file, or the pattern as given
    // Numbered PNGs (Folder and Numbered): file = prefix + number + suffix.
    std::string prefix, suffix;
    int digits = 5;
    std::string FrameName(int number) const;
};

// Decides what `out` names. False with one line for "-" and unknown
// extensions.
bool PlanOutput(const std::string& out, OutputPlan& plan, std::string& error);

// Checks, without changing anything, that `path` can be written as a new
// file: its folder exists, it is not a folder, and it does not exist unless
// `overwrite`. `what` names the output in messages ("contact sheet").
bool CheckNewFile(const std::string& path, bool overwrite, const std::string& what, std::string& error);

// Checks a frame output (Folder or Numbered) as above: the folder that holds
// it must exist (a frame folder itself is created, its parent must exist),
// and an existing non-empty folder, or existing files of the pattern, are
// refused unless `overwrite`.
bool CheckFrameOutput(const OutputPlan& plan, bool overwrite, std::string& error);
// Creates the folder and, when overwriting, removes earlier frames of the
// same naming (only files the pattern names; nothing else is touched).
bool PrepareFrameOutput(const OutputPlan& plan, std::string& error);

// Refuses an output that is one of the files the render reads (`inputs`,
// as given), or whose -y clean-up would remove one: a frame output writes
// and cleans up only files of its own naming in its folder, so an input of
// that naming there is refused. Paths are compared as real paths (links and
// ".." resolved). `option` names the output in the message ("--out").
bool CheckSparesInputs(const OutputPlan& plan, const std::string& option,
                       const std::vector<std::string>& inputs, std::string& error);

// Creates and removes a hidden file in `dir`: false with the reason when
// the folder (or its disk) cannot be written.
bool ProbeFolderWritable(const std::string& dir, std::string& error);

// "dir/.name.partial-PID.ext": hidden, beside `path`, keeping its extension
// (ffmpeg chooses the container by it).
std::string TemporaryNameFor(const std::string& path);
// Renames `temporary` to `path` (replacing it); on failure removes `temporary`.
bool CommitFile(const std::string& temporary, const std::string& path, std::string& error);

// Writes `bytes` to `path` through a temporary file.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string& error);

// "dir" + "name" with exactly one '/' between them.
std::string JoinPath(const std::string& dir, const std::string& name);

// " (for frame numbers write shot.%04d.png)" when `name` holds a run of
// '#' as other programs write a frame-number field; empty otherwise.
std::string NumberFieldHint(const std::string& name);

// Lower-case extension without the dot; empty when there is none.
std::string FileExtension(const std::string& path);

// The stop signals set a flag instead of ending the process.
void InstallStopHandlers();
bool StopRequested();
int StopSignal();

} // namespace ffglhost
