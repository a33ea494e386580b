#pragma once
// One run of the frame's engine object (a listing, or the save of one file). The run replaces the
// frame's current object by a new one and keeps that object alive until the run ends, whatever
// the engine's pump dispatches meanwhile: an object is never deleted under its own operation.
// While a run is on the stack no second one starts; it is empty (false) instead.
class CDbxProgressBar;
class CDbxReader;
class CMainFrame;

class CReaderRun
{
public:
    CReaderRun(CMainFrame& frame, CDbxProgressBar* progress);
    ~CReaderRun();
    CReaderRun(const CReaderRun&) = delete;
    CReaderRun& operator=(const CReaderRun&) = delete;

    explicit operator bool() const { return m_pReader != nullptr; }
    CDbxReader& operator*() const { return *m_pReader; }
    CDbxReader* operator->() const { return m_pReader; }

private:
    CMainFrame& m_frame;
    CDbxReader* m_pReader = nullptr; // the frame's object; null when the run did not start
};
