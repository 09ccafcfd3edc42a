/*
 * Connects sources to the output device's mixer. Every SoundSystem call first checks for the
 * backend and does nothing, or returns none, without one, so callers need no check of their own.
 */
#include "audio/sound_system.h"

namespace sulvane {

std::optional<double> VoiceSource::total_seconds() const {
    // A sustained voice has no frame count, hence no length in seconds.
    auto frames = voice_.total_frames();
    if (!frames) return std::nullopt;
    return static_cast<double>(*frames) / 44100.0;
}

std::expected<Backend, std::string> Backend::open() {
    auto device = audio_io::open_output_device();
    if (!device) return std::unexpected(device.error());
    return Backend(std::move(*device));
}

SoundSystem::SoundSystem() {
    if (auto b = Backend::open()) backend_.emplace(std::move(*b)); // the error text is not shown
}

std::optional<audio_io::OutputPlayer> SoundSystem::create_sink() {
    if (!backend_) return std::nullopt;
    return backend_->device().mixer().create_player();
}

void SoundSystem::play(std::unique_ptr<audio_io::Source> source) {
    if (!backend_) return;
    (void)backend_->device().mixer().add(std::move(source)); // a full mixer drops it
}

std::optional<double> SoundSystem::latency() const {
    if (!backend_) return std::nullopt;
    // device() is not const, while this query is, hence the cast.
    return const_cast<Backend&>(*backend_).device().latency();
}

void SoundSystem::reclaim() {
    if (backend_) backend_->device().mixer().reclaim();
}

} // namespace sulvane
