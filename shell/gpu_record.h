// The shared GPU record: created once at start-up, never changed, shared by the app adapter, the
// window and every tool that renders.
#pragma once

#include "platform/gpu/device.h"

#include <expected>
#include <memory>
#include <string>

namespace quorlin {

struct Gpu {
    gpu::Instance instance;
    gpu::Adapter adapter;
    gpu::Device device;
    gpu::Queue queue;
};

// Instance from the environment's backend choice, the adapter it names or the default one, and a
// device with the conservative limits except the adapter's own texture sizes.
[[nodiscard]] std::expected<std::shared_ptr<Gpu>, std::string> start_gpu();

} // namespace quorlin
