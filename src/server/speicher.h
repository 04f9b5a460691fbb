// Returning the memory of answers to the system once the server is quiet,
// not after each one: under load the next request reuses it.
#pragma once

namespace taverdo {

// Quiet time after which the memory of large answers goes back.
inline constexpr long long SPEICHER_RUHE_MS = 500;

// Notes that a large answer was written; when no request has run for
// SPEICHER_RUHE_MS, a background thread gives the allocator's free memory
// back to the system.
// The thread is stopped and joined when the process exits through exit()
// or the end of main; the timed exits (_exit) need nothing.
void speicher_nach_grosser_antwort();

// Notes that an answer ended, of any kind and size: its free memory goes back
// in the same quiet moment. Takes no lock while a hand-back is pending.
void speicher_nach_antwort();

// How often free memory has gone back to the system in this process.
long speicher_rueckgaben();

}  // namespace taverdo
