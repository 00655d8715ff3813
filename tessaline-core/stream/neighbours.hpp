#pragma once
// The neighbouring modules the engines use: the MIDI event kinds, the parameters, the output
// equaliser, the room (with the reverb settings that name it) and the rendering finish.
#include "tessaline-core/dsp/reverb_spec.hpp"
#include "tessaline-core/eq/eq.hpp"
#include "tessaline-core/midi/event.hpp"
#include "tessaline-core/params/params.hpp"
#include "tessaline-core/render/rendered.hpp"
#include "tessaline-core/stream/room/room.hpp"
