/*
 * Plain-function thunks turn the reader's callbacks into calls on the CallbackRecorder passed as
 * the user pointer. Attach has to run before processing starts.
 */
#include "Recorders.h"

#include <QFile>

namespace {

void PumpThunk(void* user)
{
    auto* rec = static_cast<CallbackRecorder*>(user);
    ++rec->pumps;
    if (rec->onPump)
        rec->onPump(*rec);
}

void SaveThunk(void* user, int deleted)
{
    auto* rec = static_cast<CallbackRecorder*>(user);
    SavedMessage message;
    message.deleted = deleted;
    // The message file is read while the callback runs, before the reader can move on to the next
    // one.
    message.incomplete = rec->reader->m_bMessageIncomplete;
    message.path = rec->reader->m_strMessageFile;
    QFile file(message.path);
    if (!message.path.isEmpty() && file.open(QIODevice::ReadOnly))
        message.bytes = file.readAll();
    rec->saved.push_back(std::move(message));
}

} // namespace

void CallbackRecorder::Attach(CDbxReader& r)
{
    reader = &r;
    r.m_pfnPump = &PumpThunk;
    r.m_pfnSave = &SaveThunk;
    r.m_pCallbackUser = this;
    // Clears any abort left over from an earlier run on this reader.
    r.m_bAbort = false;
}
