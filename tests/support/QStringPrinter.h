#pragma once
// Readable GoogleTest failure messages for Qt strings and string lists.
#include <QString>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
