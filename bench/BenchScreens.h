/*
 * Produces the benchmarks' test pictures by writing a page as HTML text, showing it in a web view
 * on a private X server and keeping the snapshot as a PNG. A request for a screen first looks for
 * a kept file; without a usable one the executable spawns itself, and the child picks the page
 * builder, writes the photos and HTML to disk, loads them and takes the snapshot. Parent and child
 * share the argument order on the command line, the output path and the exit code. Seeds come from
 * the screen's kind and variant, and the page is scaled by the screen's width. The command-line
 * check has to run before a benchmark's other work, or the spawned copy would start benchmarking
 * instead of rendering.
 */
#pragma once
// Screens that look like real work, for the capture and export benchmarks: a documentation page,
// a grid of photos, a dark code editor and a product's landing page (a large photo on gradients),
// each written here as HTML (the photos synthesised with
// noise, gradients and grain as a camera gives them) and rendered by WebKit at the screen's size.
//
// Rendering runs in a child process (this executable again, with `--render-bench-screen`), on an
// Xvfb of the screen's size, so the benchmark's own display and GTK are not touched. Screens are
// kept as PNG under the build folder (bench/screens/) and made again only when missing.
//
// A benchmark's main() calls `handleBenchScreenChild(argc, argv)` first.

#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit/webkit.h>

// Declared at global scope because the spawn below names it as ::environ; the render child thereby
// inherits the benchmark's environment.
extern char** environ;

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/Image.h"
#include "core/PngEncoder.h"

namespace velra::bench {

// The numeric values matter: they travel to the child as an integer argument and enter the text
// seed, so reordering the enumerators changes what each screen contains.
enum class BenchScreen { documentation, photoGrid, codeEditor, landingPage };
// Kept in step with the enumerators by hand; nothing derives it from them.
inline constexpr int kBenchScreenCount = 4;

// The result becomes part of the kept file's name, so renaming a screen here causes it to be
// rendered afresh under the new name.
inline const char* benchScreenName(BenchScreen s) {
    switch (s) {
    case BenchScreen::documentation: return "documentation";
    case BenchScreen::photoGrid: return "photo-grid";
    case BenchScreen::codeEditor: return "code-editor";
    case BenchScreen::landingPage: return "landing-page";
    }
    // Reached for a value outside the enumerators, which a cast from an integer can produce.
    return "screen";
}

namespace screens {

// ---- Photos ----

// Smooth value noise on a lattice, summed over octaves: skies, hills, foliage.
class Noise {
public:
    // Fills the whole lattice from the seed, so two objects with the same seed return the same
    // value at the same point.
    explicit Noise(std::uint32_t seed) {
        std::mt19937 rng(seed);
        for (auto& v : lattice_) v = std::uniform_real_distribution<float>(0, 1)(rng);
    }
    // Blends the four surrounding cells with smoothstep weights, which are flat at both ends and
    // so hide the lattice lines. At x = 2.25 the fraction 0.25 becomes the weight 0.0625 * 2.5 =
    // 0.156. The result stays within the range of the cells, 0 to 1.
    float at(float x, float y) const {
        // floor, not a plain cast, because fbm passes negative coordinates: -9.1 must give cell
        // -10 and fraction 0.9, where truncation would give -9 and a negative fraction.
        const int xi = int(std::floor(x)), yi = int(std::floor(y));
        const float fx = x - float(xi), fy = y - float(yi);
        const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
        const float a = cell(xi, yi), b = cell(xi + 1, yi), c = cell(xi, yi + 1), d = cell(xi + 1, yi + 1);
        return a + (b - a) * sx + (c - a) * sy + (a - b - c + d) * sx * sy;
    }
    // Adds layers of rising frequency and halving weight, then divides by the sum of the weights
    // so the result stays in 0 to 1 for whatever number of layers. Two layers weigh 0.5 and 0.25
    // and are divided by 0.75. Needs at least one octave, as the divisor is otherwise zero.
    float fbm(float x, float y, int octaves) const {
        float sum = 0, amplitude = 0.5f, total = 0;
        for (int i = 0; i < octaves; ++i, x *= 2.03f, y *= 2.03f, amplitude *= 0.5f) {
            // The shift per octave makes each layer read a different part of the lattice; without
            // it they would all meet in the same cell at the origin.
            sum += amplitude * at(x + 17.3f * i, y - 9.1f * i);
            total += amplitude;
        }
        return sum / total;
    }

private:
    // Hashes the cell's coordinates to a lattice index. The unsigned factors make negative
    // coordinates and overflow wrap in a defined way. The mask 4095 belongs to the array's 4096
    // entries: a new size must be a power of two, with the mask changed alongside.
    float cell(int x, int y) const { return lattice_[std::size_t((x * 73856093u ^ y * 19349663u) & 4095u)]; }
    float lattice_[4096];
};

// Channels are nominally 0 to 1 but are not held to it while colours are mixed; photo() clamps
// them when it packs the pixel.
struct Rgb {
    float r, g, b;
};
// Linear blend: t = 0 gives a, t = 1 gives b. t is not clamped, so a larger value runs past b.
inline Rgb mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// A landscape (sky, clouds, ridges, a field) or a close-up (blurred light discs behind a subject),
// with a vignette and sensor grain. 8-bit RGB pixels.
inline ImageRef photo(int w, int h, std::uint32_t seed) {
    Noise noise(seed);
    // A generator apart from the noise's own, used for the discs and then for the grain.
    std::mt19937 rng(seed * 7 + 1);
    std::normal_distribution<float> grain(0, 2.6f);
    // Seeds that leave 2 when divided by 3 give the close-up. The grid's first variant uses seeds
    // 1 to 6, so photos 2 and 5 are close-ups and the other four landscapes.
    const bool landscape = seed % 3 != 2;
    // Shifts the palette in seven steps from 0 to 6/7, so landscapes with different seeds need not
    // share their colours.
    const float hue = float(seed % 7) / 7.0f;
    const Rgb skyTop{0.18f + 0.2f * hue, 0.36f, 0.72f - 0.2f * hue}, skyLow{0.93f, 0.78f - 0.2f * hue, 0.58f};
    const Rgb far{0.36f, 0.42f + 0.1f * hue, 0.55f}, nearGreen{0.22f + 0.2f * hue, 0.38f, 0.14f};
    std::vector<std::uint32_t> px(std::size_t(w) * h);
    struct Disc {
        float x, y, r;
        Rgb c;
    };
    std::vector<Disc> discs;
    std::uniform_real_distribution<float> u(0, 1);
    // Made for landscapes as well, which do not draw them. The braces evaluate left to right, so
    // the random draws reach position, radius and colour in a fixed order.
    for (int i = 0; i < 26; ++i)
        discs.push_back({u(rng) * w, u(rng) * h, (0.03f + 0.08f * u(rng)) * w,
                         {0.6f + 0.4f * u(rng), 0.4f + 0.5f * u(rng), 0.3f + 0.5f * u(rng)}});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float nx = float(x) / float(w), ny = float(y) / float(h);
            Rgb c;
            if (landscape) {
                // Ridge heights are fractions of the picture's height measured from the top. The
                // far one lies in 0.42 to 0.54 and the near one in 0.62 to 0.72, so they cannot
                // cross and the tests below can run from top to bottom.
                const float ridgeFar = 0.42f + 0.12f * noise.fbm(nx * 3, 1.5f, 5);
                const float ridgeNear = 0.62f + 0.10f * noise.fbm(nx * 5 + 3, 4.5f, 6);
                if (ny < ridgeFar) {
                    // The exponent holds the upper sky's colour for longer: halfway down to the
                    // ridge the blend is 0.5^1.6, about 0.33, rather than 0.5.
                    c = mix(skyTop, skyLow, std::pow(ny / ridgeFar, 1.6f));
                    // Noise up to 0.5 leaves clear sky and noise from about 0.83 gives full cloud.
                    // The next blend thins the clouds to nothing at the ridge line.
                    const float cloud = std::clamp((noise.fbm(nx * 4, ny * 9, 6) - 0.5f) * 3.0f, 0.0f, 1.0f);
                    c = mix(c, {0.97f, 0.96f, 0.95f}, cloud * (1 - ny / ridgeFar));
                } else if (ny < ridgeNear) {
                    const float t = noise.fbm(nx * 30, ny * 30, 5);
                    c = mix(far, mix(far, skyLow, 0.35f), (ridgeNear - ny) * 2);
                    c = mix(c, {c.r * 0.7f, c.g * 0.75f, c.b * 0.8f}, t);
                } else {
                    // The frequency is much higher across than down, which stretches the noise
                    // into upright streaks like grass.
                    const float blade = noise.fbm(nx * 220, ny * 60, 4);
                    const float patch = noise.fbm(nx * 8, ny * 8, 4);
                    c = mix(nearGreen, {0.62f, 0.58f, 0.22f}, patch * 0.8f);
                    c = mix(c, {c.r * 0.45f, c.g * 0.55f, c.b * 0.45f}, blade);
                }
            } else {
                c = mix({0.08f, 0.07f, 0.1f}, {0.32f, 0.22f, 0.2f}, ny);
                for (const Disc& d : discs) {
                    // Distance in units of the disc's radius, measured in pixels so that discs
                    // stay round whatever the picture's proportions.
                    const float dist = std::hypot(float(x) - d.x, float(y) - d.y) / d.r;
                    // A soft rim: full strength up to 0.925 radii, fading to nothing at 1.05. Each
                    // disc covers at most 35 percent, so overlapping ones build up in list order.
                    if (dist < 1.05f) c = mix(c, d.c, 0.35f * std::clamp((1.05f - dist) * 8, 0.0f, 1.0f));
                }
                // Distance from a point just below the centre. The factor 1.3 flattens the shape:
                // the limit 0.26 reaches 0.26 of the width sideways but 0.2 of the height up and
                // down.
                const float subject = std::hypot(nx - 0.5f, (ny - 0.6f) * 1.3f);
                if (subject < 0.26f) {
                    const float shade = noise.fbm(nx * 40, ny * 40, 5);
                    // The blend factor can reach 1.2 at the rim, slightly past the darker colour;
                    // the clamp at packing takes care of what leaves the range.
                    c = mix({0.78f, 0.52f, 0.38f}, {0.45f, 0.26f, 0.18f}, shade * 0.9f + (subject / 0.26f) * 0.3f);
                }
            }
            // 1 at the centre and 0.65 in the corners, where the two squares add up to 0.5.
            const float vignette = 1 - 0.35f * ((nx - 0.5f) * (nx - 0.5f) + (ny - 0.5f) * (ny - 0.5f)) * 2;
            // Grain is added after the vignette, in 8-bit steps, so dark corners are as noisy as
            // the centre. The clamp has to precede the cast, since converting a negative float to
            // an unsigned integer is undefined.
            auto channel = [&](float v) {
                return std::uint32_t(std::clamp(v * vignette * 255 + grain(rng), 0.0f, 255.0f));
            };
            // Packed as alpha, red, green, blue from the highest byte down, with alpha always
            // full.
            px[std::size_t(y) * w + x] = 0xFF000000u | channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
        }
    return Image::fromPixels(w, h, std::move(px));
}

// ---- Pages ----

inline const char* const kWords[] = {
    "the",      "screen",   "capture",  "session", "window", "returns",  "value",     "configuration", "option",
    "request",  "handler",  "folder",   "image",   "when",   "each",     "presentation", "layout",     "without",
    "written",  "encoder",  "default",  "stream",  "parameter", "is",    "and",      "of",        "to",
    "a",        "for",      "in",       "page",    "file",   "thread",   "render",   "example",   "see"};

// The result ends in a full stop and a space, so calls can be joined directly into a paragraph.
inline std::string sentence(std::mt19937& rng, int words) {
    std::string s;
    for (int i = 0; i < words; ++i) {
        // The index follows the array's size here, but the page builders below use fixed limits of
        // 20 and 24, so the list must keep at least 24 words.
        std::string w = kWords[rng() % (sizeof kWords / sizeof *kWords)];
        if (i == 0) w[0] = char(std::toupper(w[0]));
        s += (i ? " " : "") + w;
    }
    return s + ". ";
}

// The page around its content: a desktop bar at the top and the zoom that turns a page laid out
// for about 1920 points wide into the screen's pixels.
inline std::string page(const std::string& style, const std::string& body, double zoom) {
    // The page's own style comes after the shared rules and can override them. Hidden overflow
    // lets a builder emit more content than fits: the surplus is cut at the screen's edge, without
    // scroll bars.
    return "<!doctype html><html><head><meta charset=utf-8><style>"
           "html{zoom:" + std::to_string(zoom) + "}"
           "html,body{margin:0;height:100%;overflow:hidden}"
           ".bar{height:28px;background:#1d1f23;color:#e8e8e8;font:13px sans-serif;display:flex;align-items:center;"
           "gap:18px;padding:0 14px}.bar b{font-weight:600}.bar .r{margin-left:auto}" +
           style + "</style></head><body><div class=bar><b>Activities</b><span>Files</span><span>Edit</span>"
           "<span>View</span><span class=r>Tue 14:32</span></div>" + body + "</body></html>";
}

// Builds navigation, article and side list separately and joins them at the end. It refers to no
// image files, so it needs nothing beside the HTML.
inline std::string documentation(std::mt19937& rng, double zoom) {
    std::string nav;
    for (int i = 0; i < 34; ++i)
        nav += std::string("<li") + (i == 6 ? " class=on" : "") + ">" + sentence(rng, 2 + int(rng() % 2)) + "</li>";
    std::string main = "<h1>" + sentence(rng, 4) + "</h1><p class=lead>" + sentence(rng, 18) + sentence(rng, 14) + "</p>";
    for (int section = 0; section < 5; ++section) {
        main += "<h2>" + sentence(rng, 3) + "</h2>";
        for (int p = 0; p < 2; ++p) main += "<p>" + sentence(rng, 16) + sentence(rng, 22) + sentence(rng, 12) + "</p>";
        // Even sections end in a code block and odd ones in a table, which gives three blocks and
        // two tables over the five sections.
        if (section % 2 == 0) {
            main += "<pre><code>";
            for (int l = 0; l < 6; ++l)
                main += std::string("<span class=k>const</span> ") + kWords[rng() % 20] + " = <span class=f>" +
                        kWords[rng() % 20] + "</span>(<span class=s>\"" + kWords[rng() % 20] + "\"</span>, " +
                        std::to_string(rng() % 900) + ");\n";
            main += "</code></pre>";
        } else {
            main += "<table><tr><th>Name</th><th>Type</th><th>Description</th></tr>";
            for (int r = 0; r < 5; ++r)
                main += std::string("<tr><td><code>") + kWords[rng() % 20] + "</code></td><td>" +
                        (r % 2 ? "bool" : "string") + "</td><td>" + sentence(rng, 9) + "</td></tr>";
            main += "</table>";
        }
    }
    std::string aside = "<h4>On this page</h4>";
    for (int i = 0; i < 12; ++i) aside += "<a>" + sentence(rng, 3) + "</a>";
    // The 85px taken off the content's height is the 28px desktop bar, the 56px header and its 1px
    // border; changing any of these means changing the sum.
    const std::string style =
        "body{font:16px/1.6 'DejaVu Sans',sans-serif;color:#1f2328;background:#fff}"
        ".top{height:56px;border-bottom:1px solid #d0d7de;display:flex;align-items:center;padding:0 24px;gap:24px;"
        "background:#f6f8fa}.top .logo{width:28px;height:28px;border-radius:7px;background:linear-gradient(135deg,#6e56cf,#3e63dd)}"
        ".top input{margin-left:auto;width:320px;height:30px;border:1px solid #d0d7de;border-radius:6px;padding:0 10px}"
        ".wrap{display:flex;height:calc(100% - 85px)}nav{width:280px;border-right:1px solid #d0d7de;padding:16px;"
        "overflow:hidden;font-size:14px}nav li{list-style:none;padding:4px 8px;border-radius:6px;color:#424a53}"
        "nav li.on{background:#ddf4ff;color:#0969da;font-weight:600}main{flex:1;padding:24px 56px;overflow:hidden}"
        "h1{font-size:34px;margin:8px 0}h2{font-size:24px;border-bottom:1px solid #d8dee4;padding-bottom:6px}"
        ".lead{font-size:19px;color:#57606a}pre{background:#f6f8fa;border:1px solid #d0d7de;border-radius:8px;"
        "padding:14px;font:14px/1.5 'DejaVu Sans Mono',monospace}.k{color:#cf222e}.f{color:#8250df}.s{color:#0a3069}"
        "table{border-collapse:collapse;width:100%;font-size:15px}td,th{border:1px solid #d0d7de;padding:6px 12px;"
        "text-align:left}th{background:#f6f8fa}code{font-family:'DejaVu Sans Mono',monospace;font-size:14px}"
        "aside{width:260px;padding:24px 16px;font-size:14px}aside a{display:block;color:#0969da;padding:3px 0}";
    return page(style,
                "<div class=top><div class=logo></div><b>Developer Handbook</b><span>Guides</span><span>Reference</span>"
                "<span>Changelog</span><input placeholder='Search the docs'></div><div class=wrap><nav><ul>" +
                    nav + "</ul></nav><main>" + main + "</main><aside>" + aside + "</aside></div>",
                zoom);
}

// `photos` is how many files named photo-0.png onwards the caller puts beside the page; it must be
// above zero, as it is the divisor that picks one.
inline std::string photoGrid(std::mt19937& rng, int photos, double zoom) {
    std::string cells;
    // Fifteen cells fill three rows of five columns. The draw shifts the order and the remainder
    // wraps it: with six photos, cell 7 and a draw of 2 show photo 9 % 6 = 3.
    for (int i = 0; i < 15; ++i)
        cells += "<figure><img src='photo-" + std::to_string((i + rng() % 3) % photos) + ".png'><figcaption>" +
                 sentence(rng, 3) + "</figcaption></figure>";
    // The card's white and the page's #f2f2f4 are the two colours screenLooksLoaded() counts as
    // plain, so a change to either belongs there too.
    const std::string style =
        "body{font:14px 'DejaVu Sans',sans-serif;background:#f2f2f4;color:#222}"
        "header{height:64px;display:flex;align-items:center;padding:0 28px;gap:20px;background:#fff;"
        "box-shadow:0 1px 3px rgba(0,0,0,.12)}header h1{font-size:22px;margin:0}"
        "header .chip{padding:6px 14px;border-radius:16px;background:#ececf0}"
        ".grid{display:grid;grid-template-columns:repeat(5,1fr);gap:14px;padding:18px 28px}"
        "figure{margin:0;background:#fff;border-radius:10px;overflow:hidden;box-shadow:0 2px 6px rgba(0,0,0,.12)}"
        "figure img{display:block;width:100%;height:250px;object-fit:cover}figcaption{padding:8px 12px}";
    return page(style,
                "<header><h1>Summer trip</h1><span class=chip>All photos</span><span class=chip>Favourites</span>"
                "<span class=chip>People</span></header><div class=grid>" +
                    cells + "</div>",
                zoom);
}

// A product's landing page: a hero of layered gradients with a large photo, then cards on soft
// radial gradients and a block of text.
inline std::string landingPage(std::mt19937& rng, double zoom) {
    std::string cards;
    for (int i = 0; i < 3; ++i)
        cards += "<div class=card><div class=icon></div><h3>" + sentence(rng, 3) + "</h3><p>" + sentence(rng, 14) +
                 sentence(rng, 9) + "</p></div>";
    // The hero image's 860 by 540 is the size renderChild() generates the photo at, times the
    // zoom. Changing one without the other makes WebKit rescale it.
    const std::string style =
        "body{font:16px 'DejaVu Sans',sans-serif;color:#1b1b1f;background:#fff}"
        ".hero{height:640px;display:flex;align-items:center;gap:56px;padding:0 96px;color:#fff;"
        "background:radial-gradient(circle at 80% 20%,rgba(255,160,120,.55),transparent 45%),"
        "linear-gradient(135deg,#1f1c5c 0%,#5b3fd1 45%,#e0609a 100%)}"
        ".hero .copy{flex:1}.hero h1{font-size:58px;line-height:1.1;margin:0 0 20px}.hero p{font-size:20px;opacity:.9}"
        ".hero .cta{display:inline-block;margin-top:18px;padding:14px 28px;border-radius:28px;"
        "background:linear-gradient(90deg,#ffb86b,#ff6b8b);color:#1b1b1f;font-weight:600}"
        ".hero img{width:860px;height:540px;border-radius:18px;box-shadow:0 24px 60px rgba(0,0,0,.45);object-fit:cover}"
        ".cards{display:flex;gap:28px;padding:48px 96px;background:linear-gradient(180deg,#f4f1ff,#fff)}"
        ".card{flex:1;padding:28px;border-radius:16px;background:radial-gradient(circle at 0 0,#ece6ff,#fff 70%);"
        "box-shadow:0 4px 16px rgba(40,20,120,.10)}.card .icon{width:44px;height:44px;border-radius:12px;"
        "background:linear-gradient(135deg,#7c5cff,#ff7aa8)}.card h3{margin:16px 0 8px}";
    return page(style,
                "<section class=hero><div class=copy><h1>" + sentence(rng, 5) + "</h1><p>" + sentence(rng, 16) +
                    "</p><span class=cta>Get started</span></div><img src='photo-0.png'></section><section class=cards>" +
                    cards + "</section>",
                zoom);
}

inline std::string codeEditor(std::mt19937& rng, double zoom) {
    std::string tree, lines;
    for (int i = 0; i < 40; ++i)
        tree += std::string("<div") + (i == 9 ? " class=on" : "") + " style='padding-left:" +
                std::to_string(12 + 14 * int(rng() % 3)) + "px'>" + kWords[rng() % 24] + (i % 4 ? ".cpp" : "") + "</div>";
    int indent = 0;
    // Each line is a random kind: 0 opens a block, 1 closes one, 2 is a comment and the rest are
    // assignments.
    for (int n = 1; n <= 56; ++n) {
        std::string code;
        const int kind = int(rng() % 7);
        // Depth is held between 0 and 4. An opening at depth 4 or a closing at depth 0 falls
        // through to the assignment below, so every pass still yields a line.
        if (kind == 0 && indent < 4) {
            // The ampersands are written as entities because this text is placed in the page as
            // HTML.
            code = "<span class=k>if</span> (" + std::string(kWords[rng() % 24]) + " &amp;&amp; !" + kWords[rng() % 24] + ") {";
            ++indent;
        } else if (kind == 1 && indent > 0) {
            --indent;
            code = "}";
        } else if (kind == 2) {
            code = "<span class=c>// " + sentence(rng, 7) + "</span>";
        } else {
            code = std::string("<span class=t>auto</span> ") + kWords[rng() % 24] + " = <span class=f>" +
                   kWords[rng() % 24] + "</span>(<span class=s>\"" + kWords[rng() % 24] + "\"</span>, <span class=n>" +
                   std::to_string(rng() % 4096) + "</span>);";
        }
        // Four spaces per level; they survive only because the code area's style sets white-space
        // to pre.
        lines += "<div><i>" + std::to_string(n) + "</i>" + std::string(std::size_t(indent) * 4, ' ') + code + "</div>";
    }
    // The height taken off the middle part is the desktop bar, the tabs and the status line: 28 +
    // 36 + 24 pixels.
    const std::string style =
        "body{background:#1e1e1e;color:#d4d4d4;font:14px 'DejaVu Sans',sans-serif}"
        ".tabs{height:36px;background:#252526;display:flex}.tabs span{padding:9px 16px;color:#969696;"
        "border-right:1px solid #1e1e1e}.tabs span.on{background:#1e1e1e;color:#fff}"
        ".wrap{display:flex;height:calc(100% - 28px - 36px - 24px)}.side{width:260px;background:#252526;"
        "padding-top:8px;font-size:13px;color:#ccc}.side div{padding:3px 0}.side div.on{background:#37373d}"
        ".code{flex:1;font:15px/22px 'DejaVu Sans Mono',monospace;white-space:pre;padding-top:6px;overflow:hidden}"
        ".code i{display:inline-block;width:52px;color:#858585;text-align:right;margin-right:22px;font-style:normal}"
        ".k{color:#c586c0}.t{color:#569cd6}.f{color:#dcdcaa}.s{color:#ce9178}.n{color:#b5cea8}.c{color:#6a9955}"
        ".mini{width:110px;background:linear-gradient(#2a2d2e,#252526)}"
        ".status{height:24px;background:#007acc;color:#fff;font-size:12px;display:flex;align-items:center;"
        "gap:20px;padding:0 12px}";
    return page(style,
                "<div class=tabs><span class=on>ShotWriter.cpp</span><span>Storage.h</span><span>main.cpp</span></div>"
                "<div class=wrap><div class=side>" +
                    tree + "</div><div class=code>" + lines +
                    "</div><div class=mini></div></div><div class=status><span>main</span><span>Ln 42, Col 7</span>"
                    "<span>UTF-8</span><span>C++</span></div>",
                zoom);
}

// Uses the steady clock, so a change of the system time cannot shorten or stretch the waits built
// on it.
inline double secondsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Whether a rendered screen shows all it should: a photo grid whose photos had not been decoded
// when it was taken shows empty cards, its pixels then nearly all the page's white or grey.
inline bool screenLooksLoaded(BenchScreen kind, const Image& image) {
    // The other kinds pass without a look at their pixels; benchScreenFile() relies on this to
    // skip decoding their kept files.
    if (kind != BenchScreen::photoGrid) return true;
    const int w = image.pixelWidth(), h = image.pixelHeight();
    std::size_t plain = 0, seen = 0;
    // Every fifth pixel in both directions, one in 25, is enough to estimate a share of the area.
    for (int y = 0; y < h; y += 5)
        for (int x = 0; x < w; x += 5) {
            // Alpha is masked off so that the comparison concerns colour alone.
            const std::uint32_t p = image.pixelAt(x, y) & 0xFFFFFF;
            plain += p == 0xFFFFFF || p == 0xF2F2F4;
            ++seen;
        }
    // Photos fill over half the screen: without them, four fifths of it is plain.
    return seen > 0 && plain * 10 < seen * 6;
}

// In the child: Xvfb of the size, a window holding a web view of the size, the page loaded, its
// images decoded, one snapshot written as PNG to `out`.
inline int renderChild(BenchScreen kind, int width, int height, int variant, const std::filesystem::path& out) {
    // Carries the display number from the X server back to this process.
    int fds[2];
    // Each failure has its own exit code for the parent to print: 2 pipe, 3 X server, 4 photo, 5
    // page load, 6 snapshot, 7 wrong size or final encoding, 8 screen not fully drawn.
    if (pipe(fds) != 0) return 2;
    // Forked before GTK starts, so the server's process inherits no GTK state or display
    // connection.
    const pid_t server = fork();
    if (server == 0) {
        // Ties the server's life to its parent's: the early returns below do not stop it
        // themselves, and this signal ends it when the render process exits.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(fds[0]);
        // The pipe's write end stays open across exec, so its number can be handed over as text.
        // The size reads like 5120x2880x24, the last part being the colour depth.
        const std::string fd = std::to_string(fds[1]), size = std::to_string(width) + "x" + std::to_string(height) + "x24";
        // With -displayfd the server chooses a free display itself and reports it, so several
        // renders can run side by side without agreeing on numbers.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", size.c_str(), "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
        // Reached only when Xvfb could not be started. _exit skips the exit handlers and buffered
        // output copied from the parent process.
        _exit(127);
    }
    // Needed for the read below to end: while this process held the write end open, a server that
    // died without answering would never produce end of file.
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    // End of file came before any digit, so there is no server to connect to.
    if (number.empty()) return 3;
    // These variables must be set before gtk_init(), which opens the display. A reported 99
    // becomes ":99".
    setenv("DISPLAY", (":" + number).c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    // One widget unit must equal one pixel, or the snapshot would fail the size check further
    // down.
    setenv("GDK_SCALE", "1", 1);
    // The final 0 keeps a value already present in the environment, unlike the calls above, which
    // overwrite.
    setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 0);
    gtk_init();

    // The page and its photos in a folder of their own.
    const std::filesystem::path folder = std::filesystem::absolute(out).parent_path() / (out.stem().string() + ".page");
    // Named after the output without its last extension: a.png.part gets the folder a.png.page, so
    // different screens do not share one.
    std::filesystem::create_directories(folder);
    // The same kind and variant give the same seed on each run. The photo grid (1) in variant 2
    // gives 1000 + 97 + 26 = 1123.
    std::mt19937 rng(std::uint32_t(1000 + int(kind) * 97 + variant * 13));
    // Depends on the width alone: 5120 gives about 2.67. A taller screen shows more of the page
    // rather than a larger one.
    const double zoom = double(width) / 1920.0;
    std::string html;
    switch (kind) {
    case BenchScreen::documentation: html = documentation(rng, zoom); break;
    case BenchScreen::codeEditor: html = codeEditor(rng, zoom); break;
    case BenchScreen::photoGrid: {
        // Both the number of files written and the limit handed to photoGrid(), so the page cannot
        // name a photo that was not made.
        constexpr int kPhotos = 6;
        // Photos at about the pixels they fill, as a gallery serves them.
        const int pw = int(420 * zoom), ph = int(300 * zoom);
        for (int i = 0; i < kPhotos; ++i) {
            const ImageRef image = photo(pw, ph, std::uint32_t(i + 5 * variant + 1));
            const auto png = image ? codec::encodePNG(*image, codec::PngEncoderOptions{1, 0}) : std::nullopt;
            if (!png) return 4;
            // The temporary stream closes at the end of the statement, so the file is complete
            // before the page that reads it is loaded.
            std::ofstream(folder / ("photo-" + std::to_string(i) + ".png"), std::ios::binary)
                .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
        }
        html = photoGrid(rng, kPhotos, zoom);
        break;
    }
    case BenchScreen::landingPage: {
        // The hero's photo at the pixels it fills.
        const ImageRef image = photo(int(860 * zoom), int(540 * zoom), std::uint32_t(3 + 5 * variant));
        const auto png = image ? codec::encodePNG(*image, codec::PngEncoderOptions{1, 0}) : std::nullopt;
        if (!png) return 4;
        std::ofstream(folder / "photo-0.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
        html = landingPage(rng, zoom);
        break;
    }
    }
    std::ofstream(folder / "index.html") << html;

    GtkWidget* window = gtk_window_new();
    // Without a title bar the web view gets the window's whole area.
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    GtkWidget* view = webkit_web_view_new();
    gtk_widget_set_size_request(view, width, height);
    gtk_window_set_child(GTK_WINDOW(window), view);
    gtk_window_present(GTK_WINDOW(window));
    bool loaded = false;
    // Connected before the load is requested, so the finishing event cannot be missed. The flag is
    // a local of this function, which also runs the main loop that delivers the event.
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer done) {
                         if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(done) = true;
                     }),
                     &loaded);
    const std::string uri = "file://" + (folder / "index.html").string();
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());
    // Runs the main loop until the condition holds or time is up, and returns which it was.
    // Non-blocking steps with a short sleep keep the time limit working when no events arrive. A
    // condition that is always false turns it into a plain wait that still serves events.
    auto spin = [](double seconds, const auto& done) {
        const auto start = std::chrono::steady_clock::now();
        while (!done() && secondsSince(start) < seconds)
            if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return done();
    };
    if (!spin(60, [&] { return loaded; })) return 5;
    // Every image decoded before the snapshot: under load a page is finished loading well before
    // its photos are.
    auto imagesDecoded = [&] {
        int state = -1;  // -1: waiting for the answer
        // The width test matters because a browser also calls a broken image complete. A page
        // without images passes at once, as every() is true for an empty list.
        webkit_web_view_evaluate_javascript(
            WEBKIT_WEB_VIEW(view), "Array.from(document.images).every(i => i.complete && i.naturalWidth > 0)", -1, nullptr,
            nullptr, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                // A failed script returns null and counts as "not decoded", so the caller asks
                // again.
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                *static_cast<int*>(data) = value && jsc_value_to_boolean(value) ? 1 : 0;
                if (value) g_object_unref(value);
            },
            &state);
        spin(10, [&] { return state >= 0; });
        return state == 1;
    };
    ImageRef image;
    // A fresh snapshot is taken up to three times; the loop ends early once one passes the check.
    for (int attempt = 0; attempt < 3 && !image; ++attempt) {
        // Bounds the polling to about a minute. If it runs out, the snapshot is taken anyway and
        // the pixel check decides.
        const auto start = std::chrono::steady_clock::now();
        while (!imagesDecoded() && secondsSince(start) < 60) spin(0.1, [] { return false; });
        spin(1.0, [] { return false; });  // the decoded images painted
        // Null doubles as "no answer yet". A snapshot that fails leaves it null as well, and so
        // ends in code 6 after the wait.
        GdkTexture* texture = nullptr;
        webkit_web_view_get_snapshot(
            WEBKIT_WEB_VIEW(view), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                *static_cast<GdkTexture**>(data) = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            },
            &texture);
        if (!spin(60, [&] { return texture != nullptr; })) return 6;
        const int w = gdk_texture_get_width(texture), h = gdk_texture_get_height(texture);
        std::vector<std::uint32_t> px(std::size_t(w) * h);
        // GDK writes 32-bit pixels with alpha in the highest byte, the same layout photo() packs.
        // The copy must come before the texture is released.
        gdk_texture_download(texture, reinterpret_cast<guchar*>(px.data()), std::size_t(w) * 4);
        g_object_unref(texture);
        for (auto& p : px) p |= 0xFF000000u;  // a screen has no transparency
        // The kept file's name states its size, so a picture of another size is refused rather
        // than stored.
        if (w != width || h != height) {
            std::fprintf(stderr, "bench screen: got %d x %d for %d x %d\n", w, h, width, height);
            return 7;
        }
        ImageRef shot = Image::fromPixels(w, h, std::move(px));
        if (shot && screenLooksLoaded(kind, *shot)) image = std::move(shot);
        else std::fprintf(stderr, "bench screen: the %s screen was not fully drawn; taking it again\n", benchScreenName(kind));
    }
    if (!image) return 8;
    const auto png = codec::encodePNG(*image, codec::PngEncoderOptions{6, 0});
    if (!png) return 7;
    std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    // Ends the server and then collects it, so no dead process is left behind.
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    std::filesystem::remove_all(folder);
    return 0;
}

}  // namespace screens

// The folder screens are kept in: bench/screens beside the benchmark executables.
inline std::filesystem::path benchScreensFolder() {
    // The error code form does not throw; if the link cannot be read, the system's temporary
    // folder takes the executable's place.
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (ec ? std::filesystem::temp_directory_path() : exe.parent_path()) / "screens";
}

// The PNG file of a screen (`variant` changes the text and photos), rendered when missing; empty
// when it cannot be made.
inline std::filesystem::path benchScreenFile(BenchScreen kind, int width, int height, int variant = 0) {
    const auto folder = benchScreensFolder();
    std::filesystem::create_directories(folder);
    // The name holds every input, for example photo-grid-5120x2880-0.png. It says nothing of the
    // page's HTML: after changing a builder, delete the kept files, or the old pictures go on
    // being used.
    const auto file = folder / (std::string(benchScreenName(kind)) + "-" + std::to_string(width) + "x" +
                                std::to_string(height) + "-" + std::to_string(variant) + ".png");
    // A screen kept from an earlier run is taken only when it shows all it should (one rendered
    // under load before its photos were decoded is made again).
    if (std::filesystem::exists(file)) {
        // Only the grid is decoded for checking, since the test accepts the other kinds unseen and
        // decoding a large PNG takes time.
        const ImageRef kept = kind == BenchScreen::photoGrid ? codec::decodeImageFile(file) : nullptr;
        // A kept grid that cannot be decoded is treated like an incomplete one and made again.
        if (kind != BenchScreen::photoGrid || (kept && screens::screenLooksLoaded(kind, *kept))) return file;
        std::fprintf(stderr, "the kept %s screen %s is not fully drawn: rendering it again\n", benchScreenName(kind), file.c_str());
        std::filesystem::remove(file);
    }
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    // Named strings rather than temporaries, because the argument list below points into them
    // until the spawn. The .part file lies beside the final one, so the rename stays within one
    // file system.
    const std::string k = std::to_string(int(kind)), w = std::to_string(width), h = std::to_string(height),
                      v = std::to_string(variant), part = file.string() + ".part";
    // The order is a contract with handleBenchScreenChild(): kind, width, height, variant and
    // output as arguments 2 to 6, closed by the null that spawning requires.
    std::vector<char*> argv{const_cast<char*>(exe.c_str()), const_cast<char*>("--render-bench-screen"),
                            const_cast<char*>(k.c_str()), const_cast<char*>(w.c_str()), const_cast<char*>(h.c_str()),
                            const_cast<char*>(v.c_str()), const_cast<char*>(part.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), ::environ) != 0) return {};
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal counts as failed too. The number printed is the raw wait status,
    // where exit code 5 appears as 5 * 256 = 1280.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "could not render the %s screen at %d x %d (status %d)\n", benchScreenName(kind), width,
                     height, status);
        return {};
    }
    // The final name appears only after a successful render, so an interrupted run cannot leave
    // half a picture that a later one would accept.
    std::filesystem::rename(part, file);
    return file;
}

// Null when the screen could not be rendered. The file is decoded on each call, so hold on to the
// result instead of calling this inside a timed loop.
inline ImageRef benchScreenImage(BenchScreen kind, int width, int height, int variant = 0) {
    const auto file = benchScreenFile(kind, width, height, variant);
    return file.empty() ? nullptr : codec::decodeImageFile(file);
}

// In main(), first: serves the render child; -1 when this is not one.
inline int handleBenchScreenChild(int argc, char** argv) {
    // Seven entries: the program, the flag and five values. -1 cannot be confused with the child's
    // exit codes, which start at 0, so main() should return at once with any other result.
    if (argc < 7 || std::strcmp(argv[1], "--render-bench-screen") != 0) return -1;
    return screens::renderChild(static_cast<BenchScreen>(std::atoi(argv[2])), std::atoi(argv[3]), std::atoi(argv[4]),
                                std::atoi(argv[5]), argv[6]);
}

}  // namespace velra::bench
