#pragma once
// Recording stand-ins for the windows and callbacks the engine reports to.
#include "engine/dbx/DbxReader.h"
#include "engine/dbx/UiSinks.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

struct RecordingProgress : CDbxProgressBar
{
    std::vector<int> positions;
    void SetPos(int position) override { positions.push_back(position); }
};

struct RecordingStatus : CDbxStatusWindow
{
    QStringList texts;
    void SetWindowText(const QString& text) override { texts.push_back(text); }
};

// One saved message as the save callback saw it.
struct SavedMessage
{
    int deleted = 0;
    bool incomplete = false;
    QString path;
    QByteArray bytes;
};

// Wires a reader's callbacks to counters; an optional hook runs inside every pump call
// (to set the abort flag at a chosen moment, for instance).
struct CallbackRecorder
{
    CDbxReader* reader = nullptr;
    int pumps = 0;
    std::vector<SavedMessage> saved;
    std::function<void(CallbackRecorder&)> onPump;

    void Attach(CDbxReader& r);
};
