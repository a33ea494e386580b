#pragma once
// dbxbench --progress-log: the progress bar's positions over one run, with the time of each and
// the rows output by then, so that a run whose bar stands at its end while rows still arrive shows.
// Every pass starts the bar at 0 again; a sample names its pass (1, 2, ...).
#include "engine/dbx/UiSinks.h"

#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

class CProgressLog : public CDbxProgressBar
{
public:
    // `rows`: the rows (or saved messages) output so far.
    void Start(std::function<quint64()> rows)
    {
        m_rows = std::move(rows);
        m_samples.clear();
        m_pass = 0;
        m_position = -1;
        m_start = Now();
        m_lastSample = m_start;
    }

    void SetPos(int position) override
    {
        if (position == m_position)
            return;
        if (position < m_position || m_pass == 0)
            ++m_pass;
        m_position = position;
        Sample(Now());
    }

    // From the run's pump: the rows that arrive while the bar stands still are sampled too, at most
    // every 10 ms.
    void Tick()
    {
        const double now = Now();
        if (now - m_lastSample >= 0.01)
            Sample(now);
    }

    // Writes every sample ("seconds pass position rows") to `path` and prints one line: the pass
    // and position at 10, 25, 50, 75 and 90% of the run's time, with the share of the rows by then.
    void Report(const char* run, double seconds, const char* path) const
    {
        if (std::FILE* out = std::fopen(path, "w")) {
            for (const Sample_& s : m_samples)
                std::fprintf(out, "%.4f %d %d %llu\n", s.seconds, s.pass, s.position, (unsigned long long)s.rows);
            std::fclose(out);
        }
        const quint64 rows = m_rows ? m_rows() : 0;
        std::printf("progress run=%s", run);
        for (const int percent : {10, 25, 50, 75, 90}) {
            const Sample_* at = nullptr;
            for (const Sample_& s : m_samples) {
                if (s.seconds > seconds * percent / 100)
                    break;
                at = &s;
            }
            if (at)
                std::printf(" t%d=%d:%d/rows%.0f%%", percent, at->pass, at->position,
                            rows ? 100.0 * double(at->rows) / double(rows) : 0.0);
            else
                std::printf(" t%d=-", percent);
        }
        std::printf(" end=%d:%d\n", m_pass, m_position);
    }

private:
    struct Sample_
    {
        double seconds;
        int pass;
        int position;
        quint64 rows;
    };

    // The coarse clock costs a few nanoseconds: the pump calls it millions of times.
    static double Now()
    {
        timespec ts {};
        ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    }

    void Sample(double now)
    {
        m_lastSample = now;
        m_samples.push_back({now - m_start, m_pass, std::max(m_position, 0), m_rows ? m_rows() : 0});
    }

    std::function<quint64()> m_rows;
    std::vector<Sample_> m_samples;
    int m_pass = 0;
    int m_position = -1;
    double m_start = 0;
    double m_lastSample = 0;
};
