// Draws the sample issue's two pictures, 320x200 RGB PNGs:
//   intro.png  the title picture: the "VORNIX Sys" logo in chrome over a sunset sky with
//              stars, a ringed planet, mountains and their reflection in a lake, and "#1";
//   menu.png   the contents menu's background: a decorated strip on the left with the logo
//              written downwards, a rule along the top, and a dark, quiet field where the
//              menu's text goes (pixels x 96-319, y 8-199).
// Everything is computed here from fixed seeds: the letters are distance fields built from
// strokes and rings, the stars and mountains come from a small fixed random generator.
//
// Build and run (see README.md):  c++ -std=c++20 -O2 make_art.cpp -lpng -o make_art
//                                 ./make_art OUTPUT_DIR
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int Width = 320;
constexpr int Height = 200;
constexpr double Pi = 3.14159265358979323846;

struct Colour {
    double r = 0, g = 0, b = 0; // 0..1
};
Colour operator+(Colour a, Colour b) {
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}
Colour operator*(Colour a, double k) {
    return {a.r * k, a.g * k, a.b * k};
}
Colour Mix(Colour a, Colour b, double t) {
    return a * (1 - t) + b * t;
}
Colour Rgb(int r, int g, int b) {
    return {r / 255.0, g / 255.0, b / 255.0};
}

double Clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}
double SmoothStep(double a, double b, double x) {
    const double t = Clamp01((x - a) / (b - a));
    return t * t * (3 - 2 * t);
}

// Colour along a list of (position, colour) stops.
Colour Ramp(const std::vector<std::pair<double, Colour>>& stops, double t) {
    if (t <= stops.front().first) {
        return stops.front().second;
    }
    for (std::size_t i = 1; i < stops.size(); ++i) {
        if (t <= stops[i].first) {
            const double u = (t - stops[i - 1].first) / (stops[i].first - stops[i - 1].first);
            return Mix(stops[i - 1].second, stops[i].second, u);
        }
    }
    return stops.back().second;
}

struct Image {
    std::vector<Colour> pixels = std::vector<Colour>(Width * Height);
    Colour& At(int x, int y) { return pixels[static_cast<std::size_t>(y) * Width + x]; }
    Colour Get(int x, int y) const {
        x = std::clamp(x, 0, Width - 1);
        y = std::clamp(y, 0, Height - 1);
        return pixels[static_cast<std::size_t>(y) * Width + x];
    }
};

// A small fixed generator (xorshift), the same on every machine.
struct Random {
    std::uint32_t state;
    std::uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    double Unit() { return (Next() >> 8) / 16777216.0; }
};

// --- Letters as distance fields (negative inside), in units of the letter height ------------

struct Vec {
    double x, y;
};
Vec operator-(Vec a, Vec b) {
    return {a.x - b.x, a.y - b.y};
}
double Dot(Vec a, Vec b) {
    return a.x * b.x + a.y * b.y;
}
double Length(Vec a) {
    return std::sqrt(Dot(a, a));
}

// A straight stroke of half-width w from a to b with square ends reaching w beyond them.
double Stroke(Vec p, Vec a, Vec b, double w) {
    const Vec d = b - a;
    const double len = Length(d);
    const Vec u{d.x / len, d.y / len};
    const Vec q = p - a;
    const double along = std::abs(Dot(q, u) - len / 2) - (len / 2 + w);
    const double across = std::abs(q.x * -u.y + q.y * u.x) - w;
    const double outside = Length({std::max(along, 0.0), std::max(across, 0.0)});
    return outside + std::min(std::max(along, across), 0.0);
}

double RoundBox(Vec p, Vec centre, Vec half, double radius) {
    const Vec q{std::abs(p.x - centre.x) - half.x + radius,
                std::abs(p.y - centre.y) - half.y + radius};
    return Length({std::max(q.x, 0.0), std::max(q.y, 0.0)}) + std::min(std::max(q.x, q.y), 0.0) -
           radius;
}

// The outline of a rounded box, w either side of the line.
double Ring(Vec p, Vec centre, Vec half, double radius, double w) {
    return std::abs(RoundBox(p, centre, {half.x - w, half.y - w}, std::max(radius - w, 0.01))) - w;
}

double Box(Vec p, Vec centre, Vec half) {
    return RoundBox(p, centre, half, 0.0);
}

double Union(double a, double b) {
    return std::min(a, b);
}
double Cut(double a, double b) {
    return std::max(a, -b);
}

// An S between rows top and bottom: two rounded bowls sharing the middle stroke, the upper
// one open at its lower right, the lower one open at its upper left.
double SShape(Vec p, double width, double top, double bottom, double w) {
    const double middle = (top + bottom) / 2;
    const double bowlHalf = (middle - top + w) / 2;
    const double radius = std::min(0.2, bowlHalf);
    const double upper = Ring(p, {width / 2, top + bowlHalf}, {width / 2, bowlHalf}, radius, w);
    const double lower = Ring(p, {width / 2, bottom - bowlHalf}, {width / 2, bowlHalf}, radius, w);
    const double openTop = top + bowlHalf * 0.85;
    const double openBottom = bottom - bowlHalf * 0.85;
    const double upperCut = Box(p, {width * 0.62 + 0.2, (openTop + middle - w) / 2},
                                {width * 0.38 + 0.2, (middle - w - openTop) / 2});
    const double lowerCut = Box(p, {width * 0.38 - 0.2, (middle + w + openBottom) / 2},
                                {width * 0.38 + 0.2, (openBottom - middle - w) / 2});
    return Union(Cut(upper, upperCut), Cut(lower, lowerCut));
}

struct Glyph {
    double width;
    std::function<double(Vec)> distance;
};

constexpr double W = 0.115; // stroke half-width of the capitals

Glyph GlyphFor(char c) {
    switch (c) {
    case 'V':
        return {0.86, [](Vec p) {
                    return Union(Stroke(p, {W, W}, {0.43, 1 - W}, W),
                                 Stroke(p, {0.86 - W, W}, {0.43, 1 - W}, W));
                }};
    case 'O':
        return {0.86, [](Vec p) { return Ring(p, {0.43, 0.5}, {0.43, 0.5}, 0.26, W); }};
    case 'R':
        return {0.82, [](Vec p) {
                    const double stem = Stroke(p, {W, W}, {W, 1 - W}, W);
                    const double bowl = Ring(p, {0.41, 0.29}, {0.41, 0.29}, 0.2, W);
                    const double leg = Stroke(p, {0.38, 0.58}, {0.82 - W, 1 - W}, W);
                    return Union(Union(stem, Cut(bowl, Box(p, {0.05, 0.29}, {0.1, 0.2}))), leg);
                }};
    case 'N':
        return {0.86, [](Vec p) {
                    return Union(Union(Stroke(p, {W, W}, {W, 1 - W}, W),
                                       Stroke(p, {0.86 - W, W}, {0.86 - W, 1 - W}, W)),
                                 Stroke(p, {W, W}, {0.86 - W, 1 - W}, W));
                }};
    case 'I':
        return {0.23, [](Vec p) { return Stroke(p, {0.115, W}, {0.115, 1 - W}, W); }};
    case 'X':
        return {0.86, [](Vec p) {
                    return Union(Stroke(p, {W, W}, {0.86 - W, 1 - W}, W),
                                 Stroke(p, {0.86 - W, W}, {W, 1 - W}, W));
                }};
    case 'S':
        return {0.78, [](Vec p) { return SShape(p, 0.78, 0.0, 1.0, W); }};
    case 'y': // x-height from 0.42, descender to 1.3
        return {0.7, [](Vec p) {
                    const double w = W * 0.85;
                    return Union(Stroke(p, {w, 0.42 + w}, {0.36, 0.95}, w),
                                 Stroke(p, {0.7 - w, 0.42 + w}, {0.18, 1.3 - w}, w));
                }};
    case 's':
        return {0.62, [](Vec p) { return SShape(p, 0.62, 0.42, 1.0, W * 0.85); }};
    case '#':
        return {0.8, [](Vec p) {
                    const double w = W * 0.8;
                    double d = Stroke(p, {0.32, 0.08}, {0.22, 0.92}, w);
                    d = Union(d, Stroke(p, {0.62, 0.08}, {0.52, 0.92}, w));
                    d = Union(d, Stroke(p, {0.06, 0.34}, {0.78, 0.34}, w));
                    return Union(d, Stroke(p, {0.02, 0.66}, {0.74, 0.66}, w));
                }};
    case '1':
        return {0.56, [](Vec p) {
                    double d = Stroke(p, {0.32, W}, {0.32, 1 - W}, W);
                    d = Union(d, Stroke(p, {0.06, 0.26}, {0.32, W}, W * 0.9));
                    return Union(d, Stroke(p, {0.06, 1 - W}, {0.56 - W * 0.5, 1 - W}, W * 0.8));
                }};
    default:
        return {0.4, [](Vec) { return 1e9; }};
    }
}

// A line of text at (left, top) in pixels, letters `height` pixels high, slanted by `shear`
// (pixels of shift to the right per pixel upwards), `gap` between letters in letter heights.
struct Text {
    std::string text;
    double left, top, height, shear, gap;

    double Width() const {
        double w = 0;
        for (char c : text) {
            w += GlyphFor(c).width + gap;
        }
        return (w - gap) * height;
    }
    // Distance in pixels.
    double Distance(double x, double y) const {
        const double unslanted = x + (y - (top + height)) * shear;
        double cursor = left;
        double best = 1e9;
        for (char c : text) {
            const Glyph g = GlyphFor(c);
            const double gx = (unslanted - cursor) / height;
            const double gy = (y - top) / height;
            if (gx > -0.5 && gx < g.width + 0.5) {
                best = std::min(best, g.distance({gx, gy}) * height);
            }
            cursor += (g.width + gap) * height;
        }
        return best;
    }
};

// Chrome: a sky-blue top, a hard dark horizon at the middle, gold below; lit from the upper left
// along the bevel; a dark outline and a soft shadow below right.
struct LogoStyle {
    std::vector<std::pair<double, Colour>> fill;
    Colour outline;
    double bevelPx;
    double outlinePx;
    double shadowPx;
    double shadowStrength;
};

LogoStyle Chrome() {
    return {{{0.0, Rgb(250, 252, 255)},
             {0.30, Rgb(140, 190, 255)},
             {0.49, Rgb(30, 40, 110)},
             {0.51, Rgb(110, 40, 20)},
             {0.72, Rgb(250, 170, 60)},
             {1.0, Rgb(255, 245, 200)}},
            Rgb(8, 4, 24),
            2.6,
            1.4,
            5.0,
            0.75};
}

void DrawText(Image& image, const Text& text, const LogoStyle& style, double fillTop,
              double fillHeight) {
    constexpr int Samples = 4;
    const double shadowDx = 3.0, shadowDy = 3.0;
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            // Quick reject: far from the text's box.
            const double margin = 12 + text.height * std::abs(text.shear);
            if (x < text.left - margin || x > text.left + text.Width() + margin ||
                y < text.top - 10 || y > text.top + text.height * 1.35 + 10) {
                continue;
            }
            Colour& out = image.At(x, y);
            // Shadow first, from one sample at the pixel's centre.
            const double ds = text.Distance(x + 0.5 - shadowDx, y + 0.5 - shadowDy);
            const double shadow =
                (1 - SmoothStep(-style.shadowPx, style.shadowPx, ds)) * style.shadowStrength;
            out = out * (1 - shadow);
            Colour sum;
            double cover = 0;
            for (int sy = 0; sy < Samples; ++sy) {
                for (int sx = 0; sx < Samples; ++sx) {
                    const double px = x + (sx + 0.5) / Samples;
                    const double py = y + (sy + 0.5) / Samples;
                    const double d = text.Distance(px, py);
                    if (d > style.outlinePx) {
                        continue;
                    }
                    cover += 1;
                    if (d > 0) {
                        sum = sum + style.outline;
                        continue;
                    }
                    const double t = Clamp01((py - fillTop) / fillHeight);
                    Colour c = Ramp(style.fill, t);
                    if (d > -style.bevelPx) {
                        // Bevel: the field's slope gives the edge's direction.
                        const double e = 0.25;
                        const double gx = text.Distance(px + e, py) - text.Distance(px - e, py);
                        const double gy = text.Distance(px, py + e) - text.Distance(px, py - e);
                        const double len = std::sqrt(gx * gx + gy * gy) + 1e-9;
                        // Facing up-left (towards -x, -y) is lit.
                        const double light = (-gx - gy) / (len * std::sqrt(2.0));
                        const double depth = 1 - (-d / style.bevelPx);
                        c = light > 0 ? Mix(c, Rgb(255, 255, 255), light * depth * 0.85)
                                      : Mix(c, Rgb(10, 5, 30), -light * depth * 0.7);
                    }
                    sum = sum + c;
                }
            }
            if (cover > 0) {
                const double a = cover / (Samples * Samples);
                out = Mix(out, sum * (1.0 / cover), a);
            }
        }
    }
}

// A four-pointed glint.
void Glint(Image& image, double cx, double cy, double size, Colour colour) {
    for (int y = static_cast<int>(cy - size); y <= static_cast<int>(cy + size); ++y) {
        for (int x = static_cast<int>(cx - size); x <= static_cast<int>(cx + size); ++x) {
            if (x < 0 || y < 0 || x >= Width || y >= Height) {
                continue;
            }
            const double dx = std::abs(x + 0.5 - cx), dy = std::abs(y + 0.5 - cy);
            const double ray = std::max(std::exp(-dy * 2.2) * (1 - dx / size),
                                        std::exp(-dx * 2.2) * (1 - dy / size));
            const double core = std::exp(-(dx * dx + dy * dy) / 2.0);
            const double k = Clamp01(std::max(ray, 0.0) * 0.9 + core);
            image.At(x, y) = Mix(image.At(x, y), colour, k);
        }
    }
}

void Stars(Image& image, std::uint32_t seed, int count, int top, int bottom, int left, int right,
           double brightness) {
    Random random{seed};
    for (int i = 0; i < count; ++i) {
        const int x = left + static_cast<int>(random.Unit() * (right - left));
        const int y = top + static_cast<int>(random.Unit() * (bottom - top));
        const double b = std::pow(random.Unit(), 2.5) * brightness;
        const double tint = random.Unit();
        const Colour c = Mix(Rgb(170, 200, 255), Rgb(255, 230, 200), tint) * b;
        Colour& p = image.At(x, y);
        p = {std::max(p.r, c.r), std::max(p.g, c.g), std::max(p.b, c.b)};
        if (b > 0.8 * brightness && x > left && x < right - 1 && y > top && y < bottom - 1) {
            for (const auto& [dx, dy] :
                 std::array<std::pair<int, int>, 4>{{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}}) {
                image.At(x + dx, y + dy) = image.At(x + dx, y + dy) + c * 0.35;
            }
        }
    }
}

// Mountain tops by midpoint displacement over 512 columns (the first 320 are used), scaled so
// that the highest peak reaches row `peak` and the lowest dip row `dip`.
std::vector<double> Ridge(std::uint32_t seed, double peak, double dip, double rough) {
    constexpr int Span = 512;
    Random random{seed};
    std::vector<double> h(Span + 1, 0.0);
    h[0] = random.Unit();
    h[Span] = random.Unit();
    double amplitude = 1.0;
    for (int step = Span; step > 1; step /= 2) {
        for (int a = 0; a + step <= Span; a += step) {
            h[a + step / 2] = (h[a] + h[a + step]) / 2 + (random.Unit() - 0.5) * amplitude;
        }
        amplitude *= rough;
    }
    h.resize(Width);
    const auto [low, high] = std::minmax_element(h.begin(), h.end());
    const double lo = *low, hi = *high;
    for (double& v : h) {
        v = dip + (v - lo) / (hi - lo) * (peak - dip);
    }
    return h;
}

void Planet(Image& image, double cx, double cy, double radius, int clipBelow) {
    const double ringTilt = 0.28, ringAngle = -0.35;
    const double cr = std::cos(ringAngle), sr = std::sin(ringAngle);
    auto ringAt = [&](double x, double y, bool& front) {
        // Coordinates in the ring's plane.
        const double dx = x - cx, dy = y - cy;
        const double u = dx * cr + dy * sr;
        const double v = (-dx * sr + dy * cr) / ringTilt;
        const double r = std::sqrt(u * u + v * v) / radius;
        front = v > 0;
        if (r < 1.35 || r > 2.05) {
            return 0.0;
        }
        const double bands = 0.55 + 0.45 * std::sin(r * 38.0) * std::sin(r * 11.0 + 1.0);
        const double gap = (r > 1.68 && r < 1.74) ? 0.1 : 1.0;
        return bands * gap * SmoothStep(1.35, 1.42, r) * (1 - SmoothStep(1.95, 2.05, r));
    };
    for (int y = 0; y < clipBelow; ++y) {
        for (int x = 0; x < Width; ++x) {
            Colour& out = image.At(x, y);
            constexpr int S = 3;
            Colour sum;
            for (int sy = 0; sy < S; ++sy) {
                for (int sx = 0; sx < S; ++sx) {
                    const double px = x + (sx + 0.5) / S, py = y + (sy + 0.5) / S;
                    Colour c = out;
                    bool front = false;
                    const double ringBack = ringAt(px, py, front);
                    const Colour ringColour = Mix(Rgb(120, 90, 140), Rgb(240, 200, 170), ringBack);
                    if (!front && ringBack > 0) {
                        c = Mix(c, ringColour, ringBack * 0.9);
                    }
                    const double dx = (px - cx) / radius, dy = (py - cy) / radius;
                    const double rr = dx * dx + dy * dy;
                    if (rr < 1) {
                        const double dz = std::sqrt(1 - rr);
                        // Light from the upper left, a little from the front.
                        const double light = Clamp01(-dx * 0.62 - dy * 0.45 + dz * 0.64);
                        const double lat = dy * 0.95 + dx * 0.3;
                        const double band =
                            0.5 + 0.5 * std::sin(lat * 17.0 + std::sin(lat * 5.0) * 2.0);
                        const Colour surface = Mix(Rgb(90, 40, 110), Rgb(240, 150, 120), band);
                        const Colour lit = surface * (0.08 + 0.92 * std::pow(light, 0.9));
                        const double rim = std::pow(1 - dz, 3.0) * 0.8;
                        c = lit + Rgb(120, 160, 255) * (rim * Clamp01(light + 0.3));
                    } else if (rr < 1.12) {
                        const double glow = (1.12 - rr) / 0.12;
                        c = c + Rgb(90, 110, 220) * (glow * glow * 0.45);
                    }
                    if (front && ringBack > 0) {
                        // The ring's near half, in the planet's shadow where it passes behind.
                        c = Mix(c, ringColour, ringBack * 0.9);
                    }
                    sum = sum + c;
                }
            }
            out = sum * (1.0 / (S * S));
        }
    }
}

void WritePng(const std::string& path, const Image& image) {
    std::vector<std::uint8_t> rgb(Width * Height * 3);
    for (int i = 0; i < Width * Height; ++i) {
        const Colour& c = image.pixels[static_cast<std::size_t>(i)];
        const double v[3] = {c.r, c.g, c.b};
        for (int k = 0; k < 3; ++k) {
            rgb[static_cast<std::size_t>(i) * 3 + k] =
                static_cast<std::uint8_t>(std::clamp(v[k] * 255.0 + 0.5, 0.0, 255.0));
        }
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = Width;
    png.height = Height;
    png.format = PNG_FORMAT_RGB;
    if (png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), 0, nullptr) == 0) {
        std::fprintf(stderr, "make_art: cannot write %s: %s\n", path.c_str(), png.message);
        std::exit(1);
    }
}

// --- The intro -------------------------------------------------------------------------------

constexpr int Horizon = 152;

Image Intro() {
    Image image;
    const std::vector<std::pair<double, Colour>> sky{
        {0.0, Rgb(4, 2, 20)},     {0.35, Rgb(18, 8, 52)},    {0.62, Rgb(70, 18, 90)},
        {0.82, Rgb(190, 60, 90)}, {0.94, Rgb(250, 140, 70)}, {1.0, Rgb(255, 210, 120)}};
    for (int y = 0; y < Horizon; ++y) {
        for (int x = 0; x < Width; ++x) {
            image.At(x, y) = Ramp(sky, static_cast<double>(y) / Horizon);
        }
    }
    Stars(image, 0xBEEF01u, 420, 0, Horizon - 30, 0, Width, 1.0);
    Planet(image, 138, 100, 30, Horizon);

    // Two ridges: far and bluish, near and dark, lit along their tops by the sunset.
    const std::vector<double> far = Ridge(0x5EED5u, 108, 146, 0.58);
    const std::vector<double> near = Ridge(0xC0FFEEu, 128, 151, 0.6);
    for (int x = 0; x < Width; ++x) {
        for (int y = 0; y < Horizon; ++y) {
            // The bodies shade by height; a thin rim along each top catches the sunset.
            const double farTop = far[x], nearTop = near[x];
            if (y + 1 > farTop) {
                const double cover = Clamp01(y + 1 - farTop);
                const double rim = std::exp(-(y - farTop) * 0.7);
                const Colour body =
                    Mix(Rgb(96, 44, 112), Rgb(36, 18, 66), Clamp01((y - 105.0) / 45));
                image.At(x, y) =
                    Mix(image.At(x, y), Mix(body, Rgb(255, 150, 130), rim * 0.55), cover);
            }
            if (y + 1 > nearTop) {
                const double cover = Clamp01(y + 1 - nearTop);
                const double rim = std::exp(-(y - nearTop) * 0.9);
                const Colour body = Mix(Rgb(40, 16, 44), Rgb(10, 5, 20), Clamp01((y - 125.0) / 25));
                image.At(x, y) =
                    Mix(image.At(x, y), Mix(body, Rgb(230, 110, 90), rim * 0.45), cover);
            }
        }
    }
    // The lake: the sky and hills mirrored, rippled and darkened towards the viewer.
    for (int y = Horizon; y < Height; ++y) {
        const double depth = static_cast<double>(y - Horizon) / (Height - Horizon);
        for (int x = 0; x < Width; ++x) {
            const double ripple = std::sin(y * 0.9 + std::sin(x * 0.05) * 2.0) * (1 + depth * 3);
            const int sx = x + static_cast<int>(ripple);
            const int sy = 2 * Horizon - y - 1;
            const Colour mirrored = image.Get(sx, sy);
            image.At(x, y) = Mix(mirrored * 0.9, Rgb(10, 8, 40), 0.12 + depth * 0.5);
        }
    }
    for (int x = 0; x < Width; ++x) {
        image.At(x, Horizon) = Mix(image.At(x, Horizon), Rgb(255, 200, 140), 0.35);
    }

    // The logo.
    const LogoStyle chrome = Chrome();
    Text vornix{"VORNIX", 0, 22, 56, 0.18, 0.12};
    vornix.left = (Width - vornix.Width()) / 2;
    DrawText(image, vornix, chrome, vornix.top, vornix.height);
    Text sys{"Sys", 0, 82, 30, 0.18, 0.1};
    sys.left = vornix.left + vornix.Width() - sys.Width() - 6;
    LogoStyle gold = chrome;
    gold.fill = {{0.42, Rgb(255, 250, 220)}, {0.7, Rgb(250, 180, 70)}, {1.2, Rgb(160, 60, 20)}};
    DrawText(image, sys, gold, sys.top, sys.height);
    Text issue{"#1", 16, 114, 26, 0.18, 0.08};
    LogoStyle steel = chrome;
    steel.fill = {{0.0, Rgb(255, 255, 255)}, {0.5, Rgb(150, 200, 255)}, {1.0, Rgb(60, 80, 200)}};
    DrawText(image, issue, steel, issue.top, issue.height);

    Glint(image, vornix.left + 12, 25, 9, Rgb(255, 255, 255));
    Glint(image, vornix.left + vornix.Width() - 40, 74, 6, Rgb(255, 240, 200));
    Glint(image, sys.left + sys.Width() - 4, 94, 5, Rgb(255, 255, 230));
    return image;
}

// --- The menu background ---------------------------------------------------------------------

constexpr int StripRight = 92; // the strip ends before the text area at x 96

Image Menu() {
    Image image;
    // The text field: nearly black, a faint blue towards the bottom, a few dim stars.
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            const double t = static_cast<double>(y) / Height;
            image.At(x, y) = Mix(Rgb(2, 2, 8), Rgb(6, 6, 22), t);
        }
    }
    Stars(image, 0xD1CEu, 110, 10, Height, 100, Width, 0.22);

    // The strip: a deep violet panel with its own stars and a planet rising at its foot.
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < StripRight; ++x) {
            const double t = static_cast<double>(y) / Height;
            const double side = static_cast<double>(x) / StripRight;
            image.At(x, y) =
                Mix(Mix(Rgb(30, 10, 60), Rgb(70, 20, 80), t), Rgb(12, 6, 30), side * 0.6);
        }
    }
    Stars(image, 0xA11CEu, 90, 0, Height, 0, StripRight, 0.9);
    {
        Image planet = image;
        Planet(planet, 30, 214, 56, Height);
        for (int y = 0; y < Height; ++y) {
            for (int x = 0; x < StripRight; ++x) {
                image.At(x, y) = planet.At(x, y);
            }
        }
    }
    // The logo written downwards, letter under letter.
    const LogoStyle chrome = Chrome();
    const char* letters = "VORNIX";
    const double letterHeight = 21;
    for (int i = 0; i < 6; ++i) {
        Text t{std::string(1, letters[i]), 0, 12 + i * 25.0, letterHeight, 0.12, 0};
        t.left = 44 - t.Width() / 2;
        DrawText(image, t, chrome, t.top, t.height);
    }
    Text issue{"#1", 0, 164, 14, 0.12, 0.08};
    issue.left = 44 - issue.Width() / 2;
    LogoStyle steel = chrome;
    steel.fill = {{0.0, Rgb(255, 255, 255)}, {0.5, Rgb(150, 200, 255)}, {1.0, Rgb(60, 80, 200)}};
    DrawText(image, issue, steel, issue.top, issue.height);
    Glint(image, 36, 14, 6, Rgb(255, 255, 255));

    // A glowing rule between strip and field, and a thin chrome rule along the top.
    for (int y = 0; y < Height; ++y) {
        for (int x = StripRight - 2; x < StripRight + 4; ++x) {
            const double d = std::abs(x - (StripRight + 0.5));
            const double k = std::exp(-d * d / 1.2);
            const double along = 0.6 + 0.4 * std::sin(y * 0.07);
            image.At(x, y) = Mix(image.At(x, y), Rgb(250, 170, 60) * along, Clamp01(k));
        }
    }
    const std::vector<std::pair<double, Colour>> rule{
        {0.0, Rgb(255, 255, 255)}, {0.5, Rgb(110, 150, 230)}, {1.0, Rgb(20, 20, 70)}};
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < Width; ++x) {
            const double fadeRight = 1 - 0.55 * static_cast<double>(x) / Width;
            image.At(x, y) = Mix(Rgb(4, 2, 14), Ramp(rule, y / 5.0), fadeRight * (y < 5 ? 1 : 0.3));
        }
    }
    return image;
}

} // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : ".";
    WritePng(dir + "/intro.png", Intro());
    WritePng(dir + "/menu.png", Menu());
    return 0;
}
