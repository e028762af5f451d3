// peer_cost: CPU time per frame of the effect against G'MIC running the
// command chain of the same look (exact distance transform of the alpha,
// isophotes, dilation, blur glow, rim, palette, the person on top) on the
// same frames of the benchmark clip.
//
//   peer_cost [--frames N] [--size WxH] [--plugin PATH] [--chain FILE]
//
// G'MIC's cost per frame is (CPU time for N frames - CPU time for 1 frame) /
// (N - 1), so its start-up is left out; it includes reading and writing the
// PNG files, as G'MIC works on files. Ours is the process CPU time of the
// frame call plus glFinish (llvmpipe's rasteriser threads included), the
// upload of the input frame left out. `gmic` must be on the PATH (Debian
// package gmic; `./run bench` installs it).
#include "BenchClip.h"
#include "HostOs.h"
#include "ImageIO.h"

#include <GL/glew.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs a program with the given arguments (no shell) and returns its CPU
// seconds (user + system, its threads included), or -1 when it failed.
double ChildCpuSeconds(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        return -1.0;
    if (pid == 0) {
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1.0;
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool ReadChain(const std::string& path, std::vector<std::string>& words) {
    std::ifstream in(path);
    if (!in)
        return false;
    words.assign(std::istream_iterator<std::string>(in), std::istream_iterator<std::string>());
    return !words.empty();
}

// gmic -v -1 repeat N input DIR/in_$>.png CHAIN output DIR/out_$>.png remove done
double PeerSeconds(const std::string& dir, int frames, const std::vector<std::string>& chain) {
    std::vector<std::string> args = {"gmic", "-v", "-1", "repeat", std::to_string(frames), "input", dir + "/in_$>.png"};
    args.insert(args.end(), chain.begin(), chain.end());
    for (const char* tail : {"output", "", "remove", "done"})
        args.push_back(*tail ? tail : dir + "/out_$>.png");
    return ChildCpuSeconds(args);
}

bool OnPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv) {
    int frames = 8, width = 1280, height = 720;
    std::string plugin = QEL_PLUGIN_PATH, chainPath = QEL_PEER_CHAIN;
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 >= argc) {
            std::fprintf(stderr, "peer_cost: option %s needs a value\n", argv[i]);
            return 1;
        }
        if (!std::strcmp(argv[i], "--frames"))
            frames = std::max(2, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--size")) {
            if (std::sscanf(argv[i + 1], "%dx%d", &width, &height) != 2 || width < 16 || height < 16) {
                std::fprintf(stderr, "peer_cost: size looks like 1280x720\n");
                return 1;
            }
        } else if (!std::strcmp(argv[i], "--plugin"))
            plugin = argv[i + 1];
        else if (!std::strcmp(argv[i], "--chain"))
            chainPath = argv[i + 1];
        else {
            std::fprintf(stderr, "peer_cost: unknown option %s\n", argv[i]);
            return 1;
        }
    }
    if (!OnPath("gmic")) {
        std::fprintf(stderr, "peer_cost: gmic is not installed (Debian package gmic; ./run bench installs it)\n");
        return 3;
    }
    std::vector<std::string> chain;
    if (!ReadChain(chainPath, chain)) {
        std::fprintf(stderr, "peer_cost: cannot read the command chain %s\n", chainPath.c_str());
        return 1;
    }
    ffglhost::SetEnvironment("MESA_SHADER_CACHE_DISABLE", "true");

    char dirTemplate[] = "/tmp/qel_peer_XXXXXX";
    const char* made = mkdtemp(dirTemplate);
    if (!made) {
        std::fprintf(stderr, "peer_cost: cannot create a temporary folder\n");
        return 2;
    }
    const std::string dir = made;
    std::string error;
    for (int i = 0; i < frames; ++i) {
        ffglhost::Image frame = bench::ClipFrame(width, height, i);
        ffglhost::Unpremultiply(frame); // PNG files hold straight alpha
        if (!ffglhost::SavePng(dir + "/in_" + std::to_string(i) + ".png", frame, error)) {
            std::fprintf(stderr, "peer_cost: %s\n", error.c_str());
            return 2;
        }
    }

    // Ours: warm-up frames first (programs compile at their first draw).
    const int warmup = 6;
    double ours = 0.0;
    {
        bench::ClipRun run;
        if (!run.Start(plugin, width, height, error)) {
            std::fprintf(stderr, "peer_cost: %s\n", error.c_str());
            return 2;
        }
        for (int i = 0; i < warmup + frames; ++i) {
            const int clipFrame = i < warmup ? 0 : i - warmup;
            if (!run.Upload(clipFrame, error))
                return 2;
            glFinish();
            const double t0 = bench::ProcessCpuSeconds();
            if (!run.Process(clipFrame, error)) {
                std::fprintf(stderr, "peer_cost: %s\n", error.c_str());
                return 2;
            }
            glFinish();
            if (i >= warmup)
                ours += bench::ProcessCpuSeconds() - t0;
        }
        ours /= frames;
    }

    const double one = PeerSeconds(dir, 1, chain);
    const double all = PeerSeconds(dir, frames, chain);
    for (int i = 0; i < frames; ++i) {
        std::remove((dir + "/in_" + std::to_string(i) + ".png").c_str());
        std::remove((dir + "/out_" + std::to_string(i) + ".png").c_str());
    }
    rmdir(dir.c_str());
    if (one < 0 || all < 0) {
        std::fprintf(stderr, "peer_cost: gmic failed\n");
        return 2;
    }
    const double peer = (all - one) / (frames - 1);
    std::printf("peer_cost %dx%d, %d frames of the benchmark clip\n", width, height, frames);
    std::printf("  G'MIC chain   %8.3f s CPU per frame (%.3f s for %d frames, %.3f s for 1)\n", peer, all, frames,
                one);
    std::printf("  this effect   %8.3f s CPU per frame (llvmpipe)\n", ours);
    std::printf("  ratio         %8.2f x G'MIC\n", peer > 0 ? ours / peer : 0.0);
    return 0;
}
