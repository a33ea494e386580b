#pragma once
// A file descriptor that is closed when its owner goes.
#include <unistd.h>

#include <utility>

class CUniqueFd
{
public:
    CUniqueFd() = default;
    explicit CUniqueFd(int fd) : m_fd(fd) {}
    ~CUniqueFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CUniqueFd(CUniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    CUniqueFd& operator=(CUniqueFd&& other) noexcept
    {
        CUniqueFd(std::move(other)).Swap(*this);
        return *this;
    }

    int Get() const { return m_fd; }
    bool IsValid() const { return m_fd >= 0; }
    // Hands the descriptor over: the caller closes it (and sees what close reports).
    int Release() { return std::exchange(m_fd, -1); }

private:
    void Swap(CUniqueFd& other) noexcept { std::swap(m_fd, other.m_fd); }

    int m_fd = -1;
};
