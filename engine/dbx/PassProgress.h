#pragma once
// The progress bar over one pass of a run. A pass counts its work in units of its own (index
// positions, bytes scanned, blocks of lost chains); each stage of it takes the bar from where it
// stands up to a given position. Messages are handed out to the decoding threads and output later,
// in order: while some are out, the bar moves only as they are output, so that it never stands
// ahead of the work done. It never goes back within a pass and shows its end only once the pass
// has ended.
#include <QtGlobal>

class CDbxProgressBar;

class CPassProgress
{
public:
    explicit CPassProgress(CDbxProgressBar* bar)
        : m_bar(bar)
    {
    }

    // A pass starts: the bar at 0.
    void Start();
    // From here on, the bar from where it stands up to `upTo` stands for `total` units.
    void BeginStage(quint64 total, int upTo);
    // The position `part` of `whole` of the way from where the bar stands to `to`.
    int Between(int to, quint64 part, quint64 whole) const;
    // The stage's work counted in message bytes too, at most `total` of them: the bar shows the
    // further of the two counts. Once the messages handed out take more bytes than that (an index
    // that names chains again), the bytes no longer tell how much remains: the units alone count.
    void CountBytesToo(quint64 total) { m_bytesTotal = total; }
    // `done` units of the stage are done; shown unless messages handed out are still to be output.
    void Reach(quint64 done);
    // A message of `bytes` was handed out; output, it completes `done` units of the stage.
    void HandedOut(quint64 bytes)
    {
        ++m_out;
        m_bytesHanded += bytes;
    }
    void Output(quint64 done, quint64 bytes);
    // The pass has ended.
    void Finish();

private:
    void ShowDone(quint64 done);
    void Show(int position);

    CDbxProgressBar* m_bar = nullptr;
    int m_shown = 0;
    int m_from = 0;
    int m_upTo = 100;
    quint64 m_total = 0;
    quint64 m_out = 0; // messages handed out and not yet output
    quint64 m_bytesTotal = 0; // 0: bytes are not counted
    quint64 m_bytesHanded = 0;
    quint64 m_bytesDone = 0;
};
