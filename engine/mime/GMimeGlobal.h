#pragma once
// GMime is initialised once per process, by whoever needs it first.
void EnsureGMimeInitialized();
