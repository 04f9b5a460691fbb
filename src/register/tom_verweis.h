// The fixed text by which an activity refers to the company's general TOMs
// instead of describing its own measures. Editor, checks, field catalogue
// and the TOM annex must all use this one constant.
#pragma once

namespace taverdo {

inline constexpr const char* TOM_VERWEIS = "Siehe allgemeine TOMs (Anhang)";

}  // namespace taverdo
