/*
 * Defines the two shared streams; `warning` starts switched off, `error` on.
 */
#include "imaging/truncated_kernel_bf/Message.h"

namespace Message {

Warning_stream warning(false, true, "warning : ", std::cerr);
Warning_stream error(true, true, "fatal error : ", std::cerr);

}  // namespace Message
