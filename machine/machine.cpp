#include "machine/machine.h"

namespace vorna {

Machine machine;

}  // namespace vorna
