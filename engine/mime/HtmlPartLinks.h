#pragma once
// Rewrites the references of an HTML body that point into its own message (cid: URLs and
// Content-Location names) so that the page loads them from the message itself.
#include <QString>

#include <functional>

// resolve gets each reference as written (attribute values of src, href, background, ... and
// CSS url() values) and returns its replacement, or an empty text to leave it unchanged.
QString RewritePartReferences(const QString& html,
                              const std::function<QString(const QString& reference)>& resolve);
