/*
 * Builds the record as a chain in which each step needs the one before; the first failure ends it
 * with that step's message.
 */
#include "shell/gpu_record.h"

namespace quorlin {

std::expected<std::shared_ptr<Gpu>, std::string> start_gpu() {
    auto instance = gpu::Instance::create();
    if (!instance) return std::unexpected(instance.error().message);
    auto adapter = instance->request_adapter(gpu::AdapterOptions::from_env());
    if (!adapter) return std::unexpected(adapter.error().message);
    const gpu::Limits required = gpu::Limits::downlevel_webgl2().using_resolution(adapter->limits());
    auto device = adapter->request_device(required);
    if (!device) return std::unexpected(device.error().message);
    // Taken before the device is moved into the record below, which leaves `device` moved from.
    auto queue = device->queue();
    return std::make_shared<Gpu>(Gpu{std::move(*instance), std::move(*adapter), std::move(*device), std::move(queue)});
}

} // namespace quorlin
