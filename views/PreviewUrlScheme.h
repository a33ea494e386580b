#pragma once
// The URL scheme through which the preview page receives a message and the message's own parts.
// Its URLs are mavrin-msg://doc<N>/ for the document and mavrin-msg://doc<N>/part/<id> for a part.
#include <QByteArray>

inline constexpr char kPreviewScheme[] = "mavrin-msg";

// Registers the scheme with QtWebEngine; call once in main() before the QApplication exists.
void RegisterPreviewUrlScheme();
