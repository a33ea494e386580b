#include "views/PreviewUrlScheme.h"

#include <QWebEngineUrlScheme>

void RegisterPreviewUrlScheme()
{
    if (QWebEngineUrlScheme::schemeByName(kPreviewScheme).name() == kPreviewScheme)
        return;
    QWebEngineUrlScheme scheme(kPreviewScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Secure so that nothing on the page counts as mixed content; no local or cross-origin access.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}
