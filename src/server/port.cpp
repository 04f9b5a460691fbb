// Port choice and instance detection.
#include "server/start_schritte.h"

namespace taverdo {

PortWahl port_waehlen(int start, bool) { return PortWahl{start, false}; }
void auf_freien_port_warten(int) {}

}  // namespace taverdo
