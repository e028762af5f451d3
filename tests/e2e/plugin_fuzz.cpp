// A seeded random sequence of plugMain calls against the real plugin, the
// way careful and careless hosts make them: every function code (known,
// retired and unknown) with valid and hostile arguments — null pointers,
// structs of garbage values (never a pointer into nowhere), out-of-range
// indices, NaN/Inf/huge floats, live, deinstantiated and bogus instance
// handles, calls out of order, PROCESS before SET_TIME, time going backwards
// or jumping by days, hostile frames (no complete framebuffer, deleted or
// rectangle inputs) and host state left set around the frames.
//
// Checked after every call: the host's GL state is as before and no GL error
// is pending (the host's state check); valid frames on live instances
// succeed and their output holds no NaN or infinity; calls on dead handles
// fail. A crash ends the run, and with it the test.
//
//   QEL_FUZZ_CALLS=100000  number of calls (default 3000)
//   QEL_FUZZ_SEED=7        seed (default 1)
//   QEL_FUZZ_ABSURD_SIZES=0  leaves out absurd viewports and allocated input sizes
#include "GlTest.h"
#include "TestPaths.h"

#include <PluginHost.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using ffglhost::Image;
using ffglhost::InputTexture;
using ffglhost::PluginHost;

// Unset or empty variables give the fallback; otherwise strtoull reads a decimal number, so text
// that is not one gives 0 (for QEL_FUZZ_CALLS, a run of no calls).
uint64_t EnvNumber(const char* name, uint64_t fallback) {
    const char* text = std::getenv(name);
    return (text && *text) ? std::strtoull(text, nullptr, 10) : fallback;
}

// The pointer is cleared first so the bytes UIntValue leaves uncovered are zero.
FFMixed U(uint32_t v) {
    FFMixed m;
    m.PointerValue = nullptr;
    m.UIntValue = v;
    return m;
}
// Compares the whole pointer-width union, so a result whose low 32 bits equal FF_FAIL but whose
// upper bits are set does not count; callers that accept either form also test UIntValue.
bool IsFail(FFMixed r) { return reinterpret_cast<uintptr_t>(r.PointerValue) == uintptr_t(FF_FAIL); }

constexpr int kFbSize = 64; // host framebuffer side
// Instantiate turns into a Deinstantiate once this many handles are live.
constexpr int kMaxLive = 3; // live instances at once

// Drives one loaded PluginHost with random calls from one seeded engine. Setup must run before
// Run, since it creates the framebuffers, textures and sampler the frames use and snapshots the
// clean GL state; Teardown deinstantiates what is still live and deletes those objects; Report
// prints the counters Run gathered.
class Fuzzer {
public:
    Fuzzer(PluginHost& host, uint64_t seed, bool absurdSizes) : host_(host), rng_(seed), absurd_(absurdSizes) {}

    // The snapshot at the end is taken after every object is made and every binding is back at 0;
    // Process restores it after each frame.
    void Setup() {
        std::string error;
        // A float framebuffer, so NaN and infinities in the output show.
        glGenTextures(1, &fbTexture_);
        glBindTexture(GL_TEXTURE_2D, fbTexture_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, kFbSize, kFbSize, 0, GL_RGBA, GL_FLOAT, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        // fb_ renders into the float texture and must be complete; emptyFb_ is only generated and
        // never given an attachment, so frames aimed at it have no complete framebuffer.
        glGenFramebuffers(1, &fb_);
        glBindFramebuffer(GL_FRAMEBUFFER, fb_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, fbTexture_, 0);
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        glGenFramebuffers(1, &emptyFb_);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);

        // The moving input: a 48x27 picture in a 64x32 allocation, re-uploaded each frame with a
        // shifted shape.
        moving_.Create(Picture(0), 64, 32, error);
        still_.Create(Picture(7), 0, 0, error);
        {
            // Created and released at once; deleted_ keeps the name of a texture that no longer
            // exists.
            InputTexture gone;
            gone.Create(Picture(1), 0, 0, error);
            deleted_ = gone.handle;
            gone.Release();
        }
        // A name that is generated but never bound, so no texture object stands behind it.
        glGenTextures(1, &neverBound_);
        // A rectangle texture of the picture's size, offered as a 2D input.
        glGenTextures(1, &rectangle_);
        glBindTexture(GL_TEXTURE_RECTANGLE, rectangle_);
        glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, 48, 27, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
        // Bound to units 0 and 1 by one careless-host case; while bound, its filter setting
        // overrides the texture's own.
        glGenSamplers(1, &sampler_);
        glSamplerParameteri(sampler_, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        clean_ = ffglhost::CaptureGlState();
    }

    void Teardown() {
        // Only live handles are deinstantiated; dead ones already were.
        for (void* inst : live_) host_.Call(FF_DEINSTANTIATE_GL, 0u, inst);
        live_.clear();
        moving_.Release();
        still_.Release();
        glDeleteTextures(1, &neverBound_);
        glDeleteTextures(1, &rectangle_);
        glDeleteSamplers(1, &sampler_);
        glDeleteFramebuffers(1, &fb_);
        glDeleteFramebuffers(1, &emptyFb_);
        glDeleteTextures(1, &fbTexture_);
    }

    // Each call's wall time and count go under the code its Step returned; a call counts as a
    // violation call when the host's violation list grew during it, and only the first 10 are
    // spelled out.
    void Run(uint64_t calls) {
        for (uint64_t i = 0; i < calls; ++i) {
            const size_t before = host_.Violations().size();
            const auto start = std::chrono::steady_clock::now();
            const uint32_t code = Step();
            seconds_[code] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            ++calls_[code];
            if (host_.Violations().size() != before) {
                ++violationCalls_;
                if (violationCalls_ <= 10)
                    ADD_FAILURE() << "call " << i << ": " << host_.Violations().back().ToString();
            }
            if (failures_ > 10) break; // the report is long enough
            // A progress line every 5000 calls, flushed so long runs show where they are.
            if ((i + 1) % 5000 == 0) {
                std::printf("fuzz: %llu calls made, %llu frames drawn, %llu calls with a GL state change or pending "
                            "error, %llu NaN/Inf pixels\n",
                            (unsigned long long)(i + 1), (unsigned long long)framesDrawn_,
                            (unsigned long long)violationCalls_, (unsigned long long)badPixels_);
                std::fflush(stdout);
            }
        }
    }

    // Sums all per-code counts, then lists only the codes that took more than one second in total.
    void Report() const {
        uint64_t total = 0;
        for (auto [code, n] : calls_) total += n;
        std::printf("fuzz: %llu calls, %zu codes, %llu frames drawn, %llu frames refused, %llu instances made, "
                    "%llu calls with a GL state change or pending error, %llu NaN/Inf pixels\n",
                    (unsigned long long)total, calls_.size(), (unsigned long long)framesDrawn_,
                    (unsigned long long)framesRefused_, (unsigned long long)instancesMade_,
                    (unsigned long long)violationCalls_, (unsigned long long)badPixels_);
        // seconds_ has an entry for every code in calls_, since Run writes both for the same code.
        for (auto [code, n] : calls_)
            if (seconds_.at(code) > 1.0)
                std::printf("  code %u: %llu calls, %.1f s\n", code, (unsigned long long)n, seconds_.at(code));
    }

    uint64_t ViolationCalls() const { return violationCalls_; }
    uint64_t FramesDrawn() const { return framesDrawn_; }

private:
    // ---- random helpers --------------------------------------------------------
    uint32_t Below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }
    // uniform_real_distribution gives [0,1), so p = 1 is always true and p = 0 never.
    bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
    // The low 32 bits of one 64-bit draw.
    uint32_t AnyU32() { return uint32_t(rng_()); }

    // 30% uniform in [-2, 3), then 10% of the rest (7% overall) any bit pattern, which can be NaN,
    // infinity or a denormal; the remaining 63% pick one of the 15 table values.
    float HostileFloat() {
        static const float values[] = {0.0f,
                                       -0.0f,
                                       1.0f,
                                       -1.0f,
                                       0.5f,
                                       1e-40f, // denormal
                                       1e30f,
                                       -1e30f,
                                       std::numeric_limits<float>::max(),
                                       std::numeric_limits<float>::lowest(),
                                       std::numeric_limits<float>::infinity(),
                                       -std::numeric_limits<float>::infinity(),
                                       std::numeric_limits<float>::quiet_NaN(),
                                       2.5f,
                                       100.0f};
        if (Chance(0.3)) return std::uniform_real_distribution<float>(-2.0f, 3.0f)(rng_);
        if (Chance(0.1)) {
            float f;
            const uint32_t bits = AnyU32();
            std::memcpy(&f, &bits, 4);
            return f;
        }
        return values[Below(sizeof values / sizeof values[0])];
    }

    uint32_t Index() {
        if (Chance(0.8)) return Below(32); // 30 parameters, some beyond
        // The other 20%: the first indices past the parameters and the limits of the signed and
        // unsigned 32-bit ranges.
        static const uint32_t edges[] = {30, 31, 64, 1000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
        return edges[Below(8)];
    }

    // 70% a live handle when there is one, 10% a deinstantiated one, 10% the address of bogus_,
    // which the plugin never issued; the last 10%, and the live or dead picks when their list is
    // empty, give nullptr.
    void* Instance() {
        const uint32_t pick = Below(10);
        if (pick < 7 && !live_.empty()) return live_[Below(uint32_t(live_.size()))];
        if (pick == 7 && !dead_.empty()) return dead_[Below(uint32_t(dead_.size()))];
        if (pick == 8) return &bogus_;
        return nullptr;
    }
    // nullptr, bogus_ and dead handles are never in live_, so this tells apart the handles whose
    // calls must work.
    bool IsLive(void* inst) const { return std::find(live_.begin(), live_.end(), inst) != live_.end(); }

    // The viewport an instance is told about (INSTANTIATE_GL, RESIZE);
    // `sane` says whether it is an ordinary one.
    FFGLViewportStruct Viewport(bool& sane) {
        sane = true;
        // 30% of the time when absurd sizes are on: origin 0 or any 32-bit value, each side from a
        // table running from 0 to 0xFFFFFFFF.
        if (absurd_ && Chance(0.3)) {
            sane = false;
            static const uint32_t sizes[] = {0, 1, 2, 3, 17, 4096, 8192, 16385, 65536, 0x7FFFFFFF, 0xFFFFFFFF};
            return {Below(2) ? 0 : AnyU32(), Below(2) ? 0 : AnyU32(), sizes[Below(11)], sizes[Below(11)]};
        }
        // The instance's analysis fields are 480 wide with the viewport's
        // aspect, and their height sets the cost of a frame on a software
        // rasteriser: mostly wide viewports keep the run short. (Tall, narrow
        // ones make the fields tall; capping that is the size rules'
        // business, exercised with absurd sizes.)
        return GlViewport();
    }

    // The GL viewport of a frame: inside the host framebuffer. (GL clamps
    // larger ones to its limits, which the plugin's sizes respect; drawing
    // them here would only make the run slow.)
    FFGLViewportStruct GlViewport() {
        // Width 16..64; 90% of heights are max(2, w/8 + Below(w/4)), so w = 64 gives 8..23, the
        // other 10% are w/2..w; the origin keeps the rectangle inside the 64x64 framebuffer.
        const uint32_t w = 16 + Below(kFbSize - 15);
        const uint32_t h = Chance(0.9) ? std::max(2u, w / 8 + Below(w / 4)) : w / 2 + Below(w / 2 + 1);
        return {Below(kFbSize - w + 1), Below(kFbSize - h + 1), w, h};
    }

    // An opaque ellipse (dx² + 2dy² ≤ 120) on a transparent field, centred at x = 14 + shift % 20,
    // y = 13; shift 0 puts it at x = 14 and the centre repeats every 20 frames. Colours stay in
    // byte range: 90 + 3·47 = 231, 200 − 5·26 = 70.
    Image Picture(int shift) const {
        Image im;
        im.width = 48;
        im.height = 27;
        im.rgba.assign(size_t(48) * 27 * 4, 0);
        for (int y = 0; y < 27; ++y)
            for (int x = 0; x < 48; ++x) {
                const int dx = x - 24 - (shift % 20 - 10), dy = y - 13;
                if (dx * dx + 2 * dy * dy > 120) continue;
                uint8_t* p = &im.rgba[(size_t(y) * 48 + x) * 4];
                p[0] = uint8_t(90 + 3 * x);
                p[1] = uint8_t(200 - 5 * y);
                p[2] = 120;
                p[3] = 255;
            }
        return im;
    }

    // ---- the calls ---------------------------------------------------------------
    uint32_t Step() {
        const uint32_t roll = Below(1000);
        if (roll < 80) return Process();
        if (roll < 190) return SetTime();
        if (roll < 230) return Beat();
        if (roll < 380) return SetParameter();
        if (roll < 460) {
            const uint32_t code = Chance(0.5) ? FF_GET_PARAMETER : FF_GET_PARAMETER_DISPLAY;
            void* inst = Instance();
            const FFMixed r = host_.Call(code, U(Index()), inst);
            // Dead, bogus or null handles must fail, in either form of the failure value.
            if (!IsLive(inst)) Expect(IsFail(r) || r.UIntValue == FF_FAIL, "instance call on a dead handle");
            if (code == FF_GET_PARAMETER_DISPLAY && !IsFail(r))
                Expect(strnlen(static_cast<const char*>(r.PointerValue), 16) < 16, "display text too long");
            return code;
        }
        if (roll < 480) return Resize();
        if (roll < 481 || live_.empty()) return Instantiate();
        if (roll < 483) return Deinstantiate();
        if (roll < 488) {
            // The host's last call, then it starts over (calls may follow it).
            host_.Call(FF_DEINITIALISE, 0u);
            host_.Call(FF_INITIALISE_V2, 0u);
            // live_ is kept across the restart, so later calls go on using the old handles.
            return FF_DEINITIALISE;
        }
        if (roll < 950) return Metadata();
        // Any code, including retired and unknown ones, with an integer input.
        static const uint32_t odd[] = {1, 3, 11, 12, 14, 24, 30, 43, 44, 52, 99, 1000, 0xFFFFFFFF};
        // Retired, unused and past-the-end codes with a random integer and any handle; each must
        // answer FF_FAIL in its low 32 bits.
        const uint32_t code = odd[Below(13)];
        Expect(host_.Call(code, U(AnyU32()), Instance()).UIntValue == FF_FAIL, "unknown code answered");
        return code;
    }

    // Counts each failed expectation; more than 10 end Run early.
    void Expect(bool ok, const char* what) {
        if (ok) return;
        ++failures_;
        ADD_FAILURE() << what;
    }

    uint32_t Instantiate() {
        // At the cap a Deinstantiate is made instead; it picks its handle through Instance(), so
        // the live count does not always drop.
        if (live_.size() >= size_t(kMaxLive)) return Deinstantiate();
        if (Chance(0.05)) {
            // 5% of attempts pass no viewport, which must fail.
            Expect(IsFail(host_.CallPointer(FF_INSTANTIATE_GL, nullptr)), "INSTANTIATE_GL without a viewport");
            return FF_INSTANTIATE_GL;
        }
        bool sane = true;
        FFGLViewportStruct vp = Viewport(sane);
        const FFMixed r = host_.CallPointer(FF_INSTANTIATE_GL, &vp);
        if (!IsFail(r)) {
            // A new handle equal to a dead one is taken out of dead_, so no handle is in both
            // lists and a reused address is not expected to fail.
            live_.push_back(r.PointerValue);
            saneViewport_[r.PointerValue] = sane;
            dead_.erase(std::remove(dead_.begin(), dead_.end(), r.PointerValue), dead_.end());
            ++instancesMade_;
        }
        return FF_INSTANTIATE_GL;
    }

    uint32_t Deinstantiate() {
        void* inst = Instance();
        // A live handle's result is not checked; any other handle must get FF_FAIL.
        const FFResult r = host_.Call(FF_DEINSTANTIATE_GL, 0u, inst).UIntValue;
        if (IsLive(inst)) {
            live_.erase(std::find(live_.begin(), live_.end(), inst));
            dead_.push_back(inst); // a second DEINSTANTIATE of it must fail
        } else {
            Expect(r == FF_FAIL, "DEINSTANTIATE_GL of a dead handle");
        }
        return FF_DEINSTANTIATE_GL;
    }

    uint32_t SetTime() {
        void* inst = Instance();
        double t = time_;
        // Of 20 picks: 12 advance time_ by a 60th of a second, one goes back up to 5 s, one jumps
        // 1 to 3 days, one repeats the time; the NaN, infinite, ±1e300, -1 and 0 picks are sent
        // without changing time_, so the clock resumes where it was; pick 19 sends a null pointer.
        const uint32_t pick = Below(20);
        if (pick < 12)
            t = time_ += 1.0 / 60.0;
        else if (pick == 12)
            t = time_ -= std::uniform_real_distribution<double>(0, 5)(rng_); // backwards
        else if (pick == 13)
            t = time_ += 86400.0 * (1 + Below(3)); // days later
        else if (pick == 14)
            t = time_; // paused
        else if (pick == 15)
            t = Chance(0.5) ? std::numeric_limits<double>::quiet_NaN() : -std::numeric_limits<double>::infinity();
        else if (pick == 16)
            t = Chance(0.5) ? 1e300 : -1e300;
        else if (pick == 17)
            t = -1.0;
        else if (pick == 18)
            t = 0.0;
        else {
            host_.CallPointer(FF_SET_TIME, nullptr, inst);
            return FF_SET_TIME;
        }
        // The result is not checked; the host's state check and the absence of a crash are what
        // count.
        host_.CallPointer(FF_SET_TIME, &t, inst);
        return FF_SET_TIME;
    }

    uint32_t Beat() {
        // 10% null struct; otherwise bpm and phase are each an ordinary value half the time (120,
        // or 0.00..0.99) and a hostile float the other half.
        if (Chance(0.1)) {
            host_.CallPointer(FF_SET_BEATINFO, nullptr, Instance());
            return FF_SET_BEATINFO;
        }
        SetBeatinfoStruct beat{Chance(0.5) ? 120.0f : HostileFloat(), Chance(0.5) ? float(Below(100)) / 100.0f
                                                                                  : HostileFloat()};
        host_.CallPointer(FF_SET_BEATINFO, &beat, Instance());
        return FF_SET_BEATINFO;
    }

    uint32_t SetParameter() {
        void* inst = Instance();
        if (Chance(0.05)) {
            host_.CallPointer(FF_SET_PARAMETER, nullptr, inst);
            return FF_SET_PARAMETER;
        }
        SetParameterStruct s;
        s.ParameterNumber = Index();
        // A host may write only the low 32 bits of the value.
        s.NewParameterValue.PointerValue = reinterpret_cast<void*>(uintptr_t(0xDEADBEEF00000000ull));
        // The value goes in after the garbage pointer, so only UIntValue's bytes change and the
        // rest of the union keeps the garbage.
        s.NewParameterValue.UIntValue = ffFloatBits(HostileFloat());
        host_.CallPointer(FF_SET_PARAMETER, &s, inst);
        // 10% of the time also an element-value set with any index and value, its struct replaced
        // by null 20% of the time.
        if (Chance(0.1)) {
            SetParameterElementValueStruct e{};
            e.ParameterNumber = Index();
            e.ElementNumber = Chance(0.5) ? Below(8) : AnyU32();
            e.NewParameterValue = U(AnyU32());
            host_.CallPointer(FF_SET_PARAMETER_ELEMENT_VALUE, Chance(0.2) ? nullptr : &e, inst);
        }
        return FF_SET_PARAMETER;
    }

    uint32_t Resize() {
        void* inst = Instance();
        if (Chance(0.1)) {
            // 10% null viewport.
            host_.CallPointer(FF_RESIZE, nullptr, inst);
            return FF_RESIZE;
        }
        bool sane = true;
        FFGLViewportStruct vp = Viewport(sane);
        // Only a successful resize of a live handle updates its sanity, so a sane resize makes an
        // absurdly instantiated instance's frames required again.
        if (host_.CallPointer(FF_RESIZE, &vp, inst).UIntValue == FF_SUCCESS && IsLive(inst))
            saneViewport_[inst] = sane;
        return FF_RESIZE;
    }

    // A random one of 27 query and setup codes; the handle is null half the time, else from
    // Instance(), and 10% of the pointer-argument cases pass null for the struct. The 64-byte text
    // buffer, filled with 'x', is what string-writing calls get.
    uint32_t Metadata() {
        static const uint32_t codes[] = {FF_GET_INFO,
                                         FF_GET_NUM_PARAMETERS,
                                         FF_GET_PARAMETER_NAME,
                                         FF_GET_PARAMETER_DEFAULT,
                                         FF_GET_PLUGIN_CAPS,
                                         FF_GET_EXTENDED_INFO,
                                         FF_GET_PARAMETER_TYPE,
                                         FF_GET_INPUT_STATUS,
                                         FF_CONNECT,
                                         FF_DISCONNECT,
                                         FF_GET_NUM_PARAMETER_ELEMENTS,
                                         FF_GET_PARAMETER_USAGE,
                                         FF_GET_PLUGIN_SHORT_NAME,
                                         FF_INITIALISE_V2,
                                         FF_GET_PARAMETER_ELEMENT_NAME,
                                         FF_GET_PARAMETER_ELEMENT_VALUE,
                                         FF_SET_HOSTINFO,
                                         FF_SET_SAMPLERATE,
                                         FF_GET_RANGE,
                                         FF_GET_THUMBNAIL,
                                         FF_GET_PARAMETER_VISIBILITY,
                                         FF_GET_PARAMETER_EVENTS,
                                         FF_GET_NUM_ELEMENT_SEPARATORS,
                                         FF_GET_SEPARATOR_ELEMENT_INDEX,
                                         FF_ENABLE_PLUGIN_CAP,
                                         FF_GET_PARAM_GROUP,
                                         FF_GET_PARAM_DISPLAY_NAME};
        const uint32_t code = codes[Below(sizeof codes / sizeof codes[0])];
        void* inst = Chance(0.5) ? nullptr : Instance();
        const bool null = Chance(0.1);
        char text[64];
        std::memset(text, 'x', sizeof text);
        FFMixed r;
        switch (code) {
        case FF_GET_PARAMETER_ELEMENT_NAME:
        case FF_GET_PARAMETER_ELEMENT_VALUE: {
            // Both element calls get the same two-field struct: a parameter index and an element
            // index that is 0..11 70% of the time, any value otherwise.
            GetParameterElementNameStruct s{Index(), Chance(0.7) ? Below(12) : AnyU32()};
            r = host_.CallPointer(code, null ? nullptr : &s, inst);
            if (code == FF_GET_PARAMETER_ELEMENT_NAME && !IsFail(r) && r.PointerValue)
                Expect(std::strlen(static_cast<const char*>(r.PointerValue)) < 256, "element name");
            break;
        }
        case FF_SET_HOSTINFO: {
            // Each string is null half the time.
            SetHostinfoStruct s{Chance(0.5) ? "Fuzz host" : nullptr, Chance(0.5) ? "9.9" : nullptr};
            r = host_.CallPointer(code, null ? nullptr : &s, inst);
            break;
        }
        case FF_GET_RANGE: {
            // The range is pre-filled with hostile floats.
            GetRangeStruct s{Index(), {HostileFloat(), HostileFloat()}};
            r = host_.CallPointer(code, null ? nullptr : &s, inst);
            break;
        }
        case FF_GET_THUMBNAIL: {
            // Thumbnail sides below 64, with the 64-byte text buffer as the pixel pointer.
            struct {
                uint32_t w, h;
                void* rgba;
            } s{Below(64), Below(64), text};
            r = host_.CallPointer(code, null ? nullptr : &s, inst);
            break;
        }
        case FF_GET_PARAMETER_EVENTS: {
            // Zeroed, so the event array is null, while the claimed capacity is any value.
            GetParamEventsStruct s{};
            s.numEvents = AnyU32();
            r = host_.CallPointer(code, null ? nullptr : &s, inst);
            break;
        }
        case FF_GET_SEPARATOR_ELEMENT_INDEX: {
            // A parameter index and any element index, passed as a bare pair of 32-bit values.
            uint32_t s[2] = {Index(), AnyU32()};
            r = host_.CallPointer(code, null ? nullptr : s, inst);
            break;
        }
        case FF_GET_PARAM_GROUP:
        case FF_GET_PARAM_DISPLAY_NAME: {
            // The plugin may write up to maxToWrite bytes, which fit the buffer.
            GetStringStruct s{Index(), Chance(0.1) ? nullptr : text, Below(sizeof text + 1)};
            r = host_.CallPointer(code, null ? nullptr : &s, inst);
            break;
        }
        case FF_GET_PARAMETER_NAME: {
            r = host_.Call(code, U(Index()), inst);
            if (!IsFail(r) && r.PointerValue)
                Expect(std::strlen(static_cast<const char*>(r.PointerValue)) < 256, "parameter name");
            break;
        }
        case FF_GET_INFO:
        case FF_GET_EXTENDED_INFO:
        case FF_GET_PLUGIN_SHORT_NAME:
            // Codes that take no argument get a random one.
            r = host_.Call(code, U(AnyU32()), inst);
            break;
        default:
            // The rest get a parameter-like index or any value, half each.
            r = host_.Call(code, U(Chance(0.5) ? Index() : AnyU32()), inst);
            break;
        }
        (void)r;
        return code;
    }

    // Builds a host frame around a random handle: clears fb_, binds the chosen target, sets a
    // viewport inside it, perhaps spoils the input, the frame struct or the GL state, calls
    // PROCESS_OPENGL, restores the clean state and judges the result.
    uint32_t Process() {
        void* inst = Instance();
        // The host's frame: its framebuffer (the float one, one without
        // attachments or none), cleared, and a viewport inside it.
        const uint32_t fbPick = Below(20);
        // 18 of 20 frames target fb_, one the attachment-less emptyFb_ and one the default
        // framebuffer 0.
        const GLuint fb = fbPick < 18 ? fb_ : (fbPick == 18 ? emptyFb_ : 0);
        // fb_ is always cleared whole to zero first, so whatever CheckFinite reads outside the
        // viewport is the clear value.
        glBindFramebuffer(GL_FRAMEBUFFER, fb_);
        glViewport(0, 0, kFbSize, kFbSize);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindFramebuffer(GL_FRAMEBUFFER, fb);
        const FFGLViewportStruct vp = GlViewport();
        glViewport(GLint(vp.x), GLint(vp.y), GLsizei(vp.width), GLsizei(vp.height));

        // The input: mostly the moving picture, sometimes hostile.
        ++frameCount_;
        std::string error;
        // Each frame uploads the next shifted picture into moving_'s allocation.
        moving_.Update(Picture(int(frameCount_)), error);
        FFGLTextureStruct texture{moving_.width, moving_.height, moving_.hardwareWidth, moving_.hardwareHeight,
                                  moving_.handle};
        bool validInput = true;
        // Of 30 picks: 0–3 name a deleted, rectangle, never-bound or zero texture; 4–7 the still
        // picture; 8–9 shrink the used size; 10 absurd sizes when enabled; the rest keep the
        // moving picture.
        const uint32_t inPick = Below(30);
        if (inPick == 0) {
            texture.Handle = deleted_;
            validInput = false;
        } else if (inPick == 1) {
            texture.Handle = rectangle_;
            validInput = false;
        } else if (inPick == 2) {
            texture.Handle = neverBound_;
            validInput = false;
        } else if (inPick == 3) {
            texture.Handle = 0;
            validInput = false;
        } else if (inPick < 8) {
            texture = {still_.width, still_.height, still_.hardwareWidth, still_.hardwareHeight, still_.handle};
        } else if (inPick < 10) {
            // The used part smaller than the picture: any size up to the allocation.
            texture.Width = Below(texture.HardwareWidth + 1);
            texture.Height = Below(texture.HardwareHeight + 1);
            validInput = texture.Width > 0 && texture.Height > 0;
        } else if (inPick == 10 && absurd_) {
            static const uint32_t sizes[] = {0, 1, 2, 8192, 65535, 185606913, 2068748714, 0xFFFFFFFF};
            texture = {sizes[Below(8)], sizes[Below(8)], sizes[Below(8)], sizes[Below(8)], moving_.handle};
            validInput = false; // refused or clamped: either is fine
        }
        // Eight slots, the first two the same texture, so claiming 8 inputs still reads inside the
        // array.
        FFGLTextureStruct* list[8] = {&texture, &texture, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
        // One input, with the chosen framebuffer as HostFBO.
        ProcessOpenGLStruct frame{1, list, fb};
        // Each of the first four shapes has a 1 in 40 chance: no inputs, a null list, a null first
        // entry, or eight inputs.
        const uint32_t shape = Below(40);
        if (shape == 0) {
            frame.numInputTextures = 0;
            validInput = false;
        } else if (shape == 1) {
            frame.inputTextures = nullptr;
            validInput = false;
        } else if (shape == 2) {
            list[0] = nullptr;
            validInput = false;
        } else if (shape == 3) {
            frame.numInputTextures = 8; // more than the plugin takes; the array holds them
        }
        if (Chance(0.1)) frame.HostFBO = AnyU32(); // a host that names some other framebuffer

        // State a careless host leaves set; the plugin must not depend on it
        // nor change it.
        if (Chance(0.2)) {
            // Set before the call, so it is part of the state the plugin must leave as it found
            // it; 20% of frames get one of six: additive blending, a 3x3 scissor, a partial colour
            // mask, culling of all faces, a sampler on units 0 and 1, or unit 7 active with a
            // texture bound.
            switch (Below(6)) {
            case 0: glEnable(GL_BLEND); glBlendFunc(GL_ONE, GL_ONE); break;
            case 1: glEnable(GL_SCISSOR_TEST); glScissor(1, 1, 3, 3); break;
            case 2: glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE); break;
            case 3: glEnable(GL_CULL_FACE); glCullFace(GL_FRONT_AND_BACK); break;
            case 4: glBindSampler(0, sampler_); glBindSampler(1, sampler_); break;
            default: glActiveTexture(GL_TEXTURE7); glBindTexture(GL_TEXTURE_2D, still_.handle); break;
            }
        }

        const bool nullFrame = Chance(0.02);
        // 2% of calls pass a null frame struct.
        const FFResult r = host_.CallPointer(FF_PROCESS_OPENGL, nullFrame ? nullptr : &frame, inst).UIntValue;

        // Put back before the next call, so one frame's careless state does not carry into it.
        ffglhost::RestoreGlState(clean_);
        // Blend function and cull face go back to their GL defaults, the values cases 0 and 3
        // change.
        glBlendFunc(GL_ONE, GL_ZERO);
        glCullFace(GL_BACK);

        // Frames of an instance told an absurd viewport may be refused or
        // drawn at capped sizes; every other valid frame must be drawn.
        const bool drawable = !nullFrame && IsLive(inst) && fb == fb_ && validInput && saneViewport_[inst];
        // Dead, bogus or null handles, a null struct and a target other than fb_ must all be
        // refused.
        if (!IsLive(inst) || nullFrame || fb != fb_) Expect(r == FF_FAIL, "PROCESS_OPENGL of an unusable frame succeeded");
        // Each drawn frame's whole framebuffer is checked for NaN and infinity.
        if (r == FF_SUCCESS) {
            ++framesDrawn_;
            CheckFinite();
        } else {
            ++framesRefused_;
            // drawable needs a live handle, a sane viewport, fb_ as target, a valid input and a
            // frame struct; such a frame may not be refused.
            if (drawable) Expect(false, "a valid frame was refused");
        }
        return FF_PROCESS_OPENGL;
    }

    // Reads all 64x64 float pixels of fb_ through the read binding, then unbinds it; each
    // non-finite component adds to badPixels_, and one failure is recorded per frame.
    void CheckFinite() {
        std::vector<float> rgba(size_t(kFbSize) * kFbSize * 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fb_);
        glReadPixels(0, 0, kFbSize, kFbSize, GL_RGBA, GL_FLOAT, rgba.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        uint64_t bad = 0;
        for (float v : rgba) bad += std::isfinite(v) ? 0 : 1;
        if (bad) {
            badPixels_ += bad;
            Expect(false, "NaN or infinity in the output");
        }
    }

    PluginHost& host_;
    std::mt19937_64 rng_;
    const bool absurd_;
    // Handles handed out and not yet deinstantiated; handles deinstantiated once, whose calls must
    // fail.
    std::vector<void*> live_, dead_;
    // Whether an instance's last accepted viewport was ordinary; only such instances must draw
    // every valid frame.
    std::map<void*, bool> saneViewport_;
    // Only its address is used, as a handle the plugin never issued.
    int bogus_ = 0;
    // The host clock that SetTime advances or sends back; hostile picks leave it unchanged.
    double time_ = 0.0;
    GLuint fb_ = 0, fbTexture_ = 0, emptyFb_ = 0, neverBound_ = 0, rectangle_ = 0, deleted_ = 0, sampler_ = 0;
    InputTexture moving_, still_;
    // The state restored after each frame.
    ffglhost::GlStateSnapshot clean_;
    // Per-code call counts and seconds, keyed by Step's return value.
    std::map<uint32_t, uint64_t> calls_;
    std::map<uint32_t, double> seconds_;
    uint64_t frameCount_ = 0, framesDrawn_ = 0, framesRefused_ = 0, instancesMade_ = 0;
    // violationCalls_ counts calls, not violations; failures_ counts failed expectations and stops
    // Run past 10.
    uint64_t violationCalls_ = 0, badPixels_ = 0, failures_ = 0;
};

class PluginFuzz : public GlTest {};

// Call count, seed and absurd sizes come from the environment; the Fuzzer tears down its GL
// objects and instances before the host unloads, and the unload itself must add no violation.
TEST_F(PluginFuzz, RandomHostileCallSequenceKeepsThePluginAndTheHostWhole) {
    const uint64_t calls = EnvNumber("QEL_FUZZ_CALLS", 3000);
    const uint64_t seed = EnvNumber("QEL_FUZZ_SEED", 1);
    // Absurd sizes are on unless the variable is set to 0.
    const bool absurd = EnvNumber("QEL_FUZZ_ABSURD_SIZES", 1) != 0;
    PluginHost host;
    std::string error;
    ASSERT_TRUE(host.Load(std::string(testpaths::kPluginDir) + "/Qel_Halostrands.so", error)) << error;

    Fuzzer fuzzer(host, seed, absurd);
    fuzzer.Setup();
    fuzzer.Run(calls);
    fuzzer.Teardown();
    fuzzer.Report();
    EXPECT_EQ(fuzzer.ViolationCalls(), 0u);
    EXPECT_GT(fuzzer.FramesDrawn(), 0u) << "the sequence must draw frames to test them";
    host.Unload();
    EXPECT_TRUE(host.Violations().empty());
}

} // namespace
