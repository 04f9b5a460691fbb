// How an answer leaves for the browser: gzip where it pays, and the bytes
// handed to the server library so that it neither compresses them again nor
// spends its own (slower) compression on small answers.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include <httplib.h>

namespace taverdo {

// KOMPRIMIEREN_AB: answers shorter than this leave uncompressed; the bytes
// saved would not fill one network packet.
inline constexpr size_t KOMPRIMIEREN_AB = 1400;

// GROSSE_ANTWORT: after an answer of at least this size the allocator's free
// memory goes back to the system once the server is quiet.
inline constexpr size_t GROSSE_ANTWORT = 512 * 1024;

// GEPACKT_KOPF: set by a page that answers in gzip itself (seite_gepackt),
// with the length of its text; never leaves the program.
inline constexpr const char* GEPACKT_KOPF = "X-Taverdo-Textlaenge";

// True when the Accept-Encoding header allows gzip (an explicit q=0 refuses).
bool gzip_erlaubt(std::string_view accept_encoding);

// The text as one gzip member at the fastest level (a few milliseconds per
// megabyte of HTML, for about a tenth of its size).
std::string gzip(std::string_view text);

// Finishes a text answer: gzip when the request accepts it and the body is at
// least KOMPRIMIEREN_AB bytes, the header Vary: Accept-Encoding wherever the
// encoding depends on it, and never an encoding chosen by the library itself;
// binary bodies and answers without body stay as they are. An answer the
// page has compressed itself (GEPACKT_KOPF) leaves as it is, the same way.
void antwort_komprimieren(const httplib::Request& req, httplib::Response& res);

}  // namespace taverdo
