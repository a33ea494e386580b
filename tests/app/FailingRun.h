#pragma once
// Memory that runs out in the middle of a run of the window's engine object. The drive holds
// basic.dbx and slow.dbx, whose lost-message rebuild hands out a message that takes the parser a
// while; once the run of slow.dbx has reached the lost message after it, the engine's pump or
// save callback throws at every call, so that the error ends the pass while that message is
// still decoded, and comes again while the pass outputs what it handed out.
#include "CraftedMail.h"
#include "DbxImageBuilder.h"
#include "EngineFixture.h"
#include "FrameFixture.h"
#include "engine/dbx/TempFiles.h"

#include <new>

namespace frametest {

inline void OutOfMemoryPump(void*)
{
    throw std::bad_alloc();
}

inline void OutOfMemorySave(void*, int)
{
    throw std::bad_alloc();
}

template <typename Base>
class FailingRunTest : public Base
{
protected:
    void BuildDrive() override
    {
        this->AddSample(kUser, kIdentity, QStringLiteral("basic"));
        const QString folder = Base::MailFolder(this->m_drive.path(), kUser, kIdentity);
        using namespace dbxtest;
        DbxImageBuilder image;
        for (int i = 0; i < 3; ++i)
            image.AddMessage(MailText(QStringLiteral("indexed %1").arg(i)), Disposition::Indexed);
        image.AddMessage(MailText(QStringLiteral("lost 0")), Disposition::Lost);
        image.AddMessage(NestedMultipartMail(900, 100000), Disposition::Lost);
        m_lastLost = image.AddMessage(MailText(QStringLiteral("lost 2")), Disposition::Lost).blocks[0];
        image.BuildIndex();
        ASSERT_TRUE(image.WriteTo(folder + "/slow.dbx"));
        this->Track(folder + "/slow.dbx");
    }

    // Arms the error, in the pump or in the save callback, for the next run of slow.dbx.
    void RunOutOfMemoryInSlow(bool inSaveCallback)
    {
        this->WhenPumped(
            [this] {
                const CDbxReader* reader = this->m_frame->m_pReader.get();
                return g_bBusy && reader && reader->m_strDbxPath.endsWith(QStringLiteral("slow.dbx"))
                    && HasReached(*reader, m_lastLost);
            },
            [this, inSaveCallback] {
                CDbxReader& reader = *this->m_frame->m_pReader;
                if (inSaveCallback)
                    reader.m_pfnSave = &OutOfMemorySave;
                else
                    reader.m_pfnPump = &OutOfMemoryPump;
            });
    }

    // The engine's message files that a run leaves behind.
    QStringList LeftMessageFiles() const
    {
        return QDir(DbxTempDir()).entryList({QStringLiteral("part*")}, QDir::Files);
    }

    quint32 m_lastLost = 0;
};

} // namespace frametest
