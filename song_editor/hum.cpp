// Humming input: the microphone stream, the per-frame pitch reading, and the hum step that turns
// readings into notes (steady whole semitones with holds and hysteresis, or one gliding note per
// voiced stretch).
#include "song_editor/hum.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fmt/format.h>
#include <vector>

#include "base/numbers.h"
#include "song_editor/lib.h"

namespace melvarn::hum {

// At 48000 Hz this gives 2400 samples. Below 5120 Hz the floor takes over, so 4000 Hz gives 256
// rather than 200.
std::size_t window_for(std::uint32_t sample_rate) { return std::max<std::size_t>(256, sample_rate / 20); }

namespace {

float to_f32(float v) { return v; }
float to_f32(std::int16_t v) { return sulvane::input_sample_to_f32(v); }
float to_f32(std::uint16_t v) { return sulvane::input_sample_to_f32(v); }

// Sample i of the block as a 32-bit float, read through `get`.
template <class Get>
void push(HumQueue& queue, std::size_t count, Get get, std::uint16_t channels, std::size_t window) {
    // The loop below steps by this count, so a channel count of 0 would keep it from ending; it is
    // read as mono.
    std::size_t c = channels == 0 ? 1 : channels;
    std::lock_guard lock(queue.mutex);
    for (std::size_t i = 0; i < count; i += c) {
        // A block may end inside a frame, so the frame's end is clamped to the samples that are
        // there.
        std::size_t end = std::min(i + c, count);
        float sum = 0;
        for (std::size_t j = i; j < end; ++j) sum += get(j);
        queue.samples.push_back(sum / static_cast<float>(c));
    }
    while (queue.samples.size() > window) queue.samples.pop_front();
}

template <class T>
void push_span(HumQueue& queue, std::span<const T> samples, std::uint16_t channels, std::size_t window) {
    push(queue, samples.size(), [&](std::size_t i) { return to_f32(samples[i]); }, channels, window);
}

// The callback hands raw bytes of no particular alignment.
template <class T>
void push_bytes(HumQueue& queue, std::span<const std::byte> bytes, std::uint16_t channels, std::size_t window) {
    auto get = [&](std::size_t i) {
        T v;
        std::memcpy(&v, bytes.data() + i * sizeof(T), sizeof(T));
        return to_f32(v);
    };
    // The division drops a trailing partial sample: 7 bytes of 16-bit input are read as 3 samples.
    push(queue, bytes.size() / sizeof(T), get, channels, window);
}

HumError from_input(const audio_io::InputError& e) {
    if (e.kind == audio_io::InputError::Kind::NoDevice) return HumError(HumError::Kind::NoInputDevice);
    return HumError(HumError::Kind::InputStream, e.text);
}

} // namespace

void push_frames(HumQueue& queue, std::span<const float> samples, std::uint16_t channels, std::size_t window) {
    push_span(queue, samples, channels, window);
}
void push_frames(HumQueue& queue, std::span<const std::int16_t> samples, std::uint16_t channels, std::size_t window) {
    push_span(queue, samples, channels, window);
}
void push_frames(HumQueue& queue, std::span<const std::uint16_t> samples, std::uint16_t channels, std::size_t window) {
    push_span(queue, samples, channels, window);
}

std::expected<HumStream, HumError> HumStream::start() {
    auto layer = audio_io::sdl_input_layer();
    return start_with(*layer);
}

std::expected<HumStream, HumError> HumStream::start_with(audio_io::InputLayer& layer) {
    auto config = layer.default_config();
    if (!config) return std::unexpected(from_input(config.error()));
    if (config->type == audio_io::SampleType::Other)
        return std::unexpected(HumError(HumError::Kind::UnsupportedFormat, config->type_name));
    std::uint16_t channels = config->channels == 0 ? 1 : config->channels;
    std::size_t window = window_for(config->sample_rate);
    auto queue = std::make_shared<HumQueue>();
    // The callback holds its own reference to the queue, so the queue lives as long as the
    // callback does, even after the HumStream has been moved or has let go of its reference.
    auto data = [queue, channels, window](std::span<const std::byte> bytes, audio_io::SampleType type) {
        switch (type) {
        case audio_io::SampleType::F32: push_bytes<float>(*queue, bytes, channels, window); break;
        case audio_io::SampleType::S16: push_bytes<std::int16_t>(*queue, bytes, channels, window); break;
        case audio_io::SampleType::U16: push_bytes<std::uint16_t>(*queue, bytes, channels, window); break;
        case audio_io::SampleType::Other: break;
        }
    };
    // A stream that fails simply delivers nothing more: the detector then hears silence.
    auto stream = layer.start(*config, data, [](const std::string&) {});
    if (!stream) return std::unexpected(from_input(stream.error()));
    HumStream h;
    h.stream = std::move(*stream);
    h.queue = std::move(queue);
    // The detector is built for the same window that trims the queue. Because `detect` also waits
    // for a full window, each block it hands over has exactly this length.
    h.detector = std::make_unique<pitch::McLeodDetector>(window, window);
    h.sample_rate = config->sample_rate;
    h.window = window;
    return h;
}

std::optional<double> HumStream::detect(const settings::Settings& settings) {
    std::vector<double> samples;
    {
        // The samples are copied under the lock and worked on after it is released, so the input
        // thread doesn't wait for the pitch search.
        std::lock_guard lock(queue->mutex);
        if (queue->samples.size() < window) return std::nullopt;
        samples.assign(queue->samples.begin(), queue->samples.end());
    }
    double sum = 0;
    for (double x : samples) sum += x * x;
    double rms = samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
    // Forgetting the readings here keeps the median of the next sound free of pitches from before
    // the pause.
    if (rms < static_cast<double>(settings.hum_gate)) {
        history.clear();
        return std::nullopt;
    }
    auto found = detector->get_pitch(samples, static_cast<double>(sample_rate), settings.hum_power, settings.hum_clarity);
    // Written as a negated comparison so that NaN is refused along with zero and negative values,
    // before the logarithm. Unlike the gate, a miss here keeps the history.
    if (!found || !(found->frequency > 0)) return std::nullopt;
    // 440 Hz gives 0, 880 Hz gives 12 and 220 Hz gives -12.
    history.push_back(12.0 * std::log2(found->frequency / 440.0));
    // At least one reading stays, even with smoothing set to 0; otherwise the one just added would
    // be popped and the index into `sorted` would have nothing to find.
    std::size_t keep = std::max<std::uint64_t>(1, settings.hum_smoothing);
    while (history.size() > keep) history.pop_front();
    std::vector<double> sorted(history.begin(), history.end());
    std::sort(sorted.begin(), sorted.end(), [](double a, double b) { return base::total_order_less(a, b); });
    // The middle reading ignores a lone octave jump: 0.1, 12.0, 0.2 gives 0.2. With an even count
    // it is the upper of the two middle ones.
    return sorted[sorted.size() / 2];
}

} // namespace melvarn::hum

namespace melvarn {

namespace {

// The cap of 2^30 ms, about 12 days, keeps a huge setting from overflowing the signed duration or
// its comparison with clock differences.
std::chrono::milliseconds ms(std::uint64_t v) {
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(std::min<std::uint64_t>(v, 1u << 30)));
}

// The open hummed note: where it is, and its start beat.
bool open_hum_note(App& app, float pitch) {
    // With nothing playing, the first note starts a clock paired with the playhead's place. A
    // clock that already runs is kept, so later notes stay on the same timeline.
    if (!app.playing && !app.record_clock) app.record_clock = std::pair{app.clock(), app.playhead};
    float start = app.recording_beat();
    // With a snap of 0.25, beat 1.3 becomes round(5.2) * 0.25 = 1.25. A snap of 0 leaves the beat
    // as it is and avoids the division.
    if (app.snap > 0) start = std::round(start / app.snap) * app.snap;
    auto added = app.sheet_add_note(pitch, start, app.recording_minimum_duration());
    if (added) app.hum_note = RecordingNote{added->first, added->second, start};
    return added.has_value();
}

// The recording beat now, with the playhead travelling along while nothing plays.
float travelling_beat(App& app) {
    float now = app.recording_beat();
    if (!app.playing && app.record_clock) app.playhead = now;
    return now;
}

void extend_hum_note(App& app) {
    if (!app.hum_note) return;
    float now = travelling_beat(app);
    // Snapping can put the start ahead of the present beat, as with 1.25 at beat 1.1, which makes
    // the difference negative; the minimum duration then holds.
    app.sheet_set_duration(app.hum_note->layer, app.hum_note->note,
                           std::max(now - app.hum_note->start, app.recording_minimum_duration()));
    app.reserialize();
}

// A glide point at (t, g): a point the straight line from its neighbours already passes within
// 0.05 semitones is merged away.
void add_glide_point(std::vector<std::pair<float, float>>& points, float t, float g) {
    if (points.empty()) {
        points.emplace_back(t, g);
    } else if (points.back().first >= t) {
        // Time has not moved on, so the newest pitch replaces the last point and the times stay
        // strictly rising.
        points.back() = {t, g};
    } else if (points.size() == 1) {
        points.emplace_back(t, g);
    } else {
        auto [b1, p1] = points[points.size() - 2];
        auto [b2, p2] = points.back();
        // Height at b2 of the line from (b1, p1) to the new point. For (0, 0), (1, 1.02) and new
        // (2, 2) it is 1, which is 0.02 off, so the middle point goes; at (1, 1.2) it would stay.
        float on_line = t - b1 > 0 ? p1 + (b2 - b1) * (g - p1) / (t - b1) : p1;
        if (std::fabs(p2 - on_line) <= 0.05f) points.pop_back();
        points.emplace_back(t, g);
    }
}

} // namespace

void App::toggle_hum() {
    if (hum) {
        // The microphone stops before the open note is closed, and the pitch, candidate and
        // silence marks are cleared so that the next start begins fresh.
        hum.reset();
        hum_finish();
        hum_pitch.reset();
        hum_candidate.reset();
        hum_silence_since.reset();
        return;
    }
    if (recording) toggle_recording();
    auto opened = input_layer ? hum::HumStream::start_with(*input_layer) : hum::HumStream::start();
    if (!opened) {
        status = fmt::format("Microphone failed: {}", opened.error().message());
        return;
    }
    hum = std::move(*opened);
    status = "Humming into notes…";
}

void App::hum_finish() {
    hum_points.clear();
    // The note is taken out of `hum_note` before it is closed, and with no open note nothing is
    // closed, so callers need not check first.
    auto note = std::exchange(hum_note, std::nullopt);
    if (note) close_recorded_note(note->layer, note->note, note->start, recording_beat());
}

void App::tick_hum() {
    if (hum) hum_step(hum->detect(settings));
}

void App::hum_step(std::optional<double> detected) {
    const auto& s = settings;
    Instant now = clock();
    if (!detected) {
        hum_candidate.reset();
        if (hum_note) {
            if (!hum_silence_since) hum_silence_since = now;
            // A gap shorter than the hold leaves the note open. Once it is closed, `hum_note` is
            // empty and the `extend_hum_note` call below does nothing.
            if (now - *hum_silence_since >= ms(s.hum_silence_hold_ms)) {
                hum_finish();
                hum_pitch.reset();
                hum_silence_since.reset();
            }
        }
        // A short gap keeps a steady note growing.
        if (!s.hum_glide) extend_hum_note(*this);
        return;
    }
    hum_silence_since.reset();
    if (s.hum_glide) {
        float g = static_cast<float>(*detected);
        float m = recording_minimum_duration();
        if (!hum_note) {
            hum_points.clear();
            if (open_hum_note(*this, g)) hum_points.emplace_back(hum_note->start, g);
            return;
        }
        // The first point sits at the note's start, so later ones are kept at least the minimum
        // duration after it.
        float t = std::max(travelling_beat(*this), hum_note->start + m);
        add_glide_point(hum_points, t, g);
        sheet_set_trajectory(hum_note->layer, hum_note->note, hum_points);
        reserialize();
        return;
    }
    double d = *detected;
    std::int32_t q = 0;
    // The held pitch gets a wider band than plain rounding. Holding 3 with a hysteresis of 0.2, a
    // reading of 3.6 stays 3, and a change needs 3.7 or more, or 2.3 or less.
    if (hum_pitch && d > *hum_pitch - 0.5 - s.hum_hysteresis && d < *hum_pitch + 0.5 + s.hum_hysteresis) q = *hum_pitch;
    else q = base::saturating_cast<std::int32_t>(std::round(d));
    if (hum_pitch == q) {
        hum_candidate.reset();
        extend_hum_note(*this);
        return;
    }
    // The hold counts from the first reading of the same new pitch. With an 80 ms hold, 5 at 0 ms,
    // 6 at 40 ms and 5 at 60 ms starts 5 over from 60 ms. The first note after silence waits
    // through this hold too.
    Instant since = hum_candidate && hum_candidate->first == q ? hum_candidate->second : now;
    if (now - since < ms(s.hum_change_hold_ms)) {
        hum_candidate = std::pair{q, since};
        extend_hum_note(*this);
        return;
    }
    hum_candidate.reset();
    // The old note ends at the present beat before the next one opens, as `open_hum_note`
    // overwrites `hum_note`.
    if (auto open = std::exchange(hum_note, std::nullopt))
        close_recorded_note(open->layer, open->note, open->start, recording_beat());
    // The pitch is held only if its note was really added; otherwise the next reading counts as a
    // change again.
    if (open_hum_note(*this, static_cast<float>(q))) hum_pitch = q;
    else hum_pitch.reset();
    extend_hum_note(*this);
}

} // namespace melvarn
