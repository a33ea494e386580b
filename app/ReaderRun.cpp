#include "app/ReaderRun.h"

#include "app/MainFrame.h"
#include "engine/dbx/DbxReader.h"

CReaderRun::CReaderRun(CMainFrame& frame, CDbxProgressBar* progress)
    : m_frame(frame)
{
    if (frame.m_bReaderRunning)
        return;
    // The previous object closes its file before the new one may open the same file.
    frame.m_pReader.reset();
    frame.m_pReader = std::make_unique<CDbxReader>(progress);
    frame.m_bReaderRunning = true;
    m_pReader = frame.m_pReader.get();
}

CReaderRun::~CReaderRun()
{
    if (m_pReader)
        m_frame.m_bReaderRunning = false;
}
