/* The table the app hands the core through setupOnce(void*).
 * The core keeps the pointer and posts NUL-terminated UTF-8 texts to numbered
 * receive ports from any of its threads; the app delivers them on its UI thread.
 * The core must not keep the text pointer after post returns: the app copies it. */
#ifndef ZINDLE_CORE_MESSAGING_H
#define ZINDLE_CORE_MESSAGING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZINDLE_MESSAGING_VERSION 1

typedef struct ZindleMessagingApi
{
    /* ZINDLE_MESSAGING_VERSION of the app that built the table. */
    int32_t version;
    /* Posts text to port. Returns 1 when the port was open, 0 when the message was dropped.
     * Safe to call from any thread, also after the port was closed. */
    int32_t (*post)(int64_t port, const char* text);
} ZindleMessagingApi;

#ifdef __cplusplus
}
#endif

#endif
