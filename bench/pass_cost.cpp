// pass_cost: what a frame of the effect costs, pass group by pass group, as a
// ratio to a one-tap RGBA8 copy of the output size measured in the same run,
// and which GL calls a steady frame makes.
//
//   pass_cost [--frames N] [--warmup N] [--plugin PATH] [--reference PATH] [--sizes 640x360,...]
//             [--param Name=value ...]
//
// Times are process CPU seconds (the software rasteriser's threads included)
// between glFinish calls: on llvmpipe the GPU is the CPU. Each draw is
// finished on its own, so a group's figure is the sum of its draws plus the
// host-side work between them. With --reference, a second build of the plugin
// (say, main before a change) runs the same frames in the same run: its cost
// is printed beside, and the largest channel difference between the two
// outputs on every third measured frame (the picture check of an optimisation).
#include "BenchClip.h"
#include "GlCalls.h"
#include "HostOs.h"

#include <GL/glew.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Both fields are at least 1 when they come from ParseSizes; main's default list holds three
// sizes.
struct Size {
    int width, height;
};

// One-tap copy of an RGBA8 texture into an RGBA8 target, the unit of cost.
class CopyUnit {
  public:
    // Builds the reference pass: a program, a source texture of the given size filled with data, a
    // target texture of the same size behind fbo_, and a full-screen quad. Returns false when the
    // link fails or the framebuffer is incomplete. Needs a current GL context and must be called
    // before Measure.
    bool Create(int width, int height) {
        static const char* vs = "#version 410 core\n"
                                "layout(location = 0) in vec2 p;\n"
                                "out vec2 uv;\n"
                                "void main() { uv = p * 0.5 + 0.5; gl_Position = vec4(p, 0.0, 1.0); }\n";
        static const char* fs = "#version 410 core\n"
                                "uniform sampler2D src;\n"
                                "in vec2 uv;\n"
                                "out vec4 fragColor;\n"
                                "void main() { fragColor = texture(src, uv); }\n";
        program_ = glCreateProgram();
        for (auto [stage, text] : {std::pair{GL_VERTEX_SHADER, vs}, std::pair{GL_FRAGMENT_SHADER, fs}}) {
            GLuint s = glCreateShader(stage);
            glShaderSource(s, 1, &text, nullptr);
            glCompileShader(s);
            glAttachShader(program_, s);
            // The shader object stays alive while attached, so deleting it here frees it only when
            // program_ is deleted.
            glDeleteShader(s);
        }
        glLinkProgram(program_);
        // A compile error in either stage surfaces as a failed link, so only the link status is
        // read.
        GLint ok = 0;
        glGetProgramiv(program_, GL_LINK_STATUS, &ok);
        if (!ok) return false;
        std::vector<unsigned char> pixels(size_t(width) * height * 4);
        // Bytes vary with their index so the source is not a uniform image.
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = (unsigned char)(i * 37 % 251);
        glGenTextures(1, &source_);
        glBindTexture(GL_TEXTURE_2D, source_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        // Source and target have the same size and uv lands on texel centres, so each fragment
        // reads one texel.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glGenTextures(1, &target_);
        glBindTexture(GL_TEXTURE_2D, target_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &fbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_, 0);
        // The status is read while fbo_ is bound, but returned only at the end, so the quad is set
        // up either way.
        const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // Two triangles covering clip space from -1 to 1, six vertices, matching the count of 6 in
        // Measure's glDrawArrays.
        static const float quad[] = {-1, -1, 1, -1, 1, 1, -1, -1, 1, 1, -1, 1};
        glGenVertexArrays(1, &vao_);
        glGenBuffers(1, &vbo_);
        glBindVertexArray(vao_);
        glBindBuffer(GL_ARRAY_BUFFER, vbo_);
        glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        glBindVertexArray(0);
        // The attribute pointer has already captured vbo_ into vao_, so unbinding the array buffer
        // changes nothing that vao_ holds.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        width_ = width;
        height_ = height;
        return complete;
    }

    // Mean CPU seconds of one copy, each finished on its own like the passes.
    double Measure(int copies) {
        // The draw framebuffer and viewport are saved and restored around the copies so the
        // caller's host state is left as found.
        GLint previousFbo = 0, viewport[4];
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousFbo);
        glGetIntegerv(GL_VIEWPORT, viewport);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glViewport(0, 0, width_, height_);
        glUseProgram(program_);
        glUniform1i(glGetUniformLocation(program_, "src"), 0);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, source_);
        glBindVertexArray(vao_);
        double total = 0.0;
        // copies + 1 draws, the first untimed; with copies = 20, 21 draws run and the sum of the
        // last 20 is divided by 20. Each draw is framed by glFinish so only that draw's CPU time
        // falls between t0 and the second reading. copies must be positive or the mean divides by
        // zero.
        for (int i = 0; i < copies + 1; ++i) {
            glFinish();
            const double t0 = bench::ProcessCpuSeconds();
            glDrawArrays(GL_TRIANGLES, 0, 6);
            glFinish();
            if (i > 0) // the first copy pays for the program's first use
                total += bench::ProcessCpuSeconds() - t0;
        }
        glBindVertexArray(0);
        glBindTexture(GL_TEXTURE_2D, 0);
        glUseProgram(0);
        // The saved binding is restored through GL_FRAMEBUFFER, which sets both read and draw
        // bindings.
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFbo));
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        return total / copies;
    }

    // Every name is deleted whether or not Create got that far; GL ignores deleting 0. Needs a
    // current context.
    void Release() {
        glDeleteProgram(program_);
        glDeleteTextures(1, &source_);
        glDeleteTextures(1, &target_);
        glDeleteFramebuffers(1, &fbo_);
        glDeleteBuffers(1, &vbo_);
        glDeleteVertexArrays(1, &vao_);
    }

  private:
    GLuint program_ = 0, source_ = 0, target_ = 0, fbo_ = 0, vao_ = 0, vbo_ = 0;
    int width_ = 0, height_ = 0;
};

// Standard error off while the plugin runs: the engine's per-pass timing
// (switched on for its marks) prints a line every 30 frames.
class QuietStderr {
  public:
    // Flushing first sends text already buffered to the real stderr. If /dev/null cannot be
    // opened, stderr stays as it was.
    QuietStderr() {
        std::fflush(stderr);
        saved_ = dup(2);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 2);
            close(null);
        }
    }
    // Flushes what the plugin wrote into the null stream, then puts the saved descriptor back on 2
    // and closes the spare.
    ~QuietStderr() {
        std::fflush(stderr);
        if (saved_ >= 0) {
            dup2(saved_, 2);
            close(saved_);
        }
    }

  private:
    int saved_ = -1;
};

// main raises frames and warmup to at least 3; copies has no option and stays at 20.
struct Options {
    int frames = 12;
    int warmup = 6;
    int copies = 20;
    std::string plugin = QEL_PLUGIN_PATH;
    std::string reference;
    std::vector<Size> sizes = {{640, 360}, {1280, 720}, {1920, 1080}};
    // Applied by name through ClipRun::SetParameters right after Start.
    std::vector<std::pair<std::string, float>> params; // set by name after instantiation
};

// Frames of the clip kept for the picture check: every third measured frame.
bool KeptForCheck(const Options& o, int frame) {
    // With warmup 6 and 12 frames (indices 0 to 17), the kept frames are 8, 11, 14 and 17: four
    // images per plugin, the same indices for the reference build.
    return frame >= o.warmup && (frame - o.warmup) % 3 == 2;
}

// Memory traffic of a steady frame from the tally's byte estimates.
void PrintBytes(const bench::Tally& tally, int frames, const std::map<unsigned, double>& targets) {
    // Byte counts in the tally are totals over the measured frames, so each is divided by frames.
    // Groups with nothing written or read are skipped. The bandwidth lines divide the whole
    // frame's bytes by a rate: 100 MB at 50 GB/s prints 2 ms.
    constexpr double kMB = 1e6;
    std::printf(
        "  memory traffic per steady frame, an ESTIMATE (written: every colour attachment of the target x\n"
        "  the draw's viewport; read: every sampled texture's whole level 0 once per draw, no cache):\n");
    std::printf("    %-10s %10s %10s\n", "group", "written MB", "read MB");
    double written = 0.0, read = 0.0;
    // Keys of the tally outside kGroupNames and "outside" are not printed.
    std::vector<std::string> groups(bench::kGroupNames, bench::kGroupNames + bench::kGroups);
    groups.push_back("outside");
    for (const std::string& g : groups) {
        const auto w = tally.bytesWritten.find(g);
        const auto r = tally.bytesRead.find(g);
        const double wb = w == tally.bytesWritten.end() ? 0.0 : w->second / frames;
        const double rb = r == tally.bytesRead.end() ? 0.0 : r->second / frames;
        if (wb == 0.0 && rb == 0.0) continue;
        written += wb;
        read += rb;
        std::printf("    %-10s %10.2f %10.2f\n", g.c_str(), wb / kMB, rb / kMB);
    }
    const double total = written + read;
    std::printf("    %-10s %10.2f %10.2f   whole frame %.2f MB\n", "total", written / kMB, read / kMB,
                total / kMB);
    std::printf(
        "  frame time from bytes alone (estimate): %.3f ms at 50 GB/s, %.3f ms at 250 GB/s, %.3f ms at "
        "700 GB/s\n",
        total / 50e9 * 1e3, total / 250e9 * 1e3, total / 700e9 * 1e3);
    // targets maps each texture name to its byte size; the sum covers every render target the
    // tally saw.
    double held = 0.0;
    for (const auto& [texture, bytes] : targets)
        held += bytes;
    std::printf("  GPU memory of the render targets drawn this run: %.2f MB in %zu textures\n", held / kMB,
                targets.size());
}

// Order matters: ForgetPrograms and Start come first, the wrappers are installed only after the
// plugin's GLEW setup, then the tally is reset. Only measured frames are armed, so the tally and
// frameSeconds describe steady frames alone. Frames kept for the check are appended to kept, which
// is not cleared here; on a failed step it returns false with kept partly filled. The caller reads
// the tally with CurrentTally afterwards.
bool MeasurePlugin(const Options& o, const std::string& plugin, Size size, double& frameSeconds,
                   std::vector<ffglhost::Image>& kept, std::string& error) {
    bench::ClipRun run;
    bench::ForgetPrograms();
    if (!run.Start(plugin, size.width, size.height, error) || !run.SetParameters(o.params, error))
        return false;
    bench::InstallGlWrappers(); // after the plugin's GLEW initialisation
    bench::SetHostFramebuffer(run.HostFramebuffer());
    bench::ResetTally();
    frameSeconds = 0.0;
    QuietStderr quiet;
    for (int i = 0; i < o.warmup + o.frames; ++i) {
        if (!run.Upload(i, error)) return false;
        const bool measured = i >= o.warmup;
        // Finishing before arming keeps the upload's queued work out of the frame's time and out
        // of the tally.
        glFinish();
        bench::Arm(measured);
        const double t0 = bench::ProcessCpuSeconds();
        if (!run.Process(i, error)) return false;
        glFinish();
        const double t1 = bench::ProcessCpuSeconds();
        bench::Arm(false);
        if (measured) frameSeconds += t1 - t0;
        // Read happens after the timing stopped, so the picture check costs nothing in the
        // figures.
        if (KeptForCheck(o, i)) kept.push_back(run.Read());
    }
    // Averaged over measured frames only; warm-up frames never reach frameSeconds.
    frameSeconds /= o.frames;
    return true;
}

// Splits on commas; an empty item such as the middle of "640x360,,1280x720" fails the scan and
// rejects the whole list, while one trailing comma ends the loop cleanly. sizes is cleared first,
// so on failure it holds only the items before the bad one.
bool ParseSizes(const char* text, std::vector<Size>& sizes) {
    sizes.clear();
    std::string s = text;
    size_t start = 0;
    while (start < s.size()) {
        size_t end = s.find(',', start);
        if (end == std::string::npos) end = s.size();
        Size z{};
        if (std::sscanf(s.substr(start, end - start).c_str(), "%dx%d", &z.width, &z.height) != 2 ||
            z.width < 1 || z.height < 1)
            return false;
        sizes.push_back(z);
        start = end + 1;
    }
    return !sizes.empty();
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    // Options come in name-value pairs; a lone last argument never enters the loop and is caught
    // below.
    for (int i = 1; i + 1 < argc; i += 2) {
        const char* arg = argv[i];
        const char* value = argv[i + 1];
        // A value atoi cannot read gives 0, which the floor lifts to 3.
        if (!std::strcmp(arg, "--frames"))
            o.frames = std::max(3, std::atoi(value));
        else if (!std::strcmp(arg, "--warmup"))
            o.warmup = std::max(3, std::atoi(value));
        else if (!std::strcmp(arg, "--plugin"))
            o.plugin = value;
        else if (!std::strcmp(arg, "--reference"))
            o.reference = value;
        else if (!std::strcmp(arg, "--param")) {
            const char* eq = std::strchr(value, '=');
            if (!eq) {
                std::fprintf(stderr, "pass_cost: --param takes Name=value\n");
                return 1;
            }
            // The name is everything before the first '=', the value what atof reads after it;
            // "Name=" gives 0.
            o.params.emplace_back(std::string(value, eq), float(std::atof(eq + 1)));
        } else if (!std::strcmp(arg, "--sizes")) {
            if (!ParseSizes(value, o.sizes)) {
                std::fprintf(stderr, "pass_cost: sizes look like 640x360,1280x720\n");
                return 1;
            }
        } else {
            std::fprintf(stderr, "pass_cost: unknown option %s\n", arg);
            return 1;
        }
    }
    // argc even means an odd count of arguments after the program name, so the last option has no
    // value: "pass_cost --frames" has argc 2.
    if (argc % 2 == 0) {
        std::fprintf(stderr, "pass_cost: option %s needs a value\n", argv[argc - 1]);
        return 1;
    }
    // The engine's pass-group marks come from its per-pass timing; compile
    // times are measured nowhere, but a warm cache would hide their change.
    ffglhost::SetEnvironment("FX_PASS_TIMES", "1");
    ffglhost::SetEnvironment("MESA_SHADER_CACHE_DISABLE", "true");

    std::printf("pass_cost: %s\n", o.plugin.c_str());
    std::printf("CPU time per pass group as a ratio to a 1-tap RGBA8 copy of the output size, same run;\n"
                "%d warm-up and %d measured frames of the benchmark clip, default parameters\n",
                o.warmup, o.frames);
    int status = 0;
    // status carries across sizes; a picture mismatch on any size makes the exit code 3 while the
    // other sizes still print.
    for (const Size size : o.sizes) {
        std::string error;
        double frameSeconds = 0.0, referenceSeconds = 0.0, copyBefore = 0.0, copyAfter = 0.0;
        std::vector<ffglhost::Image> kept, reference;
        bench::Tally tally, referenceTally;
        std::map<unsigned, double> targets;
        {
            // The copy unit lives in the host's context, made current by Start.
            bench::ClipRun context;
            if (!context.Start(o.plugin, 16, 16, error)) {
                std::fprintf(stderr, "pass_cost: %s\n", error.c_str());
                return 2;
            }
            CopyUnit copy;
            if (!copy.Create(size.width, size.height)) {
                std::fprintf(stderr, "pass_cost: the copy program did not build\n");
                return 2;
            }
            // The unit is measured before and after the plugin runs, and the two are averaged
            // below to even out drift in the machine's speed.
            copyBefore = copy.Measure(o.copies);
            context.Stop();
            if (!MeasurePlugin(o, o.plugin, size, frameSeconds, kept, error)) {
                std::fprintf(stderr, "pass_cost: %s\n", error.c_str());
                return 2;
            }
            // Copied now because the reference run resets the tally.
            tally = bench::CurrentTally();
            // Target sizes are recorded for the main plugin only.
            targets = bench::TargetBytes();
            // The reference build on the same frames, measured the same way.
            if (!o.reference.empty()) {
                if (!MeasurePlugin(o, o.reference, size, referenceSeconds, reference, error)) {
                    std::fprintf(stderr, "pass_cost: reference: %s\n", error.c_str());
                    return 2;
                }
                referenceTally = bench::CurrentTally();
            }
            bench::ClipRun again;
            if (!again.Start(o.plugin, 16, 16, error)) return 2;
            copyAfter = copy.Measure(o.copies);
            copy.Release();
        }
        // Before 0.8 ms and after 1.0 ms give a unit of 0.9 ms; a group taking 4.5 ms then prints
        // 5.0 copies.
        const double unit = 0.5 * (copyBefore + copyAfter);
        std::printf("\n%dx%d  copy %.3f ms (before %.3f, after %.3f)\n", size.width, size.height, unit * 1e3,
                    copyBefore * 1e3, copyAfter * 1e3);
        const bool withReference = !o.reference.empty();
        std::printf("  %-28s %8s %7s%s\n", "pass group", "copies", "draws",
                    withReference ? "  reference" : "");
        double groups = 0.0, referenceGroups = 0.0;
        for (int g = 0; g < bench::kGroups; ++g) {
            const double s = tally.groupSeconds[g] / o.frames;
            // Without a reference, referenceTally stays default and this is never printed.
            const double r = referenceTally.groupSeconds[g] / o.frames;
            groups += s;
            referenceGroups += r;
            long draws = 0;
            for (const auto& [label, n] : tally.draws)
                if (label.rfind(std::string(bench::kGroupNames[g]) + "/", 0) == 0) draws += n;
            std::printf("  %-28s %8.1f %7.1f", bench::kGroupNames[g], s / unit, double(draws) / o.frames);
            if (withReference) std::printf("  %9.1f", r / unit);
            std::printf("\n");
        }
        // Whatever the frame cost beyond the timed groups: host-side work and draws not in any
        // group.
        std::printf("  %-28s %8.1f", "(outside the groups)", (frameSeconds - groups) / unit);
        if (withReference) std::printf("  %17.1f", (referenceSeconds - referenceGroups) / unit);
        std::printf("\n  %-28s %8.1f", "whole frame", frameSeconds / unit);
        if (withReference)
            std::printf("  %17.1f  (%.2f x the reference)", referenceSeconds / unit,
                        frameSeconds / referenceSeconds);
        std::printf("\n");
        std::printf("  draws by program (copies per frame):\n");
        for (const auto& [label, s] : tally.drawSeconds)
            std::printf("    %-26s %8.1f %7.1f\n", label.c_str(), s / o.frames / unit,
                        double(tally.draws[label]) / o.frames);
        std::printf("  GL calls per steady frame:");
        for (int k = 0; k < int(bench::CallKind::Count); ++k)
            std::printf("%s %s %.1f", k ? "," : "", bench::CallKindName(bench::CallKind(k)),
                        double(tally.calls[k]) / o.frames);
        std::printf("\n");
        std::printf("  calls that return data per steady frame (each waits for the driver):");
        if (tally.queries.empty()) std::printf(" none");
        long framePath = 0;
        for (const auto& [name, n] : tally.queries) {
            std::printf(" %s %.1f", name.c_str(), double(n) / o.frames);
            // The per-pass timing, switched on here for the group marks,
            // reads its query results; it is off unless asked for.
            if (name != "glGetQueryObjectui64v") framePath += n;
        }
        std::printf("\n  of which outside the per-pass timing (switched on here for the marks): %.1f\n",
                    double(framePath) / o.frames);
        PrintBytes(tally, o.frames, targets);
        // Any allocation, release, compile or lookup in an armed frame makes this nonzero.
        const long mustBeZero =
            tally.calls[int(bench::CallKind::Allocation)] + tally.calls[int(bench::CallKind::Release)] +
            tally.calls[int(bench::CallKind::Compile)] + tally.calls[int(bench::CallKind::Lookup)];
        std::printf("  steady frames: %s\n", mustBeZero == 0
                                                 ? "no allocation, compile or lookup"
                                                 : "ALLOCATIONS, COMPILES OR LOOKUPS (should be none)");

        if (withReference) {
            int worst = 0;
            long above = 0, pixels = 0;
            // Differing frame counts already count as a mismatch; only pairs up to the shorter
            // list are compared.
            bool mismatch = reference.size() != kept.size();
            for (size_t k = 0; k < kept.size() && k < reference.size(); ++k) {
                // The threshold of 1 makes pixelsAbove count channels differing by more than
                // 1/255.
                const bench::ImageDifference d = bench::Compare(kept[k], reference[k], 1);
                mismatch = mismatch || d.sizeMismatch;
                worst = std::max(worst, d.maxChannel);
                above += d.pixelsAbove;
                pixels += long(kept[k].width) * kept[k].height;
            }
            std::printf(
                "  picture vs reference (%zu frames): max channel difference %d/255, pixels above 1/255: "
                "%ld of %ld (%.4f %%)%s\n",
                kept.size(), worst, above, pixels, pixels ? 100.0 * above / pixels : 0.0,
                mismatch ? " (SIZE MISMATCH)" : "");
            // A size mismatch or a channel difference above 1/255 fails the run with status 3.
            if (mismatch || worst > 1) status = 3;
        }
        std::fflush(stdout);
    }
    return status;
}
