#pragma once
// Keeps the system's converters for the charsets that mail mostly uses loaded for the life of
// the process. Otherwise a message in such a charset loads its converter and the end of the
// message unloads it again, and every unload in a process with many threads (the web view's)
// interrupts all of them: a listing of 200,000 messages lost a fifth of its time to it.
// Called once, with the initialisation of GMime.
void KeepCharsetConvertersLoaded();
