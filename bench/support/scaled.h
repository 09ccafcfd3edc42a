// Documents of every kind at `n` times the example project's own (examples/tiny_game): the same
// shapes repeated with fresh names, so that bytes, items and links all grow by n. Used by the size
// benchmarks and written to files by `write_scaled` for trying the real program on them.
#pragma once

#include "base/hash.h"

#include <fmt/format.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace bench_support::scaled {

// evening.brdx: two aspects and two events per copy, each event changing its copy's aspects.
inline std::string story(std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i)
        text += fmt::format("door{0}: closed\nlamp{0}: off\n", i);
    for (std::size_t i = 0; i < n; ++i)
        text +=
            fmt::format("\n# Intro {0}\n\ndoor{0}: closed > open\n\n# Light the lamp {0}\n\ndoor{0}: open\n"
                        "lamp{0}: off > on\n",
                        i);
    return text;
}

// intro.pk: a spoken preamble line, then a section of two speakers per copy.
inline std::string dialog(std::size_t n) {
    std::string text = "Narrator: The sun sets over the meadow.\n";
    for (std::size_t i = 0; i < n; ++i)
        text +=
            fmt::format("\n# Meeting {0}\nAnn: Did you see the lantern {0}?\nBob: It was still warm.\n", i);
    return text;
}

// A script of one section whose `events` event rows nest one level deeper every row, up to
// `depth` levels, then start again at the top.
inline std::string nested_events(std::size_t events, std::size_t depth) {
    std::string text = "# Scene\n\nAnn: Watch the lamps.\n";
    for (std::size_t i = 0; i < events; ++i)
        text += fmt::format("{}- Color:lamp{} {:06x}\n", std::string(2 * (i % depth), ' '), i,
                            (i * 2654435761u) & 0xffffff);
    return text;
}

// A script of `sections` headers nested `depth` deep in turn, each with `rows` spoken rows.
inline std::string nested_headers(std::size_t sections, std::size_t depth, std::size_t rows) {
    std::string text;
    for (std::size_t s = 0; s < sections; ++s) {
        text += fmt::format("{} Part {}\n", std::string(1 + s % depth, '#'), s);
        for (std::size_t r = 0; r < rows; ++r)
            text += fmt::format("\n{}: Line {} of part {}, where the lantern is still warm.\n",
                                r % 2 ? "Ann" : "Bob", r, s);
    }
    return text;
}

// theme.track: a song of one layer per copy, each of four notes, and one sound.
inline std::string track(std::size_t n) {
    std::string text = "@import std:drums\n\n# Meta\n\n@title Tiny Theme\n\n# Songs\n\n## main\n@tempo 120\n";
    for (std::size_t i = 0; i < n; ++i)
        text += fmt::format("@layer melody{}\n", i);
    text += "\n# Layers\n";
    for (std::size_t i = 0; i < n; ++i)
        text += fmt::format("\n## melody{}\nlead 0 -9 1\nlead 1 -5 1\nlead 2 -2 1\nlead 3 {} 2\n", i,
                            int(i % 12));
    text += "\n# Sounds\n\n## lead\nsine 1\n@decay 0.5 ease-out\n";
    return text;
}

// meadow.mesh: a ground quad and a box per copy, two materials, and a scene placing them all.
inline std::string mesh(std::size_t n) {
    std::string text = "# Meta\n\n@title Meadow\n\n# Meshes\n";
    for (std::size_t i = 0; i < n; ++i) {
        text += fmt::format("\n## Ground{}\n\nv -5 -5 0\nv 5 -5 0\nv 5 5 0\nv -5 5 0\n\nf 0 1 2 3\n", i);
        text += fmt::format("\n## Rock{}\n\n", i);
        for (int z = 0; z < 2; ++z)
            text += fmt::format("v -0.5 -0.5 {0}\nv 0.5 -0.5 {0}\nv 0.5 0.5 {0}\nv -0.5 0.5 {0}\n", z);
        text += "\nf 0 3 2 1\nf 4 5 6 7\nf 0 1 5 4\nf 1 2 6 5\nf 2 3 7 6\nf 3 0 4 7\n";
    }
    text += "\n# Materials\n\ngrass #4a8a3a\nstone #8a8a90\n\n# Scenes\n\n## Main\n";
    for (std::size_t i = 0; i < n; ++i)
        text += fmt::format(
            "@object Ground{0}\n\n@at {1} 0 0\n@material grass\n@mesh Ground{0}\n\n@object Rock{0}\n\n"
            "@at {2} 1 0\n@material stone\n@mesh Rock{0}\n\n",
            i, double(i) * 10, double(i) * 10 + 1.5);
    return text;
}

// emblem.shapes: a filled triangle per copy, and one animation.
inline std::string shapes(std::size_t n) {
    std::string text = "# Points\n\n";
    for (std::size_t i = 0; i < n; ++i) {
        const double x = double(i % 100) * 10, y = double(i / 100) * 10;
        text += fmt::format("a{0} {1} {2}\nb{0} {3} {2}\nc{0} {4} {5}\n", i, x - 4, y - 4, x + 4, x, y + 4);
    }
    text += "\n# Paths\n";
    for (std::size_t i = 0; i < n; ++i)
        text += fmt::format("\n## body{0}\n\nfill 2080FF\ndraw M a{0} L b{0} L c{0} Z\n", i);
    text += "\n# Animations\n\n## idle\n\n### 0\n\nduration 1\n";
    return text;
}

// The name the Draw tool writes a stroke under: the FNV-1a hash of its kept points' f32 bytes.
inline std::string stroke_name(std::span<const std::array<float, 2>> points) {
    std::string bytes;
    for (const auto& point : points)
        for (const float v : point)
            for (int b = 0; b < 4; ++b)
                bytes += char((std::bit_cast<std::uint32_t>(v) >> (8 * b)) & 0xff);
    return fmt::format("stroke{:08x}", base::fnv1a32(bytes));
}

// sketch.shapes: one pressure stroke of two curves per copy, written as the Draw tool writes it.
inline std::string drawing(std::size_t n) {
    std::string points = "# Points\n\n", paths = "\n# Paths\n", strokes = "\n# Strokes\n";
    for (std::size_t i = 0; i < n; ++i) {
        const double x = double(i % 50) * 8, y = double(i / 50) * 5;
        const std::array<std::array<float, 2>, 3> kept{{{float(x), float(y)}, {float(x + 3), float(y + 3)},
                                                        {float(x + 6), float(y)}}};
        const std::string id = stroke_name(kept);
        points += fmt::format("{0}a0 {1} {2}\n{0}a1 {3} {4}\n{0}b0 {5} {6}\n{0}c0 {7} {4}\n{0}a2 {8} {2}\n"
                              "{0}b1 {9} {4}\n{0}c1 {10} {6}\n",
                              id, x, y, x + 3, y + 3, x + 1, y + 1, x + 2, x + 6, x + 4, x + 5);
        paths += fmt::format(
            "\n## {0}\n\nstroke FF0000 5\ndraw M {0}a0 C {0}b0 {0}c0 {0}a1 C {0}b1 {0}c1 {0}a2\n", id);
        strokes += fmt::format("\n## {}\npressures 1 0.5 0.25\naverage 0.5\npasses 2\n", id);
    }
    return points + paths + strokes;
}

// sparks.particle: the example's settings, with n keys in each of its size curve and colour
// gradient (the parts of an effect that grow).
inline std::string particle(std::size_t n) {
    std::string curve, gradient;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = n == 1 ? 0 : double(i) / double(n - 1);
        curve += fmt::format("{}{:.6g}:{:.3g}", i ? " " : "", t, 0.2 + 0.1 * double(i % 5));
        gradient += fmt::format("{}{:.6g}:#{:06x}ff", i ? " " : "", t, (0xffcc66u + i * 97) & 0xffffff);
    }
    return fmt::format(
        "texture grid\nsheet 4 4\nblend alpha\nmax_particles 256\nloop true\nduration 1\n\n# emit\n"
        "rate 40\nshape ring\nradius 1\n\n# life\nlifetime 1 2\nspeed 1 2\ngravity 0 0 0\ndrag 0\n\n"
        "# size\ncurve {}\n\n# color\ngradient {}\n\n# spin\nrate 0 0\n",
        curve, gradient);
}

// notes.txt: a heading and two list lines per copy.
inline std::string text(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += fmt::format(
            "Tiny game notes {0}\n\n- The hero walks through the meadow.\n- A song plays while the sun "
            "sets.\n",
            i);
    return out;
}

// The shapes a game's own files take beside the repetition above, each at about the same bytes per
// multiple.

// Thousands of small paths: a one-triangle filled path per multiple, each of its own colour, on a
// grid of whole units around the origin where the Shape tool's view opens, so that a thousand or
// more of them are in view at once.
inline std::string small_paths(std::size_t n) {
    const std::size_t count = n;
    std::size_t side = 1;
    while (side * side < count) ++side;
    std::string points = "# Points\n\n", paths = "\n# Paths\n";
    for (std::size_t i = 0; i < count; ++i) {
        const double x = double(i % side) - double(side / 2), y = double(i / side) - double(side / 2);
        points += fmt::format("t{0}a {1} {2}\nt{0}b {3} {2}\nt{0}c {4} {5}\n", i, x, y, x + 0.75, x + 0.375, y + 0.75);
        paths += fmt::format("\n## tri{0}\n\nfill {1:06X}\ndraw M t{0}a L t{0}b L t{0}c Z\n", i,
                             (i * 2654435761u) & 0xffffff);
    }
    return points + paths;
}

// hero.look: three entries and a section of one entry per copy (the entries after the first
// copy's header belong to the section before them).
inline std::string look(std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i)
        text += fmt::format("title Hero {0}\ntint #ff8800\nsize 4\n# Walk {0}\n\nspeed 2\n", i);
    return text;
}

// A header of two sections per multiple, every other one nested in the one before, each with the
// three entries look.schema types.
inline std::string header_sections(std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < 2 * n; ++i)
        text += fmt::format("{} Room {}\n\ntitle Room {}\ntint #{:06x}\nsize {}\n", i % 2 ? "##" : "#", i, i,
                            (i * 2654435761u) & 0xffffff, i % 10);
    return text;
}

// look.schema, which the Header Editor reads from its configuration folder.
inline constexpr const char* look_schema = "title text\ntint color\nsize slider 0 10\n";

// A story whose events cross-link: two aspects and two events per copy, each event also asking for
// an aspect of another copy (the next one's lamp, and a door far away), so every event shares
// aspects with events all over the graph.
inline std::string linked_story(std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i)
        text += fmt::format("door{0}: closed\nlamp{0}: off\n", i);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t next = (i + 1) % n, far = (i * 7919 + n / 2) % n;
        text += fmt::format("\n# Intro {0}\n\ndoor{0}: closed > open\n", i);
        if (next != i) text += fmt::format("lamp{}: off\n", next);
        text += fmt::format("\n# Light the lamp {0}\n\ndoor{0}: open\nlamp{0}: off > on\n", i);
        if (far != i) text += fmt::format("door{}: closed\n", far);
    }
    return text;
}

// A song of one layer holding four notes per multiple, and one sound.
inline std::string long_layer(std::size_t n) {
    std::string text = "# Meta\n\n@title Long Layer\n\n# Songs\n\n## main\n@tempo 120\n@layer melody\n\n# Layers\n\n## melody\n";
    static constexpr int pitches[] = {-9, -5, -2, 0};
    for (std::size_t i = 0; i < 4 * n; ++i)
        text += fmt::format("lead {} {} 1\n", i, pitches[i % 4] + int(i / 4 % 12));
    text += "\n# Sounds\n\n## lead\nsine 1\n@decay 0.5 ease-out\n";
    return text;
}

// A dialog of one section holding two spoken lines per multiple.
inline std::string long_section(std::size_t n) {
    std::string text = "Narrator: The sun sets over the meadow.\n\n# Meeting\n";
    for (std::size_t i = 0; i < n; ++i)
        text += fmt::format("Ann: Did you see the lantern {0}?\nBob: It was still warm.\n", i);
    return text;
}

// notes.txt's words in lines of a hundred copies each (a long line per hundred multiples).
inline std::string long_lines(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += fmt::format("Tiny game notes {0}: the hero walks through the meadow, a song plays while the sun sets. ", i);
        if (i % 100 == 99 || i + 1 == n) out += "\n";
    }
    return out;
}

} // namespace bench_support::scaled
