#pragma once
// The engine's pump callback while a file is listed or saved: dispatches every queued event so
// that Cancel, closing and painting are handled in the middle of the operation.
void PumpMessages(void* user);

// The pump skips its work when it ran less than this long ago, so that the engine's per-block
// calls cost nothing and a click is still seen within one frame.
constexpr int kPumpIntervalMs = 15;

// Sets the interval (kPumpIntervalMs until set). With 0 every call of the engine runs the event
// loop, so that a test can act at a state reached between two messages of a run.
void SetPumpInterval(int ms);
