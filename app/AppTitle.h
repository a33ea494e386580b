#pragma once
#include <QString>

// The application title: window caption and message-box caption alike.
inline QString AppTitle() { return QStringLiteral("Mavrin for Outlook Express"); }
