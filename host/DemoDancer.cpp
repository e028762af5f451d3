#include "DemoDancer.h"

#include <algorithm>
#include <cmath>

namespace ffglhost {

namespace {

constexpr double kPi = 3.14159265358979323846;

double Smooth(double edge0, double edge1, double x) {
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * t * (t * (t * 6 - 15) + 10); // smootherstep: no velocity jump at the ends
}

uint32_t Hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// Uniform in [0, 1) from a seed and a salt.
double Random01(uint32_t seed, uint32_t salt) {
    return double(Hash(seed * 0x9e3779b9U + Hash(salt + 0x1234567U)) >> 8) / double(1u << 24);
}

struct Vec {
    double x, y;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s}; }
// Unit vector at angle `a` from straight down, positive towards +x.
Vec Dir(double a) { return {std::sin(a), -std::cos(a)}; }

// Shape of the figure in frame heights.
constexpr double kThigh = 0.20, kShin = 0.20, kTorso = 0.25, kUpperArm = 0.135, kForearm = 0.125;
constexpr double kFloor = 0.035;

struct Choreography {
    double scale;       // figure size: 1 in wide frames, smaller in narrow ones
    double travel;      // hip x reaches +-travel (figure units) while walking
    double beatHz;      // dance tempo: a whole, even number of beats per cycle
    double phase[6];    // per-seed phase offsets of the oscillators
};

Choreography MakeChoreography(uint32_t seed, double aspect) {
    Choreography c{};
    // Arms reach about 0.36 from the hips: keep the walk and the arms in frame.
    c.scale = std::min(1.0, aspect / 1.7);
    c.travel = std::clamp(0.5 * aspect / c.scale - 0.38, 0.0, 0.38);
    // 14, 16 or 18 beats in 8 s, so every oscillator (up to 1.5 x and 0.5 x the
    // beat) completes whole periods and the cycle repeats seamlessly.
    c.beatHz = (14.0 + 2.0 * (Hash(seed * 7 + 5) % 3)) / kDancerCycle;
    for (int i = 0; i < 6; ++i)
        c.phase[i] = 2 * kPi * Random01(seed, 10 + uint32_t(i));
    return c;
}

} // namespace

std::vector<DancerCapsule> DancerPose(double seconds, uint32_t seed, double aspect) {
    const Choreography c = MakeChoreography(seed, aspect);
    double u = std::fmod(seconds, kDancerCycle);
    if (u < 0) u += kDancerCycle;

    // Where the hips are and how far they have walked in this cycle.
    const double toRight = Smooth(2.0, 4.0, u), toLeft = Smooth(6.0, 8.0, u);
    const double hipX = -c.travel + 2 * c.travel * toRight - 2 * c.travel * toLeft;
    const double walked = 2 * c.travel * (toRight + toLeft);
    const double stride = 0.16;
    const double stepPhase = kPi * walked / stride;
    // Walking weight: 1 in the middle of a walk, 0 outside.
    const double walk = (u > 2 && u < 4)   ? std::sin(kPi * (u - 2) / 2)
                        : (u > 6 && u < 8) ? std::sin(kPi * (u - 6) / 2)
                                           : 0.0;
    const double walkDir = u < 5 ? 1.0 : -1.0;
    // Energy of the dance: 0 exactly while standing still.
    const double energy = 1.0 - Smooth(4.5, kDancerStillFrom, u) + Smooth(kDancerStillTo, 6.4, u);
    // Arms up from 4 s, down again after the pause.
    const double raise = Smooth(4.0, 4.5, u) - Smooth(kDancerStillTo, 6.7, u);
    const double dance = energy * (1.0 - walk);

    const double beat = 2 * kPi * c.beatHz * u;

    // Legs: a walk cycle, plus knees bending outwards on the dance bounce.
    const double bounce = dance * 0.5 * (1 + std::sin(2 * beat + c.phase[0]));
    const double sideStep = dance * 0.18 * std::sin(beat + c.phase[1]);
    const double swing = walk * 0.42 * std::sin(stepPhase);
    const double kneeL = walk * 0.55 * std::max(0.0, std::sin(stepPhase + kPi / 2)) * walkDir;
    const double kneeR = walk * 0.55 * std::max(0.0, std::sin(stepPhase - kPi / 2)) * walkDir;
    const double thighL = -0.1 - 0.35 * bounce + sideStep + swing * walkDir;
    const double thighR = 0.1 + 0.35 * bounce + sideStep - swing * walkDir;
    const double shinL = thighL + 0.6 * bounce - kneeL;
    const double shinR = thighR - 0.6 * bounce - kneeR;

    const Vec hipL0{-0.045, 0}, hipR0{0.045, 0};
    const Vec kneeL0 = hipL0 + Dir(thighL) * kThigh, kneeR0 = hipR0 + Dir(thighR) * kThigh;
    const Vec ankleL0 = kneeL0 + Dir(shinL) * kShin, ankleR0 = kneeR0 + Dir(shinR) * kShin;
    // The lower foot stands on the floor.
    const double hipY = kFloor - std::min(ankleL0.y, ankleR0.y);
    const Vec hip{hipX, hipY};
    const Vec hipL = hip + hipL0, hipR = hip + hipR0;
    const Vec kneeLp = hip + kneeL0, kneeRp = hip + kneeR0;
    const Vec ankleL = hip + ankleL0, ankleR = hip + ankleR0;

    // Torso sways to the beat and leans into the walk.
    const double lean = dance * 0.09 * std::sin(beat + c.phase[2]) + walk * 0.06 * walkDir;
    const Vec up{std::sin(lean), std::cos(lean)}, side{std::cos(lean), -std::sin(lean)};
    const Vec neck = hip + up * kTorso;
    const double nod = energy * 0.12 * std::sin(2 * beat + c.phase[3]);
    const Vec head = neck + Vec{std::sin(lean + nod), std::cos(lean + nod)} * 0.085;
    const Vec shoulderL = neck + up * -0.02 + side * -0.075, shoulderR = neck + up * -0.02 + side * 0.075;

    // Arms: rest slightly out, swing with the beat (or against the steps),
    // raised overhead from 4 s and waved there.
    const double armSwing = dance * 0.85 * std::sin(beat + c.phase[4]) - walk * 0.4 * std::sin(stepPhase);
    const double overhead = energy * raise * 0.45 * std::sin(1.5 * beat + c.phase[5]);
    const double upperL = -(0.25 + 2.35 * raise) + armSwing + overhead;
    const double upperR = (0.25 + 2.35 * raise) + armSwing * (1 - raise) - 0.5 * dance * std::sin(beat) + overhead;
    const double bendL = -(0.35 + dance * 0.6 * (0.5 + 0.5 * std::sin(beat * 0.5 + c.phase[0]))) * (1 - 0.6 * raise);
    const double bendR = (0.35 + dance * 0.6 * (0.5 + 0.5 * std::sin(beat * 0.5 + c.phase[2]))) * (1 - 0.6 * raise);
    const Vec elbowL = shoulderL + Dir(upperL) * kUpperArm, elbowR = shoulderR + Dir(upperR) * kUpperArm;
    const Vec wristL = elbowL + Dir(upperL + bendL) * kForearm, wristR = elbowR + Dir(upperR + bendR) * kForearm;

    const double toe = u < 5 ? 0.055 : -0.055; // feet point where the walk goes
    const double k = c.scale;
    auto capsule = [k](Vec a, Vec b, double r, int material) {
        return DancerCapsule{float(a.x * k), float(a.y * k), float(b.x * k), float(b.y * k), float(r * k), material};
    };
    // Back to front: the figure faces the viewer, arms in front of the body.
    return {
        capsule(ankleL, ankleL + Vec{toe, -0.012}, 0.022, 3),
        capsule(ankleR, ankleR + Vec{toe, -0.012}, 0.022, 3),
        capsule(kneeLp, ankleL, 0.034, 2),
        capsule(kneeRp, ankleR, 0.034, 2),
        capsule(hipL, kneeLp, 0.045, 2),
        capsule(hipR, kneeRp, 0.045, 2),
        capsule(hipL, hipR, 0.055, 2),
        capsule(neck, head, 0.026, 0),
        capsule(hip + up * 0.05, neck + up * -0.04, 0.075, 1),
        capsule(head, head, 0.062, 0),
        capsule(head + up * 0.02, head + up * 0.02, 0.058, 4),
        capsule(shoulderL, elbowL, 0.03, 1),
        capsule(shoulderR, elbowR, 0.03, 1),
        capsule(elbowL, wristL, 0.024, 0),
        capsule(elbowR, wristR, 0.024, 0),
        capsule(wristL, wristL, 0.03, 0),
        capsule(wristR, wristR, 0.03, 0),
    };
}

namespace {

double SegmentDistance(double px, double py, const DancerCapsule& c) {
    const double bax = c.bx - c.ax, bay = c.by - c.ay;
    const double pax = px - c.ax, pay = py - c.ay;
    const double len2 = bax * bax + bay * bay;
    const double h = len2 > 0 ? std::clamp((pax * bax + pay * bay) / len2, 0.0, 1.0) : 0.0;
    const double dx = pax - bax * h, dy = pay - bay * h;
    return std::sqrt(dx * dx + dy * dy) - c.radius;
}

// Polynomial smooth minimum: soft joints where parts meet.
double SmoothMin(double a, double b, double k) {
    const double h = std::clamp(0.5 + 0.5 * (b - a) / k, 0.0, 1.0);
    return b + (a - b) * h - k * h * (1.0 - h);
}

// Value noise in [-1, 1] on a grid of `cell` pixels.
double ValueNoise(double x, double y, double cell, uint32_t key) {
    const double gx = x / cell, gy = y / cell;
    const double fx = std::floor(gx), fy = std::floor(gy);
    const double tx = gx - fx, ty = gy - fy;
    const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    auto at = [&](int ix, int iy) {
        return double(Hash(key ^ Hash(uint32_t(ix) * 73856093U ^ uint32_t(iy) * 19349663U)) >> 8) /
                   double(1u << 23) -
               1.0;
    };
    const int ix = int(fx), iy = int(fy);
    const double a = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * sx;
    const double b = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * sx;
    return a + (b - a) * sy;
}

struct Rgb {
    double r, g, b;
};

// Clothes colours vary with the seed; every colour stays bright enough for a
// luma key against the dark backdrop.
void Materials(uint32_t seed, Rgb out[5]) {
    static const Rgb shirts[] = {{0.86, 0.32, 0.28}, {0.25, 0.55, 0.88}, {0.95, 0.78, 0.25}, {0.35, 0.75, 0.45}};
    static const Rgb trousers[] = {{0.32, 0.36, 0.62}, {0.55, 0.45, 0.38}, {0.42, 0.42, 0.46}};
    static const Rgb skins[] = {{0.93, 0.76, 0.62}, {0.78, 0.57, 0.42}, {0.6, 0.42, 0.3}};
    out[0] = skins[Hash(seed * 3 + 1) % 3];
    out[1] = shirts[Hash(seed * 3 + 2) % 4];
    out[2] = trousers[Hash(seed * 3 + 3) % 3];
    out[3] = {0.9, 0.9, 0.88};
    out[4] = {0.36, 0.26, 0.2};
}

} // namespace

Image RenderDancer(const DancerSettings& s, double seconds) {
    Image image;
    image.width = std::max(1, s.width);
    image.height = std::max(1, s.height);
    const int W = image.width, H = image.height;
    image.rgba.assign(size_t(W) * size_t(H) * 4, 0);
    const uint8_t backdrop[3] = {10, 10, 13};
    if (s.lumaBackdrop)
        for (size_t i = 0; i < image.rgba.size(); i += 4) {
            image.rgba[i] = backdrop[0];
            image.rgba[i + 1] = backdrop[1];
            image.rgba[i + 2] = backdrop[2];
            image.rgba[i + 3] = 255;
        }

    const std::vector<DancerCapsule> parts = DancerPose(seconds, s.seed, double(W) / double(H));
    Rgb material[5];
    Materials(s.seed, material);
    const double noise = std::clamp(double(s.edgeNoise), 0.0, 1.0);
    const uint32_t flickerKey = Hash(s.seed ^ Hash(uint32_t(int64_t(std::floor(seconds * 60.0)))));
    const double px = 1.0 / H; // one pixel in frame heights

    // Only pixels near the figure need the distance field.
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (const DancerCapsule& c : parts) {
        minX = std::min({minX, double(c.ax) - c.radius, double(c.bx) - c.radius});
        maxX = std::max({maxX, double(c.ax) + c.radius, double(c.bx) + c.radius});
        minY = std::min({minY, double(c.ay) - c.radius, double(c.by) - c.radius});
        maxY = std::max({maxY, double(c.ay) + c.radius, double(c.by) + c.radius});
    }
    const double margin = 6 * px;
    const int x0 = std::max(0, int(std::floor((minX - margin) * H + W * 0.5)));
    const int x1 = std::min(W - 1, int(std::ceil((maxX + margin) * H + W * 0.5)));
    const int y0 = std::max(0, int(std::floor(H - (maxY + margin) * H)));
    const int y1 = std::min(H - 1, int(std::ceil(H - (minY - margin) * H)));

    for (int j = y0; j <= y1; ++j) {
        const double wy = (H - (j + 0.5)) * px;
        for (int i = x0; i <= x1; ++i) {
            const double wx = (i + 0.5 - W * 0.5) * px;
            double body = 1e9, nearest = 1e9;
            int nearestPart = 0;
            double dist[32];
            for (size_t k = 0; k < parts.size() && k < 32; ++k) {
                const double d = SegmentDistance(wx, wy, parts[k]);
                dist[k] = d;
                body = k == 0 ? d : SmoothMin(body, d, 0.012);
                if (d < nearest) nearest = d, nearestPart = int(k);
            }
            if (body > 5 * px) continue;
            // Start from the nearest part (covers the soft joints between parts), then
            // lay the parts over each other back to front.
            const Rgb& base = material[parts[size_t(nearestPart)].material];
            Rgb colour{base.r * 0.72, base.g * 0.72, base.b * 0.72};
            for (size_t k = 0; k < parts.size() && k < 32; ++k) {
                const DancerCapsule& c = parts[k];
                const double cover = std::clamp(0.5 - dist[k] / px, 0.0, 1.0);
                if (cover <= 0) continue;
                // Rounder look: brighter along each part's axis.
                const double shade = 0.72 + 0.28 * std::clamp(-dist[k] / c.radius, 0.0, 1.0);
                const Rgb& m = material[c.material];
                colour.r += (m.r * shade - colour.r) * cover;
                colour.g += (m.g * shade - colour.g) * cover;
                colour.b += (m.b * shade - colour.b) * cover;
            }
            const double dpx = body / px; // signed distance in pixels, negative inside
            double edge = 0.5 - dpx;
            if (noise > 0 && std::abs(dpx) < 5) {
                // A keyer's uncertain outline: a wandering offset plus per-pixel speckle.
                const double wander = ValueNoise(i, j, 5.0, flickerKey);
                const double speckle = double(Hash(flickerKey ^ Hash(uint32_t(j * W + i))) >> 8) / double(1u << 23) - 1;
                edge += noise * (2.0 * wander + 0.8 * speckle);
            }
            const double alpha = std::clamp(edge, 0.0, 1.0);
            if (alpha <= 0) continue;
            uint8_t* p = &image.rgba[(size_t(j) * W + i) * 4];
            const double c[3] = {colour.r, colour.g, colour.b};
            if (s.lumaBackdrop) {
                for (int k = 0; k < 3; ++k)
                    p[k] = uint8_t(std::lround(std::clamp(c[k] * 255.0 * alpha + backdrop[k] * (1 - alpha), 0.0, 255.0)));
            } else {
                const uint8_t a = uint8_t(std::lround(alpha * 255.0));
                for (int k = 0; k < 3; ++k)
                    p[k] = uint8_t(std::min<long>(a, std::lround(std::clamp(c[k], 0.0, 1.0) * a)));
                p[3] = a;
            }
        }
    }
    return image;
}

} // namespace ffglhost
