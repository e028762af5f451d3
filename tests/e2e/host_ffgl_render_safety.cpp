// ffgl-render never destroys what it reads, one render at a time writes an
// output, and every ending it can catch leaves no hidden partial file.
// Through the real binary with the pass-through plugin; the fixture is a
// 3-frame 16x16 PNG sequence numbered from 1001 (plus a clip made from it).
#include "FfmpegPipe.h"
#include "GlTest.h"
#include "ImageIO.h"
#include "ProcessRun.h"
#include "TestImages.h"
#include "TestPaths.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

// posix_spawn needs the environment to hand to the child; the test's own environment is passed on
// unchanged.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using testrun::Result;

std::string Tool() {
    return std::string(testpaths::kHostToolsDir) + "/ffgl-render";
}
std::string Pass() {
    return std::string(testpaths::kTestPluginsDir) + "/PassThrough.so";
}
bool HaveFfmpeg() {
    return !ffglhost::FindProgram("ffmpeg").empty() && !ffglhost::FindProgram("ffprobe").empty();
}

// Every file under `dir` (hidden ones included) with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file() && !entry.is_symlink())
            files[fs::relative(entry.path(), dir).string()] = testrun::ReadFile(entry.path().string());
    return files;
}

// Hidden leftovers of a render: temporary files, probes and locks.
std::vector<std::string> Leftovers(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".partial-") != std::string::npos || name.find("probe") != std::string::npos ||
            (name.size() > 5 && name.compare(name.size() - 5, 5, ".lock") == 0))
            found.push_back(fs::relative(entry.path(), dir).string());
    }
    return found;
}

// A render running in the background, its standard error in a file.
struct Background {
    pid_t pid = -1;
    std::string errPath;
    int Wait() {
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        pid = -1;
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        // -1 when the child was ended by a signal, which never equals an expected 128 + n exit
        // code.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~Background() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

void Start(Background& b, const std::vector<std::string>& args, const std::string& errPath) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Stored before spawning, so the caller can read the child's stderr from this file afterwards.
    b.errPath = errPath;
    // A process group of its own, as a shell gives a job: a terminal's
    // Ctrl-C reaches the whole group.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Group 0 means a new group whose id is the child's pid, which kill(-pid, ...) below relies
    // on.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    ASSERT_EQ(posix_spawn(&b.pid, argv[0], &actions, &attributes, argv.data(), environ), 0);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
}

// Polls `ready` for up to a minute (a loaded machine compiles slowly).
bool WaitFor(const std::function<bool()>& ready) {
    for (int i = 0; i < 1200; ++i) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

class FfglRenderSafety : public GlTest {
  protected:
    void SetUp() override {
        GlTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        dir_ = testrun::MakeTempDir("ffgl_safety");
        fs::create_directories(dir_ + "/sq");
        // Frames 1001..1003, seeded by their numbers, as in the outputs tests.
        for (int n = 1001; n <= 1003; ++n) {
            std::string error;
            ASSERT_TRUE(ffglhost::SavePng(dir_ + "/sq/shot." + std::to_string(n) + ".png",
                                          testimages::RandomPremultiplied(16, 16, uint32_t(n), true), error))
                << error;
        }
        // The same frames under the naming of a frame folder.
        fs::create_directories(dir_ + "/fr");
        // Copies shot.1001.png to frame_00000.png, 1002 to 00001 and 1003 to 00002.
        for (int n = 0; n < 3; ++n)
            fs::copy_file(dir_ + "/sq/shot.100" + std::to_string(n + 1) + ".png",
                          dir_ + "/fr/frame_0000" + std::to_string(n) + ".png");
        // A relative link, so alias resolves to sq in the same folder wherever dir_ is.
        fs::create_directory_symlink("sq", dir_ + "/alias");
        std::ofstream(dir_ + "/look.ini") << "[parameters]\nMode = Invert\n";
        if (HaveFfmpeg()) {
            // self.mov holds the three frames from 1001 on; it exists only when ffmpeg is present.
            const Result clip =
                testrun::Run({ffglhost::FindProgram("ffmpeg"), "-nostdin", "-loglevel", "error", "-framerate",
                              "30", "-start_number", "1001", "-i", dir_ + "/sq/shot.%04d.png", "-c:v",
                              "qtrle", dir_ + "/self.mov"});
            ASSERT_EQ(clip.exitCode, 0) << clip.err;
        }
    }
    void TearDown() override {
        if (!dir_.empty()) {
            std::error_code ec;
            // A test makes ro/ read-only; owner permissions are restored so remove_all can delete
            // inside it. The error code absorbs the case where ro does not exist.
            fs::permissions(dir_ + "/ro", fs::perms::owner_all, ec);
            fs::remove_all(dir_);
        }
    }
    std::string dir_;
};

TEST_F(FfglRenderSafety, OutputsNeverDestroyInputsAndLeaveNoPartialFile) {
    struct Case {
        const char* what;
        std::vector<std::string> args; // after the plugin
        int exitCode;
        const char* mentions; // in the one line on stderr
        bool needsFfmpeg = false;
        std::vector<std::string> absent = {}; // names that must not exist afterwards
    };
    const std::string d = dir_;
    // Each case must exit with its code and print one line with its phrase; only the last is a
    // good render.
    const Case cases[] = {
        {"-y over an input sequence of the output's naming",
         {"--input", d + "/sq/shot.%04d.png", "--start-number", "1001", "-y", "--out",
          d + "/sq/shot.%04d.png"},
         1,
         "would write over or clean up the input"},
        {"-y into a folder whose clean-up would remove the input frames",
         {"--input", d + "/fr/frame_%05d.png", "-y", "--out", d + "/fr/"},
         1,
         "would write over or clean up the input"},
        {"-y over an input sequence named through a link",
         {"--input", d + "/sq/shot.%04d.png", "-y", "--out", d + "/alias/shot.%04d.png"},
         1,
         "would write over or clean up the input"},
        {"-y with the input clip as the output",
         {"--input", d + "/self.mov", "--frames", "3", "-y", "--out", d + "/self.mov"},
         1,
         "is the input",
         true},
        {"-y with the input still as the output",
         {"--input", d + "/sq/shot.1002.png", "-y", "--out", d + "/sq/./shot.1002.png"},
         1,
         "is the input"},
        {"the contact sheet over the input still",
         {"--input", d + "/sq/shot.1002.png", "-y", "--contact-sheet", d + "/sq/shot.1002.png"},
         1,
         "is the input"},
        {"the saved preset over the preset read",
         {"--preset", d + "/look.ini", "-y", "--save-preset", d + "/look.ini"},
         1,
         "is the input"},
        {"numbered PNGs into a missing folder",
         {"--input", d + "/sq/shot.%04d.png", "--out", d + "/nodir/shot_%04d.png"},
         1,
         "no folder",
         false,
         {"nodir"}},
        {"frames into a folder whose parent is missing",
         {"--input", d + "/sq/shot.%04d.png", "--out", d + "/nodir/deeper/"},
         1,
         "no folder",
         false,
         {"nodir"}},
        {"a video into a missing folder",
         {"--input", d + "/sq/shot.%04d.png", "--out", d + "/nodir/v.mp4"},
         1,
         "no folder",
         true,
         {"nodir"}},
        {"a good render beside its inputs",
         {"--input", d + "/sq/shot.%04d.png", "--out", d + "/sq/fx_%03d.png"},
         0,
         nullptr},
    };
    // Taken once before any case: every case is checked against these files. New files are
    // allowed, so the last case's outputs do not break the check.
    const std::map<std::string, std::string> inputs = Snapshot(dir_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsFfmpeg && !HaveFfmpeg()) continue;
        std::vector<std::string> args = {Tool(), Pass()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = testrun::Run(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        // A null `mentions` marks a success, and its stderr is not checked.
        if (c.mentions) {
            const std::vector<std::string> lines = testrun::Lines(r.err);
            ASSERT_EQ(lines.size(), 1u) << r.err;
            EXPECT_NE(lines[0].find(c.mentions), std::string::npos) << lines[0];
        }
        // Every input byte for byte; nothing hidden left behind.
        std::map<std::string, std::string> after = Snapshot(dir_);
        for (const auto& [name, bytes] : inputs) {
            // Every file that existed before must still exist with the same bytes.
            ASSERT_TRUE(after.count(name)) << name << " is gone";
            EXPECT_EQ(after[name], bytes) << name << " changed";
        }
        // Scanned over the whole fixture folder after every case, failures included.
        EXPECT_EQ(Leftovers(dir_), std::vector<std::string>{});
        for (const std::string& name : c.absent)
            EXPECT_FALSE(fs::exists(dir_ + "/" + name)) << name;
    }
    EXPECT_TRUE(fs::exists(dir_ + "/sq/fx_000.png")); // the good render wrote beside the inputs
}

TEST_F(FfglRenderSafety, ReadOnlyFolderIsRefusedBeforeTheFirstFrame) {
    // As root a folder's mode does not stop writing: render as nobody then.
    std::vector<std::string> prefix;
    // As root, setpriv drops to uid and gid 65534 with no supplementary groups, so the folder's
    // mode applies to the render.
    if (::geteuid() == 0) {
        if (ffglhost::FindProgram("setpriv").empty()) GTEST_SKIP() << "running as root without setpriv";
        prefix = {ffglhost::FindProgram("setpriv"), "--reuid=65534", "--regid=65534", "--clear-groups"};
        fs::permissions(dir_, fs::perms::all); // the lock beside the folder can be made
    }
    fs::create_directories(dir_ + "/ro");
    // r-x for owner, group and others: the folder can be entered and listed but not written.
    fs::permissions(dir_ + "/ro", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
    // A frame folder, a numbered pattern and a still, all in ro/.
    for (const std::string& out : {dir_ + "/ro/", dir_ + "/ro/f_%03d.png", dir_ + "/ro/still.png"}) {
        SCOPED_TRACE(out);
        std::vector<std::string> args = prefix;
        args.insert(args.end(), {Tool(), Pass(), "--input", dir_ + "/sq/shot.1001.png", "--out", out});
        const Result r = testrun::Run(args);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        const std::vector<std::string> lines = testrun::Lines(r.err);
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_NE(lines[0].find("ro"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("writ"), std::string::npos) << lines[0]; // "cannot write", "not writable"
        // Refused before the first frame: ro/ stays empty, and no lock or temporary file is left
        // anywhere.
        EXPECT_TRUE(fs::is_empty(dir_ + "/ro"));
        EXPECT_EQ(Leftovers(dir_), std::vector<std::string>{});
    }
}

TEST_F(FfglRenderSafety, EveryCatchableSignalCleansUp) {
    struct Case {
        int signal;
        const char* out;
        bool video;
    };
    // Four signals against a video, plus SIGINT against a frame folder, where finished frames are
    // kept.
    const Case cases[] = {
        {SIGINT, "v.mp4", true},  {SIGTERM, "v.mp4", true},   {SIGHUP, "v.mp4", true},
        {SIGQUIT, "v.mp4", true}, {SIGINT, "frames/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + " " + c.out);
        if (c.video && !HaveFfmpeg()) continue;
        // A fresh folder for each case, so one case's files cannot satisfy the next case's wait.
        const std::string work = testrun::MakeTempDir("ffgl_signal");
        Background render;
        Start(render,
              {Tool(), Pass(), "--size", "64x36", "--frames", "100000", "--quiet", "--out",
               work + "/" + c.out, "--contact-sheet", work + "/sheet.png"},
              work + "/err.txt");
        // Stop it once it is writing: a partial video, or frames in the folder.
        const bool writing = WaitFor([&] {
            // Video: a non-empty partial file. Frames: frame_00001.png appearing means
            // frame_00000.png was written first, and it is checked afterwards.
            for (const auto& entry : fs::recursive_directory_iterator(work)) {
                const std::string name = entry.path().filename().string();
                if ((c.video && name.find(".partial-") != std::string::npos && entry.file_size() > 0) ||
                    (!c.video && name == "frame_00001.png"))
                    return true;
            }
            return false;
        });
        EXPECT_TRUE(writing);
        ::kill(-render.pid, c.signal); // to the job, as a terminal sends it
        // The tool must catch each signal and exit with 128 + its number, e.g. 143 for SIGTERM
        // (15).
        EXPECT_EQ(render.Wait(), 128 + c.signal);
        const std::string err = testrun::ReadFile(work + "/err.txt");
        const std::vector<std::string> lines = testrun::Lines(err);
        // One stderr line in total, since --quiet leaves only the interrupt message.
        ASSERT_EQ(lines.size(), 1u) << err;
        EXPECT_NE(lines[0].find("interrupted by signal " + std::to_string(c.signal)), std::string::npos)
            << err;
        EXPECT_EQ(Leftovers(work), std::vector<std::string>{});
        // An interrupted render never leaves a contact sheet.
        EXPECT_FALSE(fs::exists(work + "/sheet.png"));
        if (c.video) {
            EXPECT_FALSE(fs::exists(work + "/" + c.out));
        } else {
            // Frames already written stay, and the message says the render is incomplete.
            EXPECT_TRUE(fs::exists(work + "/frames/frame_00000.png"));
            EXPECT_NE(lines[0].find("incomplete render"), std::string::npos) << lines[0];
        }
        fs::remove_all(work);
    }
}

TEST_F(FfglRenderSafety, OneRenderAtATimeWritesAnOutput) {
    struct Case {
        const char* out;
        bool video;
    };
    for (const Case& c : {Case{"d/", false}, Case{"v.mp4", true}}) {
        SCOPED_TRACE(c.out);
        if (c.video && !HaveFfmpeg()) continue;
        const std::string out = dir_ + "/" + c.out;
        // 150 frames, enough that the first render is still running while the second tries.
        const int frames = 150;
        Background first;
        Start(
            first,
            {Tool(), Pass(), "--size", "64x36", "--frames", std::to_string(frames), "--quiet", "--out", out},
            dir_ + "/first_err.txt");
        // The first holds the lock once its outputs are checked; it is held
        // still (SIGSTOP) while the second tries, so it cannot finish first.
        const std::string lock =
            dir_ + "/." + std::string(c.out).substr(0, std::string(c.out).find('/')) + ".lock";
        // The lock sits beside the output in dir_, named "." plus the output name up to its first
        // slash plus ".lock": "d/" gives ".d.lock" and "v.mp4" gives ".v.mp4.lock".
        EXPECT_TRUE(WaitFor([&] { return fs::exists(lock); })) << lock;
        ::kill(first.pid, SIGSTOP);
        // While the first render is stopped, a second one writes 6 inverted frames with -y into
        // the same output; it must be refused rather than overwrite.
        const Result second = testrun::Run(
            {Tool(), Pass(), "--frames", "6", "--param", "Mode=Invert", "-y", "--quiet", "--out", out});
        ::kill(first.pid, SIGCONT);
        EXPECT_EQ(second.exitCode, 1) << second.err;
        // The refusal names the pid that holds the lock.
        EXPECT_NE(second.err.find("another render (process " + std::to_string(first.pid) + ") is writing"),
                  std::string::npos)
            << second.err;
        // Resumed, the first render must finish with exit 0.
        EXPECT_EQ(first.Wait(), 0) << testrun::ReadFile(dir_ + "/first_err.txt");
        // The first render's output is whole: all its frames, none of the second's.
        if (c.video) {
            std::string probe, error;
            ASSERT_TRUE(ffglhost::RunAndCapture({ffglhost::FindProgram("ffprobe"), "-v", "error",
                                                 "-count_frames", "-select_streams", "v:0", "-show_entries",
                                                 "stream=nb_read_frames", "-of", "csv=p=0", "file:" + out},
                                                probe, error))
                << error;
            // -count_frames decodes the whole stream, so exactly 150 frames means no frame from
            // the second render got in.
            EXPECT_EQ(testrun::Lines(probe), std::vector<std::string>{std::to_string(frames)});
        } else {
            size_t count = 0;
            for (const auto& entry : fs::directory_iterator(out))
                count += entry.path().extension() == ".png";
            EXPECT_EQ(count, size_t(frames));
        }
        EXPECT_EQ(Leftovers(dir_), std::vector<std::string>{});
    }
}

TEST_F(FfglRenderSafety, ALockLeftByAKilledRenderDoesNotBlock) {
    Background killed;
    Start(killed, {Tool(), Pass(), "--size", "64x36", "--frames", "100000", "--quiet", "--out", dir_ + "/k/"},
          dir_ + "/err.txt");
    // frame_00001.png appearing shows the render is past its output checks and holding the lock.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(dir_ + "/k/frame_00001.png"); }));
    ::kill(killed.pid, SIGKILL); // no clean-up can run: the lock file stays
    ::waitpid(killed.pid, nullptr, 0);
    // Already reaped, so pid is cleared to keep the destructor from killing and reaping it again.
    killed.pid = -1;
    // The lock sits beside k/, not inside it.
    EXPECT_TRUE(fs::exists(dir_ + "/.k.lock"));
    const Result next =
        testrun::Run({Tool(), Pass(), "--frames", "2", "-y", "--quiet", "--out", dir_ + "/k/"});
    // A later render to the same output must start despite the old lock, and must remove the lock
    // when it finishes.
    EXPECT_EQ(next.exitCode, 0) << next.err;
    EXPECT_FALSE(fs::exists(dir_ + "/.k.lock"));
}

TEST_F(FfglRenderSafety, InterruptMessageStartsOnAClearedLine) {
    // `script` gives a pseudo-terminal, so the progress bar is drawn.
    if (ffglhost::FindProgram("script").empty() || ffglhost::FindProgram("timeout").empty())
        GTEST_SKIP() << "no script or timeout program";
    // Checks that script can open a pseudo-terminal here before relying on one.
    if (testrun::Run({"script", "-qec", "true", "/dev/null"}).exitCode != 0)
        GTEST_SKIP() << "no pseudo-terminal available";
    // timeout sends SIGINT after 2 seconds; the paths are single-quoted because script hands the
    // command to a shell.
    const std::string command = "timeout -s INT 2 '" + Tool() + "' '" + Pass() +
                                "' --size 64x36 --frames 1000000 --out '" + dir_ + "/t/'";
    // script runs the command on the pseudo-terminal and copies what it shows to stdout, so the
    // progress bar and the message both arrive in r.out.
    const Result r = testrun::Run({"script", "-qec", command, "/dev/null"});
    // The bar is found by its " frames " text; the interrupt message is then searched for only
    // after that point.
    const size_t bar = r.out.find(" frames ");
    ASSERT_NE(bar, std::string::npos) << r.out;
    // The bar's line is wiped ("\r" then erase to the end of the line) and the message follows on it.
    EXPECT_NE(r.out.find("\r\033[Kffgl-render: interrupted by signal 2", bar), std::string::npos) << r.out;
    // Nothing in the terminal output may mention ffmpeg.
    EXPECT_EQ(r.out.find("ffmpeg"), std::string::npos) << r.out;
}

} // namespace
