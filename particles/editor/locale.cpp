/*
 * Turns one of two built-in text blocks into a map from key to text and answers lookups from it.
 * The first `t`, `set` or `current` on a thread detects the language from the environment and
 * parses its block; later calls reuse that thread's map. `set` replaces language and map together
 * on the calling thread alone, so other threads keep theirs. Keys and texts are views into string
 * constants that live as long as the program, so replacing the map leaves texts already handed out
 * usable.
 */
#include "particles/editor/locale.h"

#include "base/unicode.h"

#include <cstdlib>
#include <optional>

namespace simple_particles_editor::locale {

namespace {

// The first space of a line ends its key, so a text may hold spaces but a key may not: `add_key +
// key` maps `add_key` to `+ key`. There is no comment syntax; a line `# a note` would become an
// entry for `#`.
constexpr std::string_view english = R"(file File
path Path
save Save
load Load
parameters Parameters
parameters_hint Saved to the .particle file.
preview Preview
preview_hint Editor only — not saved.
language Language

rate Rate
rate_distance Rate / distance
lifetime_min Lifetime min
lifetime_max Lifetime max
speed_min Speed min
speed_max Speed max
gravity_x Gravity X
gravity_y Gravity Y
gravity_z Gravity Z
drag Drag
spin_min Spin min
spin_max Spin max
max_particles Max particles
burst Burst
looping Looping
duration Duration

size_over_lifetime Size over lifetime
color_over_lifetime Color over lifetime
add_key + key
add_stop + stop
time t
size size

additive_blend Additive blend
texture Texture
sheet Sheet
sheet_columns cols
sheet_rows rows
emitter_shape Emitter shape

radius Radius
angle Angle
width Width
height Height
depth Depth
length Length

shape_point Point
shape_sphere Sphere
shape_hemisphere Hemisphere
shape_cone Cone
shape_box Box
shape_disc Disc
shape_ring Ring
shape_line Line
shape_rect Rectangle

motion_static Static
motion_circle Circle
motion_line Line
motion_figure8 Figure-8
motion_mouse_follow Mouse-Follow

follow_delay Follow delay
path_speed Path speed
wind_x Wind X
wind_y Wind Y
wind_z Wind Z
background Background
show_axes Show axes
orbit_hint Drag the preview to orbit.
preview_resolution Preview at
preview_particles_drawn 1 particle in
preview_budget_hint (all a frame affords)
reset_view Reset view

status_saved Saved
status_loaded Loaded
status_reloaded Reloaded
status_save_failed Save failed
status_load_failed Load failed
)";

// Needs the same keys as the English table: a lookup does not fall back to the other language, so
// a key left out here shows as `?` in German.
constexpr std::string_view german = R"(file Datei
path Pfad
save Speichern
load Laden
parameters Parameter
parameters_hint Wird in der .particle-Datei gespeichert.
preview Vorschau
preview_hint Nur Editor — wird nicht gespeichert.
language Sprache

rate Rate
rate_distance Rate / Distanz
lifetime_min Lebensdauer min
lifetime_max Lebensdauer max
speed_min Geschwindigkeit min
speed_max Geschwindigkeit max
gravity_x Gravitation X
gravity_y Gravitation Y
gravity_z Gravitation Z
drag Luftwiderstand
spin_min Drehung min
spin_max Drehung max
max_particles Max. Partikel
burst Ausstoß
looping Endlos
duration Dauer

size_over_lifetime Größe über Lebensdauer
color_over_lifetime Farbe über Lebensdauer
add_key + Punkt
add_stop + Stopp
time t
size Größe

additive_blend Additives Blending
texture Textur
sheet Sheet
sheet_columns Spalten
sheet_rows Zeilen
emitter_shape Emitterform

radius Radius
angle Winkel
width Breite
height Höhe
depth Tiefe
length Länge

shape_point Punkt
shape_sphere Kugel
shape_hemisphere Halbkugel
shape_cone Kegel
shape_box Quader
shape_disc Scheibe
shape_ring Ring
shape_line Linie
shape_rect Rechteck

motion_static Statisch
motion_circle Kreis
motion_line Linie
motion_figure8 Acht
motion_mouse_follow Maus folgen

follow_delay Folge-Verzögerung
path_speed Pfad-Tempo
wind_x Wind X
wind_y Wind Y
wind_z Wind Z
background Hintergrund
show_axes Achsen anzeigen
orbit_hint Vorschau ziehen zum Drehen.
preview_resolution Vorschau mit
preview_particles_drawn 1 Partikel von
preview_budget_hint (so viel ein Bild erlaubt)
reset_view Ansicht zurücksetzen

status_saved Gespeichert
status_loaded Geladen
status_reloaded Neu geladen
status_save_failed Speichern fehlgeschlagen
status_load_failed Laden fehlgeschlagen
)";

struct Strings {
    Language language;
    Texts texts;
};

Strings& strings() {
    // Filled once per thread, so a later change of the environment does not reach it, and lookups
    // need no lock.
    thread_local Strings current = [] {
        Language language = detect_system_language();
        return Strings{language, parse(table(language))};
    }();
    return current;
}

std::optional<Language> language_of(std::string_view value) {
    // `de_DE.UTF-8` is cut to `de_DE`, then to `de`. Without a dot or underscore `find` gives npos
    // and `substr` keeps the whole value.
    value = value.substr(0, value.find('.'));
    value = value.substr(0, value.find('_'));
    if (value == "en") return Language::English;
    if (value == "de") return Language::German;
    return std::nullopt;
}

} // namespace

std::string_view table(Language language) { return language == Language::German ? german : english; }

// The map holds views into `text`, so the characters behind it must outlive the map.
Texts parse(std::string_view text) {
    Texts texts;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // After a last line without a newline this is size + 1, which ends the loop.
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Trimming before the search keeps a leading space from ending an empty key.
        line = base::trim(line);
        std::size_t space = line.find(' ');
        if (space == std::string_view::npos) continue;
        texts.insert_or_assign(line.substr(0, space), base::trim(line.substr(space + 1)));
    }
    return texts;
}

Language detect_system_language() {
    for (const char* name : {"LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || !base::is_valid_utf8(value)) continue;
        // A value that names neither language passes the choice on: with LANG `C.UTF-8` and LC_ALL
        // `de_DE`, German is chosen.
        if (auto language = language_of(value)) return *language;
    }
    return Language::English;
}

std::string_view t(std::string_view key) {
    const Texts& texts = strings().texts;
    auto found = texts.find(key);
    return found == texts.end() ? std::string_view("?") : found->second;
}

void set(Language language) {
    Strings& s = strings();
    s.language = language;
    s.texts = parse(table(language));
}

Language current() { return strings().language; }

} // namespace simple_particles_editor::locale
