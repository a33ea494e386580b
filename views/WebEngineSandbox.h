#pragma once
// Chromium refuses to start its sandbox for a process that runs as root and ends the whole
// program instead. As root (an administrator recovering mail from an old disk, or CI) the
// preview engine therefore runs without it; pages still get no scripts and no remote or local
// loads, which the preview's own settings and request filter ensure.

// Call in main() before the QApplication exists. Does nothing for an ordinary user, nor when
// the user already chose (QTWEBENGINE_DISABLE_SANDBOX set); QTWEBENGINE_CHROMIUM_FLAGS is left
// as the user set it.
void PrepareWebEngineSandbox();
