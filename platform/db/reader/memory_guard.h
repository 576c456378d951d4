#pragma once
// How the table reader tells its own crash, the file's fault, from running out of the memory
// it may have and from a signal sent by another process: those two end it with an exit status
// of their own (see reader_protocol.h).

namespace db::reader {

// Takes note of the smaller of the address space and data limits the reader inherited.
void takeMemoryLimit();

// Whether the reader has all but used up the memory it may have: whatever failed then failed
// for want of memory, not because of the file. Only calls that are safe in a signal handler.
bool memoryAllButUsed();

// Catches the signals of the reader's own faults, on a stack of their own, to end it by the
// exit status that fits.
void watchFatalSignals();

} // namespace db::reader
