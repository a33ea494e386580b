#pragma once
// What QSettings holds in memory set against what it reads back from its ini file. The file keeps
// no types: a number or a truth value comes back as its text, and so does a list of one text;
// texts, lists and byte arrays come back as they were.
#include <QVariant>

class QSettings;

// Whether `read`, a value read from a file, is what `set` is written as.
bool SameAsRead(const QVariant& set, const QVariant& read);

// Whether `read` holds every key of `set` with its value, and no other key.
bool SameSettings(const QSettings& set, const QSettings& read);
