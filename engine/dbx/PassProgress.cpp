#include "engine/dbx/PassProgress.h"
#include "engine/dbx/UiSinks.h"

#include <algorithm>

namespace {
// The last position before the end: what a pass counted in advance may be done before it has
// ended (the count was an estimate, or the last messages are still being output).
constexpr int kBeforeEnd = 99;

quint64 Share(quint64 span, quint64 done, quint64 total)
{
    return total == 0 ? 0 : span * std::min(done, total) / total;
}
} // namespace

void CPassProgress::Start()
{
    *this = CPassProgress(m_bar);
    if (m_bar)
        m_bar->SetPos(0);
}

void CPassProgress::BeginStage(quint64 total, int upTo)
{
    m_from = m_shown;
    m_upTo = std::max(m_from, upTo);
    m_total = total;
    m_bytesTotal = 0;
    m_bytesHanded = 0;
    m_bytesDone = 0;
}

int CPassProgress::Between(int to, quint64 part, quint64 whole) const
{
    return m_shown + int(Share(quint64(std::max(0, to - m_shown)), part, whole));
}

void CPassProgress::Reach(quint64 done)
{
    if (m_out == 0)
        ShowDone(done);
}

void CPassProgress::Output(quint64 done, quint64 bytes)
{
    // Messages are output in the order they were handed out: all work before it is done too.
    if (m_out > 0)
        --m_out;
    m_bytesDone += bytes;
    ShowDone(done);
}

void CPassProgress::Finish()
{
    m_out = 0;
    m_shown = 100;
    if (m_bar)
        m_bar->SetPos(100);
}

void CPassProgress::ShowDone(quint64 done)
{
    const quint64 span = quint64(m_upTo - m_from);
    quint64 share = Share(span, done, m_total);
    if (m_bytesTotal > 0 && m_bytesHanded <= m_bytesTotal)
        share = std::max(share, Share(span, m_bytesDone, m_bytesTotal));
    Show(m_from + int(share));
}

void CPassProgress::Show(int position)
{
    m_shown = std::max(m_shown, std::min(position, kBeforeEnd));
    if (m_bar)
        m_bar->SetPos(m_shown);
}
