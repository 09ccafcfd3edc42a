// The whole GPU interface (WebGPU model over OpenGL 4.5 core): include this or the part you need.
#pragma once

#include "platform/gpu/commands.h"
#include "platform/gpu/device.h"
#include "platform/gpu/pipeline.h"
#include "platform/gpu/resources.h"
#include "platform/gpu/surface.h"
#include "platform/gpu/types.h"
