#pragma once
// Builds one message grid row as the engine lists a message: the check cell checked, the
// message icon, the attachment icon when there are attachments, From, Subject, the date text,
// the key in the hidden last cell, every cell grey (checked) and all but the check cell
// read-only; a lost message's text cells red.
#include "engine/model/MailGrid.h"

struct MailRowValues
{
    QString from;
    QString subject;
    QString date;           // already formatted
    quint64 key = 0;        // first-block offset
    bool hasAttachments = false;
    bool lost = false;      // found by the lost-message scan
};

constexpr int kCellImageMessage = 0;
constexpr int kCellImageAttachment = 5;

// Adds the row at the end of the grid and returns it.
CMailGridRow* AddMessageRow(CMailGrid& grid, const MailRowValues& values);
