#pragma once
// Every byte of a buffer written to a file descriptor, however many calls the kernel takes for
// them (a write may be cut short by a signal or a full pipe).
#include <cstddef>

// The bytes written: `length`, or fewer where a write failed, with errno saying why (EIO where
// the kernel wrote nothing and gave no error).
std::size_t WriteAll(int fd, const void* data, std::size_t length);
