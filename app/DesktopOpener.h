#pragma once
// The desktop's opener, xdg-open, run so that its exit status is heard: it starts fine and only
// then finds no program for the file ("no method available"), which a start alone cannot tell.
#include <QUrl>

#include <functional>

// Starts xdg-open (found on PATH) with `url` as its one argument, without waiting for it.
// `failed` runs later, from the event loop, when it could not be started or ended with a status
// other than 0. False when PATH holds no xdg-open; then nothing was started.
bool StartDesktopOpener(const QUrl& url, std::function<void()> failed);

// Whether an opener started here has not ended yet (tests wait on it).
bool DesktopOpenerRunning();
