/* The request `umbrix-cli-client` sends to `umbrix-cli --serve` (C and C++).
 *
 * One SOCK_STREAM connection per command:
 *   client -> server  struct UmbrixCliRequest, carrying as SCM_RIGHTS the
 *                     descriptors named in `fdMask` (bit i: standard stream i)
 *                     followed by the working directory (always present);
 *                     then `payloadSize` bytes: `argc` NUL-terminated
 *                     arguments (without argv[0]), then `envc` NUL-terminated
 *                     "NAME=value" strings.
 *   server -> client  int32 process id of the command's process, then int32
 *                     wait status once it has ended. The connection closing
 *                     early on either side ends the other's part (a client
 *                     that dies takes its command with it).
 */
#ifndef UMBRIX_CLI_SERVER_WIRE_H
#define UMBRIX_CLI_SERVER_WIRE_H

#include <stdint.h>

#define UMBRIX_CLI_WIRE_MAGIC 0x55524331u /* "URC1" */
#define UMBRIX_CLI_WIRE_LIMITS 16         /* RLIMIT_* 0..15 */
#define UMBRIX_CLI_WIRE_MAX_PAYLOAD (16u << 20)

struct UmbrixCliRequest {
    uint32_t magic;
    uint32_t fdMask;
    uint32_t umask;
    uint32_t argc;
    uint32_t envc;
    uint32_t payloadSize;
    uint64_t ignoredSignals; /* bit s-1: signal s ignored */
    uint64_t blockedSignals; /* bit s-1: signal s blocked */
    uint64_t limitCur[UMBRIX_CLI_WIRE_LIMITS];
    uint64_t limitMax[UMBRIX_CLI_WIRE_LIMITS];
};

#endif
