#pragma once
// The engine's pump callback while a file is listed or saved: dispatches every queued event so
// that Cancel, closing and painting are handled in the middle of the operation.
void PumpMessages(void* user);

// The pump skips its work when it ran less than this long ago, so that the engine's per-block
// calls cost nothing and a click is still seen within one frame.
constexpr int kPumpIntervalMs = 15;
