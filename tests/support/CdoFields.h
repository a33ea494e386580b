#pragma once
// Reads every field of a message file in one go, for the decoder's tests.
#include "engine/mime/CdoMessage.h"

#include <QString>

struct CdoFields
{
    static constexpr DATE kUnwritten = -12345.5;

    QString bcc, cc, from, to, htmlBody, textBody, subject;
    DATE date = kUnwritten;

    static CdoFields Read(const QString& path)
    {
        CdoFields fields;
        ReadMessageHeaders(path, fields.bcc, fields.cc, fields.from, fields.to, fields.htmlBody, fields.textBody,
                           fields.subject, fields.date);
        return fields;
    }

    bool AllEmpty() const
    {
        return bcc.isEmpty() && cc.isEmpty() && from.isEmpty() && to.isEmpty() && htmlBody.isEmpty()
            && textBody.isEmpty() && subject.isEmpty();
    }
};
