#pragma once
// Sets the test environment (headless platform, UTC, input folders) where the caller did not,
// so that a test program behaves the same under CTest and when run by hand.
void ApplyTestEnvironment();
