// The built-in instrument libraries and their index, as constant track documents.
#include "audio/track/song_program.h"

namespace sulvane {
namespace {

// The raw string keeps the document exactly as typed: # Meta follows the opening bracket directly,
// so the text has no blank first line, and the last directive still ends in a line feed.
// Everything up to the closing delimiter is track text, so a C++ comment placed among these lines
// would become part of the document.
constexpr std::string_view orchestral_text = R"TRACK(# Meta

@title Orchestral Sounds
@author quorlin

## Description

Acoustic-style instrument palette: mallets, winds, reed/sax, piano and pads

## Tags

orchestral

# Sounds

## lead
sine 1
sine@2 0.5
sine@1.5 0.15
@attack 0.01
@decay 0.8 ease-out
@volume 0.42

## marimba
sine 1
sine@2 0.4
@attack 0.004
@decay 0.5 ease-out
@volume 0.5

## glock
sine 1
sine@2 0.6
sine@4 0.25
@attack 0.002
@decay 1.8 ease-out
@volume 0.26

## pluck
triangle 1
sine@2 0.3
@attack 0.005
@decay 0.7 ease-out
@volume 0.4

## pad
sine 1
triangle@0.5 0.5
triangle 0.2
@attack 0.5 ease-in
@decay 3 ease-out
@volume 0.2

## bass
triangle 1
triangle@0.5 0.6
@attack 0.01
@decay 0.6 ease-out
@volume 0.5

## drone
triangle 1
triangle@0.5 0.7
soft_square 0.15
@distortion 1.5
@attack 0.3 ease-in
@decay 2.5 ease-out
@volume 0.3

## reed
soft_square 1
sine@2 0.3
sine@1.5 0.2
@distortion 1.2
@attack 0.04
@decay 1 ease-out
@volume 0.3

## flute
sine 1
sine@2 0.12
@attack 0.04
@decay 0.5 ease-out
@volume 0.4

## sax
sine 0.55
soft_square 0.3
sine@2 0.12
sine@1.5 0.12
@attack 0.05
@decay 0.7 ease-out
@volume 0.32

## piano
sine 0.7
triangle 0.2
sine@2 0.12
@attack 0.002
@decay 1.2 ease-out
@volume 0.4

## panflute
sine 1
sine@2 0.12
sine@3 0.06
@attack 0.03
@decay 0.3 ease-out
@volume 0.42

## horn
soft_square 0.8
sine@2 0.25
triangle@0.5 0.4
@distortion 1.4
@attack 0.08
@decay 0.4 ease-out
@sustain 0.85
@volume 0.38

## strings
saw 0.35
triangle 0.5
sine@2 0.2
@attack 0.25 ease-in
@decay 1.2 ease-out
@sustain 0.6
@volume 0.25

## timpani
sine@0.5 1
@attack 0.001
@decay 0.5 ease-out
@noise 0.15
@slide 8 0.12
@volume 0.8
)TRACK";

// No sound here has an @attack line, and tri_bass has no @decay either, so those settings stay at
// whatever the Sound held before its directives were applied.
constexpr std::string_view chiptune_text = R"TRACK(# Meta

@title Chiptune Sounds
@author quorlin

## Description

8-bit style square/saw leads, bass and blips for retro or action tracks

## Tags

chiptune

# Sounds

## pulse1
soft_square 1
@decay 0.4 ease-out
@volume 0.3

## pulse2
soft_square 1
sine@2 0.2
@decay 0.3 ease-out
@volume 0.28

## tri_bass
triangle 1
triangle@0.5 0.5
@volume 0.5

## blip
soft_square 1
@decay 0.12 ease-out
@volume 0.3

## arp
saw 1
@decay 0.2 ease-out
@volume 0.25

## lead_saw
saw 1
sine@1.5 0.2
@decay 0.5 ease-out
@volume 0.28

## noise_hit
soft_square 0.2
@decay 0.1 ease-out
@noise 0.8
@volume 0.3
)TRACK";

// The kit falls into two groups: kick and tom are a sine with a @slide and no @noise, while the
// other five lay @noise over a soft_square. hihat and openhat differ just in decay (0.05 against
// 0.3) and volume (0.35 against 0.3), so a change to their shared lines belongs in both.
constexpr std::string_view drums_text = R"TRACK(# Meta

@title Drum Sounds
@author quorlin

## Description

Synthesized percussion kit: kick, snare, toms, hats, claps and rim

## Tags

drums

# Sounds

## kick
sine 1
@decay 0.25 ease-out
@slide 5 0.04
@volume 0.9

## tom
sine 1
@decay 0.35 ease-out
@slide 12 0.15
@volume 0.7

## snare
soft_square 0.5
@decay 0.18 ease-out
@noise 0.9
@volume 0.6

## clap
soft_square 0.2
@decay 0.14 ease-out
@noise 1
@volume 0.5

## rim
soft_square 0.4
@decay 0.06 ease-out
@noise 0.5
@volume 0.4

## hihat
soft_square 0.1
@decay 0.05 ease-out
@noise 1
@volume 0.35

## openhat
soft_square 0.1
@decay 0.3 ease-out
@noise 1
@volume 0.3
)TRACK";

// riser turns the usual envelope round: its attack is 3.2 and its decay 0.4, while no other attack
// here is above 0.01. pulse, grit and razor carry a @sustain, the other four do not.
constexpr std::string_view electronic_text = R"TRACK(# Meta

@title Electronic Sounds
@author quorlin

## Description

Dark synth palette: pulse and grit bass, stabs, a razor lead, ping, sub boom and a riser

## Tags

electronic

# Sounds

## pulse
triangle 0.9
triangle@0.5 0.5
@attack 0.004
@decay 0.08 ease-out
@sustain 0.9
@volume 0.5

## grit
saw 0.85
triangle@0.5 0.4
@distortion 1.3
@attack 0.003
@decay 0.05 ease-out
@sustain 0.9
@volume 0.45

## stab
soft_square 0.7
saw 0.4
sine@2 0.2
@distortion 1.1
@attack 0.002
@decay 0.12 ease-out
@volume 0.42

## razor
saw 0.7
soft_square 0.25
sine@2 0.15
@distortion 0.6
@attack 0.01
@decay 0.3 ease-out
@sustain 0.8
@vibrato 6 0.06
@volume 0.38

## ping
sine 0.6
triangle 0.4
sine@2 0.25
@attack 0.001
@decay 0.16 ease-out
@volume 0.3

## boom
sine@0.5 1
triangle@0.5 0.45
@attack 0.005
@decay 1.4 ease-out
@noise 0.08
@volume 0.5

## riser
saw 0.3
@attack 3.2 ease-in
@decay 0.4 ease-out
@noise 0.8
@volume 0.32
)TRACK";

// The figures after the @ need not be whole: furin uses 2.67 and 4.2, taiko 0.2.
constexpr std::string_view japanese_text = R"TRACK(# Meta

@title Japanese Sounds
@author quorlin

## Description

Koto, shamisen, shakuhachi, wind bell and taiko

## Tags

japanese

# Sounds

## koto
triangle 0.7
sine 0.4
sine@2 0.25
sine@4 0.08
@attack 0.002
@decay 1.1 ease-out
@volume 0.42

## shamisen
saw 0.5
soft_square 0.2
sine@2 0.2
@distortion 0.4
@attack 0.001
@decay 0.28 ease-out
@volume 0.4

## shaku
sine 1
sine@2 0.12
@attack 0.09
@decay 0.5 ease-out
@sustain 0.85
@noise 0.18
@vibrato 4.5 0.18
@volume 0.42

## furin
sine 1
sine@2.67 0.35
sine@4.2 0.18
@attack 0.001
@decay 3 ease-out
@volume 0.3

## taiko
sine@0.2 1
@attack 0.001
@decay 0.3 ease-out
@noise 0.1
@slide 10 0.09
@volume 0.85
)TRACK";

// An index with no sounds of its own. Each name here must match a branch of std_source, so a new
// library needs both a branch there and an import line here. The five libraries share no sound
// name (pulse is electronic, pulse1 and pulse2 are chiptune), and a new sound should keep it so,
// since this document brings them all together.
constexpr std::string_view instruments_text = R"TRACK(@import std:orchestral
@import std:chiptune
@import std:drums
@import std:electronic
@import std:japanese
)TRACK";

} // namespace

// Names match exactly, case and std: prefix included, so "orchestral" alone finds nothing. The
// view points into constant storage and stays valid for the whole run without a copy. For
// std:instruments the caller gets the import lines themselves and has to look up each one in turn.
std::optional<std::string_view> std_source(std::string_view name) {
    if (name == "std:orchestral") return orchestral_text;
    if (name == "std:chiptune") return chiptune_text;
    if (name == "std:drums") return drums_text;
    if (name == "std:electronic") return electronic_text;
    if (name == "std:japanese") return japanese_text;
    if (name == "std:instruments") return instruments_text;
    // An unknown name gives nullopt, not an empty text, so a caller can tell a bad import from an
    // empty document.
    return std::nullopt;
}

} // namespace sulvane
